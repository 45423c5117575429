// Control and debug registers through their instructions: the refused writes
// and the mode walk real -> protected -> paging -> PAE -> long mode ->
// compatibility mode and back, the debug-register rules, CR8 and the
// decode-dependent bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_harness.h"

namespace {

using kv_harness::step;

const int kOk = -1;
const uint8_t kMovCr0Eax[] = {0x0F, 0x22, 0xC0};
const uint8_t kMovEaxCr0[] = {0x0F, 0x20, 0xC0};
const uint8_t kMovCr3Eax[] = {0x0F, 0x22, 0xD8};
const uint8_t kMovCr4Eax[] = {0x0F, 0x22, 0xE0};
const uint8_t kMovCr0Rax64[] = {0x0F, 0x22, 0xC0};
const uint8_t kMovDr6Eax[] = {0x0F, 0x23, 0xF0};
const uint8_t kMovEaxDr6[] = {0x0F, 0x21, 0xF0};
const uint8_t kMovDr7Eax[] = {0x0F, 0x23, 0xF8};
const uint8_t kMovEaxDr7[] = {0x0F, 0x21, 0xF8};
const uint8_t kMovCr8Rax[] = {0x44, 0x0F, 0x22, 0xC0};
const uint8_t kLmswAx[] = {0x0F, 0x01, 0xF0};
const uint8_t kClts[] = {0x0F, 0x06};

uint64_t &rax() { return kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx; }

template <size_t N>
int run1(const uint8_t (&b)[N], uint64_t eax) {
  rax() = eax;
  return step(b, N);
}

class CtrlCr : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_harness::cpu_setup(kv_harness::KV_H_REAL);
    // A model with VME, DE, PSE, PAE, PGE, FXSR and SSE; no PCID, no FSGSBASE.
    for (auto &f : kv_cpu.cpuid_std_function) f = cpuid_function_t{0, 0, 0, 0};
    kv_cpu.cpuid_std_function[1].edx = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 6) |
                                       (1u << 13) | (1u << 24) | (1u << 25);
    kv_cpu.tr.cache.valid = SegValidCache;
    kv_cpu.tr.cache.type = KV_SYS_SEGMENT_BUSY_386_TSS;
    kv_cpu.dr6 = 0xFFFF0FF0;
    kv_cpu.dr7 = 0x400;
    kv_cpu.debug_trap = 0;
  }
  void cs_long(bool l) {
    kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.l = l;
    kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b = !l;
    kv_cpu_c::handleCpuModeChange();
  }
  // Identity maps of the first 4 MiB: a 32-bit directory at 0x10000 (one
  // 4 MiB page), a PAE PDPT at 0x20000 with a directory of two 2 MiB pages
  // at 0x21000, and a PML4 at 0x30000 that reuses the PDPT for long mode.
  void build_tables() {
    const uint64_t pdpt[4] = {0x21001, 0, 0, 0};
    kv_harness::guest_write(0x20000, pdpt, sizeof(pdpt));
    const uint64_t pde[2] = {0x000083, 0x200083};
    kv_harness::guest_write(0x21000, pde, sizeof(pde));
    const uint64_t pml4 = 0x20007;
    kv_harness::guest_write(0x30000, &pml4, 8);
    const uint32_t pde32 = 0x83;  // one 4 MiB page
    kv_harness::guest_write(0x10000, &pde32, 4);
  }
};

TEST_F(CtrlCr, RefusedCr0WritesRaiseGpAndChangeNothing) {
  struct {
    const char *name;
    uint32_t cr0;
  } refused[] = {
      {"PG without PE", 0x80000000},
      {"NW without CD", 0x20000001},
  };
  for (const auto &c : refused) {
    const uint32_t before = kv_cpu.cr0.val32;
    EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovCr0Eax, c.cr0)) << c.name;
    EXPECT_EQ(before, kv_cpu.cr0.val32) << c.name;
    EXPECT_EQ((unsigned)KV_MODE_IA32_REAL, kv_cpu.cpu_mode) << c.name;
  }
  // Outside real mode only CPL 0 may write.
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11));
  kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = 3;
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovCr0Eax, 0x13));
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovEaxCr0, 0));
  EXPECT_EQ(0x11u, kv_cpu.cr0.val32);
}

TEST_F(CtrlCr, WrittenCr0IsMaskedWithEtSet) {
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x7FFAFFC1));  // every bit but PG and the kept ones
  EXPECT_EQ((0x7FFAFFC1u & 0xe005002fu) | 0x10u, kv_cpu.cr0.val32);
  ASSERT_EQ(kOk, run1(kMovEaxCr0, 0));
  EXPECT_EQ(kv_cpu.cr0.val32, rax());
}

TEST_F(CtrlCr, ModeWalkThroughPagingPaeLongAndCompatibilityModeAndBack) {
  build_tables();
  // Protected mode.
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11));
  EXPECT_EQ((unsigned)KV_MODE_IA32_PROTECTED, kv_cpu.cpu_mode);
  // 32-bit paging with a 4 MiB page.
  ASSERT_EQ(kOk, run1(kMovCr4Eax, KV_CR4_PSE_MASK));
  ASSERT_EQ(kOk, run1(kMovCr3Eax, 0x10000));
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x80000011));
  kv_phy_address pa = 0;
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0x123456, &pa, false));
  EXPECT_EQ(0x123456u, pa);
  // PAE may not be switched on while paging stays on with a bad PDPT.
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovCr4Eax, KV_CR4_PAE_MASK)) << "CR3 holds no PDPT";
  EXPECT_FALSE(kv_cpu.cr4.get_PAE());
  // Off, PAE on, a PDPT, on again.
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11));
  ASSERT_EQ(kOk, run1(kMovCr4Eax, KV_CR4_PAE_MASK));
  ASSERT_EQ(kOk, run1(kMovCr3Eax, 0x20000));
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x80000011));
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0x234567, &pa, false));
  EXPECT_EQ(0x234567u, pa);
  // A PDPTE with reserved bits refuses the CR3 load and a CR0 write that
  // keeps paging on.
  const uint64_t bad = 0x21001 | (1ull << 7);
  kv_harness::guest_write(0x20800, &bad, 8);
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovCr3Eax, 0x20800));
  EXPECT_EQ(0x20000u, kv_cpu.cr3);
  // Long mode: paging off, LME, CR3 at the PML4.
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11));
  kv_cpu.efer.set_LME(1);
  ASSERT_EQ(kOk, run1(kMovCr3Eax, 0x30000));
  // A 16-bit TSS, CR4.PAE clear, CS.L set: refused, nothing changes.
  kv_cpu.tr.cache.type = KV_SYS_SEGMENT_BUSY_286_TSS;
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovCr0Eax, 0x80000011));
  kv_cpu.tr.cache.type = KV_SYS_SEGMENT_BUSY_386_TSS;
  ASSERT_EQ(kOk, run1(kMovCr4Eax, 0));
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovCr0Eax, 0x80000011));
  EXPECT_FALSE(kv_cpu.efer.get_LMA());
  EXPECT_EQ(0x11u, kv_cpu.cr0.val32);
  ASSERT_EQ(kOk, run1(kMovCr4Eax, KV_CR4_PAE_MASK));
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x80000011));
  EXPECT_TRUE(kv_cpu.efer.get_LMA());
  EXPECT_EQ((unsigned)KV_MODE_LONG_COMPAT, kv_cpu.cpu_mode);
  // With LMA, PAE cannot be cleared.
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovCr4Eax, 0));
  // 64-bit code: leaving paging directly is refused.
  cs_long(true);
  EXPECT_EQ((unsigned)KV_MODE_LONG_64, kv_cpu.cpu_mode);
  EXPECT_EQ(kOk, run1(kMovCr3Eax, 0x30000));
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0x345678, &pa, false));
  EXPECT_EQ(0x345678u, pa);
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovCr0Rax64, 0x11));
  EXPECT_TRUE(kv_cpu.efer.get_LMA());
  // Compatibility mode may leave long mode.
  cs_long(false);
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11));
  EXPECT_FALSE(kv_cpu.efer.get_LMA());
  EXPECT_EQ((unsigned)KV_MODE_IA32_PROTECTED, kv_cpu.cpu_mode);
  // And back to real mode.
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x10));
  EXPECT_EQ((unsigned)KV_MODE_IA32_REAL, kv_cpu.cpu_mode);
}

TEST_F(CtrlCr, Cr4AcceptsOnlyTheModelsBits) {
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11));
  struct {
    const char *name;
    uint32_t cr4;
    int want;
  } cases[] = {
      {"PSE PGE OSFXSR", KV_CR4_PSE_MASK | KV_CR4_PGE_MASK | KV_CR4_OSFXSR_MASK, kOk},
      {"TSD MCE PCE always", KV_CR4_TSD_MASK | KV_CR4_MCE_MASK | KV_CR4_PCE_MASK, kOk},
      {"SMXE never", KV_CR4_SMXE_MASK, KV_GP_EXCEPTION},
      {"FSGSBASE without leaf 7", KV_CR4_FSGSBASE_MASK, KV_GP_EXCEPTION},
      {"OSXSAVE without XSAVE", KV_CR4_OSXSAVE_MASK, KV_GP_EXCEPTION},
      {"PCIDE outside long mode", KV_CR4_PCIDE_MASK, KV_GP_EXCEPTION},
      {"bit 11", 1u << 11, KV_GP_EXCEPTION},
  };
  for (const auto &c : cases) {
    kv_cpu.cr4.val32 = 0;
    EXPECT_EQ(c.want, run1(kMovCr4Eax, c.cr4)) << c.name;
    EXPECT_EQ(c.want == kOk ? c.cr4 : 0u, kv_cpu.cr4.val32) << c.name;
  }
  kv_cpu.cpuid_std_function[7].ebx = 1;
  EXPECT_EQ(kOk, run1(kMovCr4Eax, KV_CR4_FSGSBASE_MASK));
}

TEST_F(CtrlCr, LmswCannotClearPe) {
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11));
  ASSERT_EQ(kOk, run1(kLmswAx, 0xFFF0 | KV_CR0_TS_MASK));
  EXPECT_TRUE(kv_cpu.cr0.get_PE());
  EXPECT_TRUE(kv_cpu.cr0.get_TS());
  EXPECT_EQ(kOk, run1(kClts, 0));
  EXPECT_FALSE(kv_cpu.cr0.get_TS());
}

// TS, EM and MP change how SSE instructions decode: the write ends the
// trace; bits that do not, leave it.
TEST_F(CtrlCr, DecodeBitsEndTheTraceAndUpdateSseState) {
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11));
  ASSERT_EQ(kOk, run1(kMovCr4Eax, KV_CR4_OSFXSR_MASK));
  kv_cpu.async_event = 0;
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11 | KV_CR0_AM_MASK));
  EXPECT_EQ(0u, kv_cpu.async_event & KV_ASYNC_EVENT_STOP_TRACE);
  EXPECT_EQ(1u, kv_cpu.sse_ok);
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11 | KV_CR0_TS_MASK));
  EXPECT_NE(0u, kv_cpu.async_event & KV_ASYNC_EVENT_STOP_TRACE);
  EXPECT_EQ(0u, kv_cpu.sse_ok);
  EXPECT_EQ(0u, kv_cpu.fetchModeMask & 4);
  kv_cpu.async_event = 0;
  ASSERT_EQ(kOk, run1(kClts, 0));
  EXPECT_NE(0u, kv_cpu.async_event & KV_ASYNC_EVENT_STOP_TRACE);
  EXPECT_EQ(1u, kv_cpu.sse_ok);
  kv_cpu.async_event = 0;
  ASSERT_EQ(kOk, run1(kMovCr4Eax, 0));
  EXPECT_NE(0u, kv_cpu.async_event & KV_ASYNC_EVENT_STOP_TRACE);
  EXPECT_EQ(0u, kv_cpu.sse_ok);
}

TEST_F(CtrlCr, AlignmentCheckFollowsCplAmAndAc) {
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11 | KV_CR0_AM_MASK));
  kv_cpu.eflags |= EFlagsACMask;
  kv_cpu_c::handleAlignmentCheck();
  EXPECT_EQ(0u, kv_cpu.alignment_check_mask) << "CPL 0";
  kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = 3;
  kv_cpu_c::handleAlignmentCheck();
  EXPECT_EQ(0xFu, kv_cpu.alignment_check_mask);
  kv_cpu.eflags &= ~EFlagsACMask;
  kv_cpu_c::handleAlignmentCheck();
  EXPECT_EQ(0u, kv_cpu.alignment_check_mask);
}

TEST_F(CtrlCr, DebugRegisterRules) {
  ASSERT_EQ(kOk, run1(kMovDr7Eax, 0));
  EXPECT_EQ(0x400u, kv_cpu.dr7);
  ASSERT_EQ(kOk, run1(kMovDr7Eax, 0xFFFFFFFF));
  EXPECT_EQ((0xFFFFFFFFu & ~0xd400u) | 0x400u, kv_cpu.dr7);
  kv_cpu.dr7 = 0x400;  // the write above set GD
  // DR6: bits 0-3 and 13-15 from the value, bit 12 cleared, the rest kept.
  kv_cpu.dr6 = 0x12345FF5;
  ASSERT_EQ(kOk, run1(kMovDr6Eax, 0));
  EXPECT_EQ(0x12340FF0u, kv_cpu.dr6);
  ASSERT_EQ(kOk, run1(kMovEaxDr6, 0));
  EXPECT_EQ(0x12340FF0u, rax());
  // DR4/DR5 alias DR6/DR7 with CR4.DE clear and raise #UD with it set.
  const uint8_t mov_eax_dr5[] = {0x0F, 0x21, 0xE8};
  ASSERT_EQ(kOk, step(mov_eax_dr5, 3));
  EXPECT_EQ(0x400u, rax());
  kv_cpu.cr4.set_DE(1);
  EXPECT_EQ(KV_UD_EXCEPTION, step(mov_eax_dr5, 3));
  kv_cpu.cr4.set_DE(0);
  // GD: #DB with BD pending, before the privilege test.
  kv_cpu.dr7 = 0x2400;
  ASSERT_EQ(kOk, run1(kMovCr0Eax, 0x11));
  kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = 3;
  EXPECT_EQ(KV_DB_EXCEPTION, run1(kMovEaxDr7, 0));
  EXPECT_NE(0u, kv_cpu.debug_trap & (1u << 13));
  kv_cpu.dr7 = 0x400;
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovEaxDr7, 0));
}

TEST_F(CtrlCr, MachineStatusWordThroughMemoryAndRegisters) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  kv_cpu.cr0.val32 = 0x60000011 | KV_CR0_TS_MASK;
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x4000;
  const uint16_t junk = 0xBEEF;
  kv_harness::guest_write(0x4000, &junk, 2);
  const uint8_t smsw_mem[] = {0x0F, 0x01, 0x23};     // smsw [ebx]
  const uint8_t smsw_eax[] = {0x0F, 0x01, 0xE0};     // smsw eax
  const uint8_t smsw_ax[] = {0x66, 0x0F, 0x01, 0xE0};  // smsw ax
  const uint8_t lmsw_mem[] = {0x0F, 0x01, 0x33};     // lmsw [ebx]
  ASSERT_EQ(kOk, step(smsw_mem, 3));
  uint16_t w = 0;
  kv_harness::guest_read(0x4000, &w, 2);
  EXPECT_EQ(0x0019u, w);
  rax() = ~0ull;
  ASSERT_EQ(kOk, step(smsw_eax, 3));
  EXPECT_EQ(0x60000019u, rax()) << "32-bit operand: the whole register";
  rax() = ~0ull;
  ASSERT_EQ(kOk, step(smsw_ax, 4));
  EXPECT_EQ(0xFFFFFFFFFFFF0019ull, rax());
  // lmsw [ebx] with 0xFFF0: PE stays, TS clears, the upper bits are not touched.
  const uint16_t msw = 0xFFF0;
  kv_harness::guest_write(0x4000, &msw, 2);
  ASSERT_EQ(kOk, step(lmsw_mem, 3));
  EXPECT_EQ(0x60000011u, kv_cpu.cr0.val32);
}

TEST_F(CtrlCr, SixtyFourBitCr0WriteRefusesTheUpperHalf) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  kv_cpu.cr0.val32 = 0x80000011;
  kv_cpu.cr4.val32 = KV_CR4_PAE_MASK;
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovCr0Rax64, 0x180000011ull));
  EXPECT_EQ(0x80000011u, kv_cpu.cr0.val32);
  EXPECT_EQ(kOk, run1(kMovCr0Rax64, 0x80010011ull));
  EXPECT_EQ(0x80010011u, kv_cpu.cr0.val32);
}

// A VMX guest reads the masked bits from the read shadows.
TEST_F(CtrlCr, VmxGuestSeesTheReadShadows) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  kv_cpu.cr0.val32 = 0x80000031;
  kv_cpu.cr4.val32 = KV_CR4_VMXE_MASK;
  kv_cpu.vmcs.vm_cr0_mask = KV_CR0_TS_MASK | KV_CR0_NE_MASK;
  kv_cpu.vmcs.vm_cr0_read_shadow = KV_CR0_TS_MASK;
  kv_cpu.vmcs.vm_cr4_mask = KV_CR4_VMXE_MASK;
  kv_cpu.vmcs.vm_cr4_read_shadow = 0;
  kv_cpu.in_vmx_guest = 1;
  const uint8_t mov_eax_cr4[] = {0x0F, 0x20, 0xE0};
  EXPECT_EQ(kOk, run1(kMovEaxCr0, 0));
  const uint64_t cr0 = rax();
  EXPECT_EQ(kOk, run1(mov_eax_cr4, ~0ull));
  const uint64_t cr4 = rax();
  kv_cpu.in_vmx_guest = 0;
  EXPECT_EQ(0x80000019u, cr0);
  EXPECT_EQ(0u, cr4);
  EXPECT_EQ(0x80000031u, kv_cpu_c::read_CR0());
}

TEST_F(CtrlCr, Cr8RefusesValuesAboveFifteen) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  EXPECT_EQ(KV_GP_EXCEPTION, run1(kMovCr8Rax, 16));
}

}  // namespace
