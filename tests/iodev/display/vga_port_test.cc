// The VGA register file through the port table: widths, gating, write
// protection, derived fields, the attribute flip-flop, the DAC cycles and
// input status 1.
#include <gtest/gtest.h>

#include <vector>

#include "vga_fixture.h"

namespace iodevtest {
namespace {

// Drives the VGA register file through the I/O ports and checks what reads back, which fields the
// device derives from its registers, what the display is told and what gets logged. Each test, and
// each case of the table test, works on a freshly built device, so power-on values are part of
// what is expected. Helpers such as crtc() and seq() write registers, after which the tests look
// straight into the device state. Index and data of the attribute registers share port 0x3C0; a
// read of 0x3DA returns it to the index phase.
class VgaPorts : public VgaMachine {};

// A step is direction, port, value and width in bytes. A two-byte write carries the index in its
// low byte and the data in its high byte: 0x550E at 0x3D4 selects CRTC register 0x0E and stores
// 0x55, which 0x3D5 then returns.
TEST_F(VgaPorts, RegisterGroupsReadBackAndGate) {
  const std::vector<port_case_t> cases = {
      {"crtc_16bit_index_and_data",
       {{'o', 0x3D4, 0x550E, 2}, {'i', 0x3D4, 0x550E, 2}, {'i', 0x3D5, 0x55, 1}}},
      {"crtc_invalid_index_reads_0",
       {{'o', 0x3D4, 0xA0, 1}, {'i', 0x3D4, 0x20, 1}, {'o', 0x3D5, 0x12, 1},
        {'i', 0x3D5, 0x00, 1}}},
      {"sequencer_16bit_write",
       {{'o', 0x3C4, 0x0F02, 2}, {'i', 0x3C4, 0x02, 1}, {'i', 0x3C5, 0x0F, 1},
        {'o', 0x3C4, 0x0D01, 2}, {'i', 0x3C5, 0x0D & 0x3D, 1}, {'o', 0x3C4, 0xFF04, 2},
        {'i', 0x3C5, 0x0E, 1}, {'o', 0x3C4, 0x0000, 2}, {'i', 0x3C5, 0x00, 1},
        {'o', 0x3C4, 0x0300, 2}, {'i', 0x3C5, 0x03, 1}}},
      {"graphics_registers_read_back",
       {{'o', 0x3CE, 0xFF00, 2}, {'i', 0x3CF, 0x0F, 1}, {'o', 0x3CE, 0x1F03, 2},
        {'i', 0x3CF, 0x1F, 1}, {'o', 0x3CE, 0x7B05, 2}, {'i', 0x3CF, 0x7B, 1},
        {'o', 0x3CE, 0x0F06, 2}, {'i', 0x3CF, 0x0F, 1}, {'o', 0x3CE, 0x0D06, 2},
        {'i', 0x3CF, 0x0D, 1}, {'o', 0x3CE, 0xA508, 2}, {'i', 0x3CF, 0xA5, 1},
        {'o', 0x3CE, 0x0009, 2}, {'i', 0x3CF, 0x00, 1}}},
      {"mono_ports_gated_in_colour_mode",
       {{'i', 0x3B4, 0xFF, 1}, {'o', 0x3B4, 0x05, 1}, {'i', 0x3D4, 0x00, 1},
        {'i', 0x3BA, 0xFF, 1}}},
      {"colour_ports_gated_in_mono_mode",
       {{'o', 0x3C2, 0x66, 1}, {'i', 0x3CC, 0x66, 1}, {'i', 0x3D4, 0xFF, 1},
        {'o', 0x3D4, 0x05, 1}, {'o', 0x3B4, 0x07, 1}, {'i', 0x3B4, 0x07, 1},
        {'o', 0x3C2, 0x67, 1}, {'i', 0x3D4, 0x07, 1}}},
      {"attribute_flip_flop_and_palette",
       {{'i', 0x3DA, 0, 0}, {'o', 0x3C0, 0x22, 1},
        {'i', 0x3C0, 0x00, 1},  // data phase: the index reads 0
        {'o', 0x3C0, 0x3F, 1}, {'i', 0x3C0, 0x22, 1}, {'i', 0x3C1, 0x3F, 1},
        {'o', 0x3C0, 0x34, 1}, {'i', 0x3DA, 0, 0},  // back to the index phase
        {'o', 0x3C0, 0x30, 1}, {'o', 0x3C0, 0xED, 1}, {'o', 0x3C0, 0x30, 1},
        {'i', 0x3C1, 0xED, 1}, {'i', 0x3DA, 0, 0}, {'o', 0x3C0, 0x31, 1},
        {'o', 0x3C0, 0xFF, 1}, {'o', 0x3C0, 0x31, 1}, {'i', 0x3C1, 0x3F, 1}}},
      {"dac_read_cycles",
       {{'o', 0x3C8, 0x00, 1}, {'o', 0x3C9, 1, 1}, {'o', 0x3C9, 2, 1}, {'o', 0x3C9, 3, 1},
        {'o', 0x3C9, 4, 1}, {'o', 0x3C9, 5, 1}, {'o', 0x3C9, 6, 1}, {'i', 0x3C8, 2, 1},
        {'i', 0x3C7, 0, 1}, {'i', 0x3C9, 0x3F, 1}, {'o', 0x3C7, 0x00, 1},
        {'i', 0x3C7, 3, 1}, {'i', 0x3C9, 1, 1}, {'i', 0x3C9, 2, 1}, {'i', 0x3C9, 3, 1},
        {'i', 0x3C9, 4, 1}, {'i', 0x3C9, 5, 1}, {'i', 0x3C9, 6, 1}, {'i', 0x3C9, 0, 1},
        {'i', 0x3C9, 0, 1}}},
      {"misc_output_and_enable",
       {{'i', 0x3CC, 0xC3, 1}, {'o', 0x3C2, 0xEF, 1}, {'i', 0x3CC, 0xEF, 1},
        {'i', 0x3C3, 1, 1}, {'o', 0x3C3, 0, 1}, {'i', 0x3C3, 0, 1}, {'i', 0x3C6, 0xFF, 1},
        {'o', 0x3C6, 0x0F, 1}, {'i', 0x3C6, 0x0F, 1}}},
      {"width_masks",
       // 0x3C5 answers single bytes only: a word read gets the registry's all ones.
       {{'i', 0x3C5, 0xFFFF, 2}, {'o', 0x3CE, 0x0806, 2}, {'i', 0x3CE, 0x0806, 2}}},
  };
  for (const port_case_t &c : cases) {
    // Cases must not inherit registers: the misc output case expects the power-on 0xC3 at 0x3CC,
    // which the mono gating case overwrites.
    teardown();
    build_vga();
    run_steps(c);
  }
}

TEST_F(VgaPorts, CrtcWriteProtectAndDerivedFields) {
  build_vga();
  auto &s = vga->s;
  crtc(0x07, 0x42);  // VDE bits 8 (bit 1) and 9 (bit 6)
  EXPECT_EQ(s.vertical_display_end, 0x38Fu);
  crtc(0x12, 0x10);
  EXPECT_EQ(s.vertical_display_end, 0x310u);
  crtc(0x07, 0x10);
  EXPECT_EQ(s.vertical_display_end, 0x010u);
  EXPECT_EQ(s.line_compare, 0x3FFu);
  // Line compare takes bits 0-7 from register 0x18, bit 8 from bit 4 of 0x07 and bit 9 from bit 6
  // of 0x09. With both high bits set, 0x20 gives 0x320.
  crtc(0x18, 0x20);
  EXPECT_EQ(s.line_compare, 0x320u);
  crtc(0x09, 0x40);  // line compare bit 9; no double scan
  EXPECT_EQ(s.line_compare, 0x320u);
  EXPECT_EQ(s.y_doublescan, 0u);
  crtc(0x09, 0x00);
  EXPECT_EQ(s.line_compare, 0x120u);
  crtc(0x09, 0x80);
  EXPECT_EQ(s.y_doublescan, 1u);
  // Either bit 7 or a nonzero line count in the low bits turns double scan on; bits 5 and 6 do
  // not.
  crtc(0x09, 0x01);
  EXPECT_EQ(s.y_doublescan, 1u);
  crtc(0x09, 0x20);
  EXPECT_EQ(s.y_doublescan, 0u);

  crtc(0x13, 0x28);  // word mode: << 2 in all
  EXPECT_EQ(s.line_offset, 160u);
  // Byte mode shifts 0x28 = 40 by 1, giving 80. Bit 6 of register 0x14 then wins over the byte
  // mode still set here and shifts by 3, giving 320.
  crtc(0x17, 0x40);  // byte mode
  EXPECT_EQ(s.line_offset, 80u);
  crtc(0x14, 0x40);  // doubleword mode
  EXPECT_EQ(s.line_offset, 320u);

  crtc(0x11, 0x80);
  EXPECT_EQ(s.CRTC.write_protect, 1u);
  crtc(0x00, 0x5F);
  crtc(0x06, 0x0B);
  EXPECT_EQ(s.CRTC.reg[0], 0u);
  EXPECT_EQ(s.CRTC.reg[6], 0u);
  crtc(0x07, 0xFF);  // only bit 4 gets through
  EXPECT_EQ(s.CRTC.reg[7], 0x10u);
  // Register 7 already held 0x10, so the 0xFF write alone cannot show that bit 4 is writable under
  // protection; clearing it does.
  crtc(0x07, 0x00);
  EXPECT_EQ(s.CRTC.reg[7], 0x00u);
  EXPECT_EQ(s.line_compare & 0x100, 0u);
  crtc(0x08, 0x05);  // above 7: writable
  EXPECT_EQ(s.CRTC.reg[8], 0x05u);
}

TEST_F(VgaPorts, EqualValueWritesHaveNoEffect) {
  build_vga();
  program_text_mode();
  leave_retrace();
  vga->update();  // announces the screen that a redraw then covers
  ASSERT_EQ(old_iWidth, 720u);
  auto &s = vga->s;
  const struct {
    uint8_t index, value;
  } regs[] = {{0x13, 0x28}, {0x08, 0x00}, {0x09, 0x4F}, {0x18, 0xFF}, {0x0E, 0x00}};
  for (const auto &r : regs) {
    s.vga_mem_updated = 0;
    s.text_snapshot[0] = 'x';
    // A deliberately wrong offset: a write that recomputed it would bring back 160.
    s.line_offset = 1234;
    crtc(r.index, r.value);
    EXPECT_EQ(s.vga_mem_updated, 0u) << std::hex << (int)r.index;
    EXPECT_EQ(s.text_snapshot[0], 'x') << std::hex << (int)r.index;
    EXPECT_EQ(s.line_offset, 1234u) << std::hex << (int)r.index;
  }
  s.line_offset = 160;
  s.vga_mem_updated = 0;
  crtc(0x13, 0x29);  // a change redraws: the text screen is forgotten
  EXPECT_EQ(s.vga_mem_updated, 1u);
  EXPECT_EQ(s.text_snapshot[0], 0);
  EXPECT_EQ(s.line_offset, 164u);
  display->clear();
  attr(0x02, 0x02);  // same palette value: no redraw either
  EXPECT_EQ(display->log(), "");
}

// Bit 3 is set for the first 70 us of each 13888 us frame; bit 0 is set then too, and at exact
// multiples of the line time. So 13888 + 69 still reads 0x09, 14000 = 500 * 28 reads 0x01, and
// 14001 reads 0.
TEST_F(VgaPorts, InputStatusFollowsEmulatedTime) {
  build_vga();
  // 480 lines (both sync polarities set): one line every 13888 / 480 = 28 us.
  const struct {
    uint64_t t;
    uint32_t expect;
  } points[] = {{13888 + 5, 0x09},   {13888 + 69, 0x09}, {14000, 0x01},
                {14001, 0x00},       {14028, 0x01},      {2 * 13888 + 10, 0x09},
                {2 * 13888 + 70, 0x00}};
  for (const auto &p : points) {
    advance_to(p.t);
    ASSERT_EQ(kv_pc_system.time_usec(), p.t);
    EXPECT_EQ(in(0x3DA), p.expect) << p.t;
  }
  out(0x3C2, 0x23);  // 200 lines: 13888 / 200 = 69
  // Lines are counted from time zero, not from the frame start: 69 * 605 = 41745 is 81 us into its
  // frame, no multiple of 69, yet bit 0 is set.
  advance_to(69 * 605);
  EXPECT_EQ(in(0x3DA), 0x01u);
  advance_to(69 * 605 + 1);
  EXPECT_EQ(in(0x3DA), 0x00u);
}

TEST_F(VgaPorts, PaletteChangeAndAttributeEffectsReachTheDisplay) {
  build_vga();
  out(0x3C8, 0x10);
  out(0x3C9, 0x3F);
  out(0x3C9, 0x01);
  // The display hears of a colour only when its third component arrives. The 6-bit values are
  // shifted left by 2, so 0x3F, 0x01 and 0x20 become 252, 4 and 128.
  EXPECT_EQ(display->log(), "");
  out(0x3C9, 0x20);
  EXPECT_EQ(display->log(), "palette_change(16, 252, 4, 128)\n");
  EXPECT_EQ(in(0x3C8), 0x11u);
  display->clear();
  in(0x3DA);
  out(0x3C0, 0x00);  // index write with bit 5 clear: video off
  EXPECT_EQ(display->log(), "clear_screen\n");
  EXPECT_EQ(vga->s.attribute_ctrl.video_enabled, 0u);
  display->clear();
  seq(1, 0x20);  // screen off
  EXPECT_EQ(display->log(), "clear_screen\n");
  EXPECT_EQ(vga->s.sequencer.reg1, 0x20u);
}

TEST_F(VgaPorts, LogLinesOfOddAccesses) {
  build_vga();
  log->clear();
  out(0x3CD, 0x12);
  in(0x3C2);
  vga->write(0x3D4, 0x12, 4, false);  // the registry passes no such width
  // Bit 5 keeps the video on while the index is selected. The 0x00 after it is the data byte and
  // ends the data phase.
  out(0x3C0, 0x35);  // index 0x15
  out(0x3C0, 0x00);
  in(0x3C1);
  seq(9, 1);
  std::string t = log->text();
  EXPECT_NE(t.find("Weird VGA write size"), std::string::npos) << t;
  EXPECT_NE(t.find("io read: 0x3c1: unknown register 0x15"), std::string::npos) << t;
  in(0x3DA);
  out(0x3C0, 0x20);
  // The attribute index is in the data phase now: reading it is an error.
  EXPECT_EQ(in(0x3C0), 0u);
  EXPECT_NE(log->text().find("io read: 0x3c0: flip_flop != 0"), std::string::npos);
}

}  // namespace
}  // namespace iodevtest
