// The Cirrus adapter's choice at init, its extension registers behind the
// VGA ports (lock, routing, masks, the cursor bits, the hidden DAC and the
// cursor palette), the display-mode computation and the probe a video BIOS
// makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cirrus_fixture.h"
#include "support/kv_test_support.h"

namespace iodevtest {
namespace {

// Drives the adapter through its I/O ports and checks both what the ports read back and the fields
// of the adapter object, so a wrong route shows even where the read-back looks right. The
// extension registers answer after SR06 has been given 0x12, so tests unlock first unless the lock
// itself is under test. A test that loops over configurations tears the machine down before each
// build, because lock state, counters and register values would otherwise carry over. Display
// geometry is either computed by svga_modeupdate() from registers or put straight into the fields.
class CirrusRegs : public CirrusMachine {};

TEST_F(CirrusRegs, OtherExtensionsAreThePlainVga) {
  for (const char *ext : {"vbe", "none"}) {
    // The parameter has to change between teardown and build, since the adapter is chosen at init.
    teardown();
    log->clear();
    SIM->get_param_string("display.vga_extension")->set(ext);
    build_vga();
    DEV_reset_devices(KV_RESET_HARDWARE);
    ASSERT_NE(theSvga, nullptr) << ext;
    // The Cirrus object exists even here, but its registers stay zero because the plain VGA
    // answers the ports.
    EXPECT_EQ(theSvga->sequencer.reg[0x07], 0u) << ext;
    // SR06 is the VGA's unhandled index: no unlock, no Cirrus answer.
    seq(0x06, 0x12);
    EXPECT_EQ(seq_in(0x06), 0u) << ext;
    // The index reads back, while the data port gives 0; an unlocked Cirrus would answer here with
    // its chip ID, 0xB8 or 0xA0.
    out(0x3D4, 0x27);
    EXPECT_EQ(in(0x3D4), 0x27u) << ext;
    EXPECT_EQ(in(0x3D5), 0u) << ext;
    // All ones is what a configuration read returns when no device claims the cycle.
    EXPECT_EQ(cfg_read(0x00, 4), 0xFFFFFFFFu) << ext << ": no PCI function";
    EXPECT_FALSE(log->has("CL-GD54")) << ext;
    EXPECT_FALSE(log->has("SVGA Cirrus PCI")) << ext;
    EXPECT_STREQ(kv_pc_system.get_timer_id(theVga->timer_id), "vga");
  }
}

// The bus alone decides the chip: each row holds the power-on values of one, and the memory size
// goes with it, 4 MiB on PCI and 2 MiB on ISA.
TEST_F(CirrusRegs, ChipChoiceAndDefaults) {
  const struct {
    bool pci;
    const char *line;
    uint8_t cr27, sr0f, sr15, sr17, sr1f, gr18;
    uint32_t memsize;
  } cases[] = {{true, "CL-GD5446 PCI initialized", 0xB8, 0x98, 0x04, 0x20, 0x2D, 0x0F, 0x400000},
               {false, "CL-GD5430 ISA initialized", 0xA0, 0x18, 0x03, 0x38, 0x22, 0x00, 0x200000}};
  for (const auto &c : cases) {
    teardown();
    log->clear();
    build_cirrus(c.pci);
    EXPECT_TRUE(log->has(c.line)) << log->text();
    EXPECT_FALSE(log->has("unknown display extension"));
    EXPECT_EQ(svga->s.memsize, c.memsize);
    // Has to be read before unlock(), as a locked SR06 answers 0x0F whatever was written to it.
    EXPECT_EQ(seq_in(0x06), 0x0Fu) << "locked after reset";
    unlock();
    EXPECT_EQ(crtc_in(0x27), c.cr27);
    EXPECT_EQ(seq_in(0x0F), c.sr0f);
    EXPECT_EQ(seq_in(0x15), c.sr15);
    EXPECT_EQ(seq_in(0x17), c.sr17);
    EXPECT_EQ(seq_in(0x1F), c.sr1f);
    EXPECT_EQ(gfx_in(0x18), c.gr18);
    EXPECT_EQ(svga->svga_pitch, 640u);
    // The step is one 4 KiB page plus 3 bytes, so successive samples fall on different page
    // offsets and byte lanes without a read of the whole buffer.
    for (uint32_t i = 0; i < KV_CIRRUS_BUFFER_SIZE; i += 0x1003) ASSERT_EQ(vram()[i], 0xFF) << i;
    EXPECT_EQ(svga->disp_ptr, vram());
    EXPECT_STREQ(kv_pc_system.get_timer_id(svga->timer_id), "vga");
  }
}

// Each row is a port script for run_steps(). A 16-bit write to an index port carries the index in
// its low byte and the data in its high byte, so 0x1206 to 0x3C4 puts 0x12 into SR06 and unlocks.
// Masked registers are written with 0xFF and read back with the unwritable bits missing: SR17
// gives 0xE7, so bits 3 and 4 did not take the write.
TEST_F(CirrusRegs, RegisterTables) {
  const std::vector<port_case_t> cases = {
      {"unlock_values",
       {{'o', 0x3C4, 0x06, 1}, {'i', 0x3C5, 0x0F, 1}, {'o', 0x3C5, 0x92, 1},
        {'i', 0x3C5, 0x12, 1}, {'o', 0x3C5, 0x13, 1}, {'i', 0x3C5, 0x0F, 1},
        {'o', 0x3C5, 0x12, 1}, {'i', 0x3C5, 0x12, 1}, {'o', 0x3C5, 0x00, 1},
        {'i', 0x3C5, 0x0F, 1}}},
      {"locked_crtc_reaches_only_the_vga",
       {{'o', 0x3D4, 0x1B, 1}, {'o', 0x3D5, 0x33, 1}, {'i', 0x3D5, 0x00, 1},
        {'o', 0x3C4, 0x1206, 2}, {'o', 0x3D4, 0x1B, 1}, {'i', 0x3D5, 0x00, 1},
        {'o', 0x3D5, 0x33, 1}, {'i', 0x3D5, 0x33, 1}, {'o', 0x3D4, 0x27, 1},
        {'i', 0x3D5, 0xB8, 1}}},
      {"locked_graphics_and_sequencer_extensions_unreachable",
       {{'o', 0x3CE, 0x0B, 1}, {'o', 0x3CF, 0x21, 1}, {'i', 0x3CF, 0x00, 1},
        {'o', 0x3C4, 0x07, 1}, {'o', 0x3C5, 0x01, 1}, {'i', 0x3C5, 0x00, 1}}},
      {"crtc_16bit_write_and_unknown_indexes",
       {{'o', 0x3C4, 0x1206, 2}, {'o', 0x3D4, 0x5013, 2}, {'i', 0x3D4, 0x13, 1},
        {'i', 0x3D5, 0x50, 1}, {'o', 0x3D4, 0x771E, 2}, {'i', 0x3D5, 0x00, 1},
        {'o', 0x3D4, 0x28, 1}, {'i', 0x3D5, 0xFF, 1}, {'o', 0x3D4, 0xA6, 1},
        {'i', 0x3D4, 0x26, 1}}},
      {"crtc26_is_the_attribute_index",
       {{'o', 0x3C4, 0x1206, 2}, {'i', 0x3DA, 0, 0}, {'o', 0x3C0, 0x31, 1},
        {'o', 0x3D4, 0x26, 1}, {'i', 0x3D5, 0x11, 1}}},
      {"sequencer_masks_and_mirrors",
       {{'o', 0x3C4, 0x1206, 2}, {'o', 0x3C4, 0xFF17, 2}, {'i', 0x3C5, 0xE7, 1},
        {'o', 0x3C4, 0x000F, 2}, {'i', 0x3C5, 0x98, 1}, {'o', 0x3C4, 0x5A1B, 2},
        {'i', 0x3C5, 0x5A, 1}, {'o', 0x3C4, 0x2B20, 2}, {'i', 0x3C5, 0xFF, 1},
        {'o', 0x3C4, 0x0B02, 2}, {'i', 0x3C5, 0x0B, 1}, {'o', 0x3C4, 0x1530, 2},
        {'o', 0x3C4, 0x10, 1}, {'i', 0x3C5, 0x15, 1}, {'o', 0x3C4, 0x50, 1},
        {'i', 0x3C5, 0x15, 1}}},
      {"graphics_masks_and_shadows",
       {{'o', 0x3C4, 0x1206, 2}, {'o', 0x3CE, 0xFF21, 2}, {'i', 0x3CF, 0x1F, 1},
        {'o', 0x3CE, 0xFF23, 2}, {'i', 0x3CF, 0x1F, 1}, {'o', 0x3CE, 0xFF2A, 2},
        {'i', 0x3CF, 0x3F, 1}, {'o', 0x3CE, 0xFF2E, 2}, {'i', 0x3CF, 0x3F, 1},
        {'o', 0x3CE, 0xAB00, 2}, {'i', 0x3CF, 0xAB, 1}, {'o', 0x3CE, 0xCD01, 2},
        {'i', 0x3CF, 0xCD, 1}, {'o', 0x3CE, 0x4433, 2}, {'i', 0x3CF, 0x44, 1},
        {'o', 0x3CE, 0x3A, 1}, {'i', 0x3CF, 0xFF, 1}, {'o', 0x3CE, 0x0F03, 2},
        {'i', 0x3CF, 0x0F, 1}, {'o', 0x3CE, 0x0431, 2}, {'i', 0x3CF, 0x04, 1},
        {'o', 0x3CE, 0x0031, 2}, {'i', 0x3CF, 0x00, 1}}},
      {"hidden_dac_fifth_read",
       {{'o', 0x3C4, 0x1206, 2}, {'i', 0x3C6, 0xFF, 1}, {'i', 0x3C6, 0xFF, 1},
        {'i', 0x3C6, 0xFF, 1}, {'i', 0x3C6, 0xFF, 1}, {'i', 0x3C6, 0xFF, 1},
        {'i', 0x3C8, 0x00, 1}, {'i', 0x3C6, 0xFF, 1}, {'i', 0x3C6, 0xFF, 1},
        {'i', 0x3C6, 0xFF, 1}, {'i', 0x3C6, 0xFF, 1}, {'o', 0x3C6, 0xE1, 1},
        {'i', 0x3C6, 0xFF, 1}, {'i', 0x3C8, 0x00, 1}, {'i', 0x3C6, 0xFF, 1},
        {'i', 0x3C6, 0xFF, 1}, {'i', 0x3C6, 0xFF, 1}, {'i', 0x3C6, 0xFF, 1},
        {'i', 0x3C6, 0xE1, 1}, {'i', 0x3C6, 0xFF, 1}}},
  };
  // A fresh machine per row is needed because a row may end unlocked while the next expects the
  // lock: the locked CRTC row unlocks halfway, and the graphics row after it starts locked.
  for (const auto &c : cases) {
    teardown();
    build_cirrus(true);
    run_steps(c);
  }
}

// The hidden DAC shares port 0x3C6 with the pixel mask and is reached after four reads in a row. A
// write to the port, or a read of 0x3C8 as in the register table, starts the count again.
TEST_F(CirrusRegs, HiddenDacWriteNeedsTheCountOfFour) {
  build_cirrus(true);
  unlock();
  // Right after reset the counter is 5: a write goes nowhere but restarts it.
  out(0x3C6, 0x01);
  EXPECT_EQ(svga->hidden_dac.data, 0u);
  // The write above restarted the count, so these four reads bring it to four and the same write
  // now lands in the hidden DAC.
  for (int i = 0; i < 4; i++) in(0x3C6);
  out(0x3C6, 0x01);
  EXPECT_EQ(svga->hidden_dac.data, 1u);
  EXPECT_EQ(svga->s.pel.mask, 0xFFu) << "not passed to the pixel mask";
  // Locked, 0x3C6 is the pixel mask again.
  seq(0x06, 0x00);
  out(0x3C6, 0x3C);
  EXPECT_EQ(svga->s.pel.mask, 0x3Cu);
}

// The pitch is eight times a 9-bit offset, with CR13 as the low eight bits and CR1B bit 4 as the
// ninth. 0x50 * 8 = 0x280, and with the ninth bit 0x150 * 8 = 2688.
TEST_F(CirrusRegs, PitchFromCr13AndCr1b) {
  build_cirrus(true);
  unlock();
  out(0x3D4, 0x5013, 2);
  EXPECT_EQ(svga->crtc.reg[0x13], 0x50u);
  EXPECT_EQ(svga->s.CRTC.reg[0x13], 0x50u) << "the VGA's copy";
  EXPECT_EQ(svga->svga_pitch, 0x280u);
  EXPECT_TRUE(svga->svga_needs_update_mode);
  crtc(0x1B, 0x10);
  EXPECT_EQ(svga->svga_pitch, 2688u);
  // 0xEF is every bit but bit 4, so the pitch must fall back to the value from CR13 alone.
  crtc(0x1B, 0xEF);
  EXPECT_EQ(svga->svga_pitch, 0x280u) << "only bit 4 of CR1B counts";
}

// A cursor coordinate has 11 bits: the data byte gives the upper eight and the top three bits of
// the index byte the lower three. Index 0xF0 is therefore SR10 with low bits 7, and 0x31 is SR11
// with low bits 1.
TEST_F(CirrusRegs, CursorPositionSizeAndRedraw) {
  build_cirrus(true);
  cirrus_mode();
  svga->svga_needs_update_mode = 0;
  // The screen size is set by hand so that both cursor places, reaching to x = 512 + 63 and y =
  // 257 + 63, lie inside it.
  svga->svga_xres = 1024;
  svga->svga_yres = 768;
  // Cleared so that the marks found below come from the cursor writes.
  memset(svga->s.vga_tile_updated, 0, sizeof(svga->s.vga_tile_updated));
  seq(0x12, 0x05);  // on, 64 x 64
  EXPECT_EQ(svga->hw_cursor.size, 64u);
  seq(0xF0, 0x10);  // x = 0x10 * 8 + 7
  seq(0x31, 0x20);  // y = 0x20 * 8 + 1
  EXPECT_EQ(svga->hw_cursor.x, 135u);
  EXPECT_EQ(svga->hw_cursor.y, 257u);
  EXPECT_EQ(seq_in(0x10), 0x10u);
  out(0x3C4, 0x10);
  // The index port returns the low position bits above the register number: 135 ends in 7, which
  // gives 0xF0 although 0x10 was just written. Writing the index alone does not move the cursor;
  // that takes the data write.
  EXPECT_EQ(in(0x3C4), (unsigned)(((135 << 5) & 0xFF) | 0x10));
  out(0x3C4, 0x11);
  EXPECT_EQ(in(0x3C4), (unsigned)(((257 << 5) & 0xFF) | 0x11));
  // The square at its new place is marked: columns 8..12, rows 10..13.
  EXPECT_TRUE(svga->s.vga_tile_updated[135 / 16][257 / 24]);
  EXPECT_TRUE(svga->s.vga_tile_updated[(135 + 63) / 16][(257 + 63) / 24]);
  // Pixel 199 is the first one right of the square but still shares column 12 with its edge, hence
  // the + 1 to reach a column that must stay unmarked.
  EXPECT_FALSE(svga->s.vga_tile_updated[(135 + 64) / 16 + 1][257 / 24]);
  // Moving it marks the old square too.
  memset(svga->s.vga_tile_updated, 0, sizeof(svga->s.vga_tile_updated));
  // The index has its top bits clear, so x becomes 0x40 * 8 + 0 = 512.
  seq(0x10, 0x40);
  EXPECT_TRUE(svga->s.vga_tile_updated[128 / 16][257 / 24]) << "old place";
  EXPECT_TRUE(svga->s.vga_tile_updated[512 / 16][257 / 24]) << "new place";
  // Bit 0 turns the cursor on and bit 2 picks 64 over 32 pixels; with bit 0 clear the size is 0
  // whatever bit 2 says.
  seq(0x12, 0x01);
  EXPECT_EQ(svga->hw_cursor.size, 32u);
  seq(0x12, 0x04);
  EXPECT_EQ(svga->hw_cursor.size, 0u);
}

// SR12 bit 1 switches the DAC ports from the VGA's palette to the 16-entry cursor palette, where
// just the low four index bits count.
TEST_F(CirrusRegs, CursorPaletteThroughSr12) {
  build_cirrus(true);
  unlock();
  out(0x3C8, 0x0F);
  for (uint8_t v : {0x11, 0x22, 0x33}) out(0x3C9, v);
  EXPECT_EQ(svga->s.pel.data[0x0F].red, 0x11u) << "SR12 bit 1 clear: the VGA's DAC";
  seq(0x12, 0x02);
  out(0x3C8, 0x1F);  // entry 15 of the cursor palette
  for (uint8_t v : {0x3F, 0x20, 0x01}) out(0x3C9, v);
  out(0x3C8, 0x00);
  for (uint8_t v : {0x05, 0x06, 0x07}) out(0x3C9, v);
  // Entries take three bytes each, so entry 15 starts at 15 * 3 = 45.
  EXPECT_EQ(svga->hidden_dac.palette[45], 0x3Fu);
  EXPECT_EQ(svga->hidden_dac.palette[46], 0x20u);
  EXPECT_EQ(svga->hidden_dac.palette[47], 0x01u);
  EXPECT_EQ(svga->hidden_dac.palette[0], 0x05u);
  EXPECT_EQ(svga->s.pel.data[0x1F].red, 0u) << "the VGA's DAC untouched";
  EXPECT_EQ(svga->s.pel.data[0x00].red, 0u);
  // Index 0x0F holds 0x11 in the VGA's DAC and 0x3F in the cursor palette, so the first read tells
  // which of them answers. After three reads the index moves on to 0x10.
  out(0x3C7, 0x0F);
  EXPECT_EQ(in(0x3C9), 0x3Fu);
  EXPECT_EQ(in(0x3C9), 0x20u);
  EXPECT_EQ(in(0x3C9), 0x01u);
  EXPECT_EQ(in(0x3C9), 0x05u) << "entry 0x10 folds onto entry 0";
  EXPECT_TRUE(svga->svga_needs_update_dispentire);
}

TEST_F(CirrusRegs, ModeTable) {
  build_cirrus(true);
  unlock();
  crtc(0x11, 0x00);  // no write protection on the VGA's copy
  // Width is (0x4F + 1) * 8 = 640. Height is 0xDF with bit 8 from CR07 bit 1, 0x1DF + 1 = 480.
  crtc(0x01, 0x4F);
  crtc(0x12, 0xDF);
  crtc(0x07, 0x02);
  seq(0x07, 0x01);
  svga->svga_modeupdate();
  EXPECT_EQ(svga->svga_xres, 640u);
  EXPECT_EQ(svga->svga_yres, 480u);
  EXPECT_EQ(svga->svga_bpp, 8u);
  EXPECT_EQ(svga->svga_dispbpp, 8u);

  // bpp is the storage size of a pixel and dispbpp the depth reported to the display; they differ
  // for 15-bit colour, kept in 16 bits, where the hidden DAC makes the choice. The row with 0x0B
  // must stay last, because its panic line is looked for after the loop and each pass clears the
  // log.
  const struct {
    uint8_t sr07, hidden;
    uint32_t bpp, dispbpp;
  } formats[] = {{0x03, 0x00, 16, 15}, {0x03, 0x01, 16, 16}, {0x07, 0x00, 16, 15},
                 {0x05, 0x00, 24, 24}, {0x09, 0x00, 32, 32}, {0x0B, 0x00, 8, 4}};
  for (const auto &f : formats) {
    log->clear();
    svga->hidden_dac.data = f.hidden;
    seq(0x07, f.sr07);
    svga->svga_modeupdate();
    EXPECT_EQ(svga->svga_bpp, f.bpp) << (int)f.sr07;
    EXPECT_EQ(svga->svga_dispbpp, f.dispbpp) << (int)f.sr07;
    const std::string line = "switched to 640 x 480 x " + std::to_string(f.dispbpp);
    EXPECT_TRUE(log->has(line)) << log->text();
  }
  EXPECT_TRUE(log->has(">>PANIC<< unknown bpp - seqencer.reg[0x07] = 0b")) << log->text();
  log->clear();
  svga->svga_modeupdate();
  EXPECT_FALSE(log->has("switched to")) << "nothing changed";

  // CR1A bit 0 doubles the 480 lines.
  crtc(0x1A, 0x01);
  seq(0x07, 0x01);
  svga->svga_modeupdate();
  EXPECT_EQ(svga->svga_yres, 960u) << "interlace";

  // The start address counts units of four bytes. CR0C and CR0D give 0x1234 and CR1B bit 0 adds
  // 0x10000.
  crtc(0x0C, 0x12);
  crtc(0x0D, 0x34);
  crtc(0x1B, 0x01);
  svga->svga_modeupdate();
  EXPECT_EQ(svga->disp_ptr - vram(), 4 * 0x11234);
  // CR1B bits 2 and 3 add 0x60000 and CR1D bit 7 adds 0x80000. The sum 0xF1234 times 4 is
  // 0x3C48D0, still below 4 MiB.
  crtc(0x1B, 0x0D);
  crtc(0x1D, 0x80);
  svga->svga_modeupdate();
  EXPECT_EQ(svga->disp_ptr - vram(), 4 * (0x11234 + 0x60000 + 0x80000));
  EXPECT_LT((size_t)(svga->disp_ptr - vram()), (size_t)KV_CIRRUS_BUFFER_SIZE);
}

TEST_F(CirrusRegs, VideoBiosProbeAndTextModeThroughTheVga) {
  const struct {
    bool pci;
    unsigned mib;
  } chips[] = {{true, 4}, {false, 2}};
  for (const auto &c : chips) {
    teardown();
    build_cirrus(c.pci);
    seq(0x06, 0x92);
    ASSERT_EQ(seq_in(0x06), 0x12u);
    // Memory size as a video BIOS reads SR0F: bits 3-4 the bank width,
    // bit 7 the second bank.
    const uint8_t sr0f = seq_in(0x0F);
    // 0x98 gives 2 * 2 = 4 MiB on the PCI chip, 0x18 gives 2 * 1 = 2 MiB on the ISA one.
    const unsigned mib = ((sr0f & 0x18) == 0x18 ? 2u : 1u) * (sr0f & 0x80 ? 2u : 1u);
    EXPECT_EQ(mib, c.mib);
    gfx(0x31, 0x04);
    gfx(0x31, 0x00);
    EXPECT_EQ(gfx_in(0x31), 0x00u);
    seq(0x07, 0x00);
    EXPECT_EQ(seq_in(0x07), 0x00u);
    program_text_mode();
    for (unsigned i = 0; i < 4; i++) {
      // A text cell is a character byte followed by its attribute byte, so cell i starts at
      // 0xB8000 + 2 * i.
      poke(0xB8000 + 2 * i, (uint8_t)("Ok!!"[i]));
      poke(0xB8001 + 2 * i, 0x07);
    }
    leave_retrace();
    // Dropping the calls made during mode setup lets the counts below cover this one update, which
    // is run by calling the timer handler directly.
    display->clear();
    svga->svga_timer_handler(svga);
    EXPECT_EQ(count_calls("text_update("), 1u) << display->log();
    EXPECT_EQ(count_calls("dimension_update(720, 400"), 1u) << display->log();
    EXPECT_EQ(vram()[0], 'O');
    EXPECT_EQ(vram()[2], 'k');
  }
}

TEST_F(CirrusRegs, PortWidthReports) {
  build_cirrus(true);
  unlock();
  log->clear();
  // The panic is expected to be logged and the run to go on, so the log is the evidence here.
  out(0x3C5, 0x0102, 2);  // odd port: the sequencer gets the low byte
  EXPECT_TRUE(log->has(">>PANIC<< SVGA write: io_len != 1")) << log->text();
  log->clear();
  in(0x3D5, 2);
  EXPECT_TRUE(log->has(">>PANIC<< SVGA read: io_len != 1")) << log->text();
  // An even 16-bit read is two byte reads, the high byte from port + 1.
  out(0x3C4, 0x07);
  EXPECT_EQ(in(0x3C4, 2), 0x0007u | ((uint32_t)seq_in(0x07) << 8));
}

TEST_F(CirrusRegs, TimerParameterChangesTheInterval) {
  build_cirrus(true);
  log->clear();
  // Setting the parameter on a running machine calls the adapter's handler at once; no time has to
  // pass before the timer has its new period.
  SIM->get_param_num("display.vga_update_interval")->set(20000);
  EXPECT_TRUE(log->has("Changing timer interval to 20000")) << log->text();
  EXPECT_EQ(kv_pc_system.timer[svga->timer_id].period, 20000u);
}

}  // namespace
}  // namespace iodevtest
