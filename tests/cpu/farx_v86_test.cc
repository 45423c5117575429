// Virtual-8086 mode entered by IRET and left by INT n, INT n redirection
// with CR4.VME, IRET16 under VME, and the software-interrupt instructions
// BOUND and INTO.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "except_tables.h"
#include "harness/cpu_harness.h"

using namespace kv_except_test;

namespace {

int exec(const std::vector<uint8_t> &b) { return kv_harness::step(b.data(), b.size()); }

// Protected mode at CPL 0: 0x08 code0, 0x10 data0, 0x28 busy 386 TSS with
// ESP0 0x80000, SS0 0x10 and the redirection bitmap at 0x68..0x87.
class V86 : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    tables_reset(0xFF, 0xFF * 8 + 7);
    set_gdt(1, seg_desc(0, 0xFFFFF, 0xB, 1, 0, 1, 1));
    set_gdt(2, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 1, 1));
    set_gdt(5, seg_desc(kTssBase, 0xFF, 0xB, 0, 0));
    put32(kTssBase + 4, 0x80000);
    put16(kTssBase + 8, 0x10);
    put16(kTssBase + 0x66, 0x88);
    for (unsigned s = 0; s < 6; s++)
      load_from_gdt(s, s == KV_SEG_REG_CS ? 0x08 : 0x10);
    load_reg_from_gdt(&kv_cpu.tr, 0x28);
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x90000;
    kv_cpu.set_rip(0x1000);
  }
  void TearDown() override { kv_cpu.errorno = 0; }

  // IRETD at CPL 0 into virtual-8086 mode at 2000:0100, SS:SP 3000:FFF0.
  void enter_v86(uint32_t extra_flags) {
    const uint32_t frame[9] = {0x0100, 0x2000, EFlagsVMMask | 0x2 | extra_flags, 0xFFF0,
                               0x3000, 0x4000, 0x5000, 0x6000, 0x7000};
    for (unsigned k = 0; k < 9; k++) put32(0x90000 + 4 * k, frame[k]);
    ASSERT_EQ(-1, exec({0xCF}));
  }
};

TEST_F(V86, IretEntersVirtual8086ModeWithAllSixSegments) {
  enter_v86(0);
  EXPECT_EQ((unsigned)KV_MODE_IA32_V8086, kv_cpu.cpu_mode);
  EXPECT_EQ(0x100u, kv_cpu_c::get_eip());
  EXPECT_EQ(0xFFF0u, kv_cpu.gen_reg[KV_64BIT_REG_RSP].dword.erx);
  EXPECT_EQ(3u, kv_cpu_c::get_cpl());
  const unsigned order[6] = {KV_SEG_REG_CS, KV_SEG_REG_SS, KV_SEG_REG_ES,
                             KV_SEG_REG_DS, KV_SEG_REG_FS, KV_SEG_REG_GS};
  for (unsigned k = 0; k < 6; k++) {
    const kv_segment_reg_t &s = kv_cpu.sregs[order[k]];
    EXPECT_EQ(0x2000u + 0x1000 * k, s.selector.value) << k;
    EXPECT_EQ((0x2000ull + 0x1000 * k) << 4, s.cache.u.segment.base) << k;
    EXPECT_EQ(0xFFFFu, s.cache.u.segment.limit_scaled) << k;
    EXPECT_EQ(3u, s.cache.dpl) << k;
  }
}

TEST_F(V86, IntWithoutRedirection) {
  // IOPL 0, no VME: #GP(0).
  enter_v86(0);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xCD, 0x21}));
  EXPECT_EQ(0, kv_cpu.pending_exception_error_code);

  // IOPL 3: through the IDT to ring 0, leaving virtual-8086 mode with the
  // data segments pushed and nulled.
  SetUp();
  put64(kIdtBase + 0x21 * 8, gate_desc(0x08, 0x5000, KV_386_INTERRUPT_GATE, 3));
  enter_v86(0x3000);
  ASSERT_EQ(-1, exec({0xCD, 0x21}));
  EXPECT_EQ((unsigned)KV_MODE_IA32_PROTECTED, kv_cpu.cpu_mode);
  EXPECT_EQ(0x08, kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
  EXPECT_EQ(0x5000u, kv_cpu_c::get_eip());
  EXPECT_EQ(0x80000u - 36, kv_cpu.gen_reg[KV_64BIT_REG_RSP].dword.erx);
  const uint32_t want[9] = {0x102, 0x2000, 0, 0xFFF0, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000};
  for (unsigned k = 0; k < 9; k++) {
    if (k != 2) {
      EXPECT_EQ(want[k], get32(0x80000 - 36 + 4 * k)) << k;
    }
  }
  EXPECT_NE(0u, get32(0x80000 - 28) & EFlagsVMMask);
  EXPECT_EQ(0, kv_cpu.sregs[KV_SEG_REG_DS].selector.value);
}

TEST_F(V86, VmeRedirectsThroughTheVectorTable) {
  kv_cpu.cr4.set_VME(1);
  put16(0x21 * 4, 0x1111);
  put16(0x21 * 4 + 2, 0x2222);
  enter_v86(EFlagsVIFMask | EFlagsTFMask);
  ASSERT_EQ(-1, exec({0xCD, 0x21}));
  EXPECT_EQ(0x2222, kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
  EXPECT_EQ(0x22220u, kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.base);
  EXPECT_EQ(0x1111u, kv_cpu_c::get_eip());
  EXPECT_EQ(0xFFEAu, kv_cpu.gen_reg[KV_64BIT_REG_RSP].dword.erx);
  EXPECT_EQ(0x102, get16(0x30000 + 0xFFEA));
  EXPECT_EQ(0x2000, get16(0x30000 + 0xFFEC));
  const uint16_t image = get16(0x30000 + 0xFFEE);
  EXPECT_EQ(0x3000, image & 0x3000);  // IOPL reads as 3
  EXPECT_NE(0, image & EFlagsIFMask);  // IF shows VIF
  EXPECT_EQ(0u, kv_cpu_c::get_VIF());
  EXPECT_EQ(0u, kv_cpu_c::get_TF());
  EXPECT_EQ(0u, kv_cpu_c::get_IOPL());

  // A set bitmap bit at IOPL 0 is refused; a TSS too short for the map too.
  SetUp();
  kv_cpu.cr4.set_VME(1);
  kv_harness::guest_write(kTssBase + 0x68 + 4, "\x02", 1);
  enter_v86(0);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xCD, 0x21}));
  SetUp();
  kv_cpu.cr4.set_VME(1);
  set_gdt(5, seg_desc(kTssBase, 0x6A, 0xB, 0, 0));
  load_reg_from_gdt(&kv_cpu.tr, 0x28);
  enter_v86(0x3000);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xCD, 0x21}));
}

TEST_F(V86, Iret16UnderVme) {
  kv_cpu.cr4.set_VME(1);
  enter_v86(0);
  // Return with IF set: VIF follows it, IF and IOPL stay.
  put16(0x30000 + 0xFFF0, 0x0200);
  put16(0x30000 + 0xFFF2, 0x2100);
  put16(0x30000 + 0xFFF4, EFlagsIFMask | EFlagsCFMask | 0x3000);
  ASSERT_EQ(-1, exec({0xCF}));
  EXPECT_EQ(0x200u, kv_cpu_c::get_eip());
  EXPECT_EQ(0x21000u, kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.base);
  EXPECT_NE(0u, kv_cpu_c::get_VIF());
  EXPECT_EQ(0u, kv_cpu_c::get_IF());
  EXPECT_EQ(0u, kv_cpu_c::get_IOPL());
  EXPECT_EQ(1u, kv_cpu_c::getB_CF());
  // With VIP pending the same return is refused.
  kv_cpu_c::assert_VIP();
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0xFFF0;
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xCF}));
  // IRETD inside virtual-8086 mode needs IOPL 3 whatever VME says.
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0xFFF0;
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x66, 0xCF}));
}

TEST_F(V86, BoundComparesSigned) {
  put32(0x2000, (uint32_t)-5);
  put32(0x2004, 5);
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x2000;
  struct bound_case_t {
    uint32_t value;
    int vector;
  };
  const bound_case_t cases[] = {{5, -1}, {(uint32_t)-5, -1}, {0, -1}, {6, KV_BR_EXCEPTION},
                                {(uint32_t)-6, KV_BR_EXCEPTION}, {0x80000000u, KV_BR_EXCEPTION}};
  for (const bound_case_t &c : cases) {
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = c.value;
    EXPECT_EQ(c.vector, exec({0x62, 0x03})) << c.value;
  }
  // Word form: bounds at +0 and +2.
  put16(0x2000, 7);
  put16(0x2002, 7);
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 7;
  EXPECT_EQ(-1, exec({0x66, 0x62, 0x03}));
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 8;
  EXPECT_EQ(KV_BR_EXCEPTION, exec({0x66, 0x62, 0x03}));
}

TEST_F(V86, IntoTrapsOnlyWithOverflow) {
  put64(kIdtBase + 4 * 8, gate_desc(0x08, 0x6000, KV_386_INTERRUPT_GATE, 3));
  ASSERT_EQ(-1, exec({0xCE}));
  EXPECT_EQ(0x1001u, kv_cpu_c::get_eip());
  EXPECT_EQ(0x90000u, kv_cpu.gen_reg[KV_64BIT_REG_RSP].dword.erx);
  kv_cpu_c::set_OF(1);
  ASSERT_EQ(-1, exec({0xCE}));
  EXPECT_EQ(0x6000u, kv_cpu_c::get_eip());
  EXPECT_EQ(0x1002u, get32(0x90000 - 12));
}

}  // namespace
