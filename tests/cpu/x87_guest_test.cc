// The 32-bit guest x87_guest through kavro: the x87 block's log must be
// the lines the same block prints as a 32-bit host program (x87_host),
// then #NM with CR0.TS, #MF with CR0.NE and, with NE clear, interrupt line
// 13 through the interrupt controllers, with fixed lines.
#include <gtest/gtest.h>

#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

TEST(X87Guest, BlockMatchesTheHostAndErrorsAreDelivered) {
  const std::string dir = kvtest::make_temp_dir("x87_guest");
  const kvtest::run_result_t host =
      kvtest::run_process({"timeout", "-s", "KILL", "30", std::string(KV_TEST_GUEST_DIR) + "/x87_host"}, "", dir, {});
  ASSERT_EQ(0, host.exit_code) << host.err;
  ASSERT_GT(host.out.size(), 1000u) << host.out;
  const kvtest::run_result_t r = kvtest::run_guest(dir, "x87_guest.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  const std::string want = "reset cw 0040\n" + host.out +
                           "nm 7\n"
                           "nm retried 3800\n"
                           "mf 16 b881\n"
                           "mf done 3800\n"
                           "irq13 b881\n"
                           "irq13 done 1\n"
                           "done\n";
  EXPECT_NE(r.out.find(want), std::string::npos) << "guest:\n" << r.out << "\nwant:\n" << want;
}

// The arithmetic block: every two-operand form under each precision and
// rounding control and the unmasked exceptions, FSQRT, FRNDINT, FSCALE,
// FXTRACT and an FPREM1 reduction, the same lines as on the host.
TEST(X87Guest, ArithmeticBlockMatchesTheHost) {
  const std::string dir = kvtest::make_temp_dir("x87_arith_guest");
  const kvtest::run_result_t host = kvtest::run_process(
      {"timeout", "-s", "KILL", "30", std::string(KV_TEST_GUEST_DIR) + "/x87_arith_host"}, "", dir, {});
  ASSERT_EQ(0, host.exit_code) << host.err;
  ASSERT_GT(host.out.size(), 10000u);
  const kvtest::run_result_t r = kvtest::run_guest(dir, "x87_arith_guest.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(r.out.find(host.out + "done\n"), std::string::npos) << "guest:\n" << r.out.substr(0, 2000);
}

}  // namespace
