// The parallel ports.
#include "iodev/ports/parallel.h"

#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"

// Emulates printer ports at register level and appends the bytes the guest strobes to a host file.
// init() reads each port's settings, registers its I/O addresses and opens the file; after that
// the guest drives the port through the static handlers, which forward to read() and write(). A
// data write only latches the byte, and a rising strobe bit in a control write sends it through
// virtual_printer(). That leaves an acknowledge and, in irq mode, a raised line, both taken back
// by the next status read. Irq mode needs the guest's irq bit as well as irq_claimed, which
// claim_irq() and release_irq() maintain.
kv_parallel_c *theParallelDevice = nullptr;

int libparallel_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  // A repeated call keeps the existing device and still reports success, so its port state and
  // open files survive.
  if (theParallelDevice) return 0;
  theParallelDevice = new kv_parallel_c();
  pluginRegisterDeviceDevmodel(plugin, type, theParallelDevice, "parallel");
  return 0;
}

void libparallel_LTX_plugin_fini() {
  // Harmless if the device is already gone: the destructor clears the pointer when it names the
  // object being destroyed, and deleting null does nothing.
  delete theParallelDevice;
  theParallelDevice = nullptr;
}

namespace {
const uint16_t port_base[KV_PARALLEL_MAXDEV] = {0x378, 0x278};
const uint8_t port_irq[KV_PARALLEL_MAXDEV] = {7, 5};
}  // namespace

kv_parallel_c::kv_parallel_c() : logfunctions() {
  put("PAR");
  // Leaves each output pointer null and each irq_claimed false, which the destructor, init() and
  // claim_irq() test.
  memset(s, 0, sizeof(s));
  memset(enabled, 0, sizeof(enabled));
  memset(name, 0, sizeof(name));
}

kv_parallel_c::~kv_parallel_c() {
  for (int i = 0; i < KV_PARALLEL_MAXDEV; i++)
    if (s[i].output) {
      fclose(s[i].output);
      s[i].output = nullptr;
    }
  ldebug("Exit");
  // Deleted through the device list as well as by the fini function.
  if (theParallelDevice == this) theParallelDevice = nullptr;
}

void kv_parallel_c::init() {
  ldebug("Init $Id$");
  for (int i = 0; i < KV_PARALLEL_MAXDEV; i++) {
    char path[32];
    snprintf(path, sizeof(path), "ports.parallel.%d", i + 1);
    kv_list_c *base = SIM ? (kv_list_c *)SIM->get_param(path) : nullptr;
    kv_param_bool_c *on = base ? SIM->get_param_bool("enabled", base) : nullptr;
    enabled[i] = on && on->get();
    if (!enabled[i]) continue;
    kv_par_t &p = s[i];
    snprintf(name[i], sizeof(name[i]), "Parallel Port %d", i + 1);
    uint16_t addr = port_base[i];
    p.IRQ = port_irq[i];
    // Data (base) and control (base + 2) get both handlers, status (base + 1) only a read handler.
    // For the first port these are 0x378, 0x37A and 0x379.
    DEV_register_ioread_handler(this, read_handler, addr, name[i], 1);
    DEV_register_iowrite_handler(this, write_handler, addr, name[i], 1);
    DEV_register_ioread_handler(this, read_handler, addr + 1, name[i], 1);
    DEV_register_ioread_handler(this, read_handler, addr + 2, name[i], 1);
    DEV_register_iowrite_handler(this, write_handler, addr + 2, name[i], 1);
    info("parallel port %d at 0x%04x irq %d", i + 1, addr, p.IRQ);
    // With these levels the status register reads 0xD8: busy 0x80, ack 0x40, slct 0x10 and error
    // 0x08, with pe clear.
    p.error = 1;
    p.slct = 1;
    p.pe = 0;
    p.ack = 1;
    p.busy = 1;
    p.strobe = 0;
    p.autofeed = 0;
    p.init = 1;
    p.slct_in = 1;
    p.irq = 0;
    p.input = 0;
    p.initmode = 0;
    p.irq_claimed = false;
    kv_param_string_c *file = base ? SIM->get_param_string("outfile", base) : nullptr;
    const char *fname = file ? file->getptr() : nullptr;
    // A file that is already open is kept, because opening it again with "wb" would truncate what
    // has been printed.
    if (fname && fname[0] && !p.output) {
      p.output = fopen(fname, "wb");
      if (!p.output) panic("Could not open '%s' to write parport%d output", fname, i + 1);
    }
  }
}

void kv_parallel_c::reset(unsigned) {}

void kv_parallel_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "parallel", "Parallel Port State", 2);
  for (int i = 0; i < KV_PARALLEL_MAXDEV; i++) {
    if (!enabled[i]) continue;
    char num[4];
    // The saved list counts ports from 0, while the settings path and the port name count from 1.
    snprintf(num, sizeof(num), "%d", i);
    kv_list_c *port = new kv_list_c(list, num, 11);
    kv_par_t &p = s[i];
    new kv_shadow_num_c(port, "data", &p.data, 16);
    new kv_shadow_bool_c(port, "slct", &p.slct);
    new kv_shadow_bool_c(port, "ack", &p.ack);
    new kv_shadow_bool_c(port, "busy", &p.busy);
    new kv_shadow_bool_c(port, "strobe", &p.strobe);
    new kv_shadow_bool_c(port, "autofeed", &p.autofeed);
    new kv_shadow_bool_c(port, "init", &p.init);
    new kv_shadow_bool_c(port, "slct_in", &p.slct_in);
    new kv_shadow_bool_c(port, "irq", &p.irq);
    new kv_shadow_bool_c(port, "input", &p.input);
    new kv_shadow_bool_c(port, "initmode", &p.initmode);
  }
}

// A restored irq bit must be matched by the line's owner in this machine.
void kv_parallel_c::after_restore_state() {
  for (uint8_t i = 0; i < KV_PARALLEL_MAXDEV; i++) {
    if (!enabled[i]) continue;
    // irq_claimed is not among the saved fields, so it still describes this machine while irq
    // comes from the restored one. The two tests settle a difference in either direction.
    if (s[i].irq && !s[i].irq_claimed) claim_irq(i);
    if (!s[i].irq && s[i].irq_claimed) release_irq(i);
  }
}

void kv_parallel_c::claim_irq(uint8_t port) {
  kv_par_t &p = s[port];
  if (p.irq_claimed) return;
  p.irq_claimed = DEV_register_irq(p.IRQ, name[port]);
  // On failure irq stays set and the control register still shows it, but irq_mode() is false, so
  // no interrupt is raised.
  if (!p.irq_claimed)
    error("parport%d: irq %d is not available, the port stays in polling mode", port + 1,
          p.IRQ);
}

void kv_parallel_c::release_irq(uint8_t port) {
  kv_par_t &p = s[port];
  if (!p.irq_claimed) return;
  DEV_unregister_irq(p.IRQ, name[port]);
  p.irq_claimed = false;
}

void kv_parallel_c::virtual_printer(uint8_t port) {
  kv_par_t &p = s[port];
  if (!p.slct) error("data is valid, but printer is offline");
  if (p.output) {
    fputc(p.data, p.output);
    // Flushed per byte, so the host file is current after each character.
    fflush(p.output);
  }
  if (irq_mode(port)) DEV_pic_raise_irq(p.IRQ);
  p.ack = 0;
  p.busy = 1;
}

uint32_t kv_parallel_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return static_cast<kv_parallel_c *>(this_ptr)->read(address);
}

void kv_parallel_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  static_cast<kv_parallel_c *>(this_ptr)->write(address, value);
}

uint32_t kv_parallel_c::read(uint32_t address) {
  // Masking drops the register offset: 0x27A & 0x3F8 is 0x278, the second port. Any other base
  // selects the first.
  uint8_t port = (address & 0x3F8) == 0x278 ? 1 : 0;
  kv_par_t &p = s[port];
  switch (address & 0x07) {
    case 0:
      if (p.input) {
        error("read: input mode not supported");
        return 0xFF;
      }
      return p.data;
    case 1: {
      uint8_t v = (uint8_t)(p.busy << 7 | p.ack << 6 | p.pe << 5 | p.slct << 4 | p.error << 3);
      // The value was built above, so this read still reports ack low; the next one sees it high
      // again. The same read lowers the line, which makes it the guest's way to acknowledge the
      // interrupt.
      if (!p.ack) {
        p.ack = 1;
        if (irq_mode(port)) DEV_pic_lower_irq(p.IRQ);
      }
      // The first status read after a printer init returns the state from before this step. The
      // printer then becomes selected with an acknowledge pending, which the following read
      // reports.
      if (p.initmode) {
        p.slct = 1;
        p.ack = 0;
        p.busy = 1;
        if (irq_mode(port)) DEV_pic_raise_irq(p.IRQ);
        p.initmode = 0;
      }
      ldebug("read: parport%d status register returns 0x%02x", port + 1, v);
      return v;
    }
    case 2: {
      uint8_t v = (uint8_t)(p.strobe | p.autofeed << 1 | p.init << 2 | p.slct_in << 3 |
                            p.irq << 4 | p.input << 5);
      ldebug("read: parport%d control register returns 0x%02x", port + 1, v);
      return v;
    }
  }
  return 0xFF;
}

void kv_parallel_c::write(uint32_t address, uint32_t value) {
  uint8_t port = (address & 0x3F8) == 0x278 ? 1 : 0;
  kv_par_t &p = s[port];
  int n = port + 1;
  switch (address & 0x07) {
    case 0:
      p.data = (uint8_t)value;
      ldebug("write: parport%d data output register = 0x%02x", n, p.data);
      return;
    case 2:
      break;
    default:
      return;
  }
  uint32_t bit = value & 0x01;
  // Only a rising edge prints: strobe held at 1 over several control writes sends the byte once.
  // The irq bit is handled further down, so a byte strobed here still uses the irq mode from
  // before this write.
  if (bit != p.strobe) {
    p.strobe = bit;
    if (bit) virtual_printer(port);
  }
  p.autofeed = (value >> 1) & 1;
  bit = (value >> 2) & 1;
  if (bit != p.init) {
    p.init = bit;
    if (bit) {
      // 0 reads as a busy printer until the status read that handles initmode sets it back to 1.
      p.busy = 0;
      p.slct = 0;
      p.initmode = 1;
      ldebug("parport%d: printer init requested", n);
    }
  }
  bit = (value >> 3) & 1;
  if (bit != p.slct_in) {
    p.slct_in = bit;
    ldebug(bit ? "parport%d: printer now online" : "parport%d: printer now offline", n);
  }
  // Follows slct_in on every write, so that a rising init with the printer
  // kept on line leaves it selected.
  p.slct = p.slct_in;
  bit = (value >> 4) & 1;
  // The line is claimed only while the guest has irq mode on, so in polling mode it is left to
  // other devices.
  if (bit != p.irq) {
    p.irq = bit;
    if (bit) {
      claim_irq(port);
      ldebug("parport%d: irq mode selected", n);
    } else {
      release_irq(port);
      ldebug("parport%d: polling mode selected", n);
    }
  }
  bit = (value >> 5) & 1;
  if (bit != p.input) {
    p.input = bit;
    ldebug(bit ? "parport%d: data input mode selected" : "parport%d: data output mode selected",
           n);
  }
  if (value & 0xC0) error("write: parport%d: unsupported control bit ignored", n);
}
