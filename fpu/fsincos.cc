// Sine, cosine and tangent: exact reduction by a 320-bit pi/2, then the
// sine or cosine polynomial of the remainder.
#include "fpu/poly.h"
#include "fpu/softfloat-macros.h"
#include "fpu/softfloat-round-pack.h"
#include "fpu/softfloat-specialize.h"
#include "fpu/softfloatx80.h"

namespace {

typedef unsigned __int128 kv_u128;

// pi/2 to 320 bits, the integer bit at bit 63 of the first word: the
// remainder of any argument below 2^63 keeps more than 64 good bits, however
// close the argument comes to a multiple of pi/2.
const uint64_t kPi2[5] = {0xC90FDAA22168C234ull, 0xC4C6628B80DC1CD1ull, 0x29024E088A67CC74ull,
                          0x020BBEA63B139B22ull, 0x514A08798E3404DDull};
const int kW = 6;  // words of the fixed-point numbers below, most significant first

// Fixed point with the radix point 319 bits above bit 0 of the last word
// (word 0 is an overflow word): pi/2 sits in words 1-5.
void set_pi2(uint64_t *z) {
  z[0] = 0;
  for (int k = 0; k < 5; k++) z[k + 1] = kPi2[k];
}
// z -= q * pi/2; returns the borrow out of word 0 (the remainder went
// negative).
bool sub_q_pi2(uint64_t *z, uint64_t q) {
  uint64_t prod[kW];
  kv_u128 carry = 0;
  for (int k = 4; k >= 0; k--) {
    const kv_u128 t = (kv_u128)kPi2[k] * q + carry;
    prod[k + 1] = (uint64_t)t;
    carry = t >> 64;
  }
  prod[0] = (uint64_t)carry;
  uint64_t borrow = 0;
  for (int k = kW - 1; k >= 0; k--) {
    const kv_u128 t = (kv_u128)z[k] - prod[k] - borrow;
    z[k] = (uint64_t)t;
    borrow = (uint64_t)(t >> 64) & 1;
  }
  return borrow;
}
void add_to(uint64_t *z, const uint64_t *b) {
  uint64_t carry = 0;
  for (int k = kW - 1; k >= 0; k--) {
    const kv_u128 t = (kv_u128)z[k] + b[k] + carry;
    z[k] = (uint64_t)t;
    carry = (uint64_t)(t >> 64);
  }
}
void sub_from(const uint64_t *a, uint64_t *z) {  // z = a - z
  uint64_t borrow = 0;
  for (int k = kW - 1; k >= 0; k--) {
    const kv_u128 t = (kv_u128)a[k] - z[k] - borrow;
    z[k] = (uint64_t)t;
    borrow = (uint64_t)(t >> 64) & 1;
  }
}
int cmp(const uint64_t *a, const uint64_t *b) {
  for (int k = 0; k < kW; k++)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return 0;
}

// The remainder of |a| (significand sig, expDiff = exponent - 0x3FFF, from
// -1 to 62) by pi/2, folded into [0, pi/4], as a float128; returns the
// quadrant. A fold past pi/4 flips zSign, the sign of the remainder.
int reduce_trig_arg(int expDiff, int &zSign, uint64_t sig, float128 &r, float_status_t &status) {
  // |a| in the fixed point of set_pi2: sig's top bit has the weight 2^expDiff.
  uint64_t z[kW] = {};
  if (expDiff < 0) {
    z[1] = sig >> 1;
    z[2] = sig << 63;
  } else {
    z[1] = sig << expDiff;
    z[0] = expDiff ? sig >> (64 - expDiff) : 0;
  }
  // The quotient from the top words: pi/2's top word is below pi/2, so it
  // is never too small, and at most one too large.
  uint64_t q = (uint64_t)((((kv_u128)z[0] << 64) | z[1]) / kPi2[0]);
  if (sub_q_pi2(z, q)) {
    uint64_t p[kW];
    set_pi2(p);
    do {
      --q;
      add_to(z, p);
    } while ((int64_t)z[0] < 0);
  }
  uint64_t half[kW], p[kW];
  set_pi2(p);
  for (int k = 0; k < kW; k++) half[k] = (p[k] >> 1) | (k ? p[k - 1] << 63 : 0);
  const int c = cmp(z, half);
  if (c > 0 || (c == 0 && (q & 1))) {
    zSign = !zSign;
    ++q;
  }
  if (c > 0) sub_from(p, z);
  // Normalise: the top 128 bits below the leading one, the rest sticky.
  int lead = 0;
  while (lead < kW && z[lead] == 0) lead++;
  if (lead == kW) {
    r = packFloat128(0, 0, 0, 0);
    return (int)(q & 3);
  }
  const int lz = countLeadingZeros64(z[lead]);
  uint64_t w[kW + 2] = {};
  for (int k = 0; k < kW - lead; k++) w[k] = z[lead + k];
  uint64_t hi = w[0], lo = w[1], sticky = 0;
  if (lz) {
    hi = (w[0] << lz) | (w[1] >> (64 - lz));
    lo = (w[1] << lz) | (w[2] >> (64 - lz));
  }
  for (int k = 2; k < kW; k++) sticky |= k == 2 && lz ? w[2] << lz : w[k];
  lo |= sticky != 0;
  // The leading one's weight: bit 63 - lz of word lead, word 1 bit 63 being
  // the units of pi/2's encoding (2^0).
  const int32_t e = -(lead - 1) * 64 - lz;
  r = normalizeRoundAndPackFloat128(0, 0x3FFF + e - 0x10, hi, lo, status);
  return (int)(q & 3);
}

floatx80 sincos_approximation(int neg, float128 r, int64_t quotient, float_status_t &status) {
  // cos r < 1 and |sin r| < r: where the series gave exactly 1 or r, the
  // exact value is just below it.
  float128 p;
  bool beside;
  if (quotient & 1) {
    p = poly_cos(r, status);
    beside = float128_same(p, float128_one);
    neg = 0;
  } else {
    p = poly_sin(r, status);
    beside = float128_same(p, r);
  }
  if (quotient & 2) neg = !neg;
  // The sign goes on before the rounding, which a directed mode needs.
  if (neg) p.hi ^= 0x8000000000000000ull;
  return beside ? float128_to_floatx80_beside(p, true, status) : float128_to_floatx80(p, status);
}

void sincos_invalid(floatx80 *sin_a, floatx80 *cos_a, floatx80 value) {
  if (sin_a) *sin_a = value;
  if (cos_a) *cos_a = value;
}

// For a tiny a, |sin a| is just below |a| and cos a just below 1: both
// results are rounded up (C1), though a zero's are exact.
void sincos_tiny_argument(floatx80 *sin_a, floatx80 *cos_a, floatx80 a, float_status_t &status) {
  if (sin_a) *sin_a = a;
  if (cos_a) *cos_a = floatx80_one;
  if (a.fraction) set_float_rounding_up(status);
}

enum trig_arg_t { kTrigReduced, kTrigTiny, kTrigOutOfRange };

// A normalised argument: out of range (|a| >= 2^63), tiny (|a| < 2^-67, the
// result is a itself), or its remainder r with the quadrant q and the sign.
trig_arg_t trig_reduce(int32_t aExp, uint64_t aSig0, int aSign, float128 &r, int64_t &q, int &zSign,
                       float_status_t &status) {
  zSign = aSign;
  const int32_t expDiff = aExp - 0x3FFF;
  if (expDiff >= 63) return kTrigOutOfRange;
  float_raise(status, float_flag_inexact);
  q = 0;
  if (expDiff < -1) {
    if (expDiff <= -68) return kTrigTiny;
    r = normalizeRoundAndPackFloat128(0, aExp - 0x10, aSig0, 0, status);
  } else {
    q = reduce_trig_arg(expDiff, zSign, aSig0, r, status);
  }
  return kTrigReduced;
}

}  // namespace

int fsincos(floatx80 a, floatx80 *sin_a, floatx80 *cos_a, float_status_t &status) {
  if (floatx80_is_unsupported(a)) {
    float_raise(status, float_flag_invalid);
    sincos_invalid(sin_a, cos_a, floatx80_default_nan);
    return 0;
  }
  uint64_t aSig0 = extractFloatx80Frac(a);
  int32_t aExp = extractFloatx80Exp(a);
  const int aSign = extractFloatx80Sign(a);
  if (aExp == 0x7FFF) {
    if (aSig0 << 1) {
      sincos_invalid(sin_a, cos_a, propagateFloatx80NaN(a, status));
    } else {
      float_raise(status, float_flag_invalid);
      sincos_invalid(sin_a, cos_a, floatx80_default_nan);
    }
    return 0;
  }
  if (aExp == 0) {
    if (aSig0 == 0) {
      sincos_tiny_argument(sin_a, cos_a, a, status);
      return 0;
    }
    float_raise(status, float_flag_denormal);
    if (!(aSig0 & 0x8000000000000000ull)) {
      float_raise(status, sin_a ? float_flag_inexact | float_flag_underflow : float_flag_inexact);
      sincos_tiny_argument(sin_a, cos_a, a, status);
      return 0;
    }
    normalizeFloatx80Subnormal(aSig0, &aExp, &aSig0);
  }
  float128 r;
  int64_t q;
  int zSign;
  switch (trig_reduce(aExp, aSig0, aSign, r, q, zSign, status)) {
    case kTrigOutOfRange: return -1;
    case kTrigTiny: sincos_tiny_argument(sin_a, cos_a, packFloatx80(aSign, aExp, aSig0), status); return 0;
    case kTrigReduced: break;
  }
  if (aSign) q = -q;
  if (sin_a) *sin_a = sincos_approximation(zSign, r, q, status);
  // The cosine takes the sign the reduction kept, as the sine does.
  if (cos_a) {
    // With both results C1 reports the sine's rounding, as the hardware's.
    float_status_t c = status;
    c.float_exception_flags = 0;
    *cos_a = sincos_approximation(zSign, r, q + 1, c);
    status.float_exception_flags |= c.float_exception_flags & (sin_a ? ~RAISE_SW_C1 : ~0);
  }
  return 0;
}

int fsin(floatx80 &a, float_status_t &status) { return fsincos(a, &a, nullptr, status); }
int fcos(floatx80 &a, float_status_t &status) { return fsincos(a, nullptr, &a, status); }

int ftan(floatx80 &a, float_status_t &status) {
  if (floatx80_is_unsupported(a)) {
    float_raise(status, float_flag_invalid);
    a = floatx80_default_nan;
    return 0;
  }
  uint64_t aSig0 = extractFloatx80Frac(a);
  int32_t aExp = extractFloatx80Exp(a);
  const int aSign = extractFloatx80Sign(a);
  if (aExp == 0x7FFF) {
    if (aSig0 << 1) {
      a = propagateFloatx80NaN(a, status);
    } else {
      float_raise(status, float_flag_invalid);
      a = floatx80_default_nan;
    }
    return 0;
  }
  if (aExp == 0) {
    if (aSig0 == 0) return 0;
    float_raise(status, float_flag_denormal);
    if (!(aSig0 & 0x8000000000000000ull)) {
      // Returned as it is and, as on the hardware, reported rounded up.
      float_raise(status, float_flag_inexact | float_flag_underflow);
      set_float_rounding_up(status);
      return 0;
    }
    normalizeFloatx80Subnormal(aSig0, &aExp, &aSig0);
  }
  float128 r;
  int64_t q;
  int zSign;
  switch (trig_reduce(aExp, aSig0, aSign, r, q, zSign, status)) {
    case kTrigOutOfRange: return -1;
    case kTrigTiny: a = packFloatx80(aSign, aExp, aSig0); return 0;
    case kTrigReduced: break;
  }
  // The quadrant stays positive: the sign travels in zSign.
  const float128 sin_r = poly_sin(r, status), cos_r = poly_cos(r, status);
  // tan r > r: where the series gave r itself, the exact value is above.
  const bool beside = !(q & 1) && float128_same(sin_r, r) && float128_same(cos_r, float128_one);
  if (q & 1) {
    r = float128_div(cos_r, sin_r, status);
    zSign = !zSign;
  } else {
    r = float128_div(sin_r, cos_r, status);
  }
  if (zSign) r.hi ^= 0x8000000000000000ull;
  a = beside ? float128_to_floatx80_beside(r, false, status) : float128_to_floatx80(r, status);
  return 0;
}
