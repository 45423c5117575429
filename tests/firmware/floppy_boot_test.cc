// Debian's system BIOS boots from floppy: syslinux on a 1.44M and on a 720K
// floppy, and GRUB in drive A: that checks the files of drive B:, a virtual
// FAT floppy of a host folder, against their SHA-256 sums before it loads
// the kernel from there. Each loader
// starts the multiboot test guest, which prints the command line it was
// given on port 0xE9 and asks for a shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_boot_media.h"
#include "support/kv_firmware_run.h"
#include "support/kv_test_support.h"

namespace {

using kvtest::firmware_machine_t;
using kvtest::firmware_run_t;

const std::string kGuest = kvtest::kMbootGuest;
const std::vector<std::string> kUntraced = kvtest::kUntracedRun;

std::string sh(const std::string &cmd) { return kvtest::media_sh(cmd); }

firmware_run_t boot(const std::string &name, const std::string &dir, const std::string &drives) {
  firmware_machine_t m;
  m.rom = kvtest::firmware_image("bios.bin");
  m.extra = drives + "boot: floppy\nport_e9_hack: enabled=1\n";
  return kvtest::run_firmware(name, dir, m, kUntraced, 120);
}

// A syslinux floppy whose configuration starts the guest through mboot.c32.
void syslinux_floppy(const std::string &dir, const std::string &img, const std::string &format,
                     const std::string &args) {
  sh(format);
  sh("syslinux --install " + img);
  const std::string m = "/usr/lib/syslinux/modules/bios/";
  kvtest::write_file(dir + "/syslinux.cfg",
                     "DEFAULT mb\nLABEL mb\n  KERNEL mboot.c32\n  APPEND kernel.elf " + args + "\n");
  sh("mcopy -i " + img + " " + m + "mboot.c32 " + m + "libcom32.c32 " + dir + "/syslinux.cfg ::/");
  sh("mcopy -i " + img + " " + kGuest + " ::/kernel.elf");
}

TEST(FloppyBoot, SyslinuxOnA144MFloppy) {
  const std::string dir = kvtest::make_temp_dir("fdboot_144");
  const std::string img = dir + "/fd.img";
  syslinux_floppy(dir, img, "mkfs.fat -C " + img + " 1440", "syslinux 1.44M");
  firmware_run_t r = boot("syslinux 1.44M", dir, "floppya: 1_44=" + img + ", status=inserted\n");
  EXPECT_EQ(1, r.exit_code) << r.describe();
  EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: kernel.elf syslinux 1.44M\n"))
      << r.describe();
  EXPECT_NE(std::string::npos, r.log.find("fd0: '" + img + "' ro=0, h=2,t=80,spt=18"));
}

TEST(FloppyBoot, SyslinuxOnA720KFloppyInA720KDrive) {
  const std::string dir = kvtest::make_temp_dir("fdboot_720");
  const std::string img = dir + "/fd.img";
  syslinux_floppy(dir, img, "mformat -C -f 720 -i " + img + " ::", "syslinux 720K");
  firmware_run_t r =
      boot("syslinux 720K", dir, "floppya: type=720k, 720k=" + img + ", status=inserted\n");
  EXPECT_EQ(1, r.exit_code) << r.describe();
  EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: kernel.elf syslinux 720K\n"))
      << r.describe();
  EXPECT_NE(std::string::npos, r.log.find("fd0: '" + img + "' ro=0, h=2,t=80,spt=9"));
}

// GRUB with its configuration in its memory disk, written after its boot
// sector and padded to a 1.44M floppy.
std::string grub_floppy(const std::string &dir) {
  kvtest::write_file(dir + "/grub.cfg",
                     "set timeout=0\n"
                     "if hashsum --hash sha256 --check (fd1)/SUMS --prefix (fd1) ; then\n"
                     "  set result=sums-ok\n"
                     "else\n"
                     "  set result=sums-bad\n"
                     "fi\n"
                     "multiboot (fd1)/kernel.elf grub $result\n"
                     "boot\n");
  const std::string core = dir + "/core.img", img = dir + "/grub.img";
  sh("cd " + dir +
     " && grub-mkstandalone -O i386-pc -o " + core +
     " --install-modules='normal multiboot hashsum gcry_sha256 fat biosdisk test echo'"
     " --modules='biosdisk fat' --locales= --fonts= --themes= boot/grub/grub.cfg=grub.cfg");
  sh("cat /usr/lib/grub/i386-pc/boot.img " + core + " > " + img + " && truncate -s 1474560 " + img);
  return img;
}

// The files of drive B: with their sums; `tamper` changes one after the
// sums are taken.
void files_for_b(const std::string &files, bool tamper) {
  sh("cp " + kGuest + " " + files + "/kernel.elf");
  kvtest::write_file(files + "/readme.txt", std::string(3000, 'r') + "\n");
  sh("cd " + files + " && sha256sum kernel.elf readme.txt > SUMS");
  if (tamper) kvtest::write_file(files + "/readme.txt", std::string(3000, 'R') + "\n");
}

TEST(FloppyBoot, GrubChecksAVirtualFatDriveBAndBootsFromIt) {
  for (bool tamper : {false, true}) {
    SCOPED_TRACE(tamper ? "a file changed after its sum" : "files as summed");
    const std::string dir = kvtest::make_temp_dir(tamper ? "fdboot_grub_bad" : "fdboot_grub");
    const std::string grub = grub_floppy(dir);
    const std::string files = dir + "/files";
    sh("mkdir -p " + files);
    files_for_b(files, tamper);
    firmware_run_t r = boot("grub", dir,
                            "floppya: 1_44=" + grub + ", status=inserted\n"
                            "floppyb: 1_44=vvfat:" + files + ", status=inserted\n");
    EXPECT_EQ(1, r.exit_code) << r.describe();
    const std::string want = tamper ? "sums-bad" : "sums-ok";
    EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: grub " + want + "\n"))
        << r.describe();
  }
}

}  // namespace
