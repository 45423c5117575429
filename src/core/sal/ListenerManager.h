// The registry of every waiting listener: one general list, index buffers of
// the breakpoint and memory listeners for the per-instruction and per-access
// checks, and the fire and delete lists of the event being handled.
#ifndef TESK_SAL_LISTENER_MANAGER_H
#define TESK_SAL_LISTENER_MANAGER_H

#include <vector>

#include "core/sal/Listener.h"

namespace tesk {

class ExperimentFlow;

typedef std::vector<BaseListener *> bufferlist_t;
typedef std::vector<BaseListener *> firelist_t;
typedef std::vector<BaseListener *> deletelist_t;

// Listeners an index buffer found matching, taken from the back.
class ResultSet {
 public:
  void add(BaseListener *li) { m_Res.push_back(li); }
  void clear() { m_Res.clear(); }
  bool hasMore() const { return !m_Res.empty(); }
  BaseListener *getNext() {
    BaseListener *li = m_Res.back();
    m_Res.pop_back();
    return li;
  }
  size_t size() const { return m_Res.size(); }

 private:
  std::vector<BaseListener *> m_Res;
};

class PerfBufferBase {
 public:
  virtual void add(index_t pos) = 0;
  virtual void remove(index_t pos) = 0;
  virtual void clear() = 0;
  virtual size_t size() const = 0;

 protected:
  ~PerfBufferBase() {}
};

template <class E>
class DefPerfVector : public PerfBufferBase {
 public:
  void add(index_t pos) override { m_BufList.push_back(pos); }
  void remove(index_t pos) override {
    // A position occurs once, so the search may start at the back: a
    // listener that fires is mostly the one added last.
    const size_t n = m_BufList.size();
    if (__builtin_expect(n != 0 && m_BufList[n - 1] == pos, 1)) {
      m_BufList.pop_back();
      return;
    }
    for (size_t i = n; i-- > 0;) {
      if (m_BufList[i] == pos) {
        m_BufList.erase(m_BufList.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }
  void clear() override { m_BufList.clear(); }
  size_t size() const override { return m_BufList.size(); }
  // The last position becomes pos (the buffer is not empty).
  void replaceLast(index_t pos) { m_BufList.back() = pos; }
  // The listeners of this buffer that match the event; valid until the next
  // gather of the same kind.
  virtual ResultSet *gather(const E *ev) = 0;
  const std::vector<index_t> &positions() const { return m_BufList; }

 protected:
  ~DefPerfVector() {}
  std::vector<index_t> m_BufList;
};

class PerfVectorBreakpoints final : public DefPerfVector<BPEvent> {
 public:
  ResultSet *gather(const BPEvent *ev) override;
};

class PerfVectorWatchpoints final : public DefPerfVector<MemAccessEvent> {
 public:
  ResultSet *gather(const MemAccessEvent *ev) override;
  // A matching listener takes the event's details.
  static void copyTrigger(MemAccessListener *li, const MemAccessEvent *ev) {
    li->setTriggerInstructionPointer(ev->getTriggerInstructionPointer());
    li->setLinearTriggerAddress(ev->getLinearTriggerAddress());
    li->setPhysicalTriggerAddress(ev->getPhysicalTriggerAddress());
    li->setTriggerWidth(ev->getTriggerWidth());
    li->setTriggerAccessType(ev->getTriggerAccessType());
    li->setCr3(ev->getCr3());
    li->setTriggerCPU(ev->getTriggerCPU());
  }
};

class ListenerManager {
 public:
  ListenerManager() : m_pFired(nullptr) {}

  // Registers a listener in the general list only.
  void add(BaseListener *li, ExperimentFlow *flow);
  // Registers a listener and enters its position into its index buffer.
  void add(BPSingleListener *li, ExperimentFlow *flow);
  void add(BPRangeListener *li, ExperimentFlow *flow);
  void add(MemAccessListener *li, ExperimentFlow *flow);

  // Unregisters the listener; a null listener stands for every listener of
  // the calling flow. An activated listener no longer fires in the pass under
  // way.
  void remove(BaseListener *li);
  // Unregisters every listener of the flow; a null flow: of every flow.
  void remove(ExperimentFlow *flow);

  // Counts a waiting single-address breakpoint under its new address.
  void refilter(BPSingleListener *li);

  // Counts a match of an index-buffered listener; at 0 it moves to the fire list.
  void makeActive(BaseListener *li);
  // For the controller's registration: true when li is the listener left in
  // place while it fires, which this call counts as its registration.
  bool takeBackInPlace(BaseListener *li) {
    if (li != m_inPlace) return false;
    m_inPlace = nullptr;
    if (li->getLocation() + 1 != m_BufferList.size()) swapWithLast(li);
    return true;
  }
  // The same for the listener at a position of the general list; returns the
  // position to examine next.
  index_t makeActive(index_t pos);
  // Fires the activated listeners in order, skipping the removed ones.
  void triggerActiveListeners();
  // makeActive(li) and triggerActiveListeners() for an event that li, an
  // index-buffered listener, alone matched. Its common case, a listener that
  // fires at once and stays in place, takes the same steps without the
  // general ones around them.
  void fireAlone(BaseListener *li) {
    if (__builtin_expect(li->getCounter() == 1 && mayStayInPlace(li, li->getPerformanceBuffer()), 1)) {
      li->resetCounter();
      li->onDeletion();
      m_handling = true;
      m_inPlace = li;
      m_FireList.push_back(li);
      m_pFired = li;
      li->onTrigger();
      settle();
      // Whatever the firing changed in the lists takes the general end.
      if (__builtin_expect(m_FireList.size() == 1 && m_DeleteList.empty() && !m_kindsStale, 1)) {
        m_FireList.clear();
        m_handling = false;
        return;
      }
      finishFiring(1);
      return;
    }
    fireActivated(li);
  }
  // Whether li is the listener left in place while it fires (see
  // mayStayInPlace); a null li never is.
  bool isInPlace(const BaseListener *li) const { return li == m_inPlace && li != nullptr; }

  BaseListener *getLastFired() const { return m_pFired; }
  BaseListener *dereference(index_t pos) const;
  bufferlist_t::const_iterator begin() const { return m_BufferList.begin(); }
  bufferlist_t::const_iterator end() const { return m_BufferList.end(); }
  size_t size() const { return m_BufferList.size(); }

  PerfVectorBreakpoints &getSingleListeners() { return m_SingleListeners; }
  PerfVectorBreakpoints &getRangeListeners() { return m_RangeListeners; }
  PerfVectorWatchpoints &getMemoryListeners() { return m_MemListeners; }

  ExperimentFlow *getExperimentOf(const BaseListener *li) const;
  size_t getContextCount() const;

  // The lists of the event under way (empty between events).
  const firelist_t &getFireList() const { return m_FireList; }
  const deletelist_t &getDeleteList() const { return m_DeleteList; }

 private:
  // Publishes which kinds wait (listening_kinds) after every change, or,
  // while an event is handled (from the first activation to the end of
  // triggerActiveListeners), once at its end.
  void publishKinds() {
    if (m_handling) {
      m_kindsStale = true;
      return;
    }
    publishKindsNow();
  }
  void publishKindsNow();
  // Applies op to a listener's home buffer; the manager's own buffers are
  // passed as their final classes, so the per-event path makes no virtual
  // call for them.
  template <class Op>
  void onHome(PerfBufferBase *home, Op op) {
    if (home == &m_SingleListeners) {
      op(m_SingleListeners);
    } else if (home == &m_MemListeners) {
      op(m_MemListeners);
    } else {
      op(*home);
    }
  }
  void homeAdd(PerfBufferBase *home, index_t pos) {
    onHome(home, [pos](auto &buffer) { buffer.add(pos); });
  }
  void homeRemove(PerfBufferBase *home, index_t pos) {
    onHome(home, [pos](auto &buffer) { buffer.remove(pos); });
  }
  // The breakpoint prefilter (ListenerKinds.h) for a listener entering or
  // leaving the single or range buffer.
  void filterArm(BPListener *li, address_t addr);
  void filterDisarm(BaseListener *li);
  bool isBreakpointHome(const PerfBufferBase *home) const {
    return home == &m_SingleListeners || home == &m_RangeListeners;
  }
  // A fired listener that promised to add itself again, activated first of
  // its event while its position is the last of its buffer, stays
  // registered where taking it out and adding it again ends in lists that
  // differ from the present ones by no more than a swap: it holds the last
  // place of the general list, or the last listener there has no buffer or
  // holds the last place of another of the manager's buffers. Its new
  // registration makes that swap (swapWithLast). Any other change to the
  // lists before it is registered again first takes it out for real
  // (settle), just as its activation would have done, so every list ends as
  // it would have.
  bool mayStayInPlace(const BaseListener *li, const PerfBufferBase *home) const {
    if (!li->addsItselfAgain() || !m_FireList.empty() || m_inPlace != nullptr) return false;
    const index_t pos = li->getLocation();
    if (!lastPositionIs(home, pos)) return false;
    const index_t last = m_BufferList.size() - 1;
    if (pos == last) return true;
    const PerfBufferBase *other = m_BufferList[last]->getPerformanceBuffer();
    // (Not the same buffer: both positions cannot be its last.)
    return other == nullptr || lastPositionIs(other, last);
  }
  // Whether home is one of the manager's buffers and ends with pos.
  bool lastPositionIs(const PerfBufferBase *home, index_t pos) const {
    const std::vector<index_t> *own = home == &m_SingleListeners ? &m_SingleListeners.positions()
                                      : home == &m_MemListeners  ? &m_MemListeners.positions()
                                      : home == &m_RangeListeners ? &m_RangeListeners.positions()
                                                                  : nullptr;
    return own != nullptr && !own->empty() && own->back() == pos;
  }
  void swapWithLast(BaseListener *li);
  // triggerActiveListeners from the fire list's entry first on.
  void finishFiring(size_t first);
  // makeActive(li), then triggerActiveListeners().
  void fireActivated(BaseListener *li);
  // On one of the manager's own buffers.
  void replaceLastOf(PerfBufferBase *home, index_t pos);
  void settle() {
    if (__builtin_expect(m_inPlace != nullptr, 0)) takeOutInPlace();
  }
  void takeOutInPlace();
  void m_remove(index_t pos);
  void append(BaseListener *li, ExperimentFlow *flow);
  void unregister(BaseListener *li);
  void removeAllOf(ExperimentFlow *flow);
  bool isActivated(const BaseListener *li) const;
  bool isDeleted(const BaseListener *li) const;

  bufferlist_t m_BufferList;
  firelist_t m_FireList;
  deletelist_t m_DeleteList;
  BaseListener *m_pFired;
  BaseListener *m_inPlace = nullptr;  // see mayStayInPlace
  bool m_handling = false;
  bool m_kindsStale = false;
  size_t m_unfilteredBreakpoints = 0;  // armed ones the prefilter cannot narrow down
  PerfVectorBreakpoints m_SingleListeners;
  PerfVectorBreakpoints m_RangeListeners;
  PerfVectorWatchpoints m_MemListeners;
};

}  // namespace tesk

#endif
