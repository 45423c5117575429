// Null-kernel guests run by kavro: handlers of the guest's own check the
// frames of #DE, #UD, #GP, #NP, #SS, #PF (with CR2) and #DF in protected mode
// and report through port 0xE9 (tests/guests/except_pm.S), the same in real
// mode for #DE, #UD and #GP (tests/guests/except_rm.S), the 64-bit frames of
// #DE, #UD, #GP, #PF and an IST-delivered #DF in long mode
// (tests/guests/except_lm.S); a triple fault
// without reset leaves the processor halted (tests/guests/except_tf.S).
#include <gtest/gtest.h>

#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

using kvtest::run_guest;

TEST(ExceptGuest, ProtectedModeHandlersSeeTheirFrames) {
  const std::string dir = kvtest::make_temp_dir("except_guest");
  kvtest::run_result_t r = run_guest(dir, "except_pm.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  const std::string expected =
      "v00 ok\nv06 ok\nv0D ok\nv0B ok\nv0C ok\nv0E ok\nv08 ok\ndone";
  EXPECT_NE(std::string::npos, r.out.find(expected)) << r.out;
}

TEST(ExceptGuest, LongModeHandlersSeeTheir64BitFrames) {
  const std::string dir = kvtest::make_temp_dir("except_guest_lm");
  kvtest::run_result_t r = run_guest(dir, "except_lm.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  const std::string expected = "v00 ok\nv06 ok\nv0D ok\nv0D ok\nv0E ok\nv08 ok\ndone";
  EXPECT_NE(std::string::npos, r.out.find(expected)) << r.out;
}

TEST(ExceptGuest, RealModeHandlersSeeIpCsAndNoErrorCode) {
  const std::string dir = kvtest::make_temp_dir("except_guest_rm");
  kvtest::run_result_t r = run_guest(dir, "except_rm.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("r00 ok\nr06 ok\nr0D ok\ndone")) << r.out;
}

TEST(ExceptGuest, TripleFaultWithoutResetHaltsTheProcessor) {
  const std::string dir = kvtest::make_temp_dir("except_guest_tf");
  kvtest::run_result_t r = run_guest(dir, "except_tf.bin", "cpu: reset_on_triple_fault=0\n",
                                     {"-benchmark", "1"});
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("TF")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("resumed")) << r.out;
  const std::string log = kvtest::read_file(dir + "/kavro.log");
  EXPECT_NE(std::string::npos, log.find("exception(): 3rd (13) exception with no resolution"))
      << log;
  EXPECT_NE(std::string::npos, log.find("cpu loop quit")) << log;
}

}  // namespace
