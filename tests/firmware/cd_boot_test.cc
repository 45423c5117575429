// Debian's system BIOS boots from an ATAPI CD-ROM: a grub-mkrescue image
// whose GRUB checks the payload's sums, isolinux, El Torito floppy and hard
// disk emulation with syslinux, each ending in the multiboot test guest; the
// CD as channel 0 slave and as channel 1 master; and the grub-mkrescue image
// attached as a hard disk through its hybrid MBR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kv_boot_media.h"
#include "support/kv_firmware_run.h"
#include "support/kv_test_support.h"

namespace {

using kvtest::firmware_machine_t;
using kvtest::firmware_run_t;
using kvtest::kMbootGuest;

std::string sh(const std::string &cmd) { return kvtest::media_sh(cmd); }

// The drives text goes into the configuration verbatim and "boot: " follows it directly, so each
// caller must end it with a newline. The final 120 is the run's time limit, which bounds a boot
// that hangs.
firmware_run_t boot(const std::string &name, const std::string &dir, const std::string &drives,
                    const std::string &order) {
  firmware_machine_t m;
  m.rom = kvtest::firmware_image("bios.bin");
  m.extra = drives + "boot: " + order + "\nport_e9_hack: enabled=1\n";
  return kvtest::run_firmware(name, dir, m, kvtest::kUntracedRun, 120);
}

// grub-mkrescue of a folder with the guest, a payload and their sums.
std::string rescue_iso(const std::string &dir) {
  // Everything below tree becomes the root of the CD, so the files placed here are the ones
  // grub.cfg reaches through ($root).
  const std::string tree = dir + "/tree";
  sh("mkdir -p " + tree + "/boot/grub && cp " + kMbootGuest + " " + tree + "/kernel.elf");
  std::string payload;
  // The 5000 numbered lines make 78,890 bytes, or 39 CD sectors of 2048 bytes. No two lines are
  // alike, so a sector read twice or from the wrong place changes the sum.
  for (int i = 0; i < 5000; i++) payload += "cd payload " + std::to_string(i) + "\n";
  kvtest::write_file(tree + "/payload.txt", payload);
  // The sums are taken from inside tree to record bare file names, which GRUB then looks up below
  // its --prefix. Both files must be in their final state by now.
  sh("cd " + tree + " && sha256sum kernel.elf payload.txt > SUMS");
  // Both branches boot the guest and only the word on its command line differs, so a bad read
  // shows up as sums-bad in the output instead of as a boot that stops.
  kvtest::write_file(tree + "/boot/grub/grub.cfg",
                     "set timeout=0\n"
                     "if hashsum --hash sha256 --check ($root)/SUMS --prefix ($root) ; then\n"
                     "  set result=sums-ok\n"
                     "else\n"
                     "  set result=sums-bad\n"
                     "fi\n"
                     "multiboot ($root)/kernel.elf grub-cd $result\n"
                     "boot\n");
  sh("grub-mkrescue -o " + dir + "/cd.iso " + tree);
  return dir + "/cd.iso";
}

TEST(CdBoot, GrubRescueImageAsSlaveAndAsSecondChannelMaster) {
  const std::string dir = kvtest::make_temp_dir("cdboot_grub");
  const std::string iso = rescue_iso(dir);
  for (const char *where : {"ata0-slave", "ata1-master"}) {
    SCOPED_TRACE(where);
    // The same string names the run and is the configuration key, so the one image is attached at
    // a different position in each pass.
    firmware_run_t r = boot(where, dir,
                            std::string(where) + ": type=cdrom, path=" + iso + ", status=inserted\n",
                            "cdrom");
    EXPECT_EQ(1, r.exit_code) << r.describe();
    EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: grub-cd sums-ok\n")) << r.describe();
  }
}

TEST(CdBoot, RescueImageAsAHardDisk) {
  const std::string dir = kvtest::make_temp_dir("cdboot_hybrid");
  const std::string iso = rescue_iso(dir);
  // Padded to whole cylinders of 16 heads x 63 sectors.
  const std::string size = kvtest::shell_output("stat -c %s " + iso);
  // One cylinder is 16 x 63 x 512 = 516096 bytes. stoll stops at the first character that is not a
  // digit, so a newline after the size does no harm.
  const long long bytes = std::stoll(size), cyl = 516096;
  // Rounds up: 10,000,000 bytes give 20 cylinders, or 10,321,920 bytes. The truncate below
  // therefore only ever appends zeros and cuts nothing off the image.
  const long long cylinders = (bytes + cyl - 1) / cyl;
  sh("truncate -s " + std::to_string(cylinders * cyl) + " " + iso);
  firmware_run_t r = boot("hybrid", dir,
                          "ata0-master: type=disk, mode=flat, path=" + iso +
                              ", cylinders=" + std::to_string(cylinders) + ", heads=16, spt=63\n",
                          "disk");
  EXPECT_EQ(1, r.exit_code) << r.describe();
  EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: grub-cd sums-ok\n")) << r.describe();
}

const std::string kModules = "/usr/lib/syslinux/modules/bios/";

TEST(CdBoot, Isolinux) {
  const std::string dir = kvtest::make_temp_dir("cdboot_isolinux");
  const std::string tree = dir + "/tree";
  // isolinux.bin loads ldlinux.c32 when it starts, and mboot.c32 needs libcom32.c32, so all of
  // them go into the one folder.
  sh("mkdir -p " + tree + "/isolinux && cp /usr/lib/ISOLINUX/isolinux.bin " + kModules +
     "ldlinux.c32 " + kModules + "mboot.c32 " + kModules + "libcom32.c32 " + tree +
     "/isolinux/ && cp " + kMbootGuest + " " + tree + "/kernel.elf");
  kvtest::write_file(tree + "/isolinux/isolinux.cfg",
                     "DEFAULT mb\nLABEL mb\n  KERNEL mboot.c32\n  APPEND /kernel.elf isolinux\n");
  // Without emulation the BIOS loads just 4 sectors of 512 bytes. The boot info table tells
  // isolinux where its own file lies on the CD, so that it can load the rest.
  sh("xorriso -as mkisofs -R -J -b isolinux/isolinux.bin -c isolinux/boot.cat -no-emul-boot "
     "-boot-load-size 4 -boot-info-table -o " + dir + "/cd.iso " + tree);
  firmware_run_t r =
      boot("isolinux", dir, "ata0-slave: type=cdrom, path=" + dir + "/cd.iso, status=inserted\n",
           "cdrom");
  EXPECT_EQ(1, r.exit_code) << r.describe();
  // This loader puts the kernel's file name in front of the arguments, while GRUB's multiboot
  // command passes the arguments alone.
  EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: /kernel.elf isolinux\n")) << r.describe();
}

// The syslinux configuration and modules on a FAT image at mtools target t.
void syslinux_files(const std::string &dir, const std::string &t, const std::string &args) {
  // The image at t must already hold a file system with syslinux installed. ldlinux.c32 is not
  // copied here because the installer writes it itself.
  kvtest::write_file(dir + "/syslinux.cfg",
                     "DEFAULT mb\nLABEL mb\n  KERNEL mboot.c32\n  APPEND kernel.elf " + args + "\n");
  sh("mcopy -i " + t + " " + kModules + "mboot.c32 " + kModules + "libcom32.c32 " + dir +
     "/syslinux.cfg ::/");
  sh("mcopy -i " + t + " " + kMbootGuest + " ::/kernel.elf");
}

TEST(CdBoot, ElToritoFloppyEmulation) {
  const std::string dir = kvtest::make_temp_dir("cdboot_fdemu");
  const std::string tree = dir + "/tree", fd = tree + "/fd.img";
  // mkfs.fat -C creates the file with 1440 blocks of 1024 bytes, the size of a 1.44 MB floppy;
  // floppy emulation accepts only standard floppy sizes.
  sh("mkdir -p " + tree + " && mkfs.fat -C " + fd + " 1440 && syslinux --install " + fd);
  syslinux_files(dir, fd, "eltorito-floppy");
  // With neither -no-emul-boot nor -hard-disk-boot, the boot image is entered as a floppy. The CD
  // holds a copy of fd.img, so the image has to be complete first.
  sh("xorriso -as mkisofs -R -J -b fd.img -c boot.cat -o " + dir + "/cd.iso " + tree);
  firmware_run_t r =
      boot("floppy emulation", dir,
           "ata0-slave: type=cdrom, path=" + dir + "/cd.iso, status=inserted\n", "cdrom");
  EXPECT_EQ(1, r.exit_code) << r.describe();
  EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: kernel.elf eltorito-floppy\n"))
      << r.describe();
}

TEST(CdBoot, ElToritoHardDiskEmulation) {
  const std::string dir = kvtest::make_temp_dir("cdboot_hdemu");
  const std::string tree = dir + "/tree", hd = tree + "/hd.img";
  // 20 cylinders of 16 x 63, one FAT16 partition at sector 63.
  sh("mkdir -p " + tree + " && truncate -s " + std::to_string(20 * 516096) + " " + hd);
  sh("echo 'start=63, type=6, bootable' | sfdisk -q " + hd);
  sh("mkfs.fat -F 16 -g 16/63 -h 63 --offset 63 " + hd + " " + std::to_string(20 * 1008 - 63));
  // syslinux and mtools take the partition's offset in bytes, 63 x 512 = 32256, where mkfs.fat's
  // --offset above counts sectors.
  sh("syslinux --install --offset " + std::to_string(63 * 512) + " " + hd);
  // Only the first 440 bytes are boot code; the partition table follows in the same sector and
  // must survive. Without notrunc, dd would cut the image down to those 440 bytes.
  sh("dd if=/usr/lib/syslinux/mbr/mbr.bin of=" + hd + " bs=440 count=1 conv=notrunc");
  syslinux_files(dir, hd + "@@" + std::to_string(63 * 512), "eltorito-disk");
  sh("xorriso -as mkisofs -R -J -b hd.img -hard-disk-boot -c boot.cat -o " + dir + "/cd.iso " +
     tree);
  firmware_run_t r =
      boot("disk emulation", dir,
           "ata0-slave: type=cdrom, path=" + dir + "/cd.iso, status=inserted\n", "cdrom");
  EXPECT_EQ(1, r.exit_code) << r.describe();
  EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: kernel.elf eltorito-disk\n"))
      << r.describe();
}

}  // namespace
