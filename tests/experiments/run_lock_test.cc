// Two runs of the real program at once on one state folder or one trace
// file: the second is refused before it runs, naming what is in use, and the
// first run's files stay its own. The lock goes with the process, so a run
// killed with SIGKILL leaves a folder the next run can use.
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kv_test_paths.h"
#include "support/kv_background.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

namespace {

std::string guest(const std::string &name, const char *ext) {
  return std::string(KV_TEST_GUEST_DIR) + "/" + name + ext;
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct RunLock : ::testing::Test {
  std::string dir;
  void SetUp() override { dir = kvtest::make_temp_dir("run_lock"); }

  // A guest loaded by the null-kernel loader, traced from loop_start to end:
  // trace_forever runs until it is stopped, trace_count ends at once.
  std::vector<std::string> args(const std::string &name, const std::string &end, const std::string &state,
                                const std::string &trace, const std::vector<std::string> &more = {}) {
    const std::string rc = dir + "/" + name + ".rc";
    kvtest::write_file(rc, "megs: 32\nload32bitOSImage: os=nullkernel, path=" + guest(name, ".bin") +
                               ", iolog=\nport_e9_hack: enabled=1\ndisplay_library: nogui\nlog: " + dir + "/" +
                               name + ".log\n");
    std::vector<std::string> a = {KV_TEST_BINARY, "-q", "-f", rc};
    a.insert(a.end(), more.begin(), more.end());
    for (const std::string &f : {"--elf-file=" + guest(name, ".elf"), std::string("-s"), std::string("loop_start"),
                                 std::string("-e"), end, "--state-file=" + state, "--trace-file=" + trace})
      a.push_back("-Wt," + f);
    return a;
  }
  kvtest::run_result_t run(const std::vector<std::string> &a) {
    std::vector<std::string> limited = {"timeout", "-s", "KILL", "60"};
    limited.insert(limited.end(), a.begin(), a.end());
    return kvtest::run_process(limited, "", dir, {"HOME=" + dir});
  }
  // The endless guest, tracing once this returns true.
  bool startTracing(kvtest::background_t *b, const std::string &name, const std::string &state,
                    const std::string &trace) {
    *b = kvtest::spawn(name, args("trace_forever", "never", state, trace), dir);
    return kvtest::wait_until([&] { return b->out().find("... and start tracing") != std::string::npos; }, 60);
  }
};

TEST_F(RunLock, StateFolderServesOneRunAtATime) {
  kvtest::background_t first;
  ASSERT_TRUE(startTracing(&first, "first", "state", "first.pb")) << first.out() << first.err();
  const std::string inUse = "The state folder state is in use by another run (process " +
                            std::to_string(first.pid) + "): this run does not start. Give each run its own " +
                            "state folder (-Wt,--state-file=FOLDER).\n";

  kvtest::run_result_t second = run(args("trace_count", "guest_end", "state", "second.pb"));
  EXPECT_EQ(second.exit_code, 1) << second.out << second.err;
  EXPECT_NE(second.err.find(inUse), std::string::npos) << second.err;
  EXPECT_EQ(second.out.find("reached, save"), std::string::npos) << second.out;
  EXPECT_FALSE(exists(dir + "/second.pb"));

  // The emulator's own restore from the folder is refused the same way.
  kvtest::run_result_t restore = run(args("trace_count", "guest_end", "other", "restore.pb", {"-r", "state"}));
  EXPECT_EQ(restore.exit_code, 1) << restore.out << restore.err;
  EXPECT_NE(restore.err.find("cannot restore configuration: the state folder 'state' is in use by another run "
                             "(process " + std::to_string(first.pid) + ")"),
            std::string::npos)
      << restore.err;
  EXPECT_FALSE(exists(dir + "/restore.pb"));

  // Killed, the first run leaves its lock file but no lock.
  kill(first.pid, SIGKILL);
  ASSERT_TRUE(kvtest::wait_exit(first, 30));
  EXPECT_EQ(first.exit_code, 128 + SIGKILL);
  EXPECT_TRUE(exists(dir + "/state/.lock"));
  kvtest::run_result_t next = run(args("trace_count", "guest_end", "state", "second.pb"));
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_NE(next.out.find("[TESK] Save finished"), std::string::npos) << next.out;
  EXPECT_TRUE(tracetest::readTrace(dir + "/second.pb").complete);
  // And one that ended by itself leaves it free as well.
  kvtest::run_result_t again = run(args("trace_count", "guest_end", "state", "second.pb"));
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
}

TEST_F(RunLock, TraceFileServesOneRunAtATime) {
  kvtest::background_t first;
  ASSERT_TRUE(startTracing(&first, "first", "first_state", "trace.pb")) << first.out() << first.err();

  kvtest::run_result_t second = run(args("trace_count", "guest_end", "second_state", "trace.pb"));
  EXPECT_EQ(second.exit_code, 1) << second.out << second.err;
  EXPECT_NE(second.err.find("The trace file trace.pb is being written by another run: this run does not start. "
                            "Give each run its own trace file (-Wt,--trace-file=FILE).\n"),
            std::string::npos)
      << second.err;
  EXPECT_FALSE(exists(dir + "/second_state"));

  // The first run's trace is its own, whole once the run is stopped.
  kill(first.pid, SIGTERM);
  ASSERT_TRUE(kvtest::wait_exit(first, 30));
  EXPECT_EQ(first.exit_code, 1) << first.err();
  const tracetest::trace_t t = tracetest::readTrace(dir + "/trace.pb");
  EXPECT_TRUE(t.complete);
  ASSERT_FALSE(t.records.empty());
  const std::string loop = kvtest::shell_output("nm '" + guest("trace_forever", ".elf") +
                                                "' | awk '$3 == \"loop_start\" {print $1}'");
  EXPECT_EQ(t.records.front().ip(), std::stoull(loop, nullptr, 16));

  kvtest::run_result_t next = run(args("trace_count", "guest_end", "second_state", "trace.pb"));
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
}

}  // namespace
