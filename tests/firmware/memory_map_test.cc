// The memory map a guest booted through Debian's system BIOS gets: GRUB
// asks the firmware (INT 15h E820), which sized RAM from the CMOS bytes the
// machine wrote, and hands the map to the multiboot test guest, which prints
// it on port 0xE9. RAM below 4 GiB ends at the PCI window however large the
// guest is. The machine gives the RAM above 4 GiB in the CMOS bytes
// 0x5B-0x5D, but this firmware reads them only after it has found a
// paravirtual configuration interface on ports 0x510/0x511, which a PC does
// not have: its map, and so GRUB's, lists no RAM above 4 GiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_boot_media.h"
#include "support/kv_firmware_run.h"
#include "support/kv_test_support.h"

namespace {

std::string sh(const std::string &cmd) { return kvtest::media_sh(cmd); }

// A GRUB floppy with the guest in its memory disk.
std::string grub_floppy(const std::string &dir) {
  kvtest::write_file(dir + "/grub.cfg",
                     "set timeout=0\n"
                     "multiboot (memdisk)/kernel.elf grub mmap\n"
                     "boot\n");
  sh("cp " + kvtest::kMbootGuest + " " + dir + "/kernel.elf");
  const std::string core = dir + "/core.img", img = dir + "/grub.img";
  sh("cd " + dir + " && grub-mkstandalone -O i386-pc -o " + core +
     " --install-modules='normal multiboot' --modules= --locales= --fonts= --themes="
     " boot/grub/grub.cfg=grub.cfg kernel.elf=kernel.elf");
  sh("cat /usr/lib/grub/i386-pc/boot.img " + core + " > " + img + " && truncate -s 1474560 " + img);
  return img;
}

struct ram_t {
  uint64_t base, length;
};

// The usable ("type 1") ranges of the guest's "mboot mmap:" lines.
std::vector<ram_t> usable(const std::string &out) {
  std::vector<ram_t> v;
  const std::string tag = "mboot mmap: ";
  for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
    unsigned long long base = 0, length = 0;
    unsigned type = 0;
    if (sscanf(out.c_str() + at + tag.size(), "%llx %llx %u", &base, &length, &type) == 3 && type == 1)
      v.push_back({base, length});
  }
  return v;
}

TEST(FirmwareMemoryMap, RamBelow4GiBEndsAtThePciWindow) {
  struct {
    unsigned guest_mib;
    uint64_t low_end;  // end of the firmware's RAM above 1 MiB
  } const cases[] = {{64, 64ull << 20}, {2048, 2048ull << 20}, {4608, 0xE0000000ull}, {6144, 0xE0000000ull}};
  const std::string dir = kvtest::make_temp_dir("memory_map");
  const std::string img = grub_floppy(dir);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.guest_mib);
    kvtest::firmware_machine_t m;
    m.rom = kvtest::firmware_image("bios.bin");
    // Guest RAM is taken on first touch: a small host size serves the boot.
    m.extra = "memory: guest=" + std::to_string(c.guest_mib) + ", host=64\n"
              "floppya: 1_44=" + img + ", status=inserted\nboot: floppy\nport_e9_hack: enabled=1\n";
    const kvtest::firmware_run_t r =
        kvtest::run_firmware("memory map " + std::to_string(c.guest_mib), dir, m, kvtest::kUntracedRun, 120);
    ASSERT_EQ(1, r.exit_code) << r.describe();
    ASSERT_NE(std::string::npos, r.out.find("mboot cmdline: grub mmap\n")) << r.describe();
    EXPECT_EQ(std::string::npos, r.log.find("all available memory is already allocated")) << r.describe();
    const std::vector<ram_t> ram = usable(r.out);
    ASSERT_EQ(2u, ram.size()) << r.out;
    EXPECT_EQ(0u, ram[0].base);
    EXPECT_EQ(0x9FC00u, ram[0].length) << "640 KiB less the firmware's data area";
    EXPECT_EQ(0x100000u, ram[1].base);
    // The firmware keeps the last pages of its RAM for its own tables.
    EXPECT_LE(ram[1].base + ram[1].length, c.low_end) << r.out;
    EXPECT_GT(ram[1].base + ram[1].length, c.low_end - 0x10000) << r.out;
  }
}

}  // namespace
