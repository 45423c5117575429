// The VMX instructions of root operation run by a guest of its own
// (tests/guests/vmx_root.S): each case prints its outcome, the flags CF or
// ZF with the VM-instruction error, or the vector of the fault its IDT
// caught. The host has no VMX, so the expected outcomes are the published
// architecture's; each row names the rule it checks.
#include <gtest/gtest.h>

#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

// Runs a guest image once, compares what it printed with a table of expected lines, then looks in
// the log for the messages that failing instructions leave. The table is walked with a cursor into
// the output. A match moves the cursor past the matched line, so rows must stand in the order the
// guest prints them. A miss leaves it where it was, so the rows after it are still checked. The
// log searches each start from the beginning, so the order of the messages does not matter.
struct vmx_row_t {
  // Must equal the guest's own label byte for byte, since it is searched for as text with the
  // colon right after it.
  const char *name;
  // Also compared as text, so digits and padding count. Vectors and VM-instruction errors are two
  // decimal digits ("v13" is #GP, "ZF 28" is error 28, not 0x28), and a value read back is "="
  // with eight hex digits.
  const char *outcome;
  // Goes only into the failure message and takes no part in the match.
  const char *rule;
};

// A new row belongs where the guest prints it, not beside related rows. Two outcomes are easier to
// read with their arithmetic. Access rights 0x0001C09B rotated left by 8 bits are stored as
// 0x01C09B00, and reading them through VMREAD rotates them back. The bare 80000021 is an exit
// reason: bit 31 marks a failed VM entry and 0x21 is basic reason 33, invalid guest state.
const vmx_row_t kRows[] = {
    // 32-bit protected mode, no paging
    {"vmxon-no-vmxe", "v06", "#UD without CR4.VMXE"},
    {"vmread-outside", "v06", "#UD before VMXON"},
    {"vmxon-unlocked", "v13", "#GP while the feature-control MSR is unlocked"},
    {"vmxon-no-ne", "v13", "#GP with CR0.NE clear"},
    {"pm-vmxon", "ok", "VMXON in protected mode"},
    {"pm-vmptrld", "ok", "VMPTRLD of a revision-0x10 region"},
    {"pm-vmwrite-reg", "ok", "VMWRITE from a 32-bit register"},
    {"pm-vmwrite-mem", "ok", "VMWRITE from a memory dword"},
    {"pm-vmread-reg", "ok", "VMREAD into a 32-bit register"},
    {"pm-cs-limit", "=0000FFFF", "the dword written from memory reads back"},
    {"pm-vmread-mem", "ok", "VMREAD to a memory dword"},
    {"pm-host-rip", "=89ABCDEF", "a natural-width field written from 32 bits"},
    {"pm-host-rip-slot", "=89ABCDEF", "host RIP 0x6C16 sits at offset 3944"},
    {"pm-host-rip-slot-hi", "=00000000", "outside 64-bit mode the source is zero-extended"},
    {"pm-vmxoff", "ok", "VMXOFF"},
    // 64-bit mode
    {"lm-vmread-outside", "v06", "#UD after VMXOFF"},
    {"vmxon-unaligned", "CF", "VMXON pointer not 4 KiB aligned"},
    {"vmxon-2^40", "CF", "VMXON pointer at 2^40"},
    {"vmxon-revision-11", "CF", "VMXON region with revision 0x11"},
    {"vmxon-cpl3", "v13", "#GP for VMXON at CPL 3"},
    {"vmxon", "ok", "VMXON in 64-bit mode"},
    {"vmxon-again-no-vmcs", "CF", "second VMXON without a current VMCS"},
    {"vmread-no-vmcs", "CF", "VMREAD without a current VMCS"},
    {"vmwrite-no-vmcs", "CF", "VMWRITE without a current VMCS"},
    {"vmcall-no-vmcs", "CF", "VMCALL without a current VMCS"},
    {"vmptrld-vmxon-no-vmcs", "CF", "VMPTRLD of the VMXON region, no old VMCS"},
    {"vmptrst-none", "ok", "VMPTRST without a current VMCS"},
    {"vmptrst-none-lo", "=FFFFFFFF", "no current VMCS stores all ones"},
    {"vmptrld", "ok", "VMPTRLD"},
    {"vmxon-again-vmcs", "ZF 15", "second VMXON with a current VMCS"},
    {"vmptrld-unaligned", "ZF 09", "VMPTRLD unaligned, through the old VMCS"},
    {"vmptrld-vmxon", "ZF 10", "VMPTRLD of the VMXON region"},
    {"vmptrld-revision-11", "ZF 11", "VMPTRLD of a wrong revision"},
    {"vmptrld-2^40", "ZF 09", "VMPTRLD at 2^40"},
    {"vmclear-unaligned", "ZF 02", "VMCLEAR unaligned"},
    {"vmclear-vmxon", "ZF 03", "VMCLEAR of the VMXON region"},
    {"vmptrst", "ok", "VMPTRST"},
    {"vmptrst-minus-vmcs1", "=00000000", "VMPTRST stores the current VMCS"},
    {"vmread-4001", "ZF 12", "odd encoding of a 32-bit field"},
    {"vmread-4020", "ZF 12", "32-bit control index past the table"},
    {"vmread-bit12", "ZF 12", "encoding bit 12"},
    {"vmread-bit15", "ZF 12", "encoding bit 15"},
    {"vmread-upper32", "ZF 12", "VMREAD encoding with upper 32 bits set"},
    {"vmwrite-upper32", "ZF 12", "VMWRITE encoding with upper 32 bits set"},
    {"vmwrite-2808", "ZF 12", "guest PERF_GLOBAL_CTRL is not supported"},
    {"vmwrite-exit-reason", "ZF 13", "read-only exit reason"},
    {"vmwrite-io-bitmap-a", "ok", "64-bit field through its full encoding"},
    {"vmread-io-bitmap-a-hi", "ok", "the high-half encoding"},
    {"io-bitmap-a-hi", "=11223344", "0x2001 reads the upper half of 0x2000"},
    {"vmwrite-ar", "ok", "guest CS access rights"},
    {"vmread-ar-mem", "ok", "VMREAD to a memory qword"},
    {"ar-read", "=0001C09B", "the two rotations cancel"},
    {"vmwrite-selector-mem", "ok", "VMWRITE from a memory qword"},
    {"vmwrite-natural", "ok", "guest RIP, 64 bits"},
    {"vmread-natural", "ok", "VMREAD into a 64-bit register"},
    {"guest-rip-hi", "=FFFF8000", "natural width keeps all 64 bits"},
    {"invept-1", "ok", "single context, memory type 6, walk length 3"},
    {"invept-1-walk2", "ZF 28", "walk length 2"},
    {"invept-1-memtype7", "ZF 28", "memory type 7"},
    {"invept-1-bit6", "ZF 28", "reserved bit 6"},
    {"invept-1-2^40", "ZF 28", "EPT pointer at 2^40"},
    {"invept-2", "ok", "all contexts"},
    {"invept-3", "ZF 28", "unsupported type"},
    {"invvpid-reserved", "ZF 28", "descriptor bits 63:16"},
    {"invvpid-vpid0-type1", "ZF 28", "VPID 0 with type 1"},
    {"invvpid-vpid0-type2", "ok", "VPID 0 with type 2"},
    {"invvpid-noncanonical", "ZF 28", "individual address, non-canonical"},
    {"invvpid-canonical", "ok", "individual address, canonical"},
    {"invvpid-3", "ok", "single context retaining globals"},
    {"invvpid-4", "ZF 28", "unsupported type"},
    {"ar-stored", "=01C09B00", "access rights stored rotated left by 8"},
    {"slot-524", "=00000000", "the slot below is untouched"},
    {"slot-528", "=00001234", "guest ES selector 0x0800 at 528, 16 bits"},
    {"slot-532", "=00000000", "the slot above is untouched"},
    {"vmread-cpl3", "v13", "#GP for VMREAD at CPL 3"},
    {"vmresume-never-launched", "ZF 05", "VMRESUME of a VMCS never launched"},
    {"vmlaunch-after-mov-ss", "ZF 26", "VMLAUNCH right after MOV SS"},
    {"vmlaunch-blank", "ZF 07", "pin-based must-be-one bits 0x16 clear"},
    {"vmlaunch-pin-bit6", "ZF 07", "pin-based bit 6 is not an allowed setting"},
    {"vmlaunch-tpr-threshold-16", "ZF 07", "TPR threshold above 15"},
    {"vmlaunch-tpr-3-vtpr-20", "ZF 07", "virtual TPR 0x20 below threshold 3"},
    {"vmlaunch-tpr-2-vtpr-20", "ZF 08", "threshold 2 passes the controls, host CR0 0 fails"},
    {"vmlaunch-pf-no-error-code", "ZF 07", "#PF injected without the error-code bit"},
    {"vmlaunch-int-length-0", "ZF 07", "software interrupt of length 0"},
    {"vmlaunch-int-length-16", "ZF 07", "software interrupt of length 16"},
    {"vmlaunch-int-length-2", "ZF 08", "length 2 passes the controls"},
    {"vmlaunch-host-cr0-bit32", "ZF 08", "host CR0 with bit 32"},
    {"vmlaunch-host-tr-0", "ZF 08", "host TR selector 0"},
    {"vmlaunch-host-tr-base", "ZF 08", "host TR base non-canonical"},
    {"vmlaunch-host-rip", "ZF 08", "host RIP non-canonical with an x86-64 host"},
    {"vmlaunch-checks-pass", "80000021", "past the checks: the empty guest-state area fails"},
    {"vmclear", "ok", "VMCLEAR of the current VMCS"},
    {"revision", "=00000010", "plain load of offset 0 after VMCLEAR"},
    {"launch-state", "=00000000", "launch state at offset 8 is clear"},
    {"vmread-after-vmclear", "CF", "VMCLEAR leaves no current VMCS"},
    {"vmptrst-after-vmclear", "ok", "VMPTRST after VMCLEAR"},
    {"vmptrst-after-vmclear-hi", "=FFFFFFFF", "all ones after VMCLEAR"},
    {"vmxoff", "ok", "VMXOFF"},
    {"vmread-after-vmxoff", "v06", "VMREAD after VMXOFF"},
    {"vmxon-after-vmxoff", "ok", "VMXON works again"},
    {"vmxoff-2", "ok", "VMXOFF again"},
};

// All cases share one run because they depend on each other: a VMCS made current or a VMXOFF in
// one case sets up the outcomes of those after it.
TEST(VmxRootGuest, EveryCaseHasItsArchitecturalOutcome) {
  const std::string dir = kvtest::make_temp_dir("vmx_root");
  // The log read further down is looked for in this same directory, so the run has to come before
  // it.
  kvtest::run_result_t r = kvtest::run_guest(dir, "vmx_root.bin");
  // A successful run ends with exit code 1, not 0. The check does not stop the test, so the rows
  // below still show how far the guest got.
  EXPECT_EQ(1, r.exit_code) << r.err;
  // Offset in the output just after the last matched line.
  size_t at = 0;
  for (const vmx_row_t &row : kRows) {
    // For example "vmxon-unaligned: CF" and a newline. The newline keeps an outcome from matching
    // a longer one that begins the same way.
    const std::string line = std::string(row.name) + ": " + row.outcome + "\n";
    // Starting at the cursor matters because names share endings: "vmxoff: ok" also occurs inside
    // "pm-vmxoff: ok", which by then lies behind the cursor.
    size_t found = r.out.find(line, at);
    EXPECT_NE(std::string::npos, found) << row.rule << ": want \"" << line << "\" in\n" << r.out;
    // Without the test for npos, a single missing line would set the cursor to a meaningless
    // offset and spoil the rows after it.
    if (found != std::string::npos) at = found + line.size();
  }
  // Searched for after the last matched row, so a guest that stopped before its end is caught even
  // if the rows themselves matched.
  EXPECT_NE(std::string::npos, r.out.find("done", at)) << r.out;
  const std::string log = kvtest::read_file(dir + "/kavro.log");
  // The log texts are literal, spelling included, so rewording a message in the emulator means
  // changing it here too. This one belongs to the vmclear-vmxon row.
  EXPECT_NE(std::string::npos, log.find("VMFAIL: VMLEAR with VMXON ptr !")) << log;
  // From the vmxon-revision-11 row: the region holds 0x11, which is 17, where 0x10, which is 16,
  // is expected.
  EXPECT_NE(std::string::npos, log.find("VMXON: not expected (17 != 16) VMCS revision id !"));
  // The guest sees only vector 13 for vmread-cpl3. The log tells that the privilege level was the
  // cause.
  EXPECT_NE(std::string::npos, log.find("VMREAD with CPL!=0 will cause #GP(0)"));
  // The entry checks name the field that failed.
  for (const char *text : {
           "VMFAIL: VMLAUNCH with interrupts blocked by MOV_SS !",
           "VMFAIL: VMRESUME with non-launched VMCS!",
           "VMFAIL: VMCS EXEC CTRL: VMX pin-based controls allowed 0-settings",
           "VMFAIL: VMCS EXEC CTRL: VMX pin-based controls allowed 1-settings",
           "VMFAIL: VMCS EXEC CTRL: TPR threshold too big",
           "VMFAIL: VMCS EXEC CTRL: TPR threshold > TPR shadow",
           "VMFAIL: VMENTRY injected event vector 14 should push error",
           "VMFAIL: VMENTRY bad injected event instr length",
           "VMFAIL: VMCS host state invalid CR0 0x00000000",
           "VMFAIL: VMCS host state invalid CR0 0x80000031",
           "VMFAIL: VMCS invalid host TR selector",
           "VMFAIL: VMCS host TR BASE non canonical",
           "VMFAIL: VMCS host RIP non-canonical",
           "VMENTER FAIL: RFLAGS[1] cleared",
       })
    EXPECT_NE(std::string::npos, log.find(text)) << text;
}

}  // namespace
