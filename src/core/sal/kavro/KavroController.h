// The controller bound to this emulator: the machine requests (save, restore,
// reboot, interrupt injection), the port entry point, time and the
// instruction being executed.
#ifndef TESK_SAL_KAVRO_CONTROLLER_H
#define TESK_SAL_KAVRO_CONTROLLER_H

#include <string>

#include "core/sal/SimulatorController.h"
#include "core/sal/kavro/KavroCPU.h"
#include "core/sal/kavro/KavroMemory.h"

class kv_cpu_c;
class kvInstruction_c;

namespace tesk {

class KavroController final : public SimulatorController {
 public:
  KavroController();
  ~KavroController() override;

  // Each request switches away from the calling flow and returns to it when
  // the emulator has carried it out. save is false when the folder could not
  // be made or the state not written into it; fireInterrupt is false when the
  // injection could not be carried out as asked (reported on standard output).
  bool save(const std::string &path) override;
  void restore(const std::string &path) override;
  void reboot() override;
  bool fireInterrupt(unsigned irq);
  // Completion, called by the hooks on the emulator's coroutine.
  void saveDone(bool saved = true);
  void restoreDone();
  void rebootDone();
  void fireInterruptDone(bool delivered = true);

  // Forgets the flow as the requester of a pending request before removing it.
  void removeFlow(ExperimentFlow *flow);

  void onIOPort(ConcreteCPU *cpu, unsigned char data, unsigned port, bool out);
  static void onTimerTrigger(void *thisListener);

  ConcreteCPU &detectCPU(kv_cpu_c *cpu) const;
  simtime_t getTimerTicks() override;
  simtime_t getTimerTicksPerSecond() override;
  void updateBPEventInfo(kv_cpu_c *context, kvInstruction_c *instr);
  kvInstruction_c *getCurrentInstruction() const;
  kv_cpu_c *getCPUContext() const { return m_CPUContext; }
  const std::string &getMnemonic() const;

 private:
  void suspendForRequest();
  // Switches back to the flow that made the request, if it still exists.
  void wakeRequester();

  ExperimentFlow *m_CurrFlow;
  bool m_RequestDone;     // outcome of the last save or injection
  bool m_RestoreAwaited;  // a flow waits in restore (the display may restore too)
  kv_cpu_c *m_CPUContext;
};

// The state folder of a save: one that exists, or whose parent does (only
// the last level is made). False with the reason otherwise.
bool stateFolderPossible(const std::string &path, std::string *why);
// Makes it when missing, at the time the machine saves.
bool makeStateFolder(const std::string &path, std::string *why);

}  // namespace tesk

#endif
