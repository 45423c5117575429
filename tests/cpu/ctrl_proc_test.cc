// Processor control instructions through the decoder: the fast system-call
// round trips, MONITOR/MWAIT and the stores that wake it, the time-stamp
// counter, the FS/GS base moves and SWAPGS.
#include <gtest/gtest.h>

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu_harness.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "support/kv_guarded.h"

namespace {

using kv_harness::step;

// Exception vectors start at 0, so -1 cannot be mistaken for one and a single int can hold either
// outcome.
const int kOk = -1;

// The array reference lets the compiler deduce N, so the length passed to step is the size of the
// encoding. A plain pointer would lose it.
template <size_t N>
int run1(const uint8_t (&b)[N]) {
  return step(b, N);
}

uint64_t &reg(unsigned r) { return kv_cpu.gen_reg[r].rrx; }
const kv_segment_reg_t &sreg(unsigned s) { return kv_cpu.sregs[s]; }

// The raw selector, its decoded RPL and the cached DPL are separate fields, so all three are set
// together. The CPU mode is not recomputed here; callers that depend on it call
// handleCpuModeChange afterwards.
void set_cpl3() {
  kv_cpu.sregs[KV_SEG_REG_CS].selector.value |= 3;
  kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = 3;
  kv_cpu.sregs[KV_SEG_REG_CS].cache.dpl = 3;
}

const uint8_t kSyscall[] = {0x0F, 0x05};
const uint8_t kSysret64[] = {0x48, 0x0F, 0x07};
const uint8_t kSysret32[] = {0x0F, 0x07};
const uint8_t kSysenter[] = {0x0F, 0x34};
const uint8_t kSysexit[] = {0x0F, 0x35};
const uint8_t kMonitor[] = {0x0F, 0x01, 0xC8};
const uint8_t kMwait[] = {0x0F, 0x01, 0xC9};

class CtrlProc : public ::testing::Test {
 protected:
  // Enters 64-bit user code with the system-call MSRs filled in. STAR gives SYSCALL CS 0x10 and SS
  // 0x10+8=0x18. SYSRET gets SS 0x20+8 with RPL 3, 0x2B, and CS 0x20+16 with RPL 3, 0x33, in the
  // 64-bit form, or 0x20 with RPL 3, 0x23, in the 32-bit form. LSTAR, CSTAR and STAR's low half
  // all differ, so the RIP after entry shows which one was used.
  void long64_user() {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    kv_cpu.efer.set_SCE(1);
    kv_cpu.cr0.val32 |= KV_CR0_PG_MASK;
    kv_cpu.msr.star = (0x20ull << 48) | (0x10ull << 32) | 0x7000;
    kv_cpu.msr.lstar = 0xFFFFFFFF80001000ull;
    kv_cpu.msr.cstar = 0x6000;
    // SYSCALL clears the flags set in this mask. CF is left out, so a test can see it survive the
    // entry.
    kv_cpu.msr.fmask = EFlagsIFMask | EFlagsTFMask;
    set_cpl3();
    kv_cpu_c::handleCpuModeChange();
  }
};

TEST_F(CtrlProc, SyscallAndSysretRoundTripIn64BitMode) {
  long64_user();
  // SYSCALL is two bytes long, so the return address saved in RCX is 0x401002.
  kv_cpu.set_rip(0x401000);
  kv_cpu_c::setEFlags(0x2 | EFlagsIFMask | EFlagsRFMask | EFlagsCFMask);
  ASSERT_EQ(kOk, run1(kSyscall));
  EXPECT_EQ(0x401002u, reg(KV_64BIT_REG_RCX));
  EXPECT_EQ((uint64_t)(0x2 | EFlagsIFMask | EFlagsCFMask), reg(KV_64BIT_REG_R11)) << "R11 without RF";
  EXPECT_EQ(kv_cpu.msr.lstar, kv_cpu.get_rip());
  EXPECT_EQ(0x10u, sreg(KV_SEG_REG_CS).selector.value);
  EXPECT_EQ(0x18u, sreg(KV_SEG_REG_SS).selector.value);
  EXPECT_EQ(0u, kv_cpu_c::get_cpl());
  EXPECT_EQ(0u, kv_cpu.eflags & (EFlagsIFMask | EFlagsRFMask));
  EXPECT_EQ((unsigned)KV_MODE_LONG_64, kv_cpu.cpu_mode);
  // A non-canonical return address faults in the kernel's context.
  const uint64_t rcx = reg(KV_64BIT_REG_RCX);
  // Bit 47 is set while bits 48 to 63 are clear, which makes this the lowest non-canonical
  // address. The refused SYSRET has to leave CPL at 0, or the retry below could not run.
  reg(KV_64BIT_REG_RCX) = 0x0000800000000000ull;
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kSysret64));
  EXPECT_EQ(0u, kv_cpu_c::get_cpl());
  reg(KV_64BIT_REG_RCX) = rcx;
  ASSERT_EQ(kOk, run1(kSysret64));
  EXPECT_EQ(0x401002u, kv_cpu.get_rip());
  EXPECT_EQ(0x33u, sreg(KV_SEG_REG_CS).selector.value);
  EXPECT_EQ(0x2Bu, sreg(KV_SEG_REG_SS).selector.value);
  EXPECT_EQ(3u, kv_cpu_c::get_cpl());
  EXPECT_EQ((unsigned)KV_MODE_LONG_64, kv_cpu.cpu_mode);
  // SYSRET takes the flags from R11, so the IF that SYSCALL masked off comes back without the test
  // setting it.
  EXPECT_EQ(0x2u | EFlagsIFMask | EFlagsCFMask, kv_cpu_c::read_eflags());
}

TEST_F(CtrlProc, SysretToCompatibilityModeAndSyscallFromIt) {
  long64_user();
  kv_cpu.set_rip(0x1000);
  // SYSRET needs CPL 0, and this SYSCALL is what gets there from the user state.
  ASSERT_EQ(kOk, run1(kSyscall));
  // The 32-bit form uses ECX alone: the upper bits are dropped and RIP becomes 0x5000. As a 64-bit
  // address this value is not canonical, yet it must not fault here.
  reg(KV_64BIT_REG_RCX) = 0xFFFF00005000ull;
  ASSERT_EQ(kOk, run1(kSysret32));
  EXPECT_EQ((unsigned)KV_MODE_LONG_COMPAT, kv_cpu.cpu_mode);
  EXPECT_EQ(0x23u, sreg(KV_SEG_REG_CS).selector.value);
  EXPECT_EQ(0x5000u, kv_cpu.get_rip());
  ASSERT_EQ(kOk, run1(kSyscall));
  EXPECT_EQ(0x6000u, kv_cpu.get_rip()) << "compatibility mode enters at CSTAR";
  EXPECT_EQ(0x5002u, reg(KV_64BIT_REG_RCX));
  kv_cpu.efer.set_SCE(0);
  EXPECT_EQ(KV_UD_EXCEPTION, run1(kSyscall));
}

// An interrupt at an inner level in 64-bit mode leaves SS null with a cache
// that is no 32-bit stack; SYSRET to a compatibility-mode task must give it
// the flat stack segment all the same.
TEST_F(CtrlProc, SysretLoadsAFlatStackSegment) {
  // Iterating over pointers loses the array sizes, so the call below compares the pointer and
  // names the array again to give run1 its length.
  for (const uint8_t *form : {kSysret32, kSysret64}) {
    long64_user();
    kv_cpu.set_rip(0x1000);
    ASSERT_EQ(kOk, run1(kSyscall));
    kv_segment_reg_t &ss = kv_cpu.sregs[KV_SEG_REG_SS];
    // Every SS field set from here on differs from what SYSRET must load, so a field it left alone
    // fails its own check below.
    kv_cpu_c::parse_selector(0, &ss.selector);
    ss.cache.u.segment.base = 0x12340000;
    ss.cache.u.segment.limit_scaled = 0xFFFF;
    ss.cache.u.segment.g = 0;
    ss.cache.u.segment.d_b = 0;
    ss.cache.u.segment.l = 1;
    ss.cache.dpl = 0;
    ss.cache.type = 1;
    reg(KV_64BIT_REG_RCX) = 0x5000;
    reg(KV_64BIT_REG_RSP) = 0x12345678;
    ASSERT_EQ(kOk, form == kSysret32 ? run1(kSysret32) : run1(kSysret64));
    EXPECT_EQ(0x2Bu, ss.selector.value);
    EXPECT_EQ(0u, ss.cache.u.segment.base);
    EXPECT_EQ(0xFFFFFFFFu, ss.cache.u.segment.limit_scaled);
    EXPECT_EQ(1u, ss.cache.u.segment.g);
    EXPECT_EQ(1u, ss.cache.u.segment.d_b);
    EXPECT_EQ(0u, ss.cache.u.segment.l);
    EXPECT_EQ(3u, ss.cache.dpl);
    EXPECT_EQ(3u, ss.cache.type) << "read/write data, accessed";
    EXPECT_EQ(1u, ss.cache.p);
  }
  // The compatibility-mode task pushes with ESP, 4 bytes below it.
  const uint8_t kPushEax[] = {0x50};
  // The last pass of the loop used the REX.W form, so the processor is still in 64-bit mode.
  ASSERT_EQ((unsigned)KV_MODE_LONG_64, kv_cpu.cpu_mode);
  long64_user();
  kv_cpu.set_rip(0x1000);
  ASSERT_EQ(kOk, run1(kSyscall));
  // Makes SS a 16-bit stack, which the push below would expose if SYSRET failed to reload the
  // cache.
  kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.d_b = 0;
  reg(KV_64BIT_REG_RCX) = 0x5000;
  // The low 16 bits are zero on purpose. A 32-bit push gives 0x1FFFC, while a 16-bit one would
  // wrap SP to 0xFFFC and leave 0x2FFFC.
  reg(KV_64BIT_REG_RSP) = 0x20000;
  ASSERT_EQ(kOk, run1(kSysret32));
  ASSERT_EQ((unsigned)KV_MODE_LONG_COMPAT, kv_cpu.cpu_mode);
  // No page tables here: the push goes to guest RAM as it is.
  kv_cpu.cr0.val32 &= ~KV_CR0_PG_MASK;
  // Writing the CR0 field directly does not drop cached translations, so they are flushed by hand.
  kv_cpu_c::TLB_flush();
  ASSERT_EQ(kOk, run1(kPushEax));
  EXPECT_EQ(0x1FFFCu, reg(KV_64BIT_REG_RSP)) << "a 16-bit stack would have changed SP alone";
}

TEST_F(CtrlProc, SysenterAndSysexitRoundTripInProtectedMode) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  set_cpl3();
  kv_cpu_c::handleCpuModeChange();
  kv_cpu.msr.sysenter_cs_msr = 3;
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kSysenter)) << "the selector without RPL is 0";
  // The other selectors are offsets from this one: SYSENTER loads SS 0x8+8=0x10, and SYSEXIT loads
  // CS 0x8+16 and SS 0x8+24, each with RPL 3, giving 0x1B and 0x23.
  kv_cpu.msr.sysenter_cs_msr = 0x8;
  kv_cpu.msr.sysenter_esp_msr = 0x9000;
  kv_cpu.msr.sysenter_eip_msr = 0x2000;
  kv_cpu_c::setEFlags(0x2 | EFlagsIFMask);
  ASSERT_EQ(kOk, run1(kSysenter));
  EXPECT_EQ(0x2000u, kv_cpu.get_rip());
  EXPECT_EQ(0x9000u, reg(KV_64BIT_REG_RSP));
  EXPECT_EQ(0x8u, sreg(KV_SEG_REG_CS).selector.value);
  EXPECT_EQ(0x10u, sreg(KV_SEG_REG_SS).selector.value);
  EXPECT_EQ(0u, kv_cpu_c::get_cpl());
  EXPECT_EQ(0u, kv_cpu.eflags & EFlagsIFMask);
  // SYSENTER saves no return state, so the test supplies it: SYSEXIT takes ESP from ECX and EIP
  // from EDX.
  reg(KV_64BIT_REG_RCX) = 0x7F00;
  reg(KV_64BIT_REG_RDX) = 0x3000;
  ASSERT_EQ(kOk, run1(kSysexit));
  EXPECT_EQ(0x3000u, kv_cpu.get_rip());
  EXPECT_EQ(0x7F00u, reg(KV_64BIT_REG_RSP));
  EXPECT_EQ(0x1Bu, sreg(KV_SEG_REG_CS).selector.value);
  EXPECT_EQ(0x23u, sreg(KV_SEG_REG_SS).selector.value);
  EXPECT_EQ(3u, kv_cpu_c::get_cpl());
  EXPECT_EQ((unsigned)KV_MODE_IA32_PROTECTED, kv_cpu.cpu_mode);
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kSysexit)) << "SYSEXIT needs CPL 0";
}

// The entry of SSE instructions decoded while SSE was off.
TEST_F(CtrlProc, NoSseEntryFaultsOrDecodesAgain) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  kvInstruction_c i = {};
  // The handler is called directly, so the state after fetching a three-byte instruction is set by
  // hand: prev_rip at its start, RIP just past it.
  kv_cpu.prev_rip = 0x1000;
  kv_cpu.set_rip(0x1003);
  struct {
    uint32_t cr0, cr4;
    int want;
  } cases[] = {
      {0x11, 0, KV_UD_EXCEPTION},
      {0x11 | KV_CR0_EM_MASK, KV_CR4_OSFXSR_MASK, KV_UD_EXCEPTION},
      {0x11 | KV_CR0_TS_MASK, KV_CR4_OSFXSR_MASK, KV_NM_EXCEPTION},
  };
  for (const auto &c : cases) {
    kv_cpu.cr0.val32 = c.cr0;
    kv_cpu.cr4.val32 = c.cr4;
    // This call does not go through step, so guarded catches the fault and reports its vector.
    const kvtest::guest_fault_t f = kvtest::guarded([&] { kv_cpu_c::KvNoSSE(&i); });
    EXPECT_EQ(c.want, f.raised ? (int)f.vector : kOk) << c.cr0 << " " << c.cr4;
  }
  // SSE is on: not skipped, but restarted from a fresh decode.
  kv_cpu.cr0.val32 = 0x11;
  kv_cpu.cr4.val32 = KV_CR4_OSFXSR_MASK;
  kv_cpu.async_event = 0;
  kv_cpu_c::KvNoSSE(&i);
  EXPECT_EQ(0x1000u, kv_cpu.get_rip());
  EXPECT_NE(0u, kv_cpu.async_event & KV_ASYNC_EVENT_STOP_TRACE);
}

TEST_F(CtrlProc, ClflushChecksTheSegmentAndCanonicalForm) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  const uint8_t clflush_ebx[] = {0x0F, 0xAE, 0x3B};  // clflush [ebx]
  kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.limit_scaled = 0xFFF;
  // The limit is the last valid offset, so 0xFFF passes and 0x1000 is the first to fail.
  reg(KV_64BIT_REG_RBX) = 0xFFF;
  EXPECT_EQ(kOk, run1(clflush_ebx));
  reg(KV_64BIT_REG_RBX) = 0x1000;
  EXPECT_EQ(KV_GP_EXCEPTION, run1(clflush_ebx)) << "above the DS limit";
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  reg(KV_64BIT_REG_RBX) = 0x0000800000000000ull;
  // The same bytes address [rbx] in 64-bit mode, so the whole register is checked.
  EXPECT_EQ(KV_GP_EXCEPTION, run1(clflush_ebx)) << "not canonical";
  const uint8_t clflush_rsp[] = {0x0F, 0xAE, 0x3C, 0x24};  // clflush [rsp]
  reg(KV_64BIT_REG_RSP) = 0x0000800000000000ull;
  EXPECT_EQ(KV_SS_EXCEPTION, run1(clflush_rsp)) << "through SS";
}

class CtrlMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    kv_cpu.monitor.armed = 0;
    kv_cpu.activity_state = KV_ACTIVITY_STATE_ACTIVE;
  }
  // kv_cpu is shared by the tests, and one below ends while still waiting. Without this reset the
  // next test would inherit a sleeping processor.
  void TearDown() override { kv_cpu.activity_state = KV_ACTIVITY_STATE_ACTIVE; }
  // MONITOR gets ECX 0 because it refuses extensions; the ecx argument is for MWAIT, where bit 0
  // lets interrupts break the wait. A failed ASSERT returns from this helper alone, not from the
  // calling test.
  void arm_and_wait(uint32_t line, uint32_t ecx) {
    reg(KV_64BIT_REG_RAX) = line;
    reg(KV_64BIT_REG_RCX) = 0;
    reg(KV_64BIT_REG_RDX) = 0;
    ASSERT_EQ(kOk, run1(kMonitor));
    reg(KV_64BIT_REG_RCX) = ecx;
    ASSERT_EQ(kOk, run1(kMwait));
  }
  static void device_store(uint64_t paddr) {
    uint8_t b = 0x5A;
    kv_mem.writePhysicalPage(nullptr, paddr, 1, &b);
  }
};

TEST_F(CtrlMonitor, AStoreIntoTheLineWakesAStoreBesideItDoesNot) {
  arm_and_wait(0x5000, 0);
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_MWAIT, kv_cpu.activity_state);
  // The miss comes first because a hit ends the wait. The line covers 0x5000 to 0x503F, so 0x5040
  // is the first byte outside it.
  device_store(0x5040);
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_MWAIT, kv_cpu.activity_state) << "offset 64";
  device_store(0x503F);
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_ACTIVE, kv_cpu.activity_state) << "offset 63";
  EXPECT_FALSE(kv_cpu.monitor.armed);
  // With interrupts breaking the wait.
  arm_and_wait(0x5000, 1);
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_MWAIT_IF, kv_cpu.activity_state);
}

// The processor's own store disarms too, even through a page whose host
// pointer the TLB held before MONITOR.
TEST_F(CtrlMonitor, TheProcessorsOwnStoreDisarms) {
  const uint8_t store[] = {0x88, 0x03};  // mov [ebx], al
  reg(KV_64BIT_REG_RBX) = 0x6010;
  ASSERT_EQ(kOk, run1(store));  // the TLB now maps the page
  reg(KV_64BIT_REG_RAX) = 0x6000;
  reg(KV_64BIT_REG_RCX) = 0;
  ASSERT_EQ(kOk, run1(kMonitor));
  ASSERT_TRUE(kv_cpu.monitor.armed);
  // Same page but another line: 0x6100 lies beyond 0x603F, so the check has to be finer than the
  // page.
  reg(KV_64BIT_REG_RBX) = 0x6100;
  ASSERT_EQ(kOk, run1(store));
  EXPECT_TRUE(kv_cpu.monitor.armed) << "outside the line";
  reg(KV_64BIT_REG_RBX) = 0x6020;
  ASSERT_EQ(kOk, run1(store));
  EXPECT_FALSE(kv_cpu.monitor.armed);
}

TEST_F(CtrlMonitor, MwaitRefusalsAndTheUnarmedMonitor) {
  reg(KV_64BIT_REG_RCX) = 0;
  ASSERT_EQ(kOk, run1(kMwait));
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_ACTIVE, kv_cpu.activity_state) << "not armed";
  reg(KV_64BIT_REG_RCX) = 2;
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMwait));
  reg(KV_64BIT_REG_RCX) = 1;
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMonitor)) << "MONITOR takes no extensions";
  // RCX is still 1, which gave #GP at CPL 0. The #UD now shows that privilege is tested before the
  // extensions.
  set_cpl3();
  EXPECT_EQ(KV_UD_EXCEPTION, run1(kMwait));
  EXPECT_EQ(KV_UD_EXCEPTION, run1(kMonitor));
}

TEST_F(CtrlProc, TimeStampCounterContinuesFromTheWrittenValue) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  const uint8_t rdtsc[] = {0x0F, 0x31};
  kv_cpu_c::set_TSC(0x123456789ull);
  // All ones, so the checks below can tell that RDTSC clears the upper halves of both registers.
  reg(KV_64BIT_REG_RAX) = ~0ull;
  reg(KV_64BIT_REG_RDX) = ~0ull;
  ASSERT_EQ(kOk, run1(rdtsc));
  const uint64_t tsc = (reg(KV_64BIT_REG_RDX) << 32) | reg(KV_64BIT_REG_RAX);
  EXPECT_GE(tsc, 0x123456789ull);
  // The counter may advance between the write and the read, so the test accepts a range instead of
  // one value.
  EXPECT_LT(tsc, 0x123456789ull + 1000000);
  EXPECT_EQ(0u, reg(KV_64BIT_REG_RAX) >> 32);
  EXPECT_EQ(0u, reg(KV_64BIT_REG_RDX) >> 32);
  kv_cpu.cr4.set_TSD(1);
  set_cpl3();
  EXPECT_EQ(KV_GP_EXCEPTION, run1(rdtsc));
  // CPL stays 3, so RDTSCP works here because TSD is clear again.
  kv_cpu.cr4.set_TSD(0);
  kv_cpu.msr.tsc_aux = 7;
  const uint8_t rdtscp[] = {0x0F, 0x01, 0xF9};
  ASSERT_EQ(kOk, run1(rdtscp));
  EXPECT_EQ(7u, reg(KV_64BIT_REG_RCX));
}

TEST_F(CtrlProc, FsGsBaseMovesAndSwapgs) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  const uint8_t wrfsbase_eax[] = {0xF3, 0x0F, 0xAE, 0xD0};
  const uint8_t wrgsbase_rax[] = {0xF3, 0x48, 0x0F, 0xAE, 0xD8};
  const uint8_t rdfsbase_rcx[] = {0xF3, 0x48, 0x0F, 0xAE, 0xC1};
  const uint8_t swapgs[] = {0x0F, 0x01, 0xF8};
  reg(KV_64BIT_REG_RAX) = 0xFFFFFFFF12345678ull;
  EXPECT_EQ(KV_UD_EXCEPTION, run1(wrfsbase_eax)) << "CR4.FSGSBASE clear";
  kv_cpu.cr4.set_FSGSBASE(1);
  ASSERT_EQ(kOk, run1(wrfsbase_eax));
  EXPECT_EQ(0x12345678u, sreg(KV_SEG_REG_FS).cache.u.segment.base) << "zero-extended";
  reg(KV_64BIT_REG_RAX) = 0x0000800000000000ull;
  EXPECT_EQ(KV_GP_EXCEPTION, run1(wrgsbase_rax)) << "not canonical";
  reg(KV_64BIT_REG_RAX) = 0xFFFF800000001000ull;
  ASSERT_EQ(kOk, run1(wrgsbase_rax));
  EXPECT_EQ(0xFFFF800000001000ull, sreg(KV_SEG_REG_GS).cache.u.segment.base);
  // Reading FS back after the GS writes also shows that they left its base alone.
  ASSERT_EQ(kOk, run1(rdfsbase_rcx));
  EXPECT_EQ(0x12345678u, reg(KV_64BIT_REG_RCX));
  // Differs from the current GS base, so both halves of the exchange can be seen.
  kv_cpu.msr.kernelgsbase = 0x4000;
  ASSERT_EQ(kOk, run1(swapgs));
  EXPECT_EQ(0x4000u, sreg(KV_SEG_REG_GS).cache.u.segment.base);
  EXPECT_EQ(0xFFFF800000001000ull, kv_cpu.msr.kernelgsbase);
  set_cpl3();
  EXPECT_EQ(KV_GP_EXCEPTION, run1(swapgs));
}

}  // namespace
