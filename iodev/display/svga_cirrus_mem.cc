// The Cirrus adapter's video memory as the processor sees it: the two banked
// windows at 0xA0000, the address shifts and eight-pixel write modes, the
// linear frame buffer and register window of the PCI function, the BitBLT
// register block, and the PCI configuration space.
#include <cstring>

#include "iodev/display/svga_cirrus.h"

// Routes processor accesses to video memory or registers by address, one byte at a time. The
// static handlers split an access into bytes for mem_read and mem_write, which test the linear
// frame buffer first, then the register window, the banked windows and the block at 0xB8000.
// Banked accesses use the bases and limits that update_bank_ptr computed earlier, so it must run
// again when the bank registers change. Plain writes end in store_video_byte unless a BitBLT still
// waits for source bytes and takes them. Configuration writes move the PCI windows that these
// address tests compare against.
#define SVGA_DEBUG(...)                                             \
  do {                                                              \
    if (getonoff(LOGLEV_DEBUG) != ACT_IGNORE) ldebug(__VA_ARGS__);  \
  } while (0)

// ------------------------------------------------------------ banking

void kv_svga_cirrus_c::update_bank_ptr(unsigned bank) {
  // Recomputes the base and limit of one 32K window. mem_read and mem_write compare against the
  // limit, so a limit of 0 closes the window: reads return 0xFF and writes are dropped.
  if (bank > 1) return;
  // With dual banking the second window has its own register 0x0A; otherwise both follow register
  // 0x09 and the second continues 32K after the first.
  const unsigned reg = (bank == 1 && banking_is_dual()) ? control.reg[0x0A] : control.reg[0x09];
  const uint32_t offset = banking_granularity_is_16k() ? reg * 0x4000u : reg * 0x1000u;
  uint32_t base = 0, limit = 0;
  if (offset >= s.memsize) {
    error("bank offset %08x is invalid", (unsigned)offset);
  } else {
    base = offset;
    limit = s.memsize - offset;
    if (!banking_is_dual() && bank == 1) {
      // With single banking the second window needs more than 32K behind the offset. At offset
      // 0x4000 it starts at 0xC000 and its limit shrinks by the same 0x8000; with 32K or less left
      // it is closed.
      if (limit > 0x8000) {
        base = offset + 0x8000;
        limit -= 0x8000;
      } else {
        base = limit = 0;
      }
    }
  }
  bank_base[bank] = base;
  bank_limit[bank] = limit;
}

uint32_t kv_svga_cirrus_c::shifted_offset(uint32_t offset) const {
  // Scales an address for the extended modes. Bits 0x10 and 0x04 of register 0x0B together make
  // one address step cover 16 bytes, otherwise bit 0x02 makes it cover 8, so offset 0x100 becomes
  // 0x1000 or 0x800. The modulo keeps the result a valid index into video memory whatever the
  // shift gave.
  const uint8_t gr0b = control.reg[0x0B];
  if ((gr0b & 0x14) == 0x14)
    offset <<= 4;
  else if (gr0b & 0x02)
    offset <<= 3;
  return offset % s.memsize;
}

// ------------------------------------------------------------ access

bool kv_svga_cirrus_c::cirrus_mem_read_handler(kv_phy_address addr, unsigned len, void *data,
                                               void *) {
  // Each byte is decoded anew, so an access that crosses from one bank or window into the next
  // still reaches the right place. The adapter is found through theSvga, not through the last
  // parameter.
  uint8_t *bytes = static_cast<uint8_t *>(data);
  for (unsigned i = 0; i < len; i++) bytes[i] = theSvga->mem_read(addr + i);
  return true;
}

bool kv_svga_cirrus_c::cirrus_mem_write_handler(kv_phy_address addr, unsigned len, void *data,
                                                void *) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  for (unsigned i = 0; i < len; i++) theSvga->mem_write(addr + i, bytes[i]);
  return true;
}

uint8_t kv_svga_cirrus_c::mem_read(kv_phy_address addr) {
  if (!cirrus_mode()) return kv_vga_c::mem_read(addr);
  // An unassigned BAR (base 0) decodes nothing, so the legacy window keeps
  // its banks.
  if (pci_enabled && pci_memaddr && addr >= pci_memaddr &&
      addr < (kv_phy_address)pci_memaddr + KV_CIRRUS_LFB_DECODE) {
    const uint32_t offset = (uint32_t)(addr - pci_memaddr) % s.memsize;
    // The last 256 bytes of video memory become the BitBLT register block when bits 0x40 and 0x04
    // of sequencer register 0x17 are both set; with 0x04 alone the block answers at 0xB8000
    // instead.
    if (offset >= s.memsize - 0x100 && (sequencer.reg[0x17] & 0x44) == 0x44)
      return svga_mmio_blt_read(offset & 0xFF);
    return s.memory[shifted_offset(offset)];
  }
  if (pci_enabled && pci_mmioaddr && addr >= pci_mmioaddr &&
      addr < (kv_phy_address)pci_mmioaddr + KV_CIRRUS_BAR1_SIZE) {
    // The first 256 bytes of the 4K page stand for the VGA ports from 0x3C0 up, the rest for the
    // BitBLT block, so page offset 0x140 reaches block offset 0x40.
    const uint32_t offset = (uint32_t)(addr & 0xFFF);
    if (offset & 0xF00) return svga_mmio_blt_read(offset - 0x100);
    return svga_mmio_vga_read(offset);
  }
  if (addr >= 0xA0000 && addr <= 0xAFFFF) {
    // Address bit 15 picks the bank: 0xA8010 is offset 0x10 in bank 1. The limit is tested on this
    // offset, before any shift.
    const unsigned bank = (addr >> 15) & 1;
    const uint32_t window = (uint32_t)(addr & 0x7FFF);
    if (window >= bank_limit[bank]) return 0xFF;
    return s.memory[shifted_offset(window + bank_base[bank])];
  }
  if (addr >= 0xB8000 && addr <= 0xB80FF) {
    if ((sequencer.reg[0x17] & 0x44) == 0x04) return svga_mmio_blt_read((uint32_t)(addr - 0xB8000));
    return 0xFF;
  }
  SVGA_DEBUG("mem_read 0x%08x", (unsigned)addr);
  return 0xFF;
}

void kv_svga_cirrus_c::mem_write(kv_phy_address addr, uint8_t value) {
  if (!cirrus_mode()) {
    kv_vga_c::mem_write(addr, value);
    return;
  }
  if (pci_enabled && pci_memaddr && addr >= pci_memaddr &&
      addr < (kv_phy_address)pci_memaddr + KV_CIRRUS_LFB_DECODE) {
    const uint32_t offset = (uint32_t)(addr - pci_memaddr) % s.memsize;
    if (offset >= s.memsize - 0x100 && (sequencer.reg[0x17] & 0x44) == 0x44) {
      svga_mmio_blt_write(offset & 0xFF, value);
      return;
    }
    // A BitBLT waiting for source data takes the byte by order of arrival; the offset plays no
    // part and nothing is stored there.
    if (bitblt.memsrc_needed > 0)
      feed_memsrc(value);
    else
      store_video_byte(shifted_offset(offset), value);
    return;
  }
  if (pci_enabled && pci_mmioaddr && addr >= pci_mmioaddr &&
      addr < (kv_phy_address)pci_mmioaddr + KV_CIRRUS_BAR1_SIZE) {
    const uint32_t offset = (uint32_t)(addr & 0xFFF);
    if (offset & 0xF00)
      svga_mmio_blt_write(offset - 0x100, value);
    else
      svga_mmio_vga_write(offset, value);
    return;
  }
  if (addr >= 0xA0000 && addr <= 0xAFFFF) {
    if (bitblt.memsrc_needed > 0) {
      feed_memsrc(value);
      return;
    }
    const unsigned bank = (addr >> 15) & 1;
    const uint32_t window = (uint32_t)(addr & 0x7FFF);
    if (window >= bank_limit[bank]) return;
    store_video_byte(shifted_offset(window + bank_base[bank]), value);
    return;
  }
  if (addr >= 0xB8000 && addr <= 0xB80FF) {
    if ((sequencer.reg[0x17] & 0x44) == 0x04)
      svga_mmio_blt_write((uint32_t)(addr - 0xB8000), value);
    return;
  }
  SVGA_DEBUG("mem_write 0x%08x, value 0x%02x", (unsigned)addr, (unsigned)value);
}

void kv_svga_cirrus_c::store_video_byte(uint32_t offset, uint8_t value) {
  // Expects an offset that shifted_offset has already scaled and wrapped. Modes 4 and 5 expand the
  // byte into eight pixels only if bit 0x04 of register 0x0B is set, and with bit 0x10 as well the
  // pixels are two bytes wide. In the other cases the byte is stored unchanged.
  const uint8_t gr0b = control.reg[0x0B];
  const unsigned mode = control.reg[0x05] & 7;
  if ((gr0b & 0x14) == 0x14) {
    if (mode == 4 || mode == 5)
      mem_write_mode4and5_16bpp(mode, offset, value);
    else
      s.memory[offset] = value;
  } else if ((mode == 4 || mode == 5) && (gr0b & 0x04)) {
    mem_write_mode4and5_8bpp(mode, offset, value);
  } else {
    s.memory[offset] = value;
  }
  mark_video_tile(offset);
}

void kv_svga_cirrus_c::mem_write_mode4and5_8bpp(unsigned mode, uint32_t offset, uint8_t value) {
  // Pixels past the end of video memory are dropped.
  for (unsigned x = 0; x < 8 && offset + x < s.memsize; x++) {
    // Bit 7 is the first pixel. Value 0xA0 paints pixels 0 and 2 with shadow_reg1; the other six
    // keep their contents in mode 4 and take shadow_reg0 in mode 5.
    if (value & (0x80 >> x))
      s.memory[offset + x] = control.shadow_reg1;
    else if (mode == 5)
      s.memory[offset + x] = control.shadow_reg0;
  }
}

void kv_svga_cirrus_c::mem_write_mode4and5_16bpp(unsigned mode, uint32_t offset,
                                                 uint8_t value) {
  // The bound asks for room for both bytes, so a pixel is never half written at the end of memory.
  for (unsigned x = 0; x < 8 && offset + 2 * x + 1 < s.memsize; x++) {
    uint8_t *p = s.memory + offset + 2 * x;
    if (value & (0x80 >> x)) {
      p[0] = control.shadow_reg1;
      p[1] = control.reg[0x11];
    } else if (mode == 5) {
      p[0] = control.shadow_reg0;
      p[1] = control.reg[0x10];
    }
  }
}

void kv_svga_cirrus_c::mark_video_tile(uint32_t offset) {
  svga_needs_update_tile = 1;
  // Without a pitch no line is known: nothing to mark.
  if (!svga_pitch) return;
  const unsigned bytes = svga_bpp >= 8 ? svga_bpp / 8 : 1;
  const uint32_t y = offset / svga_pitch;
  const uint32_t x = (offset % svga_pitch) / bytes;
  if (x <= 2559 && y <= 1583) s.vga_tile_updated[x / 16][y / 24] = true;
}

// --------------------------------------------------- register windows

uint8_t kv_svga_cirrus_c::svga_mmio_vga_read(uint32_t offset) {
  const uint8_t v = (uint8_t)svga_read_handler(this, 0x3C0 + offset, 1);
  SVGA_DEBUG("MMIO vga read - address 0x%04x, value 0x%02x", (unsigned)offset, (unsigned)v);
  return v;
}

void kv_svga_cirrus_c::svga_mmio_vga_write(uint32_t offset, uint8_t value) {
  SVGA_DEBUG("MMIO vga write - address 0x%04x, value 0x%02x", (unsigned)offset,
             (unsigned)value);
  svga_write_handler(this, 0x3C0 + offset, value, 1);
}

namespace {

// The graphics-controller index behind each offset of the BitBLT register
// block, 0 for none (offsets 0x00 and 0x04 are the shadow colour bytes).
struct blt_offset_table_t {
  // Zero doubles as the "no register" mark, so index 0 cannot be reached through this table.
  uint8_t index[0x100];
  blt_offset_table_t() {
    memset(index, 0, sizeof(index));
    static const uint8_t pairs[][2] = {
        {0x01, 0x10}, {0x02, 0x12}, {0x03, 0x14}, {0x05, 0x11}, {0x06, 0x13}, {0x07, 0x15},
        {0x08, 0x20}, {0x09, 0x21}, {0x0A, 0x22}, {0x0B, 0x23}, {0x0C, 0x24}, {0x0D, 0x25},
        {0x0E, 0x26}, {0x0F, 0x27}, {0x10, 0x28}, {0x11, 0x29}, {0x12, 0x2A}, {0x13, 0x2B},
        {0x14, 0x2C}, {0x15, 0x2D}, {0x16, 0x2E}, {0x17, 0x2F}, {0x18, 0x30}, {0x1A, 0x32},
        {0x1B, 0x33}, {0x1C, 0x34}, {0x1D, 0x35}, {0x20, 0x38}, {0x21, 0x39}, {0x40, 0x31}};
    for (const auto &p : pairs) index[p[0]] = p[1];
  }
};
const blt_offset_table_t blt_offsets;

}  // namespace

uint8_t kv_svga_cirrus_c::svga_mmio_blt_read(uint32_t offset) {
  offset &= 0xFFF;
  uint8_t v;
  if (offset == 0x00) {
    v = control.shadow_reg0;
  } else if (offset == 0x04) {
    v = control.shadow_reg1;
  } else if (offset == 0x1E || offset == 0x1F) {
    error("CLGD543x_MMIO_BLTTRANSPARENTCOLOR");
    return 0xFF;
  } else if (offset == 0x22 || offset == 0x23) {
    error("CLGD543x_MMIO_BLTTRANSPARENTCOLORMASK");
    return 0xFF;
  } else if (offset < 0x100 && blt_offsets.index[offset]) {
    v = control.reg[blt_offsets.index[offset]];
  } else {
    error("MMIO blt read - address 0x%04x", (unsigned)offset);
    return 0xFF;
  }
  SVGA_DEBUG("MMIO blt read - address 0x%04x, value 0x%02x", (unsigned)offset, (unsigned)v);
  if (offset == 0x13) SVGA_DEBUG("control index 0x%02x is unknown(read)", 0x2B);
  return v;
}

void kv_svga_cirrus_c::svga_mmio_blt_write(uint32_t offset, uint8_t value) {
  offset &= 0xFFF;
  SVGA_DEBUG("MMIO blt write - address 0x%04x, value 0x%02x", (unsigned)offset,
             (unsigned)value);
  if (offset == 0x00) {
    control.shadow_reg0 = value;
  } else if (offset == 0x04) {
    control.shadow_reg1 = value;
  } else if (offset == 0x1E || offset == 0x1F) {
    error("CLGD543x_MMIO_BLTTRANSPARENTCOLOR");
  } else if (offset == 0x22 || offset == 0x23) {
    error("CLGD543x_MMIO_BLTTRANSPARENTCOLORMASK");
  } else if (offset == 0x19) {
    // not a register: ignored
  } else if (offset < 0x100 && blt_offsets.index[offset]) {
    // Handed on as a data write to port 0x3CF instead of a plain store into control.reg, so block
    // offset 0x40 is treated as a write to register 0x31.
    svga_write_control(0x3CF, blt_offsets.index[offset], value);
  } else {
    error("MMIO blt write - address 0x%04x, value 0x%02x", (unsigned)offset, (unsigned)value);
  }
}

// ---------------------------------------------------------------- PCI

void kv_svga_cirrus_c::svga_init_pcihandlers() {
  uint8_t devfunc = 0x00;
  DEV_register_pci_handlers(this, &devfunc, "cirrus", "SVGA Cirrus PCI");
  kv_pci_conf_header(pci_conf, 0x1013, 0x00B8, 0x0300);
  pci_conf[0x04] = 0x03;
  pci_conf[0x10] = 0x08;
  pci_memaddr = pci_mmioaddr = 0;
  pci_rom.load_display_bios(this);
}

uint32_t kv_svga_cirrus_c::pci_read_handler(uint8_t address, unsigned io_len) {
  uint32_t value = kv_pci_conf_read(pci_conf, address, io_len);
  SVGA_DEBUG("pci_read:  address 0x%02x, io_len 0x%02x, value 0x%x", (unsigned)address,
             io_len, (unsigned)value);
  return value;
}

void kv_svga_cirrus_c::pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) {
  SVGA_DEBUG("pci_write: address 0x%02x, io_len 0x%02x, value 0x%x", (unsigned)address,
             io_len, (unsigned)value);
  if ((address >= 0x18 && address < 0x30) || !io_len) return;
  bool bar0 = false, bar1 = false, rom = false;
  for (unsigned i = 0; i < io_len && i < 4 && address + i < 256; i++) {
    const unsigned at = address + i;
    const uint8_t old = pci_conf[at];
    uint8_t b = (uint8_t)(value >> (8 * i));
    switch (at) {
      case 0x00:
      case 0x01:
      case 0x02:
      case 0x03:
      case 0x05:
      case 0x08:
      case 0x09:
      case 0x0A:
      case 0x0B:
      case 0x0E:
      case 0x0F:
        b = old;
        break;
      case 0x04:
        b = (uint8_t)((b & 0x03) | (old & 0xFC));
        break;
      case 0x06:
      case 0x07:
        // Status bits are cleared by writing ones: an old value of 0x82 with 0x80 written leaves
        // 0x02.
        b = (uint8_t)(old & ~b);
        break;
      case 0x10:
      case 0x14:
        // The low four bits of a base register describe the window and stay read-only; only
        // address bits can change.
        b = (uint8_t)((b & 0xF0) | (old & 0x0F));
        break;
      case 0x30:
      case 0x31:
      case 0x32:
      case 0x33:
        b = pci_rom.bar_byte(at - 0x30, b);
        break;
      default:
        break;
    }
    if (b != old) {
      if (at >= 0x10 && at <= 0x13) bar0 = true;
      if (at >= 0x14 && at <= 0x17) bar1 = true;
      // The ROM decodes with the memory space of the command register.
      if ((at >= 0x30 && at <= 0x33) || at == 0x04) rom = true;
    }
    pci_conf[at] = b;
  }
  // Mapping waits until the loop has stored the bytes of this write; doing it inside the loop
  // would map a half-written base address. Bytes that kept their old value request no remapping.
  map_pci_windows(bar0, bar1);
  if (rom) pci_rom.update(pci_conf, this);
}

void kv_svga_cirrus_c::map_pci_windows(bool bar0, bool bar1) {
  if (bar0 &&
      DEV_pci_set_base_mem(this, cirrus_mem_read_handler, cirrus_mem_write_handler, &pci_memaddr,
                           &pci_conf[0x10], KV_CIRRUS_BAR0_SIZE))
    info("new pci_memaddr: 0x%04x", (unsigned)pci_memaddr);
  if (bar1 &&
      DEV_pci_set_base_mem(this, cirrus_mem_read_handler, cirrus_mem_write_handler,
                           &pci_mmioaddr, &pci_conf[0x14], KV_CIRRUS_BAR1_SIZE))
    info("new pci_mmioaddr = 0x%08x", (unsigned)pci_mmioaddr);
}
