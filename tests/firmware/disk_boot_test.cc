// Debian's system BIOS boots from an ATA hard disk: GRUB on a FAT16
// partition checks its payload against SHA-256 sums, writes its environment
// block and boots the multiboot test guest, which prints the command line on
// port 0xE9 and asks for a shutdown. The same disk in every image mode
// (concatenated, sparse, growing, undoable run twice, volatile), a syslinux
// disk, and a disk of just over 200 GiB whose partition lies above LBA 2^28.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_disk_writers.h"
#include "support/kv_boot_media.h"
#include "support/kv_firmware_run.h"
#include "support/kv_test_support.h"

namespace {

using kvtest::firmware_machine_t;
using kvtest::firmware_run_t;

const std::string kGuest = kvtest::kMbootGuest;
const std::vector<std::string> kUntraced = kvtest::kUntracedRun;
// Disk sizes are built as multiples of this, 1008 sectors or 516,096 bytes, so that they match the
// heads=16, spt=63 settings exactly.
const uint64_t kCylinder = 16 * 63;  // sectors
const uint64_t kPartSectors = 49376;

std::string sh(const std::string &cmd) { return kvtest::media_sh(cmd); }

// The FAT16 partition of img at sector start, as mtools names it.
std::string part(const std::string &img, uint64_t start) {
  // mtools wants a byte offset: sector 2048 becomes @@1048576.
  return img + "@@" + std::to_string(start * 512);
}

// A disk of `sectors` with one bootable FAT16 partition at `start`: the
// guest and a payload with their sums, GRUB's modules, configuration and
// environment block, and GRUB's boot sector and core image in front.
std::string grub_disk(const std::string &dir, uint64_t sectors, uint64_t start) {
  // dir must be fresh, since the image starts as one hole and keeps whatever is not written. start
  // has to leave room for the core image, which is written from sector 1: with 2048 that is 2047
  // sectors.
  const std::string img = dir + "/hd.img", p = part(img, start);
  sh("truncate -s " + std::to_string(sectors * 512) + " " + img);
  sh("echo 'start=" + std::to_string(start) + ", size=" + std::to_string(kPartSectors) +
     ", type=6, bootable' | sfdisk -q " + img);
  sh("mkfs.fat -F 16 -g 16/63 -h " + std::to_string(start) + " --offset " +
     std::to_string(start) + " " + img + " " + std::to_string(kPartSectors));
  // The order matters: load_env brings in the verdict of an earlier boot, before keeps it, and
  // only then is verdict overwritten and saved. A first boot therefore prints an empty before, and
  // a later one prints sums-ok if the disk kept the write.
  kvtest::write_file(dir + "/grub.cfg",
                     "set timeout=0\n"
                     "load_env\n"
                     "if hashsum --hash sha256 --check ($root)/SUMS --prefix ($root) ; then\n"
                     "  set result=sums-ok\n"
                     "else\n"
                     "  set result=sums-bad\n"
                     "fi\n"
                     "set before=\"$verdict\"\n"
                     "set verdict=$result\n"
                     "save_env verdict\n"
                     "multiboot ($root)/kernel.elf grub-disk $result before=$before\n"
                     "boot\n");
  // GRUB's save_env can only rewrite the blocks of an existing environment file, not create one,
  // so an empty one has to be on the disk before the boot.
  sh("cd " + dir + " && grub-editenv grubenv create");
  sh("cp " + kGuest + " " + dir + "/kernel.elf");
  std::string payload;
  // The 9000 numbered lines make 160,890 bytes, spread over 315 sectors, and no two lines are
  // alike, so a misplaced sector changes the sum.
  for (int i = 0; i < 9000; i++) payload += "payload line " + std::to_string(i) + "\n";
  kvtest::write_file(dir + "/payload.txt", payload);
  sh("cd " + dir + " && sha256sum kernel.elf payload.txt > SUMS");
  // mcopy does not create target folders, so they are made first.
  sh("mmd -i " + p + " ::/boot ::/boot/grub");
  // GRUB loads commands that are not in its core image, such as hashsum and load_env, from the
  // i386-pc folder below its prefix.
  sh("mcopy -s -i " + p + " /usr/lib/grub/i386-pc ::/boot/grub/");
  sh("mcopy -i " + p + " " + dir + "/grub.cfg " + dir + "/grubenv ::/boot/grub/");
  sh("mcopy -i " + p + " " + dir + "/kernel.elf " + dir + "/payload.txt " + dir + "/SUMS ::/");
  // The core image needs the disk, partition table and FAT modules built in, because it must reach
  // the prefix on the first partition before it can load any other module.
  sh("grub-mkimage -O i386-pc -p '(hd0,msdos1)/boot/grub' -o " + dir +
     "/core.img biosdisk part_msdos fat normal multiboot");
  // 440 bytes replace the boot code and leave the partition table behind it alone; notrunc keeps
  // the rest of the image.
  sh("dd if=/usr/lib/grub/i386-pc/boot.img of=" + img + " bs=440 count=1 conv=notrunc");
  // boot.img as shipped loads the core image from sector 1, hence seek=1.
  sh("dd if=" + dir + "/core.img of=" + img + " bs=512 seek=1 conv=notrunc");
  return img;
}

// Boots channel 0's master from the ata0-master line's settings.
firmware_run_t boot(const std::string &name, const std::string &dir, const std::string &disk) {
  // disk is the remainder of the ata0-master line and carries no newline of its own, as one is
  // added here.
  firmware_machine_t m;
  m.rom = kvtest::firmware_image("bios.bin");
  m.extra = "ata0-master: type=disk, " + disk + "\nboot: disk\nport_e9_hack: enabled=1\n";
  return kvtest::run_firmware(name, dir, m, kUntraced, 120);
}

std::string grubenv(const std::string &img, uint64_t start) {
  // Reads the file from the image on the host, so it shows what the finished run really left in
  // the image and not what the guest believed it wrote.
  return sh("mtype -i " + part(img, start) + " ::/boot/grub/grubenv");
}

// 100 x 16 x 63 = 100,800 sectors, the size of the disks made with 100 * kCylinder; the two must
// change together. The leading comma lets it follow other settings.
const std::string kChs = ", cylinders=100, heads=16, spt=63";

TEST(DiskBoot, GrubChecksItsPayloadAndWritesItsEnvironment) {
  for (bool tamper : {false, true}) {
    SCOPED_TRACE(tamper ? "payload changed after its sum" : "payload as summed");
    const std::string dir = kvtest::make_temp_dir(tamper ? "hdboot_bad" : "hdboot_grub");
    const std::string img = grub_disk(dir, 100 * kCylinder, 2048);
    if (tamper) {
      kvtest::write_file(dir + "/payload.txt", "changed\n");
      // Replaces the payload on the partition but leaves SUMS as it was, so the check must fail.
      // The guest still boots and the exit code stays 1.
      sh("mcopy -o -i " + part(img, 2048) + " " + dir + "/payload.txt ::/");
    }
    firmware_run_t r = boot("grub", dir, "path=" + img + ", mode=flat" + kChs);
    EXPECT_EQ(1, r.exit_code) << r.describe();
    const std::string want = tamper ? "sums-bad" : "sums-ok";
    // The newline right after "before=" is part of the match and proves the value empty.
    EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: grub-disk " + want + " before=\n"))
        << r.describe();
    EXPECT_NE(std::string::npos, grubenv(img, 2048).find("verdict=" + want + "\n"));
  }
}

struct mode_case_t {
  const char *name;
  // Turns the raw disk at raw into the mode's files and gives the
  // ata0-master settings that name them.
  std::string (*prepare)(const std::string &dir, const std::string &raw);
};

const mode_case_t kModes[] = {
    {"concat",
     [](const std::string &dir, const std::string &raw) {
       // 100 cylinders split by 40 give part0 and part1 of 40 and part2 of 20. The first join, at
       // sector 40,320, falls inside the partition. The settings name only part0.
       sh("split -d -a 1 -b " + std::to_string(40 * kCylinder * 512) + " " + raw + " " + dir +
          "/part");
       return "path=" + dir + "/part0, mode=concat" + kChs;
     }},
    {"sparse",
     [](const std::string &dir, const std::string &raw) {
       EXPECT_TRUE(kvtest::write_sparse_image(raw, dir + "/hd.sparse", 65536));
       return "path=" + dir + "/hd.sparse, mode=sparse" + kChs;
     }},
    {"growing",
     [](const std::string &dir, const std::string &raw) {
       EXPECT_TRUE(kvtest::write_journal(raw, dir + "/hd.grow"));
       return "path=" + dir + "/hd.grow, mode=growing" + kChs;
     }},
};

// The disk back as one raw image for the environment check, where the
// mode's files allow it by plain tools.
std::string raw_of(const mode_case_t &m, const std::string &dir) {
  std::string name = m.name;
  if (name == "concat") {
    // The shell sorts what part? matches, so the pieces are joined in disk order.
    sh("cat " + dir + "/part? > " + dir + "/back.img");
    return dir + "/back.img";
  }
  // An empty name tells the caller to skip the environment check for this mode.
  return "";
}

TEST(DiskBoot, TheSameDiskInEveryImageMode) {
  for (const mode_case_t &m : kModes) {
    SCOPED_TRACE(m.name);
    const std::string dir = kvtest::make_temp_dir(std::string("hdboot_") + m.name);
    const std::string raw = grub_disk(dir, 100 * kCylinder, 2048);
    const std::string disk = m.prepare(dir, raw);
    // With the raw disk gone, the boot can only work from the files that prepare made.
    sh("rm " + raw);
    firmware_run_t r = boot(m.name, dir, disk);
    EXPECT_EQ(1, r.exit_code) << r.describe();
    EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: grub-disk sums-ok before=\n"))
        << r.describe();
    std::string back = raw_of(m, dir);
    if (!back.empty()) {
      EXPECT_NE(std::string::npos, grubenv(back, 2048).find("verdict=sums-ok\n"));
    }
  }
}

TEST(DiskBoot, UndoableRunsTwiceOverAnUnchangedBase) {
  const std::string dir = kvtest::make_temp_dir("hdboot_undoable");
  const std::string img = grub_disk(dir, 100 * kCylinder, 2048);
  // The copy must be taken before the first boot, as it is what the base is compared with at the
  // end.
  sh("cp " + img + " " + dir + "/pristine.img");
  const std::string disk =
      "path=" + img + ", mode=undoable, journal=" + dir + "/hd.redolog" + kChs;
  firmware_run_t first = boot("undoable 1", dir, disk);
  EXPECT_NE(std::string::npos, first.out.find("mboot cmdline: grub-disk sums-ok before=\n"))
      << first.describe();
  // Both runs use the same journal. The sums-ok after before= is the verdict the first run saved,
  // and since the base must still equal its copy, it can only have come from the journal.
  firmware_run_t second = boot("undoable 2", dir, disk);
  EXPECT_NE(std::string::npos,
            second.out.find("mboot cmdline: grub-disk sums-ok before=sums-ok\n"))
      << second.describe();
  sh("cmp " + img + " " + dir + "/pristine.img");
}

TEST(DiskBoot, VolatileLeavesTheBaseUnchanged) {
  const std::string dir = kvtest::make_temp_dir("hdboot_volatile");
  const std::string img = grub_disk(dir, 100 * kCylinder, 2048);
  sh("cp " + img + " " + dir + "/pristine.img");
  const std::string disk = "path=" + img + ", mode=volatile" + kChs;
  // Two runs are needed: the second would print before=sums-ok if the verdict saved by the first
  // had outlived it.
  for (int run = 0; run < 2; run++) {
    firmware_run_t r = boot("volatile", dir, disk);
    EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: grub-disk sums-ok before=\n"))
        << r.describe();
  }
  sh("cmp " + img + " " + dir + "/pristine.img");
}

TEST(DiskBoot, SyslinuxDisk) {
  const std::string dir = kvtest::make_temp_dir("hdboot_syslinux");
  const std::string img = dir + "/hd.img", p = part(img, 2048);
  sh("truncate -s " + std::to_string(100 * kCylinder * 512) + " " + img);
  sh("echo 'start=2048, size=" + std::to_string(kPartSectors) + ", type=6, bootable' | sfdisk -q " +
     img);
  sh("mkfs.fat -F 16 -g 16/63 -h 2048 --offset 2048 " + img + " " + std::to_string(kPartSectors));
  // The offset here is in bytes, 2048 x 512 = 1,048,576, while mkfs.fat above takes the same start
  // in sectors.
  sh("syslinux --install --offset " + std::to_string(2048 * 512) + " " + img);
  // This boot code starts the partition marked active, which is why sfdisk is told bootable.
  sh("dd if=/usr/lib/syslinux/mbr/mbr.bin of=" + img + " bs=440 count=1 conv=notrunc");
  const std::string m = "/usr/lib/syslinux/modules/bios/";
  kvtest::write_file(dir + "/syslinux.cfg",
                     "DEFAULT mb\nLABEL mb\n  KERNEL mboot.c32\n  APPEND kernel.elf syslinux-disk\n");
  sh("mcopy -i " + p + " " + m + "mboot.c32 " + m + "libcom32.c32 " + dir + "/syslinux.cfg ::/");
  sh("mcopy -i " + p + " " + kGuest + " ::/kernel.elf");
  firmware_run_t r = boot("syslinux", dir, "path=" + img + ", mode=flat" + kChs);
  EXPECT_EQ(1, r.exit_code) << r.describe();
  EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: kernel.elf syslinux-disk\n"))
      << r.describe();
}

TEST(DiskBoot, PartitionAboveLba28OnA200GiBDisk) {
  const std::string dir = kvtest::make_temp_dir("hdboot_big");
  // Just over 200 GiB, a whole number of 16 x 63 cylinders, all holes.
  const uint64_t cylinders = (200ull << 30) / (kCylinder * 512) + 1;
  // 28-bit addresses end at sector 2^28 - 1, so every sector of this partition, from 268,437,504
  // on, needs 48-bit commands.
  const uint64_t start = (1ull << 28) + 2048;
  const std::string img = grub_disk(dir, cylinders * kCylinder, start);
  // cylinders=0 leaves the count to be worked out from the image size; the log must then show
  // 416102, the value computed above.
  firmware_run_t r = boot("200 GiB", dir, "path=" + img + ", mode=flat, cylinders=0, heads=16, spt=63");
  EXPECT_EQ(1, r.exit_code) << r.describe();
  EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: grub-disk sums-ok before=\n"))
      << r.describe();
  EXPECT_NE(std::string::npos,
            r.log.find("autodetect geometry: CHS=" + std::to_string(cylinders) + "/16/63"))
      << r.describe();
  EXPECT_NE(std::string::npos, grubenv(img, start).find("verdict=sums-ok\n"));
}

}  // namespace
