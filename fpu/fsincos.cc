// Sine, cosine and tangent: reduction by a 66-bit pi/2, then the sine or
// cosine polynomial of the remainder.
#include "fpu/poly.h"
#include "fpu/softfloat-macros.h"
#include "fpu/softfloat-round-pack.h"
#include "fpu/softfloat-specialize.h"
#include "fpu/softfloatx80.h"

namespace {

const uint64_t kPi2Hi = 0xC90FDAA22168C234ull, kPi2Lo = 0xC000000000000000ull;
const uint64_t kPi4Hi = 0x6487ED5110B4611Aull, kPi4Lo = 0x6000000000000000ull;

// Remainder of the significand by pi/2 as a fixed-point pair (radix point
// after bit 63 of sig0), in [0, pi/4]; returns the quadrant.
int reduce_trig_arg(int expDiff, int &zSign, uint64_t &sig0, uint64_t &sig1) {
  uint64_t q = 0;
  if (expDiff < 0) {
    shift128Right(sig0, 0, 1, &sig0, &sig1);
    expDiff = 0;
  }
  if (expDiff > 0) {
    uint64_t hi, lo, t0, t1, t2, r0, r1, r2;
    shortShift128Left(0, sig0, expDiff, &hi, &lo);
    q = estimateDiv128To64(hi, lo, kPi2Hi);
    mul128By64To192(kPi2Hi, kPi2Lo, q, &t0, &t1, &t2);
    sub192(hi, lo, 0, t0, t1, t2, &r0, &r1, &r2);
    while ((int64_t)r0 < 0) {
      --q;
      add192(r0, r1, r2, 0, kPi2Hi, kPi2Lo, &r0, &r1, &r2);
    }
    sig0 = r1;
    sig1 = r2;
  } else if (sig0 >= kPi2Hi) {
    // The low pi/2 bits are left out here (the remainder is below pi/4),
    // except when they are all that is left: a zero remainder would give
    // an infinite tangent. Then a = pi/2 - (0, kPi2Lo).
    if (sig0 == kPi2Hi) {
      sig0 = 0;
      sig1 = kPi2Lo;
      zSign = !zSign;
    } else {
      sig0 -= kPi2Hi;
    }
    return 1;
  }
  const bool above = lt128(kPi4Hi, kPi4Lo, sig0, sig1);
  if (above || (eq128(kPi4Hi, kPi4Lo, sig0, sig1) && (q & 1))) {
    zSign = !zSign;
    ++q;
  }
  if (above) sub128(kPi2Hi, kPi2Lo, sig0, sig1, &sig0, &sig1);
  return (int)(q & 3);
}

floatx80 sincos_approximation(int neg, float128 r, int64_t quotient, float_status_t &status) {
  if (quotient & 1) {
    r = poly_cos(r, status);
    neg = 0;
  } else {
    r = poly_sin(r, status);
  }
  floatx80 result = float128_to_floatx80(r, status);
  if (quotient & 2) neg = !neg;
  if (neg) floatx80_chs(result);
  return result;
}

void sincos_invalid(floatx80 *sin_a, floatx80 *cos_a, floatx80 value) {
  if (sin_a) *sin_a = value;
  if (cos_a) *cos_a = value;
}

void sincos_tiny_argument(floatx80 *sin_a, floatx80 *cos_a, floatx80 a) {
  if (sin_a) *sin_a = a;
  if (cos_a) *cos_a = floatx80_one;
}

enum trig_arg_t { kTrigReduced, kTrigTiny, kTrigOutOfRange };

// A normalised argument: out of range (|a| >= 2^63), tiny (|a| < 2^-67, the
// result is a itself), or its remainder r with the quadrant q and the sign.
trig_arg_t trig_reduce(int32_t aExp, uint64_t aSig0, int aSign, float128 &r, int64_t &q, int &zSign,
                       float_status_t &status) {
  uint64_t aSig1 = 0;
  zSign = aSign;
  int32_t zExp = 0x3FFF;
  const int32_t expDiff = aExp - zExp;
  if (expDiff >= 63) return kTrigOutOfRange;
  float_raise(status, float_flag_inexact);
  q = 0;
  if (expDiff < -1) {
    if (expDiff <= -68) return kTrigTiny;
    zExp = aExp;
  } else {
    q = reduce_trig_arg(expDiff, zSign, aSig0, aSig1);
  }
  r = normalizeRoundAndPackFloat128(0, zExp - 0x10, aSig0, aSig1, status);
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
      sincos_tiny_argument(sin_a, cos_a, a);
      return 0;
    }
    float_raise(status, float_flag_denormal);
    if (!(aSig0 & 0x8000000000000000ull)) {
      float_raise(status, sin_a ? float_flag_inexact | float_flag_underflow : float_flag_inexact);
      sincos_tiny_argument(sin_a, cos_a, a);
      return 0;
    }
    normalizeFloatx80Subnormal(aSig0, &aExp, &aSig0);
  }
  float128 r;
  int64_t q;
  int zSign;
  switch (trig_reduce(aExp, aSig0, aSign, r, q, zSign, status)) {
    case kTrigOutOfRange: return -1;
    case kTrigTiny: sincos_tiny_argument(sin_a, cos_a, packFloatx80(aSign, aExp, aSig0)); return 0;
    case kTrigReduced: break;
  }
  if (aSign) q = -q;
  if (sin_a) *sin_a = sincos_approximation(zSign, r, q, status);
  // The cosine takes the sign the reduction kept, as the sine does.
  if (cos_a) *cos_a = sincos_approximation(zSign, r, q + 1, status);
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
      float_raise(status, float_flag_inexact | float_flag_underflow);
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
  if (q & 1) {
    r = float128_div(cos_r, sin_r, status);
    zSign = !zSign;
  } else {
    r = float128_div(sin_r, cos_r, status);
  }
  a = float128_to_floatx80(r, status);
  if (zSign) floatx80_chs(a);
  return 0;
}
