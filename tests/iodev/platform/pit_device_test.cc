// The interval timer on its ports in a built machine: periodic IRQ 0 through
// the interrupt controllers against emulated time, port 0x61, the speaker
// gate, and the state list through a saved-state folder.
#include <gtest/gtest.h>

#include <string>

#include "iodev/platform/pit.h"
#include "iodev/platform/virt_timer.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

namespace {

using namespace iodevtest;

float beep_freq = -1;
int beep_offs = 0;
void on_beep(float f) { beep_freq = f; }
void on_beep_off() { beep_offs++; }

class PitDevice : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    build();
    ASSERT_NE(nullptr, thePit);
    ASSERT_EQ(thePit, kv_devices.pluginPitDevice);
    log->clear();
  }
  void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  uint8_t in(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  void program_pic() {
    const uint8_t seq[][2] = {{0x20, 0x11}, {0xA0, 0x11}, {0x21, 0x20}, {0xA1, 0x28}, {0x21, 0x04},
                              {0xA1, 0x02}, {0x21, 0x01}, {0xA1, 0x01}, {0x21, 0xFE}, {0xA1, 0xFF}};
    for (auto &w : seq) out(w[0], w[1]);
  }
  // Runs `usec` of emulated time in small steps, acknowledging every
  // interrupt as a processor would; returns the number taken on vector 0x20.
  int run_and_count(unsigned usec) {
    int n = 0;
    for (unsigned t = 0; t < usec; t += 5) {
      kv_pc_system.tickn(5);
      if (fake_cpu.level()) {
        fake_cpu.intr.push_back(0);
        if (DEV_pic_iac() == 0x20) n++;
        out(0x20, 0x20);
      }
    }
    return n;
  }
};

TEST_F(PitDevice, PortsAndLine) {
  EXPECT_STREQ("8254 PIT", kv_devices.read_port_to_handler[0x40]->handler_name);
  EXPECT_STREQ("8254 PIT", kv_devices.write_port_to_handler[0x61]->handler_name);
  EXPECT_STREQ("8254 PIT", kv_devices.irq_handler_name[0]);
  // Counter 0 starts in mode 4 with OUT high: nothing until programmed.
  program_pic();
  EXPECT_EQ(0, run_and_count(2000));
}

TEST_F(PitDevice, PeriodicIrq0CountsAgainstEmulatedTime) {
  struct rate_case {
    unsigned count;
    unsigned usec;
  };
  for (rate_case rc : {rate_case{1193, 50000}, rate_case{0, 400000}, rate_case{11932, 200000}}) {
    SCOPED_TRACE(rc.count);
    program_pic();
    out(0x43, 0x34);  // counter 0, LSB then MSB, mode 2
    out(0x40, (uint8_t)(rc.count & 0xFF));
    out(0x40, (uint8_t)(rc.count >> 8));
    uint64_t start = kv_virt_timer.time_usec();
    int n = run_and_count(rc.usec);
    uint64_t elapsed = kv_virt_timer.time_usec() - start;
    double want = (double)elapsed * KV_PIT_TICKS_PER_SECOND / 1e6 / (rc.count ? rc.count : 65536);
    EXPECT_NEAR(want, n, 1.0);
    EXPECT_GT(n, 0);
  }
}

int rises = 0;
void count_rises(unsigned v) {
  kv_pit_c::irq_handler(v);
  rises += v ? 1 : 0;
}

// A long pause clocks the counters by the whole time, stopping at each
// state change: every edge on line 0 is produced.
TEST_F(PitDevice, LongPauseProducesEveryEdge) {
  out(0x43, 0x34);
  out(0x40, 100);
  out(0x40, 0);
  thePit->s.timer.set_OUT_handler(0, count_rises);
  rises = 0;
  kv_virt_timer.deactivate_timer(thePit->s.timer_handle[0]);
  uint64_t start = kv_virt_timer.time_usec();
  kv_pc_system.tickn(10000);
  EXPECT_EQ(0, rises);
  in(0x40);
  uint64_t elapsed = kv_virt_timer.time_usec() - start;
  EXPECT_NEAR((double)elapsed * KV_PIT_TICKS_PER_SECOND / 1e6 / 100, rises, 1.0);
  // The timer is armed again for the next change.
  EXPECT_TRUE(kv_virt_timer.timer[thePit->s.timer_handle[0]].active);
}

TEST_F(PitDevice, SystemControlPort) {
  // The refresh bit follows virtual time in steps of 15 microseconds.
  for (int i = 0; i < 6; i++) {
    uint8_t v = in(0x61);
    EXPECT_EQ((kv_virt_timer.time_usec() / 15) & 1, (v >> 4) & 1u);
    kv_pc_system.tickn(15);
    EXPECT_NE(v & 0x10, in(0x61) & 0x10);
  }
  // The tone: counter 2 in mode 3, gate and data on, then off.
  kv_display_beep_on = on_beep;
  kv_display_beep_off = on_beep_off;
  out(0x43, 0xB6);
  out(0x42, 1193 & 0xFF);
  out(0x42, 1193 >> 8);
  out(0x61, 0x03);
  EXPECT_NEAR(1193180.0 / 1193, beep_freq, 0.01);
  EXPECT_EQ(0x03, in(0x61) & 0x03);
  kv_pc_system.tickn(300);
  bool seen[2] = {false, false};
  for (int i = 0; i < 400; i++) {
    kv_pc_system.tickn(1);
    seen[(in(0x61) >> 5) & 1] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1]) << "counter 2 OUT toggles in bit 5";
  out(0x61, 0x00);
  EXPECT_EQ(1, beep_offs);
  EXPECT_EQ(0x20, in(0x61) & 0x23) << "GATE low drives OUT high";
  kv_display_beep_on = nullptr;
  kv_display_beep_off = nullptr;
  EXPECT_EQ(1193, thePit->get_timer(2));
}

TEST_F(PitDevice, StateListSavedAndRestored) {
  out(0x43, 0x34);
  out(0x40, 0x34);
  out(0x40, 0x12);
  out(0x61, 0x02);
  kv_pc_system.tickn(777);
  in(0x40);
  DEV_register_state();
  kv_list_c *root = SIM->get_kavro_root();
  kv_list_c *pit = (kv_list_c *)SIM->get_param("pit", root);
  ASSERT_NE(nullptr, pit);
  EXPECT_STREQ("8254 PIT State", pit->get_title()->getptr());
  ASSERT_NE(nullptr, SIM->get_param("kavro.pit.counter.0.next_change_time"));
  ASSERT_NE(nullptr, SIM->get_param("kavro.pit.counter.2.GATE"));
  std::string folder = kvtest::make_temp_dir("pit_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  auto saved = thePit->s.timer.counter[0];
  uint64_t saved_usec = thePit->s.last_usec;
  thePit->s.timer.init();
  thePit->s.last_usec = 0;
  thePit->s.speaker_data_on = 0;
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  const auto &c = thePit->s.timer.counter[0];
  EXPECT_EQ(0x1234, c.inlatch);
  EXPECT_EQ(saved.count, c.count);
  EXPECT_EQ(saved.mode, c.mode);
  EXPECT_EQ(saved.next_change_time, c.next_change_time);
  EXPECT_EQ(saved.write_state, c.write_state);
  EXPECT_EQ(saved_usec, thePit->s.last_usec);
  EXPECT_EQ(1, thePit->s.speaker_data_on);
}

}  // namespace
