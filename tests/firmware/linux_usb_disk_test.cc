// Linux's usb-storage driver reads a whole USB disk through the UHCI
// controller: the guest of scripts/linux-guest loads usbcore, uhci-hcd and
// the SCSI disk drivers from the host's module tree, waits (bounded) for
// /dev/sda, reads it whole and prints its digest and the guest's uptime
// before and after. The digest must be the image's, and 4 MiB must take
// well under the 65 s one bulk packet per frame would need. One boot takes
// about a minute of host time: the plain build only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "kv_test_paths.h"
#include "support/kv_linux_modules.h"
#include "support/kv_test_support.h"

namespace {

// Instruction bound (millions of ticks) and host bound: the Linux boot with
// module loading and the disk read on top.
const char *const kTickBound = "30000";
const unsigned kHostSeconds = 280;
const size_t kDiskBytes = 4u << 20;
// Emulated seconds the read may take: about 1,200 bytes a frame gives ~3.5 s.
const double kMaxReadSeconds = 8.0;

TEST(LinuxUsbDisk, UsbStorageReadsTheWholeDiskAtBulkRate) {
#ifdef KV_SANITIZE
  GTEST_SKIP() << "a kernel boot runs in the plain build only";
#endif
  const std::string version = kvtest::linux_kernel_version();
  ASSERT_FALSE(version.empty()) << "no kernel in /boot";
  const std::string mods = "/lib/modules/" + version + "/kernel/";
  // In load order: sd_mod needs the integrity and CRC helpers Debian builds
  // as modules.
  std::string list, missing;
  if (!kvtest::linux_module_list(
          mods,
          {"drivers/usb/common/usb-common.ko", "drivers/usb/core/usbcore.ko",
           "drivers/usb/host/uhci-hcd.ko", "drivers/scsi/scsi_common.ko",
           "drivers/scsi/scsi_mod.ko", "crypto/crct10dif_common.ko", "crypto/crct10dif_generic.ko",
           "lib/crc-t10dif.ko", "lib/crc64.ko", "crypto/crc64_rocksoft_generic.ko",
           "lib/crc64-rocksoft.ko", "block/t10-pi.ko", "drivers/scsi/sd_mod.ko",
           "drivers/usb/storage/usb-storage.ko"},
          &list, &missing))
    GTEST_SKIP() << missing << " is not installed";
  const std::string dir = kvtest::make_temp_dir("linux_usb_disk");

  // A pattern no sector repeats: every 32-bit word from a linear generator.
  std::string image(kDiskBytes, '\0');
  uint32_t x = 0x2545f491u;
  for (size_t i = 0; i < kDiskBytes; i += 4) {
    x = x * 1664525u + 1013904223u;
    for (int b = 0; b < 4; ++b) image[i + b] = static_cast<char>(x >> (8 * b));
  }
  kvtest::write_file(dir + "/stick.img", image);
  const kvtest::run_result_t host_sum = kvtest::run_process({"sha256sum", dir + "/stick.img"});
  ASSERT_EQ(0, host_sum.exit_code) << host_sum.err;
  const std::string want = host_sum.out.substr(0, 64);

  const std::string read =
      "n=0; while [ $n -lt 300 ] && [ ! -b /dev/sda ]; do /bin/busybox sleep 0.1; n=$((n+1)); "
      "done; t0=$(/bin/busybox cut -d' ' -f1 /proc/uptime); "
      "s=$(/bin/busybox dd if=/dev/sda bs=64k 2>/dev/null | /bin/busybox sha256sum); "
      "t1=$(/bin/busybox cut -d' ' -f1 /proc/uptime); "
      "echo \"usb-disk: ${s%% *} $t0 $t1\"";
  std::string serial;
  const kvtest::run_result_t run = kvtest::linux_guest_boot(
      dir, list, read, "usb_uhci: enabled=1, port1=disk:" + dir + "/stick.img\n", kTickBound,
      kHostSeconds, &serial);
  EXPECT_EQ(1, run.exit_code) << run.out << run.err;
  EXPECT_NE(std::string::npos, serial.find("\nlinux-guest: init reached: Linux ")) << serial;
  for (const char *bad : {"Call Trace:", "Kernel panic", "uhci_hcd 0000:00:01.2: host system error",
                          "I/O error"})
    EXPECT_EQ(std::string::npos, serial.find(bad)) << bad << "\n" << serial;

  const size_t at = serial.find("\nusb-disk: ");
  ASSERT_NE(std::string::npos, at) << serial;
  std::istringstream line(serial.substr(at + 11, serial.find('\n', at + 1) - at - 11));
  std::string got;
  double t0 = 0, t1 = 0;
  line >> got >> t0 >> t1;
  EXPECT_EQ(want, got) << serial;
  EXPECT_LT(t1 - t0, kMaxReadSeconds) << "4 MiB took " << (t1 - t0) << " s of guest time";
  std::cout << "4 MiB read in " << (t1 - t0) << " s of guest time\n";
}

}  // namespace
