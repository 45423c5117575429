/*
 * Runs each experiment flow on a libpcl coroutine and passes control between the flows and the
 * emulator. A switch into a flow pushes the running coroutine on m_togglerstack and resume() pops
 * it, so nested switches unwind in reverse order. A flow has to be created before it can be
 * toggled. m_running is updated around the switches, because getCurrent(), remove() and
 * exitProcess() rely on it to tell whose stack they are on.
 */
#include "core/efw/CoroutineManager.h"

#include <pcl.h>

#include <cstdio>
#include <cstdlib>

#include "core/efw/ContextSwitch.h"
#include "core/efw/FatalError.h"
#include "core/sal/SALInst.h"

namespace tesk {

ExperimentFlow *const CoroutineManager::SIM_FLOW = nullptr;

namespace {
// Keeps the process's own context switch in every link that switches flows:
// libpcl's calls of swapcontext alone do not take its object in.
__attribute__((used)) bool (*const s_keepContextSwitch)() = &ownContextSwitch;
}  // namespace

// Must run on the emulator's coroutine, since whatever co_current() returns here counts as the
// emulator's from then on.
CoroutineManager::CoroutineManager()
    : m_simCoro(co_current()), m_running{m_simCoro, SIM_FLOW},
      m_lastToggled{nullptr, SIM_FLOW}, m_Terminated(false),
      m_exitPending(false), m_exitCode(0) {}

CoroutineManager::~CoroutineManager() { m_Flows.clear(); }

void CoroutineManager::m_invoke(void *arg) {
  ExperimentFlow *flow = static_cast<ExperimentFlow *>(arg);
  flow->coroutine_entry();
  simulator.removeFlow(flow);
  // Reached only once the manager is terminated.
  co_exit();
}

void CoroutineManager::create(ExperimentFlow *flow) {
  corohandle_t coro = co_create(&CoroutineManager::m_invoke, flow, nullptr, STACK_SIZE);
  TESK_ASSERT(coro != nullptr, "Could not create the coroutine of a flow (no memory for its stack)!");
  m_Flows[flow] = coro;
  // Drops the cached pair, which could otherwise join this flow's address to an older coroutine.
  m_lastToggled = Toggler{nullptr, SIM_FLOW};
}

void CoroutineManager::exitIfOnEmulator(const Toggler &self) {
  if (self.coro != m_simCoro) return;
  fflush(stdout);
  std::exit(m_exitCode);
}

void CoroutineManager::toggleOther(ExperimentFlow *flow) {
  TESK_ASSERT(!(m_running.coro == m_simCoro && flow == SIM_FLOW),
              "We are already in the simulators coroutine flow!\t\t"
              "(Maybe you forgot to overwrite the (default) onTrigger() method?)");
  m_togglerstack.push(m_running);
  if (flow == SIM_FLOW) {
    switchTo(Toggler{m_simCoro, SIM_FLOW});
    return;
  }
  if (m_lastToggled.flow != flow) {
    flowmap_t::iterator it = m_Flows.find(flow);
    TESK_ASSERT(it != m_Flows.end(), "Flow does not exist!");
    m_lastToggled = Toggler{it->second, flow};
  }
  switchTo(m_lastToggled);
}

void CoroutineManager::resumeNothing() {
  fatalError("No coroutine to resume: nothing switched into this flow!", __FILE__, __LINE__);
}

void CoroutineManager::remove(ExperimentFlow *flow) {
  flowmap_t::iterator it = m_Flows.find(flow);
  if (it == m_Flows.end()) return;
  corohandle_t coro = it->second;
  m_Flows.erase(it);
  m_lastToggled = Toggler{nullptr, SIM_FLOW};
  // A coroutine cannot free the stack it is running on, so a flow that removes itself takes the
  // co_exit() path below.
  if (coro != m_running.coro) {
    co_delete(coro);
    return;
  }
  // After termination the call returns, and the coroutine runs on until m_invoke ends it.
  if (m_Terminated) return;
  co_exit();
}

ExperimentFlow *CoroutineManager::currentOfTerminated() const {
  // Only a terminated manager lets a flow run on after leaving m_Flows.
  if (m_running.flow != SIM_FLOW && m_Flows.find(m_running.flow) == m_Flows.end()) return SIM_FLOW;
  return m_running.flow;
}

void CoroutineManager::exitProcess(int code) {
  fflush(stdout);
  if (m_running.coro != m_simCoro) {
    m_exitPending = true;
    m_exitCode = code;
    // Set by hand because this co_call bypasses switchTo(). The emulator's coroutine wakes inside
    // its own switchTo(), finds m_exitPending set and exits with m_exitCode.
    m_running = Toggler{m_simCoro, SIM_FLOW};
    co_call(m_simCoro);
    // The emulator's coroutine exits in switchTo and never comes back.
    abort();
  }
  std::exit(code);
}

}  // namespace tesk
