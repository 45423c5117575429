// The UHCI host controller: configuration space, registers, root ports,
// run-time plugging, saved state, and the 1 ms frame schedule.
#include "iodev/usb/usb_uhci.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/gui.h"
#include "iodev/platform/pci.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"

// Emulates a UHCI controller that walks the guest's schedule in memory once per timer tick and
// hands its transfers to the devices on the root ports. The guest sets up the I/O window through
// configuration space, then the frame list base and the schedule bit through write(). From there
// usb_timer() runs process_frame(), which follows queues and descriptors, calls DoTransfer() for
// the active ones and writes their status back. Status bits gather in the hub struct, and
// update_irq() derives the interrupt line from them. Devices come from init_device() and leave
// through remove_device(), at reset, on a failed connect or when a run-time parameter changes.
kv_usb_uhci_c *theUSB_UHCI = nullptr;

// A second call finds the controller in place and keeps it, so there is one instance at a time.
int libusb_uhci_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theUSB_UHCI) return 0;
  theUSB_UHCI = new kv_usb_uhci_c();
  pluginRegisterDeviceDevmodel(plugin, type, theUSB_UHCI, "usb_uhci");
  return 0;
}

// The destructor sets the global back to null, so a later plugin init can create a new controller.
void libusb_uhci_LTX_plugin_fini() { delete theUSB_UHCI; }

namespace {
// Access widths of the 32 ports of the window; 0: not claimed.
const uint8_t uhci_iomask[USB_UHCI_IOSIZE] = {2, 1, 2, 1, 2, 1, 2, 0, 4, 0, 0, 0, 1, 0, 0, 0,
                                              3, 1, 3, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

const uint32_t TD_SPD = 1u << 29;
const uint32_t TD_IOC = 1u << 24;
const uint32_t TD_ACTIVE = 1u << 23;
const uint32_t TD_STALLED = 1u << 22;
const uint32_t TD_STATUS = 0x00FF0000u;


// The items one frame has passed, with the number of transfers run when
// each was last passed: an item met again with nothing run since is a loop.
struct visit_table_t {
  // Twice the frame budget, so the table stays at most half full: process_frame() stops at the
  // budget before it records another item. The probe loop in revisit() therefore finds a free slot
  // or the key.
  static const unsigned SIZE = 2 * USB_UHCI_FRAME_BUDGET;
  uint32_t key[SIZE];
  uint32_t runs[SIZE];
  uint32_t stamp[SIZE];
  // A slot is in use when its stamp equals this number. Raising it empties the table without
  // touching the arrays.
  uint32_t generation;
};
visit_table_t visits;

// Records key; true when it was passed before with the same run count.
bool revisit(uint32_t key, uint32_t runs) {
  // The low four bits are dropped because schedule items are 16-byte aligned. A queue head and a
  // descriptor at one address thus start at the same slot, but their keys differ in bit 1 and the
  // linear probing keeps them apart.
  unsigned h = (key >> 4) * 2654435761u % visit_table_t::SIZE;
  for (unsigned n = 0; n < visit_table_t::SIZE; n++, h = (h + 1) % visit_table_t::SIZE) {
    if (visits.stamp[h] != visits.generation) {
      visits.stamp[h] = visits.generation;
      visits.key[h] = key;
      visits.runs[h] = runs;
      return false;
    }
    if (visits.key[h] == key) {
      bool same = visits.runs[h] == runs;
      // The new count replaces the old one, so a loop may go round again as long as some transfer
      // ran since the last pass. With counts 3, 5, 5 at successive passes, the third one returns
      // true.
      visits.runs[h] = runs;
      return same;
    }
  }
  return false;
}

void new_frame_visits() {
  // When the counter wraps to 0, old stamps could match new generations, so they are cleared and
  // counting restarts at 1. Zero is reserved for slots that were not used.
  if (++visits.generation == 0) {
    memset(visits.stamp, 0, sizeof(visits.stamp));
    visits.generation = 1;
  }
}
}  // namespace

kv_usb_uhci_c::kv_usb_uhci_c() : logfunctions() {
  put("UHCI");
  memset(&hub, 0, sizeof(hub));
  global_reset = 0;
  busy = 0;
  device_buffer = nullptr;
  memset(&usb_packet, 0, sizeof(usb_packet));
  hub.timer_index = KV_NULL_TIMER_HANDLE;
  // init() registers the light's timer while this marker is set, so a repeated init() does not
  // register a second one.
  hub.iolight_timer_index = USB_UHCI_NO_TIMER;
  hub.statusbar_id = -1;
}

// The handlers are detached before the devices go, since a parameter can outlive this object and
// its handler would then reach a deleted controller.
kv_usb_uhci_c::~kv_usb_uhci_c() {
  delete[] device_buffer;
  device_buffer = nullptr;
  for (unsigned i = 0; i < USB_UHCI_PORTS; i++) {
    kv_list_c *conf = port_config(i);
    kv_param_string_c *dev = conf && SIM ? SIM->get_param_string("device", conf) : nullptr;
    if (dev) dev->set_handler(nullptr);
    remove_device((uint8_t)i);
  }
  ldebug("Exit");
  if (theUSB_UHCI == this) theUSB_UHCI = nullptr;
}

// Ports count from 0 in the code and from 1 in the parameter tree: port 0 is
// "ports.usb.uhci.port1". The result is null without a simulator interface.
kv_list_c *kv_usb_uhci_c::port_config(unsigned port) {
  if (!SIM) return nullptr;
  char name[32];
  snprintf(name, sizeof(name), "ports.usb.uhci.port%u", port + 1);
  return (kv_list_c *)SIM->get_param(name);
}

// ------------------------------------------------------------- life cycle

void kv_usb_uhci_c::init() {
  if (!device_buffer) device_buffer = new uint8_t[USB_UHCI_BUFFER_SIZE]();
  // A period of 1000 microseconds gives one schedule frame per millisecond.
  hub.timer_index = DEV_register_timer(this, usb_timer_handler, 1000, 1, 1, "usb.timer");
  // 0x0A is device 1, function 2 in the PCI encoding, (1 << 3) | 2. The registration that follows
  // gets a pointer to this field, so later code should read hub.devfunc and not assume the value
  // set here.
  hub.devfunc = DEV_is_pci_device("usb_uhci") ? 0x00 : 0x0A;
  DEV_register_pci_handlers(this, &hub.devfunc, "usb_uhci", "Experimental USB UHCI");
  memset(hub.pci_conf, 0, sizeof(hub.pci_conf));
  hub.base_ioaddr = 0;
  hub.statusbar_id = kv_gui ? kv_gui->register_statusitem("UHCI") : -1;

  kv_list_c *uhci = SIM ? (kv_list_c *)SIM->get_param("ports.usb.uhci") : nullptr;
  kv_list_c *menu = SIM ? (kv_list_c *)SIM->get_param("menu.runtime.usb") : nullptr;
  if (uhci) {
    uhci->set_options(uhci->get_options() | kv_list_c::SHOW_PARENT);
    uhci->set_runtime_param(1);
    if (menu) menu->add(uhci);
  }
  for (unsigned i = 0; i < USB_UHCI_PORTS; i++) {
    hub.usb_port[i].device = nullptr;
    kv_list_c *conf = port_config(i);
    if (!conf) continue;
    // usb_param_handler() finds its controller through this pointer on the parent list.
    conf->set_device_param(this);
    conf->set_runtime_param(1);
    if (kv_param_string_c *dev = SIM->get_param_string("device", conf)) {
      dev->set_runtime_param(1);
      dev->set_handler(usb_param_handler);
    }
    if (kv_param_string_c *opt = SIM->get_param_string("options", conf))
      opt->set_runtime_param(1);
  }
  if (hub.iolight_timer_index == USB_UHCI_NO_TIMER)
    hub.iolight_timer_index =
        DEV_register_timer(this, iolight_timer_handler, 5000, 0, 0, "UHCI i/o light");
  hub.device_change = 0;
  hub.iolight_counter = 0;
  info("USB UHCI initialized");
}

// A hardware reset also restores the configuration bytes; reset(0), used for the guest's own
// resets, leaves them and the I/O window alone. Both clear the registers, keep plugged devices and
// announce them afresh, and try to create the configured device on an empty port.
void kv_usb_uhci_c::reset(unsigned type) {
  if (type == KV_RESET_HARDWARE) {
    static const struct {
      unsigned addr;
      uint8_t val;
    } reset_vals[] = {{0x00, 0x86}, {0x01, 0x80}, {0x02, 0x20}, {0x03, 0x70}, {0x04, 0x05},
                      {0x05, 0x00}, {0x06, 0x80}, {0x07, 0x02}, {0x08, 0x01}, {0x09, 0x00},
                      {0x0A, 0x03}, {0x0B, 0x0C}, {0x0D, 0x20}, {0x0E, 0x00}, {0x20, 0x01},
                      {0x21, 0x00}, {0x22, 0x00}, {0x23, 0x00}, {0x3C, 0x00}, {0x3D, 0x04},
                      {0x60, 0x10}, {0x6A, 0x01}, {0xC1, 0x20}};
    for (const auto &r : reset_vals) hub.pci_conf[r.addr] = r.val;
    // BAR4 is back at 0: the old window must not answer any more.
    if (hub.base_ioaddr) map_window();
  }
  global_reset = 0;
  busy = 0;
  // This wipes the command bits too, so a host reset requested through write() reads back as
  // finished.
  memset(&hub.usb_command, 0, sizeof(hub.usb_command));
  memset(&hub.usb_status, 0, sizeof(hub.usb_status));
  memset(&hub.usb_enable, 0, sizeof(hub.usb_enable));
  // A hardware reset comes before the PCI bridges know the function.
  if (type != KV_RESET_HARDWARE) update_irq();
  hub.frame_num = 0;
  hub.frame_base = 0;
  hub.sof_timing = 0x40;
  for (unsigned i = 0; i < USB_UHCI_PORTS; i++) {
    kv_usb_uhci_port_t &p = hub.usb_port[i];
    // The pointer is saved around the memset, since the port struct holds the sole reference to
    // the device and clearing it would lose the object.
    usb_device_c *dev = p.device;
    memset(&p, 0, sizeof(p));
    p.device = dev;
    // For a device that is already connected this sets the line and change bits without calling
    // its init() again.
    if (dev)
      usb_set_connect_status((uint8_t)i, dev->get_type(), 1);
    else
      init_device((uint8_t)i, port_config(i));
  }
}

// Builds the saved-state tree over the live fields, so the fields must stay at the same address as
// long as the tree exists. The names are also lookup keys: init_device() and remove_device()
// search for "usb_uhci.hub.port1.device" and its neighbour.
void kv_usb_uhci_c::register_state() {
  kv_list_c *root = SIM ? SIM->get_kavro_root() : nullptr;
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "usb_uhci", "USB UHCI State", 4);
  kv_list_c *h = new kv_list_c(list, "hub", 12);
  kv_list_c *cmd = new kv_list_c(h, "usb_command", 8);
  new kv_shadow_bool_c(cmd, "max_packet_size", &hub.usb_command.max_packet_size);
  new kv_shadow_bool_c(cmd, "configured", &hub.usb_command.configured);
  new kv_shadow_bool_c(cmd, "debug", &hub.usb_command.debug);
  new kv_shadow_bool_c(cmd, "resume", &hub.usb_command.resume);
  new kv_shadow_bool_c(cmd, "suspend", &hub.usb_command.suspend);
  new kv_shadow_bool_c(cmd, "reset", &hub.usb_command.reset);
  new kv_shadow_bool_c(cmd, "host_reset", &hub.usb_command.host_reset);
  new kv_shadow_bool_c(cmd, "schedule", &hub.usb_command.schedule);
  kv_list_c *st = new kv_list_c(h, "usb_status", 6);
  new kv_shadow_bool_c(st, "host_halted", &hub.usb_status.host_halted);
  new kv_shadow_bool_c(st, "host_error", &hub.usb_status.host_error);
  new kv_shadow_bool_c(st, "pci_error", &hub.usb_status.pci_error);
  new kv_shadow_bool_c(st, "resume", &hub.usb_status.resume);
  new kv_shadow_bool_c(st, "error_interrupt", &hub.usb_status.error_interrupt);
  new kv_shadow_bool_c(st, "interrupt", &hub.usb_status.interrupt);
  kv_list_c *en = new kv_list_c(h, "usb_enable", 4);
  new kv_shadow_bool_c(en, "short_packet", &hub.usb_enable.short_packet);
  new kv_shadow_bool_c(en, "on_complete", &hub.usb_enable.on_complete);
  new kv_shadow_bool_c(en, "resume", &hub.usb_enable.resume);
  new kv_shadow_bool_c(en, "timeout_crc", &hub.usb_enable.timeout_crc);
  new kv_shadow_num_c(h, "frame_num", &hub.frame_num, 16);
  new kv_shadow_num_c(h, "frame_base", &hub.frame_base, 16);
  new kv_shadow_num_c(h, "sof_timing", &hub.sof_timing, 16);
  for (unsigned i = 0; i < USB_UHCI_PORTS; i++) {
    char name[8];
    snprintf(name, sizeof(name), "port%u", i + 1);
    kv_usb_uhci_port_t &p = hub.usb_port[i];
    kv_list_c *pl = new kv_list_c(h, name, 11);
    new kv_shadow_bool_c(pl, "suspend", &p.suspend);
    new kv_shadow_bool_c(pl, "reset", &p.reset);
    new kv_shadow_bool_c(pl, "low_speed", &p.low_speed);
    new kv_shadow_bool_c(pl, "resume", &p.resume);
    new kv_shadow_bool_c(pl, "line_dminus", &p.line_dminus);
    new kv_shadow_bool_c(pl, "line_dplus", &p.line_dplus);
    new kv_shadow_bool_c(pl, "able_changed", &p.able_changed);
    new kv_shadow_bool_c(pl, "enabled", &p.enabled);
    new kv_shadow_bool_c(pl, "connect_changed", &p.connect_changed);
    new kv_shadow_bool_c(pl, "status", &p.status);
    // The list starts empty. init_device() passes it on for the device's own state, and
    // remove_device() clears its contents but leaves the list for the next device.
    new kv_list_c(pl, "device", 20);
  }
  register_pci_state(h, hub.pci_conf);
  new kv_shadow_bool_c(list, "busy", &busy);
  new kv_shadow_num_c(list, "global_reset", &global_reset);
}

// The restored configuration bytes and status bits have no effect by themselves: the window must
// be mapped from the BAR bytes and the interrupt line derived again. The devices follow after the
// controller is in order.
void kv_usb_uhci_c::after_restore_state() {
  map_window();
  update_irq();
  for (unsigned i = 0; i < USB_UHCI_PORTS; i++)
    if (hub.usb_port[i].device) hub.usb_port[i].device->after_restore_state();
}

// Moves the 32-port window to the address in the four BAR bytes from 0x20 on. read() and write()
// subtract base_ioaddr, so it has to follow those bytes, and code that changes them calls this
// afterwards.
void kv_usb_uhci_c::map_window() {
  if (DEV_pci_set_base_io(this, read_handler, write_handler, &hub.base_ioaddr, &hub.pci_conf[0x20],
                          USB_UHCI_IOSIZE, uhci_iomask, "USB UHCI Hub"))
    info("new base address: 0x%04x", (unsigned)hub.base_ioaddr);
}

void kv_usb_uhci_c::set_irq_level(bool level) {
  // Byte 0x3D is the interrupt pin; the hardware reset sets it to 4, which is INTD.
  DEV_pci_set_irq(hub.devfunc, hub.pci_conf[0x3D], level);
}

// The line is held while a status bit whose interrupt is enabled is set (the
// host errors always interrupt), so a driver that takes the interrupt late
// still finds its cause; clearing the bits lowers it.
void kv_usb_uhci_c::update_irq() {
  const auto &s = hub.usb_status;
  const auto &e = hub.usb_enable;
  set_irq_level((s.interrupt && (e.on_complete || e.short_packet)) ||
                (s.error_interrupt && e.timeout_crc) || (s.resume && e.resume) || s.host_error ||
                s.pci_error);
}

// ----------------------------------------------------- configuration space

uint32_t kv_usb_uhci_c::pci_read_handler(uint8_t address, unsigned io_len) {
  uint32_t value = kv_pci_conf_read(hub.pci_conf, address, io_len);
  kv_pci_log_conf(this, "read ", address, value, io_len);
  return value;
}

void kv_usb_uhci_c::pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) {
  // These ranges are the other base address registers and the fields after them. Writes that start
  // there are dropped, so a guest probing them finds no further windows.
  if ((address >= 0x10 && address < 0x20) || (address >= 0x24 && address < 0x34)) return;
  bool bar_changed = false;
  // Bytes past the end of the space are dropped.
  for (unsigned i = 0; i < io_len && address + i < 256; i++) {
    const unsigned at = address + i;
    const uint8_t old = hub.pci_conf[at];
    uint8_t b = (uint8_t)(value >> (8 * i));
    switch (at) {
      case 0x04:
        // Of the low command byte, the I/O space enable (bit 0) and the bus master enable (bit 2)
        // can be changed.
        b &= 0x05;
        break;
      case 0x05:
      case 0x06:
      case 0x3D:
      case 0x3E:
      case 0x3F:
        // Leaves the switch and the store below, so these bytes are read-only to the guest.
        continue;
      case 0x20:
        // Bit 0 marks an I/O window and bit 1 stays 0, whatever is written. A sizing write of 0xFF
        // is stored as 0xFD.
        b = (uint8_t)((b & ~3) | 1);
        bar_changed |= b != old;
        break;
      case 0x21:
      case 0x22:
      case 0x23:
        bar_changed |= b != old;
        break;
      case 0x3C:
        if (b != old) info("new irq line = %d", b);
        break;
      default:
        break;
    }
    hub.pci_conf[at] = b;
  }
  // Remapping waits until the whole write is stored, so a 4-byte BAR write moves the window once
  // and not through half-written addresses.
  if (bar_changed) map_window();
  kv_pci_log_conf(this, "write", address, value, io_len);
}

// -------------------------------------------------------------- registers

uint32_t kv_usb_uhci_c::read_handler(void *this_ptr, uint32_t address, unsigned io_len) {
  return static_cast<kv_usb_uhci_c *>(this_ptr)->read(address, io_len);
}

void kv_usb_uhci_c::write_handler(void *this_ptr, uint32_t address, uint32_t value,
                                  unsigned io_len) {
  static_cast<kv_usb_uhci_c *>(this_ptr)->write(address, value, io_len);
}

// Bits 10 and 7 are constant ones, so an empty port without change bits reads 0x0480. A full-speed
// device just plugged in adds status, connect_changed, able_changed and line_dplus: 0x0480 + 0x01
// + 0x02 + 0x08 + 0x10 = 0x049B.
uint16_t kv_usb_uhci_c::port_value(unsigned port) const {
  const kv_usb_uhci_port_t &p = hub.usb_port[port];
  return (uint16_t)((p.suspend << 12) | (1 << 10) | (p.reset << 9) | (p.low_speed << 8) |
                    (1 << 7) | (p.resume << 6) | (p.line_dminus << 5) | (p.line_dplus << 4) |
                    (p.able_changed << 3) | (p.enabled << 2) | (p.connect_changed << 1) |
                    p.status);
}

uint32_t kv_usb_uhci_c::read(uint32_t address, unsigned io_len) {
  const uint8_t offset = (uint8_t)(address - hub.base_ioaddr);
  uint32_t val;
  switch (offset) {
    case 0x00: {
      const auto &c = hub.usb_command;
      val = (c.max_packet_size << 7) | (c.configured << 6) | (c.debug << 5) | (c.resume << 4) |
            (c.suspend << 3) | (c.reset << 2) | (c.host_reset << 1) | c.schedule;
      break;
    }
    case 0x02: {
      const auto &s = hub.usb_status;
      val = (s.host_halted << 5) | (s.host_error << 4) | (s.pci_error << 3) | (s.resume << 2) |
            (s.error_interrupt << 1) | s.interrupt;
      break;
    }
    case 0x04: {
      const auto &e = hub.usb_enable;
      val = (e.short_packet << 3) | (e.on_complete << 2) | (e.resume << 1) | e.timeout_crc;
      break;
    }
    case 0x06:
      val = hub.frame_num;
      break;
    case 0x08:
      val = hub.frame_base;
      break;
    case 0x0C:
      val = hub.sof_timing;
      break;
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
      // Two offsets share a port: 0x10 and 0x11 give port 0, 0x12 and 0x13 give port 1. An odd
      // offset then moves the high byte down.
      val = port_value((offset - 0x10) >> 1);
      if (offset & 1) val >>= 8;
      break;
    case 0x14:
      val = 0xFF7F;
      error("read from non existant offset 0x14 (port #3)");
      break;
    default:
      val = 0xFF7F;
      error("unsupported io read from address=0x%04x!", (unsigned)address);
      break;
  }
  if (io_len == 1)
    val &= 0xFF;
  else if (io_len == 2)
    val &= 0xFFFF;
  ldebug("register read from address 0x%04X:  0x%08X (%2i bits)", (unsigned)address, val,
         (int)io_len * 8);
  return val;
}

void kv_usb_uhci_c::write(uint32_t address, uint32_t value, unsigned io_len) {
  const uint8_t offset = (uint8_t)(address - hub.base_ioaddr);
  ldebug("register write to  address 0x%04X:  0x%08X (%2i bits)", (unsigned)address,
         (unsigned)value, (int)io_len * 8);
  switch (offset) {
    case 0x00: {
      if (value & 0xFF00) ldebug("write to command register with bits 15:8 not zero: 0x%04x", value);
      auto &c = hub.usb_command;
      c.max_packet_size = (value >> 7) & 1;
      c.configured = (value >> 6) & 1;
      c.debug = (value >> 5) & 1;
      c.resume = (value >> 4) & 1;
      c.suspend = (value >> 3) & 1;
      c.reset = (value >> 2) & 1;
      c.host_reset = (value >> 1) & 1;
      c.schedule = value & 1;
      // reset(0) runs first because it clears the port structs; the change bits set in the loop
      // would otherwise be lost. Ports come out disabled, and the guest has to enable them again.
      if (value & 0x02) {
        reset(0);
        for (unsigned i = 0; i < USB_UHCI_PORTS; i++) {
          kv_usb_uhci_port_t &p = hub.usb_port[i];
          if (p.status && p.device) DEV_usb_send_msg(p.device, USB_MSG_RESET);
          p.connect_changed = 1;
          p.able_changed = 1;
          p.enabled = 0;
        }
      }
      if (value & 0x04) {
        // This stands after the host reset because reset() clears global_reset. While the flag is
        // set, usb_timer() runs no frames; a later write without bit 2 ends the state with a full
        // reset that announces the devices again.
        global_reset = 1;
        ldebug("Global Reset");
      } else if (global_reset) {
        global_reset = 0;
        reset(0);
      }
      if (value & 0x01) {
        hub.usb_status.host_halted = 0;
        ldebug("Schedule bit set in Command register");
      } else {
        hub.usb_status.host_halted = 1;
        ldebug("Schedule bit clear in Command register");
      }
      if (value & 0x20) panic("Software set DEBUG bit in Command register. Not implemented");
      break;
    }
    case 0x02: {
      if (value & 0xFFC0) ldebug("write to status register with bits 15:6 not zero: 0x%04x", value);
      auto &s = hub.usb_status;
      // Writing a one clears a status bit, so the guest can acknowledge one cause without losing
      // another. Bit 5, host_halted, follows the schedule and is not changed here.
      if (value & 0x10) s.host_error = 0;
      if (value & 0x08) s.pci_error = 0;
      if (value & 0x04) s.resume = 0;
      if (value & 0x02) s.error_interrupt = 0;
      if (value & 0x01) s.interrupt = 0;
      update_irq();
      break;
    }
    case 0x04: {
      if (value & 0xFFF0)
        ldebug("write to interrupt enable register with bits 15:4 not zero: 0x%04x", value);
      auto &e = hub.usb_enable;
      e.short_packet = (value >> 3) & 1;
      e.on_complete = (value >> 2) & 1;
      e.resume = (value >> 1) & 1;
      e.timeout_crc = value & 1;
      if (e.short_packet) ldebug("Host set Enable Interrupt on Short Packet");
      if (e.on_complete) ldebug("Host set Enable Interrupt on Complete");
      if (e.resume) ldebug("Host set Enable Interrupt on Resume");
      // A status bit may already be pending when its interrupt is enabled, so the line is worked
      // out again here, too.
      update_irq();
      break;
    }
    case 0x06:
      if (value & 0xF800)
        ldebug("write to frame number register with bits 15:11 not zero: 0x%04x", value);
      // The counter belongs to process_frame() while the schedule runs, so the write is accepted
      // just when the controller is halted.
      if (hub.usb_status.host_halted)
        hub.frame_num = (uint16_t)(value & 0x7FF);
      else
        ldebug("write to frame number register with STATUS.HALTED == 0");
      break;
    case 0x08:
      if (value & 0xFFF)
        ldebug("write to frame base register with bits 11:0 not zero: 0x%08x", value);
      // The frame list has 1024 entries of 4 bytes, which is 4096 bytes, and starts on a 4096-byte
      // boundary.
      hub.frame_base = value & ~0xFFFu;
      break;
    case 0x0C:
      if (value & 0x80) ldebug("write to SOF Modify register with bit 7 not zero: 0x%04x", value);
      hub.sof_timing = (uint8_t)value;
      break;
    case 0x10:
    case 0x12: {
      if (io_len != 2) {
        error("unsupported io write to address=0x%04x!", (unsigned)address);
        break;
      }
      const unsigned port = (offset - 0x10) >> 1;
      kv_usb_uhci_port_t &p = hub.usb_port[port];
      // A port already in reset ignores writes that keep bit 9 set, so the device is reset once
      // and not at each such write.
      if (p.reset && (value & 0x200)) break;
      if (value & 0x31)
        ldebug("write to one or more read-only bits in port #%d register: 0x%04x", port + 1,
               value);
      if (!(value & 0x80)) ldebug("write to port #%d register bit 7 = 0", port + 1);
      if (value & 0x100) ldebug("write to bit 8 in port #%d register ignored", port + 1);
      if ((value & 0x1000) && hub.usb_command.suspend)
        ldebug("write to port #%d register bit 12 when in Global-Suspend", port + 1);
      p.suspend = (value >> 12) & 1;
      p.resume = (value >> 6) & 1;
      p.reset = (value >> 9) & 1;
      // This test needs the old enabled value, so it must come before the next assignment.
      // Enabling a disabled port acknowledges the change bit as if bit 3 had been written.
      if ((value & 0x08) || (!p.enabled && (value & 0x04))) p.able_changed = 0;
      p.enabled = (value >> 2) & 1;
      if (value & 0x02) p.connect_changed = 0;
      if (value & 0x200) {
        p.suspend = 0;
        p.resume = 0;
        p.enabled = 0;
        if (p.status && p.device) {
          p.low_speed = p.device->get_speed() == USB_SPEED_LOW;
          usb_set_connect_status((uint8_t)port, p.device->get_type(), 1);
          // The pointer is tested again because usb_set_connect_status() may have called init(),
          // and a failed init() deletes the device.
          if (p.device) DEV_usb_send_msg(p.device, USB_MSG_RESET);
        }
        info("Port%d: Reset", port + 1);
      }
      break;
    }
    case 0x14:
      error("write to non existant offset 0x14 (port #3)");
      break;
    default:
      error("unsupported io write to address=0x%04x!", (unsigned)address);
      break;
  }
}

// -------------------------------------------------------------- root ports

void kv_usb_uhci_c::usb_set_connect_status(uint8_t port, int type, bool connected) {
  kv_usb_uhci_port_t &p = hub.usb_port[port];
  usb_device_c *dev = p.device;
  if (!dev || dev->get_type() != type) return;
  if (connected) {
    const bool low = dev->get_speed() == USB_SPEED_LOW;
    // Low speed raises D-, full speed raises D+; the guest reads the speed from these lines and
    // from low_speed.
    p.low_speed = low;
    p.line_dminus = low;
    p.line_dplus = !low;
    p.status = 1;
    p.connect_changed = 1;
    p.able_changed = 1;
    // Plugging in during global suspend counts as a resume event, which lets a sleeping guest
    // notice the new device.
    if (hub.usb_command.suspend) {
      p.resume = 1;
      hub.usb_status.resume = 1;
      if (hub.usb_enable.resume) hub.usb_status.interrupt = 1;
      update_irq();
    }
    if (!dev->get_connected()) {
      if (!dev->init()) {
        // The call with 0 undoes the bits set above and deletes the device, so dev is dangling
        // from here on.
        usb_set_connect_status(port, type, 0);
        error("port #%d: connect failed", port + 1);
      } else {
        const char *what = dev->get_info();
        info("port #%d: connect: %s", port + 1, what ? what : "");
      }
    }
  } else {
    p.status = 0;
    p.connect_changed = 1;
    p.low_speed = 0;
    p.line_dminus = 0;
    p.line_dplus = 0;
    p.able_changed = 1;
    p.enabled = 0;
    remove_device(port);
  }
}

void kv_usb_uhci_c::remove_device(uint8_t port) {
  kv_usb_uhci_port_t &p = hub.usb_port[port];
  delete p.device;
  p.device = nullptr;
  kv_list_c *root = SIM ? SIM->get_kavro_root() : nullptr;
  if (!root) return;
  char path[48];
  snprintf(path, sizeof(path), "usb_uhci.hub.port%d.device", port + 1);
  // The device's saved-state entries go with it, since entries left behind would refer to fields
  // of the deleted object.
  if (kv_list_c *sr = (kv_list_c *)SIM->get_param(path, root)) sr->clear();
}

void kv_usb_uhci_c::init_device(uint8_t port, kv_list_c *portconf) {
  if (!portconf || !SIM) return;
  kv_param_string_c *dparam = SIM->get_param_string("device", portconf);
  const char *name = dparam ? dparam->getptr() : "";
  // An empty name and "none" both mean that the port stays free.
  if (!name[0] || !strcmp(name, "none")) return;
  kv_usb_uhci_port_t &p = hub.usb_port[port];
  if (p.device) {
    error("init_device(): port%d already in use", port + 1);
    return;
  }
  char path[48];
  snprintf(path, sizeof(path), "usb_uhci.hub.port%d.device", port + 1);
  kv_list_c *root = SIM->get_kavro_root();
  kv_list_c *sr = root ? (kv_list_c *)SIM->get_param(path, root) : nullptr;
  void *dev = nullptr;
  int type = DEV_usb_init_device(portconf, this, &dev, sr);
  // The pointer must be in place before the connect call, which works on p.device and does nothing
  // without it.
  p.device = static_cast<usb_device_c *>(dev);
  if (p.device && type != USB_DEV_TYPE_NONE) usb_set_connect_status(port, type, 1);
}

// Plugging is deferred: the handler sets the port's bit in device_change, and usb_timer() calls
// init_device() after its frame. Port 2 gives 1 << 1 = 0x02. Unplugging takes effect here at once.
// A new name for an occupied port changes nothing until that port has been emptied.
const char *kv_usb_uhci_c::usb_param_handler(kv_param_string_c *param, int set, const char *,
                                             const char *val, int) {
  if (!set || !param) return val;
  kv_param_c *portlist = param->get_parent();
  kv_usb_uhci_c *self = portlist ? (kv_usb_uhci_c *)portlist->get_device_param() : nullptr;
  if (!self) self = theUSB_UHCI;
  if (!self) return val;
  const char *lname = portlist ? portlist->get_name() : nullptr;
  // The port number comes from the parent list's name: "port2" gives 2, and other names give 0,
  // which the range check rejects.
  int port = lname && !strncmp(lname, "port", 4) ? atoi(lname + 4) : 0;
  if (port < 1 || port > USB_UHCI_PORTS) {
    char pname[128];
    param->get_param_path(pname, sizeof(pname));
    self->panic("usb_param_handler called with unexpected parameter '%s'", pname);
    return val;
  }
  self->info("USB port #%d experimental device change", port);
  kv_usb_uhci_port_t &p = self->hub.usb_port[port - 1];
  if (val && val[0] && strcmp(val, "none")) {
    if (!p.status) self->hub.device_change |= (uint8_t)(1u << (port - 1));
  } else if (p.status && p.device) {
    self->usb_set_connect_status((uint8_t)(port - 1), p.device->get_type(), 0);
  }
  return val;
}

// ---------------------------------------------------------- activity light

void kv_usb_uhci_c::iolight(bool write) {
  if (hub.iolight_counter == 0 && kv_gui && hub.statusbar_id >= 0)
    kv_gui->statusbar_setitem(hub.statusbar_id, 1, write);
  // Each transfer sets the count back to 5 and restarts the timer, so the light goes out after
  // five timer periods without traffic.
  hub.iolight_counter = 5;
  if (hub.iolight_timer_index != USB_UHCI_NO_TIMER)
    kv_pc_system.activate_timer(hub.iolight_timer_index, 5000, 0);
}

void kv_usb_uhci_c::iolight_timer_handler(void *this_ptr) {
  kv_usb_uhci_c *self = static_cast<kv_usb_uhci_c *>(this_ptr);
  // The timer is one-shot, so it is started again while the count is above 0: 5 becomes 4, 3, 2
  // and 1 with a restart, then 0 switches the light off.
  if (--self->hub.iolight_counter > 0) {
    kv_pc_system.activate_timer(self->hub.iolight_timer_index, 5000, 0);
  } else {
    self->hub.iolight_counter = 0;
    if (kv_gui && self->hub.statusbar_id >= 0)
      kv_gui->statusbar_setitem(self->hub.statusbar_id, 0);
  }
}

// ---------------------------------------------------------- guest memory

uint32_t kv_usb_uhci_c::read_dword(uint32_t addr) {
  // Zero is the result if the read leaves the buffer untouched, so the walk does not act on stack
  // garbage.
  uint32_t v = 0;
  kv_mem.readPhysicalPage(nullptr, addr, 4, &v);
  return v;
}

void kv_usb_uhci_c::write_dword(uint32_t addr, uint32_t value) {
  kv_mem.writePhysicalPage(nullptr, addr, 4, &value);
}


// -------------------------------------------------------- frame schedule

void kv_usb_uhci_c::usb_timer_handler(void *this_ptr) {
  static_cast<kv_usb_uhci_c *>(this_ptr)->usb_timer();
}

// One tick runs at most one frame, then the devices' own timers, then deferred plugging. A device
// created in this tick therefore sees its first transfer in a later frame. During global reset,
// the port bits are held at zero, the device pointers are kept and the rest is skipped.
void kv_usb_uhci_c::usb_timer() {
  if (global_reset) {
    for (unsigned i = 0; i < USB_UHCI_PORTS; i++) {
      kv_usb_uhci_port_t &p = hub.usb_port[i];
      usb_device_c *dev = p.device;
      memset(&p, 0, sizeof(p));
      p.device = dev;
    }
    return;
  }
  if (busy) {
    panic("Did not complete last frame before the 1ms was over. Starting next frame.");
    busy = 0;
  }
  if (!hub.usb_command.schedule) {
    hub.usb_status.host_halted = 1;
  } else {
    busy = 1;
    process_frame();
    busy = 0;
    if (!hub.usb_command.schedule) hub.usb_status.host_halted = 1;
  }
  for (unsigned i = 0; i < USB_UHCI_PORTS; i++) {
    if (hub.usb_port[i].device) hub.usb_port[i].device->timer();
    if (hub.device_change & (1u << i)) {
      init_device((uint8_t)i, port_config(i));
      // The bit is cleared whether or not a device was made, so a failed plug is not tried again
      // at the next tick.
      hub.device_change &= (uint8_t)~(1u << i);
    }
  }
}

// Offers the packet to the enabled ports in turn until one gives a result other than
// USB_RET_NODEV. If none does, that value is returned, and DoTransfer() marks the descriptor
// stalled.
int kv_usb_uhci_c::broadcast_packet(USBPacket *p) {
  int ret = USB_RET_NODEV;
  for (unsigned i = 0; i < USB_UHCI_PORTS && ret == USB_RET_NODEV; i++) {
    kv_usb_uhci_port_t &port = hub.usb_port[i];
    if (port.device && port.enabled) ret = port.device->handle_packet(p);
  }
  return ret;
}

void kv_usb_uhci_c::set_status(TD *td, bool stalled, bool data_buffer_error, bool babble,
                               bool nak, bool crc_time_out, bool bitstuff_error,
                               uint16_t act_len) {
  // The first mask drops the old status byte, with the active bit 23, the old length and bit 29;
  // the bits kept include interrupt-on-complete. On an error the second mask also clears the error
  // counter in bits 28 and 27. A stall with length field 7 turns 0x39800007 into 0x01400007.
  const uint32_t flags = ((uint32_t)stalled << 22) | ((uint32_t)data_buffer_error << 21) |
                         ((uint32_t)babble << 20) | ((uint32_t)nak << 19) |
                         ((uint32_t)crc_time_out << 18) | ((uint32_t)bitstuff_error << 17);
  td->dword1 = (td->dword1 & 0xDF00F800u) | flags | (act_len & 0x7FF);
  if (flags) td->dword1 &= 0xE7FEFFFFu;
}

// Runs one descriptor against the devices and leaves the outcome in td->dword1; process_frame()
// writes it to guest memory. False means that no transfer was run and the descriptor is unchanged,
// so it does not count as progress for the loop check.
bool kv_usb_uhci_c::DoTransfer(uint32_t address, unsigned queue_num, TD *td) {
  const uint16_t maxlen_field = (uint16_t)(td->dword2 >> 21);
  const uint8_t addr = (uint8_t)((td->dword2 >> 8) & 0x7F);
  const uint8_t endpt = (uint8_t)((td->dword2 >> 15) & 0x0F);
  const uint8_t pid = (uint8_t)td->dword2;
  ldebug("QH%03i:TD found at address: 0x%08X", (int)queue_num, (unsigned)address);
  ldebug("  %08X   %08X   %08X   %08X", (unsigned)td->dword0, (unsigned)td->dword1,
         (unsigned)td->dword2, (unsigned)td->dword3);
  if (maxlen_field >= 0x500 && maxlen_field != 0x7FF) {
    error("error at 11111111111");
    return false;
  }
  // Lengths are stored as n - 1, with 0x7FF for zero bytes: field 0x007 gives 8, and 0x7FF + 1 =
  // 0x800 is masked to 0.
  const int len = (maxlen_field + 1) & 0x7FF;
  usb_packet.pid = pid;
  usb_packet.devaddr = addr;
  usb_packet.devep = endpt;
  usb_packet.data = device_buffer;
  usb_packet.len = len;
  usb_packet.dev = nullptr;
  switch (pid) {
    case USB_TOKEN_SETUP:
    case USB_TOKEN_OUT: {
      if (len > 0) {
        iolight(pid == USB_TOKEN_OUT);
        // Guest data must be in device_buffer before the broadcast, because the packet points
        // there and the device reads it during the call.
        kv_mem.device_read(td->dword3, device_buffer, (uint32_t)len);
      }
      int ret = broadcast_packet(&usb_packet);
      if (ret < 0)
        set_status(td, 1, 0, 0, 0, 0, 0, 0x007);
      else
        set_status(td, 0, 0, 0, 0, 0, 0, (uint16_t)((len - 1) & 0x7FF));
      break;
    }
    case USB_TOKEN_IN: {
      if (len > 0) iolight(false);
      int ret = broadcast_packet(&usb_packet);
      if (ret < 0) {
        set_status(td, 1, 0, 0, 0, 0, 0, 0x007);
      } else if (ret > len) {
        // Babble: the device had more than the descriptor can take.
        if (len > 0) kv_mem.device_write(td->dword3, device_buffer, (uint32_t)len);
        set_status(td, 1, 0, 0, 0, 0, 0, 0x007);
      } else if (ret == 0) {
        set_status(td, 0, 0, 0, 0, 0, 0, 0x7FF);
      } else {
        // The device's count is used and not len: if 18 bytes arrive for a 64-byte buffer, 18 are
        // copied and the length field becomes 17.
        kv_mem.device_write(td->dword3, device_buffer, (uint32_t)ret);
        set_status(td, 0, 0, 0, 0, 0, 0, (uint16_t)((ret - 1) & 0x7FF));
      }
      break;
    }
    default:
      // An unknown token is a host error, which interrupts without an enable bit. The status set
      // below clears the active bit, so the descriptor is not run again in the next frame.
      hub.usb_status.host_error = 1;
      update_irq();
      set_status(td, 0, 0, 0, 0, 0, 0, 0x7FF);
      break;
  }
  return true;
}

void kv_usb_uhci_c::process_frame() {
  // The low ten bits of the frame number pick a 4-byte entry: with base 0x10000, frame 5 reads its
  // pointer at 0x10014.
  const uint32_t entry_addr = hub.frame_base + ((hub.frame_num & 0x3FFu) << 2);
  const uint32_t entry = read_dword(entry_addr);
  // Bit 0 marks an empty frame: the number still has to advance, or the controller would stay on
  // this entry.
  if (entry & 1) {
    hub.frame_num = (uint16_t)((hub.frame_num + 1) & 0x3FF);
    return;
  }

  // Entry 0 follows the frame list's own chain. Entering a queue pushes two more: its link pointer
  // (d = 0x80) and, above it, its element pointer (d = 0x81). In next, q and t an entry keeps the
  // pointer to follow, whether it leads to a queue, and whether it ends there.
  HCSTACK stack[USB_UHCI_STACK];
  int top = 0;
  stack[0].next = entry & ~0xFu;
  stack[0].d = 0;
  stack[0].q = (entry & 2) != 0;
  stack[0].t = false;
  bool interrupt = false, shortpacket = false, stalled = false;
  int queue_num = 0;
  uint32_t qh_element = 0;
  uint32_t runs = 0;  // transfers carried out in this frame
  unsigned visited = 0;
  new_frame_visits();

  for (;;) {
    HCSTACK &e = stack[top];
    // An ended element list is popped, which exposes the link pointer below it, and the walk moves
    // on to the next queue. An ended link or frame list pointer ends the frame.
    if (e.d == 0x81 && e.t) {
      if (--top == 0) break;
      continue;
    }
    if ((e.d == 0x80 || e.d == 0) && e.t) break;

    // Every schedule ends: a bound on the items of a frame, and a loop that
    // comes round again with nothing run ends the frame (a driver's
    // bandwidth-reclamation loop is such a schedule).
    if (++visited > USB_UHCI_FRAME_BUDGET) {
      ldebug("frame %04i: more than %d schedule items, frame ended", hub.frame_num,
             USB_UHCI_FRAME_BUDGET);
      break;
    }
    // Bit 1 is free in an aligned address and records the kind of item, so a queue and a
    // descriptor at the same address count as different.
    if (revisit(e.next | (e.q ? 2 : 0), runs)) {
      ldebug("frame %04i: schedule loop at 0x%08X, frame ended", hub.frame_num,
             (unsigned)e.next);
      break;
    }

    if (e.q) {
      const uint32_t qh = e.next;
      const uint32_t link = read_dword(qh);
      const uint32_t element = read_dword(qh + 4);
      ldebug("Queue %3i: 0x%08X %i %i  0x%08X %i %i", queue_num, (unsigned)(link & ~0xFu),
             (int)((link >> 1) & 1), (int)(link & 1), (unsigned)(element & ~0xFu),
             (int)((element >> 1) & 1), (int)(element & 1));
      queue_num++;
      // Two entries are about to be pushed, so there must be room for both; a chain too deep for
      // the stack ends the frame.
      if (top + 2 > USB_UHCI_STACK - 1) break;
      HCSTACK &l = stack[++top];
      l.next = link & ~0xFu;
      l.d = 0x80;
      l.q = (link & 2) != 0;
      l.t = (link & 1) != 0;
      // The element pointer is pushed last, so the queue's own descriptors are handled before the
      // link to the next queue.
      HCSTACK &el = stack[++top];
      el.next = element & ~0xFu;
      el.d = 0x81;
      el.q = (element & 2) != 0;
      el.t = (element & 1) != 0;
      // Guest address of the element pointer, kept so that the queue can be advanced once a
      // descriptor has been run.
      qh_element = qh + 4;
      continue;
    }

    const uint32_t address = e.next;
    TD td;
    td.dword0 = read_dword(address);
    td.dword1 = read_dword(address + 4);
    td.dword2 = read_dword(address + 8);
    td.dword3 = read_dword(address + 12);
    // The entry now points past this descriptor, so a plain continue goes on with the next one.
    e.next = td.dword0 & ~0xFu;
    e.q = (td.dword0 & 2) != 0;
    e.t = (td.dword0 & 1) != 0;
    if (td.dword1 & TD_IOC) interrupt = true;

    if (td.dword1 & TD_ACTIVE) {
      ldebug("Frame: %04i (0x%04X)", hub.frame_num, hub.frame_num);
      // This must be read before the transfer, because set_status() clears bit 29. It is put back
      // below when the packet was short.
      const bool spd = (td.dword1 & TD_SPD) != 0;
      if (DoTransfer(address, (unsigned)queue_num, &td)) runs++;
      const unsigned actlen = (td.dword1 + 1) & 0x7FF;
      const unsigned maxlen = ((td.dword2 >> 21) + 1) & 0x7FF;
      ldebug(" r_actlen = 0x%04X r_maxlen = 0x%04X", actlen, maxlen);
      // A queued IN descriptor with bit 29 set ends its queue when fewer bytes came than asked for
      // and no status bit is set. For example, 18 of 64 bytes gives actlen 18 and maxlen 64.
      const bool ended_short = (td.dword2 & 0xFF) == USB_TOKEN_IN && top != 0 && spd &&
                               actlen < maxlen && !(td.dword1 & TD_STATUS);
      if (ended_short) {
        td.dword1 |= TD_SPD;
        shortpacket = true;
      }
      if (td.dword1 & TD_STALLED) stalled = true;
      write_dword(address + 4, td.dword1);
      if (ended_short) {
        // The end bit goes into the pointer that is saved to the queue head below. The rest of the
        // queue is then not run, in this frame or later ones, until the guest writes the element
        // pointer again.
        td.dword0 |= 1;
        e.t = true;
      }
      if (top == 0) {
        if (e.t) break;
        continue;
      }
      if (e.d == 0x81) {
        // Advances the queue in guest memory, so the next frame starts at the following
        // descriptor.
        write_dword(qh_element, td.dword0);
        // Bit 2 of the link asks for depth first: the walk stays in this queue. Without it, one
        // descriptor is run and the walk moves to the next queue.
        if (e.t || !(td.dword0 & 4)) {
          if (--top == 0) break;
        }
        continue;
      }
      // An active descriptor reached by a link pointer goes on as below.
    }
    // Descriptors linked straight from the frame list have no queue to return to; an inactive one
    // is passed over and the chain goes on.
    if (top == 0) {
      if (e.t) break;
      continue;
    }
    // An inactive descriptor in a queue, or one reached by a link pointer.
    if (e.t) {
      if (e.d == 0x80) break;
      if (--top == 0) break;
    } else if (td.dword0 & 4) {
      continue;
    } else {
      if (e.d == 0x80) queue_num--;
      if (--top == 0) break;
    }
  }

  const bool ioc_int = interrupt && hub.usb_enable.on_complete;
  const bool err_int = stalled && hub.usb_enable.timeout_crc;
  const bool spd_int = shortpacket && hub.usb_enable.short_packet;
  if (spd_int) ldebug(" [SPD] We want it to fire here (Frame: %04i)", hub.frame_num);
  if (ioc_int) ldebug(" [IOC] We want it to fire here (Frame: %04i)", hub.frame_num);
  if (err_int) ldebug(" [stalled] We want it to fire here (Frame: %04i)", hub.frame_num);
  // The number advances after the walk, which used it to find its entry and in its log lines, and
  // wraps from 0x3FF to 0.
  hub.frame_num = (uint16_t)((hub.frame_num + 1) & 0x3FF);
  if (ioc_int || err_int || spd_int) {
    hub.usb_status.error_interrupt = stalled;
    hub.usb_status.interrupt = 1;
  } else if (interrupt || shortpacket) {
    // The status bit is recorded even when its interrupt is not enabled, so a guest that polls the
    // register can see it. update_irq() decides about the line.
    hub.usb_status.interrupt = 1;
  }
  update_irq();
}
