// The machine's whole life in a child process: build-up from an options file,
// the processor loop on a null-kernel guest, the benchmark timer, the guest's
// shutdown through the fatal path, a framework save followed by a restore
// pass, and restores that fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/sal/SALInst.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "efw/flow_support.h"
#include "gui/siminterface.h"
#include "kv_main.h"
#include "kv_test_paths.h"
#include "pc_system.h"
#include "support/kv_child_process.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

const std::string kRule(72, '=');

std::string guest(const std::string &name) { return std::string(KV_TEST_GUEST_DIR) + "/" + name; }

uint64_t symbol(const std::string &elf, const std::string &name) {
  std::string out = kvtest::shell_output("nm '" + elf + "'");
  size_t at = out.find(" " + name + "\n");
  if (at == std::string::npos || at < 10) return 0;
  return strtoull(out.substr(out.rfind('\n', at) + 1).c_str(), nullptr, 16);
}

jmp_buf g_quit;

// The passes of one process as kvmain runs them with the text menus' quick
// start: a run that ended quits with 1, a framework restore request tears the
// machine down and builds it again from the saved state.
int quick_start_passes(int argc, char **argv) {
  kv_startup_flags.argc = argc;
  kv_startup_flags.argv = argv;
  for (;;) {
    kv_user_quit = 0;
    kv_init_siminterface();
    if (setjmp(g_quit)) break;
    SIM->set_quit_context(&g_quit);
    if (kv_init_main(argc, argv) < 0) return 0;
    if (kv_begin_simulation(argc, argv) == 0) SIM->quit_sim(1);
    kv_teardown_machine();
  }
  SIM->set_quit_context(nullptr);
  return SIM->get_exit_code();
}

struct Machine : ::testing::Test {
  std::string dir;
  void SetUp() override { dir = kvtest::make_temp_dir("machine"); }

  // An options file for a null-kernel guest with its log in the test folder.
  std::string options(const std::string &image, const std::string &extra = "") {
    std::string rc = dir + "/kavrorc";
    kvtest::write_file(rc, kvtest::nullkernel_options(image, dir, extra));
    return rc;
  }

  // Runs the passes with args in a child (working directory and HOME the
  // test folder); before them, prepare runs in the child. The child writes
  // the tick count at the end into "ticks" and the framework's restore
  // request into "request".
  kvtest::run_result_t run(const std::vector<std::string> &args,
                           const std::function<void()> &prepare = nullptr) {
    return kvtest::run_in_child(dir, 120, [&] {
      if (prepare) prepare();
      std::vector<char *> argv = kvtest::c_argv("kavro", args);
      int rc = quick_start_passes((int)args.size() + 1, argv.data());
      fflush(nullptr);
      kvtest::write_file(dir + "/ticks", std::to_string(kv_pc_system.time_ticks()));
      kvtest::write_file(dir + "/request", std::to_string(tesk::restore_kavro_request));
      kvtest::write_file(dir + "/atexit", std::to_string(kv_atexit()));
      return rc;
    });
  }
  std::string log() { return kvtest::read_file(dir + "/kavro.log"); }
  std::string value(const char *name) { return kvtest::read_file(dir + "/" + name); }
};

TEST_F(Machine, BenchmarkEndsALoopingGuestAfterItsTicks) {
  auto r = run({"-qf", options(guest("nk_loop.bin")), "-benchmark", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(value("ticks"), "1000000");
  const std::string l = log();
  EXPECT_NE(l.find("i[     ] Kavro benchmark mode is ON (~1 millions of ticks)\n"), std::string::npos) << l;
  // The line's tick stamp is the tick the timer fired at.
  EXPECT_NE(l.find("00001000000i[     ] cpu loop quit, shutting down simulator\n"), std::string::npos) << l;
  EXPECT_NE(l.find("i[     ] restoring default signal behavior\n"), std::string::npos) << l;
  EXPECT_NE(r.err.find("i[     ] using log file " + dir + "/kavro.log\n"), std::string::npos) << r.err;
  EXPECT_EQ(value("atexit"), "1") << "a second shutdown does nothing";
}

TEST_F(Machine, ConfigurationReportOpensTheLog) {
  auto r = run({"-qf", options(guest("nk_loop.bin"), "cpuid: mmx=0, aes=1\ni440fxsupport: enabled=0\n"), "-benchmark", "1"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string l = log();
  const char *lines[] = {"Kavro x86-64 PC emulator",
                         "System configuration",
                         "  processors: 1 (cores=1, HT threads=1)",
                         "  A20 line support: yes",
                         "CPU configuration",
                         "  level: 6",
                         "  SMP support: no",
                         "  MMX support: no",
                         "  SSE support: sse2",
                         "  AES support: yes",
                         "  x86-64 support: yes",
                         "  VMX support: 2",
                         "Optimization configuration",
                         "  Fast function calls: yes",
                         "Devices configuration",
                         "  PCI support: yes, enabled=no",
                         "  VGA extension support: vbe cirrus"};
  size_t at = 0;
  for (const char *line : lines) {
    size_t next = l.find(std::string("i[     ] ") + line, at);
    ASSERT_NE(next, std::string::npos) << line << "\n" << l;
    at = next;
  }
  EXPECT_EQ(l.find("load configurable MSRs"), std::string::npos);
}

TEST_F(Machine, NullKernelGuestPrintsAndShutsDownThroughTheFatalPath) {
  auto r = run({"-qf", options(guest("nk_hello.bin"))});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "OK") << r.out;
  const std::string framed = kRule + "\nKavro is exiting with the following message:\n";
  size_t at = r.err.find(framed);
  ASSERT_NE(at, std::string::npos) << r.err;
  size_t end = r.err.find("\n", at + framed.size());
  EXPECT_NE(r.err.substr(at + framed.size(), end - at - framed.size()).find("Shutdown port: shutdown requested"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.substr(end + 1, kRule.size() + 1), kRule + "\n");
  EXPECT_EQ(value("atexit"), "1");
}

// The experiment's road: a flow waits for the counting loop's 100,000th
// round, saves and asks for a restore. The restore pass must go on from
// there with registers, memory and clock as saved.
TEST_F(Machine, SaveThenRestorePassResumesTheGuest) {
  const std::string rc = options(guest("nk_count.bin"));
  auto plain = run({"-qf", rc});
  ASSERT_EQ(plain.exit_code, 1) << plain.err;
  const std::string plain_ticks = value("ticks");
  ASSERT_EQ(plain.out.substr(plain.out.size() - 2), "SY");

  const uint64_t loop = symbol(guest("nk_count.elf"), "count_loop");
  ASSERT_NE(loop, 0u);
  const std::string state = dir + "/state";
  auto r = run({"-qf", rc}, [&] {
    static ScriptFlow *flow = new ScriptFlow([loop, state] {
      tesk::BPSingleListener round(loop);
      for (int n = 0; n < 100000; n++) tesk::simulator.addListenerAndResume(&round);
      if (!tesk::simulator.save(state)) abort();
      tesk::simulator.restore(state);
      return true;
    });
    tesk::simulator.addFlow(flow);
  });
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(value("ticks"), plain_ticks) << "the clock went on from the saved tick";
  EXPECT_EQ(value("request"), "0");
  // S before the save, Y after the restore; a guest started over would print S again.
  const std::string tail = "[TESK] Restore finished\nY";
  EXPECT_NE(r.out.find("S[TESK] Save finished\n"), std::string::npos) << r.out;
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_EQ(kvtest::count_of(r.out, kRule + "\n"), 4u) << "two passes, two banners";
  // The restore pass wrote on after the first pass's log.
  const std::string l = log();
  EXPECT_EQ(kvtest::count_of(l, "i[     ] System configuration\n"), 2u) << l;
  EXPECT_NE(l.find("i[     ] using log file " + dir + "/kavro.log\n"), std::string::npos) << l;
  EXPECT_EQ(kvtest::count_of(l, "load_kernel_image:"), 1u) << "the restored machine is not loaded over";
  struct stat st;
  EXPECT_EQ(stat((state + "/config").c_str(), &st), 0);
}

TEST_F(Machine, RestoreThatFailsEndsTheRunOnce) {
  // A saved state to damage.
  const std::string rc = options(guest("nk_count.bin"));
  const std::string state = dir + "/state";
  const uint64_t loop = symbol(guest("nk_count.elf"), "count_loop");
  auto saved = run({"-qf", rc}, [&] {
    static ScriptFlow *flow = new ScriptFlow([loop, state] {
      tesk::BPSingleListener round(loop);
      tesk::simulator.addListenerAndResume(&round);
      tesk::simulator.save(state);
      return true;
    });
    tesk::simulator.addFlow(flow);
  });
  ASSERT_EQ(saved.exit_code, 1) << saved.err;
  const std::string files = kvtest::shell_output("ls '" + state + "'");
  ASSERT_NE(files.find("logopts"), std::string::npos) << files;

  // A saved state is outside input: values that would divide by zero,
  // index past a table or size memory wrongly, and files that restore
  // nothing, are refused with the value's name, in the log and on stderr.
  const std::string deep = "python3 -c \"import sys; n=100000; "
                           "sys.stdout.write('cpu0 = {\\n' + 'a = {\\n'*n + '}\\n'*(n+1))\" > cpu0";
  struct {
    const char *label;
    std::string damage;  // shell command run in a copy of the state folder
    const char *message;
    const char *why;     // what the message says after it
  } cases[] = {
      {"no folder", "rm -rf *", "cannot restore configuration", ""},
      {"log options", "rm logopts", "cannot restore log options", ""},
      {"hardware", "rm cpu0", "cannot restore hardware state", ""},
      {"range", "sed -i 's/^memory: .*/memory: host=0, guest=0/' config", "cannot restore configuration", ""},
      {"ticks", "sed -i 's/ticks_per_second = .*/ticks_per_second = 0/' virt_timer",
       "cannot restore hardware state", "virt_timer.ticks_per_second = 0 is impossible"},
      {"divide", "sed -i 's/timer_divide_factor = .*/timer_divide_factor = 0/; s/timer_active = .*/timer_active = true/' cpu0",
       "cannot restore hardware state", "cpu0.local_apic.timer_divide_factor = 0 is impossible"},
      {"block", "sed -i '0,/^    blk[0-9]* = [0-9]/s/^\\(    blk[0-9]*\\) = [0-9]*$/\\1 = 99999/' memory",
       "cannot restore hardware state", " = 99999 is impossible"},
      {"used blocks", "sed -i 's/used_blocks = .*/used_blocks = 4000000000/' memory",
       "cannot restore hardware state", "memory.used_blocks = 4000000000 is impossible"},
      {"cmos index", "sed -i 's/mem_address = .*/mem_address = 0xff/' cmos", "cannot restore hardware state",
       "cmos.mem_address = 0xff is impossible"},
      {"pic line", "sed -i '0,/ irq = /s/ irq = .*/ irq = 0x40/' pic", "cannot restore hardware state",
       "pic.master.irq = 0x40 is impossible"},
      {"empty", ": > cpu0", "cannot restore hardware state", "/cpu0 holds no saved value"},
      {"unknown names", "printf 'cpu0 = {\\n  nosuch = 1\\n}\\n' > cpu0", "cannot restore hardware state",
       "/cpu0 holds no saved value"},
      {"deep", deep, "cannot restore hardware state", "/cpu0 nests lists deeper than 32"},
  };
  for (const auto &c : cases) {
    const std::string copy = dir + "/damaged";
    kvtest::shell_output("rm -rf '" + copy + "' && cp -r '" + state + "' '" + copy + "' && cd '" + copy +
                         "' && " + c.damage);
    if (std::string(c.label) == "no folder") kvtest::shell_output("rm -rf '" + copy + "'");
    const size_t logged = log().size();  // a restore pass appends to the log
    auto r = run({"-qf", rc}, [copy] {
      tesk::restore_kavro_request = 1;
      tesk::sr_path = copy;
    });
    EXPECT_EQ(r.exit_code, 1) << c.label << r.err;
    const std::string l = log().substr(logged);
    const std::string said = std::string(c.message) + (c.why[0] ? ": " : "");
    EXPECT_EQ(kvtest::count_of(l + r.err, std::string(">>PANIC<< ") + said), 1u) << c.label << l;
    if (c.why[0]) {
      const size_t at = l.find(">>PANIC<< " + said);
      ASSERT_NE(at, std::string::npos) << c.label << l;
      EXPECT_NE(l.substr(at, l.find('\n', at) - at).find(c.why), std::string::npos) << c.label << l;
      // The log is a file: the reason is on the terminal too.
      EXPECT_NE(r.err.find("kavro: " + said), std::string::npos) << c.label << r.err;
      EXPECT_NE(r.err.find(c.why), std::string::npos) << c.label << r.err;
    }
    EXPECT_EQ(value("request"), "0") << c.label;
    const size_t banner_end = r.out.rfind(kRule + "\n");
    ASSERT_NE(banner_end, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(banner_end + kRule.size() + 1), "") << c.label << ": the guest ran";
  }
}

// The same through the real program: the framework's start-up, the pass loop
// and the text menus' quick start. The experiment waits for a start address
// the guests never reach, unless the case gives its own.
struct MachineBinary : Machine {
  kvtest::run_result_t run_bin(std::vector<std::string> args, std::vector<std::string> wt = {}) {
    if (wt.empty()) wt = {"-Wt,--start-address=0xfffff000"};
    wt.push_back("-Wt,--end-address=0xfffff010");
    args.insert(args.begin(), wt.begin(), wt.end());
    args.insert(args.begin(), KV_TEST_BINARY);
    return kvtest::run_process(args, "", dir, {"HOME=" + dir});
  }
};

TEST_F(MachineBinary, BenchmarkAndShutdownEndTheRunWithOne) {
  auto bench = run_bin({"-q", "-f", options(guest("nk_loop.bin")), "-benchmark", "1"});
  EXPECT_EQ(bench.exit_code, 1) << bench.err;
  EXPECT_NE(log().find("00001000000i[     ] cpu loop quit, shutting down simulator\n"), std::string::npos)
      << log();

  // hello loads its own GDT and segments and calls main on its own stack.
  for (const char *image : {"nk_hello.bin", "hello.bin"}) {
    auto hello = run_bin({"-qf", options(guest(image))});
    EXPECT_EQ(hello.exit_code, 1) << image << hello.err;
    EXPECT_NE(hello.out.find(kRule + "\nOK"), std::string::npos) << image << hello.out;
    EXPECT_NE(hello.err.find("Kavro is exiting with the following message:\n[UNMP ] Shutdown port: shutdown "
                             "requested\n" + kRule + "\n"),
              std::string::npos)
        << image << hello.err;
  }
}

TEST_F(MachineBinary, ExperimentSaveAndRestoreResumeAtTheStartSymbol) {
  auto r = run_bin({"-qf", options(guest("nk_count.bin"))},
                   {"-Wt,--elf-file=" + guest("nk_count.elf"), "-Wt,--start-symbol=count_done", "-Wt,--restore",
                    "-Wt,--state-file=" + dir + "/state", "-Wt,--trace-file=" + dir + "/trace.pb"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // S once before the save; Y once, after the restore.
  size_t save = r.out.find("S[GenericTracing] count_done reached, save ...\n[TESK] Save finished\n");
  size_t restored = r.out.find("[TESK] Restore finished\n");
  EXPECT_NE(save, std::string::npos) << r.out;
  ASSERT_NE(restored, std::string::npos) << r.out;
  EXPECT_LT(save, restored);
  EXPECT_EQ(kvtest::count_of(r.out, "S[Generic"), 1u) << r.out;
  EXPECT_EQ(kvtest::count_of(r.out, "\nY"), 1u) << r.out;
  EXPECT_GT(r.out.find("\nY"), restored) << r.out;
  EXPECT_EQ(kvtest::count_of(log(), "i[     ] System configuration\n"), 2u);

  // The saved folder also starts a process of its own ("-r"): the guest goes
  // on from the start symbol, and the log of the run before is kept.
  auto again = run_bin({"-r", dir + "/state"});
  EXPECT_EQ(again.exit_code, 1) << again.err;
  EXPECT_EQ(again.out.substr(again.out.rfind(kRule + "\n") + kRule.size() + 1), "Y") << again.out;
  EXPECT_EQ(kvtest::count_of(log(), "i[     ] System configuration\n"), 3u);
}

}  // namespace
