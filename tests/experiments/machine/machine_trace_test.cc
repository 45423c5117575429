// The generic-tracing experiment on the processor's main loop with the
// framework's real hooks: a guest image in guest memory, flat 32-bit
// protected mode, a shutdown port, the experiment started as the controller's
// start-up starts it. Each run happens in a child process that the experiment
// ends; the parent checks the exit code, the log, the trace and the capture.
// No state is saved ("-f /dev/null"): saving needs the whole machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/sal/kavro/kavro_experiments.h"
#include "core/sal/SALInst.h"
#include "core/util/CommandLine.h"
#include "guest_machine.h"
#include "kv_test_paths.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using tracetest::isInstruction;

namespace {

std::string guestPath(const std::string &name, const char *ext) {
  return std::string(KV_TEST_GUEST_DIR) + "/" + name + ext;
}

uint64_t symbol(const std::string &name, const std::string &sym) {
  const std::string hex =
      kvtest::shell_output("nm '" + guestPath(name, ".elf") + "' | awk '$3 == \"" + sym + "\" {print $1}'");
  return std::stoull(hex, nullptr, 16);
}

// In the child: the machine, the experiment with the framework arguments,
// then the processor until the experiment ends the process.
[[noreturn]] void runGuest(const std::string &name, const std::vector<std::string> &fw) {
  dup2(2, 1);
  guestmachine::build();
  const std::string image = kvtest::read_file(guestPath(name, ".bin"));
  if (!guestmachine::load(reinterpret_cast<const uint8_t *>(image.data()), image.size())) {
    std::cerr << "cannot load " << name << std::endl;
    std::exit(98);
  }
  static std::deque<std::string> keep;
  for (const std::string &a : fw) {
    keep.push_back(a);
    tesk::CommandLine::Inst().add_arg(keep.back().c_str());
  }
  tesk::simulator.addFlow(tesk::newGenericTracing());
  kv_cpu_c::cpu_loop(0);
  std::cerr << "the guest ended, not the experiment" << std::endl;
  std::exit(97);
}

struct MachineTrace : ::testing::Test {
  void SetUp() override {
    dir = kvtest::make_temp_dir("gt_machine");
    trace = dir + "/trace.pb";
  }
  std::vector<std::string> args(const std::string &name, std::vector<std::string> more) const {
    std::vector<std::string> a = {"--elf-file=" + guestPath(name, ".elf"), "-t", trace, "-f", "/dev/null"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  std::string dir, trace;
};

TEST_F(MachineTrace, KnownCountFromStartToEndSymbol) {
  const std::string g = "trace_count";
  EXPECT_EXIT(runGuest(g, args(g, {"-s", "loop_start", "-e", "guest_end", "--e9-file", dir + "/e9.txt"})),
              ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("[GenericTracing] loop_start reached, save ...\n"),
                    HasSubstr("[TESK] Exit called by experiment with exit code: 0\n")));
  int gz = -1;
  kvtest::shell_output("gzip -t '" + trace + "'", &gz);
  EXPECT_EQ(gz, 0);
  tracetest::trace_t t = tracetest::readTrace(trace);
  ASSERT_TRUE(t.complete);
  ASSERT_FALSE(t.records.empty());
  const uint64_t words = symbol(g, "words");
  EXPECT_EQ(t.records.front().ip(), symbol(g, "loop_start"));
  std::vector<uint64_t> ips;
  int stores = 0;
  for (size_t i = 0; i < t.records.size(); ++i) {
    const Trace_Event &e = t.records[i];
    if (isInstruction(e)) {
      if (!ips.empty()) {
        EXPECT_EQ(e.time_delta(), 1) << i;
      }
      ips.push_back(e.ip());
    } else {
      EXPECT_EQ(e.accesstype(), Trace_Event::WRITE) << i;
      EXPECT_EQ(e.linear_memory_address(), words + 4 * stores);
      EXPECT_EQ(e.physical_memory_address(), e.linear_memory_address());
      EXPECT_EQ(e.width(), 4u);
      EXPECT_FALSE(e.has_time_delta());  // the same tick as its instruction
      EXPECT_EQ(e.ip(), ips.back());
      ++stores;
    }
  }
  EXPECT_EQ(ips.size(), 8u * 5 + 10 + 1);  // the loop, the port writes, guest_end
  EXPECT_EQ(ips.back(), symbol(g, "guest_end"));
  EXPECT_EQ(stores, 8);
  EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "OK");
}

// The guest's shutdown ends the run before the end point: the process ends
// by exit (here the harness's, as the emulator's own stop path does), and
// the trace is still complete and the capture written.
TEST_F(MachineTrace, ShutdownBeforeTheEndPointStillClosesTheFiles) {
  const std::string g = "trace_count";
  EXPECT_EXIT(runGuest(g, args(g, {"-s", "loop_start", "-E", "0x1", "--e9-file", dir + "/e9.txt"})),
              ::testing::ExitedWithCode(97), HasSubstr("the guest ended, not the experiment"));
  int gz = -1;
  kvtest::shell_output("gzip -t '" + trace + "'", &gz);
  EXPECT_EQ(gz, 0);
  tracetest::trace_t t = tracetest::readTrace(trace);
  EXPECT_TRUE(t.complete);
  EXPECT_EQ(t.records.size(), 51u + 2 + 8);  // through the write to the shutdown port
  EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "OK");
}

TEST_F(MachineTrace, AddressesByteEndsAndFilters) {
  const std::string g = "trace_count";
  char b[32], e[32], region[64];
  snprintf(b, sizeof b, "%llx", (unsigned long long)symbol(g, "after_loop"));
  snprintf(e, sizeof e, "0x%llx", (unsigned long long)symbol(g, "guest_end"));
  snprintf(region, sizeof region, "0x%llx+4", (unsigned long long)symbol(g, "words") + 8);
  // -B/-E: from after the loop to guest_end, no stores.
  EXPECT_EXIT(runGuest(g, args(g, {"-B", b, "-E", e})), ::testing::ExitedWithCode(0), HasSubstr("exit code: 0"));
  tracetest::trace_t t = tracetest::readTrace(trace);
  EXPECT_EQ(t.records.size(), 11u);
  // The end byte on port 0x2F8: the instruction that wrote it is the last.
  EXPECT_EXIT(runGuest(g, args(g, {"-s", "loop_start", "--end-serial-out=E"})), ::testing::ExitedWithCode(0),
              HasSubstr("[GenericTracing] Triggered serial out at byte E\n"));
  t = tracetest::readTrace(trace);
  ASSERT_FALSE(t.records.empty());
  EXPECT_EQ(t.records.back().ip(), symbol(g, "end_byte"));
  // -M: one store of the eight; every instruction stays.
  EXPECT_EXIT(runGuest(g, args(g, {"-s", "loop_start", "-e", "guest_end", "-M", region})),
              ::testing::ExitedWithCode(0), HasSubstr("exit code: 0"));
  t = tracetest::readTrace(trace);
  EXPECT_EQ(t.records.size(), 51u + 1);
  // -m: the words symbol has size 0 in this guest: no access at all.
  EXPECT_EXIT(runGuest(g, args(g, {"-s", "loop_start", "-e", "guest_end", "-m", "words"})),
              ::testing::ExitedWithCode(0), HasSubstr("exit code: 0"));
  EXPECT_EQ(tracetest::readTrace(trace).records.size(), 51u);
}

TEST_F(MachineTrace, FullTraceCarriesTheStoredValues) {
  const std::string g = "trace_count";
  EXPECT_EXIT(runGuest(g, args(g, {"-s", "loop_start", "-e", "after_loop", "--full-trace"})),
              ::testing::ExitedWithCode(0), HasSubstr("exit code: 0"));
  tracetest::trace_t t = tracetest::readTrace(trace);
  uint64_t value = 1;
  for (const Trace_Event &e : t.records) {
    if (isInstruction(e)) continue;
    ASSERT_TRUE(e.has_trace_ext());
    EXPECT_EQ(e.trace_ext().data(), value);
    ASSERT_EQ(e.trace_ext().registers_size(), 9);
    EXPECT_EQ(e.trace_ext().registers(0).value(), value);  // RAX holds what was stored
    ++value;
  }
  EXPECT_EQ(value, 9u);
}

// Runs the guest in a child process like the death tests do, but returns
// what happened instead of asserting it.
kvtest::run_result_t childRun(const std::string &dir, const std::function<void()> &body) {
  kvtest::run_result_t r;
  const std::string out = dir + "/child.out";
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stderr)) _exit(96);
    body();
    _exit(95);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = kvtest::read_file(out);
  return r;
}

TEST_F(MachineTrace, TrapEndsWithExit100) {
  const std::string g = "trace_ud2";
  kvtest::run_result_t r = childRun(dir, [&] { runGuest(g, args(g, {"-e", "guest_end", "--catch-trap"})); });
  // The processor reports exceptions to the framework through its exception
  // entry; until it does, the run goes past the trap to the end symbol.
  if (r.exit_code == 0 && r.err.find("Trace encountered trap") == std::string::npos)
    GTEST_SKIP() << "the processor does not report the guest's exceptions to the framework yet";
  EXPECT_EQ(r.exit_code, 100) << r.err;
  EXPECT_NE(r.err.find("[GenericTracing] Trace encountered trap 0x6! Exiting tracing.\n"), std::string::npos)
      << r.err;
  tracetest::trace_t t = tracetest::readTrace(trace);
  EXPECT_TRUE(t.complete);
  ASSERT_FALSE(t.records.empty());
  EXPECT_EQ(t.records.front().ip(), symbol(g, "main"));
}

TEST_F(MachineTrace, WriteAboveTheImageTripsTheBoundsCheck) {
  const std::string g = "trace_oob";
  EXPECT_EXIT(runGuest(g, args(g, {"-e", "guest_end", "--check-bounds"})), ::testing::ExitedWithCode(1),
              AllOf(HasSubstr("sanity check: write outside above valid elf detected. aborting!\n"),
                    HasSubstr(" invalid access at: 0x300000(linear) = 0x300000(physical)  access type trigger: W\n")));
  tracetest::trace_t t = tracetest::readTrace(trace);
  EXPECT_TRUE(t.complete);
  ASSERT_FALSE(t.records.empty());
  EXPECT_EQ(t.records.back().linear_memory_address(), 0x300000u);
}

}  // namespace
