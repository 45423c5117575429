// The VGA's display memory through the window: write modes with raster
// operations, set/reset and bit mask, read modes, chain-4, the map mask,
// font bytes, the memory maps and the tiles a write marks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vga_fixture.h"

namespace iodevtest {
namespace {

class VgaMemory : public VgaMachine {
 protected:
  // Graphics mode, planes at 0xA0000, no chain-4.
  void planar_window() {
    gfx(6, 0x05);
    seq(4, 0x06);
    seq(2, 0x0F);
  }
  // Loads the latches by a read of offset whose planes hold l.
  void load_latches(unsigned offset, const uint8_t l[4]) {
    for (unsigned p = 0; p < 4; p++) vga->s.memory[p * 0x10000 + offset] = l[p];
    vga->mem_read(0xA0000 + offset);
  }
};

struct plane_case_t {
  const char *name;
  uint8_t write_mode, raster_op, rotate, set_reset, enable_set_reset, bitmask, cpu;
  uint8_t expect[4];
};

TEST_F(VgaMemory, WriteModesRasterOpsSetResetAndMask) {
  static const uint8_t latches[4] = {0x0F, 0xF0, 0x33, 0xCC};
  const plane_case_t cases[] = {
      {"mode0_replace", 0, 0, 0, 0, 0, 0xFF, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
      {"mode0_and", 0, 1, 0, 0, 0, 0xFF, 0x3C, {0x0C, 0x30, 0x30, 0x0C}},
      {"mode0_or", 0, 2, 0, 0, 0, 0xFF, 0x3C, {0x3F, 0xFC, 0x3F, 0xFC}},
      {"mode0_xor", 0, 3, 0, 0, 0, 0xFF, 0xFF, {0xF0, 0x0F, 0xCC, 0x33}},
      {"mode0_rotate4", 0, 0, 4, 0, 0, 0xFF, 0x12, {0x21, 0x21, 0x21, 0x21}},
      {"mode0_rotate1", 0, 0, 1, 0, 0, 0xFF, 0x01, {0x80, 0x80, 0x80, 0x80}},
      {"mode0_set_reset", 0, 0, 0, 0x01, 0x05, 0xFF, 0x00, {0xFF, 0x00, 0x00, 0x00}},
      {"mode0_set_reset_xor", 0, 3, 0, 0x0F, 0x0F, 0xFF, 0x00, {0xF0, 0x0F, 0xCC, 0x33}},
      {"mode0_mask", 0, 0, 0, 0, 0, 0x0F, 0x00, {0x00, 0xF0, 0x30, 0xC0}},
      {"mode1_latches", 1, 3, 5, 0x0F, 0x0F, 0x00, 0x77, {0x0F, 0xF0, 0x33, 0xCC}},
      {"mode2_colour", 2, 0, 0, 0, 0, 0xFF, 0x05, {0xFF, 0x00, 0xFF, 0x00}},
      {"mode2_masked", 2, 0, 3, 0, 0x0F, 0x3C, 0x05, {0x3F, 0xC0, 0x3F, 0xC0}},
      {"mode2_or", 2, 2, 0, 0, 0, 0xFF, 0x0A, {0x0F, 0xFF, 0x33, 0xFF}},
      {"mode3_set_reset", 3, 0, 0, 0x03, 0, 0xFF, 0xF0, {0xFF, 0xF0, 0x03, 0x0C}},
      {"mode3_xor_masked", 3, 3, 0, 0x0F, 0, 0x3C, 0xFF, {0x33, 0xCC, 0x0F, 0xF0}},
      {"mode3_rotate", 3, 0, 4, 0x0F, 0, 0xFF, 0x0F, {0x00, 0xF0, 0x30, 0xC0}},
      {"mode3_rotate_or", 3, 2, 4, 0x01, 0, 0xFF, 0x1F, {0x1F, 0xF0, 0x33, 0xCC}},
  };
  build_vga();
  planar_window();
  for (const plane_case_t &c : cases) {
    gfx(0, c.set_reset);
    gfx(1, c.enable_set_reset);
    gfx(3, (uint8_t)((c.raster_op << 3) | c.rotate));
    gfx(5, c.write_mode);
    gfx(8, c.bitmask);
    load_latches(0x123, latches);
    vga->mem_write(0xA0123, c.cpu);
    for (unsigned p = 0; p < 4; p++)
      EXPECT_EQ(plane(p, 0x123), c.expect[p]) << c.name << " plane " << p;
  }
}

TEST_F(VgaMemory, ReadModesAndLatches) {
  build_vga();
  planar_window();
  const uint8_t l[4] = {0x0F, 0x00, 0xFF, 0x00};
  gfx(5, 0x00);
  for (unsigned map = 0; map < 4; map++) {
    gfx(4, (uint8_t)map);
    load_latches(0x40, l);
    EXPECT_EQ(vga->mem_read(0xA0040), l[map]) << map;
  }
  EXPECT_EQ(0, memcmp(vga->s.graphics_ctrl.latch, l, 4));
  gfx(5, 0x08);  // colour compare
  const struct {
    uint8_t compare, dont_care, expect;
  } rm1[] = {{0x0F, 0x00, 0xFF}, {0x05, 0x0F, 0x0F}, {0x05, 0x04, 0xFF},
             {0x04, 0x05, 0xF0}, {0x00, 0x0A, 0xFF}, {0x01, 0x01, 0x0F}};
  for (const auto &c : rm1) {
    gfx(2, c.compare);
    gfx(7, c.dont_care);
    EXPECT_EQ(vga->mem_read(0xA0040), c.expect)
        << (int)c.compare << "/" << (int)c.dont_care;
  }
  // Write mode 1 puts back what the last read latched, in every enabled plane.
  gfx(5, 0x01);
  load_latches(0x40, l);
  seq(2, 0x0B);
  vga->mem_write(0xA0200, 0x00);
  EXPECT_EQ(plane(0, 0x200), 0x0F);
  EXPECT_EQ(plane(1, 0x200), 0x00);
  EXPECT_EQ(plane(2, 0x200), 0x00);  // not in the map mask
  EXPECT_EQ(plane(3, 0x200), 0x00);
}

TEST_F(VgaMemory, ChainFourMapMaskAndWindows) {
  build_vga();
  planar_window();
  seq(4, 0x0E);  // chain-4
  const uint8_t l[4] = {1, 2, 3, 4};
  memcpy(vga->s.graphics_ctrl.latch, l, 4);
  vga->mem_write(0xA0005, 0x77);
  EXPECT_EQ(plane(1, 4), 0x77);
  EXPECT_EQ(vga->mem_read(0xA0005), 0x77);
  EXPECT_EQ(0, memcmp(vga->s.graphics_ctrl.latch, l, 4)) << "chain-4 reads leave the latches";

  seq(4, 0x06);
  seq(2, 0x00);
  vga->s.vga_mem_updated = 0;
  vga->mem_write(0xA0010, 0x55);
  for (unsigned p = 0; p < 4; p++) EXPECT_EQ(plane(p, 0x10), 0) << p;
  EXPECT_EQ(vga->s.vga_mem_updated, 0u);

  // The maps and what lies outside them.
  seq(2, 0x01);
  gfx(5, 0x00);
  gfx(8, 0xFF);
  const struct {
    uint8_t gr6;
    kv_phy_address addr;
    int offset;  // plane-0 offset written, or -1 for outside the map
  } maps[] = {{0x00, 0xA0001, 0x0001}, {0x00, 0xB0002, 0x0002}, {0x04, 0xA1234, 0x1234},
              {0x04, 0xB0000, -1},     {0x08, 0xB7FFF, 0x7FFF}, {0x08, 0xB8000, -1},
              {0x0C, 0xB8003, 0x0003}, {0x0C, 0xB7FFF, -1},     {0x0C, 0xA0000, -1}};
  for (const auto &m : maps) {
    gfx(6, m.gr6);
    memset(vga->s.memory, 0, 0x10000);
    vga->mem_write(m.addr, 0x5A);
    if (m.offset < 0) {
      for (unsigned i = 0; i < 0x10000; i++) ASSERT_EQ(plane(0, i), 0) << std::hex << m.addr;
      EXPECT_EQ(vga->mem_read(m.addr), 0xFF) << std::hex << m.addr;
    } else {
      EXPECT_EQ(plane(0, (unsigned)m.offset), 0x5A) << std::hex << m.addr;
      EXPECT_EQ(vga->mem_read(m.addr), 0x5A) << std::hex << m.addr;
    }
  }
  // The 128 KiB map wraps inside each 64 KiB plane, the last plane included.
  gfx(6, 0x00);
  seq(2, 0x08);
  vga->mem_write(0xBFFFF, 0x99);
  EXPECT_EQ(plane(3, 0xFFFF), 0x99);
  gfx(4, 3);
  EXPECT_EQ(vga->mem_read(0xAFFFF), 0x99);
  seq(4, 0x0E);
  vga->s.memory[3 * 0x10000 + 0xFFFC] = 0x42;  // chain-4 reads: plane 3, offset 0xFFFC
  EXPECT_EQ(vga->mem_read(0xBFFFF), 0x42);
}

TEST_F(VgaMemory, GraphicsMapsOfCgaAndTheUnmappedOnes) {
  build_vga();
  gfx(6, 0x0D);  // graphics, CGA map
  vga->mem_write(0xB8010, 0xAB);
  EXPECT_EQ(plane(0, 0x10), 0xAB);
  for (uint8_t gr6 : {0x01, 0x09}) {
    gfx(6, gr6);
    log->clear();
    memset(vga->s.memory, 0, KV_VGA_PLAIN_MEMSIZE);
    vga->mem_write(0xB0010, 0x11);
    vga->mem_write(0xA0010, 0x11);
    for (unsigned i = 0; i < KV_VGA_PLAIN_MEMSIZE; i++) ASSERT_EQ(vga->s.memory[i], 0);
    EXPECT_TRUE(log->has("mem_write: graphics: mapping = ")) << log->text();
  }
}

TEST_F(VgaMemory, FontBytesReachTheDisplayAtOnce) {
  build_vga();
  program_text_mode();
  seq(2, 0x04);
  seq(4, 0x06);
  gfx(5, 0x00);
  gfx(6, 0x04);  // plane 2 through 0xA0000 as during a font load
  vga->mem_write(0xA0040, 0x7E);
  EXPECT_EQ(display->font()[0x40], 0x7E);
  EXPECT_TRUE(display->get_char_changed(2));
  vga->mem_write(0xA4040, 0x3C);  // font block 1: not the active font
  EXPECT_EQ(display->font()[0x40], 0x7E);
  EXPECT_EQ(plane(2, 0x4040), 0x3C);
  // Selecting block 1 hands its whole font over.
  seq(3, 0x05);
  EXPECT_EQ(vga->s.charmap_address, 0x4000);
  EXPECT_EQ(display->font()[0x40], 0x3C);
  vga->mem_write(0xA4041, 0x18);
  EXPECT_EQ(display->font()[0x41], 0x18);
}

TEST_F(VgaMemory, WritesMarkTheirTiles) {
  build_vga();
  program_planar_640();
  auto &s = vga->s;
  auto dirty = [&]() {
    std::vector<std::pair<unsigned, unsigned>> d;
    for (unsigned x = 0; x < KV_VGA_X_TILES; x++)
      for (unsigned y = 0; y < KV_VGA_Y_TILES; y++)
        if (s.vga_tile_updated[x][y]) d.push_back({x, y});
    memset(s.vga_tile_updated, 0, sizeof(s.vga_tile_updated));
    return d;
  };
  typedef std::vector<std::pair<unsigned, unsigned>> tiles_t;
  dirty();
  // 16-colour planar: 80 bytes a line, two bytes a tile column.
  vga->mem_write(0xA0000 + 80 * 50 + 7, 0xFF);
  EXPECT_EQ(dirty(), (tiles_t{{3, 2}}));
  // Split screen at line 100: the offset shows at its own place and below
  // the split line (offset / 80 + 101 = line 151).
  set_line_compare(100);
  vga->mem_write(0xA0000 + 80 * 50 + 7, 0xFF);
  EXPECT_EQ(dirty(), (tiles_t{{3, 2}, {3, 6}}));
  set_line_compare(0x3FF);
  // Start address past the offset: only the split copy (none here).
  crtc(0x0C, 0x10);
  dirty();
  vga->mem_write(0xA0000 + 10, 0xFF);
  EXPECT_EQ(dirty(), tiles_t{});
  crtc(0x0C, 0x00);

  // Chained 256 colours: 320 bytes a line, one tile column per 8 pixels.
  seq(4, 0x0E);
  crtc(0x14, 0x40);
  crtc(0x09, 0x41);  // double scan
  EXPECT_EQ(s.line_offset, 320u);
  dirty();
  vga->mem_write(0xA0000 + 320 * 30 + 100, 0x01);
  EXPECT_EQ(dirty(), (tiles_t{{12, 2}}));

  // CGA map: odd lines 0x2000 further; 4-colour pixels, 8 per tile column
  // with the halved dot clock.
  gfx(6, 0x0D);
  gfx(5, 0x20);
  seq(1, 0x09);
  crtc(0x09, 0x00);
  vga->mem_write(0xB8000 + 0x2000 + 80 * 20 + 3, 0x01);
  EXPECT_EQ(dirty(), (tiles_t{{1, 1}}));
  gfx(5, 0x00);  // 2 colours: 8 pixels a byte, x doubled
  seq(1, 0x01);
  vga->mem_write(0xB8000 + 2, 0x01);
  EXPECT_EQ(dirty(), (tiles_t{{0, 0}, {1, 0}}));
}

}  // namespace
}  // namespace iodevtest
