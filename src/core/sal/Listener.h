// Listeners: an experiment's standing order to be woken when an event of a
// given kind happens. Matching copies the event's details into the listener.
#ifndef TESK_SAL_LISTENER_H
#define TESK_SAL_LISTENER_H

#include <vector>

#include "core/sal/Event.h"
#include "core/sal/SALConfig.h"

namespace tesk {

class ExperimentFlow;
class PerfBufferBase;

class BaseListener {
 public:
  explicit BaseListener(ConcreteCPU *cpu = nullptr)
      : m_OccCounter(1), m_OccCounterInit(1), m_Parent(nullptr), m_Loc(INVALID_INDEX),
        m_Home(nullptr), m_CPU(cpu) {}
  BaseListener(const BaseListener &) = default;
  // Copies the registration fields too: assign only between unregistered
  // listeners.
  BaseListener &operator=(const BaseListener &) = default;
  // Unregisters the listener; if it waits to fire, it never fires.
  virtual ~BaseListener();

  virtual bool onAddition() { return true; }
  virtual void onDeletion() {}
  // Wakes the parent flow.
  virtual void onTrigger();

  void decreaseCounter() { --m_OccCounter; }
  unsigned getCounter() const { return m_OccCounter; }
  void resetCounter() { m_OccCounter = m_OccCounterInit; }
  // Fire on every n-th match (n must be at least 1).
  void setCounter(unsigned n) { m_OccCounter = m_OccCounterInit = n; }

  ExperimentFlow *getParent() const { return m_Parent; }
  void setParent(ExperimentFlow *flow) { m_Parent = flow; }
  index_t getLocation() const { return m_Loc; }
  void setLocation(index_t loc) { m_Loc = loc; }
  PerfBufferBase *getPerformanceBuffer() const { return m_Home; }
  void setPerformanceBuffer(PerfBufferBase *home) { m_Home = home; }
  ConcreteCPU *getCPU() const { return m_CPU; }
  void setCPU(ConcreteCPU *cpu) { m_CPU = cpu; }
  // While armed as a breakpoint: the address the listener manager's
  // breakpoint prefilter counts it under (ANY_ADDR: not narrowed down), kept
  // so that a watch address changed meanwhile cannot unbalance the counts.
  // Here and not in the breakpoint class, since the base destructor
  // unregisters the listener when the derived parts are already gone.
  address_t getFilterAddress() const { return m_FilterAddr; }
  void setFilterAddress(address_t addr) { m_FilterAddr = addr; }
  // A promise that the listener's onTrigger registers it again before it
  // does anything else. The listener manager may then leave it registered
  // while it fires, where that ends in the same lists (ListenerManager).
  bool addsItselfAgain() const { return m_AddsItselfAgain; }
  void setAddsItselfAgain(bool promise) { m_AddsItselfAgain = promise; }

 protected:
  bool cpuMatches(const ConcreteCPU *eventCPU) const { return m_CPU == nullptr || m_CPU == eventCPU; }

  uint32_t m_OccCounter;
  uint32_t m_OccCounterInit;
  ExperimentFlow *m_Parent;
  index_t m_Loc;
  PerfBufferBase *m_Home;
  ConcreteCPU *m_CPU;
  address_t m_FilterAddr = ANY_ADDR;
  bool m_AddsItselfAgain = false;
};

class BPListener : public BaseListener {
 public:
  explicit BPListener(address_t aspace = ANY_ADDR, ConcreteCPU *cpu = nullptr)
      : BaseListener(cpu), m_Data(ANY_ADDR, aspace, nullptr) {}
  virtual bool isMatching(const BPEvent *ev) const = 0;

  bool aspaceIsMatching(address_t aspace) const {
    return m_Data.getAddressSpace() == ANY_ADDR || m_Data.getAddressSpace() == aspace;
  }
  address_t getAddressSpace() const { return m_Data.getAddressSpace(); }
  void setAddressSpace(address_t aspace) { m_Data.setAddressSpace(aspace); }
  address_t getTriggerInstructionPointer() const { return m_Data.getTriggerInstructionPointer(); }
  void setTriggerInstructionPointer(address_t ip) { m_Data.setTriggerInstructionPointer(ip); }
  ConcreteCPU *getTriggerCPU() const { return m_Data.getTriggerCPU(); }
  void setTriggerCPU(ConcreteCPU *cpu) { m_Data.setTriggerCPU(cpu); }
 protected:
  BPEvent m_Data;
};

class BPSingleListener : public BPListener {
 public:
  explicit BPSingleListener(address_t ip = ANY_ADDR, address_t aspace = ANY_ADDR,
                            ConcreteCPU *cpu = nullptr)
      : BPListener(aspace, cpu), m_WatchInstrPtr(ip) {}
  bool isMatching(const BPEvent *ev) const override;
  address_t getWatchInstructionPointer() const { return m_WatchInstrPtr; }
  // Takes effect at once, also while the listener waits.
  void setWatchInstructionPointer(address_t ip);

 private:
  address_t m_WatchInstrPtr;
};

class BPRangeListener : public BPListener {
 public:
  explicit BPRangeListener(address_t start = ANY_ADDR, address_t end = ANY_ADDR,
                           address_t aspace = ANY_ADDR, ConcreteCPU *cpu = nullptr)
      : BPListener(aspace, cpu), m_WatchStartAddr(start), m_WatchEndAddr(end) {}
  bool isMatching(const BPEvent *ev) const override;
  // Both ends inclusive; ANY_ADDR leaves that end open.
  void setWatchInstructionPointerRange(address_t start, address_t end) {
    m_WatchStartAddr = start;
    m_WatchEndAddr = end;
  }
  address_t getWatchStartAddress() const { return m_WatchStartAddr; }
  address_t getWatchEndAddress() const { return m_WatchEndAddr; }

 private:
  address_t m_WatchStartAddr;
  address_t m_WatchEndAddr;
};

class MemAccessListener : public BaseListener {
 public:
  typedef MemAccessEvent::access_type_t access_type_t;

  explicit MemAccessListener(access_type_t type = MemAccessEvent::MEM_READWRITE,
                             ConcreteCPU *cpu = nullptr)
      : BaseListener(cpu), m_WatchAddr(ANY_ADDR), m_WatchWidth(1), m_WatchType(type) {}
  MemAccessListener(address_t addr, access_type_t type, ConcreteCPU *cpu = nullptr)
      : BaseListener(cpu), m_WatchAddr(addr), m_WatchWidth(1), m_WatchType(type) {}

  bool isMatching(const MemAccessEvent *ev) const;

  address_t getWatchAddress() const { return m_WatchAddr; }
  void setWatchAddress(address_t addr) { m_WatchAddr = addr; }
  size_t getWatchWidth() const { return m_WatchWidth; }
  void setWatchWidth(size_t width) { m_WatchWidth = width; }
  access_type_t getWatchAccessType() const { return m_WatchType; }

  address_t getTriggerInstructionPointer() const { return m_Data.getTriggerInstructionPointer(); }
  void setTriggerInstructionPointer(address_t ip) { m_Data.setTriggerInstructionPointer(ip); }
  address_t getLinearTriggerAddress() const { return m_Data.getLinearTriggerAddress(); }
  void setLinearTriggerAddress(address_t a) { m_Data.setLinearTriggerAddress(a); }
  address_t getPhysicalTriggerAddress() const { return m_Data.getPhysicalTriggerAddress(); }
  void setPhysicalTriggerAddress(address_t a) { m_Data.setPhysicalTriggerAddress(a); }
  size_t getTriggerWidth() const { return m_Data.getTriggerWidth(); }
  void setTriggerWidth(size_t w) { m_Data.setTriggerWidth(w); }
  access_type_t getTriggerAccessType() const { return m_Data.getTriggerAccessType(); }
  void setTriggerAccessType(access_type_t t) { m_Data.setTriggerAccessType(t); }
  regdata_t getCr3() const { return m_Data.getCr3(); }
  void setCr3(regdata_t cr3) { m_Data.setCr3(cr3); }
  ConcreteCPU *getTriggerCPU() const { return m_Data.getTriggerCPU(); }
  void setTriggerCPU(ConcreteCPU *cpu) { m_Data.setTriggerCPU(cpu); }

 private:
  address_t m_WatchAddr;
  size_t m_WatchWidth;
  access_type_t m_WatchType;
  MemAccessEvent m_Data;
};

// Traps and interrupts, selected by a list of numbers.
class TroubleListener : public BaseListener {
 public:
  explicit TroubleListener(ConcreteCPU *cpu = nullptr) : BaseListener(cpu) {}
  bool addWatchNumber(unsigned number);
  bool removeWatchNumber(unsigned number);
  bool isMatching(const TroubleEvent *ev) const;
  int getTriggerNumber() const { return m_Data.getTriggerNumber(); }
  void setTriggerNumber(int number) { m_Data.setTriggerNumber(number); }
  ConcreteCPU *getTriggerCPU() const { return m_Data.getTriggerCPU(); }
  void setTriggerCPU(ConcreteCPU *cpu) { m_Data.setTriggerCPU(cpu); }

 protected:
  TroubleEvent m_Data;
  std::vector<uint32_t> m_WatchNumbers;
};

class TrapListener : public TroubleListener {
 public:
  explicit TrapListener(ConcreteCPU *cpu = nullptr) : TroubleListener(cpu) {}
};

class InterruptListener : public TroubleListener {
 public:
  explicit InterruptListener(ConcreteCPU *cpu = nullptr) : TroubleListener(cpu) {}
  bool isNMI() const { return m_Data.isNMI(); }
  void setNMI(bool nmi) { m_Data.setNMI(nmi); }

 private:
  InterruptEvent m_Data;
};

class IOPortListener : public BaseListener {
 public:
  // out: true watches writes to the port, false reads.
  IOPortListener(unsigned port, bool out, ConcreteCPU *cpu = nullptr)
      : BaseListener(cpu), m_Data(0, nullptr), m_Port(port), m_Out(out) {}
  bool isMatching(unsigned port, bool out) const { return out == m_Out && port == m_Port; }
  bool isOutListener() const { return m_Out; }
  unsigned getPort() const { return m_Port; }
  unsigned char getData() const { return m_Data.getData(); }
  void setData(unsigned char data) { m_Data.setData(data); }
  ConcreteCPU *getTriggerCPU() const { return m_Data.getTriggerCPU(); }
  void setTriggerCPU(ConcreteCPU *cpu) { m_Data.setTriggerCPU(cpu); }

 private:
  IOPortEvent m_Data;
  uint32_t m_Port;
  bool m_Out;
};

class GuestListener : public BaseListener {
 public:
  GuestListener() {}
  char getData() const { return m_Data.getData(); }
  void setData(char data) { m_Data.setData(data); }
  unsigned getPort() const { return m_Data.getPort(); }
  void setPort(unsigned port) { m_Data.setPort(port); }

 private:
  GuestEvent m_Data;
};

class JumpListener : public BaseListener {
 public:
  explicit JumpListener(ConcreteCPU *cpu = nullptr) : BaseListener(cpu) {}
  unsigned getOpcode() const { return m_Data.getTriggerOpcode(); }
  void setOpcode(unsigned opcode) { m_Data.setTriggerOpcode(opcode); }
  bool isFlagTriggered() const { return m_Data.isFlagTriggered(); }
  void setFlagTriggered(bool flag) { m_Data.setFlagTriggered(flag); }
  ConcreteCPU *getTriggerCPU() const { return m_Data.getTriggerCPU(); }
  void setTriggerCPU(ConcreteCPU *cpu) { m_Data.setTriggerCPU(cpu); }

 private:
  JumpEvent m_Data;
};

}  // namespace tesk

#endif
