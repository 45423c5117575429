// b * log2(a) and b * log2(a + 1): the logarithm in float128 through the
// atanh series, times b with the top 128 bits of the product.
#include "fpu/poly.h"
#include "fpu/softfloat-macros.h"
#include "fpu/softfloat-round-pack.h"
#include "fpu/softfloat-specialize.h"
#include "fpu/softfloatx80.h"

namespace {

// log2 e as a significand (128 bits); the significand of sqrt(1/2).
const uint64_t kLog2eHi = 0xB8AA3B295C17F0BBull, kLog2eLo = 0xBE87FED0691D3E88ull;
const uint64_t kSqrtHalfSig = 0xB504F333F9DE6483ull;

floatx80 x80_invalid(float_status_t &status) {
  float_raise(status, float_flag_invalid);
  return floatx80_default_nan;
}
floatx80 x80_inf(int sign) { return packFloatx80(sign, 0x7FFF, 0x8000000000000000ull); }

// The fraction below the integer bit as a float128 significand.
float128 x80_sig_to_128(int sign, int32_t exp, uint64_t sig) {
  uint64_t z0, z1;
  shift128Right(sig << 1, 0, 16, &z0, &z1);
  return packFloat128(sign, exp, z0, z1);
}

// log2 of m * 2^(exp - 0x3FFF), m in [1, 2): m is moved to [sqrt(2)/2,
// sqrt(2)), where the atanh series converges fast, and the exponent added.
float128 log2_of(int32_t exp, float128 m, float_status_t &status) {
  const uint64_t top = 0x8000000000000000ull | extractFloat128Frac0(m) << 15 | extractFloat128Frac1(m) >> 49;
  int64_t expDiff = exp - 0x3FFF;
  if (top > kSqrtHalfSig) {
    expDiff++;
    m.hi = (m.hi & 0x0000FFFFFFFFFFFFull) | (uint64_t)0x3FFE << 48;
  }
  return float128_add(poly_l2(m, status), int64_to_float128(expDiff), status);
}

// Both logarithms when a is a NaN or an infinity.
floatx80 log_of_nan_or_infinity(floatx80 a, floatx80 b, float_status_t &status) {
  const uint64_t bSig = extractFloatx80Frac(b);
  const int32_t bExp = extractFloatx80Exp(b);
  if ((a.fraction << 1) || (bExp == 0x7FFF && (bSig << 1))) return propagateFloatx80NaN(a, b, status);
  if (extractFloatx80Sign(a)) return x80_invalid(status);
  if (bExp == 0) {
    if (bSig == 0) return x80_invalid(status);
    float_raise(status, float_flag_denormal);
  }
  return x80_inf(extractFloatx80Sign(b));
}

}  // namespace

floatx80 fyl2x(floatx80 a, floatx80 b, float_status_t &status) {
  if (floatx80_is_unsupported(a) || floatx80_is_unsupported(b)) return x80_invalid(status);
  uint64_t aSig = extractFloatx80Frac(a), bSig = extractFloatx80Frac(b);
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b);
  const int aSign = extractFloatx80Sign(a), bSign = extractFloatx80Sign(b);
  const int zSign = bSign ^ 1;
  if (aExp == 0x7FFF) return log_of_nan_or_infinity(a, b, status);
  if (bExp == 0x7FFF) {
    if (bSig << 1) return propagateFloatx80NaN(a, b, status);
    if (aSign && (aExp | aSig)) return x80_invalid(status);
    if (aSig && aExp == 0) float_raise(status, float_flag_denormal);
    if (aExp < 0x3FFF) return x80_inf(zSign);
    if (aExp == 0x3FFF && !(aSig << 1)) return x80_invalid(status);
    return x80_inf(bSign);
  }
  if (aExp == 0) {
    if (aSig == 0) {
      if ((bExp | bSig) == 0) return x80_invalid(status);
      float_raise(status, float_flag_divbyzero);
      return x80_inf(zSign);
    }
    if (aSign) return x80_invalid(status);
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  }
  if (aSign) return x80_invalid(status);
  if (bExp == 0) {
    if (bSig == 0) return packFloatx80(aExp < 0x3FFF ? zSign : bSign, 0, 0);
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
  }
  if (aExp == 0x3FFF && !(aSig << 1)) return packFloatx80(bSign, 0, 0);
  float_raise(status, float_flag_inexact);
  return floatx80_mul(b, log2_of(aExp, x80_sig_to_128(0, 0x3FFF, aSig), status), status);
}

floatx80 fyl2xp1(floatx80 a, floatx80 b, float_status_t &status) {
  if (floatx80_is_unsupported(a) || floatx80_is_unsupported(b)) return x80_invalid(status);
  uint64_t aSig = extractFloatx80Frac(a), bSig = extractFloatx80Frac(b);
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b);
  const int aSign = extractFloatx80Sign(a), bSign = extractFloatx80Sign(b);
  const int zSign = aSign ^ bSign;
  if (aExp == 0x7FFF) return log_of_nan_or_infinity(a, b, status);
  if (bExp == 0x7FFF) {
    if (bSig << 1) return propagateFloatx80NaN(a, b, status);
    if (aExp == 0) {
      if (aSig == 0) return x80_invalid(status);
      float_raise(status, float_flag_denormal);
    }
    return x80_inf(zSign);
  }
  if (aExp == 0) {
    if (aSig == 0) {
      if (bSig && bExp == 0) float_raise(status, float_flag_denormal);
      return packFloatx80(zSign, 0, 0);
    }
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  }
  if (bExp == 0) {
    if (bSig == 0) return packFloatx80(zSign, 0, 0);
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
  }
  float_raise(status, float_flag_inexact);
  if (aSign && aExp >= 0x3FFF) return a;
  if (aExp >= 0x3FFC) {
    // 1 + a is exact in float128 (a's lowest bit is at least 2^-66, or a
    // is so large that the 1 hardly counts).
    const float128 x = float128_add(float128_one, x80_sig_to_128(aSign, aExp, aSig), status);
    const int32_t xExp = extractFloat128Exp(x);
    const float128 m = packFloat128(0, 0x3FFF, extractFloat128Frac0(x), extractFloat128Frac1(x));
    return floatx80_mul(b, log2_of(xExp, m, status), status);
  }
  if (aExp <= 0x3F7F) {
    // First order (|a| < 2^-128, the square term is under 2^-64 of an ulp):
    // a log2 e, then times b, each the top 128 bits.
    uint64_t zSig0, zSig1, zSig2;
    int32_t zExp = aExp + 1;
    mul128By64To192(kLog2eHi, kLog2eLo, aSig, &zSig0, &zSig1, &zSig2);
    if ((int64_t)zSig0 > 0) {
      shortShift128Left(zSig0, zSig1, 1, &zSig0, &zSig1);
      --zExp;
    }
    mul128By64To192(zSig0, zSig1, bSig, &zSig0, &zSig1, &zSig2);
    zExp += bExp - 0x3FFE;
    if ((int64_t)zSig0 > 0) {
      shortShift128Left(zSig0, zSig1, 1, &zSig0, &zSig1);
      zSig1 |= zSig2 >> 63;
      zSig2 <<= 1;
      --zExp;
    }
    zSig1 |= zSig2 != 0;
    return roundAndPackFloatx80(80, zSign, zExp, zSig0, zSig1, status);
  }
  const float128 l = poly_l2p1(x80_sig_to_128(aSign, aExp, aSig), status);
  return floatx80_mul(b, l, status);
}
