// The flag and segment instructions through the main loop: STI, MOV SS and
// POP SS hold a pending interrupt back for exactly one instruction, CLI keeps
// it out; a repeated CMPS runs one element per pass and stops on ZF. The
// recorder of loop_support.h logs every breakpoint and interrupt delivery.
#include <gtest/gtest.h>

#include "cpu/optional_parts.h"
#include "tests/cpu/loop_support.h"

namespace looptest {
namespace {

class Int3Loop : public LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    record_hooks(true);
  }
  // RIP of the first interrupt delivery and the breakpoint before it.
  void first_interrupt(uint64_t *at, uint64_t *last_instruction) {
    *at = *last_instruction = ~0ull;
    for (const hook_event_t &e : loop_rec.events) {
      if (e.kind == 'B') *last_instruction = e.rip;
      if (e.kind == 'I') {
        *at = e.rip;
        return;
      }
    }
  }
};

const std::vector<uint8_t> kStop = stop();

TEST_F(Int3Loop, StiHoldsThePendingInterruptForOneInstruction) {
  real_mode(0x1000);
  kv_cpu_c::setEFlags(0x2);
  kv_cpu.INTR = 1;
  kv_cpu.async_event = 1;
  poke(0x1000, cat({{0xFB, 0x90}, mark(1), kStop}));  // sti; nop; mark; stop
  run();
  uint64_t at, before;
  first_interrupt(&at, &before);
  // Not at the boundary after STI (0x1001), but after the NOP.
  EXPECT_EQ(0x1001u, before);
  EXPECT_EQ(0x1002u, at);
}

TEST_F(Int3Loop, CliKeepsThePendingInterruptOut) {
  real_mode(0x1000);
  kv_cpu_c::setEFlags(0x202);
  poke(0x1000, cat({{0xFA, 0x90, 0x90}, mark(1), kStop}));  // cli; nop; nop; mark; stop
  kv_cpu.INTR = 1;
  kv_cpu.async_event = 1;
  // The line is already up: the boundary before CLI takes it. Afterwards
  // it is raised again and must stay pending.
  run();
  unsigned after_cli = 0;
  bool seen_cli = false;
  for (const hook_event_t &e : loop_rec.events) {
    if (e.kind == 'B' && e.rip == 0x1001) seen_cli = true;
    if (seen_cli && e.kind == 'I') after_cli++;
  }
  EXPECT_TRUE(seen_cli);
  EXPECT_EQ(0u, after_cli);
}

// After STI the next boundary is shadowed; a load of SS there shadows the
// boundary after it as well, a load of DS does not.
TEST_F(Int3Loop, MovSsAndPopSsHoldThePendingInterruptForOneInstruction) {
  if (!kv_part_load_seg_reg) GTEST_SKIP() << "segment loading is not linked";
  struct case_t {
    const char *name;
    std::vector<uint8_t> load;
    uint64_t taken_at;
  };
  const case_t cases[] = {
      {"mov ss,ax", {0x8E, 0xD0}, 0x1004},  // sti; mov ss,ax; nop: after the NOP
      {"pop ss", {0x17}, 0x1003},           // sti; pop ss; nop: after the NOP
      {"mov ds,ax", {0x8E, 0xD8}, 0x1003},  // sti; mov ds,ax: right after the load
  };
  for (const case_t &c : cases) {
    TearDown();
    SetUp();
    real_mode(0x1000);
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0;
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x8000;
    kv_cpu_c::setEFlags(0x2);
    kv_cpu.INTR = 1;
    kv_cpu.async_event = 1;
    poke(0x1000, cat({{0xFB}, c.load, {0x90}, mark(1), kStop}));
    run();
    uint64_t at, before;
    first_interrupt(&at, &before);
    EXPECT_EQ(c.taken_at, at) << c.name;
  }
}

// REPE CMPSB: one element per pass of the main loop, ending at the first
// difference with the count of the elements left.
TEST_F(Int3Loop, RepeCmpsStopsAtTheFirstDifferenceOnePassPerElement) {
  real_mode(0x1000);
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 5;
  kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = 0x2000;
  kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx = 0x3000;
  poke(0x2000, {1, 2, 3, 4, 5});
  poke(0x3000, {1, 2, 9, 4, 5});
  poke(0x1000, cat({{0xF3, 0xA6}, kStop}));  // repe cmpsb; stop
  run();
  EXPECT_EQ((std::vector<uint64_t>{0x1000, 0x1000, 0x1000, 0x1002}), loop_rec.breakpoints());
  EXPECT_EQ(2u, reg(KV_64BIT_REG_RCX));
  EXPECT_EQ(0x2003u, reg(KV_64BIT_REG_RSI));
  EXPECT_EQ(0u, kv_cpu_c::get_ZF());
}

}  // namespace
}  // namespace looptest
