// Segment-register loads against a GDT in guest memory: null selectors per
// register and mode, type and privilege refusals, absent segments, table
// limits, each with its vector and error code; the register is unchanged on
// a refusal. Also the real and virtual-8086 forms and the descriptor parser.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "except_tables.h"
#include "harness/cpu_harness.h"

using namespace kv_except_test;

namespace {

// GDT: 1 code/read, 2 data rw (accessed clear), 3 data rw DPL 3, 4 code
// execute-only, 5 conforming readable code, 6 data read-only, 7 data rw
// absent, 8 LDT, 9 type 13 (no such system descriptor), 10 data rw DPL 3
// absent, 11 data rw DPL 3 (last entry, limit 0x5F).
void gdt_setup() {
  // The limit is the offset of the last valid byte: 12 entries of 8 bytes give 95, or 0x5F. Entry
  // 11 at 0x58 just fits and selector 0x60 falls outside, so adding an entry moves the edge that
  // the table-limit rows test.
  tables_reset(12 * 8 - 1, 0);
  set_gdt(1, seg_desc(0, 0xFFFFF, 0xA, 1, 0, 1, 1));
  // Byte granular with a base of its own, so a load shows both fields unscaled. The type starts as
  // 2, which lets a test see the accessed bit turn it into 3.
  set_gdt(2, seg_desc(0x1000, 0xFFFF, 0x2, 1, 0));
  set_gdt(3, seg_desc(0, 0xFFFFF, 0x3, 1, 3, 1, 1));
  set_gdt(4, seg_desc(0, 0xFFFFF, 0x8, 1, 0, 1, 1));
  set_gdt(5, seg_desc(0, 0xFFFFF, 0xE, 1, 0, 1, 1));
  set_gdt(6, seg_desc(0, 0xFFFFF, 0x0, 1, 0, 1, 1));
  // Type and privilege pass at CPL 0, so presence is the one check left to refuse this entry: #SS
  // for SS, #NP for a data register.
  set_gdt(7, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 0, 1));
  set_gdt(8, seg_desc(kLdtBase, 0xFF, 0x2, 0, 0));
  set_gdt(9, seg_desc(0, 0xFFFF, 0xD, 0, 0));
  set_gdt(10, seg_desc(0, 0xFFFFF, 0x3, 1, 3, 0, 1));
  set_gdt(11, seg_desc(0x2000, 0xFFFF, 0x3, 1, 3));
}

enum { PROT, LONG64 };

// A selector is index * 8 plus the table bit (4) and the RPL (0 to 3). The expected error code
// drops the RPL and keeps the rest: 0x53 is entry 10 with RPL 3 and gives 0x50, while 0x14 keeps
// its table bit.
struct load_case_t {
  int mode;
  unsigned cpl;
  unsigned seg;
  uint16_t selector;
  int vector;  // -1: loads
  uint16_t error_code;
};

// At CPL 3, DS takes 0x2B because conforming code skips the privilege check, but not 0x0B, whose
// entry 1 has DPL 0. At CPL 0, 0x13 is refused for its RPL alone, since 0x10 names the same entry
// and loads.
const load_case_t kLoadCases[] = {
    // Null selectors.
    {PROT, 0, KV_SEG_REG_DS, 0x0000, -1, 0},
    {PROT, 3, KV_SEG_REG_ES, 0x0003, -1, 0},
    {PROT, 0, KV_SEG_REG_FS, 0x0002, -1, 0},
    {LONG64, 0, KV_SEG_REG_GS, 0x0000, -1, 0},
    {PROT, 0, KV_SEG_REG_SS, 0x0000, KV_GP_EXCEPTION, 0},
    {LONG64, 0, KV_SEG_REG_SS, 0x0000, -1, 0},
    {LONG64, 1, KV_SEG_REG_SS, 0x0001, -1, 0},
    {LONG64, 0, KV_SEG_REG_SS, 0x0003, KV_GP_EXCEPTION, 0},
    {LONG64, 3, KV_SEG_REG_SS, 0x0003, KV_GP_EXCEPTION, 0},
    // SS: RPL, type, DPL, presence, in that order.
    {PROT, 0, KV_SEG_REG_SS, 0x0010, -1, 0},
    {PROT, 0, KV_SEG_REG_SS, 0x0013, KV_GP_EXCEPTION, 0x10},
    {PROT, 0, KV_SEG_REG_SS, 0x0030, KV_GP_EXCEPTION, 0x30},
    {PROT, 0, KV_SEG_REG_SS, 0x0008, KV_GP_EXCEPTION, 0x08},
    {PROT, 0, KV_SEG_REG_SS, 0x0040, KV_GP_EXCEPTION, 0x40},
    {PROT, 0, KV_SEG_REG_SS, 0x0048, KV_GP_EXCEPTION, 0x48},
    {PROT, 0, KV_SEG_REG_SS, 0x0018, KV_GP_EXCEPTION, 0x18},
    {PROT, 3, KV_SEG_REG_SS, 0x001B, -1, 0},
    {PROT, 0, KV_SEG_REG_SS, 0x0038, KV_SS_EXCEPTION, 0x38},
    {PROT, 3, KV_SEG_REG_SS, 0x0053, KV_SS_EXCEPTION, 0x50},
    // Data registers: validity, type, privilege, presence.
    {PROT, 0, KV_SEG_REG_DS, 0x0010, -1, 0},
    {PROT, 0, KV_SEG_REG_DS, 0x0030, -1, 0},
    {PROT, 0, KV_SEG_REG_DS, 0x0008, -1, 0},
    {PROT, 0, KV_SEG_REG_DS, 0x0020, KV_GP_EXCEPTION, 0x20},
    {PROT, 0, KV_SEG_REG_ES, 0x0040, KV_GP_EXCEPTION, 0x40},
    {PROT, 0, KV_SEG_REG_FS, 0x0048, KV_GP_EXCEPTION, 0x48},
    {PROT, 3, KV_SEG_REG_DS, 0x002B, -1, 0},
    {PROT, 3, KV_SEG_REG_DS, 0x000B, KV_GP_EXCEPTION, 0x08},
    {PROT, 3, KV_SEG_REG_GS, 0x0013, KV_GP_EXCEPTION, 0x10},
    {PROT, 0, KV_SEG_REG_DS, 0x0013, KV_GP_EXCEPTION, 0x10},
    {PROT, 0, KV_SEG_REG_DS, 0x001B, -1, 0},
    {PROT, 0, KV_SEG_REG_DS, 0x0038, KV_NP_EXCEPTION, 0x38},
    {PROT, 3, KV_SEG_REG_ES, 0x0053, KV_NP_EXCEPTION, 0x50},
    {LONG64, 0, KV_SEG_REG_FS, 0x0038, KV_NP_EXCEPTION, 0x38},
    // Table limits: the last byte at the limit loads, one entry further is
    // refused; an LDT selector with no LDT is refused.
    {PROT, 3, KV_SEG_REG_DS, 0x005B, -1, 0},
    {PROT, 3, KV_SEG_REG_DS, 0x0063, KV_GP_EXCEPTION, 0x60},
    {PROT, 0, KV_SEG_REG_SS, 0x0060, KV_GP_EXCEPTION, 0x60},
    {PROT, 0, KV_SEG_REG_DS, 0x0014, KV_GP_EXCEPTION, 0x14},
};

// Holds no state: the CPU is the global kv_cpu, so the test body sets mode, tables and CPL again
// for each row.
class SegmentLoad : public ::testing::TestWithParam<load_case_t> {};

TEST_P(SegmentLoad, VectorErrorCodeAndRegister) {
  const load_case_t &c = GetParam();
  kv_harness::cpu_setup(c.mode == PROT ? kv_harness::KV_H_PROT32 : kv_harness::KV_H_LONG64);
  gdt_setup();
  set_cpl(c.cpl);
  kv_segment_reg_t *seg = &kv_cpu.sregs[c.seg];
  // A copy, not a reference, because seg points at the live register that the load may change.
  const kv_segment_reg_t before = *seg;
  raised_t r = catch_exception([&] { kv_cpu_c::load_seg_reg(seg, c.selector); });
  if (c.vector >= 0) {
    ASSERT_TRUE(r.raised);
    EXPECT_EQ((unsigned)c.vector, r.vector);
    EXPECT_EQ(c.error_code, r.error_code);
    EXPECT_EQ(0, memcmp(&before, seg, sizeof(before))) << "a refusal changes nothing";
    return;
  }
  ASSERT_FALSE(r.raised) << "vector " << r.vector;
  EXPECT_EQ(c.selector, seg->selector.value);
  EXPECT_EQ(c.selector & 3, seg->selector.rpl);
  // The mask drops only the RPL, so 0 to 3 count as null while 4, entry 0 of the LDT, does not. A
  // null load keeps the RPL in the selector but leaves the cache neither valid nor present.
  if ((c.selector & 0xFFFC) == 0) {
    EXPECT_EQ(0u, seg->cache.valid);
    EXPECT_EQ(0u, seg->cache.p);
    EXPECT_EQ(0, seg->selector.index);
    return;
  }
  // Equality, not a bit test: a fresh load must not carry the read and write shortcuts, which come
  // with the first checked access.
  EXPECT_EQ((unsigned)SegValidCache, seg->cache.valid);
  EXPECT_EQ(c.selector >> 3, seg->selector.index);
  EXPECT_EQ(1u, seg->cache.type & 1) << "accessed in the cache";
  // The access byte is bits 40 to 47 of a descriptor, so bit 40 is the accessed bit. Masking with
  // ~7 turns the selector into a byte offset, 0x1B into 0x18. The GDT is the right table here
  // because no row that loads has the table bit set.
  EXPECT_EQ(1u, (get64(kGdtBase + (c.selector & ~7)) >> 40) & 1) << "and in the GDT";
}

// The row's position in the table becomes the number in the test name, so a row inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, SegmentLoad, ::testing::ValuesIn(kLoadCases));

TEST(SegmentLoadForms, DescriptorFieldsAfterALoad) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  gdt_setup();
  ASSERT_FALSE(catch_exception([] {
                 kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_DS], 0x10);
               }).raised);
  const kv_descriptor_t &d = kv_cpu.sregs[KV_SEG_REG_DS].cache;
  EXPECT_EQ(0x1000u, d.u.segment.base);
  EXPECT_EQ(0xFFFFu, d.u.segment.limit_scaled);
  EXPECT_EQ(3u, d.type);
  // 0x93 is present (0x80), DPL 0, code or data (0x10) and type 3: the write back changes the
  // accessed bit and no other bit of the byte.
  EXPECT_EQ(0x93u, (get64(kGdtBase + 0x10) >> 40) & 0xFF);
  ASSERT_FALSE(catch_exception([] {
                 kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_ES], 0x18);
               }).raised);
  // With page granularity the limit is scaled to (0xFFFFF << 12) | 0xFFF, which covers all 4 GB.
  EXPECT_EQ(0xFFFFFFFFu, kv_cpu.sregs[KV_SEG_REG_ES].cache.u.segment.limit_scaled);
  EXPECT_EQ(1u, kv_cpu.sregs[KV_SEG_REG_ES].cache.u.segment.g);
}

TEST(SegmentLoadForms, RealModeKeepsTheCachedLimitV86SetsItsOwn) {
  kv_harness::cpu_setup(kv_harness::KV_H_REAL);
  // A limit that a real-mode load would not produce itself, so that keeping it can be told from
  // setting 0xFFFF.
  kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.limit_scaled = 0xFFFFFFFF;
  kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.g = 1;
  kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_DS], 0x1234);
  const kv_segment_reg_t &ds = kv_cpu.sregs[KV_SEG_REG_DS];
  EXPECT_EQ(0x12340u, ds.cache.u.segment.base);
  EXPECT_EQ(0xFFFFFFFFu, ds.cache.u.segment.limit_scaled);
  EXPECT_EQ(0x1234, ds.selector.value);
  EXPECT_EQ(0, ds.selector.rpl);

  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  // The mode field alone selects the virtual-8086 form of the load.
  kv_cpu.cpu_mode = KV_MODE_IA32_V8086;
  kv_cpu.sregs[KV_SEG_REG_ES].cache.u.segment.limit_scaled = 0xFFFFFFFF;
  kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_ES], 0xB800);
  const kv_segment_reg_t &es = kv_cpu.sregs[KV_SEG_REG_ES];
  EXPECT_EQ(0xB8000u, es.cache.u.segment.base);
  EXPECT_EQ(0xFFFFu, es.cache.u.segment.limit_scaled);
  // The low bits of 0xB800 are 0, so this 3 does not come from the selector: virtual-8086 code
  // runs at privilege 3, and the load fills in the RPL, DPL and writable data type to match.
  EXPECT_EQ(3, es.selector.rpl);
  EXPECT_EQ(3, es.cache.dpl);
  EXPECT_EQ(3, es.cache.type);

  // CS through load_seg_reg in real mode: the fetch window starts again.
  kv_harness::cpu_setup(kv_harness::KV_H_REAL);
  // Stands for a window already open under the old CS base. Kept after the load, it would let the
  // fetch go on from the old code bytes.
  kv_cpu.eipPageWindowSize = 4096;
  kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_CS], 0xF000);
  EXPECT_EQ(0xF0000u, kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.base);
  EXPECT_EQ(0u, kv_cpu.eipPageWindowSize);
}

// The refusal is silent: no exception is raised and the register stays as it was, even though
// entry 1 is a valid code segment.
TEST(SegmentLoadForms, CsIsRefusedInProtectedMode) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  gdt_setup();
  const kv_segment_reg_t before = kv_cpu.sregs[KV_SEG_REG_CS];
  EXPECT_FALSE(catch_exception([] {
                 kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_CS], 0x08);
               }).raised);
  EXPECT_EQ(0, memcmp(&before, &kv_cpu.sregs[KV_SEG_REG_CS], sizeof(before)));
}

TEST(SegmentLoadForms, LdtSelectorsAndLoadSsNullAndValidate) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  gdt_setup();
  // LDTR is filled by hand from GDT entry 8, selector and cache both, since the loads below take
  // the table's base and limit from it. Selector 0x0C is then index 1 with the table bit set.
  kv_cpu_c::parse_selector(0x40, &kv_cpu.ldtr.selector);
  uint64_t raw = get64(kGdtBase + 0x40);
  kv_cpu_c::parse_descriptor((uint32_t)raw, (uint32_t)(raw >> 32), &kv_cpu.ldtr.cache);
  put64(kLdtBase + 8, seg_desc(0x3000, 0xFFF, 0x2, 1, 0));
  ASSERT_FALSE(catch_exception([] {
                 kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_FS], 0x0C);
               }).raised);
  EXPECT_EQ(0x3000u, kv_cpu.sregs[KV_SEG_REG_FS].cache.u.segment.base);
  EXPECT_EQ(1u, (get64(kLdtBase + 8) >> 40) & 1) << "accessed bit written into the LDT";
  // Index 32 of the LDT starts at byte 0x100, the first one past the limit. FS keeps the segment
  // loaded from 0x0C, which the validation below relies on.
  raised_t r = catch_exception([] { kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_FS], 0x104); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(0x104, r.error_code) << "beyond the LDT limit 0xFF";

  // Data segments the outer level may not use become null.
  set_cpl(0);
  // These loads need CPL 0, as DS takes a DPL 0 segment. The CPL is raised to 3 only afterwards,
  // and validate_seg_regs judges the registers by that new level.
  ASSERT_FALSE(catch_exception([] {
                 kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_DS], 0x10);
                 kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_ES], 0x18);
                 kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_GS], 0x28);
               }).raised);
  set_cpl(3);
  kv_cpu_c::validate_seg_regs();
  EXPECT_EQ(0, kv_cpu.sregs[KV_SEG_REG_DS].selector.value);
  EXPECT_EQ(0u, kv_cpu.sregs[KV_SEG_REG_DS].cache.valid);
  EXPECT_EQ(0x18, kv_cpu.sregs[KV_SEG_REG_ES].selector.value);
  EXPECT_EQ(0x28, kv_cpu.sregs[KV_SEG_REG_GS].selector.value) << "conforming code stays";
  EXPECT_EQ(0, kv_cpu.sregs[KV_SEG_REG_FS].selector.value) << "DPL 0 data from the LDT";
}

TEST(SegmentDescriptors, ParserAndRawWords) {
  struct {
    uint64_t raw;
    uint32_t valid;
  } cases[] = {
      {seg_desc(0x12345678, 0xABCDE, 0x3, 1, 2, 1, 1), 1},
      {seg_desc(0x00FF0000, 0x67, 0x9, 0, 0), 1},
      {seg_desc(0, 0, 0xD, 0, 0), 0},
      {seg_desc(0, 0, 0x8, 0, 0), 0},
      {seg_desc(0, 0, 0x0, 0, 3), 0},
      {gate_desc(0x08, 0x12345678, KV_386_CALL_GATE, 3, 1, 5), 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.raw);
    kv_descriptor_t d;
    kv_cpu_c::parse_descriptor((uint32_t)c.raw, (uint32_t)(c.raw >> 32), &d);
    EXPECT_EQ(c.valid, d.valid);
    if (!c.valid) continue;
    // Segments and the TSS (type 9) share the base and limit layout, so their raw words must be
    // rebuilt exactly; for the first case that means scaling the limit back to 0xABCDE. The call
    // gate uses the other union member and is checked field by field.
    if (d.segment || d.type == 9) {
      EXPECT_EQ((uint32_t)c.raw, kv_cpu_c::get_descriptor_l(&d));
      EXPECT_EQ((uint32_t)(c.raw >> 32), kv_cpu_c::get_descriptor_h(&d));
    } else {
      EXPECT_EQ(0x12345678u, d.u.gate.dest_offset);
      EXPECT_EQ(0x08, d.u.gate.dest_selector);
      EXPECT_EQ(5, d.u.gate.param_count);
    }
  }
  kv_descriptor_t d;
  const uint64_t raw = seg_desc(0x12345678, 0xABCDE, 0xB, 1, 2, 1, 1);
  kv_cpu_c::parse_descriptor((uint32_t)raw, (uint32_t)(raw >> 32), &d);
  EXPECT_EQ(0xABCDEFFFu, d.u.segment.limit_scaled);
  // 0xDB is present (0x80), DPL 2 (0x40), code or data (0x10) and type 0xB.
  EXPECT_EQ(0xDBu, kv_cpu_c::get_ar_byte(&d));
  kv_segment_reg_t seg;
  // The low byte 0xF3 is present, DPL 3, code or data and type 3. The top digit 0xA sets G (bit
  // 15) and L (bit 13) and leaves D/B (bit 14) clear. The RPL comes from selector 0x2B.
  kv_cpu_c::set_segment_ar_data(&seg, 1, 0x2B, 0x1000, 0xFFFFF, 0xA0F3);
  EXPECT_EQ(3, seg.selector.rpl);
  EXPECT_EQ(3, seg.cache.dpl);
  EXPECT_EQ(3, seg.cache.type);
  EXPECT_EQ(1u, seg.cache.u.segment.l);
  EXPECT_EQ(1u, seg.cache.u.segment.g);
  EXPECT_EQ(0u, seg.cache.u.segment.d_b);
}

}  // namespace
