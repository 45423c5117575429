// A null-kernel guest run by kavro whose own handlers check the frames of
// #DE, #UD, #GP, #NP, #SS, #PF (with CR2) and #DF in protected mode and report
// through port 0xE9 (tests/guests/except_pm.S).
#include <gtest/gtest.h>

#include <string>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

TEST(ExceptGuest, ProtectedModeHandlersSeeTheirFrames) {
  const std::string dir = kvtest::make_temp_dir("except_guest");
  const std::string rc = dir + "/kavrorc";
  kvtest::write_file(rc, "megs: 32\n"
                         "load32bitOSImage: os=nullkernel, path=" +
                             std::string(KV_TEST_GUEST_DIR) + "/except_pm.bin, iolog=\n"
                             "port_e9_hack: enabled=1\n"
                             "display_library: nogui\n"
                             "log: " +
                             dir + "/kavro.log\n");
  // Start and end points the guest never reaches: the run is not traced and
  // ends with the guest's shutdown request.
  kvtest::run_result_t r = kvtest::run_process(
      {KV_TEST_BINARY, "-Wt,--start-address=0xfffff000", "-Wt,--end-address=0xfffff010", "-qf", rc},
      "", dir, {"HOME=" + dir});
  EXPECT_EQ(1, r.exit_code) << r.err;
  const std::string expected =
      "v00 ok\nv06 ok\nv0D ok\nv0B ok\nv0C ok\nv0E ok\nv08 ok\ndone";
  EXPECT_NE(std::string::npos, r.out.find(expected)) << r.out;
}

}  // namespace
