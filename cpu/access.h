// The guest-memory accessors' inline paths: segment test, TLB probe, host
// load or store and the code-write test. A TLB hit runs nothing else; every
// miss, page crossing, misalignment or fault leaves through the out-of-line
// slow paths of access.cc. Used by access32.cc and access64.cc and by
// callers that move guest data themselves.
#ifndef KV_CPU_ACCESS_H
#define KV_CPU_ACCESS_H

#include <cstdint>
#include <cstring>

#include "core/sal/ListenerKinds.h"
#include "cpu/cpu.h"
#include "cpu/tlb.h"
#include "cpu/icache.h"

namespace kv_access {

// The accessors' common case is inlined into every handler that uses it,
// whatever the compiler's size heuristics say: a call there costs as much
// as the access.
#define KV_ACCESS_INLINE inline __attribute__((always_inline))

// Bits 63 to 47 all equal.
inline bool is_canonical(uint64_t laddr) {
  uint64_t top = laddr >> 47;
  return top == 0 || top == 0x1ffff;
}

// A store through entry e tells the decoded-trace cache about code it
// overwrites. Once the page holds no code any more, the entry loses its
// mark and the page's stores take the fast path again.
inline void code_write_check(kv_TLB_entry *e, kv_phy_address paddr, unsigned len) {
  kv_icache_write_check(paddr, len);
  if (KV_UNLIKELY(e->accessBits & KV_TLB_HOLDS_CODE) && *kv_page_write_stamp(paddr) == 0)
    e->accessBits &= ~KV_TLB_HOLDS_CODE;
}

// user_pl is 0 or 1 (every writer stores a comparison), the user-refusal bit.
static_assert(KV_TLB_REFUSE_USER == 1, "user_pl doubles as the refusal bit");
inline uint32_t read_refuse() { return kv_cpu.user_pl; }
inline uint32_t write_refuse() { return KV_TLB_REFUSE_WRITE | read_refuse(); }

// Slow paths (access.cc), at privilege curr_pl. `name` is the public
// accessor's name for messages. The 32 forms take the #AC test when `ac`;
// the 64 forms add the canonical tests (#GP, or #SS for SS) and, with
// `aligned16`, the #GP alignment test first.
void read_slow32(uint32_t laddr, unsigned len, unsigned curr_pl, unsigned rw, bool ac,
                 const char *name, void *data);
void write_slow32(uint32_t laddr, unsigned len, unsigned curr_pl, bool ac, const char *name,
                  void *data);
void read_slow64(unsigned seg, uint64_t laddr, unsigned len, unsigned curr_pl, unsigned rw, bool ac,
                 bool aligned16, const char *name, void *data);
void write_slow64(unsigned seg, uint64_t laddr, unsigned len, unsigned curr_pl, bool ac,
                  bool aligned16, const char *name, void *data);
[[noreturn]] void limit_violation(unsigned seg, const char *name);
[[noreturn]] void misaligned16(const char *name);

// Legacy-mode segment tests; the cached bits leave only the limit test.
inline void seg_read_check(unsigned s, uint32_t offset, unsigned len, const char *name) {
  kv_segment_reg_t *seg = &kv_cpu.sregs[s];
  if (KV_LIKELY(seg->cache.valid & SegAccessROK)) {
    if (KV_LIKELY(offset <= seg->cache.u.segment.limit_scaled - (len - 1))) return;
    limit_violation(s, name);
  }
  if (!kv_cpu_c::read_virtual_checks(seg, offset, len))
    kv_cpu_c::exception(kv_cpu_c::int_number(s), 0);
}

inline void seg_write_check(unsigned s, uint32_t offset, unsigned len, const char *name) {
  kv_segment_reg_t *seg = &kv_cpu.sregs[s];
  if (KV_LIKELY(seg->cache.valid & SegAccessWOK)) {
    if (KV_LIKELY(offset <= seg->cache.u.segment.limit_scaled - (len - 1))) return;
    limit_violation(s, name);
  }
  if (!kv_cpu_c::write_virtual_checks(seg, offset, len))
    kv_cpu_c::exception(kv_cpu_c::int_number(s), 0);
}

// Load through the entry when it serves the access; false on a miss. The
// read half of a read-modify-write (KV_RW) needs write permission, does the
// code-write test and leaves the host address for its write half.
inline bool read_hit(uint64_t laddr, unsigned len, unsigned rw, uint32_t align_mask, void *data) {
  kv_TLB_entry *e =
      kv_tlb_probe(laddr, len, rw == KV_RW ? write_refuse() : read_refuse(), align_mask);
  if (KV_UNLIKELY(e == nullptr)) return false;
  uint8_t *host = kv_tlb_host(e, laddr);
  if (rw == KV_RW) {
    code_write_check(e, e->ppf | (laddr & 0xfff), len);
    kv_cpu.address_xlation.pages = (uintptr_t)host;
  }
  memcpy(data, host, len);
  return true;
}

// Linear reads through the TLB; on a miss the slow path.
template <typename T>
inline T read_linear32(uint32_t laddr, unsigned rw, const char *name) {
  const unsigned len = sizeof(T);
  T v;
  if (KV_LIKELY(read_hit(laddr, len, rw, kv_cpu.alignment_check_mask, &v))) return v;
  read_slow32(laddr, len, kv_cpu_c::get_cpl(), rw, len > 1 && len < 16, name, &v);
  return v;
}

template <typename T>
inline T read_linear64(unsigned s, uint64_t laddr, unsigned rw, const char *name) {
  const unsigned len = sizeof(T);
  T v;
  if (KV_LIKELY(read_hit(laddr, len, rw, kv_cpu.alignment_check_mask, &v))) return v;
  read_slow64(s, laddr, len, kv_cpu_c::get_cpl(), rw, len > 1 && len < 16, false, name, &v);
  return v;
}

// Store through the entry when it serves the access; false on a miss.
inline bool write_hit(uint64_t laddr, unsigned len, uint32_t refuse, uint32_t align_mask,
                      const void *data) {
  kv_TLB_entry *e = kv_tlb_probe(laddr, len, refuse, align_mask);
  if (KV_UNLIKELY(e == nullptr)) return false;
  code_write_check(e, e->ppf | (laddr & 0xfff), len);
  memcpy(kv_tlb_host(e, laddr), data, len);
  return true;
}

template <typename T>
inline void write_linear32(uint32_t laddr, T v, const char *name) {
  if (KV_LIKELY(write_hit(laddr, sizeof(T), write_refuse(), kv_cpu.alignment_check_mask, &v)))
    return;
  write_slow32(laddr, sizeof(T), kv_cpu_c::get_cpl(), sizeof(T) > 1 && sizeof(T) < 16, name, &v);
}

template <typename T>
inline void write_linear64(unsigned s, uint64_t laddr, T v, const char *name) {
  if (KV_LIKELY(write_hit(laddr, sizeof(T), write_refuse(), kv_cpu.alignment_check_mask, &v)))
    return;
  write_slow64(s, laddr, sizeof(T), kv_cpu_c::get_cpl(), sizeof(T) > 1 && sizeof(T) < 16, false, name, &v);
}

// The 32 family: segment test, then the linear access.
template <typename T>
inline T read32(unsigned s, uint32_t offset, const char *name) {
  seg_read_check(s, offset, sizeof(T), name);
  return read_linear32<T>(kv_cpu_c::get_laddr32(s, offset), KV_READ, name);
}

template <typename T>
inline T read_rmw32(unsigned s, uint32_t offset, const char *name) {
  seg_write_check(s, offset, sizeof(T), name);
  return read_linear32<T>(kv_cpu_c::get_laddr32(s, offset), KV_RW, name);
}

template <typename T>
inline void write32(unsigned s, uint32_t offset, T v, const char *name) {
  seg_write_check(s, offset, sizeof(T), name);
  write_linear32<T>(kv_cpu_c::get_laddr32(s, offset), v, name);
}

// The write half of a read-modify-write pair, where its read half went.
template <typename T>
inline void write_rmw(T v) {
  uintptr_t pages = kv_cpu.address_xlation.pages;
  if (KV_LIKELY(pages > 2)) {
    memcpy((void *)pages, &v, sizeof(T));
  } else if (pages == 1) {
    kv_cpu_c::access_write_physical(kv_cpu.address_xlation.paddress1, sizeof(T), &v);
  } else {
    unsigned len1 = kv_cpu.address_xlation.len1;
    kv_cpu_c::access_write_physical(kv_cpu.address_xlation.paddress1, len1, &v);
    kv_cpu_c::access_write_physical(kv_cpu.address_xlation.paddress2, kv_cpu.address_xlation.len2,
                                    (uint8_t *)&v + len1);
  }
}

// The accessors' common case, which calls nothing: no memory listener waits,
// the segment's cached rights and limit pass (legacy modes) and the TLB
// serves the page. False leaves everything untouched, and the full accessor
// then does the access from the start.
KV_ACCESS_INLINE bool memory_listened() { return (tesk::listening_kinds & tesk::LISTENING_MEMORY) != 0; }

// The segment's part of the common case. A flat segment (its cached
// KV_SEG_FLAT_* bit) needs neither base nor limit: base 0, and the only
// access past the 4 GiB limit is one whose last byte passes 4 GiB, a page
// crossing the TLB probe refuses (the full test then faults it). Any other
// segment takes its cached rights and limit (seg_fast_ok) and its base.
KV_ACCESS_INLINE bool seg_fast_ok(const kv_segment_reg_t *seg, uint32_t offset, unsigned len,
                                  uint32_t rights) {
  return (seg->cache.valid & rights) && offset <= seg->cache.u.segment.limit_scaled - (len - 1);
}

// A hit whose page holds no cached code (the entry's mark says so): a store
// there has nothing to tell the decoded-trace cache.
KV_ACCESS_INLINE kv_TLB_entry *hit_fast(uint64_t laddr, unsigned len, unsigned rw) {
  return kv_tlb_probe(laddr, len,
                      rw == KV_READ ? read_refuse() : write_refuse() | KV_TLB_HOLDS_CODE,
                      kv_cpu.alignment_check_mask);
}

// The fast forms' tag mask. The handlers take the copy precomputed by
// set_alignment_check (one load); the public accessors (kLive) build it from
// alignment_check_mask itself, as their slow paths test that word.
template <unsigned len, bool kLive>
KV_ACCESS_INLINE uint64_t fast_tag_mask() {
  if (kLive) return kv_tlb_tag_for(kv_cpu.alignment_check_mask, len);
  return kv_tlb_tag_mask<len>();
}

template <unsigned len, bool kLive>
KV_ACCESS_INLINE kv_TLB_entry *hit_fast(uint64_t laddr, unsigned rw) {
  return kv_tlb_probe_tag(laddr, len,
                          rw == KV_READ ? read_refuse() : write_refuse() | KV_TLB_HOLDS_CODE,
                          fast_tag_mask<len, kLive>());
}

template <typename T, bool kLive>
KV_ACCESS_INLINE bool read_fast(uint64_t laddr, unsigned rw, T *v) {
  kv_TLB_entry *e = hit_fast<sizeof(T), kLive>(laddr, rw);
  if (KV_UNLIKELY(e == nullptr)) return false;
  uint8_t *host = kv_tlb_host(e, laddr);
  if (rw == KV_RW) kv_cpu.address_xlation.pages = (uintptr_t)host;
  memcpy(v, host, sizeof(T));
  return true;
}

template <typename T, bool kLive>
KV_ACCESS_INLINE bool write_fast(uint64_t laddr, T v) {
  kv_TLB_entry *e = hit_fast<sizeof(T), kLive>(laddr, KV_WRITE);
  if (KV_UNLIKELY(e == nullptr)) return false;
  memcpy(kv_tlb_host(e, laddr), &v, sizeof(T));
  return true;
}

// The flat case and the other each run their own probe, so that the flat
// one keeps the offset where it is. The segment's address is held in a
// register (the empty asm), else the compiler computes it again for the
// base and limit of the other case.
template <typename T, bool kLive = false>
KV_ACCESS_INLINE bool read32_fast(unsigned s, uint32_t offset, unsigned rw, T *v) {
  if (KV_UNLIKELY(memory_listened())) return false;
  const kv_segment_reg_t *seg = &kv_cpu.sregs[s];
  asm("" : "+r"(seg));
  if (KV_LIKELY(seg->cache.valid & (rw == KV_RW ? KV_SEG_FLAT_WOK : KV_SEG_FLAT_ROK)))
    return read_fast<T, kLive>(offset, rw, v);
  if (!seg_fast_ok(seg, offset, sizeof(T), rw == KV_RW ? SegAccessWOK : SegAccessROK)) return false;
  return read_fast<T, kLive>((uint32_t)(seg->cache.u.segment.base + offset), rw, v);
}

template <typename T, bool kLive = false>
KV_ACCESS_INLINE bool write32_fast(unsigned s, uint32_t offset, T v) {
  if (KV_UNLIKELY(memory_listened())) return false;
  const kv_segment_reg_t *seg = &kv_cpu.sregs[s];
  asm("" : "+r"(seg));
  if (KV_LIKELY(seg->cache.valid & KV_SEG_FLAT_WOK)) return write_fast<T, kLive>(offset, v);
  if (!seg_fast_ok(seg, offset, sizeof(T), SegAccessWOK)) return false;
  return write_fast<T, kLive>((uint32_t)(seg->cache.u.segment.base + offset), v);
}

template <typename T, bool kLive = false>
KV_ACCESS_INLINE bool read64_fast(unsigned s, uint64_t offset, unsigned rw, T *v) {
  if (KV_UNLIKELY(memory_listened())) return false;
  return read_fast<T, kLive>(kv_cpu_c::get_laddr64(s, offset), rw, v);
}

template <typename T, bool kLive = false>
KV_ACCESS_INLINE bool write64_fast(unsigned s, uint64_t offset, T v) {
  if (KV_UNLIKELY(memory_listened())) return false;
  return write_fast<T, kLive>(kv_cpu_c::get_laddr64(s, offset), v);
}

// System accesses: privilege 0, no segment, no #AC.
template <typename T>
inline T system_read(uint64_t laddr, const char *name) {
  T v;
  kv_TLB_entry *e = kv_tlb_probe(laddr, sizeof(T), 0, 0);
  if (KV_LIKELY(e != nullptr)) {
    memcpy(&v, kv_tlb_host(e, laddr), sizeof(T));
    return v;
  }
  read_slow64(KV_SEG_REG_DS, laddr, sizeof(T), 0, KV_READ, false, false, name, &v);
  return v;
}

template <typename T>
inline void system_write(uint64_t laddr, T v, const char *name) {
  if (KV_LIKELY(write_hit(laddr, sizeof(T), KV_TLB_REFUSE_WRITE, 0, &v))) return;
  write_slow64(KV_SEG_REG_DS, laddr, sizeof(T), 0, false, false, name, &v);
}

}  // namespace kv_access

#endif
