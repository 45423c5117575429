// x87 arithmetic: the six two-operand operations in every operand form,
// FSQRT, FRNDINT, FSCALE, FXTRACT, FPREM and FPREM1, and the x87 NaN choice
// for real memory operands.
#include "fpu/fpu.h"
#include "fpu/softfloat-fast.h"
#include "fpu/softfloatx80.h"

#include <type_traits>

using namespace kv_fpu;

// ------------------------------------------------------------ NaN choice
namespace {

template <class M>
struct mem_real;
template <>
struct mem_real<float32> {
  static bool is_nan(float32 b) { return float32_is_nan(b); }
  static bool is_snan(float32 b) { return float32_is_signaling_nan(b); }
  static floatx80 to_x80(float32 b, float_status_t &s) { return float32_to_floatx80(b, s); }
};
template <>
struct mem_real<float64> {
  static bool is_nan(float64 b) { return float64_is_nan(b); }
  static bool is_snan(float64 b) { return float64_is_signaling_nan(b); }
  static floatx80 to_x80(float64 b, float_status_t &s) { return float64_to_floatx80(b, s); }
};

template <class M>
floatx80 nan_choice(floatx80 a, int aIsNaN, M b, int bIsNaN, float_status_t &status) {
  const bool aSignalling = floatx80_is_signaling_nan(a), bSignalling = mem_real<M>::is_snan(b);
  if (aSignalling || bSignalling) float_raise(status, float_flag_invalid);
  floatx80 a1 = a;
  a1.fraction |= 0xC000000000000000ull;
  if (aIsNaN && !bIsNaN) return a1;
  const floatx80 b1 = mem_real<M>::to_x80(b, status);
  if (!aIsNaN) return b1;
  auto larger = [&]() {
    if (a1.fraction != b1.fraction) return a1.fraction > b1.fraction ? a1 : b1;
    return a1.exp < b1.exp ? a1 : b1;  // equal: the positive one, else the memory operand
  };
  if (aSignalling) return bSignalling ? larger() : b1;
  return bSignalling ? a1 : larger();
}

template <class M>
int handle_nan(floatx80 a, M b, floatx80 &r, float_status_t &status) {
  if (floatx80_is_unsupported(a)) {
    r = floatx80_default_nan;
    float_raise(status, float_flag_invalid);
    return 1;
  }
  const bool bIsNaN = mem_real<M>::is_nan(b);
  if (floatx80_is_nan(a)) {
    r = nan_choice(a, 1, b, bIsNaN, status);
    return 1;
  }
  if (bIsNaN) {
    r = nan_choice(a, 0, b, 1, status);
    return 1;
  }
  return 0;
}

}  // namespace

int FPU_handle_NaN(floatx80 a, float32 b, floatx80 &r, float_status_t &status) { return handle_nan(a, b, r, status); }
int FPU_handle_NaN(floatx80 a, float64 b, floatx80 &r, float_status_t &status) { return handle_nan(a, b, r, status); }
floatx80 FPU_handle_NaN(floatx80 a, int aIsNaN, float32 b, int bIsNaN, float_status_t &status) {
  return nan_choice(a, aIsNaN, b, bIsNaN, status);
}
floatx80 FPU_handle_NaN(floatx80 a, int aIsNaN, float64 b, int bIsNaN, float_status_t &status) {
  return nan_choice(a, aIsNaN, b, bIsNaN, status);
}

// ------------------------------------------------------------ two operands
namespace {

typedef floatx80 (*x80_op_t)(floatx80, floatx80, float_status_t &);

// Record, clear C1, check ST(0): false after its stack underflow.
bool st0_ready(kvInstruction_c *i) {
  kv_fpu::update_last(i);
  fpu().clear_C1();
  if (!fpu().IS_TAG_EMPTY(0)) return true;
  kv_cpu_c::FPU_stack_underflow(i, 0, 0);
  return false;
}

// The reverse operations swap the operands before the operation.
template <x80_op_t OP, bool REVERSE>
floatx80 apply(floatx80 first, floatx80 second, float_status_t &status) {
  return REVERSE ? OP(second, first, status) : OP(first, second, status);
}

// The operation's common case inline (kv_sf_fast) with mode and precision
// from the control word; false: the full operation decides.
typedef bool (*x80_fast_t)(floatx80, floatx80, int, int, int &, floatx80 *);
KV_SF_FAST bool fast_add(floatx80 a, floatx80 b, int mode, int prec, int &flags, floatx80 *r) {
  return kv_sf_fast::x80_addsub(a, b, false, mode, prec, flags, r);
}
KV_SF_FAST bool fast_sub(floatx80 a, floatx80 b, int mode, int prec, int &flags, floatx80 *r) {
  return kv_sf_fast::x80_addsub(a, b, true, mode, prec, flags, r);
}
KV_SF_FAST bool fast_mul(floatx80 a, floatx80 b, int mode, int prec, int &flags, floatx80 *r) {
  return kv_sf_fast::x80_mul(a, b, mode, prec, flags, r);
}
KV_SF_FAST bool fast_div(floatx80 a, floatx80 b, int mode, int prec, int &flags, floatx80 *r) {
  return kv_sf_fast::x80_div(a, b, mode, prec, flags, r);
}

// first op second (or second op first), its flags in *flags: the instruction
// starts from a cleared record, so the fast path needs no flag check.
template <x80_op_t OP, x80_fast_t FAST, bool REVERSE>
KV_SF_FAST floatx80 compute(floatx80 first, floatx80 second, uint16_t cw, int *flags) {
  floatx80 r;
  int fast_flags = 0;
  if (REVERSE ? FAST(second, first, x87_rounding_mode(cw), x87_rounding_precision(cw), fast_flags, &r)
              : FAST(first, second, x87_rounding_mode(cw), x87_rounding_precision(cw), fast_flags, &r)) {
    *flags = fast_flags;
    return r;
  }
  float_status_t status = FPU_pre_exception_handling(cw);
  r = apply<OP, REVERSE>(first, second, status);
  *flags = status.float_exception_flags;
  return r;
}

template <x80_op_t OP, x80_fast_t FAST, bool REVERSE>
__attribute__((noinline)) void st0_stj_frame(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  const int j = (int)(i->rm() & 7);
  if (f.IS_TAG_EMPTY(0) || f.IS_TAG_EMPTY(j)) {
    kv_cpu_c::FPU_stack_underflow(i, 0, 0);
    return;
  }
  int flags;
  const floatx80 r = compute<OP, FAST, REVERSE>(f.FPU_read_regi(0), f.FPU_read_regi(j), f.cwd, &flags);
  if (!kv_fpu::exception_flags(i, (unsigned)flags, 0)) f.FPU_save_regi(r, 0);
}

template <x80_op_t OP, x80_fast_t FAST, bool REVERSE>
__attribute__((noinline)) void sti_st0_frame(kvInstruction_c *i) {
  const bool pop = (i->b1() & 2) != 0;  // DE
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  const int dst = (int)(i->rm() & 7);
  if (f.IS_TAG_EMPTY(0) || f.IS_TAG_EMPTY(dst)) {
    kv_cpu_c::FPU_stack_underflow(i, dst, pop);
    return;
  }
  int flags;
  const floatx80 r = compute<OP, FAST, REVERSE>(f.FPU_read_regi(dst), f.FPU_read_regi(0), f.cwd, &flags);
  if (!kv_fpu::exception_flags(i, (unsigned)flags, 0)) {
    f.FPU_save_regi(r, dst);
    if (pop) f.FPU_pop();
  }
}

// Nearest and 64-bit significands, as in the control word FNINIT sets.
inline bool nearest80(uint16_t cw) { return (cw & (FPU_CW_RC | FPU_CW_PC)) == (FPU_RC_RND | FPU_PR_80_BITS); }

// The operation's common case under the control word; the one FNINIT sets
// has its own copy, with the mode and precision known (NEAREST80: the
// caller has seen it). The host's own x87 unit is slower here than this
// integer arithmetic: its 80-bit loads and stores of registers the integer
// code has just written, and the status-word read for C1, cost more than
// the operation.
template <x80_fast_t FAST, bool REVERSE, bool NEAREST80 = false>
KV_SF_FAST bool compute_fast(floatx80 first, floatx80 second, uint16_t cw, int &flags, floatx80 *r) {
  const floatx80 a = REVERSE ? second : first, b = REVERSE ? first : second;
  if (NEAREST80 || KV_LIKELY(nearest80(cw))) return FAST(a, b, float_round_nearest_even, 80, flags, r);
  return FAST(a, b, x87_rounding_mode(cw), x87_rounding_precision(cw), flags, r);
}

// The register forms' common case: no frame check to make, both registers
// in use, the operation's common case and no unmasked flag. Anything else
// runs the whole frame from the start, which records the same values
// first: the record comes as soon as the frame checks have passed, so that
// the instruction needs no register during the operation. ST(0) op ST(j)
// (TO_STI false) or ST(i) op ST(0), which pops in DE. NEAREST80: the
// caller has seen the control word FNINIT sets and no pending error
// (fninit_control_quiet).
template <x80_op_t OP, x80_fast_t FAST, bool REVERSE, bool TO_STI, bool NEAREST80>
KV_SF_FAST void register_form_body(kvInstruction_c *i) {
  i387_t &f = fpu();
  if (KV_LIKELY(NEAREST80 ? kv_fpu::cr0_quiet() : kv_fpu::quiet())) {
    const uint64_t p0 = f.tos & 7u, pj = (p0 + i->rm()) & 7;
    if (KV_LIKELY(!any_empty(f.twd, tag_fields(p0, pj)))) {
      const bool pop = TO_STI && (i->b1() & 2);
      record_register(i);
      kv_fpu::reload_after();
      const uint64_t pd = TO_STI ? pj : p0, ps = TO_STI ? p0 : pj;
      floatx80 r;
      int flags = 0, sw = 0;
      if (KV_LIKELY((compute_fast<FAST, REVERSE, NEAREST80>(phys_reg(pd), phys_reg(ps), f.cwd, flags, &r)))) {
        // TOP read again rather than kept through the operation: ST(0)'s
        // register would hold a saved register there.
        kv_fpu::reload_after();
        const uint64_t q0 = f.tos & 7u, qd = TO_STI ? pd : q0;
        if (NEAREST80 || KV_LIKELY((sw = masked_status(f.swd, f.cwd, flags)) >= 0)) {
          if (NEAREST80)
            set_all_masked_status(flags);
          else
            set_status_paired((uint16_t)sw);
          phys_reg(qd) = r;
          if (pop) {
            f.twd = (uint16_t)((f.twd & ~kTagField[qd]) | kTagField[q0]);
            f.tos = (uint8_t)((q0 + 1) & 7);
          } else {
            f.twd = (uint16_t)(f.twd & ~kTagField[qd]);
          }
          return;
        }
      }
    }
  }
  if (TO_STI)
    sti_st0_frame<OP, FAST, REVERSE>(i);
  else
    st0_stj_frame<OP, FAST, REVERSE>(i);
}

// Any other control word takes the same shortcut out of line, so that the
// inline copy holds one rounding alone, without a mask test, and needs
// fewer registers.
template <x80_op_t OP, x80_fast_t FAST, bool REVERSE, bool TO_STI>
__attribute__((noinline)) void register_form_any_control(kvInstruction_c *i) {
  register_form_body<OP, FAST, REVERSE, TO_STI, false>(i);
}
template <x80_op_t OP, x80_fast_t FAST, bool REVERSE, bool TO_STI>
KV_SF_FAST void register_form(kvInstruction_c *i) {
  if (KV_UNLIKELY(!fninit_control_quiet(control_status())))
    return register_form_any_control<OP, FAST, REVERSE, TO_STI>(i);
  register_form_body<OP, FAST, REVERSE, TO_STI, true>(i);
}

// The memory operand is read before the instruction is recorded. Reals
// take the x87 NaN choice first; integers convert exactly.
template <x80_op_t OP, x80_fast_t FAST, bool REVERSE, class M>
__attribute__((noinline)) void st0_memory(kvInstruction_c *i, M m) {
  if (!st0_ready(i)) return;
  i387_t &f = fpu();
  const floatx80 a = f.FPU_read_regi(0);
  floatx80 r, b;
  // A normal real (or any integer) converts exactly and without a flag, so
  // ST(0) op it may take the common case.
  bool converted;
  if constexpr (std::is_same<M, int32_t>::value) {
    b = int32_to_floatx80(m);
    converted = true;
  } else {
    converted = kv_sf_fast::to_x80<sizeof(M) * 8>(m, &b);
  }
  int flags = 0;
  const uint16_t cw = f.cwd;
  if (converted && (REVERSE ? FAST(b, a, x87_rounding_mode(cw), x87_rounding_precision(cw), flags, &r)
                            : FAST(a, b, x87_rounding_mode(cw), x87_rounding_precision(cw), flags, &r))) {
    if (!kv_fpu::exception_flags(i, (unsigned)flags, 0)) f.FPU_save_regi(r, 0);
    return;
  }
  float_status_t status = FPU_pre_exception_handling(cw);
  if constexpr (std::is_same<M, int32_t>::value)
    r = apply<OP, REVERSE>(a, int32_to_floatx80(m), status);
  else if (!FPU_handle_NaN(a, m, r, status))
    r = apply<OP, REVERSE>(a, mem_real<M>::to_x80(m, status), status);
  if (!kv_fpu::exception_flags(i, status.float_exception_flags, 0)) f.FPU_save_regi(r, 0);
}

// The whole frame of a memory form: its checks, the read, the rest.
template <x80_op_t OP, x80_fast_t FAST, bool REVERSE, class M, class T>
__attribute__((noinline)) void memory_frame(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const uint64_t a = resolve(i);
  T raw;
  if (sizeof(T) == 2)
    raw = (T)read_word(i->seg(), a);
  else if (sizeof(T) == 4)
    raw = (T)read_dword(i->seg(), a);
  else
    raw = (T)read_qword(i->seg(), a);
  st0_memory<OP, FAST, REVERSE, M>(i, (M)raw);
}

// The memory forms' common case: no frame check to make, the read in the
// accessors' common case, ST(0) in use, the operand converted exactly, the
// operation's common case and no unmasked flag. A check or an access
// outside the common case runs the whole frame from the start; after the
// read, st0_memory goes on from there.
template <x80_op_t OP, x80_fast_t FAST, bool REVERSE, class M, class T>
KV_SF_FAST void memory_form(kvInstruction_c *i) {
  uint64_t a;
  T raw;
  if (KV_UNLIKELY(!kv_fpu::quiet() || !offset_quiet(i, &a) || !read_quiet<T>(i->seg(), a, &raw)))
    return memory_frame<OP, FAST, REVERSE, M, T>(i);
  kv_cpu.address_xlation.rm_addr = a;
  const M m = (M)raw;
  i387_t &f = fpu();
  const uint64_t p0 = f.tos & 7u;
  const unsigned twd = f.twd;
  const uint16_t cw = f.cwd;
  floatx80 b, r;
  int flags = 0, sw;
  bool converted;
  if constexpr (std::is_same<M, int32_t>::value) {
    b = kv_sf_fast::x80_from_int32(m);
    converted = true;
  } else {
    converted = kv_sf_fast::to_x80<sizeof(M) * 8>(m, &b);
  }
  if (KV_LIKELY(!is_empty(twd, p0) && converted) &&
      compute_fast<FAST, REVERSE>(phys_reg(p0), b, cw, flags, &r) &&
      (sw = masked_status(f.swd, cw, flags)) >= 0) {
    record_memory(i, a);
    set_status_paired((uint16_t)sw);
    phys_reg(p0) = r;
    f.twd = (uint16_t)(twd & ~kTagField[p0]);
    return;
  }
  st0_memory<OP, FAST, REVERSE, M>(i, m);
}

template <x80_op_t OP, x80_fast_t FAST, bool REVERSE>
void single_real(kvInstruction_c *i) {
  memory_form<OP, FAST, REVERSE, float32, uint32_t>(i);
}
template <x80_op_t OP, x80_fast_t FAST, bool REVERSE>
void double_real(kvInstruction_c *i) {
  memory_form<OP, FAST, REVERSE, float64, uint64_t>(i);
}
template <x80_op_t OP, x80_fast_t FAST, bool REVERSE>
void word_integer(kvInstruction_c *i) {
  memory_form<OP, FAST, REVERSE, int32_t, int16_t>(i);
}
template <x80_op_t OP, x80_fast_t FAST, bool REVERSE>
void dword_integer(kvInstruction_c *i) {
  memory_form<OP, FAST, REVERSE, int32_t, int32_t>(i);
}

}  // namespace

// kv-handlers: FADD_ST0_STj FADD_STi_ST0 FADD_SINGLE_REAL FADD_DOUBLE_REAL FIADD_WORD_INTEGER FIADD_DWORD_INTEGER
// kv-handlers: FMUL_ST0_STj FMUL_STi_ST0 FMUL_SINGLE_REAL FMUL_DOUBLE_REAL FIMUL_WORD_INTEGER FIMUL_DWORD_INTEGER
// kv-handlers: FSUB_ST0_STj FSUB_STi_ST0 FSUB_SINGLE_REAL FSUB_DOUBLE_REAL FISUB_WORD_INTEGER FISUB_DWORD_INTEGER
// kv-handlers: FSUBR_ST0_STj FSUBR_STi_ST0 FSUBR_SINGLE_REAL FSUBR_DOUBLE_REAL FISUBR_WORD_INTEGER FISUBR_DWORD_INTEGER
// kv-handlers: FDIV_ST0_STj FDIV_STi_ST0 FDIV_SINGLE_REAL FDIV_DOUBLE_REAL FIDIV_WORD_INTEGER FIDIV_DWORD_INTEGER
// kv-handlers: FDIVR_ST0_STj FDIVR_STi_ST0 FDIVR_SINGLE_REAL FDIVR_DOUBLE_REAL FIDIVR_WORD_INTEGER FIDIVR_DWORD_INTEGER
#define KV_X87_ARITH(NAME, INAME, OP, FAST, REVERSE)                                                         \
  void kv_cpu_c::NAME##_ST0_STj(kvInstruction_c *i) { register_form<OP, FAST, REVERSE, false>(i); }         \
  void kv_cpu_c::NAME##_STi_ST0(kvInstruction_c *i) { register_form<OP, FAST, REVERSE, true>(i); }          \
  void kv_cpu_c::NAME##_SINGLE_REAL(kvInstruction_c *i) { single_real<OP, FAST, REVERSE>(i); }               \
  void kv_cpu_c::NAME##_DOUBLE_REAL(kvInstruction_c *i) { double_real<OP, FAST, REVERSE>(i); }               \
  void kv_cpu_c::INAME##_WORD_INTEGER(kvInstruction_c *i) { word_integer<OP, FAST, REVERSE>(i); }            \
  void kv_cpu_c::INAME##_DWORD_INTEGER(kvInstruction_c *i) { dword_integer<OP, FAST, REVERSE>(i); }
KV_X87_ARITH(FADD, FIADD, floatx80_add, fast_add, false)
KV_X87_ARITH(FMUL, FIMUL, floatx80_mul, fast_mul, false)
KV_X87_ARITH(FSUB, FISUB, floatx80_sub, fast_sub, false)
KV_X87_ARITH(FSUBR, FISUBR, floatx80_sub, fast_sub, true)
KV_X87_ARITH(FDIV, FIDIV, floatx80_div, fast_div, false)
KV_X87_ARITH(FDIVR, FIDIVR, floatx80_div, fast_div, true)
#undef KV_X87_ARITH

// ------------------------------------------------------------ one operand
namespace {

typedef floatx80 (*x80_unary_t)(floatx80, float_status_t &);

template <x80_unary_t OP>
void unary(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  if (!st0_ready(i)) return;
  i387_t &f = fpu();
  float_status_t status = FPU_pre_exception_handling(f.cwd);
  const floatx80 r = OP(f.FPU_read_regi(0), status);
  if (!kv_fpu::exception_flags(i, status.float_exception_flags, 0)) f.FPU_save_regi(r, 0);
}

}  // namespace

void kv_cpu_c::FSQRT(kvInstruction_c *i) { unary<floatx80_sqrt>(i); }
void kv_cpu_c::FRNDINT(kvInstruction_c *i) { unary<floatx80_round_to_int>(i); }

void kv_cpu_c::FSCALE(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  if (f.IS_TAG_EMPTY(0) || f.IS_TAG_EMPTY(1)) {
    FPU_stack_underflow(i, 0, 0);
    return;
  }
  float_status_t status = FPU_pre_exception_handling(f.cwd);
  const floatx80 r = floatx80_scale(f.FPU_read_regi(0), f.FPU_read_regi(1), status);
  if (!kv_fpu::exception_flags(i, status.float_exception_flags, 0)) f.FPU_save_regi(r, 0);
}

void kv_cpu_c::FXTRACT(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  const bool empty = f.IS_TAG_EMPTY(0);
  if (empty || !f.IS_TAG_EMPTY(7)) {
    // Its own stack-fault form: two default NaNs with IM set.
    kv_fpu::exception_flags(i, empty ? FPU_EX_Stack_Underflow : FPU_EX_Stack_Overflow, 0);
    if (!f.is_IA_masked()) return;
    f.FPU_save_regi(floatx80_default_nan, 0);
    f.FPU_push();
    f.FPU_save_regi(floatx80_default_nan, 0);
    return;
  }
  float_status_t status = FPU_pre_exception_handling(f.cwd);
  floatx80 significand = f.FPU_read_regi(0);
  const floatx80 exponent = floatx80_extract(significand, status);
  if (kv_fpu::exception_flags(i, status.float_exception_flags, 0)) return;
  f.FPU_save_regi(exponent, 0);
  f.FPU_push();
  f.FPU_save_regi(significand, 0);
}

namespace {

typedef int (*x80_rem_t)(floatx80, floatx80, floatx80 &, uint64_t &, float_status_t &);

template <x80_rem_t REM>
void partial_remainder(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  f.clear_C2();
  if (f.IS_TAG_EMPTY(0) || f.IS_TAG_EMPTY(1)) {
    kv_cpu_c::FPU_stack_underflow(i, 0, 0);
    return;
  }
  float_status_t status = FPU_pre_exception_handling(f.cwd);
  floatx80 r;
  uint64_t q;
  const int rc = REM(f.FPU_read_regi(0), f.FPU_read_regi(1), r, q, status);
  if (kv_fpu::exception_flags(i, status.float_exception_flags, 0)) return;
  if (rc > 0) {
    f.setcc(FPU_SW_C2);  // partial: the guest repeats the instruction
  } else if (rc == 0) {
    uint16_t cc = 0;
    if (q & 1) cc |= FPU_SW_C1;
    if (q & 2) cc |= FPU_SW_C3;
    if (q & 4) cc |= FPU_SW_C0;
    f.setcc(cc);
  }
  f.FPU_save_regi(r, 0);
}

}  // namespace

void kv_cpu_c::FPREM(kvInstruction_c *i) { partial_remainder<floatx80_remainder>(i); }
void kv_cpu_c::FPREM1(kvInstruction_c *i) { partial_remainder<floatx80_ieee754_remainder>(i); }
