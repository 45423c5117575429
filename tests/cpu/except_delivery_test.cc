// Exception and interrupt delivery against descriptor tables in guest
// memory: the frames of real, protected and long mode, the resumed RIP of
// faults, traps and aborts, EXT in error codes, escalation to #DF and the
// triple fault's reset, the IDT limit and the #DB rules.
#include <gtest/gtest.h>

#include <csetjmp>

#include "cpu/cpu.h"
#include "except_tables.h"
#include "harness/cpu_harness.h"
#include "pc_system.h"
#include "plugin.h"

using namespace kv_except_test;
using kv_harness::cpu_setup;

namespace kv_except_test {
// Raises exceptions for real against a GDT, IDT and TSS written into guest memory, then reads back
// the registers and the pushed frame. The flag below steers the wrapped exception(): while it is
// set, calls go on to the processor's own delivery, otherwise they are recorded and unwound. The
// fixture sets it for the length of a test and diverts resets to a counter. Within a test the mode
// set-up must come first, because it zeroes the tables; gates, TSS stacks and privilege level
// follow, and raise() comes last. Delivery ends by unwinding to the return point that
// catch_exception armed, after which the state can be examined.
bool real_exceptions = false;
}

// The suite links exception() wrapped (tests.cmake): other tests raise
// faults with no IDT and look only at what was raised, so the wrapper
// records and unwinds unless a test here asks for the real delivery.
extern "C" [[noreturn]] void __real__ZN8kv_cpu_c9exceptionEjt(unsigned, uint16_t);
// The symbol is the mangled kv_cpu_c::exception(unsigned, uint16_t), so its spelling must change
// if that signature does. Both functions are noreturn: the real one does not fall through to the
// recording below, and abort() keeps the promise here should panic() come back.
extern "C" [[noreturn]] void __wrap__ZN8kv_cpu_c9exceptionEjt(unsigned vector,
                                                               uint16_t error_code) {
  if (real_exceptions) __real__ZN8kv_cpu_c9exceptionEjt(vector, error_code);
  kv_cpu.pending_exception_vector = vector;
  kv_cpu.pending_exception_error_code = error_code;
  // The vector and error code are stored before the jump, since nothing after it runs. Without an
  // armed buffer there is no valid frame to jump to, hence the panic.
  if (kv_cpu.jmp_buf_armed) longjmp(kv_cpu.jmp_buf_env, 1);
  kv_cpu.panic("exception(%u, 0x%04x): no return point armed", vector, error_code);
  abort();
}

// Stand-ins for the far transfers and TSS stack readers while they are not
// linked (weak: the processor's own definitions take their place).
__attribute__((weak)) void kv_cpu_c::load_cs(kv_selector_t *selector, kv_descriptor_t *d,
                                             uint8_t cpl) {
  // The RPL bits are replaced by the new CPL: selector 0x1B loaded at level 0 becomes 0x18.
  // get_cpl() further down depends on this having been stored in CS.
  selector->value = (uint16_t)((selector->value & 0xFFFC) | cpl);
  selector->rpl = cpl;
  touch_segment(selector, d);
  kv_cpu.sregs[KV_SEG_REG_CS].selector = *selector;
  kv_cpu.sregs[KV_SEG_REG_CS].cache = *d;
  kv_cpu.sregs[KV_SEG_REG_CS].cache.valid = SegValidCache;
  // The new CS cache is already in place here, so the mode is worked out from the segment being
  // entered and not from the one being left.
  if (long_mode()) handleCpuModeChange();
  kv_cpu.user_pl = get_cpl() == 3;
  kv_cpu.eipPageWindowSize = 0;
}
__attribute__((weak)) void kv_cpu_c::branch_far64(kv_selector_t *selector, kv_descriptor_t *d,
                                                  uint64_t rip, uint8_t cpl) {
  load_cs(selector, d, cpl);
  kv_cpu.set_rip(rip);
}
// In a 32-bit TSS the pair for level pl is ESP at 4 + 8 * pl and SS at 8 + 8 * pl. For level 0
// that is offsets 4 and 8, which the tests fill with put32 and put16.
__attribute__((weak)) void kv_cpu_c::get_SS_ESP_from_TSS(unsigned pl, uint16_t *ss,
                                                         uint32_t *esp) {
  *ss = system_read_word(kv_cpu.tr.cache.u.segment.base + pl * 8 + 8);
  *esp = system_read_dword(kv_cpu.tr.cache.u.segment.base + pl * 8 + 4);
}
// A 64-bit TSS holds quadwords from offset 4: slots 0 to 2 are RSP0 to RSP2 and slots 4 onwards
// are IST1 onwards. IST2 is therefore slot 5, at 4 + 5 * 8 = 44.
__attribute__((weak)) uint64_t kv_cpu_c::get_RSP_from_TSS(unsigned pl) {
  return system_read_qword(kv_cpu.tr.cache.u.segment.base + pl * 8 + 4);
}

namespace {

unsigned g_resets = 0;
unsigned g_reset_type = 0;
// Stands in for the machine's reset: it notes the request and leaves the processor as it was, so a
// test can still read RIP after a triple fault.
void record_reset(unsigned type) {
  g_resets++;
  g_reset_type = type;
}

class ExceptDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    real_exceptions = true;
    // The whole link table is copied before one entry is replaced, and tear-down writes the copy
    // back. Doing it the other way round would save record_reset as the original.
    saved_links_ = kv_cpu_links;
    kv_cpu_links.reset = record_reset;
    saved_registry_reset_ = kv_registry_links.reset;
    kv_registry_links.reset = nullptr;
    g_resets = 0;
  }
  void TearDown() override {
    real_exceptions = false;
    kv_cpu_links = saved_links_;
    kv_registry_links.reset = saved_registry_reset_;
    // Delivery can leave these set (one test below expects EXT to be 1 afterwards), and a later
    // test would then see its first fault as a nested one or with EXT in its error code.
    kv_cpu.errorno = 0;
    kv_cpu.EXT = 0;
  }

  // Flat protected mode at CPL 0: code 0x08, data 0x10, code3 0x1B, data3
  // 0x23, the #DF handler's code 0x30; IDT of 32 gates.
  void protected_setup() {
    // cpu_setup comes before the tables, and tables_reset before the descriptors, because
    // tables_reset zeroes the GDT and IDT. A second call in one test therefore drops the gates
    // written so far.
    cpu_setup(kv_harness::KV_H_PROT32);
    // Limits are the offset of the last valid byte: 0xFF covers 32 GDT entries, and 32 * 8 - 1 =
    // 255 ends with the last byte of gate 31.
    tables_reset(0xFF, 32 * 8 - 1);
    set_gdt(1, seg_desc(0, 0xFFFFF, 0xB, 1, 0, 1, 1));
    set_gdt(2, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 1, 1));
    set_gdt(3, seg_desc(0, 0xFFFFF, 0xB, 1, 3, 1, 1));
    set_gdt(4, seg_desc(0, 0xFFFFF, 0x3, 1, 3, 1, 1));
    set_gdt(5, seg_desc(kTssBase, 0x67, 0xB, 0, 0));  // busy 386 TSS
    set_gdt(6, seg_desc(0, 0xFFFFF, 0xB, 1, 0, 1, 1));
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x90000;
    // The current instruction is taken to be three bytes long. With 0x2000 for its start and
    // 0x2003 for its end, the pushed EIP shows whether the event was delivered as a fault or as a
    // trap.
    kv_cpu.prev_rip = 0x2000;
    kv_cpu.set_rip(0x2003);
  }
  // Protected-mode gates are 8 bytes; long mode needs 16 and uses gate64 instead.
  void idt_gate(unsigned vector, uint64_t gate) { put64(kIdtBase + vector * 8, gate); }

  // The raised flag of the result means that exception() unwound, which happens after a successful
  // delivery too. The vector in it is the first one given, even if another handler ran in the end.
  raised_t raise(unsigned vector, uint16_t error_code) {
    return catch_exception([&] { kv_cpu_c::exception(vector, error_code); });
  }

  kv_cpu_links_t saved_links_;
  decltype(kv_registry_links.reset) saved_registry_reset_ = nullptr;
};

// ----------------------------------------------------------------- real mode

TEST_F(ExceptDelivery, RealModeFrameResumedIpAndNoErrorCode) {
  struct {
    unsigned vector;
    uint16_t pushed_ip;  // fault: the instruction; trap: after it
  } cases[] = {{KV_DE_EXCEPTION, 0x10}, {KV_GP_EXCEPTION, 0x10}, {KV_PF_EXCEPTION, 0x10},
               {KV_BP_EXCEPTION, 0x13}, {KV_OF_EXCEPTION, 0x13}, {KV_MC_EXCEPTION, 0x13}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.vector);
    cpu_setup(kv_harness::KV_H_REAL);
    tables_reset(0, 0x3FF);
    // tables_reset has just pointed the IDT register at kIdtBase, so the base is moved to 0
    // afterwards, where the vector table is written. The limit 0x3FF spans 256 entries of four
    // bytes.
    kv_cpu.idtr.base = 0;
    // A real-mode vector is the offset word followed by the segment word. Segment 0x1234 gives the
    // base 0x12340 checked below.
    put16(c.vector * 4, 0x5678);
    put16(c.vector * 4 + 2, 0x1234);
    kv_harness::load_real_segment(KV_SEG_REG_CS, 0x100);
    kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.limit_scaled = 0xFFFF;
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x8000;
    kv_cpu.eflags = EFlagsAlwaysOne | EFlagsIFMask | EFlagsTFMask;
    kv_cpu.prev_rip = 0x10;
    kv_cpu.set_rip(0x13);
    // The error code is a recognisable non-zero value; had it been pushed, SP would be 0x7FF8 and
    // the word at 0x7FFA would not be the IP.
    raised_t r = raise(c.vector, 0x5554);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(0x1234, kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
    EXPECT_EQ(0x12340u, kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.base);
    EXPECT_EQ(0x5678u, kv_cpu.get_rip());
    EXPECT_EQ(0x7FFAu, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx) << "three words, no error code";
    // From the new SP upwards lie IP, CS and FLAGS: 0x8000 - 6 = 0x7FFA, then 0x7FFC and 0x7FFE.
    EXPECT_EQ(c.pushed_ip, get16(0x7FFA));
    EXPECT_EQ(0x100, get16(0x7FFC));
    EXPECT_EQ(EFlagsAlwaysOne | EFlagsIFMask | EFlagsTFMask, get16(0x7FFE));
    EXPECT_EQ(0u, kv_cpu.eflags & (EFlagsIFMask | EFlagsTFMask | EFlagsRFMask));
    EXPECT_EQ(0u, kv_cpu.errorno);
    EXPECT_EQ(0u, kv_cpu.in_event);
  }
}

// With limit 0 only byte 0 of the table is inside, while vector 0 needs bytes 0 to 3, so each step
// of the escalation fails the same check. The reported vector stays #DE, and the reset is recorded
// once.
TEST_F(ExceptDelivery, RealModeIvtLimitEscalatesToTripleFaultAndReset) {
  cpu_setup(kv_harness::KV_H_REAL);
  tables_reset(0, 0);  // no vector fits: #DE, then #GP, then #DF, then the triple fault
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x8000;
  kv_cpu.prev_rip = 0x10;
  kv_cpu.set_rip(0x13);
  raised_t r = raise(KV_DE_EXCEPTION, 0);
  ASSERT_TRUE(r.raised);
  EXPECT_EQ((unsigned)KV_DE_EXCEPTION, r.vector);
  EXPECT_EQ(1u, g_resets);
  EXPECT_EQ((unsigned)KV_RESET_HARDWARE, g_reset_type);
  EXPECT_EQ(0x10u, kv_cpu.get_rip()) << "the faulting instruction";
  EXPECT_EQ(0u, kv_cpu.errorno);
}

// ----------------------------------------------------------- protected mode

TEST_F(ExceptDelivery, ProtectedSamePrivilegeFrameWithErrorCode) {
  protected_setup();
  idt_gate(KV_PF_EXCEPTION, gate_desc(0x08, 0x00401234, KV_386_INTERRUPT_GATE, 0));
  kv_cpu.eflags = EFlagsAlwaysOne | EFlagsIFMask;
  raised_t r = raise(KV_PF_EXCEPTION, 0x0007);
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(0x00401234u, kv_cpu.get_rip());
  EXPECT_EQ(0x08, kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
  // Without a privilege change the frame stays on the current stack and has no SS:ESP: error code,
  // EIP, CS and EFLAGS make four dwords, 16 bytes.
  EXPECT_EQ(0x90000u - 16, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  const uint64_t sp = 0x90000 - 16;
  EXPECT_EQ(0x7u, get32(sp)) << "#PF keeps bit 0 of its error code";
  EXPECT_EQ(0x2000u, get32(sp + 4)) << "a fault resumes at the instruction";
  EXPECT_EQ(0x08u, get32(sp + 8));
  // RF is set in the saved EFLAGS only, so that returning to the faulting instruction does not hit
  // an instruction breakpoint on it again; the live flags have it clear.
  EXPECT_EQ(EFlagsAlwaysOne | EFlagsIFMask | EFlagsRFMask, get32(sp + 12));
  EXPECT_EQ(0u, kv_cpu.eflags & (EFlagsIFMask | EFlagsRFMask)) << "interrupt gate clears IF";
  EXPECT_EQ(1u, kv_cpu.EXT) << "EXT stays until the main loop restarts";
}

// The two halves differ in frame size. #BP through a 386 gate pushes three dwords, 12 bytes, with
// no error code; #GP through a 286 gate pushes four words, 8 bytes.
TEST_F(ExceptDelivery, ProtectedTrapGateKeepsIfAnd286GateWritesWords) {
  protected_setup();
  idt_gate(KV_BP_EXCEPTION, gate_desc(0x08, 0x5000, KV_386_TRAP_GATE, 0));
  idt_gate(KV_GP_EXCEPTION, gate_desc(0x08, 0x6000, KV_286_INTERRUPT_GATE, 0));
  kv_cpu.eflags = EFlagsAlwaysOne | EFlagsIFMask;
  ASSERT_TRUE(raise(KV_BP_EXCEPTION, 0).raised);
  EXPECT_EQ(0x5000u, kv_cpu.get_rip());
  EXPECT_EQ(0x90000u - 12, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  EXPECT_EQ(0x2003u, get32(0x90000 - 12)) << "a trap resumes after the instruction";
  EXPECT_NE(0u, kv_cpu.eflags & EFlagsIFMask);

  // Starts again from a clean stack and flags; the IDT is zeroed by this call, so the gate has to
  // be written anew.
  protected_setup();
  idt_gate(KV_GP_EXCEPTION, gate_desc(0x08, 0x6000, KV_286_INTERRUPT_GATE, 0));
  ASSERT_TRUE(raise(KV_GP_EXCEPTION, 0x0018).raised);
  EXPECT_EQ(0x90000u - 8, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  EXPECT_EQ(0x0018, get16(0x90000 - 8));
  EXPECT_EQ(0x2000, get16(0x90000 - 6));
  EXPECT_EQ(0x08, get16(0x90000 - 4));
}

TEST_F(ExceptDelivery, ProtectedInnerPrivilegeSwitchesToTheTssStack) {
  protected_setup();
  idt_gate(KV_GP_EXCEPTION, gate_desc(0x08, 0x7000, KV_386_INTERRUPT_GATE, 0));
  put32(kTssBase + 4, 0x70000);  // ESP0
  put16(kTssBase + 8, 0x10);     // SS0
  // tables_reset leaves TR invalid, and the inner stack is found through TR's cached base. The
  // selector and cache are filled directly from the same descriptor that GDT entry 5 holds.
  kv_cpu_c::parse_selector(0x28, &kv_cpu.tr.selector);
  kv_cpu_c::parse_descriptor((uint32_t)seg_desc(kTssBase, 0x67, 0xB, 0, 0),
                             (uint32_t)(seg_desc(kTssBase, 0x67, 0xB, 0, 0) >> 32),
                             &kv_cpu.tr.cache);
  ASSERT_TRUE(catch_exception([] {
                kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_SS], 0x10);
              }).raised == false);
  // Only the selectors are turned into ring 3 ones, and the cached descriptors stay as they were.
  // That is enough for the CPL to read as 3 and for 0x1B and 0x23 to appear in the frame.
  kv_cpu.sregs[KV_SEG_REG_CS].selector.value = 0x1B;
  set_cpl(3);
  kv_cpu.sregs[KV_SEG_REG_SS].selector.value = 0x23;
  kv_cpu.sregs[KV_SEG_REG_SS].selector.rpl = 3;
  kv_cpu.eflags = EFlagsAlwaysOne | EFlagsIFMask;
  ASSERT_TRUE(raise(KV_GP_EXCEPTION, 0x0040).raised);
  EXPECT_EQ(0u, kv_cpu_c::get_cpl());
  EXPECT_EQ(0x10, kv_cpu.sregs[KV_SEG_REG_SS].selector.value);
  EXPECT_EQ(0x7000u, kv_cpu.get_rip());
  // Six dwords now: the error code, EIP, CS and EFLAGS, then the old ESP and SS above them, so
  // 0x70000 - 24.
  const uint64_t sp = 0x70000 - 24;
  EXPECT_EQ(sp, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  EXPECT_EQ(0x40u, get32(sp));
  EXPECT_EQ(0x2000u, get32(sp + 4));
  EXPECT_EQ(0x1Bu, get32(sp + 8));
  EXPECT_EQ(EFlagsAlwaysOne | EFlagsIFMask | EFlagsRFMask, get32(sp + 12));
  EXPECT_EQ(0x90000u, get32(sp + 16));
  EXPECT_EQ(0x23u, get32(sp + 20));
}

// From virtual-8086 mode to DPL 0: GS, FS, DS and ES join the frame (ten
// dwords with the error code) and become null; VM is cleared.
TEST_F(ExceptDelivery, FromVirtual8086ModeToRingZero) {
  protected_setup();
  idt_gate(KV_GP_EXCEPTION, gate_desc(0x08, 0x7000, KV_386_INTERRUPT_GATE, 0));
  put32(kTssBase + 4, 0x70000);
  put16(kTssBase + 8, 0x10);
  kv_cpu_c::parse_descriptor((uint32_t)seg_desc(kTssBase, 0x67, 0xB, 0, 0),
                             (uint32_t)(seg_desc(kTssBase, 0x67, 0xB, 0, 0) >> 32),
                             &kv_cpu.tr.cache);
  // VM and the CPU mode are set before the segment loads, since selectors such as 0x1111 lie far
  // outside the 0xFF GDT limit and must be taken as virtual-8086 segments.
  kv_cpu.eflags = EFlagsAlwaysOne | EFlagsVMMask | EFlagsIFMask;
  kv_cpu.cpu_mode = KV_MODE_IA32_V8086;
  // The values follow the register file's order ES, CS, SS, DS, FS, GS, and all differ, so a
  // swapped pair in the frame shows up.
  const uint16_t sel[6] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
  for (unsigned s = 0; s < 6; s++) kv_cpu_c::load_seg_reg(&kv_cpu.sregs[s], sel[s]);
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0xFFF0;
  ASSERT_TRUE(raise(KV_GP_EXCEPTION, 0x0008).raised);
  const uint64_t sp = 0x70000 - 40;
  EXPECT_EQ(sp, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  const uint32_t flags = EFlagsAlwaysOne | EFlagsVMMask | EFlagsIFMask | EFlagsRFMask;
  // error code, EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS
  const uint32_t expect[10] = {0x08,   0x2000, 0x2222, flags,  0xFFF0,
                               0x3333, 0x1111, 0x4444, 0x5555, 0x6666};
  for (unsigned k = 0; k < 10; k++) EXPECT_EQ(expect[k], get32(sp + 4 * k)) << k;
  EXPECT_EQ((unsigned)KV_MODE_IA32_PROTECTED, kv_cpu.cpu_mode);
  EXPECT_EQ(0u, kv_cpu.eflags & EFlagsVMMask);
  for (unsigned s : {KV_SEG_REG_ES, KV_SEG_REG_DS, KV_SEG_REG_FS, KV_SEG_REG_GS}) {
    EXPECT_EQ(0, kv_cpu.sregs[s].selector.value) << s;
    EXPECT_EQ(0u, kv_cpu.sregs[s].cache.valid) << s;
  }
  EXPECT_EQ(0x10, kv_cpu.sregs[KV_SEG_REG_SS].selector.value);
  EXPECT_EQ(0u, kv_cpu_c::get_cpl());
}

// Software interrupts check the gate's DPL; hardware events do not.
TEST_F(ExceptDelivery, SoftwareInterruptAgainstGateDpl) {
  protected_setup();
  idt_gate(0x20, gate_desc(0x08, 0x7100, KV_386_INTERRUPT_GATE, 0));
  idt_gate(KV_GP_EXCEPTION, gate_desc(0x08, 0x7200, KV_386_TRAP_GATE, 3));
  kv_cpu.sregs[KV_SEG_REG_CS].selector.value = 0x1B;
  set_cpl(3);
  put32(kTssBase + 4, 0x70000);
  put16(kTssBase + 8, 0x10);
  kv_cpu_c::parse_descriptor((uint32_t)seg_desc(kTssBase, 0x67, 0xB, 0, 0),
                             (uint32_t)(seg_desc(kTssBase, 0x67, 0xB, 0, 0) >> 32),
                             &kv_cpu.tr.cache);
  // The level 0 gate is refused at CPL 3, so the outcome is a #GP, whose own handler is reached
  // although the CPL is unchanged.
  raised_t r = catch_exception([] { kv_cpu_c::interrupt(0x20, KV_SOFTWARE_INTERRUPT, 0, 0); });
  ASSERT_TRUE(r.raised);
  EXPECT_EQ((unsigned)KV_GP_EXCEPTION, r.vector);
  // An error code naming an IDT entry is the vector times 8 plus 2, the IDT bit; bit 0 is EXT.
  // Vector 0x20 gives 0x102 here, and 0x103 would mean an event external to the program.
  EXPECT_EQ(0x20 * 8 + 2, r.error_code);
  EXPECT_EQ(0x7200u, kv_cpu.get_rip());
  EXPECT_EQ(0x20u * 8 + 2, get32(0x70000 - 24)) << "EXT clear for a software interrupt";
}

// Nested faults: the error code of the second carries EXT; pairs the table
// refuses become #DF with error code 0; a fault while delivering #DF, or a
// third nested one, is a triple fault.
TEST_F(ExceptDelivery, EscalationTable) {
  struct {
    const char *name;
    unsigned first;
    bool first_gate;     // the first vector's gate is valid
    unsigned delivered;  // handler that runs; ~0u: triple fault
    uint32_t error_on_stack;
  } cases[] = {
      {"#UD with a bad gate: #GP with EXT", KV_UD_EXCEPTION, false, KV_GP_EXCEPTION, 6 * 8 + 3},
      {"#NP with a bad gate: #DF", KV_NP_EXCEPTION, false, KV_DF_EXCEPTION, 0},
      {"#PF with a bad gate: #DF", KV_PF_EXCEPTION, false, KV_DF_EXCEPTION, 0},
      {"#DE with a bad gate: #DF", KV_DE_EXCEPTION, false, KV_DF_EXCEPTION, 0},
      {"#DB with a bad gate: #GP", KV_DB_EXCEPTION, false, KV_GP_EXCEPTION, 1 * 8 + 3},
      {"#DF with a bad gate: triple fault", KV_DF_EXCEPTION, false, ~0u, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    protected_setup();
    g_resets = 0;
    // Handlers sit 16 bytes apart from 0x100000, so RIP tells which one ran: #GP, vector 13, is
    // 0x1000D0. The first vector's gate is zeroed after this loop, or the loop would restore it.
    for (unsigned v = 0; v < 32; v++)
      idt_gate(v, gate_desc(0x08, 0x100000 + v * 0x10, KV_386_INTERRUPT_GATE, 0));
    if (!c.first_gate) put64(kIdtBase + c.first * 8, 0);
    raised_t r = raise(c.first, 0);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(c.first, r.vector);
    // The reset is only recorded, so a triple fault is seen as a counted reset with RIP put back
    // to the faulting instruction; there is no frame to check.
    if (c.delivered == ~0u) {
      EXPECT_EQ(1u, g_resets);
      EXPECT_EQ(0x2000u, kv_cpu.get_rip());
      continue;
    }
    EXPECT_EQ(0u, g_resets);
    EXPECT_EQ(0x100000u + c.delivered * 0x10, kv_cpu.get_rip());
    // Each delivered handler in the table takes an error code, so it is the dword at the top of
    // the stack, with the EIP above it. For #UD it is 6 * 8 + 3 = 51, IDT and EXT bits set.
    EXPECT_EQ(c.error_on_stack, get32(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx));
    // After escalation the frame still names the instruction that caused the first fault.
    EXPECT_EQ(0x2000u, get32(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx + 4));
  }

  // A #GP whose own gate is bad becomes #DF; with the #DF gate gone as well
  // it is the third fault.
  protected_setup();
  // The last case above ended in a triple fault and left the count at 1.
  g_resets = 0;
  put64(kIdtBase + KV_GP_EXCEPTION * 8, 0);
  put64(kIdtBase + KV_DF_EXCEPTION * 8, 0);
  EXPECT_TRUE(raise(KV_GP_EXCEPTION, 0).raised);
  EXPECT_EQ(1u, g_resets);
}

TEST_F(ExceptDelivery, IdtLimitExactlyCoversTheGate) {
  protected_setup();
  for (unsigned v = 0; v < 32; v++)
    idt_gate(v, gate_desc(0x08, 0x100000 + v * 0x10, KV_386_INTERRUPT_GATE, 0));
  // The limit is the offset of the gate's last byte. For #MF, vector 16, the gate occupies bytes
  // 128 to 135 and the limit is 135.
  kv_cpu.idtr.limit = KV_MF_EXCEPTION * 8 + 7;
  ASSERT_TRUE(raise(KV_MF_EXCEPTION, 0).raised);
  EXPECT_EQ(0x100000u + KV_MF_EXCEPTION * 0x10, kv_cpu.get_rip());

  protected_setup();
  for (unsigned v = 0; v < 32; v++)
    idt_gate(v, gate_desc(0x08, 0x100000 + v * 0x10, KV_386_INTERRUPT_GATE, 0));
  // One byte less cuts off the end of the gate, which is refused as a whole.
  kv_cpu.idtr.limit = KV_MF_EXCEPTION * 8 + 6;
  ASSERT_TRUE(raise(KV_MF_EXCEPTION, 0).raised);
  EXPECT_EQ(0x100000u + KV_GP_EXCEPTION * 0x10, kv_cpu.get_rip()) << "#GP(vector*8+2) with EXT";
  EXPECT_EQ((uint32_t)KV_MF_EXCEPTION * 8 + 3, get32(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx));
}

TEST_F(ExceptDelivery, NotPresentGateAndCodeSegment) {
  protected_setup();
  for (unsigned v = 0; v < 32; v++)
    idt_gate(v, gate_desc(0x08, 0x100000 + v * 0x10, KV_386_INTERRUPT_GATE, 0));
  // The final 0 clears the present bit; the gate is otherwise valid, so the result is #NP, vector
  // 11, and not #GP.
  idt_gate(KV_UD_EXCEPTION, gate_desc(0x08, 0x1234, KV_386_INTERRUPT_GATE, 0, 0));
  ASSERT_TRUE(raise(KV_UD_EXCEPTION, 0).raised);
  EXPECT_EQ(0x100000u + 11 * 0x10, kv_cpu.get_rip());
  EXPECT_EQ(6u * 8 + 3, get32(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx));

  protected_setup();
  for (unsigned v = 0; v < 32; v++)
    idt_gate(v, gate_desc(0x08, 0x100000 + v * 0x10, KV_386_INTERRUPT_GATE, 0));
  set_gdt(7, seg_desc(0, 0xFFFFF, 0xB, 1, 0, 0, 1));  // absent code
  idt_gate(KV_UD_EXCEPTION, gate_desc(0x38, 0x1234, KV_386_INTERRUPT_GATE, 0));
  ASSERT_TRUE(raise(KV_UD_EXCEPTION, 0).raised);
  EXPECT_EQ(0x100000u + 11 * 0x10, kv_cpu.get_rip());
  // Here the missing object is the code segment, so the error code is its selector with EXT, 0x38
  // | 1 = 0x39, and the IDT bit stays clear.
  EXPECT_EQ(0x38u | 1, get32(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx));
}

TEST_F(ExceptDelivery, DebugExceptionSetsDr6AndNoRf) {
  protected_setup();
  idt_gate(KV_DB_EXCEPTION, gate_desc(0x08, 0x3000, KV_386_INTERRUPT_GATE, 0));
  kv_cpu.dr6 = 0xFFFF1FF0;  // bit 12 set, bits 0-3 and 13-15 clear
  kv_cpu.dr7 = 0x2400;
  // Debug conditions gathered here are merged into DR6 when #DB is delivered: single step is bit
  // 14 and 0x2 is breakpoint 1.
  kv_cpu.debug_trap = KV_DEBUG_SINGLE_STEP_BIT | 0x2;
  kv_cpu.eflags = EFlagsAlwaysOne;
  ASSERT_TRUE(raise(KV_DB_EXCEPTION, 0).raised);
  // From 0xFFFF1FF0, bit 12 is cleared and bits 14 and 1 are set, giving 0xFFFF4FF2; bits 4 to 11
  // keep their value.
  EXPECT_EQ(0xFFFF4FF2u, kv_cpu.dr6);
  EXPECT_EQ(0x0400u, kv_cpu.dr7) << "GD cleared";
  // #DB has no error code, so the frame is EIP, CS, EFLAGS and the flags lie at offset 8.
  EXPECT_EQ(EFlagsAlwaysOne, get32(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx + 8)) << "no RF";
  EXPECT_EQ(0u, kv_cpu.debug_trap);
}

// A fault in the middle of a stack change restarts with the old RSP.
TEST_F(ExceptDelivery, SpeculativeRspIsRolledBack) {
  protected_setup();
  idt_gate(KV_GP_EXCEPTION, gate_desc(0x08, 0x3000, KV_386_INTERRUPT_GATE, 0));
  // RSP looks as if 16 bytes had been pushed before the fault. The frame must start from prev_rsp:
  // a result of 0x8FFE0 instead of 0x8FFF0 would mean the half-done change was kept.
  kv_cpu.prev_rsp = 0x90000;
  kv_cpu.speculative_rsp = 1;
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x8FFF0;
  ASSERT_TRUE(raise(KV_GP_EXCEPTION, 0).raised);
  EXPECT_EQ(0x90000u - 16, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  EXPECT_EQ(0u, kv_cpu.speculative_rsp);
}

// ----------------------------------------------------------------- long mode

class ExceptLong : public ExceptDelivery {
 protected:
  void long_setup() {
    cpu_setup(kv_harness::KV_H_LONG64);
    // Long-mode gates take 16 bytes, so 32 of them end at offset 511.
    tables_reset(0xFF, 32 * 16 - 1);
    set_gdt(1, seg_desc(0, 0xFFFFF, 0xB, 1, 0, 1, 1, 0, 1));  // 64-bit code
    set_gdt(2, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 1, 1));
    set_gdt(3, seg_desc(0, 0xFFFFF, 0xB, 1, 3, 1, 1, 0, 1));
    set_gdt(5, seg_desc(kTssBase, 0x67, 0xB, 0, 0));
    kv_cpu_c::parse_descriptor((uint32_t)seg_desc(kTssBase, 0x67, 0xB, 0, 0),
                               (uint32_t)(seg_desc(kTssBase, 0x67, 0xB, 0, 0) >> 32),
                               &kv_cpu.tr.cache);
    // Deliberately not a multiple of 16, so the alignment of the new frame can be seen while the
    // pushed RSP keeps 0x90008.
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x90008;
    kv_cpu.prev_rip = 0x2000;
    kv_cpu.set_rip(0x2003);
  }
  // The first quadword is an ordinary gate with target bits 0 to 31 and the IST number in the
  // parameter field; the second carries bits 32 to 63. IST 0 means no stack switch through the
  // IST.
  void gate64(unsigned vector, uint64_t target, unsigned type, unsigned dpl, unsigned ist = 0) {
    put64(kIdtBase + vector * 16, gate_desc(0x08, (uint32_t)target, type, dpl, 1, ist));
    put64(kIdtBase + vector * 16 + 8, target >> 32);
  }
};

TEST_F(ExceptLong, SamePrivilegeFrameAlignedWithSsRsp) {
  long_setup();
  gate64(KV_PF_EXCEPTION, 0xFFFFFFFF80001000ull, KV_386_INTERRUPT_GATE, 0);
  kv_cpu.eflags = EFlagsAlwaysOne | EFlagsIFMask;
  ASSERT_TRUE(raise(KV_PF_EXCEPTION, 0x0005).raised);
  EXPECT_EQ(0xFFFFFFFF80001000ull, kv_cpu.get_rip());
  // Long mode pushes SS and RSP even at the same privilege level. With the error code that makes
  // six quadwords, 48 bytes, below the aligned 0x90000.
  const uint64_t sp = 0x90000 - 48;
  EXPECT_EQ(sp, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx) << "aligned down to 16 first";
  EXPECT_EQ(5u, get64(sp));
  EXPECT_EQ(0x2000u, get64(sp + 8));
  EXPECT_EQ(0x08u, get64(sp + 16));
  EXPECT_EQ((uint64_t)(EFlagsAlwaysOne | EFlagsIFMask | EFlagsRFMask), get64(sp + 24));
  EXPECT_EQ(0x90008u, get64(sp + 32));
  EXPECT_EQ(0x10u, get64(sp + 40));
  EXPECT_EQ(0u, kv_cpu.eflags & EFlagsIFMask);
}

TEST_F(ExceptLong, IstAndInnerPrivilegeStacks) {
  long_setup();
  gate64(KV_UD_EXCEPTION, 0x4000, KV_386_TRAP_GATE, 0, 2);  // IST2
  put64(kTssBase + 4 + 5 * 8, 0x60007);                     // IST2
  put64(kTssBase + 4, 0x50000);                             // RSP0
  gate64(KV_GP_EXCEPTION, 0x5000, KV_386_TRAP_GATE, 0);
  ASSERT_TRUE(raise(KV_UD_EXCEPTION, 0).raised);
  // The IST value 0x60007 is aligned down to 0x60000 before the pushes. #UD has no error code, so
  // five quadwords, 40 bytes, follow.
  EXPECT_EQ(0x60000u - 40, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  EXPECT_EQ(0x4000u, kv_cpu.get_rip());

  long_setup();
  gate64(KV_GP_EXCEPTION, 0x5000, KV_386_TRAP_GATE, 0);
  put64(kTssBase + 4, 0x50000);
  kv_cpu.sregs[KV_SEG_REG_CS].selector.value = 0x1B;
  kv_cpu.sregs[KV_SEG_REG_CS].cache.dpl = 3;
  set_cpl(3);
  kv_cpu.sregs[KV_SEG_REG_SS].selector.value = 0x23;
  ASSERT_TRUE(raise(KV_GP_EXCEPTION, 0x10).raised);
  EXPECT_EQ(0u, kv_cpu_c::get_cpl());
  EXPECT_EQ(0x50000u - 48, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  // Counting down from RSP0: SS at -8, RSP at -16, RFLAGS at -24, CS at -32, then RIP and the
  // error code.
  EXPECT_EQ(0x23u, get64(0x50000 - 8));
  EXPECT_EQ(0x1Bu, get64(0x50000 - 32));
  // The two lowest bits are masked off because a null selector may still carry an RPL.
  EXPECT_EQ(0, kv_cpu.sregs[KV_SEG_REG_SS].selector.value & 0xFFFC) << "SS null at the new level";
  EXPECT_EQ(0u, kv_cpu.sregs[KV_SEG_REG_SS].cache.valid);

  // RSP0 with bit 63 set but not canonical: #SS on the way in, which on top
  // of the #GP is a double fault; its gate has an IST, so RSP0 is not read
  // again and the #DF frame lands on the IST stack.
  long_setup();
  gate64(KV_GP_EXCEPTION, 0x5000, KV_386_TRAP_GATE, 0);
  gate64(KV_SS_EXCEPTION, 0x6000, KV_386_TRAP_GATE, 0);
  gate64(KV_DF_EXCEPTION, 0x7000, KV_386_TRAP_GATE, 0, 1);
  put64(kTssBase + 4, 0x8000000000050000ull);
  put64(kTssBase + 4 + 4 * 8, 0x60000);  // IST1
  kv_cpu.sregs[KV_SEG_REG_CS].selector.value = 0x1B;
  kv_cpu.sregs[KV_SEG_REG_CS].cache.dpl = 3;
  set_cpl(3);
  kv_cpu.sregs[KV_SEG_REG_SS].selector.value = 0x23;
  ASSERT_TRUE(raise(KV_GP_EXCEPTION, 0x10).raised);
  EXPECT_EQ(0x7000u, kv_cpu.get_rip());
  // The #DF error code is pushed as well, hence 48 bytes below IST1 and not 40.
  EXPECT_EQ(0x60000u - 48, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
}

TEST_F(ExceptLong, GateChecks) {
  struct {
    const char *name;
    uint64_t lo, hi;
    unsigned delivered;  // the handler that runs
    uint32_t error_on_stack;
  } cases[] = {
      {"32-bit gate type 6 refused", gate_desc(0x08, 0x4000, KV_286_INTERRUPT_GATE, 0), 0,
       KV_GP_EXCEPTION, 6 * 8 + 3},
      {"upper type field set", gate_desc(0x08, 0x4000, KV_386_TRAP_GATE, 0), 1ull << 40,
       KV_GP_EXCEPTION, 6 * 8 + 3},
      {"not a 64-bit code segment", gate_desc(0x10, 0x4000, KV_386_TRAP_GATE, 0), 0,
       KV_GP_EXCEPTION, 0x10 | 1},
      {"absent gate", gate_desc(0x08, 0x4000, KV_386_TRAP_GATE, 0, 0), 0, KV_NP_EXCEPTION,
       6 * 8 + 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    long_setup();
    for (unsigned v = 0; v < 32; v++)
      gate64(v, 0x100000 + v * 0x10, KV_386_INTERRUPT_GATE, 0);
    // Overwrites the good #UD gate just written, both halves, while the other vectors keep theirs
    // so that the resulting fault finds a handler.
    put64(kIdtBase + KV_UD_EXCEPTION * 16, c.lo);
    put64(kIdtBase + KV_UD_EXCEPTION * 16 + 8, c.hi);
    ASSERT_TRUE(raise(KV_UD_EXCEPTION, 0).raised);
    EXPECT_EQ(0x100000u + c.delivered * 0x10, kv_cpu.get_rip());
    // The error code takes a whole quadword on the long-mode stack; reading 64 bits also checks
    // that the upper half is zero.
    EXPECT_EQ(c.error_on_stack, get64(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx));
  }
}

}  // namespace
