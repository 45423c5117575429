// A guest that finds the UHCI function by a configuration scan, maps and
// routes it itself, and runs a one-queue schedule with an IOC descriptor
// (tests/guests/uhci_frames.c): one interrupt per frame, and the frame
// number moving once per emulated millisecond of the 8254; a completion
// while the guest has its interrupts off for five frames is served once
// they are on again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

TEST(UhciGuest, OneInterruptPerFrameAndAFramePerMillisecond) {
  const std::string dir = kvtest::make_temp_dir("uhci_guest");
  kvtest::run_result_t r = kvtest::run_guest(dir, "uhci_frames.bin", "usb_uhci: enabled=1\n");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("uhci 00:01.2\nirq 11 pirq 3\nportsc 048a 048a\n"))
      << r.out;
  size_t at = r.out.find("ms ");
  ASSERT_NE(std::string::npos, at) << r.out;
  unsigned ms = 0, irqs = 0, frames = 0;
  ASSERT_EQ(3, sscanf(r.out.c_str() + at, "ms %u irqs %u frames %u", &ms, &irqs, &frames))
      << r.out;
  EXPECT_EQ(50u, ms);
  EXPECT_LE(abs((int)frames - (int)ms), 1) << r.out;
  EXPECT_LE(abs((int)irqs - (int)frames), 1) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("steps bad 0\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("late irqs 1 spurious 0\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("halted\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("unexpected")) << r.out;
}

TEST(UhciGuest, NoControllerWhenItIsOff) {
  const std::string dir = kvtest::make_temp_dir("uhci_guest_off");
  kvtest::run_result_t r = kvtest::run_guest(dir, "uhci_frames.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("no uhci\n")) << r.out;
}

}  // namespace
