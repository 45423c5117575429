// The Cirrus display update: marked tiles of the Cirrus modes converted
// into the host's pixel format, with the hardware cursor drawn over them.
#include <cstring>

#include "iodev/display/svga_cirrus.h"

namespace {

// Each colour comes with the position just above its top bit, so fields can be passed masked but
// unshifted: red under 0xF800 goes with 16, an 8-bit value with 8.
inline uint32_t host_colour(uint32_t r, unsigned rt, uint32_t g, unsigned gt, uint32_t b,
                            unsigned bt, const kv_svga_tileinfo_t &info) {
  return kv_vga_move_field(r, rt, info.red_shift, info.red_mask) |
         kv_vga_move_field(g, gt, info.green_shift, info.green_mask) |
         kv_vga_move_field(b, bt, info.blue_shift, info.blue_mask);
}

}  // namespace

// Redraws the tiles marked as changed, one 16 by 24 tile at a time: guest pixels are converted,
// the cursor is laid over them, and the tile is handed back to the display.
void kv_svga_cirrus_c::draw_tiles() {
  kv_svga_tileinfo_t info;
  memset(&info, 0, sizeof(info));
  if (!kv_gui || !kv_gui->graphics_tile_info(&info)) {
    panic("cannot get svga tile info");
    return;
  }
  const unsigned fmt = svga_dispbpp;
  unsigned guest_bytes;
  switch (fmt) {
    case 8:
      guest_bytes = 1;
      break;
    case 15:
    case 16:
      guest_bytes = 2;
      break;
    case 24:
      guest_bytes = 3;
      break;
    case 32:
      guest_bytes = 4;
      break;
    case 4:
      if (info.is_indexed)
        error("current guest pixel format is unsupported on indexed colour host displays, "
              "svga_dispbpp=%d", (int)fmt);
      else
        error("cannot draw 4bpp SVGA");
      return;
    default:
      return;
  }
  // An indexed host can take 8-bit pixels as palette numbers; the deeper formats have no index to
  // pass on.
  if (info.is_indexed && fmt != 8) {
    error("current guest pixel format is unsupported on indexed colour host displays, "
          "svga_dispbpp=%d", (int)fmt);
    return;
  }
  // Pixels are written as the display counts them: a 15-bit host has 2.
  const unsigned host_bytes = (info.bpp + 1u) / 8u;
  if (!host_bytes || host_bytes > 4) return;
  uint32_t lut[256];
  // Built anew on each call, so palette changes show in the tiles drawn. The components are 6 bits
  // wide; an indexed host gets the number itself.
  if (fmt == 8)
    for (unsigned i = 0; i < 256; i++) {
      const auto &e = s.pel.data[i];
      lut[i] = info.is_indexed ? i : host_colour(e.red, 6, e.green, 6, e.blue, 6, info);
    }

  const uint64_t m = s.memsize;
  const uint64_t start = (uint64_t)(disp_ptr - s.memory);
  for (unsigned yc = 0; yc < svga_yres; yc += 24) {
    for (unsigned xc = 0; xc < svga_xres; xc += 16) {
      const unsigned xt = xc / 16, yt = yc / 24;
      // Tiles beyond the table have no mark to test and are drawn on every call.
      const bool in_table = xt < KV_VGA_X_TILES && yt < KV_VGA_Y_TILES;
      if (in_table && !s.vga_tile_updated[xt][yt]) continue;
      unsigned w = 0, h = 0;
      uint8_t *tile = kv_gui->graphics_tile_get(xc, yc, &w, &h);
      // Cleared even when the display gives no tile, so that an invisible tile is not tried again
      // until it is marked anew.
      if (in_table) s.vga_tile_updated[xt][yt] = false;
      if (!tile || !w || !h) continue;  // nothing of the display there
      if (w > 16) w = 16;
      if (h > 24) h = 24;
      for (unsigned line = 0; line < h; line++) {
        uint8_t *out = tile + (size_t)line * info.pitch;
        // Lines past the end of video memory show it wrapped.
        const uint64_t row =
            (start + (uint64_t)(yc + line) * svga_pitch + (uint64_t)xc * guest_bytes) % m;
        // Decided once per line: if all its pixels lie inside memory they are copied directly,
        // otherwise each byte is wrapped. Sixteen 2-byte pixels starting 16 bytes before the end
        // take the wrapping path.
        const bool direct = row + (uint64_t)w * guest_bytes <= m;
        for (unsigned c = 0; c < w; c++, out += host_bytes) {
          uint8_t b[4];
          const uint64_t idx = row + (uint64_t)c * guest_bytes;
          if (direct)
            memcpy(b, s.memory + idx, guest_bytes);
          else
            for (unsigned i = 0; i < guest_bytes; i++) b[i] = s.memory[(idx + i) % m];
          uint32_t colour;
          switch (fmt) {
            case 8:
              colour = lut[b[0]];
              break;
            case 15: {
              const uint32_t p = b[0] | (b[1] << 8);
              colour = host_colour(p & 0x7C00, 15, p & 0x03E0, 10, p & 0x001F, 5, info);
              break;
            }
            case 16: {
              const uint32_t p = b[0] | (b[1] << 8);
              colour = host_colour(p & 0xF800, 16, p & 0x07E0, 11, p & 0x001F, 5, info);
              break;
            }
            // Both 24 and 32 bits store blue, green, red in that order; the fourth byte of a
            // 32-bit pixel is ignored.
            default:
              colour = host_colour(b[2], 8, b[1], 8, b[0], 8, info);
              break;
          }
          kv_vga_put_host_pixel(out, colour, host_bytes, info.is_little_endian);
        }
      }
      // Comes after the pixels, since the cursor may invert what is beneath it, and before the
      // update that presents the tile.
      draw_hardware_cursor(xc, yc, w, h, &info);
      kv_gui->graphics_tile_update_in_place(xc, yc, w, h);
    }
  }
}

void kv_svga_cirrus_c::draw_hardware_cursor(unsigned xc, unsigned yc, unsigned w, unsigned h,
                                            kv_svga_tileinfo_t *info) {
  const int size = hw_cursor.size;
  const int cx = hw_cursor.x, cy = hw_cursor.y;
  // Leaves if the cursor is off or misses this tile. At x = 20 with size 32 it covers columns 20
  // to 51, so the tiles at 16, 32 and 48 pass and the one at 0 does not.
  if (!size || cx + size - 1 < (int)xc || cx > (int)xc + 15 || cy + size - 1 < (int)yc ||
      cy > (int)yc + 23)
    return;
  if (info->bpp == 15) info->bpp = 16;
  unsigned tw = 0, th = 0;
  uint8_t *tile = kv_gui ? kv_gui->graphics_tile_get(xc, yc, &tw, &th) : nullptr;
  if (!tile) return;
  // Cursor patterns are taken from the last 16 KB of video memory.
  const uint32_t base = s.memsize - 0x4000;
  uint32_t plane0, plane1, line_bytes;
  if (size == 32) {
    // A 32-pixel cursor takes 256 bytes, two planes of 128 one after the other, so the register
    // selects in steps of 256.
    plane0 = base + (((uint32_t)sequencer.reg[0x13] << 8) & 0x3F00);
    plane1 = plane0 + 128;
    line_bytes = 4;
  } else if (size == 64) {
    // A 64-pixel cursor takes 1024 bytes, with the planes interleaved: each 16-byte line holds 8
    // bytes of plane 0, then 8 of plane 1.
    plane0 = base + (((uint32_t)sequencer.reg[0x13] << 8) & 0x3C00);
    plane1 = plane0 + 8;
    line_bytes = 16;
  } else {
    error("unsupported hardware cursor size");
    return;
  }
  uint32_t fg, bg;
  if (info->is_indexed) {
    fg = 0xFF;
    bg = 0x00;
  } else {
    // The foreground is entry 15 of the hidden palette and the background entry 0, three 6-bit
    // components each.
    const uint8_t *p = hidden_dac.palette;
    fg = host_colour(p[45], 6, p[46], 6, p[47], 6, *info);
    bg = host_colour(p[0], 6, p[1], 6, p[2], 6, *info);
  }
  const unsigned host_bytes = (info->bpp + 1u) / 8u;
  if (!host_bytes || host_bytes > 4) return;
  // Clipped to the part of the tile the display gave.
  if (tw < w) w = tw;
  if (th < h) h = th;
  // The overlap of cursor and tile, with both ends included. An empty column range must leave
  // before the shift below, which could otherwise reach the full 64 bits.
  const int y0 = cy > (int)yc ? cy : (int)yc;
  const int y1 = (cy + size < (int)(yc + h) ? cy + size : (int)(yc + h)) - 1;
  const int x0 = cx > (int)xc ? cx : (int)xc;
  const int x1 = (cx + size < (int)(xc + w) ? cx + size : (int)(xc + w)) - 1;
  if (x1 < x0) return;
  const unsigned plane_bytes = (unsigned)size / 8;
  for (int yy = y0; yy <= y1; yy++) {
    const uint8_t *p0 = s.memory + plane0 + (uint32_t)(yy - cy) * line_bytes;
    const uint8_t *p1 = s.memory + plane1 + (uint32_t)(yy - cy) * line_bytes;
    uint64_t v0 = 0, v1 = 0;
    // Packs the line with its leftmost pixel in the highest bit used, so bit 0 is the cursor's
    // rightmost column.
    for (unsigned i = 0; i < plane_bytes; i++) {
      v0 = (v0 << 8) | p0[i];
      v1 = (v1 << 8) | p1[i];
    }
    // Drops the columns to the right of x1. For a 32-pixel cursor at x = 20 in the tile at 16, x1
    // is 31 and the shift is 52 - 32 = 20, which puts column 31 in bit 0.
    const unsigned shift = (unsigned)(cx + size - (x1 + 1));
    v0 >>= shift;
    v1 >>= shift;
    uint8_t *row = tile + (size_t)(yy - (int)yc) * info->pitch;
    // Runs from right to left because the bits are taken from the low end.
    for (int xx = x1; xx >= x0; xx--) {
      uint8_t *out = row + (size_t)(xx - (int)xc) * host_bytes;
      const bool b0 = v0 & 1, b1 = v1 & 1;
      v0 >>= 1;
      v1 >>= 1;
      // Both planes set draw the foreground, plane 0 alone inverts the pixel, plane 1 alone draws
      // the background, and neither leaves the screen showing through.
      if (b0 && b1)
        kv_vga_put_host_pixel(out, fg, host_bytes, info->is_little_endian);
      else if (b0)
        for (unsigned i = 0; i < host_bytes; i++) out[i] = (uint8_t)~out[i];
      else if (b1)
        kv_vga_put_host_pixel(out, bg, host_bytes, info->is_little_endian);
    }
  }
}
