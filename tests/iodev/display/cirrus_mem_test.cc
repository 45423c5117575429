// The Cirrus adapter's video memory through the processor's windows: the
// banks at 0xA0000, the address shifts, the eight-pixel write modes, the
// tile marked per write, the BitBLT register block at 0xB8000, at the top of
// the frame buffer and in the register window, and the PCI function with its
// two BARs through the real host bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "cirrus_fixture.h"

namespace iodevtest {
namespace {

class CirrusMem : public CirrusMachine {
 protected:
  // Maps BAR 0 at 0xE0000000 and BAR 1 at 0xE2000000.
  void place_bars() {
    cfg_write(0x10, 0xE0000000, 4);
    cfg_write(0x14, 0xE2000000, 4);
    ASSERT_EQ(svga->pci_memaddr, 0xE0000000u);
    ASSERT_EQ(svga->pci_mmioaddr, 0xE2000000u);
  }
};

TEST_F(CirrusMem, BanksAndTheirLimits) {
  const struct {
    const char *name;
    bool pci;
    uint8_t gr0b, gr09, gr0a;
    uint32_t low, high;  // offsets shown at 0xA0000 and 0xA8000, ~0u: closed
  } cases[] = {
      {"single_0", true, 0x00, 0x00, 0x00, 0x0, 0x8000},
      {"single_4k_steps", true, 0x00, 0x10, 0x77, 0x10000, 0x18000},
      {"single_near_end", true, 0x20, 0xFF, 0x00, 0x3FC000, ~0u},
      {"dual_4k", true, 0x01, 0x10, 0x20, 0x10000, 0x20000},
      {"dual_16k", true, 0x21, 0x02, 0x03, 0x8000, 0xC000},
      {"5430_offset_past_memory", false, 0x20, 0x80, 0x00, ~0u, ~0u},
  };
  for (const auto &c : cases) {
    teardown();
    build_cirrus(c.pci);
    cirrus_mode();
    log->clear();
    gfx(0x09, c.gr09);
    gfx(0x0A, c.gr0a);
    gfx(0x0B, c.gr0b);
    for (uint32_t i = 0; i < KV_CIRRUS_BUFFER_SIZE; i += 0x4000) vram()[i] = 0x00;
    const uint32_t expect[2] = {c.low, c.high};
    for (unsigned bank = 0; bank < 2; bank++) {
      const kv_phy_address a = 0xA0000 + bank * 0x8000;
      poke(a, 0x5A);
      if (expect[bank] == ~0u) {
        EXPECT_EQ(phys(a), 0xFF) << c.name << " bank " << bank;
        EXPECT_EQ(svga->bank_limit[bank], 0u) << c.name;
      } else {
        EXPECT_EQ(vram()[expect[bank]], 0x5A) << c.name << " bank " << bank;
        EXPECT_EQ(phys(a), 0x5A) << c.name;
      }
    }
    if (!c.pci) {
      EXPECT_TRUE(log->has("bank offset 00200000 is invalid")) << log->text();
      for (uint32_t i = 0; i < KV_CIRRUS_BUFFER_SIZE; i += 0x4000)
        ASSERT_NE(vram()[i], 0x5A) << "a closed bank writes nothing, " << i;
    }
  }
  // Near the end the upper bank closes only when at most 32 KiB remain.
  teardown();
  build_cirrus(true);
  cirrus_mode();
  gfx(0x0B, 0x20);
  gfx(0x09, 0xFD);  // 0x3F4000: 48 KiB remain
  EXPECT_EQ(svga->bank_base[1], 0x3FC000u);
  EXPECT_EQ(svga->bank_limit[1], 0x4000u);
  poke(0xA8000 + 0x4000, 0x11);
  EXPECT_EQ(phys(0xA8000 + 0x4000), 0xFF) << "past the bank's limit";
}

TEST_F(CirrusMem, ShiftsAndEightPixelModes) {
  build_cirrus(true);
  cirrus_mode();
  gfx(0x0B, 0x02);  // x 8
  poke(0xA0010, 0x3C);
  EXPECT_EQ(vram()[0x80], 0x3C);
  gfx(0x0B, 0x16);  // x 16, 16-bit extended writes
  poke(0xA0010, 0x4D);
  EXPECT_EQ(vram()[0x100], 0x4D) << "modes other than 4 and 5 store the byte";
  EXPECT_EQ(phys(0xA0010), 0x4D);

  gfx(0x00, 0x11);
  gfx(0x10, 0x22);
  gfx(0x01, 0xEE);
  gfx(0x11, 0xDD);
  const uint8_t fg[2] = {0xEE, 0xDD}, bg[2] = {0x11, 0x22};
  for (unsigned mode : {5u, 4u}) {
    memset(vram() + 0x200, 0x77, 16);
    gfx(0x05, (uint8_t)mode);
    poke(0xA0020, 0xA5);  // offset 0x200
    for (unsigned px = 0; px < 8; px++) {
      const bool set = (0xA5 >> (7 - px)) & 1;
      for (unsigned b = 0; b < 2; b++) {
        const uint8_t want = set ? fg[b] : mode == 5 ? bg[b] : 0x77;
        EXPECT_EQ(vram()[0x200 + 2 * px + b], want) << "16-bit mode " << mode << " px " << px;
      }
    }
  }
  gfx(0x0B, 0x04);  // 8-bit extended writes, no shift
  for (unsigned mode : {5u, 4u}) {
    memset(vram() + 0x300, 0x77, 8);
    gfx(0x05, (uint8_t)mode);
    poke(0xA0300, 0xA5);
    for (unsigned px = 0; px < 8; px++) {
      const bool set = (0xA5 >> (7 - px)) & 1;
      EXPECT_EQ(vram()[0x300 + px], set ? 0xEE : mode == 5 ? 0x11 : 0x77)
          << "8-bit mode " << mode << " px " << px;
    }
  }
  // Eight pixels at the last bytes: those past the memory are dropped.
  teardown();
  build_cirrus(false);  // 2 MiB inside the 4 MiB buffer
  cirrus_mode();
  gfx(0x0B, 0x24);
  gfx(0x09, 0x7F);  // 0x1FC000
  gfx(0x01, 0xEE);
  gfx(0x05, 0x05);
  poke(0xA0000 + 0x3FFD, 0xFF);
  EXPECT_EQ(vram()[0x1FFFFD], 0xEE);
  EXPECT_EQ(vram()[0x1FFFFF], 0xEE);
  EXPECT_EQ(vram()[0x200000], 0xFF) << "past the memory size";
  EXPECT_EQ(vram()[0x200004], 0xFF);
}

TEST_F(CirrusMem, OneTilePerWrite) {
  build_cirrus(true);
  cirrus_mode(1024);
  svga->svga_bpp = 16;
  memset(svga->s.vga_tile_updated, 0, sizeof(svga->s.vga_tile_updated));
  svga->svga_needs_update_tile = 0;
  gfx(0x0B, 0x20);
  gfx(0x09, 0x04);  // 0x10000: line 64 of a 1024-byte pitch
  poke(0xA0000 + 0x40, 0x01);  // x = 0x40 / 2 = 32
  EXPECT_TRUE(svga->svga_needs_update_tile);
  EXPECT_TRUE(svga->s.vga_tile_updated[2][2]);
  unsigned marked = 0;
  for (auto &col : svga->s.vga_tile_updated)
    for (bool t : col) marked += t;
  EXPECT_EQ(marked, 1u);
  // Without a pitch the byte is written and no tile is marked.
  crtc(0x13, 0x00);
  crtc(0x1B, 0x00);
  ASSERT_EQ(svga->svga_pitch, 0u);
  memset(svga->s.vga_tile_updated, 0, sizeof(svga->s.vga_tile_updated));
  poke(0xA0000 + 0x41, 0x02);
  EXPECT_EQ(vram()[0x10041], 0x02);
  marked = 0;
  for (auto &col : svga->s.vga_tile_updated)
    for (bool t : col) marked += t;
  EXPECT_EQ(marked, 0u);
}

TEST_F(CirrusMem, BltRegisterBlockWindows) {
  build_cirrus(true);
  cirrus_mode();
  place_bars();
  gfx(0x30, 0x5C);
  const kv_phy_address lfb_top = 0xE0000000 + 0x400000 - 0x100;
  // SR17 bit 2 alone: at 0xB8000.
  seq(0x17, 0x04);
  EXPECT_EQ(phys(0xB8018), 0x5C);
  poke(0xB8018, 0x80);
  EXPECT_EQ(svga->control.reg[0x30], 0x80);
  EXPECT_EQ(phys(lfb_top + 0x18), vram()[0x3FFF18]) << "the frame buffer's top is memory";
  // Bits 2 and 6: at the top of the frame buffer, 0xB8000 reads 0xFF.
  seq(0x17, 0x44);
  EXPECT_EQ(phys(0xB8018), 0xFF);
  EXPECT_EQ(phys(lfb_top + 0x18), 0x80);
  poke(lfb_top + 0x1A, 0x0D);
  EXPECT_EQ(svga->control.reg[0x32], 0x0D);
  // Neither: 0xB8000 is nothing.
  seq(0x17, 0x00);
  poke(0xB8018, 0x33);
  EXPECT_EQ(svga->control.reg[0x30], 0x80);
  // BAR 1 beyond 0x100 is the block in every setting.
  EXPECT_EQ(phys(0xE2000100 + 0x18), 0x80);
  poke(0xE2000100 + 0x08, 0xFF);
  poke(0xE2000100 + 0x09, 0xFF);
  EXPECT_EQ(svga->control.reg[0x20], 0xFF);
  EXPECT_EQ(svga->control.reg[0x21], 0x1F) << "through the graphics-controller write";
  // Offsets 0x00 and 0x04 are the shadow colour bytes only.
  svga->s.graphics_ctrl.set_reset = 0x00;
  poke(0xE2000100, 0x0A);
  poke(0xE2000104, 0x0B);
  EXPECT_EQ(svga->control.shadow_reg0, 0x0A);
  EXPECT_EQ(svga->control.shadow_reg1, 0x0B);
  EXPECT_EQ(svga->control.reg[0x00], 0x00);
  EXPECT_EQ(svga->s.graphics_ctrl.set_reset, 0x00);
  EXPECT_EQ(phys(0xE2000104), 0x0B);
  log->clear();
  EXPECT_EQ(phys(0xE2000100 + 0x1E), 0xFF);
  EXPECT_EQ(phys(0xE2000100 + 0x22), 0xFF);
  EXPECT_EQ(phys(0xE2000100 + 0x50), 0xFF);
  poke(0xE2000100 + 0x50, 0x01);
  EXPECT_TRUE(log->has("CLGD543x_MMIO_BLTTRANSPARENTCOLOR\n")) << log->text();
  EXPECT_TRUE(log->has("CLGD543x_MMIO_BLTTRANSPARENTCOLORMASK"));
  EXPECT_TRUE(log->has("MMIO blt read - address 0x0050\n"));
  EXPECT_TRUE(log->has("MMIO blt write - address 0x0050, value 0x01"));
}

TEST_F(CirrusMem, RegisterWindowLowOffsetsAreVgaPorts) {
  build_cirrus(true);
  cirrus_mode();
  place_bars();
  // 0x3C4/0x3C5 at offsets 4 and 5, the CRTC at 0x14/0x15.
  poke(0xE2000004, 0x12);
  poke(0xE2000005, 0x05);
  EXPECT_EQ(svga->sequencer.reg[0x12], 0x05);
  EXPECT_EQ(phys(0xE2000005), 0x05);
  poke(0xE2000014, 0x27);
  EXPECT_EQ(phys(0xE2000015), 0xB8);
  // The legacy window keeps its banks beside the frame buffer.
  poke(0xE0001234, 0x42);
  EXPECT_EQ(vram()[0x1234], 0x42);
  EXPECT_EQ(phys(0xE0001234), 0x42);
  EXPECT_EQ(phys(0xE0000000 + 0x400000 + 0x1234), 0xFF) << "beyond the decoded 4 MiB";
  gfx(0x0B, 0x02);
  poke(0xE0000010, 0x24);
  EXPECT_EQ(vram()[0x80], 0x24) << "the frame buffer shifts too";
}

TEST_F(CirrusMem, UnassignedBarsLeaveTheLegacyWindowBanked) {
  build_cirrus(true);
  cirrus_mode();
  ASSERT_EQ(svga->pci_memaddr, 0u);
  gfx(0x0B, 0x20);
  gfx(0x09, 0x04);  // bank 0 at 0x10000
  poke(0xA0000, 0x61);
  EXPECT_EQ(vram()[0x10000], 0x61);
  EXPECT_NE(vram()[0xA0000], 0x61);
  seq(0x17, 0x44);
  EXPECT_EQ(phys(0xB8018), 0xFF);
  EXPECT_EQ(phys(0xB0000), 0xFF);
}

TEST_F(CirrusMem, VgaModeIsTheVgasMemory) {
  build_cirrus(true);
  unlock();
  program_planar_640();
  gfx(0x0B, 0x02);  // ignored in VGA mode
  poke(0xA0001, 0xA5);
  EXPECT_EQ(vram()[0x00001], 0xA5);
  EXPECT_EQ(vram()[0x30001], 0xA5) << "all four planes";
}

TEST_F(CirrusMem, PciFunctionThroughTheBridge) {
  build_cirrus(true);
  EXPECT_TRUE(log->has("SVGA Cirrus PCI present at device 2, function 0")) << log->text();
  EXPECT_EQ(cfg_read(0x00, 4), 0x00B81013u);
  EXPECT_EQ(cfg_read(0x08, 4), 0x03000000u);
  EXPECT_EQ(cfg_read(0x04, 2), 0x0003u);
  EXPECT_EQ(cfg_read(0x10, 4), 0x00000008u);
  EXPECT_EQ(cfg_read(0x14, 4), 0x00000000u);
  // Size probes move nothing.
  cfg_write(0x10, 0xFFFFFFFF, 4);
  cfg_write(0x14, 0xFFFFFFFF, 4);
  EXPECT_EQ(cfg_read(0x10, 4), 0xFE000008u);
  EXPECT_EQ(cfg_read(0x14, 4), 0xFFFFF000u);
  EXPECT_EQ(svga->pci_memaddr, 0u);
  EXPECT_EQ(svga->pci_mmioaddr, 0u);
  log->clear();
  place_bars();
  EXPECT_TRUE(log->has("new pci_memaddr: 0xe0000000")) << log->text();
  EXPECT_TRUE(log->has("new pci_mmioaddr = 0xe2000000"));

  svga->pci_conf[0x06] = 0x30;
  svga->pci_conf[0x07] = 0x82;
  cfg_write(0x06, 0x8010, 2);
  EXPECT_EQ(cfg_read(0x06, 2), 0x0220u) << "each 1 clears its bit";
  cfg_write(0x06, 0xFFFF, 2);
  EXPECT_EQ(cfg_read(0x06, 2), 0x0000u);
  cfg_write(0x30, 0xFFFFFFFF, 4);
  EXPECT_EQ(cfg_read(0x30, 4), 0u);
  cfg_write(0x04, 0xFF, 1);
  EXPECT_EQ(cfg_read(0x04, 1), 0x03u);
  cfg_write(0x04, 0x00, 1);
  EXPECT_EQ(cfg_read(0x04, 1), 0x00u);
  cfg_write(0x0C, 0x4008, 2);
  EXPECT_EQ(cfg_read(0x0C, 2), 0x4008u);
  svga->pci_write_handler(0x00, 0xFFFFFFFF, 4);
  EXPECT_EQ(svga->pci_read_handler(0x00, 4), 0x00B81013u) << "identifiers are read-only";

  // Moving BAR 0 leaves the old range.
  cirrus_mode();
  cfg_write(0x10, 0xD0000000, 4);
  poke(0xE0000040, 0x13);
  EXPECT_NE(vram()[0x40], 0x13);
  poke(0xD0000040, 0x13);
  EXPECT_EQ(vram()[0x40], 0x13);
}

TEST_F(CirrusMem, RestoreMapsBothWindowsAgain) {
  build_cirrus(true);
  cirrus_mode();
  place_bars();
  // What a restore brings back: the configuration space and the registers.
  uint8_t conf[256], seqregs[0x20];
  memcpy(conf, svga->pci_conf, sizeof(conf));
  memcpy(seqregs, svga->sequencer.reg, sizeof(seqregs));
  for (bool cirrus : {true, false}) {
    teardown();
    build_cirrus(true);
    memcpy(svga->pci_conf, conf, sizeof(conf));
    memcpy(svga->sequencer.reg, seqregs, sizeof(seqregs));
    if (!cirrus) svga->sequencer.reg[0x07] = 0x00;
    svga->svga_unlock_special = 1;
    log->clear();
    DEV_after_restore_state();
    EXPECT_EQ(svga->pci_memaddr, 0xE0000000u) << cirrus;
    EXPECT_EQ(svga->pci_mmioaddr, 0xE2000000u) << cirrus;
    EXPECT_TRUE(log->has("new pci_memaddr: 0xe0000000")) << log->text();
    seq(0x07, 0x01);
    poke(0xE0000020, 0x7E);
    EXPECT_EQ(vram()[0x20], 0x7E) << cirrus;
    poke(0xE2000014, 0x27);
    EXPECT_EQ(phys(0xE2000015), 0xB8) << cirrus;
  }
}

TEST_F(CirrusMem, SavedStateList) {
  build_cirrus(true);
  kv_list_c *root = SIM->get_kavro_root();
  ASSERT_NE(root, nullptr);
  DEV_register_state();
  kv_param_c *list = root->get_by_name("svga_cirrus");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->get_type(), KVT_LIST);
  kv_list_c *l = (kv_list_c *)list;
  EXPECT_NE(l->get_by_name("vga"), nullptr) << "the VGA's list inside";
  EXPECT_NE(l->get_by_name("pci_conf"), nullptr);
  kv_param_c *cr = SIM->get_param("svga_cirrus.crtc.reg.0x27", root);
  ASSERT_NE(cr, nullptr);
  EXPECT_EQ(((kv_param_num_c *)cr)->get64(), 0xB8);
  EXPECT_NE(SIM->get_param("svga_cirrus.control.reg.0x39", root), nullptr);
  EXPECT_NE(SIM->get_param("svga_cirrus.hidden_dac.palette.0x2f", root), nullptr);
  EXPECT_NE(SIM->get_param("svga_cirrus.hw_cursor.size", root), nullptr);
  EXPECT_NE(SIM->get_param("svga_cirrus.bank_limit1", root), nullptr);
}

// Seeded random register programs and accesses: every byte stays inside the
// buffer (the sanitizer build checks).
TEST_F(CirrusMem, RandomProgramsStayInsideMemory) {
  for (bool pci : {true, false}) {
    teardown();
    build_cirrus(pci);
    unlock();
    if (pci) place_bars();
    std::mt19937 rng(pci ? 1234 : 99);
    for (int i = 0; i < 4000; i++) {
      const uint8_t v = (uint8_t)rng();
      switch (rng() % 6) {
        case 0:
          gfx((uint8_t)(rng() % 0x3A), v);
          break;
        case 1:
          seq((uint8_t)(0x07 + rng() % 0x19), v);
          seq(0x06, 0x12);
          break;
        case 2:
          crtc((uint8_t)(rng() % 0x1E), v);
          break;
        case 3:
          poke(0xA0000 + rng() % 0x20000, v);
          (void)phys(0xA0000 + rng() % 0x20000);
          break;
        case 4:
          poke(0xE0000000 + rng() % 0x400000, v);
          (void)phys(0xE2000000 + rng() % 0x1000);
          break;
        default:
          svga->svga_modeupdate();
          svga->svga_update();
          break;
      }
      if (svga->sequencer.reg[0x07] & 0x0E) seq(0x07, 0x01);  // avoid the panic flood
    }
  }
}

}  // namespace
}  // namespace iodevtest
