// ROM and RAM images from small synthetic files: placement, the option-ROM
// claims, the checksum and every refusal with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kv_main.h"
#include "support/kv_test_support.h"
#include "tests/memory/mem_fixture.h"

using namespace memtest;

namespace {

// Adds a temporary directory and image files to the memory fixture. The tests load a file, then
// compare guest memory with the bytes read back from disk.
class RomImageTest : public MemFixture {
 protected:
  void SetUp() override {
    MemFixture::SetUp();
    dir = kvtest::make_temp_dir("rom_images");
  }

  // An image of size bytes: a 0x55 0xAA signature, a byte pattern, and a
  // last byte that makes the sum 0 mod 256 unless bad_sum.
  std::string image(const std::string &name, size_t size, bool bad_sum = false,
                    bool signature = true) {
    std::string data(size, 0);
    // The pattern repeats only every 256 bytes, so a piece placed at a slightly wrong offset does
    // not compare equal.
    for (size_t i = 0; i < size; i++) data[i] = (char)(i * 7 + 1);
    if (signature && size >= 2) {
      data[0] = 0x55;
      data[1] = (char)0xAA;
    }
    if (size) {
      // The last byte is left out of the sum and then set to its negative. With a sum of 0x30 it
      // becomes 0xD0 and the total is 0 mod 256; with bad_sum it becomes 0xD1 and the total is 1.
      uint8_t sum = 0;
      for (size_t i = 0; i + 1 < size; i++) sum = (uint8_t)(sum + (uint8_t)data[i]);
      data[size - 1] = (char)(uint8_t)(0 - sum + (bad_sum ? 1 : 0));
    }
    std::string path = dir + "/" + name;
    kvtest::write_file(path, data);
    return path;
  }

  // Splits the read at page boundaries, since a crossing access would be reported in the log. From
  // 0xC0400 the first part is 0xC00 bytes, the next ones 0x1000, and the last is cut to what
  // remains of n.
  std::vector<uint8_t> phys(uint64_t a, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; i += 0x1000 - ((a + i) & 0xFFF)) {
      size_t part = std::min(n - i, (size_t)(0x1000 - ((a + i) & 0xFFF)));
      kv_mem.readPhysicalPage(nullptr, a + i, (unsigned)part, out.data() + i);
    }
    return out;
  }
  std::vector<uint8_t> file_bytes(const std::string &path) {
    std::string s = kvtest::read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  // The ROM areas read 0xFF where no image was loaded, so this is the test for an empty place.
  bool all_ff(uint64_t a, size_t n) {
    for (uint8_t b : phys(a, n))
      if (b != 0xFF) return false;
    return true;
  }

  std::string dir;
};

// Address 0 means the image is placed by its size: 4 GiB minus 0x20000 is 0xFFFE0000. The window
// at 0xE0000 shows the same bytes of the BIOS area, so both reads must match the file.
TEST_F(RomImageTest, BiosWithAddressZeroEndsAt4GiBAndShowsItsTopBelow1MiB) {
  std::string p = image("BIOS-kavro-latest", 0x20000);
  kv_mem.load_ROM(p.c_str(), 0, 0);
  EXPECT_TRUE(log->has("rom at 0xfffe0000/131072 ('" + p + "')")) << log->text();
  std::vector<uint8_t> want = file_bytes(p);
  EXPECT_EQ(phys(0xFFFE0000, 0x20000), want);
  EXPECT_EQ(phys(0xE0000, 0x20000), want);
  EXPECT_TRUE(kv_mem.rom_present[64]);
  EXPECT_FALSE(log->has("checksum"));
  // The reset vector: the last 16 bytes of the BIOS area.
  std::vector<uint8_t> top(want.end() - 16, want.end());
  EXPECT_EQ(phys(0xFFFFFFF0, 16), top);
}

// The sum is wrong on purpose: the file name lacks the prefix that the checked images have, so no
// message may appear. The image fills only the upper half of the 128 KiB window, and entry 64
// stays clear, unlike with the 128 KiB BIOS.
TEST_F(RomImageTest, BiosOf64KiBAt0xF0000LeavesTheE0000SegmentEmpty) {
  std::string p = image("bios64.bin", 0x10000, true);
  kv_mem.load_ROM(p.c_str(), 0xF0000, 0);
  EXPECT_EQ(phys(0xF0000, 0x10000), file_bytes(p));
  EXPECT_TRUE(all_ff(0xE0000, 0x10000));
  EXPECT_FALSE(kv_mem.rom_present[64]);
  EXPECT_FALSE(log->has("checksum")) << "only the product's own BIOS is checked";
}

// The name has an extra suffix, so the checksum test does not need an exact name. A wrong sum
// gives an error line, not a panic, and the image remains at 4 GiB minus 64 KiB.
TEST_F(RomImageTest, OwnBiosWithBadChecksumIsReportedAndLoaded) {
  std::string p = image("BIOS-kavro-latest.bad", 0x10000, true);
  kv_mem.load_ROM(p.c_str(), 0, 0);
  EXPECT_TRUE(log->has("e[MEM0 ] ROM: checksum error in BIOS image: '" + p + "'")) << log->text();
  EXPECT_EQ(phys(0xFFFF0000, 0x10000), file_bytes(p));
}

TEST_F(RomImageTest, DisplayRomClaimsItsPiecesAndAnOverlappingOptionRomIsRefused) {
  std::string vga = image("vga.bin", 36 * 1024);
  kv_mem.load_ROM(vga.c_str(), 0xC0000, 1);
  EXPECT_EQ(phys(0xC0000, 36 * 1024), file_bytes(vga));
  // Each entry stands for 2 KiB from 0xC0000. 36 KiB make 18 pieces, so entries 0 to 17 are
  // claimed.
  for (int i = 0; i < 64; i++) EXPECT_EQ(kv_mem.rom_present[i], i <= 17) << i;
  EXPECT_TRUE(log->has("rom at 0xc0000/36864"));

  std::string opt = image("opt.bin", 0x2000);
  // 0xC8000 is piece 16, and 8 KiB need pieces 16 to 19. The first two belong to the display ROM,
  // which is enough to refuse the whole image.
  kv_mem.load_ROM(opt.c_str(), 0xC8000, 2);
  EXPECT_TRUE(log->has(">>PANIC<< ROM: address space 0xc8000 already in use")) << log->text();
  EXPECT_TRUE(all_ff(0xC9000, 0x1000)) << "the refused image is not loaded";
  std::vector<uint8_t> vga_bytes = file_bytes(vga);
  // The display ROM's last 4 KiB, from file offset 0x8000 on, must be unchanged by the refused
  // load.
  EXPECT_EQ(phys(0xC8000, 0x1000), std::vector<uint8_t>(vga_bytes.begin() + 0x8000, vga_bytes.end()));

  // A free place takes it, also from 0xE0000 up where nothing is claimed.
  kv_mem.load_ROM(opt.c_str(), 0xCA000, 2);
  EXPECT_EQ(phys(0xCA000, 0x2000), file_bytes(opt));
  // 0xCA000 is 0xA000 above the base, which is piece 20; 8 KiB claim 20 to 23 and leave 24 free.
  EXPECT_TRUE(kv_mem.rom_present[20] && kv_mem.rom_present[23] && !kv_mem.rom_present[24]);
  kv_mem.load_ROM(opt.c_str(), 0xE8000, 2);
  EXPECT_EQ(phys(0xE8000, 0x2000), file_bytes(opt));
  EXPECT_EQ(phys(0xFFFE8000, 0x2000), file_bytes(opt)) << "it lives in the BIOS area";
}

// The message is a panic here, yet the bytes are already in place and stay there.
TEST_F(RomImageTest, DisplayRomWithBadChecksumIsReportedAndStaysLoaded) {
  std::string vga = image("vga-bad.bin", 0x8000, true);
  kv_mem.load_ROM(vga.c_str(), 0xC0000, 1);
  EXPECT_TRUE(log->has(">>PANIC<< ROM: checksum error in VGABIOS image: '" + vga + "'"));
  EXPECT_EQ(phys(0xC0000, 0x8000), file_bytes(vga));
}

// Both images have a wrong sum and differ only in the signature, so the signature alone decides
// whether the sum is checked at this address.
TEST_F(RomImageTest, ChecksumSkippedAtE0000WithoutSignature) {
  std::string p = image("e0000.bin", 0x1000, true, false);
  kv_mem.load_ROM(p.c_str(), 0xE0000, 1);
  EXPECT_FALSE(log->has("checksum")) << log->text();
  std::string q = image("e0000-sig.bin", 0x1000, true, true);
  kv_mem.load_ROM(q.c_str(), 0xE0000, 1);
  EXPECT_TRUE(log->has("ROM: checksum error in VGABIOS image"));
}

// Each row is meant to break a single rule. The oversized images are 512 bytes over their limit,
// so they still pass the multiple of 512 test. 64 KiB from 0xE0000 end at 0xEFFFF, from 0xD8000 at
// 0xE7FFF and from 0xF8000 at 0x107FFF.
TEST_F(RomImageTest, RefusedImagesGiveTheirMessageAndLoadNothing) {
  std::string big_bios = image("big-bios", 0x200000 + 512);
  std::string bios_64k = image("bios64", 0x10000);
  std::string opt_1000 = image("opt1000", 1000);
  std::string opt_4k = image("opt4k", 0x1000);
  std::string opt_64k = image("opt64k", 0x10000);
  std::string opt_big = image("optbig", 0x20000 + 512);
  struct {
    const char *name;
    std::string path;
    uint64_t addr;
    uint8_t kind;
    const char *message;
    uint64_t probe;  // must still read 0xFF
  } cases[] = {
      {"BIOS above 2 MiB", big_bios, 0, 0, ">>PANIC<< ROM: ROM image too large", 0xFFFFF000},
      {"BIOS not ending at 0xfffff", bios_64k, 0xE0000, 0, "ROM: System BIOS must end at 0xfffff",
       0xF0000},
      {"option ROM above 128 KiB", opt_big, 0xC0000, 2, "ROM: ROM image too large", 0xC0000},
      {"size not a multiple of 512", opt_1000, 0xC0000, 2,
       "ROM: ROM image size must be multiple of 512 (size = 1000)", 0xC0000},
      {"start off a 2k boundary", opt_4k, 0xC0400, 2, "ROM: ROM image must start at a 2k boundary",
       0xC0400},
      {"below 0xC0000", opt_4k, 0xB8000, 2, "ROM: ROM address space out of range", 0xC0000},
      {"running past 0xDFFFF", opt_64k, 0xD8000, 2, "ROM: ROM address space out of range",
       0xD8000},
      {"running past the BIOS area", opt_64k, 0xF8000, 2, "ROM: ROM address space out of range",
       0xF8000},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Without clearing, a message from an earlier row could satisfy the check for this one.
    log->clear();
    kv_mem.load_ROM(c.path.c_str(), c.addr, c.kind);
    EXPECT_TRUE(log->has(c.message)) << log->text();
    EXPECT_FALSE(log->has("rom at"));
    EXPECT_TRUE(all_ff(c.probe, 0x1000));
  }
  // A refused image must not keep its claim either, or it would block a later image from that
  // place.
  for (int i = 0; i < 64; i++) EXPECT_FALSE(kv_mem.rom_present[i]) << i;
}

TEST_F(RomImageTest, MissingAndUndefinedImagesAreReportedByKind) {
  std::string missing = dir + "/no-such-rom";
  struct {
    uint8_t kind;
    const char *path;
    std::string want;
  } cases[] = {
      {0, "", ">>PANIC<< ROM: System BIOS image undefined"},
      {1, "", ">>PANIC<< ROM: VGA BIOS image undefined"},
      {2, "", ">>PANIC<< ROM: Optional ROM image undefined"},
      {0, missing.c_str(), "p[MEM0 ] >>PANIC<< ROM: couldn't open ROM image file '" + missing + "'."},
      {1, missing.c_str(), "p[MEM0 ] >>PANIC<< ROM: couldn't open ROM image file '" + missing + "'."},
      // An option ROM that cannot be opened stops the start as the others do.
      {2, missing.c_str(), "p[MEM0 ] >>PANIC<< ROM: couldn't open ROM image file '" + missing + "'."},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.want);
    log->clear();
    // The counter keeps growing over the rows, so each row compares with its own starting value.
    // An empty path adds nothing, because no file was tried; a missing file adds one.
    const unsigned unopened = kv_unopened_images();
    kv_mem.load_ROM(c.path, 0xC0000, c.kind);
    EXPECT_TRUE(log->has(c.want)) << log->text();
    EXPECT_EQ(unopened + (c.path[0] ? 1 : 0), kv_unopened_images()) << "counted as an image not opened";
  }
  EXPECT_TRUE(all_ff(0xC0000, 0x1000));
}

TEST_F(RomImageTest, RamImageFillsGuestMiBsAndStopsAtTheEndOfRam) {
  std::string p = image("ram.bin", 3 * MiB, false, false);
  kv_mem.load_RAM(p.c_str(), 0x100000, 2);
  EXPECT_TRUE(log->has("ram at 0x100000/3145728 ('" + p + "')"));
  EXPECT_EQ(phys(0x100000, 3 * MiB), file_bytes(p));
  for (int mib = 1; mib <= 3; mib++) EXPECT_NE(kv_mem.blocks[mib], nullptr);
  // Only the MiBs the image covers take a host block.
  EXPECT_EQ(kv_mem.blocks[4], nullptr);

  // 3 MiB from 30 MiB would run 1 MiB past the 32 MiB of RAM.
  log->clear();
  kv_mem.load_RAM(p.c_str(), 30 * MiB, 2);
  EXPECT_TRUE(log->has("RAM: image '" + p + "' reaches beyond guest RAM")) << log->text();
  std::vector<uint8_t> bytes = file_bytes(p);
  // Unlike a refused ROM, an image that is too long is loaded as far as RAM goes: its first 2 MiB
  // are there.
  EXPECT_EQ(phys(30 * MiB, 2 * MiB), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2 * MiB));

  log->clear();
  kv_mem.load_RAM("", 0, 2);
  EXPECT_TRUE(log->has(">>PANIC<< RAM: Optional RAM image undefined"));
  std::string missing = dir + "/no-such-ram";
  kv_mem.load_RAM(missing.c_str(), 0, 2);
  EXPECT_TRUE(log->has(">>PANIC<< RAM: couldn't open RAM image file '" + missing + "'."));
}

TEST_F(RomImageTest, RamImageBypassesHandlersAndTheCodeWriteNotice) {
  // Entry 0x200 is the page of 0x200000. With all bits set, a write that went through the notice
  // would be recorded whatever its length.
  machine.stamps[0x200] = 0xFFFFFFFF;
  bool called = false;
  // The lambda captures nothing so that it can convert to a plain callback; the flag travels
  // through param. It serves for reads and writes alike.
  auto handler = [](kv_phy_address, unsigned, void *, void *param) {
    *(bool *)param = true;
    return true;
  };
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(&called, handler, handler, 0x200000, 0x200FFF));
  std::string p = image("small.bin", 0x1000, false, false);
  kv_mem.load_RAM(p.c_str(), 0x200000, 2);
  EXPECT_FALSE(called);
  EXPECT_TRUE(machine.smc.empty());
  // Compared through the RAM pointer, because phys() would read through the handler and not see
  // the RAM.
  EXPECT_EQ(0, memcmp(kv_mem.ram_ptr(0x200000), file_bytes(p).data(), 0x1000));
}

}  // namespace
