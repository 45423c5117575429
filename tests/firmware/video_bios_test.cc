// Debian's video BIOS images on the display adapters, run by the project's
// own small system BIOS (tests/guests/vbios_harness.S): the video BIOS's
// initialisation, mode 3, text by teletype and at a set position, checked
// by the text snapshot check against the screen the harness must leave;
// with the Cirrus and the stdvga images also the VBE information and a VBE
// mode set.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kv_test_paths.h"
#include "support/kv_firmware_run.h"
#include "support/kv_test_support.h"

namespace {

using kvtest::firmware_image;
using kvtest::firmware_machine_t;
using kvtest::firmware_run_t;

struct vbios_case_t {
  const char *name;
  const char *harness;    // the harness guest image
  const char *image;      // video BIOS of the firmware package
  const char *extension;  // "vga: extension="
  const char *slot1;      // PCI slot 1, "" for none
  std::vector<std::string> log;  // lines the run must log, in this order
  std::vector<std::string> e9;   // lines the harness must print on port 0xE9
};

void PrintTo(const vbios_case_t &c, std::ostream *os) { *os << c.name; }

const vbios_case_t kCases[] = {
    {"plain_vga_isa_image", "vbios_harness", "vgabios-isavga.bin", "none", "",
     {"No VBE DISPI interface detected, falling back to stdvga", "set VGA mode 3"},
     {}},
    // The display extension answers the identity the BIOS probes: 16 MiB
    // from 4F00, then 640 x 480 x 16 through the linear frame buffer.
    {"pci_vga_stdvga_image", "vbios_harness_vbe", "vgabios-stdvga.bin", "vbe", "pcivga",
     {"[PCIVG] new base address: 0xe0000000", "VBE known Display Interface b0c0",
      "VBE known Display Interface b0c5", "set VGA mode 3", "VBE mode set: 4111",
      "VBE enabling x 640, y 480, bpp 16, 614400 bytes visible"},
     {"4F00: AX=0x004f signature=VESA memory=0x0100\n", "4F02: AX=0x004f\n"}},
    // With the VBE calls: 64 KiB units of display memory from 4F00, then
    // 640 x 480 x 16 through the linear frame buffer (PCI) or banked (ISA).
    {"cirrus_pci", "vbios_harness_vbe", "vgabios-cirrus.bin", "cirrus", "cirrus",
     {"[CLVGA] new pci_memaddr: 0xe0000000", "cirrus init 2", "set VGA mode 3", "VBE mode set: 4111",
      "[CLVGA] switched to 640 x 480 x 16"},
     {"4F00: AX=0x004f signature=VESA memory=0x0040\n", "4F02: AX=0x004f\n"}},
    {"cirrus_isa", "vbios_harness_vbe", "vgabios-cirrus.bin", "cirrus", "",
     {"cirrus init 2", "set VGA mode 3", "VBE mode set: 111", "[CLVGA] switched to 640 x 480 x 16"},
     {"4F00: AX=0x004f signature=VESA memory=0x0020\n", "4F02: AX=0x004f\n"}},
};

// The 25 rows the harness leaves on the text screen.
std::string expected_screen() {
  std::string s = "kavro video BIOS harness\n";
  for (int row = 1; row < 12; row++) s += "\n";
  s += std::string(20, ' ') + "text at row 12, column 20\n";
  for (int row = 13; row < 25; row++) s += "\n";
  return s;
}

struct VideoBios : ::testing::TestWithParam<vbios_case_t> {};

TEST_P(VideoBios, InitialisesTheAdapterAndDrivesTextMode) {
  const vbios_case_t &c = GetParam();
  const std::string dir = kvtest::make_temp_dir(std::string("vbios_") + c.name);
  kvtest::write_file(dir + "/snapchk.txt", expected_screen());
  firmware_machine_t m;
  m.rom = std::string(KV_TEST_GUEST_DIR) + "/" + c.harness + ".bin";
  m.rom_address = "0xf0000";
  m.vgarom = firmware_image(c.image);
  m.vga_extension = c.extension;
  m.slot1 = c.slot1;
  m.extra = "port_e9_hack: enabled=1\ntext_snapshot_check: enabled=1\n";
  // Start and end points the harness never reaches: an untraced run that
  // the harness ends on the shutdown port.
  const firmware_run_t r =
      kvtest::run_firmware(c.name, dir, m, {"--start-address=0xfffff000", "--end-address=0xfffff010"});
  ASSERT_EQ(r.exit_code, 1) << r.describe();
  EXPECT_NE(r.err.find("Shutdown port: shutdown requested"), std::string::npos) << r.describe();
  EXPECT_NE(r.log.find("[BIOS ] Start SeaVGABIOS (version "), std::string::npos) << r.describe();
  EXPECT_NE(r.log.find(">>PASS<< Test Passed."), std::string::npos)
      << "the text screen never matched snapchk.txt\n"
      << r.describe();
  EXPECT_EQ(kvtest::first_out_of_order(r.log, c.log), "") << r.describe();
  EXPECT_EQ(kvtest::first_out_of_order(r.out, c.e9), "") << r.describe();
}

INSTANTIATE_TEST_SUITE_P(Adapters, VideoBios, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<vbios_case_t> &i) { return std::string(i.param.name); });

}  // namespace
