// A null-kernel guest run by kavro programs the local APIC through its
// register page (tests/guests/apic_timer.S): the periodic timer with EOIs,
// delivery held back by the TPR and resumed when it drops, the timer
// stopped, and self IPIs free and held back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

TEST(ApicGuest, TimerTprAndSelfIpi) {
  const std::string dir = kvtest::make_temp_dir("apic_guest");
  const std::string rc = dir + "/kavrorc";
  kvtest::write_file(rc, "megs: 32\n"
                         "load32bitOSImage: os=nullkernel, path=" +
                             std::string(KV_TEST_GUEST_DIR) + "/apic_timer.bin, iolog=\n"
                             "port_e9_hack: enabled=1\n"
                             "display_library: nogui\n"
                             "log: " +
                             dir + "/kavro.log\n");
  // Start and end points the guest never reaches keep the run untraced; it
  // ends with its shutdown request, or is killed should it hang.
  const std::vector<std::string> argv = {"timeout", "-s", "KILL", "60", KV_TEST_BINARY,
                                         "-Wt,--start-address=0xfffff000",
                                         "-Wt,--end-address=0xfffff010", "-q", "-f", rc};
  kvtest::run_result_t r = kvtest::run_process(argv, "", dir, {"HOME=" + dir});
  EXPECT_EQ(1, r.exit_code) << r.err;
  const std::string expected =
      "periodic ok\ntpr holds ok\ntpr lowered ok\ntimer off ok\nself ipi ok\n"
      "self ipi gated ok\ndone";
  EXPECT_NE(std::string::npos, r.out.find(expected)) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("Shutdown")) << r.err;
}

}  // namespace
