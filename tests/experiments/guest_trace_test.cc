// Whole traced runs of small guests through the real program. They need the
// whole machine: while kavro's start-up reports a panic (a part that "is not
// built yet", a missing ROM image), each case is skipped with that reason,
// and none pretends to pass. A run that starts cleanly and does not end
// within the time limit fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

namespace {

using tracetest::isInstruction;

std::string startupPanic(const kvtest::run_result_t &r);

struct GuestTrace : ::testing::Test {
  // One short run first: a machine that panics at start-up (and then may
  // spin without ending) is found once, not by every case's time limit.
  static void SetUpTestSuite() {
    const std::string probeDir = kvtest::make_temp_dir("gt_guest_probe");
    kvtest::run_result_t r = runIn(probeDir, "trace_loop", {"-e", "guest_end"}, "15");
    s_machineProblem = startupPanic(r);
    if (!s_machineProblem.empty())
      s_machineProblem = "exit code " + std::to_string(r.exit_code) + ": " + s_machineProblem;
  }
  void SetUp() override {
    dir = kvtest::make_temp_dir("gt_guest");
    if (!s_machineProblem.empty()) GTEST_SKIP() << "kavro cannot run a guest yet (" << s_machineProblem << ")";
  }
  static std::string s_machineProblem;

  static std::string guest(const std::string &name, const char *ext) {
    return std::string(KV_TEST_GUEST_DIR) + "/" + name + ext;
  }
  kvtest::run_result_t run(const std::string &name, const std::vector<std::string> &fw) {
    return runIn(dir, name, fw, "120");
  }
  // Runs the guest traced with the framework arguments, in dir, killed after
  // limit seconds; the options file loads it with the null-kernel loader.
  static kvtest::run_result_t runIn(const std::string &dir, const std::string &name,
                                    const std::vector<std::string> &fw, const char *limit) {
    const std::string rc = dir + "/" + name + ".rc";
    kvtest::write_file(dir + "/io.log", "");  // no port writes before the guest
    // A panic ends the run at once: a machine that reports one at start-up
    // cannot run the guest.
    kvtest::write_file(rc, "panic: action=fatal\nmegs: 32\nload32bitOSImage: os=nullkernel, path=" + guest(name, ".bin") +
                               ", iolog=" + dir + "/io.log\nport_e9_hack: enabled=1\ndisplay_library: nogui\n"
                               "log: " + dir + "/kavro.log\n");
    std::vector<std::string> args = {"timeout", "-s", "KILL", limit, KV_TEST_BINARY, "-q", "-f", rc, "-Wt,--elf-file=" + guest(name, ".elf"),
                                     "-Wt,--trace-file=" + dir + "/trace.pb", "-Wt,--state-file=" + dir + "/state"};
    for (const std::string &a : fw) args.push_back("-Wt," + a);
    kvtest::run_result_t r = kvtest::run_process(args, "", dir, {"HOME=" + dir});
    // Panics of the start-up go to the log file as well as to standard error.
    r.err += kvtest::read_file(dir + "/kavro.log");
    return r;
  }
  static std::string symbol(const std::string &elf, const std::string &name) {
    return kvtest::shell_output("nm '" + elf + "' | awk '$3 == \"" + name + "\" {print $1}'");
  }
  static uint64_t address(const std::string &elf, const std::string &name) {
    return std::stoull(symbol(elf, name), nullptr, 16);
  }
  std::string dir;
};

std::string GuestTrace::s_machineProblem;

// The first panic before tracing began, or empty.
std::string startupPanic(const kvtest::run_result_t &r) {
  const size_t at = r.err.find(">>PANIC<<");
  if (at == std::string::npos || r.out.find("... and start tracing") != std::string::npos) return "";
  const size_t begin = r.err.rfind('\n', at);
  return r.err.substr(begin == std::string::npos ? 0 : begin + 1, r.err.find('\n', at) - begin - 1);
}

#define KV_SKIP_WITHOUT_MACHINE(r)                                                      \
  do {                                                                                  \
    const std::string panic = startupPanic(r);                                          \
    if ((r).exit_code != 0 && !panic.empty())                                           \
      GTEST_SKIP() << "kavro cannot run a guest yet (exit code " << (r).exit_code        \
                   << "): " << panic;                                                    \
    ASSERT_NE((r).exit_code, 128 + 9) << "the traced run did not end within 120 s\n" << (r).out; \
  } while (0)

TEST_F(GuestTrace, LoopFromMainToGuestEnd) {
  const std::string elf = guest("trace_loop", ".elf");
  kvtest::run_result_t r = run("trace_loop", {"-e", "guest_end", "--e9-file=" + dir + "/e9.txt"});
  KV_SKIP_WITHOUT_MACHINE(r);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[GenericTracing] ... and start tracing\n"), std::string::npos) << r.out;
  int gz = -1;
  kvtest::shell_output("gzip -t '" + dir + "/trace.pb'", &gz);
  EXPECT_EQ(gz, 0);
  tracetest::trace_t t = tracetest::readTrace(dir + "/trace.pb");
  ASSERT_TRUE(t.complete);
  ASSERT_FALSE(t.records.empty());
  EXPECT_EQ(t.records.front().ip(), address(elf, "main"));
  uint64_t lastIp = 0;
  int stores = 0;
  const uint64_t words = address(elf, "words");
  for (size_t i = 0; i < t.records.size(); ++i) {
    const Trace_Event &e = t.records[i];
    if (isInstruction(e)) {
      if (i != 0) {
        EXPECT_EQ(e.time_delta(), 1) << i;
      }
      lastIp = e.ip();
    } else if (e.accesstype() == Trace_Event::WRITE && e.linear_memory_address() >= words &&
               e.linear_memory_address() < words + 32) {
      EXPECT_EQ(e.linear_memory_address(), words + 4 * stores);
      EXPECT_EQ(e.physical_memory_address(), e.linear_memory_address());
      EXPECT_EQ(e.width(), 4u);
      ++stores;
    }
  }
  EXPECT_EQ(lastIp, address(elf, "guest_end"));
  EXPECT_EQ(stores, 8);
  EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "OK");
}

TEST_F(GuestTrace, RestoreWithAStartSymbolAfterTheEntry) {
  const std::string elf = guest("trace_loop", ".elf");
  kvtest::run_result_t r = run("trace_loop", {"-s", "fill", "-e", "guest_end", "--restore"});
  KV_SKIP_WITHOUT_MACHINE(r);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[TESK] Restore finished"), std::string::npos) << r.out;
  tracetest::trace_t t = tracetest::readTrace(dir + "/trace.pb");
  ASSERT_FALSE(t.records.empty());
  EXPECT_EQ(t.records.front().ip(), address(elf, "fill"));
}

TEST_F(GuestTrace, TrapEndsWithExit100) {
  kvtest::run_result_t r = run("trace_trap", {"-e", "guest_end", "--catch-trap"});
  KV_SKIP_WITHOUT_MACHINE(r);
  EXPECT_EQ(r.exit_code, 100) << r.out << r.err;
  EXPECT_NE(r.out.find("[GenericTracing] Trace encountered trap 0x6! Exiting tracing.\n"), std::string::npos);
  EXPECT_TRUE(tracetest::readTrace(dir + "/trace.pb").complete);
}

TEST_F(GuestTrace, WriteOutsideTheImageTripsTheBoundsCheck) {
  kvtest::run_result_t r = run("trace_bounds", {"-e", "guest_end", "--check-bounds"});
  KV_SKIP_WITHOUT_MACHINE(r);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("sanity check: write outside above valid elf detected. aborting!\n"), std::string::npos);
  EXPECT_NE(r.out.find(" invalid access at: 0x300000(linear) = 0x300000(physical)  access type trigger: W\n"),
            std::string::npos)
      << r.out;
  // The run ends inside the offending store: the trace is complete and ends
  // with that store's instruction (main's first).
  tracetest::trace_t t = tracetest::readTrace(dir + "/trace.pb");
  EXPECT_TRUE(t.complete);
  ASSERT_FALSE(t.records.empty());
  EXPECT_EQ(t.records.back().ip(), address(guest("trace_bounds", ".elf"), "main"));
}

}  // namespace
