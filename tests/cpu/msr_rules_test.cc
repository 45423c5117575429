// RDMSR and WRMSR: the index windows, the rules of the architectural MSRs
// (reserved bits, read-only registers, canonical and memory-type checks),
// APIC relocation, and the user MSRs of the definition file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cpu/cpu.h"
#include "config.h"
#include "cpu_harness.h"
#include "gui/siminterface.h"
#include "support/kv_test_support.h"
#include "kv_test_paths.h"
#include "tests/memory/log_capture.h"

namespace {

// The tests run the encoded instruction itself, so operands pass in registers as for a guest: the
// index in ECX, the value in EDX:EAX.
const uint8_t kRdmsr[] = {0x0F, 0x32};
const uint8_t kWrmsr[] = {0x0F, 0x30};
// The harness gives -1 for a step without a fault; a fault is compared with a vector such as
// KV_GP_EXCEPTION.
const int kOk = -1;

uint64_t &r(unsigned n) { return kv_cpu.gen_reg[n].rrx; }

// Both result registers start from a poison pattern, so a read that leaves part of them alone
// shows up. *v is assigned even after a fault, so it is a result only when kOk comes back.
int rdmsr(uint32_t index, uint64_t *v) {
  r(KV_64BIT_REG_RCX) = index;
  r(KV_64BIT_REG_RAX) = r(KV_64BIT_REG_RDX) = 0xDEADBEEFDEADBEEFull;
  const int rc = kv_harness::step(kRdmsr, sizeof(kRdmsr));
  *v = (r(KV_64BIT_REG_RDX) << 32) | (r(KV_64BIT_REG_RAX) & 0xFFFFFFFF);
  // A successful RDMSR clears bits 63:32 of RAX and RDX. The merge above masks and shifts them
  // away, so leftovers would go unnoticed without this check.
  if (rc == kOk) {
    EXPECT_EQ(r(KV_64BIT_REG_RAX) >> 32, 0u);
    EXPECT_EQ(r(KV_64BIT_REG_RDX) >> 32, 0u);
  }
  return rc;
}

// For 0x123456789, RDX gets 1 and RAX gets 0x5555555523456789; the filler must not reach the
// register.
int wrmsr(uint32_t index, uint64_t v) {
  r(KV_64BIT_REG_RCX) = index;
  r(KV_64BIT_REG_RAX) = (v & 0xFFFFFFFF) | 0x5555555500000000ull;  // high halves unused
  r(KV_64BIT_REG_RDX) = v >> 32;
  return kv_harness::step(kWrmsr, sizeof(kWrmsr));
}

std::string fixture(const char *name) {
  return std::string(KV_TEST_SOURCE_DIR) + "/tests/cpu/fixtures/" + name;
}

class Msr : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    // An entry left here would replace the built-in register of the same index, as the 0x1A0 test
    // shows.
    for (auto &m : kv_cpu.msrs) m = nullptr;
    kv_cpu.ignore_bad_msrs = 0;
    kv_cpu.msr.apicbase = 0xFEE00900;
    // Bit 0, the lock, starts clear, so the first write of 5 is accepted and sets it.
    kv_cpu.msr.ia32_feature_ctrl = 4;
    kv_cpu.msr.pat = 0x0007040600070406ull;
    kv_cpu.efer.val32 = 0;
    kv_cpu.cr0.val32 = 0x11;
    for (auto &f : kv_cpu.cpuid_std_function) f = cpuid_function_t{0, 0, 0, 0};
    // Bit 9 reports the APIC and bit 11 SYSENTER/SYSEXIT. The SYSENTER registers need bit 11, and
    // disabling the APIC has to clear bit 9 here and in the extended leaf.
    kv_cpu.cpuid_std_function[1].edx = (1u << 9) | (1u << 11);
    kv_cpu.cpuid_ext_function[1].edx = 1u << 9;
  }
  // The test owns the entries, whether made with new in a test or by load_MSRs. Clearing each
  // pointer keeps later code from seeing a freed entry.
  void TearDown() override {
    for (auto &m : kv_cpu.msrs) {
      delete m;
      m = nullptr;
    }
  }
};

TEST_F(Msr, WriteRuleTable) {
  // The rows run in order on one processor state: 5 written to 0x3A sets the lock, which is why
  // the next row's 4 is refused. Accepted and refused values often differ in one detail. For
  // 0x277, low byte 07 passes as a memory type and 02 does not. 0x0000800000000000 has bit 47 set
  // but bits 63:48 clear, so it is not canonical, while 0xFFFF800000000000 is.
  struct {
    uint32_t index;
    uint64_t value;
    bool accepted;
    const char *msg;  // error line of a refusal
  } cases[] = {
      {0x3A, 0x5, true, nullptr},  // feature control, then locked
      {0x3A, 0x4, false, "WRMSR: IA32_FEATURE_CONTROL_MSR VMX lock bit is set !"},
      {0xFE, 0, false, "WRMSR: MTRRCAP is read only MSR"},
      {0x174, 0x123456789ull, true, nullptr},
      {0x175, 0x0000800000000000ull, false,
       "WRMSR: attempt to write non-canonical value to MSR_SYSENTER_ESP !"},
      {0x176, 0xFFFF800000000000ull, true, nullptr},
      {0x200, 0x12345006, true, nullptr},
      {0x200, 0x10000000000ull, false, "attempt to write invalid phy addr to variable range MTRR"},
      {0x200, 0x12345002, false,
       "WRMSR: attempt to write invalid Memory Type to KV_MSR_MTRRPHYSBASE"},
      {0x201, 0xFFFFF800, true, nullptr},
      {0x201, 0xFFFFF001, false, "variable range MTRR reserved bits violation"},
      {0x250, 0x0606060606060606ull, true, nullptr},
      {0x250, 0x0000000000000007ull, false,
       "WRMSR: attempt to write invalid Memory Type to MSR_MTRRFIX64K_00000 !"},
      {0x259, 0x0300, false, "WRMSR: attempt to write invalid Memory Type to MSR_MTRRFIX16K"},
      {0x26F, 0x0200, false, "fixed memory range MTRR !"},
      {0x277, 0x0007040600070407ull, true, nullptr},
      {0x277, 0x0007040600070402ull, false, "WRMSR: attempt to write invalid Memory Type to MSR_PAT"},
      {0x2FF, 0xC06, true, nullptr},
      {0x2FF, 0x802, false, "WRMSR: attempt to write invalid Memory Type to MSR_MTRR_DEFTYPE"},
      {0x2FF, 0x1006, false, "WRMSR: attempt to reserved bits in MSR_MTRR_DEFTYPE"},
      {0x2FF, 0x100000006ull, false, "WRMSR: attempt to reserved bits in MSR_MTRR_DEFTYPE"},
      {0x480, 0, false, "WRMSR: VMX read only MSR"},
      {0x490, 0, false, "WRMSR: VMX read only MSR"},
      {0xC0000080, 0x2, false, "WRMSR: attempt to set reserved bits of EFER MSR !"},
      {0xC0000082, 0x0000800000000000ull, false,
       "WRMSR: attempt to write non-canonical value to MSR_LSTAR !"},
      {0xC0000083, 0x0001000000000000ull, false,
       "WRMSR: attempt to write non-canonical value to MSR_CSTAR !"},
      {0xC0000100, 0x0000800000000000ull, false,
       "WRMSR: attempt to write non-canonical value to MSR_FSBASE !"},
      {0xC0000101, 0x0000800000000000ull, false,
       "WRMSR: attempt to write non-canonical value to MSR_GSBASE !"},
      {0xC0000102, 0x0000800000000000ull, false,
       "WRMSR: attempt to write non-canonical value to MSR_KERNELGSBASE !"},
      {0xC0000100, 0x00007FFFFFFFF000ull, true, nullptr},
      {0xC0000084, 0xFFFFFFFF00000300ull, true, nullptr},
      // the model's fixed registers
      {0x17, 0, false, "WRMSR: IA32_PLATFORM_ID is read only MSR"},
      {0x8B, 0, true, nullptr},  // asks for the microcode signature
      {0x179, 0, false, "WRMSR: MCG_CAP is read only MSR"},
      {0x17A, 0, true, nullptr},
      {0x17A, 4, false, "WRMSR: attempt to set bits of MCG_STATUS, which takes only 0"},
      {0x1A0, 0x1801, true, nullptr},  // the value it holds
      {0x1A0, 0x1800, false, "WRMSR: attempt to change fixed bits of IA32_MISC_ENABLE"},
      {0x1A0, 0x401801, false, "WRMSR: attempt to change fixed bits of IA32_MISC_ENABLE"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "MSR 0x" << c.index << " value 0x" << c.value);
    uint64_t before = 0;
    // An index may be unreadable, so the unchanged check below applies only where this first read
    // succeeded.
    const bool readable = rdmsr(c.index, &before) == kOk;
    kv_log_capture_c log(&kv_cpu);
    EXPECT_EQ(wrmsr(c.index, c.value), c.accepted ? kOk : KV_GP_EXCEPTION);
    if (c.msg) {
      EXPECT_TRUE(log.has(c.msg)) << log.text();
    }
    uint64_t after = 0;
    if (!c.accepted && readable) {
      ASSERT_EQ(rdmsr(c.index, &after), kOk);
      EXPECT_EQ(after, before) << "a refused write changed the register";
    }
  }
  uint64_t v;
  ASSERT_EQ(rdmsr(0x174, &v), kOk);
  EXPECT_EQ(v, 0x23456789u);  // SYSENTER_CS keeps 32 bits
  ASSERT_EQ(rdmsr(0xC0000084, &v), kOk);
  EXPECT_EQ(v, 0x300u);
  ASSERT_EQ(rdmsr(0xC0000100, &v), kOk);
  // The write has to arrive in the FS descriptor cache, and RDMSR has to return the same base.
  EXPECT_EQ(kv_cpu.sregs[KV_SEG_REG_FS].cache.u.segment.base, 0x00007FFFFFFFF000ull);
  EXPECT_EQ(v, 0x00007FFFFFFFF000ull);
  ASSERT_EQ(rdmsr(0x2FF, &v), kOk);
  EXPECT_EQ(v, 0xC06u);
}

TEST_F(Msr, ReadConstantsAndIndexWindows) {
  uint64_t v;
  ASSERT_EQ(rdmsr(0xFE, &v), kOk);
  // 0x508 is 8 variable ranges, plus bit 8 for the fixed ranges and bit 10 for write combining.
  EXPECT_EQ(v, 0x508u);
  ASSERT_EQ(rdmsr(0x480, &v), kOk);
  EXPECT_EQ(v, 0x00D8100000000010ull);
  ASSERT_EQ(rdmsr(0x48E, &v), kOk);
  // The high half holds the controls that may be 1, so control bit 22 appears as bit 54;
  // 0xF7B9FFFE has it clear.
  EXPECT_EQ(v, 0xF7B9FFFE04006172ull);  // NMI-window exiting (bit 54) not allowed
  ASSERT_EQ(rdmsr(0x489, &v), kOk);
  EXPECT_EQ(v, (uint64_t)kv_cpu_c::get_cr4_allow_mask());
  // ignore_bad_msrs covers an unknown index inside a window, not one outside: 0x1000 and
  // 0x3FFFF000 fault under both settings, without the unknown-register message.
  for (bool ignore : {false, true}) {
    kv_cpu.ignore_bad_msrs = ignore;
    for (uint32_t index : {0x1000u, 0x3FFFF000u}) {
      kv_log_capture_c log(&kv_cpu);
      EXPECT_EQ(rdmsr(index, &v), KV_GP_EXCEPTION);
      EXPECT_EQ(wrmsr(index, 0), KV_GP_EXCEPTION);
      EXPECT_FALSE(log.has("Unknown register")) << log.text();
    }
    kv_log_capture_c log(&kv_cpu);
    EXPECT_EQ(rdmsr(0x40000000, &v), ignore ? kOk : KV_GP_EXCEPTION);
    EXPECT_TRUE(log.has("RDMSR: Unknown register 0x40000000")) << log.text();
    if (ignore) {
      EXPECT_EQ(v, 0u);
    }
    EXPECT_EQ(wrmsr(0xC0000200, 1), ignore ? kOk : KV_GP_EXCEPTION);
    EXPECT_TRUE(log.has("WRMSR: Unknown register 0xc0000200")) << log.text();
  }
}

// What a 64-bit kernel reads of the model before it has an exception
// handler, even with unknown MSRs refused: fast strings on (bit 0), no
// branch trace store or PEBS (bits 11, 12), the MONITOR state machine
// (bit 18) as CPUID reports MONITOR; machine checks without banks, as CPUID
// offers MCE and MCA.
TEST_F(Msr, ModelRegistersReadAsTheModelHasThem) {
  const struct {
    uint32_t index;
    bool monitor;
    uint64_t value;
  } cases[] = {
      {0x17, false, 0},  {0x8B, false, 0},        {0x179, false, 0},
      {0x17A, false, 0}, {0x1A0, false, 0x1801}, {0x1A0, true, 0x41801},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "MSR 0x" << c.index);
    // ECX bit 3 reports MONITOR. It changes after SetUp, so the read has to follow CPUID as it
    // stands now: 0x1801 becomes 0x41801.
    kv_cpu.cpuid_std_function[1].ecx = c.monitor ? 1u << 3 : 0;
    kv_log_capture_c log(&kv_cpu);
    uint64_t v = ~0ull;
    ASSERT_EQ(rdmsr(c.index, &v), kOk);
    EXPECT_EQ(v, c.value);
    EXPECT_FALSE(log.has("Unknown register")) << log.text();
  }
  // A definition-file entry takes the model's place.
  kv_cpu.msrs[0x1A0] = new MSR{0x1A0, 0, 0x1, 0x1, 0, 0};
  uint64_t v = 0;
  ASSERT_EQ(rdmsr(0x1A0, &v), kOk);
  EXPECT_EQ(v, 1u);
  // The built-in rule would refuse this as a change of fixed bits; the entry's own rules accept
  // it.
  EXPECT_EQ(wrmsr(0x1A0, 0), kOk);
  ASSERT_EQ(rdmsr(0x1A0, &v), kOk);
  EXPECT_EQ(v, 0u);
}

TEST_F(Msr, CplAboveZeroRaisesGpOutsideRealMode) {
  // The privilege level comes from the RPL of the CS selector, and SetUp chose protected mode, so
  // the real-mode exemption does not apply.
  kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = 3;
  kv_log_capture_c log(&kv_cpu);
  uint64_t v;
  EXPECT_EQ(rdmsr(0x10, &v), KV_GP_EXCEPTION);
  EXPECT_EQ(wrmsr(0xC0000081, 1), KV_GP_EXCEPTION);
  EXPECT_TRUE(log.has("RDMSR: CPL != 0 not in real mode"));
  EXPECT_TRUE(log.has("WRMSR: CPL != 0 not in real mode"));
  EXPECT_EQ(kv_cpu.msr.star, 0u);
}

TEST_F(Msr, EferKeepsLmaAndRefusesLmeChangeUnderPaging) {
  kv_cpu.efer.val32 = 1u << 10;  // LMA
  // 0x4801 leaves LMA out, yet the bit survives and the result is 0x4C01. A write can neither
  // clear LMA nor, as the 0x0400 case shows, set it.
  EXPECT_EQ(wrmsr(0xC0000080, 0x4801), kOk);
  EXPECT_EQ(kv_cpu.efer.val32, 0x4801u | (1u << 10));
  EXPECT_EQ(wrmsr(0xC0000080, 0x0001), kOk);  // LMA in the value is not written either
  EXPECT_EQ(kv_cpu.efer.val32, 0x0001u | (1u << 10));
  kv_cpu.efer.val32 = 0;
  EXPECT_EQ(wrmsr(0xC0000080, 0x0400), kOk);
  EXPECT_EQ(kv_cpu.efer.val32, 0u);
  // Bit 31 is CR0.PG. Writing 0x100 would turn LME from 0 to 1 while paging is on, so it faults
  // and EFER stays 0.
  kv_cpu.cr0.val32 = 0x80000011;
  kv_log_capture_c log(&kv_cpu);
  EXPECT_EQ(wrmsr(0xC0000080, 0x0100), KV_GP_EXCEPTION);
  EXPECT_TRUE(log.has("WRMSR: attempt to change LME when CR0.PG=1"));
  EXPECT_EQ(kv_cpu.efer.val32, 0u);
}

TEST_F(Msr, SysenterNeedsSepUnlessBadMsrsIgnored) {
  kv_cpu.cpuid_std_function[1].edx &= ~(1u << 11);
  uint64_t v;
  {
    kv_log_capture_c log(&kv_cpu);
    EXPECT_EQ(rdmsr(0x175, &v), KV_GP_EXCEPTION);
    EXPECT_EQ(wrmsr(0x176, 0x1000), KV_GP_EXCEPTION);
    EXPECT_TRUE(log.has("RDMSR MSR_SYSENTER_ESP: SYSENTER/SYSEXIT feature not enabled !"));
    EXPECT_TRUE(log.has("WRMSR MSR_SYSENTER_EIP: SYSENTER/SYSEXIT feature not enabled !"));
  }
  kv_cpu.ignore_bad_msrs = 1;
  // Here the option overlooks the missing feature but does not drop the write: 0x1000 is stored.
  EXPECT_EQ(wrmsr(0x176, 0x1000), kOk);
  EXPECT_EQ(kv_cpu.msr.sysenter_eip_msr, 0x1000u);
}

TEST_F(Msr, ApicBaseRelocationAndDisable) {
  kv_log_capture_c log(&kv_cpu);
  EXPECT_EQ(wrmsr(0x1B, 0x10000000900ull), KV_GP_EXCEPTION);
  EXPECT_TRUE(log.has("relocate_apic: invalid physical address"));
  EXPECT_EQ(wrmsr(0x1B, 0xFEC00901), KV_GP_EXCEPTION);
  EXPECT_TRUE(log.has("relocate_apic: attempt to set reserved bits"));
  EXPECT_EQ(wrmsr(0x1B, 0xFEC00900), kOk);
  EXPECT_EQ(kv_cpu.msr.apicbase, 0xFEC00900u);
  // With bit 11 clear the APIC is turned off: the base becomes 0 and the APIC flag goes from both
  // CPUID leaves.
  EXPECT_EQ(wrmsr(0x1B, 0), kOk);
  EXPECT_EQ(kv_cpu.msr.apicbase, 0u);
  EXPECT_EQ(kv_cpu.cpuid_std_function[1].edx & (1u << 9), 0u);
  EXPECT_EQ(kv_cpu.cpuid_ext_function[1].edx & (1u << 9), 0u);
  // disabled until reset: later writes are ignored
  EXPECT_EQ(wrmsr(0x1B, 0xFEE00900), kOk);
  EXPECT_EQ(kv_cpu.msr.apicbase, 0u);
  EXPECT_TRUE(log.has("WRMSR: MSR_APICBASE APIC global enable bit cleared !"));
}

TEST_F(Msr, DefinitionFileGoodLinesAndReportedErrors) {
  const std::string file = fixture("msrs_good.txt");
  kv_log_capture_c log(&kv_cpu);
  // A bad index, a duplicate and an unknown type are reported with file and line, but they do not
  // make the load fail.
  EXPECT_EQ(kv_cpu_c::load_MSRs(file.c_str()), 8);
  const std::string text = log.text();
  EXPECT_NE(text.find(file + ":9 > MSR index is too big !"), std::string::npos) << text;
  EXPECT_NE(text.find(file + ":10 > MSR[0x120] is already defined!"), std::string::npos);
  EXPECT_NE(text.find(file + ":11 > MSR[0x122] unknown type !"), std::string::npos);
  // After the type come the reset value 0x11, the reserved mask 0xff and the ignored mask 0x100,
  // each as high:low halves. The writes to 0x100 below depend on them.
  EXPECT_NE(text.find("loaded MSR[0x100] type=0 00000000:00000011 00000000:000000ff 00000000:00000100"),
            std::string::npos);
  ASSERT_NE(kv_cpu.msrs[0x100], nullptr);
  ASSERT_NE(kv_cpu.msrs[0x123], nullptr);
  EXPECT_EQ(kv_cpu.msrs[0x123]->reset_value, 0xFFFFFFFF00000001ull);
  EXPECT_EQ(kv_cpu.msrs[0x122], nullptr);
  EXPECT_EQ(kv_cpu.msrs[0x120]->type, 1u);

  uint64_t v;
  // plain: reserved bits may not change, ignored bits keep their value
  ASSERT_EQ(rdmsr(0x100, &v), kOk);
  EXPECT_EQ(v, 0x11u);
  EXPECT_EQ(wrmsr(0x100, 0x12), KV_GP_EXCEPTION);
  EXPECT_TRUE(log.has("WRMSR: Write failed to MSR 0x100 - #GP fault"));
  // This passes because the reserved low byte is still 0x11. Bit 8 is ignored and keeps its 0, so
  // 0xFFFF0111 is stored as 0xFFFF0011.
  EXPECT_EQ(wrmsr(0x100, 0xFFFF0111), kOk);
  ASSERT_EQ(rdmsr(0x100, &v), kOk);
  EXPECT_EQ(v, 0xFFFF0011u);
  // linear address: canonical only
  EXPECT_EQ(wrmsr(0x120, 0x0000800000000000ull), KV_GP_EXCEPTION);
  EXPECT_EQ(wrmsr(0x120, 0xFFFF800000000000ull), kOk);
  // physical address: 40 bits
  EXPECT_EQ(wrmsr(0x121, 0x10000000000ull), KV_GP_EXCEPTION);
  EXPECT_EQ(wrmsr(0x121, 0xFFFFFFFFFFull), kOk);
  // the time-stamp counter is handled before the table
  kv_cpu_c::set_TSC(0x1234);
  // The counter may advance between setting and reading, so a range is accepted instead of one
  // value.
  ASSERT_EQ(rdmsr(0x10, &v), kOk);
  EXPECT_GE(v, 0x1234u);
  EXPECT_LT(v, 0x100000u);
}

TEST_F(Msr, DefinitionFileMalformedAndMissing) {
  kv_log_capture_c log(&kv_cpu);
  const std::string file = fixture("msrs_malformed.txt");
  // Unlike the reported errors of the other test, a line that cannot be parsed makes the load
  // return -1. Entry 0x130 was already made and remains.
  EXPECT_EQ(kv_cpu_c::load_MSRs(file.c_str()), -1);
  EXPECT_TRUE(log.has(file + ":3 > error parsing MSRs config file!")) << log.text();
  EXPECT_NE(kv_cpu.msrs[0x130], nullptr);  // lines before the bad one stay
  EXPECT_EQ(kv_cpu.msrs[0x131], nullptr);
  EXPECT_EQ(kv_cpu.msrs[0x132], nullptr);
  log.clear();
  // A file that gives nothing is said so, with the reason.
  EXPECT_EQ(kv_cpu_c::load_MSRs("/nonexistent/msrs.txt"), -1);
  EXPECT_TRUE(log.has("cannot open the MSR definition file '/nonexistent/msrs.txt': No such file or directory"))
      << log.text();
  log.clear();
  // A directory can be opened but not read, which reaches the read error instead of the open
  // error.
  EXPECT_EQ(kv_cpu_c::load_MSRs("/"), -1);
  EXPECT_TRUE(log.has("cannot read the MSR definition file '/': Is a directory")) << log.text();
}

TEST_F(Msr, FeatureControlLockSurvivesSaveAndRestore) {
  // Start from a new parameter tree, with options and save/restore set up before register_state
  // adds the processor's fields.
  kv_delete_siminterface();
  kv_init_siminterface();
  kv_init_options();
  SIM->init_save_restore();
  kv_cpu_c::register_state();
  ASSERT_EQ(wrmsr(0x3A, 0x5), kOk);
  const std::string folder = kvtest::make_temp_dir("c7_msr_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str()));
  EXPECT_NE(std::string::npos, kvtest::read_file(folder + "/cpu0").find("ia32_feature_ctrl"));
  // Unlock the register directly, so that the 5 seen after the restore must come from the saved
  // file.
  kv_cpu.msr.ia32_feature_ctrl = 4;
  ASSERT_TRUE(SIM->restore_kavro_param(SIM->get_kavro_root(), folder.c_str(), "cpu0"));
  EXPECT_EQ(kv_cpu.msr.ia32_feature_ctrl, 5u);
  EXPECT_EQ(wrmsr(0x3A, 0x4), KV_GP_EXCEPTION);
  kv_delete_siminterface();
}

}  // namespace
