// Whole runs of the experiment on the scripted emulator side: the test body
// plays the emulator (instructions, accesses, port output, traps, the save
// and restore completions) in a child process that the experiment ends; the
// parent then checks the exit code, the log and the files.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/sal/SALInst.h"
#include "core/util/CommandLine.h"
#include "experiments/generic-tracing/GenericTracing.h"
#include "fake_emulator.h"
#include "kv_test_paths.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

using namespace tesk;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using tracetest::isInstruction;
using tracetest::readTrace;

namespace {

const regdata_t kCr3 = 0x9000;

void step(address_t ip) {
  ++fake::ticks;
  fake::regs[16] = ip;
  simulator.onBreakpoint(&simulator.getCPU(0), ip, kCr3);
}
void store(address_t ip, address_t addr, size_t width) {
  simulator.onMemoryAccess(&simulator.getCPU(0), addr, addr, width, true, ip, kCr3);
}
void load(address_t ip, address_t addr, size_t width) {
  simulator.onMemoryAccess(&simulator.getCPU(0), addr, addr, width, false, ip, kCr3);
}
void outb(unsigned port, const std::string &bytes) {
  for (char c : bytes) simulator.onIOPort(&simulator.getCPU(0), static_cast<unsigned char>(c), port, true);
}

struct RunTest : ::testing::Test {
  void SetUp() override {
    dir = kvtest::make_temp_dir("gt_run");
    trace = dir + "/trace.pb";
    state = dir + "/state";
  }
  // In the child: the framework arguments, the experiment started as the
  // controller's start-up does, then the emulator's part. Output on stderr.
  [[noreturn]] static void play(const std::vector<std::string> &args, const std::function<void()> &emulator) {
    dup2(2, 1);
    static std::deque<std::string> keep;
    for (const std::string &a : args) {
      keep.push_back(a);
      CommandLine::Inst().add_arg(keep.back().c_str());
    }
    fake::ticks = 100;
    fake::regs[27] = kCr3;
    simulator.addFlow(new GenericTracing());
    emulator();
    std::cerr << "the emulator ran out of script" << std::endl;
    std::exit(99);
  }
  std::vector<std::string> files(std::vector<std::string> more) {
    std::vector<std::string> args = {"-t", trace, "-f", state};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  static bool gzipOk(const std::string &path) {
    int rc = -1;
    kvtest::shell_output("gzip -t '" + path + "' 2>&1", &rc);
    return rc == 0;
  }
  static std::vector<address_t> instructionIps(const tracetest::trace_t &t) {
    std::vector<address_t> ips;
    for (const Trace_Event &e : t.records)
      if (isInstruction(e)) ips.push_back(e.ip());
    return ips;
  }
  std::string dir, trace, state;
};

// A loop that stores to 0x2000 + 4i; the instructions of one pass.
void loopBody(int passes) {
  for (int i = 0; i < passes; ++i) {
    step(0x1004);
    store(0x1004, 0x2000 + 4 * i, 4);
    step(0x1008);
  }
}

TEST_F(RunTest, TracesFromStartToEndSavesAndCapturesE9) {
  EXPECT_EXIT(play(files({"-B", "0x1000", "-E", "0x100c", "--e9-file", dir + "/e9.txt"}),
                   [] {
                     step(0x0ff0);  // before the start: not traced
                     outb(0xe9, "x");
                     step(0x1000);  // start: the experiment asks for the save
                     simulator.saveDone();
                     loopBody(3);
                     outb(0xe9, "OK");
                     outb(0x3f8, "no");
                     load(0x1008, 0x3000, 1);
                     step(0x100c);
                   }),
              ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("[GenericTracing] start: at address 0x1000\n"),
                    HasSubstr("[GenericTracing] address 0x1000 reached, save ...\n[GenericTracing] ... and start tracing\n"),
                    HasSubstr("[TESK] Exit called by experiment with exit code: 0\n"),
                    Not(HasSubstr("restoring"))));
  EXPECT_TRUE(gzipOk(trace));
  tracetest::trace_t t = readTrace(trace);
  ASSERT_TRUE(t.complete);
  EXPECT_EQ(instructionIps(t), (std::vector<address_t>{0x1000, 0x1004, 0x1008, 0x1004, 0x1008, 0x1004, 0x1008,
                                                        0x100c}));
  ASSERT_FALSE(t.records.empty());
  EXPECT_EQ(t.records.front().ip(), 0x1000u);
  EXPECT_EQ(t.records.front().time_delta(), 102);  // ticks at the start
  EXPECT_EQ(t.records.back().ip(), 0x100cu);
  int writes = 0, reads = 0;
  for (size_t i = 1; i < t.records.size(); ++i) {
    const Trace_Event &e = t.records[i];
    if (isInstruction(e)) {
      EXPECT_EQ(e.time_delta(), 1) << i;
    } else if (e.accesstype() == Trace_Event::WRITE) {
      EXPECT_EQ(e.linear_memory_address(), 0x2000u + 4 * writes);
      EXPECT_EQ(e.physical_memory_address(), e.linear_memory_address());
      EXPECT_EQ(e.width(), 4u);
      EXPECT_FALSE(e.has_time_delta());
      ++writes;
    } else {
      ++reads;
    }
  }
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "OK");

  // The demo's summary reader agrees.
  int rc = -1;
  const std::string summary =
      kvtest::shell_output(std::string(KV_TEST_BUILD_DIR) + "/examples/trace_summary '" + trace + "'", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(summary.find("records:      12\ninstructions: 8\nreads:        1\nwrites:       3\n"
                         "first ip:     0x1000\nlast ip:      0x100c\n"),
            std::string::npos)
      << summary;
  // A trace cut inside a record is reported, after the summary of the
  // records before it (trace_summary_test.cc has the damaged traces).
  const std::string raw = dir + "/raw";
  kvtest::shell_output("gzip -dc '" + trace + "' | head -c 30 | gzip > '" + raw + "'");
  EXPECT_NE(kvtest::shell_output(std::string(KV_TEST_BUILD_DIR) + "/examples/trace_summary '" + raw + "' 2>&1", &rc)
                .find("the trace ends inside record "),
            std::string::npos);
  EXPECT_EQ(rc, 1);
  // Files that are no gzip stream are read errors, never "records: 0";
  // gzip -t agrees for each file that is there.
  const std::string gz = "'" + trace + "'";
  const struct {
    const char *label;
    std::string make;  // writes dir/bad
    const char *why;
  } bad[] = {
      {"empty", ": > bad", "is empty, not a gzip file"},
      {"not gzip", "gzip -dc " + gz + " > bad", "is not a gzip file"},
      {"folder", "mkdir bad", "is a folder, not a trace file"},
      {"missing", "true", "cannot open: No such file or directory"},
  };
  for (const auto &b : bad) {
    const std::string path = dir + "/bad";
    kvtest::shell_output("cd '" + dir + "' && rm -rf bad && { " + b.make + "; } 2>/dev/null");
    const std::string said =
        kvtest::shell_output(std::string(KV_TEST_BUILD_DIR) + "/examples/trace_summary '" + path + "' 2>&1", &rc);
    EXPECT_EQ(rc, 1) << b.label << said;
    EXPECT_EQ(said, "trace_summary: " + path + ": " + b.why + "\n") << b.label;
    struct stat bs;
    if (stat(path.c_str(), &bs) == 0 && S_ISREG(bs.st_mode) && bs.st_size > 0) {
      int gzip_rc = 0;
      kvtest::shell_output("gzip -t < '" + path + "' 2>/dev/null", &gzip_rc);
      EXPECT_NE(gzip_rc, 0) << b.label;
    }
  }
  // The folder is made when the machine saves, which the scripted emulator
  // side never does: the experiment alone creates nothing.
  struct stat st;
  EXPECT_NE(stat(state.c_str(), &st), 0);
}

TEST_F(RunTest, EndRightAfterTheStartIsNotRecorded) {
  EXPECT_EXIT(play(files({"-B", "0x1000", "-E", "0x1004"}),
                   [] {
                     step(0x1000);
                     simulator.saveDone();
                     step(0x1004);
                   }),
              ::testing::ExitedWithCode(0), HasSubstr("exit code: 0"));
  tracetest::trace_t t = readTrace(trace);
  EXPECT_EQ(instructionIps(t), std::vector<address_t>{0x1000});
}

TEST_F(RunTest, RestoreAfterSaveThenTraces) {
  EXPECT_EXIT(play(files({"-B", "0x1000", "-E", "0x1008", "--restore"}),
                   [] {
                     step(0x1000);
                     simulator.saveDone();
                     // The restore removed every listener; the machine comes
                     // back at the start instruction.
                     if (simulator.getListenerManager().size() != 0) std::exit(98);
                     fake::regs[16] = 0x1000;
                     simulator.restoreDone();
                     step(0x1004);
                     step(0x1008);
                   }),
              ::testing::ExitedWithCode(0),
              HasSubstr("[GenericTracing] restoring clean state ...\n[GenericTracing] ... and start tracing\n"));
  EXPECT_EQ(instructionIps(readTrace(trace)), (std::vector<address_t>{0x1000, 0x1004, 0x1008}));
}

TEST_F(RunTest, TrapEndsWithExit100AndAValidTrace) {
  EXPECT_EXIT(play(files({"-B", "0x1000", "-E", "0x2000", "--catch-trap", "--restore"}),
                   [] {
                     step(0x1000);
                     simulator.saveDone();
                     simulator.restoreDone();
                     step(0x1002);
                     simulator.onTrap(&simulator.getCPU(0), 6);
                   }),
              ::testing::ExitedWithCode(100),
              AllOf(HasSubstr("[GenericTracing] Catch all traps\n"),
                    HasSubstr("[GenericTracing] Trace encountered trap 0x6! Exiting tracing.\n")));
  EXPECT_TRUE(gzipOk(trace));
  tracetest::trace_t t = readTrace(trace);
  EXPECT_TRUE(t.complete);
  EXPECT_EQ(instructionIps(t), (std::vector<address_t>{0x1000, 0x1002}));
}

TEST_F(RunTest, TrapWithoutCatchTrapDoesNotEndTheTrace) {
  EXPECT_EXIT(play(files({"-B", "0x1000", "-E", "0x1004"}),
                   [] {
                     step(0x1000);
                     simulator.saveDone();
                     simulator.onTrap(&simulator.getCPU(0), 6);
                     step(0x1002);
                     step(0x1004);
                   }),
              ::testing::ExitedWithCode(0), HasSubstr("exit code: 0"));
}

TEST_F(RunTest, SerialBytesStartAndEndTheTrace) {
  EXPECT_EXIT(play(files({"--start-serial-out=S", "--end-serial-out=E", "--serial-file", dir + "/com1.txt"}),
                   [] {
                     step(0x1000);
                     outb(0x2f8, "aS");  // the S starts it
                     simulator.saveDone();
                     step(0x1004);
                     outb(0x3f8, "hi");
                     outb(0x2f8, "x");  // other bytes: tracing goes on
                     step(0x1008);
                     outb(0x2f8, "E");
                     step(0x100c);
                   }),
              ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("start: on serial-out byte 0x53 on port 0x2f8\n"),
                    HasSubstr("[GenericTracing] serial-out byte 0x53 reached, save ...\n"),
                    HasSubstr("[GenericTracing] Triggered serial out at byte E\n")));
  // The instruction that wrote the end byte is in the trace.
  EXPECT_EQ(instructionIps(readTrace(trace)), (std::vector<address_t>{0x1000, 0x1004, 0x1008}));
  EXPECT_EQ(kvtest::read_file(dir + "/com1.txt"), "hi");
}

TEST_F(RunTest, StartOfExecutionSavesDuringStartUp) {
  EXPECT_EXIT(play(files({"-E", "0x1004", "--e9-file", dir + "/e9.txt", "--serial-port=2f8"}),
                   [] {
                     // addFlow returned at the save request: the emulator
                     // carries it out before the first instruction.
                     fake::regs[16] = 0xfff0;
                     simulator.saveDone();
                     step(0x1000);
                     outb(0x2f8, "a");
                     outb(0xe9, "b");
                     step(0x1004);
                   }),
              ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("start: on boot\n"), HasSubstr("[GenericTracing] start of execution reached, save ...\n")));
  EXPECT_EQ(instructionIps(readTrace(trace)), (std::vector<address_t>{0xfff0, 0x1000, 0x1004}));
  EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "b");
}

TEST_F(RunTest, MemoryFiltersRestrictTheAccesses) {
  const std::string elf = std::string(KV_TEST_GUEST_DIR) + "/hello.elf";
  EXPECT_EXIT(play(files({"--elf-file", elf, "-e", "guest_end", "-M", "0x2004:0x2008", "-M", "0x3000+2",
                          "-m", "gdt"}),
                   [] {
                     step(0x100060);  // main
                     simulator.saveDone();
                     loopBody(3);          // stores to 0x2000, 0x2004, 0x2008
                     load(0x1008, 0x3001, 4);
                     load(0x1008, 0x3002, 4);
                     load(0x1008, 0x100088, 4);  // inside gdt
                     step(0x100026);       // guest_end
                   }),
              ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("Adding 'gdt' == 0x100080+0 to trace map\n"),
                    HasSubstr("Adding 0x2004:0x2008 0x2004+4 to trace map\n"),
                    HasSubstr("Use restricted memory map for tracing\n")));
  tracetest::trace_t t = readTrace(trace);
  std::vector<address_t> accesses;
  for (const Trace_Event &e : t.records)
    if (!isInstruction(e)) accesses.push_back(e.linear_memory_address());
  // gdt has size 0: it adds nothing.
  EXPECT_EQ(accesses, (std::vector<address_t>{0x2004, 0x3001}));
  EXPECT_EQ(instructionIps(t).size(), 8u);
}

TEST_F(RunTest, FullTraceRecordsCarryDataAndRegisters) {
  EXPECT_EXIT(play(files({"-B", "0x10", "-E", "0x20", "--full-trace"}),
                   [] {
                     fake::memory[0x100] = 0x5a;
                     fake::regs[0] = 0x100;
                     step(0x10);
                     simulator.saveDone();
                     store(0x10, 0x100, 1);
                     step(0x14);
                     step(0x20);
                   }),
              ::testing::ExitedWithCode(0), HasSubstr("full-trace: 1\n"));
  tracetest::trace_t t = readTrace(trace);
  ASSERT_EQ(t.records.size(), 4u);
  EXPECT_EQ(t.records[1].trace_ext().data(), 0x5au);
  ASSERT_EQ(t.records[1].trace_ext().registers_size(), 9);
  EXPECT_EQ(t.records[1].trace_ext().registers(0).value_deref(), 0x5au);
}

// A bounds hit reports the access and ends the run with exit code 1; the
// trace holds the access that tripped it and the capture file is written.
TEST_F(RunTest, BoundsHitsReportAndEndTheRun) {
  const std::string elf = std::string(KV_TEST_GUEST_DIR) + "/hello.elf";
  const struct {
    address_t addr;
    bool write;
    const char *report;
  } cases[] = {
      {0x100010, true,
       "[GenericTracing] sanity check: .text write detected. aborting!\n"
       "invalid access at: 0x100010(linear) = 0x100010(physical)\n"},
      {0x200000, false,
       "[GenericTracing] sanity check: write outside above valid elf detected. aborting!\n"
       " invalid access at: 0x200000(linear) = 0x200000(physical)  access type trigger: R\n"},
      {0x10, true,
       "[GenericTracing] sanity check: write outside below valid elf detected. aborting!\n"
       " invalid access at: 0x10(linear) = 0x10(physical)  access type trigger: W\n"},
  };
  for (const auto &c : cases) {
    unlink(trace.c_str());
    EXPECT_EXIT(play(files({"--elf-file", elf, "-e", "guest_end", "--check-bounds", "--e9-file", dir + "/e9.txt"}),
                     [&c] {
                       step(0x100060);
                       simulator.saveDone();
                       step(0x100064);
                       outb(0xe9, "!");
                       load(0x100064, 0x100010, 4);   // reading text: fine
                       simulator.onMemoryAccess(&simulator.getCPU(0), c.addr, c.addr, 4, c.write, 0x100064, kCr3);
                     }),
                ::testing::ExitedWithCode(1),
                AllOf(HasSubstr("Catch writes to text segment from 100000 to "),
                      HasSubstr("Catch writes to upper outerspace from 1040b0\n"),
                      HasSubstr("Catch writes to lower outer-space below 100000\n"), HasSubstr(c.report),
                      HasSubstr("exit code: 1\n")));
    tracetest::trace_t t = readTrace(trace);
    EXPECT_TRUE(t.complete);
    ASSERT_FALSE(t.records.empty());
    EXPECT_EQ(t.records.back().linear_memory_address(), c.addr);
    EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "!");
  }
}

// Whatever ends the process while tracing (here the emulator's own exit, as
// its stop flag, shutdown port or a fatal panic do), the trace is closed as a
// complete gzip stream and the capture file is written.
TEST_F(RunTest, ProcessEndClosesTheTraceAndWritesTheCapture) {
  EXPECT_EXIT(play(files({"-B", "0x1000", "-E", "0x9999", "--e9-file", dir + "/e9.txt"}),
                   [] {
                     step(0x1000);
                     simulator.saveDone();
                     for (int i = 0; i < 5000; ++i) {
                       step(0x1000 + 4 * (i % 16));
                       store(0x1000, 0x2000 + i, 1);
                     }
                     outb(0xe9, "bye");
                     std::exit(1);
                   }),
              ::testing::ExitedWithCode(1), Not(HasSubstr("failed to write")));
  EXPECT_TRUE(gzipOk(trace));
  tracetest::trace_t t = readTrace(trace);
  EXPECT_TRUE(t.complete);
  EXPECT_EQ(t.records.size(), 10001u);
  EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "bye");
}

TEST_F(RunTest, FileFailures) {
  // The trace cannot be created.
  EXPECT_EXIT(play({"-t", dir + "/no/such/dir/t.pb", "-f", state, "-B", "0x10", "-E", "0x20"},
                   [] {
                     step(0x10);
                     simulator.saveDone();
                   }),
              ::testing::ExitedWithCode(255),
              HasSubstr("[GenericTracing] Couldn't open trace file: " + dir + "/no/such/dir/t.pb\n"));
  // The trace cannot be written: the run fails at its end.
  EXPECT_EXIT(play({"-t", "/dev/full", "-f", state, "-B", "0x10", "-E", "0x20"},
                   [] {
                     step(0x10);
                     simulator.saveDone();
                     step(0x20);
                   }),
              ::testing::ExitedWithCode(255),
              AllOf(HasSubstr("[GenericTracing] failed to write /dev/full\n"), HasSubstr("exit code: -1\n")));
  // The first failed write ends the run, without waiting for the end point.
  EXPECT_EXIT(play({"-t", "/dev/full", "-f", state, "-B", "0x10", "-E", "0x20", "--e9-file", dir + "/e9.txt"},
                   [] {
                     step(0x10);
                     simulator.saveDone();
                     outb(0xe9, "e9");
                     // Addresses that do not compress away, so zlib's
                     // output reaches the file soon.
                     uint64_t ip = 1;
                     for (int i = 0; i < 200000; ++i) step(ip = ip * 6364136223846793005ull + 1442695040888963407ull);
                   }),
              ::testing::ExitedWithCode(255),
              AllOf(HasSubstr("[ProtoStream] Could not write to file!\n"),
                    HasSubstr("[GenericTracing] failed to write /dev/full\n"), HasSubstr("exit code: -1\n"),
                    Not(HasSubstr("out of script"))));
  EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "e9");
  // The capture cannot be written: a good trace, but the run fails.
  EXPECT_EXIT(play(files({"-B", "0x10", "-E", "0x20", "--serial-file", dir + "/no/such/s.txt"}),
                   [] {
                     step(0x10);
                     simulator.saveDone();
                     step(0x20);
                   }),
              ::testing::ExitedWithCode(255), HasSubstr("[GenericTracing] failed to write " + dir + "/no/such/s.txt\n"));
  EXPECT_TRUE(readTrace(trace).complete);
  EXPECT_EQ(instructionIps(readTrace(trace)), std::vector<address_t>{0x10});
  // A state folder that cannot be made: said, and the run fails before tracing.
  EXPECT_EXIT(play({"-t", trace, "-f", "/proc/no/state", "-B", "0x10", "-E", "0x20"},
                   [] {
                     step(0x10);  // the save is refused and returns at once
                     step(0x20);
                   }),
              ::testing::ExitedWithCode(255),
              AllOf(HasSubstr("[TESK] Save failed: the state folder /proc/no/state cannot be made ("),
                    HasSubstr("the machine state could not be saved into /proc/no/state; ending the run\n"),
                    HasSubstr("exit code: -1\n")));
}

}  // namespace
