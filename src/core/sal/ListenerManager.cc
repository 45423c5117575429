/*
 * Listeners wait in one general list, and the index buffers hold positions in that list, so a step
 * that moves a listener must also correct the buffer that names it. For an event, gather collects
 * the matches, makeActive counts them and moves those that are due to the fire list, and
 * finishFiring wakes them and clears the event's lists. At most one fired listener may stay
 * registered in place, which settle undoes before other list changes. The breakpoint filter and
 * listening_kinds follow the lists.
 */
#include "core/sal/ListenerManager.h"

#include <algorithm>
#include <set>

#include "core/efw/FatalError.h"
#include "core/sal/ListenerKinds.h"
#include "core/sal/SALInst.h"

namespace tesk {

uint32_t listening_kinds = 0;
uint32_t breakpoint_filter[BREAKPOINT_FILTER_SLOTS];
uint32_t breakpoint_filter_epoch = 0;

namespace {

void breakpointsChanged() {
  ++breakpoint_filter_epoch;
  breakpoints_changed = 1;
}

}  // namespace

// While an event is handled the emulator stands inside its hook and reads
// nothing: the fired listeners leave and mostly come straight back, so the
// kinds are published once, when the event is done (publishKinds).
void ListenerManager::publishKindsNow() {
  const size_t breakpoints = m_SingleListeners.size() + m_RangeListeners.size();
  const size_t indexed = breakpoints + m_MemListeners.size();
  uint32_t kinds = 0;
  if (breakpoints != 0) kinds |= LISTENING_BREAKPOINT;
  if (m_MemListeners.size() != 0) kinds |= LISTENING_MEMORY;
  // The general list holds the indexed listeners too, so only a surplus means another kind: 5
  // listeners with 4 of them in the buffers leave 1 and set the bit.
  if (m_BufferList.size() > indexed) kinds |= LISTENING_OTHER;
  if (m_unfilteredBreakpoints != 0) kinds |= LISTENING_ANY_INSTRUCTION;
  if (kinds != listening_kinds) breakpointsChanged();
  listening_kinds = kinds;
}

void ListenerManager::filterArm(BPListener *li, address_t addr) {
  // The address is kept on the listener so that filterDisarm lowers the same slot even if the
  // watched address has changed since. 0x401000, for example, is counted in slot 0x401 (0x401000 ^
  // 0x401, low 12 bits).
  li->setFilterAddress(addr);
  breakpointsChanged();
  if (addr == ANY_ADDR)
    ++m_unfilteredBreakpoints;
  else
    ++breakpoint_filter[breakpointFilterSlot(addr)];
}

void ListenerManager::refilter(BPSingleListener *li) {
  // If li itself was left in place, settling takes it out and clears its buffer, so the next line
  // returns; a later add counts it under the address it has then.
  settle();
  if (!isBreakpointHome(li->getPerformanceBuffer())) return;
  filterDisarm(li);
  filterArm(li, li->getWatchInstructionPointer());
  publishKinds();
}

// Must pair with exactly one earlier filterArm: a second disarm would take away the count of
// another listener in the same slot, whose instruction the filter would then rule out, or wrap an
// empty slot around.
void ListenerManager::filterDisarm(BaseListener *li) {
  const address_t addr = li->getFilterAddress();
  breakpointsChanged();
  if (addr == ANY_ADDR)
    --m_unfilteredBreakpoints;
  else
    --breakpoint_filter[breakpointFilterSlot(addr)];
}

namespace {
// Shared by the single and the range buffer, reused without reallocating.
ResultSet s_breakpointResult;
ResultSet s_memoryResult;
}  // namespace

// Matching changes no buffer, so the loops take the buffer's bounds once.
ResultSet *PerfVectorBreakpoints::gather(const BPEvent *ev) {
  ResultSet &s_result = s_breakpointResult;
  s_result.clear();
  const index_t *pos = m_BufList.data();
  for (size_t i = 0, n = m_BufList.size(); i < n; ++i) {
    BPListener *li = static_cast<BPListener *>(simulator.dereference(pos[i]));
    if (li->isMatching(ev)) {
      li->setTriggerInstructionPointer(ev->getTriggerInstructionPointer());
      li->setTriggerCPU(ev->getTriggerCPU());
      s_result.add(li);
    }
  }
  // The caller gets the shared set, and getNext takes from the back: matches A, B come out as B,
  // A.
  return &s_result;
}

ResultSet *PerfVectorWatchpoints::gather(const MemAccessEvent *ev) {
  ResultSet &s_result = s_memoryResult;
  s_result.clear();
  const index_t *pos = m_BufList.data();
  for (size_t i = 0, n = m_BufList.size(); i < n; ++i) {
    MemAccessListener *li = static_cast<MemAccessListener *>(simulator.dereference(pos[i]));
    if (li->isMatching(ev)) {
      copyTrigger(li, ev);
      s_result.add(li);
    }
  }
  return &s_result;
}

void ListenerManager::append(BaseListener *li, ExperimentFlow *flow) {
  // Comes before push_back, since a listener left in place relies on the ends of the lists staying
  // as they were.
  settle();
  li->setParent(flow);
  m_BufferList.push_back(li);
  index_t pos = m_BufferList.size() - 1;
  li->setLocation(pos);
  TESK_ASSERT(m_BufferList[pos] == li, "Invalid index after push_back() unexpected!");
}

void ListenerManager::add(BaseListener *li, ExperimentFlow *flow) {
  TESK_ASSERT(li != nullptr, "Listener (of base type BaseListener*) cannot be NULL!");
  TESK_ASSERT(li->getCounter() != 0, "Listener counter has already been zero!");
  // A null buffer marks a listener of the general list alone: makeActive(li) ignores it, and
  // makeActive(pos) demands it.
  li->setPerformanceBuffer(nullptr);
  append(li, flow);
  publishKinds();
}

void ListenerManager::add(BPSingleListener *li, ExperimentFlow *flow) {
  TESK_ASSERT(li != nullptr, "Argument (ptr) cannot be NULL!");
  append(li, flow);
  // Set only after append, whose settle may take out li itself and clear its buffer and location.
  li->setPerformanceBuffer(&m_SingleListeners);
  m_SingleListeners.add(li->getLocation());
  filterArm(li, li->getWatchInstructionPointer());
  publishKinds();
}

void ListenerManager::add(BPRangeListener *li, ExperimentFlow *flow) {
  TESK_ASSERT(li != nullptr, "Argument (ptr) cannot be NULL!");
  append(li, flow);
  li->setPerformanceBuffer(&m_RangeListeners);
  m_RangeListeners.add(li->getLocation());
  // A range fits no single slot, so it is counted as unfiltered and makes every instruction a
  // possible match.
  filterArm(li, ANY_ADDR);
  publishKinds();
}

void ListenerManager::add(MemAccessListener *li, ExperimentFlow *flow) {
  TESK_ASSERT(li != nullptr, "Argument (ptr) cannot be NULL!");
  append(li, flow);
  li->setPerformanceBuffer(&m_MemListeners);
  m_MemListeners.add(li->getLocation());
  publishKinds();
}

// Closes the hole at pos with the last listener instead of shifting the rest. The caller must
// already have taken pos out of the removed listener's index buffer, or that entry would now name
// the moved listener. With 5 listeners, removing 1 moves the one at 4 to 1, and its buffer drops 4
// and gains 1 at its end. An empty list or INVALID_INDEX changes nothing.
void ListenerManager::m_remove(index_t pos) {
  if (m_BufferList.empty() || pos == INVALID_INDEX) return;
  BaseListener *li = m_BufferList[pos];
  li->setPerformanceBuffer(nullptr);
  li->setLocation(INVALID_INDEX);
  index_t last = m_BufferList.size() - 1;
  if (m_BufferList.size() >= 2 && pos != last) {
    BaseListener *moved = m_BufferList[last];
    m_BufferList[pos] = moved;
    moved->setLocation(pos);
    PerfBufferBase *home = moved->getPerformanceBuffer();
    if (home != nullptr) {
      homeRemove(home, last);
      homeAdd(home, pos);
    }
  }
  m_BufferList.pop_back();
  publishKinds();
}

void ListenerManager::unregister(BaseListener *li) {
  li->onDeletion();
  PerfBufferBase *home = li->getPerformanceBuffer();
  if (home != nullptr) {
    homeRemove(home, li->getLocation());
    if (isBreakpointHome(home)) filterDisarm(li);
  }
  m_remove(li->getLocation());
}

bool ListenerManager::isActivated(const BaseListener *li) const {
  return std::find(m_FireList.begin(), m_FireList.end(), li) != m_FireList.end();
}

bool ListenerManager::isDeleted(const BaseListener *li) const {
  return std::find(m_DeleteList.begin(), m_DeleteList.end(), li) != m_DeleteList.end();
}

void ListenerManager::removeAllOf(ExperimentFlow *flow) {
  // A removal moves the last listener into the hole: look at it next.
  for (index_t i = 0; i < m_BufferList.size();) {
    size_t before = m_BufferList.size();
    if (m_BufferList[i]->getParent() == flow) unregister(m_BufferList[i]);
    if (m_BufferList.size() == before) ++i;
  }
}

void ListenerManager::remove(BaseListener *li) {
  settle();
  if (li == nullptr) {
    removeAllOf(simulator.getCurrentFlow());
    m_DeleteList.insert(m_DeleteList.end(), m_FireList.begin(), m_FireList.end());
    return;
  }
  // Both tests are needed: a listener that fired and registered again during this event is in the
  // general list and in the fire list, while one that did not is only in the fire list.
  if (li->getLocation() != INVALID_INDEX) unregister(li);
  if (isActivated(li)) m_DeleteList.push_back(li);
}

void ListenerManager::remove(ExperimentFlow *flow) {
  settle();
  if (flow != nullptr) {
    removeAllOf(flow);
  } else {
    // The lists are cleared in one go below, but the filter counts live outside them and must be
    // lowered listener by listener.
    for (size_t i = 0; i < m_BufferList.size(); ++i) {
      BaseListener *li = m_BufferList[i];
      li->onDeletion();
      PerfBufferBase *home = li->getPerformanceBuffer();
      if (isBreakpointHome(home)) filterDisarm(li);
      li->setPerformanceBuffer(nullptr);
      li->setLocation(INVALID_INDEX);
    }
    m_BufferList.clear();
    m_SingleListeners.clear();
    m_RangeListeners.clear();
    m_MemListeners.clear();
    publishKinds();
    m_DeleteList.insert(m_DeleteList.end(), m_FireList.begin(), m_FireList.end());
  }
  for (size_t i = 0; i < m_FireList.size(); ++i) {
    BaseListener *li = m_FireList[i];
    if (isDeleted(li)) continue;
    if (flow == nullptr || li->getParent() == flow) m_DeleteList.push_back(li);
  }
}

void ListenerManager::makeActive(BaseListener *li) {
  TESK_ASSERT(li != nullptr, "Listener object pointer cannot be NULL!");
  PerfBufferBase *home = li->getPerformanceBuffer();
  // Listeners without a buffer end here, including one that was removed after gather found it.
  if (home == nullptr) return;
  li->decreaseCounter();
  if (li->getCounter() > 0) return;
  li->resetCounter();
  li->onDeletion();
  // Raised before the lists change, so publishKinds only notes the change until the event is done.
  m_handling = true;
  if (mayStayInPlace(li, home)) {
    m_inPlace = li;
    m_FireList.push_back(li);
    return;
  }
  // Must come before li's location is read: taking the other listener out can move li from the end
  // of the list into the hole.
  settle();
  homeRemove(home, li->getLocation());
  if (isBreakpointHome(home)) filterDisarm(li);
  m_remove(li->getLocation());
  m_FireList.push_back(li);
}

// What taking li out (the last listener moves into its place and to the end
// of its buffer) and adding it again (at the end of the general list and of
// its buffer) comes to, under the conditions of mayStayInPlace.
void ListenerManager::swapWithLast(BaseListener *li) {
  const index_t pos = li->getLocation();
  const index_t last = m_BufferList.size() - 1;
  BaseListener *moved = m_BufferList[last];
  m_BufferList[pos] = moved;
  moved->setLocation(pos);
  m_BufferList[last] = li;
  li->setLocation(last);
  // Both positions were the last of their buffers, so the ends are overwritten without a search.
  // With li at 2 and the last listener at 4, li's buffer now ends in 4 and the other's in 2.
  replaceLastOf(li->getPerformanceBuffer(), last);
  if (moved->getPerformanceBuffer() != nullptr) replaceLastOf(moved->getPerformanceBuffer(), pos);
}

void ListenerManager::replaceLastOf(PerfBufferBase *home, index_t pos) {
  if (home == &m_SingleListeners)
    m_SingleListeners.replaceLast(pos);
  else if (home == &m_MemListeners)
    m_MemListeners.replaceLast(pos);
  else
    m_RangeListeners.replaceLast(pos);
}

void ListenerManager::takeOutInPlace() {
  BaseListener *li = m_inPlace;
  m_inPlace = nullptr;
  PerfBufferBase *home = li->getPerformanceBuffer();
  homeRemove(home, li->getLocation());
  if (isBreakpointHome(home)) filterDisarm(li);
  m_remove(li->getLocation());
}

// Returns the position to examine next: pos + 1 while the counter still runs, but pos itself after
// an activation, because m_remove has put the last listener there.
index_t ListenerManager::makeActive(index_t pos) {
  TESK_ASSERT(pos < m_BufferList.size(), "Iterator has already reached the end!");
  BaseListener *li = m_BufferList[pos];
  TESK_ASSERT(li != nullptr, "Listener object pointer cannot be NULL!");
  li->decreaseCounter();
  if (li->getCounter() > 0) return pos + 1;
  li->resetCounter();
  li->onDeletion();
  TESK_ASSERT(li->getPerformanceBuffer() == nullptr,
              "makeActive(iterator) cannot be called on listeners stored in a perf. buffer!");
  m_handling = true;
  settle();
  m_remove(pos);
  m_FireList.push_back(li);
  return pos;
}

void ListenerManager::triggerActiveListeners() { finishFiring(0); }

void ListenerManager::fireActivated(BaseListener *li) {
  makeActive(li);
  finishFiring(0);
}

// first is 1 when fireAlone has already fired entry 0, otherwise 0.
void ListenerManager::finishFiring(size_t first) {
  // Woken flows only add (general list, index buffers) or remove (delete
  // list) while the loop runs; the fire list itself stays as it is.
  for (size_t i = first; i < m_FireList.size(); ++i) {
    BaseListener *li = m_FireList[i];
    // Looked up anew for each entry, since a flow woken earlier in the loop may have removed a
    // later one.
    if (!m_DeleteList.empty() && isDeleted(li)) continue;
    m_pFired = li;
    li->onTrigger();
    // It did not add itself again after all.
    settle();
  }
  m_FireList.clear();
  m_DeleteList.clear();
  m_handling = false;
  if (m_kindsStale) {
    m_kindsStale = false;
    publishKindsNow();
  }
}

BaseListener *ListenerManager::dereference(index_t pos) const {
  TESK_ASSERT(pos < m_BufferList.size(), "Invalid index! Listener already deleted?");
  return m_BufferList[pos];
}

// li is only compared, not read, so a pointer to a listener no longer registered gives null.
ExperimentFlow *ListenerManager::getExperimentOf(const BaseListener *li) const {
  for (size_t i = 0; i < m_BufferList.size(); ++i) {
    if (m_BufferList[i] == li) return m_BufferList[i]->getParent();
  }
  return nullptr;
}

size_t ListenerManager::getContextCount() const {
  std::set<ExperimentFlow *> flows;
  for (size_t i = 0; i < m_BufferList.size(); ++i) flows.insert(m_BufferList[i]->getParent());
  return flows.size();
}

}  // namespace tesk
