// 2^a - 1 for |a| < 1: a ln2 through the e^x - 1 polynomial; tiny
// arguments (below 2^-128) take a times ln 2 in fixed point.
#include "fpu/poly.h"
#include "fpu/softfloat-macros.h"
#include "fpu/softfloat-round-pack.h"
#include "fpu/softfloat-specialize.h"
#include "fpu/softfloatx80.h"

namespace {
// 2 ln 2 as a significand, 128 bits.
const uint64_t kLn2Hi = 0xB17217F7D1CF79ABull, kLn2Lo = 0xC9E3B39803F2F6AFull;
}  // namespace

floatx80 f2xm1(floatx80 a, float_status_t &status) {
  if (floatx80_is_unsupported(a)) {
    float_raise(status, float_flag_invalid);
    return floatx80_default_nan;
  }
  uint64_t aSig = extractFloatx80Frac(a);
  int32_t aExp = extractFloatx80Exp(a);
  const int aSign = extractFloatx80Sign(a);
  if (aExp == 0x7FFF) {
    if (aSig << 1) return propagateFloatx80NaN(a, status);
    return aSign ? floatx80_negone : a;
  }
  if (aExp == 0) {
    if (aSig == 0) return a;
    float_raise(status, float_flag_denormal | float_flag_inexact);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  } else {
    float_raise(status, float_flag_inexact);
    if (aExp >= 0x3FFF) {
      if (a.exp == 0xBFFF && !(aSig << 1)) return floatx80_neghalf;
      return a;
    }
    // Below 2^-128 the dropped square term is under 2^-64 of an ulp.
    if (aExp > 0x3F7F) {
      float128 x = floatx80_to_float128(a, status);
      x = float128_mul(x, float128_ln2, status);
      return float128_to_floatx80(poly_exp(x, status), status);
    }
  }
  uint64_t zSig0, zSig1, zSig2;
  mul128By64To192(kLn2Hi, kLn2Lo, aSig, &zSig0, &zSig1, &zSig2);
  if ((int64_t)zSig0 > 0) {
    shortShift128Left(zSig0, zSig1, 1, &zSig0, &zSig1);
    zSig1 |= zSig2 >> 63;
    zSig2 <<= 1;
    --aExp;
  }
  zSig1 |= zSig2 != 0;
  return roundAndPackFloatx80(80, aSign, aExp, zSig0, zSig1, status);
}
