// The probe machine for tests whose flows listen while the real processor
// loop runs: a watchdog timer ends a run the flow does not end, and the
// listeners go with the test.
#ifndef TESK_TESTS_SAL_LISTENER_MACHINE_H
#define TESK_TESTS_SAL_LISTENER_MACHINE_H

#include "core/sal/SALInst.h"
#include "probe_machine.h"

namespace probetest {

class ListenerMachine : public ProbeMachine {
 protected:
  void TearDown() override {
    tesk::simulator.clearListeners(nullptr);
    ProbeMachine::TearDown();
  }
  // The stop flag `ticks` ahead; end_watchdog takes the timer back.
  static int watchdog(uint64_t ticks) {
    return kv_pc_system.register_timer_ticks(nullptr, stop_run, ticks, false, true, "watchdog");
  }
  static void end_watchdog(int timer) {
    kv_pc_system.deactivate_timer((unsigned)timer);
    kv_pc_system.unregisterTimer((unsigned)timer);
  }

 private:
  static void stop_run(void *) {
    kv_pc_system.kill_kavro_request = 1;
    kv_cpu.async_event |= 1;
  }
};

}  // namespace probetest

#endif
