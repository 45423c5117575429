// Partial remainders of FPREM and FPREM1 (see softfloatx80.h). One call is
// one bounded reduction step whatever the exponent difference: a difference
// of 64 or more reduces by 32 to 63 bits and reports the result partial, and
// the guest repeats the instruction.
#include "fpu/softfloat-macros.h"
#include "fpu/softfloat-round-pack.h"
#include "fpu/softfloat-specialize.h"
#include "fpu/softfloatx80.h"

namespace {

// (aSig0 << expDiff) / bSig for 0 < expDiff < 64: returns the quotient and
// leaves the remainder (below bSig) in zSig0 with zSig1 its high word (0).
uint64_t remainder_kernel(uint64_t aSig0, uint64_t bSig, int expDiff, uint64_t *zSig0, uint64_t *zSig1) {
  uint64_t term0, term1, aSig1 = 0;
  shortShift128Left(aSig1, aSig0, expDiff, &aSig1, &aSig0);
  uint64_t q = estimateDiv128To64(aSig1, aSig0, bSig);
  mul64To128(bSig, q, &term0, &term1);
  sub128(aSig1, aSig0, term0, term1, zSig1, zSig0);
  while ((int64_t)*zSig1 < 0) {
    --q;
    add128(*zSig1, *zSig0, 0, bSig, zSig1, zSig0);
  }
  return q;
}

// A pseudo-denormal returned as the remainder is normalised; any other a
// as it is.
floatx80 x80_as_is(floatx80 a) {
  if (extractFloatx80Exp(a) == 0 && (a.fraction >> 63)) return packFloatx80(extractFloatx80Sign(a), 1, a.fraction);
  return a;
}

}  // namespace

int do_fprem(floatx80 a, floatx80 b, floatx80 &r, uint64_t &q, int rounding_mode, float_status_t &status) {
  q = 0;
  if (floatx80_is_unsupported(a) || floatx80_is_unsupported(b)) {
    float_raise(status, float_flag_invalid);
    r = floatx80_default_nan;
    return -1;
  }
  uint64_t aSig0 = extractFloatx80Frac(a), aSig1 = 0, bSig = extractFloatx80Frac(b);
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b), zExp;
  int zSign = extractFloatx80Sign(a);
  if (aExp == 0x7FFF) {
    if ((aSig0 << 1) || (bExp == 0x7FFF && (bSig << 1))) {
      r = propagateFloatx80NaN(a, b, status);
      return -1;
    }
    float_raise(status, float_flag_invalid);
    r = floatx80_default_nan;
    return -1;
  }
  if (bExp == 0x7FFF) {
    if (bSig << 1) {
      r = propagateFloatx80NaN(a, b, status);
      return -1;
    }
    if (aExp == 0 && aSig0) float_raise(status, float_flag_denormal);
    r = x80_as_is(a);
    return 0;
  }
  if (bExp == 0) {
    if (bSig == 0) {
      float_raise(status, float_flag_invalid);
      r = floatx80_default_nan;
      return -1;
    }
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
  }
  if (aExp == 0) {
    if (aSig0 == 0) {
      r = a;
      return 0;
    }
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig0, &aExp, &aSig0);
  }
  int32_t expDiff = aExp - bExp;
  int partial = 0;
  if (expDiff >= 64) {
    const int n = (expDiff & 0x1F) | 0x20;
    remainder_kernel(aSig0, bSig, n, &aSig0, &aSig1);
    zExp = aExp - n;
    partial = 1;
  } else {
    zExp = bExp;
    if (expDiff < 0) {
      if (expDiff < -1) {
        r = x80_as_is(a);
        return 0;
      }
      shift128Right(aSig0, 0, 1, &aSig0, &aSig1);
      expDiff = 0;
    }
    if (expDiff > 0) {
      q = remainder_kernel(aSig0, bSig, expDiff, &aSig0, &aSig1);
    } else if (bSig <= aSig0) {
      aSig0 -= bSig;
      q = 1;
    }
    if (rounding_mode == float_round_nearest_even) {
      uint64_t term0, term1;
      shift128Right(bSig, 0, 1, &term0, &term1);
      if (!lt128(aSig0, aSig1, term0, term1)) {
        const bool above = lt128(term0, term1, aSig0, aSig1);
        const bool tie = eq128(aSig0, aSig1, term0, term1);
        if ((tie && (q & 1)) || above) {
          zSign = !zSign;
          ++q;
        }
        if (above) sub128(bSig, 0, aSig0, aSig1, &aSig0, &aSig1);
      }
    }
  }
  r = normalizeRoundAndPackFloatx80(80, zSign, zExp, aSig0, aSig1, status);
  return partial;
}

int floatx80_remainder(floatx80 a, floatx80 b, floatx80 &r, uint64_t &q, float_status_t &status) {
  return do_fprem(a, b, r, q, float_round_to_zero, status);
}

int floatx80_ieee754_remainder(floatx80 a, floatx80 b, floatx80 &r, uint64_t &q, float_status_t &status) {
  return do_fprem(a, b, r, q, float_round_nearest_even, status);
}
