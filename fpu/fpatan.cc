// arctan(b / a) in the quadrant of (a, b): the quotient below 1, moved
// towards 0 by the pi/12, pi/6 and pi/4 identities, through the arctangent
// series.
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

// Two positive finite float128 values order as their encodings.
bool below(float128 x, float128 c) { return lt128(x.hi, x.lo, c.hi, c.lo); }

}  // namespace

floatx80 fpatan(floatx80 a, floatx80 b, float_status_t &status) {
  if (floatx80_is_unsupported(a) || floatx80_is_unsupported(b)) {
    float_raise(status, float_flag_invalid);
    return floatx80_default_nan;
  }
  uint64_t aSig = extractFloatx80Frac(a), bSig = extractFloatx80Frac(b);
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b);
  const int aSign = extractFloatx80Sign(a), bSign = extractFloatx80Sign(b);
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
  const bool tiny = xExp <= 0x3FD7;
  if (!tiny) {
    // atan x = atan c + atan((x - c) / (1 + x c)) with c = tan(k pi/12)
    // nearest to x, so the series sees at most tan(pi/24).
    float128 c = float128_one, base = float128_pi4;
    bool centred = true;
    if (below(x, float128_tan_pi24)) {
      centred = false;
    } else if (below(x, float128_tan_3pi24)) {
      c = float128_tan_pi12, base = float128_pi12;
    } else if (below(x, float128_tan_5pi24)) {
      c = float128_tan_pi6, base = float128_pi6;
    }
    if (centred) {
      const float128 t1 = float128_sub(x, c, steps);
      const float128 t2 = float128_add(float128_one, float128_mul(x, c, steps), steps);
      x = float128_add(base, poly_atan(float128_div(t1, t2, steps), steps), steps);
    } else {
      x = poly_atan(x, steps);
    }
  }
  if (swap) x = float128_sub(float128_pi2, x, steps);
  // A negative a moves the angle into the second quadrant; both that and
  // the sign are applied before the one rounding to 64 bits.
  if (aSign) x = float128_sub(float128_pi, x, steps);
  if (bSign) x.hi ^= 0x8000000000000000ull;
  // atan x < x: a tiny quotient taken as its own arctangent is above.
  const floatx80 result =
      tiny && !swap && !aSign ? float128_to_floatx80_beside(x, true, status) : float128_to_floatx80(x, status);
  status.float_exception_flags |= steps.float_exception_flags;
  return result;
}
