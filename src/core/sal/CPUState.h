// Register contents of a processor and its list of suppressed interrupts.
#ifndef TESK_SAL_CPU_STATE_H
#define TESK_SAL_CPU_STATE_H

#include <vector>

#include "core/sal/Register.h"

namespace tesk {

class CPUState {
 public:
  virtual regdata_t getRegisterContent(const Register *reg) const = 0;
  virtual void setRegisterContent(const Register *reg, regdata_t value) = 0;
  virtual address_t getInstructionPointer() const = 0;
  virtual address_t getStackPointer() const = 0;

  // Suppression by IRQ number (kept as vector IRQ + 32); ANY_INTERRUPT
  // suppresses every vector.
  bool addSuppressedInterrupt(unsigned irq);
  bool removeSuppressedInterrupt(unsigned irq);
  // The vector of the IRQ last asked to be injected is never suppressed.
  bool isSuppressedInterrupt(unsigned vector) const;

 protected:
  ~CPUState() {}
  std::vector<uint32_t> m_SuppressedInterrupts;
};

}  // namespace tesk

#endif
