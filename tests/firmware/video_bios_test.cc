// Debian's video BIOS images on the display adapters, run by the project's
// own small system BIOS (tests/guests/vbios_harness.S): the video BIOS's
// initialisation, mode 3, text by teletype and at a set position, checked
// by the text snapshot check against the screen the harness must leave;
// with the Cirrus and the stdvga images also the VBE information and a VBE
// mode set. Then the same images under Debian's system BIOS, which finds
// them in the PCI display function's expansion ROM.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kv_test_paths.h"
#include "support/kv_boot_media.h"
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

// Debian's system BIOS with a PCI display function: it places the
// function's expansion ROM, copies the display BIOS out of it and runs it;
// GRUB then writes through INT 10h, lists the VBE modes, sets one for its
// graphical terminal and boots the multiboot test guest. The state saved
// before the mode set holds GRUB's text in the display memory.
namespace {

struct sysbios_case_t {
  const char *name;
  const char *image;      // video BIOS of the firmware package
  const char *extension;  // "vga: extension="
  const char *slot1;
  const char *prefix;  // the display function's log prefix
  std::vector<std::string> screen;  // lines GRUB's mode list leaves, in order
  std::vector<std::string> mode;    // log lines of GRUB's mode set
};

void PrintTo(const sysbios_case_t &c, std::ostream *os) { *os << c.name; }

const sysbios_case_t kSysCases[] = {
    {"pcivga_stdvga", "vgabios-stdvga.bin", "vbe", "pcivga", "[PCIVG]",
     {"total memory: 16384 KiB", "0x111  640 x  480 x 16 (1280)  Direct color"},
     {"VBE mode set: 4111", "VBE enabling x 640, y 480, bpp 16, 614400 bytes visible"}},
    {"cirrus", "vgabios-cirrus.bin", "cirrus", "cirrus", "[CLVGA]",
     {"total memory: 4096 KiB", "0x111  640 x  480 x 16 (1280)  Direct color"},
     {"VBE mode set: 4111", "[CLVGA] switched to 640 x 480 x 16"}},
};

// The symbol's address in the ELF file, or 0.
unsigned long elf_symbol(const std::string &elf, const std::string &name) {
  const std::string out = kvtest::shell_output("nm " + elf + " | awk '$3 == \"" + name + "\" {print $1}'");
  return out.empty() ? 0 : std::stoul(out, nullptr, 16);
}

// The characters of the text screen at 0xB8000 in a saved display memory:
// plane 0 holds them at its even offsets from 0.
std::string text_screen(const std::string &memory) {
  std::string s;
  for (size_t row = 0; row < 25; row++) {
    for (size_t col = 0; col < 80; col++) {
      const size_t at = 2 * (row * 80 + col);
      s += at < memory.size() && memory[at] >= 0x20 && memory[at] < 0x7F ? memory[at] : ' ';
    }
    s += '\n';
  }
  return s;
}

struct SystemBiosVideo : ::testing::TestWithParam<sysbios_case_t> {};

TEST_P(SystemBiosVideo, RunsTheDisplayBiosFromTheExpansionRom) {
  const sysbios_case_t &c = GetParam();
  const std::string dir = kvtest::make_temp_dir(std::string("sysbios_video_") + c.name);
  kvtest::write_file(dir + "/grub.cfg",
                     "set timeout=0\n"
                     "insmod vbe\n"
                     "videoinfo 640x480x16\n"
                     "echo kavro: text from the boot loader\n"
                     "multiboot (memdisk)/kernel.elf video\n"
                     "outb 0x2f8 0x6d\n"
                     "set gfxmode=640x480x16\n"
                     "terminal_output gfxterm\n"
                     "boot\n");
  kvtest::media_sh("cp " + kvtest::kMbootGuest + " " + dir + "/kernel.elf");
  const std::string core = dir + "/core.img", img = dir + "/grub.img";
  kvtest::media_sh("cd " + dir + " && grub-mkstandalone -O i386-pc -o " + core +
                   " --install-modules='normal multiboot echo vbe videoinfo iorw gfxterm' --modules= --locales="
                   " --fonts= --themes= boot/grub/grub.cfg=grub.cfg kernel.elf=kernel.elf");
  kvtest::media_sh("cat /usr/lib/grub/i386-pc/boot.img " + core + " > " + img + " && truncate -s 1474560 " +
                   img);
  // GRUB runs code at the guest's addresses before it boots it: the state
  // is saved when GRUB writes the start byte to the second serial port,
  // before its mode set; the run ends at the guest's shutdown call.
  const unsigned long end = elf_symbol(kvtest::kMbootGuest, "kv_shutdown");
  ASSERT_NE(0ul, end);

  firmware_machine_t m;
  m.vgarom = firmware_image(c.image);
  m.vga_extension = c.extension;
  m.slot1 = c.slot1;
  m.extra = "floppya: 1_44=" + img + ", status=inserted\nboot: floppy\nport_e9_hack: enabled=1\n";
  char end_arg[64];
  snprintf(end_arg, sizeof(end_arg), "--end-address=0x%lx", end);
  const firmware_run_t r =
      kvtest::run_firmware(c.name, dir, m, {"--start-serial-out=m", end_arg}, 120);
  ASSERT_EQ(0, r.exit_code) << r.describe();
  EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: video\n")) << r.describe();
  // The function's ROM placed by the firmware, then the display BIOS's own
  // lines through the debug port.
  std::vector<std::string> log = {std::string(c.prefix) + " expansion ROM at 0x",
                                  "[BIOS ] Start SeaVGABIOS (version ", "set VGA mode 3"};
  // After the state is saved, GRUB's graphical terminal sets 640 x 480 x 16
  // through the linear frame buffer.
  log.push_back("write current configuration to ");
  log.insert(log.end(), c.mode.begin(), c.mode.end());
  EXPECT_EQ(kvtest::first_out_of_order(r.log, log), "") << r.describe();
  EXPECT_EQ(std::string::npos, r.log.find(">>PANIC<<")) << r.describe();

  const std::string memory = kvtest::shell_output("zcat '" + dir + "/state/vga.memory'");
  std::vector<std::string> lines = {"VBE info:   version: "};
  lines.insert(lines.end(), c.screen.begin(), c.screen.end());
  lines.push_back("kavro: text from the boot loader");
  const std::string screen = text_screen(memory);
  EXPECT_EQ(kvtest::first_out_of_order(screen, lines), "") << screen;
}

INSTANTIATE_TEST_SUITE_P(Adapters, SystemBiosVideo, ::testing::ValuesIn(kSysCases),
                         [](const ::testing::TestParamInfo<sysbios_case_t> &i) { return std::string(i.param.name); });

}  // namespace
