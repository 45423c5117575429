// The system-descriptor instructions through the decoder: LAR, LSL, VERR and
// VERW over descriptor types and privilege levels, LTR and LLDT with their
// refusals, LGDT/SGDT widths, ARPL, and #UD outside protected mode.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "except_tables.h"
#include "harness/cpu_harness.h"

using namespace kv_except_test;

namespace {

// 1 code rx DPL0, 2 data rw DPL0, 3 data rw DPL3 4 GiB, 4 code execute-only
// DPL3, 5 conforming readable DPL0, 6 data read-only DPL0, 7 available 386
// TSS, 8 LDT DPL3, 9 286 call gate DPL3, 10 386 interrupt gate DPL3, 11 task
// gate DPL3, 12 available 286 TSS DPL3, 13 type 13, 14 conforming
// execute-only DPL0.
void gdt_setup() {
  // The limit 15 * 8 - 1 is 119, the last byte of descriptor 14. Selector 0x78, index 15, is
  // therefore the first one outside the table.
  tables_reset(15 * 8 - 1, 0);
  set_gdt(1, seg_desc(0, 0xFFFFF, 0xA, 1, 0, 1, 1));
  set_gdt(2, seg_desc(0x1000, 0xFFFF, 0x2, 1, 0));
  set_gdt(3, seg_desc(0, 0xFFFFF, 0x3, 1, 3, 1, 1));
  set_gdt(4, seg_desc(0, 0xFFFFF, 0x8, 1, 3, 1, 1));
  set_gdt(5, seg_desc(0, 0xFFFFF, 0xE, 1, 0, 1, 1));
  set_gdt(6, seg_desc(0, 0xFFFFF, 0x0, 1, 0, 1, 1));
  set_gdt(7, seg_desc(kTssBase, 0x67, 0x9, 0, 0));
  set_gdt(8, seg_desc(kLdtBase, 0xFFF, 0x2, 0, 3));
  set_gdt(9, gate_desc(0x08, 0x1000, KV_286_CALL_GATE, 3));
  set_gdt(10, gate_desc(0x08, 0x1000, KV_386_INTERRUPT_GATE, 3));
  set_gdt(11, gate_desc(0x38, 0, KV_TASK_GATE, 3));
  set_gdt(12, seg_desc(kTssBase, 0x2B, 0x1, 0, 3));
  set_gdt(13, seg_desc(0, 0xFFFF, 0xD, 0, 0));
  set_gdt(14, seg_desc(0, 0xFFFFF, 0xC, 1, 0, 1, 1));
}

// Runs one instruction and gives -1 when it completes, or the vector of the exception it raised.
// RIP goes back to 0x1000 first, so a sequence of calls does not depend on instruction lengths;
// registers, tables and CPL carry over between calls.
int exec(std::vector<uint8_t> bytes) {
  kv_cpu.set_rip(0x1000);
  return kv_harness::step(bytes.data(), (unsigned)bytes.size());
}

unsigned zf() { return kv_cpu_c::getB_ZF(); }

// lar, lsl, verr and verw are the ZF each instruction must leave, and limit counts only where lsl
// is 1. The selector carries the RPL: 0x001B is index 3 with RPL 3.
struct inspect_case_t {
  bool compat;
  unsigned cpl;
  uint16_t selector;
  unsigned lar, lsl;
  uint32_t limit;
  unsigned verr, verw;
};

// Apart from conforming code, a descriptor is visible only if both CPL and RPL are at most its
// DPL. Selector 0x0013 fails at CPL 0 because RPL 3 exceeds DPL 0, while 0x002B passes at CPL 3
// because entry 5 is conforming.
const inspect_case_t kInspectCases[] = {
    {false, 0, 0x0008, 1, 1, 0xFFFFFFFF, 1, 0},
    {false, 0, 0x0010, 1, 1, 0xFFFF, 1, 1},
    {false, 0, 0x0013, 0, 0, 0, 0, 0},  // RPL 3 above DPL 0
    {false, 3, 0x0010, 0, 0, 0, 0, 0},  // CPL 3 above DPL 0
    {false, 3, 0x001B, 1, 1, 0xFFFFFFFF, 1, 1},
    {false, 0, 0x0020, 1, 1, 0xFFFFFFFF, 0, 0},  // execute-only
    {false, 3, 0x002B, 1, 1, 0xFFFFFFFF, 1, 0},  // conforming: no privilege test
    {false, 3, 0x000B, 0, 0, 0, 0, 0},           // non-conforming code DPL 0
    {false, 0, 0x0030, 1, 1, 0xFFFFFFFF, 1, 0},  // read-only data
    {false, 0, 0x0038, 1, 1, 0x67, 0, 0},        // 386 TSS
    {false, 3, 0x003B, 0, 0, 0, 0, 0},
    {false, 0, 0x0040, 1, 1, 0xFFF, 0, 0},  // LDT
    {false, 3, 0x004B, 1, 0, 0, 0, 0},      // 286 call gate
    {false, 0, 0x0050, 0, 0, 0, 0, 0},      // interrupt gate
    {false, 0, 0x0058, 1, 0, 0, 0, 0},      // task gate
    {false, 3, 0x0063, 1, 1, 0x2B, 0, 0},   // 286 TSS
    {false, 0, 0x0068, 0, 0, 0, 0, 0},      // type 13
    {false, 3, 0x0073, 1, 1, 0xFFFFFFFF, 0, 0},
    {false, 0, 0x0000, 0, 0, 0, 0, 0},
    {false, 0, 0x0003, 0, 0, 0, 0, 0},
    {false, 0, 0x0078, 0, 0, 0, 0, 0},  // beyond the GDT limit
    {false, 0, 0x000C, 0, 0, 0, 0, 0},  // no LDT
    // Compatibility mode refuses the 286 forms.
    {true, 0, 0x0048, 0, 0, 0, 0, 0},
    {true, 0, 0x0058, 0, 0, 0, 0, 0},
    {true, 0, 0x0060, 0, 0, 0, 0, 0},
    {true, 0, 0x0038, 1, 1, 0x67, 0, 0},
    {true, 0, 0x0010, 1, 1, 0xFFFF, 1, 1},
};

class ProtectInspect : public ::testing::TestWithParam<inspect_case_t> {
 protected:
  void SetUp() override {
    const inspect_case_t &c = GetParam();
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    gdt_setup();
    if (c.compat) {
      kv_cpu.efer.val32 = KV_EFER_LME_MASK | KV_EFER_LMA_MASK;
      kv_cpu.cpu_mode = KV_MODE_LONG_COMPAT;
    }
    set_cpl(c.cpl);
  }
  // Runs the instruction with the selector in BX and ZF opposite to `expect`.
  void run(std::vector<uint8_t> bytes, unsigned expect) {
    kv_cpu_c::set_reg32(KV_64BIT_REG_RBX, GetParam().selector);
    // The all-ones upper half shows the zero extension of a 32-bit result, and the whole pattern
    // shows that a refused selector leaves RAX untouched.
    kv_cpu_c::set_reg64(KV_64BIT_REG_RAX, 0xFFFFFFFFDEADBEEFull);
    // Starting from the opposite value makes an instruction that does not write ZF fail the check.
    kv_cpu_c::set_ZF(!expect);
    ASSERT_EQ(-1, exec(bytes));
  }
};

TEST_P(ProtectInspect, ZfAndResult) {
  const inspect_case_t &c = GetParam();
  // Clearing the low three bits drops TI and RPL. For 0x000C or 0x0078 the dword read is not the
  // selected descriptor, which does not matter because hi is used only when lar is 1.
  const uint32_t hi = (uint32_t)(get64(kGdtBase + (c.selector & ~7)) >> 32);
  run({0x0F, 0x02, 0xC3}, c.lar);  // LAR eax, bx
  EXPECT_EQ(c.lar, zf()) << "LAR";
  // LAR keeps bits 8 to 23 of the upper dword: the access byte, limit bits 16 to 19 and the flags.
  // For selector 0x10 that is 0x9200; on refusal the pattern set by run() must remain.
  EXPECT_EQ(c.lar ? (uint64_t)(hi & 0x00FFFF00) : 0xFFFFFFFFDEADBEEFull,
            kv_cpu_c::get_reg64(KV_64BIT_REG_RAX));
  // run() refills RAX, so the LAR result cannot be mistaken for a limit. A page-granular 0xFFFFF
  // reads as (0xFFFFF << 12) + 0xFFF = 0xFFFFFFFF.
  run({0x0F, 0x03, 0xC3}, c.lsl);  // LSL eax, bx
  EXPECT_EQ(c.lsl, zf()) << "LSL";
  EXPECT_EQ(c.lsl ? (uint64_t)c.limit : 0xFFFFFFFFDEADBEEFull,
            kv_cpu_c::get_reg64(KV_64BIT_REG_RAX));
  run({0x0F, 0x00, 0xE3}, c.verr);  // VERR bx
  EXPECT_EQ(c.verr, zf()) << "VERR";
  run({0x0F, 0x00, 0xEB}, c.verw);  // VERW bx
  EXPECT_EQ(c.verw, zf()) << "VERW";
}

INSTANTIATE_TEST_SUITE_P(Table, ProtectInspect, ::testing::ValuesIn(kInspectCases));

TEST(ProtectInsn, SixteenBitDestinationsKeepTheUpperBits) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  gdt_setup();
  kv_cpu_c::set_reg32(KV_64BIT_REG_RBX, 0x10);
  kv_cpu_c::set_reg32(KV_64BIT_REG_RAX, 0xDEADBEEF);
  ASSERT_EQ(-1, exec({0x66, 0x0F, 0x02, 0xC3}));
  EXPECT_EQ(0xDEAD9200u, kv_cpu_c::get_reg32(KV_64BIT_REG_RAX));
  ASSERT_EQ(-1, exec({0x66, 0x0F, 0x03, 0xC3}));
  EXPECT_EQ(0xDEADFFFFu, kv_cpu_c::get_reg32(KV_64BIT_REG_RAX));
}

TEST(ProtectInsn, LtrMarksBusyAndRefusesBusyNullAndUser) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  gdt_setup();
  kv_cpu_c::set_reg32(KV_64BIT_REG_RAX, 0x38);
  ASSERT_EQ(-1, exec({0x0F, 0x00, 0xD8}));  // LTR ax
  EXPECT_EQ(0x38, kv_cpu.tr.selector.value);
  EXPECT_EQ(0xB, kv_cpu.tr.cache.type);
  EXPECT_EQ(kTssBase, kv_cpu.tr.cache.u.segment.base);
  // Byte 5 of the descriptor goes from 0x89 to 0x8B: LTR sets the busy bit in memory as well as in
  // the cached type, which is why the same LTR is refused next.
  EXPECT_EQ(0x8Bu, (get64(kGdtBase + 0x38) >> 40) & 0xFF) << "busy in the GDT";
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x0F, 0x00, 0xD8})) << "a busy TSS";
  EXPECT_EQ(0x38, kv_cpu.pending_exception_error_code);

  // A null selector and CPL 3 give error code 0, the others their selector. 0x60 names an
  // available TSS with DPL 3, so at CPL 3 the privilege level alone refuses it; 0x3C has TI set,
  // and LTR takes only GDT selectors.
  struct {
    uint16_t selector;
    unsigned cpl;
    int vector;
    uint16_t error_code;
  } refusals[] = {{0x0000, 0, KV_GP_EXCEPTION, 0},  {0x0060, 3, KV_GP_EXCEPTION, 0},
                  {0x0010, 0, KV_GP_EXCEPTION, 0x10}, {0x003C, 0, KV_GP_EXCEPTION, 0x3C},
                  {0x0078, 0, KV_GP_EXCEPTION, 0x78}, {0x0040, 0, KV_GP_EXCEPTION, 0x40}};
  for (const auto &r : refusals) {
    SCOPED_TRACE(r.selector);
    // Rebuilding the table makes entry 7 available again after the first LTR, so 0x3C is refused
    // for its TI bit and not for a busy TSS.
    gdt_setup();
    set_cpl(r.cpl);
    kv_cpu_c::set_reg32(KV_64BIT_REG_RAX, r.selector);
    EXPECT_EQ(r.vector, exec({0x0F, 0x00, 0xD8}));
    EXPECT_EQ(r.error_code, kv_cpu.pending_exception_error_code);
  }
  gdt_setup();
  set_gdt(7, seg_desc(kTssBase, 0x67, 0x9, 0, 0, 0));
  kv_cpu_c::set_reg32(KV_64BIT_REG_RAX, 0x38);
  EXPECT_EQ(KV_NP_EXCEPTION, exec({0x0F, 0x00, 0xD8}));
  EXPECT_EQ(0x38, kv_cpu.pending_exception_error_code);
}

TEST(ProtectInsn, LldtAndAnLdtSelectorAfterANullLdt) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  gdt_setup();
  put64(kLdtBase + 8, seg_desc(0x4000, 0xFFF, 0x3, 1, 0));
  kv_cpu_c::set_reg32(KV_64BIT_REG_RAX, 0x40);
  ASSERT_EQ(-1, exec({0x0F, 0x00, 0xD0}));  // LLDT ax
  EXPECT_EQ(0x40, kv_cpu.ldtr.selector.value);
  EXPECT_EQ(kLdtBase, kv_cpu.ldtr.cache.u.segment.base);
  EXPECT_EQ((unsigned)SegValidCache, kv_cpu.ldtr.cache.valid);
  kv_cpu_c::set_reg32(KV_64BIT_REG_RDX, 0x0C);
  ASSERT_EQ(-1, exec({0x8E, 0xE2}));  // MOV fs, dx from the LDT
  EXPECT_EQ(0x4000u, kv_cpu.sregs[KV_SEG_REG_FS].cache.u.segment.base);

  // A null selector loads without a fault but leaves LDTR unusable, so the MOV to FS that worked
  // above now raises #GP with its own selector 0x0C.
  kv_cpu_c::set_reg32(KV_64BIT_REG_RAX, 0);
  ASSERT_EQ(-1, exec({0x0F, 0x00, 0xD0}));
  EXPECT_EQ(0u, kv_cpu.ldtr.cache.valid);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x8E, 0xE2}));
  EXPECT_EQ(0x0C, kv_cpu.pending_exception_error_code);

  // Selector 0x44 is index 8 with TI set: the GDT does hold an LDT descriptor at that index, but
  // LLDT refuses a selector that points into the LDT.
  struct {
    uint16_t selector;
    int vector;
    uint16_t error_code;
  } refusals[] = {{0x0038, KV_GP_EXCEPTION, 0x38},
                  {0x0044, KV_GP_EXCEPTION, 0x44},
                  {0x0010, KV_GP_EXCEPTION, 0x10}};
  for (const auto &r : refusals) {
    kv_cpu_c::set_reg32(KV_64BIT_REG_RAX, r.selector);
    EXPECT_EQ(r.vector, exec({0x0F, 0x00, 0xD0})) << r.selector;
    EXPECT_EQ(r.error_code, kv_cpu.pending_exception_error_code);
  }
  // Selector 0x40 loaded at CPL 0 above, and its descriptor has DPL 3, so error code 0 comes from
  // the CPL test that precedes any look at the selector.
  set_cpl(3);
  kv_cpu_c::set_reg32(KV_64BIT_REG_RAX, 0x40);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x0F, 0x00, 0xD0}));
  EXPECT_EQ(0, kv_cpu.pending_exception_error_code);
}

TEST(ProtectInsn, DescriptorTableRegistersAndTheirWidths) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  gdt_setup();
  // Both the reference for SGDT and the value put back at the end, since the 64-bit part loads
  // another base into the global kv_cpu.
  const kv_global_segment_reg_t gdtr = kv_cpu.gdtr;
  put16(0x5000, 0x1234);
  put32(0x5002, 0xAABBCCDD);
  kv_cpu_c::set_reg32(KV_64BIT_REG_RBX, 0x5000);
  ASSERT_EQ(-1, exec({0x0F, 0x01, 0x1B}));  // LIDT [ebx]
  EXPECT_EQ(0x1234, kv_cpu.idtr.limit);
  EXPECT_EQ(0xAABBCCDDu, kv_cpu.idtr.base);
  ASSERT_EQ(-1, exec({0x66, 0x0F, 0x01, 0x1B}));  // 16-bit: 24 bits of base
  EXPECT_EQ(0x00BBCCDDu, kv_cpu.idtr.base);
  // A non-zero top byte, which LIDT with a 16-bit operand could not have loaded, shows that the
  // store does not cut the base to 24 bits.
  kv_cpu.idtr.base = 0x11223344;
  kv_cpu_c::set_reg32(KV_64BIT_REG_RBX, 0x5100);
  ASSERT_EQ(-1, exec({0x66, 0x0F, 0x01, 0x0B}));  // SIDT [ebx], 16-bit: all 32 bits
  EXPECT_EQ(0x1234, get16(0x5100));
  EXPECT_EQ(0x11223344u, get32(0x5102));
  ASSERT_EQ(-1, exec({0x0F, 0x01, 0x03}));  // SGDT [ebx]
  EXPECT_EQ(gdtr.limit, get16(0x5100));
  EXPECT_EQ((uint32_t)gdtr.base, get32(0x5102));

  set_cpl(3);
  kv_cpu_c::set_reg32(KV_64BIT_REG_RBX, 0x5000);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x0F, 0x01, 0x13})) << "LGDT at CPL 3";
  EXPECT_EQ(-1, exec({0x0F, 0x01, 0x03})) << "SGDT has no privilege test";
  EXPECT_EQ(gdtr.base, kv_cpu.gdtr.base);

  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  put16(0x5000, 0x0FFF);
  put64(0x5002, 0xFFFF800000001000ull);
  kv_cpu_c::set_reg64(KV_64BIT_REG_RBX, 0x5000);
  ASSERT_EQ(-1, exec({0x0F, 0x01, 0x13}));  // LGDT [rbx]
  EXPECT_EQ(0xFFFF800000001000ull, kv_cpu.gdtr.base);
  EXPECT_EQ(0x0FFF, kv_cpu.gdtr.limit);
  kv_cpu_c::set_reg64(KV_64BIT_REG_RBX, 0x5100);
  ASSERT_EQ(-1, exec({0x0F, 0x01, 0x03}));  // SGDT [rbx]
  EXPECT_EQ(0xFFFF800000001000ull, get64(0x5102));
  // Bit 47 is set but bits 48 to 63 are clear, so the base is not sign-extended; the refusal must
  // come before GDTR changes.
  put64(0x5002, 0x0000800000001000ull);
  kv_cpu_c::set_reg64(KV_64BIT_REG_RBX, 0x5000);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x0F, 0x01, 0x13})) << "non-canonical base";
  EXPECT_EQ(0xFFFF800000001000ull, kv_cpu.gdtr.base);
  kv_cpu.gdtr = gdtr;
}

TEST(ProtectInsn, ArplAndRealModeRefusals) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  kv_cpu_c::set_reg32(KV_64BIT_REG_RAX, 0x0003);
  kv_cpu_c::set_reg32(KV_64BIT_REG_RBX, 0x0010);
  ASSERT_EQ(-1, exec({0x63, 0xC3}));  // ARPL bx, ax
  EXPECT_EQ(0x13u, kv_cpu_c::get_reg32(KV_64BIT_REG_RBX));
  EXPECT_EQ(1u, zf());
  // Both RPLs are 3 now. ARPL raises only a lower RPL, so it clears ZF and changes nothing.
  ASSERT_EQ(-1, exec({0x63, 0xC3}));
  EXPECT_EQ(0u, zf());
  put16(0x6000, 0x0022);
  kv_cpu_c::set_reg32(KV_64BIT_REG_RBX, 0x6000);
  ASSERT_EQ(-1, exec({0x63, 0x03}));  // ARPL [ebx], ax
  EXPECT_EQ(0x0023, get16(0x6000));
  EXPECT_EQ(1u, zf());

  kv_harness::cpu_setup(kv_harness::KV_H_REAL);
  for (auto bytes : std::vector<std::vector<uint8_t>>{
           {0x63, 0xC3}, {0x0F, 0x02, 0xC3}, {0x0F, 0x03, 0xC3}, {0x0F, 0x00, 0xE3},
           {0x0F, 0x00, 0xEB}, {0x0F, 0x00, 0xD8}, {0x0F, 0x00, 0xD0}, {0x0F, 0x00, 0xC0}})
    EXPECT_EQ(KV_UD_EXCEPTION, exec(bytes)) << (int)bytes[1];
  kv_cpu_c::set_reg32(KV_64BIT_REG_RBX, 0x5000);
  EXPECT_EQ(-1, exec({0x0F, 0x01, 0x1B})) << "LIDT is allowed in real mode";
}

}  // namespace
