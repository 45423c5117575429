// Stores into pages that hold cached decoded code: the TLB entry carries the
// mark that sends them past the accessors' fast path to the code-write test,
// also when the entry was filled before the code was cached and when another
// linear page maps the same frame. Stores elsewhere keep the fast path.
#include <gtest/gtest.h>

#include "cpu/icache.h"
#include "tests/cpu/paging_test_support.h"

using namespace pgtest;

namespace {

const uint32_t kCode = 0x400000;   // linear page of the cached code, frame 0x300000
const uint32_t kAlias = 0x500000;  // the same frame again
const uint64_t kFrame = 0x300000;

class AccessCodeMark : public PagingFixture {
 protected:
  void SetUp() override {
    PagingFixture::SetUp();
    legacy_mode();
    map2(0x3ff000, 0x2ff000, P | RW | US);
    map2(kCode, kFrame, P | RW | US);
    map2(kCode + 0x1000, 0x301000, P | RW | US);
    map2(kAlias, kFrame, P | RW | US);
    put_code();
  }
  static void put_code() {
    const uint8_t code[] = {0x40, 0x40, 0xeb, 0xfe};  // inc eax; inc eax; jmp $
    poke(kFrame, code, sizeof(code));
  }
  void TearDown() override {
    flushICaches();
    PagingFixture::TearDown();
  }
  // Builds the trace at kCode through the instruction fetch, as the main loop does.
  kvICacheEntry_c *cache_code() {
    kv_cpu.set_rip(kCode);
    kv_cpu.prev_rip = kCode;
    kv_cpu.eipPageWindowSize = 0;
    kvICacheEntry_c *e = kv_cpu_c::getICacheEntry();
    EXPECT_EQ(e->pAddr, kFrame);
    return e;
  }
  static void store(uint32_t laddr, unsigned len, uint64_t v) {
    switch (len) {
      case 1: kv_cpu_c::write_virtual_byte_32(KV_SEG_REG_DS, laddr, (uint8_t)v); break;
      case 2: kv_cpu_c::write_virtual_word_32(KV_SEG_REG_DS, laddr, (uint16_t)v); break;
      case 4: kv_cpu_c::write_virtual_dword_32(KV_SEG_REG_DS, laddr, (uint32_t)v); break;
      default: kv_cpu_c::write_virtual_qword_32(KV_SEG_REG_DS, laddr, v);
    }
  }
};

TEST_F(AccessCodeMark, StoresMeetTheCodeWriteTestExactlyWhereCodeIsCached) {
  struct store_case_t {
    const char *what;
    uint32_t laddr;
    unsigned len;
    bool rmw;
    bool invalidates;
  };
  const store_case_t cases[] = {
      {"into the cached block", kCode + 2, 4, false, true},
      {"byte onto the trace's last byte", kCode + 3, 1, false, true},
      {"through another page that maps the frame", kAlias + 1, 1, false, true},
      {"read-modify-write into the cached block", kCode, 2, true, true},
      {"across the page boundary into it", kCode - 2, 4, false, true},
      {"another block of the code page", kCode + 0x400, 4, false, false},
      {"read-modify-write into another block", kCode + 0x404, 4, true, false},
      {"the page next to it", kCode + 0x1000, 8, false, false},
      {"across from it into the next page", kCode + 0xffe, 4, false, false},
  };
  for (const store_case_t &c : cases) {
    SCOPED_TRACE(c.what);
    kv_cpu_c::TLB_flush();
    flushICaches();
    put_code();
    // The entries of the store's pages are filled for writes before the
    // code is cached: the cache has to mark them.
    ASSERT_FALSE(guarded([&] {
                   store((c.laddr & ~0xfffu) + 0x800, 1, 0);
                   store(((c.laddr + c.len - 1) & ~0xfffu) + 0x800, 1, 0);
                 }).raised);
    kvICacheEntry_c *e = cache_code();
    kv_cpu.async_event = 0;
    const uint64_t v = 0x4142434445464748ull;
    ASSERT_FALSE(guarded([&] {
                   if (!c.rmw) {
                     store(c.laddr, c.len, v);
                   } else if (c.len == 2) {
                     kv_cpu_c::read_RMW_virtual_word_32(KV_SEG_REG_DS, c.laddr);
                     kv_cpu_c::write_RMW_virtual_word((uint16_t)v);
                   } else {
                     kv_cpu_c::read_RMW_virtual_dword_32(KV_SEG_REG_DS, c.laddr);
                     kv_cpu_c::write_RMW_virtual_dword((uint32_t)v);
                   }
                 }).raised);
    EXPECT_EQ(e->pAddr == kFrame, !c.invalidates);
    EXPECT_EQ(kv_cpu.async_event, c.invalidates ? KV_ASYNC_EVENT_STOP_TRACE : 0u);
    uint64_t got = 0;
    ASSERT_FALSE(guarded([&] {
                   for (unsigned n = 0; n < c.len; n++)
                     got |= (uint64_t)kv_cpu_c::system_read_byte(c.laddr + n) << (8 * n);
                 }).raised);
    EXPECT_EQ(got, c.len == 8 ? v : v & ((1ull << (8 * c.len)) - 1));
  }
}

TEST_F(AccessCodeMark, AnEntryServesFastStoresAgainOnceTheCodeIsGone) {
  ASSERT_FALSE(guarded([&] { store(kCode + 0x800, 4, 1); }).raised);
  kvICacheEntry_c *e = cache_code();
  const kv_TLB_entry *t = kv_tlb_entry_of(kCode);
  EXPECT_TRUE(t->accessBits & KV_TLB_HOLDS_CODE);
  // A refill while the code is cached keeps the mark.
  kv_cpu_c::TLB_flush();
  ASSERT_FALSE(guarded([&] { store(kCode + 0x800, 4, 2); }).raised);
  EXPECT_TRUE(t->accessBits & KV_TLB_HOLDS_CODE);
  EXPECT_EQ(e->pAddr, kFrame);
  // The store that drops the page's last trace also drops the mark.
  ASSERT_FALSE(guarded([&] { store(kCode, 1, 0x40); }).raised);
  EXPECT_NE(e->pAddr, kFrame);
  EXPECT_EQ(*kv_page_write_stamp(kFrame), 0u);
  EXPECT_FALSE(t->accessBits & KV_TLB_HOLDS_CODE);
  // Refilled after the code is dropped: no mark; cached again: marked again.
  kv_cpu_c::TLB_flush();
  ASSERT_FALSE(guarded([&] { store(kCode + 0x800, 4, 3); }).raised);
  EXPECT_FALSE(t->accessBits & KV_TLB_HOLDS_CODE);
  e = cache_code();
  EXPECT_TRUE(t->accessBits & KV_TLB_HOLDS_CODE);
  kv_cpu.async_event = 0;
  ASSERT_FALSE(guarded([&] { store(kCode + 1, 1, 0x40); }).raised);
  EXPECT_NE(e->pAddr, kFrame);
  EXPECT_EQ(kv_cpu.async_event, KV_ASYNC_EVENT_STOP_TRACE);
}

}  // namespace
