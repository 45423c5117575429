// Operand access shared by the integer handlers: register reads and writes by
// width (with the byte-register rule and the zero-extension of 32-bit
// results), guest-memory accesses by width with the accessor chosen by
// processor mode, lazy-flag recording by width, and the address-size mask.
//
// One width trait per operand size lets a handler body be written once and
// instantiated for 8, 16, 32 and 64 bits (arith.cc, logical.cc, data_xfer.cc).
#ifndef KV_CPU_OPERANDS_H
#define KV_CPU_OPERANDS_H

#include <cstdint>
#include <cstring>

#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/lazy_flags.h"

// Masks by metaInfo1 bits 0-1: 16-bit, 32-bit, 64-bit addressing.
extern const uint64_t kv_asize_mask[4];

namespace kv_ops {

// The width traits' memory operations are the handlers' common case: always
// inlined, so that a handler's fast path calls nothing.
#define KV_OPS_INLINE inline __attribute__((always_inline))

inline bool long64() { return kv_cpu.cpu_mode == KV_MODE_LONG_64; }

// A 64-bit-mode access of any width by the caller's choice (stack,
// near CALL and RET, the 64-bit forms of 32-bit moves): the accessors'
// common case inline, else the public accessor, which does the whole access
// with its checks and its framework call.
inline uint8_t read64_public(unsigned s, uint64_t off, uint8_t *) {
  return kv_cpu_c::read_virtual_byte_64(s, off);
}
inline uint16_t read64_public(unsigned s, uint64_t off, uint16_t *) {
  return kv_cpu_c::read_virtual_word_64(s, off);
}
inline uint32_t read64_public(unsigned s, uint64_t off, uint32_t *) {
  return kv_cpu_c::read_virtual_dword_64(s, off);
}
inline uint64_t read64_public(unsigned s, uint64_t off, uint64_t *) {
  return kv_cpu_c::read_virtual_qword_64(s, off);
}
inline void write64_public(unsigned s, uint64_t off, uint8_t v) {
  kv_cpu_c::write_virtual_byte_64(s, off, v);
}
inline void write64_public(unsigned s, uint64_t off, uint16_t v) {
  kv_cpu_c::write_virtual_word_64(s, off, v);
}
inline void write64_public(unsigned s, uint64_t off, uint32_t v) {
  kv_cpu_c::write_virtual_dword_64(s, off, v);
}
inline void write64_public(unsigned s, uint64_t off, uint64_t v) {
  kv_cpu_c::write_virtual_qword_64(s, off, v);
}

template <typename T>
inline T read64(unsigned s, uint64_t off) {
  T v;
  if (KV_LIKELY(kv_access::read64_fast<T>(s, off, KV_READ, &v))) return v;
  return read64_public(s, off, (T *)nullptr);
}

template <typename T>
inline void write64(unsigned s, uint64_t off, T v) {
  if (KV_LIKELY(kv_access::write64_fast<T>(s, off, v))) return;
  write64_public(s, off, v);
}

// Memory accesses at one width outside the 64-bit operand size: the _64
// accessors in 64-bit mode, else the _32 ones with the offset truncated.
// The *_fast forms are the accessors' common case inline (kv_access::*_fast),
// false when it does not apply; read, read_rmw and write try it and then
// take the public accessor, which does the whole access. write_rmw_fast
// follows a read_rmw_fast that succeeded: the host address is known and no
// memory listener waits.
#define KV_WIDTH_MEMORY(T, acc)                                                      \
  static KV_OPS_INLINE bool read_fast(unsigned s, uint64_t off, T *v) {              \
    return long64() ? kv_access::read64_fast<T>(s, off, KV_READ, v)                  \
                    : kv_access::read32_fast<T>(s, (uint32_t)off, KV_READ, v);       \
  }                                                                                  \
  static KV_OPS_INLINE bool read_rmw_fast(unsigned s, uint64_t off, T *v) {          \
    return long64() ? kv_access::read64_fast<T>(s, off, KV_RW, v)                    \
                    : kv_access::read32_fast<T>(s, (uint32_t)off, KV_RW, v);         \
  }                                                                                  \
  static KV_OPS_INLINE bool write_fast(unsigned s, uint64_t off, T v) {              \
    return long64() ? kv_access::write64_fast<T>(s, off, v)                          \
                    : kv_access::write32_fast<T>(s, (uint32_t)off, v);               \
  }                                                                                  \
  static KV_OPS_INLINE T read(unsigned s, uint64_t off) {                            \
    T v;                                                                             \
    if (KV_LIKELY(read_fast(s, off, &v))) return v;                                  \
    return long64() ? kv_cpu_c::read_virtual_##acc##_64(s, off)                      \
                    : kv_cpu_c::read_virtual_##acc##_32(s, (uint32_t)off);           \
  }                                                                                  \
  static KV_OPS_INLINE T read_rmw(unsigned s, uint64_t off) {                        \
    T v;                                                                             \
    if (KV_LIKELY(read_rmw_fast(s, off, &v))) return v;                              \
    return long64() ? kv_cpu_c::read_RMW_virtual_##acc##_64(s, off)                  \
                    : kv_cpu_c::read_RMW_virtual_##acc##_32(s, (uint32_t)off);       \
  }                                                                                  \
  static KV_OPS_INLINE void write(unsigned s, uint64_t off, T v) {                   \
    if (KV_LIKELY(write_fast(s, off, v))) return;                                    \
    if (long64())                                                                    \
      kv_cpu_c::write_virtual_##acc##_64(s, off, v);                                 \
    else                                                                             \
      kv_cpu_c::write_virtual_##acc##_32(s, (uint32_t)off, v);                       \
  }                                                                                  \
  static KV_OPS_INLINE void write_rmw(T v) { kv_cpu_c::write_RMW_virtual_##acc(v); } \
  static KV_OPS_INLINE void write_rmw_fast(T v) { memcpy((void *)kv_cpu.address_xlation.pages, &v, sizeof(T)); }

// Operation codes and flag records of one width.
#define KV_WIDTH_FLAGS(N)                                                                  \
  typedef uint##N##_t T;                                                                   \
  typedef int##N##_t S;                                                                    \
  static const unsigned bits = N;                                                          \
  static const uint32_t lf_add = KV_LF_INSTR_ADD##N, lf_sub = KV_LF_INSTR_SUB##N,          \
                        lf_inc = KV_LF_INSTR_INC##N, lf_dec = KV_LF_INSTR_DEC##N,          \
                        lf_neg = KV_LF_INSTR_NEG##N, lf_logic = KV_LF_INSTR_LOGIC##N;      \
  static void flags(T op1, T op2, T res, uint32_t ins) {                                   \
    SET_FLAGS_OSZAPC_SIZE(N, op1, op2, res, ins);                                          \
  }                                                                                        \
  static void flags_result(T res, uint32_t ins) { SET_FLAGS_OSZAPC_RESULT_SIZE(N, res, ins); } \
  static void flags_incdec(T res, uint32_t ins) { SET_FLAGS_OSZAP_RESULT_SIZE(N, res, ins); }                         \
  static void flags_incdec_kept(T res, uint32_t ins) { SET_FLAGS_OSZAP_KEPT_SIZE(N, res, ins); }

struct w8 {
  KV_WIDTH_FLAGS(8)
  KV_WIDTH_MEMORY(uint8_t, byte)
  // The byte-register rule; the loaders' temporary register is a low byte.
  static T get(const kvInstruction_c *i, unsigned r) {
    return kv_cpu_c::read_8bit_regx(r, i->extend8bitL());
  }
  static void set(const kvInstruction_c *i, unsigned r, T v) {
    kv_cpu_c::write_8bit_regx(r, i->extend8bitL(), v);
  }
  static T imm(const kvInstruction_c *i) { return i->Ib(); }
};

struct w16 {
  KV_WIDTH_FLAGS(16)
  KV_WIDTH_MEMORY(uint16_t, word)
  static T get(const kvInstruction_c *, unsigned r) { return kv_cpu_c::get_reg16(r); }
  static void set(const kvInstruction_c *, unsigned r, T v) { kv_cpu_c::set_reg16(r, v); }
  static T imm(const kvInstruction_c *i) { return i->Iw(); }
};

struct w32 {
  KV_WIDTH_FLAGS(32)
  KV_WIDTH_MEMORY(uint32_t, dword)
  static T get(const kvInstruction_c *, unsigned r) { return kv_cpu_c::get_reg32(r); }
  // Zero-extends: a named 32-bit destination loses its upper half.
  static void set(const kvInstruction_c *, unsigned r, T v) { kv_cpu_c::set_reg32(r, v); }
  static T imm(const kvInstruction_c *i) { return i->Id(); }
};

// 64-bit operands exist only in 64-bit mode: always the _64 accessors.
struct w64 {
  KV_WIDTH_FLAGS(64)
  static T get(const kvInstruction_c *, unsigned r) { return kv_cpu_c::get_reg64(r); }
  static void set(const kvInstruction_c *, unsigned r, T v) { kv_cpu_c::set_reg64(r, v); }
  // Id() sign-extended to 64 bits.
  static T imm(const kvInstruction_c *i) { return (uint64_t)(int64_t)(int32_t)i->Id(); }
  static KV_OPS_INLINE bool read_fast(unsigned s, uint64_t off, T *v) {
    return kv_access::read64_fast<T>(s, off, KV_READ, v);
  }
  static KV_OPS_INLINE bool read_rmw_fast(unsigned s, uint64_t off, T *v) {
    return kv_access::read64_fast<T>(s, off, KV_RW, v);
  }
  static KV_OPS_INLINE bool write_fast(unsigned s, uint64_t off, T v) {
    return kv_access::write64_fast<T>(s, off, v);
  }
  static KV_OPS_INLINE T read(unsigned s, uint64_t off) { return read64<T>(s, off); }
  static KV_OPS_INLINE T read_rmw(unsigned s, uint64_t off) {
    T v;
    if (KV_LIKELY(read_rmw_fast(s, off, &v))) return v;
    return kv_cpu_c::read_RMW_virtual_qword_64(s, off);
  }
  static KV_OPS_INLINE void write(unsigned s, uint64_t off, T v) { write64<T>(s, off, v); }
  static void write_rmw(T v) { kv_cpu_c::write_RMW_virtual_qword(v); }
  static KV_OPS_INLINE void write_rmw_fast(T v) { memcpy((void *)kv_cpu.address_xlation.pages, &v, sizeof(T)); }
};

#undef KV_WIDTH_MEMORY
#undef KV_WIDTH_FLAGS

// The address forms the decoder binds a memory-form handler to, so that the
// handler computes its offset without asking which resolver the decoder
// chose (kv_form_handler). Base plus displacement covers absolute operands
// (no base) and, in 64-bit code, RIP-relative ones (RIP being register 17,
// the next instruction's address); 16-bit addressing is one form, its
// missing base or index reading 0. The sums are the resolvers' own
// (decoder_resolve.cc). The 64-bit forms have twins for the segments below
// FS, whose base 64-bit mode ignores: the decoder binds those by the
// instruction's segment, which no later step changes.
enum kv_mem_form_t {
  KV_FORM_BASE32,
  KV_FORM_INDEX32,
  KV_FORM_BASE64,
  KV_FORM_INDEX64,
  KV_FORM_16,
  KV_FORM_BASE64_FLAT,
  KV_FORM_INDEX64_FLAT,
  KV_MEM_FORMS
};

template <unsigned Form>
inline uint64_t form_offset(const kvInstruction_c *i) {
  const kv_gen_reg_t *r = kv_cpu.gen_reg;
  switch (Form) {
    case KV_FORM_BASE32:
      return (uint32_t)(r[i->sibBase()].dword.erx + i->displ32u());
    case KV_FORM_INDEX32:
      return (uint32_t)(r[i->sibBase()].dword.erx + (r[i->sibIndex()].dword.erx << i->sibScale()) +
                        i->displ32u());
    case KV_FORM_BASE64:
    case KV_FORM_BASE64_FLAT:
      return r[i->sibBase()].rrx + (uint64_t)(int64_t)(int32_t)i->displ32u();
    case KV_FORM_16:
      return (uint16_t)(r[i->sibBase()].word.rx + r[i->sibIndex()].word.rx + i->displ16u());
    default:
      return r[i->sibBase()].rrx + (r[i->sibIndex()].rrx << i->sibScale()) +
             (uint64_t)(int64_t)(int32_t)i->displ32u();
  }
}

// A memory-form body F(i, offset) bound to one address form. The 64-bit
// forms exist only in 64-bit code, and decoded traces are kept by fetch
// mode: their bodies drop the accessors' legacy half. The flat twins tell
// the compiler that the segment is below FS, so that their bodies add no
// segment base.
template <void (*F)(kvInstruction_c *, uint64_t), unsigned Form>
void at_form(kvInstruction_c *i) {
  if (Form == KV_FORM_BASE64 || Form == KV_FORM_INDEX64 || Form == KV_FORM_BASE64_FLAT ||
      Form == KV_FORM_INDEX64_FLAT) {
    if (!long64()) __builtin_unreachable();
  }
  if (Form == KV_FORM_BASE64_FLAT || Form == KV_FORM_INDEX64_FLAT) {
    if (i->seg() >= KV_SEG_REG_FS) __builtin_unreachable();
  }
  F(i, form_offset<Form>(i));
}

// A generic handler and its twins by address form, for kv_form_handler.
struct kv_form_handlers_t {
  KvExecutePtr_tR generic;
  KvExecutePtr_tR form[KV_MEM_FORMS];
};
#define KV_FORM_HANDLERS(generic, ...)                                              \
  {                                                                                 \
    &kv_cpu_c::generic, {                                                           \
      &kv_ops::at_form<__VA_ARGS__, kv_ops::KV_FORM_BASE32>,                        \
          &kv_ops::at_form<__VA_ARGS__, kv_ops::KV_FORM_INDEX32>,                   \
          &kv_ops::at_form<__VA_ARGS__, kv_ops::KV_FORM_BASE64>,                    \
          &kv_ops::at_form<__VA_ARGS__, kv_ops::KV_FORM_INDEX64>,                   \
          &kv_ops::at_form<__VA_ARGS__, kv_ops::KV_FORM_16>,                        \
          &kv_ops::at_form<__VA_ARGS__, kv_ops::KV_FORM_BASE64_FLAT>,               \
          &kv_ops::at_form<__VA_ARGS__, kv_ops::KV_FORM_INDEX64_FLAT>               \
    }                                                                               \
  }

// The rows of data_xfer.cc (moves, extending moves, LEA) and of
// operand_support.cc (the generic loaders).
extern const kv_form_handlers_t data_xfer_forms[];
extern const unsigned data_xfer_form_count;
extern const kv_form_handlers_t loader_forms[];
extern const unsigned loader_form_count;

// The generic handlers' offset: the forms above computed inline, tried in
// order of frequency; false for any other (16-bit) form.
inline bool base_offset(const kvInstruction_c *i, uint64_t *off) {
  const KvResolvePtr_tR r = i->ResolveModrm;
  if (KV_LIKELY(r == &kv_cpu_c::KvResolve32Base)) {
    *off = form_offset<KV_FORM_BASE32>(i);
    return true;
  }
  if (r == &kv_cpu_c::KvResolve64Base) {
    *off = form_offset<KV_FORM_BASE64>(i);
    return true;
  }
  if (r == &kv_cpu_c::KvResolve64BaseIndex) {
    *off = form_offset<KV_FORM_INDEX64>(i);
    return true;
  }
  if (r == &kv_cpu_c::KvResolve32BaseIndex) {
    *off = form_offset<KV_FORM_INDEX32>(i);
    return true;
  }
  return false;
}

inline uint64_t resolve(kvInstruction_c *i) {
  uint64_t off;
  if (KV_LIKELY(base_offset(i, &off))) return off;
  return i->ResolveModrm(i);
}

// A memory-form body F(i, offset) run at its operand's offset. The forms
// above are computed inline; any other form takes its resolver in an
// out-of-line twin, entered by a tail call, so that the common path keeps
// no register across a call.
template <void (*F)(kvInstruction_c *, uint64_t)>
__attribute__((noinline)) void at_resolved(kvInstruction_c *i) {
  F(i, i->ResolveModrm(i));
}

template <void (*F)(kvInstruction_c *, uint64_t)>
inline void at_offset(kvInstruction_c *i) {
  uint64_t off;
  if (KV_UNLIKELY(!base_offset(i, &off))) return at_resolved<F>(i);
  F(i, off);
}

// The accumulator at each width (AL, AX, EAX, RAX).
template <class W>
inline typename W::T acc(const kvInstruction_c *i) {
  return W::get(i, KV_64BIT_REG_RAX);
}

}  // namespace kv_ops

#endif
