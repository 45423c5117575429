// The VGA's display memory as the processor sees it through the window at
// 0xA0000-0xBFFFF: chain-4 and planar addressing, latches, the read and
// write modes, and the marking of the tiles a write changed.
#include <cstring>

#include "iodev/display/vga.h"

namespace {

// Byte j of row i is 0xFF when bit j of i is set: the colour-compare masks.
struct ccdat_table_t {
  uint8_t row[16][4];
  ccdat_table_t() {
    // Row 5 (binary 0101) becomes FF 00 FF 00. Spreading each colour bit over a whole byte lets
    // mem_read compare eight pixels of a plane with one XOR.
    for (unsigned i = 0; i < 16; i++)
      for (unsigned j = 0; j < 4; j++) row[i][j] = (i >> j) & 1 ? 0xFF : 0x00;
  }
};
const ccdat_table_t ccdat;

// Bits that leave at the bottom come back at the top, so 0x81 turned by 1 gives 0xC0. Only the low
// three bits of the count matter.
inline uint8_t rotate_right(uint8_t v, unsigned n) {
  n &= 7;
  return n ? (uint8_t)((v >> n) | (v << (8 - n))) : v;
}

// Combines new plane data with the latched byte. Any op outside 1 to 3 passes the data through,
// and masking with the bit mask is left to the caller.
inline uint8_t raster(unsigned op, uint8_t d, uint8_t latch) {
  switch (op) {
    case 1:
      return d & latch;
    case 2:
      return d | latch;
    case 3:
      return d ^ latch;
    default:
      return d;
  }
}

}  // namespace

// Splits the access into single bytes in rising address order. Each planar byte read reloads the
// latches, so after a wide read they hold the data of its last byte.
bool kv_vga_c::mem_read_handler(kv_phy_address addr, unsigned len, void *data, void *) {
  uint8_t *bytes = static_cast<uint8_t *>(data);
  for (unsigned i = 0; i < len; i++) bytes[i] = theVga->mem_read(addr + i);
  return true;
}

bool kv_vga_c::mem_write_handler(kv_phy_address addr, unsigned len, void *data, void *) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  for (unsigned i = 0; i < len; i++) theVga->mem_write(addr + i, bytes[i]);
  return true;
}

uint8_t *kv_vga_c::plane_base(size_t *stride) {
  if (!vbe.enabled) {
    *stride = 0x10000;
    return s.memory;
  }
  // The extension's 4-bit mode: planes 4 MiB apart, the bank a 64 KiB block
  // inside each; a bank past the plane wraps inside it.
  *stride = 0x400000;
  // The mask leaves 64 banks of 64 KiB, exactly one 4 MiB plane, so bank 0x41 lands on bank 1.
  uint64_t base = (uint64_t)(vbe.bank & 0x3F) * 0x10000;
  // Tests the furthest byte a caller can reach, offset 0xFFFF in plane 3, so callers need no
  // further check on their plane accesses.
  if (base + 3 * 0x400000ull + 0xFFFF >= s.memsize) return nullptr;
  return s.memory + base;
}

// The window offset of addr by the memory map, or -1 outside it.
static inline int32_t window_offset(kv_phy_address addr, unsigned mapping) {
  // With mapping 3, address 0xB8010 gives 0x10 and 0xA0000 gives -1. Only mapping 0 yields offsets
  // above 0xFFFF, which planar callers must cut down.
  switch (mapping) {
    case 0:
      return addr >= 0xA0000 && addr <= 0xBFFFF ? (int32_t)(addr & 0x1FFFF) : -1;
    case 1:
      return addr >= 0xA0000 && addr <= 0xAFFFF ? (int32_t)(addr & 0xFFFF) : -1;
    case 2:
      return addr >= 0xB0000 && addr <= 0xB7FFF ? (int32_t)(addr & 0x7FFF) : -1;
    default:
      return addr >= 0xB8000 && addr <= 0xBFFFF ? (int32_t)(addr & 0x7FFF) : -1;
  }
}

uint8_t kv_vga_c::mem_read(kv_phy_address addr) {
  if (extension_direct()) return vbe_mem_read(addr);
  // A zero base address means none is set. Without that test every address would count as lying
  // above it.
  if (vbe.base_address && addr >= vbe.base_address) return 0xFF;
  int32_t window = window_offset(addr, s.graphics_ctrl.memory_mapping);
  if (window < 0) return 0xFF;
  // Plane offsets wrap inside their 64 KiB plane (the 128 KiB map reaches
  // past it).
  uint32_t offset = (uint32_t)window & 0xFFFF;
  // The low two address bits pick the plane and the rest the byte within it: offset 0x1235 reads
  // memory[0x11234]. This path returns early and leaves the latches as they were.
  if (s.sequencer.chain_four) return s.memory[(offset & ~3u) + (offset & 3u) * 0x10000];

  size_t plane_stride;
  const uint8_t *plane0 = plane_base(&plane_stride);
  if (!plane0) return 0xFF;
  uint8_t *latch = s.graphics_ctrl.latch;
  // All four latches are filled even when one byte is returned, because later writes take the bits
  // they must preserve from here.
  for (unsigned p = 0; p < 4; p++) latch[p] = plane0[p * plane_stride + offset];
  if (!s.graphics_ctrl.read_mode) return latch[s.graphics_ctrl.read_map_select];
  const uint8_t *compare = ccdat.row[s.graphics_ctrl.color_compare & 0x0F];
  const uint8_t *care = ccdat.row[s.graphics_ctrl.color_dont_care & 0x0F];
  uint8_t diff = 0;
  // A bit of diff is set when any plane that counts differs from the wanted colour. The inverted
  // result therefore has a 1 for each matching pixel, and is 0xFF when no plane counts.
  for (unsigned p = 0; p < 4; p++) diff |= (latch[p] ^ compare[p]) & care[p];
  return (uint8_t)~diff;
}

void kv_vga_c::mem_write(kv_phy_address addr, uint8_t value) {
  if (extension_direct()) {
    vbe_mem_write(addr, value);
    return;
  }
  if (vbe.base_address && addr >= vbe.base_address) return;
  const unsigned mapping = s.graphics_ctrl.memory_mapping;
  int32_t window = window_offset(addr, mapping);
  if (window < 0) return;
  const uint32_t start_addr = ((uint32_t)s.CRTC.reg[0x0C] << 8) | s.CRTC.reg[0x0D];

  if (s.graphics_ctrl.graphics_alpha) {
    if (mapping == 0 || mapping == 2) {
      panic("mem_write: graphics: mapping = %u", mapping);
      return;
    }
    if (mapping == 3) {  // CGA emulation: two interleaved banks of 80-byte lines
      const uint32_t offset = (uint32_t)window;
      s.memory[offset] = value;
      // Signed, because a write may fall before the display start; such a write is stored but
      // marks no tile.
      int32_t o = (int32_t)offset - (int32_t)start_addr;
      int32_t x, y;
      // Odd lines live 0x2000 bytes above the even ones. For o = 0x2000 + 85 the line is 3 and x
      // is 20, at four pixels a byte.
      if (o >= 0x2000) {
        y = ((o - 0x2000) / 80) * 2 + 1;
        x = ((o - 0x2000) % 80) * 4;
      } else {
        y = (o / 80) * 2;
        x = (o % 80) * 4;
      }
      int32_t x2;
      if (s.graphics_ctrl.shift_reg) {
        x2 = x + 3;
      } else {
        x2 = x + 7;
        x *= 2;
      }
      s.vga_mem_updated = 1;
      if (o < 0) return;  // before the display start: nothing on screen
      // Tiles are 16 by 24 screen pixels. A halved dot clock or double scan shows each guest pixel
      // or line twice, so a tile then covers half as many of them.
      const int32_t xdiv = s.x_dotclockdiv2 ? 8 : 16;
      const int32_t ydiv = s.y_doublescan ? 12 : 24;
      x /= xdiv;
      x2 /= xdiv;
      y /= ydiv;
      mark_tile((unsigned)x, (unsigned)y);
      if (x2 != x) mark_tile((unsigned)x2, (unsigned)y);
      return;
    }
    if (s.sequencer.chain_four) {  // mapping 1, 256 colours in a linear layout
      const uint32_t offset = (uint32_t)window;
      s.memory[(offset & ~3u) + (offset & 3u) * 0x10000] = value;
      if (s.line_offset) {
        uint32_t o = offset - start_addr;
        mark_tile((o % s.line_offset) / 8, (o / s.line_offset) / (s.y_doublescan ? 12 : 24));
        s.vga_mem_updated = 1;
      }
      return;
    }
  }

  // Planar write.
  const uint32_t offset = (uint32_t)window & 0xFFFF;
  size_t plane_stride;
  uint8_t *plane0 = plane_base(&plane_stride);
  if (!plane0) return;
  const auto &g = s.graphics_ctrl;
  const uint8_t *latch = g.latch;
  uint8_t n[4];
  switch (g.write_mode) {
    case 0:
    case 2: {
      const uint8_t v = rotate_right(value, g.data_rotate);
      const uint8_t mask = g.bitmask;
      for (unsigned p = 0; p < 4; p++) {
        uint8_t d;
        // Mode 2 spreads bit p of the value over plane p, so 5 fills planes 0 and 2. Mode 0 uses
        // the set/reset bit where enabled and the rotated value elsewhere.
        if (g.write_mode == 2)
          d = (value >> p) & 1 ? 0xFF : 0x00;
        else if ((g.enable_set_reset >> p) & 1)
          d = (g.set_reset >> p) & 1 ? 0xFF : 0x00;
        else
          d = v;
        // Clear mask bits keep the latched bits: latch 0xAA, data 0 and mask 0x0F store 0xA0.
        n[p] = (uint8_t)((latch[p] & ~mask) | (raster(g.raster_op, d, latch[p]) & mask));
      }
      break;
    }
    case 1:
      // The processor's value is ignored; the latches of the last planar read are copied, moving
      // four planes with one write.
      for (unsigned p = 0; p < 4; p++) n[p] = latch[p];
      break;
    default: {
      const uint8_t mask = g.bitmask & value;
      const uint8_t t = rotate_right(value, g.data_rotate) & mask;
      for (unsigned p = 0; p < 4; p++) {
        uint8_t gp = (g.set_reset >> p) & 1 ? t : 0x00;
        // The raster result needs no masking: gp has no bits outside the mask, so OR and XOR
        // return the latch's own bits there and AND returns zero.
        n[p] = (uint8_t)((latch[p] & ~mask) | raster(g.raster_op, gp, latch[p]));
      }
      break;
    }
  }

  const uint8_t map_mask = s.sequencer.map_mask & 0x0F;
  if (!map_mask) return;
  s.vga_mem_updated = 1;
  for (unsigned p = 0; p < 4; p++) {
    if (!((map_mask >> p) & 1)) continue;
    // Plane 2 holds the character shapes, so a write inside the active 8 KiB font block is passed
    // on to the display too. The low 13 bits are the position in the block.
    if (p == 2 && (offset & 0xE000) == s.charmap_address && kv_gui)
      kv_gui->set_text_charbyte((uint16_t)(offset & 0x1FFF), n[2]);
    plane0[p * plane_stride + offset] = n[p];
  }

  // The tile arithmetic below divides by the line offset.
  if (!s.line_offset) return;
  if (g.shift_reg == 2) {
    uint32_t o = offset - start_addr;
    // One address covers four pixels, each two wide on screen, so two addresses fill a tile:
    // column 5 is in tile 2.
    mark_tile((o % s.line_offset) * 4 / 8, (o / s.line_offset) / (s.y_doublescan ? 12 : 24));
    return;
  }
  if (s.line_compare < s.vertical_display_end) {
    unsigned x = offset % s.line_offset;
    if (!s.x_dotclockdiv2) x /= 2;
    unsigned y = ((offset / s.line_offset) * (s.y_doublescan ? 2 : 1) + s.line_compare + 1) / 24;
    mark_tile(x, y);
  }
  if (offset >= start_addr) {
    uint32_t o = offset - start_addr;
    unsigned x = o % s.line_offset;
    if (!s.x_dotclockdiv2) x /= 2;
    mark_tile(x, (o / s.line_offset) / (s.y_doublescan ? 12 : 24));
  }
}
