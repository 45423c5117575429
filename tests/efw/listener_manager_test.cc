// The listener manager driven through the controller's entry points: firing
// order, removals and re-additions during a firing pass, requests that cancel
// the rest of a pass, and the bookkeeping of the general list and the index
// buffers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/sal/kavro/kavro_hooks.h"
#include "fake_emulator.h"
#include "flow_support.h"

using namespace tesk;

namespace {

// With these types a firing is recorded in a shared log before the flow wakes, so the log shows
// the firing order even if the flow then does nothing.
typedef Noted<BPSingleListener> NotedSingle;
typedef Noted<BPRangeListener> NotedRange;

// A flow that, each time it is woken, runs the step for the listener that
// woke it and resumes again.
class ReactiveFlow : public ExperimentFlow {
 public:
  explicit ReactiveFlow(std::function<void(BaseListener *)> onWake) : m_onWake(std::move(onWake)) {}
  bool run() override {
    // resume() is evaluated first, so the flow waits once before m_onWake runs at all. The loop
    // has no exit; such a flow ends by being removed.
    for (;;) m_onWake(simulator.resume());
    return true;
  }

 private:
  std::function<void(BaseListener *)> m_onWake;
};

class ListenerManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    simulator.clearListeners(nullptr);
    for (ExperimentFlow *f : m_flows) simulator.removeFlow(f);
    // These requests are globals shared by all tests, and a restore or reboot left pending would
    // be visible to the next one.
    restore_kavro_request = 0;
    restore_kavro_finished = 0;
    reboot_kavro_request = 0;
  }
  // Starts a flow that waits for its listeners (added from the test body on
  // its behalf).
  ReactiveFlow *start(ReactiveFlow *flow) {
    // Returns once the flow waits in its first resume(), so listeners added afterwards find it
    // ready to be woken.
    simulator.addFlow(flow);
    m_flows.push_back(flow);
    return flow;
  }
  // Has to return void because ASSERT_TRUE leaves it with a plain return. A failure therefore ends
  // this helper but not the test that called it.
  template <class L>
  void addFor(ExperimentFlow *flow, L *li) {
    li->setParent(flow);  // added from the emulator's coroutine: the parent stays
    ASSERT_TRUE(simulator.addListener(li));
  }
  std::vector<ExperimentFlow *> m_flows;
  std::vector<std::string> fired;
};

// Registration gives r1, s1, s2, r2 and s3 the indices 0 to 4. At 0x100 the singles s2 (2) and s1
// (1) fire first, then the ranges r2 (3) and r1 (0); s3 waits for 0x200.
TEST_F(ListenerManagerTest, SinglesFireBeforeRangesEachInReverseIndexOrder) {
  ReactiveFlow a([](BaseListener *) {}), b([](BaseListener *) {});
  start(&a);
  start(&b);
  NotedSingle s1(&fired, "s1", 0x100), s2(&fired, "s2", ANY_ADDR), s3(&fired, "s3", 0x200);
  NotedRange r1(&fired, "r1", 0x80, 0x180), r2(&fired, "r2", ANY_ADDR, ANY_ADDR);
  addFor(&a, &r1);
  addFor(&a, &s1);
  addFor(&b, &s2);
  addFor(&b, &r2);
  addFor(&a, &s3);
  simulator.onBreakpoint(nullptr, 0x100, 0);
  std::vector<std::string> expected = {"s2", "s1", "r2", "r1"};
  EXPECT_EQ(fired, expected);
  // Fired listeners are unregistered; the one that did not match waits on.
  EXPECT_EQ(simulator.getListenerManager().size(), 1u);
  // Started at index 4 and was moved down as the four others left.
  EXPECT_EQ(s3.getLocation(), 0u);
  EXPECT_EQ(simulator.getListenerManager().getSingleListeners().size(), 1u);
  EXPECT_TRUE(simulator.getListenerManager().getFireList().empty());
}

TEST_F(ListenerManagerTest, ListenerRemovedByAnEarlierFlowOfThePassDoesNotFire) {
  // Built without an address, both match the event at 0x10, so both are due in the same pass.
  NotedSingle first(&fired, "first"), second(&fired, "second");
  ReactiveFlow b([](BaseListener *) {});
  // Runs while first is already chosen for this event but has not fired yet.
  ReactiveFlow a([&](BaseListener *) { simulator.removeListener(&first); });
  start(&a);
  start(&b);
  addFor(&b, &first);
  addFor(&a, &second);  // fires first: reverse index order
  simulator.onBreakpoint(nullptr, 0x10, 0);
  std::vector<std::string> expected = {"second"};
  EXPECT_EQ(fired, expected);
  // The removal during the pass must not leave a pending entry behind.
  EXPECT_TRUE(simulator.getListenerManager().getDeleteList().empty());
  EXPECT_EQ(simulator.getListenerManager().size(), 0u);
}

TEST_F(ListenerManagerTest, FlowRemovingItselfDuringThePassLetsTheRestFire) {
  // laLater does not match the event at 0x10; it is there to show that listeners which are not
  // part of the pass also leave with their flow.
  NotedSingle la(&fired, "a"), lb(&fired, "b"), laLater(&fired, "a-later", 0x999);
  ReactiveFlow b([](BaseListener *) {});
  ScriptFlow a([&] {
    simulator.resume();
    // Ends this coroutine in the middle of the pass, so the line after it is never recorded. The
    // manager must still go on to lb, which belongs to b.
    simulator.removeFlow(simulator.getCurrentFlow());
    fired.push_back("a after removing itself");
    return true;
  });
  simulator.addFlow(&a);
  start(&b);
  addFor(&b, &lb);
  addFor(&a, &laLater);
  addFor(&a, &la);
  simulator.onBreakpoint(nullptr, 0x10, 0);
  std::vector<std::string> expected = {"a", "b"};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(simulator.getFlowManager().size(), 1u);  // only b is left
  EXPECT_EQ(laLater.getLocation(), INVALID_INDEX);  // a's listeners went with it
}

// A listener added during a pass must wait for the next event, even if the current one matches it
// and even if it was already due in this pass.
TEST_F(ListenerManagerTest, ReAddingDuringAPassTakesPartInTheNextEventOnly) {
  NotedSingle la(&fired, "a"), lb(&fired, "b");
  ReactiveFlow b([&](BaseListener *) {});
  // a re-adds its own listener, and removes and re-adds b's while it waits
  // in the fire list (lb becomes a's listener then).
  ReactiveFlow a([&](BaseListener *) {
    simulator.addListener(&la);
    // True only in the first pass, when the log holds just "a"; later wake-ups add la alone.
    if (fired.size() == 1) {
      simulator.removeListener(&lb);
      simulator.addListener(&lb);
    }
  });
  start(&a);
  start(&b);
  addFor(&b, &lb);
  addFor(&a, &la);
  simulator.onBreakpoint(nullptr, 0x10, 0);
  // lb was due in this pass, but taking it out cancelled that firing, and adding it again does not
  // bring it back.
  EXPECT_EQ(fired, std::vector<std::string>({"a"}));
  // Added on a's coroutine, so from now on lb wakes a and no longer b.
  EXPECT_EQ(lb.getParent(), &a);
  EXPECT_EQ(simulator.getListenerManager().size(), 2u);
  simulator.onBreakpoint(nullptr, 0x10, 0);
  // Both take part in the next event; lb was added after la, so it fires
  // first, and a re-adds la while la waits in the fire list: la fires once
  // and stays registered once.
  EXPECT_EQ(fired, std::vector<std::string>({"a", "b", "a"}));
  // Only la is left: a adds la again when woken by either listener, but does not add lb in the
  // second pass.
  EXPECT_EQ(simulator.getListenerManager().size(), 1u);
  EXPECT_EQ(la.getLocation(), 0u);
}

// la was added last and fires first. Its flow asks for a restore, so lb must not fire although it
// matches the same event.
TEST_F(ListenerManagerTest, RestoreAskedForInsideAPassCancelsTheRestOfIt) {
  NotedSingle la(&fired, "a"), lb(&fired, "b");
  Noted<TrapListener> lt(&fired, "trap");
  bool restoreReturned = false;
  ReactiveFlow b([](BaseListener *) {});
  ScriptFlow a([&] {
    simulator.resume();
    // Suspends the flow until restoreDone(), so restoreReturned stays false through the checks
    // after the event.
    simulator.restore("/tmp/state");
    restoreReturned = true;
    simulator.resume();
    return true;
  });
  simulator.addFlow(&a);
  // start() takes only a ReactiveFlow, so this flow is entered by hand for the clean-up.
  m_flows.push_back(&a);
  start(&b);
  // A trap listener cannot match the instruction event; it checks that the restore also drops
  // listeners the pass never touched.
  lt.addWatchNumber(ANY_TRAP);
  addFor(&b, &lt);
  addFor(&b, &lb);
  addFor(&a, &la);
  int requests = fake::boundaryRequests;
  simulator.onBreakpoint(nullptr, 0x10, 0);
  EXPECT_EQ(fired, std::vector<std::string>({"a"}));
  EXPECT_EQ(restore_kavro_request, 1);
  EXPECT_EQ(restore_kavro_finished, 0);
  EXPECT_EQ(sr_path, "/tmp/state");
  EXPECT_EQ(fake::boundaryRequests, requests + 1);
  EXPECT_EQ(simulator.getListenerManager().size(), 0u);  // every flow's listeners
  EXPECT_TRUE(simulator.getListenerManager().getFireList().empty());
  EXPECT_FALSE(restoreReturned);
  // The hook side completes the restore and wakes the requesting flow.
  after_restore_state();
  EXPECT_EQ(restore_kavro_finished, 1);
  // The requesting flow gets control here and then waits again in its second resume().
  simulator.restoreDone();
  EXPECT_TRUE(restoreReturned);
}

// The general list stays without gaps: the last listener takes the index of the one removed, and
// the index buffer has to follow that move.
TEST_F(ListenerManagerTest, RemovalMovesTheLastListenerIntoTheHole) {
  BPSingleListener l0(1), l1(2), l2(3);
  // Of another kind, so it takes a place in the general list but none among the single listeners.
  MemAccessListener m3(MemAccessEvent::MEM_READ);
  simulator.addListener(&l0);
  simulator.addListener(&l1);
  simulator.addListener(&l2);
  simulator.addListener(&m3);
  ListenerManager &lm = simulator.getListenerManager();
  simulator.removeListener(&m3);  // the last one: nothing moves
  EXPECT_EQ(l2.getLocation(), 2u);
  simulator.removeListener(&l0);
  EXPECT_EQ(l2.getLocation(), 0u);
  EXPECT_EQ(lm.dereference(0), &l2);
  // The buffer held 0, 1, 2. Entry 0 went, and the 2 became 0 because l2 moved there, which leaves
  // 1, 0.
  EXPECT_EQ(lm.getSingleListeners().positions(), std::vector<index_t>({1, 0}));
  EXPECT_EQ(l0.getLocation(), INVALID_INDEX);
  EXPECT_EQ(l0.getPerformanceBuffer(), nullptr);
  {
    BPSingleListener scoped(4);
    simulator.addListener(&scoped);
    // l1, l2 and the new one; l0 and m3 are already gone.
    EXPECT_EQ(lm.size(), 3u);
  }
  EXPECT_EQ(lm.size(), 2u);  // a destroyed listener unregisters itself
}

// With a counter of 3 two matches bring it down to 1 without firing; the third fires and sets it
// back to 3, ready for the next round.
TEST_F(ListenerManagerTest, CounterFiresOnTheNthMatchAndResets) {
  NotedSingle li(&fired, "li", 0x50);
  ReactiveFlow a([&](BaseListener *l) { simulator.addListener(static_cast<BPSingleListener *>(l)); });
  start(&a);
  li.setCounter(3);
  addFor(&a, &li);
  simulator.onBreakpoint(nullptr, 0x50, 0);
  simulator.onBreakpoint(nullptr, 0x50, 0);
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(li.getCounter(), 1u);
  simulator.onBreakpoint(nullptr, 0x50, 0);
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_EQ(li.getCounter(), 3u);
  EXPECT_EQ(simulator.getListenerManager().getLastFired(), &li);
  simulator.removeListener(&li);
  // Removing a listener does not clear the record of what fired last.
  EXPECT_EQ(simulator.getListenerManager().getLastFired(), &li);
}

TEST_F(ListenerManagerTest, ContextCountAndOwnerOfListeners) {
  ReactiveFlow a([](BaseListener *) {}), b([](BaseListener *) {});
  start(&a);
  start(&b);
  BPSingleListener la(1), lb(2), unregistered(3);
  addFor(&a, &la);
  addFor(&b, &lb);
  // Counts the flows that own listeners: one each for a and b.
  EXPECT_EQ(simulator.getListenerManager().getContextCount(), 2u);
  EXPECT_EQ(simulator.getListenerManager().getExperimentOf(&lb), &b);
  // Never registered, so no flow owns it.
  EXPECT_EQ(simulator.getListenerManager().getExperimentOf(&unregistered), nullptr);
}

// Listeners of kinds without an index buffer fire from first to last, unlike the singles and
// ranges, which fire in reverse.
TEST_F(ListenerManagerTest, ScannedKindsFireInListOrder) {
  ReactiveFlow a([](BaseListener *) {});
  start(&a);
  Noted<IOPortListener> p1(&fired, "p1", 0x3F8u, true), p2(&fired, "p2", 0x3F8u, false),
      p3(&fired, "p3", 0x3F8u, true);
  Noted<TrapListener> t14(&fired, "t14");
  t14.addWatchNumber(14);
  addFor(&a, &p1);
  addFor(&a, &p2);
  addFor(&a, &t14);
  addFor(&a, &p3);
  // An access in the direction given by true: p2 has the same port but the other direction and
  // stays silent.
  simulator.onIOPort(nullptr, 0x41, 0x3F8, true);
  EXPECT_EQ(fired, std::vector<std::string>({"p1", "p3"}));
  // The byte of the access is handed to the listener that fired.
  EXPECT_EQ(p3.getData(), 0x41);
  simulator.onTrap(nullptr, 13);
  simulator.onTrap(nullptr, 14);
  EXPECT_EQ(fired.back(), "t14");
  EXPECT_EQ(t14.getTriggerNumber(), 14);
}

// A listener that promised to add itself again may stay registered while it
// fires (its script adds it again on the emulator's coroutine); every case runs with and without the promise, and after each event
// the general list, both buffers and the firings must be the same.
TEST_F(ListenerManagerTest, ListenerLeftInPlaceEndsInTheListsOfThePlainPath) {
  typedef std::function<void(BaseListener *)> script_t;
  // One set of listeners for one run. They hold the address of log, so a world has to stay where
  // it was built.
  struct world_t {
    std::vector<std::string> log;
    Noted<BPSingleListener> step{&log, "step", ANY_ADDR};
    Noted<MemAccessListener> access{&log, "access", ANY_ADDR, MemAccessEvent::MEM_READWRITE};
    Noted<BPSingleListener> at5{&log, "at5", 5};
    Noted<BPSingleListener> extra{&log, "extra", 7};
    Noted<MemAccessListener> watch{&log, "watch", 0x40, MemAccessEvent::MEM_WRITE};
    Noted<TrapListener> trap{&log, "trap"};
    // Without a script Noted would call the listener's own onTrigger(), which wakes a flow; no
    // flow exists here.
    world_t() {  // by default a firing only notes the name
      step.script = access.script = at5.script = extra.script = watch.script = trap.script =
          [](BaseListener *) {};
    }
    // The order has to match names[] in lists(), which pairs the two by position.
    std::vector<BaseListener *> all() { return {&step, &access, &at5, &extra, &watch, &trap}; }
    // Writes the state as text. With step alone the result is "step@0 | singles 0 | memory in out
    // out out out out": the general list, both buffers, then for each of the six whether it has a
    // location.
    std::string lists() {
      ListenerManager &lm = simulator.getListenerManager();
      std::string s;
      const std::vector<BaseListener *> v = all();
      const char *names[] = {"step", "access", "at5", "extra", "watch", "trap"};
      for (auto it = lm.begin(); it != lm.end(); ++it) {
        for (size_t k = 0; k < v.size(); ++k)
          if (v[k] == *it) s += std::string(names[k]) + "@" + std::to_string((*it)->getLocation()) + " ";
      }
      s += "| singles";
      for (index_t p : lm.getSingleListeners().positions()) s += " " + std::to_string(p);
      s += " | memory";
      for (index_t p : lm.getMemoryListeners().positions()) s += " " + std::to_string(p);
      // Taken from the listeners themselves, so one that is missing from the list but still has a
      // location, or the reverse, shows up.
      for (BaseListener *l : v) s += l->getLocation() == INVALID_INDEX ? " out" : " in";
      return s;
    }
  };
  // Runs while self is firing, on the emulator's coroutine, which is when a listener with the
  // promise may still be registered.
  const script_t readd = [](BaseListener *self) { simulator.addListener(self); };
  struct case_t {
    const char *name;
    // Arms the world; events: >0 an instruction at that address, <0 a write at -n.
    std::function<void(world_t &)> arm;
    std::vector<int> events;
  };
  const case_t cases[] = {
      {"alone", [&](world_t &w) { w.step.script = readd; simulator.addListener(&w.step); }, {1, 2, 3}},
      {"not last at first, then last",
       [&](world_t &w) {
         // step starts at index 0 with extra behind it. Being added again puts it at the end, so
         // event 2 finds it last. Event 7 also fires extra, which does not return and leaves step
         // alone for event 3.
         w.step.script = readd;
         simulator.addListener(&w.step);
         simulator.addListener(&w.extra);
       },
       {1, 2, 7, 3}},
      {"two listeners of one event",
       [&](world_t &w) {
         // Only event 5 matches both, so each of them has to be added again while the other takes
         // part in the same pass.
         w.step.script = readd;
         w.at5.script = readd;
         simulator.addListener(&w.at5);
         simulator.addListener(&w.step);
       },
       {4, 5, 6, 5}},
      {"adds another before itself",
       [&](world_t &w) {
         w.step.script = [&w](BaseListener *self) {
           // Puts extra in the list ahead of self, so a listener left in place would end in the
           // wrong order. The check skips an extra that is still registered.
           if (w.extra.getLocation() == INVALID_INDEX) simulator.addListener(&w.extra);
           simulator.addListener(self);
         };
         simulator.addListener(&w.step);
       },
       {1, 7, 2}},
      {"does not add itself again", [&](world_t &w) { simulator.addListener(&w.step); }, {1, 2}},
      {"removes itself",
       [&](world_t &w) {
         // Breaks the promise in the second run: even a listener left in place has to be gone
         // afterwards, so event 2 fires nothing.
         w.step.script = [](BaseListener *self) { simulator.removeListener(self); };
         simulator.addListener(&w.step);
       },
       {1, 2}},
      {"counter 2", [&](world_t &w) {
         w.step.script = readd;
         // Fires at events 2 and 4; event 5 leaves a count that has begun but not run out.
         w.step.setCounter(2);
         simulator.addListener(&w.step);
       },
       {1, 2, 3, 4, 5}},
      {"the last listener has no buffer",
       [&](world_t &w) {
         w.step.script = readd;
         simulator.addListener(&w.step);
         // The trap listener matches none of the events and appears in neither printed buffer, yet
         // it is last in the general list and moves when step leaves.
         simulator.addListener(&w.trap);
       },
       {1, 2, 3}},
      {"one listener of each kind by turns, another kind last",
       [&](world_t &w) {
         // Instructions fire step and writes fire access, so each kind's buffer has to follow
         // moves caused by the other kind.
         w.step.script = readd;
         w.access.script = readd;
         simulator.addListener(&w.step);
         simulator.addListener(&w.access);
         simulator.addListener(&w.trap);
       },
       {1, -0x10, -0x14, 2, 3, -0x40}},
      {"instructions and accesses by turns",
       [&](world_t &w) {
         // A write at 0x40 fires both access and watch, and twice in a row, so both must be back
         // in time. At 0x44 only access fires. at5 keeps the empty script and leaves after event
         // 5.
         w.step.script = readd;
         w.access.script = readd;
         w.watch.script = readd;
         simulator.addListener(&w.access);
         simulator.addListener(&w.step);
         simulator.addListener(&w.watch);
         simulator.addListener(&w.at5);
       },
       {1, -0x10, 2, 3, -0x40, -0x40, 5, 6, -0x44, 7}},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.name);
    // got[0] collects the plain run and got[1] the run with the promise, one entry for each event.
    std::vector<std::string> got[2];
    for (int promise = 0; promise < 2; ++promise) {
      world_t w;
      c.arm(w);
      // Set on all six, also on those whose script does not keep the promise, before the first
      // event is delivered.
      for (BaseListener *l : w.all()) l->setAddsItselfAgain(promise != 0);
      for (int e : c.events) {
        if (e > 0)
          simulator.onBreakpoint(nullptr, static_cast<address_t>(e), 0);
        else
          simulator.onMemoryAccess(nullptr, static_cast<address_t>(-e), 0, 4, true, 1, 0);
        std::string fired;
        for (const std::string &n : w.log) fired += n + " ";
        // Emptied for each event, so an entry names only the listeners fired by its own event.
        w.log.clear();
        got[promise].push_back(fired + ": " + w.lists());
      }
      EXPECT_TRUE(simulator.getListenerManager().getFireList().empty());
      simulator.clearListeners(nullptr);
    }
    // Equal entries mean that the promise changed neither the firings nor their order, nor any
    // index. The trace names the case when they differ.
    EXPECT_EQ(got[0], got[1]);
  }
}

TEST(ControllerTest, ParentOfAnAddedListener) {
  ScriptFlow other([] { return true; });
  BPSingleListener li(1);
  li.setParent(&other);
  simulator.addListener(&li);  // from the emulator's coroutine: kept
  EXPECT_EQ(li.getParent(), &other);
  simulator.removeListener(&li);
  ExperimentFlow *seen = nullptr;
  ScriptFlow flow([&] {
    simulator.addListener(&li);  // from a flow: that flow
    // Recorded inside the flow, because the listener is taken out again before the flow ends.
    seen = li.getParent();
    simulator.removeListener(&li);
    return true;
  });
  // The flow never waits, so it has run to its end when this returns.
  simulator.addFlow(&flow);
  EXPECT_EQ(seen, &flow);
}

// onAddition() is the listener's own say in being registered; false turns the addition down.
class RefusingListener : public GuestListener {
 public:
  bool onAddition() override { return false; }
};

TEST(ControllerTest, ListenerRefusingItsAdditionIsNotLeftRegistered) {
  RefusingListener li;
  EXPECT_FALSE(simulator.addListener(&li));
  // Being turned down must leave neither a location in the listener nor an entry in the list.
  EXPECT_EQ(li.getLocation(), INVALID_INDEX);
  EXPECT_EQ(simulator.getListenerManager().size(), 0u);
}

// The counter tells on which match to fire, and there is no match number zero. setCounter()
// accepts the value; it is the addition that ends the process.
TEST(ControllerDeathTest, AddingAListenerWithCounterZeroFails) {
  GuestListener li;
  li.setCounter(0);
  EXPECT_DEATH(simulator.addListener(&li), "FATAL ERROR: Listener counter has already been zero!");
}

}  // namespace
