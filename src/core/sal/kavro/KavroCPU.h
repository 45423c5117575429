// The processor view: reads and writes the registers of the emulator's
// processor by register-model id, at the moment of the call.
#ifndef TESK_SAL_KAVRO_CPU_H
#define TESK_SAL_KAVRO_CPU_H

#include "core/sal/x86/X86Architecture.h"
#include "core/sal/x86/X86CPUState.h"

namespace tesk {

// Final: the framework holds the one processor view by its own type, so its
// per-event calls need no virtual dispatch.
class KavroCPU final : public X86CPUState, public X86Architecture {
 public:
  explicit KavroCPU(unsigned id) : m_Id(id) {}
  virtual ~KavroCPU() {}

  unsigned getId() const { return m_Id; }

  regdata_t getRegisterContent(const Register *reg) const override;
  // A segment register load that could raise a guest fault is refused with a
  // message when made from an experiment flow (the fault would unwind across
  // the flow's stack); the register keeps its value.
  void setRegisterContent(const Register *reg, regdata_t value) override;
  address_t getInstructionPointer() const override;
  address_t getStackPointer() const override;
  address_t getBasePointer() const override;
  regdata_t getFlagsRegister() const override;

  bool getCarryFlag() const override;
  bool getParityFlag() const override;
  bool getZeroFlag() const override;
  bool getSignFlag() const override;
  bool getOverflowFlag() const override;
  bool getTrapFlag() const override;
  bool getInterruptFlag() const override;
  bool getDirectionFlag() const override;
  unsigned getIOPrivilegeLevel() const override;
  bool getNestedTaskFlag() const override;
  bool getResumeFlag() const override;
  bool getVMFlag() const override;
  bool getAlignmentCheckFlag() const override;
  bool getVInterruptFlag() const override;
  bool getVInterruptPendingFlag() const override;
  bool getIdentificationFlag() const override;

  void setCarryFlag(bool bit) override;
  void setParityFlag(bool bit) override;
  void setZeroFlag(bool bit) override;
  void setSignFlag(bool bit) override;
  void setOverflowFlag(bool bit) override;
  void setTrapFlag(bool bit) override;
  void setInterruptFlag(bool bit) override;
  void setDirectionFlag(bool bit) override;
  void setIOPrivilegeLevel(unsigned level) override;
  void setNestedTaskFlag(bool bit) override;
  void setResumeFlag(bool bit) override;
  void setVMFlag(bool bit) override;
  void setAlignmentCheckFlag(bool bit) override;
  void setVInterruptFlag(bool bit) override;
  void setVInterruptPendingFlag(bool bit) override;
  void setIdentificationFlag(bool bit) override;

 private:
  uint32_t m_Id;
};

}  // namespace tesk

#endif
