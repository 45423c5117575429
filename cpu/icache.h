// The decoded-trace cache: runs of up to 32 decoded instructions, keyed by the
// physical address of their first byte and the fetch mode, and the page write
// stamps that let every guest store find the code it overwrites.
#ifndef KV_CPU_ICACHE_H
#define KV_CPU_ICACHE_H

#include <cstdint>

#include "cpu/instr.h"
#include "kavro.h"

#define KvICacheEntries (64 * 1024)
#define KvICacheMemPool (384 * 1024)
#define KV_ICACHE_PAGE_SPLIT_ENTRIES 8
#define KV_ICACHE_INVALID_PHY_ADDRESS (~(kv_phy_address)0)
#define KV_ICACHE_TRACE_LENGTH 32
// traceMask of an entry that holds one instruction crossing a page end.
#define KV_ICACHE_PAGE_SPLIT_MASK 0x80000000u
#define KV_PAGE_WRITE_STAMPS 0x100000u

// One cache line each: the main loop reads the link where the lookup read
// the entry.
class alignas(64) kvICacheEntry_c {
 public:
  kv_phy_address pAddr;  // first byte; all ones when invalid
  uint32_t traceMask;    // 128-byte blocks of the page the trace covers
  uint32_t tlen;         // instructions, 1 to 32
  kvInstruction_c *i;    // first instruction, in the pool
  // The main loop's link to the trace that ran after this one (cpu_loop.cc).
  struct link_t {
    uint64_t rip;  // where the successor starts
    uint64_t window;
    kvICacheEntry_c *next;
    kvInstruction_c *next_end;  // past the successor's last instruction
    uint32_t fetch_mode;
    uint32_t clear_epoch;
  } link;
};

static_assert(sizeof(kvICacheEntry_c) == 64, "an entry and its link fill one cache line");

struct kvICachePageSplit_t {
  kv_phy_address ppf;  // second page; all ones when the slot is free
  kvICacheEntry_c *e;
};

class kvICache_c {
 public:
  kvICacheEntry_c entry[KvICacheEntries];
  kvInstruction_c mpool[KvICacheMemPool];
  uint32_t mpindex;
  // Counts the emptyings: the pool's instructions stay as decoded within one.
  uint32_t generation;
  kvICachePageSplit_t pageSplitIndex[KV_ICACHE_PAGE_SPLIT_ENTRIES];
  int32_t nextPageSplitIndex;

  static unsigned hash(kv_phy_address pAddr, unsigned fetchModeMask) {
    return ((unsigned)pAddr & (KvICacheEntries - 1)) ^ fetchModeMask;
  }
  kvICacheEntry_c *get_entry(kv_phy_address pAddr, unsigned fetchModeMask) {
    return &entry[hash(pAddr, fetchModeMask)];
  }
  // Every entry invalid, the ring free, the pool empty; the stamps stay.
  void empty();
  // A ring slot for the page-split entry e whose second page is ppf; evicts
  // the oldest page-split entry when the ring is full.
  void record_page_split(kv_phy_address ppf, kvICacheEntry_c *e);
};

// Bit k of stamp p: some cached trace covers 128-byte block k of physical
// page p (pages above 4 GiB share masks with lower ones).
extern uint32_t pageWriteStampTable[KV_PAGE_WRITE_STAMPS];

static inline unsigned kv_page_write_stamp_slot(kv_phy_address pAddr) {
  return (unsigned)(pAddr >> 12) & (KV_PAGE_WRITE_STAMPS - 1);
}
static inline uint32_t *kv_page_write_stamp(kv_phy_address pAddr) {
  return &pageWriteStampTable[kv_page_write_stamp_slot(pAddr)];
}

// Empties the whole cache and every stamp (reset, INVD, WBINVD).
void flushICaches();

// The instruction window or some entry changes: every link the main loop
// made between traces is stale (cpu_loop.cc).
void kv_trace_links_stale();

// Invalidates what a write to the blocks `mask` of the page of pAddr made stale
// and ends the running trace. Every page that shares the page's stamp loses
// its traces in those blocks too, since the stamp bits go with them.
void handleSMC(kv_phy_address pAddr, uint32_t mask);

// The write-side check: the blocks of the first and the last byte written.
static inline void kv_icache_write_check(kv_phy_address pAddr, unsigned len) {
  uint32_t *stamp = kv_page_write_stamp(pAddr);
  if (KV_LIKELY(*stamp == 0)) return;
  uint32_t mask = (1u << ((pAddr >> 7) & 31)) | (1u << (((pAddr + len - 1) >> 7) & 31));
  if (*stamp & mask) {
    handleSMC(pAddr, mask);
    *stamp &= ~mask;
  }
}

#endif
