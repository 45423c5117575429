// The guest-data accessors of every mode but 64-bit mode: 32-bit offsets,
// segment limit and rights tested, 32-bit linear addresses. Each worker
// (leading underscore) does the access; its public twin adds the framework
// call, before a read and after a write.
#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/access.h"

// Reads and writes guest data through a segment register and 32-bit offset, in sizes from a byte
// to 16 bytes. A public accessor of up to 8 bytes first tries the inlined fast form, which gives
// up without side effects if a memory listener waits, the segment rights are not cached or the TLB
// cannot serve the page. The full path then starts the access again and adds the framework call.
// The 16-byte forms go straight to the full access, and the new-stack pushes take a segment
// register by pointer instead of an index.
#define KV_NAME32(op, size) #op "_virtual_" #size "_32"

namespace {

// The public accessors' full paths, out of line so that their common case
// (kv_access::*_fast) needs no stack frame.
template <typename T>
__attribute__((noinline)) T read32_full(unsigned s, uint32_t offset, const char *name) {
  // The fast form that skips this call refuses as soon as LISTENING_MEMORY is set, so a listener
  // misses no read. Coming before the segment test, the call also reports reads that then fault.
  tesk::kavro_before_read_methods(&kv_cpu, s, offset, sizeof(T));
  return kv_access::read32<T>(s, offset, name);
}
template <typename T>
__attribute__((noinline)) T read_rmw32_full(unsigned s, uint32_t offset, const char *name) {
  tesk::kavro_before_read_methods_RMW(&kv_cpu, s, offset, sizeof(T));
  return kv_access::read_rmw32<T>(s, offset, name);
}
template <typename T>
__attribute__((noinline)) void write32_full(unsigned s, uint32_t offset, T v, const char *name) {
  // Store first: a segment fault leaves from write32, and the framework is not told of a write
  // that did not happen.
  kv_access::write32<T>(s, offset, v, name);
  tesk::kavro_after_write_methods(&kv_cpu, s, offset, sizeof(T));
}

}  // namespace

// The true argument makes the fast forms build their tag mask from the current
// alignment_check_mask, as the slow paths do. The extra parentheses inside KV_LIKELY keep the
// comma of the template arguments from splitting the macro's argument.
#define KV_DEFINE_READ32(size, type, len)                                        \
  type kv_cpu_c::_read_virtual_##size##_32(unsigned s, uint32_t offset) {        \
    return kv_access::read32<type>(s, offset, KV_NAME32(read, size));            \
  }                                                                              \
  type kv_cpu_c::read_virtual_##size##_32(unsigned s, uint32_t offset) {         \
    type v;                                                                      \
    if (KV_LIKELY((kv_access::read32_fast<type, true>(s, offset, KV_READ, &v)))) return v; \
    return read32_full<type>(s, offset, KV_NAME32(read, size));                  \
  }                                                                              \
  type kv_cpu_c::_read_RMW_virtual_##size##_32(unsigned s, uint32_t offset) {    \
    return kv_access::read_rmw32<type>(s, offset, KV_NAME32(read_RMW, size));    \
  }                                                                              \
  type kv_cpu_c::read_RMW_virtual_##size##_32(unsigned s, uint32_t offset) {     \
    type v;                                                                      \
    if (KV_LIKELY((kv_access::read32_fast<type, true>(s, offset, KV_RW, &v)))) return v; \
    return read_rmw32_full<type>(s, offset, KV_NAME32(read_RMW, size));          \
  }                                                                              \
  void kv_cpu_c::_write_virtual_##size##_32(unsigned s, uint32_t offset, type v) { \
    kv_access::write32<type>(s, offset, v, KV_NAME32(write, size));              \
  }                                                                              \
  void kv_cpu_c::write_virtual_##size##_32(unsigned s, uint32_t offset, type v) { \
    if (KV_LIKELY((kv_access::write32_fast<type, true>(s, offset, v)))) return;   \
    write32_full<type>(s, offset, v, KV_NAME32(write, size));                    \
  }
// The size sets the segment bound: under an expand-up limit of 0xffff, a byte may start at 0xffff,
// a word at 0xfffe, a dword at 0xfffc and a qword at 0xfff8.
KV_DEFINE_READ32(byte, uint8_t, 1)
KV_DEFINE_READ32(word, uint16_t, 2)
KV_DEFINE_READ32(dword, uint32_t, 4)
KV_DEFINE_READ32(qword, uint64_t, 8)
#undef KV_DEFINE_READ32

// ------------------------------------------------------------ 16 bytes

namespace {

inline void aligned16_32(unsigned s, uint32_t offset, const char *name) {
  // The linear address counts, not the offset: with base 0x1008, offset 8 gives 0x1010 and passes,
  // while offset 0x10 gives 0x1018 and faults. Callers run this before the segment test, so #GP
  // for alignment comes ahead of a limit fault.
  if (kv_cpu_c::get_laddr32(s, offset) & 0xf) kv_access::misaligned16(name);
}

}  // namespace

// An unaligned address is accepted here and raises no #AC, since the linear read asks for that
// test just for sizes of 2 to 8 bytes.
void kv_cpu_c::_read_virtual_dqword_32(unsigned s, uint32_t offset, kv_xmm_reg_t *data) {
  *data = kv_access::read32<kv_xmm_reg_t>(s, offset, "read_virtual_dqword_32");
}
void kv_cpu_c::read_virtual_dqword_32(unsigned s, uint32_t offset, kv_xmm_reg_t *data) {
  tesk::kavro_before_read_methods_dqword(&kv_cpu, s, offset);
  *data = kv_access::read32<kv_xmm_reg_t>(s, offset, "read_virtual_dqword_32");
}
void kv_cpu_c::_read_virtual_dqword_aligned_32(unsigned s, uint32_t offset, kv_xmm_reg_t *data) {
  aligned16_32(s, offset, "read_virtual_dqword_aligned_32");
  *data = kv_access::read32<kv_xmm_reg_t>(s, offset, "read_virtual_dqword_aligned_32");
}
void kv_cpu_c::read_virtual_dqword_aligned_32(unsigned s, uint32_t offset, kv_xmm_reg_t *data) {
  // Reported before the alignment test, so the framework also sees a read that ends in #GP.
  tesk::kavro_before_read_methods_dqword(&kv_cpu, s, offset);
  _read_virtual_dqword_aligned_32(s, offset, data);
}
void kv_cpu_c::_write_virtual_dqword_32(unsigned s, uint32_t offset, const kv_xmm_reg_t *data) {
  kv_access::write32<kv_xmm_reg_t>(s, offset, *data, "write_virtual_dqword_32");
}
void kv_cpu_c::write_virtual_dqword_32(unsigned s, uint32_t offset, const kv_xmm_reg_t *data) {
  kv_access::write32<kv_xmm_reg_t>(s, offset, *data, "write_virtual_dqword_32");
  tesk::kavro_after_write_methods(&kv_cpu, s, offset, 16);
}
void kv_cpu_c::_write_virtual_dqword_aligned_32(unsigned s, uint32_t offset,
                                                const kv_xmm_reg_t *data) {
  aligned16_32(s, offset, "write_virtual_dqword_aligned_32");
  kv_access::write32<kv_xmm_reg_t>(s, offset, *data, "write_virtual_dqword_aligned_32");
}
void kv_cpu_c::write_virtual_dqword_aligned_32(unsigned s, uint32_t offset,
                                               const kv_xmm_reg_t *data) {
  // The worker raises any alignment or segment fault before the framework call below is reached.
  _write_virtual_dqword_aligned_32(s, offset, data);
  tesk::kavro_after_write_methods(&kv_cpu, s, offset, 16);
}

// ------------------------------------------------------------ new stack

namespace {

// A push onto the stack of a privilege change, at privilege curr_pl. Its
// faults are #SS with the new selector unless its RPL is the CPL.
template <typename T>
inline void new_stack32(kv_segment_reg_t *seg, uint32_t offset, unsigned curr_pl, T v,
                        const char *name) {
  const unsigned len = sizeof(T);
  // For selector 0x0011 (RPL 1) at CPL 3 the code is 0x0010, the selector without its RPL bits.
  // This relies on get_cpl() still giving the privilege that the comparison is meant for when the
  // push is made.
  uint16_t error_code =
      seg->selector.rpl != kv_cpu_c::get_cpl() ? (uint16_t)(seg->selector.value & 0xfffc) : 0;
  // limit_violation is not used, as it takes a register index and pushes error code 0. A first
  // push without the cached right goes through write_virtual_checks, which may set it in this same
  // segment, so the next push takes the short test.
  if (seg->cache.valid & SegAccessWOK) {
    if (offset > seg->cache.u.segment.limit_scaled - (len - 1)) {
      kv_cpu.error("%s(): segment limit violation", name);
      kv_cpu_c::exception(KV_SS_EXCEPTION, error_code);
    }
  } else if (!kv_cpu_c::write_virtual_checks(seg, offset, len)) {
    kv_cpu_c::exception(KV_SS_EXCEPTION, error_code);
  }
  // The sum wraps at 4 GiB: base 0xfffff000 plus offset 0x2000 gives 0x1000.
  uint32_t laddr = (uint32_t)(seg->cache.u.segment.base + offset);
  // Built from curr_pl rather than write_refuse(), which follows kv_cpu.user_pl and not the
  // privilege this push is made at.
  uint32_t refuse = KV_TLB_REFUSE_WRITE | (curr_pl == 3 ? KV_TLB_REFUSE_USER : 0);
  if (KV_LIKELY(kv_access::write_hit(laddr, len, refuse, kv_cpu.alignment_check_mask, &v))) return;
  // Below privilege 3's rights, that is for curr_pl 0 to 2, a misaligned push may miss the probe
  // above but is still carried out here without #AC.
  kv_access::write_slow32(laddr, len, curr_pl, curr_pl == 3, name, &v);
}

}  // namespace

#define KV_DEFINE_NEW_STACK32(size, type, len)                                               \
  void kv_cpu_c::_write_new_stack_##size##_32(kv_segment_reg_t *seg, uint32_t offset,        \
                                              unsigned curr_pl, type v) {                    \
    new_stack32<type>(seg, offset, curr_pl, v, "write_new_stack_" #size "_32");              \
  }                                                                                          \
  void kv_cpu_c::write_new_stack_##size##_32(kv_segment_reg_t *seg, uint32_t offset,         \
                                             unsigned curr_pl, type v) {                     \
    new_stack32<type>(seg, offset, curr_pl, v, "write_new_stack_" #size "_32");              \
    tesk::kavro_after_write_methods_new_stack(&kv_cpu, seg, offset, len);                    \
  }
KV_DEFINE_NEW_STACK32(word, uint16_t, 2)
KV_DEFINE_NEW_STACK32(dword, uint32_t, 4)
KV_DEFINE_NEW_STACK32(qword, uint64_t, 8)
#undef KV_DEFINE_NEW_STACK32
