// How a traced run of the real program ends when it does not reach its end
// point: a signal, a state folder that cannot be made, a panic with the
// options file's fatal action, a request for help. Each must leave a clear
// exit code and, once tracing began, a complete trace.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

namespace {

std::string guest(const std::string &name, const char *ext) {
  return std::string(KV_TEST_GUEST_DIR) + "/" + name + ext;
}

std::string symbol(const std::string &elf, const std::string &name) {
  return kvtest::shell_output("nm '" + elf + "' | awk '$3 == \"" + name + "\" {print $1}'");
}

uint64_t address(const std::string &elf, const std::string &name) {
  return std::stoull(symbol(elf, name), nullptr, 16);
}

struct RunEnd : ::testing::Test {
  std::string dir;
  void SetUp() override { dir = kvtest::make_temp_dir("run_end"); }

  // The options file of a guest loaded by the null-kernel loader.
  std::string options(const std::string &name, const std::string &extra = "") {
    const std::string rc = dir + "/" + name + ".rc";
    kvtest::write_file(rc, extra + "megs: 32\nload32bitOSImage: os=nullkernel, path=" + guest(name, ".bin") +
                               ", iolog=\nport_e9_hack: enabled=1\ndisplay_library: nogui\nlog: " + dir +
                               "/kavro.log\n");
    return rc;
  }
  std::vector<std::string> args(const std::string &name, const std::vector<std::string> &fw,
                                const std::string &extra = "") {
    std::vector<std::string> a = {KV_TEST_BINARY, "-q", "-f", options(name, extra),
                                  "-Wt,--elf-file=" + guest(name, ".elf"), "-Wt,--trace-file=" + dir + "/trace.pb"};
    for (const std::string &f : fw) a.push_back("-Wt," + f);
    return a;
  }
  kvtest::run_result_t run(const std::vector<std::string> &a) {
    std::vector<std::string> limited = {"timeout", "-s", "KILL", "60"};
    limited.insert(limited.end(), a.begin(), a.end());
    kvtest::run_result_t r = kvtest::run_process(limited, "", dir, {"HOME=" + dir});
    r.err += kvtest::read_file(dir + "/kavro.log");
    return r;
  }
};

// Starts argv in dir with its output in files; waits until standard output
// holds what and after it after, then sends each signal of sigs and
// waits, bounded, for the end. The exit code is 128 + the signal number
// when the process was killed; -1 when it did not end in time.
struct signalled_run_t {
  int exit_code = -1;
  bool saw = false;
  std::string out, err;
};

signalled_run_t runAndSignal(const std::string &dir, const std::vector<std::string> &argv, const std::string &what,
                             const std::string &after, const std::vector<int> &sigs) {
  signalled_run_t r;
  const std::string outPath = dir + "/stdout.txt", errPath = dir + "/stderr.txt";
  // Emptied here, so that the wait below never sees a former run's output.
  kvtest::write_file(outPath, "");
  kvtest::write_file(errPath, "");
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_APPEND);
    const int err = open(errPath.c_str(), O_WRONLY | O_APPEND);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("HOME", dir.c_str(), 1);
    std::vector<char *> cargv;
    for (const std::string &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  auto waitFor = [&](int ms, int *st) {
    for (int t = 0; t < ms; t += 20) {
      if (waitpid(pid, st, WNOHANG) == pid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  int st = 0;
  bool ended = false;
  for (int t = 0; t < 60000 && !r.saw; t += 20) {
    if (waitpid(pid, &st, WNOHANG) == pid) {
      ended = true;
      break;
    }
    const std::string out = kvtest::read_file(outPath);
    const size_t at = out.find(what);
    r.saw = at != std::string::npos && out.find(after, at) != std::string::npos;
    if (!r.saw) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (r.saw) {
    for (size_t i = 0; i < sigs.size() && !ended; i++) {
      if (i) ended = waitFor(2, &st);
      if (!ended) kill(pid, sigs[i]);
    }
  }
  if (!ended && !waitFor(30000, &st)) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    r.exit_code = -1;
  } else {
    r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  r.out = kvtest::read_file(outPath);
  r.err = kvtest::read_file(errPath) + kvtest::read_file(dir + "/kavro.log");
  return r;
}

// Each signal a user, a time limit or a closed terminal sends stops the run
// at an instruction boundary: the line is logged, the trace is a complete
// gzip stream of whole records, the capture file is written, exit code 1.
// The signal goes once the guest has written its third "." (3 x 16384
// stores): on a busy host the run may stop at the boundary right after that
// OUT, so only what was done before it is counted on.
TEST_F(RunEnd, SignalsEndTheRunWithACompleteTrace) {
  const std::string elf = guest("trace_forever", ".elf");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    unlink((dir + "/trace.pb").c_str());
    unlink((dir + "/e9.txt").c_str());
    signalled_run_t r = runAndSignal(
        dir, args("trace_forever", {"-s", "loop_start", "-e", "never", "--e9-file=" + dir + "/e9.txt"}),
        "... and start tracing", "R...", {sig});
    ASSERT_TRUE(r.saw) << r.out << r.err;
    ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(">>PANIC<< SIGNAL " + std::to_string(sig) + " caught\n"), std::string::npos) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("\nkavro: the run was stopped by signal " + std::to_string(sig) +
                                                    " \\(SIG[A-Z]+\\) after [0-9]+ instructions; the trace in " +
                                                    dir + "/trace.pb ends there\n")))
        << r.err;
    int gz = -1;
    kvtest::shell_output("gzip -t '" + dir + "/trace.pb' 2>&1", &gz);
    EXPECT_EQ(gz, 0);
    tracetest::trace_t t = tracetest::readTrace(dir + "/trace.pb");
    EXPECT_TRUE(t.complete);
    ASSERT_GE(t.records.size(), 2 * 3 * 16384u) << "the guest said it ran three times 16384 stores";
    EXPECT_EQ(t.records.front().ip(), address(elf, "loop_start"));
    // Whole loop passes of store, increment, jump: every write is the store's.
    const uint64_t counter = address(elf, "counter");
    size_t writes = 0;
    for (const Trace_Event &e : t.records)
      if (!tracetest::isInstruction(e) && e.accesstype() == Trace_Event::WRITE) {
        EXPECT_EQ(e.linear_memory_address(), counter);
        ++writes;
      }
    EXPECT_GE(writes, 3 * 16384u);
    const std::string e9 = kvtest::read_file(dir + "/e9.txt");
    EXPECT_EQ(e9.substr(0, 4), "R...");
    EXPECT_EQ(e9.find_first_not_of('.', 1), std::string::npos) << e9;
  }
}

// The instruction count of the line that says how a run ended without its
// end point, or npos.
uint64_t endLineCount(const std::string &err, const std::string &before, const std::string &after) {
  const std::string head = "\nkavro: the run " + before + " after ";
  const size_t at = err.find(head);
  if (at == std::string::npos) return std::string::npos;
  const size_t n = at + head.size();
  const size_t end = err.find(" instructions" + after + "\n", n);
  if (end == std::string::npos || err.find_first_not_of("0123456789", n) != end) return std::string::npos;
  return std::stoull(err.substr(n, end - n));
}

// A run that its end point does not end says on the terminal what ended it,
// after how many instructions, and where tracing stood: before the start
// point (nothing written), or tracing (the trace ends there).
TEST_F(RunEnd, EndsWithoutTheEndPointSayWhichOnStandardError) {
  const std::string elf = guest("trace_forever", ".elf");
  auto at = [](const std::string &elf, const std::string &name) {
    char text[64];
    snprintf(text, sizeof(text), "symbol %s at 0x%llx", name.c_str(), (unsigned long long)address(elf, name));
    return std::string(text);
  };
  const std::string never = at(elf, "never");
  const std::string notReached = ", before the tracing start point (" + never + ") was reached; no trace was written";
  const std::string traced = "; the trace in " + dir + "/trace.pb ends there";

  // The benchmark limit counts ticks; a guest that never halts runs one
  // instruction per tick.
  for (const auto &c : {std::make_pair(std::string("never"), notReached), std::make_pair(std::string("loop_start"), traced)}) {
    unlink((dir + "/trace.pb").c_str());
    std::vector<std::string> a = args("trace_forever", {"-s", c.first, "-e", "never"});
    a.insert(a.begin() + 1, {"-benchmark", "2"});
    kvtest::run_result_t r = run(a);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(endLineCount(r.err, "reached the -benchmark limit of 2 million ticks", c.second), 2000000u) << r.err;
    if (c.first == "loop_start")
      EXPECT_TRUE(tracetest::readTrace(dir + "/trace.pb").complete);
    else
      EXPECT_NE(access((dir + "/trace.pb").c_str(), F_OK), 0) << "no trace before the start point";
  }

  // A signal while it waits for the start point.
  signalled_run_t s = runAndSignal(dir, args("trace_forever", {"-s", "never", "-e", "never"}), "R.", "", {SIGTERM});
  ASSERT_TRUE(s.saw) << s.out << s.err;
  EXPECT_EQ(s.exit_code, 1) << s.err;
  EXPECT_GE(endLineCount(s.err, "was stopped by signal 15 (SIGTERM)", notReached), 4 * 16384u) << s.err;

  // Halted time is no instructions: trace_count halts for good after about
  // 60 instructions, and the start address is never reached.
  signalled_run_t halted =
      runAndSignal(dir, args("trace_count", {"-B", "0x12345", "-E", "0x12346"}), "OK", "", {SIGTERM});
  ASSERT_TRUE(halted.saw) << halted.out << halted.err;
  EXPECT_LT(endLineCount(halted.err, "was stopped by signal 15 (SIGTERM)",
                         ", before the tracing start point (address 0x12345) was reached; no trace was written"),
            100u)
      << halted.err;

  // A fatal error before the start point: its own message, then this line.
  kvtest::run_result_t p = run(args("trace_panic", {"-s", "after_panic", "-e", "guest_end"}, "panic: action=fatal\n"));
  EXPECT_EQ(p.exit_code, 1) << p.out << p.err;
  EXPECT_EQ(endLineCount(p.err, "ended (exit code 1)",
                         ", before the tracing start point (" + at(guest("trace_panic", ".elf"), "after_panic") +
                             ") was reached; no trace was written"),
            0u)
      << p.err;
}

// A second SIGINT does not wait for the stop: the process ends at once.
TEST_F(RunEnd, SecondInterruptEndsAtOnce) {
  signalled_run_t r = runAndSignal(dir, args("trace_forever", {"-s", "loop_start", "-e", "never"}),
                                   "... and start tracing", "R.", {SIGINT, SIGINT});
  ASSERT_TRUE(r.saw) << r.out << r.err;
  // The first may already have ended the run when the second comes.
  EXPECT_TRUE(r.exit_code == 1 || r.exit_code == 128 + SIGINT) << r.exit_code << r.out << r.err;
}

// A state folder that cannot be made ends the run before tracing, non-zero.
TEST_F(RunEnd, StateFolderThatCannotBeMadeFailsTheRun) {
  kvtest::write_file(dir + "/file", "in the way\n");
  for (const std::string &state : {dir + "/no/such/state", dir + "/file"}) {
    kvtest::run_result_t r = run(args("trace_count", {"-s", "loop_start", "-e", "guest_end", "-f", state}));
    EXPECT_EQ(r.exit_code, 255) << state << r.out << r.err;
    EXPECT_NE(r.out.find("[TESK] Save failed: the state folder " + state + " cannot be made ("), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("start tracing"), std::string::npos) << r.out;
  }
}

// The options file's panic action holds for every module, also those made
// before the file was read (the processor's local APIC is one).
TEST_F(RunEnd, PanicActionOfTheOptionsFileHoldsForEveryModule) {
  const std::vector<std::string> fw = {"-s", "before_panic", "-e", "guest_end", "--e9-file=" + dir + "/e9.txt"};
  kvtest::run_result_t fatal = run(args("trace_panic", fw, "panic: action=fatal\n"));
  EXPECT_EQ(fatal.exit_code, 1) << fatal.out << fatal.err;
  EXPECT_NE(fatal.err.find(">>PANIC<< APIC write with len=1 (should be 4)"), std::string::npos) << fatal.err;
  EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "") << "the run went on after the panic";
  EXPECT_TRUE(tracetest::readTrace(dir + "/trace.pb").complete);
  // Reported only: the guest runs on to its end.
  kvtest::run_result_t report = run(args("trace_panic", fw, "panic: action=report\n"));
  EXPECT_EQ(report.exit_code, 0) << report.out << report.err;
  EXPECT_NE(report.err.find(">>PANIC<< APIC write with len=1 (should be 4)"), std::string::npos) << report.err;
  EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "A");
}

// A cpuid configuration the processor refuses ends the start with its
// reason, before anything runs.
TEST_F(RunEnd, RefusedCpuidConfigurationEndsTheStart) {
  kvtest::run_result_t r = run(args("trace_count", {"-s", "loop_start", "-e", "guest_end"}, "cpuid: sse=sse3, aes=1\n"));
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("PANIC: AES support requires SSSE3 or higher !"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the cpuid options are refused (see the line before); the machine does not start"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("reached, save"), std::string::npos) << r.out;
}

// Help among the emulator's own flags: its usage, the experiment's, exit 0,
// whatever framework arguments are missing.
TEST_F(RunEnd, HelpPrintsBothUsagesAndExitsZero) {
  const std::string usage = kvtest::read_file(std::string(KV_TEST_SOURCE_DIR) + "/tests/top/golden/usage.txt");
  for (std::vector<std::string> a : std::vector<std::vector<std::string>>{
           {KV_TEST_BINARY, "--help"}, {KV_TEST_BINARY, "-h"}, {KV_TEST_BINARY, "-q", "-f", "x.rc", "--help"}}) {
    kvtest::run_result_t r = run(a);
    EXPECT_EQ(r.exit_code, 0) << a.back() << r.out << r.err;
    EXPECT_EQ(kvtest::count_of(r.err, usage), 1u) << r.err;
    EXPECT_NE(r.out.find("--end-symbol"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("You have to give an end"), std::string::npos) << r.out;
  }
  // A value that looks like help is a value.
  kvtest::run_result_t r = run({KV_TEST_BINARY, "-n", "-log", "-hlog", "-Wt,--end-address=0x100010"});
  EXPECT_EQ(kvtest::count_of(r.err, usage), 0u) << r.err;
}

}  // namespace
