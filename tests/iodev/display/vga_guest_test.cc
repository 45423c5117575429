// A guest that programs the colour text mode itself and writes two lines:
// the text snapshot check compares the screen with snapchk.txt every
// emulated second.
#include <gtest/gtest.h>

#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

const char kScreen[] = "kavro VGA text mode\n  second line\n";

std::string reference(const std::string &first_lines) {
  return first_lines + std::string(23, '\n');
}

TEST(VgaGuest, TextSnapshotCheckPassesOnlyOnTheMatchingScreen) {
  const struct {
    const char *name;
    std::string snapchk;
    size_t passes;  // at least this many PASS lines; 0: none at all
  } cases[] = {
      {"matching", reference(kScreen), 1},
      {"wrong", reference("kavro VGA text mode\n  second lime\n"), 0},
  };
  for (const auto &c : cases) {
    const std::string dir = kvtest::make_temp_dir(std::string("vga_guest_") + c.name);
    kvtest::write_file(dir + "/snapchk.txt", c.snapchk);
    kvtest::run_result_t r =
        kvtest::run_guest(dir, "vga_text.bin", "text_snapshot_check: enabled=1\n");
    EXPECT_EQ(1, r.exit_code) << c.name << r.err;
    EXPECT_NE(r.out.find("drawn\ndone\n"), std::string::npos) << c.name << r.out;
    const std::string log = kvtest::read_file(dir + "/kavro.log");
    const size_t passes = kvtest::count_of(log, ">>PASS<< Test Passed.\n");
    if (c.passes)
      EXPECT_GE(passes, c.passes) << c.name << log;
    else
      EXPECT_EQ(passes, 0u) << c.name << log;
    EXPECT_EQ(log.find("Test Passed with Mask"), std::string::npos) << c.name;
  }
}

}  // namespace
