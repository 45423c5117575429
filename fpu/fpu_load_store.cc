// x87 pushes and stores: registers, reals, integers and packed BCD.
//
// Loads read the whole operand before recording the instruction, so a
// faulting read changes nothing. Converting stores record first and write
// last, with the status word of before the instruction put back around the
// write: a faulting write undoes the conversion's flags and C1.
#include "fpu/fpu.h"
#include "fpu/softfloat-fast.h"

#include <type_traits>

using namespace kv_fpu;

namespace {

struct bcd80_t {
  uint64_t lo;  // digits 0-15
  uint16_t hi;  // digits 16-17 and the sign
};
const bcd80_t kBcdIndefinite = {0xC000000000000000ull, 0xFFFF};

// The frame of a memory push after the read: record, clear C1, the full
// check, then the value. Returns false when the stack overflowed.
bool push_frame(kvInstruction_c *i) {
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  if (!f.IS_TAG_EMPTY(7)) {
    kv_cpu_c::FPU_stack_overflow(i);
    return false;
  }
  return true;
}

void push_value(const floatx80 &v) {
  fpu().FPU_push();
  fpu().FPU_save_regi(v, 0);
}

// Reals convert exactly; a signalling NaN is invalid and an unmasked
// invalid stops the push, while an unmasked denormal alone does not.
template <class Conv>
void push_converted(kvInstruction_c *i, Conv convert) {
  if (!push_frame(i)) return;
  float_status_t status = FPU_pre_exception_handling(fpu().cwd);
  const floatx80 v = convert(status);
  if (kv_fpu::exception_flags(i, status.float_exception_flags, 0) & FPU_SW_Invalid) return;
  push_value(v);
}

// No common case of its own: every value takes the conversion.
struct no_fast_t {
  template <class T>
  bool operator()(floatx80, uint16_t, int &, T *) const {
    return false;
  }
};

// The common order of a converting store. fast converts the common case
// (kv_sf_fast) or returns false, convert returns the value with the status
// record's flags; write stores it.
template <class T, class Conv, class Write, class Fast>
__attribute__((noinline)) void store_frame(kvInstruction_c *i, bool pop, T masked_default, Conv convert, Write write,
                                           Fast fast) {
  kv_fpu::prepare(1);
  const uint64_t a = resolve(i);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  const uint16_t sw_before = f.swd;
  f.clear_C1();
  T value = masked_default;
  if (!f.IS_TAG_EMPTY(0)) {
    const floatx80 x = f.FPU_read_regi(0);
    int flags = 0;
    if (!fast(x, f.cwd, flags, &value)) {
      float_status_t status = FPU_pre_exception_handling(f.cwd);
      value = convert(x, status);
      flags = status.float_exception_flags;
    }
    if (kv_fpu::exception_flags(i, (unsigned)flags, 1)) return;
  } else {
    kv_fpu::exception_flags(i, FPU_EX_Stack_Underflow, 0);
    if (!f.is_IA_masked()) return;
  }
  const uint16_t sw_after = f.swd;
  f.swd = sw_before;
  write(i->seg(), a, value);
  f.swd = sw_after;
  if (pop) f.FPU_pop();
}

// The P forms of FST and FIST are /3 (nnn() carries REX.R above the
// field, which x87 ignores); FISTP m64, FISTTP and FBSTP always pop.
template <bool ALWAYS_POPS>
inline bool store_pops(kvInstruction_c *i) {
  return ALWAYS_POPS || (i->nnn() & 7) == 3;
}

// The common case, decided before anything changes: no frame check to
// make, ST(0) in use, converted by fast with no unmasked flag, and the write
// in the accessors' common case, which can neither fault nor be seen; the
// status word and the pop follow it. Anything else runs the whole frame.
// The instruction is recorded as soon as nothing can come before the
// record (the whole frame records the same values first), and what the
// end needs (the status word, the pop, TOP) is read there, so that the
// conversion and the write keep fewer registers. FNINIT: the caller has
// seen the control word FNINIT sets (fninit_control), which the conversion
// then takes as a constant.
template <bool FNINIT, class T, bool ALWAYS_POPS, class Conv, class Write, class Fast>
KV_SF_FAST void store_body(kvInstruction_c *i, T masked_default, Conv convert, Write write, Fast fast) {
  i387_t &f = fpu();
  record_register(i);
  kv_fpu::reload_after();
  const uint64_t p0 = f.tos & 7u;
  const uint16_t cw = FNINIT ? (uint16_t)0x037F : f.cwd;
  T value;
  uint64_t a;
  int flags = 0;
  if (KV_LIKELY(!is_empty(f.twd, p0)) && fast(phys_reg(p0), cw, flags, &value) &&
      (FNINIT || masked_status(f.swd, cw, flags) >= 0) && offset_quiet(i, &a)) {
    kv_cpu.address_xlation.rm_addr = a;
    f.fds = kv_cpu.sregs[i->seg()].selector.value;
    f.fdp = a;
    if (KV_UNLIKELY(!write_quiet<T>(i->seg(), a, value)))
      return store_frame(i, store_pops<ALWAYS_POPS>(i), masked_default, convert, write, fast);
    kv_fpu::reload_after();
    if (FNINIT)
      set_all_masked_status(flags);
    else
      set_status_paired((uint16_t)masked_status(f.swd, f.cwd, flags));
    if (store_pops<ALWAYS_POPS>(i)) {
      const uint64_t top = f.tos & 7u;
      f.twd = (uint16_t)(f.twd | kTagField[top]);
      f.tos = (uint8_t)((top + 1) & 7);
    }
    return;
  }
  store_frame(i, store_pops<ALWAYS_POPS>(i), masked_default, convert, write, fast);
}

// Any other control word takes the same shortcut out of line.
template <class T, bool ALWAYS_POPS, class Conv, class Write, class Fast>
__attribute__((noinline)) void store_any_control(kvInstruction_c *i, T masked_default, Conv convert, Write write,
                                                 Fast fast) {
  store_body<false, T, ALWAYS_POPS>(i, masked_default, convert, write, fast);
}

template <class T, bool ALWAYS_POPS, class Conv, class Write, class Fast = no_fast_t>
inline void store_converted(kvInstruction_c *i, T masked_default, Conv convert, Write write, Fast fast = Fast()) {
  if (std::is_same<Fast, no_fast_t>::value || KV_UNLIKELY(!kv_fpu::cr0_quiet()))
    return store_frame(i, store_pops<ALWAYS_POPS>(i), masked_default, convert, write, fast);
  if (KV_UNLIKELY(!fninit_control_quiet(control_status()))) {
    if (fpu().swd & FPU_SW_Summary)
      return store_frame(i, store_pops<ALWAYS_POPS>(i), masked_default, convert, write, fast);
    return store_any_control<T, ALWAYS_POPS>(i, masked_default, convert, write, fast);
  }
  store_body<true, T, ALWAYS_POPS>(i, masked_default, convert, write, fast);
}

bcd80_t to_bcd(floatx80 x, float_status_t &status) {
  const int64_t v = floatx80_to_int64(x, status);
  const int64_t kMax = 999999999999999999ll;
  uint64_t m;
  uint16_t sign = 0;
  if (x.exp & 0x8000) {
    if (v < -kMax) {
      status.float_exception_flags = float_flag_invalid;
      return kBcdIndefinite;
    }
    if (status.float_exception_flags & float_flag_invalid) return kBcdIndefinite;
    m = (uint64_t)-v;
    sign = 0x8000;
  } else {
    if (v > kMax) {
      status.float_exception_flags = float_flag_invalid;
      return kBcdIndefinite;
    }
    // A NaN converts to a negative v that passes the range test.
    if (status.float_exception_flags & float_flag_invalid) return kBcdIndefinite;
    m = (uint64_t)v;
  }
  bcd80_t r = {0, sign};
  for (unsigned k = 0; k < 16; k++) {
    r.lo |= (m % 10) << (4 * k);
    m /= 10;
  }
  r.hi |= (uint16_t)((m % 10) | ((m / 10) % 10) << 4);
  return r;
}

void write_word_op(unsigned s, uint64_t a, uint16_t v) { write_word(s, a, v); }
void write_dword_op(unsigned s, uint64_t a, uint32_t v) { write_dword(s, a, v); }
void write_qword_op(unsigned s, uint64_t a, uint64_t v) { write_qword(s, a, v); }

}  // namespace

// ------------------------------------------------------------ pushes
namespace {

__attribute__((noinline)) void fld_sti_frame(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  // The full check comes first: the source is not looked at.
  if (!f.IS_TAG_EMPTY(7)) {
    kv_cpu_c::FPU_stack_overflow(i);
    return;
  }
  const int src = (int)(i->rm() & 7);
  floatx80 v;
  if (f.IS_TAG_EMPTY(src)) {
    kv_fpu::exception_flags(i, FPU_EX_Stack_Underflow, 0);
    if (!f.is_IA_masked()) return;
    v = floatx80_default_nan;
  } else {
    v = f.FPU_read_regi(src);
  }
  push_value(v);
}

__attribute__((noinline)) void fst_sti_frame(kvInstruction_c *i, bool pop) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  const int dst = (int)(i->rm() & 7);
  if (f.IS_TAG_EMPTY(0)) {
    kv_cpu_c::FPU_stack_underflow(i, dst, pop);
    return;
  }
  f.FPU_save_regi(f.FPU_read_regi(0), dst);
  if (pop) f.FPU_pop();
}

}  // namespace

// The register moves' common case: no frame check to make, the source in
// use (and for FLD ST(7) free). Anything else runs the whole frame.
void kv_cpu_c::FLD_STi(kvInstruction_c *i) {
  i387_t &f = fpu();
  const uint64_t p0 = f.tos & 7u, p7 = (p0 - 1) & 7, ps = (p0 + i->rm()) & 7;
  const unsigned twd = f.twd;
  if (KV_UNLIKELY(!kv_fpu::quiet() || !is_empty(twd, p7) || is_empty(twd, ps))) return fld_sti_frame(i);
  record_register(i);
  clear_C1_paired();
  // Field by field: a 16-byte copy would read across the two narrower
  // stores that wrote the register.
  phys_reg(p7).fraction = phys_reg(ps).fraction;
  phys_reg(p7).exp = phys_reg(ps).exp;
  f.tos = (uint8_t)p7;
  f.twd = (uint16_t)(twd & ~kTagField[p7]);
}

namespace {

// A memory push's common case: no frame check to make, the read in the
// accessors' common case, ST(7) free and the value converted exactly
// (convert returns false otherwise). A check or an access outside the
// common case runs the whole frame (FRAME) from the start; after the read,
// REST, the frame's remainder, goes on from there.
template <class M, class T, bool (*CONVERT)(M, floatx80 *), void (*FRAME)(kvInstruction_c *),
          void (*REST)(kvInstruction_c *, M)>
KV_SF_FAST void memory_push(kvInstruction_c *i) {
  uint64_t a;
  T raw;
  if (KV_UNLIKELY(!kv_fpu::quiet() || !offset_quiet(i, &a) || !read_quiet<T>(i->seg(), a, &raw))) return FRAME(i);
  // The record and C1 first, so that they need no register: REST, after
  // the read, records the same values and clears C1 again.
  kv_cpu.address_xlation.rm_addr = a;
  record_memory(i, a);
  clear_C1_paired();
  const M m = (M)raw;
  i387_t &f = fpu();
  const uint64_t p7 = (f.tos - 1u) & 7;
  const unsigned twd = f.twd;
  floatx80 v;
  if (KV_UNLIKELY(!is_empty(twd, p7) || !CONVERT(m, &v))) return REST(i, m);
  f.tos = (uint8_t)p7;
  phys_reg(p7) = v;
  f.twd = (uint16_t)(twd & ~kTagField[p7]);
}

// A normal real converts exactly and without a flag: no record to build.
template <int W, class M>
__attribute__((noinline)) void fld_real_rest(kvInstruction_c *i, M m) {
  floatx80 v;
  if (kv_sf_fast::to_x80<W>(m, &v)) {
    if (push_frame(i)) push_value(v);
    return;
  }
  push_converted(i, [m](float_status_t &s) {
    return W == 32 ? float32_to_floatx80((float32)m, s) : float64_to_floatx80((float64)m, s);
  });
}

__attribute__((noinline)) void fild_rest(kvInstruction_c *i, int32_t m) {
  if (push_frame(i)) push_value(kv_sf_fast::x80_from_int32(m));
}

KV_SF_FAST bool fild_convert(int32_t m, floatx80 *v) {
  *v = kv_sf_fast::x80_from_int32(m);
  return true;
}
template <int W, class M>
KV_SF_FAST bool real_convert(M m, floatx80 *v) {
  return kv_sf_fast::to_x80<W>(m, v);
}

// The whole frames: checks, read, the rest.
__attribute__((noinline)) void fld_single_frame(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const uint64_t a = resolve(i);
  fld_real_rest<32, float32>(i, read_dword(i->seg(), a));
}
__attribute__((noinline)) void fld_double_frame(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const uint64_t a = resolve(i);
  fld_real_rest<64, float64>(i, read_qword(i->seg(), a));
}
__attribute__((noinline)) void fild_word_frame(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const uint64_t a = resolve(i);
  fild_rest(i, (int16_t)read_word(i->seg(), a));
}
__attribute__((noinline)) void fild_dword_frame(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const uint64_t a = resolve(i);
  fild_rest(i, (int32_t)read_dword(i->seg(), a));
}

}  // namespace

void kv_cpu_c::FLD_SINGLE_REAL(kvInstruction_c *i) {
  memory_push<float32, uint32_t, real_convert<32, float32>, fld_single_frame, fld_real_rest<32, float32>>(i);
}

void kv_cpu_c::FLD_DOUBLE_REAL(kvInstruction_c *i) {
  memory_push<float64, uint64_t, real_convert<64, float64>, fld_double_frame, fld_real_rest<64, float64>>(i);
}

void kv_cpu_c::FILD_WORD_INTEGER(kvInstruction_c *i) {
  memory_push<int32_t, int16_t, fild_convert, fild_word_frame, fild_rest>(i);
}

void kv_cpu_c::FILD_DWORD_INTEGER(kvInstruction_c *i) {
  memory_push<int32_t, int32_t, fild_convert, fild_dword_frame, fild_rest>(i);
}

void kv_cpu_c::FLD_EXTENDED_REAL(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const uint64_t a = resolve(i);
  floatx80 v;
  v.fraction = read_qword(i->seg(), a);
  v.exp = read_word(i->seg(), at(i, a, 8));
  // Any encoding loads as it is, without a flag.
  if (push_frame(i)) push_value(v);
}

void kv_cpu_c::FILD_QWORD_INTEGER(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const uint64_t a = resolve(i);
  const int64_t m = (int64_t)read_qword(i->seg(), a);
  if (push_frame(i)) push_value(int64_to_floatx80(m));
}

void kv_cpu_c::FBLD_PACKED_BCD(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const uint64_t a = resolve(i);
  const uint16_t hi = read_word(i->seg(), at(i, a, 8));
  const uint64_t lo = read_qword(i->seg(), a);
  // Nibbles 10-15 count with their value: no check, and the largest sum
  // stays below 2^63.
  int64_t value = 0, scale = 1;
  for (unsigned k = 0; k < 16; k++) {
    value += (int64_t)((lo >> (4 * k)) & 0xF) * scale;
    scale *= 10;
  }
  value += (int64_t)(hi & 0xF) * scale;
  value += (int64_t)((hi >> 4) & 0xF) * scale * 10;
  floatx80 v = int64_to_floatx80(value);
  v.exp = (uint16_t)(v.exp + (hi & 0x8000));  // all digits zero and the sign: -0
  if (push_frame(i)) push_value(v);
}

// ------------------------------------------------------------ stores
void kv_cpu_c::FST_STi(kvInstruction_c *i) {
  const bool pop = (i->nnn() & 1) || i->b1() == 0xDF;
  i387_t &f = fpu();
  const uint64_t p0 = f.tos & 7u, pd = (p0 + i->rm()) & 7;
  const unsigned twd = f.twd;
  if (KV_UNLIKELY(!kv_fpu::quiet() || is_empty(twd, p0))) return fst_sti_frame(i, pop);
  record_register(i);
  clear_C1_paired();
  phys_reg(pd).fraction = phys_reg(p0).fraction;
  phys_reg(pd).exp = phys_reg(p0).exp;
  if (pop) {
    f.twd = (uint16_t)((twd & ~kTagField[pd]) | kTagField[p0]);
    f.tos = (uint8_t)((p0 + 1) & 7);
  } else {
    f.twd = (uint16_t)(twd & ~kTagField[pd]);
  }
}

void kv_cpu_c::FST_SINGLE_REAL(kvInstruction_c *i) {
  store_converted<float32, false>(
      i, float32_default_nan,
      [](floatx80 x, float_status_t &s) { return floatx80_to_float32(x, s); }, write_dword_op,
      [](floatx80 x, uint16_t cw, int &flags, float32 *v) {
        uint64_t z;
        if (!kv_sf_fast::x80_to<32>(x, x87_rounding_mode(cw), flags, &z)) return false;
        *v = (float32)z;
        return true;
      });
}

void kv_cpu_c::FST_DOUBLE_REAL(kvInstruction_c *i) {
  store_converted<float64, false>(
      i, float64_default_nan,
      [](floatx80 x, float_status_t &s) { return floatx80_to_float64(x, s); }, write_qword_op,
      [](floatx80 x, uint16_t cw, int &flags, float64 *v) {
        if (KV_LIKELY((cw & FPU_CW_RC) == FPU_RC_RND))
          return kv_sf_fast::x80_to<64, float_round_nearest_even>(x, float_round_nearest_even, flags, v);
        return kv_sf_fast::x80_to<64>(x, x87_rounding_mode(cw), flags, v);
      });
}

void kv_cpu_c::FIST_WORD_INTEGER(kvInstruction_c *i) {
  store_converted<uint16_t, false>(
      i, (uint16_t)int16_indefinite,
      [](floatx80 x, float_status_t &s) { return (uint16_t)floatx80_to_int16(x, s); },
      write_word_op, [](floatx80 x, uint16_t cw, int &flags, uint16_t *v) {
        // The int32 common case when it also fits 16 bits.
        int32_t z;
        int f = 0;
        if (!kv_sf_fast::x80_to_int32(x, x87_rounding_mode(cw), f, &z) || z != (int16_t)z) return false;
        flags |= f;
        *v = (uint16_t)z;
        return true;
      });
}

void kv_cpu_c::FIST_DWORD_INTEGER(kvInstruction_c *i) {
  store_converted<uint32_t, false>(
      i, (uint32_t)int32_indefinite,
      [](floatx80 x, float_status_t &s) { return (uint32_t)floatx80_to_int32(x, s); },
      write_dword_op, [](floatx80 x, uint16_t cw, int &flags, uint32_t *v) {
        return kv_sf_fast::x80_to_int32(x, x87_rounding_mode(cw), flags, (int32_t *)v);
      });
}

void kv_cpu_c::FISTP_QWORD_INTEGER(kvInstruction_c *i) {
  store_converted<uint64_t, true>(
      i, (uint64_t)int64_indefinite,
      [](floatx80 x, float_status_t &s) { return (uint64_t)floatx80_to_int64(x, s); },
      write_qword_op);
}

void kv_cpu_c::FISTTP16(kvInstruction_c *i) {
  store_converted<uint16_t, true>(
      i, (uint16_t)int16_indefinite,
      [](floatx80 x, float_status_t &s) { return (uint16_t)floatx80_to_int16_round_to_zero(x, s); },
      write_word_op);
}

void kv_cpu_c::FISTTP32(kvInstruction_c *i) {
  store_converted<uint32_t, true>(
      i, (uint32_t)int32_indefinite,
      [](floatx80 x, float_status_t &s) { return (uint32_t)floatx80_to_int32_round_to_zero(x, s); },
      write_dword_op);
}

void kv_cpu_c::FISTTP64(kvInstruction_c *i) {
  store_converted<uint64_t, true>(
      i, (uint64_t)int64_indefinite,
      [](floatx80 x, float_status_t &s) { return (uint64_t)floatx80_to_int64_round_to_zero(x, s); },
      write_qword_op);
}

void kv_cpu_c::FBSTP_PACKED_BCD(kvInstruction_c *i) {
  store_converted<bcd80_t, true>(i, kBcdIndefinite, to_bcd,
                           [i](unsigned s, uint64_t a, const bcd80_t &v) {
                             write_qword(s, a, v.lo);
                             write_word(s, at(i, a, 8), v.hi);
                           });
}

void kv_cpu_c::FSTP_EXTENDED_REAL(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const uint64_t a = resolve(i);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  floatx80 v;
  if (!f.IS_TAG_EMPTY(0)) {
    v = f.FPU_read_regi(0);
  } else {
    kv_fpu::exception_flags(i, FPU_EX_Stack_Underflow, 0);
    if (!f.is_IA_masked()) return;
    v = floatx80_default_nan;
  }
  // No status word put back here: a faulting write leaves C1 cleared.
  write_qword(i->seg(), a, v.fraction);
  write_word(i->seg(), at(i, a, 8), v.exp);
  f.FPU_pop();
}
