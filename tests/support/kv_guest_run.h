// Runs null-kernel guests through the kavro binary.
#pragma once
#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace kvtest {

// The options file text for a null-kernel guest image (a path), with port
// 0xE9 output, no display and the log in log_dir; `extra` is appended.
inline std::string nullkernel_options(const std::string &image, const std::string &log_dir,
                                      const std::string &extra = "") {
  return "megs: 32\n"
         "load32bitOSImage: os=nullkernel, path=" + image + ", iolog=\n"
         "port_e9_hack: enabled=1\n"
         "display_library: nogui\n"
         "log: " + log_dir + "/kavro.log\n" + extra;
}

// Runs the built guest `image` (a file name in the guest folder) in dir,
// HOME the same folder and `options` appended to its options file. Start
// and end points it never reaches keep the run untraced, so it ends with
// the guest's shutdown request (or `extra` arguments such as the benchmark
// limit); a guest that never ends is killed after 60 seconds.
inline run_result_t run_guest(const std::string &dir, const std::string &image,
                              const std::string &options = "",
                              const std::vector<std::string> &extra = {}) {
  const std::string rc = dir + "/kavrorc";
  write_file(rc, nullkernel_options(std::string(KV_TEST_GUEST_DIR) + "/" + image, dir, options));
  std::vector<std::string> argv = {"timeout", "-s", "KILL", "60", KV_TEST_BINARY,
                                   "-Wt,--start-address=0xfffff000",
                                   "-Wt,--end-address=0xfffff010", "-q", "-f", rc};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return run_process(argv, "", dir, {"HOME=" + dir});
}

}  // namespace kvtest
