// A guest that scans PCI bus 0 the way firmware does
// (tests/guests/pci_scan.c): the address register read back, vendor words,
// the header-type byte through 0xCFE and the functions of a multi-function
// device, seen from the guest.
#include <gtest/gtest.h>

#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

TEST(PciScanGuest, FindsTheBridgesAndThePowerManagementFunction) {
  const std::string dir = kvtest::make_temp_dir("pci_scan_guest");
  kvtest::run_result_t r = kvtest::run_guest(dir, "pci_scan.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("00:00.0 8086:1237 class 0600\n"
                                          "00:01.0 8086:7000 class 0601\n"
                                          "00:01.1 8086:7010 class 0101\n"
                                          "00:01.3 8086:7113 class 0680\n"
                                          "scan done 04\n"))
      << r.out;
}

TEST(PciScanGuest, NoBridgesWithoutPciSupport) {
  const std::string dir = kvtest::make_temp_dir("pci_scan_guest_off");
  kvtest::run_result_t r = kvtest::run_guest(dir, "pci_scan.bin", "i440fxsupport: enabled=0\n");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("no mechanism 1\n")) << r.out;
}

}  // namespace
