// The guest-data accessors of 64-bit mode: 64-bit offsets, no segment test
// (only FS and GS add a base), canonical tests on the slow path. Each worker
// (leading underscore) does the access; its public twin adds the framework
// call, before a read and after a write.
#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/access.h"

// Generates the byte, word, dword and qword accessors by macro, and spells out the 16-byte ones
// and the pushes onto a new stack. A public scalar access first tries an inlined fast form and,
// when that declines, goes to an out-of-line helper that pairs the framework call with the worker.
// The plain workers turn segment and offset into a linear address with get_laddr64 and hand it to
// kv_access. The aligned and new-stack forms probe the TLB themselves and enter the slow path on a
// miss. The new-stack forms are given a linear address, so they add no segment base.
#define KV_NAME64(op, size) #op "_virtual_" #size "_64"

// v is unset until a fast form succeeds, so it is returned only on success; otherwise the helper
// repeats the access from the start with the original segment and offset. The RMW forms pass KV_RW
// where the plain reads pass KV_READ, so write permission is demanded at the read, before the
// caller has computed a result to store.
#define KV_DEFINE_ACCESS64(size, type, len)                                                 \
  type kv_cpu_c::_read_virtual_##size##_64(unsigned s, uint64_t offset) {                   \
    return kv_access::read_linear64<type>(s, get_laddr64(s, offset), KV_READ,               \
                                          KV_NAME64(read, size));                           \
  }                                                                                         \
  type kv_cpu_c::read_virtual_##size##_64(unsigned s, uint64_t offset) {                    \
    type v;                                                                                 \
    if (KV_LIKELY((kv_access::read64_fast<type, true>(s, offset, KV_READ, &v)))) return v;  \
    return read_##size##_64_full(s, offset);                                                \
  }                                                                                         \
  type kv_cpu_c::_read_RMW_virtual_##size##_64(unsigned s, uint64_t offset) {               \
    return kv_access::read_linear64<type>(s, get_laddr64(s, offset), KV_RW,                 \
                                          KV_NAME64(read_RMW, size));                       \
  }                                                                                         \
  type kv_cpu_c::read_RMW_virtual_##size##_64(unsigned s, uint64_t offset) {                \
    type v;                                                                                 \
    if (KV_LIKELY((kv_access::read64_fast<type, true>(s, offset, KV_RW, &v)))) return v;    \
    return read_rmw_##size##_64_full(s, offset);                                            \
  }                                                                                         \
  void kv_cpu_c::_write_virtual_##size##_64(unsigned s, uint64_t offset, type v) {          \
    kv_access::write_linear64<type>(s, get_laddr64(s, offset), v, KV_NAME64(write, size));  \
  }                                                                                         \
  void kv_cpu_c::write_virtual_##size##_64(unsigned s, uint64_t offset, type v) {           \
    if (KV_LIKELY((kv_access::write64_fast<type, true>(s, offset, v)))) return;             \
    write_##size##_64_full(s, offset, v);                                                   \
  }
// The public accessors' full paths, out of line so that their common case
// (kv_access::*_fast) needs no stack frame.
#define KV_DEFINE_FULL64(size, type, len)                                                   \
  namespace {                                                                               \
  __attribute__((noinline)) type read_##size##_64_full(unsigned s, uint64_t offset) {       \
    tesk::kavro_before_read_methods(&kv_cpu, s, offset, len);                               \
    return kv_cpu_c::_read_virtual_##size##_64(s, offset);                                  \
  }                                                                                         \
  __attribute__((noinline)) type read_rmw_##size##_64_full(unsigned s, uint64_t offset) {   \
    tesk::kavro_before_read_methods_RMW(&kv_cpu, s, offset, len);                           \
    return kv_cpu_c::_read_RMW_virtual_##size##_64(s, offset);                              \
  }                                                                                         \
  __attribute__((noinline)) void write_##size##_64_full(unsigned s, uint64_t offset, type v) { \
    kv_cpu_c::_write_virtual_##size##_64(s, offset, v);                                     \
    tesk::kavro_after_write_methods(&kv_cpu, s, offset, len);                               \
  }                                                                                         \
  }
// These expansions must stand before those of KV_DEFINE_ACCESS64: the public accessors call the
// helpers by name, and a free function has to be declared before its use. The helpers may call the
// workers ahead of their definitions because those are members of kv_cpu_c.
KV_DEFINE_FULL64(byte, uint8_t, 1)
KV_DEFINE_FULL64(word, uint16_t, 2)
KV_DEFINE_FULL64(dword, uint32_t, 4)
KV_DEFINE_FULL64(qword, uint64_t, 8)
#undef KV_DEFINE_FULL64

KV_DEFINE_ACCESS64(byte, uint8_t, 1)
KV_DEFINE_ACCESS64(word, uint16_t, 2)
KV_DEFINE_ACCESS64(dword, uint32_t, 4)
KV_DEFINE_ACCESS64(qword, uint64_t, 8)
#undef KV_DEFINE_ACCESS64

// ------------------------------------------------------------ 16 bytes

void kv_cpu_c::_read_virtual_dqword_64(unsigned s, uint64_t offset, kv_xmm_reg_t *data) {
  *data = kv_access::read_linear64<kv_xmm_reg_t>(s, get_laddr64(s, offset), KV_READ,
                                                 "read_virtual_dqword_64");
}
// Unlike the scalar accessors, this one makes no fast attempt of its own: the framework call is
// made on every access and the worker does the rest.
void kv_cpu_c::read_virtual_dqword_64(unsigned s, uint64_t offset, kv_xmm_reg_t *data) {
  tesk::kavro_before_read_methods_dqword(&kv_cpu, s, offset);
  _read_virtual_dqword_64(s, offset, data);
}
void kv_cpu_c::_write_virtual_dqword_64(unsigned s, uint64_t offset, const kv_xmm_reg_t *data) {
  kv_access::write_linear64<kv_xmm_reg_t>(s, get_laddr64(s, offset), *data,
                                          "write_virtual_dqword_64");
}
void kv_cpu_c::write_virtual_dqword_64(unsigned s, uint64_t offset, const kv_xmm_reg_t *data) {
  _write_virtual_dqword_64(s, offset, data);
  // Reached only once the worker has returned, so a write that leaves through a fault is not
  // reported. The length is in bytes, 16 for the whole register.
  tesk::kavro_after_write_methods(&kv_cpu, s, offset, 16);
}

// The aligned forms fold the alignment into the TLB compare, so a
// misaligned access always reaches the slow path's #GP test.
void kv_cpu_c::_read_virtual_dqword_aligned_64(unsigned s, uint64_t offset, kv_xmm_reg_t *data) {
  uint64_t laddr = get_laddr64(s, offset);
  // The 0xf keeps the low four address bits in the compare. A linear address of 0x1010 can hit,
  // while 0x1018 leaves 8 in those bits and misses even when its page is in the TLB.
  if (KV_LIKELY(kv_access::read_hit(laddr, 16, KV_READ, 0xf, data))) return;
  // Linear address and privilege level are passed on, so the slow path need not compute the
  // address again. The last flag, true here and false in new_stack64, asks for the alignment test.
  kv_access::read_slow64(s, laddr, 16, get_cpl(), KV_READ, false, true,
                         "read_virtual_dqword_aligned_64", data);
}
void kv_cpu_c::read_virtual_dqword_aligned_64(unsigned s, uint64_t offset, kv_xmm_reg_t *data) {
  tesk::kavro_before_read_methods_dqword(&kv_cpu, s, offset);
  _read_virtual_dqword_aligned_64(s, offset, data);
}
void kv_cpu_c::_write_virtual_dqword_aligned_64(unsigned s, uint64_t offset,
                                                const kv_xmm_reg_t *data) {
  uint64_t laddr = get_laddr64(s, offset);
  if (KV_LIKELY(kv_access::write_hit(laddr, 16, kv_access::write_refuse(), 0xf, data))) return;
  // The cast drops the const of data, because the slow path takes a plain void pointer for the
  // bytes to store.
  kv_access::write_slow64(s, laddr, 16, get_cpl(), false, true, "write_virtual_dqword_aligned_64",
                          (void *)data);
}
void kv_cpu_c::write_virtual_dqword_aligned_64(unsigned s, uint64_t offset,
                                               const kv_xmm_reg_t *data) {
  _write_virtual_dqword_aligned_64(s, offset, data);
  tesk::kavro_after_write_methods(&kv_cpu, s, offset, 16);
}

// ------------------------------------------------------------ new stack

namespace {

// A push onto the stack of a privilege change at linear address laddr; a
// non-canonical address is #SS(0).
template <typename T>
inline void new_stack64(uint64_t laddr, unsigned curr_pl, T v, const char *name) {
  const unsigned len = sizeof(T);
  // The privilege level comes from the caller and not from get_cpl(), since the push belongs to
  // the level being entered. Writes need the write permission at any level; level 3 must also be
  // refused on pages closed to user code.
  uint32_t refuse = KV_TLB_REFUSE_WRITE | (curr_pl == 3 ? KV_TLB_REFUSE_USER : 0);
  // The alignment mask is the processor's current one and not a fixed 0xf, so misaligned pushes
  // miss here only while that mask has bits set. v is a by-value copy, so its address stays good
  // for both calls.
  if (KV_LIKELY(kv_access::write_hit(laddr, len, refuse, kv_cpu.alignment_check_mask, &v))) return;
  kv_access::write_slow64(KV_SEG_REG_SS, laddr, len, curr_pl, curr_pl == 3, false, name, &v);
}

}  // namespace

// Worker and public form both go straight to new_stack64 and share one name string. The framework
// call takes the linear address alone, as there is no segment and offset pair to report.
#define KV_DEFINE_NEW_STACK64(size, type, len)                                               \
  void kv_cpu_c::_write_new_stack_##size##_64(uint64_t laddr, unsigned curr_pl, type v) {    \
    new_stack64<type>(laddr, curr_pl, v, "write_new_stack_" #size "_64");                    \
  }                                                                                          \
  void kv_cpu_c::write_new_stack_##size##_64(uint64_t laddr, unsigned curr_pl, type v) {     \
    new_stack64<type>(laddr, curr_pl, v, "write_new_stack_" #size "_64");                    \
    tesk::kavro_after_write_methods_new_stack_64(&kv_cpu, laddr, len);                       \
  }
KV_DEFINE_NEW_STACK64(word, uint16_t, 2)
KV_DEFINE_NEW_STACK64(dword, uint32_t, 4)
KV_DEFINE_NEW_STACK64(qword, uint64_t, 8)
#undef KV_DEFINE_NEW_STACK64
