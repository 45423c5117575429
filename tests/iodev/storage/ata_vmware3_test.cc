// A VMware 3 disk larger than 4 GiB behind the ATA disk: sectors past 4 GiB
// written and read back through 48-bit commands, and the file then read by
// the host's disk-image tool (qemu-img, a file tool here) as a raw disk.
#include <gtest/gtest.h>

#include "ata_fixture.h"

namespace {

using namespace atatest;

class AtaVmware3 : public AtaMachine {};

// A VMware 3 file of `sectors` with no grain written: the header, and the
// first-level table (all zeros) at sector 4; grains of 16 sectors.
bool write_empty_cowd(const std::string &p, uint32_t sectors) {
  const uint32_t grain = 16;
  const uint32_t flb_count = (uint32_t)(((uint64_t)sectors * 512 + (1u << 25) - 1) >> 25);
  const uint32_t next = 4 + (flb_count * 4 + 511) / 512;
  uint32_t h[512] = {};
  memcpy(h, "COWD", 4);
  const uint32_t fields[] = {3, 0, sectors, grain, 4, flb_count, next, sectors / 1008, 16, 63};
  memcpy(&h[1], fields, sizeof(fields));
  const uint32_t chain[] = {0, 1, sectors / 1008, 16, 63, sectors};
  memcpy(&h[1648 / 4], chain, sizeof(chain));
  h[1680 / 4] = 2;
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = pwrite(fd, h, sizeof(h), 0) == (ssize_t)sizeof(h) &&
            ftruncate(fd, (off_t)next * 512) == 0;
  ::close(fd);
  return ok;
}

TEST_F(AtaVmware3, SectorsPastFourGigabytesReachTheirGrains) {
  // 12483 cylinders of 16 heads and 63 sectors: about 6 GiB, all unwritten.
  const geometry_t g = {12483, 16, 63};
  const uint64_t sectors = (uint64_t)g.cyl * g.heads * g.spt;
  const std::string cowd = dir + "/big.vmdk";
  ASSERT_TRUE(write_empty_cowd(cowd, (uint32_t)sectors));
  attach(0, 0, cowd, g, KV_HDIMAGE_MODE_VMWARE3);
  start();

  // Past 4 GiB: the first sector there, one inside a later grain, one
  // crossing two grains, and the last sector; one below 4 GiB for contrast.
  const uint64_t four_gib = (1ull << 32) / 512;
  const struct {
    uint64_t lba;
    uint16_t count;
  } spots[] = {{four_gib, 1}, {four_gib + 40001, 3}, {four_gib + 65536 * 30 + 14, 4},
               {sectors - 1, 1}, {123456, 2}};
  for (auto &s : spots) {
    SCOPED_TRACE(s.lba);
    lba48(0, 0, s.lba, s.count);
    outb(0x1F7, 0x34);
    for (uint16_t i = 0; i < s.count; i++) {
      ASSERT_TRUE(inb(0x3F6) & 0x08) << "no data request for sector " << i;
      uint8_t b[512];
      stamp_sector(b, s.lba + i);
      write_sector(0, b);
      inb(0x1F7);
    }
    EXPECT_EQ(0x50, inb(0x3F6) & ~0x02);
  }
  for (auto &s : spots) {
    SCOPED_TRACE(s.lba);
    lba48(0, 0, s.lba, s.count);
    outb(0x1F7, 0x24);
    for (uint16_t i = 0; i < s.count; i++) {
      ASSERT_TRUE(inb(0x3F6) & 0x08);
      uint8_t b[512];
      read_sector(0, b);
      EXPECT_TRUE(is_stamp(b, s.lba + i)) << "sector " << s.lba + i;
    }
  }
  // A never-written grain past 4 GiB reads as zeros.
  lba48(0, 0, four_gib + 3000000, 1);
  outb(0x1F7, 0x24);
  ASSERT_TRUE(inb(0x3F6) & 0x08);
  uint8_t b[512], zeros[512] = {};
  read_sector(0, b);
  EXPECT_EQ(0, memcmp(b, zeros, 512));

  // The grains written stay in the file's own range (no table index ran off
  // its table), and the tool reads the same sectors from the file.
  teardown();
  struct stat st;
  ASSERT_EQ(0, stat(cowd.c_str(), &st));
  EXPECT_LT((int64_t)st.st_size, 16 * 1024 * 1024);
  kvtest::write_file(dir + "/desc.vmdk",
                     "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                     "createType=\"vmfsSparse\"\n\nRW " +
                         std::to_string(sectors) + " VMFSSPARSE \"big.vmdk\"\n");
  int rc = -1;
  std::string out = kvtest::shell_output("qemu-img convert -f vmdk -O raw '" + dir +
                                             "/desc.vmdk' '" + dir + "/out.raw' 2>&1",
                                         &rc);
  ASSERT_EQ(0, rc) << out;
  // qemu-img 7.2 lists a descriptor's first extent twice; its view then
  // starts with one more copy of the disk.
  uint64_t skip = 0;
  ASSERT_EQ(0, stat((dir + "/out.raw").c_str(), &st));
  if ((uint64_t)st.st_size == 2 * sectors * 512) skip = sectors * 512;
  ASSERT_EQ(sectors * 512 + skip, (uint64_t)st.st_size);
  for (auto &s : spots)
    for (uint16_t i = 0; i < s.count; i++) {
      std::string got = file_bytes(dir + "/out.raw", skip + (s.lba + i) * 512, 512);
      ASSERT_EQ(512u, got.size());
      EXPECT_TRUE(is_stamp((const uint8_t *)got.data(), s.lba + i)) << "tool, sector " << s.lba + i;
    }
  EXPECT_EQ(std::string(512, '\0'), file_bytes(dir + "/out.raw", skip + (four_gib + 3000000) * 512, 512));
}

}  // namespace
