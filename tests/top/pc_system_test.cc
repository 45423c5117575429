// The timer service (tick-driven scenarios, microseconds, slot handling),
// A20 and reset with the processor and registry links, the saved-state list,
// and the device-model list with its plugin services.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "kv_main.h"
#include "pc_system.h"
#include "plugin.h"
#include "tests/memory/log_capture.h"

namespace {

// ------------------------------------------------------------ the fixture

struct firing_t {
  uint64_t tick;
  std::string name;
  bool operator==(const firing_t &o) const { return tick == o.tick && name == o.name; }
};
// Failed comparisons of `fired` print through this as name@tick, so a one-shot due at 5 reads A@5.
std::ostream &operator<<(std::ostream &os, const firing_t &f) {
  return os << f.name << "@" << f.tick;
}

// These two grow together, one entry per record() call, so entry i of one belongs to entry i of
// the other. SetUp empties both.
std::vector<firing_t> fired;
std::vector<unsigned> triggered_seen;

// What a timer's callback does besides recording itself.
enum action_t { A_NONE, A_REARM, A_DEACTIVATE_OTHER, A_REGISTER_NEW };

// The timer service gets this object's address as the callback argument, so it must stay in place
// while its timer can fire. slot is known only after registration, and the actions that use a slot
// rely on it being filled by then.
struct test_timer_t {
  std::string name;
  action_t action = A_NONE;
  uint64_t arg = 0;             // ticks for A_REARM and A_REGISTER_NEW
  // The timer that A_DEACTIVATE_OTHER stops or A_REGISTER_NEW registers. Both actions dereference
  // it, so it must be set for them.
  test_timer_t *other = nullptr;
  int slot = -1;
};

// The callback shared by the recording timers: it notes the firing first and then acts, so the log
// holds the tick and slot as they were before the action touched the timer service.
void record(void *p) {
  test_timer_t *t = (test_timer_t *)p;
  fired.push_back({kv_pc_system.time_ticks(), t->name});
  // Read while the callback runs, since the value is back at 0 once the clock call has returned.
  triggered_seen.push_back(kv_pc_system.triggeredTimer);
  switch (t->action) {
    case A_REARM:
      kv_pc_system.activate_timer_ticks(t->slot, t->arg, false);
      break;
    case A_DEACTIVATE_OTHER:
      kv_pc_system.deactivate_timer(t->other->slot);
      break;
    case A_REGISTER_NEW:
      // The new slot is stored in the other timer so that the later check of triggered_seen can
      // match it. With arg 2 and a call at tick 10, the new one-shot is due at tick 12.
      t->other->slot = kv_pc_system.register_timer_ticks(t->other, record, t->arg, false, true,
                                                         t->other->name.c_str());
      break;
    case A_NONE:
      break;
  }
}

// The link structures take plain function pointers without a context argument, so the fakes below
// leave their results in these variables.
int cpu_resets[2];
unsigned last_reset_type, registry_reset_type;
int tlb_flushes, async_events, registry_resets;
bool intr_level;

void fake_reset(unsigned type) {
  cpu_resets[0]++;
  last_reset_type = type;
}
void fake_flush() { tlb_flushes++; }
void fake_async() { async_events++; }
void fake_set_intr(bool v) { intr_level = v; }
void fake_registry_reset(unsigned type) {
  registry_resets++;
  registry_reset_type = type;
}

// Walks from the highest slot down to 1 and leaves slot 0 alone: with numTimers at 6 it visits 5,
// 4, 3, 2, 1, and with 0 or 1 it does nothing. Each timer is deactivated first because
// unregisterTimer refuses an active one.
void clear_timers() {
  for (unsigned i = kv_pc_system.numTimers; i-- > 1;) {
    kv_pc_system.deactivate_timer(i);
    kv_pc_system.unregisterTimer(i);
  }
}

class PcSystemTest : public ::testing::Test {
 protected:
  // Also called by TimerScenarios before each scenario, so it must work on a fixture already in
  // use. At 1000000 instructions per second one tick is one microsecond.
  void SetUp() override {
    clear_timers();
    kv_pc_system.initialize(1000000);
    fired.clear();
    triggered_seen.clear();
    tlb_flushes = async_events = registry_resets = 0;
    cpu_resets[0] = 0;
    // Zeroing the whole structure leaves every link not set below null.
    kv_cpu_links_t cpu = {};
    cpu.reset = fake_reset;
    cpu.tlb_flush = fake_flush;
    cpu.signal_async_event = fake_async;
    cpu.set_INTR = fake_set_intr;
    kv_set_cpu_links(&cpu);
    kv_registry_links_t reg = {};
    reg.reset = fake_registry_reset;
    kv_set_registry_links(&reg);
    // The old capture must be destroyed before the new one is built. With only the second reset,
    // the new object would be constructed while the old one still existed, and the old destructor
    // would run last.
    log.reset();
    log.reset(new kv_log_capture_c(&kv_pc_system));
  }
  // The timers go first, since they hold addresses of objects local to the finished test. A20 is
  // set after the fakes are unlinked, so this call does not reach fake_flush.
  void TearDown() override {
    clear_timers();
    log.reset();
    kv_set_cpu_links(nullptr);
    kv_set_registry_links(nullptr);
    kv_pc_system.set_enable_a20(1);
  }
  std::unique_ptr<kv_log_capture_c> log;
};

// ------------------------------------------------------- timer scenarios

struct setup_t {
  const char *name;
  uint64_t ticks;
  bool continuous, active;
  action_t action;
  uint64_t arg;
  // -1 means none and leaves test_timer_t::other null.
  int other;          // index into the scenario's timers
  bool late = false;  // registered by another timer's callback, not up front
};

// An action from outside at a given tick (after that tick's events).
enum outside_t { O_NONE, O_DEACTIVATE, O_ACTIVATE_USEC0 };
// Steps must be sorted by tick, and each tick must be one at which a clock call ends: with step 7
// that is 7, 14 or 21. A step at another tick is never reached and holds back those after it.
struct outside_step_t {
  uint64_t at;
  outside_t what;
  int timer;
};

struct scenario_t {
  const char *name;
  std::vector<setup_t> timers;
  std::vector<outside_step_t> steps;
  uint64_t run;   // ticks to run
  uint32_t step;  // ticks per clock call (1: tick1, else tickn)
  std::vector<firing_t> want;
};

const std::vector<scenario_t> &scenarios() {
  static const std::vector<scenario_t> s = {
      {"one-shot fires once", {{"A", 5, false, true, A_NONE, 0, -1}}, {}, 20, 1, {{5, "A"}}},
      {"continuous fires every period",
       {{"B", 4, true, true, A_NONE, 0, -1}},
       {},
       20,
       1,
       {{4, "B"}, {8, "B"}, {12, "B"}, {16, "B"}, {20, "B"}}},
      {"continuous under tickn(7)",
       {{"B", 4, true, true, A_NONE, 0, -1}},
       {},
       21,
       7,
       {{4, "B"}, {8, "B"}, {12, "B"}, {16, "B"}, {20, "B"}}},
      {"zero ticks fire after one", {{"C", 0, false, true, A_NONE, 0, -1}}, {}, 5, 1, {{1, "C"}}},
      {"same tick fires in slot order",
       {{"D", 6, true, true, A_NONE, 0, -1}, {"E", 3, true, true, A_NONE, 0, -1}},
       {},
       12,
       1,
       {{3, "E"}, {6, "D"}, {6, "E"}, {9, "E"}, {12, "D"}, {12, "E"}}},
      {"inactive timer never fires", {{"F", 2, true, false, A_NONE, 0, -1}}, {}, 10, 1, {}},
      {"re-arming inside the callback",
       {{"G", 3, false, true, A_REARM, 5, -1}},
       {},
       18,
       1,
       {{3, "G"}, {8, "G"}, {13, "G"}, {18, "G"}}},
      {"disarmed by an earlier slot still fires that pass",
       {{"H", 5, true, true, A_DEACTIVATE_OTHER, 0, 1}, {"I", 5, true, true, A_NONE, 0, -1}},
       {},
       15,
       1,
       {{5, "H"}, {5, "I"}, {10, "H"}, {15, "H"}}},
      {"timer registered inside a callback shortens the countdown",
       {{"J", 10, false, true, A_REGISTER_NEW, 2, 1}, {"K", 0, false, false, A_NONE, 0, -1, true}},
       {},
       20,
       1,
       {{10, "J"}, {12, "K"}}},
      {"activate with 0 microseconds keeps the old period",
       {{"L", 4, false, true, A_NONE, 0, -1}},
       {{6, O_ACTIVATE_USEC0, 0}},
       20,
       1,
       {{4, "L"}, {10, "L"}}},
      {"deactivated from outside",
       {{"M", 3, true, true, A_NONE, 0, -1}},
       {{7, O_DEACTIVATE, 0}},
       20,
       1,
       {{3, "M"}, {6, "M"}}},
  };
  return s;
}

TEST_F(PcSystemTest, TimerScenarios) {
  for (const scenario_t &sc : scenarios()) {
    SCOPED_TRACE(sc.name);
    // gtest has run SetUp only once for the whole test. Every scenario needs the tick count back
    // at 0 and empty records.
    SetUp();
    // Sized in full before an address is taken: growing the vector later would move the timers and
    // leave the other pointers and callback arguments dangling.
    std::vector<test_timer_t> timers(sc.timers.size());
    for (size_t i = 0; i < sc.timers.size(); i++) {
      const setup_t &st = sc.timers[i];
      test_timer_t &t = timers[i];
      t.name = st.name;
      t.action = st.action;
      t.arg = st.arg;
      if (st.other >= 0) t.other = &timers[st.other];
    }
    for (size_t i = 0; i < sc.timers.size(); i++) {
      const setup_t &st = sc.timers[i];
      // A late timer keeps slot -1 until the callback of another timer registers it.
      if (st.late) continue;
      // Registration follows the table order, so the earlier entry gets the lower slot. The
      // same-tick cases depend on that: D comes before E at tick 6, although E has the shorter
      // period.
      timers[i].slot = kv_pc_system.register_timer_ticks(&timers[i], record, st.ticks,
                                                         st.continuous, st.active, st.name);
      ASSERT_GE(timers[i].slot, 1);
    }
    size_t next_step = 0;
    for (uint64_t now = 0; now < sc.run;) {
      uint32_t n = sc.step;
      // Shortens the last call so that the run ends exactly at sc.run: 20 ticks in steps of 7
      // would be 7, 7 and 6.
      if (now + n > sc.run) n = (uint32_t)(sc.run - now);
      if (n == 1)
        kv_pc_system.tick1();
      else
        kv_pc_system.tickn(n);
      now += n;
      ASSERT_EQ(kv_pc_system.time_ticks(), now);
      // Runs after the clock call, so the timers due at this tick have already fired. The loop
      // takes several steps set for the same tick.
      while (next_step < sc.steps.size() && sc.steps[next_step].at == now) {
        const outside_step_t &o = sc.steps[next_step++];
        if (o.what == O_DEACTIVATE) kv_pc_system.deactivate_timer(timers[o.timer].slot);
        if (o.what == O_ACTIVATE_USEC0) kv_pc_system.activate_timer(timers[o.timer].slot, 0, false);
      }
    }
    EXPECT_EQ(fired, sc.want);
    // Has to stop the test on a mismatch, because the loop below indexes both vectors with one
    // counter.
    ASSERT_EQ(triggered_seen.size(), fired.size());
    for (size_t i = 0; i < fired.size(); i++) {
      for (auto &t : timers) {
        // Names are unique within a scenario, so the name finds the one timer whose slot must have
        // been current.
        if (t.name == fired[i].name) {
          EXPECT_EQ(triggered_seen[i], (unsigned)t.slot);
        }
      }
    }
    // 0 means that no callback is running; the registered timers have slots from 1 up.
    EXPECT_EQ(kv_pc_system.triggeredTimer, 0u);
  }
}

TEST_F(PcSystemTest, OneShotStaysRegisteredButInactive) {
  test_timer_t t;
  t.name = "once";
  int slot = kv_pc_system.register_timer_ticks(&t, record, 2, false, true, "once");
  // Five ticks cover two periods of 2, so a timer that wrongly repeated would have fired at 2 and
  // again at 4.
  kv_pc_system.tickn(5);
  EXPECT_EQ(fired.size(), 1u);
  EXPECT_EQ(kv_pc_system.timer[slot].inUse, 1u);
  EXPECT_EQ(kv_pc_system.timer[slot].active, 0u);
}

TEST_F(PcSystemTest, BenchmarkTimerSetsTheKillRequest) {
  // Cleared here and at the end because it is a global that initialize is not relied on to reset,
  // unlike kill_kavro_request.
  kv_user_quit = 0;
  kv_pc_system.register_timer_ticks(&kv_pc_system, kv_pc_system_c::benchmarkTimer, 50, false,
                                    true, "benchmark.timer");
  // Stops one tick short of the 50, so the next tick1 pins the exact tick of the request.
  kv_pc_system.tickn(49);
  EXPECT_EQ(kv_pc_system.kill_kavro_request, 0u);
  kv_pc_system.tick1();
  EXPECT_EQ(kv_pc_system.kill_kavro_request, 1u);
  EXPECT_EQ(kv_user_quit, 1);
  kv_pc_system.initialize(1000000);
  EXPECT_EQ(kv_pc_system.kill_kavro_request, 0u);
  kv_user_quit = 0;
}

TEST_F(PcSystemTest, MicrosecondsFollowTheConfiguredIps) {
  kv_pc_system.initialize(4000000);
  test_timer_t t;
  int slot = kv_pc_system.register_timer(&t, record, 100, true, false, "usec");
  // 4000000 instructions per second make 4 ticks a microsecond: 100 microseconds are 400 ticks,
  // and the 25 below are 100.
  EXPECT_EQ(kv_pc_system.timer[slot].period, 400u);
  kv_pc_system.activate_timer(slot, 25, true);
  EXPECT_EQ(kv_pc_system.timer[slot].period, 100u);
  // 4002 ticks are 1000.5 microseconds, and time_usec drops the fraction.
  kv_pc_system.tickn(4002);
  EXPECT_EQ(kv_pc_system.time_usec(), 1000u);
  uint64_t a = kv_pc_system.time_usec_sequential();
  uint64_t b = kv_pc_system.time_usec_sequential();
  // Repeated calls within one microsecond still rise: 1000 + 1, then 1000 + 2. Once time moves on
  // the extra count starts over, so after 4042 ticks the answer is 1010 + 1.
  EXPECT_EQ(a, 1001u);
  EXPECT_EQ(b, a + 1);
  kv_pc_system.tickn(40);  // 10 microseconds later
  EXPECT_EQ(kv_pc_system.time_usec_sequential(), 1011u);
}

TEST_F(PcSystemTest, FreedSlotsAreReusedAndTheTableNeverOverflows) {
  test_timer_t t[5];
  int slot[5];
  for (int i = 0; i < 5; i++) slot[i] = kv_pc_system.register_timer_ticks(&t[i], record, 100, true, true, "x");
  EXPECT_EQ(slot[0], 1);
  // Five timers in slots 1 to 5, and slot 0 counts too.
  EXPECT_EQ(kv_pc_system.numTimers, 6u);

  EXPECT_FALSE(kv_pc_system.unregisterTimer(slot[2]));
  EXPECT_TRUE(log->has(">>PANIC<< unregisterTimer: timer 'x' is still active!"));
  kv_pc_system.deactivate_timer(slot[2]);
  EXPECT_TRUE(kv_pc_system.unregisterTimer(slot[2]));
  // The gap left in the middle is filled before the table grows, so the handle is the old one and
  // not 6.
  EXPECT_EQ(kv_pc_system.register_timer_ticks(&t[2], record, 100, true, true, "again"), slot[2]);
  kv_pc_system.deactivate_timer(slot[4]);
  EXPECT_TRUE(kv_pc_system.unregisterTimer(slot[4]));
  // Freeing the highest slot in use lowers the count from 6 to 5.
  EXPECT_EQ(kv_pc_system.numTimers, 5u);

  std::string long_id(40, 'i');
  int last = 0;
  // The bound of 80 ends the loop even if the table never reports that it is full. The timers are
  // inactive, so sharing t[0] among them causes no firing.
  for (int i = 0; i < 80 && last != KV_NULL_TIMER_HANDLE; i++)
    last = kv_pc_system.register_timer_ticks(&t[0], record, 1000, false, false, long_id.c_str());
  EXPECT_EQ(last, KV_NULL_TIMER_HANDLE);
  EXPECT_EQ(kv_pc_system.numTimers, (unsigned)KV_MAX_TIMERS);
  // The 40-character name is cut to 31, which leaves the end of the string its place.
  EXPECT_EQ(std::string(kv_pc_system.timer[KV_MAX_TIMERS - 1].id), std::string(31, 'i'));
  kv_pc_system.activate_timer(KV_NULL_TIMER_HANDLE, 10, false);  // ignored, not a slot
  kv_pc_system.deactivate_timer(KV_NULL_TIMER_HANDLE);
  EXPECT_FALSE(kv_pc_system.unregisterTimer(KV_NULL_TIMER_HANDLE));
}

// ------------------------------------------------------ A20, lines, reset

TEST_F(PcSystemTest, A20MaskAndTlbFlushOnlyOnChange) {
  // The single flush counted below also shows that A20 was on before this call, since setting the
  // same value again does not flush.
  kv_pc_system.set_enable_a20(0);
  // Only bit 20 is cleared, so address 0x123456 becomes 0x023456.
  EXPECT_EQ(kv_pc_system.a20_mask, 0xFFFFFFFFFFEFFFFFull);
  EXPECT_FALSE(kv_pc_system.get_enable_a20());
  EXPECT_EQ(tlb_flushes, 1);
  kv_pc_system.set_enable_a20(0);
  EXPECT_EQ(tlb_flushes, 1);

  // A hardware reset turns A20 on (one flush), resets the processor and the devices.
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  EXPECT_TRUE(log->has("kv_pc_system_c::Reset(HARDWARE) called"));
  EXPECT_EQ(kv_pc_system.a20_mask, ~0ull);
  EXPECT_EQ(tlb_flushes, 2);
  EXPECT_EQ(cpu_resets[0], 1);
  EXPECT_EQ(last_reset_type, (unsigned)KV_RESET_HARDWARE);
  EXPECT_EQ(registry_resets, 1);

  kv_pc_system.Reset(KV_RESET_HARDWARE);
  EXPECT_EQ(tlb_flushes, 2) << "A20 already on: no flush";

  kv_pc_system.Reset(KV_RESET_SOFTWARE);
  EXPECT_TRUE(log->has("kv_pc_system_c::Reset(SOFTWARE) called"));
  // Two hardware resets and this software one.
  EXPECT_EQ(cpu_resets[0], 3);
  EXPECT_EQ(last_reset_type, (unsigned)KV_RESET_SOFTWARE);
  EXPECT_EQ(registry_resets, 2) << "a software reset leaves the devices alone";
}

TEST_F(PcSystemTest, LinesReachTheProcessorAndPortsWithoutDevicesFloat) {
  kv_pc_system.set_HRQ(true);
  EXPECT_TRUE(kv_pc_system.get_HRQ());
  // Raising HRQ signals the processor once; dropping it adds no event, so the count stays at 1
  // below.
  EXPECT_EQ(async_events, 1);
  kv_pc_system.set_HRQ(false);
  EXPECT_EQ(async_events, 1);

  // The INTR line is logged only with this debug switch on, which is set just around the call so
  // that it does not affect other tests.
  kv_dbg.interrupts = 1;
  kv_pc_system.set_INTR(true);
  kv_dbg.interrupts = 0;
  EXPECT_TRUE(intr_level);
  EXPECT_TRUE(log->has("pc_system: Setting INTR=1 on bootstrap processor 0"));

  // The registry links hold no port handler here, so a read returns all ones in the width asked
  // for: 1, 2 or 4 bytes.
  EXPECT_EQ(kv_pc_system.inp(0x80, 1), 0xFFu);
  EXPECT_EQ(kv_pc_system.inp(0x80, 2), 0xFFFFu);
  EXPECT_EQ(kv_pc_system.inp(0x80, 4), 0xFFFFFFFFu);
  EXPECT_EQ(kv_pc_system.IAC(), 0);
}

// ------------------------------------------------------------ saved state

TEST_F(PcSystemTest, SavedStateListShadowsTheFields) {
  // The parameter tree must exist before register_state can add to it, and it is deleted at the
  // end of the test.
  kv_init_siminterface();
  SIM->init_save_restore();
  test_timer_t t;
  // A period of 77 and A20 off are values that can be recognised when they are read back through
  // the tree.
  int slot = kv_pc_system.register_timer_ticks(&t, record, 77, true, true, "saved");
  kv_pc_system.set_enable_a20(0);
  kv_pc_system.register_state();

  kv_list_c *list = (kv_list_c *)SIM->get_param("kavro.pc_system");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->get_title()->getptr(), "PC System State");
  const char *names[] = {"enable_a20", "a20_mask", "currCountdown", "currCountdownPeriod",
                         "ticksTotal", "lastTimeUsec", "usecSinceLast", "HRQ", "timer"};
  ASSERT_EQ(list->get_size(), 9);
  for (int i = 0; i < 9; i++) EXPECT_STREQ(list->get(i)->get_name(), names[i]);
  kv_list_c *timers = (kv_list_c *)list->get(8);
  // The nested list has one entry for each slot below numTimers, slot 0 included.
  EXPECT_EQ(timers->get_size(), (int)kv_pc_system.numTimers);

  kv_param_num_c *mask = SIM->get_param_num("kavro.pc_system.a20_mask");
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ((uint64_t)mask->get64(), 0xFFFFFFFFFFEFFFFFull);
  EXPECT_EQ(mask->get_base(), 16);
  // Entries are named by slot number, so slot 1 gives kavro.pc_system.timer.1.period.
  std::string period = "kavro.pc_system.timer." + std::to_string(slot) + ".period";
  kv_param_num_c *p = SIM->get_param_num(period.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->get64(), 77);
  // A restore writes the fields directly.
  p->set(123);
  // The parameter is tied to the field itself, so setting it changes the live timer without
  // another step.
  EXPECT_EQ(kv_pc_system.timer[slot].period, 123u);
  SIM->get_param_bool("kavro.pc_system.enable_a20")->set(1);
  EXPECT_EQ(kv_pc_system.enable_a20, 1u);
  kv_delete_siminterface();
}

// ------------------------------------------------------- device-model list

std::vector<std::string> calls;

// Logs each virtual call with the model's name, which shows order and target in one list. The
// optional flag outlives the object, so a test can see whether it was deleted without touching
// freed memory.
struct probe_model_c : kv_devmodel_c {
  explicit probe_model_c(const char *n, bool *gone = nullptr) : name(n), deleted(gone) {}
  ~probe_model_c() override {
    if (deleted) *deleted = true;
  }
  void init() override { calls.push_back(std::string("init ") + name); }
  void reset(unsigned type) override {
    calls.push_back(std::string("reset ") + name + " " + std::to_string(type));
  }
  void register_state() override { calls.push_back(std::string("state ") + name); }
  void after_restore_state() override { calls.push_back(std::string("after ") + name); }
  const char *name;
  bool *deleted;
};

TEST(DeviceModelList, OptionalModelsInOrderAndCoreOnesLeftOut) {
  kv_log_capture_c plog(pluginlog);
  calls.clear();
  // Starts from an empty list, whatever ran earlier in this process.
  kv_unload_plugins();
  bool core_gone = false, a_gone = false, b_gone = false;
  probe_model_c *core = new probe_model_c("core", &core_gone);
  pluginRegisterDeviceDevmodel(nullptr, PLUGTYPE_OPTIONAL, new probe_model_c("a", &a_gone), "a");
  // Registered between the two optional models, so a walk that stopped at a core model would miss
  // b.
  pluginRegisterDeviceDevmodel(nullptr, PLUGTYPE_CORE, core, "core");
  pluginRegisterDeviceDevmodel(nullptr, PLUGTYPE_OPTIONAL, new probe_model_c("b", &b_gone), "b");
  EXPECT_EQ(pluginDevicePresent("a"), 1);
  EXPECT_EQ(pluginDevicePresent("core"), 0);

  kv_init_plugins();
  kv_reset_plugins(KV_RESET_HARDWARE);
  kv_plugins_register_state();
  kv_plugins_after_restore_state();
  // Each pass goes through the whole list in registration order before the next starts; 11 is the
  // reset type handed on.
  std::vector<std::string> want = {"init a",  "init b",  "reset a 11", "reset b 11",
                                   "state a", "state b", "after a",    "after b"};
  EXPECT_EQ(calls, want);
  EXPECT_TRUE(plog.has("init_dev of 'a' plugin device by virtual method"));
  EXPECT_TRUE(plog.has("reset of 'b' plugin device by virtual method"));
  EXPECT_TRUE(plog.has("register state of 'a' plugin device by virtual method"));

  // Deletes the optional models and empties the list. The core model survives, so the test deletes
  // it itself.
  kv_unload_plugins();
  EXPECT_TRUE(a_gone && b_gone);
  EXPECT_FALSE(core_gone) << "core devices belong to the registry";
  EXPECT_EQ(devices, nullptr);
  delete core;

  // The next pass lists from the head again.
  calls.clear();
  pluginRegisterDeviceDevmodel(nullptr, PLUGTYPE_OPTIONAL, new probe_model_c("c"), "c");
  kv_init_plugins();
  EXPECT_EQ(calls, std::vector<std::string>{"init c"});
  kv_unload_plugins();
}

// The offset makes a forwarded call recognisable: IRQ 5 gives 105, while without links the answer
// is 0.
int fake_register_irq(unsigned irq, const char *) { return (int)irq + 100; }

using PluginServicesTest = PcSystemTest;

TEST_F(PluginServicesTest, ForwardToTheRegistryAndTheTimerService) {
  kv_log_capture_c plog(pluginlog);
  plugin_startup();
  // Replaces the links from SetUp with a set that holds only register_irq.
  kv_registry_links_t reg = {};
  reg.register_irq = fake_register_irq;
  kv_set_registry_links(&reg);
  EXPECT_EQ(pluginRegisterIRQ(5, "x"), 105);
  kv_set_registry_links(nullptr);
  EXPECT_EQ(pluginRegisterIRQ(5, "x"), 0);
  // Without registry links the result is 0, but the registration is still logged, with the address
  // as four hexadecimal digits.
  EXPECT_EQ(pluginRegisterIOReadHandler(nullptr, nullptr, 0x60, "kbd", 1), 0);
  EXPECT_TRUE(plog.has("plugin kbd registered I/O read  address at 0060"));
  pluginSetHRQ(1);
  EXPECT_EQ(pluginHRQ, 1u);

  // Two ticks a microsecond, so the plugin calls must convert: 10 microseconds become a period of
  // 20 ticks, and 5 become 10.
  kv_pc_system.initialize(2000000);
  test_timer_t t;
  t.name = "plugin";
  int id = pluginRegisterTimer(&t, record, 10, false, false, "plugin");
  EXPECT_EQ(kv_pc_system.timer[id].period, 20u);
  EXPECT_TRUE(plog.has("plugin plugin registered timer " + std::to_string(id)));
  pluginActivateTimer(id, 5, false);
  EXPECT_EQ(kv_pc_system.timer[id].period, 10u);
  EXPECT_EQ(kv_pc_system.timer[id].active, 1u);
  EXPECT_TRUE(plog.has("plugin activated timer " + std::to_string(id)));
}

}  // namespace
