// Guests that use the ACPI function as firmware and operating systems do
// (tests/guests/acpi_pmtimer.c, acpi_smi.c): the PM timer against a loop of
// known length at a given instruction rate, and the APM SMI into a handler
// at the default SMBASE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

TEST(AcpiGuest, PmTimerAcrossAKnownLoop) {
  const uint64_t instructions = 1000000 + 3;
  for (uint64_t ips : {1000000u, 500000u}) {
    SCOPED_TRACE(ips);
    const std::string dir = kvtest::make_temp_dir("acpi_pmtimer");
    kvtest::run_result_t r = kvtest::run_guest(dir, "acpi_pmtimer.bin",
                                               "cpu: count=1, ips=" + std::to_string(ips) + "\n");
    EXPECT_EQ(1, r.exit_code) << r.err;
    size_t at = r.out.find("pmtimer ");
    ASSERT_NE(std::string::npos, at) << r.out;
    const long got = strtol(r.out.c_str() + at + 8, nullptr, 10);
    const long want = (long)(instructions * 3579545 / ips);
    EXPECT_LE(labs(got - want), 1) << got << " " << want;
  }
}

TEST(AcpiGuest, ApmSmiReachesTheHandler) {
  const std::string dir = kvtest::make_temp_dir("acpi_smi");
  kvtest::run_result_t r = kvtest::run_guest(dir, "acpi_smi.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("no smi 00 1 0\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("smi 5a\n")) << r.out;
}

}  // namespace
