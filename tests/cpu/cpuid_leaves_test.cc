// CPUID: the instruction-set mask and the leaves built from the cpuid.*
// options for several processor models, the leaf selection rules, OSXSAVE
// following CR4, and CR4 bits accepted once the leaves report them.
#include <gtest/gtest.h>

#include <cstdint>

#include "config.h"
#include "cpu/cpu.h"
#include "cpu/cpuid.h"
#include "cpu/decoder.h"
#include "cpu_harness.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "tests/memory/log_capture.h"

namespace {

// Runs guest CPUID, MOV to CR4, XGETBV and XSETBV instructions through the single-step harness and
// compares the registers, CPU state and exceptions that result. A test first sets options on a
// fresh option registry, then calls build() to turn them into the feature mask and the stored
// leaves, and then executes code or inspects the state. The tests share the global kv_cpu, so the
// fixture puts back the mask and decode tables afterwards. Options changed after build() have no
// effect on the leaves until it runs again.
const uint8_t kCpuid[] = {0x0F, 0xA2};
const uint8_t kMovCr4Eax[] = {0x0F, 0x22, 0xE0};

uint32_t reg(unsigned r) { return kv_cpu.gen_reg[r].dword.erx; }

// Field order is EAX, EBX, ECX, EDX, while a vendor string reads EBX, EDX, ECX. The leaf 0 rows
// therefore list the third part of the string before the second.
struct leaf_t {
  uint32_t eax, ebx, ecx, edx;
};

class Cpuid : public ::testing::Test {
 protected:
  // Recreating the registry drops options set by the previous test. The mask is saved here because
  // build() overwrites it. The APIC base has its global enable bit (bit 11) set, which the
  // expected leaf 1 EDX relies on, and CR4 starts at zero so OSXSAVE reads as clear.
  void SetUp() override {
    kv_delete_siminterface();
    kv_init_siminterface();
    kv_init_options();
    saved_mask = kv_cpu.isa_extensions_bitmask;
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    kv_cpu.msr.apicbase = 0xFEE00900;
    kv_cpu.cr4.val32 = 0;
  }
  // The other suites run with the model they were set up with.
  void TearDown() override {
    kv_delete_siminterface();
    // The mask goes back before the decode tables are rebuilt, so that they match the restored
    // model.
    kv_cpu.isa_extensions_bitmask = saved_mask;
    init_FetchDecodeTables();
  }
  uint32_t saved_mask = 0;
  static void set_bool(const char *name, bool v) { SIM->get_param_bool(name)->set(v); }
  static void set_num(const char *name, int64_t v) { SIM->get_param_num(name)->set(v); }
  static void set_sse(const char *choice) {
    ASSERT_TRUE(SIM->get_param_enum("cpuid.sse")->set_by_name(choice));
  }
  // Clearing the mask first makes a refused configuration show up as zero instead of the previous
  // model's features. The decode tables are not rebuilt here; a test that needs newly enabled
  // opcodes does that itself.
  static void build() {
    kv_cpu.isa_extensions_bitmask = 0;
    kv_cpu_c::init_isa_features_bitmask();
    kv_cpu_c::set_cpuid_defaults();
  }
  // The junk in the upper half of RAX checks that the leaf is selected by EAX alone, and the
  // all-ones RBX and RDX expose a register the instruction fails to write. A step result of -1
  // means no exception was raised.
  static leaf_t cpuid(uint32_t function, uint32_t sub = 0) {
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = function | 0xAAAA000000000000ull;
    kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = sub;
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = ~0ull;
    kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = ~0ull;
    EXPECT_EQ(kv_harness::step(kCpuid, sizeof(kCpuid)), -1);
    for (unsigned r : {KV_64BIT_REG_RAX, KV_64BIT_REG_RBX, KV_64BIT_REG_RCX, KV_64BIT_REG_RDX})
      EXPECT_EQ(kv_cpu.gen_reg[r].rrx >> 32, 0u) << "register " << r << " not zero-extended";
    return leaf_t{reg(KV_64BIT_REG_RAX), reg(KV_64BIT_REG_RBX), reg(KV_64BIT_REG_RCX),
                  reg(KV_64BIT_REG_RDX)};
  }
  // Naming the struct here declares row_t in the enclosing namespace, so its definition can follow
  // the class.
  static void expect_table(const struct row_t *rows, size_t n);
};

struct row_t {
  uint32_t function, sub;
  leaf_t want;
};

void Cpuid::expect_table(const row_t *rows, size_t n) {
  for (size_t k = 0; k < n; k++) {
    const leaf_t got = cpuid(rows[k].function, rows[k].sub);
    const leaf_t &w = rows[k].want;
    SCOPED_TRACE(testing::Message() << std::hex << "leaf 0x" << rows[k].function << "."
                                    << rows[k].sub);
    EXPECT_EQ(got.eax, w.eax);
    EXPECT_EQ(got.ebx, w.ebx);
    EXPECT_EQ(got.ecx, w.ecx);
    EXPECT_EQ(got.edx, w.edx);
  }
}

// "GenuineIntel" and the default brand string as little-endian words.
const uint32_t kGenu = 0x756e6547, kIneI = 0x49656e69, kNtel = 0x6c65746e;
// Leaf 1 EDX of a P6-class SSE2 model with the APIC enabled.
const uint32_t kStdFeatures = 0x07cbfbff;

TEST_F(Cpuid, DefaultModelLeaves) {
  build();
  EXPECT_EQ(kv_cpu.isa_extensions_bitmask,
            (uint32_t)(KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6 | KV_CPU_MMX |
                       KV_CPU_FXSAVE_FXRSTOR | KV_CPU_CLFLUSH | KV_CPU_SYSENTER_SYSEXIT |
                       KV_CPU_VMX | KV_CPU_X86_64 | KV_CPU_SSE | KV_CPU_SSE2 |
                       KV_CPU_MONITOR_MWAIT));
  // Some values worked out: 0xF23 is family 15, model 2, stepping 3; EBX 0x800 is a CLFLUSH size
  // of 8 units of 8 bytes, or 64; 0x3028 is 48 linear and 40 physical address bits. Leaves past
  // the highest extended one also fall back to the highest standard leaf, 5 here, not to
  // 0x80000008.
  const row_t rows[] = {
      {0, 0, {5, kGenu, kNtel, kIneI}},
      {1, 0, {0xF23, 0x800, 0x2028, kStdFeatures}},
      {2, 0, {0x00410601, 0, 0, 0}},
      {5, 0, {0x40, 0x40, 3, 0}},
      {6, 0, {0x40, 0x40, 3, 0}},  // above the highest: the highest standard leaf
      {0x80000000, 0, {0x80000008, 0, 0, 0}},
      {0x80000001, 0, {0, 0, 1, 0x2A100800}},
      {0x80000002, 0, {0x20202020, 0x20202020, 0x20202020, 0x6e492020}},
      {0x80000003, 0, {0x286c6574, 0x50202952, 0x69746e65, 0x52286d75}},
      {0x80000004, 0, {0x20342029, 0x20555043, 0x20202020, 0x00202020}},
      {0x80000006, 0, {0, 0x42004200, 0x02008140, 0}},
      {0x80000008, 0, {0x3028, 0, 0, 0}},
      {0x80000009, 0, {0x40, 0x40, 3, 0}},
      {0xFFFFFFFF, 0, {0x40, 0x40, 3, 0}},
  };
  expect_table(rows, sizeof(rows) / sizeof(rows[0]));
}

TEST_F(Cpuid, FullModelWithXsaveAesMovbeFsgsbase) {
  set_sse("sse4_2");
  for (const char *b : {"cpuid.xsave", "cpuid.aes", "cpuid.movbe", "cpuid.fsgsbase",
                        "cpuid.pcid", "cpuid.1g_pages"})
    set_bool(b, true);
  set_num("cpuid.stepping", 5);
  SIM->get_param_string("cpuid.vendor_string")->set("KavroKavroKv");
  build();
  // Stepping 5 turns 0xF23 into 0xF25. Leaf 0xD reports components 3 (x87 and SSE) and 0x240
  // bytes, the 512-byte legacy area plus the 64-byte header. It is now the highest standard leaf,
  // so 0xE repeats it. The 1G-page option adds bit 26 to the EDX of 0x80000001.
  const row_t rows[] = {
      {0, 0, {0xD, 0x7276614b, 0x764b6f72, 0x76614b6f}},
      {1, 0, {0xF25, 0x800, 0x06d8222b, kStdFeatures}},  // no PCID: refused
      {5, 0, {0x40, 0x40, 3, 0}},
      {7, 0, {1, 1, 0, 0}},
      {7, 1, {0, 0, 0, 0}},
      {0xD, 0, {3, 0x240, 0x240, 0}},
      {0xD, 1, {0, 0, 0, 0}},
      {0xE, 0, {3, 0x240, 0x240, 0}},
      {0x80000001, 0, {0, 0, 1, 0x2E100800}},
  };
  expect_table(rows, sizeof(rows) / sizeof(rows[0]));
}

// PCID is not built: the option is refused with its reason, the leaf does
// not offer it and CR4.PCIDE cannot be set.
TEST_F(Cpuid, PcidIsRefused) {
  set_bool("cpuid.pcid", true);
  // The capture must exist before build(), which logs the refusal.
  kv_log_capture_c log(&kv_cpu);
  build();
  EXPECT_TRUE(log.has("cpuid.pcid: process-context identifiers are not built")) << log.text();
  EXPECT_EQ(0u, cpuid(1).ecx & (1u << 17));
  // PCIDE is legal only in long mode, so LMA is set to make the rejection come from the missing
  // feature and not from the mode.
  kv_cpu.efer.set_LMA(1);
  EXPECT_FALSE(kv_cpu_c::check_CR4(kv_cpu.cr4.val32 | KV_CR4_PAE_MASK | KV_CR4_PCIDE_MASK));
  kv_cpu.efer.set_LMA(0);
}

TEST_F(Cpuid, WinNtLimitAndSse3WithoutMwait) {
  set_bool("cpuid.cpuid_limit_winnt", true);
  set_bool("cpuid.mwait", false);
  set_sse("sse3");
  build();
  // Leaf 1 ECX goes from 0x2028 to 0x2021: MONITOR (bit 3) is gone and SSE3 (bit 0) is added.
  const row_t rows[] = {
      {0, 0, {3, kGenu, kNtel, kIneI}},
      {1, 0, {0xF23, 0x800, 0x2021, kStdFeatures}},
      {3, 0, {0, 0, 0, 0}},
      {4, 0, {0, 0, 0, 0}},
      // no extended leaves are reported
      {0x80000000, 0, {0, 0, 0, 0}},
      {0x80000001, 0, {0, 0, 0, 0}},
  };
  expect_table(rows, sizeof(rows) / sizeof(rows[0]));
  // Leaf 3 is zero as well, so the rows above cannot tell an empty extended leaf from a fallback.
  // The stored entry is checked directly.
  EXPECT_EQ(kv_cpu.cpuid_ext_function[1].edx, 0u);
}

TEST_F(Cpuid, InconsistentOptionsPanicAndLeaveTheMaskOff) {
  struct {
    const char *sse;
    const char *flag;
    bool value;
    const char *msg;
  } cases[] = {
      {"sse3", "cpuid.aes", true, "PANIC: AES support requires SSSE3 or higher !"},
      {"sse2", "cpuid.movbe", true, "PANIC: MOVBE support requires SSSE3 or higher !"},
      {"none", "cpuid.xsave", true, "PANIC: XSAVE emulation requires SSE support !"},
      {"none", "cpuid.xsave", false, "PANIC: x86-64 emulation requires SSE2 support !"},
      {"sse", "cpuid.mmx", false, "PANIC: SSE support requires P6 emulation with MMX enabled !"},
      {"sse", "cpuid.mmx", true, "PANIC: x86-64 emulation requires SSE2 support !"},
      {"sse2", "cpuid.mmx", false, "PANIC: SSE support requires P6 emulation with MMX enabled !"},
      {"sse2", "cpuid.xapic", false, "PANIC: SSE2 is enabled and without XAPIC !"},
      {"sse2", "cpuid.sep", false, "PANIC: x86-64 emulation requires SYSENTER/SYSEXIT support !"},
  };
  // The registry is rebuilt for each case so that one row's options do not leak into the next.
  // Rows that set a flag to its default, such as MMX on, test the SSE choice by itself.
  for (const auto &c : cases) {
    kv_delete_siminterface();
    kv_init_siminterface();
    kv_init_options();
    set_sse(c.sse);
    set_bool(c.flag, c.value);
    kv_log_capture_c log(&kv_cpu);
    kv_cpu.isa_extensions_bitmask = 0;
    kv_cpu_c::init_isa_features_bitmask();
    EXPECT_EQ(kv_cpu.isa_extensions_bitmask, 0u) << c.msg;
    EXPECT_TRUE(log.has(c.msg)) << log.text();
  }
}

TEST_F(Cpuid, Pre2ModelAndLeafLogLines) {
  // SSE below SSE2 is refused, but the version still follows the option.
  set_sse("sse");
  // The version comes straight from the options, with no build() needed: 0x683 is family 6, model
  // 8, stepping 3.
  EXPECT_EQ(kv_cpu_c::get_cpu_version_information(), 0x683u);
  set_sse("sse2");
  kv_log_capture_c log(&kv_cpu);
  build();
  EXPECT_TRUE(log.has("CPUID[0x00000000]: 00000005 756e6547 6c65746e 49656e69")) << log.text();
  EXPECT_TRUE(log.has("CPUID[0x80000008]: 00003028 00000000 00000000 00000000"));
  EXPECT_FALSE(log.has("CPUID[0x80000005]"));
}

TEST_F(Cpuid, OsxsaveFollowsCr4) {
  set_bool("cpuid.xsave", true);
  build();
  // Bit 26 is XSAVE and bit 27 is OSXSAVE. The second read sees both without another build(), so
  // bit 27 is merged in when CPUID executes.
  EXPECT_EQ(cpuid(1).ecx & (3u << 26), 1u << 26);
  kv_cpu.cr4.set_OSXSAVE(1);
  EXPECT_EQ(cpuid(1).ecx & (3u << 26), 3u << 26);
  // the stored leaf (and with it the saved state's check) does not change
  EXPECT_EQ(kv_cpu.cpuid_std_function[1].ecx & (1u << 27), 0u);
}

TEST_F(Cpuid, SubleafHelpersLoadTheRegisters) {
  set_bool("cpuid.xsave", true);
  set_bool("cpuid.fsgsbase", true);
  build();
  kv_cpuid_xsave_leaf(0);
  EXPECT_EQ(reg(KV_64BIT_REG_RBX), 0x240u);
  // An unsupported component must load zero, which also clears the 0x240 left by the previous
  // call.
  kv_cpuid_xsave_leaf(2);
  EXPECT_EQ(reg(KV_64BIT_REG_RBX), 0u);
  kv_cpuid_extended_cpuid_leaf(0);
  EXPECT_EQ(reg(KV_64BIT_REG_RBX), 1u);
}

TEST_F(Cpuid, Cr4PseAndPaeAcceptedOnceReported) {
  build();
  // These are the PSE and PAE bits. Without them the CR4 write below would test nothing, hence the
  // fatal assertions.
  ASSERT_TRUE(kv_cpu.cpuid_std_function[1].edx & (1u << 3));
  ASSERT_TRUE(kv_cpu.cpuid_std_function[1].edx & (1u << 6));
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = KV_CR4_PSE_MASK | KV_CR4_PAE_MASK;
  EXPECT_EQ(kv_harness::step(kMovCr4Eax, sizeof(kMovCr4Eax)), -1);
  EXPECT_EQ(kv_cpu.cr4.val32 & (KV_CR4_PSE_MASK | KV_CR4_PAE_MASK),
            KV_CR4_PSE_MASK | KV_CR4_PAE_MASK);
  // FSGSBASE is not in this model: refused
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = KV_CR4_FSGSBASE_MASK;
  EXPECT_EQ(kv_harness::step(kMovCr4Eax, sizeof(kMovCr4Eax)), KV_GP_EXCEPTION);
}

// XCR0 through XGETBV and XSETBV: CR4.OSXSAVE gates both, XSETBV takes
// only x87 or x87+SSE at CPL 0.
TEST_F(Cpuid, XgetbvXsetbvRules) {
  const uint8_t kXgetbv[] = {0x0F, 0x01, 0xD0}, kXsetbv[] = {0x0F, 0x01, 0xD1};
  set_bool("cpuid.xsave", true);
  build();
  // Decoding depends on the tables, so they are rebuilt once the mask includes XSAVE.
  init_FetchDecodeTables();
  // ECX selects the extended control register and EDX:EAX holds the 64-bit value. Returns the
  // exception vector, or -1 if the write succeeded.
  auto xsetbv = [&](uint32_t ecx, uint32_t edx, uint32_t eax) {
    kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = ecx;
    kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = edx;
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = eax;
    return kv_harness::step(kXsetbv, sizeof(kXsetbv));
  };
  kv_cpu.xcr0.val32 = 1;
  EXPECT_EQ(xsetbv(0, 0, 3), KV_UD_EXCEPTION);
  EXPECT_EQ(kv_harness::step(kXgetbv, sizeof(kXgetbv)), KV_UD_EXCEPTION);
  kv_cpu.cr4.set_OSXSAVE(1);
  EXPECT_EQ(xsetbv(0, 0, 2), KV_GP_EXCEPTION);  // SSE without x87
  // Value 7 asks for a component beyond x87 and SSE; the next two calls fault on a nonzero high
  // half and on a register index other than 0.
  EXPECT_EQ(xsetbv(0, 0, 7), KV_GP_EXCEPTION);
  EXPECT_EQ(xsetbv(0, 1, 3), KV_GP_EXCEPTION);
  EXPECT_EQ(xsetbv(1, 0, 3), KV_GP_EXCEPTION);
  // The rejected writes must leave XCR0 untouched.
  EXPECT_EQ(kv_cpu.xcr0.val32, 1u);
  EXPECT_EQ(xsetbv(0, 0, 3), -1);
  EXPECT_EQ(kv_cpu.xcr0.val32, 3u);
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 0;
  // All ones here proves that XGETBV clears RDX, including its upper half.
  kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = ~0ull;
  EXPECT_EQ(kv_harness::step(kXgetbv, sizeof(kXgetbv)), -1);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx, 3u);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx, 0u);
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 1;
  EXPECT_EQ(kv_harness::step(kXgetbv, sizeof(kXgetbv)), KV_GP_EXCEPTION);
  // Value 1 is acceptable at CPL 0, so the fault below comes from the privilege level alone.
  kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = 3;
  EXPECT_EQ(xsetbv(0, 0, 1), KV_GP_EXCEPTION);
  EXPECT_EQ(kv_cpu.xcr0.val32, 3u);
}

}  // namespace
