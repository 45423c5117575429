// The controller's start-up (experiment selection), machine requests and time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/sal/kavro/kavro_hooks.h"
#include "fake_emulator.h"
#include "flow_support.h"
#include "support/kv_test_support.h"

using namespace tesk;

namespace {

// Neither name contains the other, so a program name such as kavro-beta can match just one of
// them.
const std::vector<std::string> kAlphaBeta = {"alpha", "beta"};

// Declared ahead of their definitions because the lambda in registerEnding reads them. Both stay
// null until startAs points them at its own argc and argv.
extern int *s_argc;
extern char ***s_argv;

// Registers experiments named in `names`; each one prints its name and ends
// the process with exit code 7.
void registerEnding(std::vector<std::string> names) {
  // Nothing is registered yet: instantiateExperiment() calls this function later, after
  // registerEnding has returned, so it owns a copy of the names.
  fake::experiments = [names] {
    for (const std::string &n : names) {
      simulator.addExperiment(n, new ScriptFlow([n] {
                                std::cerr << "running " << n;
                                // Null when the test started without a command line; then just the
                                // name is printed.
                                if (s_argc != nullptr) {
                                  for (int i = 0; i < *s_argc; ++i) std::cerr << " " << (*s_argv)[i];
                                }
                                std::cerr << std::endl;
                                // Code 7 shows that an experiment ran; a start with nothing
                                // selected ends with 1.
                                simulator.terminate(7);
                                return true;
                              }));
    }
  };
}

int *s_argc = nullptr;
char ***s_argv = nullptr;

// Starts with a command line that mixes the emulator's and the framework's
// arguments; the experiment that runs reports what the emulator is left with.
void startAs(const char *program) {
  // Kept in strings so that argv points at writable characters, as a real command line does. The
  // framework's arguments stand on both sides of -q, so taking them out has to close a gap: four
  // entries become two, the program name and -q.
  std::string prog = program, own = "-q", fw1 = "-Wt,--elf-file", fw2 = "-Wt,prog.elf";
  char *args[] = {&prog[0], &fw1[0], &own[0], &fw2[0], nullptr};
  char **argv = args;
  int argc = 4;
  // The experiment prints through these pointers while startup() is still on the stack, so it sees
  // argc and argv as startup() left them. They point at locals and are valid just until this
  // function returns.
  s_argc = &argc;
  s_argv = &argv;
  simulator.startup(argc, argv);
}

// The environment asks for alpha while the program name contains beta; beta has to win.
TEST(StartupDeathTest, ProgramNameContainingAnExperimentNameWinsOverTheEnvironment) {
  // The statement runs in a child process, so the environment, the registered experiments and the
  // argument pointers set there do not reach other tests.
  EXPECT_EXIT(
      {
        registerEnding(kAlphaBeta);
        setenv("TESK_EXPERIMENT", "alpha", 1);
        startAs("/opt/bin/kavro-beta");
      },
      ::testing::ExitedWithCode(7), "running beta /opt/bin/kavro-beta -q\n");
}

TEST(StartupDeathTest, EnvironmentSelectsAmongSeveral) {
  // EXPECT_EXIT matches standard error alone, so the child first sends standard output there. The
  // ".*" before each dash leaves room for a prefix on the line.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        registerEnding(kAlphaBeta);
        setenv("TESK_EXPERIMENT", "beta", 1);
        simulator.startup();
      },
      ::testing::ExitedWithCode(7),
      "Multiple experiments are available: \n.*  - alpha\n.*  - beta\n.*Starting experiment: beta");
}

// The variable is unset explicitly because the child inherits the environment of whoever runs the
// tests. The brackets in the expected text are escaped since it is a regular expression.
TEST(StartupDeathTest, NothingSelectedEndsWithExitCode1) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        registerEnding(kAlphaBeta);
        unsetenv("TESK_EXPERIMENT");
        simulator.startup();
      },
      ::testing::ExitedWithCode(1), "ERROR, no experiment selected. Use TESK_EXPERIMENT or change argv\\[0\\]");
}

TEST(StartupDeathTest, NoExperimentAtAllFailsItsAssertion) {
  // With an empty function instantiateExperiment() registers nothing.
  fake::experiments = nullptr;
  EXPECT_DEATH(simulator.startup(), "No experiment was added");
}

// The test body plays the emulator's side: a save that is accepted suspends the flow, and
// saveDone() wakes it with the result.
TEST(RequestsTest, SaveIntoNewAndExistingFoldersAndRefusal) {
  // The subfolder does not exist yet, so the first save has to create it and the second finds it
  // there.
  std::string dir = kvtest::make_temp_dir("efw") + "/state";
  // Starts at a value the checks below do not expect, so a save that never returned shows up.
  int results[3] = {-1, -1, -1};
  ScriptFlow flow([&] {
    results[0] = simulator.save(dir);
    results[1] = simulator.save(dir);  // exists already: saved into
    // No folder can be created under /proc, whatever rights the tests run with.
    results[2] = simulator.save("/proc/no/such/folder");
    return true;
  });
  // The counter is shared by all tests in the process, so the increase is checked and not the
  // total.
  int requests = fake::boundaryRequests;
  simulator.addFlow(&flow);
  EXPECT_EQ(save_kavro_request, 1);
  EXPECT_EQ(sr_path, dir);
  EXPECT_EQ(fake::boundaryRequests, requests + 1);
  simulator.saveDone();
  EXPECT_EQ(save_kavro_request, 1);  // the second save, asked for at once
  // From here the flow passes the refused save without stopping and ends, which is why all results
  // are known and no flow is left.
  simulator.saveDone();
  EXPECT_EQ(save_kavro_request, 0);
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(results[2], 0);  // refused without suspending the flow
  EXPECT_EQ(simulator.getFlowManager().size(), 0u);
}

// Two flows hold one listener each. The injection must leave both registered; the reboot must drop
// both, including that of the flow which did not ask for it.
TEST(RequestsTest, RebootClearsEveryFlowsListenersInjectionKeepsThem) {
  BPSingleListener others(0x77);
  ScriptFlow other([&] {
    simulator.addListenerAndResume(&others);
    return true;
  });
  simulator.addFlow(&other);
  BPSingleListener mine(0x66);
  bool rebooted = false, injected = false;
  ScriptFlow flow([&] {
    simulator.addListener(&mine);
    simulator.fireInterrupt(4);
    injected = true;
    simulator.reboot();
    rebooted = true;
    return true;
  });
  simulator.addFlow(&flow);
  EXPECT_EQ(interrupt_injection_request, 1);
  EXPECT_EQ(interrupt_to_fire, 4);
  EXPECT_EQ(simulator.getListenerManager().size(), 2u);
  // Wakes the flow, which runs straight on into reboot(). The listeners are gone as soon as the
  // reboot is requested, before rebootDone().
  simulator.fireInterruptDone();
  EXPECT_TRUE(injected);
  EXPECT_EQ(interrupt_injection_request, 0);
  EXPECT_EQ(reboot_kavro_request, 1);
  EXPECT_EQ(simulator.getListenerManager().size(), 0u);
  simulator.rebootDone();
  EXPECT_TRUE(rebooted);
  EXPECT_EQ(reboot_kavro_request, 0);
  // This flow still waits, but the reboot took the listener that could have woken it.
  simulator.removeFlow(&other);
  // Still holds 4 after the injection, so it is put back for later tests.
  interrupt_to_fire = -1;
}

TEST(TimeTest, TicksPerSecond) {
  fake::ticks = 5000;
  fake::usec = 0;
  // Dividing by the elapsed time would be a division by zero here, so the answer is 0.
  EXPECT_EQ(simulator.getTimerTicksPerSecond(), 0u);  // no emulated microsecond yet
  fake::usec = 1000;
  EXPECT_EQ(simulator.getTimerTicks(), 5000u);
  // 5000 ticks in 1000 microseconds are 5 per microsecond, or 5,000,000 per second.
  EXPECT_EQ(simulator.getTimerTicksPerSecond(), 5000000u);
}

TEST(MemoryManagerTest, BytesThroughTheHostLookup) {
  MemoryManager &mem = simulator.getMemoryManager();
  EXPECT_EQ(mem.getPoolSize(), fake::memLength);
  // The fake backs addresses 0 to 4095, so the length itself is the first unmapped one.
  EXPECT_TRUE(mem.isMapped(fake::memLength - 1));
  EXPECT_FALSE(mem.isMapped(fake::memLength));
  const uint8_t data[3] = {1, 2, 3};
  mem.setBytes(0x10, 3, data);
  uint8_t back[3] = {0, 0, 0};
  mem.getBytes(0x10, 3, back);
  EXPECT_EQ(back[2], 3);
  bool ok = false;
  EXPECT_EQ(mem.getByte(0x11, &ok), 2);
  EXPECT_TRUE(ok);
  EXPECT_EQ(mem.getByte(0x11), 2);
  // An unmapped read also yields 0, a value a real byte can have; only ok tells the two apart.
  EXPECT_EQ(mem.getByte(fake::memLength, &ok), 0);
  EXPECT_FALSE(ok);
}

TEST(KavroCPUTest, SegmentLoadThatMayFaultIsRefusedOnAFlow) {
  KavroCPU &cpu = simulator.getCPU(0);
  Register *ds = cpu.getRegister(RID_DS);
  fake::regs[RID_DS] = 0x10;
  // Makes segmentLoadMayFault() answer yes, so the load has to be refused and the old 0x10 kept.
  fake::segmentFaults = true;
  ScriptFlow flow([&] {
    cpu.setRegisterContent(ds, 0x2B);
    return true;
  });
  // The refusal is reported on standard output, hence the capture around the flow's run.
  testing::internal::CaptureStdout();
  simulator.addFlow(&flow);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(fake::regs[RID_DS], 0x10u);
  EXPECT_NE(out.find("[TESK] Refused to load DS from an experiment flow"), std::string::npos) << out;
  fake::segmentFaults = false;
  // The same load with the fault answer switched off now reaches the register.
  ScriptFlow realMode([&] {
    cpu.setRegisterContent(ds, 0x2B);
    return true;
  });
  simulator.addFlow(&realMode);
  EXPECT_EQ(fake::regs[RID_DS], 0x2Bu);
}

}  // namespace

namespace {

TEST(InstructionInfoTest, MnemonicOfAnOpcodeWithoutNameIsEmpty) {
  // The addresses of these integers serve as distinct non-null pointers; the fake never looks
  // behind them.
  int cpuToken = 0, instrToken = 0;
  kv_cpu_c *cpu = reinterpret_cast<kv_cpu_c *>(&cpuToken);
  kvInstruction_c *instr = reinterpret_cast<kvInstruction_c *>(&instrToken);
  simulator.updateBPEventInfo(cpu, instr);
  EXPECT_EQ(simulator.getCurrentInstruction(), instr);
  // The fake's opcodeName() returns null, which must become an empty string: building a
  // std::string from null is undefined.
  EXPECT_EQ(simulator.getMnemonic(), "");
  EXPECT_EQ(&simulator.detectCPU(cpu), &simulator.getCPU(0));
  EXPECT_DEATH(simulator.updateBPEventInfo(nullptr, instr),
               "FATAL ERROR: Kavro internal member was NULL \\(not expected\\)!");
}

}  // namespace
