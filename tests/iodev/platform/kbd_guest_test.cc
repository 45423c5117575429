// A guest that drives the keyboard controller itself (tests/guests/kbd_irq.c):
// polled self tests, then the keyboard's and the wheel mouse's answers taken
// by its IRQ 1 and IRQ 12 handlers through the interrupt controllers, in the
// running machine with the controller's timer pacing every byte.
#include <gtest/gtest.h>

#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

TEST(KbdGuest, AnswersArriveByInterruptWithTheirStatusBits) {
  const std::string dir = kvtest::make_temp_dir("kbd_guest");
  kvtest::run_result_t r = kvtest::run_guest(dir, "kbd_irq.bin", "mouse: type=imps2\n");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("selftest 55\niftest 00\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("kbd FA AA FA FA 02 EE\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("mouse FA AA 00 FA FA FA FA FA FA FA 03\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("aux bad")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("timeout")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("unexpected")) << r.out;
}

}  // namespace
