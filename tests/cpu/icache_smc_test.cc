// The decoded-trace cache: self-modifying code through processor stores and
// DMA, page-split instructions and their ring, trace length with merging,
// and the fetch-mode key.
#include "kv_test_paths.h"
#include "support/kv_guest_run.h"
#include "tests/cpu/loop_support.h"

namespace looptest {
namespace {

class ICache : public LoopFixture {
 protected:
  std::vector<unsigned> marks() {
    std::vector<unsigned> v;
    for (const hook_event_t &e : loop_rec.events)
      if (e.kind == 'H') v.push_back(e.arg);
    return v;
  }
  kvICacheEntry_c *entry_at(uint16_t ip) {
    kv_cpu.set_rip(ip);
    kv_cpu.prev_rip = ip;
    return kv_cpu_c::getICacheEntry();
  }
  static bool valid(kvICacheEntry_c *e, kv_phy_address pAddr) { return e->pAddr == pAddr; }
  void dma_write(kv_phy_address a, uint8_t v) { kv_mem.writePhysicalPage(nullptr, a, 1, &v); }
};

TEST_F(ICache, StoreRewritesTheNextInstructionOfTheRunningTrace) {
  ASSERT_TRUE(handler_built(KV_IA_MOV_EbIb));
  real_mode(0x1000);
  // mov byte [0x1006], 0x42 rewrites the immediate of the mov al that follows
  // it in the same decoded trace.
  poke(0x1000, cat({{0xC6, 0x06, 0x06, 0x10, 0x42}, {0xB0, 0x11}, {0xE6, (uint8_t)kMarkPort}, stop()}));
  run();
  EXPECT_EQ(std::vector<unsigned>{0x42}, marks());
  EXPECT_EQ(0x42u, peek(0x1006, 1));
}

TEST_F(ICache, StoreIntoCodeAlreadyRunRebuildsItsTrace) {
  ASSERT_TRUE(handler_built(KV_IA_MOV_EbIb));
  ASSERT_TRUE(handler_built(KV_IA_DEC_Eb));
  real_mode(0x1000);
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 2;
  // 1000: mov al, 0x11; out mark; mov byte [0x1001], 0x42; dec bl; jnz 1000; stop
  poke(0x1000, cat({{0xB0, 0x11, 0xE6, (uint8_t)kMarkPort},
                    {0xC6, 0x06, 0x01, 0x10, 0x42},
                    {0xFE, 0xCB, 0x75, 0xF3},
                    stop()}));
  run();
  EXPECT_EQ((std::vector<unsigned>{0x11, 0x42}), marks());
}

TEST_F(ICache, DmaWriteIntoCodeInvalidatesIt) {
  ASSERT_TRUE(handler_built(KV_IA_DEC_Eb));
  real_mode(0x1000);
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 2;
  loop_rec.dma_addr = 0x1001;
  loop_rec.dma_byte = 0x42;
  // 1000: mov al, 0x11; out mark; out dma (a device writes 0x42 to 0x1001);
  // dec bl; jnz 1000; stop
  poke(0x1000, cat({{0xB0, 0x11, 0xE6, (uint8_t)kMarkPort, 0xE6, (uint8_t)kDmaPort},
                    {0xFE, 0xCB, 0x75, 0xF6},
                    stop()}));
  run();
  EXPECT_EQ((std::vector<unsigned>{0x11, 0x42}), marks());
}

TEST_F(ICache, WriteStampsFollowTheCachedBlocks) {
  real_mode(0x1000);
  poke(0x1100, {0x40, 0x40, 0xEB, 0xFE});  // inc ax; inc ax; jmp $ (ends the trace)
  kvICacheEntry_c *e = entry_at(0x1100);
  EXPECT_EQ(3u, e->tlen);
  EXPECT_EQ(1u << 2, e->traceMask);
  EXPECT_EQ(1u << 2, *kv_page_write_stamp(0x1000));
  // A write elsewhere in the page leaves the trace alone; one into its block
  // invalidates it and clears the block's stamp bit.
  dma_write(0x1000, 0);
  EXPECT_TRUE(valid(e, 0x1100));
  kv_cpu.async_event = 0;
  dma_write(0x1101, 0x40);
  EXPECT_FALSE(valid(e, 0x1100));
  EXPECT_EQ(0u, *kv_page_write_stamp(0x1000));
  EXPECT_EQ(KV_ASYNC_EVENT_STOP_TRACE, kv_cpu.async_event);
}

TEST_F(ICache, TracesHoldAtMost32InstructionsAlsoWhenMerged) {
  real_mode(0x1000);
  poke(0x1000, std::vector<uint8_t>(100, 0x40));  // inc ax
  kvICacheEntry_c *later = entry_at(0x1010);
  EXPECT_EQ(32u, later->tlen);
  // Built from 0x1000: 16 decoded, then the trace at 0x1010 merged in part.
  kvICacheEntry_c *first = entry_at(0x1000);
  EXPECT_EQ(32u, first->tlen);
  EXPECT_EQ(0x1000u, first->pAddr);
  for (unsigned n = 0; n < first->tlen; n++) EXPECT_EQ(1u, first->i[n].ilen());
}

TEST_F(ICache, SixteenAndThirtyTwoBitCodeAtOneAddressAreTwoEntries) {
  real_mode(0x1000);
  poke(0x1000, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xF4});
  kvICacheEntry_c *e16 = entry_at(0x1000);
  ASSERT_TRUE(valid(e16, 0x1000));
  EXPECT_EQ(3u, e16->i[0].ilen());  // mov ax, imm16
  protected_mode(0x1000);
  kvICacheEntry_c *e32 = kv_cpu_c::getICacheEntry();
  EXPECT_NE(e16, e32);
  EXPECT_EQ(5u, e32->i[0].ilen());  // mov eax, imm32
  EXPECT_TRUE(valid(e16, 0x1000));
}

TEST_F(ICache, PageSplitInstructionIsATraceOfItsOwn) {
  real_mode(0x1FFE);
  poke(0x1FFE, {0xB8, 0x34, 0x12, 0xF4});  // mov ax, 0x1234 across 0x2000
  kvICacheEntry_c *e = entry_at(0x1FFE);
  ASSERT_TRUE(valid(e, 0x1FFE));
  EXPECT_EQ(1u, e->tlen);
  EXPECT_EQ(3u, e->i[0].ilen());
  EXPECT_EQ(0x1234u, e->i[0].Iw());
  EXPECT_EQ(KV_ICACHE_PAGE_SPLIT_MASK, e->traceMask);
  EXPECT_TRUE(*kv_page_write_stamp(0x1000) & KV_ICACHE_PAGE_SPLIT_MASK);
  EXPECT_TRUE(*kv_page_write_stamp(0x2000) & 1);
  EXPECT_EQ(0x1FFEu, kv_cpu.get_rip());
  // A write into the first 128 bytes of the second page finds it through
  // the ring and frees its slot.
  dma_write(0x2000, 0x56);
  EXPECT_FALSE(valid(e, 0x1FFE));
  for (const kvICachePageSplit_t &slot : kv_cpu.iCache.pageSplitIndex)
    EXPECT_EQ(KV_ICACHE_INVALID_PHY_ADDRESS, slot.ppf);
  // Rebuilt, it is invalidated by a write into the last block of its first page too.
  e = entry_at(0x1FFE);
  EXPECT_EQ(0x5634u, e->i[0].Iw());
  dma_write(0x1FFF, 0x00);
  EXPECT_FALSE(valid(e, 0x1FFE));
}

TEST_F(ICache, NinthPageSplitEvictsTheOldest) {
  std::vector<kvICacheEntry_c *> split;
  for (unsigned n = 0; n < 9; n++) {
    const uint16_t ip = (uint16_t)(0x2FFE + n * 0x1000);
    poke(ip, {0xB8, 0x34, 0x12});
    real_mode(ip);
    split.push_back(entry_at(ip));
    ASSERT_TRUE(valid(split.back(), ip));
  }
  EXPECT_FALSE(valid(split[0], 0x2FFE));
  for (unsigned n = 1; n < 9; n++) EXPECT_TRUE(valid(split[n], 0x2FFE + n * 0x1000)) << n;
}

TEST_F(ICache, FlushEmptiesEntriesRingAndStamps) {
  real_mode(0x1FFE);
  poke(0x1FFE, {0xB8, 0x34, 0x12, 0xF4});
  kvICacheEntry_c *e = entry_at(0x1FFE);
  flushICaches();
  EXPECT_FALSE(valid(e, 0x1FFE));
  EXPECT_EQ(0u, kv_cpu.iCache.mpindex);
  EXPECT_EQ(0u, *kv_page_write_stamp(0x1000));
  EXPECT_EQ(0u, *kv_page_write_stamp(0x2000));
  EXPECT_EQ(KV_ICACHE_INVALID_PHY_ADDRESS, kv_cpu.iCache.pageSplitIndex[0].ppf);
}

TEST_F(ICache, AFullPoolEmptiesTheCache) {
  real_mode(0x1000);
  poke(0x1000, {0x40, 0xEB, 0xFE});
  kvICacheEntry_c *e = entry_at(0x1000);
  kv_cpu.iCache.mpindex = KvICacheMemPool - 16;
  poke(0x1800, {0x40, 0xEB, 0xFE});
  kvICacheEntry_c *f = entry_at(0x1800);
  EXPECT_FALSE(valid(e, 0x1000));
  EXPECT_TRUE(valid(f, 0x1800));
  EXPECT_EQ(2u, kv_cpu.iCache.mpindex);
}

// CR0.TS, EM and CR4.OSFXSR reach decoding only through sse_ok, which is
// part of the fetch key: CLTS ends the running trace, so the SSE instruction
// after it is decoded again under the new key, and the traces built under
// the old key stay cached for when the bits come back.
TEST_F(ICache, SseEnableChangesEndTheTraceAndKeepTheOtherKeysTraces) {
  protected_mode(0x1000);
  kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK;
  kv_cpu.cr0.set_TS(1);
  kv_cpu_c::handleSseModeChange();
  const unsigned without_sse = kv_cpu.fetchModeMask;
  ASSERT_EQ(0u, without_sse & 4);
  // clts; xorps xmm0, xmm0; mark 0x11; stop
  poke(0x1000, cat({{0x0F, 0x06, 0x0F, 0x57, 0xC0}, mark(0x11), stop()}));
  kvICacheEntry_c *before = kv_cpu_c::getICacheEntry();
  ASSERT_TRUE(valid(before, 0x1000));
  const uint32_t pool = kv_cpu.iCache.mpindex;
  record_hooks(true);
  loop_rec.stop_on_exception = true;
  run();
  record_hooks(false);
  // Decoded under the old key it would raise #NM (TS); under the new one it
  // runs, or raises #UD while the SSE handlers are not built.
  EXPECT_NE((unsigned)KV_NM_EXCEPTION, kv_cpu.pending_exception_vector);
  if (handler_built(KV_IA_XORPS_VpsWps)) {
    EXPECT_EQ(std::vector<unsigned>{0x11}, marks());
  }
  EXPECT_EQ(1u, kv_cpu.sse_ok);
  EXPECT_EQ(before, kv_cpu.iCache.get_entry(0x1000, without_sse));
  EXPECT_TRUE(valid(before, 0x1000));
  EXPECT_GT(kv_cpu.iCache.mpindex, pool);  // the rest rebuilt, nothing emptied
}

// Pages 4 GiB apart share a write stamp: a write to either drops the traces
// of both in the written blocks, since it clears the stamp bits they hold.
TEST_F(ICache, AWriteToAPageSharingTheStampDropsItsTraces) {
  const uint64_t GiB = 1024 * MiB;
  kv_mem.cleanup_memory();
  kv_mem.init_memory(8 * GiB + 4 * MiB, 32 * MiB);  // blocks come on first touch
  real_mode(0x1000);
  const struct {
    uint64_t written;
    unsigned split_page;  // 0: no page-split entry; else its second page
  } cases[] = {{4 * GiB + 0x1101, 0}, {8 * GiB + 0x1101, 0}, {4 * GiB + 0x2000, 0x2000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.written);
    poke(0x1100, {0x40, 0x40, 0xEB, 0xFE});
    kvICacheEntry_c *e = entry_at(0x1100);
    kvICacheEntry_c *split = nullptr;
    if (c.split_page) {
      poke(0x1FFE, {0xB8, 0x34, 0x12, 0xF4});  // mov ax, 0x1234 across 0x2000
      split = entry_at(0x1FFE);
      ASSERT_TRUE(valid(split, 0x1FFE));
    }
    ASSERT_TRUE(valid(e, 0x1100));
    dma_write(c.written, 0x40);
    if (split) {
      EXPECT_FALSE(valid(split, 0x1FFE));
      EXPECT_TRUE(valid(e, 0x1100));  // another block
    } else {
      EXPECT_FALSE(valid(e, 0x1100));
    }
    EXPECT_EQ(KV_ASYNC_EVENT_STOP_TRACE, kv_cpu.async_event);
    kv_cpu.async_event = 0;
    flushICaches();
    kv_cpu.async_event = 0;
  }
}

// A guest with more than 4 GiB: code rewritten after a store into the page
// 4 GiB away from it runs the new code, low and high.
TEST(ICacheGuest, CodeBesideItsStampAliasAbove4GiBIsNotRunStale) {
  const std::string dir = kvtest::make_temp_dir("smc_alias_guest");
  kvtest::run_result_t r =
      kvtest::run_guest(dir, "smc_alias_lm.bin", "memory: guest=4352, host=32\n");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("alias low ok\nalias high ok\ndone")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("Shutdown")) << r.err;
}

}  // namespace
}  // namespace looptest
