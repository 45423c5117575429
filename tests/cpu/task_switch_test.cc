// Hardware task switches by JMP, CALL, IRET and INT through TSS descriptors
// and task gates in guest memory: busy bits, the back link, NT, 16-bit TSSs,
// the limit checks, the T bit and faults taken after the commit point.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "except_tables.h"
#include "harness/cpu_harness.h"

using namespace kv_except_test;

namespace {

// The two TSSs lie one page apart, so the single 0x2000-byte clear in SetUp covers both.
const uint64_t kNewTss = 0x14000;
const uint64_t kTss16 = 0x15000;

// The type is in bits 8 to 11 of the descriptor's upper dword. For a TSS, 9 is available and 0xB
// busy in the 32-bit form, 1 and 3 in the 16-bit form; bit 1 is the busy bit.
unsigned gdt_type(unsigned index) { return (get32(kGdtBase + index * 8 + 4) >> 8) & 0xF; }

// Gives -1 when the instruction completes and the exception vector when it faults.
int exec(const std::vector<uint8_t> &b) { return kv_harness::step(b.data(), b.size()); }

// Opcode, 32-bit offset, selector: seven bytes. The offset may stay 0 because a task switch takes
// EIP from the new TSS.
std::vector<uint8_t> far_op(uint8_t op, uint16_t cs) { return {op, 0, 0, 0, 0, (uint8_t)cs, (uint8_t)(cs >> 8)}; }

// GDT: 0x08 code0, 0x10 data0, 0x28 the current (busy) 386 TSS, 0x30 an
// available 386 TSS at kNewTss, 0x38 an available 286 TSS, 0x40 a task gate
// to 0x30.
class TaskSwitch : public ::testing::Test {
 protected:
  // Several tests also call this themselves to start each case afresh. Descriptors are written
  // before the segment registers and TR are loaded, since loading copies them from the GDT.
  void SetUp() override {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    tables_reset(0xFF, 0xFF * 8 + 7);
    static const uint8_t zero[0x2000] = {};
    kv_harness::guest_write(kNewTss, zero, sizeof(zero));
    set_gdt(1, seg_desc(0, 0xFFFFF, 0xB, 1, 0, 1, 1));
    set_gdt(2, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 1, 1));
    // 0x67 is the smallest limit that holds a 104-byte 32-bit TSS, and 0x2B does the same for the
    // 44-byte 16-bit one. The current TSS is typed 0xB because a loaded TR refers to a busy task.
    set_gdt(5, seg_desc(kTssBase, 0x67, 0xB, 0, 0));
    set_gdt(6, seg_desc(kNewTss, 0x67, 0x9, 0, 0));
    set_gdt(7, seg_desc(kTss16, 0x2B, 0x1, 0, 0));
    set_gdt(8, gate_desc(0x30, 0, KV_TASK_GATE, 3));
    for (unsigned s = 0; s < 6; s++)
      load_from_gdt(s, s == KV_SEG_REG_CS ? 0x08 : 0x10);
    load_reg_from_gdt(&kv_cpu.tr, 0x28);
    // Recognizable values for the outgoing task, looked for later in its saved image.
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x90000;
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0x5555;
    kv_cpu.set_rip(0x1000);
    // The incoming 32-bit task.
    put32(kNewTss + 0x20, 0x3000);
    put32(kNewTss + 0x24, 0x2);
    // Registers lie in encoding order from 0x28, so EAX gets 0xA0 and ESP, number 4, gets 0xA4.
    for (unsigned r = 0; r < 8; r++) put32(kNewTss + 0x28 + 4 * r, 0xA0 + r);
    // Slot order is ES, CS, SS, DS, FS, GS, four bytes apart from 0x48; CS is therefore at 0x4C.
    // FS and GS are null, which is allowed for them.
    const uint16_t sels[6] = {0x10, 0x08, 0x10, 0x10, 0, 0};
    for (unsigned s = 0; s < 6; s++) put16(kNewTss + 0x48 + 4 * s, sels[s]);
  }
  void TearDown() override { kv_cpu.errorno = 0; }
};

TEST_F(TaskSwitch, CallNestsAndIretReturns) {
  ASSERT_EQ(-1, exec(far_op(0x9A, 0x30)));
  EXPECT_EQ(0x30, kv_cpu.tr.selector.value);
  EXPECT_EQ(0xBu, gdt_type(6));
  EXPECT_EQ(0xBu, gdt_type(5));  // the caller stays busy
  // The first word of the new TSS is the back link; together with NT it tells IRET where to
  // return.
  EXPECT_EQ(0x28, get16(kNewTss));
  EXPECT_NE(0u, kv_cpu_c::get_NT());
  EXPECT_EQ(0x3000u, kv_cpu_c::get_eip());
  EXPECT_EQ(0xA0u, kv_cpu.gen_reg[KV_64BIT_REG_RAX].dword.erx);
  EXPECT_EQ(0xA4u, kv_cpu.gen_reg[KV_64BIT_REG_RSP].dword.erx);
  EXPECT_EQ(1u, kv_cpu.cr0.get_TS());
  // The saved EIP points past the seven-byte CALL, 0x1000 + 7, so the caller resumes at the next
  // instruction.
  EXPECT_EQ(0x1007u, get32(kTssBase + 0x20));
  EXPECT_EQ(0x5555u, get32(kTssBase + 0x28));
  EXPECT_EQ(0x08, get16(kTssBase + 0x4C));

  // With NT set, IRET follows the back link instead of popping a frame. It frees the task it
  // leaves and clears NT in that task's saved flags, while the caller was busy all along.
  ASSERT_EQ(-1, exec({0xCF}));
  EXPECT_EQ(0x28, kv_cpu.tr.selector.value);
  EXPECT_EQ(0x9u, gdt_type(6));
  EXPECT_EQ(0xBu, gdt_type(5));
  EXPECT_EQ(0x1007u, kv_cpu_c::get_eip());
  EXPECT_EQ(0x5555u, kv_cpu.gen_reg[KV_64BIT_REG_RAX].dword.erx);
  EXPECT_EQ(0u, get32(kNewTss + 0x24) & EFlagsNTMask);
  EXPECT_EQ(0u, kv_cpu_c::get_NT());
}

TEST_F(TaskSwitch, JumpsFreeTheOldTaskWithoutBackLink) {
  // 0x30 names the TSS directly and 0x40 goes through the gate; TR must end up with the TSS
  // selector either way.
  for (uint16_t target : {(uint16_t)0x30, (uint16_t)0x40}) {
    SetUp();
    ASSERT_EQ(-1, exec(far_op(0xEA, target))) << target;
    EXPECT_EQ(0x30, kv_cpu.tr.selector.value);
    // JMP does not nest, so the old task is marked available and the link word keeps the zero from
    // SetUp.
    EXPECT_EQ(0x9u, gdt_type(5));
    EXPECT_EQ(0xBu, gdt_type(6));
    EXPECT_EQ(0, get16(kNewTss));
    EXPECT_EQ(0u, kv_cpu_c::get_NT());
    EXPECT_EQ(0x3000u, kv_cpu_c::get_eip());
  }
}

TEST_F(TaskSwitch, InterruptThroughATaskGateNests) {
  put64(kIdtBase + 0x40 * 8, gate_desc(0x30, 0, KV_TASK_GATE, 3));
  ASSERT_EQ(-1, exec({0xCD, 0x40}));
  EXPECT_EQ(0x30, kv_cpu.tr.selector.value);
  EXPECT_EQ(0x28, get16(kNewTss));
  EXPECT_NE(0u, kv_cpu_c::get_NT());
  EXPECT_EQ(0xBu, gdt_type(5));
  EXPECT_EQ(0xBu, gdt_type(6));
  // INT with its vector is two bytes long, hence 0x1002.
  EXPECT_EQ(0x1002u, get32(kTssBase + 0x20));
}

TEST_F(TaskSwitch, SixteenBitTss) {
  // The 16-bit layout has IP at 0x0E, FLAGS at 0x10, eight word registers from 0x12 and four
  // selectors from 0x22.
  put16(kTss16 + 0x0E, 0x3100);
  put16(kTss16 + 0x10, 0x2);
  for (unsigned r = 0; r < 8; r++) put16(kTss16 + 0x12 + 2 * r, 0x1230 + r);
  const uint16_t sels[4] = {0x10, 0x08, 0x10, 0x10};
  for (unsigned s = 0; s < 4; s++) put16(kTss16 + 0x22 + 2 * s, sels[s]);
  // This TSS has no FS or GS slots. Loading FS beforehand proves that the switch itself nulls it.
  load_from_gdt(KV_SEG_REG_FS, 0x10);
  ASSERT_EQ(-1, exec(far_op(0xEA, 0x38)));
  EXPECT_EQ(0x38, kv_cpu.tr.selector.value);
  EXPECT_EQ(0x3u, gdt_type(7));
  EXPECT_EQ(0x3100u, kv_cpu_c::get_eip());
  // Only the low half comes from the TSS; the upper half is filled with ones.
  EXPECT_EQ(0xFFFF1230u, kv_cpu.gen_reg[KV_64BIT_REG_RAX].dword.erx);
  EXPECT_EQ(0xFFFF1237u, kv_cpu.gen_reg[KV_64BIT_REG_RDI].dword.erx);
  EXPECT_EQ(0, kv_cpu.sregs[KV_SEG_REG_FS].selector.value);
  EXPECT_EQ(0, kv_cpu.sregs[KV_SEG_REG_GS].selector.value);
  EXPECT_EQ(0x08, kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
}

TEST_F(TaskSwitch, LimitChecksNameTheirTss) {
  // 102 is one below the minimum of 103. The fault comes before the switch, so TR still names the
  // old task.
  set_gdt(6, seg_desc(kNewTss, 102, 0x9, 0, 0));
  EXPECT_EQ(KV_TS_EXCEPTION, exec(far_op(0xEA, 0x30)));
  EXPECT_EQ(0x30, kv_cpu.pending_exception_error_code);
  EXPECT_EQ(0x28, kv_cpu.tr.selector.value);

  SetUp();
  // The outgoing TSS needs room only for the state saved into it: limit 94 ends one byte short of
  // 0x5F, the end of the GS slot. TR must be reloaded, as it keeps its own copy of the limit.
  set_gdt(5, seg_desc(kTssBase, 94, 0xB, 0, 0));
  load_reg_from_gdt(&kv_cpu.tr, 0x28);
  EXPECT_EQ(KV_TS_EXCEPTION, exec(far_op(0xEA, 0x30)));
  EXPECT_EQ(0x28, kv_cpu.pending_exception_error_code);
  EXPECT_EQ(0x9u, gdt_type(6));  // nothing marked before the check

  // A busy TSS named by JMP is refused as an unsupported type.
  SetUp();
  EXPECT_EQ(KV_GP_EXCEPTION, exec(far_op(0xEA, 0x28)));
  EXPECT_EQ(0x28, kv_cpu.pending_exception_error_code);
}

TEST_F(TaskSwitch, NestedReturnChecksTheBackLink) {
  struct link_case_t {
    uint16_t link;
    unsigned vector;
    uint16_t error;
  };
  // In the LDT; an available TSS (not busy); a data segment.
  const link_case_t cases[] = {{0x34, KV_TS_EXCEPTION, 0x34},
                               {0x30, KV_TS_EXCEPTION, 0x30},
                               {0x10, KV_TS_EXCEPTION, 0x10}};
  for (const link_case_t &c : cases) {
    SetUp();
    put16(kTssBase, c.link);
    // Without NT, IRET would return through the stack and never look at the link.
    kv_cpu_c::assert_NT();
    EXPECT_EQ((int)c.vector, exec({0xCF})) << c.link;
    EXPECT_EQ(c.error, kv_cpu.pending_exception_error_code) << c.link;
    EXPECT_EQ(0x28, kv_cpu.tr.selector.value) << c.link;
  }
  // A busy but absent TSS: #NP.
  SetUp();
  // Typed busy so that the type check passes and the absent bit decides the vector.
  set_gdt(6, seg_desc(kNewTss, 0x67, 0xB, 0, 0, 0));
  put16(kTssBase, 0x30);
  kv_cpu_c::assert_NT();
  EXPECT_EQ(KV_NP_EXCEPTION, exec({0xCF}));
  EXPECT_EQ(0x30, kv_cpu.pending_exception_error_code);
}

TEST_F(TaskSwitch, TBitSchedulesADebugTrap) {
  // The T bit is bit 0 at offset 0x64. The switch still completes, and the trap is only recorded
  // in debug_trap.
  put16(kNewTss + 0x64, 1);
  ASSERT_EQ(-1, exec(far_op(0xEA, 0x30)));
  EXPECT_NE(0u, kv_cpu.debug_trap & KV_DEBUG_TRAP_TASK_SWITCH_BIT);
}

TEST_F(TaskSwitch, FaultsAfterTheCommitPointBelongToTheNewTask) {
  struct commit_case_t {
    const char *name;
    unsigned slot;  // 0 ES .. 5 GS
    uint16_t value;
    unsigned vector;
    uint16_t error;
  };
  set_gdt(9, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 0, 1));  // absent data
  // Error codes carry the selector without its RPL, so 0x13 reports 0x10, and a null selector
  // reports 0. Selector 0x48 names descriptor 9, the absent data segment.
  const commit_case_t cases[] = {
      {"null CS", 1, 0, KV_TS_EXCEPTION, 0},
      {"null SS", 2, 0, KV_TS_EXCEPTION, 0},
      {"SS rpl 3", 2, 0x13, KV_TS_EXCEPTION, 0x10},
      {"DS absent", 3, 0x48, KV_NP_EXCEPTION, 0x48},
      {"CS is data", 1, 0x10, KV_TS_EXCEPTION, 0x10},
  };
  for (const commit_case_t &c : cases) {
    SetUp();
    set_gdt(9, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 0, 1));
    put16(kNewTss + 0x48 + 4 * c.slot, c.value);
    EXPECT_EQ((int)c.vector, exec(far_op(0xEA, 0x30))) << c.name;
    EXPECT_EQ(c.error, kv_cpu.pending_exception_error_code) << c.name;
    // Unlike the limit checks, these faults leave TR and EIP with the incoming task; prev_rip has
    // to match, so that the fault is reported at 0x3000 and not at the JMP.
    EXPECT_EQ(0x30, kv_cpu.tr.selector.value) << c.name;
    EXPECT_EQ(0x3000u, kv_cpu_c::get_eip()) << c.name;
    EXPECT_EQ(0x3000u, kv_cpu.prev_rip) << c.name;
  }
}

TEST_F(TaskSwitch, VmInTheNewFlagsLoadsVirtual8086Segments) {
  put32(kNewTss + 0x24, EFlagsVMMask | 0x2);
  // Under VM these are real-mode style paragraph numbers and not GDT selectors: 0x1234 gives base
  // 0x12340, and the low bit of 0x4001 counts as address, giving 0x40010.
  const uint16_t sels[6] = {0x1234, 0x2000, 0x3000, 0x4001, 0x5000, 0x6000};
  for (unsigned s = 0; s < 6; s++) put16(kNewTss + 0x48 + 4 * s, sels[s]);
  put32(kNewTss + 0x20, 0x100);
  ASSERT_EQ(-1, exec(far_op(0xEA, 0x30)));
  EXPECT_EQ((unsigned)KV_MODE_IA32_V8086, kv_cpu.cpu_mode);
  for (unsigned s = 0; s < 6; s++) {
    EXPECT_EQ((uint64_t)sels[s] << 4, kv_cpu.sregs[s].cache.u.segment.base) << s;
    EXPECT_EQ(0xFFFFu, kv_cpu.sregs[s].cache.u.segment.limit_scaled) << s;
  }
  // CPL is 3 in virtual-8086 mode, although the low bits of the CS value 0x2000 are 0.
  EXPECT_EQ(3u, kv_cpu_c::get_cpl());
}

}  // namespace
