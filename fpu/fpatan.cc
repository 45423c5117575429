// arctan(b / a) in the quadrant of (a, b): the quotient below 1, moved
// towards 0 by the pi/4 and pi/6 identities, through the arctangent series.
#include "fpu/poly.h"
#include "fpu/softfloat-macros.h"
#include "fpu/softfloat-round-pack.h"
#include "fpu/softfloat-specialize.h"
#include "fpu/softfloatx80.h"

namespace {

// pi/2 with two more bits; rounded at exponents 0x3FFE, 0x3FFF and 0x4000 it
// gives pi/4, pi/2 and pi. 3pi/4 at exponent 0x4000.
const uint64_t kPiHi = 0xC90FDAA22168C234ull, kPiLo = 0xC000000000000000ull;
const uint64_t k3Pi4Hi = 0x96CBE3F9990E91A7ull, k3Pi4Lo = 0x9000000000000000ull;

floatx80 pi_multiple(int sign, int32_t exp, float_status_t &status) {
  return roundAndPackFloatx80(80, sign, exp, kPiHi, kPiLo, status);
}
floatx80 three_pi4(int sign, float_status_t &status) {
  return roundAndPackFloatx80(80, sign, 0x4000, k3Pi4Hi, k3Pi4Lo, status);
}

}  // namespace

floatx80 fpatan(floatx80 a, floatx80 b, float_status_t &status) {
  if (floatx80_is_unsupported(a) || floatx80_is_unsupported(b)) {
    float_raise(status, float_flag_invalid);
    return floatx80_default_nan;
  }
  uint64_t aSig = extractFloatx80Frac(a), bSig = extractFloatx80Frac(b);
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b);
  const int aSign = extractFloatx80Sign(a), bSign = extractFloatx80Sign(b);
  const int zSign = aSign ^ bSign;
  if (bExp == 0x7FFF) {
    if (bSig << 1) return propagateFloatx80NaN(a, b, status);
    if (aExp == 0x7FFF) {
      if (aSig << 1) return propagateFloatx80NaN(a, b, status);
      return aSign ? three_pi4(bSign, status) : pi_multiple(bSign, 0x3FFE, status);
    }
    if (aSig && aExp == 0) float_raise(status, float_flag_denormal);
    return pi_multiple(bSign, 0x3FFF, status);
  }
  if (aExp == 0x7FFF) {
    if (aSig << 1) return propagateFloatx80NaN(a, b, status);
    if (bSig && bExp == 0) float_raise(status, float_flag_denormal);
    return aSign ? pi_multiple(bSign, 0x4000, status) : packFloatx80(bSign, 0, 0);
  }
  if (bExp == 0) {
    if (bSig == 0) {
      if (aSig && aExp == 0) float_raise(status, float_flag_denormal);
      return aSign ? pi_multiple(bSign, 0x4000, status) : packFloatx80(bSign, 0, 0);
    }
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
  }
  if (aExp == 0) {
    if (aSig == 0) return pi_multiple(bSign, 0x3FFF, status);
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  }
  float_raise(status, float_flag_inexact);
  if (aSig == bSig && aExp == bExp) return aSign ? three_pi4(bSign, status) : pi_multiple(bSign, 0x3FFE, status);

  // The float128 steps raise into a record of their own, joined to the
  // caller's after the last rounding: an intermediate's underflow is
  // reported, but only the result's own re-biases it (an underflowing
  // quotient must not turn pi/2 or pi into an infinity).
  float_status_t steps = status;
  steps.float_exception_flags = 0;
  const float128 a128 = normalizeRoundAndPackFloat128(0, aExp - 0x10, aSig, 0, steps);
  const float128 b128 = normalizeRoundAndPackFloat128(0, bExp - 0x10, bSig, 0, steps);
  float128 x;
  bool swap = false;
  if (aExp > bExp || (aExp == bExp && aSig > bSig)) {
    x = float128_div(b128, a128, steps);
  } else {
    x = float128_div(a128, b128, steps);
    swap = true;
  }
  const int32_t xExp = extractFloat128Exp(x);
  if (xExp > 0x3FD7) {
    if (x.hi > 0x3FFE7FFFFFFFFFFFull) {
      // x >= 0.75: atan x = pi/4 + atan((x - 1) / (x + 1)).
      const float128 t1 = float128_sub(x, float128_one, steps), t2 = float128_add(x, float128_one, steps);
      x = float128_add(poly_atan(float128_div(t1, t2, steps), steps), float128_pi4, steps);
    } else if (xExp >= 0x3FFD) {
      // x >= 0.25: atan x = pi/6 + atan((x sqrt3 - 1) / (x + sqrt3)).
      const float128 t1 = float128_sub(float128_mul(x, float128_sqrt3, steps), float128_one, steps);
      const float128 t2 = float128_add(x, float128_sqrt3, steps);
      x = float128_add(poly_atan(float128_div(t1, t2, steps), steps), float128_pi6, steps);
    } else {
      x = poly_atan(x, steps);
    }
  }
  if (swap) x = float128_sub(float128_pi2, x, steps);
  // The result's sign is zSign; when it is not b's, pi moves it into the
  // quadrant and the conversion is an intermediate too.
  const bool move = zSign != bSign;
  if (move) steps.float_exception_masks |= float_flag_underflow | float_flag_overflow;
  floatx80 result = float128_to_floatx80(x, move ? steps : status);
  if (zSign) floatx80_chs(result);
  if (move) result = bSign ? floatx80_sub(result, floatx80_pi, status) : floatx80_add(result, floatx80_pi, status);
  status.float_exception_flags |= steps.float_exception_flags;
  return result;
}
