// The display extension: the index/data ports 0x1CE/0x1CF that set a
// direct-colour mode up to 2560 x 1600 x 32, the 16 MiB display memory
// behind a 64 KiB bank window at 0xA0000 or a linear frame buffer, and the
// 8-bit DAC.
#include <cstring>

#include "gui/siminterface.h"
#include "iodev/display/vga.h"

namespace {

// A guest stores a register number through port 0x1CE, and each access to port 0x1CF then acts on
// that register. Resolution and colour depth are accepted while the mode is off; the enable write
// turns them into line_offset, bpp_multiplier and visible_screen_size. Virtual width and offsets
// come after that, since enabling resets them. vbe_mem_write uses the same values to find the
// screen tile of a stored byte and flag it for redraw, so code that changes the geometry has to
// keep them in step.
const uint32_t VBE_MEMSIZE = 0x1000000;
const uint32_t VBE_FIXED_LFB = 0xE0000000;
// The largest mode takes 2560 * 1600 * 4 = 16,384,000 bytes and fits in the 16,777,216 of
// VBE_MEMSIZE. vbe_enable clears the visible size on the strength of this, so raise these limits
// together with the memory size.
const unsigned VBE_MAX_XRES = 2560, VBE_MAX_YRES = 1600, VBE_MAX_BPP = 32;
const unsigned VBE_REPORTS = 100;  // reports of one kind, then quiet

// Registers behind port 0x1CF.
enum {
  // The guest selects by number, so the order is part of the interface: VBE_INDEX_ID is 0 and
  // VBE_INDEX_VIDEO_MEMORY_64K is 10.
  VBE_INDEX_ID,
  VBE_INDEX_XRES,
  VBE_INDEX_YRES,
  VBE_INDEX_BPP,
  VBE_INDEX_ENABLE,
  VBE_INDEX_BANK,
  VBE_INDEX_VIRT_WIDTH,
  VBE_INDEX_VIRT_HEIGHT,
  VBE_INDEX_X_OFFSET,
  VBE_INDEX_Y_OFFSET,
  VBE_INDEX_VIDEO_MEMORY_64K
};

const uint16_t VBE_ENABLED = 0x01, VBE_GETCAPS = 0x02, VBE_8BIT_DAC = 0x20,
               VBE_LFB_ENABLED = 0x40, VBE_NOCLEARMEM = 0x80;

// With no simulator interface or no such parameter the answer is false, which sends init_vbe to
// the fixed frame buffer.
bool pci_on() {
  kv_param_bool_c *p = SIM ? SIM->get_param_bool("pci.i440fx_support") : nullptr;
  return p && p->get();
}

}  // namespace

bool kv_vga_c::init_vbe() {
  // Mask 7 is 1 + 2 + 4, so byte, word and doubleword accesses all reach the same handlers.
  DEV_register_ioread_handler(this, vbe_read_handler, 0x1CE, "vga video", 7);
  DEV_register_ioread_handler(this, vbe_read_handler, 0x1CF, "vga video", 7);
  DEV_register_iowrite_handler(this, vbe_write_handler, 0x1CE, "vga video", 7);
  DEV_register_iowrite_handler(this, vbe_write_handler, 0x1CF, "vga video", 7);
  // Without the PCI function the frame buffer has a fixed place; with it the
  // guest places it through the function's BAR.
  if (!pci_on() || !DEV_is_pci_device("pcivga")) {
    vbe.base_address = VBE_FIXED_LFB;
    kv_mem.registerMemoryHandlers(this, mem_read_handler, mem_write_handler, VBE_FIXED_LFB,
                                  VBE_FIXED_LFB + VBE_MEMSIZE - 1);
  }
  // A repeated init keeps the block it already has and just clears it.
  if (!s.memory) s.memory = new uint8_t[VBE_MEMSIZE];
  memset(s.memory, 0, VBE_MEMSIZE);
  s.memsize = VBE_MEMSIZE;

  vbe.cur_dispi = 0xD7E0;
  vbe.curindex = 0;
  vbe.bpp = 8;
  vbe.bank = 0;
  vbe.offset_x = vbe.offset_y = 0;
  vbe.virtual_xres = vbe.xres = 640;
  vbe.virtual_yres = vbe.yres = 480;
  vbe.bpp_multiplier = 1;
  vbe.virtual_start = 0;
  vbe.lfb_enabled = 0;
  vbe.get_capabilities = 0;
  uint16_t xres = 0, yres = 0, bpp = 0;
  if (kv_gui) kv_gui->get_capabilities(&xres, &yres, &bpp);
  // Each maximum is the smaller of the gui's figure and the adapter's limit, so a host 3840 wide
  // gives 2560. With no gui the maxima are 0. The guest reads them while VBE_GETCAPS is set.
  vbe.max_xres = xres < VBE_MAX_XRES ? xres : VBE_MAX_XRES;
  vbe.max_yres = yres < VBE_MAX_YRES ? yres : VBE_MAX_YRES;
  vbe.max_bpp = bpp < VBE_MAX_BPP ? bpp : VBE_MAX_BPP;
  extension_init = 1;
  info("VBE Kavro Display Extension Enabled");
  return true;
}

void kv_vga_c::register_vbe_state(kv_list_c *parent) {
  // The entries point at the live fields, so a restore writes straight into vbe. The 17 matches
  // the number of entries below.
  kv_list_c *list = new kv_list_c(parent, "vbe", 17);
  new kv_shadow_num_c(list, "cur_dispi", &vbe.cur_dispi, 16);
  new kv_shadow_num_c(list, "xres", &vbe.xres);
  new kv_shadow_num_c(list, "yres", &vbe.yres);
  new kv_shadow_num_c(list, "bpp", &vbe.bpp);
  new kv_shadow_num_c(list, "bank", &vbe.bank);
  new kv_shadow_bool_c(list, "enabled", &vbe.enabled);
  new kv_shadow_num_c(list, "curindex", &vbe.curindex);
  new kv_shadow_num_c(list, "visible_screen_size", &vbe.visible_screen_size);
  new kv_shadow_num_c(list, "offset_x", &vbe.offset_x);
  new kv_shadow_num_c(list, "offset_y", &vbe.offset_y);
  new kv_shadow_num_c(list, "virtual_xres", &vbe.virtual_xres);
  new kv_shadow_num_c(list, "virtual_yres", &vbe.virtual_yres);
  new kv_shadow_num_c(list, "virtual_start", &vbe.virtual_start);
  new kv_shadow_num_c(list, "bpp_multiplier", &vbe.bpp_multiplier);
  new kv_shadow_bool_c(list, "lfb_enabled", &vbe.lfb_enabled);
  new kv_shadow_bool_c(list, "get_capabilities", &vbe.get_capabilities);
  new kv_shadow_bool_c(list, "dac_8bit", &vbe.dac_8bit);
}

// On failure the old base stays in force; on success the next memory access is already decoded
// against the new one.
bool kv_vga_c::vbe_set_base_addr(uint32_t *addr, uint8_t *pci_conf) {
  if (!DEV_pci_set_base_mem(this, mem_read_handler, mem_write_handler, addr, pci_conf,
                            VBE_MEMSIZE))
    return 0;
  vbe.base_address = *addr;
  return 1;
}

// ------------------------------------------------------------- memory

uint8_t kv_vga_c::vbe_mem_read(kv_phy_address addr) {
  // A base of 0 is no frame buffer: every address is in the bank window.
  uint64_t offset;
  // One comparison is enough because the frame buffer lies above the bank window. In the window,
  // bank 2 and address 0xA0010 give offset 0x20010.
  if (vbe.base_address && addr >= vbe.base_address)
    offset = addr - vbe.base_address;
  else
    offset = (uint64_t)vbe.bank * 0x10000 + addr - 0xA0000;
  return offset < s.memsize ? s.memory[offset] : 0;
}

void kv_vga_c::vbe_mem_write(kv_phy_address addr, uint8_t value) {
  const bool in_lfb = vbe.base_address && addr >= vbe.base_address;
  // Stores are taken through one path at a time: with lfb_enabled set, writes to the bank window
  // are dropped, and with it clear, writes to the frame buffer are.
  if (vbe.lfb_enabled != (in_lfb ? 1u : 0u)) return;
  const uint64_t offset =
      in_lfb ? addr - vbe.base_address : (uint64_t)vbe.bank * 0x10000 + addr - 0xA0000;
  // Bank 255 with address 0xB0000 gives 0x1000000, the first offset past the end.
  if (offset >= s.memsize) {
    if (vbe_write_reports < VBE_REPORTS) {
      vbe_write_reports++;
      info("VBE_mem_write out of video memory write at %x", (unsigned)offset);
    }
    return;
  }
  s.memory[offset] = value;
  // The subtraction is unsigned, so a byte before the displayed start wraps to a huge value and
  // fails the size test below.
  const uint32_t o = (uint32_t)offset - vbe.virtual_start;
  if (o < vbe.visible_screen_size && vbe.bpp_multiplier && vbe.virtual_xres) {
    // With 640 pixels a line at 2 bytes each, o = 32000 is pixel 16000, thus x 0 and y 25, which
    // lies in tile [0][1].
    const uint32_t pixel = o / vbe.bpp_multiplier;
    const uint32_t y = pixel / vbe.virtual_xres, x = pixel % vbe.virtual_xres;
    if (y < KV_VGA_Y_TILES * 24 && x < KV_VGA_X_TILES * 16) {
      s.vga_mem_updated = 1;
      s.vga_tile_updated[x / 16][y / 24] = true;
    }
  }
}

// -------------------------------------------------------------- ports

uint32_t kv_vga_c::vbe_read_handler(void *, uint32_t address, unsigned) {
  // The handlers are static to fit the port table's function type and go to theVga, ignoring the
  // device pointer they are passed.
  return theVga->vbe_read(address);
}

void kv_vga_c::vbe_write_handler(void *, uint32_t address, uint32_t value, unsigned) {
  theVga->vbe_write(address, (uint16_t)value);
}

uint16_t kv_vga_c::vbe_read(uint32_t address) {
  if (address == 0x1CE) return vbe.curindex;
  switch (vbe.curindex) {
    case VBE_INDEX_ID:
      return vbe.cur_dispi;
    case VBE_INDEX_XRES:
      return vbe.get_capabilities ? vbe.max_xres : vbe.xres;
    case VBE_INDEX_YRES:
      return vbe.get_capabilities ? vbe.max_yres : vbe.yres;
    case VBE_INDEX_BPP:
      return vbe.get_capabilities ? vbe.max_bpp : vbe.bpp;
    case VBE_INDEX_ENABLE:
      // enabled is kept as 0 or 1 so that it can serve directly as bit 0 here.
      return (uint16_t)(vbe.enabled | (vbe.get_capabilities ? VBE_GETCAPS : 0) |
                        (vbe.dac_8bit ? VBE_8BIT_DAC : 0));
    case VBE_INDEX_BANK:
      return vbe.bank;
    case VBE_INDEX_VIRT_WIDTH:
      return vbe.virtual_xres;
    case VBE_INDEX_VIRT_HEIGHT:
      return vbe.virtual_yres;
    case VBE_INDEX_X_OFFSET:
      return vbe.offset_x;
    case VBE_INDEX_Y_OFFSET:
      return vbe.offset_y;
    case VBE_INDEX_VIDEO_MEMORY_64K:
      // 0x1000000 / 0x10000 = 256 units of 64 KiB.
      return (uint16_t)(VBE_MEMSIZE / 0x10000);
    default:
      // Port 0x1CE takes any index unchecked, so a number beyond the last register is first
      // noticed here or in vbe_write.
      panic("VBE unknown data read index 0x%x", (unsigned)vbe.curindex);
      panic("VBE_read shouldn't reach this");
      return 0;
  }
}

void kv_vga_c::vbe_mark_all() {
  memset(s.vga_tile_updated, 1, sizeof(s.vga_tile_updated));
  s.vga_mem_updated = 1;
}

void kv_vga_c::vbe_enable(uint16_t value) {
  const bool enable = value & VBE_ENABLED;
  // The geometry is computed on the change from off to on. Writing the enable bit again while on
  // leaves the offsets, the virtual size and lfb_enabled alone.
  if (enable && !vbe.enabled) {
    vbe.virtual_xres = vbe.xres;
    vbe.virtual_yres = vbe.yres;
    vbe.offset_x = vbe.offset_y = 0;
    vbe.virtual_start = 0;
    switch (vbe.bpp) {
      case 4:
        vbe.bpp_multiplier = 1;
        // Eight pixels share a byte of each plane, so 800 pixels take 100 bytes a line.
        s.line_offset = vbe.xres / 8u;
        break;
      case 8:
        vbe.bpp_multiplier = 1;
        s.line_offset = vbe.xres;
        break;
      case 15:
      case 16:
        vbe.bpp_multiplier = 2;
        s.line_offset = vbe.xres * 2u;
        break;
      case 24:
        vbe.bpp_multiplier = 3;
        s.line_offset = vbe.xres * 3u;
        break;
      default:
        vbe.bpp_multiplier = 4;
        s.line_offset = vbe.xres * 4u;
        break;
    }
    // 1024 x 768 at 32 bits gives 4096 * 768 = 3,145,728 bytes.
    vbe.visible_screen_size = s.line_offset * vbe.yres;
    info("VBE enabling x %d, y %d, bpp %d, %u bytes visible", vbe.xres, vbe.yres, vbe.bpp,
         (unsigned)vbe.visible_screen_size);
    // A 4 bit mode skips the linear frame buffer, the clearing and the gui resize.
    if (vbe.bpp != 4) {
      vbe.lfb_enabled = (value & VBE_LFB_ENABLED) ? 1 : 0;
      if (!(value & VBE_NOCLEARMEM)) memset(s.memory, 0, vbe.visible_screen_size);
      if (kv_gui) kv_gui->dimension_update(vbe.xres, vbe.yres, 0, 0, vbe.bpp);
      s.last_bpp = (uint8_t)vbe.bpp;
    }
  } else if (!enable && vbe.enabled) {
    info("VBE disabling");
    // Clearing this lets bank window writes and bank changes through again.
    vbe.lfb_enabled = 0;
  }
  // This has to follow the branches above, which compare the request with the previous state.
  vbe.enabled = enable ? 1 : 0;
  vbe.get_capabilities = (value & VBE_GETCAPS) ? 1 : 0;
  const uint32_t dac_8bit = (value & VBE_8BIT_DAC) ? 1 : 0;
  // The palette is converted just when the width changes. Shifting on every write would ruin it:
  // 63 becomes 252, and a second shift would cut that to 240.
  if (dac_8bit != vbe.dac_8bit) {
    for (auto &e : s.pel.data) {
      if (dac_8bit) {
        e.red = (uint8_t)(e.red << 2), e.green = (uint8_t)(e.green << 2),
        e.blue = (uint8_t)(e.blue << 2);
      } else {
        e.red >>= 2, e.green >>= 2, e.blue >>= 2;
      }
    }
    info(dac_8bit ? "DAC in 8 bit mode" : "DAC in standard mode");
    vbe.dac_8bit = dac_8bit;
    vbe_mark_all();
  }
}

void kv_vga_c::vbe_set_resolution(uint16_t *field, uint16_t value, unsigned max,
                                  const char *name) {
  if (vbe.enabled) {
    error("VBE set %s during vbe enabled!", name);
  } else if (value > max) {
    info("VBE set %s more then max %s (%d)", name, name, value);
  } else {
    *field = value;
    info("VBE set %s (%d)", name, value);
  }
}

// Two families of identity values name the same interface in versions 0
// to 5: this adapter's own and the one the packaged video BIOS images
// probe. Each reads back as written; every version has every register.
static bool vbe_known_identity(uint16_t value) {
  // 0xB0C4 splits into version 4 and family 0xB0C0 and is accepted; 0xD7E6 has version 6 and is
  // refused.
  const uint16_t version = value & 0x000F;
  return (value - version == 0xD7E0 || value - version == 0xB0C0) && version <= 5;
}

void kv_vga_c::vbe_write(uint32_t address, uint16_t value) {
  if (address == 0x1CE) {
    vbe.curindex = value;
    return;
  }
  switch (vbe.curindex) {
    case VBE_INDEX_ID:
      if (vbe_known_identity(value)) {
        vbe.cur_dispi = value;
        if (vbe_id_reports < VBE_REPORTS) {
          vbe_id_reports++;
          info("VBE known Display Interface %x", value);
        }
      } else {
        panic("VBE unknown Display Interface %x", value);
      }
      break;
    case VBE_INDEX_XRES:
      vbe_set_resolution(&vbe.xres, value, VBE_MAX_XRES, "xres");
      break;
    case VBE_INDEX_YRES:
      vbe_set_resolution(&vbe.yres, value, VBE_MAX_YRES, "yres");
      break;
    case VBE_INDEX_BPP:
      if (vbe.enabled) {
        error("VBE set bpp during vbe enabled!");
        break;
      }
      if (value == 0) value = 8;
      if (value == 4 || value == 8 || value == 15 || value == 16 || value == 24 ||
          value == 32) {
        vbe.bpp = value;
        info("VBE set bpp (%d)", value);
      } else {
        error("VBE set bpp with unknown bpp (%d)", value);
      }
      break;
    case VBE_INDEX_ENABLE:
      vbe_enable(value);
      break;
    case VBE_INDEX_BANK:
      // In 4 bit modes banks 64 to 255 are refused: 64 banks of 64 KiB make the 4 MiB that the Y
      // offset check also uses.
      if (vbe.bpp == 4 && (value & 0xC0)) {
        error("VBE set invalid bank (%d)", value);
      } else if (vbe.lfb_enabled) {
        error("VBE set bank in LFB mode ignored");
      } else {
        // Eight bits cover the whole memory: bank 255 ends at 0xFFFFFF.
        vbe.bank = value & 0xFF;
        if (getonoff(LOGLEV_DEBUG) != ACT_IGNORE) ldebug("VBE set bank to %d", vbe.bank);
      }
      break;
    case VBE_INDEX_VIRT_WIDTH: {
      info("VBE requested virtual width %d", value);
      if (value == 0) {
        error("VBE virtual width 0 ignored");
        break;
      }
      // The limit counts pixels, 8 per byte in 4 bit modes: 0x400000 * 8 = 0x2000000.
      // bpp_multiplier dates from the last enable, so the mode has to be enabled first.
      const uint32_t limit = vbe.bpp == 4 ? 0x2000000u : VBE_MEMSIZE / vbe.bpp_multiplier;
      uint16_t width = value;
      uint16_t height = (uint16_t)(limit / width);
      // The height must cover the visible lines, or the width gives way. At 32 bits with yres 768,
      // width 1024 gives height 4096 and stands; width 8000 gives 524, so the height becomes 768
      // and the width 4194304 / 768 = 5461.
      if (height >= vbe.yres) {
        info("VBE decent virtual height %d", height);
      } else {
        height = vbe.yres;
        width = (uint16_t)(limit / vbe.yres);
        info("VBE recalc virtual width %d height %d", width, height);
      }
      vbe.virtual_xres = width;
      vbe.virtual_yres = height;
      s.line_offset = vbe.bpp == 4 ? width / 8u : (uint32_t)width * vbe.bpp_multiplier;
      vbe.visible_screen_size = s.line_offset * vbe.yres;
      break;
    }
    case VBE_INDEX_VIRT_HEIGHT:
      error("VBE: write to virtual height register ignored");
      break;
    case VBE_INDEX_X_OFFSET:
      if (getonoff(LOGLEV_DEBUG) != ACT_IGNORE) ldebug("VBE offset x %d", value);
      vbe.offset_x = value;
      // With offset_y 10, 2048 bytes a line and 16 bit pixels, x = 16 starts the picture at 20480
      // + 32 = 20512.
      vbe.virtual_start = vbe.offset_y * s.line_offset +
                          (vbe.bpp == 4 ? value / 8u : (uint32_t)value * vbe.bpp_multiplier);
      vbe_mark_all();
      break;
    case VBE_INDEX_Y_OFFSET: {
      if (getonoff(LOGLEV_DEBUG) != ACT_IGNORE) ldebug("VBE offset y %d", value);
      // The product needs 64 bits: a large y times a long line can exceed 32 bits and would wrap
      // past the check.
      const uint64_t start = (uint64_t)value * s.line_offset;
      const uint64_t limit = vbe.bpp == 4 ? 0x400000u : VBE_MEMSIZE;
      // A refused offset changes nothing. At 1024 x 768 x 8 the visible size is 786,432 bytes, so
      // y = 15616 is the last one accepted.
      if (start + vbe.visible_screen_size > limit) {
        panic("VBE offset y %d out of bounds", value);
        break;
      }
      vbe.virtual_start =
          (uint32_t)start +
          (vbe.bpp == 4 ? vbe.offset_x / 8u : (uint32_t)vbe.offset_x * vbe.bpp_multiplier);
      vbe.offset_y = value;
      vbe_mark_all();
      break;
    }
    default:
      // The memory size register is read-only and ends up here too.
      error("VBE: write unsupported register at index 0x%x", (unsigned)vbe.curindex);
      break;
  }
}
