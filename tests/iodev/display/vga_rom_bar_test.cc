// The expansion ROM of both PCI display functions (register 0x30): the size
// probe from the image, the enable bit and the memory space, read-only
// contents at the placed address, a move, the reset, the restore, and a
// function without an image or with one that cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cirrus_fixture.h"
#include "iodev/display/pcivga.h"
#include "support/kv_test_support.h"

namespace iodevtest {
namespace {

struct rom_case_t {
  const char *name;
  const char *slot;       // PCI slot 1
  const char *extension;  // display.vga_extension
};

void PrintTo(const rom_case_t &c, std::ostream *os) { *os << c.name; }

const rom_case_t kFunctions[] = {{"pcivga", "pcivga", "vbe"}, {"cirrus", "cirrus", "cirrus"}};

class RomBar : public CirrusMachine, public ::testing::WithParamInterface<rom_case_t> {
 protected:
  // An image of `size` bytes with a recognisable pattern; "" for none.
  void start(size_t size, const std::string &path_override = "") {
    std::string path = path_override;
    if (size) {
      path = kvtest::make_temp_dir("rom_bar") + "/rom.bin";
      image.resize(size);
      for (size_t i = 0; i < size; i++) image[i] = (char)(i * 7 + 3);
      image[0] = 0x55;
      image[1] = (char)0xAA;
      kvtest::write_file(path, image);
    }
    SIM->get_param_string("memory.standard.vgarom.path")->set(path.c_str());
    SIM->get_param_string("display.vga_extension")->set(GetParam().extension);
    SIM->get_param_string("pci.slot.1")->set(GetParam().slot);
    build_vga();
    DEV_reset_devices(KV_RESET_HARDWARE);
  }
  kv_pci_rom_c &rom() {
    return thePciVgaAdapter ? thePciVgaAdapter->rom : theSvga->pci_rom;
  }
  uint8_t *conf() { return thePciVgaAdapter ? thePciVgaAdapter->s.pci_conf : theSvga->pci_conf; }
  std::string read_range(kv_phy_address a, size_t n) {
    std::string s(n, '\0');
    kv_mem.readPhysicalPage(nullptr, a, (unsigned)n, &s[0]);
    return s;
  }
  std::string image;
};

TEST_P(RomBar, SizedFromTheImageAndDecodedWhileEnabled) {
  start(39936);  // the packaged display BIOS images are of this order
  EXPECT_EQ(65536u, rom().size());
  EXPECT_EQ(0u, cfg_read(0x30, 4)) << "off after reset";
  // The size probe: address bits from 16 up, the enable bit.
  cfg_write(0x30, 0xFFFFFFFE, 4);
  EXPECT_EQ(0xFFFF0000u, cfg_read(0x30, 4));
  cfg_write(0x30, 0xFFFFFFFF, 4);
  EXPECT_EQ(0xFFFF0001u, cfg_read(0x30, 4));
  EXPECT_EQ(0u, rom().address()) << "all ones is the probe, not a place";
  cfg_write(0x30, 0, 4);

  // Placed but not enabled: nothing decodes there.
  const kv_phy_address base = 0xFEB00000;
  cfg_write(0x30, (uint32_t)base, 4);
  EXPECT_EQ((uint32_t)base, cfg_read(0x30, 4));
  EXPECT_EQ(0u, rom().address());
  EXPECT_NE(image.substr(0, 64), read_range(base, 64));

  // Enabled: the image, then 0xFF up to the decoded size, read-only.
  log->clear();
  cfg_write(0x30, (uint32_t)base | 1, 4);
  EXPECT_TRUE(log->has("expansion ROM at 0xfeb00000")) << log->text();
  EXPECT_EQ(base, rom().address());
  EXPECT_EQ(image, read_range(base, image.size()));
  EXPECT_EQ(std::string(16, '\xFF'), read_range(base + image.size(), 16));
  EXPECT_EQ(0xFF, phys(base + 0xFFFF));
  poke(base + 4, 0x00);
  EXPECT_EQ(image[4], (char)phys(base + 4)) << "the contents are read-only";
  // A byte write of the address part moves it; the low bits stay clear.
  cfg_write(0x32, 0xFA, 1);
  EXPECT_EQ(0xFEFA0001u, cfg_read(0x30, 4));
  EXPECT_EQ(image.substr(0, 32), read_range(0xFEFA0000, 32));
  EXPECT_NE(image.substr(0, 32), read_range(base, 32)) << "the old place reaches nothing";
  // A 16-bit write at 0x30 clears the enable bit.
  cfg_write(0x30, 0x0000, 2);
  EXPECT_EQ(0u, rom().address());
  EXPECT_EQ(0xFEFA0000u, cfg_read(0x30, 4));
  EXPECT_NE(image.substr(0, 32), read_range(0xFEFA0000, 32));
}

TEST_P(RomBar, ResetTurnsItOffAndARestoreMapsItAgain) {
  start(2048);
  EXPECT_EQ(2048u, rom().size());
  cfg_write(0x30, 0xFFFFFFFF, 4);
  EXPECT_EQ(0xFFFFF801u, cfg_read(0x30, 4)) << "2 KiB is the smallest ROM";
  cfg_write(0x30, 0xFEB40001, 4);
  EXPECT_EQ(image, read_range(0xFEB40000, 2048));
  uint8_t saved[256];
  memcpy(saved, conf(), sizeof(saved));
  DEV_reset_devices(KV_RESET_HARDWARE);
  EXPECT_EQ(0u, cfg_read(0x30, 4));
  EXPECT_NE(image.substr(0, 32), read_range(0xFEB40000, 32));
  // A restore brings back the saved register and the decoding with it.
  memcpy(conf(), saved, sizeof(saved));
  DEV_after_restore_state();
  EXPECT_EQ(0xFEB40000u, rom().address());
  EXPECT_EQ(image, read_range(0xFEB40000, 2048));
}

TEST_P(RomBar, NoImageNoRom) {
  struct {
    const char *why;
    std::string path;
  } const cases[] = {{"none configured", ""}, {"missing file", "/nonexistent/vgabios.bin"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    start(0, c.path);
    EXPECT_EQ(0u, rom().size());
    cfg_write(0x30, 0xFFFFFFFF, 4);
    EXPECT_EQ(0u, cfg_read(0x30, 4)) << "a function without a ROM";
    EXPECT_EQ(0u, rom().address());
    if (!c.path.empty()) {
      EXPECT_TRUE(log->has("expansion ROM: cannot open '/nonexistent/vgabios.bin'"));
    }
    teardown();
  }
}

INSTANTIATE_TEST_SUITE_P(Functions, RomBar, ::testing::ValuesIn(kFunctions),
                         [](const ::testing::TestParamInfo<rom_case_t> &i) { return std::string(i.param.name); });

// The Cirrus function decodes its ROM only while the command register's
// memory space is on.
class CirrusRom : public RomBar {};

TEST_P(CirrusRom, FollowsTheMemorySpaceBit) {
  start(4096);
  cfg_write(0x30, 0xFEB00001, 4);
  EXPECT_EQ(image.substr(0, 16), read_range(0xFEB00000, 16));
  cfg_write(0x04, 0x0001, 2);
  EXPECT_EQ(0u, rom().address());
  EXPECT_NE(image.substr(0, 16), read_range(0xFEB00000, 16));
  cfg_write(0x04, 0x0003, 2);
  EXPECT_EQ(image.substr(0, 16), read_range(0xFEB00000, 16));
}

INSTANTIATE_TEST_SUITE_P(Cirrus, CirrusRom, ::testing::Values(kFunctions[1]),
                         [](const ::testing::TestParamInfo<rom_case_t> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace iodevtest
