// The USB HID mouse, tablet and keypad: descriptors and strings byte for
// byte, the request table and its errors, motion and reports through the
// registry's removable mouse, keypad keys through the PS/2 keyboard, reset
// and saved state.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui/keymap.h"
#include "iodev/platform/keyboard.h"
#include "iodev/usb/usb_hid.h"
#include "iodev/kbd_fixture.h"
#include "support/kv_log_capture.h"
#include "usb_fixture.h"

namespace {

using namespace usbtest;

// Exercises HID devices without a host controller: the tests hand packets straight to the device's
// packet entry and compare the bytes that come back as hexadecimal text. Descriptors and errors
// are read through control transfers at the address the device currently has. Motion goes in
// through the device registry, which passes it on only while the host mouse is captured, and keys
// go in through the PS/2 keyboard, which offers them to the keypad. The resulting reports are
// polled from endpoint 1 or 2 or fetched through the control pipe, and both ways read the same
// pending state.
struct descriptor_case_t {
  usbdev_type type;
  uint8_t rtype;
  uint16_t value, index;
  const char *bytes;
};

// Adjacent literals join into one string, so the blank that ends the first line is part of the
// expected text: without it the bytes on either side of the break would run together and never
// equal the output of hex_bytes.
const char *const kMouseReport =
    "05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 75 05 81 "
    "01 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0";

TEST(UsbHid, DescriptorsAndStrings) {
  // The high byte of value selects the descriptor type and the low byte its number: 0x0302 is type
  // 3, string 2. For strings index carries the language 0x409. For the 0x81 requests it selects
  // the interface, which is why the keypad has two different 0x2200 rows, one for index 0 and one
  // for index 1.
  const descriptor_case_t cases[] = {
      {USB_DEV_TYPE_MOUSE, 0x80, 0x0100, 0, "12 01 00 01 00 00 00 08 27 06 01 00 00 00 03 02 01 01"},
      {USB_DEV_TYPE_TABLET, 0x80, 0x0100, 0, "12 01 00 01 00 00 00 08 27 06 01 00 00 00 03 02 01 01"},
      {USB_DEV_TYPE_KEYPAD, 0x80, 0x0100, 0, "12 01 10 01 00 00 00 08 B4 04 01 01 01 00 03 02 01 01"},
      {USB_DEV_TYPE_MOUSE, 0x80, 0x0200, 0,
       "09 02 22 00 01 01 04 A0 32 09 04 00 00 01 03 01 02 05 09 21 00 01 00 01 22 32 00 07 05 81 "
       "03 03 00 0A"},
      {USB_DEV_TYPE_TABLET, 0x80, 0x0200, 0,
       "09 02 22 00 01 01 04 A0 32 09 04 00 00 01 03 01 02 05 09 21 00 01 00 01 22 4A 00 07 05 81 "
       "03 08 00 0A"},
      {USB_DEV_TYPE_KEYPAD, 0x80, 0x0200, 0,
       "09 02 3B 00 02 01 04 A0 32 09 04 00 00 01 03 01 01 05 09 21 00 01 00 01 22 41 00 07 05 81 "
       "03 08 00 0A 09 04 01 00 01 03 01 02 06 09 21 00 01 00 01 22 32 00 07 05 82 03 08 00 0A"},
      {USB_DEV_TYPE_MOUSE, 0x81, 0x2100, 0, "09 21 00 01 00 01 22 32 00"},
      {USB_DEV_TYPE_KEYPAD, 0x81, 0x2100, 0, "09 21 00 01 00 01 22 32 00"},
      {USB_DEV_TYPE_TABLET, 0x81, 0x2100, 0, "09 21 00 01 00 01 22 4A 00"},
      {USB_DEV_TYPE_MOUSE, 0x81, 0x2200, 0, kMouseReport},
      {USB_DEV_TYPE_TABLET, 0x81, 0x2200, 0,
       "05 01 09 01 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 75 05 "
       "81 01 05 01 09 30 09 31 15 00 26 FF 7F 35 00 46 FE 7F 75 10 95 02 81 02 05 01 09 38 15 81 "
       "25 7F 35 00 45 00 75 08 95 01 81 02 C0 C0"},
      {USB_DEV_TYPE_KEYPAD, 0x81, 0x2200, 0,
       "05 01 09 06 A1 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01 95 03 "
       "75 01 05 08 19 01 29 03 91 02 95 05 75 01 91 01 95 06 75 08 15 00 26 FF 00 05 07 19 00 2A "
       "FF 00 81 00 C0"},
      {USB_DEV_TYPE_KEYPAD, 0x81, 0x2200, 1,
       "05 0C 09 01 A1 01 85 01 19 00 2A 3C 02 15 00 26 3C 02 95 01 75 10 81 00 C0 05 01 09 80 A1 "
       "01 85 02 19 81 29 83 25 01 75 01 95 03 81 02 95 05 81 01 C0"},
      {USB_DEV_TYPE_MOUSE, 0x80, 0x0300, 0, "04 03 09 04"},
      {USB_DEV_TYPE_MOUSE, 0x80, 0x0301, 0x409, "04 03 31 00"},
      {USB_DEV_TYPE_MOUSE, 0x80, 0x0302, 0x409,
       "14 03 55 00 53 00 42 00 20 00 4D 00 6F 00 75 00 73 00 65 00"},
      {USB_DEV_TYPE_TABLET, 0x80, 0x0302, 0x409,
       "16 03 55 00 53 00 42 00 20 00 54 00 61 00 62 00 6C 00 65 00 74 00"},
      {USB_DEV_TYPE_KEYPAD, 0x80, 0x0302, 0x409,
       "1E 03 55 00 53 00 42 00 2F 00 50 00 53 00 32 00 20 00 4B 00 65 00 79 00 70 00 61 00 64 00"},
      {USB_DEV_TYPE_KEYPAD, 0x80, 0x0303, 0x409, "0C 03 4B 00 41 00 56 00 52 00 4F 00"},
      {USB_DEV_TYPE_TABLET, 0x80, 0x0304, 0x409,
       "14 03 48 00 49 00 44 00 20 00 4D 00 6F 00 75 00 73 00 65 00"},
      {USB_DEV_TYPE_MOUSE, 0x80, 0x0305, 0x409,
       "32 03 45 00 6E 00 64 00 70 00 6F 00 69 00 6E 00 74 00 31 00 20 00 49 00 6E 00 74 00 65 00 "
       "72 00 72 00 75 00 70 00 74 00 20 00 50 00 69 00 70 00 65 00"},
  };
  // A new device for each row keeps address, halt and configuration from carrying over into the
  // next request.
  for (const auto &c : cases) {
    usb_hid_device_c dev(c.type);
    dev.usb_send_msg(USB_MSG_RESET);
    // Asking for 255 bytes exceeds the longest answer in the table, so the device's own length
    // ends the transfer. The keypad's 65-byte report descriptor comes as packets of 64 and 1,
    // which also covers an answer spread over two IN packets.
    EXPECT_EQ(c.bytes, hex_bytes(control_read(dev, c.rtype, 0x06, c.value, c.index, 255)))
        << "type " << c.type << " value 0x" << std::hex << c.value << " index " << c.index;
  }
}

TEST(UsbHid, RequestErrorsStall) {
  usb_hid_device_c keypad(USB_DEV_TYPE_KEYPAD);
  usb_hid_device_c mouse(USB_DEV_TYPE_MOUSE);
  // Each capture is tied to one device, so a message logged by the keypad cannot satisfy a check
  // meant for the mouse.
  kvtest::module_log_capture_c klog(&keypad), mlog(&mouse);
  keypad.usb_send_msg(USB_MSG_RESET);
  mouse.usb_send_msg(USB_MSG_RESET);
  struct {
    usb_hid_device_c *dev;
    uint8_t rtype, req;
    uint16_t value;
    const char *message;  // "" for a stall without one
  } const cases[] = {
      {&keypad, 0x80, 0x06, 0x0306, "USB HID handle_control: unknown string descriptor 0x06"},
      {&mouse, 0x80, 0x06, 0x0400, "USB HID handle_control: unknown descriptor type 0x04"},
      {&mouse, 0x81, 0x06, 0x2300,
       "USB HID handle_control: Host requested the HID Physical Descriptor"},
      {&mouse, 0x81, 0x06, 0x2400, "USB HID handle_control: unknown HID descriptor 0x24"},
      {&mouse, 0xC0, 0x01, 0, "USB HID handle_control: unknown request 0xc001"},
      {&mouse, 0x80, 0x00, 0, ""},  // GET_STATUS in the default state
  };
  // This loop has to run while the mouse still has address 0: its GET_STATUS row stalls only until
  // SET_ADDRESS below. A stall does not spoil the row after it, because the next control read
  // starts with a new SETUP.
  for (const auto &c : cases) {
    EXPECT_EQ("STALL", control_read(*c.dev, c.rtype, c.req, c.value, 0, 8)) << c.message;
    kvtest::module_log_capture_c &log = c.dev == &keypad ? klog : mlog;
    // An empty message means that only the stall is checked.
    if (*c.message) {
      EXPECT_TRUE(log.has(c.message)) << log.text();
    }
  }
  EXPECT_EQ(USB_RET_STALL, control_write(mouse, 0x21, 0x09, 0x0200, 0)) << "SET_REPORT on a mouse";
  EXPECT_EQ(0, control_write(mouse, 0x21, 0x0A, 0, 0));
  EXPECT_EQ(0, control_write(mouse, 0x21, 0x0B, 0, 0));
  // The request itself still goes to address 0. From here on, packets for the mouse must carry
  // address 2, hence the last argument of the calls below.
  EXPECT_EQ(0, control_write(mouse, 0x00, 0x05, 2, 0));
  EXPECT_EQ("01 00", hex_bytes(control_read(mouse, 0x80, 0x00, 0, 0, 2, 2)))
      << "GET_STATUS once addressed; remote wake-up after SET_FEATURE";
  // Feature 1 raises bit 1 of the status, so the first byte goes from 01 to 03. Feature 2 is
  // refused and stalls.
  EXPECT_EQ(0, control_write(mouse, 0x00, 0x03, 1, 0, 2));
  EXPECT_EQ("03 00", hex_bytes(control_read(mouse, 0x80, 0x00, 0, 0, 2, 2)));
  EXPECT_EQ(USB_RET_STALL, control_write(mouse, 0x00, 0x03, 2, 0, 2));
  // An OUT to the interrupt endpoint stalls with its message.
  EXPECT_EQ(0, control_write(mouse, 0x21, 0x0A, 0, 0, 2)) << "a good SETUP clears the halt";
  uint8_t b[8] = {};
  // Built by hand because interrupt_in sends IN tokens only. It goes to address 2, endpoint 1.
  USBPacket out = {USB_TOKEN_OUT, 2, 1, b, 8, nullptr};
  EXPECT_EQ(USB_RET_STALL, mouse.handle_packet(&out));
  EXPECT_TRUE(mlog.has("USB HID handle_data: unexpected pid TOKEN_OUT"));
  // The keypad's SET_REPORT carries the LEDs.
  uint8_t setup[8] = {0x21, 0x09, 0x00, 0x02, 0, 0, 1, 0};
  // control_write has no data stage, so this transfer is spelled out: a SETUP announcing one byte,
  // an OUT that returns the 1 byte taken, and an empty IN as status. The keypad was never given an
  // address and still answers at 0.
  USBPacket s = {USB_TOKEN_SETUP, 0, 0, setup, 8, nullptr};
  ASSERT_EQ(0, keypad.handle_packet(&s));
  uint8_t led = 0x01;
  USBPacket data = {USB_TOKEN_OUT, 0, 0, &led, 1, nullptr};
  ASSERT_EQ(1, keypad.handle_packet(&data));
  USBPacket status = {USB_TOKEN_IN, 0, 0, b, 0, nullptr};
  EXPECT_EQ(0, keypad.handle_packet(&status));
  EXPECT_TRUE(klog.has("keypad NUMLOCK on"));
}

// The return value is the report's full length even when less was copied, so a caller can detect
// the overrun. No input came before the polls, which shows that an idle device answers with a
// report instead of NAK.
TEST(UsbHid, AReportLongerThanThePacketStaysInsideItsRoom) {
  const struct {
    usbdev_type type;
    int report;
  } cases[] = {{USB_DEV_TYPE_MOUSE, 3}, {USB_DEV_TYPE_TABLET, 6}, {USB_DEV_TYPE_KEYPAD, 8}};
  for (const auto &c : cases) {
    usb_hid_device_c dev(c.type);
    dev.usb_send_msg(USB_MSG_RESET);
    // Both rooms are below the shortest report, 3 bytes, so every device has to cut its copy. With
    // room 2 the 14 bytes behind it must keep their 0xEE fill, and with room 0 all 16 must.
    for (int room : {0, 2}) {
      uint8_t buf[16];
      memset(buf, 0xEE, sizeof(buf));
      USBPacket p = {USB_TOKEN_IN, 0, 1, buf, room, nullptr};
      EXPECT_EQ(c.report, dev.handle_packet(&p)) << "the full length: babble for the controller";
      EXPECT_EQ(std::string(16 - room, '\xEE'), std::string((const char *)buf + room, 16 - room))
          << "type " << c.type << " room " << room;
    }
  }
}

// Motion through the registry's mouse entry with the host mouse captured.
class UsbHidMotion : public iodevtest::DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    build();
    // Without capture the registry drops motion, as the end of MouseReports shows. No test has
    // created its device yet at this point, so the reset that comes with capturing does not touch
    // one.
    kv_devices.mouse_enabled_changed(true);
  }
  void move(int dx, int dy, int dz = 0, unsigned buttons = 0) {
    kv_devices.mouse_motion(dx, dy, dz, buttons);
  }
};

// Motion is halved, limited to a signed byte and reversed in y, but a motion of 1 stays 1. So 300
// gives 7F with nothing kept for the next poll, and 3 gives 1. A dy of -256 halves to -128 and
// turns into +128, one more than a byte holds: 7F goes out first and the remaining 1 at the next
// poll. Buttons repeat in later reports until changed.
TEST_F(UsbHidMotion, MouseReports) {
  usb_hid_device_c mouse(USB_DEV_TYPE_MOUSE);
  mouse.usb_send_msg(USB_MSG_RESET);
  // Constructing the device was enough to put it in the registry's removable mouse slot.
  ASSERT_EQ(&mouse, kv_devices.kv_mouse[1].dev);
  struct {
    int dx, dy, dz;
    unsigned buttons;
    int room;
    const char *reports;  // successive polls, separated by "|"
  } const cases[] = {
      {300, 0, 0, 0, 3, "00 7F 00|00 00 00"},
      {0, -256, 0, 0, 3, "00 00 7F|00 00 01|00 00 00"},
      {-301, 301, 0, 1, 3, "01 80 81|01 00 00"},
      {1, -1, 0, 0, 3, "00 01 01"},
      {3, 0, 0, 0, 3, "00 01 00"},
      {0, 0, -1, 4, 3, "04 00 00"},
      {0, 0, -1, 4, 4, "04 00 00 FF|04 00 00 00"},
  };
  for (const auto &c : cases) {
    // Drops whatever the case before left unread, such as the wheel step that did not fit a packet
    // of 3.
    mouse.handle_reset();
    move(c.dx, c.dy, c.dz, c.buttons);
    const std::string want = c.reports;
    std::string got;
    // One more poll than there are separators. Inside the body polls is already decremented: for
    // two reports it is 1 and then 0, so the last report gets no "|".
    for (size_t polls = std::count(want.begin(), want.end(), '|') + 1; polls--;)
      got += hex_bytes(interrupt_in(mouse, 1, c.room)) + (polls ? "|" : "");
    EXPECT_EQ(want, got) << c.dx << "," << c.dy << "," << c.dz;
  }
  // Two motions between polls: the last counts.
  mouse.handle_reset();
  move(10, 0);
  // The 4, halved to 2, replaces the 5 still pending from the first motion. Adding them up would
  // read 07.
  move(4, 0);
  EXPECT_EQ("00 02 00", hex_bytes(interrupt_in(mouse, 1, 3)));
  // The wheel waits for a packet with room for it: GET_REPORT of 4 has it.
  move(0, 0, 2);
  EXPECT_EQ("00 00 00", hex_bytes(interrupt_in(mouse, 1, 3)));
  // The short poll above did not use up the wheel step, and the control pipe delivers it from the
  // same pending state.
  EXPECT_EQ("00 00 00 02", hex_bytes(control_read(mouse, 0xA1, 0x01, 0x0100, 0, 4)));
  // Capturing the host mouse again resets the device.
  move(50, 0);
  // Had the motion survived, the poll would read 19 in the x byte, half of 50.
  kv_devices.mouse_enabled_changed(false);
  kv_devices.mouse_enabled_changed(true);
  EXPECT_EQ("00 00 00", hex_bytes(interrupt_in(mouse, 1, 3)));
  // Without capture no motion arrives.
  kv_devices.mouse_enabled_changed(false);
  move(50, 0);
  EXPECT_EQ("00 00 00", hex_bytes(interrupt_in(mouse, 1, 3)));
}

// The tablet reports an absolute position, low byte first, that adds up every motion unscaled with
// y reversed. From zero, a motion of 10, -20 gives 0A 00 and 14 00.
TEST_F(UsbHidMotion, TabletPositionStaysOnTheScreen) {
  usb_hid_device_c tablet(USB_DEV_TYPE_TABLET);
  tablet.usb_send_msg(USB_MSG_RESET);
  move(10, -20, 0, 2);
  EXPECT_EQ("02 0A 00 14 00 00", hex_bytes(interrupt_in(tablet, 1, 8)));
  // 10 - 20 would be -10, and the position stops at 0 instead of wrapping.
  move(-20, 0);
  EXPECT_EQ("00 00 00 14 00 00", hex_bytes(interrupt_in(tablet, 1, 8))) << "floored at 0";
  EXPECT_EQ("00 00 00 14 00 00", hex_bytes(interrupt_in(tablet, 1, 8))) << "the position stays";
  move(32000, 0);
  // 32000 alone is still inside the range. The sum of 33000 passes 0x7FFF, 32767, and is held
  // there. Both motions count without a poll between them, unlike those of the mouse.
  move(1000, 0);
  EXPECT_EQ("00 FF 7F 14 00 00", hex_bytes(interrupt_in(tablet, 1, 8)))
      << "past the right edge stops there";
  move(0, 0, -3);
  EXPECT_EQ("00 FF 7F 14 00 FD", hex_bytes(interrupt_in(tablet, 1, 8)));
  EXPECT_EQ("00 FF 7F 14 00 00", hex_bytes(interrupt_in(tablet, 1, 8))) << "the wheel once";
  int r = 0;
  // interrupt_in returns an empty string for any negative result, so the stall has to be read
  // through the pointer.
  interrupt_in(tablet, 2, 8, &r);
  EXPECT_EQ(USB_RET_STALL, r) << "the tablet has no endpoint 2";
}

TEST_F(UsbHidMotion, OnlyTheFirstRemovableMouseAndItsOwnUnregistration) {
  // Allocated with new so that the test chooses the order of destruction: the unregistered tablet
  // goes first and must not empty a slot it does not own.
  usb_hid_device_c *first = new usb_hid_device_c(USB_DEV_TYPE_MOUSE);
  usb_hid_device_c *second = new usb_hid_device_c(USB_DEV_TYPE_TABLET);
  EXPECT_EQ(first, kv_devices.kv_mouse[1].dev);
  delete second;
  EXPECT_EQ(first, kv_devices.kv_mouse[1].dev) << "the second never registered";
  delete first;
  EXPECT_EQ(nullptr, kv_devices.kv_mouse[1].dev);
}

TEST_F(UsbHidMotion, ResetAndSavedState) {
  usb_hid_device_c dev(USB_DEV_TYPE_KEYPAD);
  kv_list_c parent(nullptr, "device", 4);
  dev.register_state(&parent);
  uint8_t kp7[] = {0x6C, 0};
  // The call reports that the keypad took the key. The scan code is kept in saved_key and its key
  // byte, 0x5F, goes to position 2 of the report, as KP_HOME does in the keypad test below.
  ASSERT_TRUE(dev.key_enq(kp7));
  dev.mouse_enq(0, 0, 1, 5);
  // Looks a value up relative to parent, the list the state was registered in. A missing path
  // gives -1, so it cannot pass for an expected 0.
  auto num = [&](const char *path) {
    kv_param_num_c *p = (kv_param_num_c *)SIM->get_param(path, &parent);
    return p ? p->get() : -1;
  };
  EXPECT_EQ(0x6C, num("s.saved_key.0x00"));
  EXPECT_EQ(0x5F, num("s.key_pad_packet.0x02"));
  EXPECT_EQ(5, num("s.b_state"));
  EXPECT_EQ(0, num("d.addr"));
  dev.usb_send_msg(USB_MSG_RESET);
  EXPECT_EQ(0, dev.s.saved_key[0]);
  EXPECT_EQ(0, dev.s.key_pad_packet[2]);
  EXPECT_EQ(0, dev.s.b_state);
  // The keypad's second interface is a mouse: buttons and wheel only.
  dev.mouse_enq(40, 40, 1, 1);
  // The 40 in x and y does not reach the report, which is read from endpoint 2 rather than from
  // the keypad's own endpoint 1.
  EXPECT_EQ("01 00 00 01", hex_bytes(interrupt_in(dev, 2, 8)));
}

// Keypad keys through the PS/2 keyboard, which offers each key first.
class UsbKeypad : public kbdtest::KbdMachine {};

TEST_F(UsbKeypad, KeypadKeysAreTakenOthersReachTheKeyboard) {
  start();
  usb_hid_device_c keypad(USB_DEV_TYPE_KEYPAD);
  keypad.usb_send_msg(USB_MSG_RESET);
  K().gen_scancode(KV_KEY_KP_HOME);
  EXPECT_EQ("00 00 5F 00 00 00 00 00", hex_bytes(interrupt_in(keypad, 1, 8)));
  // Bit 0 of the controller's status port says that a byte waits for the guest. It stays clear
  // because the keypad consumed the key.
  EXPECT_EQ(0, status() & 0x01) << "taken from the keyboard";
  EXPECT_EQ("00 00 5F 00 00 00 00 00", hex_bytes(control_read(keypad, 0xA1, 0x01, 0x0100, 0, 8)));
  K().gen_scancode(KV_KEY_KP_HOME | KV_KEY_RELEASED);
  EXPECT_EQ("00 00 00 00 00 00 00 00", hex_bytes(interrupt_in(keypad, 1, 8)));
  K().gen_scancode(KV_KEY_KP_DIVIDE);
  EXPECT_EQ("00 00 54 00 00 00 00 00", hex_bytes(interrupt_in(keypad, 1, 8)))
      << "an E0 key";
  // The divide key has not been released, yet only 58 is reported: the newest key takes the place
  // of the one before.
  K().gen_scancode(KV_KEY_KP_ENTER);
  EXPECT_EQ("00 00 58 00 00 00 00 00", hex_bytes(interrupt_in(keypad, 1, 8)));
  K().gen_scancode(KV_KEY_KP_DIVIDE | KV_KEY_RELEASED);
  EXPECT_EQ("00 00 54 00 00 00 00 00", hex_bytes(interrupt_in(keypad, 1, 8)))
      << "releasing a key other than the one held presses it";
  // The keypad does not take this key. Its own report is empty afterwards, and the keyboard
  // delivers the scan code 1E.
  K().gen_scancode(KV_KEY_A);
  EXPECT_EQ("00 00 00 00 00 00 00 00", hex_bytes(interrupt_in(keypad, 1, 8)));
  EXPECT_EQ("1E", kbdtest::hex(bytes(drain()))) << "the A reaches the controller";
  int r = 0;
  interrupt_in(keypad, 1, 4, &r);
  EXPECT_EQ(8, r) << "the report is 8 bytes whatever the room";
}

}  // namespace
