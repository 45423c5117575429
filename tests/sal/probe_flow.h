// A probe experiment for the hook tests: a flow that waits for events of
// every kind and records each as one line.
#ifndef TESK_TESTS_SAL_PROBE_FLOW_H
#define TESK_TESTS_SAL_PROBE_FLOW_H

#include <cstdio>
#include <string>
#include <vector>

#include "core/sal/SALInst.h"
#include "efw/flow_support.h"

namespace probetest {

using namespace tesk;

typedef std::vector<std::string> Lines;

inline std::string hex(uint64_t v) {
  char buf[24];
  snprintf(buf, sizeof(buf), "0x%llx", (unsigned long long)v);
  return buf;
}

// Records every event of the kinds it waits for, as one line each.
class Probe {
 public:
  explicit Probe(address_t watchedCr3 = 0x9000)
      : m_bpInSpace(ANY_ADDR, watchedCr3),
        m_e9(0xE9, true),
        m_lpt(0x378, true),
        m_kbd(0x60, false),
        m_flow([this] { return run(); }) {
    m_trap.addWatchNumber(ANY_TRAP);
    m_irq.addWatchNumber(ANY_INTERRUPT);
  }
  void start() { simulator.addFlow(&m_flow); }
  // Ends the run before the instruction at ip executes: a restore asked for
  // at its breakpoint makes the processor loop return at once.
  void endBefore(address_t ip) { m_endBefore = ip; }
  // Ends the run at the first trap, before it is delivered.
  void endAtTrap() { m_endAtTrap = true; }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(m_events);
    return out;
  }

 private:
  bool run() {
    BaseListener *all[] = {&m_bp,  &m_bpInSpace, &m_mem,  &m_e9, &m_lpt,
                           &m_kbd, &m_guest,     &m_trap, &m_irq};
    for (BaseListener *li : all) simulator.addListener(li);
    for (;;) {
      BaseListener *fired = simulator.resume();
      m_events.push_back(describe(fired));
      if ((fired == &m_bp && m_bp.getTriggerInstructionPointer() == m_endBefore) ||
          (fired == &m_trap && m_endAtTrap))
        simulator.restore("unused");
      simulator.addListener(fired);
    }
  }
  std::string describe(BaseListener *li) {
    if (li == &m_bp) return "instr " + hex(m_bp.getTriggerInstructionPointer());
    if (li == &m_bpInSpace) return "instr in space " + hex(m_bpInSpace.getAddressSpace());
    if (li == &m_mem) {
      return std::string(m_mem.getTriggerAccessType() == MemAccessEvent::MEM_WRITE ? "write"
                                                                                   : "read") +
             " lin " + hex(m_mem.getLinearTriggerAddress()) + " phys " +
             hex(m_mem.getPhysicalTriggerAddress()) + " width " +
             std::to_string(m_mem.getTriggerWidth()) + " ip " +
             hex(m_mem.getTriggerInstructionPointer()) + " cr3 " + hex(m_mem.getCr3());
    }
    if (li == &m_e9 || li == &m_lpt || li == &m_kbd) {
      IOPortListener *p = static_cast<IOPortListener *>(li);
      return std::string(p->isOutListener() ? "out " : "in ") + hex(p->getPort()) + " " +
             hex(p->getData());
    }
    if (li == &m_guest)
      return "guest " + hex(m_guest.getPort()) + " " + hex((uint8_t)m_guest.getData());
    if (li == &m_trap) return "trap " + std::to_string(m_trap.getTriggerNumber());
    if (li == &m_irq)
      return std::string(m_irq.isNMI() ? "nmi " : "interrupt ") + hex(m_irq.getTriggerNumber());
    return "?";
  }

  BPRangeListener m_bp;
  BPSingleListener m_bpInSpace;
  MemAccessListener m_mem;
  IOPortListener m_e9, m_lpt, m_kbd;
  GuestListener m_guest;
  TrapListener m_trap;
  InterruptListener m_irq;
  std::vector<std::string> m_events;
  address_t m_endBefore = ANY_ADDR;
  bool m_endAtTrap = false;
  ScriptFlow m_flow;
};

}  // namespace probetest

#endif
