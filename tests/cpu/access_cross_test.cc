// Accesses that cross a page: both pages are translated before either is
// touched, the pieces land in their own frames, and read-modify-write pairs
// write back where their read went. Also the code-write test of stores that
// bypass guest memory.
#include <gtest/gtest.h>

#include "tests/cpu/paging_test_support.h"

using namespace pgtest;

namespace {

class AccessCross : public PagingFixture {
 protected:
  void SetUp() override {
    PagingFixture::SetUp();
    legacy_mode();
    map2(0x400000, 0x300000, P | RW | US);  // page B (0x401000) stays absent
    poke64(0x300ff8, 0x0102030405060708ull);
    poke64(0x350000, 0x1112131415161718ull);
  }
};

TEST_F(AccessCross, WriteIntoAbsentSecondPageWritesNothing) {
  const unsigned sizes[] = {2, 4, 8, 16};
  for (unsigned len : sizes) {
    SCOPED_TRACE(len);
    uint32_t offset = 0x401000 - len / 2;
    kv_xmm_reg_t x;
    memset(&x, 0xee, sizeof(x));
    fault_t f = guarded([&] {
      switch (len) {
        case 2: kv_cpu_c::write_virtual_word_32(KV_SEG_REG_DS, offset, 0xeeee); break;
        case 4: kv_cpu_c::write_virtual_dword_32(KV_SEG_REG_DS, offset, 0xeeeeeeee); break;
        case 8: kv_cpu_c::write_virtual_qword_32(KV_SEG_REG_DS, offset, ~0ull); break;
        default: kv_cpu_c::write_virtual_dqword_32(KV_SEG_REG_DS, offset, &x);
      }
    });
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.vector, (unsigned)KV_PF_EXCEPTION);
    EXPECT_EQ(f.error_code, 2u);
    EXPECT_EQ(kv_cpu.cr2, 0x401000u);
    EXPECT_EQ(peek64(0x300ff8), 0x0102030405060708ull);
  }
}

TEST_F(AccessCross, PiecesGoToTheirOwnFrames) {
  map2(0x401000, 0x350000, P | RW | US);
  ASSERT_FALSE(guarded([&] {
                 kv_cpu_c::write_virtual_qword_32(KV_SEG_REG_DS, 0x400ffd, 0xa1a2a3a4a5a6a7a8ull);
               }).raised);
  EXPECT_EQ(kv_cpu.address_xlation.pages, 2u);
  EXPECT_EQ(kv_cpu.address_xlation.paddress1, 0x300ffdu);
  EXPECT_EQ(kv_cpu.address_xlation.paddress2, 0x350000u);
  EXPECT_EQ(kv_cpu.address_xlation.len1, 3u);
  EXPECT_EQ(kv_cpu.address_xlation.len2, 5u);
  EXPECT_EQ(peek64(0x300ff8), 0xa6a7a80405060708ull);
  EXPECT_EQ(peek64(0x350000), 0x111213a1a2a3a4a5ull);
  static volatile uint64_t v;
  ASSERT_FALSE(guarded([&] { v = kv_cpu_c::read_virtual_qword_32(KV_SEG_REG_DS, 0x400ffd); }).raised);
  EXPECT_EQ(v, 0xa1a2a3a4a5a6a7a8ull);
  // 64-bit system accesses cross the same way.
  ASSERT_FALSE(guarded([&] { v = kv_cpu_c::system_read_qword(0x400ffd); }).raised);
  EXPECT_EQ(v, 0xa1a2a3a4a5a6a7a8ull);
}

TEST_F(AccessCross, LegacyLinearAddressesWrapAt4GiB) {
  map2(0xfffff000u, 0x360000, P | RW);
  map2(0x00000000u, 0x370000, P | RW);
  // Base + offset passes 4 GiB inside the segment's limit.
  set_segment(KV_SEG_REG_DS, 0xfffff000u, 0xffff, 3);
  ASSERT_FALSE(guarded([&] {
                 kv_cpu_c::write_virtual_dword_32(KV_SEG_REG_DS, 0xffe, 0xa1b2c3d4u);
               }).raised);
  EXPECT_EQ(peek(0x360ffe, 2), 0xc3d4u);
  EXPECT_EQ(peek(0x370000, 2), 0xa1b2u);
  EXPECT_EQ(kv_tlb_entry_of(0)->lpf, 0u);
}

TEST_F(AccessCross, ReadModifyWritePairs) {
  // Across pages: the write half goes to the read half's two pieces.
  map2(0x401000, 0x350000, P | RW | US);
  static volatile uint32_t v;
  ASSERT_FALSE(guarded([&] {
                 v = kv_cpu_c::read_RMW_virtual_dword_32(KV_SEG_REG_DS, 0x400ffe);
                 kv_cpu_c::write_RMW_virtual_dword(0xc1c2c3c4);
               }).raised);
  EXPECT_EQ(v, 0x17180102u);
  EXPECT_EQ(peek64(0x300ff8) >> 48, 0xc3c4u);
  EXPECT_EQ(peek64(0x350000) & 0xffff, 0xc1c2u);
  // Within a page through the TLB: the host address is kept for the write.
  ASSERT_FALSE(guarded([&] {
                 v = kv_cpu_c::read_RMW_virtual_dword_32(KV_SEG_REG_DS, 0x400ff8);
               }).raised);
  EXPECT_GT(kv_cpu.address_xlation.pages, 2u);
  ASSERT_FALSE(guarded([&] { kv_cpu_c::write_RMW_virtual_dword(0xd1d2d3d4); }).raised);
  EXPECT_EQ(peek(0x300ff8, 4), 0xd1d2d3d4u);
  // A read half that faults changes nothing.
  kv_cpu_c::TLB_flush();
  poke32(map2(0x401000, 0x350000, 0), 0);
  fault_t f = guarded([&] { kv_cpu_c::read_RMW_virtual_qword_32(KV_SEG_REG_DS, 0x400ffc); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.error_code, 2u);  // translated as a write
  EXPECT_EQ(peek(0x300ff8, 4), 0xd1d2d3d4u);
}

TEST_F(AccessCross, StoresThroughTheTlbInvalidateCachedCode) {
  uint32_t *stamp = kv_page_write_stamp(0x300000);
  const uint32_t saved = *stamp;
  const uint32_t saved_event = kv_cpu.async_event;
  *stamp = (1u << 1) | (1u << 2) | (1u << 31);
  // Fill the entry for writes, then store on the fast path: the blocks of
  // the first and the last byte (1 and 2) lose their traces, which ends the
  // running trace.
  ASSERT_FALSE(guarded([&] { kv_cpu_c::write_virtual_byte_32(KV_SEG_REG_DS, 0x400000, 0); }).raised);
  kv_cpu.async_event = 0;
  ASSERT_FALSE(guarded([&] { kv_cpu_c::write_virtual_word_32(KV_SEG_REG_DS, 0x4000ff, 1); }).raised);
  EXPECT_EQ(*stamp, 1u << 31);
  EXPECT_EQ(kv_cpu.async_event, KV_ASYNC_EVENT_STOP_TRACE);
  // A store that misses the stamped blocks leaves them alone.
  kv_cpu.async_event = 0;
  ASSERT_FALSE(guarded([&] { kv_cpu_c::write_virtual_dword_32(KV_SEG_REG_DS, 0x400200, 1); }).raised);
  EXPECT_EQ(*stamp, 1u << 31);
  EXPECT_EQ(kv_cpu.async_event, 0u);
  // The read half of a pair tests; its write half then does not.
  ASSERT_FALSE(guarded([&] {
                 kv_cpu_c::read_RMW_virtual_dword_32(KV_SEG_REG_DS, 0x400f80);
                 *stamp |= 1u << 30;
                 kv_cpu_c::write_RMW_virtual_dword(2);
               }).raised);
  EXPECT_EQ(*stamp, 1u << 30);
  EXPECT_EQ(kv_cpu.async_event, KV_ASYNC_EVENT_STOP_TRACE);
  // A host pointer handed out for writing drops every trace of the page.
  kv_cpu.async_event = 0;
  EXPECT_NE(kv_cpu_c::v2h_write_byte(0x400010, 0), nullptr);
  EXPECT_EQ(*stamp, 0u);
  EXPECT_EQ(kv_cpu.async_event, KV_ASYNC_EVENT_STOP_TRACE);
  EXPECT_EQ(kv_cpu_c::v2h_read_byte(0x400010, 0), kv_cpu_c::v2h_write_byte(0x400010, 0));
  EXPECT_EQ(kv_cpu_c::v2h_read_byte(0x401010, 0), nullptr);
  *stamp = saved;
  kv_cpu.async_event = saved_event;
}

}  // namespace
