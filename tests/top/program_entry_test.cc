// Start-up: banner, usage text, the command-line flags with their messages and
// exit codes, and the options lines that follow the first non-flag argument.
// Most cases run the program's pass loop in a child process, exactly as main
// runs it after the framework's start-up; the RealBinary cases run kavro.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "core/sal/kavro/kavro_hooks.h"
#include "kv_main.h"
#include "cpu/cpu.h"
#include "logio.h"
#include "pc_system.h"
#include "kv_test_paths.h"
#include "support/kv_child_process.h"
#include "support/kv_test_support.h"

namespace {

// The usage text, exactly as the program must print it.
const std::string kUsage =
    kvtest::read_file(std::string(KV_TEST_SOURCE_DIR) + "/tests/top/golden/usage.txt");

const std::string kRule(72, '=');

// Runs the pass loop with "kavro" and args as the command line, in dir (also
// HOME, so no options file is found unless the test puts one there), with
// empty standard input.
kvtest::run_result_t run_entry(const std::string &dir, const std::vector<std::string> &args,
                               bool framework_restore = false) {
  return kvtest::run_in_child(dir, 60, [&] {
    if (framework_restore) {
      tesk::restore_kavro_request = 1;
      tesk::sr_path = dir + "/state";
    }
    std::vector<char *> argv = kvtest::c_argv("kavro", args);
    kv_startup_flags.argc = (int)args.size() + 1;
    kv_startup_flags.argv = argv.data();
    return kv_run_passes();
  });
}

struct EntryFixture : ::testing::Test {
  std::string dir;
  void SetUp() override { dir = kvtest::make_temp_dir("entry"); }
  kvtest::run_result_t run(const std::vector<std::string> &args) { return run_entry(dir, args); }
};

TEST_F(EntryFixture, UsageTextIsExactAndHelpFlagsExitZero) {
  ASSERT_EQ(kUsage.size(), 542u);
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"-hello"}, {"-n", "-hx"}, {"-q", "--help", "-x"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(kvtest::count_of(r.err, kUsage), 1u) << r.err;
    EXPECT_EQ(r.err.find("was not understood"), std::string::npos) << r.err;
  }
}

TEST_F(EntryFixture, BannerIsFramedCentredAndCredited) {
  auto r = run({"--help"});
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(r.out.substr(start, nl - start));
  ASSERT_GE(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], kRule);
  EXPECT_EQ(lines[4], kRule);
  EXPECT_NE(lines[1].find("TeskKavro"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(", based on the Kavro"), std::string::npos) << lines[1];
  for (int i = 1; i <= 3; i++) {
    const std::string &l = lines[i];
    size_t lead = l.find_first_not_of(' ');
    ASSERT_NE(lead, std::string::npos);
    EXPECT_EQ(lead, (72 - (l.size() - lead)) / 2) << "line " << i << ": '" << l << "'";
  }
}

TEST_F(EntryFixture, UnknownFlagPrintsUsageReportsAndGoesOn) {
  // Both flags are reported; the argument after them is the first options
  // line and goes to the options parser with its index.
  auto r = run({"-n", "-x", "-y", "no_such_directive: value=1"});
  EXPECT_EQ(kvtest::count_of(r.err, kUsage), 2u) << r.err;
  size_t x = r.err.find(">>PANIC<< command line arg '-x' was not understood\n");
  size_t y = r.err.find(">>PANIC<< command line arg '-y' was not understood\n");
  size_t line = r.err.find("i[     ] parsing arg 4, no_such_directive: value=1\n");
  ASSERT_NE(x, std::string::npos) << r.err;
  ASSERT_NE(y, std::string::npos) << r.err;
  ASSERT_NE(line, std::string::npos) << r.err;
  EXPECT_LT(x, y);
  EXPECT_LT(y, line);
  EXPECT_NE(r.err.find(">>PANIC<< cmdline args: directive 'no_such_directive' not understood\n"),
            std::string::npos)
      << r.err;
}

TEST_F(EntryFixture, FlagsAfterTheFirstOptionsLineAreOptionsLines) {
  // "-x" after an options line is no flag any more: it is an options line too.
  auto r = run({"-n", "no_such_directive: value=1", "-x"});
  EXPECT_EQ(r.err.find("was not understood"), std::string::npos) << r.err;
  EXPECT_EQ(kvtest::count_of(r.err, kUsage), 0u);
  EXPECT_NE(r.err.find("parsing arg 2, no_such_directive: value=1\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("parsing arg 3, -x\n"), std::string::npos) << r.err;
}

TEST_F(EntryFixture, FlagWithoutItsValueReportsAndStartUpGoesOn) {
  struct {
    const char *flag, *message;
  } cases[] = {
      {"-f", "-f must be followed by a filename"},
      {"-qf", "-qf must be followed by a filename"},
      {"-log", "-log must be followed by a filename"},
      {"-benchmark", "-benchmark must be followed by a number"},
      {"-r", "-r must be followed by a path"},
  };
  for (const auto &c : cases) {
    auto r = run({"-q", c.flag});
    EXPECT_NE(r.err.find(std::string(">>PANIC<< ") + c.message + "\n"), std::string::npos)
        << c.flag << ": " << r.err;
    // Start-up went on: the default search found no file, so quick start is off.
    EXPECT_NE(r.err.find("Switching off quick start, because no configuration file was found."),
              std::string::npos)
        << c.flag << ": " << r.err;
    // The flag itself is not taken for an options line.
    EXPECT_EQ(r.err.find("parsing arg"), std::string::npos) << r.err;
  }
}

TEST_F(EntryFixture, BenchmarkNeedsADecimalNumber) {
  // A bad value refuses the start: the run would otherwise go on unbounded.
  for (const char *bad : {"12abc", "abc", "-", "1e3"}) {
    auto r = run({"-n", "-q", "-benchmark", bad});
    EXPECT_NE(r.err.find(">>PANIC<< -benchmark must be followed by a number\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("kavro: -benchmark '") + bad +
                         "': the value is not a decimal number of million ticks: the run does not start\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.exit_code, 1) << bad;
    EXPECT_EQ(r.err.find("Switching off quick start"), std::string::npos) << r.err;
  }
  auto ok = run({"-n", "-benchmark", "5"});
  EXPECT_EQ(ok.err.find("-benchmark must be followed"), std::string::npos) << ok.err;
}

TEST_F(EntryFixture, NoOptionsFileSwitchesQuickStartOff) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"-n", "-q"}, {"-q", "-n"}}) {
    auto r = run(args);
    EXPECT_NE(r.err.find("Switching off quick start, because no configuration file was found.\n"),
              std::string::npos)
        << r.err;
  }
  // Without quick start nothing is said about it.
  auto r = run({"-n"});
  EXPECT_EQ(r.err.find("Switching off quick start"), std::string::npos) << r.err;
}

TEST_F(EntryFixture, FrameworkRestoreRequestOverridesOptionsFileAndLines) {
  kvtest::write_file(dir + "/.kavrorc", "no_such_directive: value=1\n");
  auto r = run_entry(dir, {"-q", "-f", dir + "/.kavrorc", "no_such_directive: value=2"}, true);
  EXPECT_NE(r.err.find("WARNING: kavrorc options are ignored in restore mode!\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("parsing arg"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no_such_directive"), std::string::npos) << "options were read: " << r.err;
  EXPECT_EQ(r.err.find(".kavrorc"), std::string::npos) << "the options file was read: " << r.err;
  EXPECT_LT(r.exit_code, 128) << r.err;  // ended, neither hung nor crashed
}

TEST_F(EntryFixture, RestoreFlagIgnoresOptionsLines) {
  auto r = run({"-r", dir + "/state", "no_such_directive: value=1"});
  EXPECT_NE(r.err.find("WARNING: kavrorc options are ignored in restore mode!\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("parsing arg"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Switching off quick start"), std::string::npos) << r.err;
}

TEST_F(EntryFixture, OptionsFileFromFlagsOrTheSearch) {
  struct {
    std::vector<std::string> args;
    bool dot_kavrorc;     // a good .kavrorc in the working directory
    bool loaded;          // quick start stays on
    const char *message;  // a line that must appear, or null
  } cases[] = {
      {{"-q", "-f", "good.rc"}, false, true, nullptr},
      {{"-qf", "good.rc"}, false, true, nullptr},
      // A file with an error is refused, not taken for no file.
      {{"-q", "-f", "bad.rc"}, false, true,
       "kavro: the options file bad.rc has an error at line 1: directive 'no_such_directive' not "
       "understood (see docs/kavrorc.md)\n"},
      {{"-n", "-q", "-f", "good.rc"}, false, false, nullptr},
      {{"-q"}, true, true, nullptr},
      {{"-q"}, false, false, nullptr},
      // "-f" as the last argument: its panic, then the default search.
      {{"-q", "-f"}, true, true, ">>PANIC<< -f must be followed by a filename\n"},
  };
  // A loaded file starts the machine: a guest that shuts down at once ends it.
  const std::string machine = std::string("load32bitOSImage: os=nullkernel, path=") + KV_TEST_GUEST_DIR +
                              "/nk_hello.bin, iolog=\n";
  kvtest::write_file(dir + "/good.rc", "# nothing but a comment\n" + machine);
  kvtest::write_file(dir + "/bad.rc", "no_such_directive: value=1\n");
  for (const auto &c : cases) {
    std::string label;
    for (const auto &a : c.args) label += a + " ";
    unlink((dir + "/.kavrorc").c_str());
    if (c.dot_kavrorc) kvtest::write_file(dir + "/.kavrorc", "# found by the search\n" + machine);
    auto r = run(c.args);
    bool switched = r.err.find("Switching off quick start") != std::string::npos;
    EXPECT_EQ(switched, !c.loaded) << label << r.err;
    if (c.message) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << label << r.err;
    }
  }
}

// The same start-up through the real binary, after the framework's start-up
// has taken its "-Wt," arguments out (the experiment needs an end point to
// hand over to the emulator).
struct RealBinary : EntryFixture {
  kvtest::run_result_t run_bin(std::vector<std::string> args) {
    args.insert(args.begin(), {KV_TEST_BINARY, "-Wt,--end-address=0x100010"});
    return kvtest::run_process(args, "", dir, {"HOME=" + dir});
  }
};

TEST_F(RealBinary, UsageBytesAndExitCodes) {
  for (const char *flag : {"--help", "-hello"}) {
    auto r = run_bin({flag});
    EXPECT_EQ(r.exit_code, 0) << flag << ": " << r.err;
    EXPECT_EQ(kvtest::count_of(r.err, kUsage), 1u) << r.err;
    EXPECT_EQ(r.err.find("was not understood"), std::string::npos) << "-Wt, arguments reached the emulator";
    // The experiment's usage follows the emulator's.
    EXPECT_NE(r.out.find("--end-symbol"), std::string::npos) << r.out;
  }
}

TEST_F(RealBinary, UnknownFlagThenOptionsLines) {
  // The framework's argument is gone before the emulator counts: the options
  // line is argument 3.
  auto r = run_bin({"-n", "-x", "no_such_directive: value=1"});
  EXPECT_EQ(kvtest::count_of(r.err, kUsage), 1u) << r.err;
  EXPECT_NE(r.err.find(">>PANIC<< command line arg '-x' was not understood\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("parsing arg 3, no_such_directive: value=1\n"), std::string::npos) << r.err;
}

TEST_F(RealBinary, DashFWithoutAFile) {
  auto r = run_bin({"-q", "-f"});
  EXPECT_NE(r.err.find(">>PANIC<< -f must be followed by a filename\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Switching off quick start, because no configuration file was found."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("parsing arg"), std::string::npos) << r.err;
}

// The handler only notes the signal and raises the stop flag; the line is
// written later, from the loop. A second SIGINT while stopping ends the
// process at once.
TEST(EntrySignal, SignalStopsTheRunAndIsLoggedLater) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string dir = kvtest::make_temp_dir("entry_signal");
    kvtest::run_result_t r = kvtest::run_in_child(dir, 30, [sig] {
      FILE *f = tmpfile();
      iofunctions out(f);
      out.set_log_prefix("%e%d");
      genlog->setio(&out);
      kv_install_signal_handlers();
      raise(sig);
      fflush(f);
      if (ftell(f) != 0) return 2;  // nothing is written in signal context
      if (!kv_pc_system.kill_kavro_request || !(kv_cpu.async_event & 1)) return 3;
      kv_poll_signal();
      kv_poll_signal();  // logged once
      rewind(f);
      char buf[256] = {0};
      size_t n = fread(buf, 1, sizeof buf - 1, f);
      fprintf(stderr, "%.*s", (int)n, buf);
      kv_restore_signal_handlers();
      return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << sig;
    EXPECT_EQ(r.err, "p[     ] >>PANIC<< SIGNAL " + std::to_string(sig) + " caught\n");
  }
  const std::string dir = kvtest::make_temp_dir("entry_signal");
  kvtest::run_result_t twice = kvtest::run_in_child(dir, 30, [] {
    kv_install_signal_handlers();
    raise(SIGINT);
    raise(SIGINT);
    return 0;
  });
  EXPECT_EQ(twice.exit_code, 128 + SIGINT);
}

}  // namespace
