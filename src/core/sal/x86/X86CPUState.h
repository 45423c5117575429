// The x86 processor state: pointers, the flags register and each EFLAGS flag.
#ifndef TESK_SAL_X86_CPU_STATE_H
#define TESK_SAL_X86_CPU_STATE_H

#include "core/sal/CPUState.h"

namespace tesk {

// Purely abstract: an implementation has to supply each accessor before it can be instantiated.
// The flags are exposed one by one, so a caller can change one without knowing its bit position in
// EFLAGS.
class X86CPUState : public CPUState {
 public:
  virtual address_t getBasePointer() const = 0;
  // Gives the flags as one value; no setter for the whole value is declared here, only those for
  // the individual flags.
  virtual regdata_t getFlagsRegister() const = 0;

  virtual bool getCarryFlag() const = 0;
  virtual bool getParityFlag() const = 0;
  virtual bool getZeroFlag() const = 0;
  virtual bool getSignFlag() const = 0;
  virtual bool getOverflowFlag() const = 0;
  virtual bool getTrapFlag() const = 0;
  virtual bool getInterruptFlag() const = 0;
  virtual bool getDirectionFlag() const = 0;
  // The one flag accessor that is not a bool: IOPL is a two-bit field, so its values run from 0 to
  // 3.
  virtual unsigned getIOPrivilegeLevel() const = 0;
  virtual bool getNestedTaskFlag() const = 0;
  virtual bool getResumeFlag() const = 0;
  virtual bool getVMFlag() const = 0;
  virtual bool getAlignmentCheckFlag() const = 0;
  virtual bool getVInterruptFlag() const = 0;
  virtual bool getVInterruptPendingFlag() const = 0;
  virtual bool getIdentificationFlag() const = 0;

  virtual void setCarryFlag(bool bit) = 0;
  virtual void setParityFlag(bool bit) = 0;
  virtual void setZeroFlag(bool bit) = 0;
  virtual void setSignFlag(bool bit) = 0;
  virtual void setOverflowFlag(bool bit) = 0;
  virtual void setTrapFlag(bool bit) = 0;
  virtual void setInterruptFlag(bool bit) = 0;
  virtual void setDirectionFlag(bool bit) = 0;
  virtual void setIOPrivilegeLevel(unsigned level) = 0;
  virtual void setNestedTaskFlag(bool bit) = 0;
  virtual void setResumeFlag(bool bit) = 0;
  virtual void setVMFlag(bool bit) = 0;
  virtual void setAlignmentCheckFlag(bool bit) = 0;
  virtual void setVInterruptFlag(bool bit) = 0;
  virtual void setVInterruptPendingFlag(bool bit) = 0;
  virtual void setIdentificationFlag(bool bit) = 0;

 protected:
  // Protected, so outside code cannot delete an object through a pointer to this interface.
  ~X86CPUState() {}
};

}  // namespace tesk

#endif
