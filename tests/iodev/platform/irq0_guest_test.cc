// A guest that programs the 8259 pair and counter 0 of the 8254 itself and
// counts IRQ 0 interrupts, acknowledging each with an EOI
// (tests/guests/irq0_count.S): the timer, the interrupt controller and the
// processor's delivery working together, seen from the guest.
#include <gtest/gtest.h>

#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

TEST(Irq0Guest, TimerInterruptsArriveAndTheInServiceBitFollowsTheEoi) {
  const std::string dir = kvtest::make_temp_dir("irq0_guest");
  kvtest::run_result_t r = kvtest::run_guest(dir, "irq0_count.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("irq0 10\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("isr bad")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("unexpected")) << r.out;
}

}  // namespace
