// Linux's own USB drivers find a keypad on the UHCI controller: the guest
// of scripts/linux-guest loads usbcore, uhci-hcd and the HID drivers from
// the host's module tree (the kernel's own version) and waits, bounded, for
// the keypad's input device before its marker line. The PCI functions must
// outlive the kernel's first SCI: the ACPI tables' event block and hot-plug
// registers report no event. One boot takes about a minute of host time:
// the plain build only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_linux_modules.h"
#include "support/kv_test_support.h"

namespace {

// Instruction bound (millions of ticks) and host bound, as for the plain
// Linux boot with a few seconds of module loading on top.
const char *const kTickBound = "14000";
const unsigned kHostSeconds = 280;

TEST(LinuxUsbKeypad, UhciAndHidDriversFindTheKeypad) {
#ifdef KV_SANITIZE
  GTEST_SKIP() << "a kernel boot runs in the plain build only";
#endif
  const std::string version = kvtest::linux_kernel_version();
  ASSERT_FALSE(version.empty()) << "no kernel in /boot";
  const std::string mods = "/lib/modules/" + version + "/kernel/drivers/";
  std::string list, missing;
  if (!kvtest::linux_module_list(mods,
                                 {"usb/common/usb-common.ko", "usb/core/usbcore.ko",
                                  "usb/host/uhci-hcd.ko", "hid/hid.ko", "hid/usbhid/usbhid.ko",
                                  "hid/hid-generic.ko"},
                                 &list, &missing))
    GTEST_SKIP() << missing << " is not installed";
  const std::string dir = kvtest::make_temp_dir("linux_usb_keypad");
  const std::string wait =
      "n=0; while [ $n -lt 100 ] && ! /bin/busybox grep -qs Keypad /sys/class/input/input*/name; "
      "do /bin/busybox sleep 0.1; n=$((n+1)); done; /bin/busybox ls /sys/bus/pci/devices";
  std::string serial;
  const kvtest::run_result_t run = kvtest::linux_guest_boot(
      dir, list, wait, "usb_uhci: enabled=1, port1=keypad\n", kTickBound, kHostSeconds, &serial);
  EXPECT_EQ(1, run.exit_code) << run.out << run.err;
  EXPECT_NE(std::string::npos, serial.find("\nlinux-guest: init reached: Linux ")) << serial;
  // Every function of the PIIX3 is still on the bus when /init lists them.
  EXPECT_NE(std::string::npos, serial.find("0000:00:01.2")) << serial;
  EXPECT_EQ(std::string::npos, serial.find("Eject request")) << serial;
  EXPECT_NE(std::string::npos, serial.find("uhci_hcd 0000:00:01.2: irq 11, io port 0x0000c000"))
      << serial;
  EXPECT_NE(std::string::npos, serial.find("usb 1-1: Product: USB/PS2 Keypad")) << serial;
  EXPECT_NE(std::string::npos,
            serial.find("input: KAVRO USB/PS2 Keypad as /devices/pci0000:00/0000:00:01.2/usb1/1-1/"))
      << serial;
  for (const char *bad : {"Call Trace:", "Kernel panic", "uhci_hcd 0000:00:01.2: host system error"})
    EXPECT_EQ(std::string::npos, serial.find(bad)) << bad;
}

}  // namespace
