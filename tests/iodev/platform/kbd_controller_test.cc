// The 8042 controller through its ports: a firmware's initialisation with
// status polling between timer ticks, the controller commands, the output
// buffer with its queue, interrupts, A20 and reset, misuse, and the saved
// state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/keymap.h"
#include "iodev/kbd_fixture.h"
#include "support/kv_test_support.h"

namespace {

using namespace kbdtest;

// Set once any test in this process sent 0xAA: the controller's first-self-
// test flag lives as long as the process.
bool self_test_seen = false;

class Kbd : public KbdMachine {
 protected:
  void self_test() {
    self_test_seen = true;
    cmd(0xAA);
  }
  // The next byte, waiting for the line to be raised before it is read:
  // raised within one period of the byte's arrival, lowered by the read.
  got_t next_with_irq(unsigned irq) {
    int64_t arrived = wait_outb();
    EXPECT_GE(arrived, 0) << "no byte arrived";
    size_t before = pic.raised(irq);
    for (uint32_t i = 0; i <= PERIOD && pic.raised(irq) == before; i++) ticks(1);
    EXPECT_EQ(before + 1, pic.raised(irq)) << "IRQ " << irq << " not raised";
    if (pic.raised(irq) > before) {
      EXPECT_GT(pic.last_raise(irq), (uint64_t)arrived);
      EXPECT_LE(pic.last_raise(irq), (uint64_t)arrived + PERIOD);
    }
    uint8_t st = status();
    uint8_t b = in(0x60);
    EXPECT_FALSE(pic.events.back().raise) << "the read lowers the line";
    EXPECT_EQ(irq, pic.events.back().irq);
    return {b, st};
  }
};

TEST_F(Kbd, FirmwareInitialisation) {
  start();
  EXPECT_EQ(0x10 | 0x08, status()) << "keyl and c_d after power-up";
  while (status() & 0x01) in(0x60);
  cmd(0xAD);
  cmd(0xA7);
  EXPECT_EQ(0u, K().s.kbd_controller.kbd_clock_enabled);
  self_test();
  got_t g = next_with_irq(1);
  EXPECT_EQ(0x55, g.byte);
  EXPECT_EQ(0x04, g.status & 0x04) << "system flag";
  EXPECT_EQ(0x01, g.status & 0x21);
  cmd(0xAB);
  g = next_with_irq(1);
  EXPECT_EQ(0x00, g.byte);
  EXPECT_EQ(0x01, g.status & 0x21);

  // Keyboard commands: every answer paced through the keyboard's ring, at
  // most one byte per timer period. The first byte re-enables the
  // keyboard interface.
  struct step_t {
    std::vector<uint8_t> send;
    std::vector<uint8_t> answer;
  } steps[] = {{{0xFF}, {0xFA, 0xAA}}, {{0xF5}, {0xFA}}, {{0xF0, 0x02}, {0xFA, 0xFA}},
               {{0xF4}, {0xFA}}};
  for (const step_t &st : steps) {
    std::vector<uint8_t> got;
    int64_t last = -1;
    for (uint8_t b : st.send) out(0x60, b);
    for (size_t i = 0; i < st.answer.size(); i++) {
      int64_t t = wait_outb();
      ASSERT_GE(t, 0) << hex(st.send);
      if (last >= 0) {
        EXPECT_GE(t - last, (int64_t)PERIOD) << hex(st.send);
      }
      g = next_with_irq(1);
      EXPECT_EQ(0x01, g.status & 0x21);
      got.push_back(g.byte);
      last = t;
    }
    EXPECT_EQ(hex(st.answer), hex(got)) << "after " << hex(st.send);
    EXPECT_LT(wait_outb(3), 0) << "nothing more after " << hex(st.send);
  }
  EXPECT_EQ(1u, K().s.kbd_controller.kbd_clock_enabled);
  EXPECT_EQ(1, K().s.kbd_controller.current_scancodes_set);

  cmd(0x60, 0x61);
  EXPECT_EQ(0, status() & 0x04) << "command byte bit 2 cleared the system flag";
  cmd(0x20);
  g = next_with_irq(1);
  EXPECT_EQ(0x61, g.byte);

  // A key: translated to set 1, with its interrupt.
  K().gen_scancode(KV_KEY_A);
  g = next_with_irq(1);
  EXPECT_EQ(0x1E, g.byte);

  // With allow_irq1 clear the byte arrives but the line stays low.
  cmd(0x60, 0x60);
  size_t raised = pic.raised(1);
  out(0x60, 0xEE);
  K().gen_scancode(KV_KEY_A | KV_KEY_RELEASED);
  std::vector<got_t> rest = drain();
  EXPECT_EQ("EE 9E", hex(bytes(rest)));
  for (auto &r : rest) EXPECT_EQ(0x01, r.status & 0x01);
  ticks(3 * PERIOD);
  EXPECT_EQ(raised, pic.raised(1));
}

TEST_F(Kbd, ControllerAnswersQueueBehindTheOutputBuffer) {
  start();
  // The second answer is queued and delivered on the mouse side.
  cmd(0xC0);
  cmd(0xCA);
  EXPECT_EQ(1u, K().s.controller_Qsize);
  EXPECT_EQ(0x01, status() & 0x21);
  EXPECT_EQ(0x80, in(0x60));
  EXPECT_EQ(0x21, status() & 0x21);
  EXPECT_EQ(0x01, in(0x60));
  EXPECT_EQ(0, status() & 0x01);
  // Nothing waits: the previous keyboard byte again, no delivery.
  EXPECT_EQ(0x80, in(0x60));
  EXPECT_TRUE(log->has("read from port 60h with outb empty"));

  // A queue that would pass five entries: reported, nothing stored beyond.
  cmd(0xC0);
  for (int i = 0; i < 6; i++) cmd(0xCA);
  EXPECT_EQ(5u, K().s.controller_Qsize);
  EXPECT_EQ(1u, log->count("controller_enq(): controller_Q full!"));
  std::vector<got_t> all = drain();
  EXPECT_EQ("80 01 01 01 01 01", hex(bytes(all)));

  // 0x20, 0xA9, 0xAB, 0xC0 and 0xD0 answer nothing while a byte waits.
  cmd(0xCA);
  for (uint8_t c : {0x20, 0xA9, 0xAB, 0xC0, 0xD0}) cmd(c);
  EXPECT_EQ(0u, K().s.controller_Qsize);
  EXPECT_TRUE(log->has("kbd: OUTB set and command 0x20 encountered"));
  EXPECT_TRUE(log->has("kbd: OUTB set and command 0xd0 encountered"));
  EXPECT_EQ("01", hex(bytes(drain())));

  // 0xD0: the output port with A20 and the pending requests.
  cmd(0xD0);
  EXPECT_EQ(0x03, in(0x60)) << "A20 on, no reset, nothing requested";
  kv_pc_system.set_enable_a20(0);
  cmd(0xD0);
  EXPECT_EQ(0x01, in(0x60));
}

TEST_F(Kbd, SelfTestFlagIsProcessWide) {
  start();
  if (!self_test_seen) {
    // The first self test of the run answers even over a waiting byte.
    cmd(0xCA);
    cmd(0xCA);
    self_test();
    EXPECT_EQ(0u, K().s.controller_Qsize);
    EXPECT_EQ("55", hex(bytes(drain())));
  } else {
    self_test();
    EXPECT_EQ("55", hex(bytes(drain())));
  }
  // A later one over a waiting byte answers nothing.
  cmd(0xCA);
  self_test();
  EXPECT_TRUE(log->has("kbd: OUTB set and command 0xaa encountered"));
  EXPECT_EQ("01", hex(bytes(drain())));
}

TEST_F(Kbd, OutputPortA20AndReset) {
  start();
  ASSERT_TRUE(kv_pc_system.get_enable_a20());
  cmd(0xD1, 0x01);
  EXPECT_FALSE(kv_pc_system.get_enable_a20());
  EXPECT_EQ(0, fake_cpu.resets);
  cmd(0xDF);
  EXPECT_TRUE(kv_pc_system.get_enable_a20());
  cmd(0xDD);
  EXPECT_FALSE(kv_pc_system.get_enable_a20());
  cmd(0xD1, 0x03);
  EXPECT_TRUE(kv_pc_system.get_enable_a20());
  EXPECT_EQ(0, fake_cpu.resets);
  cmd(0xD1, 0x00);
  EXPECT_EQ(1, fake_cpu.resets);
  EXPECT_TRUE(log->has("write output port : processor reset requested!"));
  cmd(0xFE);
  EXPECT_EQ(2, fake_cpu.resets);
  EXPECT_TRUE(log->has("io write 0x64: command 0xfe: reset cpu"));
  for (int i = 0; i < 50; i++) cmd(0xFE);
  EXPECT_EQ(52, fake_cpu.resets);
  EXPECT_EQ(0, status() & 0x01);
}

TEST_F(Kbd, WriteOutputBufferEchoes) {
  start();
  cmd(0xA8);
  struct {
    uint8_t command, value, aux;
    unsigned irq;
  } cases[] = {{0xD2, 0x12, 0x00, 1}, {0xD3, 0x5A, 0x20, 12}};
  for (auto &c : cases) {
    cmd(c.command, c.value);
    EXPECT_EQ(0x01 | c.aux, status() & 0x21);
    size_t before = pic.raised(c.irq);
    ticks(PERIOD);
    EXPECT_EQ(before + 1, pic.raised(c.irq));
    EXPECT_EQ(c.value, in(0x60));
    EXPECT_FALSE(pic.events.back().raise);
    EXPECT_EQ(c.irq, pic.events.back().irq);
  }
  // Without allow_irq12 the mouse-side byte raises nothing.
  cmd(0x60, 0x41);
  size_t raised = pic.raised(12);
  cmd(0xD3, 0x33);
  ticks(2 * PERIOD);
  EXPECT_EQ(raised, pic.raised(12));
  EXPECT_EQ(0x21, status() & 0x21);
  EXPECT_EQ(0x33, in(0x60));
}

TEST_F(Kbd, CommandByteAndInterfaces) {
  start();
  cmd(0x20);
  EXPECT_EQ(0x63, in(0x60)) << "power-up: translate, mouse off, both IRQs";
  cmd(0xAD);
  cmd(0xA8);
  cmd(0x20);
  EXPECT_EQ(0x53, in(0x60));
  // A byte for the keyboard turns its interface back on.
  out(0x60, 0xF4);
  EXPECT_EQ(1u, K().s.kbd_controller.kbd_clock_enabled);
  EXPECT_EQ("FA", hex(bytes(drain())));
  cmd(0x60, 0x30);
  EXPECT_TRUE(log->has("keyboard: scan convert turned off"));
  EXPECT_EQ(0u, K().s.kbd_controller.kbd_clock_enabled);
  EXPECT_EQ(0u, K().s.kbd_controller.aux_clock_enabled);
  EXPECT_EQ(0u, K().s.kbd_controller.scancodes_translate);
  cmd(0x20);
  EXPECT_EQ(0x30, in(0x60));
  // Unknown and useless commands, controller mode.
  cmd(0x12);
  EXPECT_TRUE(log->has("unsupported io write to keyboard port 64, value = 12"));
  cmd(0xF3);
  EXPECT_TRUE(log->has("io write to port 64h, useless command f3"));
  cmd(0xCA);
  EXPECT_EQ(0x01, in(0x60));
  cmd(0xCB, 0x01);
  EXPECT_TRUE(log->has("write keyboard controller mode with value 01h"));
  EXPECT_EQ(0, status() & 0x08) << "last write went to 0x60";
}

TEST_F(Kbd, StatusReadClearsTimeout) {
  set_num("keyboard_mouse.mouse.type", KV_MOUSE_TYPE_NONE);
  start();
  cmd(0xA8);
  mouse_cmd(0xF4);
  EXPECT_EQ(0x40, status() & 0x40);
  EXPECT_EQ(0, status() & 0x40);
  EXPECT_EQ(0xFE, in(0x60));
  mouse_cmd(0xFF);
  EXPECT_EQ(0x61, status() & 0x61);
  EXPECT_EQ(0xFE, in(0x60));
  // Other commands without a mouse get no answer at all.
  mouse_cmd(0x12);
  EXPECT_EQ(0, status() & 0x01);
}

// Any byte sequence on the two ports: rings and queue stay inside their
// sizes, every delivered byte comes from a full output buffer, and the
// machine runs on.
TEST_F(Kbd, ByteStormsStayInBounds) {
  set_num("keyboard_mouse.mouse.type", KV_MOUSE_TYPE_IMPS2);
  start();
  srand(12345);
  auto &c = K().s.kbd_controller;
  unsigned delivered = 0;
  for (int i = 0; i < 20000; i++) {
    int r = rand() % 16;
    uint8_t v = (uint8_t)rand();
    if (r < 4) {
      out(0x64, v);
    } else if (r < 9) {
      out(0x60, v);
    } else if (r < 11) {
      cmd(0xD4, v);
    } else if (r < 13) {
      delivered += c.outb;
      in(0x60);
    } else if (r == 13) {
      K().gen_scancode((uint32_t)(rand() % 130) | (rand() % 2 ? KV_KEY_RELEASED : 0));
    } else if (r == 14) {
      K().mouse_motion(rand() % 2001 - 1000, rand() % 2001 - 1000, rand() % 5 - 2, rand() % 8);
    } else {
      ticks((uint32_t)(rand() % (3 * PERIOD)));
    }
    ASSERT_LE(K().s.controller_Qsize, (uint32_t)KV_KBD_CONTROLLER_QSIZE);
    ASSERT_GE(K().s.kbd_internal_buffer.num_elements, 0);
    ASSERT_LE(K().s.kbd_internal_buffer.num_elements, KV_KBD_ELEMENTS);
    ASSERT_GE(K().s.mouse_internal_buffer.num_elements, 0);
    ASSERT_LE(K().s.mouse_internal_buffer.num_elements, KV_MOUSE_BUFF_SIZE);
    ASSERT_LT(K().s.kbd_controller.current_scancodes_set, 3);
    if (!c.outb) {
      ASSERT_EQ(0u, K().s.controller_Qsize) << "queued bytes behind an empty buffer";
    }
    if (i % 1000 == 0) log->clear();
  }
  EXPECT_GT(delivered, 100u);
}

TEST_F(Kbd, StateListSavedAndRestoredMidSequence) {
  start();
  cmd(0xA8);
  mouse_cmd(0xF4);
  EXPECT_EQ("FA", hex(bytes(drain())));
  // A keyboard byte in the output buffer, a controller answer queued behind
  // it, and a mouse packet of which one byte was already read.
  K().mouse_motion(20, 8, 0, 1);
  ASSERT_EQ(0x09, next().byte);
  K().gen_scancode(KV_KEY_B);
  K().gen_scancode(KV_KEY_B | KV_KEY_RELEASED);
  ASSERT_GE(wait_outb(), 0);
  cmd(0xD3, 0x5A);
  out(0x60, 0xED);
  ASSERT_EQ(1u, K().s.controller_Qsize);
  ASSERT_EQ(2, K().s.mouse_internal_buffer.num_elements);

  DEV_register_state();
  kv_list_c *list = (kv_list_c *)SIM->get_param("kavro.keyboard");
  ASSERT_NE(nullptr, list);
  EXPECT_STREQ("Keyboard State", list->get_title()->getptr());
  const char *order[] = {"controller", "mouse", "kbd_internal_buffer", "mouse_internal_buffer",
                         "controller_Q", "controller_Qsize", "controller_Qsource"};
  ASSERT_EQ(7, list->get_size());
  for (int i = 0; i < 7; i++) EXPECT_STREQ(order[i], list->get(i)->get_name());
  EXPECT_NE(nullptr, SIM->get_param("kavro.keyboard.mouse_internal_buffer.buffer.47"));
  EXPECT_NE(nullptr, SIM->get_param("kavro.keyboard.controller.bat_in_progress"));
  std::string folder = kvtest::make_temp_dir("kbd_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();

  std::vector<got_t> before = drain();
  ASSERT_GE(before.size(), 6u);
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  std::vector<got_t> after = drain();
  EXPECT_EQ(hex(bytes(before)), hex(bytes(after)));
  EXPECT_TRUE(before == after) << "same status with every byte";
  // The key's make code, the queued answer on the mouse side, the ACK of
  // 0xED ahead of the key's break code, then the rest of the packet.
  EXPECT_EQ("30 5A FA B0 0A 04", hex(bytes(after)));
}

// A damaged folder: ring positions, the queue size and the scan code set
// outside their ranges are brought back before anything uses them.
TEST_F(Kbd, RestoredPositionsOutOfRangeAreRefused) {
  start();
  DEV_register_state();
  std::string folder = kvtest::make_temp_dir("kbd_bad_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  std::string text = kvtest::read_file(folder + "/keyboard");
  auto damage = [&text](const std::string &from, const std::string &to, int nth) {
    size_t p = std::string::npos;
    for (int i = 0; i <= nth; i++) p = text.find(from, p == std::string::npos ? 0 : p + 1);
    ASSERT_NE(std::string::npos, p) << from;
    text.replace(p, from.size(), to);
  };
  damage("num_elements = 0", "num_elements = 1000", 0);
  damage("head = 0", "head = -7", 1);
  damage("controller_Qsize = 0", "controller_Qsize = 77", 0);
  damage("current_scancodes_set = 1", "current_scancodes_set = 9", 0);
  kvtest::write_file(folder + "/keyboard", text);
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  ASSERT_EQ(77u, K().s.controller_Qsize) << "the damaged value was read";
  DEV_after_restore_state();
  EXPECT_EQ(0, K().s.kbd_internal_buffer.num_elements);
  EXPECT_EQ(0, K().s.mouse_internal_buffer.head);
  EXPECT_EQ(0u, K().s.controller_Qsize);
  EXPECT_EQ(1, K().s.kbd_controller.current_scancodes_set);
  EXPECT_TRUE(log->has("restored controller_Qsize 77 out of range"));
  EXPECT_TRUE(log->has("restored mouse_internal_buffer.head -7 out of range"));
  K().gen_scancode(KV_KEY_A);
  EXPECT_EQ("1E", hex(bytes(drain())));
}

TEST_F(Kbd, InitClaimsAndSettings) {
  set_num("keyboard_mouse.keyboard.serial_delay", 1000);
  start();
  EXPECT_STREQ("8042 Keyboard controller", kv_devices.irq_handler_name[1]);
  EXPECT_STREQ("8042 Keyboard controller (PS/2 mouse)", kv_devices.irq_handler_name[12]);
  EXPECT_STREQ("8042 Keyboard controller", kv_pc_system.get_timer_id(K().timer_handle));
  EXPECT_EQ(1000u, kv_pc_system.timer[K().timer_handle].period);
  EXPECT_EQ(0x04u, DEV_cmos_get_reg(0x14) & 0x04);
  EXPECT_EQ(1000u, K().pastedelay);
  EXPECT_EQ(theKeyboard, kv_devices.kv_mouse[0].dev) << "PS/2 mouse is the default mouse";
  // Paste delay changed at run time.
  SIM->get_param_num("keyboard_mouse.keyboard.paste_delay")->set(5000);
  EXPECT_EQ(50u, K().pastedelay);
  EXPECT_TRUE(log->has("will paste characters every 50 keyboard ticks"));
  EXPECT_EQ(1, SIM->get_param_num("keyboard_mouse.keyboard.paste_delay")->get_runtime_param());
  // Only byte accesses reach the controller.
  EXPECT_EQ(0xFFFFu, kv_devices.inp(0x64, 2));
}

TEST_F(Kbd, NoMouseNoDefaultMouse) {
  set_num("keyboard_mouse.mouse.type", KV_MOUSE_TYPE_SERIAL);
  start();
  EXPECT_EQ(nullptr, kv_devices.kv_mouse[0].dev);
}

}  // namespace
