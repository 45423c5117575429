// The registry's port tables, width masks and default answers, the ISA line
// owners, keyboard and mouse routing, and the device-kind stubs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "iodev_fixture.h"
#include "iodev/platform/unmapped.h"

namespace {

using namespace iodevtest;

// Records the accesses that reach a handler, so a test can tell a refused or misrouted access from
// a delivered one. Reads keep port and width, writes keep port and value.
struct port_log_t {
  std::vector<std::pair<uint32_t, unsigned>> reads;
  std::vector<std::pair<uint32_t, uint32_t>> writes;
};
// Their addresses are the device pointers handed to the registry; two of them are enough to tell
// an owner from a rival.
port_log_t dev_a, dev_b;

// The answer is the same for all widths and isn't cut down, so it cannot be mistaken for the
// all-ones reply of a refused or unclaimed port.
uint32_t rd(void *p, uint32_t port, unsigned len) {
  ((port_log_t *)p)->reads.push_back({port, len});
  return 0x12345678u;
}
void wr(void *p, uint32_t port, uint32_t value, unsigned) {
  ((port_log_t *)p)->writes.push_back({port, value});
}
// A second function with a different answer, used as the default device's handler and as the wrong
// function when unregistering.
uint32_t rd2(void *, uint32_t, unsigned) { return 0xABCDu; }

// The list is circular and its head is the default record, which isn't counted: a list with no
// other record gives 0.
int list_length(io_handler_struct *head) {
  int n = 0;
  for (io_handler_struct *h = head->next; h != head; h = h->next) n++;
  return n;
}

// Builds a machine with the usual catch-all devices switched off, so the ports and the mouse slot
// used below start unclaimed. The settings must precede build(), and the logs are emptied after it
// so that nothing from the build is counted.
class Registry : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    // The bare registry: no default device answers unclaimed ports, no
    // chipset holds the PCI ports, and the keyboard controller does not take
    // the default mouse.
    set_bool("misc.plugin_ctrl.unmapped", false);
    set_bool("pci.i440fx_support", false);
    set_num("keyboard_mouse.mouse.type", KV_MOUSE_TYPE_NONE);
    build();
    dev_a = port_log_t();
    dev_b = port_log_t();
    log->clear();
  }
};

// The first registration wins and the refused one changes nothing. Reads and writes have separate
// tables, which is why Alpha can take port 0x300 once in each.
TEST_F(Registry, ConflictKeepsTheFirstOwnerAndNamesBoth) {
  ASSERT_TRUE(kv_devices.register_io_read_handler(&dev_a, rd, 0x300, "Alpha", 1));
  EXPECT_FALSE(kv_devices.register_io_read_handler(&dev_b, rd, 0x300, "Beta", 1));
  EXPECT_TRUE(log->has("IO device address conflict(read) at IO address 300h"));
  EXPECT_TRUE(log->has("  conflicting devices: Alpha & Beta"));
  // The same device asking again is a conflict as well.
  EXPECT_FALSE(kv_devices.register_io_read_handler(&dev_a, rd, 0x300, "Alpha", 1));
  // Port numbers are cut to 16 bits: 0x10300 becomes 0x300, and Beta's write registration
  // therefore collides with it.
  ASSERT_TRUE(kv_devices.register_io_write_handler(&dev_a, wr, 0x10300, "Alpha", 1));
  EXPECT_FALSE(kv_devices.register_io_write_handler(&dev_b, wr, 0x300, "Beta", 1));
  EXPECT_TRUE(log->has("IO device address conflict(write) at IO address 300h"));
  kv_devices.inp(0x300, 1);
  kv_devices.outp(0x300, 7, 1);
  ASSERT_EQ(1u, dev_a.reads.size());
  EXPECT_EQ(1u, dev_a.writes.size());
  EXPECT_TRUE(dev_b.reads.empty() && dev_b.writes.empty());
}

// Ports bound with the same function, device, name and mask use one record with a count; the
// record leaves the list when its last port is released.
TEST_F(Registry, IdenticalBindingsShareOneRecord) {
  io_handler_struct *head = &kv_devices.io_read_handlers;
  // Taken as a base line because the built machine already has records of its own.
  int before = list_length(head);
  ASSERT_TRUE(kv_devices.register_io_read_handler(&dev_a, rd, 0x68, "Keyb", 1));
  ASSERT_TRUE(kv_devices.register_io_read_handler(&dev_a, rd, 0x6C, "Keyb", 1));
  io_handler_struct *rec = kv_devices.read_port_to_handler[0x68];
  EXPECT_EQ(rec, kv_devices.read_port_to_handler[0x6C]);
  EXPECT_EQ(2, rec->usage_count);
  EXPECT_EQ(before + 1, list_length(head));
  // A different mask or name is a record of its own.
  ASSERT_TRUE(kv_devices.register_io_read_handler(&dev_a, rd, 0x6D, "Keyb", 3));
  ASSERT_TRUE(kv_devices.register_io_read_handler(&dev_a, rd, 0x6A, "Other", 1));
  // Three more than before: the shared record, one for the different mask and one for the
  // different name.
  EXPECT_EQ(before + 3, list_length(head));

  ASSERT_TRUE(kv_devices.unregister_io_read_handler(&dev_a, rd, 0x68, 1));
  EXPECT_EQ(1, rec->usage_count);
  // A released port points at the default record again, so it is answered as unclaimed, while port
  // 0x6C still holds the shared record with a count of 1.
  EXPECT_EQ(head, kv_devices.read_port_to_handler[0x68]);
  ASSERT_TRUE(kv_devices.unregister_io_read_handler(&dev_a, rd, 0x6C, 1));
  // Releasing the second port brings the count to zero and takes the record out, which leaves the
  // two others.
  EXPECT_EQ(before + 2, list_length(head));
}

// A range is bound completely or not at all. The taken port 0x1EE is the seventh of eight, so a
// loop that bound ports while checking them would have left 0x1E8 to 0x1ED claimed.
TEST_F(Registry, RangeWithATakenPortBindsNothing) {
  ASSERT_TRUE(kv_devices.register_io_write_handler(&dev_a, wr, 0x1EE, "Disk", 1));
  EXPECT_FALSE(kv_devices.register_io_write_handler_range(&dev_b, wr, 0x1E8, 0x1EF, "ATA", 7));
  EXPECT_TRUE(log->has("IO device address conflict(write) at IO address 1EEh"));
  EXPECT_TRUE(log->has("  conflicting devices: Disk & ATA"));
  for (unsigned p = 0x1E8; p <= 0x1EF; p++) {
    if (p == 0x1EE) continue;
    EXPECT_EQ(&kv_devices.io_write_handlers, kv_devices.write_port_to_handler[p]);
  }

  ASSERT_TRUE(kv_devices.register_io_read_handler_range(&dev_b, rd, 0x168, 0x16F, "ATA", 7));
  io_handler_struct *rec = kv_devices.read_port_to_handler[0x168];
  // Ports 0x168 to 0x16F share one record, counted once per port.
  EXPECT_EQ(8, rec->usage_count);
  EXPECT_EQ(rec, kv_devices.read_port_to_handler[0x16F]);
  EXPECT_TRUE(kv_devices.unregister_io_read_handler_range(&dev_b, rd, 0x168, 0x16F, 7));
  EXPECT_EQ(&kv_devices.io_read_handlers, kv_devices.read_port_to_handler[0x16B]);
}

// A range whose end lies below its start is refused with a message when registering, but counts as
// empty and succeeds when unregistering. A null callback is reported by the range call and refused
// silently by the single-port call.
TEST_F(Registry, BadRangesAndNullCallbacks) {
  EXPECT_FALSE(kv_devices.register_io_read_handler_range(&dev_a, rd, 0x20, 0x10, "X", 1));
  EXPECT_TRUE(log->has("!!! end_addr < begin_addr !!!"));
  EXPECT_FALSE(kv_devices.register_io_write_handler_range(&dev_a, nullptr, 0x10, 0x20, "X", 1));
  EXPECT_TRUE(log->has("!!! f == NULL !!!"));
  log->clear();
  EXPECT_FALSE(kv_devices.register_io_read_handler(&dev_a, nullptr, 0x10, "X", 1));
  EXPECT_EQ("", log->text());
  EXPECT_TRUE(kv_devices.unregister_io_read_handler_range(&dev_a, rd, 0x20, 0x10, 1));
  EXPECT_TRUE(kv_devices.unregister_io_write_handler_range(&dev_a, wr, 0x20, 0x10, 1));
}

// The mask is an OR of the allowed access lengths 1, 2 and 4. For port 0x330 the mask is 1, so a
// length of 2 gives 1 & 2 = 0 and is refused; port 0xCF8 with mask 4 accepts only double words.
TEST_F(Registry, WidthMaskRefusalsAnswerAllOnesOfTheWidth) {
  ASSERT_TRUE(kv_devices.register_io_read_handler(&dev_a, rd, 0x330, "Bytes", 1));
  ASSERT_TRUE(kv_devices.register_io_write_handler(&dev_a, wr, 0x330, "Bytes", 1));
  ASSERT_TRUE(kv_devices.register_io_read_handler(&dev_a, rd, 0xCF8, "Conf", 4));
  struct {
    uint16_t port;
    unsigned len;
    uint32_t want;
    // Null means that the refusal must log nothing, as for the narrow reads of 0xCF8.
    const char *line;
  } cases[] = {
      {0x330, 2, 0xFFFF, "read from port 0x0330 with len 2 returns 0xffff"},
      {0x330, 4, 0xFFFFFFFF, "read from port 0x0330 with len 4 returns 0xffffffff"},
      {0xCF8, 1, 0xFF, nullptr},
      {0xCF8, 2, 0xFFFF, nullptr},
  };
  for (auto &c : cases) {
    log->clear();
    EXPECT_EQ(c.want, kv_devices.inp(c.port, c.len)) << c.port << "/" << c.len;
    if (c.line) {
      EXPECT_TRUE(log->has(c.line)) << log->text();
    } else {
      EXPECT_EQ("", log->text());
    }
  }
  EXPECT_TRUE(dev_a.reads.empty());  // a refused width never reaches the device
  log->clear();
  kv_devices.outp(0x330, 0x1234, 2);
  EXPECT_TRUE(log->has("write to port 0x0330 with len 2 ignored"));
  EXPECT_TRUE(dev_a.writes.empty());
  // Allowed widths do reach the device, and its answer comes back unchanged even for a one-byte
  // read.
  EXPECT_EQ(0x12345678u, kv_devices.inp(0x330, 1));
  EXPECT_EQ(0x12345678u, kv_devices.inp(0xCF8, 4));
}

TEST_F(Registry, UnclaimedPortsGoToTheDefaultRecord) {
  // An unclaimed port gives 32 one bits whatever the length, unlike a refused width, whose answer
  // is cut to the width.
  for (unsigned len : {1u, 2u, 4u}) EXPECT_EQ(0xFFFFFFFFu, kv_devices.inp(0x2F8, len));
  kv_devices.outp(0x2F8, 1, 1);
  EXPECT_EQ("", log->text());
  // A default device takes every unclaimed port, also one released later.
  ASSERT_TRUE(kv_devices.register_io_read_handler(&dev_a, rd, 0x2F8, "Serial", 7));
  // The new default answers port 0x1234 at once, but port 0x2F8 keeps its device until that is
  // unregistered; then the port falls to the default without further steps.
  kv_devices.register_default_io_read_handler(&dev_b, rd2, "Fallback", 7);
  EXPECT_EQ(0xABCDu, kv_devices.inp(0x1234, 2));
  EXPECT_EQ(0x12345678u, kv_devices.inp(0x2F8, 1));
  ASSERT_TRUE(kv_devices.unregister_io_read_handler(&dev_a, rd, 0x2F8, 7));
  EXPECT_EQ(0xABCDu, kv_devices.inp(0x2F8, 1));
  // The port now leads to the default record, and that cannot be removed through the call for
  // ordinary ports.
  EXPECT_FALSE(kv_devices.unregister_io_read_handler(&dev_b, rd2, 0x2F8, 7));
  EXPECT_TRUE(log->has(">>> CANNOT UNREGISTER THE DEFAULT IO_READ_HANDLER <<<"));
}

// The three cases each differ from the real binding in one item: function, device pointer or mask.
// The log must name that item.
TEST_F(Registry, UnregisterChecksInOrderReadSideLogsWriteSideSilent) {
  ASSERT_TRUE(kv_devices.register_io_read_handler(&dev_a, rd, 0x2E8, "Dev", 1));
  ASSERT_TRUE(kv_devices.register_io_write_handler(&dev_a, wr, 0x2E8, "Dev", 1));
  struct {
    void *dev;
    kv_read_handler_t f;
    uint8_t mask;
    const char *line;
  } cases[] = {
      {&dev_a, rd2, 1, ">>> NOT THE SAME IO_READ_HANDLER FUNC <<<"},
      {&dev_b, rd, 1, ">>> NOT THE SAME IO_READ_HANDLER THIS_PTR <<<"},
      {&dev_a, rd, 3, ">>> NOT THE SAME IO_READ_HANDLER MASK <<<"},
  };
  for (auto &c : cases) {
    log->clear();
    EXPECT_FALSE(kv_devices.unregister_io_read_handler(c.dev, c.f, 0x2E8, c.mask));
    EXPECT_TRUE(log->has(c.line)) << c.line;
  }
  log->clear();
  EXPECT_FALSE(kv_devices.unregister_io_write_handler(&dev_a, wr, 0x2E8, 3));
  // Here nothing is bound to the port at all; the write side reports this by its result alone.
  EXPECT_FALSE(kv_devices.unregister_io_write_handler(&dev_a, wr, 0x2E9, 1));
  EXPECT_EQ("", log->text());
  kv_devices.outp(0x2E8, 5, 1);
  EXPECT_EQ(1u, dev_a.writes.size());  // the binding stayed
}

// A line has one named owner, and only the owner's name can release it. Numbers above 15 are
// refused before the owner is considered, and after the release the line can go to another device.
TEST_F(Registry, InterruptLineOwners) {
  EXPECT_FALSE(kv_devices.register_irq(16, "nic"));
  EXPECT_TRUE(log->has("IO device nic registered with IRQ=16 above 15"));
  ASSERT_TRUE(kv_devices.register_irq(5, "sb16"));
  EXPECT_FALSE(kv_devices.register_irq(5, "ne2k"));
  EXPECT_TRUE(log->has("IRQ 5 conflict, sb16 with ne2k"));
  EXPECT_FALSE(kv_devices.unregister_irq(5, "ne2k"));
  EXPECT_TRUE(log->has("IRQ 5 not registered to ne2k but to sb16"));
  EXPECT_FALSE(kv_devices.unregister_irq(10, "fdc"));
  EXPECT_TRUE(log->has("IO device fdc tried to unregister IRQ 10, not registered"));
  EXPECT_FALSE(kv_devices.unregister_irq(20, "fdc"));
  EXPECT_TRUE(log->has("IO device fdc tried to unregister IRQ 20 above 15"));
  EXPECT_TRUE(kv_devices.unregister_irq(5, "sb16"));
  EXPECT_TRUE(kv_devices.register_irq(5, "ne2k"));
}

// Counts what the routing delivers. It also stands in for the keyboard, which uses just the event
// count.
struct mouse_t {
  int events = 0, last_dz = 0, changes = 0;
  bool enabled = false;
};
void mouse_enq(void *d, int, int, int dz, unsigned) {
  ((mouse_t *)d)->events++;
  ((mouse_t *)d)->last_dz = dz;
}
void mouse_changed(void *d, bool en) {
  ((mouse_t *)d)->changes++;
  ((mouse_t *)d)->enabled = en;
}
// The result travels back through DEV_optional_key_enq, so true there shows that this handler was
// called.
bool key_enq(void *d, uint8_t *) {
  ((mouse_t *)d)->events++;
  return true;
}

// The first default mouse keeps its place, and a removable one takes over both motion and enable
// changes while it is installed. Three separate counters show who received each event.
TEST_F(Registry, MouseAndKeyboardRouting) {
  mouse_t ps2, usb, other, kbd;
  kv_devices.register_default_mouse(&ps2, mouse_enq, mouse_changed);
  kv_devices.register_default_mouse(&other, mouse_enq, mouse_changed);  // ignored
  kv_devices.mouse_captured = false;
  // Motion is dropped while the mouse is not captured; the enable call below changes that, and the
  // same kind of event then arrives.
  DEV_mouse_motion(1, 2, 0);
  EXPECT_EQ(0, ps2.events);
  DEV_mouse_enabled_changed(true);
  EXPECT_EQ(1, ps2.changes);
  DEV_mouse_motion_ext(1, 2, 3, 0);
  EXPECT_EQ(1, ps2.events);
  EXPECT_EQ(3, ps2.last_dz);
  kv_devices.register_removable_mouse(&usb, mouse_enq, mouse_changed);
  DEV_mouse_motion(1, 2, 0);
  EXPECT_EQ(1, ps2.events);
  EXPECT_EQ(1, usb.events);
  // The short motion call has no wheel argument and passes on 0.
  EXPECT_EQ(0, usb.last_dz);
  DEV_mouse_enabled_changed(false);
  EXPECT_EQ(1, usb.changes);
  EXPECT_EQ(1, ps2.changes);
  kv_devices.unregister_removable_mouse(&other);  // not the installed one
  DEV_mouse_enabled_changed(true);
  EXPECT_EQ(2, usb.changes);
  kv_devices.unregister_removable_mouse(&usb);
  DEV_mouse_motion(1, 1, 0);
  // With the removable mouse gone, events return to the default one, which had stayed registered
  // all along.
  EXPECT_EQ(2, ps2.events);
  EXPECT_EQ(0, other.events);

  uint8_t code[2] = {0x1E, 0};
  EXPECT_FALSE(DEV_optional_key_enq(code));
  kv_devices.register_removable_keyboard(&kbd, key_enq);
  EXPECT_TRUE(DEV_optional_key_enq(code));
  kv_devices.unregister_removable_keyboard(&kbd);
  EXPECT_FALSE(DEV_optional_key_enq(code));
  EXPECT_EQ(1, kbd.events);
}

// Globals, because the beep hooks carry no device pointer through which a result could be stored.
float beeped = 0;
int unbeeped = 0;
void beep_on(float f) { beeped = f; }
void beep_off() { unbeeped++; }

// Doesn't call build(), so the DEV_ calls in these tests are answered by the stubs. The log is
// cleared to make an empty log a usable expectation.
class Stubs : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    log->clear();
  }
};

TEST_F(Stubs, ReportedOperationsLogTheMissingPluginAndAnswerZero) {
  DEV_cmos_set_reg(0x15, 0x80);
  EXPECT_TRUE(log->has("cmos called in set_reg stub. you must not have loaded the cmos plugin"));
  DEV_cmos_checksum();
  EXPECT_TRUE(log->has("cmos called in checksum stub. you must not have loaded the cmos plugin"));
  EXPECT_EQ(0u, DEV_cmos_get_reg(0x0F));
  EXPECT_EQ(0u, DEV_pic_iac());
  EXPECT_TRUE(log->has("pic called in IAC stub. you must not have loaded the pic plugin"));
  EXPECT_EQ(0u, DEV_vga_mem_read(0xA0000));
  EXPECT_TRUE(log->has("vga called in mem_read stub. you must not have loaded the vga plugin"));
  EXPECT_EQ(nullptr, DEV_hdimage_init_image(0, 0, ""));
  EXPECT_TRUE(log->has("hdimage_ctl called in init_image stub."));
  EXPECT_EQ(0u, DEV_hd_get_first_cd_handle());
  EXPECT_TRUE(log->has("HD called in get_first_cd_handle stub. you must not have loaded the HD"));
  DEV_dma_raise_hlda();
  EXPECT_TRUE(log->has("dma called in raise_HLDA stub."));
  DEV_kbd_gen_scancode(3);
  EXPECT_TRUE(log->has("keyboard called in gen_scancode stub."));
  // Starts at 7 so that the 0 expected afterwards must have been written by the stub.
  unsigned rows = 7;
  uint8_t *snap = nullptr;
  unsigned cols = 0;
  DEV_vga_get_text_snapshot(&snap, &rows, &cols);
  EXPECT_EQ(0u, rows);
  EXPECT_FALSE(DEV_hd_present());
  EXPECT_FALSE(DEV_cmos_present());
  EXPECT_FALSE(DEV_ioapic_present());
}

// These operations may be called without the device being there, so one check at the end demands
// that none of them logged anything.
TEST_F(Stubs, QuietQueriesAnswerZeroWithoutALine) {
  beeped = 0;
  unbeeped = 0;
  // The speaker stub passes tones on to the display hooks; the frequency must arrive unaltered.
  kv_display_beep_on = beep_on;
  kv_display_beep_off = beep_off;
  EXPECT_FALSE(DEV_is_pci_device("pcivga"));
  EXPECT_EQ(0u, DEV_pci_rd_memtype(0xC0000));
  EXPECT_EQ(0u, DEV_pci_wr_memtype(0xF0000));
  DEV_ioapic_set_irq_level(3, 1);
  DEV_ioapic_receive_eoi(0x30);
  EXPECT_EQ(0, (int)DEV_cmos_get_timeval());
  EXPECT_FALSE(DEV_ide_bmdma_present());
  DEV_acpi_generate_smi(0);
  EXPECT_EQ(0u, DEV_vga_get_actl_pal_idx(3));
  EXPECT_EQ(0u, kv_devices.stubPci.pci_read_handler(0, 4));
  DEV_speaker_beep_on(440.0f);
  DEV_speaker_beep_off();
  EXPECT_EQ(440.0f, beeped);
  EXPECT_EQ(1, unbeeped);
  EXPECT_EQ("", log->text());
  // The hooks are global and would outlive this test. With them back at null, the last call shows
  // that a beep without a hook is simply ignored.
  kv_display_beep_on = nullptr;
  kv_display_beep_off = nullptr;
  DEV_speaker_beep_on(100.0f);  // nothing to beep with
}

TEST_F(Stubs, PciConfigurationSpaceState) {
  uint8_t conf[256];
  // Each byte holds its own index, so reading 0xAB from the entry named 0xab proves that name and
  // offset agree.
  for (int i = 0; i < 256; i++) conf[i] = (uint8_t)i;
  kv_list_c *root = SIM->get_kavro_root();
  kv_list_c *dev = new kv_list_c(root, "fn", 1);
  kv_devices.stubPci.register_pci_state(dev, conf);
  kv_param_num_c *p = SIM->get_param_num("fn.pci_conf.0xab", root);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0xAB, p->get64());
  // Setting the parameter writes into conf itself, which is how a restored state gets back into
  // the device's registers.
  p->set(0x5A);
  EXPECT_EQ(0x5A, conf[0xAB]);
  EXPECT_NE(nullptr, SIM->get_param("fn.pci_conf.0xff", root));
  EXPECT_EQ(256, ((kv_list_c *)SIM->get_param("fn.pci_conf", root))->get_size());
}

}  // namespace

namespace {

// Before any machine was built in this process, a port access answers as an
// unclaimed port. Run in a child so that no earlier test built one.
TEST(RegistryBeforeBuild, PortsAnswerAsUnclaimed) {
  // Empties the stdio buffers before the fork; otherwise text still waiting in them could be
  // printed by both processes.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = kv_devices.inp(0x60, 1) == 0xFFFFFFFFu;
    kv_devices.outp(0x60, 1, 1);
    // Leaves without running exit handlers or the rest of the test program in the child. Code 3
    // means that the port gave a wrong answer.
    _exit(ok ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Separates a crash from a wrong answer: a child ended by a signal fails here, before its exit
  // code is looked at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
