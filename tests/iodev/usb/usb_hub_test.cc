// The external hub: descriptors for 0, 4 and 8 ports, strings and the
// serial counter, hub class and port requests, the status-change endpoint,
// forwarding to devices behind it, plugging through its run-time lists, and
// its numbering per machine build.
#include <gtest/gtest.h>

#include "iodev/usb/usb_hub.h"
#include "iodev/usb/usb_uhci.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_log_capture.h"
#include "usb_fixture.h"

namespace {

using namespace usbtest;

// Checks external hubs by handing them packets directly, with scripted or HID devices placed
// behind their ports, and finally a hub on a UHCI root port of a built machine. A hub has to be
// reset and addressed before it forwards anything, configured before it gives its hub status, and
// a port passes packets on only after a port reset has enabled it. Connecting a device sets status
// and change bits that the port requests and the status-change endpoint then report. Hub numbers,
// serial numbers and run-time lists are shared within a machine build, so the order in which hubs
// are constructed matters.
class UsbHub : public iodevtest::DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    // The first hub constructed after this build is called exthub1, a name the menu paths below
    // rely on.
    build();
  }
  // A hub reset, at address addr and configured.
  static void enumerate(usb_device_c &d, uint8_t addr) {
    d.usb_send_msg(USB_MSG_RESET);
    // SET_ADDRESS still travels to address 0, while the next request must already use the new one.
    // A failing ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(0, control_write(d, 0x00, 0x05, addr, 0));
    ASSERT_EQ(0, control_write(d, 0x00, 0x09, 1, 0, addr));
  }
  // Puts a scripted device on hub port `port` (1-based), connected.
  static scripted_device_c *plug(usb_hub_device_c &h, int port) {
    // The hub deletes the device along with itself, as the destructor test shows, so callers use
    // the pointer but must not free it.
    scripted_device_c *d = new scripted_device_c();
    h.hub.usb_port[port - 1].device = d;
    // Port requests count ports from 1, while this call and the usb_port array count from 0.
    h.usb_set_connect_status((uint8_t)(port - 1), d->get_type(), 1);
    return d;
  }
  // The feature number travels in the value field and the 1-based port in the index field.
  // Clearing differs only in the request code, 1 instead of 3.
  static int set_port_feature(usb_device_c &h, int feature, int port, uint8_t addr) {
    return control_write(h, 0x23, 0x03, (uint16_t)feature, (uint16_t)port, addr);
  }
  static int clear_port_feature(usb_device_c &h, int feature, int port, uint8_t addr) {
    return control_write(h, 0x23, 0x01, (uint16_t)feature, (uint16_t)port, addr);
  }
  // The four bytes are two 16-bit words, low byte first: the port's status and then its changes.
  // "03 01 11 00" is status 0x0103 with changes 0x0011.
  static std::string port_status(usb_device_c &h, int port, uint8_t addr) {
    return hex_bytes(control_read(h, 0xA3, 0x00, 0, (uint16_t)port, 4, addr));
  }
};

TEST_F(UsbHub, Descriptors) {
  // The hub descriptor grows with the ports, to 8, 9 and 10 bytes for 0, 4 and 8 of them. A hub
  // asked for 12 ports answers exactly like one with 8, so the count is capped there.
  struct {
    int ports;
    const char *hub, *config;
  } const cases[] = {
      {0, "08 29 00 A9 00 32 64 00",
       "09 02 19 00 01 01 00 E0 32 09 04 00 00 01 09 00 00 00 07 05 81 03 01 00 FF"},
      {4, "09 29 04 A9 00 32 64 00 FF",
       "09 02 19 00 01 01 00 E0 32 09 04 00 00 01 09 00 00 00 07 05 81 03 01 00 FF"},
      {8, "0A 29 08 A9 00 32 64 00 00 FF",
       "09 02 19 00 01 01 00 E0 32 09 04 00 00 01 09 00 00 00 07 05 81 03 02 00 FF"},
      {12, "0A 29 08 A9 00 32 64 00 00 FF",
       "09 02 19 00 01 01 00 E0 32 09 04 00 00 01 09 00 00 00 07 05 81 03 02 00 FF"},
  };
  for (const auto &c : cases) {
    usb_hub_device_c h(c.ports);
    h.usb_send_msg(USB_MSG_RESET);
    EXPECT_EQ("12 01 00 02 09 00 00 40 09 04 5A 00 00 01 00 00 00 01",
              hex_bytes(control_read(h, 0x80, 0x06, 0x0100, 0, 64)));
    EXPECT_EQ(c.config, hex_bytes(control_read(h, 0x80, 0x06, 0x0200, 0, 64))) << c.ports;
    // The hub descriptor can be read right after a reset at address 0, whereas the hub status in
    // ClassAndPortRequests stalls until the hub is configured.
    EXPECT_EQ(c.hub, hex_bytes(control_read(h, 0xA0, 0x06, 0x2900, 0, 64))) << c.ports;
    EXPECT_EQ(USB_SPEED_FULL, h.get_speed());
  }
}

TEST_F(UsbHub, StringsAndTheSerialCounter) {
  // Construction order decides the serial numbers: the first hub gets 1234 and the second 1235.
  // The capture below belongs to the first, so the failing requests go to that one.
  usb_hub_device_c first(4), second(2);
  kvtest::module_log_capture_c log(&first);
  first.usb_send_msg(USB_MSG_RESET);
  second.usb_send_msg(USB_MSG_RESET);
  EXPECT_EQ("04 03 09 04", hex_bytes(control_read(first, 0x80, 0x06, 0x0300, 0, 255)));
  EXPECT_EQ("0A 03 31 00 32 00 33 00 34 00",
            hex_bytes(control_read(first, 0x80, 0x06, 0x0301, 0x409, 255)));
  EXPECT_EQ("0A 03 31 00 32 00 33 00 35 00",
            hex_bytes(control_read(second, 0x80, 0x06, 0x0301, 0x409, 255)));
  EXPECT_EQ("1C 03 4B 00 61 00 76 00 72 00 6F 00 20 00 55 00 53 00 42 00 20 00 48 00 55 00 42 00",
            hex_bytes(control_read(first, 0x80, 0x06, 0x0302, 0x409, 255)));
  EXPECT_EQ("0C 03 4B 00 61 00 76 00 72 00 6F 00",
            hex_bytes(control_read(first, 0x80, 0x06, 0x0303, 0x409, 255)));
  EXPECT_EQ("STALL", control_read(first, 0x80, 0x06, 0x0304, 0x409, 255));
  EXPECT_TRUE(log.has("unknown string descriptor type 4"));
  EXPECT_EQ("STALL", control_read(first, 0x80, 0x06, 0x0600, 0, 255));
  EXPECT_TRUE(log.has("unknown descriptor type: 0x06"));
  // Both hubs have their lists in the run-time menu.
  EXPECT_NE(nullptr, SIM->get_param("menu.runtime.usb.exthub1.port4.device"));
  EXPECT_NE(nullptr, SIM->get_param("menu.runtime.usb.exthub2.port2.options"));
  // A hub has lists only for the ports it was built with, here two.
  EXPECT_EQ(nullptr, SIM->get_param("menu.runtime.usb.exthub2.port3"));
}

TEST_F(UsbHub, ClassAndPortRequests) {
  usb_hub_device_c h(4);
  kvtest::module_log_capture_c log(&h);
  h.usb_send_msg(USB_MSG_RESET);
  // Addressed but not yet configured, the state in which the next request has to stall.
  ASSERT_EQ(0, control_write(h, 0x00, 0x05, 3, 0));
  EXPECT_EQ("STALL", control_read(h, 0xA0, 0x00, 0, 0, 4, 3)) << "hub status before configured";
  ASSERT_EQ(0, control_write(h, 0x00, 0x09, 1, 0, 3));
  EXPECT_EQ("00 00 00 00", hex_bytes(control_read(h, 0xA0, 0x00, 0, 0, 4, 3)));
  EXPECT_EQ("00 01 00 00", port_status(h, 1, 3)) << "powered, nothing else";
  EXPECT_EQ("STALL", control_read(h, 0xA3, 0x00, 0, 5, 4, 3)) << "no port 5";
  // Ports are numbered from 1, so 0 is refused just like 5.
  EXPECT_EQ("STALL", control_read(h, 0xA3, 0x00, 0, 0, 4, 3));
  // Reset of an empty port changes nothing.
  EXPECT_EQ(0, set_port_feature(h, 4, 2, 3));
  EXPECT_EQ("00 01 00 00", port_status(h, 2, 3));
  // A device: connection and its change; reset enables and finishes at once.
  scripted_device_c *d = plug(h, 2);
  // Status 0x0101 is connected and powered, and change 0x0001 records the new connection.
  EXPECT_EQ("01 01 01 00", port_status(h, 2, 3));
  EXPECT_EQ(0, set_port_feature(h, 4, 2, 3));
  // The port reset was passed on to the device exactly once and put it back in the default state.
  EXPECT_EQ(1, d->resets);
  EXPECT_EQ(USB_STATE_DEFAULT, d->d.state);
  // Enabled now shows as bit 1 of the status. Change 0x0011 holds the finished reset in bit 4
  // beside the connection in bit 0, which nobody has cleared yet.
  EXPECT_EQ("03 01 11 00", port_status(h, 2, 3));
  // Features from 16 up clear change bits: 20 - 16 is bit 4, the reset, and 16 - 16 is bit 0, the
  // connection. The status word stays as it was.
  EXPECT_EQ(0, clear_port_feature(h, 20, 2, 3));
  EXPECT_EQ(0, clear_port_feature(h, 16, 2, 3));
  EXPECT_EQ("03 01 00 00", port_status(h, 2, 3));
  EXPECT_EQ(0, set_port_feature(h, 2, 2, 3));
  EXPECT_EQ("07 01 00 00", port_status(h, 2, 3)) << "suspended";
  EXPECT_EQ(0, clear_port_feature(h, 2, 2, 3));
  EXPECT_EQ(0, set_port_feature(h, 8, 2, 3));
  EXPECT_EQ(USB_RET_STALL, set_port_feature(h, 9, 2, 3));
  EXPECT_TRUE(log.has("Unknown SetPortFeature: 9"));
  EXPECT_EQ(USB_RET_STALL, clear_port_feature(h, 3, 2, 3));
  EXPECT_TRUE(log.has("Unknown ClearPortFeature: 3"));
  // Clearing feature 1 takes away the enable bit alone, 03 to 01, and the device stays connected.
  EXPECT_EQ(0, clear_port_feature(h, 1, 2, 3));
  EXPECT_EQ("01 01 00 00", port_status(h, 2, 3)) << "disabled";
  // Hub features, endpoint halts, unknown requests.
  EXPECT_EQ(0, control_write(h, 0x20, 0x01, 1, 0, 3));
  EXPECT_EQ(USB_RET_STALL, control_write(h, 0x20, 0x03, 2, 0, 3));
  // For an endpoint request the index names the endpoint with its direction bit: 0x81 is the hub's
  // IN endpoint 1, and 0x02 does not exist.
  EXPECT_EQ(0, control_write(h, 0x02, 0x01, 0, 0x81, 3)) << "halt of the status endpoint";
  EXPECT_EQ(USB_RET_STALL, control_write(h, 0x02, 0x01, 0, 0x02, 3));
  EXPECT_EQ(USB_RET_STALL, control_write(h, 0x40, 0x07, 0, 0, 3));
  EXPECT_TRUE(log.has("handle_control: unknown request: 0x4007"));
  // A low-speed device shows bit 9; taking an enabled device away reports
  // both changes.
  EXPECT_EQ(0, set_port_feature(h, 4, 2, 3));
  // Index 1 is port 2, which the port reset just above enabled again. Change 0x0013 is connection
  // 0x01, enable 0x02 and that reset's 0x10.
  h.usb_set_connect_status(1, d->get_type(), 0);
  EXPECT_EQ("00 01 13 00", port_status(h, 2, 3)) << "both changes beside the reset's";
  scripted_device_c *slow = new scripted_device_c(USB_SPEED_LOW);
  h.hub.usb_port[0].device = slow;
  h.usb_set_connect_status(0, slow->get_type(), 1);
  EXPECT_EQ("01 03 01 00", port_status(h, 1, 3));
}

TEST_F(UsbHub, StatusChangeEndpoint) {
  // Bit n of the answer stands for port n and bit 0 for no port, so eight ports take nine bits,
  // two bytes.
  usb_hub_device_c h(8), empty(0);
  enumerate(h, 2);
  enumerate(empty, 4);
  int r = 0;
  interrupt_in(h, 1, 1, &r, 2);
  EXPECT_EQ(USB_RET_NAK, r) << "no change";
  interrupt_in(empty, 1, 1, &r, 4);
  EXPECT_EQ(USB_RET_NAK, r) << "no ports";
  plug(h, 8);
  // The change on port 8 lies in the second byte, which does not fit. The poll still answers with
  // a zero byte instead of NAK.
  EXPECT_EQ("00", hex_bytes(interrupt_in(h, 1, 1, &r, 2))) << "room 1: ports 1 to 7 only";
  EXPECT_EQ("00 01", hex_bytes(interrupt_in(h, 1, 2, &r, 2)));
  // Polling does not clear a change: the same bits come back until the port's change is cleared by
  // request. More room than two bytes does not lengthen the answer.
  EXPECT_EQ("00 01", hex_bytes(interrupt_in(h, 1, 8, &r, 2)));
  interrupt_in(h, 1, 0, &r, 2);
  EXPECT_EQ(USB_RET_BABBLE, r);
  plug(h, 3);
  // Port 3 is bit 3 of the first byte, 08, and port 8 is still pending as bit 0 of the second.
  EXPECT_EQ("08 01", hex_bytes(interrupt_in(h, 1, 2, &r, 2)));
  interrupt_in(h, 2, 2, &r, 2);
  EXPECT_EQ(USB_RET_STALL, r) << "no endpoint 2";
}

TEST_F(UsbHub, ForwardsToEnabledPortsOnceAddressed) {
  usb_hub_device_c h(4);
  h.usb_send_msg(USB_MSG_RESET);
  scripted_device_c *d = plug(h, 2);
  // The device is reset and addressed directly, past the hub, so that it already answers at 5
  // while the hub does not yet forward.
  d->usb_send_msg(USB_MSG_RESET);
  ASSERT_EQ(0, control_write(*d, 0x00, 0x05, 5, 0));
  d->answers.push_back({2});
  d->repeat_last = true;
  int r = 0;
  interrupt_in(h, 1, 8, &r, 5);
  EXPECT_EQ(USB_RET_NODEV, r) << "the hub has address 0";
  ASSERT_EQ(0, control_write(h, 0x00, 0x05, 3, 0));
  interrupt_in(h, 1, 8, &r, 5);
  EXPECT_EQ(USB_RET_NODEV, r) << "the port is not enabled";
  // The port reset enables the port, and the hub accepts it although it is only addressed, not
  // configured.
  ASSERT_EQ(0, set_port_feature(h, 4, 2, 3));
  // Returns the device to address 0, where the SET_ADDRESS sent through the hub can find it. The
  // hub itself is at 3 by now and does not claim that packet.
  d->usb_send_msg(USB_MSG_RESET);
  ASSERT_EQ(0, control_write(h, 0x00, 0x05, 5, 0)) << "a SETUP for address 0 reaches the device";
  EXPECT_EQ(5, d->d.addr);
  EXPECT_EQ("A0 A1", hex_bytes(interrupt_in(h, 1, 8, &r, 5)));
  // One IN in all: the two polls answered with NODEV never got to the device.
  EXPECT_EQ(1, d->in_count);
  // A hub at the device's own address takes the packet itself.
  usb_hub_device_c other(4);
  other.usb_send_msg(USB_MSG_RESET);
  ASSERT_EQ(0, control_write(other, 0x00, 0x05, 5, 0));
  scripted_device_c *behind = plug(other, 1);
  behind->usb_send_msg(USB_MSG_RESET);
  ASSERT_EQ(0, set_port_feature(other, 4, 1, 5));
  EXPECT_EQ("12 01 00 02 09 00 00 40 09 04 5A 00 00 01 00 00 00 01",
            hex_bytes(control_read(other, 0x80, 0x06, 0x0100, 0, 64, 5)));
  // The calls list records control requests and not resets, so it being empty proves that no SETUP
  // was passed on.
  EXPECT_TRUE(behind->calls.empty());
}

TEST_F(UsbHub, PluggingThroughItsRunTimeLists) {
  usb_hub_device_c h(2);
  kvtest::module_log_capture_c log(&h);
  kv_param_string_c *port1 = SIM->get_param_string("menu.runtime.usb.exthub1.port1.device");
  ASSERT_NE(nullptr, port1);
  EXPECT_TRUE(port1->get_runtime_param());
  port1->set("mouse");
  EXPECT_TRUE(log.has("USB hub #1, port #1 experimental device change"));
  EXPECT_EQ(nullptr, h.hub.usb_port[0].device) << "made at the next timer call";
  // Setting the parameter only notes the request, and the timer call creates and connects the
  // device.
  h.timer();
  ASSERT_NE(nullptr, h.hub.usb_port[0].device);
  EXPECT_EQ(USB_DEV_TYPE_MOUSE, h.hub.usb_port[0].device->get_type());
  EXPECT_EQ(0x0301, h.hub.usb_port[0].PortStatus) << "a low-speed device";
  port1->set("tablet");
  h.timer();
  EXPECT_EQ(USB_DEV_TYPE_MOUSE, h.hub.usb_port[0].device->get_type()) << "a connected port ignores it";
  // Removal, unlike plugging, needs no timer call. The mouse's destruction also frees the
  // registry's removable mouse slot, checked below.
  port1->set("none");
  EXPECT_EQ(nullptr, h.hub.usb_port[0].device);
  EXPECT_EQ(nullptr, kv_devices.kv_mouse[1].dev);
  EXPECT_EQ(0x0300, h.hub.usb_port[0].PortStatus & 0x0303) << "not connected, not enabled";
  // A port list outside the hub's ports, and a list without a hub.
  kv_list_c beside(nullptr, "exthub1", 1);
  // The parameter handler finds its hub through the list above the port list, so attaching h here
  // makes port7 a request to a hub that has only two ports.
  beside.set_device_param(&h);
  kv_list_c *extra = new kv_list_c(&beside, "port7", 2);
  kv_param_string_c *bad = new kv_param_string_c(extra, "device", "", "", "", 16);
  bad->set_handler(usb_hub_device_c::hub_param_handler);
  bad->set("mouse");
  EXPECT_TRUE(log.has(">>PANIC<< usb_param_handler called with unexpected parameter 'device'"));
  // Nothing was queued, so a later timer call has no device to create.
  EXPECT_EQ(0, h.hub.device_change);
  kv_list_c orphan(nullptr, "exthub9", 1);
  kv_list_c *oport = new kv_list_c(&orphan, "port1", 1);
  kv_param_string_c *lost = new kv_param_string_c(oport, "device", "", "", "", 16);
  lost->set_handler(usb_hub_device_c::hub_param_handler);
  lost->set("mouse");
  // With no hub to log for, the message goes to the fixture's log. The local variable of the same
  // name captures only h, hence the explicit this.
  EXPECT_TRUE(this->log->has("hub_param_handler: external hub not found"));
}

TEST_F(UsbHub, TheDestructorRemovesItsDevicesAndItsList) {
  bool alive = true;
  {
    // The inner scope ends the hub's life before the checks. The flag is declared outside it
    // because the device's destructor still writes to it.
    usb_hub_device_c h(3);
    scripted_device_c *d = plug(h, 3);
    d->alive = &alive;
    EXPECT_NE(nullptr, SIM->get_param("menu.runtime.usb.exthub1"));
  }
  EXPECT_FALSE(alive);
  EXPECT_EQ(nullptr, SIM->get_param("menu.runtime.usb.exthub1"));
}

// On a machine: the hub on a root port forwards the controller's packets,
// and a new machine numbers its hubs from the start again.
class UsbHubMachine : public iodevtest::DeviceMachine {};

TEST_F(UsbHubMachine, NumberedPerMachineBuild) {
  // The second pass would see exthub2 and a later serial number if the counters outlived the first
  // machine.
  for (int pass = 0; pass < 2; pass++) {
    iodevtest::set_bool("ports.usb.uhci.enabled", true);
    SIM->get_param_string("ports.usb.uhci.port2.device")->set("hub");
    build();
    kv_devices.register_state();
    kv_pc_system.Reset(KV_RESET_HARDWARE);
    ASSERT_NE(nullptr, theUSB_UHCI);
    // The cast relies on root port 2 having been set to "hub" above. It is index 1 in the array.
    usb_hub_device_c *h = (usb_hub_device_c *)theUSB_UHCI->hub.usb_port[1].device;
    ASSERT_NE(nullptr, h);
    EXPECT_STREQ("1234", h->hub.serial_number) << "pass " << pass;
    EXPECT_STREQ("exthub1", h->hub.config->get_name()) << "pass " << pass;
    kv_list_c *root = SIM->get_kavro_root();
    // The hub's state hangs below the root port that holds it, so its own ports can be reached by
    // a path from the controller.
    EXPECT_NE(nullptr, SIM->get_param("usb_uhci.hub.port2.device.hub.port4.PortStatus", root));
    teardown();
    EXPECT_EQ(nullptr, SIM->get_param("menu.runtime.usb.exthub1"));
    // Starts over with a new parameter tree, so the next pass has to set the controller and port
    // parameters again. The options can be created only once the interface exists.
    kv_delete_siminterface();
    kv_init_siminterface();
    kv_init_options();
    SIM->init_save_restore();
  }
}

}  // namespace
