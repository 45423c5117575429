// The per-instruction hook order of the main loop, for one instruction, a
// taken branch and REP iterations, and one clock tick per instruction. Also
// holds the hook recorder that the other loop tests use (loop_support.h).
#include <csetjmp>

#include "core/sal/ListenerKinds.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "tests/cpu/loop_support.h"

namespace looptest {

loop_recorder_t loop_rec;

namespace {

void record(char kind, unsigned arg = 0) {
  loop_rec.events.push_back({kind, kv_cpu.get_rip(), kv_pc_system.time_ticks(), arg});
}

}  // namespace

void loop_outp(uint16_t port, uint32_t value, unsigned) {
  if (port == kStopPort || port == 0x8900) {
    kv_pc_system.kill_kavro_request = 1;
    kv_cpu.async_event = 1;
  } else if (port == kMarkPort) {
    if (loop_rec.on) record('H', value & 0xFF);
  } else if (port == kDmaPort) {
    uint8_t b = loop_rec.dma_byte;
    kv_mem.writePhysicalPage(nullptr, loop_rec.dma_addr, 1, &b);
  }
}

void loop_end_iac() { loop_rec.ended_iacs++; }

uint8_t loop_iac() {
  // The interrupt controller drops its line on acknowledge.
  kv_pc_system.set_INTR(false);
  return loop_rec.iac_vector;
}

}  // namespace looptest

using looptest::loop_rec;

// The hot hooks are inline flag tests; a recording test raises their flags so
// that the loop reaches the out-of-line work, which these wrappers replace.
extern "C" {
void __real__ZN4tesk9hook_work14fire_interruptEv();
void __real__ZN4tesk9hook_work18trigger_breakpointEP8kv_cpu_cP15kvInstruction_c(kv_cpu_c *,
                                                                              kvInstruction_c *);
void __real__ZN4tesk9hook_work10save_stateEv();
void __real__ZN4tesk9hook_work13restore_stateEv();
void __real__ZN4tesk9hook_work14reboot_triggerEv();
void __real__ZN4tesk17reset_async_eventEP8kv_cpu_c(kv_cpu_c *);
void __real__ZN8kv_cpu_c9interruptEhjjt(uint8_t, unsigned, unsigned, uint16_t)
    __attribute__((weak));

void __wrap__ZN4tesk9hook_work14fire_interruptEv() {
  if (!loop_rec.on) return __real__ZN4tesk9hook_work14fire_interruptEv();
  looptest::record('F');
}
void __wrap__ZN4tesk9hook_work18trigger_breakpointEP8kv_cpu_cP15kvInstruction_c(
    kv_cpu_c *cpu, kvInstruction_c *i) {
  if (!loop_rec.on)
    return __real__ZN4tesk9hook_work18trigger_breakpointEP8kv_cpu_cP15kvInstruction_c(cpu, i);
  looptest::record('B', i ? i->ilen() : 0);
}
void __wrap__ZN4tesk9hook_work10save_stateEv() {
  if (!loop_rec.on) return __real__ZN4tesk9hook_work10save_stateEv();
  looptest::record('S');
}
void __wrap__ZN4tesk9hook_work13restore_stateEv() {
  if (!loop_rec.on) return __real__ZN4tesk9hook_work13restore_stateEv();
  looptest::record('R');
}
void __wrap__ZN4tesk9hook_work14reboot_triggerEv() {
  if (!loop_rec.on) return __real__ZN4tesk9hook_work14reboot_triggerEv();
  looptest::record('T');
  if (++loop_rec.reboot_calls >= loop_rec.reboot_limit ||
      (loop_rec.stop_on_exception && kv_cpu.pending_exception_vector != 0xFFFFFFFFu)) {
    kv_pc_system.kill_kavro_request = 1;
    kv_cpu.async_event = 1;
  }
}
void __wrap__ZN4tesk17reset_async_eventEP8kv_cpu_c(kv_cpu_c *cpu) {
  if (loop_rec.on) looptest::record('A');
  __real__ZN4tesk17reset_async_eventEP8kv_cpu_c(cpu);
}
void __wrap__ZN8kv_cpu_c9interruptEhjjt(uint8_t vector, unsigned type, unsigned push_error,
                                         uint16_t error_code) {
  if (!loop_rec.on && __real__ZN8kv_cpu_c9interruptEhjjt)
    return __real__ZN8kv_cpu_c9interruptEhjjt(vector, type, push_error, error_code);
  looptest::record('I', vector * 16u + type);
}
}

namespace looptest {
namespace {

class LoopHooks : public LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    record_hooks(true);
  }
  std::string order() { return loop_rec.kinds(); }
};

const std::vector<uint8_t> kStop = stop();

TEST_F(LoopHooks, OneInstructionMeetsEveryHookInOrderAndOneTick) {
  ASSERT_TRUE(handler_built(KV_IA_MOV_RLIb)) << "MOV r8, imm8 is not built yet";
  real_mode(0x1000);
  poke(0x1000, cat({mark(7), kStop}));
  run();
  // Per instruction: F B S R, the handler, T. The mark's H comes inside the OUT.
  EXPECT_EQ("FBSRTFBSRHTFBSRT", order());
  EXPECT_EQ((std::vector<uint64_t>{0x1000, 0x1002, 0x1004}), loop_rec.breakpoints());
  // The handler runs with RIP already at the next instruction.
  for (const hook_event_t &e : loop_rec.events) {
    if (e.kind == 'H') {
      EXPECT_EQ(0x1004u, e.rip);
    }
  }
  // One tick per instruction: consecutive breakpoints are one tick apart.
  std::vector<uint64_t> ticks;
  for (const hook_event_t &e : loop_rec.events)
    if (e.kind == 'B') ticks.push_back(e.tick);
  ASSERT_EQ(3u, ticks.size());
  EXPECT_EQ(ticks[0] + 1, ticks[1]);
  EXPECT_EQ(ticks[1] + 1, ticks[2]);
  EXPECT_EQ(0x1006u, reg(KV_64BIT_REG_RIP));
  EXPECT_EQ(0x1006u, kv_cpu.prev_rip);
}

TEST_F(LoopHooks, TakenBranchesLeaveTheTraceAndReachTheTarget) {
  ASSERT_TRUE(handler_built(KV_IA_MOV_RLIb));
  real_mode(0x1000);
  poke(0x1000, {0xEB, 0x0E});                      // jmp short 0x1010
  poke(0x1010, cat({mark(1), {0xE9, 0x05, 0x00}}));  // mark; jmp near 0x101C
  poke(0x101C, cat({mark(2), kStop}));
  run();
  EXPECT_EQ((std::vector<uint64_t>{0x1000, 0x1010, 0x1012, 0x1014, 0x101C, 0x101E, 0x1020}),
            loop_rec.breakpoints());
  EXPECT_EQ(2u, loop_rec.count('H'));
  EXPECT_EQ(0x1022u, reg(KV_64BIT_REG_RIP));
}

TEST_F(LoopHooks, ConditionalBranchTakenAndNotTaken) {
  ASSERT_TRUE(handler_built(KV_IA_MOV_RLIb));
  ASSERT_TRUE(handler_built(KV_IA_ADD_ALIb)) << "ADD AL, imm8 is not built yet";
  real_mode(0x1000);
  // add al,1 (AL 0 -> 1, ZF clear); jz +2 (not taken); jnz +2 (taken, skips
  // the first mark); mark 1; mark 2; stop
  poke(0x1000, cat({{0x04, 0x01, 0x74, 0x02, 0x75, 0x04}, mark(1), mark(2), kStop}));
  run();
  EXPECT_EQ((std::vector<uint64_t>{0x1000, 0x1002, 0x1004, 0x100A, 0x100C, 0x100E}),
            loop_rec.breakpoints());
  ASSERT_EQ(1u, loop_rec.count('H'));
  for (const hook_event_t &e : loop_rec.events) {
    if (e.kind == 'H') {
      EXPECT_EQ(2u, e.arg);
    }
  }
}

// MOVSB stand-in for the string handler while it is not built: one element
// from DS:SI to ES:DI, 16-bit addressing, DF clear.
void movsb16(kvInstruction_c *i) {
  uint8_t v = kv_cpu_c::read_virtual_byte_32(i->seg(), kv_cpu.gen_reg[KV_64BIT_REG_RSI].word.rx);
  kv_cpu_c::write_virtual_byte_32(KV_SEG_REG_ES, kv_cpu.gen_reg[KV_64BIT_REG_RDI].word.rx, v);
  kv_cpu.gen_reg[KV_64BIT_REG_RSI].word.rx++;
  kv_cpu.gen_reg[KV_64BIT_REG_RDI].word.rx++;
}
void rep_movsb_standin(kvInstruction_c *i) { kv_cpu_c::repeat(i, movsb16); }

class LoopRep : public LoopHooks {
 protected:
  void SetUp() override {
    LoopHooks::SetUp();
    if (!handler_built(KV_IA_REP_MOVSB_XbYb)) {
      saved = KvOpcodesTable[KV_IA_REP_MOVSB_XbYb];
      KvOpcodesTable[KV_IA_REP_MOVSB_XbYb].execute2 = rep_movsb_standin;
      patched = true;
    }
  }
  void TearDown() override {
    if (patched) KvOpcodesTable[KV_IA_REP_MOVSB_XbYb] = saved;
    LoopHooks::TearDown();
  }
  bool patched = false;
  kvIAOpcodeTable saved;
};

TEST_F(LoopRep, CountThreeIsThreePassesEachWithItsOwnBreakpoint) {
  real_mode(0x1000);
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 0xABCD000000000003ull;
  kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = 0x2000;
  kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx = 0x3000;
  poke(0x2000, {0x11, 0x22, 0x33, 0x44});
  poke(0x1000, cat({{0xF3, 0xA4}, kStop}));  // rep movsb; stop
  run();
  EXPECT_EQ((std::vector<uint64_t>{0x1000, 0x1000, 0x1000, 0x1002}), loop_rec.breakpoints());
  EXPECT_EQ(3u, loop_rec.count('A'));
  EXPECT_EQ(0x00332211u, peek(0x3000, 4));
  // 16-bit addressing: only CX counts down.
  EXPECT_EQ(0xABCD000000000000ull, reg(KV_64BIT_REG_RCX));
  EXPECT_EQ(0x2003u, reg(KV_64BIT_REG_RSI));
  // Each pass: F B S R, the iteration, T (after the instruction).
  EXPECT_EQ(0u, order().find("FBSRATFBSRATFBSRATFBSRT"));
}

TEST_F(LoopRep, CountZeroRunsNoIteration) {
  real_mode(0x1000);
  kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = 0x2000;
  kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx = 0x3000;
  poke(0x2000, {0x11});
  poke(0x3000, {0x00});
  poke(0x1000, cat({{0xF3, 0xA4}, kStop}));
  run();
  EXPECT_EQ((std::vector<uint64_t>{0x1000, 0x1002}), loop_rec.breakpoints());
  EXPECT_EQ(0u, peek(0x3000, 1));
  EXPECT_EQ(0x2000u, reg(KV_64BIT_REG_RSI));
}

TEST_F(LoopRep, ThirtyTwoBitCountClearsTheUpperHalf) {
  real_mode(0x1000);
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 0xFFFF000000000002ull;
  kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = 0x2000;
  kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx = 0x3000;
  poke(0x1000, cat({{0x67, 0xF3, 0xA4}, kStop}));  // a32 rep movsb
  run();
  EXPECT_EQ(3u, loop_rec.breakpoints().size());
  EXPECT_EQ(0u, reg(KV_64BIT_REG_RCX));
}

}  // namespace
}  // namespace looptest
