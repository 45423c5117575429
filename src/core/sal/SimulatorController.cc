/*
 * Selects and starts an experiment, registers the listeners of its flows and turns emulator events
 * into switches to those flows. A flow adds listeners and gives up control; an event entry point
 * then looks for waiting listeners the event concerns, stores the trigger data in them and fires
 * them, so that their flows can run. The listener list and the flow manager are the state all of
 * this shares. Breakpoints and memory accesses use typed buffers with a short path for a single
 * waiting listener, while the other events scan the whole list.
 */
#include "core/sal/SimulatorController.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/efw/FatalError.h"
#include "core/sal/SALInst.h"
#include "core/util/CommandLine.h"

#ifdef KV_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

namespace tesk {

// The per-event entry points and the re-registration of a fired listener get
// everything they call compiled into them, so the path every traced record
// takes through the listener manager makes no calls of its own.
#define TESK_WHOLE_PATH __attribute__((flatten))

// The memory manager is only stored here and not deleted by this class; the derived controller
// that allocates it also frees it.
SimulatorController::SimulatorController(MemoryManager *mem)
    : m_log("SimulatorController", false, std::cout), m_isInitialized(false), m_Mem(mem) {}

// The program name is taken before collect_args() receives argc and argv by reference, since that
// call can change both.
void SimulatorController::startup(int &argc, char **&argv) {
  if (argv != nullptr && argc > 0) {
    const char *name = argv[0] != nullptr ? argv[0] : "";
    // Only the part after the last slash counts: "bin/run-trace" gives "run-trace", so a directory
    // name cannot select an experiment.
    const char *slash = strrchr(name, '/');
    m_argv0 = slash != nullptr ? slash + 1 : name;
    // The emulator parses only what the framework command line leaves.
    CommandLine::Inst().collect_args(argc, argv);
  }
  startup();
}

void SimulatorController::startup() {
  m_log << "Initializing..." << std::endl;
  m_isInitialized = true;
  initExperiments();
  // Having no named experiment is accepted when initExperiments() has already created a flow
  // through addFlow(); there is then nothing left to select.
  if (m_Experiments.empty()) {
    TESK_ASSERT(m_Flows.size() != 0, "No experiment was added (directly or indirectly)");
    return;
  }
  // end() means "nothing chosen" until one of the steps below finds an entry.
  std::map<std::string, ExperimentFlow *>::const_iterator chosen = m_Experiments.end();
  if (m_Experiments.size() == 1) {
    chosen = m_Experiments.begin();
  } else {
    m_log << "Multiple experiments are available: " << std::endl;
    for (std::map<std::string, ExperimentFlow *>::const_iterator it = m_Experiments.begin();
         it != m_Experiments.end(); ++it)
      m_log << "  - " << it->first << std::endl;
    const char *wanted = getenv("TESK_EXPERIMENT");
    // An unknown name yields end() again, which leads to the error exit unless the program name
    // matches below.
    if (wanted != nullptr) chosen = m_Experiments.find(wanted);
    if (!m_argv0.empty()) {
      for (std::map<std::string, ExperimentFlow *>::const_iterator it = m_Experiments.begin();
           it != m_Experiments.end(); ++it) {
        // A substring match overrides the choice from the environment. The map is sorted by name,
        // so with "mem" and "trace" registered, a program called "trace-mem" starts "mem".
        if (m_argv0.find(it->first) != std::string::npos) {
          chosen = it;
          break;
        }
      }
    }
  }
  if (chosen == m_Experiments.end()) {
    m_log << "ERROR, no experiment selected. Use TESK_EXPERIMENT or change argv[0]" << std::endl;
    std::exit(1);
  }
  m_log << "Starting experiment: " << chosen->first << std::endl;
  addFlow(chosen->second);
}

void SimulatorController::initExperiments() { instantiateExperiment(); }

// A second flow under the same name replaces the first one in the map.
void SimulatorController::addExperiment(const std::string &name, ExperimentFlow *flow) {
#ifdef KV_SANITIZE
  // Registered experiments live until the process ends and are never deleted.
  if (flow != nullptr) __lsan_ignore_object(flow);
#endif
  m_Experiments[name] = flow;
}

// The flow has to be created before toggle() can switch to it. Control comes back here once the
// flow gives it up.
void SimulatorController::addFlow(ExperimentFlow *flow) {
  m_Flows.create(flow);
  m_Flows.toggle(flow);
}

// The listeners go first, so that none is left whose parent flow is gone. The flow must not be
// null, because clearListeners() takes null as every flow.
void SimulatorController::removeFlow(ExperimentFlow *flow) {
  clearListeners(flow);
  m_Flows.remove(flow);
}

// Common registration for each listener kind. The result is false only when the listener's
// onAddition() refuses, in which case added() has taken it out of the list again.
template <class L>
bool SimulatorController::addTyped(L *li) {
  TESK_ASSERT(li != nullptr, "Argument (ptr) cannot be NULL!");
  // A listener left in place while it fires is registered by this call.
  if (m_LstList.isInPlace(li)) return takeBack(li);
  // Already waiting: a second entry would go stale when the first leaves.
  if (li->getLocation() != INVALID_INDEX) return true;
  // The parent must be set before the next line, which hands it to the list. Outside an experiment
  // flow adopt() leaves the parent as it was.
  adopt(li);
  m_LstList.add(li, li->getParent());
  return added(li);
}

// Finds the dynamic type first, so that addTyped() is instantiated for that kind and add() sees
// the listener's own type instead of BaseListener.
bool SimulatorController::addListener(BaseListener *li) {
  TESK_ASSERT(li != nullptr, "Argument (ptr) cannot be NULL!");
  if (BPSingleListener *s = dynamic_cast<BPSingleListener *>(li)) return addTyped(s);
  if (BPRangeListener *r = dynamic_cast<BPRangeListener *>(li)) return addTyped(r);
  if (MemAccessListener *m = dynamic_cast<MemAccessListener *>(li)) return addTyped(m);
  return addTyped(li);
}

// Out-of-line side of the header's inline overloads: the template body is defined only in this
// file, so other files reach it through these calls.
bool SimulatorController::addSingle(BPSingleListener *li) { return addTyped(li); }
bool SimulatorController::addListener(BPRangeListener *li) { return addTyped(li); }
bool SimulatorController::addMemory(MemAccessListener *li) { return addTyped(li); }

// The listener returned is the one that fired last, which need not be the one added here when
// others are waiting too.
BaseListener *SimulatorController::addListenerAndResume(BaseListener *li) {
  addListener(li);
  return resume();
}
BaseListener *SimulatorController::addListenerAndResume(BPSingleListener *li) {
  addListener(li);
  return resume();
}
BaseListener *SimulatorController::addListenerAndResume(BPRangeListener *li) {
  addListener(li);
  return resume();
}
BaseListener *SimulatorController::addListenerAndResume(MemAccessListener *li) {
  addListener(li);
  return resume();
}

void SimulatorController::removeListener(BaseListener *li) { m_LstList.remove(li); }

void SimulatorController::clearListeners(ExperimentFlow *flow) { m_LstList.remove(flow); }

// Reached from resume() when control came back to a flow although no listener had fired.
void SimulatorController::noneFired() {
  fatalError("getLastFired() expected to be non-NULL!", __FILE__, __LINE__);
}

void SimulatorController::onBreakpoint(ConcreteCPU *cpu, address_t instrPtr, address_t addressSpace) {
  // Runs before every guest instruction: nothing to do without breakpoints.
  PerfVectorBreakpoints &singles = m_LstList.getSingleListeners();
  PerfVectorBreakpoints &ranges = m_LstList.getRangeListeners();
  const size_t nSingles = singles.size(), nRanges = ranges.size();
  // The sum separates three cases: 0 returns at once, 1 takes the short path below, and more, such
  // as one single and one range, goes to gatherBreakpoints().
  if (nSingles + nRanges != 1) {
    if (nSingles != 0 || nRanges != 0) gatherBreakpoints(cpu, instrPtr, addressSpace);
    return;
  }
  // One waiting breakpoint (a tracer's step listener): no result set.
  BPEvent ev(instrPtr, addressSpace, cpu);
  // Exactly one of the two buffers holds an entry here, and that entry is the listener's index in
  // the main list.
  const index_t pos = (nSingles != 0 ? singles : ranges).positions()[0];
  BPListener *li = static_cast<BPListener *>(m_LstList.dereference(pos));
  if (!li->isMatching(&ev)) return;
  // The trigger data must be stored before firing, since the woken flow may read it as soon as it
  // runs.
  li->setTriggerInstructionPointer(instrPtr);
  li->setTriggerCPU(cpu);
  m_LstList.fireAlone(li);
}

// Collects matches from both buffers before any listener fires. One event can thus activate
// several listeners, singles ahead of ranges.
TESK_WHOLE_PATH void SimulatorController::gatherBreakpoints(ConcreteCPU *cpu, address_t instrPtr,
                                                          address_t addressSpace) {
  BPEvent ev(instrPtr, addressSpace, cpu);
  PerfVectorBreakpoints &singles = m_LstList.getSingleListeners();
  PerfVectorBreakpoints &ranges = m_LstList.getRangeListeners();
  // An empty buffer has nothing to gather (most runs wait on one kind only).
  if (singles.size() != 0) {
    ResultSet *res = singles.gather(&ev);
    while (res->hasMore()) m_LstList.makeActive(res->getNext());
  }
  if (ranges.size() != 0) {
    ResultSet *res = ranges.gather(&ev);
    while (res->hasMore()) m_LstList.makeActive(res->getNext());
  }
  // Fires only after both passes, so no flow can add or remove listeners while a result set is
  // still being read.
  m_LstList.triggerActiveListeners();
}

// Works like onBreakpoint() but with one buffer for reads and writes; the direction is carried in
// the event and left to the matching.
void SimulatorController::onMemoryAccess(ConcreteCPU *cpu, address_t addr, address_t paddr,
                                         size_t width, bool isWrite, address_t instrPtr, regdata_t cr3) {
  PerfVectorWatchpoints &watches = m_LstList.getMemoryListeners();
  if (watches.size() == 0) return;
  MemAccessEvent ev(addr, paddr, width, instrPtr,
                    isWrite ? MemAccessEvent::MEM_WRITE : MemAccessEvent::MEM_READ, cr3, cpu);
  if (watches.size() != 1) {
    gatherAccesses(&ev);
    return;
  }
  // One waiting memory listener (a tracer's): no result set.
  MemAccessListener *li = static_cast<MemAccessListener *>(m_LstList.dereference(watches.positions()[0]));
  if (!li->isMatching(&ev)) return;
  // Fills in the access data on this path, where gather() is not used; it has to precede the
  // firing.
  watches.copyTrigger(li, &ev);
  m_LstList.fireAlone(li);
}

TESK_WHOLE_PATH void SimulatorController::gatherAccesses(const MemAccessEvent *ev) {
  ResultSet *res = m_LstList.getMemoryListeners().gather(ev);
  while (res->hasMore()) m_LstList.makeActive(res->getNext());
  m_LstList.triggerActiveListeners();
}

// Scans the list by index, because interrupt listeners have no buffer here. Entries of another
// kind fail the cast and are skipped.
void SimulatorController::onInterrupt(ConcreteCPU *cpu, unsigned interruptNum, bool nmi) {
  InterruptEvent ev(nmi, static_cast<int>(interruptNum), cpu);
  for (index_t i = 0; i < m_LstList.size();) {
    InterruptListener *li = dynamic_cast<InterruptListener *>(m_LstList.dereference(i));
    if (li == nullptr || !li->isMatching(&ev)) {
      ++i;
      continue;
    }
    li->setTriggerNumber(static_cast<int>(interruptNum));
    li->setNMI(nmi);
    li->setTriggerCPU(cpu);
    // Activation changes the list, so the scan continues at the index makeActive() returns; adding
    // one as well could skip a listener.
    i = m_LstList.makeActive(i);
  }
  // Called also when nothing matched. Firing waits for the end of the scan because a running flow
  // may change the list.
  m_LstList.triggerActiveListeners();
}

// Same scan as onInterrupt(), with the trap number as the criterion and no NMI flag to pass on.
void SimulatorController::onTrap(ConcreteCPU *cpu, unsigned trapNum) {
  TroubleEvent ev(static_cast<int>(trapNum), cpu);
  for (index_t i = 0; i < m_LstList.size();) {
    TrapListener *li = dynamic_cast<TrapListener *>(m_LstList.dereference(i));
    if (li == nullptr || !li->isMatching(&ev)) {
      ++i;
      continue;
    }
    li->setTriggerNumber(static_cast<int>(trapNum));
    li->setTriggerCPU(cpu);
    i = m_LstList.makeActive(i);
  }
  m_LstList.triggerActiveListeners();
}

// There is no matching step: each guest listener is activated and receives both the data and the
// port, so a flow interested in one port has to check it itself.
void SimulatorController::onGuestSystem(char data, unsigned port) {
  for (index_t i = 0; i < m_LstList.size();) {
    GuestListener *li = dynamic_cast<GuestListener *>(m_LstList.dereference(i));
    if (li == nullptr) {
      ++i;
      continue;
    }
    li->setData(data);
    li->setPort(port);
    i = m_LstList.makeActive(i);
  }
  m_LstList.triggerActiveListeners();
}

// Each jump listener is activated, whatever the opcode; the flow learns from the stored values
// what kind of jump it was.
void SimulatorController::onJump(ConcreteCPU *cpu, bool flagTriggered, unsigned opcode) {
  for (index_t i = 0; i < m_LstList.size();) {
    JumpListener *li = dynamic_cast<JumpListener *>(m_LstList.dereference(i));
    if (li == nullptr) {
      ++i;
      continue;
    }
    li->setOpcode(opcode);
    li->setFlagTriggered(flagTriggered);
    li->setTriggerCPU(cpu);
    i = m_LstList.makeActive(i);
  }
  m_LstList.triggerActiveListeners();
}

// The position in the vector is the index getCPU() expects, so the order of the calls matters. The
// pointer must stay valid as long as the controller uses it.
void SimulatorController::addCPU(ConcreteCPU *cpu) {
  TESK_ASSERT(cpu != nullptr, "Argument (cpu) cannot be NULL!");
  m_CPUs.push_back(cpu);
}

// Valid indexes run from 0 to getCPUCount() - 1; with one processor only 0 passes.
ConcreteCPU &SimulatorController::getCPU(size_t i) const {
  TESK_ASSERT(i < m_CPUs.size(), "Invalid index provided!");
  return *m_CPUs[i];
}

// std::dec is needed because std::cout keeps its number base between uses, and an earlier hex
// print would otherwise show code 16 as 10.
void SimulatorController::terminate(int exCode) {
  std::cout << "[TESK] Exit called by experiment with exit code: " << std::dec << exCode << std::endl;
  // The flow manager is told of the termination before the exit begins, as exitProcess() does not
  // come back.
  m_Flows.setTerminated();
  m_Flows.exitProcess(exCode);
}

}  // namespace tesk
