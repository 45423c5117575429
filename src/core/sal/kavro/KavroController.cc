/*
 * Carries out machine requests for experiment flows and feeds port and timer events into the
 * listener list. A request sets global flags that the emulator's hooks act on, remembers the
 * calling flow and suspends it; the matching Done method later stores the outcome and switches
 * back. Only one requester is remembered at a time, in m_CurrFlow.
 */
#include "core/sal/kavro/KavroController.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "core/efw/FatalError.h"
#include "core/sal/SALInst.h"
#include "core/sal/kavro/kavro_emulator.h"
#include "core/sal/kavro/kavro_hooks.h"

namespace tesk {

// Set by the breakpoint hook for every instruction while breakpoints wait
// (kavro_hooks.h); the controller's current instruction.
kvInstruction_c *breakpoint_instruction = nullptr;

// Constructed during static initialisation. The language fixes no order between source files, so
// constructors of globals elsewhere cannot rely on it being ready.
KavroController simulator;

// Checks without creating anything. The reason is written only when the result is false.
bool stateFolderPossible(const std::string &path, std::string *why) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *why = "it exists and is no folder";
    return false;
  }
  const size_t slash = path.find_last_of('/');
  // The parent is "." for "state", "/" for "/state" and "a/b" for "a/b/state".
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(parent.c_str(), &st) != 0) {
    *why = std::string("its parent ") + parent + ": " + strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = std::string("its parent ") + parent + " is no folder";
    return false;
  }
  return true;
}

bool makeStateFolder(const std::string &path, std::string *why) {
  if (!stateFolderPossible(path, why)) return false;
  // EEXIST covers a path that already existed or appeared since the first check; the second check
  // then makes sure it is a folder.
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return stateFolderPossible(path, why);
  *why = strerror(errno);
  return false;
}

// Both the memory manager and the processor are allocated here and freed in the destructor, as the
// base class frees neither.
KavroController::KavroController()
    : SimulatorController(new KavroMemoryManager()), m_CurrFlow(nullptr), m_RequestDone(false),
      m_RestoreAwaited(false), m_CPUContext(nullptr) {
  addCPU(new KavroCPU(0));
}

KavroController::~KavroController() {
  delete m_Mem;
  m_Mem = nullptr;
  while (!m_CPUs.empty()) {
    delete m_CPUs.back();
    m_CPUs.pop_back();
  }
}

// The flow must be noted before resume(), which returns only when control is switched back to this
// flow.
void KavroController::suspendForRequest() {
  m_CurrFlow = m_Flows.getCurrent();
  m_Flows.resume();
}

// The requester is null when its flow was removed during the request; the completion then wakes
// nobody.
void KavroController::wakeRequester() {
  if (m_CurrFlow != nullptr) m_Flows.toggle(m_CurrFlow);
}

void KavroController::removeFlow(ExperimentFlow *flow) {
  if (flow == m_CurrFlow) {
    m_CurrFlow = nullptr;
    m_RestoreAwaited = false;
  }
  SimulatorController::removeFlow(flow);
}

// Returns false at once for an impossible folder, otherwise only after saveDone() has run.
bool KavroController::save(const std::string &path) {
  // A folder that can never be made is refused at once; it is made only when
  // the machine saves, so a run that ends before that leaves nothing behind.
  std::string why;
  if (!stateFolderPossible(path, &why)) {
    std::cout << "[TESK] Save failed: the state folder " << path << " cannot be made (" << why << ")" << std::endl;
    return false;
  }
  save_kavro_request = 1;
  kavro::requestInstructionBoundary();
  sr_path = path;
  suspendForRequest();
  // Read after the suension, when saveDone() has set it.
  return m_RequestDone;
}

// Removes the listeners of every flow, not just the caller's, so flows have to register again
// afterwards.
void KavroController::restore(const std::string &path) {
  clearListeners(nullptr);
  restore_kavro_request = 1;
  restore_kavro_finished = 0;
  kavro::requestInstructionBoundary();
  sr_path = path;
  m_RestoreAwaited = true;
  suspendForRequest();
}

void KavroController::reboot() {
  clearListeners(nullptr);
  reboot_kavro_request = 1;
  kavro::requestInstructionBoundary();
  suspendForRequest();
}

bool KavroController::fireInterrupt(unsigned irq) {
  interrupt_injection_request = 1;
  interrupt_to_fire = static_cast<int>(irq);
  suspendForRequest();
  return m_RequestDone;
}

// The outcome is stored before the wake-up, because the requester reads it as soon as it runs.
void KavroController::saveDone(bool saved) {
  save_kavro_request = 0;
  m_RequestDone = saved;
  wakeRequester();
}

void KavroController::restoreDone() {
  // A restore the display asked for has no flow to wake.
  if (!m_RestoreAwaited) return;
  // Cleared before the switch, since the woken flow may call restore() again and set it anew
  // before control returns here.
  m_RestoreAwaited = false;
  wakeRequester();
}

void KavroController::rebootDone() {
  reboot_kavro_request = 0;
  wakeRequester();
}

void KavroController::fireInterruptDone(bool delivered) {
  interrupt_injection_request = 0;
  m_RequestDone = delivered;
  wakeRequester();
}

// Matches on port and direction together, then activates by index like the scans in the base
// class.
void KavroController::onIOPort(ConcreteCPU *cpu, unsigned char data, unsigned port, bool out) {
  for (index_t i = 0; i < m_LstList.size();) {
    IOPortListener *li = dynamic_cast<IOPortListener *>(m_LstList.dereference(i));
    if (li == nullptr || !li->isMatching(port, out)) {
      ++i;
      continue;
    }
    li->setData(data);
    li->setTriggerCPU(cpu);
    i = m_LstList.makeActive(i);
  }
  m_LstList.triggerActiveListeners();
}

// A static function has no controller of its own, so it uses the global one. The search compares
// addresses and asserts that the listener is still in the list.
void KavroController::onTimerTrigger(void *thisListener) {
  ListenerManager &lm = simulator.m_LstList;
  index_t pos = 0;
  while (pos < lm.size() && lm.dereference(pos) != thisListener) ++pos;
  TESK_ASSERT(pos < lm.size(), "Iterator has already reached the end!");
  lm.makeActive(pos);
  lm.triggerActiveListeners();
}

// The argument is ignored because the constructor adds just one processor.
ConcreteCPU &KavroController::detectCPU(kv_cpu_c *) const { return getCPU(0); }

simtime_t KavroController::getTimerTicks() { return kavro::timeTicks(); }

simtime_t KavroController::getTimerTicksPerSecond() {
  simtime_t usec = kavro::timeUsec();
  // Before the first emulated microsecond there is no rate to give.
  if (usec == 0) return 0;
  return kavro::timeTicks() / usec * 1000000;
}

// Both pointers are borrowed and describe the current moment only; the next call replaces them.
void KavroController::updateBPEventInfo(kv_cpu_c *context, kvInstruction_c *instr) {
  TESK_ASSERT(context != nullptr && instr != nullptr, "Kavro internal member was NULL (not expected)!");
  m_CPUContext = context;
  breakpoint_instruction = instr;
}

kvInstruction_c *KavroController::getCurrentInstruction() const { return breakpoint_instruction; }

// The reference points to one static string, so the next call overwrites the text; copy it to keep
// it. An opcode without a name gives an empty string.
const std::string &KavroController::getMnemonic() const {
  static std::string s_mnemonic;
  TESK_ASSERT(breakpoint_instruction != nullptr, "Kavro internal member was NULL (not expected)!");
  const char *name = kavro::opcodeName(breakpoint_instruction);
  s_mnemonic = name != nullptr ? name : "";
  return s_mnemonic;
}

}  // namespace tesk
