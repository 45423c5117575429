// The virtual timer on emulated time (exact firing, re-arming, slot reuse,
// long jumps), its real-time mode, and the slowdown timer.
#include <gtest/gtest.h>

#include "iodev/iodev_fixture.h"
#include "iodev/platform/slowdown_timer.h"
#include "iodev/platform/virt_timer.h"
#include "osdep.h"

namespace {

using namespace iodevtest;

struct fired_t {
  std::vector<uint64_t> at;  // timers' clock during each callback
};
fired_t fa, fb;
void on_fire(void *p) { ((fired_t *)p)->at.push_back(kv_virt_timer.current_timers_time); }

// The virtual timer on a fresh timer service, ips 1,000,000 (1 tick = 1 us).
class VirtTimer : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    kv_virt_timer.setup();
    fa = fired_t();
    fb = fired_t();
  }
  void TearDown() override {
    kv_virt_timer.setup();
    DeviceMachine::TearDown();
  }
  uint64_t system_timer_due() {
    const kv_timer_t &t = kv_pc_system.timer[kv_virt_timer.system_timer_id];
    return t.active ? t.timeToFire - kv_pc_system.time_ticks() : 0;
  }
};

TEST_F(VirtTimer, FiresExactlyOnEmulatedTime) {
  kv_virt_timer.init();
  EXPECT_STREQ("Virtual Timer", kv_pc_system.get_timer_id(kv_virt_timer.system_timer_id));
  EXPECT_STREQ("Null Timer", kv_virt_timer.timer[0].id);
  int t = kv_virt_timer.register_timer(&fa, on_fire, 100, 0, 0, "pit");
  ASSERT_EQ(1, t);
  kv_virt_timer.activate_timer(t, 100, 0);
  kv_pc_system.tickn(99);
  EXPECT_TRUE(fa.at.empty());
  kv_pc_system.tickn(1);
  ASSERT_EQ(1u, fa.at.size());
  EXPECT_EQ(100u, fa.at[0]);
  EXPECT_FALSE(kv_virt_timer.timer[t].active);
  // The next event is the Null Timer's; the system timer runs 2 us short.
  kv_virt_timer.activate_timer(t, 50, 0);
  kv_virt_timer.time_usec();
  EXPECT_EQ(48u, system_timer_due());
  kv_virt_timer.activate_timer(t, 2, 0);
  kv_virt_timer.time_usec();
  EXPECT_EQ(1u, system_timer_due());
}

TEST_F(VirtTimer, ContinuousTimerAfterALongJump) {
  kv_virt_timer.init();
  int a = kv_virt_timer.register_timer(&fa, on_fire, 30, 1, 1, "a");
  int b = kv_virt_timer.register_timer(&fb, on_fire, 70, 1, 1, "b");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  kv_pc_system.tickn(1000);
  kv_virt_timer.time_usec();
  EXPECT_EQ(1000u, kv_virt_timer.current_timers_time);
  ASSERT_EQ(33u, fa.at.size());
  for (size_t i = 0; i < fa.at.size(); i++) EXPECT_EQ(30 * (i + 1), fa.at[i]);
  ASSERT_EQ(14u, fb.at.size());
  EXPECT_EQ(980u, fb.at.back());
}

TEST_F(VirtTimer, SlotsAreReusedAndActiveTimersStay) {
  int a = kv_virt_timer.register_timer(&fa, on_fire, 10, 0, 1, "a");
  int b = kv_virt_timer.register_timer(&fb, on_fire, 10, 0, 0, "b");
  EXPECT_EQ(2u, kv_virt_timer.numTimers);
  EXPECT_FALSE(kv_virt_timer.unregisterTimer(a));
  EXPECT_TRUE(log->has("unregisterTimer: timer 'a' is still active!"));
  kv_virt_timer.deactivate_timer(a);
  EXPECT_TRUE(kv_virt_timer.unregisterTimer(a));
  EXPECT_EQ(2u, kv_virt_timer.numTimers);
  EXPECT_EQ(a, kv_virt_timer.register_timer(&fa, on_fire, 10, 0, 0, "c"));
  EXPECT_TRUE(kv_virt_timer.unregisterTimer(b));
  EXPECT_EQ(1u, kv_virt_timer.numTimers);
}

TEST_F(VirtTimer, RealTimeModeNeverRunsAheadOfTheHost) {
  set_num("clock_cmos.clock_sync", 1);
  // The host time is counted from before the timer takes its own reference,
  // so a host that stalls this process in between cannot make it look ahead.
  uint64_t start = kv_get_realtime64_usec();
  kv_virt_timer.init();
  EXPECT_TRUE(kv_virt_timer.virtual_timers_realtime);
  EXPECT_TRUE(log->has("using 'realtime pit' synchronization method"));
  // Ten emulated seconds in a moment of host time.
  for (int i = 0; i < 100; i++) {
    kv_pc_system.tickn(100000);
    kv_virt_timer.time_usec();
  }
  uint64_t host = kv_get_realtime64_usec() - start;
  EXPECT_LE(kv_virt_timer.current_virtual_time, host + 1000);
  EXPECT_GT(kv_virt_timer.usec_per_second, 1000000u);  // the estimate grew
}

int sleeps = 0;
uint64_t fake_seconds = 1000;
uint64_t host_seconds() { return fake_seconds; }
void host_sleep(uint64_t usec) {
  EXPECT_EQ(1000u, usec);
  sleeps++;
}

class SlowdownTimer : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    kv_slowdown_timer.exit();
    kv_slowdown_host_seconds = host_seconds;
    kv_slowdown_host_sleep = host_sleep;
    sleeps = 0;
    fake_seconds = 1000;
  }
  void TearDown() override {
    kv_slowdown_timer.exit();
    DeviceMachine::TearDown();
  }
  unsigned used_timers() { return kv_pc_system.numTimers; }
};

TEST_F(SlowdownTimer, InactiveWithoutSlowdownSync) {
  for (int sync : {0, 1}) {
    set_num("clock_cmos.clock_sync", sync);
    unsigned before = used_timers();
    kv_slowdown_timer.init();
    EXPECT_EQ(KV_NULL_TIMER_HANDLE, kv_slowdown_timer.s.timer_handle);
    EXPECT_EQ(before, used_timers());
  }
  kv_pc_system.tickn(5000000);
  EXPECT_EQ(0, sleeps);
}

TEST_F(SlowdownTimer, SleepsOnceMoreThanASecondAhead) {
  set_num("clock_cmos.clock_sync", 2);
  kv_slowdown_timer.init();
  EXPECT_TRUE(log->has("using 'slowdown' timer synchronization method"));
  ASSERT_NE(KV_NULL_TIMER_HANDLE, kv_slowdown_timer.s.timer_handle);
  // The host clock stands still: each run grants 1000 us; the 1001st run is
  // the first whose allowance is more than a second ahead.
  for (int i = 0; i < 1000; i++) kv_slowdown_timer.handle_timer();
  EXPECT_EQ(0, sleeps);
  kv_slowdown_timer.handle_timer();
  EXPECT_EQ(1, sleeps);
  // A host second later the allowance is within a second again.
  fake_seconds += 2;
  kv_slowdown_timer.handle_timer();
  EXPECT_EQ(1, sleeps);
  kv_slowdown_timer.after_restore_state();
  EXPECT_EQ(kv_pc_system.time_usec(), kv_slowdown_timer.s.start_emulated_time);
}

}  // namespace
