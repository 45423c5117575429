// FSCALE and FXTRACT on floatx80 values (see softfloatx80.h).
#include "fpu/softfloatx80.h"

#include "fpu/softfloat-macros.h"
#include "fpu/softfloat-round-pack.h"
#include "fpu/softfloat-specialize.h"

// Scales an extended-precision value by a power of two, or splits one into exponent and
// significand, working on the unpacked sign, exponent and fraction. Both functions reject
// unsupported encodings first, then settle NaN, infinity and zero, and normalize denormals before
// doing exponent arithmetic. Exceptions accumulate in the caller's status.
floatx80 floatx80_scale(floatx80 a, floatx80 b, float_status_t &status) {
  if (floatx80_is_unsupported(a) || floatx80_is_unsupported(b)) {
    float_raise(status, float_flag_invalid);
    return floatx80_default_nan;
  }
  uint64_t aSig = extractFloatx80Frac(a), bSig = extractFloatx80Frac(b);
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b);
  const int aSign = extractFloatx80Sign(a), bSign = extractFloatx80Sign(b);
  if (aExp == 0x7FFF) {
    // Shifting left by one drops the explicit integer bit, so any bit left means NaN and none
    // means infinity.
    if ((aSig << 1) || (bExp == 0x7FFF && (bSig << 1))) return propagateFloatx80NaN(a, b, status);
    if (bExp == 0x7FFF && bSign) {  // infinity x 2^-infinity
      float_raise(status, float_flag_invalid);
      return floatx80_default_nan;
    }
    if (bSig && bExp == 0) float_raise(status, float_flag_denormal);
    return a;
  }
  if (bExp == 0x7FFF) {
    if (bSig << 1) return propagateFloatx80NaN(a, b, status);
    if ((aExp | aSig) == 0) {  // zero x 2^+infinity
      if (!bSign) {
        float_raise(status, float_flag_invalid);
        return floatx80_default_nan;
      }
      return a;
    }
    if (aSig && aExp == 0) float_raise(status, float_flag_denormal);
    if (bSign) return packFloatx80(aSign, 0, 0);
    return packFloatx80(aSign, 0x7FFF, 0x8000000000000000ull);
  }
  if (aExp == 0) {
    if (bSig && bExp == 0) float_raise(status, float_flag_denormal);
    if (aSig == 0) return a;
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
    // With |b| < 1 the scale is zero, but a denormal a still goes through rounding, unlike the
    // normal a returned unchanged below.
    if (bExp < 0x3FFF) return normalizeRoundAndPackFloatx80(80, aSign, aExp, aSig, 0, status);
  }
  if (bExp == 0) {
    if (bSig == 0) return a;
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
  }
  if (bExp > 0x400E) {
    // |b| >= 2^16: certain overflow or underflow, through the rounding
    // (and its re-bias when unmasked).
    return roundAndPackFloatx80(80, aSign, bSign ? -0x3FFF : 0x7FFF, aSig, 0, status);
  }
  if (bExp < 0x3FFF) return a;
  // Here 0x3FFF <= bExp <= 0x400E, so the shift is 63 down to 48 and leaves an integer below 2^16.
  // For b = 2.5, bExp is 0x4000 and the shift of 62 leaves 2; negating afterwards truncates -2.5
  // to -2.
  const int shiftCount = 0x403E - bExp;
  bSig >>= shiftCount;
  const int32_t scale = bSign ? -(int32_t)bSig : (int32_t)bSig;
  return roundAndPackFloatx80(80, aSign, aExp + scale, aSig, 0, status);
}

floatx80 floatx80_extract(floatx80 &a, float_status_t &status) {
  if (floatx80_is_unsupported(a)) {
    float_raise(status, float_flag_invalid);
    a = floatx80_default_nan;
    return a;
  }
  uint64_t aSig = extractFloatx80Frac(a);
  int32_t aExp = extractFloatx80Exp(a);
  const int aSign = extractFloatx80Sign(a);
  if (aExp == 0x7FFF) {
    if (aSig << 1) {
      a = propagateFloatx80NaN(a, status);
      return a;
    }
    // Infinity of either sign gives exponent +infinity, and a keeps its value as the significand.
    return packFloatx80(0, 0x7FFF, 0x8000000000000000ull);
  }
  if (aExp == 0) {
    if (aSig == 0) {
      float_raise(status, float_flag_divbyzero);
      a = packFloatx80(aSign, 0, 0);
      return packFloatx80(1, 0x7FFF, 0x8000000000000000ull);
    }
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  }
  // For 12.0, aExp is 0x4002: a becomes 1.5 and 3 is returned.
  a.exp = (uint16_t)((aSign << 15) + 0x3FFF);
  a.fraction = aSig;
  return int32_to_floatx80(aExp - 0x3FFF);
}
