// The UHCI function on a machine with the PCI bridges: configuration space
// and its write rules, the I/O window and its access widths, the command,
// status and frame registers, the root ports, and plugging at run time.
#include <gtest/gtest.h>

#include "support/kv_test_support.h"
#include "usb_uhci_fixture.h"

namespace {

using namespace uhcitest;

// Programs the UHCI function as a guest would, through configuration cycles and port I/O, and
// checks what reads back and what is logged. The tests of this class call start(false), which
// builds and resets the machine and maps the window at 0xC000 with no scripted device attached.
// Devices then arrive in one of two ways: put in a root port by hand and announced with
// usb_set_connect_status, or named in a port's device string, which is acted on at reset or at the
// next frame. The closing test starts with a device attached, saves with the schedule running,
// disturbs the registers and restores.
class UhciRegs : public UhciMachine {};

TEST_F(UhciRegs, ConfigurationSpaceAfterReset) {
  start(false);
  struct {
    unsigned reg, len;
    // Values are little-endian dwords: 0x70208086 is vendor 0x8086 with device 0x7020, and
    // 0x0C030001 is class 0x0C, subclass 0x03, interface 0x00 and revision 1. The 4 in the dword
    // at 0x3C is the interrupt pin, INTD, which the fixture routes through PIRQD.
    uint32_t value;
  } const want[] = {
      {0x00, 4, 0x70208086}, {0x04, 4, 0x02800005}, {0x08, 4, 0x0C030001},
      {0x0C, 4, 0x00002000}, {0x10, 4, 0},          {0x3C, 4, 0x00000400},
      {0x60, 1, 0x10},       {0x6A, 1, 0x01},       {0xC0, 2, 0x2000},
  };
  for (const auto &w : want)
    EXPECT_EQ(w.value, cfg_read(UHCI, w.reg, w.len)) << std::hex << "register 0x" << w.reg;
  EXPECT_EQ(0x0000C001u, cfg_read(UHCI, 0x20, 4)) << "BAR4 as the fixture mapped it";
}

TEST_F(UhciRegs, ConfigurationWriteRules) {
  start(false);
  cfg_write(UHCI, 0x04, 0xFFFFFFFF, 4);
  // All ones leave 0x05 in byte 4, since just bits 0 and 2 can be set. Bytes 5 and 6 keep their
  // reset values 0x00 and 0x80, and byte 7 goes from 0x02 to 0xFF.
  EXPECT_EQ(0xFF800005u, cfg_read(UHCI, 0x04, 4)) << "command 0x05 mask, 5 and 6 read-only";
  cfg_write(UHCI, 0x10, 0x12345678, 4);
  cfg_write(UHCI, 0x24, 0x12345678, 4);
  cfg_write(UHCI, 0x30, 0x12345678, 4);
  EXPECT_EQ(0u, cfg_read(UHCI, 0x10, 4));
  EXPECT_EQ(0u, cfg_read(UHCI, 0x24, 4));
  EXPECT_EQ(0u, cfg_read(UHCI, 0x30, 4));
  cfg_write(UHCI, 0x3C, 0xFFFFFF0B, 4);
  EXPECT_EQ(0x0000040Bu, cfg_read(UHCI, 0x3C, 4)) << "the pin and 0x3E-0x3F are read-only";
  EXPECT_TRUE(log->has("new irq line = 11"));
  cfg_write(UHCI, 0x40, 0xA5, 1);
  EXPECT_EQ(0xA5u, cfg_read(UHCI, 0x40, 1));
  // A size probe of BAR4 shows the 32-port window and moves nothing.
  cfg_write(UHCI, 0x20, 0xFFFFFFFF, 4);
  // The low five address bits stay 0, which tells the guest the size is 32, and bit 0 reads 1 to
  // mark an I/O range.
  EXPECT_EQ(0xFFFFFFE1u, cfg_read(UHCI, 0x20, 4));
  EXPECT_EQ(IO, uhci->hub.base_ioaddr);
  // An access at 0xFD-0xFF runs past the space: the bytes beyond are dropped
  // on writes and read as 0.
  cfg_write(UHCI, 0xFD, 0x44332211, 4);
  // Bytes 0x11, 0x22 and 0x33 land at 0xFD, 0xFE and 0xFF, and 0x44 has no place to go. The
  // two-byte read at 0xFF then gives 0x33 with a zero above it.
  EXPECT_EQ(0x00332211u, cfg_read(UHCI, 0xFD, 4));
  EXPECT_EQ(0x33u, cfg_read(UHCI, 0xFF, 2));
}

TEST_F(UhciRegs, Bar4MovesTheWindow) {
  start(false);
  // An empty port whose change bits are clear reads 0x0480, bits 7 and 10 being set regardless.
  // That makes it a handy sign that the window is mapped, as an unclaimed port reads 0xFFFF.
  EXPECT_EQ(0x0480, inw(IO + 0x10));
  cfg_write(UHCI, 0x20, 0xD000, 4);
  EXPECT_TRUE(log->has("new base address: 0xd000"));
  EXPECT_EQ(0xFFFF, inw(IO + 0x10)) << "the old window is free";
  EXPECT_EQ(0x0480, inw(0xD010));
  EXPECT_EQ(0x0480, inw(0xD012));
  // A hardware reset puts BAR4 back to 0 and takes the window away.
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  EXPECT_EQ(0x00000001u, cfg_read(UHCI, 0x20, 4));
  EXPECT_EQ(0xFFFF, inw(0xD010));
}

TEST_F(UhciRegs, RegistersAndTheirWidths) {
  start(false);
  outl(IO + 8, 0x12345ABC);
  // The frame list is aligned to 4 KB, so the low 12 bits, 0xABC, are dropped.
  EXPECT_EQ(0x12345000u, inl(IO + 8)) << "a 4-byte read returns the whole frame base";
  EXPECT_EQ(0xFFFF, inw(IO + 8)) << "FRBASEADD is dword-wide only";
  EXPECT_EQ(0x40, inb(IO + 0x0C)) << "SOFMOD after reset";
  outb(IO + 0x0C, 0x2A);
  EXPECT_EQ(0x2A, inb(IO + 0x0C));
  outw(IO + 0x10, 0x1080);  // suspend
  EXPECT_EQ(0x1480, inw(IO + 0x10));
  EXPECT_EQ(0x14, inb(IO + 0x11)) << "bits 15-8: suspend as bit 4, the always-one bit 10 as 2";
  EXPECT_EQ(0x80, inb(IO + 0x10));
  EXPECT_EQ(0xFFFF, inw(IO + 0x11)) << "offset 17 is byte-wide";
  outb(IO + 0x10, 0x00);
  EXPECT_TRUE(log->has("unsupported io write to address=0xc010!"));
  EXPECT_EQ(0x1480, inw(IO + 0x10)) << "PORTSC takes word writes only";
  // Offset 0x14 would be a third port: (0x14 - 0x10) / 2 = 2, counted from 0. Bit 7 reads 0 here
  // and 1 on a real port, which is how drivers count the root ports.
  EXPECT_EQ(0xFF7F, inw(IO + 0x14));
  EXPECT_TRUE(log->has("read from non existant offset 0x14 (port #3)"));
  EXPECT_EQ(0x7F, inb(IO + 0x01));
  EXPECT_TRUE(log->has("unsupported io read from address=0xc001!"));
  outw(IO + 0x14, 1);
  EXPECT_TRUE(log->has("write to non existant offset 0x14 (port #3)"));
  // Status: write one to clear, halted read-only.
  uhci->hub.usb_status.host_error = 1;
  uhci->hub.usb_status.interrupt = 1;
  uhci->hub.usb_status.host_halted = 1;
  // The write has bits 0 and 5 set. Bit 0 clears the interrupt flag, bit 5 has no effect on the
  // halted flag, and the error flag stays as its bit was not written: 0x20 + 0x10 = 0x30.
  outw(IO + 2, 0x0021);
  EXPECT_EQ(0x0030, inw(IO + 2));
  outw(IO + 4, 0x000F);
  EXPECT_EQ(0x000F, inw(IO + 4));
}

TEST_F(UhciRegs, FrameNumberWritesOnlyWhileHalted) {
  start(false);
  EXPECT_EQ(0, inw(IO + 2) & 0x20) << "not halted right after reset";
  // The schedule has not been started yet, but the halted flag is what allows the write, and a
  // reset leaves it clear. A guest has to write the command register first.
  outw(IO + 6, 0x0123);
  EXPECT_EQ(0, inw(IO + 6));
  outw(IO + 0, 0x0000);  // halts
  outw(IO + 6, 0xF7FF);
  EXPECT_EQ(0x07FF, inw(IO + 6)) << "11 bits kept";
  // Each frame list entry is just the terminate bit, so there is nothing to run. No frame is
  // ticked either, so the number can change only through the write below.
  run_schedule(T);
  outw(IO + 6, 0x0055);
  EXPECT_EQ(0x07FF, inw(IO + 6)) << "ignored while the schedule runs";
}

TEST_F(UhciRegs, CommandRegister) {
  start(false);
  outw(IO + 0x10, 0x000A);  // clear both change bits
  EXPECT_EQ(0x0480, inw(IO + 0x10));
  outw(IO + 0, 0x0002);
  EXPECT_EQ(0x048A, inw(IO + 0x10)) << "HCRESET sets both change bits of an empty port";
  EXPECT_EQ(0x048A, inw(IO + 0x12));
  EXPECT_EQ(0, inw(IO + 0)) << "the reset bit clears itself";
  EXPECT_EQ(0x40, inb(IO + 0x0C));
  // Sets run (bit 0), debug (bit 5), configure (bit 6) and maximum packet (bit 7). The debug bit
  // raises a panic message, yet the whole value is stored and the controller leaves the halted
  // state.
  outw(IO + 0, 0x00E1);
  EXPECT_TRUE(log->has(">>PANIC<< Software set DEBUG bit in Command register. Not implemented"));
  EXPECT_EQ(0x00E1, inw(IO + 0));
  EXPECT_EQ(0, inw(IO + 2) & 0x20);
  outw(IO + 0, 0x0000);
  EXPECT_EQ(0x20, inw(IO + 2) & 0x20);
}

TEST_F(UhciRegs, PortResetThenEnable) {
  start(false);
  scripted_device_c *d = new scripted_device_c();
  uhci->hub.usb_port[0].device = d;
  uhci->usb_set_connect_status(0, d->get_type(), 1);
  // 0x049B is the fixed 0x0480 plus connected (0x01), connect change (0x02), enable change (0x08)
  // and D+ high (0x10).
  EXPECT_EQ(0x049B, inw(IO + 0x10)) << "connected at full speed, both change bits";
  outw(IO + 0x10, 0x0280);
  EXPECT_EQ(1, d->resets);
  EXPECT_EQ(USB_STATE_DEFAULT, d->d.state);
  EXPECT_EQ(0x0200, inw(IO + 0x10) & 0x0204) << "in reset, disabled";
  outw(IO + 0x10, 0x0284);
  EXPECT_EQ(1, d->resets) << "a second reset write while in reset is ignored whole";
  EXPECT_EQ(0, inw(IO + 0x10) & 0x0004);
  // Bit 9 is now clear and bit 2 set, so this one write both ends the reset and enables the port.
  // The value read back has gained 0x04 and lost the enable change bit 0x08.
  outw(IO + 0x10, 0x0084);
  EXPECT_EQ(0x0497, inw(IO + 0x10)) << "enabled; enabling a disabled port clears its change bit";
  // Bit 1 is cleared by writing 1 to it. Bit 2 must be written again along with it, because a 0
  // there disables the port, as the next write shows.
  outw(IO + 0x10, 0x0086);
  EXPECT_EQ(0x0495, inw(IO + 0x10));
  outw(IO + 0x10, 0x0080);
  EXPECT_EQ(0x0491, inw(IO + 0x10)) << "disabled";

  // A low-speed device shows bit 8 and D- instead of D+.
  scripted_device_c *slow = new scripted_device_c(USB_SPEED_LOW);
  uhci->hub.usb_port[1].device = slow;
  uhci->usb_set_connect_status(1, slow->get_type(), 1);
  // The fixed 0x0480 plus low speed (0x100), D- high (0x20), both change bits (0x0A) and connected
  // (0x01).
  EXPECT_EQ(0x05AB, inw(IO + 0x12));
  // Only a device of the named type is touched.
  uhci->usb_set_connect_status(1, USB_DEV_TYPE_HUB, 0);
  EXPECT_EQ(slow, uhci->hub.usb_port[1].device);
}

TEST_F(UhciRegs, ADeviceThatFailsItsInitLeavesThePortDisconnected) {
  start(false);
  bool alive = true;
  scripted_device_c *d = new scripted_device_c();
  // Stands for a device whose init did not succeed: the controller looks at this flag when it
  // connects the port.
  d->d.connected = 0;
  d->alive = &alive;
  uhci->hub.usb_port[0].device = d;
  uhci->usb_set_connect_status(0, d->get_type(), 1);
  // The controller deletes a device it could not connect, so d must not be used after the call.
  // The flag the device clears on its way out is the means to see that.
  EXPECT_FALSE(alive);
  EXPECT_EQ(nullptr, uhci->hub.usb_port[0].device);
  EXPECT_TRUE(log->has("port #1: connect failed"));
  EXPECT_EQ(0x048A, inw(IO + 0x10));
}

TEST_F(UhciRegs, PluggingAtRunTime) {
  start(false);
  kv_param_string_c *port1 = SIM->get_param_string("ports.usb.uhci.port1.device");
  ASSERT_NE(nullptr, port1);
  EXPECT_TRUE(port1->get_runtime_param());
  kv_list_c *menu = (kv_list_c *)SIM->get_param("menu.runtime.usb");
  ASSERT_EQ(1, menu->get_size());
  EXPECT_STREQ("uhci", menu->get(0)->get_name());

  // A new device string is only recorded; the next frame makes the device.
  port1->set("mouse");
  EXPECT_TRUE(log->has("USB port #1 experimental device change"));
  EXPECT_EQ(1, uhci->hub.device_change);
  EXPECT_EQ(nullptr, uhci->hub.usb_port[0].device);
  uhci->usb_timer();
  EXPECT_EQ(0, uhci->hub.device_change);
  ASSERT_NE(nullptr, uhci->hub.usb_port[0].device);
  EXPECT_EQ(USB_DEV_TYPE_MOUSE, uhci->hub.usb_port[0].device->get_type());
  EXPECT_EQ(0x05AB, inw(IO + 0x10)) << "connected, low speed";
  EXPECT_EQ(uhci->hub.usb_port[0].device, kv_devices.kv_mouse[1].dev);

  // "none" takes it away at once.
  port1->set("none");
  EXPECT_EQ(nullptr, uhci->hub.usb_port[0].device);
  EXPECT_EQ(nullptr, kv_devices.kv_mouse[1].dev) << "the removable mouse is unregistered";
  EXPECT_EQ(0x048A, inw(IO + 0x10));
  kv_list_c *root = SIM->get_kavro_root();
  // The port's saved-state list must be empty again, or the next device would register its
  // parameters beside those of the one removed.
  EXPECT_EQ(0, ((kv_list_c *)SIM->get_param("usb_uhci.hub.port1.device", root))->get_size());
  // A connected port ignores a new string.
  scripted_device_c *d = new scripted_device_c();
  // Port 2 is filled by hand, so its device string knows nothing of it. The handler has to go by
  // the port's connected state and not by the old string.
  uhci->hub.usb_port[1].device = d;
  uhci->usb_set_connect_status(1, d->get_type(), 1);
  SIM->get_param_string("ports.usb.uhci.port2.device")->set("tablet");
  EXPECT_EQ(0, uhci->hub.device_change);
}

TEST_F(UhciRegs, DevicesNamedInTheConfigurationAreMadeAtReset) {
  // A printer whose file cannot be created fails its connect; the port can
  // take a device again later.
  const std::string dir = kvtest::make_temp_dir("uhci_regs_printer");
  const std::string bad = dir + "/no/such/folder/out.prn";
  // The strings are set before start because the hardware reset inside it is what makes the
  // devices.
  SIM->get_param_string("ports.usb.uhci.port2.device")->set("hub:3");
  SIM->get_param_string("ports.usb.uhci.port1.device")->set(("printer:" + bad).c_str());
  start(false);
  ASSERT_NE(nullptr, uhci->hub.usb_port[1].device);
  EXPECT_EQ(USB_DEV_TYPE_HUB, uhci->hub.usb_port[1].device->get_type());
  EXPECT_EQ(0x049B, inw(IO + 0x12)) << "full speed";
  EXPECT_TRUE(log->has("Could not create/open " + bad));
  EXPECT_TRUE(log->has("port #1: connect failed"));
  EXPECT_EQ(nullptr, uhci->hub.usb_port[0].device);
  EXPECT_EQ(0, inw(IO + 0x10) & 1);
  // The failed connect left the port empty, so a new string is accepted as on a port that was
  // never used, and the frame after it makes the device.
  SIM->get_param_string("ports.usb.uhci.port1.device")->set(("printer:" + dir + "/out.prn").c_str());
  frame();
  ASSERT_NE(nullptr, uhci->hub.usb_port[0].device);
  EXPECT_EQ(USB_DEV_TYPE_PRINTER, uhci->hub.usb_port[0].device->get_type());
  EXPECT_EQ(0x049B, inw(IO + 0x10));
  EXPECT_TRUE(log->has("port #1: connect: USB printer: file=" + dir + "/out.prn"));
}

TEST_F(UhciRegs, SavedStateLists) {
  start(false);
  kv_list_c *root = SIM->get_kavro_root();
  ASSERT_NE(nullptr, SIM->get_param("usb_uhci.hub.usb_command.schedule", root));
  ASSERT_NE(nullptr, SIM->get_param("usb_uhci.hub.port2.device", root));
  ASSERT_NE(nullptr, SIM->get_param("usb_uhci.hub.pci_conf", root));
  ASSERT_NE(nullptr, SIM->get_param("usb_uhci.global_reset", root));
  outl(IO + 8, 0x00ABC000);
  // The parameter reads the register's present value, not a copy from when it was registered.
  EXPECT_EQ(0xABC000, SIM->get_param_num("usb_uhci.hub.frame_base", root)->get());
  // A device on a port registers beside the port's flags.
  scripted_device_c *d = new scripted_device_c();
  // Done by hand here: the scripted device registers under the port's own list, so its fields are
  // found at port1.device.d.
  uhci->hub.usb_port[0].device = d;
  d->register_state((kv_list_c *)SIM->get_param("usb_uhci.hub.port1.device", root));
  d->usb_send_msg(USB_MSG_RESET);
  d->d.addr = 9;
  EXPECT_EQ(9, SIM->get_param_num("usb_uhci.hub.port1.device.d.addr", root)->get());
  EXPECT_EQ(USB_STATE_DEFAULT, SIM->get_param_num("usb_uhci.hub.port1.device.d.state", root)->get());
  // Taking the device away empties the list for the next one.
  uhci->remove_device(0);
  EXPECT_EQ(0, ((kv_list_c *)SIM->get_param("usb_uhci.hub.port1.device", root))->get_size());
}

}  // namespace

namespace {

using namespace uhcitest;

// Checks that a restore brings back the registers and also the I/O mapping, which is not itself a
// saved value but follows from BAR4. The controller must then carry on from the frame where it was
// saved.
TEST_F(UhciMachine, SaveAndRestoreMapsTheWindowAgain) {
  start();
  // Empty frames are enough here, since what matters is that three ticks bring the frame number to
  // 3.
  run_schedule(T, 0x05);
  frame();
  frame();
  frame();
  const uint16_t portsc1 = inw(IO + 0x10);
  // start registers the devices' state but not that of kv_pc_system, so it is added before saving.
  kv_pc_system.register_state();
  const std::string folder = kvtest::make_temp_dir("uhci_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  // Stops the schedule, clears the interrupt enables, moves the window to 0xD000 and disables port
  // 1, so that a restore that did nothing would fail the checks below.
  outw(IO + 0, 0x0000);
  outw(IO + 4, 0x0000);
  cfg_write(UHCI, 0x20, 0xD000, 4);
  outw(0xD010, 0x0080);
  // The fixture's own mapping at 0xC000 may have logged the same message, so the log is emptied to
  // tie it to the restore.
  log->clear();
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  // Restoring fills in the saved values; this second step lets the devices act on them, and the
  // window is back at 0xC000 once it has run.
  DEV_after_restore_state();
  EXPECT_TRUE(log->has("new base address: 0xc000"));
  EXPECT_EQ(0xFFFF, inw(0xD010)) << "the window is back where the saved BAR put it";
  EXPECT_EQ(3, inw(IO + 6));
  EXPECT_EQ(FRAMES, inl(IO + 8));
  EXPECT_EQ(0x05, inw(IO + 4));
  EXPECT_EQ(0x01, inw(IO + 0) & 0x01);
  EXPECT_EQ(portsc1, inw(IO + 0x10));
  frame();
  // One more tick moves the number from 3 to 4, so the schedule is running again and not merely
  // showing its run bit.
  EXPECT_EQ(4, inw(IO + 6));
}

}  // namespace
