// The PIIX3 IDE function and its bus-master DMA engine.
#include "iodev/storage/pci_ide.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/platform/pci.h"

// Emulates the PIIX3 IDE function: its configuration space, the bus-master ports and one DMA
// engine per channel. A guest write to BAR4 makes remap() place the 16 ports, whose accesses
// arrive in read() and write(). Setting the start bit there arms the channel's timer, and each
// timer() run handles one descriptor, moving data between guest memory and the drive through the
// channel's buffer. Between buffer_idx and buffer_top lie the bytes taken in but not yet passed
// on. init() must come before register_state() and any transfer, because it allocates the buffers
// and timers.
kv_pci_ide_c *thePciIdeController = nullptr;

// A repeated call keeps the existing controller and still reports success, so the device is
// registered once.
int libpci_ide_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (thePciIdeController) return 0;
  thePciIdeController = new kv_pci_ide_c();
  kv_devices.pluginPciIdeController = thePciIdeController;
  pluginRegisterDeviceDevmodel(plugin, type, thePciIdeController, "pci_ide");
  return 0;
}

// The destructor clears thePciIdeController, so this does nothing if the device list has already
// deleted the object.
void libpci_ide_LTX_plugin_fini() {
  if (thePciIdeController) delete thePciIdeController;
}

namespace {
// Widths of the 16 bus-master ports: command and status bytes, the
// descriptor-table pointer a dword.
const uint8_t kv_bmdma_iomask[16] = {1, 0, 1, 0, 4, 0, 0, 0, 1, 0, 1, 0, 4, 0, 0, 0};

// With no simulator interface, or no such parameter, the option counts as off.
bool param_on(const char *path) {
  kv_param_bool_c *p = SIM ? SIM->get_param_bool(path) : nullptr;
  return p && p->get();
}
}  // namespace

kv_pci_ide_c::kv_pci_ide_c() : logfunctions() {
  put("PIDE");
  memset(&s, 0, sizeof(s));
  // Device 1, function 1, packed as (1 << 3) | 1 = 0x09.
  s.devfunc = 0x09;
  for (auto &b : s.bmdma) {
    // init() tests for this null handle to decide whether a timer must still be registered, so the
    // zero left by memset is not enough.
    b.timer_index = KV_NULL_TIMER_HANDLE;
    b.buffer = nullptr;
  }
}

kv_pci_ide_c::~kv_pci_ide_c() {
  for (auto &b : s.bmdma) {
    delete[] b.buffer;
    b.buffer = nullptr;
  }
  // Deleted through the device list as well as by the fini function.
  if (kv_devices.pluginPciIdeController == this)
    kv_devices.pluginPciIdeController = &kv_devices.stubPciIde;
  if (thePciIdeController == this) thePciIdeController = nullptr;
  ldebug("Exit");
}

// The timer and buffer checks let this run again without registering a second timer or leaking a
// buffer.
void kv_pci_ide_c::init() {
  s.devfunc = 0x09;
  DEV_register_pci_handlers(this, &s.devfunc, "pci_ide", "PIIX3 PCI IDE controller");
  for (auto &b : s.bmdma) {
    if (b.timer_index == KV_NULL_TIMER_HANDLE)
      b.timer_index = DEV_register_timer(this, timer_handler, 1000, 0, 0, "PIIX3 BM-DMA timer");
    if (!b.buffer) b.buffer = new uint8_t[KV_PCI_IDE_BUFFER_SIZE]();
    b.buffer_top = b.buffer_idx = b.buffer;
  }
  kv_pci_conf_header(s.pci_conf, 0x8086, 0x7010, 0x0101);
  uint8_t *c = s.pci_conf;
  // Programming interface bit 7 announces bus-master capability, which guest drivers check before
  // using DMA.
  c[0x09] = 0x80;
  // Bit 0 marks BAR4 as an I/O space address.
  c[0x20] = 0x01;
  // Zero means not mapped, which is what bmdma_present() tests.
  s.bmdma_addr = 0;
}

// Restores the command, status and timing registers and stops both engines. BAR4 and the port
// mapping are left as they were.
void kv_pci_ide_c::reset(unsigned) {
  uint8_t *c = s.pci_conf;
  c[0x04] = 0x01;
  c[0x06] = 0x80;
  c[0x07] = 0x02;
  // Bit 15 of a channel's timing word enables decoding of its ports, so 0x8000 is set just for
  // channels enabled in the configuration.
  if (param_on("ata.0.resources.enabled")) {
    c[0x40] = 0x00;
    c[0x41] = 0x80;
  }
  if (param_on("ata.1.resources.enabled")) {
    c[0x42] = 0x00;
    c[0x43] = 0x80;
  }
  c[0x44] = 0x00;
  for (auto &b : s.bmdma) {
    b.cmd_ssbm = 0;
    b.cmd_rwcon = 0;
    b.status = 0;
    b.dtpr = 0;
    b.prd_current = 0;
    b.buffer_top = b.buffer_idx = b.buffer;
    // A tick still pending from before the reset is cancelled here.
    if (b.timer_index != KV_NULL_TIMER_HANDLE) kv_pc_system.deactivate_timer(b.timer_index);
  }
}

// ------------------------------------------------------------- saved state

namespace {
// The buffer pointers are saved as offsets from their buffer; the channel is
// the name of the parent list.
kv_bmdma_t *bmdma_of(void *dev, kv_param_c *param) {
  // Relies on register_state() naming the channel lists "0" and "1".
  kv_param_c *parent = param->get_parent();
  unsigned ch = parent && parent->get_name() && parent->get_name()[0] == '1' ? 1 : 0;
  return &static_cast<kv_pci_ide_c *>(dev)->s.bmdma[ch];
}

// Host addresses differ from run to run, so the distance from the start of the buffer is saved
// instead.
int64_t pointer_save(void *dev, kv_param_c *param) {
  kv_bmdma_t *b = bmdma_of(dev, param);
  uint8_t *p = strcmp(param->get_name(), "buffer_top") == 0 ? b->buffer_top : b->buffer_idx;
  return p - b->buffer;
}

void pointer_restore(void *dev, kv_param_c *param, int64_t val) {
  kv_bmdma_t *b = bmdma_of(dev, param);
  // An offset outside the buffer (a damaged state file) empties it.
  if (val < 0 || val > KV_PCI_IDE_BUFFER_SIZE) val = 0;
  if (strcmp(param->get_name(), "buffer_top") == 0)
    b->buffer_top = b->buffer + val;
  else
    b->buffer_idx = b->buffer + val;
  // Keeps buffer_idx at or below buffer_top, since timer() takes their difference as an unsigned
  // count. It also makes order matter: an index restored first would be clipped against the old
  // top, which is why register_state() creates buffer_top first.
  if (b->buffer_idx > b->buffer_top) b->buffer_idx = b->buffer_top;
}
}  // namespace

// The shadow entries take the buffer addresses as they are now, so init() must have allocated
// them. bmdma_addr is not saved; after_restore_state() derives it again from the restored BAR4
// bytes.
void kv_pci_ide_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "pci_ide", "PCI IDE Controller State", 5);
  register_pci_state(list, s.pci_conf);
  new kv_shadow_data_c(list, "buffer0", s.bmdma[0].buffer, KV_PCI_IDE_BUFFER_SIZE);
  new kv_shadow_data_c(list, "buffer1", s.bmdma[1].buffer, KV_PCI_IDE_BUFFER_SIZE);
  for (unsigned i = 0; i < 2; i++) {
    kv_bmdma_t &b = s.bmdma[i];
    kv_list_c *ch = new kv_list_c(list, i ? "1" : "0", 7);
    new kv_shadow_bool_c(ch, "cmd_ssbm", &b.cmd_ssbm);
    new kv_shadow_bool_c(ch, "cmd_rwcon", &b.cmd_rwcon);
    new kv_shadow_num_c(ch, "status", &b.status, 16);
    new kv_shadow_num_c(ch, "dtpr", &b.dtpr, 16);
    new kv_shadow_num_c(ch, "prd_current", &b.prd_current, 16);
    kv_param_num_c *top = new kv_param_num_c(ch, "buffer_top", NULL, NULL, 0, INT64_MAX, 0);
    top->set_base(16);
    top->set_sr_handlers(this, pointer_save, pointer_restore);
    kv_param_num_c *idx = new kv_param_num_c(ch, "buffer_idx", NULL, NULL, 0, INT64_MAX, 0);
    idx->set_base(16);
    idx->set_sr_handlers(this, pointer_save, pointer_restore);
  }
}

void kv_pci_ide_c::after_restore_state() { remap(); }

void kv_pci_ide_c::remap() {
  if (DEV_pci_set_base_io(this, read_handler, write_handler, &s.bmdma_addr, &s.pci_conf[0x20], 16,
                          kv_bmdma_iomask, "PIIX3 PCI IDE controller"))
    info("new BM-DMA address: 0x%04x", s.bmdma_addr);
}

// ---------------------------------------------------- configuration space

uint32_t kv_pci_ide_c::pci_read_handler(uint8_t address, unsigned io_len) {
  uint32_t value = kv_pci_conf_read(s.pci_conf, address, io_len);
  ldebug("PIIX3 PCI IDE read  register 0x%02x value 0x%08x", address, value);
  return value;
}

// Takes the value apart byte by byte, lowest byte first, so that each register applies its own
// rule whatever the access width. Accesses starting in 0x10-0x1F or 0x24-0x3F are ignored.
void kv_pci_ide_c::pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) {
  if ((address >= 0x10 && address < 0x20) || (address >= 0x24 && address < 0x40) || io_len == 0)
    return;
  bool bar_changed = false;
  for (unsigned i = 0; i < io_len && address + i < 256; i++) {
    unsigned reg = address + i;
    uint8_t b = (uint8_t)(value >> (8 * i));
    uint8_t old = s.pci_conf[reg];
    switch (reg) {
      // Only I/O space enable (bit 0) and bus-master enable (bit 2) can be changed.
      case 0x04: s.pci_conf[reg] = b & 0x05; continue;
      case 0x05:
      case 0x06: continue;
      // The low two bits are not address bits: bit 1 reads as 0 and bit 0 as 1, so writing 0xFF
      // stores 0xFD.
      case 0x20: s.pci_conf[reg] = (uint8_t)((b & 0xFC) | 0x01); break;
      default: s.pci_conf[reg] = b; break;
    }
    if (reg >= 0x20 && reg <= 0x23 && s.pci_conf[reg] != old) bar_changed = true;
    ldebug("PIIX3 PCI IDE write register 0x%02x value 0x%02x", reg, s.pci_conf[reg]);
  }
  // Remapping waits until all bytes are stored; doing it inside the loop would map half-written
  // addresses.
  if (bar_changed) remap();
}

// ------------------------------------------------------- bus-master ports

void kv_pci_ide_c::bmdma_set_irq(uint8_t channel) {
  if (channel < 2) s.bmdma[channel].status |= 0x04;
}

uint32_t kv_pci_ide_c::read_handler(void *this_ptr, uint32_t address, unsigned io_len) {
  return static_cast<kv_pci_ide_c *>(this_ptr)->read(address, io_len);
}

void kv_pci_ide_c::write_handler(void *this_ptr, uint32_t address, uint32_t value,
                                 unsigned io_len) {
  static_cast<kv_pci_ide_c *>(this_ptr)->write(address, value, io_len);
}

uint32_t kv_pci_ide_c::read(uint32_t address, unsigned) {
  // An address below the base wraps to a huge unsigned offset, so one comparison rejects both
  // sides. Offset 10 gives channel 10 >> 3 = 1 and register 10 & 7 = 2, its status.
  uint32_t offset = address - s.bmdma_addr;
  if (offset >= 16) return 0xFFFFFFFF;
  unsigned ch = offset >> 3;
  kv_bmdma_t &b = s.bmdma[ch];
  uint32_t value;
  switch (offset & 7) {
    case 0:
      value = (b.cmd_rwcon << 3) | b.cmd_ssbm;
      ldebug("BM-DMA read command register, channel %d, value = 0x%02x", ch, value);
      return value;
    case 2:
      value = b.status;
      ldebug("BM-DMA read status register, channel %d, value = 0x%02x", ch, value);
      return value;
    case 4:
      value = b.dtpr;
      ldebug("BM-DMA read DTP register, channel %d, value = 0x%04x", ch, value);
      return value;
    default: return 0xFFFFFFFF;
  }
}

void kv_pci_ide_c::write(uint32_t address, uint32_t value, unsigned) {
  uint32_t offset = address - s.bmdma_addr;
  if (offset >= 16) return;
  unsigned ch = offset >> 3;
  kv_bmdma_t &b = s.bmdma[ch];
  switch (offset & 7) {
    case 0:
      ldebug("BM-DMA write command register, channel %d, value = 0x%02x", ch, value);
      b.cmd_rwcon = (value >> 3) & 1;
      // Only a change of the start bit from 0 to 1 begins a transfer; writing 1 again while it is
      // set does not restart the table. prd_current is a working copy, so dtpr still reads back as
      // programmed.
      if ((value & 1) && !b.cmd_ssbm) {
        b.cmd_ssbm = 1;
        b.status |= 0x01;
        b.prd_current = b.dtpr;
        b.buffer_top = b.buffer_idx = b.buffer;
        kv_pc_system.activate_timer(b.timer_index, 1000, 0);
      } else if (!(value & 1) && b.cmd_ssbm) {
        // The timer may stay armed: timer() returns at once when the active bit is clear.
        b.status &= ~0x01;
        b.cmd_ssbm = 0;
      }
      return;
    case 2:
      ldebug("BM-DMA write status register, channel %d, value = 0x%02x", ch, value);
      // Bits 5 and 6 are stored as written, bit 0 is read-only, and bits 1 and 2 are cleared by
      // writing 1. With status 0x07, writing 0x64 gives 0x60 | 0x01 | 0x02 = 0x63: the interrupt
      // bit goes, the error bit stays.
      b.status = (uint8_t)((value & 0x60) | (b.status & 0x01) | (b.status & ~value & 0x06));
      return;
    case 4:
      b.dtpr = value & 0xFFFFFFFC;
      ldebug("BM-DMA write DTP register, channel %d, value = 0x%04x", ch, value);
      return;
    default: return;
  }
}

// -------------------------------------------------------------- the engine

void kv_pci_ide_c::timer_handler(void *this_ptr) {
  kv_pci_ide_c *self = static_cast<kv_pci_ide_c *>(this_ptr);
  unsigned ch = kv_pc_system.getTriggeredTimer() == (uint32_t)self->s.bmdma[0].timer_index ? 0 : 1;
  self->timer(ch);
}

// Ends the transfer with the active bit clear and both error and interrupt set. The timer is not
// armed again, so the rest of the table is not processed.
void kv_pci_ide_c::fail(unsigned channel) {
  kv_bmdma_t &b = s.bmdma[channel];
  b.status &= ~0x01;
  b.status |= 0x06;
}

void kv_pci_ide_c::timer(unsigned channel) {
  kv_bmdma_t &b = s.bmdma[channel];
  if (!(b.status & 0x01) || b.prd_current == 0) return;
  uint32_t prd_addr = 0, prd_count = 0;
  kv_mem.readPhysicalPage(nullptr, b.prd_current, 4, &prd_addr);
  kv_mem.readPhysicalPage(nullptr, b.prd_current + 4, 4, &prd_count);
  // Bit 0 of the count is ignored, and a count of zero stands for 64 KiB.
  uint32_t size = prd_count & 0xFFFE;
  if (size == 0) size = 0x10000;
  if (b.cmd_rwcon) {
    ldebug("READ DMA to addr=0x%08x, size=0x%08x", prd_addr, size);
    // Drive blocks and descriptors need not match in size. A 512-byte descriptor fed by a
    // 2048-byte block leaves 1536 bytes, which serve the following descriptors before the drive is
    // asked again.
    while ((uint32_t)(b.buffer_top - b.buffer_idx) < size) {
      uint32_t missing = size - (uint32_t)(b.buffer_top - b.buffer_idx);
      uint32_t room = (uint32_t)(b.buffer + KV_PCI_IDE_BUFFER_SIZE - b.buffer_top);
      uint32_t sector_size = missing;
      // The drive hands over whole blocks: never ask for more than fits.
      if (room < 2352 || !DEV_hd_bmdma_read_sector(channel, b.buffer_top, &sector_size) ||
          sector_size > room) {
        fail(channel);
        return;
      }
      b.buffer_top += sector_size;
    }
    kv_mem.device_write(prd_addr, b.buffer_idx, size);
    b.buffer_idx += size;
  } else {
    ldebug("WRITE DMA from addr=0x%08x, size=0x%08x", prd_addr, size);
    kv_mem.device_read(prd_addr, b.buffer_top, size);
    b.buffer_top += size;
    // Only whole 512-byte sectors go to the drive. A 0x300-byte descriptor writes one sector and
    // keeps 0x100 bytes to be completed by the next.
    while (b.buffer_top - b.buffer_idx >= 512) {
      if (!DEV_hd_bmdma_write_sector(channel, b.buffer_idx)) {
        fail(channel);
        return;
      }
      b.buffer_idx += 512;
    }
  }
  // Bit 31 marks the last descriptor. The status is final before the drive is told of completion.
  if (prd_count & 0x80000000u) {
    b.prd_current = 0;
    b.status &= ~0x01;
    b.status |= 0x04;
    DEV_hd_bmdma_complete(channel);
    return;
  }
  uint32_t left = (uint32_t)(b.buffer_top - b.buffer_idx);
  // Moves the unconsumed bytes to the front, so the next descriptor has the rest of the buffer to
  // fill. The ranges may overlap, hence memmove.
  memmove(b.buffer, b.buffer_idx, left);
  b.buffer_idx = b.buffer;
  b.buffer_top = b.buffer + left;
  b.prd_current += 8;
  kv_mem.readPhysicalPage(nullptr, b.prd_current + 4, 4, &prd_count);
  uint32_t masked = prd_count & 0xFFFE;
  // The delay grows with the next descriptor's size: 0x1000 bytes give 0x100 | 0x10 = 0x110, and a
  // zero count, meaning 64 KiB, gives 0x1010.
  kv_pc_system.activate_timer(b.timer_index, masked ? (masked >> 4) | 0x10 : 0x1010, 0);
}
