// VM entry and exit as a 64-bit host guest sees them (tests/guests/
// vmx_entry.c): the entry-failure table shared with the guest, round trips,
// the loaded guest state, event injection, EPT exits, the MSR lists of the
// exit and a VMX abort. The host processor has no VMX, so the expected
// values are the architecture's reasons, errors and qualification layouts.
#include <gtest/gtest.h>

#include <string>

#include "guests/vmx_entry_rows.h"
#include "guests/vmx_intercept_rows.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

struct row_t {
  const char *name;
  const char *outcome;
  const char *log;
};

#define VMX_ROW(name, setup, f1, v1, f2, v2, f3, v3, outcome, log) {name, outcome, log},
const row_t kRows[] = {VMX_ENTRY_ROWS(VMX_ROW)};
#undef VMX_ROW

struct intercept_t {
  const char *name;
  const char *outcome;
  const char *xvalue;
};
#define VMX_ICPT(name, snip, proc, sec, f1, v1, f2, v2, rax, rcx, qbase, outcome, xfield, xbase, xvalue) \
  {name, outcome, xvalue},
const intercept_t kIntercepts[] = {VMX_INTERCEPT_ROWS(VMX_ICPT)};
#undef VMX_ICPT

class VmxEntryGuest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(kvtest::make_temp_dir("vmx_entry"));
    // The VMX abort at the end enters the shutdown state, whose panic ends
    // the run.
    run_ = new kvtest::run_result_t(kvtest::run_guest(*dir_, "vmx_entry.bin", "panic: action=fatal\n"));
    log_ = new std::string(kvtest::read_file(*dir_ + "/kavro.log"));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete log_;
    delete dir_;
  }
  // The line "name: value" of the guest's output.
  static std::string line(const std::string &name) {
    const std::string key = name + ": ";
    size_t at = run_->out.find("\n" + key);
    if (at == std::string::npos) {
      if (run_->out.compare(0, key.size(), key) != 0) return "(missing)";
      at = 0;
    } else {
      at += 1;
    }
    at += key.size();
    return run_->out.substr(at, run_->out.find('\n', at) - at);
  }
  static std::string *dir_;
  static kvtest::run_result_t *run_;
  static std::string *log_;
};
std::string *VmxEntryGuest::dir_;
kvtest::run_result_t *VmxEntryGuest::run_;
std::string *VmxEntryGuest::log_;

TEST_F(VmxEntryGuest, EachFaultyFieldFailsTheEntryAsTheOrderOfChecksSays) {
  for (const row_t &row : kRows) {
    EXPECT_EQ(row.outcome, line(row.name)) << row.name;
    if (*row.log) {
      EXPECT_NE(std::string::npos, log_->find(row.log)) << row.name << ": " << row.log;
    }
  }
  EXPECT_EQ("=5A5A1111", line("msr-load-refused-first-entry")) << "entries before the failing one stay written";
  EXPECT_NE(std::string::npos, log_->find("VMEXIT: Guest State Checks Failed"));
}

TEST_F(VmxEntryGuest, AFailedGuestStateCheckSavesNothing) {
  EXPECT_EQ("=0", line("failed-entry-guest-rip"));
  EXPECT_EQ("=0", line("failed-entry-guest-rflags"));
  EXPECT_EQ("=80000430", line("failed-entry-interruption-info"));
  EXPECT_EQ("=0", line("failed-entry-launch-state"));
}

TEST_F(VmxEntryGuest, CpuidRoundTripSavesTheGuestAndLoadsTheHost) {
  EXPECT_EQ("exit 0000000A 0", line("launch"));
  EXPECT_EQ("=0", line("launch-qualification"));
  EXPECT_EQ("=2", line("launch-instruction-length"));
  EXPECT_EQ("=0", line("launch-guest-rip"));
  EXPECT_EQ("=1", line("launch-launch-state"));
  EXPECT_EQ("=0", line("launch-idt-vectoring"));
  EXPECT_EQ("=A09B", line("launch-guest-cs-ar"));
  EXPECT_EQ("=8B", line("launch-guest-tr-ar"));
  EXPECT_EQ("=10000", line("launch-guest-ldtr-ar")) << "an unusable LDTR saves bit 16";
  EXPECT_EQ("=13FB", line("launch-guest-entry-controls")) << "x86-64 guest follows EFER.LMA";
  EXPECT_EQ("=FFFF", line("host-gdtr-limit"));
  EXPECT_EQ("=0", line("host-gdtr-base"));
  EXPECT_EQ("=FFFF", line("host-idtr-limit"));
  EXPECT_EQ("=400", line("host-dr7"));
  EXPECT_EQ("=2", line("host-rflags"));
  EXPECT_EQ("=20", line("host-tr"));
  EXPECT_EQ("=0", line("host-ldtr"));
  EXPECT_EQ("=18", line("host-cs"));
  EXPECT_EQ("exit 0000000A 0", line("resume"));
  EXPECT_EQ("=2", line("resume-guest-rip"));
  EXPECT_EQ("ZF 04", line("launch-again"));
  EXPECT_EQ("ZF 05", line("resume-after-vmclear"));
  EXPECT_NE(std::string::npos, log_->find("VMEXIT: CPUID in VMX non-root operation"));
}

TEST_F(VmxEntryGuest, TheLoadedStateIsTheGuestsOwn) {
  // Real mode: the probe decodes as 16-bit code.
  EXPECT_EQ("exit 0000000A 0", line("real-mode"));
  EXPECT_EQ("=3", line("real-mode-rip"));
  EXPECT_EQ("=1234", line("real-mode-ax"));
  EXPECT_EQ("=60000030", line("real-mode-cr0")) << "ET joins NE, CD and NW the host's";
  // Virtual-8086 at CPL 3: HLT raises #GP, delivered through the 32-bit
  // IDT with the 9-dword frame and an error code.
  EXPECT_EQ("exit 0000000A 0", line("v86"));
  EXPECT_EQ("=0", line("v86-rip-at-gp-handler"));
  EXPECT_EQ("=28", line("v86-frame-bytes"));
  EXPECT_EQ("=0", line("v86-error-code"));
  EXPECT_EQ("=1", line("v86-frame-eflags-vm"));
  EXPECT_EQ("exit 0000000A 0", line("pae"));
  EXPECT_EQ("=0", line("pae-guest-cr3"));
  EXPECT_EQ("=11FB", line("pae-guest-entry-controls"));
  EXPECT_EQ("exit 0000000A 0", line("cr0-cache-bits"));
  EXPECT_EQ("=3", line("cr0-cache-bits-cd-nw")) << "CD and NW stay the host's";
  EXPECT_EQ("=1", line("cr0-cache-bits-et"));
  EXPECT_EQ("exit 0000000A 0", line("sti"));
  EXPECT_EQ("=1", line("sti-interruptibility"));
  EXPECT_EQ("=1", line("sti-rflags-if"));
  EXPECT_EQ("exit 0000000A 0", line("mov-ss"));
  EXPECT_EQ("=2", line("mov-ss-interruptibility"));
  EXPECT_EQ("exit 0000000A 0", line("sti-blocking-loaded"));
  EXPECT_EQ("exit 00000007 0", line("interrupt-window"));
  EXPECT_EQ("=0", line("interrupt-window-rip"));
  EXPECT_EQ("exit 0000000A 0", line("interrupt-window-off"));
}

TEST_F(VmxEntryGuest, InjectedEventsReachTheNestedGuestsHandlers) {
  const struct {
    const char *name, *record;
  } cases[] = {
      {"inject-external", "v40 e0 rip+0 n1"},
      {"inject-nmi", "v2 e0 rip+0 n1"},
      {"inject-gp", "vD e1234 rip+0 n1"},
      {"inject-int", "v30 e0 rip+2 n1"},
      {"inject-int3", "v3 e0 rip+1 n1"},
      {"inject-privileged", "v1 e0 rip+1 n1"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ("exit 0000000A 0", line(c.name)) << c.name;
    EXPECT_EQ(c.record, line(std::string(c.name) + "-record")) << c.name;
  }
  EXPECT_EQ("=0", line("inject-idt-vectoring"));
  EXPECT_EQ("=501", line("inject-entry-info")) << "bit 31 cleared at the exit";
  EXPECT_EQ("exit 0000000A 0", line("inject-resume"));
  EXPECT_EQ("=1", line("inject-resume-count")) << "VMRESUME does not inject again";
  EXPECT_NE(std::string::npos, log_->find("VMENTER: Injecting vector 0x0d (error_code 0x1234)"));
}

TEST_F(VmxEntryGuest, EptExitsCarryTheWalksQualification) {
  // A read of a guest-physical page EPT does not map: read access, nothing
  // permitted, linear address valid, the access itself.
  EXPECT_EQ("exit 00000030 181", line("ept-violation"));
  EXPECT_EQ("=600010", line("ept-violation-gpa")) << "the whole address, offset included";
  EXPECT_EQ("=600010", line("ept-violation-gla"));
  // Memory type 2 in the leaf: a misconfiguration; every level permitted.
  EXPECT_EQ("exit 00000031 1B9", line("ept-memtype-2"));
}

TEST_F(VmxEntryGuest, ExitMsrListsStoreTheGuestsAndLoadTheHosts) {
  EXPECT_EQ("exit 0000000A 0", line("msr-lists"));
  EXPECT_EQ("=130008", line("msr-store-star-hi"));
  EXPECT_EQ("=7777", line("msr-load-kernel-gs"));
}

// Reason, qualification and instruction length of each intercept, and the
// field the row names (guest-linear address, instruction information,
// interruption and IDT-vectoring information, saved registers).
TEST_F(VmxEntryGuest, EachInterceptExitsWithItsReasonAndQualification) {
  for (const intercept_t &row : kIntercepts) {
    EXPECT_EQ(row.outcome, line(row.name)) << row.name;
    if (*row.xvalue) {
      EXPECT_EQ(row.xvalue, line(std::string(row.name) + "+")) << row.name;
    }
  }
  for (const char *text : {"VMEXIT: PAUSE", "VMEXIT: INVLPG 0x0000000000001000", "VMEXIT: RDTSC",
                           "VMEXIT: CR3 write", "VMEXIT: CR0 write by LMSW of value 0x0003",
                           "VMEXIT: DR7 READ access", "VMEXIT: RDMSR 0xc0000080",
                           "VMEXIT: WRMSR 0xc0000080", "VMEXIT: I/O port 0x7fff",
                           "VMEXIT: triple fault", "VMEXIT: task switch",
                           "VMEXIT: event vector 0x0d type 3 error code=0x1230"})
    EXPECT_NE(std::string::npos, log_->find(text)) << text;
}

TEST_F(VmxEntryGuest, TimerInterruptsExitWithTheVectorWhenAcknowledged) {
  EXPECT_EQ("exit 00000001 0", line("external-interrupt"));
  EXPECT_EQ("=0", line("external-interrupt-info"));
  EXPECT_EQ("exit 00000001 0", line("external-interrupt-acknowledged"));
  EXPECT_EQ("=80000020", line("external-interrupt-acknowledged-info"));
  EXPECT_NE(std::string::npos, log_->find("VMEXIT: event vector 0x20 type 0 error code=0x0000"));
}

TEST_F(VmxEntryGuest, ARefusedStoreIndexAbortsWithCode0) {
  EXPECT_NE(std::string::npos, run_->out.find("done\nabort: ")) << run_->out;
  EXPECT_NE(std::string::npos, run_->err.find("Entering to shutdown state")) << run_->err;
  EXPECT_EQ(std::string::npos, run_->out.find("returned")) << run_->out;
  EXPECT_NE(std::string::npos, log_->find("VMABORT: Error when saving guest MSR number 1")) << *log_;
  EXPECT_EQ(std::string::npos, run_->out.find("host fault")) << run_->out;
}

// Saved inside the nested guest (its first CPUID) and restored at once: the
// machine comes back in non-root operation, its next exit loads the saved
// host state, and the host goes on to print what an unsaved run prints.
TEST_F(VmxEntryGuest, ASaveInNonRootOperationRestoresTheGuestAndItsHost) {
  const std::string dir = kvtest::make_temp_dir("vmx_entry_restore");
  const std::string rc = dir + "/kavrorc";
  const std::string guest = std::string(KV_TEST_GUEST_DIR) + "/vmx_entry";
  kvtest::write_file(rc, kvtest::nullkernel_options(guest + ".bin", dir));
  kvtest::run_result_t r = kvtest::run_process(
      {"timeout", "-s", "KILL", "60", KV_TEST_BINARY, "-Wt,--elf-file=" + guest + ".elf",
       "-Wt,-s", "-Wt,g_cpuid2", "-Wt,-e", "-Wt,vmx_end", "-Wt,--restore",
       "-Wt,--trace-file=" + dir + "/trace.pb", "-Wt,--state-file=" + dir + "/state", "-q", "-f", rc},
      "", dir, {"HOME=" + dir});
  EXPECT_EQ(0, r.exit_code) << r.err;
  const std::string started = "[GenericTracing] ... and start tracing\n";
  const size_t from = r.out.find(started);
  const size_t to = r.out.find("[TESK] Exit called");
  ASSERT_NE(std::string::npos, from) << r.out;
  ASSERT_NE(std::string::npos, to) << r.out;
  const std::string restored = r.out.substr(from + started.size(), to - from - started.size());
  const size_t plain_from = run_->out.find("baseline: ") + std::string("baseline: ").size();
  const size_t plain_to = run_->out.find("done\n");
  ASSERT_NE(std::string::npos, plain_to);
  EXPECT_EQ(run_->out.substr(plain_from, plain_to - plain_from), restored);

  const std::string saved = kvtest::read_file(dir + "/state/cpu0");
  for (const char *entry : {"VMX = {", "in_vmx_guest = true", "VMCS_CACHE = {", "VMEXEC_CTRLS = {",
                            "vm_cr3_target_value4", "VMEXIT_CTRLS = {", "VMENTRY_CTRLS = {",
                            "vmentry_instr_length", "HOST_STATE = {", "GDTR_BASE", "efer_msr"})
    EXPECT_NE(std::string::npos, saved.find(entry)) << entry;
}

}  // namespace
