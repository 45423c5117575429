// The emulator hooks against the real processor object, guest memory, timer
// service, simulator interface and interrupt-controller slot, observed by a
// probe experiment flow that records every event it is woken for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "core/sal/SALInst.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "iodev/platform/pic.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "probe_flow.h"
#include "support/kv_guarded.h"
#include "tests/cpu/paging_test_support.h"
#include "support/kv_test_support.h"

using namespace tesk;
using namespace probetest;

namespace {

const uint64_t MiB = 0x100000;
// Low bits set in the page-table entries the fixture writes: present, writable and
// user-accessible. A frame at 0x300000 is therefore stored as 0x300007.
const uint64_t P = 1, RW = 2, US = 4;

// What the timer service's processor links see.
Lines g_links;
void linkINTR(bool v) { g_links.push_back(std::string("INTR ") + (v ? "1" : "0")); }
void linkReset(unsigned type) { g_links.push_back("reset " + std::to_string(type)); }
void linkAsync() {}

// Stands in the interrupt-controller slot and notes what reaches it.
class ProbePic : public kv_pic_stub_c {
 public:
  // Notes go to the same list as the INTR and reset links, so a test can check the order of
  // raising INTR and raising the line, not just that both happened.
  void raise_irq(unsigned irq) override { g_links.push_back("raise " + std::to_string(irq)); }
  void lower_irq(unsigned irq) override { g_links.push_back("lower " + std::to_string(irq)); }
};

// Returns the same non-null address at each call, which is enough for tests that compare
// instruction pointers. It points at an int, so no instruction field may be read through it.
kvInstruction_c *someInstruction() {
  static int token;
  return reinterpret_cast<kvInstruction_c *>(&token);
}

// Fixture for tests that work on process-wide state: the processor, guest memory, the device slot
// and the timer service's links. SetUp builds a flat protected-mode machine without paging, tests
// then change what they need, and TearDown must undo it because the next test gets the same
// objects.
class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_set_cpu_links(nullptr);
    kv_cpu_links_t links = {};
    kv_cpu_c::paging_links(&links);
    // The recorders are put in after paging_links has filled the table; the other way round,
    // anything it stores in these three slots would replace them.
    links.set_INTR = linkINTR;
    links.reset = linkReset;
    links.signal_async_event = linkAsync;
    kv_set_cpu_links(&links);
    pgtest::fresh_protected_machine();
    kv_cpu.async_event = 0;
    // With base 0 in all six segments, an offset is also the linear address until a test gives a
    // segment another base.
    for (unsigned s = 0; s < 6; s++) segment(s, 0);
    kv_cpu_c::TLB_flush();
    // Cleared after the machine has been set up, so that link calls made during the setup cannot
    // show up in a test's expected list.
    g_links.clear();
    nextTable = 0x100000;
  }
  void TearDown() override {
    kv_cpu_c::TLB_flush();
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_set_cpu_links(nullptr);
    kv_cpu.cr0.val32 = 0;
    kv_cpu.cr4.val32 = 0;
    kv_cpu.efer.val32 = 0;
    kv_cpu.cpu_mode = KV_MODE_IA32_REAL;
    kv_cpu.async_event = 0;
    // Tests put the address of a local controller into this slot. That object is gone by now, so
    // the slot has to go back to the permanent stub.
    kv_devices.pluginPicDevice = &kv_devices.stubPic;
  }

  // Loads a segment register's cache directly, without a descriptor table. The limit is 0xffffffff
  // so that offsets such as 0xFFF00010 pass the limit check; type 11 is readable code and type 3
  // writable data, both already marked accessed.
  static void segment(unsigned s, uint64_t base, uint16_t selector = 0x10) {
    kv_segment_reg_t &r = kv_cpu.sregs[s];
    memset(&r, 0, sizeof(r));
    r.selector.value = selector;
    r.cache.valid = SegValidCache | SegAccessROK | SegAccessWOK;
    r.cache.p = 1;
    r.cache.segment = 1;
    r.cache.type = s == KV_SEG_REG_CS ? 11 : 3;
    r.cache.u.segment.base = base;
    r.cache.u.segment.limit_scaled = 0xffffffff;
    r.cache.u.segment.d_b = 1;
  }
  // Stores the low n bytes of v at a physical address, with n at most 8 and a little-endian host
  // assumed. It goes through the debug access, which adds no record to a running probe, so tables
  // can be built while one listens.
  static void poke(uint64_t a, uint64_t v, unsigned n) {
    ASSERT_TRUE(kv_mem.dbg_set_mem(a, n, reinterpret_cast<const uint8_t *>(&v)));
  }
  static uint64_t peek(uint64_t a, unsigned n) {
    uint64_t v = 0;
    EXPECT_TRUE(kv_mem.dbg_fetch_mem(&kv_cpu, a, n, reinterpret_cast<uint8_t *>(&v)));
    return v;
  }
  // Hands out consecutive 4 KiB pages, 0x100000 first, then 0x101000. The page is zeroed so that
  // its entries start as not present; the store test, for one, has already written 0x5A at
  // 0x100010 when its first table is placed there.
  uint64_t newTable() {
    uint64_t t = nextTable;
    nextTable += 0x1000;
    for (unsigned i = 0; i < 0x1000; i += 8) poke(t + i, 0, 8);
    return t;
  }
  // Two-level paging with one 4 KiB page mapped.
  void legacyPaging(uint32_t laddr, uint32_t frame) {
    kv_cpu.cr3 = newTable();
    kv_cpu.cr0.val32 |= KV_CR0_PG_MASK;
    const uint64_t pt = newTable();
    // Bits 22 and up pick the directory entry, the next ten bits the table entry. For laddr
    // 0x00400000 these are entry 1, at cr3 + 4, and entry 0 of the new table.
    poke(kv_cpu.cr3 + (laddr >> 22) * 4, pt | P | RW | US, 4);
    poke(pt + ((laddr >> 12) & 0x3ff) * 4, frame | P | RW | US, 4);
    // The tables were written behind the processor's back, so translations it still holds from the
    // earlier setup must be dropped by hand.
    kv_cpu_c::TLB_flush();
  }
  // 64-bit mode with four-level paging; map() adds 4 KiB pages.
  void longMode() {
    // Starts from an empty top-level table, so nothing mapped by legacyPaging carries over. An
    // address has to be mapped with map4 before a test touches it.
    kv_cpu.cr3 = newTable();
    kv_cpu.cr0.val32 |= KV_CR0_PG_MASK;
    kv_cpu.cr4.set_PAE(1);
    kv_cpu.efer.set_LME(1);
    kv_cpu.efer.set_LMA(1);
    kv_cpu.cpu_mode = KV_MODE_LONG_64;
    kv_cpu_c::TLB_flush();
  }
  void map4(uint64_t laddr, uint64_t frame) {
    // Walks from the top-level table down, nine address bits per level, and adds the tables it
    // misses. For 0x7f0000000000 the top index is 254 and the lower ones are 0; for 0x600000 the
    // indices are 0, 0, 3 and 0.
    uint64_t table = kv_cpu.cr3;
    for (int level = 3; level > 0; level--) {
      const uint64_t ea = table + ((laddr >> (12 + 9 * level)) & 0x1ff) * 8;
      uint64_t e = peek(ea, 8);
      // A table that is already present is kept. Replacing it would lose pages mapped earlier that
      // share the upper levels.
      if (!(e & P)) e = newTable() | P | RW | US;
      poke(ea, e, 8);
      table = e & 0xffffffffff000ull;
    }
    poke(table + ((laddr >> 12) & 0x1ff) * 8, frame | P | RW | US, 8);
  }
  // True when a guest exception unwound out of f.
  template <class F>
  static bool faults(F f) {
    return kvtest::guarded(f).raised;
  }

  uint64_t nextTable = 0;
};

// ----------------------------------------------------------------- instructions

TEST_F(Hooks, NothingListensNothingIsEntered) {
  EXPECT_EQ(listening_kinds, 0u);
  int other = 0;
  // Plants a marker as the current instruction. If the breakpoint hook went on to update the event
  // information, the pointer from someInstruction would take its place.
  simulator.updateBPEventInfo(&kv_cpu, reinterpret_cast<kvInstruction_c *>(&other));
  trigger_breakpoint(&kv_cpu, someInstruction());
  EXPECT_EQ(simulator.getCurrentInstruction(), reinterpret_cast<kvInstruction_c *>(&other))
      << "the breakpoint hook went past its flag test";

  BPSingleListener bp;
  BPSingleListener at(0x1000);
  BPRangeListener range(0x1000, 0x1fff);
  MemAccessListener mem;
  IOPortListener port(0xE9, true);
  const struct {
    BaseListener *li;
    uint32_t kind;
  } table[] = {{&bp, LISTENING_BREAKPOINT | LISTENING_ANY_INSTRUCTION},
               {&at, LISTENING_BREAKPOINT},
               {&range, LISTENING_BREAKPOINT | LISTENING_ANY_INSTRUCTION},
               {&mem, LISTENING_MEMORY},
               {&port, LISTENING_OTHER}};
  // Each listener is added alone, so the mask must equal its own kinds and fall back to 0 on
  // removal. Of the three breakpoint listeners, just the one with a single fixed address does
  // without LISTENING_ANY_INSTRUCTION.
  for (const auto &c : table) {
    simulator.addListener(c.li);
    EXPECT_EQ(listening_kinds, c.kind);
    simulator.removeListener(c.li);
    EXPECT_EQ(listening_kinds, 0u);
  }
  // Restore and reboot clear every listener at once.
  for (const auto &c : table) simulator.addListener(c.li);
  EXPECT_EQ(listening_kinds,
            LISTENING_BREAKPOINT | LISTENING_ANY_INSTRUCTION | LISTENING_MEMORY | LISTENING_OTHER);
  simulator.clearListeners(nullptr);
  EXPECT_EQ(listening_kinds, 0u);
}

TEST_F(Hooks, InstructionsInOrderWithTheirAddressSpace) {
  Probe probe(0x9000);
  probe.start();
  const struct {
    uint64_t rip, cr3;
  } run[] = {{0x100000, 0x9000}, {0x100003, 0x9000}, {0xffffffff80001000ull, 0x7000}};
  // The probe also watches address space 0x9000. The first two instructions run there and give two
  // records each, the space's record first; the third runs under 0x7000 and gives one.
  for (const auto &r : run) {
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = r.rip;
    kv_cpu.cr3 = r.cr3;
    trigger_breakpoint(&kv_cpu, someInstruction());
  }
  EXPECT_EQ(probe.take(), (Lines{"instr in space 0x9000", "instr 0x100000", "instr in space 0x9000",
                                 "instr 0x100003", "instr 0xffffffff80001000"}));
  EXPECT_EQ(simulator.getCurrentInstruction(), someInstruction());
}

TEST_F(Hooks, RepeatedStringIterationEndsTheTrace) {
  kv_cpu.async_event = 0;
  // Despite its name, the call takes async_event from 0 to 1, which is the pending event that
  // makes the processor leave its trace.
  reset_async_event(&kv_cpu);
  EXPECT_EQ(kv_cpu.async_event, 1u);
}

// ----------------------------------------------------------------- data accesses

TEST_F(Hooks, StoresReportLinearAndPhysicalAddressInEveryMode) {
  Probe probe;
  probe.start();
  // The records take their ip from prev_rip, so a value set by hand here must come back in each of
  // them.
  kv_cpu.prev_rip = 0x4321;
  // Real mode: the segment base counts (DS = 0x1234).
  kv_cpu.cpu_mode = KV_MODE_IA32_REAL;
  kv_cpu.cr0.val32 = 0;
  segment(KV_SEG_REG_DS, 0x12340, 0x1234);
  ASSERT_FALSE(faults([] { kv_cpu_c::write_virtual_dword_32(KV_SEG_REG_DS, 0x10, 0xAABBCCDD); }));
  EXPECT_EQ(peek(0x12350, 4), 0xAABBCCDDu);
  // Segmented protected mode: base + offset wraps at 4 GiB.
  kv_cpu.cpu_mode = KV_MODE_IA32_PROTECTED;
  kv_cpu.cr0.val32 = KV_CR0_PE_MASK;
  segment(KV_SEG_REG_ES, 0x00200000);
  // 0x00200000 + 0xFFF00010 is 0x100100010, which is cut to 32 bits and lands at 0x00100010.
  ASSERT_FALSE(faults([] { kv_cpu_c::write_virtual_byte_32(KV_SEG_REG_ES, 0xFFF00010u, 0x5A); }));
  EXPECT_EQ(peek(0x00100010, 1), 0x5Au);
  // Paging: the physical address is the page's frame.
  legacyPaging(0x00400000, 0x00300000);
  segment(KV_SEG_REG_SS, 0x00400000);
  ASSERT_FALSE(faults([] { kv_cpu_c::write_virtual_word_32(KV_SEG_REG_SS, 0x123, 0xBEEF); }));
  EXPECT_EQ(peek(0x00300123, 2), 0xBEEFu);
  // Taken before longMode() below loads a new table root, because the expected text needs the root
  // that was in force during the store.
  const std::string cr3 = hex(kv_cpu.cr3);
  EXPECT_EQ(probe.take(), (Lines{"write lin 0x12350 phys 0x12350 width 4 ip 0x4321 cr3 0x0",
                                 "write lin 0x100010 phys 0x100010 width 1 ip 0x4321 cr3 0x0",
                                 "write lin 0x400123 phys 0x300123 width 2 ip 0x4321 cr3 " + cr3}));

  // 64-bit mode: only FS and GS have a base.
  longMode();
  map4(0x00007f0000000000ull, 0x00500000);
  map4(0x00600000, 0x00700000);
  segment(KV_SEG_REG_FS, 0x00007f0000000000ull);
  // This base must not count in 64-bit mode: the store at 0x600010 is expected there and not at
  // 0x605010, which is not mapped either.
  segment(KV_SEG_REG_DS, 0x5000);
  kv_cpu.prev_rip = 0xffffffff80000010ull;
  ASSERT_FALSE(faults([] { kv_cpu_c::write_virtual_qword_64(KV_SEG_REG_FS, 0x20, 1); }));
  ASSERT_FALSE(faults([] { kv_cpu_c::write_virtual_dword_64(KV_SEG_REG_DS, 0x600010, 2); }));
  const std::string cr3_64 = hex(kv_cpu.cr3);
  EXPECT_EQ(
      probe.take(),
      (Lines{"write lin 0x7f0000000020 phys 0x500020 width 8 ip 0xffffffff80000010 cr3 " + cr3_64,
             "write lin 0x600010 phys 0x700010 width 4 ip 0xffffffff80000010 cr3 " + cr3_64}));
}

TEST_F(Hooks, ReadsBeforeTheAccessWritesAfterIt) {
  Probe probe;
  probe.start();
  kv_cpu.prev_rip = 0x2000;
  legacyPaging(0x00400000, 0x00300000);
  kv_xmm_reg_t x = {};
  // 16-byte read, then a fault on an unmapped page: the read was reported,
  // with no physical address; the faulting write is not.
  ASSERT_FALSE(faults([&] { kv_cpu_c::read_virtual_dqword_32(KV_SEG_REG_DS, 0x00400100, &x); }));
  // 0x00800000 falls under directory entry 2, which is empty. The read is reported before its
  // translation is known, hence the all-ones physical address; a write is reported after it is
  // done, so the faulting one below leaves no record.
  EXPECT_TRUE(faults([] { kv_cpu_c::read_virtual_dword_32(KV_SEG_REG_DS, 0x00800000); }));
  EXPECT_TRUE(faults([] { kv_cpu_c::write_virtual_dword_32(KV_SEG_REG_DS, 0x00800000, 1); }));
  const std::string cr3 = " cr3 " + hex(kv_cpu.cr3);
  // The page fault's own report (and what its delivery without an IDT
  // raises next) follows the read's.
  Lines accesses, traps;
  // take() is called once and its records sorted into two lists, so the accesses can be compared
  // exactly while the traps get a looser check.
  for (const std::string &e : probe.take())
    (e.compare(0, 4, "trap") == 0 ? traps : accesses).push_back(e);
  EXPECT_EQ(accesses, (Lines{"read lin 0x400100 phys 0x300100 width 16 ip 0x2000" + cr3,
                             "read lin 0x800000 phys 0xffffffffffffffff width 4 ip 0x2000" + cr3}));
  if (!traps.empty()) {
    EXPECT_EQ(traps.front(), "trap 14");
  }
}

TEST_F(Hooks, ReadModifyWritePairAndNewStackPushes) {
  Probe probe;
  probe.start();
  kv_cpu.prev_rip = 0x3000;
  segment(KV_SEG_REG_DS, 0x10000);
  kv_segment_reg_t stack;
  memset(&stack, 0, sizeof(stack));
  // Borrowing the cache of SS gives the new stack its valid bits and wide limit. With base 0x20000
  // the push at offset 0xFFC lands at 0x20FFC.
  stack.cache = kv_cpu.sregs[KV_SEG_REG_SS].cache;
  stack.cache.u.segment.base = 0x20000;
  ASSERT_FALSE(faults([&] {
    uint16_t v = kv_cpu_c::read_RMW_virtual_word_32(KV_SEG_REG_DS, 0x40);
    // Takes no address: it writes where the read before it went, so no other access may come
    // between the two.
    kv_cpu_c::write_RMW_virtual_word((uint16_t)(v + 1));
    kv_cpu_c::write_new_stack_dword_32(&stack, 0xFFC, 0, 0x11223344);
  }));
  EXPECT_EQ(peek(0x20FFC, 4), 0x11223344u);
  EXPECT_EQ(peek(0x10040, 2), 1u);
  // Calls the hook by itself, without a store. Paging is off, so the linear address has to be
  // reported as the physical one too.
  kavro_after_write_methods_new_stack_64(&kv_cpu, 0x21ff8ull, 8);
  EXPECT_EQ(probe.take(), (Lines{"read lin 0x10040 phys 0x10040 width 2 ip 0x3000 cr3 0x0",
                                 "write lin 0x10040 phys 0x10040 width 2 ip 0x3000 cr3 0x0",
                                 "write lin 0x20ffc phys 0x20ffc width 4 ip 0x3000 cr3 0x0",
                                 "write lin 0x21ff8 phys 0x21ff8 width 8 ip 0x3000 cr3 0x0"}));
}

// ----------------------------------------------------------------- ports, traps, interrupts

TEST_F(Hooks, PortAccessesAndTheGuestSystemPort) {
  Probe probe;
  probe.start();
  devices_outp(0xE9, 0x1241, &kv_cpu);  // OUT DX,AX: the low byte
  EXPECT_EQ(devices_inp(0x60, 0xAB, &kv_cpu), 0xABu);
  EXPECT_EQ(devices_inp(0x61, 0x77, &kv_cpu), 0x77u);  // nobody waits on 0x61
  kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = 0x378;
  // The low byte of RAX, 0x5A, is what the guest port event must carry. DX selects the port, so
  // the later 0x10378 still matches and 0x379 gives no event.
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0x12345A;
  devices_outp(0x378, 0x345A, &kv_cpu);
  outInstructions();
  kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = 0x10378;  // only DX counts
  outInstructions();
  kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = 0x379;
  outInstructions();
  EXPECT_EQ(probe.take(), (Lines{"out 0xe9 0x41", "in 0x60 0xab", "out 0x378 0x5a",
                                 "guest 0x378 0x5a", "guest 0x378 0x5a"}));
}

TEST_F(Hooks, TrapsInterruptsAndSuppression) {
  Probe probe;
  probe.start();
  exception_method(KV_UD_EXCEPTION, &kv_cpu);
  handle_interrupt(0x21, KV_EXTERNAL_INTERRUPT, &kv_cpu);
  handle_interrupt(2, KV_NMI, &kv_cpu);
  handle_interrupt(0x80, KV_SOFTWARE_INTERRUPT, &kv_cpu);  // INT n is no interrupt event
  handle_interrupt(14, KV_HARDWARE_EXCEPTION, &kv_cpu);
  EXPECT_EQ(probe.take(), (Lines{"trap 6", "interrupt 0x21", "nmi 0x2"}));

  KavroCPU &cpu = simulator.getCPU(0);
  ASSERT_TRUE(cpu.addSuppressedInterrupt(1));
  EXPECT_TRUE(is_suppressed_interrupts(33, &kv_cpu));
  EXPECT_FALSE(is_suppressed_interrupts(34, &kv_cpu));
  interrupt_to_fire = 1;  // the injected vector is never suppressed
  EXPECT_FALSE(is_suppressed_interrupts(33, &kv_cpu));
  interrupt_to_fire = -1;
  EXPECT_TRUE(cpu.removeSuppressedInterrupt(1));
}

TEST_F(Hooks, InjectedInterruptRaisesTheLineUntilTaken) {
  ProbePic pic;
  kv_devices.pluginPicDevice = &pic;
  Lines flowSaw;
  // The flow sleeps inside fireInterrupt until the hooks below report an outcome, so flowSaw grows
  // during those calls. The second request is not made before the first has returned.
  ScriptFlow flow([&] {
    flowSaw.push_back(simulator.fireInterrupt(3) ? "taken" : "failed");
    flowSaw.push_back(simulator.fireInterrupt(0) ? "taken" : "failed");
    return true;
  });
  simulator.addFlow(&flow);
  fire_interrupt();
  // The interrupt has not been taken yet, so the request is still pending and the line is raised
  // again; that is why the pair for IRQ 3 appears twice in the final list.
  fire_interrupt();
  handle_interrupt(0x20, KV_EXTERNAL_INTERRUPT, &kv_cpu);  // another line's vector
  fire_interrupt_done(0x20);
  EXPECT_TRUE(flowSaw.empty());
  // Vector 35 is 32 + 3, the one awaited. Its completion lowers the line and wakes the flow, which
  // then asks for IRQ 0.
  handle_interrupt(35, KV_EXTERNAL_INTERRUPT, &kv_cpu);
  fire_interrupt_done(35);
  EXPECT_EQ(flowSaw, (Lines{"taken"}));
  // IRQ 0 raises INTR as well.
  fire_interrupt();
  fire_interrupt_done(32);
  EXPECT_EQ(flowSaw, (Lines{"taken", "taken"}));
  fire_interrupt();  // nothing pending: nothing raised
  EXPECT_EQ(g_links, (Lines{"INTR 1", "raise 3", "INTR 1", "raise 3", "lower 3", "INTR 1",
                            "raise 0", "lower 0"}));
  EXPECT_EQ(interrupt_injection_request, 0);
  interrupt_to_fire = -1;
}

TEST_F(Hooks, InjectionThatCannotCompleteIsReported) {
  kv_pic_c pic;  // lines at their power-on vectors 0x08 and 0x70
  thePic = &pic;
  kv_devices.pluginPicDevice = &pic;
  Lines flowSaw;
  ScriptFlow flow([&] {
    flowSaw.push_back(simulator.fireInterrupt(1) ? "taken" : "failed");
    flowSaw.push_back(simulator.fireInterrupt(16) ? "taken" : "failed");
    // Runs after the second request has failed, so the third one finds the stub in the slot and
    // fails for want of a controller.
    kv_devices.pluginPicDevice = &kv_devices.stubPic;
    flowSaw.push_back(simulator.fireInterrupt(4) ? "taken" : "failed");
    return true;
  });
  simulator.addFlow(&flow);
  testing::internal::CaptureStdout();
  fire_interrupt();
  EXPECT_TRUE(pic.s.master_pic.IRQ_in & 2);
  handle_interrupt(0x09, KV_SOFTWARE_INTERRUPT, &kv_cpu);  // INT 9 is not the line
  fire_interrupt_done(0x09);
  EXPECT_TRUE(flowSaw.empty());
  handle_interrupt(0x09, KV_EXTERNAL_INTERRUPT, &kv_cpu);
  fire_interrupt_done(0x09);
  EXPECT_FALSE(pic.s.master_pic.IRQ_in & 2) << "the line stays raised";
  fire_interrupt();  // IRQ 16
  fire_interrupt();  // no controller loaded
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(flowSaw, (Lines{"failed", "failed", "failed"}));
  EXPECT_NE(
      out.find("[TESK] Interrupt injection of IRQ 1 did not complete: the processor took it as "
               "vector 0x09, not 0x21"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("IRQ 16 failed: no such interrupt line"), std::string::npos) << out;
  EXPECT_NE(out.find("IRQ 4 failed: no interrupt controller is loaded"), std::string::npos) << out;
  EXPECT_EQ(interrupt_injection_request, 0);
  // The global points at this test's local controller and would dangle after the return.
  thePic = nullptr;
  interrupt_to_fire = -1;
}

// ----------------------------------------------------------------- save, restore, reboot

class SaveRestoreHooks : public Hooks {
 protected:
  void SetUp() override {
    Hooks::SetUp();
    kv_delete_siminterface();
    kv_init_siminterface();
    kv_init_options();
    SIM->init_save_restore();
    kv_list_c *list = new kv_list_c(SIM->get_kavro_root(), "probe", "Probe State", 2);
    for (size_t i = 0; i < sizeof(block); ++i) block[i] = (uint8_t)(i * 7);
    new kv_shadow_data_c(list, "block", block, sizeof(block));
    // The state folder itself is not created here, so a successful save has to make it.
    dir = kvtest::make_temp_dir("hooks") + "/state";
  }
  void TearDown() override {
    kv_delete_siminterface();
    Hooks::TearDown();
  }
  uint8_t block[5000];
  std::string dir;
};

TEST_F(SaveRestoreHooks, SaveWritesTheFolderBeforeTheInstruction) {
  Lines flowSaw;
  ScriptFlow flow([&] {
    flowSaw.push_back(simulator.save(dir) ? "saved" : "not saved");
    flowSaw.push_back(simulator.save(dir) ? "saved"
                                          : "not saved");  // again, before the instruction
    return true;
  });
  simulator.addFlow(&flow);
  // Asking for a save leaves bit 0 of async_event set, so the processor has an event pending and
  // the request gets noticed.
  EXPECT_EQ(kv_cpu.async_event & 1, 1u);
  testing::internal::CaptureStdout();
  // One call serves both requests: finishing the first save wakes the flow, which asks again at
  // once, and that save is done before the call returns.
  save_state();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[TESK] Save finished\n[TESK] Save finished\n");
  EXPECT_EQ(flowSaw, (Lines{"saved", "saved"}));
  struct stat st;
  EXPECT_EQ(stat((dir + "/config").c_str(), &st), 0);
  // The data block is one gzip stream of its bytes.
  int rc = -1;
  // The && lets the bytes through only if gzip's own integrity check succeeds first, and rc shows
  // a failure of either step.
  const std::string bytes = kvtest::shell_output(
      "gzip -t '" + dir + "/probe.block' && gzip -dc '" + dir + "/probe.block'", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char *>(block), sizeof(block)));
}

TEST_F(SaveRestoreHooks, FailedSaveIsReportedAsFailed) {
  bool result = true;
  ScriptFlow flow([&] {
    result = simulator.save(dir);
    return true;
  });
  simulator.addFlow(&flow);
  mkdir(dir.c_str(), 0755);
  // A directory already stands where the options file belongs, so opening it for writing fails
  // whatever rights the test runs with.
  ASSERT_EQ(mkdir((dir + "/config").c_str(), 0755), 0);  // the options file cannot be written
  testing::internal::CaptureStdout();
  save_state();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(result);
  EXPECT_EQ(out.find("Save finished"), std::string::npos) << out;
  EXPECT_NE(out.find("[TESK] Save failed"), std::string::npos) << out;
}

TEST_F(SaveRestoreHooks, SaveWithoutFolderIsAProgrammingError) {
  // The statement runs in a child process, so the request flag and the emptied path do not reach
  // later tests.
  EXPECT_DEATH(
      {
        save_kavro_request = 1;
        sr_path.clear();
        save_state();
      },
      "FATAL ERROR: tried to save state without valid path");
}

// The start point of a run with --restore: save at the start instruction,
// then restore at once. The start instruction must not run in the machine
// that is about to be discarded.
TEST_F(SaveRestoreHooks, RestoreAtTheStartInstructionLeavesItUnexecuted) {
  Lines flowSaw;
  ScriptFlow flow([&] {
    BPSingleListener start(0x100000);
    simulator.addListenerAndResume(&start);
    flowSaw.push_back(simulator.save(dir) ? "saved" : "not saved");
    simulator.restore(dir);
    flowSaw.push_back("restored");
    return true;
  });
  simulator.addFlow(&flow);
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x100000;
  // Changed between setjmp and the jump back; without volatile its value after the jump would be
  // indeterminate.
  volatile int passed = 0;
  testing::internal::CaptureStdout();
  kv_cpu.jmp_buf_armed = 1;
  if (setjmp(kv_cpu.jmp_buf_env) == 0) {
    // The loop's per-instruction hooks, in their order.
    trigger_breakpoint(&kv_cpu, someInstruction());
    passed = 1;
    save_state();
    passed = 2;
    restore_state();
    passed = 3;
  }
  kv_cpu.jmp_buf_armed = 0;
  // The value 1 means that trigger_breakpoint returned and save_state did not: once the save was
  // done, the flow asked for the restore and the jump left from there.
  EXPECT_EQ(passed, 1) << "the instruction would have run";
  EXPECT_EQ(restore_kavro_request, 1);
  EXPECT_EQ(sr_path, dir);
  EXPECT_EQ(flowSaw, (Lines{"saved"}));

  // The machine is rebuilt; before its first instruction the flow wakes.
  EXPECT_EQ(after_restore_state(), 1);
  // The first call reports the finished restore and wakes the flow. The second finds nothing left
  // to do, so the message appears just once.
  restore_state();
  restore_state();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[TESK] Save finished\n[TESK] Restore finished\n");
  EXPECT_EQ(flowSaw, (Lines{"saved", "restored"}));
  EXPECT_EQ(restore_kavro_request, 0);
  EXPECT_EQ(restore_kavro_finished, 0);
}

TEST_F(Hooks, RestoreNoFlowAskedForWakesNobody) {
  // Set by hand, with no flow waiting. The restore must still be announced and its finished flag
  // cleared.
  restore_kavro_request = 1;  // as the display's restore does
  EXPECT_EQ(after_restore_state(), 1);
  testing::internal::CaptureStdout();
  restore_state();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[TESK] Restore finished\n");
  EXPECT_EQ(restore_kavro_finished, 0);
}

TEST_F(Hooks, RebootResetsTheMachineAfterTheInstruction) {
  bool rebooted = false;
  ScriptFlow flow([&] {
    simulator.reboot();
    rebooted = true;
    return true;
  });
  simulator.addFlow(&flow);
  EXPECT_FALSE(rebooted);
  // Carries out the reset and then wakes the flow sleeping in reboot(). The call further down
  // finds no request and must not reset again.
  reboot_trigger();
  EXPECT_TRUE(rebooted);
  EXPECT_EQ(g_links, (Lines{"reset " + std::to_string(KV_RESET_HARDWARE)}));
  reboot_trigger();
  EXPECT_EQ(g_links.size(), 1u);
}

}  // namespace

namespace {

// The credit goes on the first banner line only, which keeps at most 64 of
// its characters.
int creditsOnTwoLines() {
  // credits() rewrites the line in place, so the buffer needs room for the 28-character prefix, 64
  // kept characters and the terminator, 93 bytes in all.
  char first[128];
  char second[128];
  snprintf(first, sizeof(first), "%s", std::string(100, 'x').c_str());
  snprintf(second, sizeof(second), "second line");
  credits(first);
  credits(second);
  const std::string expected = "TeskKavro 1.0, based on the " + std::string(64, 'x');
  fprintf(stderr, "first='%s' second='%s'\n", first, second);
  return expected == first && std::string("second line") == second ? 0 : 1;
}

// In a child process: the once-flag lives for the process.
TEST(CreditsDeathTest, FirstLineOnlyCutAt64) {
  // The comparison result comes back as the child's exit code, 0 for a match; the lines printed to
  // stderr help to explain a mismatch.
  EXPECT_EXIT(exit(creditsOnTwoLines()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
