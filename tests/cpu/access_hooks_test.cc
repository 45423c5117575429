// The framework calls of the accessors, recorded exactly. With the memory
// listener flag on, the inline hooks call their out-of-line work, which is
// interposed at link time (--wrap, see tests.cmake): while a test records,
// each wrapper logs the call with the guest memory it sees.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/sal/ListenerKinds.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/decoder.h"
#include "cpu/icache.h"
#include "cpu_harness.h"
#include "tests/cpu/paging_test_support.h"

using namespace pgtest;

namespace {

enum hook_kind_t { READ, READ16, RMW_READ, WRITE, RMW_WRITE, NEW_STACK, NEW_STACK64 };

struct hook_call_t {
  hook_kind_t kind;
  unsigned seg;  // segment index; for NEW_STACK 1 when the record is the test's
  uint64_t where;  // offset, or the linear address for NEW_STACK64
  unsigned size;
  bool operator==(const hook_call_t &o) const {
    return kind == o.kind && seg == o.seg && where == o.where && size == o.size;
  }
};

std::ostream &operator<<(std::ostream &os, const hook_call_t &c) {
  return os << "{" << c.kind << ", seg " << c.seg << ", 0x" << std::hex << c.where << std::dec
            << ", " << c.size << "}";
}

bool recording = false;
std::vector<hook_call_t> calls;
const kv_segment_reg_t *test_stack = nullptr;
// Guest memory at the write's offset when its hook runs (paging off, base 0).
std::vector<uint64_t> seen_at_write;
// Set by a test: the read hook stores this qword at the read's offset first.
bool store_on_read = false;
uint64_t stored_value = 0;

void record(hook_kind_t kind, unsigned seg, uint64_t where, unsigned size) {
  if (!recording) return;
  calls.push_back({kind, seg, where, size});
  if (kind == WRITE) seen_at_write.push_back(peek(where, size > 8 ? 8 : size));
  if (store_on_read && (kind == READ || kind == RMW_READ)) poke64(where, stored_value);
}

}  // namespace

extern "C" {
void __real__ZN4tesk9hook_work13memory_accessEjmjb(unsigned, uint64_t, unsigned, bool);
void __real__ZN4tesk9hook_work15before_read_RMWEjmj(unsigned, uint64_t, unsigned);
void __real__ZN4tesk9hook_work15after_write_RMWEj(unsigned);
void __real__ZN4tesk9hook_work21after_write_new_stackEP16kv_segment_reg_tmj(kv_segment_reg_t *,
                                                                             uint64_t, unsigned);
void __real__ZN4tesk9hook_work24after_write_new_stack_64Emj(uint64_t, unsigned);

void __wrap__ZN4tesk9hook_work13memory_accessEjmjb(unsigned seg, uint64_t offset, unsigned size,
                                                    bool write) {
  if (!recording) return __real__ZN4tesk9hook_work13memory_accessEjmjb(seg, offset, size, write);
  record(write ? WRITE : size == 16 ? READ16 : READ, seg, offset, size);
}
void __wrap__ZN4tesk9hook_work15before_read_RMWEjmj(unsigned seg, uint64_t offset, unsigned size) {
  if (!recording) return __real__ZN4tesk9hook_work15before_read_RMWEjmj(seg, offset, size);
  record(RMW_READ, seg, offset, size);
}
void __wrap__ZN4tesk9hook_work15after_write_RMWEj(unsigned size) {
  if (!recording) return __real__ZN4tesk9hook_work15after_write_RMWEj(size);
  record(RMW_WRITE, 0, 0, size);
}
void __wrap__ZN4tesk9hook_work21after_write_new_stackEP16kv_segment_reg_tmj(kv_segment_reg_t *seg,
                                                                             uint64_t offset,
                                                                             unsigned size) {
  if (!recording)
    return __real__ZN4tesk9hook_work21after_write_new_stackEP16kv_segment_reg_tmj(seg, offset, size);
  record(NEW_STACK, seg == test_stack, offset, size);
}
void __wrap__ZN4tesk9hook_work24after_write_new_stack_64Emj(uint64_t laddr, unsigned size) {
  if (!recording) return __real__ZN4tesk9hook_work24after_write_new_stack_64Emj(laddr, size);
  record(NEW_STACK64, 0, laddr, size);
}
}

namespace {

class AccessHooks : public PagingFixture {
 protected:
  void SetUp() override {
    PagingFixture::SetUp();
    calls.clear();
    seen_at_write.clear();
    store_on_read = false;
    recording = true;
    saved_kinds = tesk::listening_kinds;
    tesk::listening_kinds |= tesk::LISTENING_MEMORY;
  }
  void TearDown() override {
    tesk::listening_kinds = saved_kinds;
    recording = false;
    test_stack = nullptr;
    PagingFixture::TearDown();
  }
  uint32_t saved_kinds = 0;
};

TEST_F(AccessHooks, ExactCallLog) {
  const unsigned ES = KV_SEG_REG_ES, SS = KV_SEG_REG_SS, DS = KV_SEG_REG_DS, FS = KV_SEG_REG_FS;
  kv_segment_reg_t stack = kv_cpu.sregs[SS];
  test_stack = &stack;
  kv_xmm_reg_t x = {};
  fault_t f = guarded([&] {
    kv_cpu_c::read_virtual_byte_32(DS, 0x1001);
    kv_cpu_c::read_virtual_word_32(SS, 0x1002);
    kv_cpu_c::read_virtual_dword_32(ES, 0x1004);
    kv_cpu_c::read_virtual_qword_32(DS, 0x1008);
    kv_cpu_c::read_virtual_dqword_32(DS, 0x1011, &x);
    kv_cpu_c::read_virtual_dqword_aligned_32(DS, 0x1020, &x);
    kv_cpu_c::write_virtual_byte_32(DS, 0x1101, 1);
    kv_cpu_c::write_virtual_word_32(DS, 0x1102, 2);
    kv_cpu_c::write_virtual_dword_32(DS, 0x1104, 3);
    kv_cpu_c::write_virtual_qword_32(DS, 0x1108, 4);
    kv_cpu_c::write_virtual_dqword_32(SS, 0x1111, &x);
    kv_cpu_c::write_virtual_dqword_aligned_32(DS, 0x1120, &x);
    kv_cpu_c::read_RMW_virtual_word_32(DS, 0x1200);
    kv_cpu_c::write_RMW_virtual_word(5);
    kv_cpu_c::read_virtual_qword_64(FS, 0x1300);
    kv_cpu_c::read_virtual_dqword_aligned_64(DS, 0x1310, &x);
    kv_cpu_c::write_virtual_dword_64(DS, 0x1320, 6);
    kv_cpu_c::write_virtual_dqword_64(DS, 0x1330, &x);
    kv_cpu_c::read_RMW_virtual_qword_64(DS, 0x1340);
    kv_cpu_c::write_RMW_virtual_qword(7);
    kv_cpu_c::write_new_stack_word_32(&stack, 0x1400, 0, 8);
    kv_cpu_c::write_new_stack_qword_32(&stack, 0x1408, 0, 9);
    kv_cpu_c::write_new_stack_dword_64(0x1410, 0, 10);
    // Workers and system accesses are silent.
    kv_cpu_c::_read_virtual_dword_32(DS, 0x1500);
    kv_cpu_c::_write_virtual_qword_64(DS, 0x1508, 11);
    kv_cpu_c::_read_RMW_virtual_byte_32(DS, 0x1510);
    kv_cpu_c::_write_RMW_virtual_byte(12);
    kv_cpu_c::_write_new_stack_qword_64(0x1518, 0, 13);
    kv_cpu_c::system_read_qword(0x1520);
    kv_cpu_c::system_write_dword(0x1528, 14);
  });
  ASSERT_FALSE(f.raised);
  const std::vector<hook_call_t> want = {
      {READ, DS, 0x1001, 1},        {READ, SS, 0x1002, 2},         {READ, ES, 0x1004, 4},
      {READ, DS, 0x1008, 8},        {READ16, DS, 0x1011, 16},      {READ16, DS, 0x1020, 16},
      {WRITE, DS, 0x1101, 1},       {WRITE, DS, 0x1102, 2},        {WRITE, DS, 0x1104, 4},
      {WRITE, DS, 0x1108, 8},       {WRITE, SS, 0x1111, 16},       {WRITE, DS, 0x1120, 16},
      {RMW_READ, DS, 0x1200, 2},    {RMW_WRITE, 0, 0, 2},          {READ, FS, 0x1300, 8},
      {READ16, DS, 0x1310, 16},     {WRITE, DS, 0x1320, 4},        {WRITE, DS, 0x1330, 16},
      {RMW_READ, DS, 0x1340, 8},    {RMW_WRITE, 0, 0, 8},          {NEW_STACK, 1, 0x1400, 2},
      {NEW_STACK, 1, 0x1408, 8},    {NEW_STACK64, 0, 0x1410, 4},
  };
  EXPECT_EQ(calls, want);
  EXPECT_EQ(peek(0x1200, 2), 5u);
  EXPECT_EQ(peek64(0x1340), 7u);
  EXPECT_EQ(peek64(0x1408), 9u);
  EXPECT_EQ(peek(0x1410, 4), 10u);
}

TEST_F(AccessHooks, ReadsReportBeforeWritesAfter) {
  // The read hook runs before the load: what it stores is what is read.
  store_on_read = true;
  stored_value = 0x1122334455667788ull;
  static volatile uint64_t got;
  ASSERT_FALSE(guarded([&] { got = kv_cpu_c::read_virtual_qword_32(KV_SEG_REG_DS, 0x2000); }).raised);
  EXPECT_EQ(got, stored_value);
  stored_value = 0x99;
  ASSERT_FALSE(guarded([&] { got = kv_cpu_c::read_RMW_virtual_byte_32(KV_SEG_REG_DS, 0x2008); }).raised);
  EXPECT_EQ(got, 0x99u);
  store_on_read = false;
  // The write hook sees the stored value, on the fast path and the slow one.
  ASSERT_FALSE(guarded([&] { kv_cpu_c::write_virtual_dword_32(KV_SEG_REG_DS, 0x2010, 0xabcd); }).raised);
  ASSERT_FALSE(guarded([&] { kv_cpu_c::write_virtual_dword_32(KV_SEG_REG_DS, 0x2014, 0xef01); }).raised);
  ASSERT_FALSE(guarded([&] { kv_cpu_c::write_virtual_word_32(KV_SEG_REG_DS, 0x3fff, 0x5a5a); }).raised);
  EXPECT_EQ(seen_at_write, (std::vector<uint64_t>{0xabcd, 0xef01, 0x5a5a}));
}

TEST_F(AccessHooks, FaultingReadIsReportedFaultingWriteIsNot) {
  legacy_mode();
  map2(0x400000, 0x300000, P | RW);
  poke64(0x300ff8, 0x0102030405060708ull);
  fault_t f = guarded([&] { kv_cpu_c::read_virtual_dword_32(KV_SEG_REG_DS, 0x401000); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_PF_EXCEPTION);
  f = guarded([&] { kv_cpu_c::write_virtual_dword_32(KV_SEG_REG_DS, 0x401000, 1); });
  ASSERT_TRUE(f.raised);
  // A qword write across into the missing page: one fault, nothing written,
  // nothing reported.
  f = guarded([&] { kv_cpu_c::write_virtual_qword_32(KV_SEG_REG_DS, 0x400ffc, ~0ull); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(kv_cpu.cr2, 0x401000u);
  f = guarded([&] { kv_cpu_c::read_RMW_virtual_qword_32(KV_SEG_REG_DS, 0x400ffc); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(peek64(0x300ff8), 0x0102030405060708ull);
  const std::vector<hook_call_t> want = {{READ, KV_SEG_REG_DS, 0x401000, 4},
                                         {RMW_READ, KV_SEG_REG_DS, 0x400ffc, 8}};
  EXPECT_EQ(calls, want);
  // Once the page is there the crossing write is reported once, 8 bytes wide.
  map2(0x401000, 0x350000, P | RW);
  calls.clear();
  ASSERT_FALSE(guarded([&] { kv_cpu_c::write_virtual_qword_32(KV_SEG_REG_DS, 0x400ffc, 0x1122334455667788ull); }).raised);
  EXPECT_EQ(calls, (std::vector<hook_call_t>{{WRITE, KV_SEG_REG_DS, 0x400ffc, 8}}));
}

// FXSAVE writes 16 bytes at 0, 16, ..., 144 and then one XMM register at a
// time; FXRSTOR reads 16 at 0 and 16, each register's 8 and 2 bytes, then
// the XMM registers. An image running into a missing page stops at the
// first access there: what came before is written or loaded.
TEST_F(AccessHooks, FxsaveAndFxrstorAccessInOrderAndStopAtAMissingPage) {
  const unsigned DS = KV_SEG_REG_DS;
  memcpy(KvOpcodesTable, KvOpcodesTableDefault, sizeof(KvOpcodesTable));
  kv_cpu.isa_extensions_bitmask = ~0u;
  kv_cpu.cpuid_std_function[1].edx |= 1u << 25;
  kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK;
  kv_cpu.mxcsr.mxcsr = 0x1F80;
  kv_cpu.mxcsr_mask = 0xFFFF;
  legacy_mode();
  map2(0x400000, 0x300000, P | RW);
  map2(0x402000, 0x302000, P | RW);
  for (unsigned n = 0; n < 8; n++) kv_cpu.xmm[n].xmm_u64[0] = kv_cpu.xmm[n].xmm_u64[1] = 0x0101010101010101ull * (n + 1);
  const uint8_t fxsave[] = {0x0F, 0xAE, 0x03}, fxrstor[] = {0x0F, 0xAE, 0x0B};

  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x402000;
  ASSERT_EQ(kv_harness::step(fxsave, sizeof(fxsave)), -1);
  std::vector<hook_call_t> want;
  for (unsigned off = 0; off < 160 + 16 * 8; off += 16) want.push_back({WRITE, DS, 0x402000 + off, 16});
  EXPECT_EQ(calls, want);
  calls.clear();
  ASSERT_EQ(kv_harness::step(fxrstor, sizeof(fxrstor)), -1);
  want = {{READ16, DS, 0x402000, 16}, {READ16, DS, 0x402010, 16}};
  for (unsigned j = 0; j < 8; j++) {
    want.push_back({READ, DS, 0x402020 + 16 * j, 8});
    want.push_back({READ, DS, 0x402028 + 16 * j, 2});
  }
  for (unsigned n = 0; n < 8; n++) want.push_back({READ16, DS, 0x4020A0 + 16 * n, 16});
  EXPECT_EQ(calls, want);

  // XMM6 would be the first slot in the missing page at 0x401000.
  calls.clear();
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x400F00;
  EXPECT_EQ(kv_harness::step(fxsave, sizeof(fxsave)), KV_PF_EXCEPTION);
  want.clear();
  for (unsigned off = 0; off < 0x100; off += 16) want.push_back({WRITE, DS, 0x400F00 + off, 16});
  EXPECT_EQ(calls, want);
  EXPECT_EQ(peek64(0x300FF0), 0x0606060606060606ull);  // XMM5 written
  calls.clear();
  for (unsigned n = 0; n < 8; n++) kv_cpu.xmm[n].xmm_u64[0] = 0;
  EXPECT_EQ(kv_harness::step(fxrstor, sizeof(fxrstor)), KV_PF_EXCEPTION);
  EXPECT_EQ(calls.back(), (hook_call_t{READ16, DS, 0x401000, 16}));
  EXPECT_EQ(kv_cpu.xmm[5].xmm_u64[0], 0x0606060606060606ull);  // loaded before the fault
  EXPECT_EQ(kv_cpu.xmm[6].xmm_u64[0], 0u);
}

// MASKMOVDQU reads 16 bytes whatever its mask and, unless the mask is zero,
// writes all 16 back; MASKMOVQ reads for writing and writes its 8 bytes only
// for a non-zero mask.
TEST_F(AccessHooks, MaskedStoresReportWholeOperands) {
  kv_cpu.sse_ok = 1;
  kv_cpu.the_i387.swd = 0;
  kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx = 0x1003;
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0;
  memset(&kv_cpu.xmm[1], 0, sizeof(kv_xmm_reg_t));
  kv_cpu.the_i387.st_space[1].fraction = 0;
  const uint8_t maskmovdqu[] = {0x66, 0x0F, 0xF7, 0xC1}, maskmovq[] = {0x0F, 0xF7, 0xC1};
  EXPECT_EQ(kv_harness::step(maskmovdqu, 4), -1);
  kv_cpu.xmm[1].xmm_ubyte[5] = 0x80;
  EXPECT_EQ(kv_harness::step(maskmovdqu, 4), -1);
  EXPECT_EQ(kv_harness::step(maskmovq, 3), -1);
  kv_cpu.the_i387.st_space[1].fraction = 0x80;
  EXPECT_EQ(kv_harness::step(maskmovq, 3), -1);
  const unsigned DS = KV_SEG_REG_DS;
  EXPECT_EQ(calls, (std::vector<hook_call_t>{{READ16, DS, 0x1003, 16},
                                             {READ16, DS, 0x1003, 16},
                                             {WRITE, DS, 0x1003, 16},
                                             {RMW_READ, DS, 0x1003, 8},
                                             {RMW_READ, DS, 0x1003, 8},
                                             {RMW_WRITE, 0, 0, 8}}));
}

// The accessors' inline common case against their full path, which every
// access takes while a memory listener waits: each case runs on both and must
// leave the same values, faults, CR2, guest memory, code-page stamps and
// trace-ending request.
class AccessPaths : public PagingFixture {
 protected:
  typedef std::function<uint64_t()> step_t;
  struct case_t {
    const char *name;
    std::function<void()> setup;
    std::vector<step_t> steps;
  };
  struct outcome_t {
    std::vector<uint64_t> values;  // per step: the value read, or the fault
    uint64_t cr2 = 0;
    uint32_t async_event = 0;
    std::vector<uint64_t> memory;
    std::vector<uint32_t> stamps;
    bool operator==(const outcome_t &o) const {
      return values == o.values && cr2 == o.cr2 && async_event == o.async_event &&
             memory == o.memory && stamps == o.stamps;
    }
  };
  void TearDown() override {
    tesk::listening_kinds = saved_kinds;
    recording = false;
    PagingFixture::TearDown();
  }
  outcome_t run(const case_t &c, bool full) {
    PagingFixture::TearDown();
    PagingFixture::SetUp();
    memset(pageWriteStampTable, 0, sizeof(pageWriteStampTable));
    kv_cpu.async_event = 0;
    tesk::listening_kinds =
        full ? saved_kinds | tesk::LISTENING_MEMORY : saved_kinds & ~tesk::LISTENING_MEMORY;
    recording = full;
    calls.clear();
    c.setup();
    outcome_t o;
    for (const step_t &step : c.steps) {
      static volatile uint64_t v;
      v = 0;
      const fault_t f = guarded([&] { v = step(); });
      o.values.push_back(f.raised ? 0xFA000000ull | f.vector << 16 | f.error_code : v);
    }
    recording = false;
    o.cr2 = kv_cpu.cr2;
    o.async_event = kv_cpu.async_event;
    for (uint64_t a : {0x0ull, 0x300000ull})
      for (uint64_t q = a; q < a + 0x3000; q += 8) o.memory.push_back(peek64(q));
    for (unsigned page : {0u, 1u, 2u, 3u, 0x300u, 0x301u, 0x302u})
      o.stamps.push_back(pageWriteStampTable[page]);
    return o;
  }
  void expect_paths_agree(const case_t &c) {
    SCOPED_TRACE(c.name);
    const outcome_t fast = run(c, false);
    const outcome_t full = run(c, true);
    EXPECT_FALSE(calls.empty());
    EXPECT_EQ(fast.values, full.values);
    EXPECT_TRUE(fast == full);
  }
  uint32_t saved_kinds = tesk::listening_kinds;
};

TEST_F(AccessPaths, FastAndFullPathsAgree) {
  const unsigned DS = KV_SEG_REG_DS, SS = KV_SEG_REG_SS, FS = KV_SEG_REG_FS;
  typedef kv_cpu_c C;
  auto paged = [this] {
    legacy_mode();
    map2(0x400000, 0x300000, P | RW | US);
    map2(0x401000, 0x301000, P | US);  // read-only
  };
  auto user = [this, paged] {
    paged();
    set_cpl(3);
    for (unsigned s = 0; s < 6; s++) kv_cpu.sregs[s].selector.rpl = 3;
  };
  auto long64 = [this] {
    long_mode();
    map4(0x400000, 0x300000, P | RW | US);
    map4(0x401000, 0x301000, P | RW | US);
    kv_cpu.sregs[FS].cache.u.segment.base = 0x1000;
  };
  const case_t cases[] = {
      {"every width, flat, first access then hits", [] {},
       {[] { C::write_virtual_byte_32(DS, 0x1001, 0x11); return 0; },
        [] { C::write_virtual_word_32(DS, 0x1002, 0x2222); return 0; },
        [] { C::write_virtual_dword_32(SS, 0x1004, 0x33333333); return 0; },
        [] { C::write_virtual_qword_32(DS, 0x1008, 0x4444444455555555ull); return 0; },
        [] { return (uint64_t)C::read_virtual_byte_32(DS, 0x1001); },
        [] { return (uint64_t)C::read_virtual_word_32(SS, 0x1002); },
        [] { return (uint64_t)C::read_virtual_dword_32(DS, 0x1004); },
        [] { return C::read_virtual_qword_32(DS, 0x1008); }}},
      {"read-modify-write, flat and across a page end", [] {},
       {[] { return (uint64_t)C::read_RMW_virtual_dword_32(DS, 0x1010); },
        [] { C::write_RMW_virtual_dword(0xdeadbeef); return 0; },
        [] { return (uint64_t)C::read_RMW_virtual_qword_32(DS, 0x1ffc); },
        [] { C::write_RMW_virtual_qword(0x0102030405060708ull); return 0; },
        [] { return C::read_virtual_qword_32(DS, 0x1ffc); }}},
      {"paged: hits, a page crossing, a missing page, a read-only page", paged,
       {[] { C::write_virtual_dword_32(DS, 0x400100, 0x12345678); return 0; },
        [] { return (uint64_t)C::read_virtual_dword_32(DS, 0x400100); },
        [] { return (uint64_t)C::read_virtual_word_32(DS, 0x400fff); },
        [] { C::write_virtual_dword_32(DS, 0x400ffe, 1); return 0; },
        [] { return (uint64_t)C::read_virtual_dword_32(DS, 0x402000); },
        [] { C::write_virtual_dword_32(DS, 0x402010, 1); return 0; },
        [] { return (uint64_t)C::read_virtual_dword_32(DS, 0x401008); }}},
      {"user mode: a read-only page refuses the write and the read-modify-write", user,
       {[] { return (uint64_t)C::read_virtual_dword_32(DS, 0x401008); },
        [] { C::write_virtual_dword_32(DS, 0x401008, 1); return 0; },
        [] { return (uint64_t)C::read_RMW_virtual_byte_32(DS, 0x401009); },
        [] { C::write_virtual_word_32(DS, 0x400010, 0x7777); return 0; },
        [] { return (uint64_t)C::read_virtual_word_32(DS, 0x400010); }}},
      {"segment limits and rights",
       [] {
         set_segment(KV_SEG_REG_DS, 0x2000, 0xfff, 3);
         set_segment(KV_SEG_REG_SS, 0x2000, 0x7ff, 3);
         set_segment(KV_SEG_REG_ES, 0x2000, 0xffffffff, 1);  // read-only data
       },
       {[] { return (uint64_t)C::read_virtual_dword_32(DS, 0xffc); },
        [] { return (uint64_t)C::read_virtual_dword_32(DS, 0xffd); },
        [] { C::write_virtual_word_32(SS, 0x7fe, 5); return 0; },
        [] { C::write_virtual_word_32(SS, 0x7ff, 5); return 0; },
        [] { return (uint64_t)C::read_virtual_byte_32(KV_SEG_REG_ES, 0x10); },
        [] { C::write_virtual_byte_32(KV_SEG_REG_ES, 0x10, 1); return 0; },
        [] { return (uint64_t)C::read_RMW_virtual_byte_32(KV_SEG_REG_ES, 0x10); }}},
      {"a store into a page with cached code ends the trace",
       [] { pageWriteStampTable[2] = 1u << 4; },
       {[] { return (uint64_t)C::read_virtual_dword_32(DS, 0x2200); },
        [] { C::write_virtual_dword_32(DS, 0x2000, 9); return 0; },
        [] { C::write_virtual_dword_32(DS, 0x2204, 9); return 0; },
        [] { return (uint64_t)C::read_RMW_virtual_word_32(DS, 0x2208); },
        [] { C::write_RMW_virtual_word(3); return 0; }}},
      {"alignment check at CPL 3",
       [user] {
         user();
         kv_cpu.alignment_check_mask = 0xF;
       },
       {[] { return (uint64_t)C::read_virtual_dword_32(DS, 0x400102); },
        [] { C::write_virtual_word_32(DS, 0x400101, 1); return 0; },
        [] { return (uint64_t)C::read_virtual_dword_32(DS, 0x400104); }}},
      {"64-bit mode: every width, FS base, a non-canonical address", long64,
       {[] { C::write_virtual_qword_64(DS, 0x400ff8, 0x8877665544332211ull); return 0; },
        [] { C::write_virtual_byte_64(DS, 0x400010, 0x99); return 0; },
        [] { return (uint64_t)C::read_virtual_word_64(FS, 0x3ff00f); },
        [] { return C::read_virtual_qword_64(DS, 0x400ffc); },
        [] { return (uint64_t)C::read_RMW_virtual_dword_64(DS, 0x400ff8); },
        [] { C::write_RMW_virtual_dword(4); return 0; },
        [] { return C::read_virtual_qword_64(DS, 0x0000800000000000ull); },
        [] { C::write_virtual_dword_64(DS, 0x402000, 1); return 0; }}},
  };
  for (const case_t &c : cases) expect_paths_agree(c);
}

// The handlers of 64-bit code take the accessors' common case inline
// (base, base plus index and RIP-relative operands, the stack, near CALL
// and RET): each instruction must end as it does on the full path.
uint64_t exec64(std::initializer_list<uint8_t> code, unsigned reg) {
  const std::vector<uint8_t> bytes(code);
  const int v = kv_harness::step(bytes.data(), (unsigned)bytes.size());
  if (v >= 0) return 0xFA000000ull | (uint64_t)v << 16 | kv_cpu.pending_exception_error_code;
  return kv_cpu.gen_reg[reg].rrx;
}

TEST_F(AccessPaths, HandlersOf64BitCodeAgreeOnBothPaths) {
  const unsigned RAX = KV_64BIT_REG_RAX, RCX = KV_64BIT_REG_RCX, RDX = KV_64BIT_REG_RDX,
                 RSP = KV_64BIT_REG_RSP, RIP = KV_64BIT_REG_RIP;
  auto regs = [](uint64_t rbx, uint64_t rsp) {
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0x8877665544332211ull;
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = rbx;
    kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 3;
    kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = 2;
    kv_cpu.gen_reg[KV_64BIT_REG_RBP].rrx = 0x0000800000000000ull;
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = rsp;
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x500000;
  };
  auto long64 = [this, regs] {
    long_mode();
    map4(0x400000, 0x300000, P | RW | US);
    map4(0x401000, 0x301000, P | RW | US);
    kv_cpu.sregs[KV_SEG_REG_FS].cache.u.segment.base = 0x1000;
    // Distinct bytes on both pages, so that a wrong address reads otherwise.
    for (uint64_t q = 0; q < 0x1000; q += 8) {
      poke64(0x300000 + q, 0x0101010101010101ull * (q >> 3 & 0x7f));
      poke64(0x301000 + q, 0x8080808080808080ull | q);
    }
    regs(0x400100, 0x401000);
  };
  const case_t cases[] = {
      {"32-bit moves: base, base plus index, RIP-relative, FS base", long64,
       {[=] { return exec64({0x89, 0x43, 0x08}, RAX); },                    // mov [rbx+8],eax
        [=] { return exec64({0x89, 0x44, 0x8b, 0x10}, RAX); },              // mov [rbx+rcx*4+16],eax
        [=] { return exec64({0x8b, 0x53, 0x08}, RDX); },                    // mov edx,[rbx+8]
        [=] { return exec64({0x8b, 0x54, 0x8b, 0x10}, RDX); },              // mov edx,[rbx+rcx*4+16]
        [=] { return exec64({0x8b, 0x15, 0x02, 0x01, 0xf0, 0xff}, RDX); },  // mov edx,[rip-0xffefe]
        [=] { return exec64({0x64, 0x8b, 0x53, 0x04}, RDX); },              // mov edx,fs:[rbx+4]
        [=] { return exec64({0x64, 0x89, 0x43, 0x0c}, RAX); }}},            // mov fs:[rbx+12],eax
      {"page crossings, a missing page, non-canonical addresses",
       [long64] {
         long64();
         kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x400000;
       },
       {[=] { return exec64({0x48, 0x89, 0x83, 0xfd, 0x0f, 0x00, 0x00}, RAX); },  // mov [rbx+0xffd],rax
        [=] { return exec64({0x8b, 0x93, 0xfe, 0x0f, 0x00, 0x00}, RDX); },        // mov edx,[rbx+0xffe]
        [=] { return exec64({0x89, 0x83, 0xfe, 0x1f, 0x00, 0x00}, RAX); },        // mov [rbx+0x1ffe],eax
        [=] { return exec64({0x8b, 0x45, 0x00}, RAX); },                          // mov eax,[rbp]: #SS
        [=] {
          kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x00007ffffffffffeull;
          return exec64({0x8b, 0x03}, RAX);  // the last byte is not canonical: #GP
        }}},
      {"stack: pushes and pops of every width, near CALL and RET", long64,
       {[=] { return exec64({0x50}, RSP); },              // push rax
        [=] { return exec64({0x59}, RCX); },              // pop rcx
        [=] { return exec64({0x66, 0x50}, RSP); },        // push ax
        [=] { return exec64({0x66, 0x59}, RCX); },        // pop cx
        [=] { return exec64({0xe8, 0x10, 0, 0, 0}, RIP); },  // call +16
        [=] { return exec64({0xc3}, RIP); },              // ret
        [=] {
          kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x402004;  // the push crosses into a missing page
          return exec64({0x50, 0x50}, RSP);
        }}},
      {"read-modify-write and loader forms with an index", long64,
       {[=] { return exec64({0x48, 0x01, 0x04, 0xf3}, RAX); },  // add [rbx+rsi*8],rax
        [=] { return exec64({0x48, 0x03, 0x04, 0xf3}, RAX); },  // add rax,[rbx+rsi*8]
        [=] { return exec64({0x03, 0x04, 0x73}, RAX); },        // add eax,[rbx+rsi*2]
        [=] { return exec64({0x0f, 0xb6, 0x04, 0x33}, RAX); },  // movzx eax,byte [rbx+rsi]
        [=] { return exec64({0x67, 0x8b, 0x04, 0x73}, RAX); }}},  // mov eax,[ebx+esi*2]
      {"stores into a page with cached code end the trace",
       [long64] {
         long64();
         pageWriteStampTable[0x300] = 1u << 2 | 1u << 31;
       },
       {[=] { return exec64({0x8b, 0x43, 0x08}, RAX); },  // a read changes nothing
        [=] { return exec64({0x89, 0x43, 0x40}, RAX); },  // block 3: the page is written
        [=] { return exec64({0x89, 0x43, 0x08}, RAX); },  // block 2, through the entry
        [=] { return exec64({0x50}, RSP); }}},            // block 31, through the entry
      {"alignment check at CPL 3",
       [long64] {
         long64();
         set_cpl(3);
         kv_cpu.alignment_check_mask = 0xF;
       },
       {[=] { return exec64({0x8b, 0x43, 0x02}, RAX); },  // mov eax,[rbx+2]: #AC
        [=] { return exec64({0x8b, 0x43, 0x04}, RAX); },
        [=] {
          kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x400ffc;
          return exec64({0x50}, RSP);  // push to a misaligned stack: #AC
        }}},
  };
  for (const case_t &c : cases) expect_paths_agree(c);
}

// The flags after an instruction, for the steps below: the value when it
// faults, else the arithmetic flags (lazy ones computed).
uint64_t exec_flags(std::initializer_list<uint8_t> code) {
  const std::vector<uint8_t> bytes(code);
  const int v = kv_harness::step(bytes.data(), (unsigned)bytes.size());
  if (v >= 0) return 0xFA000000ull | (uint64_t)v << 16 | kv_cpu.pending_exception_error_code;
  return kv_cpu_c::read_eflags() & 0x8D5;
}

// INC and DEC of memory, the generic loaders and 64-bit CALL and RET take
// the accessors' common case inline and leave everything else to their
// whole body: both must end alike, the carry INC and DEC keep included
// (pending from the last ADD, from a shift, or from an INC before).
TEST_F(AccessPaths, IncDecLoadersCallAndRetAgreeOnBothPaths) {
  const unsigned RAX = KV_64BIT_REG_RAX, RSP = KV_64BIT_REG_RSP, RIP = KV_64BIT_REG_RIP;
  auto regs = [](uint64_t rbx, uint64_t rsp) {
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0x80000001ffffffffull;
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = rbx;
    kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 0xffffffffffffffffull;
    kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = 2;
    kv_cpu.gen_reg[KV_64BIT_REG_RBP].rrx = 0x0000800000000000ull;
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = rsp;
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x500000;
  };
  auto fill = [] {
    for (uint64_t q = 0; q < 0x1000; q += 8) {
      poke64(0x300000 + q, 0x0101010101010101ull * (q >> 3 & 0x7f));
      poke64(0x301000 + q, 0x80ff7f00ffffff7full ^ q);
    }
  };
  auto long64 = [this, regs, fill] {
    long_mode();
    map4(0x400000, 0x300000, P | RW | US);
    map4(0x401000, 0x301000, P | RW | US);
    fill();
    regs(0x400100, 0x401000);
  };
  auto legacy = [this, regs, fill] {
    legacy_mode();
    map2(0x400000, 0x300000, P | RW | US);
    map2(0x401000, 0x301000, P | US);  // read-only
    fill();
    regs(0x400100, 0x401000);
  };
  const case_t cases[] = {
      {"64-bit INC and DEC of memory, every width and carry source", long64,
       {[=] { return exec_flags({0x48, 0x01, 0xc8}); },        // add rax,rcx: CF from operands
        [=] { return exec_flags({0xfe, 0x03}); },              // inc byte [rbx]
        [=] { return exec_flags({0x66, 0xff, 0x4b, 0x02}); },  // dec word [rbx+2]
        [=] { return exec_flags({0xff, 0x04, 0x73}); },        // inc dword [rbx+rsi*2]
        [=] { return exec_flags({0x48, 0xd1, 0xe1}); },        // shl rcx,1: CF of a shift
        [=] { return exec_flags({0x48, 0xff, 0x0b}); },        // dec qword [rbx]
        [=] { return exec_flags({0x48, 0xff, 0x83, 0xfc, 0x0f, 0, 0}); },  // inc [rbx+0xffc]: crosses
        [=] { return exec_flags({0xff, 0x83, 0x00, 0x10, 0, 0}); },        // inc [rbx+0x1000]
        [=] { return exec_flags({0xff, 0x83, 0x00, 0x20, 0, 0}); }}},      // a missing page
      {"32-bit INC and DEC of memory: a read-only page refuses them", legacy,
       {[=] { return exec_flags({0x01, 0xc8}); },              // add eax,ecx
        [=] { return exec_flags({0xff, 0x03}); },              // inc dword [ebx]
        [=] { return exec_flags({0xfe, 0x4c, 0x73, 0x01}); },  // dec byte [ebx+esi*2+1]
        [=] { return exec_flags({0xff, 0x83, 0x00, 0x10, 0, 0}); },  // inc [ebx+0x1000]: read-only
        [=] { return exec_flags({0x8b, 0x83, 0x00, 0x10, 0, 0}); },  // mov eax,[ebx+0x1000]
        [=] { return exec_flags({0x66, 0xff, 0x8b, 0xff, 0x0f, 0, 0}); }}},  // dec word across
      {"loaders of every width, a page crossing, a missing page", long64,
       {[=] { return exec64({0x02, 0x43, 0x01}, RAX); },                    // add al,[rbx+1]
        [=] { return exec64({0x66, 0x2b, 0x44, 0x73, 0x02}, RAX); },        // sub ax,[rbx+rsi*2+2]
        [=] { return exec64({0x33, 0x43, 0x04}, RAX); },                    // xor eax,[rbx+4]
        [=] { return exec64({0x48, 0x23, 0x04, 0xf3}, RAX); },              // and rax,[rbx+rsi*8]
        [=] { return exec_flags({0x48, 0x3b, 0x83, 0xfc, 0x0f, 0, 0}); },   // cmp rax,[rbx+0xffc]
        [=] { return exec64({0x48, 0x03, 0x83, 0x00, 0x20, 0, 0}, RAX); }}},  // a missing page
      {"32-bit loaders", legacy,
       {[=] { return exec64({0x02, 0x43, 0x01}, RAX); },              // add al,[ebx+1]
        [=] { return exec64({0x66, 0x0b, 0x44, 0x73, 0x02}, RAX); },  // or ax,[ebx+esi*2+2]
        [=] { return exec64({0x2b, 0x83, 0xfe, 0x0f, 0, 0}, RAX); },  // sub eax,[ebx+0xffe]
        [=] { return exec64({0x2b, 0x83, 0x00, 0x20, 0, 0}, RAX); }}},  // a missing page
      {"64-bit CALL and RET: RET imm16, non-canonical targets, a missing stack page", long64,
       {[=] { return exec64({0xe8, 0x10, 0, 0, 0}, RIP); },  // call +16
        [=] { return exec64({0xc2, 0x08, 0x00}, RSP); },      // ret 8
        [=] { return exec64({0xff, 0xd5}, RSP); },            // call rbp: #GP, the push stays
        [=] { return exec64({0xc3}, RIP); },
        [=] {
          poke64(0x300ff0, 0x0000800000000000ull);
          kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x400ff0;
          return exec64({0xc3}, RSP);  // ret to a non-canonical address: #GP
        },
        [=] {
          kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x402004;
          return exec64({0xe8, 0, 0, 0, 0}, RSP);  // the push reaches a missing page
        },
        [=] {
          kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x401ffc;
          return exec64({0xc2, 0x10, 0x00}, RIP);  // ret 16 across the page end
        }}},
  };
  for (const case_t &c : cases) expect_paths_agree(c);
}

}  // namespace
