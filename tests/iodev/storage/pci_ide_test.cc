// The PIIX3 IDE function through configuration cycles on 0xCF8/0xCFC and its
// bus-master engine with descriptor tables in guest RAM: configuration
// rules, the register block, READ and WRITE DMA over page-crossing regions
// compared with the image, byte count 0, timing, refusals, hostile tables,
// and a save and restore in the middle of a transfer.
#include <gtest/gtest.h>

#include "ata_fixture.h"
#include "iodev/pci_fixture.h"

namespace {

using namespace atatest;
using pcitest::cfg_read;
using pcitest::cfg_write;

const unsigned IDE = 0x09;  // device 1, function 1
const uint16_t BM = 0xC000;
const geometry_t small = {20, 16, 63};

struct prd_t {
  uint32_t addr;
  uint32_t bytes;  // 65536 is written as 0
};

class PciIde : public AtaMachine {
 protected:
  void start_ide() {
    image = disk(0, 0, small);
    start(true);
    ASSERT_NE(nullptr, thePciIdeController);
    cfg_write(IDE, 0x20, BM, 4);
    cfg_write(IDE, 0x04, 0x05, 1);
  }
  // The descriptor table at table, the last entry with EOT.
  void put_prds(uint32_t table, const std::vector<prd_t> &prds) {
    for (size_t i = 0; i < prds.size(); i++) {
      uint32_t w[2] = {prds[i].addr, (prds[i].bytes & 0xFFFF) |
                                         (i + 1 == prds.size() ? 0x80000000u : 0)};
      kv_mem.writePhysicalPage(nullptr, table + 8 * i, 4, &w[0]);
      kv_mem.writePhysicalPage(nullptr, table + 8 * i + 4, 4, &w[1]);
    }
    outb(BM + 4, 0);
    kv_devices.outp(BM + 4, table, 4);
  }
  // Starts READ (to memory) or WRITE DMA of count sectors at lba.
  void start_dma(bool read, uint32_t lba, uint8_t count) {
    lba28(0, 0, lba, count);
    outb(0x1F7, read ? 0xC8 : 0xCA);
    outb(BM, read ? 0x09 : 0x01);
  }
  std::string guest(uint32_t addr, uint32_t n) {
    std::string s(n, '\0');
    for (uint32_t i = 0; i < n; i++) s[i] = (char)pcitest::mem_byte(addr + i);
    return s;
  }
  void fill_guest(uint32_t addr, uint32_t n, uint8_t v) {
    for (uint32_t i = 0; i < n; i++) pcitest::mem_put(addr + i, v);
  }
  std::string stamps(uint64_t lba, unsigned n) {
    std::string s;
    uint8_t b[512];
    for (unsigned i = 0; i < n; i++) {
      stamp_sector(b, lba + i);
      s.append((const char *)b, 512);
    }
    return s;
  }
  uint8_t bm_status() { return inb(BM + 2); }
  uint8_t ata_status() { return inb(0x3F6) & ~0x02; }

  std::string image;
};

TEST_F(PciIde, ConfigurationSpaceAndWriteRules) {
  start_ide();
  EXPECT_EQ(0x70108086u, cfg_read(IDE, 0x00, 4));
  EXPECT_EQ(0x01018000u, cfg_read(IDE, 0x08, 4) & 0xFFFFFF00u);
  EXPECT_EQ(0x0280u, cfg_read(IDE, 0x06, 2));
  EXPECT_EQ(0x80008000u, cfg_read(IDE, 0x40, 4));
  EXPECT_EQ(0u, cfg_read(IDE, 0x44, 1));
  // Command byte: only I/O space and bus master; bytes 5-6 refused.
  cfg_write(IDE, 0x04, 0xFFFFFFFF, 4);
  EXPECT_EQ(0xFF800005u, cfg_read(IDE, 0x04, 4)) << "byte 7 is stored";
  // BAR0-3 and 0x24-0x3F are refused, the vendor bytes are stored.
  cfg_write(IDE, 0x10, 0x1234, 4);
  cfg_write(IDE, 0x3C, 0x0E, 1);
  thePciIdeController->pci_write_handler(0x00, 0xBEEF, 2);  // the bridge refuses it
  EXPECT_EQ(0u, cfg_read(IDE, 0x10, 4));
  EXPECT_EQ(0u, cfg_read(IDE, 0x3C, 1));
  EXPECT_EQ(0xBEEFu, cfg_read(IDE, 0x00, 2));
  // A size probe of BAR4 moves nothing.
  cfg_write(IDE, 0x20, 0xFFFFFFFF, 4);
  EXPECT_EQ(0xFFFFFFF1u, cfg_read(IDE, 0x20, 4));
  EXPECT_EQ(BM, thePciIdeController->s.bmdma_addr);
  cfg_write(IDE, 0x20, 0xD000, 4);
  EXPECT_EQ(0xD001u, cfg_read(IDE, 0x20, 4));
  EXPECT_TRUE(log->has("new BM-DMA address: 0xd000"));
  EXPECT_EQ(0xFF, inb(BM + 2)) << "the old ports are free";
}

TEST_F(PciIde, ResetLeavesTheTimingOfADisabledChannel) {
  set_bool("ata.0.resources.enabled", false);
  disk(1, 0, small);
  start(true);
  EXPECT_EQ(0x80000000u, cfg_read(IDE, 0x40, 4));
}

TEST_F(PciIde, RegisterBlock) {
  start_ide();
  kv_bmdma_t &b = thePciIdeController->s.bmdma[0];
  b.status = 0x07;
  outb(BM + 2, 0x06);
  EXPECT_EQ(0x01, bm_status()) << "write one to clear, active kept";
  outb(BM + 2, 0x61);
  EXPECT_EQ(0x61, bm_status());
  b.status = 0x60;
  outb(BM + 2, 0x01);
  EXPECT_EQ(0x00, bm_status()) << "the active bit is not written";
  kv_devices.outp(BM + 4, 0x12345677, 4);
  EXPECT_EQ(0x12345674u, kv_devices.inp(BM + 4, 4));
  kv_devices.outp(BM + 12, 0x2000, 4);
  EXPECT_EQ(0x2000u, kv_devices.inp(BM + 12, 4));
  EXPECT_EQ(0x12345674u, kv_devices.inp(BM + 4, 4)) << "channels apart";
  EXPECT_EQ(0xFFFFu, kv_devices.inp(BM + 4, 2)) << "the pointer is dword-wide only";
}

TEST_F(PciIde, ReadDmaOfOneSectorAfter1000Microseconds) {
  start_ide();
  put_prds(0x1000, {{0x20000, 512}});
  start_dma(true, 33, 1);
  kv_pc_system.tickn(990);
  EXPECT_EQ(0x01, bm_status() & 0x07);
  EXPECT_EQ(0, line(14));
  kv_pc_system.tickn(20);
  EXPECT_EQ(0x04, bm_status());
  EXPECT_EQ(1, line(14));
  EXPECT_EQ(0x50, ata_status());
  EXPECT_EQ(stamps(33, 1), guest(0x20000, 512));
  EXPECT_EQ(0x09, inb(BM)) << "the start bit stays until the guest clears it";
}

TEST_F(PciIde, PageCrossingRegionsBothWays) {
  start_ide();
  // 8 sectors into regions of 768 + 256 + 1000 + 2072 bytes, the first two
  // crossing 4 KiB pages.
  std::vector<prd_t> prds = {{0x30E00, 768}, {0x31F80, 256}, {0x40008, 1000}, {0x50000, 2072}};
  put_prds(0x2000, prds);
  start_dma(true, 100, 8);
  kv_pc_system.tickn(100000);
  EXPECT_EQ(0x04, bm_status());
  std::string got;
  for (auto &p : prds) got += guest(p.addr, p.bytes);
  EXPECT_EQ(stamps(100, 8), got);
  // The same regions, changed, written back to sectors 200-207.
  for (auto &p : prds)
    for (uint32_t i = 0; i < p.bytes; i++) pcitest::mem_put(p.addr + i, (uint8_t)(i * 7 + p.bytes));
  std::string want;
  for (auto &p : prds) want += guest(p.addr, p.bytes);
  inb(0x1F7);
  outb(BM + 2, 0x06);
  outb(BM, 0x00);
  put_prds(0x2000, prds);
  start_dma(false, 200, 8);
  kv_pc_system.tickn(100000);
  EXPECT_EQ(0x04, bm_status());
  EXPECT_EQ(0x50, ata_status());
  EXPECT_EQ(want, file_bytes(image, 200 * 512, 4096));
  EXPECT_EQ(stamps(208, 1), file_bytes(image, 208 * 512, 512));
}

TEST_F(PciIde, DmaFollowsTheShadowRamSettings) {
  start_ide();
  ASSERT_TRUE(kv_mem.pci_enabled);
  // One transfer of n sectors at lba through one region at 0xEBF00.
  auto dma = [&](bool read, uint32_t lba, uint8_t n) {
    inb(0x1F7);
    outb(BM + 2, 0x06);
    outb(BM, 0x00);
    put_prds(0x1000, {{0xEBF00, 512u * n}});
    start_dma(read, lba, n);
    kv_pc_system.tickn(100000);
    EXPECT_EQ(0x04, bm_status());
  };
  // 0xE8000-0xEFFFF writable RAM: a READ DMA lands there, across the page,
  // and a WRITE DMA reads it back from there.
  cfg_write(0x00, 0x5F, 0x33, 1);
  dma(true, 40, 2);
  EXPECT_EQ(stamps(40, 2), guest(0xEBF00, 1024));
  dma(false, 300, 2);
  EXPECT_EQ(stamps(40, 2), file_bytes(image, 300 * 512, 1024));
  // Write-protected: the data is dropped.
  cfg_write(0x00, 0x5F, 0x11, 1);
  dma(true, 60, 1);
  EXPECT_EQ(stamps(40, 1), guest(0xEBF00, 512));
}

TEST_F(PciIde, ByteCountZeroMoves65536AndDelaysTheNextStep) {
  start_ide();
  put_prds(0x1000, {{0x100000, 512}, {0x200000, 0}});
  start_dma(true, 1000, 129);
  kv_pc_system.tickn(1001);
  EXPECT_EQ(stamps(1000, 1), guest(0x100000, 512));
  EXPECT_EQ(0x01, bm_status()) << "second region still waiting";
  kv_pc_system.tickn(4100);
  EXPECT_EQ(0x01, bm_status());
  kv_pc_system.tickn(20);
  EXPECT_EQ(0x04, bm_status());
  EXPECT_EQ(stamps(1001, 128), guest(0x200000, 65536));
}

TEST_F(PciIde, StartAndStop) {
  start_ide();
  put_prds(0x1000, {{0x20000, 512}, {0x21000, 512}});
  start_dma(true, 0, 2);
  kv_pc_system.tickn(1001);
  kv_bmdma_t &b = thePciIdeController->s.bmdma[0];
  uint32_t prd = b.prd_current;
  outb(BM, 0x09);  // again while running: no restart
  EXPECT_EQ(prd, b.prd_current);
  outb(BM, 0x08);  // stop
  EXPECT_EQ(0x00, bm_status() & 0x01);
  kv_pc_system.tickn(10000);
  EXPECT_EQ(0x00, bm_status()) << "stopped without an interrupt";
  EXPECT_EQ(0, line(14));
  EXPECT_EQ(std::string(512, '\0'), guest(0x21000, 512));
}

TEST_F(PciIde, TablesThatDoNotFitTheCommandFail) {
  start_ide();
  struct {
    const char *name;
    bool read;
    uint8_t sectors;
    std::vector<prd_t> prds;
  } cases[] = {
      {"read table longer than the command", true, 1, {{0x20000, 1024}}},
      {"write table longer than the command", false, 1, {{0x20000, 1024}}},
      {"read table shorter than the command", true, 2, {{0x20000, 512}}},
      {"write table shorter than the command", false, 2, {{0x20000, 512}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = file_bytes(image, 0, 4 * 512);
    outb(BM, 0x00);
    outb(BM + 2, 0x06);
    inb(0x1F7);
    put_prds(0x1000, c.prds);
    start_dma(c.read, 1, c.sectors);
    kv_pc_system.tickn(10000);
    EXPECT_EQ(0x51, ata_status()) << "the command ended with an error";
    EXPECT_EQ(0x04, inb(0x1F1));
    EXPECT_EQ(1, line(14));
    EXPECT_EQ(0, bm_status() & 0x01);
    if (!c.read) {
      // Only the command's sectors were written.
      EXPECT_EQ(before.substr(2 * 512), file_bytes(image, 2 * 512, 2 * 512));
    }
  }
}

TEST_F(PciIde, HostileTablesTouchNothingOutsideRam) {
  start_ide();
  // Regions in ROM, past RAM and in the legacy VGA window, and a table
  // past RAM: nothing crashes, the transfer ends.
  put_prds(0x1000, {{0xF0000, 512}, {0x7FFFF000, 512}, {0xA0000, 512}, {0x20000, 512}});
  start_dma(true, 0, 4);
  kv_pc_system.tickn(100000);
  EXPECT_EQ(0x04, bm_status());
  EXPECT_EQ(stamps(3, 1), guest(0x20000, 512));
  outb(BM, 0x00);
  outb(BM + 2, 0x06);
  inb(0x1F7);
  kv_devices.outp(BM + 4, 0x7FFFFFF0, 4);
  start_dma(true, 0, 1);
  kv_pc_system.tickn(100000);
  EXPECT_EQ(0x06, bm_status() & 0x07);
  // A DMA start after that aborted command is refused by the drive.
  outb(BM, 0x00);
  outb(BM + 2, 0x06);
  inb(0x1F7);
  put_prds(0x1000, {{0x20000, 512}});
  outb(BM, 0x09);
  kv_pc_system.tickn(2000);
  EXPECT_EQ(0x06, bm_status());
  EXPECT_TRUE(log->has("DMA read not active"));
}

TEST_F(PciIde, SaveAndRestoreMidTransfer) {
  start_ide();
  put_prds(0x1000, {{0x20000, 1024}, {0x30000, 1024}});
  start_dma(true, 50, 4);
  kv_pc_system.tickn(1001);
  ASSERT_EQ(stamps(50, 2), guest(0x20000, 1024));
  ASSERT_EQ(0x01, bm_status());
  kv_pc_system.register_state();
  DEV_register_state();
  ASSERT_NE(nullptr, SIM->get_param("kavro.pci_ide.0.buffer_top"));
  std::string folder = dir + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  kv_pc_system.tickn(10000);
  ASSERT_EQ(0x04, bm_status());
  fill_guest(0x30000, 1024, 0);
  inb(0x1F7);
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  EXPECT_EQ(0x01, bm_status());
  kv_pc_system.tickn(10000);
  EXPECT_EQ(0x04, bm_status());
  EXPECT_EQ(stamps(52, 2), guest(0x30000, 1024));
  EXPECT_EQ(0x50, ata_status());
}

}  // namespace
