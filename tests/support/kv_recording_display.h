// A display that records every call a display adapter makes, as text lines
// and drawn tiles, with a host pixel format the test chooses.
#pragma once
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gui/gui.h"

namespace kvtest {

// The drawing overrides add one line each to calls, while tile pixels go to tiles and the
// text-mode pointers to the last_ fields, so a test drives an adapter and then compares log() or
// the stored data. Tile format and tile lookup stay with the base class; the overrides only bend
// their answers through the public switches.
class recording_display_c : public kv_gui_c {
 public:
  // Host surface for the tile functions: bits per pixel, byte order, size.
  void set_host_format(unsigned bpp, bool little_endian, unsigned xres = 640,
                       unsigned yres = 480) {
    host_bpp = (uint8_t)bpp;
    host_xres = (uint16_t)xres;
    host_yres = (uint16_t)yres;
    // Adding 1 before the division makes 15 bits per pixel take 2 bytes, as 16 does, and leaves 8,
    // 24 and 32 at 1, 3 and 4. A 640-pixel line at 32 bits is 2560 bytes; the product must fit in
    // 16 bits.
    host_pitch = (uint16_t)(xres * ((bpp + 1) / 8));
    big_endian = !little_endian;
    // The buffer has its full size whatever the resolution, so a later format change reuses it and
    // only blanks it.
    if (!framebuffer) framebuffer = new uint8_t[KV_GUI_FRAMEBUFFER_SIZE];
    memset(framebuffer, 0, KV_GUI_FRAMEBUFFER_SIZE);
  }
  unsigned host_pitch_bytes() const { return host_pitch; }

  // The arguments follow the tile size, as in "init(16, 16) first second"; the unnamed last
  // parameter is not recorded.
  void specific_init(int argc, char **argv, unsigned tw, unsigned th, unsigned) override {
    std::string line = "init(" + std::to_string(tw) + ", " + std::to_string(th) + ")";
    for (int i = 0; i < argc; i++) line += std::string(" ") + argv[i];
    add(line);
  }
  void text_update(uint8_t *old_text, uint8_t *new_text, unsigned long cx, unsigned long cy,
                   kv_vga_tminfo_t *tm) override {
    // Only the pointers are kept, so they are good while the adapter's buffers live and show their
    // present contents; *tm is copied.
    last_old_text = old_text;
    last_new_text = new_text;
    last_tm = *tm;
    char buf[200];
    snprintf(buf, sizeof(buf),
             "text_update(%lu, %lu) start=%u cs=%u-%u lo=%u lc=%u pan=%u,%u lg=%d sp=%d "
             "blink=%u",
             cx, cy, tm->start_address, tm->cs_start, tm->cs_end, tm->line_offset,
             tm->line_compare, tm->h_panning, tm->v_panning, tm->line_graphics ? 1 : 0,
             tm->split_hpanning ? 1 : 0, tm->blink_flags);
    add(buf);
  }
  void graphics_tile_update(uint8_t *tile, unsigned x, unsigned y) override {
    // Copies 384 bytes whatever the host format, so the tile passed in must be at least that long.
    // Drawing the same position again replaces the pixels here but adds another line to calls.
    tiles[{x, y}] = std::vector<uint8_t>(tile, tile + 16 * 24);
    char buf[64];
    snprintf(buf, sizeof(buf), "tile(%u, %u)", x, y);
    add(buf);
  }
  kv_svga_tileinfo_t *graphics_tile_info(kv_svga_tileinfo_t *info) override {
    if (no_tile_info) return nullptr;
    kv_svga_tileinfo_t *r = kv_gui_c::graphics_tile_info(info);
    // The base class's answer stands unless the test chose big-endian order.
    if (big_endian) r->is_little_endian = 0;
    return r;
  }
  uint8_t *graphics_tile_get(unsigned x, unsigned y, unsigned *w, unsigned *h) override {
    // The size is zeroed along with the null return, so the caller does not read unset values.
    if (no_tile_get) {
      *w = *h = 0;
      return nullptr;
    }
    return kv_gui_c::graphics_tile_get(x, y, w, h);
  }
  void graphics_tile_update_in_place(unsigned x, unsigned y, unsigned w, unsigned h) override {
    char buf[80];
    snprintf(buf, sizeof(buf), "in_place(%u, %u, %u, %u)", x, y, w, h);
    add(buf);
  }
  void handle_events() override {}
  void flush() override {
    // Flushes are left out by default, so expected logs need not list them.
    if (log_flush) add("flush");
  }
  void clear_screen() override { add("clear_screen"); }
  bool palette_change(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) override {
    char buf[80];
    snprintf(buf, sizeof(buf), "palette_change(%u, %u, %u, %u)", index, red, green, blue);
    add(buf);
    // The line is recorded whichever answer the test has chosen.
    return palette_redraw;
  }
  void dimension_update(unsigned x, unsigned y, unsigned fh, unsigned fw, unsigned bpp) override {
    char buf[80];
    snprintf(buf, sizeof(buf), "dimension_update(%u, %u, %u, %u, %u)", x, y, fh, fw, bpp);
    add(buf);
  }
  unsigned create_bitmap(const unsigned char *, unsigned, unsigned) override { return 0; }
  unsigned headerbar_bitmap(unsigned, unsigned, void (*)()) override { return 0; }
  void replace_bitmap(unsigned, unsigned) override {}
  void show_headerbar() override {}
  bool get_clipboard_text(uint8_t **, int32_t *) override { return false; }
  bool set_clipboard_text(char *, uint32_t) override { return false; }
  void mouse_enabled_changed_specific(bool) override {}
  void exit() override {}

  // The font the adapter handed over.
  const uint8_t *font() const { return vga_charmap; }

  // Every line ends in a newline, the last too: two calls may give "flush\nclear_screen\n", and no
  // calls give "".
  std::string log() const {
    std::string all;
    for (const std::string &c : calls) all += c + "\n";
    return all;
  }
  // Forgets the recorded calls and tiles only; the last_ fields, the switches and the framebuffer
  // stay as they are.
  void clear() {
    calls.clear();
    tiles.clear();
  }
  void add(const std::string &line) { calls.push_back(line); }

  std::vector<std::string> calls;
  std::map<std::pair<unsigned, unsigned>, std::vector<uint8_t>> tiles;
  kv_vga_tminfo_t last_tm = {};
  const uint8_t *last_old_text = nullptr;
  const uint8_t *last_new_text = nullptr;
  bool no_tile_info = false;
  bool no_tile_get = false;
  bool palette_redraw = false;
  bool log_flush = false;
  bool big_endian = false;
};

}  // namespace kvtest
