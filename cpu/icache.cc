// Building, merging and invalidating decoded traces (icache.h).
#include "cpu/icache.h"

#include <cstring>

#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "cpu/tlb.h"

// Zero before main (static storage): no page holds cached code yet.
uint32_t pageWriteStampTable[KV_PAGE_WRITE_STAMPS];

namespace {

// A page that gains its first cached code: the TLB entries that map it stop
// serving the accessors' fast stores.
inline void add_stamp(kv_phy_address pAddr, uint32_t bits) {
  uint32_t *stamp = kv_page_write_stamp(pAddr);
  if (*stamp == 0) kv_tlb_mark_code(pAddr);
  *stamp |= bits;
}

}  // namespace

void kvICache_c::empty() {
  kv_trace_links_stale();
  for (unsigned n = 0; n < KvICacheEntries; n++) {
    entry[n].pAddr = KV_ICACHE_INVALID_PHY_ADDRESS;
    entry[n].traceMask = 0;
  }
  for (unsigned n = 0; n < KV_ICACHE_PAGE_SPLIT_ENTRIES; n++) {
    pageSplitIndex[n].ppf = KV_ICACHE_INVALID_PHY_ADDRESS;
    pageSplitIndex[n].e = nullptr;
  }
  nextPageSplitIndex = 0;
  mpindex = 0;
  generation++;
}

void kvICache_c::record_page_split(kv_phy_address ppf, kvICacheEntry_c *e) {
  kvICachePageSplit_t *slot = &pageSplitIndex[nextPageSplitIndex];
  if (slot->ppf != KV_ICACHE_INVALID_PHY_ADDRESS && slot->e && slot->e != e)
    slot->e->pAddr = KV_ICACHE_INVALID_PHY_ADDRESS;
  slot->ppf = ppf;
  slot->e = e;
  nextPageSplitIndex = (nextPageSplitIndex + 1) % KV_ICACHE_PAGE_SPLIT_ENTRIES;
}

void flushICaches() {
  kv_cpu.iCache.empty();
  kv_cpu.async_event |= KV_ASYNC_EVENT_STOP_TRACE;
  memset(pageWriteStampTable, 0, sizeof(pageWriteStampTable));
}

void handleSMC(kv_phy_address pAddr, uint32_t mask) {
  kvICache_c &c = kv_cpu.iCache;
  kv_cpu.async_event |= KV_ASYNC_EVENT_STOP_TRACE;
  kv_trace_links_stale();
  // Pages above 4 GiB share stamps with lower ones: the caller clears the
  // stamp bits, so the traces of every page behind this stamp must go.
  const unsigned stamp = kv_page_write_stamp_slot(pAddr);
  if (mask & 1) {
    for (unsigned n = 0; n < KV_ICACHE_PAGE_SPLIT_ENTRIES; n++) {
      kvICachePageSplit_t *slot = &c.pageSplitIndex[n];
      if (slot->ppf != KV_ICACHE_INVALID_PHY_ADDRESS && kv_page_write_stamp_slot(slot->ppf) == stamp) {
        if (slot->e) slot->e->pAddr = KV_ICACHE_INVALID_PHY_ADDRESS;
        slot->ppf = KV_ICACHE_INVALID_PHY_ADDRESS;
        slot->e = nullptr;
      }
    }
  }
  // Traces start in the block of their first byte and only run forward, so
  // blocks above the highest written one hold no trace that covers it.
  const unsigned page_bits = (unsigned)pAddr & 0xF000;
  for (unsigned k = 0; k < 32 && (1ull << k) <= mask; k++) {
    kvICacheEntry_c *e = &c.entry[page_bits | (k << 7)];
    for (unsigned n = 0; n < 128; n++, e++) {
      if (e->pAddr != KV_ICACHE_INVALID_PHY_ADDRESS && kv_page_write_stamp_slot(e->pAddr) == stamp &&
          (e->traceMask & mask))
        e->pAddr = KV_ICACHE_INVALID_PHY_ADDRESS;
    }
  }
}

namespace {

inline uint32_t block_bits(unsigned first, unsigned last) {
  return (1u << ((first >> 7) & 31)) | (1u << ((last >> 7) & 31));
}

inline int decode_one(const uint8_t *p, kvInstruction_c *i, unsigned remaining) {
  if (kv_cpu.cpu_mode == KV_MODE_LONG_64) return fetchDecode64(p, i, remaining);
  return fetchDecode32(p, i, remaining);
}

}  // namespace

bool kv_cpu_c::mergeTraces(kvICacheEntry_c *entry, kvInstruction_c *i, kv_phy_address pAddr) {
  kvICacheEntry_c *e = kv_cpu.iCache.get_entry(pAddr, kv_cpu.fetchModeMask);
  if (e->pAddr != pAddr) return false;
  uint32_t k = e->tlen;
  if (k > KV_MAX_TRACE_LENGTH - entry->tlen) k = KV_MAX_TRACE_LENGTH - entry->tlen;
  if (k == 0) return false;
  memcpy(i, e->i, k * sizeof(kvInstruction_c));
  entry->tlen += k;
  entry->traceMask |= e->traceMask;
  return true;
}

void kv_cpu_c::boundaryFetch(const uint8_t *fetchPtr, unsigned remainingInPage, kvInstruction_c *i) {
  if (remainingInPage > 14) {
    kv_cpu.error("boundaryFetch #GP(0): too many instruction prefixes");
    exception(KV_GP_EXCEPTION, 0);
  }
  uint8_t buf[32];
  memcpy(buf, fetchPtr, remainingInPage);
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx += remainingInPage;
  // Faults of the second page are the instruction's own.
  prefetch();
  unsigned fetch = 15;
  if (kv_cpu.eipPageWindowSize < 15) {
    fetch = kv_cpu.eipPageWindowSize;
    kv_cpu.ldebug("boundaryFetch: small window size after prefetch=%d bytes, remainingInPage=%d bytes",
                  (int)fetch, (int)remainingInPage);
  }
  memcpy(buf + remainingInPage, kv_cpu.eipFetchPtr, fetch);
  if (decode_one(buf, i, remainingInPage + fetch) < 0) {
    kv_cpu.info("boundaryFetch #GP(0): failed to complete instruction decoding");
    exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = kv_cpu.prev_rip;
}

void kv_cpu_c::serveICacheMiss(kvICacheEntry_c *entry, uint32_t eipBiased, kv_phy_address pAddr) {
  kvICache_c &c = kv_cpu.iCache;
  // The entry (and a page-split entry the ring evicts) is about to change.
  kv_trace_links_stale();
  if (c.mpindex + KV_MAX_TRACE_LENGTH > KvICacheMemPool) c.empty();

  entry->traceMask = 0;
  entry->tlen = 0;
  entry->i = &c.mpool[c.mpindex];
  entry->pAddr = pAddr;

  const uint8_t *fetchPtr = kv_cpu.eipFetchPtr + eipBiased;
  unsigned remaining = kv_cpu.eipPageWindowSize - eipBiased;
  unsigned pageOffset = (unsigned)pAddr & 0xFFF;
  uint32_t localMask = 0;
  kvInstruction_c *i = entry->i;

  for (unsigned n = 0;;) {
    int ret = decode_one(fetchPtr, i, remaining);
    if (ret < 0) {
      if (n > 0) break;
      // The instruction crosses the page end: a trace of its own. The entry
      // is unusable until the second page has been fetched without a fault.
      entry->pAddr = ~pAddr;
      entry->tlen = 1;
      boundaryFetch(fetchPtr, remaining, i);
      entry->pAddr = pAddr;
      entry->traceMask = KV_ICACHE_PAGE_SPLIT_MASK;
      add_stamp(pAddr, KV_ICACHE_PAGE_SPLIT_MASK);
      add_stamp(kv_cpu.pAddrPage, 1);
      c.mpindex += 1;
      c.record_page_split(kv_cpu.pAddrPage, entry);
      return;
    }
    const unsigned len = i->ilen();
    entry->tlen++;
    localMask |= block_bits(pageOffset, pageOffset + len - 1);
    pageOffset += len;
    remaining -= len;
    if (ret > 0 || remaining == 0) break;
    pAddr += len;
    fetchPtr += len;
    i++;
    if (remaining > 14 && mergeTraces(entry, i, pAddr)) break;
    if (++n >= KV_MAX_TRACE_LENGTH) break;
  }
  entry->traceMask |= localMask;
  add_stamp(entry->pAddr, entry->traceMask);
  c.mpindex += entry->tlen;
}
