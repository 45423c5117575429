// The display extension: its registers with their limits and refusals, the
// bank window and the linear frame buffer, the 8-bit DAC, the direct-colour
// drawing, and the PCI display function placing the frame buffer through
// the real PCI bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/nogui.h"
#include "iodev/display/pcivga.h"
#include "support/kv_test_support.h"
#include "vga_fixture.h"

namespace iodevtest {
namespace {

// Drives the extension the way a guest does, through an index port at 0x1CE and a data port at
// 0x1CF, both 16 bits wide. The fixture does not build the machine by itself; a test calls
// build_vga() before the first port access.
class Vbe : public VgaMachine {
 protected:
  // Two port writes are needed because the data port acts on the register selected last. The
  // selection persists, so a later bare access to 0x1CF hits the same index.
  void vbe(uint16_t index, uint16_t value) {
    out(0x1CE, index, 2);
    out(0x1CF, value, 2);
  }
  uint32_t vbe_rd(uint16_t index) {
    out(0x1CE, index, 2);
    return in(0x1CF, 2);
  }
  // Register 4 is cleared first because width, height and depth are refused while the extension is
  // enabled. The enable value goes last, so it takes effect with the new geometry in place. The
  // tests combine 0x01 to enable, 0x40 for the linear frame buffer and 0x80 to keep the memory
  // contents.
  void mode(uint16_t x, uint16_t y, uint16_t bpp, uint16_t enable) {
    vbe(4, 0);
    vbe(1, x);
    vbe(2, y);
    vbe(3, bpp);
    vbe(4, enable);
  }
};

TEST_F(Vbe, IdentityLimitsAndCapabilities) {
  build_vga();
  EXPECT_TRUE(log->has("VBE Kavro Display Extension Enabled"));
  EXPECT_EQ(vbe_rd(0), 0xD7E0u);
  // Both identity families, versions 0 to 5, read back as written; the
  // values around them are refused and keep the identity before.
  const struct {
    uint16_t value;
    bool known;
  } ids[] = {{0xD7E4, true},  {0xD7E0, true},  {0xD7E5, true},  {0xD7E6, false}, {0xD7DF, false},
             {0xB0C0, true},  {0xB0C5, true},  {0xB0C3, true},  {0xB0C6, false}, {0xB0BF, false},
             {0xB0D0, false}, {0x1234, false}, {0x0000, false}, {0xFFFF, false}};
  for (const auto &id : ids) {
    SCOPED_TRACE(id.value);
    // Read again on each pass, so a refused value is compared with the last accepted one: 0xD7E6
    // and 0xD7DF must both leave 0xD7E5, and 0xB0C6 must leave 0xB0C3.
    const uint32_t before = vbe_rd(0);
    log->clear();
    vbe(0, id.value);
    EXPECT_EQ(vbe_rd(0), id.known ? id.value : before);
    char line[64];
    snprintf(line, sizeof(line), "%s Display Interface %x", id.known ? "VBE known" : ">>PANIC<< VBE unknown",
             id.value);
    EXPECT_TRUE(log->has(line)) << log->text();
  }
  vbe(0, 0xD7E4);
  EXPECT_EQ(in(0x1CE, 2), 0u);
  // 256 units of 64 KiB make the 16 MiB of display memory that the later limits are computed from.
  EXPECT_EQ(vbe_rd(10), 256u);
  // The rows run in order and build on each other. A refused value reads back what was there
  // before, as 2561 leaves the width at 640 and 12 leaves the depth at 8. Depth 0 is accepted and
  // stands for 8. The virtual height still reads 480 after the height became 1600, since setting
  // the height while disabled does not touch it.
  const struct {
    uint16_t index, value;
    uint32_t expect;
    const char *message;
  } writes[] = {{1, 2561, 640, "VBE set xres more then max xres (2561)"},
                {1, 2560, 2560, "VBE set xres (2560)"},
                {2, 1601, 480, "VBE set yres more then max yres (1601)"},
                {2, 1600, 1600, "VBE set yres (1600)"},
                {3, 12, 8, "VBE set bpp with unknown bpp (12)"},
                {3, 24, 24, "VBE set bpp (24)"},
                {3, 0, 8, "VBE set bpp (8)"},
                {7, 100, 480, "VBE: write to virtual height register ignored"},
                {11, 1, 0, "VBE: write unsupported register at index 0xb"}};
  for (const auto &w : writes) {
    log->clear();
    vbe(w.index, w.value);
    // Index 11 is left out because reading it is itself reported; that read is checked separately
    // after the loop.
    if (w.index <= 7) {
      EXPECT_EQ(vbe_rd(w.index), w.expect) << w.message;
    }
    EXPECT_TRUE(log->has(w.message)) << log->text();
  }
  log->clear();
  out(0x1CE, 11, 2);
  EXPECT_EQ(in(0x1CF, 2), 0u);
  EXPECT_TRUE(log->has("VBE unknown data read index 0xb"));
  EXPECT_TRUE(log->has("VBE_read shouldn't reach this"));
  // Capability mode: the display's largest mode (1024 x 768 x 32 here).
  vbe(4, 0x02);
  EXPECT_EQ(vbe_rd(1), 1024u);
  EXPECT_EQ(vbe_rd(2), 768u);
  EXPECT_EQ(vbe_rd(3), 32u);
  EXPECT_EQ(vbe_rd(4), 0x02u);
  // Leaving capability mode brings back the 2560 stored by the table above, so the maximum values
  // were answers to reads and did not overwrite the mode.
  vbe(4, 0x00);
  EXPECT_EQ(vbe_rd(1), 2560u);
  // While enabled the mode is fixed.
  mode(640, 480, 8, 0x01);
  log->clear();
  vbe(1, 800);
  vbe(2, 600);
  vbe(3, 16);
  EXPECT_EQ(vbe_rd(1), 640u);
  EXPECT_EQ(vbe_rd(2), 480u);
  EXPECT_EQ(vbe_rd(3), 8u);
  EXPECT_TRUE(log->has("VBE set xres during vbe enabled!"));
  EXPECT_TRUE(log->has("VBE set yres during vbe enabled!"));
  EXPECT_TRUE(log->has("VBE set bpp during vbe enabled!"));
}

TEST_F(Vbe, EnablingSizesClearsAndAnnounces) {
  build_vga();
  auto &s = vga->s;
  for (uint16_t keep : {0x00, 0x80}) {
    // The fill runs past the 800 * 600 * 2 = 960000 visible bytes. Byte 959999 then shows whether
    // the screen was cleared, and byte 960000 shows that the clearing stops at its end.
    memset(s.memory, 0xAA, 1000000);
    display->clear();
    mode(800, 600, 16, (uint16_t)(0x01 | keep));
    EXPECT_EQ(s.line_offset, 1600u);
    EXPECT_EQ(vga->vbe.visible_screen_size, 960000u);
    EXPECT_EQ(vga->vbe.bpp_multiplier, 2u);
    EXPECT_EQ(s.memory[0], keep ? 0xAA : 0x00) << keep;
    EXPECT_EQ(s.memory[959999], keep ? 0xAA : 0x00) << keep;
    EXPECT_EQ(s.memory[960000], 0xAA) << keep;
    EXPECT_EQ(display->log(), "dimension_update(800, 600, 0, 0, 16)\n");
    EXPECT_EQ(s.last_bpp, 16u);
  }
  EXPECT_TRUE(log->has("VBE enabling x 800, y 600, bpp 16, 960000 bytes visible"));
  // The pitch is 800 times the bytes per pixel, with 15 bits taking two bytes. The 4-bit mode
  // stores one bit per pixel in each plane, so its pitch is 800 / 8 = 100.
  const struct {
    uint16_t bpp;
    unsigned mult, line_offset;
  } depths[] = {{4, 1, 100}, {8, 1, 800}, {15, 2, 1600}, {24, 3, 2400}, {32, 4, 3200}};
  for (const auto &d : depths) {
    display->clear();
    mode(800, 600, d.bpp, 0x01);
    EXPECT_EQ(vga->vbe.bpp_multiplier, d.mult) << d.bpp;
    EXPECT_EQ(s.line_offset, d.line_offset) << d.bpp;
    // The 4-bit mode is drawn as VGA planes: nothing announced here.
    EXPECT_EQ(display->calls.empty(), d.bpp == 4) << d.bpp;
  }
  log->clear();
  vbe(4, 0);
  EXPECT_TRUE(log->has("VBE disabling"));
  EXPECT_EQ(vga->vbe.enabled, 0u);
  // CRTC line-offset writes leave an extension mode's pitch alone.
  mode(800, 600, 32, 0x01);
  crtc(0x13, 0x28);
  EXPECT_EQ(s.line_offset, 3200u);
}

TEST_F(Vbe, VirtualWidthAndOffsets) {
  build_vga();
  auto &v = vga->vbe;
  mode(1024, 768, 32, 0x41);
  vbe(6, 1024);
  EXPECT_EQ(v.virtual_xres, 1024u);
  // The virtual height is what the memory holds at the new pitch: 16 MiB / (1024 * 4) = 4096
  // lines.
  EXPECT_EQ(v.virtual_yres, 4096u);
  EXPECT_EQ(vga->s.line_offset, 4096u);
  EXPECT_TRUE(log->has("VBE decent virtual height 4096"));
  mode(1600, 1200, 8, 0x41);
  log->clear();
  // 16384 * 1200 bytes would exceed 16 MiB, so the width gives way and the height stays at the
  // screen's 1200 lines: 16777216 / 1200 rounds down to 13981.
  vbe(6, 16384);
  EXPECT_TRUE(log->has("VBE recalc virtual width 13981 height 1200")) << log->text();
  EXPECT_EQ(v.virtual_xres, 13981u);
  EXPECT_EQ(v.virtual_yres, 1200u);
  EXPECT_EQ(vga->s.line_offset, 13981u);
  EXPECT_EQ(v.visible_screen_size, 13981u * 1200u);
  EXPECT_EQ(vbe_rd(6), 13981u);
  EXPECT_EQ(vbe_rd(7), 1200u);
  vbe(6, 0);  // no width: refused
  EXPECT_EQ(v.virtual_xres, 13981u);

  mode(800, 600, 32, 0x41);
  // Cleared so that a mark found below must come from the offset write. Tiles are 16 by 24 pixels,
  // so [49][24] is the bottom right tile of an 800 by 600 screen, and its mark shows that the
  // redraw reaches the far corner.
  memset(vga->s.vga_tile_updated, 0, sizeof(vga->s.vga_tile_updated));
  vbe(8, 10);
  EXPECT_EQ(v.virtual_start, 40u);
  EXPECT_TRUE(vga->s.vga_tile_updated[49][24]);
  vbe(9, 3);
  // The start combines both offsets in bytes: 3 lines of 3200 plus 10 pixels of 4. A refused line
  // offset further down must leave this sum unchanged.
  EXPECT_EQ(v.virtual_start, 3u * 3200 + 40);
  EXPECT_EQ(vbe_rd(9), 3u);
  log->clear();
  vbe(9, 4700);  // 4700 lines of 3200 bytes plus the screen pass 16 MiB
  EXPECT_TRUE(log->has(">>PANIC<< VBE offset y 4700 out of bounds"));
  EXPECT_EQ(v.offset_y, 3u);
  EXPECT_EQ(v.virtual_start, 3u * 3200 + 40);
  // (4642 + 600) * 3200 = 16774400 is still below 16777216, while one line more gives 16777600.
  vbe(9, 4642);  // the last line that still fits
  EXPECT_EQ(v.offset_y, 4642u);
}

TEST_F(Vbe, EightBitDacConvertsTheTable) {
  build_vga();
  auto &pel = vga->s.pel;
  pel.data[1] = {0x3F, 0x10, 0x01};
  memset(vga->s.vga_tile_updated, 0, sizeof(vga->s.vga_tile_updated));
  // Switching the DAC width rewrites the stored table by shifting each component two bits left, so
  // 0x3F becomes 0xFC and 0x01 becomes 0x04. All tiles need redrawing because the colours behind
  // unchanged pixels have moved to a new scale.
  vbe(4, 0x20);
  EXPECT_EQ(pel.data[1].red, 0xFC);
  EXPECT_EQ(pel.data[1].green, 0x40);
  EXPECT_EQ(pel.data[1].blue, 0x04);
  EXPECT_TRUE(log->has("DAC in 8 bit mode"));
  EXPECT_TRUE(vga->s.vga_tile_updated[159][65]);
  EXPECT_EQ(vbe_rd(4), 0x20u);
  display->clear();
  // The entry is announced once, after its third component, and the values arrive unscaled because
  // the DAC is already 8 bits wide.
  out(0x3C8, 2);
  out(0x3C9, 0x80);
  out(0x3C9, 0x81);
  out(0x3C9, 0xFF);
  EXPECT_EQ(display->log(), "palette_change(2, 128, 129, 255)\n");
  // Going back shifts right by two, which loses the low bits: the 0xFF written to entry 2 comes
  // back as 0x3F.
  vbe(4, 0x00);
  EXPECT_EQ(pel.data[1].red, 0x3F);
  EXPECT_EQ(pel.data[2].blue, 0x3F);
  EXPECT_TRUE(log->has("DAC in standard mode"));
}

TEST_F(Vbe, BankWindowAndFrameBuffer) {
  build_vga();
  uint8_t *mem = vga->s.memory;
  ASSERT_EQ(vga->vbe.base_address, 0xE0000000u);
  mode(640, 480, 8, 0x01);  // banked
  // Bank 2 starts at 2 * 0x10000, so window address 0xA0010 lands at 0x20010.
  vbe(5, 2);
  EXPECT_EQ(vbe_rd(5), 2u);
  uint8_t b = 0x11;
  kv_mem.writePhysicalPage(nullptr, 0xA0010, 1, &b);
  EXPECT_EQ(mem[0x20010], 0x11);
  b = 0x22;
  kv_mem.writePhysicalPage(nullptr, 0xE0000010, 1, &b);  // frame buffer off: dropped
  EXPECT_EQ(mem[0x10], 0x00);
  mem[0x30] = 0x33;
  kv_mem.readPhysicalPage(nullptr, 0xE0000030, 1, &b);  // reads reach it anyway
  EXPECT_EQ(b, 0x33);

  mode(640, 480, 8, 0x41);  // frame buffer on
  log->clear();
  vbe(5, 3);
  EXPECT_TRUE(log->has("VBE set bank in LFB mode ignored"));
  EXPECT_EQ(vbe_rd(5), 2u);
  b = 0x44;
  kv_mem.writePhysicalPage(nullptr, 0xA0010, 1, &b);
  // Zero rules out both values: the earlier 0x11 was wiped when the mode was set without the keep
  // bit, and the new 0x44 never arrived.
  EXPECT_EQ(mem[0x20010], 0x00) << "bank window dropped while the frame buffer is on";
  kv_mem.writePhysicalPage(nullptr, 0xE0000000 + 640 * 50 + 33, 1, &b);
  EXPECT_EQ(mem[640 * 50 + 33], 0x44);
  // One tile per byte written.
  memset(vga->s.vga_tile_updated, 0, sizeof(vga->s.vga_tile_updated));
  // Offset 640 * 50 + 33 is pixel (33, 50), which lies in tile 33 / 16 = 2 across and 50 / 24 = 2
  // down.
  vga->mem_write(0xE0000000 + 640 * 50 + 33, 0x45);
  unsigned marked = 0;
  for (auto &col : vga->s.vga_tile_updated)
    for (bool t : col) marked += t;
  EXPECT_EQ(marked, 1u);
  EXPECT_TRUE(vga->s.vga_tile_updated[2][2]);

  // Past 16 MiB through the bank window: dropped, reported 100 times.
  mode(640, 480, 8, 0x01);
  // Bank 0xFF starts at 0xFF0000, and 0xB0000 is 0x10000 beyond the window base, so the first
  // write aims at 0x1000000, exactly one byte past the memory. The last valid byte is checked
  // afterwards to show that nothing was clamped onto it.
  vbe(5, 0xFF);
  log->clear();
  for (int i = 0; i < 150; i++) vga->mem_write(0xB0000 + i, 0x55);
  EXPECT_EQ(kvtest::count_of(log->text(), "VBE_mem_write out of video memory write at"), 100u);
  EXPECT_EQ(vga->mem_read(0xB0000), 0u);
  EXPECT_EQ(mem[0xFFFFFF], 0x00);
}

TEST_F(Vbe, FourBitModeUsesThePlanes) {
  build_vga();
  mode(800, 600, 4, 0x01);
  // Enables all four planes with write mode 0 and a full bit mask, so one written byte reaches
  // every plane unchanged. The planes lie 0x400000 bytes apart in display memory.
  seq(2, 0x0F);
  gfx(5, 0x00);
  gfx(6, 0x05);
  gfx(8, 0xFF);
  vbe(5, 1);
  vga->mem_write(0xA0010, 0x5A);
  for (unsigned p = 0; p < 4; p++)
    EXPECT_EQ(vga->s.memory[p * 0x400000 + 0x10000 + 0x10], 0x5A) << p;
  log->clear();
  // A plane of 4 MiB holds 64 banks of 64 KiB, so 65 is refused and bank 1 stays selected.
  vbe(5, 0x41);
  EXPECT_TRUE(log->has("VBE set invalid bank (65)"));
  EXPECT_EQ(vbe_rd(5), 1u);
  // A bank set under another depth wraps inside the plane.
  mode(800, 600, 8, 0x01);
  // Bank 70 is valid at 8 bits, where all 256 banks can be reached. The register survives the
  // change to 4 bits, where 70 - 64 = 6 is the bank actually used.
  vbe(5, 70);
  mode(800, 600, 4, 0x01);
  vga->mem_write(0xAFFFF, 0x66);
  for (unsigned p = 0; p < 4; p++)
    EXPECT_EQ(vga->s.memory[p * 0x400000 + 6 * 0x10000 + 0xFFFF], 0x66) << p;
  // Drawn as planar VGA from the extension's start, no split screen.
  vbe(5, 0);
  vga->s.memory[0x400000 + 100 * 100] = 0x80;  // plane 1, line 100, pixel 0
  attr(2, 0x02);
  full_update();
  EXPECT_EQ(display->calls.at(0), "dimension_update(640, 480, 0, 0, 8)");
}

// A guest driving offsets and virtual widths to their limits: every pixel
// drawn stays inside the display memory (the sanitizer build watches).
TEST_F(Vbe, OffsetsAndWidthsAtTheirLimitsStayInsideMemory) {
  build_vga();
  display->set_host_format(32, true);
  leave_retrace();
  for (uint16_t bpp : {4, 8, 15, 16, 24, 32}) {
    mode(2560, 1600, bpp, 0x41);
    // The widths run from narrower than the screen to far wider than memory allows. At 32 bits the
    // plain 2560 by 1600 screen already takes 16384000 of the 16777216 bytes, so there is little
    // room for an offset.
    for (uint16_t width : {1, 2560, 0x7FFF, 0xFFFF}) {
      vbe(6, width);
      for (uint16_t x : {0, 1, 0x7FFF, 0xFFFF}) {
        vbe(8, x);
        vbe(9, 0xFFFF);
        vbe(9, 0);
        // Both ends of the bank window and the last byte of the 16 MiB frame buffer.
        for (kv_phy_address a : {0xA0000u, 0xAFFFFu, 0xE0FFFFFFu}) {
          vga->mem_write(a, 0x5A);
          vga->mem_read(a);
        }
        vga->redraw_area(0, 0, 2560, 1600);
        vga->update();
      }
    }
  }
  EXPECT_LE(vga->vbe.virtual_start, 0x2000000u);
}

// ------------------------------------------------------ direct drawing

TEST_F(Vbe, DirectModesOnTheRecordingDisplay) {
  build_vga();
  display->set_host_format(32, true);
  leave_retrace();
  out(0x3C8, 7);
  out(0x3C9, 0x3F);
  out(0x3C9, 0x00);
  out(0x3C9, 0x20);
  mode(32, 24, 8, 0x41);
  // The 32 by 24 screen is just two tiles wide and one high, so the update log below can tell a
  // single dirty tile from a full redraw.
  vga->mem_write(0xE0000000 + 1 * 32 + 3, 7);  // pixel (3, 1)
  display->clear();
  vga->update();
  EXPECT_EQ(display->log(), "in_place(0, 0, 16, 24)\n") << "only the dirty tile";
  vga->redraw_area(0, 0, 32, 24);
  vga->update();
  const uint8_t *fb = display->get_framebuffer();
  const unsigned pitch = display->host_pitch_bytes();
  // Host pixels are stored blue, green, red, unused. The 6-bit palette values are shifted left by
  // two, so red 0x3F gives 0xFC and blue 0x20 gives 0x80.
  EXPECT_EQ(0, memcmp(fb + pitch + 3 * 4, "\x80\x00\xFC\x00", 4));
  EXPECT_EQ(0, memcmp(fb + pitch + 2 * 4, "\x00\x00\x00\x00", 4));

  mode(32, 24, 16, 0x41);
  vga->mem_write(0xE0000000 + 2 * 64 + 5 * 2, 0x1F);  // pixel (5, 2): blue
  vga->mem_write(0xE0000000 + 2 * 64 + 5 * 2 + 1, 0xF8);  // and red
  vga->update();
  // The two bytes form 0xF81F. Its 5-bit red and blue are both 0x1F and widen to 0xF8 by a shift
  // of three. The buffer pointer and pitch from the previous mode are still used here.
  EXPECT_EQ(0, memcmp(fb + 2 * pitch + 5 * 4, "\xF8\x00\xF8\x00", 4));
  EXPECT_EQ(old_iWidth, 32u);
  EXPECT_EQ(old_iHeight, 24u);
}

TEST_F(Vbe, DirectModesOnTheHeadlessDisplay) {
  // The fixture's recording display is detached so that the headless one can be installed, and it
  // is put back at the end of the test.
  kv_gui = nullptr;
  ASSERT_EQ(kv_install_headless_display(), 1);
  build();
  vga = theVga;
  leave_retrace();
  mode(64, 48, 8, 0x41);
  vga->mem_write(0xE0000000 + 64 + 1, 0x21);
  vga->redraw_area(0, 0, 64, 48);
  vga->update();
  // The host rows are 640 bytes apart although the guest's are 64, so guest offset 64 + 1 appears
  // at 640 + 1.
  EXPECT_EQ(kv_gui->get_framebuffer()[640 + 1], 0x21) << "indexes copied on an 8-bit host";
  log->clear();
  mode(64, 48, 24, 0x41);
  vga->redraw_area(0, 0, 64, 48);
  vga->update();
  EXPECT_TRUE(
      log->has("current guest pixel format is unsupported on indexed colour host displays"));
  // The machine goes down while its display still exists; only then is the display destroyed and
  // the fixture's own pointer restored.
  teardown();
  kv_destroy_display();
  kv_gui = display;
}

// -------------------------------------------------------- PCI function

class PciVga : public Vbe {
 protected:
  // The slot has to be named before the machine is built, since that is when the adapter is
  // created. Tests of this class therefore start with a built and reset machine and do not call
  // build_vga() first.
  void SetUp() override {
    Vbe::SetUp();
    SIM->get_param_string("pci.slot.1")->set("pcivga");
    build_vga();
    ASSERT_NE(thePciVgaAdapter, nullptr);
    DEV_reset_devices(KV_RESET_HARDWARE);
  }
};

TEST_F(PciVga, ConfigurationSpaceAndWriteRules) {
  EXPECT_EQ(cfg_read(0x00, 4), 0x11111234u);
  EXPECT_EQ(cfg_read(0x08, 4), 0x03000000u);
  // The base address is still 0, and the 8 in the low bits marks a prefetchable memory range.
  EXPECT_EQ(cfg_read(0x10, 4), 0x00000008u);
  EXPECT_EQ(cfg_read(0x04, 4), 0x02000003u);
  EXPECT_EQ(vga->vbe.base_address, 0u) << "no fixed frame buffer beside the PCI one";
  EXPECT_TRUE(log->has("Experimental PCI VGA present at device 2, function 0"));
  cfg_write(0x04, 0xFFFFFFFF, 4);
  EXPECT_EQ(cfg_read(0x04, 4), 0xFF00FF03u);
  cfg_write(0x20, 0xFFFFFFFF, 4);
  EXPECT_EQ(cfg_read(0x20, 4), 0u);
  cfg_write(0x2C, 0xABCD, 2);
  EXPECT_EQ(cfg_read(0x2C, 4), 0u);
  // The bridge keeps the identifiers; the function itself would take them.
  cfg_write(0x00, 0xBEEF, 2);
  EXPECT_EQ(cfg_read(0x00, 2), 0x1234u);
  thePciVgaAdapter->pci_write_handler(0x00, 0xBEEF, 2);
  EXPECT_EQ(thePciVgaAdapter->pci_read_handler(0x00, 2), 0xBEEFu);
}

TEST_F(PciVga, BarPlacesTheFrameBuffer) {
  mode(640, 480, 8, 0x41);
  uint8_t *mem = vga->s.memory;
  // Base 0 is no frame buffer: the bank window still works.
  poke(0xA0004, 0x77);
  EXPECT_EQ(mem[4], 0x00) << "frame buffer mode: the bank window is dropped";
  mode(640, 480, 8, 0x01);
  poke(0xA0004, 0x77);
  EXPECT_EQ(mem[4], 0x77);
  EXPECT_EQ(phys(0xA0004), 0x77);

  // Writing all ones is how a guest asks for the size. The low 24 address bits read back as zero,
  // which means 16 MiB, and the 8 is the fixed prefetchable flag.
  cfg_write(0x10, 0xFFFFFFFF, 4);
  EXPECT_EQ(cfg_read(0x10, 4), 0xFF000008u);
  EXPECT_EQ(vga->vbe.base_address, 0u) << "the size probe moves nothing";
  log->clear();
  cfg_write(0x10, 0xFD000000, 4);
  EXPECT_EQ(cfg_read(0x10, 4), 0xFD000008u);
  EXPECT_TRUE(log->has("new base address: 0xfd000000")) << log->text();
  EXPECT_EQ(vga->vbe.base_address, 0xFD000000u);
  mode(640, 480, 8, 0x41);
  poke(0xFD000010, 0x5A);
  EXPECT_EQ(mem[0x10], 0x5A);
  EXPECT_EQ(phys(0xFD000010), 0x5A);
  cfg_write(0x10, 0xFC000000, 4);
  poke(0xFD000020, 0x6B);
  EXPECT_EQ(mem[0x20], 0x00) << "the old range reaches nothing";
  poke(0xFC000020, 0x6B);
  EXPECT_EQ(mem[0x20], 0x6B);
  // An unaligned base keeps its aligned part; 0 unmaps.
  cfg_write(0x10, 0xFB123456, 4);
  EXPECT_EQ(cfg_read(0x10, 4), 0xFB000008u);
  cfg_write(0x10, 0x00000000, 4);
  EXPECT_EQ(vga->vbe.base_address, 0u);
  poke(0xFB000030, 0x7C);
  EXPECT_EQ(mem[0x30], 0x00);
}

TEST_F(PciVga, RestoredBarIsMappedAgain) {
  cfg_write(0x10, 0xFD000000, 4);
  // Copied out before the teardown, because the adapter that owns these bytes goes away with the
  // machine.
  uint8_t saved[256];
  memcpy(saved, thePciVgaAdapter->s.pci_conf, sizeof(saved));
  // A new machine with the saved configuration space, as a restore builds it.
  teardown();
  build_vga();
  // This copy bypasses the configuration write handler, so it maps nothing by itself. The restore
  // call that follows has to take the base from these bytes and place the frame buffer there.
  memcpy(thePciVgaAdapter->s.pci_conf, saved, sizeof(saved));
  DEV_after_restore_state();
  EXPECT_EQ(vga->vbe.base_address, 0xFD000000u);
  mode(640, 480, 8, 0x41);
  poke(0xFD000040, 0x3D);
  EXPECT_EQ(vga->s.memory[0x40], 0x3D);
}

}  // namespace
}  // namespace iodevtest
