// The asynchronous-event handler: HLT and its wake-ups, the STI and MOV SS
// shadows, single step, the blocked NMI, and the halted wait that only the
// stop flag can end.

#include "tests/cpu/loop_support.h"
#include "core/sal/SALInst.h"
#include "tests/memory/log_capture.h"

namespace looptest {
namespace {

void raise_intr(void *) { kv_pc_system.set_INTR(true); }
void raise_nmi(void *) { kv_cpu_c::deliver_NMI(); }
void stop_run(void *) { kv_pc_system.kill_kavro_request = 1; }

class LoopEvents : public LoopFixture {
 protected:
  void at_tick(uint64_t ticks, kv_timer_handler_t f) {
    kv_pc_system.register_timer_ticks(nullptr, f, ticks, false, true, "loop test");
  }
  std::vector<unsigned> interrupts() {
    std::vector<unsigned> v;
    for (const hook_event_t &e : loop_rec.events)
      if (e.kind == 'I') v.push_back(e.arg);
    return v;
  }
};

TEST_F(LoopEvents, HaltWokenByIntrWhenIfAllowsAndTheInterruptDeliveredAtOnce) {
  real_mode(0x1000);
  kv_cpu_c::setEFlags(0x202);
  poke(0x1000, cat({{0xF4}, mark(1), stop()}));  // hlt; mark; stop
  at_tick(50, raise_intr);
  run();
  EXPECT_EQ(std::vector<unsigned>{0x30u * 16 + KV_EXTERNAL_INTERRUPT}, interrupts());
  // Delivered in the wake-up call, before the instruction after HLT ran.
  EXPECT_EQ("IH", loop_rec.kinds());
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_ACTIVE, kv_cpu.activity_state);
  EXPECT_EQ(0u, kv_cpu.inhibit_mask);
  // The wait advanced time by 10 ticks per pass: the wake came at tick 50-59.
  EXPECT_GE(loop_rec.events[0].tick, 50u);
  EXPECT_LT(loop_rec.events[0].tick, 62u);
}

// The halted wait advances time 10 ticks a pass and tests the wake-up
// conditions between passes, so the interrupt comes at the end of the pass
// in which its timer fired, also when other timers fire before it and when
// the passes before take no time on the host.
void nothing(void *) {}

TEST_F(LoopEvents, HaltedWaitWakesAtThePassItsTimerFiresIn) {
  struct wait_case_t {
    uint64_t intr_at, other_at;  // other_at 0: no other timer
  };
  const wait_case_t cases[] = {{2, 0},    {10, 0},    {11, 0},     {12, 0},   {21, 0},
                               {50, 0},   {12345, 0}, {100000, 0}, {500, 37}, {500, 491},
                               {500, 499}, {500, 500}, {503, 497}};
  for (const wait_case_t &c : cases) {
    SetUp();
    real_mode(0x1000);
    kv_cpu_c::setEFlags(0x202);
    poke(0x1000, cat({{0xF4}, mark(1), stop()}));  // hlt; mark; stop
    const uint64_t start = kv_pc_system.time_ticks();
    at_tick(c.intr_at, raise_intr);
    if (c.other_at) at_tick(c.other_at, nothing);
    run();
    ASSERT_FALSE(loop_rec.events.empty()) << c.intr_at;
    // HLT takes the first tick; each pass ends 10 ticks later.
    const uint64_t waited = c.intr_at - 1;
    EXPECT_EQ(start + 1 + (waited + 9) / 10 * 10, loop_rec.events[0].tick)
        << "interrupt at " << c.intr_at << ", another timer at " << c.other_at;
    TearDown();
  }
}

// IRQ 0 suppressed for a while: each acknowledged vector 0x20 is ended at the
// controller instead of staying in service; delivered again once allowed.
TEST_F(LoopEvents, SuppressedInterruptIsEndedAtItsControllerAndLaterDelivered) {
  real_mode(0x1000);
  kv_cpu_c::setEFlags(0x202);
  loop_rec.iac_vector = 0x20;
  tesk::ConcreteCPU &view = tesk::simulator.getCPU(0);
  ASSERT_TRUE(view.addSuppressedInterrupt(0));
  poke(0x1000, cat({{0x90, 0x90}, stop()}));
  at_tick(1, raise_intr);
  run();
  EXPECT_EQ(1u, loop_rec.ended_iacs);
  ASSERT_TRUE(view.removeSuppressedInterrupt(0));
  loop_rec.events.clear();
  kv_pc_system.kill_kavro_request = 0;
  real_mode(0x1000);
  at_tick(1, raise_intr);
  run();
  EXPECT_EQ(1u, loop_rec.ended_iacs) << "an allowed vector is not ended by the processor";
  EXPECT_EQ(std::vector<unsigned>{0x20u * 16 + KV_EXTERNAL_INTERRUPT}, interrupts());
}

TEST_F(LoopEvents, HaltWithIfClearIgnoresIntrAndTheStopFlagEndsTheWait) {
  kv_log_capture_c log(&kv_cpu);
  real_mode(0x1000);
  poke(0x1000, cat({{0xF4}, mark(1), stop()}));
  at_tick(50, raise_intr);
  at_tick(5000, stop_run);
  run();
  EXPECT_TRUE(interrupts().empty());
  EXPECT_EQ(0u, loop_rec.count('H'));
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_HLT, kv_cpu.activity_state);
  EXPECT_EQ(0x1001u, reg(KV_64BIT_REG_RIP));
  EXPECT_GE(kv_pc_system.time_ticks(), 5000u);
  EXPECT_TRUE(log.has("WARNING: HLT instruction with IF=0!"));
  EXPECT_TRUE(log.has("handleAsyncEvent: halted (halted) with interrupts disabled"));
}

TEST_F(LoopEvents, NmiWakesAHaltWithIfClearAndBlocksTheNext) {
  real_mode(0x1000);
  poke(0x1000, cat({{0xF4}, mark(1), stop()}));
  at_tick(30, raise_nmi);
  run();
  EXPECT_EQ(std::vector<unsigned>{2u * 16 + KV_NMI}, interrupts());
  EXPECT_EQ(1u, loop_rec.count('H'));
  EXPECT_EQ(1u, kv_cpu.disable_NMI);
  EXPECT_EQ(0u, kv_cpu.pending_NMI);
}

TEST_F(LoopEvents, BlockedNmiStaysPendingUntilNmisAreUnblocked) {
  kv_cpu.disable_NMI = 1;
  kv_cpu_c::deliver_NMI();
  EXPECT_EQ(-1, events());
  EXPECT_TRUE(interrupts().empty());
  EXPECT_EQ(1u, kv_cpu.pending_NMI);
  // The word stays set, so the handler runs again at the next boundary.
  EXPECT_NE(0u, kv_cpu.async_event);
  EXPECT_EQ(-1, events());
  EXPECT_TRUE(interrupts().empty());
  kv_cpu.disable_NMI = 0;  // as IRET does
  EXPECT_EQ(-1, events());
  EXPECT_EQ(std::vector<unsigned>{2u * 16 + KV_NMI}, interrupts());
  EXPECT_EQ(0u, kv_cpu.pending_NMI);
  EXPECT_EQ(0u, kv_cpu.async_event);
}

// The two shadows: after STI the next boundary takes no interrupt; after
// MOV SS it takes neither an interrupt nor a debug trap. One boundary later
// both are served.
TEST_F(LoopEvents, InterruptShadowHoldsOneBoundary) {
  kv_cpu_c::setEFlags(0x202);
  kv_cpu.INTR = 1;
  kv_cpu.inhibit_mask = KV_INHIBIT_INTERRUPTS;  // as STI leaves it
  kv_cpu.async_event = 1;
  EXPECT_EQ(-1, events());
  EXPECT_TRUE(interrupts().empty());
  EXPECT_EQ((unsigned)KV_INHIBIT_INTERRUPTS_SHADOW, kv_cpu.inhibit_mask);
  EXPECT_NE(0u, kv_cpu.async_event);
  EXPECT_EQ(-1, events());
  EXPECT_EQ(std::vector<unsigned>{0x30u * 16}, interrupts());
  EXPECT_EQ(0u, kv_cpu.inhibit_mask);
}

TEST_F(LoopEvents, MovSsShadowHoldsInterruptsAndDebugTrapsOneBoundary) {
  kv_cpu_c::setEFlags(0x202);
  kv_cpu.INTR = 1;
  kv_cpu.debug_trap = KV_DEBUG_SINGLE_STEP_BIT;
  kv_cpu.inhibit_mask = KV_INHIBIT_INTERRUPTS_BY_MOVSS;
  kv_cpu.async_event = 1;
  EXPECT_EQ(-1, events());
  EXPECT_TRUE(interrupts().empty());
  EXPECT_EQ((unsigned)(KV_INHIBIT_INTERRUPTS_SHADOW | KV_INHIBIT_DEBUG_SHADOW),
            kv_cpu.inhibit_mask);
  EXPECT_EQ((int)KV_DB_EXCEPTION, events());
}

TEST_F(LoopEvents, SingleStepTrapsAfterOneInstruction) {
  record_hooks(true);
  loop_rec.stop_on_exception = true;
  real_mode(0x1000);
  kv_cpu_c::setEFlags(0x102);
  kv_cpu.async_event = 1;
  poke(0x1000, cat({mark(1), mark(2), stop()}));
  run();
  EXPECT_EQ((unsigned)KV_DB_EXCEPTION, kv_cpu.pending_exception_vector);
  EXPECT_EQ(std::vector<uint64_t>{0x1000}, loop_rec.breakpoints());
  EXPECT_EQ(0x1002u, reg(KV_64BIT_REG_RIP));
  EXPECT_TRUE(kv_cpu.debug_trap & KV_DEBUG_SINGLE_STEP_BIT);
}

TEST_F(LoopEvents, StopTraceAloneEndsTheTraceWithoutTheHandler) {
  // A taken jump sets only the stop-trace bit: the loop goes on with a new
  // trace and leaves a pending interrupt alone while IF is clear.
  record_hooks(true);
  real_mode(0x1000);
  kv_cpu.INTR = 1;
  poke(0x1000, cat({{0xEB, 0x00}, mark(1), stop()}));
  run();
  EXPECT_EQ((std::vector<uint64_t>{0x1000, 0x1002, 0x1004, 0x1006}), loop_rec.breakpoints());
  EXPECT_TRUE(interrupts().empty());
}

}  // namespace
}  // namespace looptest
