// The VGA display update: dirty tiles of the graphics modes, the whole text
// screen with cursor and blink, and the extension's direct-colour modes drawn
// straight into the display's frame buffer.
#include <cstring>

#include "iodev/display/vga.h"

namespace {

// Turns a last tile number into a valid index: 200 with a limit of 160 gives 159, and a negative
// one gives 0.
inline unsigned clamp_last(int64_t last, unsigned limit) {
  if (last < 0) return 0;
  return last >= (int64_t)limit ? limit - 1 : (unsigned)last;
}

}  // namespace

// ------------------------------------------------------------ marking

void kv_vga_c::redraw_area(unsigned x0, unsigned y0, unsigned width, unsigned height) {
  if (!width || !height) return;
  s.vga_mem_updated = 1;
  if (!s.graphics_ctrl.graphics_alpha && !vbe.enabled) {
    // The next text update then finds every cell changed.
    memset(s.text_snapshot, 0, sizeof(s.text_snapshot));
    return;
  }
  const int64_t xmax = vbe.enabled ? vbe.xres : old_iWidth;
  const int64_t ymax = vbe.enabled ? vbe.yres : old_iHeight;
  const unsigned xt0 = x0 / 16, yt0 = y0 / 24;
  // The last tile comes from the last pixel inside the area: x0 = 10 and width 30 end at pixel 39,
  // tile 2. An area starting right of a 640-pixel screen, say at 700, gets last tile 39 but first
  // tile 43, so the loop marks nothing.
  int64_t xt1 = x0 < xmax ? ((int64_t)x0 + width - 1) / 16 : (xmax - 1) / 16;
  int64_t yt1 = y0 < ymax ? ((int64_t)y0 + height - 1) / 24 : (ymax - 1) / 24;
  // The loop writes the tile array directly, without the range test of mark_tile, so both ends
  // must be inside the grid before it starts.
  if (xt1 < 0 || yt1 < 0 || xt0 >= KV_VGA_X_TILES || yt0 >= KV_VGA_Y_TILES) return;
  const unsigned xl = clamp_last(xt1, KV_VGA_X_TILES), yl = clamp_last(yt1, KV_VGA_Y_TILES);
  for (unsigned yt = yt0; yt <= yl; yt++)
    for (unsigned xt = xt0; xt <= xl; xt++) s.vga_tile_updated[xt][yt] = true;
}

// The height pointer comes first. Sizes are in screen pixels, so modes that draw a pixel twice
// report the doubled width.
void kv_vga_c::determine_screen_dimensions(unsigned *piHeight, unsigned *piWidth) {
  const uint8_t *r = s.CRTC.reg;
  unsigned h = (r[1] + 1u) * 8;
  // The line count is ten bits wide: bit 1 of register 7 supplies bit 8 and bit 6 supplies bit 9.
  // For 480 lines, register 0x12 holds 0xDF and bit 1 of register 7 is set, giving 0x1DF + 1.
  unsigned v = (r[0x12] | ((r[7] & 0x02u) << 7) | ((r[7] & 0x40u) << 3)) + 1;
  // With shift_reg 0, sizes below 640 x 400 fall back to 640 x 480, unless register 6 is 0xBF,
  // which selects the programmed size or the 320 x 240 special case.
  switch (s.graphics_ctrl.shift_reg) {
    case 0:
      *piWidth = 640;
      *piHeight = 480;
      if (r[6] == 0xBF) {
        if (r[0x17] == 0xA3 && r[0x14] == 0x40 && r[9] == 0x41) {
          *piWidth = 320;
          *piHeight = 240;
        } else {
          *piWidth = s.x_dotclockdiv2 ? h * 2 : h;
          *piHeight = v;
        }
      } else if (h >= 640 && v >= 400) {
        *piWidth = h;
        *piHeight = v;
      }
      break;
    case 2:
      *piWidth = h;
      *piHeight = v;
      break;
    default:
      *piWidth = s.x_dotclockdiv2 ? h * 2 : h;
      *piHeight = v;
      break;
  }
}

// ------------------------------------------------------------- update

void kv_vga_c::update() {
  // Text mode goes on even when memory is unchanged, because update_text counts the blink phase by
  // its calls.
  if (s.graphics_ctrl.graphics_alpha && !s.vga_mem_updated) return;
  if (!s.vga_enabled || !s.attribute_ctrl.video_enabled || !s.sequencer.reset1 ||
      !s.sequencer.reset2 || (s.sequencer.reg1 & 0x20))
    return;
  // The vertical retrace of a 72 Hz frame.
  if (kv_pc_system.time_usec() % 13888 < 70) return;
  if (!kv_gui) return;
  if (extension_direct()) {
    // On failure the changed flag stays set, so the next update tries again.
    if (!update_direct()) return;
    old_iWidth = vbe.xres;
    old_iHeight = vbe.yres;
    s.vga_mem_updated = 0;
    return;
  }
  if (s.graphics_ctrl.graphics_alpha) {
    update_graphics();
    s.vga_mem_updated = 0;
    return;
  }
  // update_text clears the changed flag itself, once it has taken its snapshot.
  update_text();
}

bool kv_vga_c::update_direct() {
  kv_svga_tileinfo_t info;
  if (!kv_gui->graphics_tile_info(&info)) {
    panic("cannot get svga tile info");
    return false;
  }
  const unsigned width = vbe.xres, height = vbe.yres, pitch = s.line_offset;
  // Adding one before dividing makes 15 bits take two bytes, while 8, 16, 24 and 32 still give 1,
  // 2, 3 and 4.
  const unsigned guest_bytes = (vbe.bpp + 1u) / 8u;
  const unsigned host_bytes = (info.bpp + 1u) / 8u;
  if (vbe.bpp == 4) {
    error("cannot draw 4bpp SVGA");
    return true;
  }
  if (info.is_indexed && vbe.bpp != 8) {
    error("current guest pixel format is unsupported on indexed colour host displays");
    return true;
  }
  // The palette's components are 6 or 8 bits wide; this is the upper boundary kv_vga_move_field
  // needs to scale them.
  const unsigned dac_top = vbe.dac_8bit ? 8 : 6;
  for (unsigned yc = 0, yt = 0; yc < height && yt < KV_VGA_Y_TILES; yc += 24, yt++) {
    for (unsigned xc = 0, xt = 0; xc < width && xt < KV_VGA_X_TILES; xc += 16, xt++) {
      if (!s.vga_tile_updated[xt][yt]) continue;
      unsigned w = 0, h = 0;
      uint8_t *tile = kv_gui->graphics_tile_get(xc, yc, &w, &h);
      // Cleared before the test below, so a tile the display has no room for is not tried again on
      // each update. The w and h returned may be smaller than a full tile.
      s.vga_tile_updated[xt][yt] = false;
      if (!tile || !w || !h) continue;  // nothing of the display there
      for (unsigned r = 0; r < h; r++) {
        uint8_t *out = tile + (size_t)r * info.pitch;
        uint64_t row = (uint64_t)vbe.virtual_start + (uint64_t)(yc + r) * pitch;
        for (unsigned c = 0; c < w; c++, out += host_bytes) {
          const uint64_t idx = row + (uint64_t)(xc + c) * guest_bytes;
          uint8_t b[4] = {0, 0, 0, 0};
          // A pixel that would reach past the memory keeps its zero bytes instead of being read.
          if (idx + guest_bytes <= s.memsize) memcpy(b, s.memory + idx, guest_bytes);
          uint32_t colour;
          if (info.is_indexed) {
            colour = b[0];
          } else {
            uint32_t red, green, blue;
            unsigned rt, gt, bt;
            // Each field stays at its place in the pixel, and rt, gt and bt name the bit just
            // above it. That spares a shift down before the shift to the host's position.
            switch (vbe.bpp) {
              case 8: {
                const auto &e = s.pel.data[b[0]];
                red = e.red, green = e.green, blue = e.blue;
                rt = gt = bt = dac_top;
                break;
              }
              case 15: {
                uint32_t px = b[0] | (b[1] << 8);
                blue = px & 0x001F, green = px & 0x03E0, red = px & 0x7C00;
                bt = 5, gt = 10, rt = 15;
                break;
              }
              case 16: {
                uint32_t px = b[0] | (b[1] << 8);
                blue = px & 0x001F, green = px & 0x07E0, red = px & 0xF800;
                bt = 5, gt = 11, rt = 16;
                break;
              }
              default:  // 24 and 32: the first three bytes
                blue = b[0], green = (uint32_t)b[1] << 8, red = (uint32_t)b[2] << 16;
                bt = 8, gt = 16, rt = 24;
                break;
            }
            // The host's shifts are upper boundaries too. A 16-bit red of 0xF800 with top 16 and a
            // red_shift of 24 moves up eight bits to 0xF80000, and the mask then drops bits the
            // host has no room for.
            colour = kv_vga_move_field(red, rt, info.red_shift, info.red_mask) |
                     kv_vga_move_field(green, gt, info.green_shift, info.green_mask) |
                     kv_vga_move_field(blue, bt, info.blue_shift, info.blue_mask);
          }
          kv_vga_put_host_pixel(out, colour, host_bytes, info.is_little_endian);
        }
      }
      kv_gui->graphics_tile_update_in_place(xc, yc, w, h);
    }
  }
  return true;
}

// Redraws the marked tiles as 8-bit colour numbers built in s.tile, then hands each one to the
// display. The picture size is settled first, since it bounds the tile loops.
void kv_vga_c::update_graphics() {
  const auto &g = s.graphics_ctrl;
  const auto &a = s.attribute_ctrl;
  uint64_t start = ((uint32_t)s.CRTC.reg[0x0C] << 8) | s.CRTC.reg[0x0D];
  unsigned width, height;
  determine_screen_dimensions(&height, &width);
  // A last depth above 8 means a direct-colour mode was shown before, so the display must be set
  // up again even at the same size.
  if (width != old_iWidth || height != old_iHeight || s.last_bpp > 8) {
    kv_gui->dimension_update(width, height, 0, 0, 8);
    old_iWidth = width;
    old_iHeight = height;
    s.last_bpp = 8;
  }

  enum { CGA4, CHAINED, UNCHAINED, CGA2, PLANAR } kind;
  if (g.shift_reg == 1)
    kind = CGA4;
  else if (g.shift_reg >= 2)
    kind = s.sequencer.chain_four ? CHAINED : UNCHAINED;
  else
    kind = g.memory_mapping == 3 ? CGA2 : PLANAR;
  if (kind == CHAINED && s.misc_output.select_high_bank != 1)
    panic("update: select_high_bank != 1");

  uint64_t plane_stride = 0x10000, plane0 = 0;
  uint64_t split = s.line_compare;
  // line_compare counts screen lines, while y below is halved under double scan; the split must
  // use the same unit, so 399 becomes 199.
  if (s.y_doublescan) split >>= 1;
  if (kind == PLANAR && vbe.enabled) {
    plane_stride = 0x400000;
    start = vbe.virtual_start;
    // The tile grid ends at 66 x 24 = 1584 lines, so this value is never reached and the picture
    // is not split.
    split = 0xFFFF;
  }
  const uint64_t lo = s.line_offset;
  uint8_t *tile = s.tile;

  for (unsigned yc = 0, yt = 0; yc < height && yt < KV_VGA_Y_TILES; yc += 24, yt++) {
    for (unsigned xc = 0, xt = 0; xc < width && xt < KV_VGA_X_TILES; xc += 16, xt++) {
      if (!s.vga_tile_updated[xt][yt]) continue;
      for (unsigned r = 0; r < 24; r++) {
        uint64_t y = yc + r;
        if (s.y_doublescan) y >>= 1;
        uint8_t *out = tile + r * 16;
        for (unsigned c = 0; c < 16; c++) {
          uint64_t x = xc + c;
          uint8_t colour;
          switch (kind) {
            case CGA4: {
              if (s.x_dotclockdiv2) x >>= 1;
              // The even and odd line banks match the layout in mem_write: x = 20, y = 3 reads
              // start + 0x2000 + 80 + 5. The leftmost pixel is in the top two bits.
              uint8_t byte = mem_at(start + (y & 1) * 0x2000 + 80 * (y >> 1) + x / 4);
              colour = a.palette_reg[(byte >> (6 - 2 * (x % 4))) & 3];
              break;
            }
            case CHAINED: {
              uint64_t px = x >> 1;
              // Pixel 5 is in plane 1 at offset 4, the same place a chained write stores it. The
              // byte is used as the colour without passing through palette_reg.
              colour = mem_at(start + (px % 4) * 0x10000 + y * lo + (px & ~3ull));
              break;
            }
            case UNCHAINED: {
              uint64_t px = x >> 1;
              // Here four neighbouring pixels share one offset, one in each plane, so the column
              // is divided by four.
              colour = mem_at(start + (px % 4) * 0x10000 + y * lo + (px >> 2));
              break;
            }
            case CGA2: {
              uint8_t byte = mem_at(start + (y & 1) * 0x2000 + 80 * (y >> 1) + x / 8);
              colour = a.palette_reg[(byte >> (7 - x % 8)) & 1];
              break;
            }
            default: {
              if (s.x_dotclockdiv2) x >>= 1;
              uint64_t off = y > split ? (y - split - 1) * lo + x / 8 : start + y * lo + x / 8;
              if (plane_stride == 0x400000) off &= 0x3FFFFF;  // wraps inside the plane
              unsigned bit = 7 - (unsigned)(x % 8);
              uint8_t attr = 0;
              for (unsigned p = 0; p < 4; p++)
                attr |= ((mem_at(plane0 + p * plane_stride + off) >> bit) & 1) << p;
              attr &= a.color_plane_enable;
              if (a.mode_ctrl.blink_intensity) attr ^= 0x08;
              uint8_t v = a.palette_reg[attr & 0x0F];
              // color_select supplies the upper colour bits, either four or two of them. For v =
              // 0x3A and color_select 5 the results are 0x5A and 0x7A.
              colour = a.mode_ctrl.internal_palette_size
                           ? (uint8_t)((v & 0x0F) | (a.color_select << 4))
                           : (uint8_t)((v & 0x3F) | ((a.color_select & 0x0C) << 4));
              break;
            }
          }
          out[c] = colour;
        }
      }
      s.vga_tile_updated[xt][yt] = false;
      kv_gui->graphics_tile_update(tile, xc, yc);
    }
  }
}

void kv_vga_c::update_text() {
  bool toggled = false;
  // Counts calls, not time, and runs before the early return, so the blink keeps its pace while
  // the screen is unchanged.
  if (--blink_countdown <= 0) {
    blink_countdown = (int)s.blink_counter;
    cs_visible = !cs_visible;
    toggled = true;
  }
  if (!s.vga_mem_updated && !toggled) return;

  const uint8_t *r = s.CRTC.reg;
  kv_vga_tminfo_t tm;
  memset(&tm, 0, sizeof(tm));
  // The registers count cells of two bytes, character and attribute, so start 0x50 becomes byte
  // 160.
  tm.start_address = (uint16_t)(2 * ((r[0x0C] << 8) + r[0x0D]));
  tm.cs_start = (uint8_t)((r[0x0A] & 0x3F) + (cs_visible ? 0 : 0x20));
  tm.cs_end = r[0x0B] & 0x1F;
  tm.line_offset = (uint16_t)(r[0x13] * 4);
  tm.line_compare = (uint16_t)s.line_compare;
  uint8_t pan = s.attribute_ctrl.horiz_pel_panning;
  // With nine-dot characters, 8 and above mean no shift and 0 to 7 mean a shift of one to eight
  // dots; eight-dot characters use the value directly.
  if (!(s.sequencer.reg1 & 0x01)) {
    pan &= 0x0F;
    tm.h_panning = pan >= 8 ? 0 : (uint8_t)(pan + 1);
  } else {
    tm.h_panning = pan & 0x07;
  }
  tm.v_panning = r[0x08] & 0x1F;
  tm.line_graphics = s.attribute_ctrl.mode_ctrl.enable_line_graphics != 0;
  tm.split_hpanning = s.attribute_ctrl.mode_ctrl.pixel_panning_compat != 0;
  if (s.attribute_ctrl.mode_ctrl.blink_intensity) {
    tm.blink_flags = KV_TEXT_BLINK_MODE;
    if (toggled) tm.blink_flags |= KV_TEXT_BLINK_TOGGLE;
    if (cs_visible) tm.blink_flags |= KV_TEXT_BLINK_STATE;
  }

  const unsigned vde = s.vertical_display_end;
  unsigned msl = r[9] & 0x1F;
  unsigned cols = r[1] + 1u;
  if (r[1] == 0) {  // not programmed yet
    cols = 80;
    msl = 15;
  }
  if (msl == 1 && vde == 399) msl = 3;  // 160 x 100 emulated graphics
  // With vde 399 and msl 15 this gives 400 / 16 = 25 rows.
  const unsigned rows = (vde + 1) / (msl + 1);
  const uint64_t text_bytes = (uint64_t)rows * tm.line_offset;
  // text_bytes is the length of the copy into text_snapshot below, so it must not exceed that
  // buffer.
  if (text_bytes > KV_VGA_TEXT_SNAPSHOT_SIZE) {
    error("update(): text mode: out of memory");
    return;
  }

  const unsigned cw = (s.sequencer.reg1 & 0x01) ? 8 : 9;
  const unsigned width = cw * cols, height = vde + 1;
  if (width != old_iWidth || height != old_iHeight || msl != old_MSL || s.last_bpp > 8) {
    kv_gui->dimension_update(width, height, msl + 1, cw, 8);
    old_iWidth = width;
    old_iHeight = height;
    old_MSL = msl;
    s.last_bpp = 8;
  }

  // These values stay when the cursor lies before the display start. Otherwise cell 165 of an
  // 80-column screen starting at 0 gives column 5, row 2.
  unsigned long cx = 0xFFFF, cy = 0xFFFF;
  const unsigned cursor = 2u * ((r[0x0E] << 8) + r[0x0F]);
  if (cursor >= tm.start_address) {
    unsigned n = (cursor - tm.start_address) / 2;
    cx = n % cols;
    cy = n / cols;
  }
  // The display gets the previous screen and the current one, so the snapshot may be refreshed
  // only afterwards; copied earlier, the two would be equal and changes would be lost.
  kv_gui->text_update(s.text_snapshot, s.memory + tm.start_address, cx, cy, &tm);
  // A mere blink change leaves the text as it was, so the old snapshot still holds. The copy is
  // cut at the end of display memory.
  if (s.vga_mem_updated) {
    uint64_t avail = s.memsize > tm.start_address ? s.memsize - tm.start_address : 0;
    memcpy(s.text_snapshot, s.memory + tm.start_address, text_bytes < avail ? text_bytes : avail);
    s.vga_mem_updated = 0;
  }
  last_text.rows = rows;
  last_text.cols = cols;
  last_text.start_address = tm.start_address;
  last_text.line_offset = tm.line_offset;
}
