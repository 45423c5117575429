// The events the controller builds from the emulator's hook calls and
// compares against the registered listeners.
#ifndef TESK_SAL_EVENT_H
#define TESK_SAL_EVENT_H

#include "core/sal/SALConfig.h"

namespace tesk {

// Common part of the events: the processor an event happened on. BaseListener::cpuMatches compares
// it by pointer, so an event whose CPU is null matches only listeners that are not bound to a CPU.
// The processor is not owned and must outlive any use of the pointer.
class BaseEvent {
 public:
  explicit BaseEvent(ConcreteCPU *cpu = nullptr) : m_CPU(cpu) {}
  virtual ~BaseEvent() {}
  ConcreteCPU *getTriggerCPU() const { return m_CPU; }
  void setTriggerCPU(ConcreteCPU *cpu) { m_CPU = cpu; }

 protected:
  ConcreteCPU *m_CPU;
};

// An instruction about to execute in an address space (CR3).
class BPEvent : public BaseEvent {
 public:
  // There is no default constructor, so BPListener fills its own copy with ANY_ADDR as the
  // instruction pointer and the address space it is to watch.
  BPEvent(address_t ip, address_t aspace, ConcreteCPU *cpu = nullptr)
      : BaseEvent(cpu), m_TriggerInstrPtr(ip), m_AddressSpace(aspace) {}
  address_t getTriggerInstructionPointer() const { return m_TriggerInstrPtr; }
  void setTriggerInstructionPointer(address_t ip) { m_TriggerInstrPtr = ip; }
  address_t getAddressSpace() const { return m_AddressSpace; }
  void setAddressSpace(address_t aspace) { m_AddressSpace = aspace; }

 private:
  address_t m_TriggerInstrPtr;
  // In a BPListener's copy this is the address space to watch, where ANY_ADDR accepts every space.
  // Overwriting it there changes what the listener matches.
  address_t m_AddressSpace;
};

// One guest data access.
class MemAccessEvent : public BaseEvent {
 public:
  // The values are bit flags, which MemAccessListener::isMatching combines with AND. A listener
  // for MEM_READWRITE accepts a write (3 & 2 = 2), one for MEM_READ rejects it (1 & 2 = 0), and
  // MEM_UNKNOWN matches nothing.
  enum access_type_t { MEM_UNKNOWN = 0, MEM_READ = 1, MEM_WRITE = 2, MEM_READWRITE = 3 };

  // Placeholder state of a listener's copy before the details of a match are set.
  MemAccessEvent()
      : m_LinearTriggerAddr(ANY_ADDR), m_PhysicalTriggerAddr(ANY_ADDR), m_TriggerWidth(0),
        m_TriggerIP(ANY_ADDR), m_AccessType(MEM_UNKNOWN), m_Cr3(0) {}
  MemAccessEvent(address_t linear, address_t physical, size_t width, address_t ip,
                 access_type_t type, regdata_t cr3, ConcreteCPU *cpu = nullptr)
      : BaseEvent(cpu), m_LinearTriggerAddr(linear), m_PhysicalTriggerAddr(physical),
        m_TriggerWidth(width), m_TriggerIP(ip), m_AccessType(type), m_Cr3(cr3) {}

  address_t getLinearTriggerAddress() const { return m_LinearTriggerAddr; }
  void setLinearTriggerAddress(address_t a) { m_LinearTriggerAddr = a; }
  address_t getPhysicalTriggerAddress() const { return m_PhysicalTriggerAddr; }
  void setPhysicalTriggerAddress(address_t a) { m_PhysicalTriggerAddr = a; }
  size_t getTriggerWidth() const { return m_TriggerWidth; }
  void setTriggerWidth(size_t w) { m_TriggerWidth = w; }
  address_t getTriggerInstructionPointer() const { return m_TriggerIP; }
  void setTriggerInstructionPointer(address_t ip) { m_TriggerIP = ip; }
  access_type_t getTriggerAccessType() const { return m_AccessType; }
  void setTriggerAccessType(access_type_t t) { m_AccessType = t; }
  regdata_t getCr3() const { return m_Cr3; }
  void setCr3(regdata_t cr3) { m_Cr3 = cr3; }

 private:
  address_t m_LinearTriggerAddr;
  address_t m_PhysicalTriggerAddr;
  // Length of the access from the linear address upwards, end exclusive: width 4 at 0x1000 covers
  // 0x1000 to 0x1003.
  size_t m_TriggerWidth;
  address_t m_TriggerIP;
  access_type_t m_AccessType;
  regdata_t m_Cr3;
};

// A trap (exception) or interrupt number.
class TroubleEvent : public BaseEvent {
 public:
  // No number yet. TroubleListener::isMatching casts the number to uint32_t, so -1 would compare
  // as 0xFFFFFFFF.
  TroubleEvent() : m_TriggerNumber(-1) {}
  TroubleEvent(int number, ConcreteCPU *cpu) : BaseEvent(cpu), m_TriggerNumber(number) {}
  int getTriggerNumber() const { return m_TriggerNumber; }
  void setTriggerNumber(int number) { m_TriggerNumber = number; }

 private:
  int32_t m_TriggerNumber;
};

// Adds the NMI flag to the number. TroubleListener::isMatching sees only the base class, so the
// flag has no say in whether a listener matches.
class InterruptEvent : public TroubleEvent {
 public:
  InterruptEvent() : m_IsNMI(false) {}
  InterruptEvent(bool nmi, int number, ConcreteCPU *cpu) : TroubleEvent(number, cpu), m_IsNMI(nmi) {}
  bool isNMI() const { return m_IsNMI; }
  void setNMI(bool nmi) { m_IsNMI = nmi; }

 private:
  bool m_IsNMI;
};

// A byte read from or written to a port.
class IOPortEvent : public BaseEvent {
 public:
  // Carries the byte but not the port or the direction, which IOPortListener::isMatching takes as
  // separate arguments.
  IOPortEvent(unsigned char data = 0, ConcreteCPU *cpu = nullptr) : BaseEvent(cpu), m_Data(data) {}
  unsigned char getData() const { return m_Data; }
  void setData(unsigned char data) { m_Data = data; }

 private:
  unsigned char m_Data;
};

// A byte the guest wrote to the guest-system port.
class GuestEvent : public BaseEvent {
 public:
  GuestEvent() : m_Data(0), m_Port(0) {}
  char getData() const { return m_Data; }
  void setData(char data) { m_Data = data; }
  unsigned getPort() const { return m_Port; }
  void setPort(unsigned port) { m_Port = port; }

 private:
  // Plain char, unlike the byte in IOPortEvent: where char is signed, as is usual on x86, 0xFF
  // reads back as -1.
  char m_Data;
  uint32_t m_Port;
};

// A conditional jump.
class JumpEvent : public BaseEvent {
 public:
  // Opcode, flag and CPU cannot be passed in here, so each has to be set afterwards.
  JumpEvent() : m_OpcodeTrigger(0), m_FlagTriggered(false) {}
  unsigned getTriggerOpcode() const { return m_OpcodeTrigger; }
  void setTriggerOpcode(unsigned opcode) { m_OpcodeTrigger = opcode; }
  bool isFlagTriggered() const { return m_FlagTriggered; }
  void setFlagTriggered(bool flag) { m_FlagTriggered = flag; }

 private:
  uint32_t m_OpcodeTrigger;
  bool m_FlagTriggered;
};

}  // namespace tesk

#endif
