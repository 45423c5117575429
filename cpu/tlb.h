// The processor's translation cache: a direct-mapped table of 1024 entries,
// indexed by bits 12-21 of the linear address. The guest-memory accessors
// probe it inline; translate_linear (paging.cc) fills it.
#ifndef KV_CPU_TLB_H
#define KV_CPU_TLB_H

#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"

#define KV_TLB_INDEX_OF(laddr) ((unsigned)(((laddr) >> 12) & (KV_TLB_SIZE - 1)))
#define KV_LPF_OF(laddr) ((laddr) & ~KV_CONST64(0xfff))
#define KV_TLB_INVALID (~KV_CONST64(0))
// lpf bit 11: the entry has no host pointer (APIC pages, handlers, holes).
#define KV_TLB_NO_HOST_PTR KV_CONST64(0x800)

// accessBits: what the entry refuses.
#define KV_TLB_REFUSE_USER 0x1u
#define KV_TLB_REFUSE_WRITE 0x2u
#define KV_TLB_REFUSE_FETCH 0x4u
// The physical page holds cached decoded code: the accessors' fast stores
// refuse the entry, so every store there meets the code-write test.
#define KV_TLB_HOLDS_CODE 0x8u
#define KV_TLB_GLOBAL 0x80000000u

// Physical frame field of 8-byte paging entries, and their reserved bits 40-51.
#define KV_PAGING_FRAME_MASK KV_CONST64(0x000ffffffffff000)
#define KV_PAGING_PHY_RESERVED KV_CONST64(0x000fff0000000000)

inline kv_TLB_entry *kv_tlb_entry_of(uint64_t laddr) {
  return &kv_cpu.TLB.entry[KV_TLB_INDEX_OF(laddr)];
}

// The accessors' probe: the entry of the access's last byte must hold the
// first byte's page exactly (bit 11 clear, so it has a host pointer), with
// the alignment-check bits of the access folded in, and must not refuse
// `refuse`. Page crossing, misalignment under #AC and a miss all fail here.
// The entry is found by its byte offset, one shift and one mask.
static_assert(sizeof(kv_TLB_entry) == 32, "the probe's shift assumes 32-byte entries");
// The probe's tag mask: the page bits, with the low address bits that an
// access of len bytes must have clear under the alignment-check mask.
inline uint64_t kv_tlb_tag_for(uint32_t align_mask, unsigned len) {
  return ~KV_CONST64(0xfff) | (uint64_t)(align_mask & (len - 1));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const uintptr_t kv_tlb_offset = offsetof(kv_cpu_c, TLB.entry);
#pragma GCC diagnostic pop
inline __attribute__((always_inline)) kv_TLB_entry *kv_tlb_probe_tag(uint64_t laddr, unsigned len,
                                                                     uint32_t refuse,
                                                                     uint64_t tag_mask) {
  const uintptr_t at = (uintptr_t)((laddr + len - 1) >> (12 - 5)) & ((KV_TLB_SIZE - 1) << 5);
  // Addressed from the processor object, whose address the handlers hold
  // already: one address computation less than from the table's own.
  kv_TLB_entry *e = (kv_TLB_entry *)((char *)&kv_cpu + (at + kv_tlb_offset));
  if (KV_LIKELY(e->lpf == (laddr & tag_mask)) && KV_LIKELY((e->accessBits & refuse) == 0)) return e;
  return nullptr;
}

inline __attribute__((always_inline)) kv_TLB_entry *kv_tlb_probe(uint64_t laddr, unsigned len,
                                                                 uint32_t refuse,
                                                                 uint32_t align_mask) {
  return kv_tlb_probe_tag(laddr, len, refuse, kv_tlb_tag_for(align_mask, len));
}

// The tag mask of kv_tlb_probe for the alignment-check mask of the moment,
// precomputed by length (kv_cpu.access_tag_mask): one load.
template <unsigned len>
inline uint64_t kv_tlb_tag_mask() {
  static_assert(len == 1 || len == 2 || len == 4 || len == 8 || len == 16, "a power of two");
  return len == 1 ? ~KV_CONST64(0xfff) : kv_cpu.access_tag_mask[__builtin_ctz(len)];
}

// The decoded-trace cache calls this when a page's write stamp becomes
// non-zero: every entry that maps the page (or a page sharing its stamp)
// gets KV_TLB_HOLDS_CODE. A fill takes the bit from the stamp itself.
void kv_tlb_mark_code(kv_phy_address paddr);

inline uint8_t *kv_tlb_host(const kv_TLB_entry *e, uint64_t laddr) {
  return (uint8_t *)e->hostPageAddr + (laddr & 0xfff);
}

#endif
