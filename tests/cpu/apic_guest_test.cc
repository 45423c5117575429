// A null-kernel guest run by kavro programs the local APIC through its
// register page (tests/guests/apic_timer.S): the periodic timer with EOIs,
// delivery held back by the TPR and resumed when it drops, HLT woken by the
// timer, the timer stopped, and self IPIs free and held back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

const std::string kGuest = std::string(KV_TEST_GUEST_DIR) + "/apic_timer";

// Runs the guest in dir with the framework arguments `fw`; it is killed
// should it hang.
kvtest::run_result_t run_guest(const std::string &dir, const std::vector<std::string> &fw) {
  const std::string rc = dir + "/kavrorc";
  kvtest::write_file(rc, "megs: 32\n"
                         "load32bitOSImage: os=nullkernel, path=" + kGuest + ".bin, iolog=\n"
                         "port_e9_hack: enabled=1\n"
                         "display_library: nogui\n"
                         "log: " + dir + "/kavro.log\n");
  std::vector<std::string> argv = {"timeout", "-s", "KILL", "60", KV_TEST_BINARY, "-q", "-f", rc};
  for (const std::string &a : fw) argv.push_back("-Wt," + a);
  return kvtest::run_process(argv, "", dir, {"HOME=" + dir});
}

TEST(ApicGuest, TimerTprAndSelfIpi) {
  const std::string dir = kvtest::make_temp_dir("apic_guest");
  // Start and end points the guest never reaches keep the run untraced; it
  // ends with its shutdown request.
  kvtest::run_result_t r =
      run_guest(dir, {"--start-address=0xfffff000", "--end-address=0xfffff010"});
  EXPECT_EQ(1, r.exit_code) << r.err;
  const std::string expected =
      "periodic ok\ntpr holds ok\ntpr lowered ok\nhlt wake ok\ntimer off ok\nself ipi ok\n"
      "self ipi gated ok\ndone";
  EXPECT_NE(std::string::npos, r.out.find(expected)) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("Shutdown")) << r.err;
}

// Saved and restored at once while the periodic timer runs: the rebuilt
// machine keeps the APIC's timer in its slot and the guest goes on.
TEST(ApicGuest, RunningTimerSurvivesSaveAndRestore) {
  const std::string dir = kvtest::make_temp_dir("apic_guest_restore");
  kvtest::run_result_t r =
      run_guest(dir, {"--elf-file=" + kGuest + ".elf", "-s", "apic_running", "-e", "apic_end",
                      "--restore", "--trace-file=" + dir + "/trace.pb",
                      "--state-file=" + dir + "/state"});
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  const size_t restored = r.out.find("[TESK] Restore finished");
  ASSERT_NE(std::string::npos, restored) << r.out;
  const std::string after =
      "tpr holds ok\ntpr lowered ok\nhlt wake ok\ntimer off ok\nself ipi ok\nself ipi gated ok\n";
  EXPECT_NE(std::string::npos, r.out.find(after, restored)) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("bad")) << r.out;
  const std::string saved = kvtest::read_file(dir + "/state/cpu0");
  EXPECT_NE(std::string::npos, saved.find("local_apic")) << saved.substr(0, 200);
}

}  // namespace
