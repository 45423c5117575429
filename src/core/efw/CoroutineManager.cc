#include "core/efw/CoroutineManager.h"

#include <pcl.h>

#include <cstdio>
#include <cstdlib>

#include "core/efw/ContextSwitch.h"
#include "core/efw/FatalError.h"
#include "core/sal/SALInst.h"

namespace tesk {

ExperimentFlow *const CoroutineManager::SIM_FLOW = nullptr;

CoroutineManager::CoroutineManager()
    : m_simCoro(co_current()), m_Terminated(false), m_exitPending(false), m_exitCode(0) {
  // Keeps the process's own context switch in every link that switches flows.
  (void)&ownContextSwitch;
}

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
}

void CoroutineManager::switchTo(corohandle_t coro) {
  co_call(coro);
  // Back on this coroutine. An exit asked for on a flow is carried out here,
  // once the emulator's own stack runs again.
  if (__builtin_expect(m_exitPending, 0) && co_current() == m_simCoro) {
    fflush(stdout);
    std::exit(m_exitCode);
  }
}

void CoroutineManager::toggle(ExperimentFlow *flow) {
  corohandle_t current = co_current();
  TESK_ASSERT(!(current == m_simCoro && flow == SIM_FLOW),
              "We are already in the simulators coroutine flow!\t\t"
              "(Maybe you forgot to overwrite the (default) onTrigger() method?)");
  m_togglerstack.push(current);
  if (flow == SIM_FLOW) {
    switchTo(m_simCoro);
    return;
  }
  flowmap_t::iterator it = m_Flows.find(flow);
  TESK_ASSERT(it != m_Flows.end(), "Flow does not exist!");
  switchTo(it->second);
}

void CoroutineManager::resume() {
  TESK_ASSERT(!m_togglerstack.empty(), "No coroutine to resume: nothing switched into this flow!");
  corohandle_t target = m_togglerstack.top();
  m_togglerstack.pop();
  switchTo(target);
}

void CoroutineManager::remove(ExperimentFlow *flow) {
  flowmap_t::iterator it = m_Flows.find(flow);
  if (it == m_Flows.end()) return;
  corohandle_t coro = it->second;
  m_Flows.erase(it);
  if (coro != co_current()) {
    co_delete(coro);
    return;
  }
  if (m_Terminated) return;
  co_exit();
}

ExperimentFlow *CoroutineManager::getCurrent() const {
  corohandle_t current = co_current();
  for (flowmap_t::const_iterator it = m_Flows.begin(); it != m_Flows.end(); ++it) {
    if (it->second == current) return it->first;
  }
  return SIM_FLOW;
}

void CoroutineManager::exitProcess(int code) {
  fflush(stdout);
  if (co_current() != m_simCoro) {
    m_exitPending = true;
    m_exitCode = code;
    co_call(m_simCoro);
    // The emulator's coroutine exits in switchTo and never comes back.
    abort();
  }
  std::exit(code);
}

}  // namespace tesk
