// The USB printer: descriptors, strings and the device ID byte for byte,
// the request table and its errors, the bulk endpoints against the host
// file, a file that cannot be made, and the saved state.
#include "iodev/usb/usb_printer.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_log_capture.h"
#include "support/kv_test_support.h"
#include "usb_fixture.h"

namespace {

using namespace usbtest;

// Exercises the USB printer model on its own, with no host controller: control requests go in
// through control_read and control_write, and bulk packets go straight to handle_packet. The
// UsbPrinter fixture gives its tests a device on a fresh file, initialised and then reset, with a
// log capture attached. Answers are compared as hex text, while refusals are checked by both the
// stall and the captured message. The last two tests build their own device, one to see init fail
// and one to look at the saved parameters.
const std::string kDeviceIdText =
    "MFG:HEWLETT-PACKARD;MDL:DESKJET 920C;CMD:MLC,PCL,PML;CLASS:PRINTER;DESCRIPTION:Hewlett-"
    "Packard DeskJet 920C;SERN:CN21R1C0BPIS;VSTATUS:$HBO,$NCO,ff,DN,IDLE,CUT,K0,C0,SM,NR,KP093,"
    "CP097;VP:0800,FL,B0;VJ: ;";

// A printer on a fresh file in its own folder, reset and ready at address 0.
class UsbPrinter : public ::testing::Test {
 protected:
  // The capture is attached before init so that messages from opening the file are recorded too.
  // The reset comes after init and leaves the device in the default state, answering at address 0.
  void SetUp() override {
    dir = kvtest::make_temp_dir("usb_printer");
    path = dir + "/out.prn";
    dev = new usb_printer_device_c(path.c_str());
    log = new kvtest::module_log_capture_c(dev);
    ASSERT_TRUE(dev->init());
    dev->usb_send_msg(USB_MSG_RESET);
  }
  void TearDown() override {
    // The capture was built on the device pointer, so it goes before the device does.
    delete log;
    delete dev;
  }
  // Sends one packet to address 0, so it reaches the device as long as no SET_ADDRESS has been
  // done. The result is the byte count moved or a negative-style USB_RET code such as
  // USB_RET_STALL.
  int bulk(int pid, uint8_t ep, uint8_t *buf, int len) {
    USBPacket p = {pid, 0, ep, buf, len, nullptr};
    return dev->handle_packet(&p);
  }
  std::string dir, path;
  usb_printer_device_c *dev = nullptr;
  kvtest::module_log_capture_c *log = nullptr;
};

TEST_F(UsbPrinter, DescriptorsStringsAndTheDeviceId) {
  EXPECT_EQ(USB_SPEED_FULL, dev->get_maxspeed());
  EXPECT_EQ(USB_SPEED_FULL, dev->get_speed());
  EXPECT_STREQ("USB Printer", dev->d.devname);
  // In a GET_DESCRIPTOR value the high byte is the descriptor type and the low byte the index, so
  // 0x0302 asks for string 2. A string's first byte counts itself, the type byte and two bytes per
  // character: "Hewlett-Packard" has 15 characters, giving 2 + 30 = 32, or 0x20. The
  // configuration's total is likewise 9 + 9 + 7 + 7 = 32. Short lengths check that an answer is
  // cut to what was asked for.
  struct {
    uint8_t rtype, req;
    uint16_t value, index, length;
    std::string bytes;
  } const cases[] = {
      {0x80, 0x06, 0x0100, 0, 255, "12 01 10 01 00 00 00 08 F0 03 04 15 00 01 01 02 03 01"},
      {0x80, 0x06, 0x0200, 0, 255,
       "09 02 20 00 01 01 00 C0 02 09 04 00 00 02 07 01 02 00 07 05 81 02 40 00 00 07 05 02 02 "
       "40 00 00"},
      {0x80, 0x06, 0x0200, 0, 9, "09 02 20 00 01 01 00 C0 02"},
      {0x80, 0x06, 0x0300, 0, 255, "04 03 09 04"},
      {0x80, 0x06, 0x0301, 0x409, 255,
       "20 03 48 00 65 00 77 00 6C 00 65 00 74 00 74 00 2D 00 50 00 61 00 63 00 6B 00 61 00 72 "
       "00 64 00"},
      {0x80, 0x06, 0x0302, 0x409, 255,
       "1A 03 44 00 65 00 73 00 6B 00 6A 00 65 00 74 00 20 00 39 "
       "00 32 00 30 00 43 00"},
      {0x80, 0x06, 0x0303, 0x409, 255,
       "1A 03 48 00 55 00 31 00 38 00 4C 00 36 00 50 00 32 00 44 00 4E 00 42 00 49 00"},
      {0xA1, 0x00, 0, 0, 64, hex_bytes(std::string("\x00\xCD", 2) + kDeviceIdText.substr(0, 62))},
      {0xA1, 0x00, 0, 0, 1000,
       hex_bytes(std::string("\x00\xCD", 2) + kDeviceIdText + std::string(1, '\0'))},
      {0x80, 0x08, 0, 0, 1, "01"},
      {0x80, 0x0A, 0, 0, 1, "00"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.bytes, hex_bytes(control_read(*dev, c.rtype, c.req, c.value, c.index, c.length)))
        << std::hex << "request 0x" << (c.rtype << 8 | c.req) << " value 0x" << c.value
        << " length " << std::dec << c.length;
  EXPECT_EQ("00 CD 4D 46 47 3A", hex_bytes(control_read(*dev, 0xA1, 0x00, 0, 0, 64).substr(0, 6)));
  // The ID is 2 length bytes, 202 characters of text and a closing zero, 205 in all. That is the
  // 0x00CD at its front, high byte first, so the length counts itself and the zero. Changing the
  // text means changing the length with it.
  EXPECT_EQ(205u, control_read(*dev, 0xA1, 0x00, 0, 0, 1000).size());
  EXPECT_TRUE(log->has("Printer: request: 0xA100  value: 0x0000  index: 0x0000  len: 1000"));
}

TEST_F(UsbPrinter, RequestsAndTheirErrors) {
  struct {
    uint8_t rtype, req;
    uint16_t value;
    const char *message;  // "" for a stall without one
  } const stalls[] = {
      {0x80, 0x06, 0x0304, "USB Printer handle_control: unknown string descriptor 0x04"},
      {0x80, 0x06, 0x0400, "USB Printer handle_control: unknown descriptor type 0x04"},
      {0x81, 0x06, 0x2200, "USB PRINTER handle_control: unknown request 0x8106"},
      {0xC0, 0x01, 0, "USB PRINTER handle_control: unknown request 0xc001"},
      {0x80, 0x00, 0, ""},  // GET_STATUS in the default state
  };
  // The log is emptied for each case so that a message from an earlier one cannot satisfy the
  // check.
  for (const auto &c : stalls) {
    log->clear();
    EXPECT_EQ("STALL", control_read(*dev, c.rtype, c.req, c.value, 0, 8)) << c.message;
    if (*c.message) {
      EXPECT_TRUE(log->has(c.message)) << log->text();
    } else {
      // GET_STATUS is a known request refused because of the device state, so it must not be
      // reported as unknown.
      EXPECT_FALSE(log->has("unknown")) << log->text();
    }
  }
  // 0x0B, which the other devices take as done, is unknown here.
  log->clear();
  EXPECT_EQ(USB_RET_STALL, control_write(*dev, 0x00, 0x0B, 0, 0));
  EXPECT_TRUE(log->has("USB PRINTER handle_control: unknown request 0x000b")) << log->text();
  // The class soft resets are taken and change nothing.
  EXPECT_EQ(0, control_write(*dev, 0x21, 0x02, 0, 0));
  EXPECT_EQ(0, control_write(*dev, 0x02, 0x0B, 0, 0));
  // From here the device answers at address 3, which is why the later calls pass 3 as their last
  // argument.
  EXPECT_EQ(0, control_write(*dev, 0x00, 0x05, 3, 0));
  EXPECT_EQ("01 00", hex_bytes(control_read(*dev, 0x80, 0x00, 0, 0, 2, 3))) << "once addressed";
  // SET_FEATURE with value 1 turns on remote wakeup, which is bit 1 of the status. With the
  // self-powered bit 0 already set, 01 becomes 03.
  EXPECT_EQ(0, control_write(*dev, 0x00, 0x03, 1, 0, 3));
  EXPECT_EQ("03 00", hex_bytes(control_read(*dev, 0x80, 0x00, 0, 0, 2, 3)));
  EXPECT_EQ(0, control_write(*dev, 0x00, 0x09, 1, 0, 3));
  EXPECT_EQ(USB_STATE_CONFIGURED, dev->d.state);
  // The printer class port status: 0x18 is bit 4, selected, plus bit 3, no error, with the
  // paper-empty bit 5 clear.
  EXPECT_EQ("18", hex_bytes(control_read(*dev, 0xA1, 0x01, 0, 0, 1, 3)));
}

TEST_F(UsbPrinter, BulkOutLandsInTheFileAndBulkInAnswersZeros) {
  // init truncates what the file held.
  delete log;
  // The device from SetUp already opened this path, so it is dropped before the old contents are
  // written and a second device is made on the same file.
  delete dev;
  kvtest::write_file(path, "an old job");
  dev = new usb_printer_device_c(path.c_str());
  log = new kvtest::module_log_capture_c(dev);
  ASSERT_TRUE(dev->init());
  // Read before any bulk packet, so the emptying is the work of init and not of the first write.
  EXPECT_EQ("", kvtest::read_file(path));
  EXPECT_STREQ(("USB printer: file=" + path).c_str(), dev->get_info());
  dev->usb_send_msg(USB_MSG_RESET);
  EXPECT_TRUE(log->has("Opened " + path + " for USB HP Deskjet 920C printer emulation."));

  std::string job;
  uint8_t buf[64];
  // The factor 7 is odd, so the 64 values differ from one another even after wrapping: i = 36
  // gives 255 and i = 37 gives 262 - 256 = 6. A lost, repeated or swapped byte therefore shows in
  // the comparison.
  for (int i = 0; i < 64; i++) buf[i] = (uint8_t)(i * 7 + 3);
  job.append((const char *)buf, 64);
  EXPECT_EQ(64, bulk(USB_TOKEN_OUT, 2, buf, 64));
  memcpy(buf, "end of job", 10);
  job.append("end of job");
  EXPECT_EQ(10, bulk(USB_TOKEN_OUT, 2, buf, 10));
  EXPECT_EQ(0, bulk(USB_TOKEN_OUT, 2, buf, 0));
  // The file is read back while the device still has it open, so this holds only if written bytes
  // do not wait in a buffer until the device is deleted.
  EXPECT_EQ(job, kvtest::read_file(path)) << "74 bytes, in order, while the device runs";
  EXPECT_TRUE(log->has("Sent 10 bytes to the 'usb printer': " + path));
  EXPECT_TRUE(log->has("  0x0000  65 6E 64 20 6F 66 20 6A 6F 62"));

  // The buffer comes from the controller and still holds other bytes.
  memset(buf, 0xEE, sizeof(buf));
  EXPECT_EQ(64, bulk(USB_TOKEN_IN, 1, buf, 64));
  EXPECT_EQ(std::string(64, '\0'), std::string((const char *)buf, 64));
  memset(buf, 0xEE, sizeof(buf));
  // The answer fills just the length asked for. The sixth byte must keep its 0xEE, or the device
  // would be writing past the controller's buffer.
  EXPECT_EQ(5, bulk(USB_TOKEN_IN, 1, buf, 5));
  EXPECT_EQ(std::string(5, '\0') + "\xEE", std::string((const char *)buf, 6)) << "no more";
  EXPECT_TRUE(log->has("Printer: handle_data: IN: len = 5"));

  // The wrong direction on either endpoint, or another endpoint, stalls
  // without a message, and the halt holds until the next good SETUP.
  const struct {
    int pid;
    uint8_t ep;
  } wrong[] = {{USB_TOKEN_OUT, 1}, {USB_TOKEN_IN, 2}, {USB_TOKEN_OUT, 3}};
  for (const auto &w : wrong) {
    log->clear();
    EXPECT_EQ(USB_RET_STALL, bulk(w.pid, w.ep, buf, 8)) << w.pid << " on " << (int)w.ep;
    // This is the right direction on the right endpoint, so its stall can come only from the halt
    // left by the packet before it.
    EXPECT_EQ(USB_RET_STALL, bulk(USB_TOKEN_OUT, 2, buf, 8)) << "halted";
    EXPECT_EQ("", log->text());
    // A request that changes nothing in the printer, sent for its SETUP: that ends the halt, and
    // the next case starts from a working device.
    EXPECT_EQ(0, control_write(*dev, 0x21, 0x02, 0, 0));
  }
  EXPECT_EQ(job, kvtest::read_file(path)) << "nothing written while halted";
}

TEST(UsbPrinterFile, AFileThatCannotBeMadeFailsInit) {
  const std::string dir = kvtest::make_temp_dir("usb_printer_bad");
  // Missing parent folders make the open fail whatever rights the user running the test has.
  const std::string bad = dir + "/no/such/folder/out.prn";
  usb_printer_device_c dev(bad.c_str());
  kvtest::module_log_capture_c log(&dev);
  EXPECT_FALSE(dev.init());
  EXPECT_FALSE(dev.get_connected());
  EXPECT_TRUE(log.has("Could not create/open " + bad)) << log.text();
}

class UsbPrinterState : public iodevtest::DeviceMachine {};

TEST_F(UsbPrinterState, SavedStateList) {
  usb_printer_device_c dev("unused.prn");
  // Declared after the device, so the list is destroyed first and its parameters do not outlive
  // the fields they refer to.
  kv_list_c parent(nullptr, "device", 4);
  dev.register_state(&parent);
  kv_list_c *s = (kv_list_c *)SIM->get_param("s", &parent);
  ASSERT_NE(nullptr, s);
  EXPECT_STREQ("USB PRINTER Device State", s->get_title()->getptr());
  EXPECT_EQ(1, s->get_size());
  ASSERT_NE(nullptr, SIM->get_param("d.addr", &parent));
  kv_param_num_c *status = (kv_param_num_c *)SIM->get_param("s.printer_status", &parent);
  ASSERT_NE(nullptr, status);
  dev.usb_send_msg(USB_MSG_RESET);
  EXPECT_EQ(0, status->get());
  EXPECT_EQ("18", hex_bytes(control_read(dev, 0xA1, 0x01, 0, 0, 1)));
  // The status field stays 0 after a reset and is filled in when the port status request is
  // answered, so the parameter follows the live field.
  EXPECT_EQ(0x18, status->get());
  status->set(0);  // as a restore does
  EXPECT_EQ(0, dev.s.printer_status);
}

}  // namespace
