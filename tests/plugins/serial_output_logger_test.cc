// The serial-output logger on port events through the controller.
#include <gtest/gtest.h>

#include "core/sal/SALInst.h"
#include "fake_emulator.h"
#include "plugins/serialoutput/SerialOutputLogger.h"

using namespace tesk;

namespace {

// The cast keeps bytes of 0x80 and above from being sign-extended when passed on as a port value.
void out(unsigned port, const std::string &bytes, bool isOut = true) {
  for (char c : bytes) simulator.onIOPort(&simulator.getCPU(0), static_cast<unsigned char>(c), port, isOut);
}

TEST(SerialOutputLogger, CollectsItsPortsOutputOnly) {
  SerialOutputLogger sol(0x3f8);
  simulator.addFlow(&sol);
  out(0x3f8, "he");
  out(0x2f8, "xx");
  out(0x3f8, "zz", false);  // input on the port
  out(0x3f9, "y");
  // The explicit length keeps the zero byte in the string; it must be collected like any other.
  out(0x3f8, std::string("l\0lo", 4));
  // The logger is a local object, so it is detached before it goes out of scope.
  simulator.removeFlow(&sol);
  EXPECT_EQ(sol.getOutput(), std::string("hel\0lo", 6));
  sol.resetOutput();
  EXPECT_EQ(sol.getOutput(), "");
}

TEST(SerialOutputLogger, LimitKeepsTheFirstBytes) {
  SerialOutputLogger sol(0xe9, 3);
  simulator.addFlow(&sol);
  out(0xe9, "hello");
  simulator.removeFlow(&sol);
  EXPECT_EQ(sol.getOutput(), "hel");
}

TEST(SerialOutputLogger, InputDirectionAndNothingWritten) {
  // The third argument false selects input. The limit 0 does not cut the output, as both bytes are
  // kept.
  SerialOutputLogger in(0x60, 0, false);
  SerialOutputLogger quiet(0x3f8);
  simulator.addFlow(&in);
  simulator.addFlow(&quiet);
  out(0x60, "ab", false);
  out(0x60, "c", true);
  simulator.removeFlow(&in);
  simulator.removeFlow(&quiet);
  EXPECT_EQ(in.getOutput(), "ab");
  EXPECT_EQ(quiet.getOutput(), "");
}

}  // namespace
