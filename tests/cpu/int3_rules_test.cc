// Rules of the stack, branch, string and flag handlers that the host oracle
// cannot show (16- and 32-bit stacks, real and virtual-8086 mode, privilege,
// faults), each as a table of cases run through the harness's `step`.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/optional_parts.h"
#include "cpu_harness.h"
#include "core/sal/SALConfig.h"
#include "core/sal/SALInst.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kv_harness::step;

kv_gen_reg_t &reg(unsigned r) { return kv_cpu.gen_reg[r]; }

// One instruction. A fault comes back as its vector with the state the
// exception entry leaves (RIP and, inside a bracket, RSP restored): the
// framework suppresses every vector meanwhile, so nothing is delivered, no
// IDT is needed and nothing escalates.
int exec(const Bytes &b) {
  tesk::simulator.getCPU(0).addSuppressedInterrupt(tesk::ANY_INTERRUPT);
  kv_cpu.errorno = 0;
  const int v = step(b.data(), (unsigned)b.size());
  tesk::simulator.getCPU(0).removeSuppressedInterrupt(tesk::ANY_INTERRUPT);
  return v;
}

uint64_t peek(uint64_t a, unsigned n) {
  uint64_t v = 0;
  kv_harness::guest_read(a, &v, n);
  return v;
}
// RSP as the exception entry leaves it: inside an open bracket it comes
// back from prev_rsp (whether the entry in this suite restores it or not).
uint64_t restored_rsp() {
  return kv_cpu.speculative_rsp ? kv_cpu.prev_rsp : reg(KV_64BIT_REG_RSP).rrx;
}

void poke(uint64_t a, uint64_t v, unsigned n) { kv_harness::guest_write(a, &v, n); }

// Segment loading is built separately; the cases that load a segment
// register wait for it.
#define KV_NEEDS_SEGMENT_LOADING()                                          \
  if (!kv_part_load_seg_reg) GTEST_SKIP() << "segment loading is not linked"

class Int3Rules : public ::testing::Test {
 protected:
  void SetUp() override { kv_harness::machine_init(); }
  void setup(kv_harness::cpu_setup_t m) {
    kv_harness::cpu_setup(m);
    kv_cpu.speculative_rsp = 0;
    reg(KV_64BIT_REG_RIP).rrx = 0x1000;
    kv_cpu.inhibit_mask = 0;
    kv_cpu.disable_NMI = 0;
  }
  void real() { setup(kv_harness::KV_H_REAL); }
  void prot32() { setup(kv_harness::KV_H_PROT32); }
  void long64() { setup(kv_harness::KV_H_LONG64); }
  // Virtual-8086 mode: 16-bit code and stack, CPL 3.
  void v8086() {
    prot32();
    kv_cpu.eflags |= EFlagsVMMask;
    kv_cpu.cpu_mode = KV_MODE_IA32_V8086;
    for (unsigned s = 0; s < 6; s++) kv_cpu.sregs[s].cache.u.segment.d_b = 0;
    kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = 3;
    kv_cpu.fetchModeMask &= ~1u;
  }
};

// ------------------------------------------------------------ stack
// PUSHA/POPA on a 16-bit stack: every slot address wraps at 64 KiB, the
// stored SP is the one before the instruction, POPA skips the SP slot.
TEST_F(Int3Rules, PushaPopa16FromTable) {
  struct pc_t {
    const char *name;
    uint16_t sp;
  };
  const pc_t cases[] = {{"middle", 0x8000}, {"wraps below zero", 0x0002}, {"at zero", 0x0000}};
  const uint16_t vals[8] = {0x1111, 0x2222, 0x3333, 0x4444, 0, 0x6666, 0x7777, 0x8888};
  for (const pc_t &c : cases) {
    real();
    for (unsigned r = 0; r < 8; r++) reg(r).rrx = 0xABCD000000000000ull | vals[r];
    reg(KV_64BIT_REG_RSP).rrx = 0xABCD000000000000ull | c.sp;
    ASSERT_EQ(-1, exec({0x60})) << c.name;
    const uint16_t top = (uint16_t)(c.sp - 16);
    EXPECT_EQ(top, reg(KV_64BIT_REG_RSP).word.rx) << c.name;
    // Slots from the top: DI SI BP SP BX DX CX AX.
    const unsigned order[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    for (unsigned k = 0; k < 8; k++) {
      const uint16_t want = order[k] == 4 ? c.sp : vals[order[k]];
      EXPECT_EQ(want, peek((uint16_t)(top + 2 * k), 2)) << c.name << " slot " << k;
    }
    poke((uint16_t)(top + 6), 0x5A5A, 2);  // the SP slot: ignored by POPA
    for (unsigned r = 0; r < 8; r++)
      if (r != 4) reg(r).word.rx = 0;
    ASSERT_EQ(-1, exec({0x61})) << c.name;
    for (unsigned r = 0; r < 8; r++)
      if (r != 4) {
        EXPECT_EQ(0xABCD000000000000ull | vals[r], reg(r).rrx) << c.name << " r" << r;
      }
    EXPECT_EQ(0xABCD000000000000ull | c.sp, reg(KV_64BIT_REG_RSP).rrx) << c.name;
  }
}

TEST_F(Int3Rules, PushadPopad32AndFaultLeavesEsp) {
  prot32();
  for (unsigned r = 0; r < 8; r++) reg(r).rrx = 0x01010101u * (r + 1);
  reg(KV_64BIT_REG_RSP).rrx = 0x9000;
  ASSERT_EQ(-1, exec({0x60}));
  EXPECT_EQ(0x9000u - 32, reg(KV_64BIT_REG_RSP).rrx);
  EXPECT_EQ(0x9000u, peek(0x9000 - 20, 4));  // the ESP slot
  EXPECT_EQ(0x01010101u, peek(0x9000 - 4, 4));
  reg(KV_64BIT_REG_RAX).rrx = 0;
  ASSERT_EQ(-1, exec({0x61}));
  EXPECT_EQ(0x01010101u, reg(KV_64BIT_REG_RAX).rrx);
  EXPECT_EQ(0x9000u, reg(KV_64BIT_REG_RSP).rrx);
  // A stack limit below the slots: #SS, ESP as before.
  kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.limit_scaled = 0x8FF0;
  reg(KV_64BIT_REG_RSP).rrx = 0x9000;
  EXPECT_EQ(KV_SS_EXCEPTION, exec({0x60}));
  EXPECT_EQ(0x9000u, reg(KV_64BIT_REG_RSP).rrx);
}

TEST_F(Int3Rules, PushPopEdges) {
  real();
  reg(KV_64BIT_REG_RSP).rrx = 0x2000;
  ASSERT_EQ(-1, exec({0x54}));  // push sp: the value before the push
  EXPECT_EQ(0x2000u, peek(0x1FFE, 2));
  poke(0x1FFE, 0x1234, 2);
  ASSERT_EQ(-1, exec({0x5C}));  // pop sp: the popped value stays
  EXPECT_EQ(0x1234u, reg(KV_64BIT_REG_RSP).rrx);

  prot32();
  reg(KV_64BIT_REG_RSP).rrx = 0x3000;
  poke(0x2FFC, 0xFFFFFFFF, 4);
  kv_cpu.sregs[KV_SEG_REG_DS].selector.value = 0x10;
  ASSERT_EQ(-1, exec({0x1E}));  // push ds, 32-bit: only the low word written
  EXPECT_EQ(0x2FFCu, reg(KV_64BIT_REG_RSP).rrx);
  EXPECT_EQ(0xFFFF0010u, peek(0x2FFC, 4));
  // pop [esp+4]: the address uses ESP after the pop.
  reg(KV_64BIT_REG_RSP).rrx = 0x3000;
  poke(0x3000, 0xCAFEF00D, 4);
  ASSERT_EQ(-1, exec({0x8F, 0x44, 0x24, 0x04}));
  EXPECT_EQ(0x3004u, reg(KV_64BIT_REG_RSP).rrx);
  EXPECT_EQ(0xCAFEF00Du, peek(0x3008, 4));

  long64();
  reg(KV_64BIT_REG_RSP).rrx = 0x4000;
  ASSERT_EQ(-1, exec({0x66, 0x50}));  // 16-bit push in 64-bit mode lowers RSP by 2
  EXPECT_EQ(0x3FFEu, reg(KV_64BIT_REG_RSP).rrx);
  // PUSH FS: the selector zero-extended to a qword, or a word with 66h.
  kv_cpu.sregs[KV_SEG_REG_FS].selector.value = 0x2B;
  reg(KV_64BIT_REG_RSP).rrx = 0x4000;
  poke(0x3FF8, ~0ull, 8);
  ASSERT_EQ(-1, exec({0x0F, 0xA0}));
  EXPECT_EQ(0x3FF8u, reg(KV_64BIT_REG_RSP).rrx);
  EXPECT_EQ(0x2Bu, peek(0x3FF8, 8));
  ASSERT_EQ(-1, exec({0x66, 0x0F, 0xA8}));  // push gs, 16-bit
  EXPECT_EQ(0x3FF6u, reg(KV_64BIT_REG_RSP).rrx);
}

TEST_F(Int3Rules, EnterLeave) {
  // 64-bit mode ignores 66h: ENTER and LEAVE stay 64-bit.
  long64();
  reg(KV_64BIT_REG_RSP).rrx = 0x5000;
  reg(KV_64BIT_REG_RBP).rrx = 0x1122334455667788ull;
  ASSERT_EQ(-1, exec({0x66, 0xC8, 0x08, 0x00, 0x00}));
  EXPECT_EQ(0x5000u - 16, reg(KV_64BIT_REG_RSP).rrx);
  EXPECT_EQ(0x5000u - 8, reg(KV_64BIT_REG_RBP).rrx);
  EXPECT_EQ(0x1122334455667788ull, peek(0x5000 - 8, 8));
  ASSERT_EQ(-1, exec({0x66, 0xC9}));
  EXPECT_EQ(0x5000u, reg(KV_64BIT_REG_RSP).rrx);
  EXPECT_EQ(0x1122334455667788ull, reg(KV_64BIT_REG_RBP).rrx);

  // Level 33 is level 1: one extra slot holding the new frame pointer.
  prot32();
  reg(KV_64BIT_REG_RSP).rrx = 0x6000;
  reg(KV_64BIT_REG_RBP).rrx = 0x6100;
  ASSERT_EQ(-1, exec({0xC8, 0x10, 0x00, 33}));
  EXPECT_EQ(0x6000u - 4, reg(KV_64BIT_REG_RBP).rrx);
  EXPECT_EQ(0x6000u - 4, peek(0x6000 - 8, 4));
  EXPECT_EQ(0x6000u - 8 - 0x10, reg(KV_64BIT_REG_RSP).rrx);

  // A frame that leaves the stack segment faults on the probe; ESP and EBP
  // are as before.
  prot32();
  kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.limit_scaled = 0xFFFFF;
  reg(KV_64BIT_REG_RSP).rrx = 0x7000;
  reg(KV_64BIT_REG_RBP).rrx = 0x7100;
  EXPECT_EQ(KV_SS_EXCEPTION, exec({0xC8, 0x00, 0x80, 0x00}));  // frame 0x8000: ESP wraps
  EXPECT_EQ(0x7100u, reg(KV_64BIT_REG_RBP).rrx);
  EXPECT_EQ(0x7000u, restored_rsp());

  // LEAVE on a 16-bit stack uses BP and keeps the upper halves.
  real();
  reg(KV_64BIT_REG_RSP).rrx = 0x12340000;
  reg(KV_64BIT_REG_RBP).rrx = 0x5678FFFE;
  poke(0xFFFE, 0xBEEF, 2);
  ASSERT_EQ(-1, exec({0xC9}));
  EXPECT_EQ(0x56780000u | 0xBEEF, reg(KV_64BIT_REG_RBP).rrx);
  EXPECT_EQ(0x12340000u, reg(KV_64BIT_REG_RSP).rrx);  // SP = 0xFFFE + 2 wraps
}

// ------------------------------------------------------------ near branches
TEST_F(Int3Rules, NearBranchEdges) {
  real();
  reg(KV_64BIT_REG_RIP).rrx = 0xFFF0;
  ASSERT_EQ(-1, exec({0xE9, 0x1D, 0x00}));  // jmp rel16 past 0xFFFF wraps
  EXPECT_EQ(0x0010u, reg(KV_64BIT_REG_RIP).rrx);
  EXPECT_NE(0u, kv_cpu.async_event & KV_ASYNC_EVENT_STOP_TRACE);

  // LOOP: CX = 1 falls through to 0; CX = 0 branches and leaves 0xFFFF.
  real();
  reg(KV_64BIT_REG_RCX).rrx = 0xAAAA0001;
  ASSERT_EQ(-1, exec({0xE2, 0x10}));
  EXPECT_EQ(0xAAAA0000u, reg(KV_64BIT_REG_RCX).rrx);
  EXPECT_EQ(0x1002u, reg(KV_64BIT_REG_RIP).rrx);
  EXPECT_EQ(0u, kv_cpu.async_event & KV_ASYNC_EVENT_STOP_TRACE);
  reg(KV_64BIT_REG_RCX).rrx = 0xAAAA0000;
  ASSERT_EQ(-1, exec({0xE2, 0x10}));
  EXPECT_EQ(0xAAAAFFFFu, reg(KV_64BIT_REG_RCX).rrx);
  EXPECT_EQ(0x1014u, reg(KV_64BIT_REG_RIP).rrx);
  EXPECT_NE(0u, kv_cpu.async_event & KV_ASYNC_EVENT_STOP_TRACE);
  // A target beyond the CS limit: #GP before the count is written.
  real();
  kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.limit_scaled = 0x1008;
  reg(KV_64BIT_REG_RCX).rrx = 5;
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xE2, 0x10}));
  EXPECT_EQ(5u, reg(KV_64BIT_REG_RCX).rrx);
  // JCXZ with a 32-bit address size in 16-bit code tests ECX.
  real();
  reg(KV_64BIT_REG_RCX).rrx = 0x10000;
  ASSERT_EQ(-1, exec({0x67, 0xE3, 0x10}));
  EXPECT_EQ(0x1003u, reg(KV_64BIT_REG_RIP).rrx);

  // LOOP64 with a 32-bit address size writes ECX zero-extended.
  long64();
  reg(KV_64BIT_REG_RCX).rrx = 0xFFFF000000000005ull;
  ASSERT_EQ(-1, exec({0x67, 0xE2, 0x10}));
  EXPECT_EQ(4u, reg(KV_64BIT_REG_RCX).rrx);

  // CALL rel16 pushes IP; RET imm16 pops it and releases the bytes.
  real();
  reg(KV_64BIT_REG_RSP).rrx = 0x2000;
  ASSERT_EQ(-1, exec({0xE8, 0x00, 0x01}));
  EXPECT_EQ(0x1103u, reg(KV_64BIT_REG_RIP).rrx);
  EXPECT_EQ(0x1003u, peek(0x1FFE, 2));
  ASSERT_EQ(-1, exec({0xC2, 0x04, 0x00}));
  EXPECT_EQ(0x1003u, reg(KV_64BIT_REG_RIP).rrx);
  EXPECT_EQ(0x2004u, reg(KV_64BIT_REG_RSP).rrx);

  // CALL rel32 beyond the CS limit: #GP inside the bracket, the pushed
  // return address stays in memory.
  prot32();
  kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.limit_scaled = 0xFFFF;
  reg(KV_64BIT_REG_RSP).rrx = 0x3000;
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xE8, 0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(0x1005u, peek(0x2FFC, 4));
  EXPECT_EQ(0x3000u, restored_rsp());

  // 64-bit RET to a non-canonical address: #GP, RSP unchanged.
  long64();
  reg(KV_64BIT_REG_RSP).rrx = 0x4000;
  poke(0x4000, 0x0000800000000000ull, 8);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xC3}));
  EXPECT_EQ(0x4000u, reg(KV_64BIT_REG_RSP).rrx);
  // 64-bit CALL through a non-canonical register: the return RIP is written
  // below RSP, RSP unchanged.
  reg(KV_64BIT_REG_RAX).rrx = 0x0000800000000000ull;
  reg(KV_64BIT_REG_RIP).rrx = 0x1000;
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xFF, 0xD0}));
  EXPECT_EQ(0x4000u, reg(KV_64BIT_REG_RSP).rrx);
  EXPECT_EQ(0x1002u, peek(0x4000 - 8, 8));
  // JMP rel32 in 64-bit mode leaves the trace end to the opcode table.
  long64();
  ASSERT_EQ(-1, exec({0xE9, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(0x1105u, reg(KV_64BIT_REG_RIP).rrx);
  EXPECT_EQ(0u, kv_cpu.async_event & KV_ASYNC_EVENT_STOP_TRACE);

  // 64-bit relative branches to and from the upper half: a canonical target
  // with bit 63 set is taken, one that crosses into the hole is #GP.
  struct upper_t {
    const char *name;
    uint64_t rip;
    Bytes insn;
    uint64_t target;  // 0: #GP
  };
  const upper_t upper[] = {
      {"jmp down to the top half", 0x1000, {0xE9, 0x00, 0x00, 0x00, 0x80}, 0xFFFFFFFF80001005ull},
      {"jmp from the top half into the hole", 0xFFFF800000000010ull, {0xE9, 0x00, 0xFF, 0xFF, 0xFF}, 0},
      {"jno down to the top half", 0x1000, {0x0F, 0x81, 0x00, 0x00, 0x00, 0x80}, 0xFFFFFFFF80001006ull},
      {"jno from the top half into the hole", 0xFFFF800000000010ull, {0x0F, 0x81, 0x00, 0xFF, 0xFF, 0xFF}, 0},
  };
  for (const upper_t &u : upper) {
    long64();
    kv_cpu.eflags &= ~EFlagsOFMask;
    reg(KV_64BIT_REG_RIP).rrx = u.rip;
    EXPECT_EQ(u.target ? -1 : KV_GP_EXCEPTION, exec(u.insn)) << u.name;
    if (u.target) {
      EXPECT_EQ(u.target, reg(KV_64BIT_REG_RIP).rrx) << u.name;
    }
  }
}

// ------------------------------------------------------------ far transfers
TEST_F(Int3Rules, RealModeFarTransfersAndIret) {
  KV_NEEDS_SEGMENT_LOADING();
  // CALL ptr16:16 pushes CS before IP; RETF pops them back.
  real();
  kv_harness::load_real_segment(KV_SEG_REG_CS, 0x0000);
  reg(KV_64BIT_REG_RSP).rrx = 0x2000;
  ASSERT_EQ(-1, exec({0x9A, 0x34, 0x12, 0x00, 0x02}));
  EXPECT_EQ(0x0200u, kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
  EXPECT_EQ(0x2000u, kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.base);
  EXPECT_EQ(0x1234u, reg(KV_64BIT_REG_RIP).rrx);
  EXPECT_EQ(0x0000u, peek(0x1FFE, 2));
  EXPECT_EQ(0x1005u, peek(0x1FFC, 2));
  EXPECT_EQ(0u, kv_cpu.eipPageWindowSize);
  ASSERT_EQ(-1, exec({0xCB}));
  EXPECT_EQ(0u, kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
  EXPECT_EQ(0x1005u, reg(KV_64BIT_REG_RIP).rrx);
  EXPECT_EQ(0x2000u, reg(KV_64BIT_REG_RSP).rrx);
  // The 32-bit form checks the limit first and pushes nothing on failure.
  real();
  reg(KV_64BIT_REG_RSP).rrx = 0x2000;
  poke(0x1FF8, 0, 8);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x66, 0x9A, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02}));
  EXPECT_EQ(0u, peek(0x1FF8, 8));
  EXPECT_EQ(0x2000u, restored_rsp());
  // IRET restores IOPL and IF from the popped FLAGS.
  real();
  reg(KV_64BIT_REG_RSP).rrx = 0x3000;
  poke(0x3000, 0x0040, 2);
  poke(0x3002, 0x0100, 2);
  poke(0x3004, 0x3202, 2);
  ASSERT_EQ(-1, exec({0xCF}));
  EXPECT_EQ(0x0040u, reg(KV_64BIT_REG_RIP).rrx);
  EXPECT_EQ(0x0100u, kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
  EXPECT_EQ(3u, kv_cpu_c::get_IOPL());
  EXPECT_NE(0u, kv_cpu_c::get_IF());
  // IRET unblocks NMIs unless a VMX guest has NMI exiting on.
  real();
  reg(KV_64BIT_REG_RSP).rrx = 0x3000;
  kv_cpu.disable_NMI = 1;
  kv_cpu.in_vmx_guest = 1;
  kv_cpu.vmcs.vmexec_ctrls1 = 0x8;
  ASSERT_EQ(-1, exec({0xCF}));
  EXPECT_EQ(1u, kv_cpu.disable_NMI);
  kv_cpu.vmcs.vmexec_ctrls1 = ~0x8u;
  reg(KV_64BIT_REG_RSP).rrx = 0x3000;
  ASSERT_EQ(-1, exec({0xCF}));
  EXPECT_EQ(0u, kv_cpu.disable_NMI);
  kv_cpu.in_vmx_guest = 0;
}

// ------------------------------------------------------------ strings
TEST_F(Int3Rules, StringIndexWidths) {
  // 16-bit addressing: SI wraps at 64 KiB and bits 16-63 stay.
  real();
  reg(KV_64BIT_REG_RSI).rrx = 0x123400000000FFFFull;
  reg(KV_64BIT_REG_RDI).rrx = 0x0000000000000100ull;
  ASSERT_EQ(-1, exec({0xA4}));
  EXPECT_EQ(0x1234000000000000ull, reg(KV_64BIT_REG_RSI).rrx);
  EXPECT_EQ(0x101u, reg(KV_64BIT_REG_RDI).rrx);
  // DF = 1 steps down by the element size.
  kv_cpu.eflags |= EFlagsDFMask;
  ASSERT_EQ(-1, exec({0x66, 0xA5}));
  EXPECT_EQ(0x123400000000FFFCull, reg(KV_64BIT_REG_RSI).rrx);
  EXPECT_EQ(0xFDu, reg(KV_64BIT_REG_RDI).rrx);

  // 67h in 64-bit mode: the 32-bit sum wraps and the upper half is cleared.
  long64();
  reg(KV_64BIT_REG_RSI).rrx = 0xAB000000FFFFFFFCull;
  reg(KV_64BIT_REG_RDI).rrx = 0xAB00000000000100ull;
  poke(0xFFFFFFFC, 0, 1);
  ASSERT_EQ(-1, exec({0x67, 0xAC}));  // lodsb: reads at ESI zero-extended
  EXPECT_EQ(0xFFFFFFFDu, reg(KV_64BIT_REG_RSI).rrx);
  reg(KV_64BIT_REG_RSI).rrx = 0xAB000000FFFFFFFFull;
  ASSERT_EQ(-1, exec({0x67, 0xA5}));  // movsd
  EXPECT_EQ(3u, reg(KV_64BIT_REG_RSI).rrx);
  EXPECT_EQ(0x104u, reg(KV_64BIT_REG_RDI).rrx);

  // REP with a 32-bit address size in 32-bit code clears the upper halves.
  prot32();
  reg(KV_64BIT_REG_RSI).rrx = 0xFFFF000000000200ull;
  reg(KV_64BIT_REG_RDI).rrx = 0xFFFF000000000300ull;
  reg(KV_64BIT_REG_RCX).rrx = 1;
  ASSERT_EQ(-1, exec({0xF3, 0xA4}));
  EXPECT_EQ(0x201u, reg(KV_64BIT_REG_RSI).rrx);
  EXPECT_EQ(0x301u, reg(KV_64BIT_REG_RDI).rrx);
  EXPECT_EQ(0u, reg(KV_64BIT_REG_RCX).rrx);
  // Also when the count is 0 and no element runs.
  reg(KV_64BIT_REG_RSI).rrx = 0xFFFF000000000200ull;
  reg(KV_64BIT_REG_RDI).rrx = 0xFFFF000000000300ull;
  ASSERT_EQ(-1, exec({0xF3, 0xA4}));
  EXPECT_EQ(0x200u, reg(KV_64BIT_REG_RSI).rrx);
  EXPECT_EQ(0x300u, reg(KV_64BIT_REG_RDI).rrx);

  // LODSD zero-extends into RAX, LODSW writes AX only.
  long64();
  reg(KV_64BIT_REG_RSI).rrx = 0x500;
  poke(0x500, 0x8877665544332211ull, 8);
  reg(KV_64BIT_REG_RAX).rrx = ~0ull;
  ASSERT_EQ(-1, exec({0xAD}));
  EXPECT_EQ(0x44332211u, reg(KV_64BIT_REG_RAX).rrx);
  reg(KV_64BIT_REG_RSI).rrx = 0x500;
  reg(KV_64BIT_REG_RAX).rrx = ~0ull;
  ASSERT_EQ(-1, exec({0x66, 0xAD}));
  EXPECT_EQ(0xFFFFFFFFFFFF2211ull, reg(KV_64BIT_REG_RAX).rrx);
}

// Segment overrides: STOS writes ES whatever the prefix; CMPS reads its
// source through the override and compares source minus destination.
TEST_F(Int3Rules, StringSegments) {
  real();
  kv_harness::load_real_segment(KV_SEG_REG_ES, 0x0100);  // base 0x1000
  kv_harness::load_real_segment(KV_SEG_REG_FS, 0x0200);  // base 0x2000
  reg(KV_64BIT_REG_RDI).rrx = 0x10;
  reg(KV_64BIT_REG_RAX).rrx = 0x77;
  poke(0x0010, 0, 1);
  ASSERT_EQ(-1, exec({0x2E, 0xAA}));  // cs: stosb
  EXPECT_EQ(0x77u, peek(0x1010, 1));
  EXPECT_EQ(0u, peek(0x0010, 1));
  reg(KV_64BIT_REG_RSI).rrx = 0x20;
  reg(KV_64BIT_REG_RDI).rrx = 0x30;
  poke(0x2020, 0x01, 1);
  poke(0x1030, 0x02, 1);
  ASSERT_EQ(-1, exec({0x64, 0xA6}));  // fs: cmpsb: 1 - 2 borrows
  EXPECT_NE(0u, kv_cpu_c::get_CF());
  EXPECT_NE(0u, kv_cpu_c::get_SF());
  EXPECT_EQ(0u, kv_cpu_c::get_ZF());
  // SCAS: accumulator minus element.
  reg(KV_64BIT_REG_RDI).rrx = 0x30;
  reg(KV_64BIT_REG_RAX).rrx = 0x03;
  ASSERT_EQ(-1, exec({0xAE}));
  EXPECT_EQ(0u, kv_cpu_c::get_CF());
  EXPECT_EQ(0x31u, reg(KV_64BIT_REG_RDI).rrx);
}

// A fault leaves the index registers as they were (MOVS: the write faults
// after the read).
TEST_F(Int3Rules, StringFaultKeepsIndexes) {
  prot32();
  kv_cpu.sregs[KV_SEG_REG_ES].cache.u.segment.limit_scaled = 0xFFFF;
  reg(KV_64BIT_REG_RSI).rrx = 0x100;
  reg(KV_64BIT_REG_RDI).rrx = 0x20000;
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xA5}));
  EXPECT_EQ(0x100u, reg(KV_64BIT_REG_RSI).rrx);
  EXPECT_EQ(0x20000u, reg(KV_64BIT_REG_RDI).rrx);
}

// ------------------------------------------------------------ flags
TEST_F(Int3Rules, SimpleFlagInstructions) {
  long64();
  // An arithmetic result leaves the flags pending; LAHF sees them.
  reg(KV_64BIT_REG_RAX).rrx = 0xFF;
  ASSERT_EQ(-1, exec({0x04, 0x01}));  // add al,1: ZF CF AF PF
  ASSERT_EQ(-1, exec({0x9F}));
  EXPECT_EQ(0x57u, reg(KV_64BIT_REG_RAX).byte.rh);  // SF0 ZF1 AF1 PF1 CF1 + bit 1
  ASSERT_EQ(-1, exec({0xF5}));                      // cmc
  EXPECT_EQ(0u, kv_cpu_c::get_CF());
  ASSERT_EQ(-1, exec({0xF9}));  // stc
  EXPECT_NE(0u, kv_cpu_c::get_CF());
  ASSERT_EQ(-1, exec({0xF8}));  // clc
  EXPECT_EQ(0u, kv_cpu_c::get_CF());
  ASSERT_EQ(-1, exec({0xFD}));  // std
  EXPECT_NE(0u, kv_cpu_c::get_DF());
  ASSERT_EQ(-1, exec({0xFC}));  // cld
  EXPECT_EQ(0u, kv_cpu_c::get_DF());
  // SAHF sets five flags and leaves OF.
  reg(KV_64BIT_REG_RAX).rrx = 0x7F;
  ASSERT_EQ(-1, exec({0x04, 0x01}));  // 0x7F + 1: OF set
  reg(KV_64BIT_REG_RAX).byte.rh = 0xD5;
  ASSERT_EQ(-1, exec({0x9E}));
  EXPECT_EQ(0x8D5u, kv_cpu_c::force_flags() & 0x8D5);
  reg(KV_64BIT_REG_RAX).byte.rh = 0x00;
  ASSERT_EQ(-1, exec({0x9E}));
  EXPECT_EQ(0x800u, kv_cpu_c::force_flags() & 0x8D5);
  // SALC (32-bit code only): AL from CF.
  prot32();
  kv_cpu.eflags |= EFlagsCFMask;
  ASSERT_EQ(-1, exec({0xD6}));
  EXPECT_EQ(0xFFu, reg(KV_64BIT_REG_RAX).byte.rl);
}

// CLI, STI, PUSHF and POPF under every mode, privilege, IOPL, VME and PVI
// combination the rules tell apart.
enum mode_t_ { REAL, PROT, V86 };
struct priv_t {
  mode_t_ mode;
  unsigned cpl, iopl;
  bool vme, pvi, vip;
};

class Int3FlagRules : public Int3Rules {
 protected:
  void enter(const priv_t &p, uint32_t extra_flags) {
    if (p.mode == REAL) real();
    if (p.mode == PROT) prot32();
    if (p.mode == V86) v8086();
    if (p.mode == PROT) kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = (uint8_t)p.cpl;
    kv_cpu.eflags = (kv_cpu.eflags & EFlagsVMMask) | 0x2 | (p.iopl << 12) | extra_flags |
                    (p.vip ? EFlagsVIPMask : 0);
    kv_cpu.cr4.val32 = (p.vme ? KV_CR4_VME_MASK : 0) | (p.pvi ? KV_CR4_PVI_MASK : 0);
    reg(KV_64BIT_REG_RSP).rrx = 0x8000;
    kv_cpu.inhibit_mask = 0;
    kv_cpu.async_event = 0;
  }
  static std::string name(const priv_t &p) {
    static const char *const m[] = {"real", "prot", "v86"};
    return std::string(m[p.mode]) + " cpl" + std::to_string(p.cpl) + " iopl" +
           std::to_string(p.iopl) + (p.vme ? " vme" : "") + (p.pvi ? " pvi" : "") +
           (p.vip ? " vip" : "");
  }
};

// Outcome: 'G' #GP(0), 'I' IF changed, 'V' VIF changed (IF kept).
TEST_F(Int3FlagRules, CliSti) {
  struct row_t {
    priv_t p;
    char cli, sti;
  };
  const row_t rows[] = {
      {{REAL, 0, 0, false, false, false}, 'I', 'I'},
      {{PROT, 0, 0, false, false, false}, 'I', 'I'},
      {{PROT, 0, 0, false, true, false}, 'I', 'I'},
      {{PROT, 1, 1, false, false, false}, 'I', 'I'},
      {{PROT, 2, 1, false, true, false}, 'G', 'G'},
      {{PROT, 3, 3, false, false, false}, 'I', 'I'},
      {{PROT, 3, 3, false, true, false}, 'I', 'I'},
      {{PROT, 3, 0, false, false, false}, 'G', 'G'},
      {{PROT, 3, 0, false, true, false}, 'V', 'V'},
      {{PROT, 3, 2, false, true, true}, 'V', 'G'},
      {{V86, 3, 3, false, false, false}, 'I', 'I'},
      {{V86, 3, 3, true, false, false}, 'I', 'I'},
      {{V86, 3, 0, false, false, false}, 'G', 'G'},
      {{V86, 3, 0, true, false, false}, 'V', 'V'},
      {{V86, 3, 2, true, false, true}, 'V', 'G'},
  };
  for (const row_t &r : rows) {
    const std::string n = name(r.p);
    enter(r.p, EFlagsIFMask | EFlagsVIFMask);
    const int cli = exec({0xFA});
    if (r.cli == 'G') {
      EXPECT_EQ(KV_GP_EXCEPTION, cli) << "cli " << n;
    } else {
      EXPECT_EQ(-1, cli) << "cli " << n;
      EXPECT_EQ(r.cli == 'I' ? 0u : EFlagsIFMask, kv_cpu.eflags & EFlagsIFMask) << "cli " << n;
      EXPECT_EQ(r.cli == 'V' ? 0u : EFlagsVIFMask, kv_cpu.eflags & EFlagsVIFMask) << "cli " << n;
    }
    enter(r.p, 0);
    const int sti = exec({0xFB});
    if (r.sti == 'G') {
      EXPECT_EQ(KV_GP_EXCEPTION, sti) << "sti " << n;
      continue;
    }
    EXPECT_EQ(-1, sti) << "sti " << n;
    EXPECT_EQ(r.sti == 'I' ? EFlagsIFMask : 0u, kv_cpu.eflags & EFlagsIFMask) << "sti " << n;
    EXPECT_EQ(r.sti == 'V' ? EFlagsVIFMask : 0u, kv_cpu.eflags & EFlagsVIFMask) << "sti " << n;
    // Only setting IF opens the shadow.
    EXPECT_EQ(r.sti == 'I' ? (unsigned)KV_INHIBIT_INTERRUPTS : 0u, kv_cpu.inhibit_mask) << n;
  }
  // STI with IF already set opens no shadow.
  enter({REAL, 0, 0, false, false, false}, EFlagsIFMask);
  ASSERT_EQ(-1, exec({0xFB}));
  EXPECT_EQ(0u, kv_cpu.inhibit_mask);
}

TEST_F(Int3FlagRules, Pushf) {
  // 16-bit PUSHF in virtual-8086 mode.
  enter({V86, 3, 0, false, false, false}, 0);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x9C}));
  enter({V86, 3, 0, true, false, false}, EFlagsVIFMask);
  ASSERT_EQ(-1, exec({0x9C}));
  EXPECT_EQ(0x3202u, peek(0x7FFE, 2));  // IOPL shown as 3, IF as VIF
  enter({V86, 3, 1, true, false, false}, EFlagsIFMask);
  ASSERT_EQ(-1, exec({0x9C}));
  EXPECT_EQ(0x3002u, peek(0x7FFE, 2));
  enter({V86, 3, 3, false, false, false}, EFlagsIFMask);
  ASSERT_EQ(-1, exec({0x9C}));
  EXPECT_EQ(0x3202u, peek(0x7FFE, 2));
  // PUSHFD: #GP in virtual-8086 mode below IOPL 3; VM and RF never shown.
  enter({V86, 3, 0, true, false, false}, 0);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x66, 0x9C}));
  enter({V86, 3, 3, false, false, false}, EFlagsRFMask | EFlagsACMask);
  ASSERT_EQ(-1, exec({0x66, 0x9C}));
  EXPECT_EQ(0x43002u, peek(0x7FFC, 4));
  enter({PROT, 3, 0, false, false, false}, EFlagsRFMask | EFlagsIDMask);
  ASSERT_EQ(-1, exec({0x9C}));
  EXPECT_EQ(0x200002u, peek(0x7FFC, 4));
}

TEST_F(Int3FlagRules, Popf) {
  struct row_t {
    priv_t p;
    bool d32;        // POPFD
    uint32_t value;  // popped
    uint32_t start;  // flags besides IOPL before
    int vec;         // -1 or the exception
    uint32_t want;   // eflags & 0x3FFFFF afterwards (VM masked out)
  };
  const row_t rows[] = {
      {{REAL, 0, 0, false, false, false}, false, 0xFFFF, 0, -1, 0x7FD7},
      {{PROT, 0, 0, false, false, false}, false, 0xFFFF, 0, -1, 0x7FD7},
      // CPL 3 under IOPL 0 silently keeps IF and IOPL.
      {{PROT, 3, 0, false, false, false}, false, 0xFFFF, 0, -1, 0x4DD7},
      {{PROT, 3, 3, false, false, false}, false, 0x0000, EFlagsIFMask, -1, 0x3002},
      {{PROT, 2, 2, false, false, false}, false, 0xFFFF, 0, -1, 0x6FD7},
      {{V86, 3, 3, false, false, false}, false, 0xCFFF, 0, -1, 0x7FD7},
      {{V86, 3, 0, false, false, false}, false, 0x0000, 0, KV_GP_EXCEPTION, 0},
      // VME: the popped IF goes to VIF, IF and IOPL stay.
      {{V86, 3, 0, true, false, false}, false, 0x0200, 0, -1, 0x80002},
      {{V86, 3, 0, true, false, false}, false, 0x0000, EFlagsIFMask | EFlagsVIFMask, -1, 0x202},
      {{V86, 3, 0, true, false, false}, false, 0x0100, 0, KV_GP_EXCEPTION, 0},
      {{V86, 3, 0, true, false, true}, false, 0x0200, 0, KV_GP_EXCEPTION, 0},
      {{V86, 3, 0, true, false, true}, false, 0x0001, 0, -1, 0x100003},
      // POPFD: RF, AC and ID change; VM, VIF and VIP never.
      {{REAL, 0, 0, false, false, false}, true, 0x3FFFFF, 0, -1, 0x257FD7},
      {{PROT, 3, 0, false, false, false}, true, 0x3FFFFF, 0, -1, 0x254DD7},
      {{V86, 3, 0, true, false, false}, true, 0, 0, KV_GP_EXCEPTION, 0},
  };
  for (const row_t &r : rows) {
    const std::string n = name(r.p) + (r.d32 ? " popfd" : " popf");
    enter(r.p, r.start);
    poke(0x8000, r.value, 4);
    // Real and virtual-8086 code is 16-bit, protected code 32-bit.
    const bool code32 = r.p.mode == PROT;
    Bytes code = r.d32 == code32 ? Bytes{0x9D} : Bytes{0x66, 0x9D};
    const int vec = exec(code);
    EXPECT_EQ(r.vec, vec) << n;
    if (vec >= 0) continue;
    EXPECT_EQ(r.want, kv_cpu.eflags & 0x3DFFFF) << n;
    EXPECT_EQ(0x8000u + (r.d32 ? 4 : 2), reg(KV_64BIT_REG_RSP).rrx) << n;
  }
}

// ------------------------------------------------------------ segment registers
TEST_F(Int3Rules, MovToSegmentRegister) {
  real();
  EXPECT_EQ(KV_UD_EXCEPTION, exec({0x8E, 0xC8}));  // mov cs,ax
  EXPECT_EQ(KV_UD_EXCEPTION, exec({0x8E, 0xF0}));  // segment register 6
  KV_NEEDS_SEGMENT_LOADING();
  real();
  reg(KV_64BIT_REG_RAX).rrx = 0x0123;
  ASSERT_EQ(-1, exec({0x8E, 0xD8}));  // mov ds,ax: no shadow
  EXPECT_EQ(0x1230u, kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.base);
  EXPECT_EQ(0u, kv_cpu.inhibit_mask);
  ASSERT_EQ(-1, exec({0x8E, 0xD0}));  // mov ss,ax: interrupts and debug traps held
  EXPECT_EQ((unsigned)KV_INHIBIT_INTERRUPTS_BY_MOVSS, kv_cpu.inhibit_mask);
  EXPECT_NE(0u, kv_cpu.async_event);
  // POP SS sets the same shadow, POP DS none.
  real();
  reg(KV_64BIT_REG_RSP).rrx = 0x2000;
  poke(0x2000, 0x0040, 2);
  ASSERT_EQ(-1, exec({0x1F}));
  EXPECT_EQ(0x400u, kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.base);
  EXPECT_EQ(0u, kv_cpu.inhibit_mask);
  ASSERT_EQ(-1, exec({0x17}));
  EXPECT_EQ((unsigned)KV_INHIBIT_INTERRUPTS_BY_MOVSS, kv_cpu.inhibit_mask);
}

TEST_F(Int3Rules, FarPointerLoads) {
  KV_NEEDS_SEGMENT_LOADING();
  real();
  poke(0x600, 0x1234, 2);
  poke(0x602, 0x0050, 2);
  reg(KV_64BIT_REG_RBX).rrx = 0x600;
  ASSERT_EQ(-1, exec({0xC4, 0x07}));  // les ax,[bx]
  EXPECT_EQ(0x1234u, reg(KV_64BIT_REG_RAX).word.rx);
  EXPECT_EQ(0x0050u, kv_cpu.sregs[KV_SEG_REG_ES].selector.value);
  // LSS opens no interrupt shadow.
  ASSERT_EQ(-1, exec({0x0F, 0xB2, 0x07}));
  EXPECT_EQ(0x0050u, kv_cpu.sregs[KV_SEG_REG_SS].selector.value);
  EXPECT_EQ(0u, kv_cpu.inhibit_mask);
  // The Gd form reads the selector first: a fault there leaves the register.
  prot32();
  reg(KV_64BIT_REG_RBX).rrx = 0xFFFC;
  reg(KV_64BIT_REG_RAX).rrx = 0x5555;
  kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.limit_scaled = 0xFFFF;
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xC4, 0x03}));  // les eax,[ebx]: selector at 0x10000
  EXPECT_EQ(0x5555u, reg(KV_64BIT_REG_RAX).rrx);
}

}  // namespace
