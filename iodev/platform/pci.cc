// The 440FX PCI host bridge.
#include "iodev/platform/pci.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "gui/paramtree.h"
#include "gui/siminterface.h"

// Routes PCI configuration accesses: the guest selects a device, function and register through
// port 0x0CF8, and an access to ports 0x0CFC-0x0CFF is then passed to the handler registered for
// that device. The host bridge is one such handler itself, and its own registers steer shadow RAM
// and SMRAM. init() empties the handler table, so other devices must register after it; the first
// reset() then checks that the configured slots were claimed. Devices also use the helpers here to
// move their memory and I/O windows when a base register changes, and the expansion ROM follows
// the same pattern: load an image, then map it through update().
kv_pci_bridge_c *thePciBridge = nullptr;

int libpci_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (thePciBridge) return 0;
  thePciBridge = new kv_pci_bridge_c();
  kv_devices.pluginPciBridge = thePciBridge;
  pluginRegisterDeviceDevmodel(plugin, type, thePciBridge, "pci");
  return 0;
}

void libpci_LTX_plugin_fini() {
  if (!thePciBridge) return;
  // Callers reach the bridge through this pointer, so it goes back to the stub before the object
  // is deleted, unless something else has taken its place.
  if (kv_devices.pluginPciBridge == thePciBridge) kv_devices.pluginPciBridge = &kv_devices.stubPci;
  delete thePciBridge;
  thePciBridge = nullptr;
}

namespace {

// One past the last valid table index, so the id < KV_MAX_PCI_DEVICES test on an access also
// rejects an unclaimed function. It must fit in a byte because memset() fills the id table with
// it.
const uint8_t KV_PCI_NO_HANDLER = KV_MAX_PCI_DEVICES;

// Value of the slot parameter "pci.slot.N", or null.
const char *slot_value(int slot) {
  if (!SIM) return nullptr;
  // Room for the nine characters of the prefix, up to six digits and the terminator.
  char path[16];
  snprintf(path, sizeof(path), "pci.slot.%d", slot);
  kv_param_string_c *p = SIM->get_param_string(path);
  return p ? p->getptr() : nullptr;
}

// Whether slot holds the plugin name; an empty slot holds none.
bool slot_holds(int slot, const char *name) {
  const char *value = slot_value(slot);
  return value && *value && !strcmp(value, name);
}

// Mask for the low len bytes: 1 gives 0xFF, 2 gives 0xFFFF. Four bytes need their own case because
// shifting a 32-bit value by 32 is undefined.
uint32_t value_mask(unsigned len) { return len >= 4 ? 0xFFFFFFFFu : (1u << (8 * len)) - 1; }

uint32_t get_le32(const uint8_t *p) {
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void put_le32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// Whether port addr's read side is bound to exactly this handler: a window
// moved onto another device's ports got only the ports it could claim, and
// only those are released again.
bool io_read_bound(void *this_ptr, kv_read_handler_t f, unsigned addr, uint8_t mask) {
  if (!kv_devices.read_port_to_handler) return false;
  io_handler_struct *h = kv_devices.read_port_to_handler[addr & 0xFFFF];
  // Function, instance and mask must all match: two devices of the same class share the function
  // and differ only in this_ptr.
  return h && h != &kv_devices.io_read_handlers && h->funct == (void (*)())f &&
         h->this_ptr == this_ptr && h->mask == mask;
}

}  // namespace

uint32_t kv_pci_conf_read(const uint8_t *conf, uint8_t address, unsigned io_len) {
  uint32_t v = 0;
  // Bytes are gathered little-endian, and those past offset 0xFF are left as 0 instead of wrapping
  // to the start of the space.
  for (unsigned i = 0; i < io_len && i < 4 && address + i < 256; i++)
    v |= (uint32_t)conf[address + i] << (8 * i);
  return v;
}

void kv_pci_conf_header(uint8_t *conf, uint16_t vendor, uint16_t device, uint16_t class_code) {
  // Clears the whole 256-byte space, so a device must set its other registers after this call.
  memset(conf, 0, 256);
  conf[0x00] = (uint8_t)vendor;
  conf[0x01] = (uint8_t)(vendor >> 8);
  conf[0x02] = (uint8_t)device;
  conf[0x03] = (uint8_t)(device >> 8);
  // The class code goes in low byte first: 0x0600 puts 0x00 at 0x0A and the base class 0x06 at
  // 0x0B.
  conf[0x0A] = (uint8_t)class_code;
  conf[0x0B] = (uint8_t)(class_code >> 8);
}

void kv_pci_log_conf(logfunctions *dev, const char *verb, uint8_t address, uint32_t value,
                     unsigned io_len) {
  // Leaves before any formatting work when debug messages are ignored, since this can run on each
  // configuration access.
  if (dev->getonoff(LOGLEV_DEBUG) == ACT_IGNORE) return;
  const int digits = io_len == 1 ? 2 : io_len == 2 ? 4 : 8;
  dev->ldebug("%s PCI register 0x%02x value 0x%0*x", verb, address, digits, (unsigned)value);
}

kv_pci_bridge_c::kv_pci_bridge_c() : logfunctions() {
  put("PCI");
  // Zero would be wrong as the empty value here, because 0 is the index of the first registered
  // handler.
  memset(pci_handler_id, KV_PCI_NO_HANDLER, sizeof(pci_handler_id));
  memset(pci_handler, 0, sizeof(pci_handler));
  num_pci_handlers = 0;
  memset(slot_used, 0, sizeof(slot_used));
  slots_checked = false;
  memset(&i440fx, 0, sizeof(i440fx));
}

kv_pci_bridge_c::~kv_pci_bridge_c() {
  debug_dump();
  ldebug("Exit");
}

void kv_pci_bridge_c::init() {
  num_pci_handlers = 0;
  memset(pci_handler, 0, sizeof(pci_handler));
  memset(pci_handler_id, KV_PCI_NO_HANDLER, sizeof(pci_handler_id));
  memset(slot_used, 0, sizeof(slot_used));
  slots_checked = false;

  DEV_register_ioread_handler(this, read_handler, 0x0CF8, "i440FX", 4);
  DEV_register_iowrite_handler(this, write_handler, 0x0CF8, "i440FX", 4);
  for (unsigned port = 0x0CFC; port <= 0x0CFF; port++) {
    DEV_register_ioread_handler(this, read_handler, port, "i440FX", 7);
    DEV_register_iowrite_handler(this, write_handler, port, "i440FX", 7);
  }

  // Device 0, function 0. The name "pci" is exempt from the slot lookup in
  // register_pci_handlers(), so the zero is taken literally. Registering straight after the table
  // is emptied gives the bridge entry 0.
  uint8_t devfunc = 0x00;
  DEV_register_pci_handlers(this, &devfunc, "pci", "440FX Host bridge");

  kv_pci_conf_header(i440fx.pci_conf, 0x8086, 0x1237, 0x0600);
}

void kv_pci_bridge_c::reset(unsigned) {
  // Runs once after init(), at the first reset, when devices have had their chance to register. A
  // slot that names a plugin but was not claimed by one is reported here.
  if (!slots_checked) {
    for (int slot = 1; slot <= KV_N_PCI_SLOTS; slot++) {
      const char *name = slot_value(slot);
      if (name && *name && !slot_used[slot - 1])
        panic("Unknown plugin '%s' at PCI slot #%d", name, slot);
    }
    slots_checked = true;
  }
  i440fx.confAddr = 0;
  i440fx.confData = 0;
  uint8_t *c = i440fx.pci_conf;
  // Command becomes 0x0006 (memory space and bus master enabled) and status 0x0280, both stored
  // low byte first.
  c[0x04] = 0x06;
  c[0x05] = 0x00;
  c[0x06] = 0x80;
  c[0x07] = 0x02;
  c[0x0D] = 0x00;
  c[0x0F] = 0x00;
  static const uint8_t r50[9] = {0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0x10};
  memcpy(&c[0x50], r50, sizeof(r50));
  // Clears the seven shadow RAM registers 0x59-0x5F, which pam_nibble() reads.
  memset(&c[0x59], 0, 7);
  // Written directly because smram_control() keeps the lock bit once it is set; going through it
  // would leave the register locked after a reset.
  c[0x72] = 0x02;
  // Shadow RAM is off again: no cached host pointer may still reach it.
  kv_pc_system.MemoryMappingChanged();
}

void kv_pci_bridge_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "pci_bridge", "PCI Bridge State", 4);
  new kv_shadow_num_c(list, "confAddr", &i440fx.confAddr, 16);
  new kv_shadow_num_c(list, "confData", &i440fx.confData, 16);
  register_pci_state(list, i440fx.pci_conf);
}

void kv_pci_bridge_c::after_restore_state() {
  // The restored value is applied as written, whatever lock it carries: the
  // memory's SMRAM window must match the register that was saved.
  uint8_t value = i440fx.pci_conf[0x72];
  // Dropping the lock bit first makes smram_control() take its unlocked path, which honours
  // D_OPEN. A saved 0x1A becomes 0x0A here, and the call then stores 0x1A again, lock included.
  i440fx.pci_conf[0x72] = (uint8_t)(value & ~0x10);
  smram_control(value);
}

// ---------------------------------------------------------------- ports

uint32_t kv_pci_bridge_c::read_handler(void *this_ptr, uint32_t address, unsigned io_len) {
  // this_ptr is the object that init() passed when it registered the port.
  return ((kv_pci_bridge_c *)this_ptr)->read(address, io_len);
}

void kv_pci_bridge_c::write_handler(void *this_ptr, uint32_t address, uint32_t value,
                                    unsigned io_len) {
  ((kv_pci_bridge_c *)this_ptr)->write(address, value, io_len);
}

uint32_t kv_pci_bridge_c::read(uint32_t address, unsigned io_len) {
  if (address == 0x0CF8) return i440fx.confAddr;
  if (address < 0x0CFC || address > 0x0CFF) {
    panic("unsupported IO read to port 0x%x", (unsigned)address);
    return 0xFFFFFFFFu;
  }
  // All ones is what software expects from an absent device: a probe of the vendor ID then reads
  // 0xFFFF.
  uint32_t ret = 0xFFFFFFFFu;
  // Needs the enable bit (31) set and bus number 0; an access to another bus finds nothing. Bits
  // 8-15 then serve as the device and function index.
  if ((i440fx.confAddr & 0x80FF0000u) == 0x80000000u && io_len <= 4) {
    uint8_t id = pci_handler_id[(i440fx.confAddr >> 8) & 0xFF];
    if (id < KV_MAX_PCI_DEVICES && pci_handler[id].handler) {
      // The address register selects a dword and the port selects the byte within it. With
      // confAddr 0x80001004, a read at port 0x0CFE goes to function index 0x10, register 0x06.
      unsigned reg = (i440fx.confAddr & 0xFC) + (address & 3);
      // An access that would pass 0xFF is cut there; its missing bytes read 0.
      unsigned len = reg + io_len > 256 ? 256 - reg : io_len;
      ret = pci_handler[id].handler->pci_read_handler((uint8_t)reg, len) & value_mask(len);
    }
  }
  i440fx.confData = ret;
  return ret;
}

void kv_pci_bridge_c::write(uint32_t address, uint32_t value, unsigned io_len) {
  if (address == 0x0CF8) {
    i440fx.confAddr = value;
    if ((value & 0x80FFFF00u) == 0x80000000u)
      ldebug("440FX PMC register 0x%02x selected", value & 0xFC);
    else if (value & 0x80000000u)
      ldebug("440FX request for bus 0x%02x device 0x%02x function 0x%02x", (value >> 16) & 0xFF,
             (value >> 11) & 0x1F, (value >> 8) & 0x07);
    return;
  }
  if (address < 0x0CFC || address > 0x0CFF) {
    panic("IO write to port 0x%x", (unsigned)address);
    return;
  }
  if ((i440fx.confAddr & 0x80FF0000u) != 0x80000000u || io_len > 4) return;
  uint8_t id = pci_handler_id[(i440fx.confAddr >> 8) & 0xFF];
  if (id >= KV_MAX_PCI_DEVICES || !pci_handler[id].handler) return;
  unsigned reg = (i440fx.confAddr & 0xFC) + (address & 3);
  // Vendor and device ID, revision, class code and header type are refused here for all devices,
  // so a handler does not see a write that starts at one of them.
  if (reg <= 0x03 || (reg >= 0x08 && reg <= 0x0B) || reg == 0x0E) {
    ldebug("read only register, write ignored");
    return;
  }
  // Bytes past offset 0xFF are dropped.
  unsigned len = reg + io_len > 256 ? 256 - reg : io_len;
  pci_handler[id].handler->pci_write_handler((uint8_t)reg, value & value_mask(len), len);
  // Kept in its byte lane within the dword: a byte 0x12 written to port 0x0CFE is recorded as
  // 0x00120000.
  i440fx.confData = value << (8 * (address & 3));
}

// ------------------------------------------------- configuration space

uint32_t kv_pci_bridge_c::pci_read_handler(uint8_t address, unsigned io_len) {
  uint32_t value = kv_pci_conf_read(i440fx.pci_conf, address, io_len);
  ldebug("440FX PMC read  register 0x%02x value 0x%08x", address, value);
  return value;
}

void kv_pci_bridge_c::pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) {
  // The bridge has no base address registers or expansion ROM, so writes starting in this range
  // are dropped and a size probe finds nothing.
  if (address >= 0x10 && address <= 0x33) return;
  // Wide writes are split into bytes so that each register's own rule applies, whatever the access
  // size.
  for (unsigned i = 0; i < io_len && i < 4 && address + i < 256; i++) {
    unsigned reg = address + i;
    uint8_t b = (uint8_t)(value >> (8 * i));
    switch (reg) {
      case 0x04:
        // Bit 6 is the one the guest can change; bits 1 and 2 stay set. Writing 0xFF stores 0x46.
        i440fx.pci_conf[reg] = (uint8_t)((b & 0x40) | 0x06);
        break;
      case 0x06:
      case 0x0C:
        break;
      case 0x59:
      case 0x5A:
      case 0x5B:
      case 0x5C:
      case 0x5D:
      case 0x5E:
      case 0x5F:
        info("440FX PMC write to PAM register %x (TLB Flush)", reg);
        i440fx.pci_conf[reg] = b;
        // Must follow the store: the new value changes which memory the area reaches, so host
        // pointers cached under the old setting have to go.
        kv_pc_system.MemoryMappingChanged();
        break;
      case 0x72:
        smram_control(b);
        break;
      default:
        i440fx.pci_conf[reg] = b;
        ldebug("440FX PMC write register 0x%02x value 0x%02x", reg, b);
        break;
    }
  }
}

void kv_pci_bridge_c::smram_control(uint8_t value) {
  // Bits: 6 D_OPEN, 5 D_CLS, 4 D_LCK, 3 G_SMRAME, 2-0 base segment (always 010).
  uint8_t now;
  // Once D_LCK is set, D_OPEN is forced to 0 and the lock stays, while D_CLS and G_SMRAME still
  // follow the write. Writing 0x4A gives 0x4A when unlocked but 0x1A when locked, and SMRAM is
  // then enabled without being open.
  if (i440fx.pci_conf[0x72] & 0x10) {
    now = (uint8_t)((value & 0x28) | 0x12);
    if (value & 0x08)
      kv_mem.enable_smram(false, (value & 0x20) != 0);
    else
      kv_mem.disable_smram();
  } else {
    now = (uint8_t)((value & 0x78) | 0x02);
    if (value & 0x08) {
      bool dopen = (value & 0x40) != 0, dcls = (value & 0x20) != 0;
      if (dopen && dcls) {
        panic("SMRAM control: DOPEN not mutually exclusive with DCLS !");
        kv_mem.enable_smram(true, true);
      } else {
        kv_mem.enable_smram(dopen, dcls);
      }
    } else {
      kv_mem.disable_smram();
    }
  }
  info("setting SMRAM control register to 0x%02x", now);
  i440fx.pci_conf[0x72] = now;
}

// ------------------------------------------------------------ shadow RAM

int kv_pci_bridge_c::pam_nibble(uint32_t addr) const {
  // Splits the first megabyte into 16 KiB blocks. The top four (0xF0000-0xFFFFF) share the high
  // nibble of 0x59, and the twelve from 0xC0000 up take one nibble each, low nibble first. For
  // 0xD4000 the block is 0x35 and k is 5, so the high nibble of 0x5C applies. Below 0xC0000 there
  // is no setting, hence -1.
  unsigned block = (addr >> 14) & 0x3F;
  if (block >= 0x3C) return i440fx.pci_conf[0x59] >> 4;
  if (block < 0x30) return -1;
  unsigned k = block - 0x30;
  uint8_t reg = i440fx.pci_conf[0x5A + k / 2];
  return (k & 1) ? reg >> 4 : reg & 0x0F;
}

uint8_t kv_pci_bridge_c::rd_memType(uint32_t addr) {
  int n = pam_nibble(addr);
  if (n < 0) {
    panic("rd_memType () Error: Memory Type not known !");
    return 0;
  }
  // Bit 0 of the nibble is the read enable: 1 sends reads to shadow RAM, 0 sends them past it.
  return (uint8_t)(n & 1);
}

uint8_t kv_pci_bridge_c::wr_memType(uint32_t addr) {
  int n = pam_nibble(addr);
  if (n < 0) {
    panic("wr_memType () Error: Memory Type not known !");
    return 0;
  }
  // Bit 1 is the write enable. It is independent of the read bit, so an area can be read from ROM
  // while writes land in RAM, which is how firmware copies itself.
  return (uint8_t)((n >> 1) & 1);
}

// ------------------------------------------------------ PCI functions

bool kv_pci_bridge_c::register_pci_handlers(kv_pci_device_stub_c *dev, uint8_t *devfunc,
                                            const char *name, const char *descr) {
  if (!dev || !devfunc) return 0;
  if (!name) name = "";
  if (!descr) descr = "";
  // A devfunc of 0 from an ordinary plugin means "look up my slot". The three chipset names are
  // exempt, and a nonzero devfunc is used as given.
  if (strcmp(name, "pci") && strcmp(name, "pci2isa") && strcmp(name, "pci_ide") &&
      *devfunc == 0) {
    bool found = false;
    for (int slot = 1; slot <= KV_N_PCI_SLOTS && !found; slot++) {
      if (slot_holds(slot, name)) {
        *devfunc = (uint8_t)(0x10 + 8 * (slot - 1));
        // Slot 1 becomes 0x10 (device 2, function 0) and slot 3 becomes 0x20 (device 4). The
        // result goes back through devfunc, and the mark satisfies the slot check in reset().
        slot_used[slot - 1] = true;
        info("PCI slot #%d used by plugin '%s'", slot, name);
        found = true;
      }
    }
    // devfunc is still 0 in this case, which the bridge claimed in init(), so the test below turns
    // the device away.
    if (!found) error("Plugin '%s' not connected to a PCI slot", name);
  }
  if (pci_handler_id[*devfunc] != KV_PCI_NO_HANDLER) return 0;
  if (num_pci_handlers >= KV_MAX_PCI_DEVICES) {
    info("too many PCI devices installed.");
    panic("  try increasing KV_MAX_PCI_DEVICES");
    return 0;
  }
  pci_handler[num_pci_handlers].handler = dev;
  pci_handler_id[*devfunc] = (uint8_t)num_pci_handlers;
  num_pci_handlers++;
  info("%s present at device %d, function %d", descr, *devfunc >> 3, *devfunc & 7);
  return 1;
}

bool kv_pci_bridge_c::is_pci_device(const char *name) {
  if (!name) return 0;
  for (int slot = 1; slot <= KV_N_PCI_SLOTS; slot++)
    if (slot_holds(slot, name)) return 1;
  return 0;
}

bool kv_pci_bridge_c::pci_set_base_mem(void *this_ptr, memory_handler_t f1, memory_handler_t f2,
                                       uint32_t *addr, uint8_t *pci_conf, unsigned size) {
  if (!addr || !pci_conf) return 0;
  // Bits 1 and 2 select the below-1-MiB and 64-bit kinds of base register; only plain 32-bit ones
  // are handled.
  if (pci_conf[0] & 0x06) {
    panic("PCI base memory flag 0x%02x not supported", pci_conf[0] & 0x0F);
    return 0;
  }
  // For a power-of-two size this keeps the address bits the window can decode: 0x1000 gives
  // 0xFFFFF000.
  uint32_t mask = (uint32_t)(0u - size);
  uint8_t type = pci_conf[0] & 0x0F;
  uint32_t newbase = get_le32(pci_conf) & mask & ~0x0Fu;
  // The register is written back even when nothing moves, because the guest learns the size from
  // it: address bits of all ones read back as 0xFFFFF000 for a 4 KiB window.
  put_le32(pci_conf, newbase | type);
  // The caller must keep *addr between calls. It records where the window is mapped now, with 0
  // for nowhere, and is needed to release the old range.
  uint32_t oldbase = *addr;
  // A base equal to the mask is a size probe, not a place, so the existing mapping stays. The
  // return value is 1 only when the mapping was changed.
  if (newbase == mask || newbase == oldbase) return 0;
  if (oldbase != 0)
    kv_mem.unregisterMemoryHandlers(this_ptr, f1, f2, oldbase,
                                    (kv_phy_address)oldbase + size - 1);
  if (newbase != 0)
    kv_mem.registerMemoryHandlers(this_ptr, f1, f2, newbase, (kv_phy_address)newbase + size - 1);
  *addr = newbase;
  return 1;
}

bool kv_pci_bridge_c::pci_set_base_io(void *this_ptr, kv_read_handler_t f1,
                                      kv_write_handler_t f2, uint32_t *addr, uint8_t *pci_conf,
                                      unsigned size, const uint8_t *iomask, const char *name) {
  if (!addr || !pci_conf) return 0;
  uint32_t mask = (uint32_t)(0u - size);
  // The two flag bits are set aside so that newbase is a bare port number, and are put back in the
  // register once it has been read.
  uint8_t low = pci_conf[0] & 0x03;
  pci_conf[0] &= (uint8_t)(mask & 0xFC);
  pci_conf[1] &= (uint8_t)(mask >> 8);
  uint32_t newbase = get_le32(pci_conf);
  pci_conf[0] |= low;
  uint32_t oldbase = *addr;
  // Just the low 16 bits are compared, as ports need no more. For 16 ports, a probe leaves 0xFFF0
  // there and the window stays where it is.
  if ((newbase & 0xFFFC) == (mask & 0xFFFF) || newbase == oldbase) return 0;
  if (oldbase != 0 && iomask) {
    for (unsigned i = 0; i < size; i++) {
      // iomask has one entry per port of the window; a zero entry marks a port that the device
      // does not claim.
      if (!iomask[i]) continue;
      if (io_read_bound(this_ptr, f1, oldbase + i, iomask[i]))
        DEV_unregister_ioread_handler(this_ptr, f1, oldbase + i, iomask[i]);
      DEV_unregister_iowrite_handler(this_ptr, f2, oldbase + i, iomask[i]);
    }
  }
  if (oldbase != 0 && newbase == 0) {
    *addr = 0;
    return 1;
  }
  if (oldbase == 0 && (newbase == 0 || size == 0)) {
    *addr = newbase;
    return 1;
  }
  if (iomask) {
    for (unsigned i = 0; i < size; i++) {
      if (!iomask[i]) continue;
      DEV_register_ioread_handler(this_ptr, f1, newbase + i, name, iomask[i]);
      DEV_register_iowrite_handler(this_ptr, f2, newbase + i, name, iomask[i]);
    }
  }
  *addr = newbase;
  return 1;
}

void kv_pci_bridge_c::debug_dump() {
  ldebug("i440fxConfAddr:0x%08x", i440fx.confAddr);
  ldebug("i440fxConfData:0x%08x", i440fx.confData);
  for (unsigned reg = 0x59; reg <= 0x5F; reg++)
    ldebug("i440fxArray%02x:0x%02x", reg, i440fx.pci_conf[reg]);
}

// ------------------------------------------------------------ expansion ROM

namespace {

// The largest image register 0x30 can decode: its address bits start at 11
// and the ROM must not cover the whole 32-bit space.
const uint32_t KV_PCI_ROM_MAX = 0x1000000;

}  // namespace

kv_pci_rom_c::~kv_pci_rom_c() {
  // The mapping goes first, because read_handler() reads from image for as long as the range is
  // registered.
  unmap();
  delete[] image;
}

void kv_pci_rom_c::load(const char *path, logfunctions *log) {
  // Must come before rom_size is cleared, since unmap() works out the end of the range from it. A
  // failure further down leaves the object with no ROM at all, not with the previous one.
  unmap();
  delete[] image;
  image = nullptr;
  rom_size = 0;
  if (!path || !*path) return;
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    // The ROM area loader reports a missing display BIOS image already.
    log->info("expansion ROM: cannot open '%s': %s", path, strerror(errno));
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      (uint64_t)st.st_size > KV_PCI_ROM_MAX) {
    log->error("expansion ROM: '%s' is not a file of 1 byte to 16 MiB", path);
    close(fd);
    return;
  }
  const uint32_t file_size = (uint32_t)st.st_size;
  // A base register can describe only power-of-two sizes, and its address bits start at 2 KiB. A
  // 36 KiB file (0x9000) is therefore decoded as 64 KiB (0x10000).
  uint32_t size = 0x800;
  while (size < file_size) size <<= 1;
  uint8_t *buf = new (std::nothrow) uint8_t[size];
  if (!buf) {
    log->error("expansion ROM: no host memory for '%s'", path);
    close(fd);
    return;
  }
  // The part beyond the end of the file reads as 0xFF, like unprogrammed ROM.
  memset(buf, 0xFF, size);
  uint32_t done = 0;
  while (done < file_size) {
    ssize_t n = read(fd, buf + done, file_size - done);
    if (n < 0 && errno == EINTR) continue;
    // Also ends the loop if the file has become shorter since fstat(); the length check below then
    // rejects the image.
    if (n <= 0) break;
    done += (uint32_t)n;
  }
  close(fd);
  if (done != file_size) {
    log->error("expansion ROM: read failed on '%s'", path);
    delete[] buf;
    return;
  }
  // Set only after a complete read. Nothing is mapped yet: that waits for update().
  image = buf;
  rom_size = size;
  log->info("expansion ROM: '%s', %u bytes decoded as %u", path, (unsigned)file_size,
            (unsigned)size);
}

void kv_pci_rom_c::load_display_bios(logfunctions *log) {
  kv_param_string_c *path = SIM ? SIM->get_param_string("memory.standard.vgarom.path") : nullptr;
  load(path ? path->getptr() : "", log);
}

uint8_t kv_pci_rom_c::bar_byte(unsigned i, uint8_t b) const {
  if (!rom_size || i > 3) return 0;
  // Gives the bits of register 0x30 that can be written: the address bits above the ROM size and
  // the enable bit. For a 64 KiB ROM this is 0xFFFF0001, so a probe writing all ones reads back
  // the size. Without a ROM every byte is 0.
  const uint32_t writable = (~(rom_size - 1) & 0xFFFFF800u) | 1u;
  return (uint8_t)(b & (writable >> (8 * i)));
}

void kv_pci_rom_c::update(const uint8_t *pci_conf, logfunctions *log) {
  const uint32_t reg = get_le32(pci_conf + 0x30);
  const uint32_t mask = ~(rom_size - 1) & 0xFFFFF800u;
  // The ROM is decoded only with both its own enable bit and the memory space bit of the command
  // register set, so a change to either register calls for an update().
  uint32_t want = rom_size && (reg & 1) && (pci_conf[0x04] & 0x02) ? reg & mask : 0;
  // All address bits set is a size probe left enabled, not a place: it
  // would cover the system BIOS at the top of 4 GiB.
  if (want == mask) want = 0;
  // An unchanged address keeps its registration, so repeated calls cost nothing.
  if (want == base) return;
  unmap();
  if (!want) {
    log->info("expansion ROM no longer decoded");
    return;
  }
  if (kv_mem.registerMemoryHandlers(this, read_handler, write_handler, want,
                                    (kv_phy_address)want + rom_size - 1)) {
    // Recorded only on success, so unmap() does not release a range that was never obtained, and a
    // later update() tries again.
    base = want;
    log->info("expansion ROM at 0x%08x", (unsigned)base);
  }
}

void kv_pci_rom_c::unmap() {
  if (!base) return;
  kv_mem.unregisterMemoryHandlers(this, read_handler, write_handler, base,
                                  (kv_phy_address)base + rom_size - 1);
  base = 0;
}

bool kv_pci_rom_c::read_handler(kv_phy_address addr, unsigned len, void *data, void *param) {
  const kv_pci_rom_c *rom = static_cast<const kv_pci_rom_c *>(param);
  uint8_t *out = static_cast<uint8_t *>(data);
  for (unsigned i = 0; i < len; i++) {
    // Each byte is checked by itself, so an access that runs past the end of the ROM gets 0xFF for
    // the excess bytes. An address below base wraps to a huge offset and fails the same test.
    const uint64_t at = addr + i - rom->base;
    out[i] = at < rom->rom_size ? rom->image[at] : 0xFF;
  }
  return true;
}

// The contents are read-only: writes are taken and dropped.
bool kv_pci_rom_c::write_handler(kv_phy_address, unsigned, void *, void *) { return true; }
