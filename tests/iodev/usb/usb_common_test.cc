// The USB device framework: the control pipe of the device base class
// driven packet by packet with a scripted device, string descriptors and
// packet dumps, the factory's port strings and the port options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iodev/iodev_fixture.h"
#include "support/kv_log_capture.h"
#include "usb_fixture.h"

namespace {

using namespace usbtest;

// Fixture for the endpoint 0 tests: one fresh scripted device per test, plus a buffer shared by
// both directions. The helpers return what handle_packet() answers, either a byte count or a
// USB_RET code, so a test reads as a list of packets on the bus.
class ControlPipe : public ::testing::Test {
 protected:
  // The packet points straight at buf, so OUT and SETUP bytes must be in place before the call and
  // IN bytes are read from there after it. Nothing checks len against the 2048 bytes of buf.
  int packet(int pid, uint8_t addr, uint8_t ep, int len) {
    USBPacket p = {};
    p.pid = pid;
    p.devaddr = addr;
    p.devep = ep;
    p.data = buf;
    p.len = len;
    return dev.handle_packet(&p);
  }
  // The packet length is the size of the vector, which lets a test send a setup packet that is too
  // short.
  int setup(uint8_t addr, const std::vector<uint8_t> &bytes) {
    memcpy(buf, bytes.data(), bytes.size());
    return packet(USB_TOKEN_SETUP, addr, 0, (int)bytes.size());
  }
  int in(uint8_t addr, int len, std::string *got = nullptr) {
    // The filler makes bytes the device failed to write show up as 0xEE instead of as leftovers of
    // an earlier packet.
    memset(buf, 0xEE, sizeof(buf));
    int r = packet(USB_TOKEN_IN, addr, 0, len);
    // Appending lets several IN packets build up one answer; the test on r keeps status codes and
    // empty packets out of the cast to size_t.
    if (got && r > 0) got->append((const char *)buf, (size_t)r);
    return r;
  }
  int out(uint8_t addr, const std::string &bytes) {
    memcpy(buf, bytes.data(), bytes.size());
    return packet(USB_TOKEN_OUT, addr, 0, (int)bytes.size());
  }
  // The device answers USB_RET_NODEV until it has been reset, so most tests start here; afterwards
  // it listens at address 0.
  void reset() { dev.usb_send_msg(USB_MSG_RESET); }
  static std::string descriptor() {
    // The two iterators come from separate calls, so device_descriptor() must hand out the same
    // object each time.
    return std::string(device_descriptor().begin(), device_descriptor().end());
  }

  scripted_device_c dev;
  uint8_t buf[2048];
};

// A standard read of the device descriptor that asks for 64 bytes, more than the 18 the device
// has.
const std::vector<uint8_t> get_device = setup_bytes(0x80, 0x06, 0x0100, 0, 64);

TEST_F(ControlPipe, ShortSetupStallsEveryStageUntilAGoodSetup) {
  reset();
  // One byte less than the eight a setup packet must have.
  std::vector<uint8_t> seven(get_device.begin(), get_device.begin() + 7);
  EXPECT_EQ(USB_RET_STALL, setup(0, seven));
  EXPECT_EQ(1u, dev.d.stall);
  EXPECT_EQ(USB_RET_STALL, in(0, 64));
  EXPECT_EQ(USB_RET_STALL, out(0, ""));
  EXPECT_EQ(USB_RET_STALL, packet(USB_TOKEN_IN, 0, 1, 8)) << "the halt covers every endpoint";
  EXPECT_TRUE(dev.calls.empty());
  // A complete setup packet is accepted during the halt and ends it. For a read, the device is
  // asked at once, so the result is already the length of the answer.
  EXPECT_EQ(18, setup(0, get_device));
  EXPECT_EQ(0u, dev.d.stall);
  std::string got;
  EXPECT_EQ(18, in(0, 64, &got));
  EXPECT_EQ(descriptor(), got);
}

TEST_F(ControlPipe, LongerWLengthEndsTheDataStageAtTheAnswer) {
  reset();
  EXPECT_EQ(18, setup(0, get_device));
  // The stage length is cut from the requested 64 to the 18 bytes answered; otherwise the pipe
  // would wait for 46 bytes that never come. In setup_state, 1 is the data stage, 2 the status
  // stage and 0 idle.
  EXPECT_EQ(18, dev.d.setup_len);
  EXPECT_EQ(1, dev.d.setup_state);
  std::string got;
  EXPECT_EQ(18, in(0, 64, &got));
  EXPECT_EQ(descriptor(), got);
  EXPECT_EQ(2, dev.d.setup_state);
  EXPECT_EQ(0, in(0, 64)) << "an IN in the status stage of a read moves nothing";
  EXPECT_EQ(2, dev.d.setup_state);
  // The status stage runs against the data direction, so a read is closed by an empty OUT.
  EXPECT_EQ(0, out(0, ""));
  EXPECT_EQ(0, dev.d.setup_state);
  EXPECT_EQ(USB_RET_STALL, in(0, 8)) << "idle pipe";
}

TEST_F(ControlPipe, EightByteInPacketsAdvanceTheIndex) {
  reset();
  ASSERT_EQ(18, setup(0, setup_bytes(0x80, 0x06, 0x0100, 0, 18)));
  std::string got;
  // 18 bytes in packets of 8 leave 2 for the last one, and setup_index goes 8, 16, 18.
  const int want[] = {8, 8, 2};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(want[i], in(0, 8, &got));
    EXPECT_EQ(i == 2 ? 18 : 8 * (i + 1), dev.d.setup_index);
  }
  EXPECT_EQ(descriptor(), got);
  EXPECT_EQ(2, dev.d.setup_state);
  EXPECT_EQ(0, out(0, ""));
  EXPECT_EQ(0, dev.d.setup_state);
}

TEST_F(ControlPipe, SetAddressTakesEffectAtTheStatusStage) {
  reset();
  // With a wLength of 0 there is no data stage, so the next IN is already the status stage.
  EXPECT_EQ(0, setup(0, setup_bytes(0x00, 0x05, 5, 0, 0)));
  EXPECT_TRUE(dev.calls.empty()) << "a host-to-device request waits for its status stage";
  EXPECT_EQ(0, dev.d.addr);
  EXPECT_EQ(0, in(0, 0)) << "the status packet still goes to the old address";
  ASSERT_EQ(1u, dev.calls.size());
  // The request code joins the first two setup bytes, type in the high byte: 0x00 and 0x05 give
  // 0x0005, and in the next test 0x40 and 0x01 give 0x4001.
  EXPECT_EQ(0x0005, dev.calls[0].request);
  EXPECT_EQ(5, dev.d.addr);
  EXPECT_EQ(USB_STATE_ADDRESS, dev.d.state);
  // From here on the old address belongs to nobody and only address 5 is answered.
  EXPECT_EQ(USB_RET_NODEV, setup(0, get_device));
  EXPECT_EQ(18, setup(5, get_device));
}

TEST_F(ControlPipe, OutDataStageReachesTheRequestAtTheStatusStage) {
  reset();
  EXPECT_EQ(0, setup(0, setup_bytes(0x40, 0x01, 0x1234, 7, 3)));
  EXPECT_EQ(1, dev.d.setup_state);
  EXPECT_EQ(2, out(0, "ab"));
  // Two of the three bytes have arrived, so "c" is taken and "d" is dropped; this also moves the
  // pipe on to the status stage.
  EXPECT_EQ(1, out(0, "cd")) << "only what is left of wLength";
  EXPECT_EQ(2, dev.d.setup_state);
  EXPECT_EQ(0, out(0, "x")) << "an OUT in the status stage changes nothing";
  // This empty IN is the status stage of the write, and it is what hands the collected data to the
  // device.
  EXPECT_EQ(0, in(0, 0));
  ASSERT_EQ(1u, dev.calls.size());
  EXPECT_EQ(0x4001, dev.calls[0].request);
  EXPECT_EQ(0x1234, dev.calls[0].value);
  EXPECT_EQ(7, dev.calls[0].index);
  EXPECT_EQ("abc", dev.calls[0].data);
  // An IN in the data stage of a write stalls it.
  EXPECT_EQ(0, setup(0, setup_bytes(0x40, 0x01, 0, 0, 3)));
  EXPECT_EQ(USB_RET_STALL, in(0, 8));
  // The stall also drops the pending request, leaving the pipe idle.
  EXPECT_EQ(0, dev.d.setup_state);
}

TEST_F(ControlPipe, ControlDataThatCannotFitTheBufferIsRefused) {
  reset();
  // One byte over the largest write that is accepted, refused at the setup packet before any data
  // can be stored.
  EXPECT_EQ(USB_RET_STALL, setup(0, setup_bytes(0x40, 0x01, 0, 0, 1025)));
  EXPECT_EQ(1u, dev.d.stall);
  EXPECT_EQ(USB_RET_STALL, out(0, std::string(64, 'z')));
  EXPECT_EQ(0, setup(0, setup_bytes(0x40, 0x01, 0, 0, 1024)));
  // 16 packets of 64 bytes fill the 1024 exactly, the upper edge of what is allowed.
  for (int i = 0; i < 16; i++) EXPECT_EQ(64, out(0, std::string(64, (char)i)));
  EXPECT_EQ(0, in(0, 0));
  // A single call shows that the refused request never reached the device.
  ASSERT_EQ(1u, dev.calls.size());
  EXPECT_EQ(1024u, dev.calls[0].data.size());
  // A device answering more than the buffer holds is read no further.
  ASSERT_EQ(2000, setup(0, setup_bytes(0x80, 0x20, 0, 0, 4000)));
  // The setup reports the full 2000 bytes, but the IN packets must add up to the buffer size and
  // no more. The loop ends at the first result that is not positive.
  int total = 0, r;
  while ((r = in(0, 1023)) > 0) total += r;
  EXPECT_EQ(USB_CONTROL_BUF_SIZE, total);
}

TEST_F(ControlPipe, WrongAddressOrStateAnswersNoDeviceAndChangesNothing) {
  // Not reset yet: detached.
  EXPECT_EQ(USB_RET_NODEV, setup(0, get_device));
  EXPECT_EQ(USB_RET_NODEV, in(0, 8));
  EXPECT_EQ(USB_RET_NODEV, out(0, ""));
  EXPECT_TRUE(dev.calls.empty());
  // Attaching alone does not make the device answer; only the reset that follows does.
  dev.usb_send_msg(USB_MSG_ATTACH);
  EXPECT_EQ(USB_STATE_ATTACHED, dev.d.state);
  EXPECT_EQ(USB_RET_NODEV, setup(0, get_device)) << "attached is not yet default";
  reset();
  EXPECT_EQ(1, dev.resets);
  EXPECT_EQ(USB_RET_NODEV, setup(3, get_device));
  // The address is checked for the other endpoints too, not just for the control pipe.
  EXPECT_EQ(USB_RET_NODEV, packet(USB_TOKEN_IN, 3, 1, 8));
  EXPECT_EQ(0, dev.d.setup_state);
  EXPECT_EQ(0u, dev.d.stall);
  EXPECT_EQ(USB_RET_STALL, packet(0x55, 0, 0, 0)) << "an unknown token stalls";
  dev.usb_send_msg(USB_MSG_DETACH);
  EXPECT_EQ(USB_STATE_NOTATTACHED, dev.d.state);
}

TEST_F(ControlPipe, ProductNameOfThirtyThreeCharactersServesAnEmptyString) {
  reset();
  std::string got;
  // Value 0x0302 asks for string 2. The 32 bytes are a 2-byte header plus two for each of 15
  // characters.
  EXPECT_EQ(32, setup(0, setup_bytes(0x80, 0x06, 0x0302, 0x0409, 255)));
  EXPECT_EQ(32, in(0, 255, &got));
  // The length 6 has to be given because the text holds zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(std::string("\x20\x03S\0c\0", 6), got.substr(0, 6));
  // One character more than a string descriptor takes here, so the answer is empty instead of cut
  // short.
  dev.name = std::string(33, 'n');
  EXPECT_EQ(0, setup(0, setup_bytes(0x80, 0x06, 0x0302, 0x0409, 255)));
  EXPECT_EQ(0, in(0, 255));
  EXPECT_EQ(2, dev.d.setup_state);
}

TEST_F(ControlPipe, OtherEndpointsGoToTheDevice) {
  reset();
  // One scripted answer of three bytes: the first IN uses it up and the second finds none left,
  // hence the NAK.
  dev.answers.push_back({3});
  EXPECT_EQ(3, packet(USB_TOKEN_IN, 0, 1, 8));
  EXPECT_EQ(0xA2, buf[2]);
  EXPECT_EQ(USB_RET_NAK, packet(USB_TOKEN_IN, 0, 1, 8));
  memcpy(buf, "ab", 2);
  EXPECT_EQ(2, packet(USB_TOKEN_OUT, 0, 1, 2));
  ASSERT_EQ(1u, dev.out_data.size());
  EXPECT_EQ("ab", dev.out_data[0]);
  // Endpoint 0 stays with the control pipe, so this OUT is not added to out_data.
  EXPECT_EQ(USB_RET_STALL, out(0, "ab")) << "endpoint 0 while idle";
}

TEST(UsbStrings, DescriptorOfAText) {
  uint8_t b[80];
  memset(b, 0xEE, sizeof(b));
  EXPECT_EQ(2, usb_device_c::set_usb_string(b, ""));
  EXPECT_EQ(0x02, b[0]);
  EXPECT_EQ(0x03, b[1]);
  EXPECT_EQ(8, usb_device_c::set_usb_string(b, "Abc"));
  const uint8_t abc[8] = {8, 3, 'A', 0, 'b', 0, 'c', 0};
  EXPECT_EQ(0, memcmp(abc, b, 8));
  // The longest text accepted: 2 header bytes and 32 characters of two bytes make 66. One
  // character more yields 0 and a zero length byte.
  EXPECT_EQ(66, usb_device_c::set_usb_string(b, std::string(32, 'x').c_str()));
  EXPECT_EQ(66, b[0]);
  EXPECT_EQ(0, usb_device_c::set_usb_string(b, std::string(33, 'x').c_str()));
  EXPECT_EQ(0, b[0]);
}

TEST(UsbDump, SixteenBytesALine) {
  scripted_device_c dev;
  kvtest::module_log_capture_c log(&dev);
  uint8_t data[20];
  // From i = 16 the product no longer fits a byte: 16 * 0x11 is 0x110 and is stored as 0x10, which
  // starts the second row.
  for (int i = 0; i < 20; i++) data[i] = (uint8_t)(i * 0x11);
  dev.usb_dump_packet(data, 20);
  // An empty packet still prints the heading, hence the count of 2 below.
  dev.usb_dump_packet(data, 0);
  const std::string t = log.text();
  EXPECT_EQ(2u, log.count("Packet contents (in hex):"));
  EXPECT_NE(std::string::npos,
            t.find("  0x0000  00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\n"));
  EXPECT_NE(std::string::npos, t.find("  0x0010  10 21 32 43\n"));
}

// ------------------------------------------------------------ the factory

struct port_string_case_t {
  const char *text;
  usbdev_type type;
  const char *arg;  // nullptr: none
  // Checked for refused strings as well, since the parser sets the count in those cases too.
  int ports;
  const char *message;  // "" for none
};

TEST(UsbFactory, PortStrings) {
  // A hub with a bad count is reported but keeps its type, unlike a disk without a filename, which
  // becomes USB_DEV_TYPE_NONE. Counts above the range come back as 8, so "hub:9" gives 8. A
  // filename starts after the first colon and may contain more of them.
  const port_string_case_t cases[] = {
      {"mouse", USB_DEV_TYPE_MOUSE, nullptr, 0, ""},
      {"tablet", USB_DEV_TYPE_TABLET, nullptr, 0, ""},
      {"keypad", USB_DEV_TYPE_KEYPAD, nullptr, 0, ""},
      {"Mouse", USB_DEV_TYPE_NONE, nullptr, 0, "unknown USB device: Mouse"},
      {"disk:/tmp/a.img", USB_DEV_TYPE_DISK, "/tmp/a.img", 0, ""},
      {"disk:c:a.img", USB_DEV_TYPE_DISK, "c:a.img", 0, ""},
      {"disk:", USB_DEV_TYPE_NONE, nullptr, 0,
       "USB device 'disk' needs a filename separated with a colon"},
      {"disk/a.img", USB_DEV_TYPE_NONE, nullptr, 0,
       "USB device 'disk' needs a filename separated with a colon"},
      {"cdrom:x.iso", USB_DEV_TYPE_CDROM, "x.iso", 0, ""},
      {"cdrom:", USB_DEV_TYPE_NONE, nullptr, 0,
       "USB device 'cdrom' needs a filename separated with a colon"},
      {"hub", USB_DEV_TYPE_HUB, nullptr, 4, ""},
      {"hub:2", USB_DEV_TYPE_HUB, nullptr, 2, ""},
      {"hub:8", USB_DEV_TYPE_HUB, nullptr, 8, ""},
      {"hub:1", USB_DEV_TYPE_HUB, nullptr, 1, "USB device 'hub': invalid number of ports"},
      {"hub:0", USB_DEV_TYPE_HUB, nullptr, 0, "USB device 'hub': invalid number of ports"},
      {"hub:9", USB_DEV_TYPE_HUB, nullptr, 8, "USB device 'hub': invalid number of ports"},
      {"hub:99999999999999999999", USB_DEV_TYPE_HUB, nullptr, 8,
       "USB device 'hub': invalid number of ports"},
      {"hub:-3", USB_DEV_TYPE_HUB, nullptr, 4, "USB device 'hub': invalid number of ports"},
      {"hub:four", USB_DEV_TYPE_HUB, nullptr, 0, "USB device 'hub': invalid number of ports"},
      {"hub4", USB_DEV_TYPE_HUB, nullptr, 4,
       "USB device 'hub' needs the port count separated with a colon"},
      {"printer:out.txt", USB_DEV_TYPE_PRINTER, "out.txt", 0, ""},
      {"printer:", USB_DEV_TYPE_NONE, nullptr, 0,
       "USB device 'printer' needs a filename separated with a colon"},
      {"keyboard", USB_DEV_TYPE_NONE, nullptr, 0, "unknown USB device: keyboard"},
  };
  for (const auto &c : cases) {
    logfunctions hub;
    hub.put("UHCI");
    kvtest::module_log_capture_c log(&hub);
    const char *arg = nullptr;
    // No case expects -99, so a parser that left the count unset would fail.
    int ports = -99;
    usbdev_type t = kv_usb_devctl_c::parse_device_string(c.text, &hub, &arg, &ports);
    EXPECT_EQ(c.type, t) << c.text;
    EXPECT_EQ(c.ports, ports) << c.text;
    // A std::string must not be built from a null pointer, so a missing argument is compared as
    // "(none)".
    EXPECT_EQ(std::string(c.arg ? c.arg : "(none)"), std::string(arg ? arg : "(none)"))
        << c.text;
    if (*c.message) {
      EXPECT_TRUE(log.has(std::string(">>PANIC<< ") + c.message)) << c.text << ": " << log.text();
    } else {
      EXPECT_EQ("", log.text()) << c.text;
    }
  }
}

struct option_case_t {
  const char *options;
  int maxspeed;
  int speed;  // after the options
  std::vector<std::string> messages;
  // Counts pieces the device refused too: it has to see an option before it can call it unknown.
  // Speed pieces are not among them.
  size_t passed;  // pieces handed to the device
};

TEST(UsbFactory, PortOptions) {
  // 604 characters: the 511 kept are "good" and 507 of the q's, so the message about the dropped
  // rest shows 93. Like seventeen, this string must outlive cases, which stores only its pointer.
  const std::string long_piece = "good" + std::string(600, 'q');
  std::string seventeen;
  for (int i = 0; i < 16; i++) seventeen += "good,";
  // The pieces past the sixteenth are reported together as one text, with their comma.
  seventeen += "seventeenth,eighteenth";
  // Blanks around names and values are removed, and of two valid speeds the later one wins. An
  // unknown speed leaves an earlier "speed:full" in force, but ends at low speed when it stands
  // alone.
  const option_case_t cases[] = {
      {"speed:full", USB_SPEED_FULL, USB_SPEED_FULL, {}, 0},
      {"speed:low", USB_SPEED_FULL, USB_SPEED_LOW, {}, 0},
      {"  speed :\tfull ", USB_SPEED_FULL, USB_SPEED_FULL, {}, 0},
      {"speed:high", USB_SPEED_FULL, USB_SPEED_FULL, {"unsupported USB device speed: 'high'"}, 0},
      {"speed:super", USB_SPEED_SUPER, USB_SPEED_SUPER, {}, 0},
      {"speed:fast", USB_SPEED_FULL, USB_SPEED_LOW, {"unknown USB device speed: 'fast'"}, 0},
      {"speed:full,speed:fast", USB_SPEED_FULL, USB_SPEED_FULL,
       {"unknown USB device speed: 'fast'"}, 0},
      {"speed:full, speed:low", USB_SPEED_FULL, USB_SPEED_LOW, {}, 0},
      {"good", USB_SPEED_FULL, USB_SPEED_FULL, {}, 1},
      {"journal: x.log", USB_SPEED_FULL, USB_SPEED_FULL,
       {"unknown USB device option: 'journal:x.log'"}, 1},
      {"", USB_SPEED_FULL, USB_SPEED_FULL, {}, 0},
      {seventeen.c_str(), USB_SPEED_FULL, USB_SPEED_FULL,
       {"more than 16 USB device options, dropped: 'seventeenth,eighteenth'"}, 16},
      {long_piece.c_str(), USB_SPEED_FULL, USB_SPEED_FULL,
       {"USB device option longer than 511 characters, dropped: '" + std::string(93, 'q') + "'",
        "unknown USB device option: 'good" + std::string(507, 'q') + "'"},
       1},
  };
  for (const auto &c : cases) {
    // Speed and options stay in the device, so each case needs its own.
    scripted_device_c dev(c.maxspeed);
    logfunctions hub;
    hub.put("UHCI");
    kvtest::module_log_capture_c log(&hub);
    kv_usb_devctl_c ctl;
    ctl.parse_port_options(&dev, c.options, &hub);
    EXPECT_EQ(c.speed, dev.get_speed()) << c.options;
    EXPECT_EQ(c.passed, dev.options.size()) << c.options;
    for (const auto &m : c.messages) EXPECT_TRUE(log.has(m)) << c.options << ": " << log.text();
    // Counting the module prefix catches extra messages that the search for expected ones would
    // miss.
    EXPECT_EQ(c.messages.size(), log.count("[UHCI ]")) << c.options << ": " << log.text();
  }
}

// The factory on a built machine: the registry's slot, the port list, and a
// kind this build does not have.
class UsbFactoryMachine : public iodevtest::DeviceMachine {};

TEST_F(UsbFactoryMachine, KindsNotBuiltAreReportedAndNothingIsMade) {
  build();
  ASSERT_NE(nullptr, theUsbDevCtl);
  EXPECT_EQ(theUsbDevCtl, kv_devices.pluginUsbDevCtl);
  kv_list_c *port = (kv_list_c *)SIM->get_param("ports.usb.uhci.port1");
  logfunctions hub;
  hub.put("UHCI");
  void *dev = nullptr;
  // A kind whose maker this build still lacks, if there is one.
  const struct {
    usbdev_type type;
    const char *text;
  } kinds[] = {{USB_DEV_TYPE_DISK, "disk:x.img"},
               {USB_DEV_TYPE_CDROM, "cdrom:x.iso"},
               {USB_DEV_TYPE_PRINTER, "printer:x.out"}};
  for (const auto &k : kinds) {
    // Kinds that have a maker are skipped, and the first one without is enough. If all three have
    // makers, the loop checks nothing.
    if (kv_usb_device_makers[k.type]) continue;
    SIM->get_param_string("device", port)->set(k.text);
    EXPECT_EQ(USB_DEV_TYPE_NONE, DEV_usb_init_device(port, &hub, &dev, nullptr));
    EXPECT_EQ(nullptr, dev);
    EXPECT_TRUE(log->has(std::string("USB device '") + k.text + "' is not available in this build"));
    break;
  }
  // After teardown the plugin slot must point at the stub again, so a late call gets a message
  // instead of going through a dead pointer. The port parameter is still used below and so has to
  // outlive the teardown.
  teardown();
  SIM->get_param_string("device", port)->set("mouse");
  EXPECT_EQ(nullptr, theUsbDevCtl);
  EXPECT_EQ(&kv_devices.stubUsbDevCtl, kv_devices.pluginUsbDevCtl);
  EXPECT_EQ(USB_DEV_TYPE_NONE, DEV_usb_init_device(port, &hub, &dev, nullptr));
  EXPECT_TRUE(log->has("usb_devctl called in init_device stub"));
}

TEST_F(UsbFactoryMachine, MakesADeviceRegistersItsStateAndAppliesTheOptions) {
  build();
  kv_list_c *port = (kv_list_c *)SIM->get_param("ports.usb.uhci.port1");
  SIM->get_param_string("device", port)->set("keypad");
  SIM->get_param_string("options", port)->set("speed:full, bogus");
  // A bare list serves as the parent under which the new device registers its saved state.
  kv_list_c sr(nullptr, "device", 8);
  logfunctions hub;
  hub.put("UHCI");
  void *dev = nullptr;
  EXPECT_EQ(USB_DEV_TYPE_KEYPAD, DEV_usb_init_device(port, &hub, &dev, &sr));
  ASSERT_NE(nullptr, dev);
  usb_device_c *d = (usb_device_c *)dev;
  EXPECT_EQ(USB_DEV_TYPE_KEYPAD, d->get_type());
  // The keypad stays at low speed because it does not support the full speed asked for.
  EXPECT_EQ(USB_SPEED_LOW, d->get_speed());
  EXPECT_TRUE(log->has("unsupported USB device speed: 'full'"));
  EXPECT_TRUE(log->has("unknown USB device option: 'bogus'"));
  // Finding one parameter of the common part and one of the device's own part shows that both were
  // registered.
  EXPECT_NE(nullptr, SIM->get_param("d.addr", &sr));
  EXPECT_NE(nullptr, SIM->get_param("s.b_state", &sr));
  // The caller owns the device it got from the factory, so the test has to free it.
  delete d;
}

}  // namespace
