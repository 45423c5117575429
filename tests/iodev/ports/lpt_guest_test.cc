// A guest printing one text on both printer ports (tests/guests/lpt_print.c):
// LPT1 polled as a firmware printer routine does, LPT2 driven by its
// interrupt, one per byte; both output files hold the text byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

const std::string text = "Dear printer,\nthis is line two.\r\n\tand a third, with 0x7F \x7f\n";

TEST(LptGuest, BothPortsPrintTheTextAndLpt2InterruptsOncePerByte) {
  const std::string dir = kvtest::make_temp_dir("lpt_guest");
  const std::string n = std::to_string(text.size());
  kvtest::run_result_t r =
      kvtest::run_guest(dir, "lpt_print.bin",
                        "parport1: enabled=1, file=" + dir + "/lpt1.out\n"
                        "parport2: enabled=1, file=" + dir + "/lpt2.out\n");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("lpt1 " + n + "\nlpt2 " + n + "\nirqs " + n + "\n"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("timeout")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("unexpected")) << r.out;
  EXPECT_EQ(text, kvtest::read_file(dir + "/lpt1.out"));
  EXPECT_EQ(text, kvtest::read_file(dir + "/lpt2.out"));
}

}  // namespace
