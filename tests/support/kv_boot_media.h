// What the firmware boot tests share: the multiboot test guest, the start
// and end points of an untraced run, and the shell for the tools that make
// boot media.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace kvtest {

// Prints the command line its loader gave on port 0xE9, then shuts down.
const std::string kMbootGuest = std::string(KV_TEST_GUEST_DIR) + "/mboot_cmdline.elf";
// Start and end points no code reaches: the run stays untraced and ends
// with the guest's shutdown request.
const std::vector<std::string> kUntracedRun = {"--start-address=0x7ffffff0",
                                               "--end-address=0x7ffffff4"};

// Runs cmd (mtools without its geometry checks); a failure fails the test.
inline std::string media_sh(const std::string &cmd) {
  int rc = -1;
  std::string out = shell_output("MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1", &rc);
  EXPECT_EQ(0, rc) << cmd << "\n" << out;
  return out;
}

}  // namespace kvtest
