// The framework's single point of contact between the experiments and the
// emulator: listener registration, switching between flows, the event entry
// points the hooks call, and the machine requests. This half knows nothing of
// the emulator; KavroController binds it.
#ifndef TESK_SAL_SIMULATOR_CONTROLLER_H
#define TESK_SAL_SIMULATOR_CONTROLLER_H

#include <map>
#include <string>
#include <vector>

#include "core/efw/CoroutineManager.h"
#include "core/sal/ListenerManager.h"
#include "core/util/Logger.h"
#include "core/sal/Memory.h"
#include "core/sal/SALConfig.h"

namespace tesk {

class ExperimentFlow;

class SimulatorController {
 public:
  explicit SimulatorController(MemoryManager *mem);
  virtual ~SimulatorController() {}

  virtual bool save(const std::string &path) = 0;
  virtual void restore(const std::string &path) = 0;
  virtual void reboot() = 0;
  virtual simtime_t getTimerTicks() { return 0; }
  virtual simtime_t getTimerTicksPerSecond() { return 0; }

  // Start-up: takes the framework's "-Wt," arguments out of the emulator's
  // and starts the selected experiment; returns when it first resumes.
  void startup(int &argc, char **&argv);
  void startup();
  void initExperiments();
  void addExperiment(const std::string &name, ExperimentFlow *flow);
  void addFlow(ExperimentFlow *flow);
  void removeFlow(ExperimentFlow *flow);

  bool addListener(BaseListener *li);
  // A tracer's listener adds itself again on every event, mostly while it
  // is left in place: that case takes only the registration's last steps.
  bool addListener(BPSingleListener *li) {
    if (__builtin_expect(m_LstList.isInPlace(li), 1)) return takeBack(li);
    return addSingle(li);
  }
  bool addListener(BPRangeListener *li);
  bool addListener(MemAccessListener *li) {
    if (__builtin_expect(m_LstList.isInPlace(li), 1)) return takeBack(li);
    return addMemory(li);
  }
  BaseListener *addListenerAndResume(BaseListener *li);
  BaseListener *addListenerAndResume(BPSingleListener *li);
  BaseListener *addListenerAndResume(BPRangeListener *li);
  BaseListener *addListenerAndResume(MemAccessListener *li);
  void removeListener(BaseListener *li);
  // Every listener of the flow; a null flow: of every flow.
  void clearListeners(ExperimentFlow *flow = nullptr);
  // Gives control back and returns the listener that fired.
  BaseListener *resume() {
    m_Flows.resume();
    BaseListener *fired = m_LstList.getLastFired();
    if (__builtin_expect(fired == nullptr, 0)) noneFired();
    return fired;
  }
  void toggle(ExperimentFlow *flow) { m_Flows.toggle(flow); }
  BaseListener *dereference(index_t idx) const { return m_LstList.dereference(idx); }

  // Event entry points of the hooks; each fires what it activates.
  void onBreakpoint(ConcreteCPU *cpu, address_t instrPtr, address_t addressSpace);
  void onMemoryAccess(ConcreteCPU *cpu, address_t addr, address_t paddr, size_t width, bool isWrite,
                      address_t instrPtr, regdata_t cr3);
  void onInterrupt(ConcreteCPU *cpu, unsigned interruptNum, bool nmi);
  void onTrap(ConcreteCPU *cpu, unsigned trapNum);
  void onGuestSystem(char data, unsigned port);
  void onJump(ConcreteCPU *cpu, bool flagTriggered, unsigned opcode);

  void addCPU(ConcreteCPU *cpu);
  ConcreteCPU &getCPU(size_t i) const;
  size_t getCPUCount() const { return m_CPUs.size(); }
  MemoryManager &getMemoryManager() { return *m_Mem; }

  // Ends the process with the code (on the emulator's own stack).
  [[noreturn]] void terminate(int exCode);

  // Where the experiment stands, for the line the emulator prints when the
  // run ends without the experiment (a signal, the benchmark limit, a fatal
  // error): the note is appended to it. always: print the line whatever
  // ended the run, also when nothing else would be said.
  void setRunEndNote(const std::string &note, bool always) {
    m_runEndNote = note;
    m_runEndNoteAlways = always;
  }
  const std::string &getRunEndNote() const { return m_runEndNote; }
  bool runEndNoteAlways() const { return m_runEndNoteAlways; }

  ExperimentFlow *getCurrentFlow() const { return m_Flows.getCurrent(); }
  ListenerManager &getListenerManager() { return m_LstList; }
  CoroutineManager &getFlowManager() { return m_Flows; }
  const std::string &getProgramName() const { return m_argv0; }

 protected:
  [[noreturn]] void noneFired();
  // The parent a listener gets when added from the calling coroutine.
  void adopt(BaseListener *li) {
    ExperimentFlow *current = m_Flows.getCurrent();
    if (current != CoroutineManager::SIM_FLOW) li->setParent(current);
  }
  template <class L>
  bool addTyped(L *li);
  // The event passes with more than one listener of the kind waiting.
  void gatherBreakpoints(ConcreteCPU *cpu, address_t instrPtr, address_t addressSpace);
  void gatherAccesses(const MemAccessEvent *ev);
  bool addSingle(BPSingleListener *li);
  bool addMemory(MemAccessListener *li);
  // The registration of the listener left in place while it fired.
  bool takeBack(BaseListener *li) {
    m_LstList.takeBackInPlace(li);
    adopt(li);
    return added(li);
  }
  // A registered listener that refuses its addition leaves again.
  bool added(BaseListener *li) {
    if (__builtin_expect(li->onAddition(), 1)) return true;
    m_LstList.remove(li);
    return false;
  }

  Logger m_log;
  bool m_isInitialized;
  ListenerManager m_LstList;
  std::map<std::string, ExperimentFlow *> m_Experiments;
  CoroutineManager m_Flows;
  MemoryManager *m_Mem;
  std::vector<ConcreteCPU *> m_CPUs;
  std::string m_argv0;
  std::string m_runEndNote;
  bool m_runEndNoteAlways = false;
};

// Creates the experiments of this system and registers them by name.
void instantiateExperiment();

}  // namespace tesk

#endif
