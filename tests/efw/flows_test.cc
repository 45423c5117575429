// Experiment flows on coroutines: start, switch, end, removal, termination,
// and the per-flow floating-point control state of the context switch.
#include <gtest/gtest.h>
#include <pcl.h>
#include <pthread.h>
#include <signal.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <iostream>

#include "core/efw/ContextSwitch.h"
#include "core/efw/CoroutineManager.h"
#include "fake_emulator.h"
#include "flow_support.h"

using namespace tesk;

namespace {

// volatile makes each call read the register anew; an earlier result must not be reused across a
// coroutine switch. The SSE unit has its own control register, read separately with _mm_getcsr().
uint16_t x87ControlWord() {
  uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void setX87ControlWord(uint16_t cw) { asm volatile("fldcw %0" ::"m"(cw)); }

// The check flips one signal's mask bit inside a coroutine; it must find one
// it may flip (also with every signal blocked, where the C library keeps a
// few to itself) and leave the caller's mask as it was.
TEST(ContextSwitch, LibpclSwitchesThroughOurOwnSwapcontext) {
  EXPECT_TRUE(ownContextSwitch());
  sigset_t all, before, after;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  sigset_t blocked;
  // The mask is read back because fewer signals may be blocked than were asked for; this is the
  // state the second check has to preserve.
  pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  EXPECT_TRUE(ownContextSwitch());
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  // Restored before the comparisons, so neither their output nor later tests run with signals
  // blocked.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) EXPECT_EQ(sigismember(&after, sig), sigismember(&blocked, sig)) << sig;
}

// Follows one flow through its life: addFlow() runs it until it first waits, the event wakes it,
// and its return hands control back into that event.
TEST(Flows, AddRunsUntilFirstResumeAndEndReturnsToStarter) {
  std::vector<std::string> steps;
  BPSingleListener bp(0x1000);
  ScriptFlow flow([&] {
    steps.push_back("started");
    EXPECT_EQ(simulator.getCurrentFlow() != nullptr, true);
    simulator.addListenerAndResume(&bp);
    steps.push_back("woken");
    return true;
  });
  EXPECT_EQ(simulator.getCurrentFlow(), CoroutineManager::SIM_FLOW);
  simulator.addFlow(&flow);
  steps.push_back("back in emulator");
  EXPECT_EQ(simulator.getFlowManager().size(), 1u);
  // The listener was added on the flow's coroutine, so the flow became its parent.
  EXPECT_EQ(bp.getParent(), &flow);

  // The switch happens inside this call: "woken" is recorded before it returns.
  simulator.onBreakpoint(nullptr, 0x1000, 0);
  steps.push_back("after event");
  // The flow's run returned: its coroutine and listeners are gone and control
  // came back to the emulator at its last switch (inside the event).
  EXPECT_EQ(simulator.getFlowManager().size(), 0u);
  EXPECT_EQ(simulator.getListenerManager().size(), 0u);
  std::vector<std::string> expected = {"started", "back in emulator", "woken", "after event"};
  EXPECT_EQ(steps, expected);
}

// The plugin is started from a flow, so when it ends control goes to the experiment and not to the
// emulator that delivered the event.
TEST(Flows, PluginEndingReturnsToTheExperimentThatAddedIt) {
  std::vector<std::string> steps;
  BPSingleListener pluginBp(0x2000);
  ScriptFlow plugin([&] {
    steps.push_back("plugin started");
    simulator.addListenerAndResume(&pluginBp);
    steps.push_back("plugin woken, ends");
    return true;
  });
  BaseListener *seenByExperiment = nullptr;
  ScriptFlow experiment([&] {
    simulator.addFlow(&plugin);
    steps.push_back("experiment after addFlow");
    // Hands control to the emulator. It returns with pluginBp, although that listener belongs to
    // the plugin, because the ending plugin switches here while its event is still being handled.
    seenByExperiment = simulator.resume();
    // Reached when the plugin ends: its coroutine returns here, to the
    // coroutine that started it, right after that coroutine's last switch.
    steps.push_back("experiment continues");
    // Gives control back to the emulator inside onBreakpoint(). No listener is left to wake the
    // experiment, so "never" is not recorded.
    simulator.resume();
    steps.push_back("never");
    return true;
  });
  simulator.addFlow(&experiment);
  steps.push_back("emulator");
  simulator.onBreakpoint(nullptr, 0x2000, 0);
  steps.push_back("emulator after event");
  std::vector<std::string> expected = {"plugin started", "experiment after addFlow", "emulator",
                                       "plugin woken, ends", "experiment continues",
                                       "emulator after event"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(seenByExperiment, &pluginBp);
  simulator.removeFlow(&experiment);
  EXPECT_EQ(simulator.getFlowManager().size(), 0u);
}

// The flow adds its listener again after each wake-up, so at the removal it is waiting with a
// registered listener, and both have to go.
TEST(Flows, RemovedFromAnotherCoroutineNeverRunsAgain) {
  int wakeups = 0;
  BPSingleListener bp(0x3000);
  ScriptFlow flow([&] {
    for (;;) {
      simulator.addListenerAndResume(&bp);
      ++wakeups;
    }
    return true;
  });
  simulator.addFlow(&flow);
  // One event is one turn of the loop: the counter goes to 1 and the listener is registered again.
  simulator.onBreakpoint(nullptr, 0x3000, 0);
  EXPECT_EQ(wakeups, 1);
  simulator.removeFlow(&flow);
  EXPECT_EQ(simulator.getListenerManager().size(), 0u);
  // The same address as before now matches nothing, so the count stays at 1.
  simulator.onBreakpoint(nullptr, 0x3000, 0);
  EXPECT_EQ(wakeups, 1);
  // Removing an unknown flow changes nothing.
  simulator.removeFlow(&flow);
  EXPECT_EQ(simulator.getFlowManager().size(), 0u);
}

TEST(Flows, FlowRemovingItselfHandsControlBack) {
  bool after = false;
  ScriptFlow flow([&] {
    // Does not return: the coroutine that is running gets removed and control goes back to
    // addFlow() in the test body.
    simulator.removeFlow(simulator.getCurrentFlow());
    after = true;
    return true;
  });
  simulator.addFlow(&flow);
  EXPECT_FALSE(after);
  EXPECT_EQ(simulator.getFlowManager().size(), 0u);
}

TEST(Flows, DestroyingAWaitingFlowRemovesItsCoroutineAndListeners) {
  BPSingleListener first(0x5000), second(0x5004);
  BaseListener *woken = nullptr;
  // Allocated with new so that the test can destroy it at a chosen moment, while its coroutine
  // waits in the second resume().
  ScriptFlow *flow = new ScriptFlow([&] {
    simulator.addListener(&second);
    woken = simulator.addListenerAndResume(&first);
    simulator.resume();
    return true;
  });
  simulator.addFlow(flow);
  // The listener that fired comes back, not necessarily the one just added.
  simulator.onBreakpoint(nullptr, 0x5004, 0);
  EXPECT_EQ(woken, &second);
  // One of the two listeners fired and left; first is still registered and has to go with the
  // flow.
  EXPECT_EQ(simulator.getListenerManager().size(), 1u);
  delete flow;
  EXPECT_EQ(simulator.getFlowManager().size(), 0u);
  EXPECT_EQ(simulator.getListenerManager().size(), 0u);
  // The listener object outlives its flow, so it must be marked as unregistered and not keep a
  // stale position.
  EXPECT_EQ(first.getLocation(), INVALID_INDEX);
}

TEST(Flows, ManyFlowsCreatedAndDeletedLeaveNothingBehind) {
  for (int i = 0; i < 200; ++i) {
    // Waits at once, so each round removes a suspended coroutine. The next flow may be built at
    // the same address, where a leftover entry would be mistaken for it.
    ScriptFlow flow([] { return simulator.resume() != nullptr; });
    simulator.addFlow(&flow);
    simulator.removeFlow(&flow);
  }
  EXPECT_EQ(simulator.getFlowManager().size(), 0u);
}

// The flow changes the rounding and denormal settings of both floating-point units. The emulator
// must not see them after any switch, and the flow must find them again when it is woken.
TEST(Flows, FloatingPointControlStateStaysWithEachFlow) {
  const uint16_t simCw = x87ControlWord();
  const unsigned simCsr = _mm_getcsr();
  uint16_t flowCwSeen = 0;
  unsigned flowCsrSeen = 0;
  BPSingleListener bp(0x4000);
  ScriptFlow flow([&] {
    // Bits 10 and 11 of the x87 control word hold the rounding mode; the other bits keep the
    // emulator's values.
    setX87ControlWord(static_cast<uint16_t>((simCw & ~0x0C00) | 0x0C00));  // round toward zero
    // In MXCSR 0x6000 masks the rounding mode, 0x4000 selects rounding up, 0x8000 is FTZ and
    // 0x0040 is DAZ.
    _mm_setcsr((simCsr & ~0x6000u) | 0x4000u | 0x8040u);                 // round up, FTZ, DAZ
    simulator.addListenerAndResume(&bp);
    flowCwSeen = x87ControlWord();
    flowCsrSeen = _mm_getcsr();
    simulator.resume();
    return true;
  });
  simulator.addFlow(&flow);
  // First switch back: the emulator's settings have to be in force again although the flow is
  // still alive.
  EXPECT_EQ(x87ControlWord(), simCw);
  EXPECT_EQ(_mm_getcsr(), simCsr);
  simulator.onBreakpoint(nullptr, 0x4000, 0);
  EXPECT_EQ(flowCwSeen & 0x0C00, 0x0C00);
  // The mask 0xE040 keeps the rounding bits, FTZ and DAZ. 0x4000 + 0x8000 + 0x0040 gives 0xC040.
  EXPECT_EQ(flowCsrSeen & 0xE040u, 0xC040u);
  EXPECT_EQ(x87ControlWord(), simCw);
  EXPECT_EQ(_mm_getcsr(), simCsr);
  simulator.removeFlow(&flow);
}

TEST(FlowsDeathTest, SwitchingToUnknownFlowOrToTheEmulatorFromItselfFails) {
  // Never added to the controller, so it has no coroutine to switch to.
  ScriptFlow stranger([] { return true; });
  EXPECT_DEATH(simulator.toggle(&stranger), "FATAL ERROR: Flow does not exist!");
  EXPECT_DEATH(simulator.toggle(CoroutineManager::SIM_FLOW),
               "FATAL ERROR: We are already in the simulators coroutine flow!");
}

// Once the manager is marked as terminated, removing the running flow must return to it; without
// the mark the call does not return.
TEST(FlowsDeathTest, TerminatedManagerHandsControlBackToAFlowRemovingItself) {
  EXPECT_EXIT(
      {
        ScriptFlow flow([] {
          simulator.getFlowManager().setTerminated();
          simulator.removeFlow(simulator.getCurrentFlow());
          // Prints 0: the flow's entry is gone although its coroutine is still executing this
          // line.
          std::cerr << "remove returned, flows left: " << simulator.getFlowManager().size() << std::endl;
          // Reached only if the removal returned. Otherwise control would come back from
          // addFlow(), the statement would end without exiting and the test would fail.
          std::exit(3);
          return true;
        });
        simulator.addFlow(&flow);
      },
      ::testing::ExitedWithCode(3), "remove returned, flows left: 0");
}

// Where terminate() exits: on the emulator's own stack, not the flow's.
corohandle_t s_simCoro;
// Registered with atexit(), so it runs on the stack that called exit(), and co_current() tells
// which one that is.
void reportExitStack() {
  std::cerr << (co_current() == s_simCoro ? "exit on emulator stack" : "exit on flow stack") << std::endl;
}

TEST(FlowsDeathTest, TerminateFromAFlowExitsWithItsCodeOnTheEmulatorStack) {
  EXPECT_EXIT(
      {
        s_simCoro = co_current();
        atexit(reportExitStack);
        ScriptFlow flow([] {
          // Called on the flow's coroutine, so control has to move to the emulator's coroutine
          // before the process exits.
          simulator.terminate(100);
          return true;
        });
        simulator.addFlow(&flow);
        std::cerr << "terminate returned" << std::endl;
      },
      ::testing::ExitedWithCode(100), "exit on emulator stack");
}

// std::hex stays in force on std::cout, so without a reset the code 100 would be printed as 64.
TEST(FlowsDeathTest, TerminatePrintsTheExitLineInDecimal) {
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the exit line goes to standard output
        std::cout << std::hex << 255 << std::endl;
        ScriptFlow flow([] {
          simulator.terminate(100);
          return true;
        });
        simulator.addFlow(&flow);
      },
      ::testing::ExitedWithCode(100), "\\[TESK\\] Exit called by experiment with exit code: 100\n");
}

}  // namespace
