// The Cirrus display update on the recording display: the mode change, the
// pixel conversion of every guest format, the hardware cursor with its
// patterns, planes and clipping, the tile marking of redraw_area and the
// timer's choice between the Cirrus and the VGA update.
#include <gtest/gtest.h>

#include <cstring>

#include "cirrus_fixture.h"

namespace iodevtest {
namespace {

class CirrusDraw : public CirrusMachine {
 protected:
  void SetUp() override {
    CirrusMachine::SetUp();
    build_cirrus(true);
    display->set_host_format(32, true, 1024, 768);
  }
  // A Cirrus mode of width x height with sr07 as the pixel format.
  void mode(unsigned width, unsigned height, uint8_t sr07, unsigned pitch) {
    unlock();
    crtc(0x11, 0x00);
    crtc(0x01, (uint8_t)(width / 8 - 1));
    crtc(0x12, (uint8_t)(height - 1));
    crtc(0x07, (uint8_t)((((height - 1) >> 8) & 1) << 1 | (((height - 1) >> 9) & 1) << 6));
    crtc(0x13, (uint8_t)(pitch >> 3));
    crtc(0x1B, (uint8_t)((pitch >> 7) & 0x10));
    seq(0x07, sr07);
  }
  uint32_t host_pixel(unsigned x, unsigned y) {
    const uint8_t *p = display->get_framebuffer() + y * display->host_pitch_bytes() + x * 4;
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
  }
  void update() {
    display->clear();
    svga->svga_update();
  }
};

TEST_F(CirrusDraw, ModeChangeAndPixelFormats) {
  mode(640, 480, 0x03, 1280);
  update();
  EXPECT_EQ(display->calls.at(0), "dimension_update(640, 480, 0, 0, 15)");
  EXPECT_EQ(svga->s.last_bpp, 15u);
  EXPECT_EQ(count_calls("in_place("), 40u * 20u) << "the whole screen";
  update();
  EXPECT_EQ(display->log(), "") << "nothing marked, nothing drawn";

  const struct {
    uint8_t sr07, hidden;
    unsigned bytes;
    uint8_t pixel[4];
    uint32_t host;
  } cases[] = {
      {0x03, 0x01, 2, {0x00, 0xF8}, 0x00F80000},  // 16 bits
      {0x03, 0x00, 2, {0x00, 0x7C}, 0x00F80000},  // 15 bits
      {0x03, 0x01, 2, {0xE0, 0x07}, 0x0000FC00},
      {0x05, 0x00, 3, {0x11, 0x22, 0x33}, 0x00332211},
      {0x09, 0x00, 4, {0x11, 0x22, 0x33, 0x44}, 0x00332211},
  };
  for (const auto &c : cases) {
    svga->hidden_dac.data = c.hidden;
    seq(0x07, 0x01);
    seq(0x07, c.sr07);
    update();
    memcpy(vram() + 3 * 1280 + 5 * c.bytes, c.pixel, c.bytes);
    svga->redraw_area(5, 3, 1, 1);
    update();
    EXPECT_EQ(host_pixel(5, 3), c.host) << (int)c.sr07 << "/" << (int)c.hidden;
    EXPECT_EQ(display->log(), "in_place(0, 0, 16, 24)\n");
  }
}

TEST_F(CirrusDraw, EightBitPixelsThroughTheDac) {
  mode(640, 480, 0x01, 640);
  out(0x3C8, 0x07);
  for (uint8_t v : {63, 0, 0}) out(0x3C9, v);
  vram()[2 * 640 + 9] = 0x07;
  update();
  EXPECT_EQ(host_pixel(9, 2), 0x00FC0000u);
  // An indexed host takes the guest byte as it is.
  display->set_host_format(8, true, 1024, 768);
  svga->redraw_area(0, 0, 640, 480);
  update();
  EXPECT_EQ(display->get_framebuffer()[2 * display->host_pitch_bytes() + 9], 0x07);
  seq(0x07, 0x03);
  log->clear();
  update();
  EXPECT_TRUE(log->has("current guest pixel format is unsupported on indexed colour host "
                       "displays, svga_dispbpp=15"))
      << log->text();
  EXPECT_EQ(count_calls("in_place("), 0u);
}

TEST_F(CirrusDraw, ReportsAndSkippedTiles) {
  mode(640, 480, 0x01, 640);
  display->no_tile_info = true;
  log->clear();
  update();
  EXPECT_TRUE(log->has(">>PANIC<< cannot get svga tile info")) << log->text();
  EXPECT_TRUE(svga->s.vga_tile_updated[0][0]) << "the marks stay";
  display->no_tile_info = false;
  seq(0x07, 0x0B);  // format 4
  log->clear();
  update();
  EXPECT_TRUE(log->has("cannot draw 4bpp SVGA")) << log->text();
  seq(0x07, 0x01);
  display->no_tile_get = true;
  update();
  EXPECT_EQ(count_calls("in_place("), 0u) << "tiles the display cannot give are skipped";
  // A cursor size only a restored state can hold.
  display->no_tile_get = false;
  svga->hw_cursor.size = 40;
  svga->redraw_area(0, 0, 16, 24);
  log->clear();
  update();
  EXPECT_TRUE(log->has("unsupported hardware cursor size")) << log->text();
  EXPECT_EQ(count_calls("in_place("), 1u);
}

TEST_F(CirrusDraw, DisplayStartNearTheEndWraps) {
  mode(640, 480, 0x01, 640);
  crtc(0x1B, 0x0D);  // start bits 16-18 set
  crtc(0x1D, 0x80);
  crtc(0x0C, 0xFF);
  crtc(0x0D, 0xFF);  // 4 x 0xFFFFF: the last 4 bytes of the memory
  update();
  EXPECT_EQ(svga->disp_ptr - vram(), 0x3FFFFC);
  vram()[0x3FFFFC] = 1;
  vram()[0] = 2;  // x = 4 of the first line, wrapped
  out(0x3C8, 1);
  for (uint8_t v : {63, 0, 0}) out(0x3C9, v);
  for (uint8_t v : {0, 63, 0}) out(0x3C9, v);
  svga->redraw_area(0, 0, 640, 480);
  update();
  EXPECT_EQ(host_pixel(0, 0), 0x00FC0000u);
  EXPECT_EQ(host_pixel(4, 0), 0x0000FC00u);
}

class CirrusCursor : public CirrusDraw {
 protected:
  void SetUp() override {
    CirrusDraw::SetUp();
    mode(640, 480, 0x01, 640);
    memset(vram(), 0x00, 640 * 480);
    // Cursor colours: background entry 0 blue, foreground entry 15 green.
    seq(0x12, 0x02);
    out(0x3C8, 0x00);
    for (uint8_t v : {0, 0, 63}) out(0x3C9, v);
    out(0x3C8, 0x0F);
    for (uint8_t v : {0, 63, 0}) out(0x3C9, v);
    update();
  }
  uint8_t *plane_base() { return vram() + svga->s.memsize - 0x4000; }
  static constexpr uint32_t FG = 0x0000FC00, BG = 0x000000FC, DAC0 = 0;
};

TEST_F(CirrusCursor, ThirtyTwoOverThreeTiles) {
  uint8_t *p0 = plane_base() + 0x3F00;
  memset(p0, 0xFF, 128);
  memset(p0 + 128, 0xFF, 128);
  seq(0x13, 0x3F);
  seq(0x10, 0x01);  // x = 8
  seq(0x11, 0x00);
  seq(0x12, 0x03);  // on, 32 x 32, palette access kept
  update();
  EXPECT_EQ(count_calls("in_place(0, 0,"), 1u) << display->log();
  EXPECT_EQ(count_calls("in_place(16, 0,"), 1u);
  EXPECT_EQ(count_calls("in_place(32, 0,"), 1u);
  EXPECT_EQ(count_calls("in_place(48, 0,"), 0u);
  for (unsigned y : {0u, 23u, 24u, 31u})
    for (unsigned x : {8u, 15u, 16u, 39u}) EXPECT_EQ(host_pixel(x, y), FG) << x << "," << y;
  EXPECT_EQ(host_pixel(7, 0), DAC0);
  EXPECT_EQ(host_pixel(40, 0), DAC0);
  EXPECT_EQ(host_pixel(8, 32), DAC0);
}

TEST_F(CirrusCursor, FourPixelKindsAndSixtyFour) {
  // 64 x 64 at SR13 = 0x3C: plane 0 at 0x3C00 into the last 16 KiB, plane 1
  // 8 bytes further, 16 bytes per line.
  uint8_t *p0 = plane_base() + 0x3C00;
  for (unsigned line = 0; line < 64; line++) {
    memset(p0 + line * 16, 0, 16);
    p0[line * 16 + 0] = 0xC0;  // plane 0: pixels 0 and 1
    p0[line * 16 + 8] = 0xA0;  // plane 1: pixels 0 and 2
    p0[line * 16 + 15] = 0x01;  // plane 1, pixel 63: background
  }
  for (unsigned x = 0; x < 640; x++) vram()[40 * 640 + x] = 0x00;
  seq(0x13, 0x3C);
  seq(0x10, 0x04);  // x = 32
  seq(0x11, 0x05);  // y = 40
  seq(0x12, 0x07);  // on, 64 x 64
  update();
  EXPECT_EQ(host_pixel(32, 40), FG);
  EXPECT_EQ(host_pixel(33, 40), ~DAC0 & 0xFFFFFFFFu) << "every byte inverted";
  EXPECT_EQ(host_pixel(34, 40), BG);
  EXPECT_EQ(host_pixel(35, 40), DAC0) << "transparent";
  EXPECT_EQ(host_pixel(95, 103), BG) << "last column, last line";
  EXPECT_EQ(host_pixel(96, 103), DAC0);
  EXPECT_EQ(host_pixel(95, 104), DAC0);
  // The cursor is clipped at the screen's right edge.
  display->set_host_format(32, true, 640, 480);
  seq(0x10, 0x4F);  // x = 632: eight columns on screen
  update();
  EXPECT_EQ(host_pixel(632, 40), FG);
  EXPECT_EQ(host_pixel(639, 103), DAC0);
  EXPECT_EQ(host_pixel(55, 41), DAC0) << "column 695 of line 40 is not drawn into line 41";
}

TEST_F(CirrusCursor, IndexedHostColours) {
  display->set_host_format(8, true, 1024, 768);
  uint8_t *p0 = plane_base();
  memset(p0, 0, 256);
  p0[0] = 0x80, p0[128] = 0x80;  // pixel 0: foreground
  p0[128 + 4] = 0x80;            // line 1 pixel 0: background
  vram()[640] = 0x33;
  seq(0x13, 0x00);
  seq(0x12, 0x01);
  svga->redraw_area(0, 0, 640, 480);
  update();
  EXPECT_EQ(display->get_framebuffer()[0], 0xFF);
  EXPECT_EQ(display->get_framebuffer()[display->host_pitch_bytes()], 0x00);
  EXPECT_EQ(display->get_framebuffer()[1], 0x00) << "pixel 1 transparent, guest 0";
}

TEST_F(CirrusDraw, RedrawAreaMarks) {
  mode(1024, 768, 0x01, 1024);
  update();
  memset(svga->s.vga_tile_updated, 0, sizeof(svga->s.vga_tile_updated));
  svga->redraw_area(2000, 10, 100, 10);
  unsigned marked = 0;
  for (auto &col : svga->s.vga_tile_updated)
    for (bool t : col) marked += t;
  EXPECT_EQ(marked, 0u) << "first column past the last";
  // Starting on screen, the range is taken as it is (the update draws only
  // the screen's tiles).
  svga->redraw_area(1000, 760, 500, 500);
  EXPECT_TRUE(svga->s.vga_tile_updated[62][31]);
  EXPECT_TRUE(svga->s.vga_tile_updated[93][52]);
  EXPECT_FALSE(svga->s.vga_tile_updated[94][31]);
  EXPECT_FALSE(svga->s.vga_tile_updated[61][31]);
  // While a mode change is pending nothing is marked; the change redraws all.
  memset(svga->s.vga_tile_updated, 0, sizeof(svga->s.vga_tile_updated));
  crtc(0x01, 0x4F);
  svga->redraw_area(0, 0, 16, 24);
  EXPECT_FALSE(svga->s.vga_tile_updated[0][0]);
  update();
  EXPECT_EQ(count_calls("dimension_update(640, 768"), 1u) << display->log();
  EXPECT_EQ(count_calls("in_place("), 40u * 32u);
}

TEST_F(CirrusDraw, TimerChoosesTheUpdate) {
  mode(640, 480, 0x01, 640);
  // trigger_timer runs the VGA's update: the Cirrus mode stays to compute.
  leave_retrace();
  display->clear();
  svga->trigger_timer(svga);
  EXPECT_TRUE(svga->svga_needs_update_mode);
  svga->svga_timer_handler(svga);
  EXPECT_FALSE(svga->svga_needs_update_mode);
  EXPECT_EQ(count_calls("dimension_update(640, 480, 0, 0, 8)"), 1u);
  // Back to VGA mode: the next update hands over with the memory marked.
  seq(0x07, 0x00);
  svga->s.vga_mem_updated = 0;
  leave_retrace();
  svga->svga_timer_handler(svga);
  EXPECT_FALSE(svga->svga_needs_update_mode);
}

}  // namespace
}  // namespace iodevtest
