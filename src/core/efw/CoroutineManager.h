// Maps every running experiment flow to its coroutine and does all switching
// between the emulator's own flow and the experiment flows.
#ifndef TESK_EFW_COROUTINE_MANAGER_H
#define TESK_EFW_COROUTINE_MANAGER_H

#include <cstddef>
#include <map>
#include <stack>
#include <vector>

#include <pcl.h>

#include "core/efw/ExperimentFlow.h"

namespace tesk {

typedef void *corohandle_t;
typedef std::map<ExperimentFlow *, corohandle_t> flowmap_t;

class CoroutineManager {
 public:
  // The emulator's own flow wherever a flow is expected.
  static ExperimentFlow *const SIM_FLOW;
  // Stack of every flow coroutine.
  static const int STACK_SIZE = 0x1000000;

  CoroutineManager();
  ~CoroutineManager();

  // Creates the flow's coroutine without switching to it.
  void create(ExperimentFlow *flow);
  // Switches to the flow (SIM_FLOW: the emulator's coroutine); returns when a
  // coroutine switches back. Waking the flow woken last (the common case of
  // every event) is inline, so that few frames stand between the switch and
  // the code that resumes on either side.
  void toggle(ExperimentFlow *flow) {
    if (__builtin_expect(flow != SIM_FLOW && flow == m_lastToggled.flow, 1)) {
      m_togglerstack.push(m_running);
      switchTo(m_lastToggled);
      return;
    }
    toggleOther(flow);
  }
  // Switches back to the coroutine that last switched into the caller.
  void resume() {
    if (__builtin_expect(m_togglerstack.empty(), 0)) resumeNothing();
    const Toggler target = m_togglerstack.top();
    m_togglerstack.pop();
    switchTo(target);
  }
  // Ends the flow's coroutine; does not return when a flow removes itself,
  // unless the manager is terminated.
  void remove(ExperimentFlow *flow);
  // The flow whose coroutine runs, SIM_FLOW on the emulator's coroutine.
  ExperimentFlow *getCurrent() const {
    if (__builtin_expect(m_Terminated, 0)) return currentOfTerminated();
    return m_running.flow;
  }
  size_t size() const { return m_Flows.size(); }
  void setTerminated() { m_Terminated = true; }
  bool isTerminated() const { return m_Terminated; }

  // Ends the process with the code on the emulator's own stack: from a flow,
  // control first passes to the emulator's coroutine, which exits where it
  // last switched away. No frame of a flow's stack takes part in the exit.
  [[noreturn]] void exitProcess(int code);

  // Start function of every flow coroutine.
  static void m_invoke(void *flow);

 private:
  // A coroutine together with the flow it runs (SIM_FLOW for the emulator's).
  struct Toggler {
    corohandle_t coro;
    ExperimentFlow *flow;
  };
  void switchTo(const Toggler &target) {
    const Toggler self = m_running;
    m_running = target;
    co_call(target.coro);
    // Back on this coroutine, whoever switched here.
    m_running = self;
    if (__builtin_expect(m_exitPending, 0)) exitIfOnEmulator(self);
  }
  void toggleOther(ExperimentFlow *flow);
  ExperimentFlow *currentOfTerminated() const;
  [[noreturn]] void resumeNothing();
  // An exit asked for on a flow is carried out once the emulator's own stack
  // runs again.
  void exitIfOnEmulator(const Toggler &self);

  flowmap_t m_Flows;
  corohandle_t m_simCoro;
  std::stack<Toggler, std::vector<Toggler>> m_togglerstack;
  // The running coroutine and its flow, kept at every switch so that the hot
  // paths need neither the library's lookup nor a search of m_Flows.
  Toggler m_running;
  // The flow toggle() switched to last, so that waking the same flow again
  // needs no search of m_Flows (flow null: none); dropped on create and remove.
  Toggler m_lastToggled;
  bool m_Terminated;
  bool m_exitPending;
  int m_exitCode;
};

}  // namespace tesk

#endif
