// The Cirrus BitBLT engine through its registers: the sixteen raster
// operations forward and backward, overlapping copies, fills, colour
// expansion with the left-edge skip, CPU-to-video transfers fed through the
// frame buffer, the bank window and the register block, and the starts and
// cancels of GR31.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "cirrus_fixture.h"

namespace iodevtest {
namespace {

// Starts blits on the emulated Cirrus card by register writes and compares video memory byte for
// byte with results computed here. A blt_t describes a request in plain units, program turns it
// into graphics registers and run adds the start; colours and source data must be in place before
// that. Copies within video memory end inside the start, while CPU-to-video transfers stay busy
// until the last byte is poked. The low bits of GR31 and the count of bytes still needed show that
// progress, and marked tiles show what will be redrawn.
struct blt_t {
  unsigned width = 1, height = 1;  // bytes, lines
  unsigned dstpitch = 0, srcpitch = 0;
  uint32_t dst = 0, src = 0;
  uint8_t mode = 0, rop = 0x0D, modeext = 0, skip = 0;
};

class CirrusBlt : public CirrusMachine {
 protected:
  void SetUp() override {
    CirrusMachine::SetUp();
    build_cirrus(true);
    cirrus_mode(640);
    svga->svga_needs_update_mode = 0;
  }
  // The BLT's registers, then a start through GR31.
  void program(const blt_t &b) {
    // The registers hold the size less one: a width of 8192 goes out as 0x1FFF, 0xFF to GR20 and
    // 0x1F to GR21. A width or height of 0 would wrap around, so both must be at least 1.
    const unsigned w = b.width - 1, h = b.height - 1;
    // GR31 is left out, so this only sets parameters. With GR31 bit 7 set, the write of 0x2A would
    // already start the engine, before source, mode and raster operation are written; callers keep
    // that bit clear.
    const uint8_t regs[][2] = {
        {0x20, (uint8_t)w},           {0x21, (uint8_t)(w >> 8)},
        {0x22, (uint8_t)h},           {0x23, (uint8_t)(h >> 8)},
        {0x24, (uint8_t)b.dstpitch},  {0x25, (uint8_t)(b.dstpitch >> 8)},
        {0x26, (uint8_t)b.srcpitch},  {0x27, (uint8_t)(b.srcpitch >> 8)},
        {0x28, (uint8_t)b.dst},       {0x29, (uint8_t)(b.dst >> 8)},
        {0x2A, (uint8_t)(b.dst >> 16)}, {0x2C, (uint8_t)b.src},
        {0x2D, (uint8_t)(b.src >> 8)}, {0x2E, (uint8_t)(b.src >> 16)},
        {0x2F, b.skip},               {0x30, b.mode},
        {0x32, b.rop},                {0x33, b.modeext}};
    for (const auto &r : regs) gfx(r[0], r[1]);
  }
  void run(const blt_t &b) {
    program(b);
    gfx(0x31, 0x02);
  }
  void colours(uint8_t fg0, uint8_t fg1, uint8_t bg0, uint8_t bg1) {
    // For two-byte pixels the first argument is the byte at the lower address: 0x34, 0x12 fills
    // memory as 34 12 34 12. One-byte pixels show only the first.
    gfx(0x01, fg0);
    gfx(0x11, fg1);
    gfx(0x00, bg0);
    gfx(0x10, bg1);
  }
  unsigned marked() {
    unsigned n = 0;
    for (auto &col : svga->s.vga_tile_updated)
      for (bool t : col) n += t;
    return n;
  }
  void clear_marks() { memset(svga->s.vga_tile_updated, 0, sizeof(svga->s.vga_tile_updated)); }
};

TEST_F(CirrusBlt, SixteenRopsForwardAndBackward) {
  const struct {
    uint8_t code;
    // Complements are computed as int and cut to eight bits by the return type: for d = 0x40, ~d
    // becomes 0xBF.
    std::function<uint8_t(uint8_t, uint8_t)> f;  // (src, dst)
  } rops[] = {
      {0x00, [](uint8_t, uint8_t) { return 0x00; }},
      {0x05, [](uint8_t s, uint8_t d) { return s & d; }},
      {0x06, [](uint8_t, uint8_t d) { return d; }},
      {0x09, [](uint8_t s, uint8_t d) { return s & ~d; }},
      {0x0B, [](uint8_t, uint8_t d) { return ~d; }},
      {0x0D, [](uint8_t s, uint8_t) { return s; }},
      {0x0E, [](uint8_t, uint8_t) { return 0xFF; }},
      {0x50, [](uint8_t s, uint8_t d) { return ~s & d; }},
      {0x59, [](uint8_t s, uint8_t d) { return s ^ d; }},
      {0x6D, [](uint8_t s, uint8_t d) { return s | d; }},
      {0x90, [](uint8_t s, uint8_t d) { return ~s | ~d; }},
      {0x95, [](uint8_t s, uint8_t d) { return ~(s ^ d); }},
      {0xAD, [](uint8_t s, uint8_t d) { return s | ~d; }},
      {0xD0, [](uint8_t s, uint8_t) { return ~s; }},
      {0xD6, [](uint8_t s, uint8_t d) { return ~s | d; }},
      {0xDA, [](uint8_t s, uint8_t d) { return ~(s | d); }},
  };
  const unsigned W = 16, H = 4, P = 640, SRC = 0x10000, DST = 0x20000;
  for (const auto &r : rops) {
    for (bool backward : {false, true}) {
      // Both blocks are written again for each run, since the run before changed the destination.
      // The extra line and column are compared too, so a copy going one byte too far is caught.
      for (unsigned y = 0; y < H + 1; y++)
        for (unsigned x = 0; x < W + 1; x++) {
          vram()[SRC + y * P + x] = (uint8_t)(x * 7 + y * 31 + 3);
          vram()[DST + y * P + x] = (uint8_t)(x * 13 + y * 5 + 0x40);
        }
      blt_t b;
      b.width = W, b.height = H, b.dstpitch = b.srcpitch = P, b.rop = r.code;
      // A backward copy is given its last byte and walks down: 3 * 640 + 15 = 1935, so the
      // destination register gets 0x2078F.
      const unsigned last = (H - 1) * P + W - 1;
      b.dst = backward ? DST + last : DST;
      b.src = backward ? SRC + last : SRC;
      b.mode = backward ? 0x01 : 0x00;
      log->clear();
      run(b);
      for (unsigned y = 0; y < H + 1; y++)
        for (unsigned x = 0; x < W + 1; x++) {
          const uint8_t s = (uint8_t)(x * 7 + y * 31 + 3), d = (uint8_t)(x * 13 + y * 5 + 0x40);
          const uint8_t want = (x < W && y < H) ? (uint8_t)r.f(s, d) : d;
          ASSERT_EQ(vram()[DST + y * P + x], want)
              << "rop " << std::hex << (int)r.code << (backward ? " backward" : " forward")
              << " x " << x << " y " << y;
        }
      EXPECT_EQ(svga->control.reg[0x31] & 0x03, 0) << "ended";
      EXPECT_FALSE(log->has("unknown ROP"));
    }
  }
}

TEST_F(CirrusBlt, OverlappingCopiesWalkByteByByte) {
  for (bool backward : {false, true}) {
    // ref is the model, copied one byte at a time in the engine's direction. Forward, each byte
    // written is the source of the next, so the first byte, 1, spreads over bytes 1 to 20;
    // backward, the 20 bytes move up intact. A copy that buffered the line first would fail the
    // forward case.
    std::vector<uint8_t> ref(64);
    for (unsigned i = 0; i < 64; i++) ref[i] = vram()[0x1000 + i] = (uint8_t)(i * 11 + 1);
    // Destination one byte above the source, 20 bytes.
    blt_t b;
    b.width = 20;
    b.dstpitch = b.srcpitch = 640;
    b.dst = backward ? 0x1000 + 20 : 0x1001;
    b.src = backward ? 0x1000 + 19 : 0x1000;
    b.mode = backward ? 0x01 : 0x00;
    run(b);
    for (int i = 0; i < 20; i++) {
      if (backward)
        ref[20 - i] = ref[19 - i];
      else
        ref[1 + i] = ref[i];
    }
    for (unsigned i = 0; i < 64; i++)
      ASSERT_EQ(vram()[0x1000 + i], ref[i]) << (backward ? "backward " : "forward ") << i;
  }
}

// A tile is 16 pixels by 24 lines. The columns run from 32 / 16 = 2 to 95 / 16 = 5 and the rows
// from 24 / 24 = 1 to 71 / 24 = 2.
TEST_F(CirrusBlt, RedrawRectangles) {
  const struct {
    const char *name;
    uint8_t mode, rop;
    uint32_t dst;
    unsigned first_col, last_col, first_row, last_row;
  } cases[] = {
      // 64 bytes x 48 lines from (32, 24): columns 2-5, rows 1-2.
      {"forward", 0x00, 0x0D, 24 * 640 + 32, 2, 5, 1, 2},
      {"nop_rop_still_redraws", 0x00, 0x06, 24 * 640 + 32, 2, 5, 1, 2},
      // Backward from the last byte (95, 71): the same rectangle.
      {"backward", 0x01, 0x0D, 71 * 640 + 95, 2, 5, 1, 2},
  };
  for (const auto &c : cases) {
    clear_marks();
    blt_t b;
    b.width = 64, b.height = 48, b.dstpitch = b.srcpitch = 640;
    b.dst = c.dst, b.src = c.dst, b.mode = c.mode, b.rop = c.rop;
    run(b);
    EXPECT_EQ(svga->control.reg[0x31] & 0x03, 0) << c.name;
    for (unsigned xt = 0; xt < 10; xt++)
      for (unsigned yt = 0; yt < 5; yt++)
        EXPECT_EQ(svga->s.vga_tile_updated[xt][yt],
                  xt >= c.first_col && xt <= c.last_col && yt >= c.first_row && yt <= c.last_row)
            << c.name << " tile " << xt << "," << yt;
  }
  // Without a destination pitch the whole screen.
  clear_marks();
  // With a pitch of 0 the address cannot be split into line and column, so all 40 by 20 tiles of
  // the 640 by 480 screen are expected.
  blt_t b;
  b.width = 4, b.dst = 0x100;
  run(b);
  EXPECT_EQ(marked(), 40u * 20u);
}

TEST_F(CirrusBlt, PatternFillStartsAtTheSourceLine) {
  for (unsigned line = 0; line < 8; line++)
    for (unsigned x = 0; x < 8; x++) vram()[0x2000 + line * 8 + x] = (uint8_t)(line * 16 + x);
  blt_t b;
  b.width = 12, b.height = 10, b.dstpitch = 640, b.dst = 0x30000, b.src = 0x2005, b.mode = 0x40;
  run(b);
  for (unsigned y = 0; y < 10; y++)
    for (unsigned x = 0; x < 12; x++)
      ASSERT_EQ(vram()[0x30000 + y * 640 + x], (uint8_t)(((5 + y) & 7) * 16 + (x & 7)))
          << x << "," << y;
  EXPECT_EQ(vram()[0x30000 + 12], 0xFF);
  // Pattern lines at 3 bytes per pixel are 32 bytes apart.
  for (unsigned i = 0; i < 256; i++) vram()[0x4000 + i] = (uint8_t)i;
  b.width = 30, b.height = 2, b.dst = 0x31000, b.src = 0x4001, b.mode = 0x60;
  run(b);
  for (unsigned y = 0; y < 2; y++)
    for (unsigned x = 0; x < 30; x++)
      ASSERT_EQ(vram()[0x31000 + y * 640 + x], (uint8_t)((1 + y) * 32 + x % 24)) << x << "," << y;
}

TEST_F(CirrusBlt, SolidFillIgnoresSkipAndDirection) {
  colours(0x34, 0x12, 0x00, 0x00);
  blt_t b;
  b.width = 20, b.height = 3, b.dstpitch = 640, b.dst = 0x5000;
  // Combines pattern, expansion, two-byte pixels and the backward bit with the solid-fill bit
  // 0x04. A skip of 3 would spare the first pixels and bit 0 would fill downwards; the checks
  // expect neither, but ten full pixels per line from 0x5000 upwards.
  b.mode = 0xC0 | 0x10 | 0x01, b.modeext = 0x04, b.skip = 0x03;
  run(b);
  for (unsigned y = 0; y < 3; y++)
    for (unsigned x = 0; x < 20; x++)
      ASSERT_EQ(vram()[0x5000 + y * 640 + x], (x & 1) ? 0x12 : 0x34) << x << "," << y;
  EXPECT_EQ(vram()[0x5000 + 20], 0xFF);
  EXPECT_EQ(vram()[0x5000 - 1], 0xFF) << "forward, whatever bit 0 says";
  EXPECT_EQ(vram()[0x5000 + 3 * 640], 0xFF);
}

// The skip of 2 spares the first two pixels without shifting the bits: pixel 2 takes bit 5 of
// 0xA5, a 1, so the opaque case gives 0xEE there. Pixels 16 and 17 lie beyond the width and must
// keep 0x55.
TEST_F(CirrusBlt, ColourExpansionWithSkip) {
  colours(0xEE, 0xE1, 0x11, 0x1E);
  const uint8_t bits[2] = {0xA5, 0x3C};
  const struct {
    const char *name;
    uint8_t mode, modeext;
    int set_pixel, clear_pixel;  // -1: unchanged
  } cases[] = {{"opaque", 0x80, 0x00, 0xEE, 0x11},
               {"transparent", 0x88, 0x00, 0xEE, -1},
               {"inverted_transparent", 0x88, 0x02, -1, 0x11}};
  for (const auto &c : cases) {
    vram()[0x6000] = bits[0];
    vram()[0x6001] = bits[1];
    memset(vram() + 0x7000, 0x55, 32);
    blt_t b;
    b.width = 16, b.height = 1, b.dstpitch = 640, b.dst = 0x7000, b.src = 0x6000;
    b.mode = c.mode, b.modeext = c.modeext, b.skip = 2;
    run(b);
    for (unsigned x = 0; x < 18; x++) {
      const bool set = x < 16 && ((bits[x / 8] >> (7 - x % 8)) & 1);
      int want = 0x55;
      if (x >= 2 && x < 16) {
        const int v = set ? c.set_pixel : c.clear_pixel;
        if (v >= 0) want = v;
      }
      EXPECT_EQ(vram()[0x7000 + x], want) << c.name << " pixel " << x;
    }
  }
  // Two-byte pixels take both colour bytes; the skip counts pixels.
  vram()[0x6000] = 0xC0;
  memset(vram() + 0x7000, 0x55, 32);
  blt_t b;
  b.width = 8, b.height = 1, b.dstpitch = 640, b.dst = 0x7000, b.src = 0x6000;
  b.mode = 0x90, b.skip = 1;
  run(b);
  // Eight bytes are four pixels with bits 1, 1, 0, 0: the first is skipped, the second takes the
  // foreground and the last two the background.
  const uint8_t want[8] = {0x55, 0x55, 0xEE, 0xE1, 0x11, 0x1E, 0x11, 0x1E};
  for (unsigned i = 0; i < 8; i++) EXPECT_EQ(vram()[0x7000 + i], want[i]) << i;
}

TEST_F(CirrusBlt, WidestLineAndItsMask) {
  // Only five bits of the high width byte are kept, which limits a line to 0x1FFF + 1 = 8192
  // bytes.
  gfx(0x21, 0xFF);
  EXPECT_EQ(gfx_in(0x21), 0x1F);
  colours(0x77, 0, 0, 0);
  blt_t b;
  b.width = 8192, b.height = 1, b.dst = 0x8000, b.mode = 0xC0, b.modeext = 0x04;
  program(b);
  gfx(0x20, 0xFF);
  gfx(0x21, 0xFF);
  gfx(0x31, 0x02);
  EXPECT_EQ(vram()[0x8000], 0x77);
  EXPECT_EQ(vram()[0x8000 + 8191], 0x77);
  EXPECT_EQ(vram()[0x8000 + 8192], 0xFF);
  // An opaque expansion of 8192 one-byte pixels: wider than the working
  // buffer, drawn in pieces.
  for (unsigned i = 0; i < 1024; i++) vram()[0x20000 + i] = (uint8_t)(i * 37);
  // At one bit per pixel, 8192 pixels take 1024 source bytes.
  b.src = 0x20000, b.dst = 0x30000, b.mode = 0x80, b.modeext = 0;
  colours(0xF0, 0, 0x0F, 0);
  program(b);
  gfx(0x31, 0x02);
  for (unsigned x = 0; x < 8192; x++)
    ASSERT_EQ(vram()[0x30000 + x], ((vram()[0x20000 + x / 8] >> (7 - x % 8)) & 1) ? 0xF0 : 0x0F)
        << x;
}

TEST_F(CirrusBlt, ReportedRequests) {
  const struct {
    const char *name;
    uint8_t mode, rop;
    const char *line;
    // True where the engine gives up and is idle after the start, false where it stays busy.
    bool ends;
  } cases[] = {
      {"unknown_rop", 0x00, 0x42, "unknown ROP 42", true},
      {"plain_transparent", 0x08, 0x0D, "SIMPLE BLT: unknown bltmode 08", true},
      {"backward_pattern", 0x41, 0x0D, "PATTERNCOPY: unknown bltmode 41", true},
      {"memory_to_memory", 0x06, 0x0D, "BLT: memory-to-memory copy is requested, ROP 0d", true},
      {"video_to_cpu", 0x02, 0x0D, "BLT: MEMSYSDEST is not implemented", false},
  };
  for (const auto &c : cases) {
    vram()[0x9000] = 0x12;
    vram()[0xA000] = 0x34;
    log->clear();
    clear_marks();
    blt_t b;
    b.width = 1, b.dstpitch = b.srcpitch = 640, b.dst = 0x9000, b.src = 0xA000;
    b.mode = c.mode, b.rop = c.rop;
    run(b);
    EXPECT_TRUE(log->has(c.line)) << c.name << "\n" << log->text();
    EXPECT_EQ(vram()[0x9000], 0x12) << c.name << ": nothing drawn";
    EXPECT_EQ((svga->control.reg[0x31] & 0x03) == 0, c.ends) << c.name;
    if (!c.ends) {
      // Stuck until the guest resets the engine.
      gfx(0x31, 0x04);
      // The reset takes two writes: 0x04 sets the bit and 0 releases it.
      gfx(0x31, 0x00);
      EXPECT_EQ(svga->control.reg[0x31] & 0x03, 0);
    } else if (strcmp(c.name, "memory_to_memory")) {
      EXPECT_GT(marked(), 0u) << c.name << ": redrawn";
    }
  }
}

// ------------------------------------------------------- CPU to video

class CirrusCpuBlt : public CirrusBlt {
 protected:
  // The base SetUp must build the card before its address registers can be written. From then on
  // 0xE0000000 reaches the frame buffer and 0xE2000000 the register block.
  void SetUp() override {
    CirrusBlt::SetUp();
    cfg_write(0x10, 0xE0000000, 4);
    cfg_write(0x14, 0xE2000000, 4);
  }
};

TEST_F(CirrusCpuBlt, PlainCopyTakesPaddedLines) {
  // Feeds through the linear frame buffer and then the bank window. While the engine collects,
  // bytes count in the order they arrive; the address does not choose their place.
  for (kv_phy_address feed : {(kv_phy_address)0xE0123450, (kv_phy_address)0xA0100}) {
    memset(vram() + 0x3000, 0xFF, 3 * 640);
    clear_marks();
    blt_t b;
    b.width = 10, b.height = 3, b.dstpitch = 640, b.dst = 0x3000, b.mode = 0x04;
    run(b);
    EXPECT_EQ(svga->control.reg[0x31] & 0x03, 0x03) << "busy while collecting";
    // Each line of 10 bytes is padded to a multiple of four: 3 * 12 = 36.
    EXPECT_EQ(svga->bitblt.memsrc_needed, 36);
    for (unsigned i = 0; i < 35; i++) poke(feed + (i & 3), (uint8_t)(0x80 + i));
    EXPECT_EQ(svga->control.reg[0x31] & 0x03, 0x03) << "35 bytes";
    poke(feed, 0x80 + 35);
    EXPECT_EQ(svga->control.reg[0x31] & 0x03, 0) << "ended by the 36th byte";
    // Line y starts at fed byte 12 * y. Bytes 10 and 11 are padding, so column 10 must keep 0xFF.
    for (unsigned y = 0; y < 3; y++)
      for (unsigned x = 0; x < 11; x++)
        ASSERT_EQ(vram()[0x3000 + y * 640 + x], x < 10 ? (uint8_t)(0x80 + y * 12 + x) : 0xFF)
            << x << "," << y;
    EXPECT_GT(marked(), 0u);
    // Writes reach video memory again.
    poke(0xE0000000 + 0x100, 0x42);
    EXPECT_EQ(vram()[0x100], 0x42);
  }
}

TEST_F(CirrusCpuBlt, ExpansionLineLengths) {
  colours(0xAA, 0, 0xBB, 0);
  for (bool padded : {false, true}) {
    blt_t b;
    b.width = 40, b.height = 2, b.dstpitch = 640, b.dst = 0x4000, b.mode = 0x84;
    b.modeext = padded ? 0x01 : 0x00;
    run(b);
    // 40 pixels take 5 bytes of bits; extension bit 0x01 pads each line to a multiple of four,
    // here 8.
    const unsigned line = padded ? 8 : 5;
    EXPECT_EQ(svga->bitblt.memsrc_needed, (int)(2 * line));
    for (unsigned y = 0; y < 2; y++)
      for (unsigned i = 0; i < line; i++) poke(0xE0000000, (uint8_t)(i == 0 ? 0x80 >> y : 0x00));
    EXPECT_EQ(svga->bitblt.memsrc_needed, 0);
    for (unsigned y = 0; y < 2; y++)
      for (unsigned x = 0; x < 40; x++)
        ASSERT_EQ(vram()[0x4000 + y * 640 + x], x == y ? 0xAA : 0xBB) << padded << " " << x;
  }
}

TEST_F(CirrusCpuBlt, PatternFromTheCpu) {
  const struct {
    uint8_t mode;
    // The pattern is 8 by 8 pixels: one bit each makes 8 bytes, one byte each 64 and two bytes
    // each 128.
    int bytes;
  } cases[] = {{0xC4, 8}, {0x44, 64}, {0x54, 128}};
  colours(0xCC, 0xC1, 0x33, 0x31);
  for (const auto &c : cases) {
    log->clear();
    blt_t b;
    b.width = 16, b.height = 9, b.dstpitch = 640, b.dst = 0x40000, b.mode = c.mode;
    run(b);
    EXPECT_EQ(svga->bitblt.memsrc_needed, c.bytes);
    for (int i = 0; i < c.bytes; i++) poke(0xA0000, (uint8_t)(c.mode == 0xC4 ? 0xF0 : i));
    EXPECT_EQ(svga->control.reg[0x31] & 0x03, 0) << (int)c.mode;
    EXPECT_TRUE(log->has("svga_patterncopy_memsrc() - not tested"));
    const unsigned pw = c.mode == 0x54 ? 2 : 1;
    for (unsigned y = 0; y < 9; y++)
      for (unsigned x = 0; x < 16; x++) {
        uint8_t want;
        if (c.mode == 0xC4)
          want = x < 4 ? 0xCC : x < 8 ? 0x33 : (x < 12 ? 0xCC : 0x33);
        else
          want = (uint8_t)((y & 7) * 8 * pw + x % (8 * pw));
        ASSERT_EQ(vram()[0x40000 + y * 640 + x], want) << (int)c.mode << " " << x << "," << y;
      }
  }
}

TEST_F(CirrusCpuBlt, CancelAndSecondStart) {
  blt_t b;
  b.width = 8, b.height = 4, b.dstpitch = 640, b.dst = 0x5000, b.mode = 0x04;
  run(b);
  ASSERT_GT(svga->bitblt.memsrc_needed, 0);
  // Another start while collecting: bit 1 is still set, nothing starts.
  program(b);
  gfx(0x31, 0x02);
  EXPECT_EQ(svga->bitblt.memsrc_needed, 32);
  poke(0xE0000000, 0x01);
  // The count does not fall with a single byte of an eight-byte line.
  EXPECT_EQ(svga->bitblt.memsrc_needed, 32) << "the byte went into the line";
  gfx(0x31, 0x04);
  gfx(0x31, 0x00);
  EXPECT_EQ(svga->bitblt.memsrc_needed, 0);
  EXPECT_EQ(svga->control.reg[0x31], 0x00);
  poke(0xE0000000 + 0x5000, 0x99);
  EXPECT_EQ(vram()[0x5000], 0x99);
  // A video-to-video BLT ends inside its start: the next start is taken.
  b.mode = 0x00, b.src = 0x9000;
  run(b);
  EXPECT_EQ(svga->control.reg[0x31] & 0x03, 0);
  b.mode = 0x04;
  run(b);
  EXPECT_EQ(svga->bitblt.memsrc_needed, 32);
}

TEST_F(CirrusCpuBlt, ThroughTheRegisterBlock) {
  // The same plain copy, programmed and started through BAR 1.
  const kv_phy_address blk = 0xE2000100;
  // Sizes are again less one: 9 is 10 bytes and 1 is two lines; 0x0280 is the pitch 640 and
  // 0x003000 the destination. The high bytes of width and height are not written and are relied on
  // to be 0.
  const uint8_t regs[][2] = {{0x08, 9}, {0x0A, 1}, {0x0C, 0x80}, {0x0D, 0x02}, {0x10, 0x00},
                             {0x11, 0x30}, {0x12, 0x00}, {0x18, 0x04}, {0x1A, 0x0D}};
  for (const auto &r : regs) poke(blk + r[0], r[1]);
  poke(blk + 0x40, 0x02);
  EXPECT_EQ(svga->bitblt.memsrc_needed, 24);
  for (unsigned i = 0; i < 24; i++) poke(0xE0000000, (uint8_t)i);
  EXPECT_EQ(phys(blk + 0x40) & 0x03, 0);
  EXPECT_EQ(vram()[0x3000 + 9], 9u);
  // The second line starts at fed byte 12 because of the padding, so its byte 9 is 12 + 9 = 21.
  EXPECT_EQ(vram()[0x3000 + 640 + 9], 21u);
  // Auto-start: with GR31 bit 7 a write of the address's top byte starts.
  poke(blk + 0x18, 0x00);
  poke(blk + 0x14, 0x00), poke(blk + 0x15, 0x30), poke(blk + 0x16, 0x00);
  poke(blk + 0x0E, 0x80), poke(blk + 0x0F, 0x02);
  poke(blk + 0x10, 0x00), poke(blk + 0x11, 0x60);
  // Bit 7 only arms the start, so everything else is written before it and the top address byte
  // last. The source is the picture just drawn at 0x3000, so the same two values are expected.
  poke(blk + 0x40, 0x80);
  poke(blk + 0x12, 0x00);
  EXPECT_EQ(vram()[0x6000 + 9], 9u);
  EXPECT_EQ(vram()[0x6000 + 640 + 9], 21u);
}

// Seeded random engine programs with starts, CPU writes and updates in
// between: every byte stays inside the buffers (the sanitizer build checks).
TEST_F(CirrusCpuBlt, RandomProgramsStayInsideMemory) {
  display->set_host_format(32, true, 1024, 768);
  // The fixed seed gives the same steps in each run, so a failure can be repeated.
  std::mt19937 rng(4321);
  for (int i = 0; i < 3000; i++) {
    const uint8_t v = (uint8_t)rng();
    switch (rng() % 8) {
      case 0:
      case 1: {
        // Wide pitches and addresses, but at most 512 bytes by 512 lines.
        const uint8_t index = (uint8_t)(0x20 + rng() % 0x14);
        // One bit in the high byte limits width and height to 0x1FF + 1 = 512.
        gfx(index, index == 0x21 || index == 0x23 ? (uint8_t)(v & 1) : v);
        break;
      }
      case 2:
        gfx(0x31, (uint8_t)(rng() % 2 ? 0x02 : (rng() % 2 ? 0x04 : 0x00)));
        break;
      case 3:
        seq((uint8_t)(0x12 + rng() % 2), v);
        break;
      case 4:
        crtc(rng() % 2 ? 0x13 : 0x1B, v);
        break;
      case 5:
        seq(0x07, (uint8_t)(0x01 | (rng() % 5) * 2));
        break;
      case 6:
        // Reaches the first 4 MB of the frame buffer or the 64 KB from 0xA0000; during a transfer
        // such a byte may feed the engine instead of memory.
        poke(rng() % 2 ? 0xE0000000 + rng() % 0x400000 : 0xA0000 + rng() % 0x10000, v);
        break;
      default:
        svga->svga_update();
        break;
    }
  }
}

}  // namespace
}  // namespace iodevtest
