// The common case of the soft-float arithmetic, inline: normal operands
// whose rounded result is normal, with no flag to decide but inexact and
// the rounded-up flag 0x200. Each routine returns false when its operands or
// result fall outside that case, and the caller then runs the full
// operation, which decides NaNs, infinities, zeros, denormals, tininess,
// overflow and the re-bias of unmasked x87 underflow and overflow. The
// results are the correctly rounded ones of the exact value, as the full
// operations give them, so both paths agree bit for bit.
#ifndef KV_FPU_SOFTFLOAT_FAST_H
#define KV_FPU_SOFTFLOAT_FAST_H

#include <cstdint>

#include "fpu/softfloat.h"

// Always inline: the common case is worth its size only without a call.
#define KV_SF_FAST inline __attribute__((always_inline))
#define KV_SF_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace kv_sf_fast {

// The host's 128-by-64-bit division; hi must be below d.
KV_SF_FAST uint64_t div128(uint64_t hi, uint64_t lo, uint64_t d, uint64_t *rem) {
#if defined(__x86_64__)
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  *rem = r;
  return q;
#else
  const unsigned __int128 n = ((unsigned __int128)hi << 64) | lo;
  *rem = (uint64_t)(n % d);
  return (uint64_t)(n / d);
#endif
}

// float32 (W 32) and float64 (W 64).
template <int W>
struct fmt;
template <>
struct fmt<32> {
  static const int kFrac = 23, kExpMax = 0xFF, kBias = 0x7F;
};
template <>
struct fmt<64> {
  static const int kFrac = 52, kExpMax = 0x7FF, kBias = 0x3FF;
};

// Both encodings hold normal numbers (biased exponent 1 to max - 1).
template <int W>
KV_SF_FAST bool both_normal(uint64_t a, uint64_t b) {
  const int f = fmt<W>::kFrac, m = fmt<W>::kExpMax;
  const unsigned ea = (unsigned)(a >> f) & m, eb = (unsigned)(b >> f) & m;
  return ea - 1 < (unsigned)m - 1 && eb - 1 < (unsigned)m - 1;
}

// z holds the exact (or sticky-jammed) significand with its leading one at
// bit 62 and e the result's biased exponent; false unless e leaves room for
// a carry out of the rounding (1 to max - 2). MODE is the rounding mode when
// the caller knows it (else -1: the mode argument); C1 false leaves out the
// rounded-up flag, which the SSE handlers drop anyway.
template <int W, int MODE = -1, bool C1 = true>
KV_SF_FAST bool round_normal(int sign, int e, uint64_t z, int mode, int &flags, uint64_t *out) {
  if (MODE >= 0) mode = MODE;
  const int f = fmt<W>::kFrac, shift = 62 - f;
  const uint64_t mask = (1ull << shift) - 1;
  if ((unsigned)(e - 1) > (unsigned)fmt<W>::kExpMax - 3) return false;
  uint64_t sig = z >> shift;
  if (z & mask) {
    uint64_t inc;
    if (mode == float_round_nearest_even)
      inc = (mask >> 1) + (sig & 1);  // a tie goes to the even neighbour
    else if (mode == float_round_to_zero)
      inc = 0;
    else
      inc = (mode == float_round_down) == (sign != 0) ? mask : 0;
    const uint64_t r = (z + inc) >> shift;
    flags |= float_flag_inexact | (C1 && r != sig ? RAISE_SW_C1 : 0);
    sig = r;
  }
  // A carry into bit f + 1 raises the exponent through the addition.
  *out = ((uint64_t)sign << (W - 1)) + ((uint64_t)(e - 1) << f) + sig;
  return true;
}

template <int W>
KV_SF_FAST uint64_t significand(uint64_t a) {
  const int f = fmt<W>::kFrac;
  return ((a & ((1ull << f) - 1)) | (1ull << f)) << (62 - f);
}

// a + b, or a - b with negate set.
template <int W, int MODE = -1, bool C1 = true>
KV_SF_FAST bool addsub(uint64_t a, uint64_t b, bool negate, int mode, int &flags, uint64_t *out) {
  if (!both_normal<W>(a, b)) return false;
  const int f = fmt<W>::kFrac, m = fmt<W>::kExpMax;
  const uint64_t abs_mask = ~0ull >> (65 - W);
  const int sa = (int)(a >> (W - 1)) & 1, sb = ((int)(b >> (W - 1)) & 1) ^ (int)negate;
  // The larger magnitude first, by a mask: which one it is follows the
  // data.
  const uint64_t swap = 0 - (uint64_t)((a & abs_mask) < (b & abs_mask));
  const uint64_t x = (a ^ b) & swap;
  const uint64_t big = a ^ x, small = b ^ x;
  const int sign = sa ^ ((sa ^ sb) & (int)swap);
  int e = (int)(big >> f) & m;
  const int d = e - ((int)(small >> f) & m);
  const uint64_t mb = significand<W>(big), ms = significand<W>(small);
  // The smaller significand, aligned, with what it loses jammed into bit 0.
  const int k = d < 63 ? d : 63;
  const uint64_t aligned = (ms >> k) | (((ms << (63 - k)) << 1) != 0);
  uint64_t z;
  if (sa == sb) {
    z = mb + aligned;
    const uint64_t c = z >> 63;  // a carry into bit 63: one place right, the lost bit jammed
    z = (z >> c) | (z & c);
    e += (int)c;
  } else {
    z = mb - aligned;
    if (z == 0) return false;  // an exact zero takes its sign from the rounding mode
    const int n = __builtin_clzll(z) - 1;
    z <<= n;
    e -= n;
  }
  return round_normal<W, MODE, C1>(sign, e, z, mode, flags, out);
}

template <int W, int MODE = -1, bool C1 = true>
KV_SF_FAST bool mul(uint64_t a, uint64_t b, int mode, int &flags, uint64_t *out) {
  if (!both_normal<W>(a, b)) return false;
  const int f = fmt<W>::kFrac, m = fmt<W>::kExpMax;
  const int sign = (int)((a ^ b) >> (W - 1)) & 1;
  int e = ((int)(a >> f) & m) + ((int)(b >> f) & m) - fmt<W>::kBias;
  const uint64_t ma = (a & ((1ull << f) - 1)) | (1ull << f), mb = (b & ((1ull << f) - 1)) | (1ull << f);
  uint64_t z;
  // Which of the two product lengths it is follows the data: the place by
  // a shift of 0 or 1 rather than a branch.
  if (W == 32) {
    const uint64_t p = ma * mb;  // 47 or 48 bits, exact in z
    const unsigned c = (unsigned)(p >> 47);
    z = p << (16 - c);
    e += (int)c;
  } else {
    const unsigned __int128 p = (unsigned __int128)ma * mb;  // 105 or 106 bits
    const uint64_t lo = (uint64_t)p;
    const unsigned c = (unsigned)((uint64_t)(p >> 64) >> 41);
    z = (uint64_t)(p >> (42 + c)) | ((lo << (22 - c)) != 0);
    e += (int)c;
  }
  return round_normal<W, MODE, C1>(sign, e, z, mode, flags, out);
}

template <int W, int MODE = -1, bool C1 = true>
KV_SF_FAST bool div(uint64_t a, uint64_t b, int mode, int &flags, uint64_t *out) {
  if (!both_normal<W>(a, b)) return false;
  const int f = fmt<W>::kFrac, m = fmt<W>::kExpMax;
  const int sign = (int)((a ^ b) >> (W - 1)) & 1;
  int e = ((int)(a >> f) & m) - ((int)(b >> f) & m) + fmt<W>::kBias - 1;
  // Both significands with the leading one at bit 63; the quotient of
  // A * 2^63 (A >= B) or A * 2^64 by B lies in [2^63, 2^64).
  const uint64_t A = significand<W>(a) << 1, B = significand<W>(b) << 1;
  // A >= B without a branch, as x80_div; A's last bit is 0, so the low
  // word of the dividend is 0 either way.
  const uint64_t s = A >= B;
  uint64_t rem;
  e += (int)s;
  const uint64_t q = div128(A >> s, 0, B, &rem);
  const uint64_t z = (q >> 1) | (q & 1) | (rem != 0);
  return round_normal<W, MODE, C1>(sign, e, z, mode, flags, out);
}

// The relation of two operands that are neither NaNs nor denormals (no
// flag to raise); 3 otherwise.
template <int W>
KV_SF_FAST int compare(uint64_t a, uint64_t b) {
  const int f = fmt<W>::kFrac, m = fmt<W>::kExpMax;
  const uint64_t abs_mask = ~0ull >> (65 - W);
  const unsigned ea = (unsigned)(a >> f) & m, eb = (unsigned)(b >> f) & m;
  if (ea == (unsigned)m || eb == (unsigned)m) return 3;
  if ((ea == 0 && (a & abs_mask)) || (eb == 0 && (b & abs_mask))) return 3;
  if (a == b || ((a | b) & abs_mask) == 0) return float_relation_equal;
  const int sa = (int)(a >> (W - 1)) & 1, sb = (int)(b >> (W - 1)) & 1;
  if (sa != sb) return sa ? float_relation_less : float_relation_greater;
  return (sa ^ (a < b)) ? float_relation_less : float_relation_greater;
}

// ------------------------------------------------------------ floatx80
// Exponent 1 to 0x7FFE with the integer bit set.
KV_SF_FAST bool x80_normal(floatx80 a) {
  return (unsigned)(a.exp & 0x7FFF) - 1 < 0x7FFE && (int64_t)a.fraction < 0;
}
// Both normal: the two integer bits tested at once, the exponents by the
// larger of the two (exponent 0 wraps to the largest).
KV_SF_FAST bool x80_both_normal(floatx80 a, floatx80 b) {
  const unsigned ea = (unsigned)(a.exp & 0x7FFF) - 1, eb = (unsigned)(b.exp & 0x7FFF) - 1;
  return (ea > eb ? ea : eb) < 0x7FFE && (int64_t)(a.fraction & b.fraction) < 0;
}

// The increment that rounds away the bits below a kept part: added to
// them, it carries into the kept part exactly when the mode rounds up.
// mask covers the bits dropped, lsb is the kept part's last bit. To nearest,
// one below half plus lsb: a tie carries only from an odd kept part.
KV_SF_FAST uint64_t round_increment(bool nearest, bool directed_up, uint64_t mask, uint64_t lsb) {
  return nearest ? (mask >> 1) + lsb : directed_up ? mask : 0;
}

// The last step of the rounding at 64 bits: sig0 with the integer bit set
// goes up by one (up) or stays; e from 1 to 0x7FFD, sign in its place.
// Without a branch on the bits: which way a result rounds is a coin toss
// on ordinary data, and a mispredicted jump costs more than the few
// operations.
KV_SF_FAST void x80_pack_rounded(unsigned sign, int32_t e, uint64_t sig0, bool inexact, bool up, int &out_flags,
                                 floatx80 *out) {
  sig0 += up;
  if (KV_SF_UNLIKELY(sig0 == 0)) {  // all ones rounded up
    ++e;
    sig0 = 0x8000000000000000ull;
  }
  out_flags |= (int)inexact * float_flag_inexact | (int)up * RAISE_SW_C1;
  out->fraction = sig0;
  out->exp = (uint16_t)(sign | (unsigned)e);
}

// The rounding of SoftFloatRoundAndPackFloatx80 in the normal range: sig0
// with the integer bit set, e from 1 to 0x7FFD, precision 32, 64 or (any
// other) 80, sign in its place (0 or 0x8000). The caller makes sure that the record it stands for holds no
// underflow or overflow flag yet, which the full path would turn into a
// re-bias when unmasked.
KV_SF_FAST bool x80_round(unsigned sign, int32_t e, uint64_t sig0, uint64_t sig1, int mode, int prec, int &out_flags,
                          floatx80 *out) {
  if ((uint32_t)e - 1 >= 0x7FFD) return false;
  const bool nearest = mode == float_round_nearest_even;
  const bool directed_up = !nearest && mode != float_round_to_zero && (mode == float_round_down) == (sign != 0);
  if (prec == 32 || prec == 64) {
    int flags = 0;
    uint64_t mask = prec == 64 ? 0x7FF : 0xFFFFFFFFFFull;
    const uint64_t half = (mask >> 1) + 1;
    sig0 |= (sig1 != 0);
    const uint64_t round_bits = sig0 & mask;
    const uint64_t inc = nearest ? half : directed_up ? mask : 0;
    if (round_bits) flags |= float_flag_inexact;
    uint64_t exact = sig0;
    sig0 += inc;
    if (sig0 < inc) {
      ++e;
      sig0 = 0x8000000000000000ull;
      exact >>= 1;
    }
    if (nearest && round_bits == half) mask |= half << 1;
    sig0 &= ~mask;
    if (sig0 > exact) flags |= RAISE_SW_C1;
    out_flags |= flags;
    out->fraction = sig0;
    out->exp = (uint16_t)(sign | (unsigned)e);
    return true;
  }
  // The increment carries out of sig1 exactly when the mode rounds up.
  uint64_t rest;
  const bool up = __builtin_add_overflow(sig1, round_increment(nearest, directed_up, ~0ull, sig0 & 1), &rest);
  x80_pack_rounded(sign, e, sig0, sig1 != 0, up, out_flags, out);
  return true;
}

// a + b, or a - b with negate set. Its branches on the operands stay: in
// the x87 loop measured (bench_x87) they go one way, and the selects that
// spare a random-operand loop its mispredictions (about 2 ns of 15) cost
// that loop more than they save.
KV_SF_FAST bool x80_addsub(floatx80 a, floatx80 b, bool negate, int mode, int prec, int &flags, floatx80 *out) {
  if (!x80_both_normal(a, b)) return false;
  // The signs in place: a sum of magnitudes when they agree.
  const unsigned sb = (b.exp & 0x8000u) ^ (negate ? 0x8000u : 0);
  const bool same = ((a.exp & 0x8000u) ^ sb) == 0;
  int32_t e = a.exp & 0x7FFF, d = e - (b.exp & 0x7FFF);
  uint64_t ma = a.fraction, mb = b.fraction;
  unsigned sign = a.exp & 0x8000u;
  // Ordered by exponent alone; with equal exponents a difference may come
  // out negative, which the subtraction turns round.
  if (d < 0) {
    e -= d;
    d = -d;
    const uint64_t t = ma;
    ma = mb;
    mb = t;
    sign = sb;
  }
  if (d > 63) return false;
  // The smaller operand aligned exactly in two words.
  const uint64_t b0 = mb >> d, b1 = (mb << (63 - d)) << 1;
  uint64_t z0, z1;
  if (same) {
    z1 = b1;
    if (__builtin_add_overflow(ma, b0, &z0)) {  // carried out of bit 63 (exact: b1's last bit is 0)
      z1 = (z1 >> 1) | (z0 << 63);
      z0 = (z0 >> 1) | 0x8000000000000000ull;
      ++e;
    }
  } else {
    if (__builtin_sub_overflow(ma, b0, &z0)) {  // equal exponents, b the larger
      z0 = 0 - z0;
      sign ^= 0x8000;
    }
    z0 -= (b1 != 0);
    z1 = 0 - b1;
    if (z0 == 0) return false;
    const int n = __builtin_clzll(z0);
    z0 = (z0 << n) | ((z1 >> 1) >> (63 - n));
    z1 <<= n;
    e -= n;
  }
  return x80_round(sign, e, z0, z1, mode, prec, flags, out);
}

KV_SF_FAST bool x80_mul(floatx80 a, floatx80 b, int mode, int prec, int &flags, floatx80 *out) {
  if (!x80_both_normal(a, b)) return false;
  const unsigned sign = (a.exp ^ b.exp) & 0x8000u;
  int32_t e = (a.exp & 0x7FFF) + (b.exp & 0x7FFF) - 0x3FFE;
  const unsigned __int128 p = (unsigned __int128)a.fraction * b.fraction;
  uint64_t z0 = (uint64_t)(p >> 64), z1 = (uint64_t)p;
  // A product below 2 moves one place left; by a shift of 0 or 1 rather
  // than a branch, as random significands give either about as often.
  const unsigned below2 = (unsigned)(z0 >> 63) ^ 1;
  z0 = (z0 << below2) | ((z1 >> 63) & below2);
  z1 <<= below2;
  e -= (int32_t)below2;
  return x80_round(sign, e, z0, z1, mode, prec, flags, out);
}

KV_SF_FAST bool x80_div(floatx80 a, floatx80 b, int mode, int prec, int &flags, floatx80 *out) {
  if (!x80_both_normal(a, b)) return false;
  const unsigned sign = (a.exp ^ b.exp) & 0x8000u;
  int32_t e = (a.exp & 0x7FFF) - (b.exp & 0x7FFF) + 0x3FFE;
  const uint64_t A = a.fraction, B = b.fraction;
  // A >= B: A * 2^63 in place of A * 2^64, so that the quotient has 64
  // bits. Selected without a branch, as which one it is follows the data.
  const uint64_t s = A >= B;
  uint64_t rem;
  e += (int32_t)s;
  const uint64_t q0 = div128(A >> s, (A << 63) & (0 - s), B, &rem);
  // The rounding looks at the bits below q0 only as: none, below one half,
  // exactly one half, above it. The remainder tells which without a second
  // division (rem < B, so rem > B - rem is 2 rem > B), and without a
  // branch.
  const uint64_t rest = B - rem;
  if (prec == 32 || prec == 64) {
    const uint64_t q1 = (uint64_t)(rem >= rest) << 63 | (uint64_t)((rem != 0) & (rem != rest));
    return x80_round(sign, e, q0, q1, mode, prec, flags, out);
  }
  if ((uint32_t)e - 1 >= 0x7FFD) return false;
  // To nearest up from above half: 2 rem > B. No quotient of two 64-bit
  // significands is a tie at 64 bits (2 rem = B would make A 2^(s+1) =
  // (2 q0 + 1) B, whose odd part passes 2^64).
  const bool nearest = mode == float_round_nearest_even;
  const bool directed_up = !nearest && mode != float_round_to_zero && (mode == float_round_down) == (sign != 0);
  const bool up = nearest ? rem > rest : directed_up & (rem != 0);
  x80_pack_rounded(sign, e, q0, rem != 0, up, flags, out);
  return true;
}

// A normal float32 (W 32) or float64 (W 64) as floatx80: exact, no flag.
template <int W>
KV_SF_FAST bool to_x80(uint64_t a, floatx80 *out) {
  const int f = fmt<W>::kFrac, m = fmt<W>::kExpMax;
  const unsigned e = (unsigned)(a >> f) & m;
  if (e - 1 >= (unsigned)m - 1) return false;
  // The shift drops sign and exponent but the exponent's last bit, which
  // lands where the integer bit goes.
  out->fraction = (a << (63 - fmt<W>::kFrac)) | 0x8000000000000000ull;
  out->exp = (uint16_t)(((unsigned)(a >> (W - 1)) << 15) | (e - fmt<W>::kBias + 0x3FFF));
  return true;
}

// floatx80 to float32 (W 32) or float64 (W 64) for a normal operand whose
// rounded result is normal; MODE as round_normal's. The range of e holds
// only normal floatx80 exponents, so the integer bit is the one other test;
// the rounding carries into the exponent through the addition.
template <int W, int MODE = -1>
KV_SF_FAST bool x80_to(floatx80 a, int mode, int &flags, uint64_t *out) {
  if (MODE >= 0) mode = MODE;
  const int f = fmt<W>::kFrac, shift = 63 - f;
  const uint64_t mask = (1ull << shift) - 1;
  const int e = (a.exp & 0x7FFF) - 0x3FFF + fmt<W>::kBias;
  if ((unsigned)(e - 1) > (unsigned)fmt<W>::kExpMax - 3 || (int64_t)a.fraction >= 0) return false;
  const int sign = a.exp >> 15;
  const uint64_t sig = a.fraction >> shift, dropped = a.fraction & mask;
  uint64_t up = 0;
  if (dropped) {
    const bool nearest = mode == float_round_nearest_even;
    const bool directed_up = !nearest && mode != float_round_to_zero && (mode == float_round_down) == (sign != 0);
    up = (dropped + round_increment(nearest, directed_up, mask, sig & 1)) >> shift;
    flags |= float_flag_inexact | (up ? RAISE_SW_C1 : 0);
  }
  *out = ((uint64_t)sign << (W - 1)) + ((uint64_t)(e - 1) << f) + sig + up;
  return true;
}

// The relation of two normal floatx80 operands (no flag); 3 otherwise.
// With equal signs the sign-and-exponent words order as the magnitudes'
// exponents do.
KV_SF_FAST int x80_compare(floatx80 a, floatx80 b) {
  if (!x80_both_normal(a, b)) return 3;
  const bool negative = (a.exp >> 15) != 0;
  if ((a.exp ^ b.exp) & 0x8000) return negative ? float_relation_less : float_relation_greater;
  if (a.exp == b.exp && a.fraction == b.fraction) return float_relation_equal;
  const bool below = a.exp != b.exp ? a.exp < b.exp : a.fraction < b.fraction;
  return below != negative ? float_relation_less : float_relation_greater;
}

// An int32 as floatx80: always exact.
KV_SF_FAST floatx80 x80_from_int32(int32_t a) {
  floatx80 z;
  if (a == 0) {
    z.fraction = 0;
    z.exp = 0;
    return z;
  }
  const uint64_t negative = (uint64_t)((int64_t)a >> 63);  // all ones or zero
  const uint64_t abs = ((uint64_t)(int64_t)a ^ negative) - negative;
  const int n = __builtin_clzll(abs);
  z.fraction = abs << n;
  z.exp = (uint16_t)((negative & 0x8000) | (0x403E - n));
  return z;
}

// A normal floatx80 of magnitude 1 to below 2^31 rounded to an int32 by
// the mode (inexact and the rounded-up flag as roundAndPackInt32 raises
// them); false for anything else, a result of 2^31 included.
KV_SF_FAST bool x80_to_int32(floatx80 a, int mode, int &flags, int32_t *out) {
  const int e = (a.exp & 0x7FFF) - 0x3FFF;
  if ((unsigned)e > 30 || (int64_t)a.fraction >= 0) return false;
  const int sign = a.exp >> 15;
  const int shift = 63 - e;  // 33 to 63
  uint64_t v = a.fraction >> shift;
  const uint64_t rest = a.fraction << (64 - shift);
  int f = 0;
  if (rest) {
    bool up;
    if (mode == float_round_nearest_even)
      up = rest > 0x8000000000000000ull || (rest == 0x8000000000000000ull && (v & 1));
    else if (mode == float_round_to_zero)
      up = false;
    else
      up = (mode == float_round_down) == (sign != 0);
    v += up;
    f = float_flag_inexact | (up ? RAISE_SW_C1 : 0);
  }
  if (v > (sign ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  flags |= f;
  *out = (int32_t)(sign ? 0 - (uint32_t)v : (uint32_t)v);
  return true;
}

}  // namespace kv_sf_fast

// The operations with their common case inline; the rest runs the full
// operation out of line (the functions of softfloat.h, which take no
// shortcut).
#define KV_SF_INLINE_BINARY(T, NAME, FAST)                                                          \
  inline T NAME##_inline(T a, T b, float_status_t &status) {                                       \
    uint64_t z;                                                                                    \
    return FAST ? (T)z : NAME(a, b, status);                                                       \
  }
#define KV_SF_MODE_FLAGS status.float_rounding_mode, status.float_exception_flags, &z
KV_SF_INLINE_BINARY(float32, float32_add, kv_sf_fast::addsub<32>(a, b, false, KV_SF_MODE_FLAGS))
KV_SF_INLINE_BINARY(float32, float32_sub, kv_sf_fast::addsub<32>(a, b, true, KV_SF_MODE_FLAGS))
KV_SF_INLINE_BINARY(float32, float32_mul, kv_sf_fast::mul<32>(a, b, KV_SF_MODE_FLAGS))
KV_SF_INLINE_BINARY(float32, float32_div, kv_sf_fast::div<32>(a, b, KV_SF_MODE_FLAGS))
KV_SF_INLINE_BINARY(float64, float64_add, kv_sf_fast::addsub<64>(a, b, false, KV_SF_MODE_FLAGS))
KV_SF_INLINE_BINARY(float64, float64_sub, kv_sf_fast::addsub<64>(a, b, true, KV_SF_MODE_FLAGS))
KV_SF_INLINE_BINARY(float64, float64_mul, kv_sf_fast::mul<64>(a, b, KV_SF_MODE_FLAGS))
KV_SF_INLINE_BINARY(float64, float64_div, kv_sf_fast::div<64>(a, b, KV_SF_MODE_FLAGS))
#undef KV_SF_INLINE_BINARY

#define KV_SF_INLINE_COMPARE(T, NAME, W)                                                            \
  inline int NAME##_inline(T a, T b, float_status_t &status) {                                     \
    const int r = kv_sf_fast::compare<W>(a, b);                                                    \
    return r != 3 ? r : NAME(a, b, status);                                                        \
  }
KV_SF_INLINE_COMPARE(float32, float32_compare, 32)
KV_SF_INLINE_COMPARE(float32, float32_compare_quiet, 32)
KV_SF_INLINE_COMPARE(float64, float64_compare, 64)
KV_SF_INLINE_COMPARE(float64, float64_compare_quiet, 64)
#undef KV_SF_INLINE_COMPARE

// floatx80: the record may already hold flags (a kernel's earlier steps);
// an underflow or overflow among them takes the full path.
#define KV_SF_INLINE_X80(NAME, FAST)                                                                \
  inline floatx80 NAME##_inline(floatx80 a, floatx80 b, float_status_t &status) {                  \
    floatx80 z;                                                                                    \
    const bool allowed = !(status.float_exception_flags & (float_flag_underflow | float_flag_overflow)); \
    return allowed && FAST ? z : NAME(a, b, status);                                               \
  }
#define KV_SF_X80_STATUS \
  status.float_rounding_mode, status.float_rounding_precision, status.float_exception_flags, &z
KV_SF_INLINE_X80(floatx80_add, kv_sf_fast::x80_addsub(a, b, false, KV_SF_X80_STATUS))
KV_SF_INLINE_X80(floatx80_sub, kv_sf_fast::x80_addsub(a, b, true, KV_SF_X80_STATUS))
KV_SF_INLINE_X80(floatx80_mul, kv_sf_fast::x80_mul(a, b, KV_SF_X80_STATUS))
KV_SF_INLINE_X80(floatx80_div, kv_sf_fast::x80_div(a, b, KV_SF_X80_STATUS))
#undef KV_SF_INLINE_X80
#undef KV_SF_X80_STATUS

#define KV_SF_INLINE_CONVERT(R, A, NAME, FAST)                                                      \
  inline R NAME##_inline(A a, float_status_t &status) {                                            \
    R z;                                                                                           \
    return FAST ? z : NAME(a, status);                                                             \
  }
KV_SF_INLINE_CONVERT(floatx80, float32, float32_to_floatx80, kv_sf_fast::to_x80<32>(a, &z))
KV_SF_INLINE_CONVERT(floatx80, float64, float64_to_floatx80, kv_sf_fast::to_x80<64>(a, &z))
#undef KV_SF_INLINE_CONVERT
inline floatx80 int32_to_floatx80_inline(int32_t a) { return kv_sf_fast::x80_from_int32(a); }
inline int32_t floatx80_to_int32_inline(floatx80 a, float_status_t &status) {
  int32_t z;
  return kv_sf_fast::x80_to_int32(a, KV_SF_MODE_FLAGS) ? z : floatx80_to_int32(a, status);
}
inline int floatx80_compare_inline(floatx80 a, floatx80 b, float_status_t &status) {
  const int r = kv_sf_fast::x80_compare(a, b);
  return r != 3 ? r : floatx80_compare(a, b, status);
}
inline int floatx80_compare_quiet_inline(floatx80 a, floatx80 b, float_status_t &status) {
  const int r = kv_sf_fast::x80_compare(a, b);
  return r != 3 ? r : floatx80_compare_quiet(a, b, status);
}
inline float32 floatx80_to_float32_inline(floatx80 a, float_status_t &status) {
  uint64_t z;
  return kv_sf_fast::x80_to<32>(a, KV_SF_MODE_FLAGS) ? (float32)z : floatx80_to_float32(a, status);
}
inline float64 floatx80_to_float64_inline(floatx80 a, float_status_t &status) {
  uint64_t z;
  return kv_sf_fast::x80_to<64>(a, KV_SF_MODE_FLAGS) ? z : floatx80_to_float64(a, status);
}
#undef KV_SF_MODE_FLAGS

#endif
