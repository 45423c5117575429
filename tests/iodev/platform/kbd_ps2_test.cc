// The PS/2 keyboard and mouse behind the controller: scan codes of the three
// sets with and without translation, the keyboard and mouse command sets,
// motion packets, wheel mode, and pasted text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/keymap.h"
#include "gui/nogui.h"
#include "iodev/kbd_fixture.h"
#include "support/kv_test_support.h"

namespace {

using namespace kbdtest;

// Turns a string such as "E0 F0 14" into its bytes. An empty string gives an empty vector, which
// stands for a key that sends nothing. Each byte must be written as two digits, because the
// pointer moves on by two without looking for the terminator.
std::vector<uint8_t> parse_hex(const char *s) {
  std::vector<uint8_t> v;
  for (const char *p = s; *p;) {
    if (*p == ' ') {
      p++;
      continue;
    }
    v.push_back((uint8_t)strtoul(std::string(p, 2).c_str(), nullptr, 16));
    p += 2;
  }
  return v;
}

// The controller's set-2 to set-1 translation, as the hardware documents it
// (0x80-0xFF map to themselves but for 0x83 and 0x84).
const uint8_t xlat_low[128] = {
    0xFF, 0x43, 0x41, 0x3F, 0x3D, 0x3B, 0x3C, 0x58, 0x64, 0x44, 0x42, 0x40, 0x3E, 0x0F, 0x29, 0x59,
    0x65, 0x38, 0x2A, 0x70, 0x1D, 0x10, 0x02, 0x5A, 0x66, 0x71, 0x2C, 0x1F, 0x1E, 0x11, 0x03, 0x5B,
    0x67, 0x2E, 0x2D, 0x20, 0x12, 0x05, 0x04, 0x5C, 0x68, 0x39, 0x2F, 0x21, 0x14, 0x13, 0x06, 0x5D,
    0x69, 0x31, 0x30, 0x23, 0x22, 0x15, 0x07, 0x5E, 0x6A, 0x72, 0x32, 0x24, 0x16, 0x08, 0x09, 0x5F,
    0x6B, 0x33, 0x25, 0x17, 0x18, 0x0B, 0x0A, 0x60, 0x6C, 0x34, 0x35, 0x26, 0x27, 0x19, 0x0C, 0x61,
    0x6D, 0x73, 0x28, 0x74, 0x1A, 0x0D, 0x62, 0x6E, 0x3A, 0x36, 0x1C, 0x1B, 0x75, 0x2B, 0x63, 0x76,
    0x55, 0x56, 0x77, 0x78, 0x79, 0x7A, 0x0E, 0x7B, 0x7C, 0x4F, 0x7D, 0x4B, 0x47, 0x7E, 0x7F, 0x6F,
    0x52, 0x53, 0x50, 0x4C, 0x4D, 0x48, 0x01, 0x45, 0x57, 0x4E, 0x51, 0x4A, 0x37, 0x49, 0x46, 0x54};

// What the guest receives with translation on: F0 is not sent but sets bit
// 7 of the next byte.
std::vector<uint8_t> translated(const std::vector<uint8_t> &raw) {
  std::vector<uint8_t> v;
  uint8_t escape = 0;
  // For "E0 F0 14", E0 passes unchanged, F0 only arms bit 7, and 14 becomes 1D | 80, so the result
  // is "E0 9D".
  for (uint8_t b : raw) {
    if (b == 0xF0) {
      escape = 0x80;
      continue;
    }
    uint8_t t = b < 0x80 ? xlat_low[b] : b == 0x83 ? 0x41 : b == 0x84 ? 0x54 : b;
    v.push_back((uint8_t)(t | escape));
    // The escape holds for one byte only; left set, it would turn the next make code into a break.
    escape = 0;
  }
  return v;
}

// The strings are indexed by set number minus one and hold the bytes before translation. An empty
// string means the key sends nothing there, as with the release of Pause in sets 1 and 2.
struct key_case_t {
  uint32_t key;
  const char *make[3];
  const char *brk[3];
};

// Make and break strings of sets 1, 2 and 3.
const key_case_t keys[] = {
    {KV_KEY_A, {"1E", "1C", "1C"}, {"9E", "F0 1C", "F0 1C"}},
    {KV_KEY_Z, {"2C", "1A", "1A"}, {"AC", "F0 1A", "F0 1A"}},
    {KV_KEY_SPACE, {"39", "29", "29"}, {"B9", "F0 29", "F0 29"}},
    {KV_KEY_ENTER, {"1C", "5A", "5A"}, {"9C", "F0 5A", "F0 5A"}},
    {KV_KEY_ESC, {"01", "76", "08"}, {"81", "F0 76", "F0 08"}},
    {KV_KEY_F1, {"3B", "05", "07"}, {"BB", "F0 05", "F0 07"}},
    {KV_KEY_F7, {"41", "83", "37"}, {"C1", "F0 83", "F0 37"}},
    {KV_KEY_CTRL_L, {"1D", "14", "11"}, {"9D", "F0 14", "F0 11"}},
    {KV_KEY_SHIFT_L, {"2A", "12", "12"}, {"AA", "F0 12", "F0 12"}},
    {KV_KEY_BACKSLASH, {"2B", "5D", "53"}, {"AB", "F0 5D", "F0 53"}},
    {KV_KEY_KP_MULTIPLY, {"37", "7C", "7E"}, {"B7", "F0 7C", "F0 7E"}},
    {KV_KEY_CTRL_R, {"E0 1D", "E0 14", "58"}, {"E0 9D", "E0 F0 14", "F0 58"}},
    {KV_KEY_ALT_R, {"E0 38", "E0 11", "39"}, {"E0 B8", "E0 F0 11", "F0 39"}},
    {KV_KEY_UP, {"E0 48", "E0 75", "63"}, {"E0 C8", "E0 F0 75", "F0 63"}},
    {KV_KEY_DELETE, {"E0 53", "E0 71", "64"}, {"E0 D3", "E0 F0 71", "F0 64"}},
    {KV_KEY_KP_DIVIDE, {"E0 35", "E0 4A", "77"}, {"E0 B5", "E0 F0 4A", "F0 77"}},
    {KV_KEY_WIN_L, {"E0 5B", "E0 1F", "8B"}, {"E0 DB", "E0 F0 1F", "F0 8B"}},
    {KV_KEY_ALT_SYSREQ, {"54", "84", "57"}, {"D4", "F0 84", "F0 57"}},
    {KV_KEY_PRINT,
     {"E0 2A E0 37", "E0 12 E0 7C", "57"},
     {"E0 B7 E0 AA", "E0 F0 7C E0 F0 12", "F0 57"}},
    {KV_KEY_PAUSE, {"E1 1D 45 E1 9D C5", "E1 14 77 E1 F0 14 F0 77", "62"}, {"", "", "F0 62"}},
    {KV_KEY_POWER_POWER, {"E0 5E", "E0 37", ""}, {"E0 DE", "E0 F0 37", ""}},
    {KV_KEY_POWER_WAKE, {"E0 63", "E0 5E", ""}, {"E0 E3", "E0 F0 5E", ""}},
};

// Sends commands to either device and returns the whole answer as a hex string, so that a test can
// compare a full exchange in one line.
class Ps2 : public KbdMachine {
 protected:
  // Scan code set and translation, through the keyboard and the command
  // byte; the answers are taken out of the ring.
  void select(int set, bool translate) {
    out(0x60, 0xF0);
    out(0x60, (uint8_t)set);
    // The two values differ only in bit 6, the translation bit of the controller's command byte.
    cmd(0x60, translate ? 0x43 : 0x03);
    // Without this the acknowledges of the set change would show up in front of the first scan
    // code a test takes from the ring.
    take_ring();
    // The device counts the sets from 0. A failed ASSERT leaves only this helper, and the calling
    // test runs on.
    ASSERT_EQ(set - 1, K().s.kbd_controller.current_scancodes_set);
  }
  // All bytes are written before anything is read, so the answers to a command and its parameter
  // come back together, as in "FA FA 02".
  std::string answer(std::initializer_list<uint8_t> send) {
    for (uint8_t b : send) out(0x60, b);
    return hex(bytes(drain()));
  }
  std::string mouse(std::initializer_list<uint8_t> send) {
    for (uint8_t b : send) mouse_cmd(b);
    return hex(bytes(drain()));
  }
  // Motion is ignored until reporting is switched on with 0xF4, so the motion tests call this
  // first. The acknowledge is drained here and leaves the mouse ring empty for them.
  void mouse_on() {
    cmd(0xA8);
    ASSERT_EQ("FA", mouse({0xF4}));
  }
};

TEST_F(Ps2, ScanCodesOfEverySetWithAndWithoutTranslation) {
  start();
  for (const key_case_t &k : keys) {
    // Translated set 2 is set 1: the table's own cross-check.
    ASSERT_EQ(hex(parse_hex(k.make[0])), hex(translated(parse_hex(k.make[1])))) << k.key;
    // Checking the table against itself first means that a later mismatch points at the device and
    // not at a mistyped row.
    ASSERT_EQ(hex(parse_hex(k.brk[0])), hex(translated(parse_hex(k.brk[1])))) << k.key;
  }
  for (int set = 1; set <= 3; set++) {
    for (bool translate : {false, true}) {
      select(set, translate);
      for (const key_case_t &k : keys) {
        std::vector<uint8_t> make = parse_hex(k.make[set - 1]);
        std::vector<uint8_t> brk = parse_hex(k.brk[set - 1]);
        // Translation applies to whichever set is selected, not just to set 2. Esc in set 3 is 08,
        // which translates to 64, and its release F0 08 becomes E4.
        if (translate) {
          make = translated(make);
          brk = translated(brk);
        }
        K().gen_scancode(k.key);
        // Taking the ring after every event also empties it, so the long Pause and Print sequences
        // never meet leftovers in the 16-byte ring.
        EXPECT_EQ(hex(make), hex(take_ring()))
            << kv_key_name((int)k.key) << " set " << set << " translate " << translate;
        K().gen_scancode(k.key | KV_KEY_RELEASED);
        EXPECT_EQ(hex(brk), hex(take_ring()))
            << kv_key_name((int)k.key) << " released, set " << set << " translate " << translate;
      }
    }
  }
  // The guest reads a translated break as one byte.
  select(2, true);
  K().gen_scancode(KV_KEY_A | KV_KEY_RELEASED);
  EXPECT_EQ("9E", hex(bytes(drain())));
}

TEST_F(Ps2, KeysThatSendNothing) {
  start();
  // KV_KEY_NBKEYS is the first value past the key table. A bad key number must be logged and
  // dropped both as a press and as a release, hence the count of 2.
  K().gen_scancode(KV_KEY_NBKEYS);
  K().gen_scancode(0xFF | KV_KEY_RELEASED);
  EXPECT_EQ(2u, log->count("has no scan code; dropped"));
  EXPECT_EQ("", hex(take_ring()));
  // Scanning disabled, then the keyboard interface disabled.
  EXPECT_EQ("FA", answer({0xF5}));
  K().gen_scancode(KV_KEY_A);
  EXPECT_EQ("", hex(take_ring()));
  // The key pressed while scanning was off is lost, not postponed: enabling it again yields the
  // acknowledge alone.
  EXPECT_EQ("FA", answer({0xF4}));
  cmd(0xAD);
  K().gen_scancode(KV_KEY_A);
  EXPECT_EQ("", hex(take_ring()));
  cmd(0xAE);
  K().gen_scancode(KV_KEY_A);
  // One 1E and not two: the press made while the interface was disabled was not queued.
  EXPECT_EQ("1E", hex(bytes(drain())));
}

TEST_F(Ps2, FullRingDropsTheSeventeenthByte) {
  start();
  select(2, false);
  // In untranslated set 2 each of these letters has a one-byte make code, so sixteen presses
  // without releases fill the ring exactly. No time passes between them, so nothing moves on to
  // the output buffer.
  for (uint32_t k = KV_KEY_A; k < KV_KEY_A + 16; k++) K().gen_scancode(k);
  EXPECT_EQ(16, K().s.kbd_internal_buffer.num_elements);
  K().gen_scancode(KV_KEY_Z);
  EXPECT_TRUE(log->has("internal keyboard buffer full, ignoring scancode.(1a)"));
  std::vector<uint8_t> ring = take_ring();
  ASSERT_EQ(16u, ring.size());
  EXPECT_EQ(0x1C, ring[0]);
  EXPECT_EQ(0x4D, ring[15]) << "KV_KEY_P, the 16th key";
}

TEST_F(Ps2, KeyboardCommands) {
  start();
  // Parameter 0 asks for the current set. The answer counts from 1, unlike the stored index.
  EXPECT_EQ("FA FA 02", answer({0xF0, 0x00}));
  EXPECT_EQ("FA FA", answer({0xF0, 0x03}));
  EXPECT_EQ("FA FA 03", answer({0xF0, 0x00}));
  // The command itself is acknowledged; only the parameter is refused, with FF.
  EXPECT_EQ("FA FF", answer({0xF0, 0x07}));
  EXPECT_TRUE(log->has("Received scancodes set out of range: 7"));
  EXPECT_EQ("FA", answer({0xF6})) << "power-up values again";
  EXPECT_EQ("FA FA 02", answer({0xF0, 0x00}));
  EXPECT_EQ("EE", answer({0xEE}));
  EXPECT_EQ("FA", answer({0x00}));
  EXPECT_EQ("FE", answer({0x12}));
  EXPECT_TRUE(log->has("kbd_ctrl_to_kbd(): got value of 0x12"));
  EXPECT_EQ("", answer({0xFE}));
  EXPECT_TRUE(log->has("got 0xFE (resend)"));
  EXPECT_EQ("FE", answer({0x05}));
  // Bit 2 of the status port is the system flag, which must read as set at this point.
  EXPECT_EQ(0x04, status() & 0x04);

  struct {
    uint8_t param;
    const char *delay;
    const char *rate;
  } typematic[] = {{0x00, "setting delay to 250 mS (unused)", "setting repeat rate to 30.0 cps"},
                   {0x7F, "setting delay to 1000 mS (unused)", "setting repeat rate to 2.0 cps"},
                   {0x2B, "setting delay to 500 mS (unused)", "setting repeat rate to 10.9 cps"}};
  // Bits 5 and 6 give the delay in steps of 250 ms, starting at 250, and the low five bits are the
  // rate code. 0x2B has delay code 1, so 500 ms, and rate code 0x0B, so 10.9 cps.
  for (auto &t : typematic) {
    // Cleared so that a match can only come from this parameter.
    log->clear();
    EXPECT_EQ("FA FA", answer({0xF3, t.param}));
    EXPECT_TRUE(log->has(t.delay)) << log->text();
    EXPECT_TRUE(log->has(t.rate)) << log->text();
    // The raw five-bit code is stored, not the characters per second.
    EXPECT_EQ(t.param & 0x1F, K().s.kbd_internal_buffer.repeat_rate);
  }
}

TEST_F(Ps2, IdentifyByKeyboardType) {
  start();
  struct {
    int type;
    bool translate;
    const char *answer;
  } cases[] = {{KV_KBD_XT_TYPE, true, ""},
               {KV_KBD_AT_TYPE, true, "FA"},
               {KV_KBD_MF_TYPE, true, "FA AB 41"},
               {KV_KBD_MF_TYPE, false, "FA AB 83"}};
  for (auto &c : cases) {
    // The type changes on the running machine, without a rebuild, so the expected answers need the
    // identify command to use the current setting. The second identity byte is translated like a
    // scan code: 83 arrives as 41.
    set_num("keyboard_mouse.keyboard.type", c.type);
    cmd(0x60, c.translate ? 0x43 : 0x03);
    EXPECT_EQ(c.answer, answer({0xF2})) << c.type << " " << c.translate;
  }
}

TEST_F(Ps2, ResetAnswerComesThroughADisabledInterface) {
  start();
  out(0x60, 0xFF);
  cmd(0xAD);
  // The self-test answer's first byte passes the disabled interface; the
  // rest waits for it to be enabled again.
  EXPECT_EQ("FA", hex(bytes(drain())));
  // This is the AA, still in the ring until the interface is enabled again.
  EXPECT_EQ(1, K().s.kbd_internal_buffer.num_elements);
  cmd(0xAE);
  EXPECT_EQ("AA", hex(bytes(drain())));
}

// An answer the keyboard puts straight into the output buffer lands ahead of
// the queued bytes when the buffer is still full: nothing is overwritten.
TEST_F(Ps2, ImmediateAnswerNeverOverwritesAnUnreadByte) {
  start();
  K().gen_scancode(KV_KEY_A);
  K().gen_scancode(KV_KEY_A | KV_KEY_RELEASED);
  // Moves the make code into the output buffer and leaves the break code 9E in the ring, which is
  // the state the next writes need.
  ASSERT_GE(wait_outb(), 0);
  ASSERT_EQ(0x1E, K().s.kbd_controller.kbd_output_buffer);
  out(0x60, 0xED);
  EXPECT_EQ(0x1E, K().s.kbd_controller.kbd_output_buffer);
  out(0x60, 0x05);  // the LED byte, ACKed through the ring
  out(0x60, 0x05);  // the 0xFE of 0x05, ahead of everything queued
  // After 1E in the buffer, the ring grows from "9E" to "FA 9E" by the 0xED answer, to "FA 9E FA"
  // by the LED byte, and to "FE FA 9E FA" by the refused second 0x05.
  EXPECT_EQ("1E FE FA 9E FA", hex(bytes(drain())));
  // With the buffer empty it goes there at once.
  out(0x60, 0xED);
  EXPECT_EQ(0x01, status() & 0x01);
  EXPECT_EQ(0xFA, in(0x60));
  // This 0x00 is the LED byte that the 0xED above is waiting for, not a command. Sending it leaves
  // no parameter pending.
  EXPECT_EQ("FA", answer({0x00}));
}

class led_gui_c : public kv_nogui_gui_c {
 public:
  void statusbar_setitem(int element, bool active, bool) override {
    // Only the three lock lights are recorded; the range check keeps any other status item from
    // writing outside the array.
    if (element >= 0 && element < 3) on[element] = active;
  }
  bool on[3] = {false, false, false};
};

TEST_F(Ps2, LedsOnTheStatusItems) {
  led_gui_c gui;
  struct display_guard_t {
    // The guard is declared after gui and so is destroyed before it: kv_gui never points at a dead
    // object, even when an ASSERT leaves the test early.
    ~display_guard_t() { kv_gui = nullptr; }
  } guard;
  kv_gui = &gui;
  start();
  EXPECT_STREQ("NUM", gui.get_statusitem_text(0));
  EXPECT_STREQ("CAPS", gui.get_statusitem_text(1));
  EXPECT_STREQ("SCRL", gui.get_statusitem_text(2));
  // In the LED byte bit 0 is Scroll Lock, bit 1 Num Lock and bit 2 Caps Lock, while the status
  // items run NUM, CAPS, SCRL. So 0x06 lights items 0 and 1, and 0x01 lights item 2.
  EXPECT_EQ("FA FA", answer({0xED, 0x06}));
  EXPECT_TRUE(gui.on[0]);
  EXPECT_TRUE(gui.on[1]);
  EXPECT_FALSE(gui.on[2]);
  EXPECT_EQ("FA FA", answer({0xED, 0x01}));
  EXPECT_FALSE(gui.on[0]);
  EXPECT_FALSE(gui.on[1]);
  EXPECT_TRUE(gui.on[2]);
  // Shown again after a restore.
  gui.on[2] = false;
  DEV_after_restore_state();
  EXPECT_TRUE(gui.on[2]);
  // The machine goes down while gui still exists, since the global display pointer refers to this
  // local object.
  teardown();
}

// ------------------------------------------------------------------ mouse

TEST_F(Ps2, MouseResetAnswersWithItsInterrupt) {
  start();
  cmd(0xA8);
  mouse_cmd(0xFF);
  for (uint8_t want : {0xFA, 0xAA, 0x00}) {
    ASSERT_GE(wait_outb(), 0);
    // Bit 0 says that a byte is waiting, bit 5 that it came from the mouse.
    EXPECT_EQ(0x21, status() & 0x21);
    size_t before = pic.raised(12);
    // The byte can be in the buffer before its interrupt is raised, so time advances one tick at a
    // time, for little more than one period, until the IRQ 12 count moves.
    for (uint32_t i = 0; i <= PERIOD && pic.raised(12) == before; i++) ticks(1);
    EXPECT_EQ(before + 1, pic.raised(12));
    EXPECT_EQ(want, in(0x60));
    // Reading port 0x60 must lower IRQ 12 again, or the next byte could not produce a fresh edge.
    EXPECT_FALSE(pic.events.back().raise);
    EXPECT_EQ(12u, pic.events.back().irq);
  }
  EXPECT_EQ(0, status() & 0x01);
  EXPECT_EQ(KV_MOUSE_MODE_RESET, K().s.mouse.mode);
  EXPECT_EQ(0u, pic.raised(1)) << "mouse bytes never raise IRQ 1";
}

TEST_F(Ps2, WheelModeOnlyOnAWheelMouse) {
  struct {
    int type;
    std::initializer_list<uint8_t> rates;
    const char *id;
    const char *packet;
  } cases[] = {
      {KV_MOUSE_TYPE_IMPS2, {200, 100, 80}, "FA 03", "28 05 FD FE"},
      {KV_MOUSE_TYPE_PS2, {200, 100, 80}, "FA 00", "28 05 FD"},
      {KV_MOUSE_TYPE_IMPS2, {200, 100, 60, 80}, "FA 00", "28 05 FD"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.type);
    teardown();
    set_num("keyboard_mouse.mouse.type", c.type);
    start();
    mouse_on();
    // Rates 200, 100, 80 in direct succession are the knock that turns on wheel mode. The third
    // case puts a 60 in between and must stay a plain mouse.
    for (uint8_t r : c.rates) EXPECT_EQ("FA FA", mouse({0xF3, r}));
    EXPECT_EQ(c.id, mouse({0xF2}));
    // x 10 and y -6 are halved to 05 and FD, and the wheel step 2 is sent negated as FE. The first
    // byte 28 is the always-set bit 3 plus bit 5, the sign of y.
    K().mouse_motion(10, -6, 2, 0);
    EXPECT_EQ(c.packet, hex(bytes(drain())));
  }
  // A reset leaves wheel mode.
  teardown();
  set_num("keyboard_mouse.mouse.type", KV_MOUSE_TYPE_IMPS2);
  start();
  mouse_on();
  for (uint8_t r : {200, 100, 80}) mouse({0xF3, r});
  EXPECT_EQ("FA AA 00", mouse({0xFF}));
  EXPECT_TRUE(log->has("wheel mouse mode disabled"));
  EXPECT_EQ("FA 00", mouse({0xF2}));
}

TEST_F(Ps2, FastMotionIsSentInChunks) {
  start();
  mouse_on();
  K().mouse_motion(600, 0, 0, 0);
  // Halved to 300, clamped to 255: 254 at once, the rest once the ring is
  // empty again.
  EXPECT_EQ(3, K().s.mouse_internal_buffer.num_elements);
  // The packets carry 254 and 1, together the clamped 255; the 45 counts above the clamp are gone.
  EXPECT_EQ("08 FE 00 08 01 00", hex(bytes(drain())));
  K().mouse_motion(-3, -1, 0, 0);
  EXPECT_EQ("38 FF FF", hex(bytes(drain()))) << "-3 halves to -1; -1 stays";
}

TEST_F(Ps2, ButtonChangeForcesAPacketWhileBytesWait) {
  start();
  mouse_on();
  K().mouse_motion(10, 0, 0, 0);
  // These counts are kept aside and leave with the button packet below, whose bytes "09 05 00"
  // hold both the left button and the held motion.
  K().mouse_motion(10, 0, 0, 0);
  EXPECT_EQ(3, K().s.mouse_internal_buffer.num_elements) << "motion only: held back";
  K().mouse_motion(0, 0, 0, 1);
  EXPECT_EQ(6, K().s.mouse_internal_buffer.num_elements);
  // Same button state and no movement: no packet is added.
  K().mouse_motion(0, 0, 0, 1);
  EXPECT_TRUE(log->has("Ignoring useless mouse_motion call:"));
  EXPECT_EQ("08 05 00 09 05 00", hex(bytes(drain())));
}

TEST_F(Ps2, PacketThatDoesNotFitIsDroppedWhole) {
  start();
  mouse_on();
  // The left button changes on every call, so each one forces a three-byte packet. Fifteen packets
  // make the 45 bytes expected below; the sixteenth is dropped as a whole, because a partial
  // packet would put the guest out of step.
  for (int i = 1; i <= 16; i++) K().mouse_motion(0, 0, 0, (unsigned)(i & 1));
  auto &m = K().s.mouse_internal_buffer;
  ASSERT_EQ(45, m.num_elements);
  // i / 3 + 1 is the number of the call that made the packet. Odd calls press the button, so the
  // packet at 0 starts with 09 and the one at 3 with 08.
  for (int i = 0; i < 45; i += 3) EXPECT_EQ(0x08 | ((i / 3 + 1) & 1), m.buffer[i]) << i;
  std::vector<got_t> all = drain();
  EXPECT_EQ(45u, all.size());
  for (auto &g : all) EXPECT_EQ(0x21, g.status & 0x21);
}

TEST_F(Ps2, MotionIgnoredInRemoteModeAndWhileDisabled) {
  start();
  cmd(0xA8);
  K().mouse_motion(10, 10, 0, 1);
  EXPECT_EQ(0, K().s.mouse_internal_buffer.num_elements) << "reporting off";
  mouse_on();
  EXPECT_EQ("FA", mouse({0xF0}));
  K().mouse_motion(10, 10, 0, 1);
  EXPECT_EQ(0, K().s.mouse_internal_buffer.num_elements) << "remote mode";
  // Read Data answers with a packet of the buttons.
  EXPECT_EQ("FA 08 00 00", mouse({0xEB}));
}

TEST_F(Ps2, WrapModeEchoes) {
  start();
  mouse_on();
  EXPECT_EQ("FA", mouse({0xEE}));
  EXPECT_EQ("12", mouse({0x12}));
  // Both bytes normally wait for a parameter. In wrap mode they are only echoed, and the check
  // below makes sure that no parameter is left pending.
  EXPECT_EQ("E8 F3", mouse({0xE8, 0xF3}));
  EXPECT_EQ(0, K().s.kbd_controller.expecting_mouse_parameter);
  EXPECT_EQ("FA", mouse({0xEC}));
  EXPECT_EQ(KV_MOUSE_MODE_RESET, K().s.mouse.mode) << "the mode before wrap mode";
  EXPECT_EQ("", mouse({0xEC})) << "0xEC outside wrap mode";
  EXPECT_EQ("FE", mouse({0x12}));
  EXPECT_TRUE(log->has("kbd_ctrl_to_mouse(): got value of 0x12"));
  // Gets no answer at all, not even the FE that 0x12 gets.
  EXPECT_EQ("", mouse({0xBB}));
}

TEST_F(Ps2, StatusRequestLayout) {
  start();
  cmd(0xA8);
  // The three bytes are status 0, resolution code 2 and a rate of 0x64, which is 100 reports per
  // second.
  EXPECT_EQ("FA 00 02 64", mouse({0xE9})) << "after power-up";
  struct {
    unsigned buttons;  // host: bit 0 left, bit 1 right, bit 2 middle
    uint8_t status;    // PS/2: bit 0 right, bit 1 middle, bit 2 left
  } cases[] = {{1, 0x04}, {2, 0x01}, {4, 0x02}, {7, 0x07}};
  for (auto &c : cases) {
    // 0xF6 restores the defaults, which include stream mode with reporting off, so 0xF4 has to
    // follow before a button can register.
    EXPECT_EQ("FA FA", mouse({0xF6, 0xF4}));
    K().mouse_motion(0, 0, 0, c.buttons);
    drain();
    // Remote mode comes after the button press because motion calls are ignored in it. The closing
    // 0xE8 takes its parameter, 0x03, from the next line.
    EXPECT_EQ("FA FA FA", mouse({0xF0, 0xE7, 0xE8}));
    EXPECT_EQ("FA FA FA", mouse({0x03, 0xF3, 0x28}));
    char want[32];
    // 0x40 is remote mode, 0x20 reporting enabled and 0x10 scaling 2:1. With the left button the
    // byte is 0x74.
    snprintf(want, sizeof want, "FA %02X 03 28", 0x40 | 0x20 | 0x10 | c.status);
    EXPECT_EQ(want, mouse({0xE9})) << c.buttons;
  }
  EXPECT_EQ("FA FA", mouse({0xE8, 0x05}));
  EXPECT_TRUE(log->has("mouse: unknown resolution 5"));
  // An unknown code is acknowledged but changes nothing: 8 counts per mm remain from code 3 in the
  // last pass of the loop.
  EXPECT_EQ(8, K().s.mouse.resolution_cpmm);
}

TEST_F(Ps2, HostMotionThroughTheRegistryOnceCaptured) {
  start();
  mouse_on();
  DEV_mouse_motion(20, 20, 0);
  EXPECT_EQ(0, K().s.mouse_internal_buffer.num_elements) << "not captured";
  SIM->get_param_bool("keyboard_mouse.mouse.enabled")->set(1);
  DEV_mouse_motion(20, 20, 0);
  EXPECT_EQ("08 0A 0A", hex(bytes(drain())));
  // Motion held back behind waiting bytes is flushed when capture ends.
  DEV_mouse_motion(4, 0, 0);
  DEV_mouse_motion(4, 0, 0);
  SIM->get_param_bool("keyboard_mouse.mouse.enabled")->set(0);
  // Checked before draining, since this shows that the end of capture itself flushed the held
  // counts.
  EXPECT_EQ(0, K().s.mouse.delayed_dx);
  EXPECT_EQ("08 02 00 08 02 00", hex(bytes(drain())));
}

// ------------------------------------------------------------------ paste

class Paste : public KbdMachine {
 protected:
  void SetUp() override {
    KbdMachine::SetUp();
    std::string dir = kvtest::make_temp_dir("kbd_paste");
    // The map has no entry for '?', which the paste test uses as a character that cannot be typed.
    kvtest::write_file(dir + "/test.map",
                       "KV_KEY_A 'a' HK_a\n"
                       "KV_KEY_A+KV_KEY_SHIFT_L 'A' HK_A\n"
                       "KV_KEY_B 'b' HK_b\n"
                       "KV_KEY_1+KV_KEY_SHIFT_L '!' HK_exclam\n"
                       "KV_KEY_SPACE space HK_space\n");
    ASSERT_EQ(0, kv_keymap.loadKeymap(nullptr, (dir + "/test.map").c_str()));
    set_num("keyboard_mouse.keyboard.paste_delay", 1000);  // every 10 periods
    start();
  }
  // The buffer is passed on with its length and no terminator. It is not freed here, because it
  // belongs to the keyboard from then on.
  void paste(const char *text) {
    size_t n = strlen(text);
    uint8_t *buf = new uint8_t[n];
    memcpy(buf, text, n);
    K().paste_bytes(buf, (int32_t)n);
  }
};

TEST_F(Paste, TypesWithModifiersAndPausesAtEightBytes) {
  paste("aA b!?");
  // 'a' 2 bytes, 'A' 4 with shift, ' ' 2: the ring holds 8, the rest waits.
  EXPECT_EQ(8, K().s.kbd_internal_buffer.num_elements);
  // Three characters have been taken from the text so far, and the buffer stays until the rest is
  // typed.
  EXPECT_EQ(3u, K().pastebuf_ptr);
  EXPECT_NE(nullptr, K().pastebuf);
  std::vector<got_t> got = drain(100, 12);
  // "2A 1E 9E AA" is the 'A': shift down, key down, key up, shift up. The '?' adds no bytes and
  // does not stop the paste.
  EXPECT_EQ("1E 9E 2A 1E 9E AA 39 B9 30 B0 2A 02 82 AA", hex(bytes(got)));
  EXPECT_TRUE(log->has("paste character 0x3f ignored"));
  EXPECT_EQ(nullptr, K().pastebuf);
}

TEST_F(Paste, RealKeyStopsIt) {
  paste("aaaaaaaaaaaa");
  // Four characters of two bytes each reach the pause at eight bytes. Those bytes are still
  // delivered after the stop; the other eight characters are not typed.
  EXPECT_EQ(4u, K().pastebuf_ptr);
  K().gen_scancode(KV_KEY_B);  // dropped, and ends the paste
  EXPECT_TRUE(K().stop_paste);
  std::vector<got_t> got = drain(100, 12);
  EXPECT_EQ("1E 9E 1E 9E 1E 9E 1E 9E", hex(bytes(got)));
  EXPECT_EQ(nullptr, K().pastebuf);
  // The flag is cleared along with the buffer, otherwise the next real key would not get through.
  EXPECT_FALSE(K().stop_paste);
  K().gen_scancode(KV_KEY_B);
  EXPECT_EQ("30", hex(bytes(drain())));
}

TEST_F(Paste, SecondPasteReportsTheLostCharactersAndResetStops) {
  paste("aaaaaaaaaa");
  paste("b");
  // Four of the ten characters were already in the ring, so six are lost. The bytes in the ring
  // still go out ahead of the new text.
  EXPECT_TRUE(log->has("previous paste was not completed!  6 chars lost"));
  EXPECT_EQ("1E 9E 1E 9E 1E 9E 1E 9E 30 B0", hex(bytes(drain(100, 12))));
  paste("aaaaaaaaaa");
  DEV_reset_devices(KV_RESET_HARDWARE);
  // A hardware reset ends the paste but does not take back the eight bytes already queued.
  EXPECT_EQ("1E 9E 1E 9E 1E 9E 1E 9E", hex(bytes(drain(100, 12))));
  EXPECT_EQ(nullptr, K().pastebuf);
  // A null buffer must not start a paste, even with a nonzero length.
  K().paste_bytes(nullptr, 5);
  EXPECT_EQ(nullptr, K().pastebuf);
}

}  // namespace
