// The VGA display update as the calls it makes on a recording display: the
// text screen with cursor and blink, the graphics modes tile by tile, the
// early exits, and the direct-colour path onto hosts of every depth and
// byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/kv_test_support.h"
#include "vga_fixture.h"

namespace iodevtest {
namespace {

// Sets up registers and video memory, runs vga->update() and compares the calls and pixels that
// reach a recording display. Port and memory writes mark the screen, or single 16 by 24 tiles, as
// due; an update draws what is due and clears the marks, while one that returns early leaves them
// for the next. Updates do nothing during vertical retrace, so tests call leave_retrace() before
// they expect output. Tests that store into vga->s directly bypass the marking and must set the
// flags themselves, or go through full_update() or redraw_area().
class VgaUpdate : public VgaMachine {
 protected:
  // Returns one pixel of a drawn tile: tx and ty are the tile's screen origin in pixels, x and y
  // the position inside it, with 16 pixels to a row. A missing tile fails the test without ending
  // it, so a filler value is returned.
  uint8_t tile_px(unsigned tx, unsigned ty, unsigned x, unsigned y) {
    auto it = display->tiles.find({tx, ty});
    if (it == display->tiles.end()) {
      ADD_FAILURE() << "tile " << tx << "," << ty << " not drawn";
      return 0xEE;
    }
    return it->second[y * 16 + x];
  }
  // Each cell is a character byte followed by an attribute byte, and a row of 80 cells takes 160
  // bytes, so the 'x' starts row 1. The log is cleared last, leaving only what the test's own
  // updates cause.
  void text_screen() {
    program_text_mode();
    const char *line0 = "Hello, VGA";
    for (unsigned i = 0; line0[i]; i++) {
      vga->mem_write(0xB8000 + 2 * i, (uint8_t)line0[i]);
      vga->mem_write(0xB8000 + 2 * i + 1, 0x07);
    }
    vga->mem_write(0xB8000 + 160, 'x');
    display->clear();
  }
};

TEST_F(VgaUpdate, TextModeScreenCursorAndBlink) {
  build_vga();
  text_screen();
  crtc(0x0E, 0x00);
  crtc(0x0F, 83);  // row 1, column 3
  leave_retrace();
  vga->update();
  // Cursor address 83 = 80 + 3 comes out as column 3, row 1. In the blink value, 1 means the blink
  // attribute is on, 2 that the phase has just flipped and 4 that the phase is the visible one; 7
  // is all three.
  EXPECT_EQ(display->log(),
            "dimension_update(720, 400, 16, 9, 8)\n"
            "text_update(3, 1) start=0 cs=13-14 lo=160 lc=1023 pan=0,0 lg=1 sp=0 blink=7\n");
  ASSERT_NE(display->last_new_text, nullptr);
  EXPECT_EQ(display->last_new_text, vga->s.memory);
  EXPECT_EQ(0, memcmp(vga->s.text_snapshot, vga->s.memory, 25 * 160)) << "the drawn screen";
  EXPECT_EQ(vga->s.vga_mem_updated, 0u);

  // 50 ms updates: the blink phase flips every 300 ms, six updates.
  ASSERT_EQ(vga->s.blink_counter, 6u);
  display->clear();
  // Twelve updates flip the phase at the sixth and the twelfth, and the ten others draw nothing.
  // In the hidden phase the cursor start becomes 13 + 32 = 45, bit 5 being the cursor-off bit.
  for (int i = 0; i < 12; i++) vga->update();
  EXPECT_EQ(display->log(),
            "text_update(3, 1) start=0 cs=45-14 lo=160 lc=1023 pan=0,0 lg=1 sp=0 blink=3\n"
            "text_update(3, 1) start=0 cs=13-14 lo=160 lc=1023 pan=0,0 lg=1 sp=0 blink=7\n");
  // A memory write draws at once, without a toggle.
  display->clear();
  vga->mem_write(0xB8002, 'E');
  vga->update();
  EXPECT_EQ(display->log(),
            "text_update(3, 1) start=0 cs=13-14 lo=160 lc=1023 pan=0,0 lg=1 sp=0 blink=5\n");
  EXPECT_EQ(vga->s.text_snapshot[2], 'E');

  // Without the blink attribute no blink bits; 8-dot characters, panning,
  // start address past the cursor.
  attr(0x10, 0x04);
  seq(1, 0x01);
  attr(0x13, 0x05);
  crtc(0x0C, 0x00);
  // Start address 80 is byte 160 of the text. Cursor address 10 lies before it, so the cursor is
  // reported at 65535, 65535, off the screen.
  crtc(0x0D, 0x50);
  crtc(0x0F, 10);
  display->clear();
  vga->s.vga_mem_updated = 1;
  vga->update();
  EXPECT_EQ(display->log(),
            "dimension_update(640, 400, 16, 8, 8)\n"
            "text_update(65535, 65535) start=160 cs=13-14 lo=160 lc=1023 pan=5,0 lg=1 sp=0 "
            "blink=0\n");
}

TEST_F(VgaUpdate, TextModeSizesAndPanning) {
  build_vga();
  leave_retrace();
  // Power-on: CRTC 1 is 0, so 80 columns of 16-line characters.
  vga->update();
  EXPECT_EQ(display->log(),
            "dimension_update(720, 400, 16, 9, 8)\n"
            "text_update(0, 0) start=0 cs=0-0 lo=0 lc=1023 pan=1,0 lg=1 sp=0 blink=0\n");
  // 9-dot panning: 8 and above give 0, below p + 1.
  const struct {
    uint8_t reg, pan;
  } pans[] = {{0, 1}, {7, 8}, {8, 0}, {0x0F, 0}};
  for (const auto &p : pans) {
    attr(0x13, p.reg);
    vga->s.vga_mem_updated = 1;
    vga->update();
    EXPECT_EQ(display->last_tm.h_panning, p.pan) << (int)p.reg;
  }
  // Two-line characters with 400 lines count as four: 100 rows.
  display->clear();
  crtc(0x01, 79);
  // The height field holds lines minus one, so 1 means two lines. They are drawn as four, and 400
  // / 4 gives the 100 rows.
  crtc(0x09, 0x01);
  crtc(0x13, 40);
  vga->s.vga_mem_updated = 1;
  vga->update();
  EXPECT_EQ(display->calls.at(0), "dimension_update(720, 400, 4, 9, 8)");
  uint8_t *text = nullptr;
  unsigned rows = 0, cols = 0;
  vga->get_text_snapshot(&text, &rows, &cols);
  EXPECT_EQ(rows, 100u);
  EXPECT_EQ(cols, 80u);
  // A screen above 128 KiB is refused and stays due.
  display->clear();
  log->clear();
  // In word mode 255 << 2 = 1020 bytes a row, and 400 such rows need 408000 bytes, well above the
  // 131072 allowed.
  crtc(0x13, 0xFF);  // 1020 bytes a row
  crtc(0x09, 0x00);  // 400 one-line rows
  vga->s.vga_mem_updated = 1;
  vga->update();
  EXPECT_EQ(display->log(), "");
  EXPECT_TRUE(log->has("update(): text mode: out of memory"));
  EXPECT_EQ(vga->s.vga_mem_updated, 1u);
}

TEST_F(VgaUpdate, EarlyExitsLeaveEverythingDue) {
  build_vga();
  program_planar_640();
  full_update();
  display->clear();
  vga->mem_write(0xA0000, 0xFF);
  const uint64_t t = kv_pc_system.time_usec();
  // Rounds up to the next frame start and adds 30 us, which is inside the 70 us retrace window.
  advance_to(t - t % 13888 + 13888 + 30);  // inside the retrace window
  vga->update();
  EXPECT_EQ(display->log(), "");
  EXPECT_TRUE(vga->s.vga_tile_updated[0][0]);
  EXPECT_EQ(vga->s.vga_mem_updated, 1u);
  leave_retrace();
  // Screen off, reset, display disabled, video off: nothing drawn.
  const port_write_t offs[][2] = {{{0x3C4, 0x01}, {0x3C5, 0x21}},
                                  {{0x3C4, 0x00}, {0x3C5, 0x01}},
                                  {{0x3C3, 0x00}, {0x3C3, 0x00}}};
  for (const auto &o : offs) {
    for (const port_write_t &w : o) out(w.port, w.value);
    // Switching the screen off can itself make the display clear, so the log is emptied before the
    // update under test.
    display->clear();
    vga->update();
    EXPECT_TRUE(display->tiles.empty()) << std::hex << o[0].port;
    EXPECT_TRUE(vga->s.vga_tile_updated[0][0]);
    // Undoes all three kinds of switch-off, so each pass has a single cause for drawing nothing.
    seq(0, 0x03);
    seq(1, 0x01);
    out(0x3C3, 0x01);
  }
  in(0x3DA);
  out(0x3C0, 0x00);
  display->clear();
  vga->update();
  EXPECT_EQ(display->log(), "");
  in(0x3DA);
  out(0x3C0, 0x20);
  // Graphics mode with nothing written: no call at all.
  vga->update();
  // The update just before draws the tile that stayed due through all the refusals; only the
  // second one has nothing left to do.
  display->clear();
  vga->update();
  EXPECT_EQ(display->log(), "");
}

TEST_F(VgaUpdate, PlanarWithSplitLine) {
  build_vga();
  program_planar_640();
  set_line_compare(100);
  crtc(0x0C, 0x01);  // start 0x100
  auto &mem = vga->s.memory;
  mem[0 * 0x10000 + 0x100 + 100 * 80] = 0x80;  // line 100, pixel 0: colour 1
  mem[1 * 0x10000 + 0] = 0x80;                 // line 101 is offset 0: colour 2
  mem[2 * 0x10000 + 0x100 + 99 * 80] = 0x01;   // line 99, pixel 7: colour 4
  mem[3 * 0x10000 + 0x100 + 100 * 80 + 1] = 0x40;  // line 100, pixel 9: colour 8
  full_update();
  EXPECT_EQ(display->calls.at(0), "dimension_update(640, 480, 0, 0, 8)");
  EXPECT_EQ(count_calls("tile("), 40u * 20u);
  EXPECT_EQ(tile_px(0, 96, 0, 4), 1);
  EXPECT_EQ(tile_px(0, 96, 0, 5), 2);
  EXPECT_EQ(tile_px(0, 96, 7, 3), 4);
  EXPECT_EQ(tile_px(0, 96, 9, 4), 8);
  EXPECT_EQ(tile_px(0, 96, 1, 4), 0);
  // Plane enable, colour select and the 4-bit palette size.
  attr(0x12, 0x0E);
  // Colour select bits 2-3 become bits 6-7 of the result: 0x0C << 4 = 0xC0. Colour 1 loses its
  // only plane and gives 0xC0, colour 2 gives 0xC2.
  attr(0x14, 0x0C);
  full_update();
  EXPECT_EQ(tile_px(0, 96, 0, 4), 0xC0);  // plane 0 masked: attribute 0
  EXPECT_EQ(tile_px(0, 96, 0, 5), 0xC2);
  attr(0x10, 0x81);
  full_update();
  EXPECT_EQ(tile_px(0, 96, 0, 5), 0xC2);  // (v & 0x0F) | select << 4
  // Select 0x0C gives 0xC2 with either palette size. With 0x03 they differ: bits 4-5 now come from
  // the select as well, giving 0x32.
  attr(0x14, 0x03);
  full_update();
  EXPECT_EQ(tile_px(0, 96, 0, 5), 0x32);
  // Only dirty tiles are drawn, each once.
  display->clear();
  vga->mem_write(0xA0000 + 0x100 + 5 * 80 + 20, 0x00);
  vga->update();
  EXPECT_EQ(display->log(), "tile(160, 0)\ntile(288, 96)\n");
}

TEST_F(VgaUpdate, ChainedAndUnchainedTwoFiftySixColours) {
  build_vga();
  out(0x3C2, 0x63);
  seq(4, 0x0E);
  seq(2, 0x0F);
  gfx(5, 0x40);
  gfx(6, 0x05);
  crtc(0x01, 0x4F);
  crtc(0x07, 0x1F);
  crtc(0x09, 0x41);
  crtc(0x12, 0x8F);
  crtc(0x13, 0x28);
  crtc(0x14, 0x40);
  crtc(0x17, 0xA3);
  vga->mem_write(0xA0005, 0x2A);        // pixel 5 of line 0
  vga->mem_write(0xA0000 + 320 + 2, 0x3B);  // pixel 2 of line 1
  full_update();
  EXPECT_EQ(display->calls.at(0), "dimension_update(640, 400, 0, 0, 8)");
  EXPECT_EQ(tile_px(0, 0, 10, 0), 0x2A);
  EXPECT_EQ(tile_px(0, 0, 11, 1), 0x2A);
  EXPECT_EQ(tile_px(0, 0, 9, 0), 0x00);
  EXPECT_EQ(tile_px(0, 0, 4, 2), 0x3B);
  EXPECT_EQ(tile_px(0, 0, 5, 3), 0x3B);
  EXPECT_FALSE(log->has("select_high_bank"));

  // Unchained: the planes side by side, 80 bytes a line.
  seq(4, 0x06);
  crtc(0x14, 0x00);
  crtc(0x17, 0xE3);
  ASSERT_EQ(vga->s.line_offset, 80u);
  // A full bit mask lets the CPU byte through whole, and the map mask then picks the plane. Pixel
  // number is 4 * offset + plane, so plane 1 at offset 1 is pixel 5, drawn at x 10-11.
  gfx(8, 0xFF);
  seq(2, 0x02);
  vga->mem_write(0xA0001, 0x42);  // plane 1, offset 1: pixel 5
  seq(2, 0x08);
  vga->mem_write(0xA0000 + 80, 0x43);  // plane 3, line 1: pixel 3
  full_update();
  EXPECT_EQ(tile_px(0, 0, 10, 0), 0x42);
  EXPECT_EQ(tile_px(0, 0, 7, 2), 0x43);
  EXPECT_EQ(tile_px(0, 0, 5, 2), 0x00);
  // Chained without the high bank: reported once per update.
  seq(4, 0x0E);
  // Differs from the earlier 0x63 only in bit 5, the high bank select.
  out(0x3C2, 0x43);
  log->clear();
  full_update();
  EXPECT_EQ(kvtest::count_of(log->text(), "update: select_high_bank != 1"), 2u);
}

TEST_F(VgaUpdate, CgaFourAndTwoColours) {
  build_vga();
  gfx(6, 0x0F);
  gfx(5, 0x30);  // 4 colours
  seq(1, 0x09);  // halved dot clock
  crtc(0x01, 0x27);
  crtc(0x12, 0xC7);
  crtc(0x13, 0x28);
  // Palette entries get values unlike their index, so the expected pixels prove that the colours
  // went through the palette.
  for (unsigned i = 0; i < 4; i++) attr((uint8_t)i, (uint8_t)(0x10 + i));
  attr(0x10, 0x01);
  // Two bits a pixel from the top: 0x1B is 00 01 10 11. Odd lines come from a second bank 0x2000
  // bytes higher, and the halved dot clock draws each pixel two wide.
  vga->mem_write(0xB8000, 0x1B);           // line 0: colours 0 1 2 3
  vga->mem_write(0xB8000 + 0x2000, 0xE4);  // line 1: 3 2 1 0
  full_update();
  EXPECT_EQ(display->calls.at(0), "dimension_update(640, 200, 0, 0, 8)");
  const uint8_t line0[8] = {0x10, 0x10, 0x11, 0x11, 0x12, 0x12, 0x13, 0x13};
  const uint8_t line1[8] = {0x13, 0x13, 0x12, 0x12, 0x11, 0x11, 0x10, 0x10};
  for (unsigned x = 0; x < 8; x++) {
    EXPECT_EQ(tile_px(0, 0, x, 0), line0[x]) << x;
    EXPECT_EQ(tile_px(0, 0, x, 1), line1[x]) << x;
  }
  // 2 colours, 640 wide: one bit a pixel.
  gfx(5, 0x00);
  gfx(6, 0x0D);
  seq(1, 0x01);
  crtc(0x01, 0x4F);
  // Only bits 7 and 0 are set, so just pixels 0 and 7 take colour 1.
  vga->mem_write(0xB8000, 0x81);
  full_update();
  EXPECT_EQ(display->calls.at(0), "dimension_update(640, 480, 0, 0, 8)");
  EXPECT_EQ(tile_px(0, 0, 0, 0), 0x11);
  EXPECT_EQ(tile_px(0, 0, 1, 0), 0x10);
  EXPECT_EQ(tile_px(0, 0, 7, 0), 0x11);
}

TEST_F(VgaUpdate, ScreenSizesByShiftModeAndRedrawArea) {
  build_vga();
  auto &r = vga->s.CRTC.reg;
  unsigned h = 0, w = 0;
  const struct {
    uint8_t shift, c1, c6, c7, c9, c12, c14, c17, div2;
    unsigned w, h;
  } sizes[] = {{0, 0x4F, 0x0B, 0x3E, 0x00, 0xDF, 0x00, 0xE3, 0, 640, 480},
               {0, 0x27, 0x0B, 0x00, 0x00, 0xC7, 0x00, 0xE3, 0, 640, 480},
               {0, 0x63, 0x0B, 0xF0, 0x00, 0x57, 0x00, 0xE3, 0, 800, 600},
               {0, 0x4F, 0xBF, 0x1F, 0x41, 0x8F, 0x40, 0xA3, 0, 320, 240},
               {0, 0x27, 0xBF, 0x1F, 0x40, 0x8F, 0x00, 0xE3, 1, 640, 400},
               {2, 0x4F, 0xBF, 0x1F, 0x41, 0x8F, 0x40, 0xA3, 1, 640, 400},
               {1, 0x27, 0xBF, 0x00, 0x00, 0xC7, 0x00, 0xA3, 1, 640, 200},
               {3, 0x27, 0xBF, 0x00, 0x00, 0xC7, 0x00, 0xA3, 0, 320, 200}};
  for (const auto &c : sizes) {
    // Registers are planted straight in the state, avoiding the side effects of port writes. In
    // the 800 by 600 row, (0x63 + 1) * 8 = 800; bit 6 of register 7 adds 512 to 0x57 = 87, and one
    // more makes 600.
    vga->s.graphics_ctrl.shift_reg = c.shift;
    r[1] = c.c1, r[6] = c.c6, r[7] = c.c7, r[9] = c.c9, r[0x12] = c.c12, r[0x14] = c.c14,
    r[0x17] = c.c17;
    vga->s.x_dotclockdiv2 = c.div2;
    vga->determine_screen_dimensions(&h, &w);
    EXPECT_EQ(w, c.w) << (int)c.shift << " " << std::hex << (int)c.c1;
    EXPECT_EQ(h, c.h) << (int)c.shift << " " << std::hex << (int)c.c1;
  }
  // redraw_area: whole tiles inside the known screen and the grid.
  gfx(6, 0x05);
  old_iWidth = 640;
  old_iHeight = 480;
  memset(vga->s.vga_tile_updated, 0, sizeof(vga->s.vga_tile_updated));
  vga->s.vga_mem_updated = 0;
  // A zero width marks nothing and leaves the screen not due.
  vga->redraw_area(20, 30, 0, 10);
  EXPECT_EQ(vga->s.vga_mem_updated, 0u);
  // Columns 20 / 16 = 1 to 32 / 16 = 2 and rows 30 / 24 = 1 to 49 / 24 = 2, so four tiles. The
  // last pixel counts: x = 32 is just inside column 2.
  vga->redraw_area(20, 30, 13, 20);  // x 20-32, y 30-49
  unsigned marked = 0;
  for (auto &col : vga->s.vga_tile_updated)
    for (bool t : col) marked += t;
  EXPECT_EQ(marked, 4u);
  EXPECT_TRUE(vga->s.vga_tile_updated[1][1] && vga->s.vga_tile_updated[2][2]);
  vga->redraw_area(3000, 2000, 100, 100);  // outside the screen and the grid
  // Huge sizes are cut to the grid, so its first and last tiles are both marked and nothing is
  // written beyond.
  vga->redraw_area(0, 0, 4000000000u, 4000000000u);
  EXPECT_TRUE(vga->s.vga_tile_updated[0][0]);
  EXPECT_TRUE(vga->s.vga_tile_updated[KV_VGA_X_TILES - 1][KV_VGA_Y_TILES - 1]);
}

// ------------------------------------------------------------ direct path

struct direct_case_t {
  const char *name;
  unsigned guest_bpp;
  std::vector<uint8_t> pixel;  // guest bytes of pixel (1, 0)
  unsigned host_bpp;
  bool little_endian;
  std::vector<uint8_t> expect;  // host bytes of pixel (1, 0)
};

// Checks pixel (1, 0) after conversion to the host format. In 24_on_16le blue, green and red are
// 0x11, 0x22 and 0x33: red 6 << 11, green 8 << 5 and blue 2 make 0x3102, stored as 02 31. 8-bit
// guests go through the DAC on direct-colour hosts, while an 8-bit host gets the index unchanged.
TEST_F(VgaUpdate, DirectColourPixelsOnEveryHost) {
  const std::vector<direct_case_t> cases = {
      {"15_on_32le", 15, {0x00, 0x7C}, 32, true, {0x00, 0x00, 0xF8, 0x00}},
      {"15_on_16le", 15, {0xE0, 0x03}, 16, true, {0xC0, 0x07}},
      {"15_on_15le", 15, {0x34, 0x12}, 15, true, {0x34, 0x12}},
      {"16_on_32le", 16, {0x34, 0x12}, 32, true, {0xA0, 0x44, 0x10, 0x00}},
      {"16_on_16be", 16, {0x34, 0x12}, 16, false, {0x12, 0x34}},
      {"24_on_32le", 24, {0x11, 0x22, 0x33}, 32, true, {0x11, 0x22, 0x33, 0x00}},
      {"24_on_32be", 24, {0x11, 0x22, 0x33}, 32, false, {0x00, 0x33, 0x22, 0x11}},
      {"24_on_24le", 24, {0x11, 0x22, 0x33}, 24, true, {0x11, 0x22, 0x33}},
      {"24_on_16le", 24, {0x11, 0x22, 0x33}, 16, true, {0x02, 0x31}},
      {"24_on_16be", 24, {0x11, 0x22, 0x33}, 16, false, {0x31, 0x02}},
      {"24_on_15le", 24, {0x11, 0x22, 0x33}, 15, true, {0x82, 0x18}},
      {"32_on_32le", 32, {0x44, 0x55, 0x66, 0x77}, 32, true, {0x44, 0x55, 0x66, 0x00}},
      {"32_on_16be", 32, {0xFF, 0x00, 0xFF, 0x77}, 16, false, {0xF8, 0x1F}},
      {"8_on_32le", 8, {0x03}, 32, true, {0x04, 0x80, 0xFC, 0x00}},
      {"8_on_16le", 8, {0x03}, 16, true, {0x00, 0xFC}},
      {"8_on_8", 8, {0x03}, 8, true, {0x03}},
  };
  for (const direct_case_t &c : cases) {
    teardown();
    build_vga();
    leave_retrace();
    display->set_host_format(c.host_bpp, c.little_endian);
    auto &v = vga->vbe;
    v.enabled = 1;
    v.bpp = (uint16_t)c.guest_bpp;
    v.xres = 40;
    v.yres = 30;
    v.virtual_start = 0x100;
    // Adding 1 makes 15 bits count as two bytes; 8, 16, 24 and 32 are unaffected.
    const unsigned gb = (c.guest_bpp + 1) / 8;
    vga->s.line_offset = v.xres * gb;
    // Shifted left by 2, this colour is red 0xFC, green 0x80 and blue 0x04, as 8_on_32le expects.
    vga->s.pel.data[3] = {0x3F, 0x20, 0x01};
    memcpy(vga->s.memory + 0x100 + gb, c.pixel.data(), gb);
    vga->redraw_area(0, 0, 40, 30);
    vga->update();
    // A 40 by 30 screen needs three tiles across and two down. The tiles at the right and bottom
    // edges are still handed over at full size.
    EXPECT_EQ(display->log(),
              "in_place(0, 0, 16, 24)\nin_place(16, 0, 16, 24)\nin_place(32, 0, 16, 24)\n"
              "in_place(0, 24, 16, 24)\nin_place(16, 24, 16, 24)\nin_place(32, 24, 16, 24)\n")
        << c.name;
    const unsigned hb = (c.host_bpp + 1) / 8;
    const uint8_t *fb = display->get_framebuffer();
    std::vector<uint8_t> got(fb + hb, fb + 2 * hb);
    EXPECT_EQ(got, c.expect) << c.name;
    std::vector<uint8_t> zero(hb, 0);
    EXPECT_EQ(std::vector<uint8_t>(fb, fb + hb), zero) << c.name << ": pixel 0 is black";
    EXPECT_EQ(old_iWidth, 40u);
    EXPECT_EQ(vga->s.vga_mem_updated, 0u);
    EXPECT_FALSE(vga->s.vga_tile_updated[0][0]);
  }
}

TEST_F(VgaUpdate, DirectPathRefusalsAndLimits) {
  build_vga();
  leave_retrace();
  display->set_host_format(32, true);
  auto &v = vga->vbe;
  v.enabled = 1;
  v.bpp = 32;
  v.xres = 16;
  v.yres = 24;
  vga->s.line_offset = 64;
  // Pixels past the end of the memory read as black.
  v.virtual_start = vga->s.memsize - 8;
  // Eight bytes hold exactly two 32-bit pixels, so pixel 2 and the whole next line lie past the
  // end.
  memset(vga->s.memory + vga->s.memsize - 8, 0xAB, 8);
  vga->redraw_area(0, 0, 16, 24);
  vga->update();
  const uint8_t *fb = display->get_framebuffer();
  EXPECT_EQ(fb[0], 0xAB);
  EXPECT_EQ(fb[4], 0xAB);
  EXPECT_EQ(fb[8], 0x00);
  EXPECT_EQ(fb[display->host_pitch_bytes()], 0x00);

  // No pixel format: reported, nothing changes.
  display->clear();
  display->no_tile_info = true;
  vga->redraw_area(0, 0, 16, 24);
  vga->update();
  EXPECT_TRUE(log->has("cannot get svga tile info"));
  EXPECT_EQ(display->log(), "");
  EXPECT_EQ(vga->s.vga_mem_updated, 1u);
  EXPECT_TRUE(vga->s.vga_tile_updated[0][0]);
  display->no_tile_info = false;

  // A tile the display cannot give is skipped, its flag cleared.
  display->no_tile_get = true;
  // No redraw_area() is needed: the refused update above left the tile due.
  vga->update();
  EXPECT_EQ(display->log(), "");
  EXPECT_FALSE(vga->s.vga_tile_updated[0][0]);
  display->no_tile_get = false;

  // An indexed host takes 8-bit guests only; the size is recorded anyway.
  display->set_host_format(8, true);
  log->clear();
  // A new width, to show that the size is recorded even though nothing gets drawn. The tile stays
  // marked, but the screen as a whole is no longer due.
  v.xres = 32;
  vga->redraw_area(0, 0, 16, 24);
  vga->update();
  EXPECT_TRUE(
      log->has("current guest pixel format is unsupported on indexed colour host displays"));
  EXPECT_EQ(display->log(), "");
  EXPECT_EQ(old_iWidth, 32u);
  EXPECT_EQ(vga->s.vga_mem_updated, 0u);
  EXPECT_TRUE(vga->s.vga_tile_updated[0][0]);
}

// Guest values meant to reach outside the memory, the planes or the grid:
// the sanitizer build watches every access.
TEST_F(VgaUpdate, HostileRegistersStayInsideMemory) {
  build_vga();
  leave_retrace();
  // Bit 0 chooses graphics, so 0x00 takes the text path; the values also vary the memory window.
  // With four shift modes and chaining on or off this makes 40 combinations.
  const uint8_t gr6[] = {0x00, 0x05, 0x0D, 0x0F, 0x01};
  const uint8_t gr5[] = {0x00, 0x20, 0x40, 0x60};
  for (uint8_t mode : gr6)
    for (uint8_t shift : gr5)
      for (uint8_t chain : {0x06, 0x0E}) {
        gfx(6, mode);
        gfx(5, shift);
        seq(4, chain);
        seq(2, 0x0F);
        crtc(0x0C, 0xFF);
        crtc(0x0D, 0xFF);
        crtc(0x0E, 0xFF);
        crtc(0x0F, 0xFF);
        crtc(0x13, 0xFF);
        // Doubleword mode gives the largest row step, 255 << 3 = 2040 bytes, on top of a start
        // address of 0xFFFF.
        crtc(0x14, 0x40);
        crtc(0x01, 0xFF);
        crtc(0x12, 0xFF);
        set_line_compare(0);
        crtc(0x07, 0x42);  // 1024 lines
        for (kv_phy_address a : {0xA0000u, 0xAFFFFu, 0xB7FFFu, 0xBFFFFu}) {
          vga->mem_write(a, 0x5A);
          vga->mem_read(a);
        }
        vga->s.vga_mem_updated = 1;
        vga->update();
        vga->redraw_area(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
        vga->update();
        uint8_t *text = nullptr;
        unsigned rows = 1, cols = 1;
        vga->get_text_snapshot(&text, &rows, &cols);
        // Graphics modes report no rows; in text mode the reported size must fit the snapshot
        // buffer.
        if (rows) {
          ASSERT_NE(text, nullptr);
          EXPECT_LE(rows * cols * 2, (unsigned)KV_VGA_TEXT_SNAPSHOT_SIZE);
        }
      }
}

TEST_F(VgaUpdate, TextSnapshotOfTheLastTextUpdate) {
  build_vga();
  text_screen();
  uint8_t *text = nullptr;
  // Nonzero starting values, so that the zero rows must come from the call.
  unsigned rows = 9, cols = 9;
  vga->get_text_snapshot(&text, &rows, &cols);
  EXPECT_EQ(rows, 0u) << "no text update yet";
  leave_retrace();
  vga->update();
  vga->get_text_snapshot(&text, &rows, &cols);
  ASSERT_EQ(rows, 25u);
  ASSERT_EQ(cols, 80u);
  EXPECT_EQ(text[0], 'H');
  EXPECT_EQ(text[1], 0x07);
  EXPECT_EQ(text[160], 'x');
  char *snap = nullptr;
  uint32_t len = 0;
  // Trailing blanks are cut and each of the 25 rows ends in a newline: two with text and 23 empty.
  // The caller frees the buffer with delete[].
  ASSERT_EQ(kv_gui_c::make_text_snapshot(&snap, &len), 0);
  EXPECT_EQ(std::string(snap, len), "Hello, VGA\nx\n" + std::string(23, '\n'));
  delete[] snap;
  EXPECT_EQ(vga->s.memory[20], 0) << "blanks go into the copy, not the screen";
  // Graphics mode has no text.
  gfx(6, 0x05);
  vga->get_text_snapshot(&text, &rows, &cols);
  EXPECT_EQ(rows, 0u);
  EXPECT_EQ(cols, 0u);
}

}  // namespace
}  // namespace iodevtest
