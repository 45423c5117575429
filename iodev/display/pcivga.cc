// The PCI display function 0x1234:0x1111 and its frame-buffer BAR.
#include "iodev/display/pcivga.h"

#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"

// Carries the PCI side of the display adapter: guest configuration accesses arrive at the read and
// write handlers, which work on one 256-byte register image. Changes to the BAR or ROM register
// are passed on to the VBE window and the ROM object. A restore runs the same two steps from the
// saved image, as the derived base address is not saved.
kv_pcivga_c *thePciVgaAdapter = nullptr;

int libpcivga_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (thePciVgaAdapter) return 0;
  thePciVgaAdapter = new kv_pcivga_c();
  pluginRegisterDeviceDevmodel(plugin, type, thePciVgaAdapter, "pcivga");
  return 0;
}

// Safe in either order of deletion: the destructor clears the pointer, and deleting null does
// nothing.
void libpcivga_LTX_plugin_fini() { delete thePciVgaAdapter; }

kv_pcivga_c::kv_pcivga_c() : logfunctions() {
  put("PCIVGA");
  memset(&s, 0, sizeof(s));
}

kv_pcivga_c::~kv_pcivga_c() {
  // Deleted through the device list as well as by the fini function.
  ldebug("Exit");
  if (thePciVgaAdapter == this) thePciVgaAdapter = nullptr;
}

void kv_pcivga_c::init() {
  uint8_t devfunc = 0x00;  // the bridge gives the slot that names "pcivga"
  DEV_register_pci_handlers(this, &devfunc, "pcivga", "Experimental PCI VGA");
  kv_pci_conf_header(s.pci_conf, 0x1234, 0x1111, 0x0300);  // VGA display controller
  s.pci_conf[0x10] = 0x08;  // prefetchable memory
  s.base_address = 0;
  rom.load_display_bios(this);
}

// The BAR bytes are left as they were; the ROM mapping is updated after its register is cleared.
void kv_pcivga_c::reset(unsigned) {
  s.pci_conf[0x04] = 0x03;
  s.pci_conf[0x05] = 0x00;
  s.pci_conf[0x06] = 0x00;
  s.pci_conf[0x07] = 0x02;
  // The expansion ROM is off after a reset, until firmware places it.
  memset(&s.pci_conf[0x30], 0, 4);
  rom.update(s.pci_conf, this);
}

void kv_pcivga_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "pcivga", "PCI VGA Adapter State", 1);
  register_pci_state(list, s.pci_conf);
}

void kv_pcivga_c::map_bar() {
  if (DEV_vbe_set_base_addr(&s.base_address, &s.pci_conf[0x10]))
    info("new base address: 0x%08x", (unsigned)s.base_address);
}

void kv_pcivga_c::after_restore_state() {
  map_bar();
  rom.update(s.pci_conf, this);
}

uint32_t kv_pcivga_c::pci_read_handler(uint8_t address, unsigned io_len) {
  uint32_t value = kv_pci_conf_read(s.pci_conf, address, io_len);
  kv_pci_log_conf(this, "read ", address, value, io_len);
  return value;
}

void kv_pcivga_c::pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) {
  // Judged by the first byte, so a write starting here is dropped whole.
  if (address >= 0x14 && address < 0x30) return;
  bool bar_changed = false, rom_changed = false;
  for (unsigned i = 0; i < io_len && address + i < 256; i++) {
    const unsigned at = address + i;
    const uint8_t old = s.pci_conf[at];
    uint8_t b = (uint8_t)(value >> (8 * i));
    switch (at) {
      case 0x04:
      case 0x06:
        b = old;
        break;
      case 0x10:
        // The low four bits describe the BAR and stay: writing 0xE0000000 stores 0xE0000008.
        b = (uint8_t)((b & 0xF0) | (old & 0x0F));
        break;
      case 0x30:
      case 0x31:
      case 0x32:
      case 0x33:
        b = rom.bar_byte(at - 0x30, b);
        rom_changed |= b != old;
        break;
      default:
        break;
    }
    if (at >= 0x10 && at <= 0x13 && b != old) bar_changed = true;
    s.pci_conf[at] = b;
  }
  // Remapping waits until all bytes are stored, so a half-written address is not mapped.
  if (bar_changed) map_bar();
  if (rom_changed) rom.update(s.pci_conf, this);
  kv_pci_log_conf(this, "write", address, value, io_len);
}
