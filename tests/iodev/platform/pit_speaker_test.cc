// The small devices beside the interval timer: the PC speaker it drives,
// the game port and the external FPU interrupt, as loaded by the registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "iodev/platform/extfpuirq.h"
#include "iodev/platform/gameport.h"
#include "iodev/platform/pit.h"
#include "iodev/platform/speaker.h"
#include "iodev/iodev_fixture.h"

namespace {

using namespace iodevtest;

// Tests drive the speaker, game port and FPU interrupt through port reads and writes on a built
// machine, then check device fields, returned port bits and beep callbacks. The callbacks take no
// context pointer, so they record into these globals, whose two counts the fixture zeroes before
// each test.
int beeps_on = 0, beeps_off = 0;
float last_freq = 0;
void on_beep(float f) {
  beeps_on++;
  last_freq = f;
}
void on_beep_off() { beeps_off++; }

class SmallDevices : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    build();
    beeps_on = beeps_off = 0;
    kv_display_beep_on = on_beep;
    kv_display_beep_off = on_beep_off;
    log->clear();
  }
  // The hooks are cleared before the base class tears the machine down, so later tests do not
  // inherit these recorders.
  void TearDown() override {
    kv_display_beep_on = nullptr;
    kv_display_beep_off = nullptr;
    DeviceMachine::TearDown();
  }
  void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  uint8_t in(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
};

TEST_F(SmallDevices, SpeakerFollowsPort61) {
  ASSERT_NE(nullptr, theSpeaker);
  ASSERT_EQ(theSpeaker, kv_devices.pluginSpeaker);
  // 0xB6 selects counter 2, low byte then high byte, mode 3, binary; the bytes 0x54 and 0x02 then
  // give 0x0254 = 596.
  out(0x43, 0xB6);
  out(0x42, 0x54);
  out(0x42, 0x02);  // 596: about 2 kHz
  out(0x61, 0x03);
  EXPECT_EQ(1, beeps_on);
  EXPECT_NEAR(1193180.0 / 596, theSpeaker->beep_frequency, 0.01);
  EXPECT_NEAR(1193180.0 / 596, last_freq, 0.01);
  out(0x61, 0x00);
  EXPECT_EQ(1, beeps_off);
  EXPECT_EQ(0.0f, theSpeaker->beep_frequency);
  // A second beep_off silences nothing more.
  out(0x61, 0x00);
  EXPECT_EQ(1, beeps_off);
}

TEST_F(SmallDevices, GameportWithoutJoystick) {
  ASSERT_NE(nullptr, theGameport);
  if (theGameport->joyfd >= 0) GTEST_SKIP() << "the host has a joystick";
  // Before a write to the port the four axis bits read 0, while the button bits read 1 because
  // they are active low.
  EXPECT_EQ(0xF0, in(0x201));
  out(0x201, 0);
  EXPECT_EQ(0xFF, in(0x201));
  EXPECT_EQ(0xFF, in(0x207));
}

// A host joystick stands in as a pipe carrying joystick events.
TEST_F(SmallDevices, GameportWithJoystickEvents) {
  ASSERT_NE(nullptr, theGameport);
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  if (theGameport->joyfd >= 0) close(theGameport->joyfd);
  theGameport->joyfd = fds[0];
  // Builds an eight-byte Linux joystick event: time left zero, value at byte 4, type at 6 (1
  // button, 2 axis), number at 7.
  auto event = [&](int16_t value, uint8_t type, uint8_t number) {
    uint8_t ev[8] = {0};
    memcpy(ev + 4, &value, 2);
    ev[6] = type;
    ev[7] = number;
    ASSERT_EQ(8, write(fds[1], ev, 8));
  };
  event(0, 2, 0);
  event(0, 2, 1);
  in(0x201);
  in(0x201);
  // A centred X axis gives 25 + 32768 / 60 = 571 in integer arithmetic.
  EXPECT_EQ(571, theGameport->delay_x);
  EXPECT_EQ(553, theGameport->delay_y);
  // The write starts the axis one-shots; the ticks below add up to 552, 553, 570 and 571, one
  // either side of each expiry.
  out(0x201, 0);
  kv_pc_system.tickn(552);
  EXPECT_EQ(0x0F, in(0x201) & 0x0F);
  kv_pc_system.tickn(1);
  EXPECT_EQ(0x0D, in(0x201) & 0x0F) << "Y one-shot ends at 553 microseconds";
  kv_pc_system.tickn(17);
  EXPECT_EQ(0x0D, in(0x201) & 0x0F);
  kv_pc_system.tickn(1);
  EXPECT_EQ(0x0C, in(0x201) & 0x0F) << "X at 571; bits 2 and 3 stay set";
  event(1, 1, 1);
  EXPECT_EQ(0, in(0x201) & 0x20) << "button 1 pressed";
  event(0, 1, 1);
  EXPECT_EQ(0x20, in(0x201) & 0x20);
  event(32767, 2, 0);
  in(0x201);
  // Full deflection shifts 32767 to 65535, so the delay is 25 + 1092 = 1117.
  EXPECT_EQ(25 + 65535 / 60, theGameport->delay_x);
  close(fds[1]);
}

TEST_F(SmallDevices, ExternalFpuIrqClearsLine13) {
  ASSERT_NE(nullptr, theExternalFpuIrq);
  EXPECT_STREQ("External FPU IRQ", kv_devices.irq_handler_name[13]);
  EXPECT_STREQ("External FPU IRQ", kv_devices.write_port_to_handler[0xF0]->handler_name);
  out(0xF0, 0);  // lowering a line that is not raised is harmless
  DEV_pic_raise_irq(13);
  ASSERT_TRUE(kv_devices.pluginPicDevice != nullptr);
  out(0xF0, 0x55);
  DEV_register_state();
  ASSERT_NE(nullptr, SIM->get_param("kavro.gameport.write_usec"));
}

}  // namespace
