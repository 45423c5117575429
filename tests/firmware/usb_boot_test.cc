// Debian's system BIOS with USB devices on the UHCI controller: its USB
// driver keeps its buffers in shadow RAM, so the keypad's reports must land
// there. It boots GRUB from an ATA disk with a keypad on root port 1, and
// from a USB disk on root port 2 with the keypad beside it; GRUB boots the
// multiboot test guest, which prints its command line and shuts down.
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

std::string sh(const std::string &cmd) { return kvtest::media_sh(cmd); }

// A 24 MiB disk with one FAT16 partition at sector 2048 holding the guest,
// and GRUB in front with a configuration that boots it with `tag`.
std::string usb_grub_disk(const std::string &dir, const std::string &tag) {
  const std::string img = dir + "/disk.img", p = img + "@@" + std::to_string(2048 * 512);
  sh("truncate -s 24M " + img);
  sh("echo 'start=2048, type=6, bootable' | sfdisk -q " + img);
  sh("mkfs.fat -F 16 -h 2048 --offset 2048 " + img + " 47104");
  kvtest::write_file(dir + "/grub.cfg", "set timeout=0\nmultiboot ($root)/kernel.elf " + tag +
                                            "\nboot\n");
  sh("mmd -i " + p + " ::/boot ::/boot/grub");
  sh("mcopy -s -i " + p + " /usr/lib/grub/i386-pc ::/boot/grub/");
  sh("mcopy -i " + p + " " + dir + "/grub.cfg ::/boot/grub/");
  sh("mcopy -i " + p + " " + kvtest::kMbootGuest + " ::/kernel.elf");
  sh("grub-mkimage -O i386-pc -p '(hd0,msdos1)/boot/grub' -o " + dir +
     "/core.img biosdisk part_msdos fat normal multiboot");
  sh("dd if=/usr/lib/grub/i386-pc/boot.img of=" + img + " bs=440 count=1 conv=notrunc");
  sh("dd if=" + dir + "/core.img of=" + img + " bs=512 seek=1 conv=notrunc");
  return img;
}

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

struct usb_boot_case_t {
  const char *name;
  bool usb_disk;  // the GRUB disk on root port 2, else on the ATA channel
};

TEST(UsbBoot, GrubBootsWithAKeypadOnPort1) {
  for (const usb_boot_case_t &c : {usb_boot_case_t{"ATA disk, keypad", false},
                                   usb_boot_case_t{"USB disk beside the keypad", true}}) {
    SCOPED_TRACE(c.name);
    const std::string dir = kvtest::make_temp_dir(c.usb_disk ? "usbboot_disk" : "usbboot_ata");
    const std::string tag = c.usb_disk ? "usb-disk" : "ata-disk";
    const std::string img = usb_grub_disk(dir, tag);
    firmware_machine_t m;
    m.rom = kvtest::firmware_image("bios.bin");
    m.extra = "usb_uhci: enabled=1, port1=keypad" +
              (c.usb_disk ? ", port2=disk:" + img + "\n"
                          : "\nata0-master: type=disk, path=" + img + ", mode=flat\n") +
              "boot: disk\nport_e9_hack: enabled=1\n";
    firmware_run_t r = kvtest::run_firmware(c.name, dir, m, kvtest::kUntracedRun, 120);
    EXPECT_EQ(1, r.exit_code) << r.describe();
    EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: " + tag + "\n")) << r.describe();
    // Stale reports read as Ctrl+Alt+Del and start the machine over.
    EXPECT_EQ(1u, count(r.log, "SeaBIOS (version")) << r.describe();
    EXPECT_EQ(1u, count(r.log, "Reset(HARDWARE)")) << r.describe();
  }
}

}  // namespace
