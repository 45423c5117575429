// SSE floating-point arithmetic: add, subtract, multiply, divide, square
// root, minimum and maximum in packed and scalar forms, the SSE3 horizontal
// and alternating forms, SSE4.1 rounding and dot products, and the
// predicate compares. Every handler runs the frame of cpu/sse.h: status from
// MXCSR, DAZ on each source lane read, the lanes in order, one check, then
// the write, so a fault leaves the destination as it was.
#include <cstring>

#include "cpu/instr.h"
#include "cpu/operands.h"
#include "cpu/sse.h"
#include "cpu/sse_host.h"
#include "fpu/softfloat-compare.h"
#include "fpu/softfloat-fast.h"

namespace {

#if KV_SSE_HOST
// One scalar double instruction under csr: result bits and the flags.
uint64_t host_check(uint64_t a, uint64_t b, uint32_t csr, bool multiply, uint32_t &flags) {
  __m128i x = _mm_cvtsi64_si128((long long)a);
  const __m128i y = _mm_cvtsi64_si128((long long)b);
  x = multiply ? kv_sse_host::mulsd(x, y, csr, flags) : kv_sse_host::addsd(x, y, csr, flags);
  flags &= MXCSR_EXCEPTIONS;
  return (uint64_t)_mm_cvtsi128_si64(x);
}

// The host way is taken only where the host's SSE unit shows at start-up
// that it keeps flags, rounding, FZ and DAZ (an instruction-level simulator
// running the emulator may not); DAZ only where the host's MXCSR_MASK has it
// (FXSAVE: 0 means 0xFFBF).
uint32_t host_refused_bits() {
  alignas(16) uint8_t image[512] = {};
  __asm__ volatile("fxsave %0" : "=m"(image));
  uint32_t mask;
  memcpy(&mask, image + 28, 4);
  if (mask == 0) mask = 0xFFBF;
  const uint64_t one = 0x3FF0000000000000ull, tiny = 0x3C30000000000000ull;  // 1, 2^-60
  const uint64_t min_normal = 0x0010000000000000ull, half = 0x3FE0000000000000ull, denormal = 1;
  uint32_t f;
  if (host_check(one, tiny, 0x1F80, false, f) != one || f != MXCSR_PE) return ~0u;
  if (host_check(one, tiny, 0x5F80, false, f) != one + 1 || f != MXCSR_PE) return ~0u;  // upward
  if (host_check(min_normal, half, 0x1F80, true, f) != min_normal / 2 || f != 0) return ~0u;
  if (host_check(min_normal + 1, half, 0x9F80, true, f) != 0 || f != (MXCSR_UE | MXCSR_PE)) return ~0u;  // FZ
  if (!(mask & MXCSR_DAZ)) return MXCSR_DAZ;
  if (host_check(denormal, 0, 0x1FC0, false, f) != 0 || f != 0) return ~0u;
  return 0;
}
#else
uint32_t host_refused_bits() { return ~0u; }
#endif

}  // namespace

uint32_t kv_sse_host_refused = host_refused_bits();
uint32_t kv_sse_host_process_csr = [] {
  uint32_t csr = MXCSR_RESET;
#if KV_SSE_HOST
  __asm__ volatile("stmxcsr %0" : "=m"(csr));
#endif
  return csr & ~(uint32_t)MXCSR_EXCEPTIONS;
}();
kv_sse_host_gate_t kv_sse_host_gate[2] = {{0, ~0u}, {0, ~0u}};  // closed until set

namespace {
void host_gate_update() {
  const uint32_t control = MXCSR_ROUNDING_CONTROL | MXCSR_FLUSH_MASKED_UNDERFLOW | MXCSR_DAZ;
  const uint32_t refused = kv_sse_host_refused, process = kv_sse_host_process_csr;
  const bool usable = refused != ~0u && !(process & refused) && process == ((process & control) | MXCSR_MASKED_EXCEPTIONS);
  for (unsigned k = 0; k < 2; k++) {
    const uint32_t want = k == 0 ? MXCSR_PE | MXCSR_PM : 0;
    kv_sse_host_gate[k].mask = refused | control | want;
    kv_sse_host_gate[k].need = usable ? (process & control) | want : ~0u;
  }
}
const bool host_gate_ready = (host_gate_update(), true);
}  // namespace

void kv_sse_host_enable(bool on) {
  kv_sse_host_refused = on ? host_refused_bits() : ~0u;
  host_gate_update();
}

namespace {

typedef float32 (*op32_t)(float32, float32, float_status_t &);
typedef float64 (*op64_t)(float64, float64, float_status_t &);

inline kv_xmm_reg_t &reg(unsigned n) { return kv_cpu.xmm[n]; }

inline float_status_t sse_status() {
  float_status_t status;
  mxcsr_to_softfloat_status_word(status, kv_cpu.mxcsr);
  return status;
}

inline bool daz() { return kv_cpu.mxcsr.get_DAZ(); }

inline void daz32(kv_xmm_reg_t &v, unsigned lanes) {
  for (unsigned k = 0; k < lanes; k++) v.xmm_u32[k] = float32_denormal_to_zero(v.xmm_u32[k]);
}
inline void daz64(kv_xmm_reg_t &v, unsigned lanes) {
  for (unsigned k = 0; k < lanes; k++) v.xmm_u64[k] = float64_denormal_to_zero(v.xmm_u64[k]);
}

// Selections: the second operand on unordered or equal.
inline float32 min32(float32 a, float32 b, float_status_t &s) {
  return float32_compare(a, b, s) == float_relation_less ? a : b;
}
inline float32 max32(float32 a, float32 b, float_status_t &s) {
  return float32_compare(a, b, s) == float_relation_greater ? a : b;
}
inline float64 min64(float64 a, float64 b, float_status_t &s) {
  return float64_compare(a, b, s) == float_relation_less ? a : b;
}
inline float64 max64(float64 a, float64 b, float_status_t &s) {
  return float64_compare(a, b, s) == float_relation_greater ? a : b;
}
inline float32 sqrt32(float32, float32 b, float_status_t &s) { return float32_sqrt(b, s); }
inline float64 sqrt64(float64, float64 b, float_status_t &s) { return float64_sqrt(b, s); }

// The common case of a lane inline (kv_sf_fast); false sends the lane to
// the full operation. MODE is the rounding mode when known at compile time
// (nearest-even, the usual one), else -1.
typedef bool (*fast_t)(uint64_t, uint64_t, int, int &, uint64_t *);
template <int W, int MODE>
KV_SF_FAST bool fast_add(uint64_t a, uint64_t b, int mode, int &flags, uint64_t *z) {
  return kv_sf_fast::addsub<W, MODE, false>(a, b, false, mode, flags, z);
}
template <int W, int MODE>
KV_SF_FAST bool fast_sub(uint64_t a, uint64_t b, int mode, int &flags, uint64_t *z) {
  return kv_sf_fast::addsub<W, MODE, false>(a, b, true, mode, flags, z);
}
template <int W, int MODE>
KV_SF_FAST bool fast_mul(uint64_t a, uint64_t b, int mode, int &flags, uint64_t *z) {
  return kv_sf_fast::mul<W, MODE, false>(a, b, mode, flags, z);
}
template <int W, int MODE>
KV_SF_FAST bool fast_div(uint64_t a, uint64_t b, int mode, int &flags, uint64_t *z) {
  return kv_sf_fast::div<W, MODE, false>(a, b, mode, flags, z);
}
// Minimum and maximum select without a flag unless a NaN or a denormal
// meets the compare.
template <int W, int>
KV_SF_FAST bool fast_min(uint64_t a, uint64_t b, int, int &, uint64_t *z) {
  const int r = kv_sf_fast::compare<W>(a, b);
  *z = r == float_relation_less ? a : b;
  return r != 3;
}
template <int W, int>
KV_SF_FAST bool fast_max(uint64_t a, uint64_t b, int, int &, uint64_t *z) {
  const int r = kv_sf_fast::compare<W>(a, b);
  *z = r == float_relation_greater ? a : b;
  return r != 3;
}

// The full operation of one lane with a record of its own: the float32 and
// float64 operations never look at the flags already raised, so the union
// over the lanes is the same as with one shared record.
struct lane_t {
  uint64_t value;
  int flags;
};
template <typename T, typename F, F OP>
__attribute__((noinline)) lane_t full(T a, T b) {
  float_status_t status = sse_status();
  const T r = OP(a, b, status);
  return lane_t{r, status.float_exception_flags};
}

// lanes a_i op b_i, written to every lane (packed) or to lane 0 only. The
// lanes are held apart (not in a register image) so that they stay in host
// registers; both operands are read whole before anything is written.
template <typename T, typename F, F OP, fast_t FAST, unsigned LANES>
KV_SF_FAST void lanes_in(kvInstruction_c *i, int mode) {
  const unsigned n = sizeof(T) * 8;
  T av[LANES], bv[LANES], zv[LANES];
  const kv_xmm_reg_t &ra = reg(i->nnn()), &rb = reg(i->rm());
  for (unsigned k = 0; k < LANES; k++) {
    memcpy(&av[k], (const uint8_t *)&ra + k * sizeof(T), sizeof(T));
    memcpy(&bv[k], (const uint8_t *)&rb + k * sizeof(T), sizeof(T));
  }
  if (daz()) {
    for (unsigned k = 0; k < LANES; k++) {
      av[k] = n == 32 ? (T)float32_denormal_to_zero((float32)av[k]) : (T)float64_denormal_to_zero(av[k]);
      bv[k] = n == 32 ? (T)float32_denormal_to_zero((float32)bv[k]) : (T)float64_denormal_to_zero(bv[k]);
    }
  }
  int flags = 0;
#pragma GCC unroll 4
  for (unsigned k = 0; k < LANES; k++) {
    uint64_t z;
    if (!FAST(av[k], bv[k], mode, flags, &z)) {
      const lane_t r = full<T, F, OP>(av[k], bv[k]);
      z = r.value;
      flags |= r.flags;
    }
    zv[k] = (T)z;
  }
  check_exceptionsSSE(flags);
  kv_xmm_reg_t &rd = reg(i->nnn());
  for (unsigned k = 0; k < LANES; k++) memcpy((uint8_t *)&rd + k * sizeof(T), &zv[k], sizeof(T));
}
// Nearest-even gets its own copy with the mode folded in.
template <typename T, typename F, F OP, template <int, int> class L, unsigned LANES>
__attribute__((noinline)) void lanes_library(kvInstruction_c *i) {
  const int mode = (int)kv_cpu.mxcsr.get_rounding_mode();
  const int w = sizeof(T) * 8;
  if (mode == float_round_nearest_even)
    lanes_in<T, F, OP, L<w, float_round_nearest_even>::fn, LANES>(i, mode);
  else
    lanes_in<T, F, OP, L<w, -1>::fn, LANES>(i, mode);
}
// The host's other cases out of line but apart from the library's frame.
template <typename T, typename F, F OP, template <int, int> class L, unsigned LANES, kv_sse_host_op_t H,
          kv_sse_host_quiet_t Q, kv_sse_host_kind_t K>
__attribute__((noinline)) void lanes_rest(kvInstruction_c *i) {
  if (kv_sse_host_run<H, Q, sizeof(T) * 8, LANES, K>(reg(i->nnn()), reg(i->rm()), kv_cpu.mxcsr.mxcsr)) return;
  lanes_library<T, F, OP, L, LANES>(i);
}
// The plain host case inline (no frame to build), the rest out of line.
template <typename T, typename F, F OP, template <int, int> class L, unsigned LANES, kv_sse_host_op_t H,
          kv_sse_host_quiet_t Q, kv_sse_host_kind_t K>
inline void lanes(kvInstruction_c *i) {
  if (kv_sse_host_plain<Q, sizeof(T) * 8, LANES, K>(reg(i->nnn()), reg(i->rm()), kv_cpu.mxcsr.mxcsr)) return;
  lanes_rest<T, F, OP, L, LANES, H, Q, K>(i);
}
template <int W, int MODE>
struct add_l {
  static constexpr fast_t fn = fast_add<W, MODE>;
};
template <int W, int MODE>
struct sub_l {
  static constexpr fast_t fn = fast_sub<W, MODE>;
};
template <int W, int MODE>
struct mul_l {
  static constexpr fast_t fn = fast_mul<W, MODE>;
};
template <int W, int MODE>
struct div_l {
  static constexpr fast_t fn = fast_div<W, MODE>;
};
template <int W, int MODE>
struct min_l {
  static constexpr fast_t fn = fast_min<W, MODE>;
};
template <int W, int MODE>
struct max_l {
  static constexpr fast_t fn = fast_max<W, MODE>;
};
// H and Q: the host instruction in its flagged and quiet forms (sse_host.h).
template <op32_t OP, template <int, int> class L, unsigned LANES, kv_sse_host_op_t H, kv_sse_host_quiet_t Q,
          kv_sse_host_kind_t K = KV_SSE_HOST_BINARY>
void lanes32(kvInstruction_c *i) {
  lanes<uint32_t, op32_t, OP, L, LANES, H, Q, K>(i);
}
template <op64_t OP, template <int, int> class L, unsigned LANES, kv_sse_host_op_t H, kv_sse_host_quiet_t Q,
          kv_sse_host_kind_t K = KV_SSE_HOST_BINARY>
void lanes64(kvInstruction_c *i) {
  lanes<uint64_t, op64_t, OP, L, LANES, H, Q, K>(i);
}
#define KV_HOST(NAME) kv_sse_host::NAME, kv_sse_host::NAME##_quiet

// The square root reads only the second operand; the scalar form keeps the
// destination's upper lanes.
template <unsigned LANES, kv_sse_host_op_t H, kv_sse_host_quiet_t Q>
__attribute__((noinline)) void sqrt_rest32(kvInstruction_c *i) {
  if (kv_sse_host_run<H, Q, 32, LANES, KV_SSE_HOST_UNARY>(reg(i->nnn()), reg(i->rm()), kv_cpu.mxcsr.mxcsr)) return;
  kv_xmm_reg_t r = reg(i->nnn()), b = reg(i->rm());
  float_status_t status = sse_status();
  if (daz()) daz32(b, LANES);
  for (unsigned k = 0; k < LANES; k++) r.xmm_u32[k] = float32_sqrt(b.xmm_u32[k], status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}
template <unsigned LANES, kv_sse_host_op_t H, kv_sse_host_quiet_t Q>
inline void sqrt_lanes32(kvInstruction_c *i) {
  if (kv_sse_host_plain<Q, 32, LANES, KV_SSE_HOST_UNARY>(reg(i->nnn()), reg(i->rm()), kv_cpu.mxcsr.mxcsr)) return;
  sqrt_rest32<LANES, H, Q>(i);
}
template <unsigned LANES, kv_sse_host_op_t H, kv_sse_host_quiet_t Q>
__attribute__((noinline)) void sqrt_rest64(kvInstruction_c *i) {
  if (kv_sse_host_run<H, Q, 64, LANES, KV_SSE_HOST_UNARY>(reg(i->nnn()), reg(i->rm()), kv_cpu.mxcsr.mxcsr)) return;
  kv_xmm_reg_t r = reg(i->nnn()), b = reg(i->rm());
  float_status_t status = sse_status();
  if (daz()) daz64(b, LANES);
  for (unsigned k = 0; k < LANES; k++) r.xmm_u64[k] = float64_sqrt(b.xmm_u64[k], status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}
template <unsigned LANES, kv_sse_host_op_t H, kv_sse_host_quiet_t Q>
inline void sqrt_lanes64(kvInstruction_c *i) {
  if (kv_sse_host_plain<Q, 64, LANES, KV_SSE_HOST_UNARY>(reg(i->nnn()), reg(i->rm()), kv_cpu.mxcsr.mxcsr)) return;
  sqrt_rest64<LANES, H, Q>(i);
}

// Horizontal forms: pairs of the first operand, then of the second.
template <op32_t OP>
inline void horizontal32(kvInstruction_c *i) {
  kv_xmm_reg_t a = reg(i->nnn()), b = reg(i->rm()), r;
  float_status_t status = sse_status();
  if (daz()) {
    daz32(a, 4);
    daz32(b, 4);
  }
  r.xmm_u32[0] = OP(a.xmm_u32[0], a.xmm_u32[1], status);
  r.xmm_u32[1] = OP(a.xmm_u32[2], a.xmm_u32[3], status);
  r.xmm_u32[2] = OP(b.xmm_u32[0], b.xmm_u32[1], status);
  r.xmm_u32[3] = OP(b.xmm_u32[2], b.xmm_u32[3], status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}
template <op64_t OP>
inline void horizontal64(kvInstruction_c *i) {
  kv_xmm_reg_t a = reg(i->nnn()), b = reg(i->rm()), r;
  float_status_t status = sse_status();
  if (daz()) {
    daz64(a, 2);
    daz64(b, 2);
  }
  r.xmm_u64[0] = OP(a.xmm_u64[0], a.xmm_u64[1], status);
  r.xmm_u64[1] = OP(b.xmm_u64[0], b.xmm_u64[1], status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}

// The rounding immediate: bits 1-0 the mode unless bit 2 takes MXCSR's,
// bit 3 drops the precision flag.
template <unsigned LANES>
inline void round_lanes32(kvInstruction_c *i) {
  kv_xmm_reg_t r = reg(i->nnn()), b = reg(i->rm());
  float_status_t status = sse_status();
  const unsigned imm = i->Ib();
  if (!(imm & 4)) status.float_rounding_mode = (int)(imm & 3);
  if (daz()) daz32(b, LANES);
  for (unsigned k = 0; k < LANES; k++) r.xmm_u32[k] = float32_round_to_int(b.xmm_u32[k], status);
  if (imm & 8) status.float_exception_flags &= ~float_flag_inexact;
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}
template <unsigned LANES>
inline void round_lanes64(kvInstruction_c *i) {
  kv_xmm_reg_t r = reg(i->nnn()), b = reg(i->rm());
  float_status_t status = sse_status();
  const unsigned imm = i->Ib();
  if (!(imm & 4)) status.float_rounding_mode = (int)(imm & 3);
  if (daz()) daz64(b, LANES);
  for (unsigned k = 0; k < LANES; k++) r.xmm_u64[k] = float64_round_to_int(b.xmm_u64[k], status);
  if (imm & 8) status.float_exception_flags &= ~float_flag_inexact;
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}

// ------------------------------------------------------------ compares
const float32_compare_method compare32[8] = {
    float32_eq_ordered_quiet,   float32_lt_ordered_signalling,   float32_le_ordered_signalling,
    float32_unordered_quiet,    float32_neq_unordered_quiet,     float32_nlt_unordered_signalling,
    float32_nle_unordered_signalling, float32_ordered_quiet};
const float64_compare_method compare64[8] = {
    float64_eq_ordered_quiet,   float64_lt_ordered_signalling,   float64_le_ordered_signalling,
    float64_unordered_quiet,    float64_neq_unordered_quiet,     float64_nlt_unordered_signalling,
    float64_nle_unordered_signalling, float64_ordered_quiet};

template <unsigned LANES>
inline void compare_lanes32(kvInstruction_c *i) {
  kv_xmm_reg_t a = reg(i->nnn()), b = reg(i->rm());
  float_status_t status = sse_status();
  if (daz()) {
    daz32(a, LANES);
    daz32(b, LANES);
  }
  const float32_compare_method predicate = compare32[i->Ib() & 7];
  kv_xmm_reg_t r = reg(i->nnn());
  for (unsigned k = 0; k < LANES; k++) r.xmm_u32[k] = predicate(a.xmm_u32[k], b.xmm_u32[k], status) ? ~0u : 0;
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}
template <unsigned LANES>
inline void compare_lanes64(kvInstruction_c *i) {
  kv_xmm_reg_t a = reg(i->nnn()), b = reg(i->rm());
  float_status_t status = sse_status();
  if (daz()) {
    daz64(a, LANES);
    daz64(b, LANES);
  }
  const float64_compare_method predicate = compare64[i->Ib() & 7];
  kv_xmm_reg_t r = reg(i->nnn());
  for (unsigned k = 0; k < LANES; k++)
    r.xmm_u64[k] = predicate(a.xmm_u64[k], b.xmm_u64[k], status) ? ~0ull : 0;
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}

// Lane 0 of both operands to EFLAGS; the signalling compare for COMIS.
template <int (*COMPARE)(float32, float32, float_status_t &)>
inline void compare_eflags32(kvInstruction_c *i) {
  float32 a = reg(i->nnn()).xmm_u32[0], b = reg(i->rm()).xmm_u32[0];
  // Neither a NaN nor a denormal: no flag, and DAZ changes nothing.
  const int quick = kv_sf_fast::compare<32>(a, b);
  if (quick != 3) {
    kv_cpu_c::write_eflags_fpu_compare(quick);
    return;
  }
  float_status_t status = sse_status();
  if (daz()) {
    a = float32_denormal_to_zero(a);
    b = float32_denormal_to_zero(b);
  }
  const int relation = COMPARE(a, b, status);
  check_exceptionsSSE(status.float_exception_flags);
  kv_cpu_c::write_eflags_fpu_compare(relation);
}
template <int (*COMPARE)(float64, float64, float_status_t &)>
inline void compare_eflags64(kvInstruction_c *i) {
  float64 a = reg(i->nnn()).xmm_u64[0], b = reg(i->rm()).xmm_u64[0];
  // Neither a NaN nor a denormal: no flag, and DAZ changes nothing.
  const int quick = kv_sf_fast::compare<64>(a, b);
  if (quick != 3) {
    kv_cpu_c::write_eflags_fpu_compare(quick);
    return;
  }
  float_status_t status = sse_status();
  if (daz()) {
    a = float64_denormal_to_zero(a);
    b = float64_denormal_to_zero(b);
  }
  const int relation = COMPARE(a, b, status);
  check_exceptionsSSE(status.float_exception_flags);
  kv_cpu_c::write_eflags_fpu_compare(relation);
}

}  // namespace

// ------------------------------------------------------------ packed and scalar
void kv_cpu_c::ADDPS_VpsWpsR(kvInstruction_c *i) { lanes32<float32_add, add_l, 4, KV_HOST(addps)>(i); }
void kv_cpu_c::ADDPD_VpdWpdR(kvInstruction_c *i) { lanes64<float64_add, add_l, 2, KV_HOST(addpd)>(i); }
void kv_cpu_c::ADDSS_VssWssR(kvInstruction_c *i) { lanes32<float32_add, add_l, 1, KV_HOST(addss)>(i); }
void kv_cpu_c::ADDSD_VsdWsdR(kvInstruction_c *i) { lanes64<float64_add, add_l, 1, KV_HOST(addsd)>(i); }
void kv_cpu_c::SUBPS_VpsWpsR(kvInstruction_c *i) { lanes32<float32_sub, sub_l, 4, KV_HOST(subps)>(i); }
void kv_cpu_c::SUBPD_VpdWpdR(kvInstruction_c *i) { lanes64<float64_sub, sub_l, 2, KV_HOST(subpd)>(i); }
void kv_cpu_c::SUBSS_VssWssR(kvInstruction_c *i) { lanes32<float32_sub, sub_l, 1, KV_HOST(subss)>(i); }
void kv_cpu_c::SUBSD_VsdWsdR(kvInstruction_c *i) { lanes64<float64_sub, sub_l, 1, KV_HOST(subsd)>(i); }
void kv_cpu_c::MULPS_VpsWpsR(kvInstruction_c *i) { lanes32<float32_mul, mul_l, 4, KV_HOST(mulps)>(i); }
void kv_cpu_c::MULPD_VpdWpdR(kvInstruction_c *i) { lanes64<float64_mul, mul_l, 2, KV_HOST(mulpd)>(i); }
void kv_cpu_c::MULSS_VssWssR(kvInstruction_c *i) { lanes32<float32_mul, mul_l, 1, KV_HOST(mulss)>(i); }
void kv_cpu_c::MULSD_VsdWsdR(kvInstruction_c *i) { lanes64<float64_mul, mul_l, 1, KV_HOST(mulsd)>(i); }
void kv_cpu_c::DIVPS_VpsWpsR(kvInstruction_c *i) { lanes32<float32_div, div_l, 4, KV_HOST(divps)>(i); }
void kv_cpu_c::DIVPD_VpdWpdR(kvInstruction_c *i) { lanes64<float64_div, div_l, 2, KV_HOST(divpd)>(i); }
void kv_cpu_c::DIVSS_VssWssR(kvInstruction_c *i) { lanes32<float32_div, div_l, 1, KV_HOST(divss)>(i); }
void kv_cpu_c::DIVSD_VsdWsdR(kvInstruction_c *i) { lanes64<float64_div, div_l, 1, KV_HOST(divsd)>(i); }
void kv_cpu_c::SQRTPS_VpsWpsR(kvInstruction_c *i) { sqrt_lanes32<4, KV_HOST(sqrtps)>(i); }
void kv_cpu_c::SQRTPD_VpdWpdR(kvInstruction_c *i) { sqrt_lanes64<2, KV_HOST(sqrtpd)>(i); }
void kv_cpu_c::SQRTSS_VssWssR(kvInstruction_c *i) { sqrt_lanes32<1, KV_HOST(sqrtss)>(i); }
void kv_cpu_c::SQRTSD_VsdWsdR(kvInstruction_c *i) { sqrt_lanes64<1, KV_HOST(sqrtsd)>(i); }
void kv_cpu_c::MINPS_VpsWpsR(kvInstruction_c *i) { lanes32<min32, min_l, 4, KV_HOST(minps), KV_SSE_HOST_SELECT>(i); }
void kv_cpu_c::MINPD_VpdWpdR(kvInstruction_c *i) { lanes64<min64, min_l, 2, KV_HOST(minpd), KV_SSE_HOST_SELECT>(i); }
void kv_cpu_c::MINSS_VssWssR(kvInstruction_c *i) { lanes32<min32, min_l, 1, KV_HOST(minss), KV_SSE_HOST_SELECT>(i); }
void kv_cpu_c::MINSD_VsdWsdR(kvInstruction_c *i) { lanes64<min64, min_l, 1, KV_HOST(minsd), KV_SSE_HOST_SELECT>(i); }
void kv_cpu_c::MAXPS_VpsWpsR(kvInstruction_c *i) { lanes32<max32, max_l, 4, KV_HOST(maxps), KV_SSE_HOST_SELECT>(i); }
void kv_cpu_c::MAXPD_VpdWpdR(kvInstruction_c *i) { lanes64<max64, max_l, 2, KV_HOST(maxpd), KV_SSE_HOST_SELECT>(i); }
void kv_cpu_c::MAXSS_VssWssR(kvInstruction_c *i) { lanes32<max32, max_l, 1, KV_HOST(maxss), KV_SSE_HOST_SELECT>(i); }
void kv_cpu_c::MAXSD_VsdWsdR(kvInstruction_c *i) { lanes64<max64, max_l, 1, KV_HOST(maxsd), KV_SSE_HOST_SELECT>(i); }

// ------------------------------------------------------------ SSE3
void kv_cpu_c::HADDPS_VpsWpsR(kvInstruction_c *i) { horizontal32<float32_add>(i); }
void kv_cpu_c::HSUBPS_VpsWpsR(kvInstruction_c *i) { horizontal32<float32_sub>(i); }
void kv_cpu_c::HADDPD_VpdWpdR(kvInstruction_c *i) { horizontal64<float64_add>(i); }
void kv_cpu_c::HSUBPD_VpdWpdR(kvInstruction_c *i) { horizontal64<float64_sub>(i); }

void kv_cpu_c::ADDSUBPS_VpsWpsR(kvInstruction_c *i) {
  kv_xmm_reg_t a = reg(i->nnn()), b = reg(i->rm());
  float_status_t status = sse_status();
  if (daz()) {
    daz32(a, 4);
    daz32(b, 4);
  }
  a.xmm_u32[0] = float32_sub(a.xmm_u32[0], b.xmm_u32[0], status);
  a.xmm_u32[1] = float32_add(a.xmm_u32[1], b.xmm_u32[1], status);
  a.xmm_u32[2] = float32_sub(a.xmm_u32[2], b.xmm_u32[2], status);
  a.xmm_u32[3] = float32_add(a.xmm_u32[3], b.xmm_u32[3], status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = a;
}

void kv_cpu_c::ADDSUBPD_VpdWpdR(kvInstruction_c *i) {
  kv_xmm_reg_t a = reg(i->nnn()), b = reg(i->rm());
  float_status_t status = sse_status();
  if (daz()) {
    daz64(a, 2);
    daz64(b, 2);
  }
  a.xmm_u64[0] = float64_sub(a.xmm_u64[0], b.xmm_u64[0], status);
  a.xmm_u64[1] = float64_add(a.xmm_u64[1], b.xmm_u64[1], status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = a;
}

// ------------------------------------------------------------ SSE4.1
void kv_cpu_c::ROUNDPS_VpsWpsIbR(kvInstruction_c *i) { round_lanes32<4>(i); }
void kv_cpu_c::ROUNDPD_VpdWpdIbR(kvInstruction_c *i) { round_lanes64<2>(i); }
void kv_cpu_c::ROUNDSS_VssWssIbR(kvInstruction_c *i) { round_lanes32<1>(i); }
void kv_cpu_c::ROUNDSD_VsdWsdIbR(kvInstruction_c *i) { round_lanes64<1>(i); }

// Dot products run in stages, as the processor does: the products, the
// partial sums, the final sum. Each stage merges its own flags into MXCSR,
// so an unmasked exception faults with the flags of its stage (plus those
// already merged) before the next stage runs. The sums take the products and
// partial sums with DAZ applied when it is set. Unselected products are +0
// without an operation; the sum is always formed as (p0 + p1) + (p2 + p3).
inline void dot_stage_done(float_status_t &status) {
  check_exceptionsSSE(status.float_exception_flags);
  status.float_exception_flags = 0;
}
inline float32 dot_add32(float32 x, float32 y, float_status_t &status) {
  if (daz()) x = float32_denormal_to_zero(x), y = float32_denormal_to_zero(y);
  return float32_add(x, y, status);
}
inline float64 dot_add64(float64 x, float64 y, float_status_t &status) {
  if (daz()) x = float64_denormal_to_zero(x), y = float64_denormal_to_zero(y);
  return float64_add(x, y, status);
}

void kv_cpu_c::DPPS_VpsWpsIbR(kvInstruction_c *i) {
  kv_xmm_reg_t a = reg(i->nnn()), b = reg(i->rm());
  float_status_t status = sse_status();
  const unsigned imm = i->Ib();
  if (daz()) {
    daz32(a, 4);
    daz32(b, 4);
  }
  float32 p[4];
  for (unsigned k = 0; k < 4; k++)
    p[k] = (imm >> (4 + k)) & 1 ? float32_mul(a.xmm_u32[k], b.xmm_u32[k], status) : 0;
  dot_stage_done(status);
  const float32 t1 = dot_add32(p[0], p[1], status);
  const float32 t2 = dot_add32(p[2], p[3], status);
  dot_stage_done(status);
  const float32 sum = dot_add32(t1, t2, status);
  dot_stage_done(status);
  kv_xmm_reg_t r;
  for (unsigned k = 0; k < 4; k++) r.xmm_u32[k] = (imm >> k) & 1 ? sum : 0;
  reg(i->nnn()) = r;
}

void kv_cpu_c::DPPD_VpdWpdIbR(kvInstruction_c *i) {
  kv_xmm_reg_t a = reg(i->nnn()), b = reg(i->rm());
  float_status_t status = sse_status();
  const unsigned imm = i->Ib();
  if (daz()) {
    daz64(a, 2);
    daz64(b, 2);
  }
  const float64 p0 = (imm & 0x10) ? float64_mul(a.xmm_u64[0], b.xmm_u64[0], status) : 0;
  const float64 p1 = (imm & 0x20) ? float64_mul(a.xmm_u64[1], b.xmm_u64[1], status) : 0;
  dot_stage_done(status);
  const float64 sum = dot_add64(p0, p1, status);
  dot_stage_done(status);
  kv_xmm_reg_t r;
  r.xmm_u64[0] = (imm & 1) ? sum : 0;
  r.xmm_u64[1] = (imm & 2) ? sum : 0;
  reg(i->nnn()) = r;
}

// ------------------------------------------------------------ predicate compares
void kv_cpu_c::CMPPS_VpsWpsIbR(kvInstruction_c *i) { compare_lanes32<4>(i); }
void kv_cpu_c::CMPPD_VpdWpdIbR(kvInstruction_c *i) { compare_lanes64<2>(i); }
void kv_cpu_c::CMPSS_VssWssIbR(kvInstruction_c *i) { compare_lanes32<1>(i); }
void kv_cpu_c::CMPSD_VsdWsdIbR(kvInstruction_c *i) { compare_lanes64<1>(i); }

void kv_cpu_c::COMISS_VpsWpsR(kvInstruction_c *i) { compare_eflags32<float32_compare_inline>(i); }
void kv_cpu_c::UCOMISS_VssWssR(kvInstruction_c *i) { compare_eflags32<float32_compare_quiet_inline>(i); }
void kv_cpu_c::COMISD_VpdWpdR(kvInstruction_c *i) { compare_eflags64<float64_compare_inline>(i); }
void kv_cpu_c::UCOMISD_VsdWsdR(kvInstruction_c *i) { compare_eflags64<float64_compare_quiet_inline>(i); }

// ------------------------------------------------------------ scalar memory forms
// The scalar rows read their operand as LOAD_Wss and LOAD_Wsd do, into lane
// 0 of the temporary register 16, through the accessors' inline common case,
// and run the register form directly.
namespace {
template <class W, void (*R)(kvInstruction_c *)>
inline void scalar_memory(kvInstruction_c *i) {
  const typename W::T v = W::read(i->seg(), i->ResolveModrm(i));
  memcpy(&kv_cpu.xmm[KV_XMM_REGISTERS], &v, sizeof(v));
  R(i);
}
}  // namespace

void kv_cpu_c::ADDSS_VssWssM(kvInstruction_c *i) { scalar_memory<kv_ops::w32, ADDSS_VssWssR>(i); }
void kv_cpu_c::SUBSS_VssWssM(kvInstruction_c *i) { scalar_memory<kv_ops::w32, SUBSS_VssWssR>(i); }
void kv_cpu_c::MULSS_VssWssM(kvInstruction_c *i) { scalar_memory<kv_ops::w32, MULSS_VssWssR>(i); }
void kv_cpu_c::DIVSS_VssWssM(kvInstruction_c *i) { scalar_memory<kv_ops::w32, DIVSS_VssWssR>(i); }
void kv_cpu_c::MINSS_VssWssM(kvInstruction_c *i) { scalar_memory<kv_ops::w32, MINSS_VssWssR>(i); }
void kv_cpu_c::MAXSS_VssWssM(kvInstruction_c *i) { scalar_memory<kv_ops::w32, MAXSS_VssWssR>(i); }
void kv_cpu_c::SQRTSS_VssWssM(kvInstruction_c *i) { scalar_memory<kv_ops::w32, SQRTSS_VssWssR>(i); }
void kv_cpu_c::UCOMISS_VssWssM(kvInstruction_c *i) { scalar_memory<kv_ops::w32, UCOMISS_VssWssR>(i); }
void kv_cpu_c::COMISS_VpsWpsM(kvInstruction_c *i) { scalar_memory<kv_ops::w32, COMISS_VpsWpsR>(i); }
void kv_cpu_c::ADDSD_VsdWsdM(kvInstruction_c *i) { scalar_memory<kv_ops::w64, ADDSD_VsdWsdR>(i); }
void kv_cpu_c::SUBSD_VsdWsdM(kvInstruction_c *i) { scalar_memory<kv_ops::w64, SUBSD_VsdWsdR>(i); }
void kv_cpu_c::MULSD_VsdWsdM(kvInstruction_c *i) { scalar_memory<kv_ops::w64, MULSD_VsdWsdR>(i); }
void kv_cpu_c::DIVSD_VsdWsdM(kvInstruction_c *i) { scalar_memory<kv_ops::w64, DIVSD_VsdWsdR>(i); }
void kv_cpu_c::MINSD_VsdWsdM(kvInstruction_c *i) { scalar_memory<kv_ops::w64, MINSD_VsdWsdR>(i); }
void kv_cpu_c::MAXSD_VsdWsdM(kvInstruction_c *i) { scalar_memory<kv_ops::w64, MAXSD_VsdWsdR>(i); }
void kv_cpu_c::SQRTSD_VsdWsdM(kvInstruction_c *i) { scalar_memory<kv_ops::w64, SQRTSD_VsdWsdR>(i); }
void kv_cpu_c::UCOMISD_VsdWsdM(kvInstruction_c *i) { scalar_memory<kv_ops::w64, UCOMISD_VsdWsdR>(i); }
void kv_cpu_c::COMISD_VpdWpdM(kvInstruction_c *i) { scalar_memory<kv_ops::w64, COMISD_VpdWpdR>(i); }
