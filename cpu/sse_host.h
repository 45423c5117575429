// The host's own SSE unit as the common case of the SSE floating-point
// handlers. An x86-64 host computes IEEE single and double results exactly
// as the guest's processor does under the same rounding, FZ and DAZ; what
// the handlers must still decide is what the host would only say through its
// MXCSR flags, and reading those back (STMXCSR) costs more than the
// arithmetic. So there are two ways:
// - Quiet: where the instruction cannot change MXCSR whatever its precision
//   flag (precision already recorded and masked; or a minimum or maximum,
//   which only select), the host result is kept when each lane shows that
//   nothing else was raised: operands zero, normal or infinite (no NaN, no
//   denormal), and a result normal strictly inside the normal range (no
//   tininess, no overflow to the largest finite number), zero from a zero
//   or infinite operand, or infinite from an infinite operand (no overflow,
//   no division by zero). Invalid operations give NaNs, which fail the rule.
// - Flagged: with every exception but precision masked, the host runs with
//   its flags cleared and read back; the result is kept when it raised
//   nothing but precision and no result lane is a NaN (a quiet NaN passes
//   without a flag, and the library picks which one).
// Everything else runs the library as before.
#ifndef KV_CPU_SSE_HOST_H
#define KV_CPU_SSE_HOST_H

#include <cstdint>
#include <type_traits>

#include "cpu/sse.h"

#if defined(__x86_64__)
#define KV_SSE_HOST 1
#include <emmintrin.h>
#endif

// MXCSR bits that keep a guest MXCSR off the host path: ~0 turns the path
// off (the tests compare both paths), DAZ where the host has no DAZ.
extern uint32_t kv_sse_host_refused;
void kv_sse_host_enable(bool on);

// The host control word for the guest's MXCSR: its rounding, FZ and DAZ,
// every exception masked, no flag.
inline uint32_t kv_sse_host_csr(uint32_t mxcsr) {
  return (mxcsr & (MXCSR_ROUNDING_CONTROL | MXCSR_FLUSH_MASKED_UNDERFLOW | MXCSR_DAZ)) | MXCSR_MASKED_EXCEPTIONS;
}
// The process's own control word (read at start-up; the emulator never
// changes it), put back after a host instruction under the guest's.
extern uint32_t kv_sse_host_process_csr;
// The inline plain way's test of MXCSR in one compare, (mxcsr & mask) ==
// need: nothing refused, the guest's rounding, FZ and DAZ those of the
// process (the host instruction runs without a switch of control word) and,
// for arithmetic, precision already recorded and masked. [0] arithmetic, [1]
// selections; a need no MXCSR meets where the host way is off.
struct kv_sse_host_gate_t {
  uint32_t mask, need;
};
extern kv_sse_host_gate_t kv_sse_host_gate[2];

// The instructions the handlers take from the host.
#define KV_SSE_HOST_OPS(X)                                                                             \
  X(addps) X(subps) X(mulps) X(divps) X(minps) X(maxps) X(sqrtps) X(addpd) X(subpd) X(mulpd) X(divpd) \
  X(minpd) X(maxpd) X(sqrtpd) X(addss) X(subss) X(mulss) X(divss) X(minss) X(maxss) X(sqrtss)         \
  X(addsd) X(subsd) X(mulsd) X(divsd) X(minsd) X(maxsd) X(sqrtsd)

#if KV_SSE_HOST
// One host instruction "NAME b, a". The flagged form runs it under csr with
// the flags cleared and returns the host's MXCSR after it in flags; the quiet
// form runs it under csr without reading anything back. Both put the
// process's MXCSR back before anything else runs.
#define KV_SSE_HOST_OP(NAME)                                                                          \
  inline __attribute__((always_inline)) __m128i NAME(__m128i a, __m128i b, uint32_t csr, uint32_t &flags) { \
    uint32_t saved, after;                                                                            \
    __asm__ volatile("stmxcsr %[saved]\n\tldmxcsr %[csr]\n\t" #NAME " %[b], %[a]\n\t"                   \
                     "stmxcsr %[after]\n\tldmxcsr %[saved]"                                           \
                     : [a] "+x"(a), [saved] "=m"(saved), [after] "=m"(after)                          \
                     : [b] "x"(b), [csr] "m"(csr));                                                   \
    flags = after;                                                                                    \
    return a;                                                                                         \
  }                                                                                                   \
  inline __attribute__((always_inline)) __m128i NAME##_quiet(__m128i a, __m128i b, uint32_t csr) {     \
    if (csr == kv_sse_host_process_csr)                                                               \
      __asm__(#NAME " %[b], %[a]" : [a] "+x"(a) : [b] "x"(b));                                        \
    else                                                                                              \
      __asm__ volatile("ldmxcsr %[csr]\n\t" #NAME " %[b], %[a]\n\tldmxcsr %[process]"                  \
                       : [a] "+x"(a)                                                                  \
                       : [b] "x"(b), [csr] "m"(csr), [process] "m"(kv_sse_host_process_csr));         \
    return a;                                                                                         \
  }
namespace kv_sse_host {
KV_SSE_HOST_OPS(KV_SSE_HOST_OP)
}  // namespace kv_sse_host
#undef KV_SSE_HOST_OP

typedef __m128i (*kv_sse_host_op_t)(__m128i, __m128i, uint32_t, uint32_t &);
typedef __m128i (*kv_sse_host_quiet_t)(__m128i, __m128i, uint32_t);

// What the host instruction does with its operands: computes from both,
// from the second only (square roots), or selects one (minimum, maximum).
enum kv_sse_host_kind_t { KV_SSE_HOST_BINARY, KV_SSE_HOST_UNARY, KV_SSE_HOST_SELECT };

// The quiet rule below runs over the lanes' absolute values, compared as
// numbers: as host vectors of floats (SUF ps or pd; a NaN compares false),
// as vectors of 32-bit integers or as one lane in a host integer (a NaN
// compares above infinity: the sign cleared, the encodings order as their
// values do). The rule is written to hold under both.
template <int W>
struct kv_sse_host_vec;
#define KV_SSE_HOST_VEC(W, VEC, SUF, SET1, SIGN, MIN, MAX, INF)                         \
  template <>                                                                         \
  struct kv_sse_host_vec<W> {                                                         \
    typedef VEC V;                                                                    \
    typedef VEC M;                                                                    \
    typedef __m128i In;                                                               \
    static V of(__m128i x) { return _mm_castsi128_##SUF(x); }                         \
    static V bits(int64_t x) { return _mm_castsi128_##SUF(SET1(x)); }                 \
    static M mask(bool on) { return _mm_castsi128_##SUF(_mm_set1_epi32(-(int)on)); }  \
    static V abs(V x) { return _mm_andnot_##SUF(bits(SIGN), x); }                     \
    static M eq(V x, V y) { return _mm_cmpeq_##SUF(x, y); }                           \
    static M lt(V x, V y) { return _mm_cmplt_##SUF(x, y); }                           \
    static M le(V x, V y) { return _mm_cmple_##SUF(x, y); }                           \
    static M band(M x, M y) { return _mm_and_##SUF(x, y); }                           \
    static M bor(M x, M y) { return _mm_or_##SUF(x, y); }                             \
    static M andnot(M x, M y) { return _mm_andnot_##SUF(x, y); } /* ~x & y */          \
    static int lanes(M x) { return _mm_movemask_##SUF(x); }                           \
    static M within(V x, int64_t lo, int64_t hi) { return band(le(bits(lo), x), le(x, bits(hi))); } \
    static const int64_t kMin = MIN, kMax = MAX, kInf = INF;                          \
  };
#define KV_SSE_HOST_SET32(x) _mm_set1_epi32((int32_t)(x))
KV_SSE_HOST_VEC(32, __m128, ps, KV_SSE_HOST_SET32, 0x80000000, 0x00800000, 0x7F7FFFFF, 0x7F800000)
KV_SSE_HOST_VEC(64, __m128d, pd, _mm_set1_epi64x, (int64_t)0x8000000000000000ull, 0x0010000000000000ll,
                0x7FEFFFFFFFFFFFFFll, 0x7FF0000000000000ll)
#undef KV_SSE_HOST_SET32
#undef KV_SSE_HOST_VEC

// Four single lanes as 32-bit integers: integer compares take no float
// assist on denormal lanes and their constants fold into the instruction.
struct kv_sse_host_int32x4 {
  typedef __m128i V;
  typedef __m128i M;
  typedef __m128i In;
  static V of(__m128i x) { return x; }
  static V bits(int64_t x) { return _mm_set1_epi32((int32_t)x); }
  static M mask(bool on) { return _mm_set1_epi32(-(int)on); }
  static V abs(V x) { return _mm_and_si128(x, bits(0x7FFFFFFF)); }
  static M eq(V x, V y) { return _mm_cmpeq_epi32(x, y); }
  static M lt(V x, V y) { return _mm_cmpgt_epi32(y, x); }
  static M le(V x, V y) { return _mm_xor_si128(_mm_cmpgt_epi32(x, y), mask(true)); }
  static M band(M x, M y) { return _mm_and_si128(x, y); }
  static M bor(M x, M y) { return _mm_or_si128(x, y); }
  static M andnot(M x, M y) { return _mm_andnot_si128(x, y); }
  static int lanes(M x) { return _mm_movemask_ps(_mm_castsi128_ps(x)); }
  // lo <= x <= hi for absolute values, 0 <= lo <= hi: one add moves lo to
  // the most negative value, below which nothing wraps.
  static M within(V x, int64_t lo, int64_t hi) {
    const int32_t bias = (int32_t)(0x80000000u - (uint32_t)lo), top = (int32_t)(0x80000000u + (uint32_t)(hi - lo));
    return lt(_mm_add_epi32(x, bits(bias)), bits((int64_t)top + 1));
  }
  static const int64_t kMin = kv_sse_host_vec<32>::kMin, kMax = kv_sse_host_vec<32>::kMax,
                       kInf = kv_sse_host_vec<32>::kInf;
};

// One lane of width W in a host integer (the scalar forms).
template <int W>
struct kv_sse_host_lane {
  typedef uint64_t V;
  typedef bool M;
  typedef uint64_t In;
  static V of(uint64_t x) { return x; }
  static V bits(int64_t x) { return (uint64_t)x; }
  static M mask(bool on) { return on; }
  static V abs(V x) { return x & (W == 32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull); }
  static M eq(V x, V y) { return x == y; }
  static M lt(V x, V y) { return x < y; }
  static M le(V x, V y) { return x <= y; }
  static M band(M x, M y) { return x & y; }
  static M bor(M x, M y) { return x | y; }
  static M andnot(M x, M y) { return !x & y; }
  static int lanes(M x) { return x; }
  static M within(V x, int64_t lo, int64_t hi) { return x - (uint64_t)lo <= (uint64_t)(hi - lo); }
  static const int64_t kMin = kv_sse_host_vec<W>::kMin, kMax = kv_sse_host_vec<W>::kMax,
                       kInf = kv_sse_host_vec<W>::kInf;
};

// The view the handlers use for LANES lanes of width W: packed doubles as
// float vectors (64-bit integer compares are not in SSE2).
template <int W, unsigned LANES>
using kv_sse_host_ops =
    typename std::conditional<LANES == 1, kv_sse_host_lane<W>,
                              typename std::conditional<W == 32, kv_sse_host_int32x4, kv_sse_host_vec<W>>::type>::type;

// The lanes (bit k) that meet the quiet rule above. denormals_seen: the
// guest has recorded a denormal operand with the flag masked, so one more
// changes nothing; tiny_seen: likewise an underflow (and FZ is clear, so a
// tiny result is the plain IEEE one): results at or below the smallest
// normal are then kept too. The compares see the encodings as they are
// (DAZ does not apply), so a denormal is neither zero nor normal.
template <class X, kv_sse_host_kind_t KIND>
inline __attribute__((always_inline)) int kv_sse_host_quiet_lanes(typename X::In ai, typename X::In bi,
                                                                  typename X::In ri, bool denormals_seen,
                                                                  bool tiny_seen) {
  typedef typename X::V V;
  typedef typename X::M M;
  const V zero = X::bits(0), min = X::bits(X::kMin), max = X::bits(X::kMax), inf = X::bits(X::kInf);
  const M den_ok = X::mask(denormals_seen), tiny_ok = X::mask(tiny_seen);
  const V fa = X::abs(X::of(ai)), fb = X::abs(X::of(bi));
  const M za = X::eq(fa, zero), zb = X::eq(fb, zero), ia = X::eq(fa, inf), ib = X::eq(fb, inf);
  // Denormal: above zero and below the smallest normal (never a NaN).
  const M dena = X::band(X::lt(zero, fa), X::lt(fa, min)), denb = X::band(X::lt(zero, fb), X::lt(fb, min));
  // Zero, normal or infinite; a denormal where one was seen; never a NaN.
  const M oka = X::andnot(X::andnot(den_ok, dena), X::le(fa, inf));
  const M okb = X::andnot(X::andnot(den_ok, denb), X::le(fb, inf));
  if constexpr (KIND == KV_SSE_HOST_SELECT) return X::lanes(X::band(oka, okb));
  const V fr = X::abs(X::of(ri));
  const M inside = X::band(X::lt(min, fr), X::lt(fr, max));
  const M zin = KIND == KV_SSE_HOST_UNARY ? zb : X::bor(za, zb);
  const M iin = KIND == KV_SSE_HOST_UNARY ? ib : X::bor(ia, ib);
  // A zero from a zero or infinite operand is exact, unless the other one is
  // a denormal (0 + d is d, which FZ flushes with underflow).
  const M den = KIND == KV_SSE_HOST_UNARY ? denb : X::bor(dena, denb);
  const M zero_ok = X::andnot(den, X::band(X::eq(fr, zero), X::bor(zin, iin)));
  const M inf_ok = X::band(X::eq(fr, inf), iin);
  const M tiny = X::band(tiny_ok, X::le(fr, min));
  const M ops = KIND == KV_SSE_HOST_UNARY ? okb : X::band(oka, okb);
  return X::lanes(X::band(ops, X::bor(X::bor(inside, tiny), X::bor(zero_ok, inf_ok))));
}

// The common case, inline: the quiet way where every lane is plain
// (operands normal, the result strictly inside the normal range; for a
// selection, normal operands). false: kv_sse_host_run decides the rest.
template <int W>
inline __attribute__((always_inline)) bool kv_sse_host_normal(uint64_t x) {
  const int f = W == 32 ? 23 : 52;
  const uint64_t m = W == 32 ? 0xFF : 0x7FF;
  return ((x >> f) & m) - 1 < m - 1;
}
template <int W>
inline __attribute__((always_inline)) bool kv_sse_host_inside(uint64_t x) {
  typedef kv_sse_host_vec<W> X;
  const uint64_t abs = x & (W == 32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull);
  return abs - (uint64_t)(X::kMin + 1) < (uint64_t)(X::kMax - X::kMin - 1);
}
template <kv_sse_host_quiet_t QUIET, int W, unsigned LANES, kv_sse_host_kind_t KIND>
inline __attribute__((always_inline)) bool kv_sse_host_plain(kv_xmm_reg_t &d, const kv_xmm_reg_t &s,
                                                             uint32_t mxcsr) {
  const kv_sse_host_gate_t &gate = kv_sse_host_gate[KIND == KV_SSE_HOST_SELECT];
  if ((mxcsr & gate.mask) != gate.need) return false;
  const __m128i a = _mm_loadu_si128((const __m128i *)&d);
  const __m128i b = LANES > 1   ? _mm_loadu_si128((const __m128i *)&s)
                    : W == 64 ? _mm_loadl_epi64((const __m128i *)&s)
                              : _mm_cvtsi32_si128((int)s.xmm_u32[0]);
  // The operands first: a denormal one costs the host a slow assist, and the
  // rest would run the instruction again.
  __m128i r;
  if constexpr (LANES == 1) {
    const uint64_t x = W == 64 ? d.xmm_u64[0] : d.xmm_u32[0], y = W == 64 ? s.xmm_u64[0] : s.xmm_u32[0];
    if (!((KIND == KV_SSE_HOST_UNARY || kv_sse_host_normal<W>(x)) && kv_sse_host_normal<W>(y))) return false;
    r = QUIET(a, b, kv_sse_host_process_csr);
    const uint64_t z = W == 64 ? (uint64_t)_mm_cvtsi128_si64(r) : (uint32_t)_mm_cvtsi128_si32(r);
    if (KIND != KV_SSE_HOST_SELECT && !kv_sse_host_inside<W>(z)) return false;
  } else {
    typedef kv_sse_host_ops<W, LANES> X;
    typedef typename X::V V;
    typedef typename X::M M;
    const V fa = X::abs(X::of(a)), fb = X::abs(X::of(b));
    const M na = X::within(fa, X::kMin, X::kMax), nb = X::within(fb, X::kMin, X::kMax);
    const int all = (1 << LANES) - 1;
    if (X::lanes(KIND == KV_SSE_HOST_UNARY ? nb : X::band(na, nb)) != all) return false;
    r = QUIET(a, b, kv_sse_host_process_csr);
    const V fr = X::abs(X::of(r));
    if (KIND != KV_SSE_HOST_SELECT && X::lanes(X::within(fr, X::kMin + 1, X::kMax - 1)) != all) return false;
  }
  _mm_storeu_si128((__m128i *)&d, r);
  return true;
}

// Runs the host instruction on the guest registers d (also the destination)
// and s over the first LANES lanes of width W; false leaves d as it was and
// the caller runs the library.
template <kv_sse_host_op_t OP, kv_sse_host_quiet_t QUIET, int W, unsigned LANES, kv_sse_host_kind_t KIND>
inline __attribute__((always_inline)) bool kv_sse_host_run(kv_xmm_reg_t &d, const kv_xmm_reg_t &s, uint32_t mxcsr) {
  if (mxcsr & kv_sse_host_refused) return false;
  const int lanes = (1 << LANES) - 1;
  // A scalar form reads only its lane of s: the memory forms have just
  // stored that much there, and a wider load would wait for the store.
  const __m128i a = _mm_loadu_si128((const __m128i *)&d);
  const __m128i b = LANES > 1   ? _mm_loadu_si128((const __m128i *)&s)
                    : W == 64 ? _mm_loadl_epi64((const __m128i *)&s)
                              : _mm_cvtsi32_si128((int)s.xmm_u32[0]);
  const uint32_t csr = kv_sse_host_csr(mxcsr);
  if (KIND == KV_SSE_HOST_SELECT || (mxcsr & (MXCSR_PE | MXCSR_PM)) == (MXCSR_PE | MXCSR_PM)) {
    const __m128i r = QUIET(a, b, csr);
    const bool denormals_seen = (mxcsr & (MXCSR_DE | MXCSR_DM)) == (MXCSR_DE | MXCSR_DM);
    const bool tiny_seen =
        (mxcsr & (MXCSR_UE | MXCSR_UM | MXCSR_FLUSH_MASKED_UNDERFLOW)) == (MXCSR_UE | MXCSR_UM);
    int ok;
    if constexpr (LANES == 1) {
      const uint64_t x = W == 64 ? d.xmm_u64[0] : d.xmm_u32[0], y = W == 64 ? s.xmm_u64[0] : s.xmm_u32[0];
      const uint64_t z = W == 64 ? (uint64_t)_mm_cvtsi128_si64(r) : (uint32_t)_mm_cvtsi128_si32(r);
      ok = kv_sse_host_quiet_lanes<kv_sse_host_lane<W>, KIND>(x, y, z, denormals_seen, tiny_seen);
    } else {
      ok = kv_sse_host_quiet_lanes<kv_sse_host_ops<W, LANES>, KIND>(a, b, r, denormals_seen, tiny_seen) & lanes;
    }
    if (ok == lanes) {
      _mm_storeu_si128((__m128i *)&d, r);
      return true;
    }
  }
  const uint32_t masks = MXCSR_IM | MXCSR_DM | MXCSR_ZM | MXCSR_OM | MXCSR_UM;
  if ((mxcsr & masks) != masks) return false;
  uint32_t flags;
  const __m128i r = OP(a, b, csr, flags);
  if (flags & (MXCSR_EXCEPTIONS & ~MXCSR_PE)) return false;
  const int nan = W == 32 ? _mm_movemask_ps(_mm_cmpunord_ps(_mm_castsi128_ps(r), _mm_castsi128_ps(r)))
                          : _mm_movemask_pd(_mm_cmpunord_pd(_mm_castsi128_pd(r), _mm_castsi128_pd(r)));
  if (nan & lanes) return false;
  check_exceptionsSSE((int)(flags & MXCSR_PE));
  _mm_storeu_si128((__m128i *)&d, r);
  return true;
}
#else
// Elsewhere the library computes every lane.
typedef int kv_sse_host_op_t;
typedef int kv_sse_host_quiet_t;
enum kv_sse_host_kind_t { KV_SSE_HOST_BINARY, KV_SSE_HOST_UNARY, KV_SSE_HOST_SELECT };
namespace kv_sse_host {
#define KV_SSE_HOST_OP(NAME) const int NAME = 0, NAME##_quiet = 0;
KV_SSE_HOST_OPS(KV_SSE_HOST_OP)
#undef KV_SSE_HOST_OP
}  // namespace kv_sse_host
template <kv_sse_host_op_t OP, kv_sse_host_quiet_t QUIET, int W, unsigned LANES, kv_sse_host_kind_t KIND>
inline bool kv_sse_host_run(kv_xmm_reg_t &, const kv_xmm_reg_t &, uint32_t) {
  return false;
}
template <kv_sse_host_quiet_t QUIET, int W, unsigned LANES, kv_sse_host_kind_t KIND>
inline bool kv_sse_host_plain(kv_xmm_reg_t &, const kv_xmm_reg_t &, uint32_t) {
  return false;
}
#endif

#endif
