/*
 * Decides whether a listener fits an event and wakes the parent flow when it fires. The
 * isMatching() methods only test: they change neither the occurrence counter nor the listener's
 * copy of the event, so the caller has to do both.
 */
#include "core/sal/Listener.h"

#include <algorithm>

#include "core/efw/FatalError.h"
#include "core/sal/SALInst.h"

namespace tesk {

BaseListener::~BaseListener() { simulator.removeListener(this); }

void BaseListener::onTrigger() {
  // Null is also the value of SIM_FLOW, which stands for the emulator and not for an experiment to
  // wake.
  TESK_ASSERT(m_Parent != nullptr, "The listener has no parent!");
  simulator.toggle(m_Parent);
}

bool BPSingleListener::isMatching(const BPEvent *ev) const {
  if (!aspaceIsMatching(ev->getAddressSpace()) || !cpuMatches(ev->getTriggerCPU())) return false;
  return m_WatchInstrPtr == ANY_ADDR || m_WatchInstrPtr == ev->getTriggerInstructionPointer();
}

void BPSingleListener::setWatchInstructionPointer(address_t ip) {
  m_WatchInstrPtr = ip;
  // A listener held in a buffer may be counted in the manager's breakpoint prefilter under its old
  // address, so the change has to be passed on.
  if (getPerformanceBuffer() != nullptr) simulator.getListenerManager().refilter(this);
}

bool BPRangeListener::isMatching(const BPEvent *ev) const {
  if (!aspaceIsMatching(ev->getAddressSpace()) || !cpuMatches(ev->getTriggerCPU())) return false;
  address_t ip = ev->getTriggerInstructionPointer();
  // ANY_ADDR is tested first because it marks an open end and is no bound to compare with.
  if (m_WatchStartAddr != ANY_ADDR && ip < m_WatchStartAddr) return false;
  return m_WatchEndAddr == ANY_ADDR || ip <= m_WatchEndAddr;
}

bool MemAccessListener::isMatching(const MemAccessEvent *ev) const {
  if ((m_WatchType & ev->getTriggerAccessType()) == 0) return false;
  if (m_WatchAddr != ANY_ADDR) {
    // [watch, watch + width) and [linear, linear + event width) overlap.
    // Compared by distance so that ranges reaching the top of the address
    // space do not wrap around to 0.
    address_t linear = ev->getLinearTriggerAddress();
    // With a watch of width 4 at 0x1000, a 2-byte access at 0xFFF overlaps (distance 1 < 2), while
    // one at 0x1004 does not (distance 4 is not < 4).
    bool overlap = linear >= m_WatchAddr ? linear - m_WatchAddr < m_WatchWidth
                                         : m_WatchAddr - linear < ev->getTriggerWidth();
    if (!overlap) return false;
  }
  return cpuMatches(ev->getTriggerCPU());
}

bool TroubleListener::addWatchNumber(unsigned number) {
  if (std::find(m_WatchNumbers.begin(), m_WatchNumbers.end(), number) != m_WatchNumbers.end())
    return false;
  m_WatchNumbers.push_back(number);
  return true;
}

bool TroubleListener::removeWatchNumber(unsigned number) {
  std::vector<uint32_t>::iterator it = std::find(m_WatchNumbers.begin(), m_WatchNumbers.end(), number);
  if (it == m_WatchNumbers.end()) return false;
  m_WatchNumbers.erase(it);
  return true;
}

bool TroubleListener::isMatching(const TroubleEvent *ev) const {
  // An empty list matches nothing, so at least one number or ANY_TRAP must be added first.
  for (size_t i = 0; i < m_WatchNumbers.size(); ++i) {
    if (!cpuMatches(ev->getTriggerCPU())) continue;
    if (m_WatchNumbers[i] == ANY_TRAP ||
        m_WatchNumbers[i] == static_cast<uint32_t>(ev->getTriggerNumber()))
      return true;
  }
  return false;
}

}  // namespace tesk
