// Polynomial evaluation for the transcendental kernels, the coefficient
// tables and the float128 constants.
#ifndef KV_FPU_POLY_H
#define KV_FPU_POLY_H

#include "fpu/softfloat.h"

// Coefficients, each correctly rounded to float128, built before the first
// instruction runs. Each series is long enough that its first dropped term
// lies below 2^-85 of the result over the kernel's reduced range, so the
// result rounded to 64 bits is within an ulp of the exact value.
const int KV_SIN_TERMS = 12, KV_COS_TERMS = 12, KV_EXP_TERMS = 22, KV_LN_TERMS = 16, KV_ATAN_TERMS = 16;
extern float128 sin_arr[KV_SIN_TERMS];    // (-1)^k / (2k+1)!, |r| <= pi/4
extern float128 cos_arr[KV_COS_TERMS];    // (-1)^k / (2k)!
extern float128 exp_arr[KV_EXP_TERMS];    // 1 / (k+1)!, |x| < ln 2
extern float128 ln_arr[KV_LN_TERMS];      // 1 / (2k+1), |u| <= 0.1716
extern float128 atan_arr[KV_ATAN_TERMS];  // (-1)^k / (2k+1), |t| <= tan(pi/24)

inline constexpr float128 float128_one = {0, 0x3FFF000000000000ull};
inline constexpr float128 float128_two = {0, 0x4000000000000000ull};
inline constexpr float128 float128_ln2 = {0xF35793C7673007E6ull, 0x3FFE62E42FEFA39Eull};
inline constexpr float128 float128_ln2inv2 = {0xE1777D0FFDA0D23Aull, 0x400071547652B82Full};
inline constexpr float128 float128_sqrt3 = {0xA73B25742D7078B8ull, 0x3FFFBB67AE8584CAull};
inline constexpr float128 float128_pi = {0x8469898CC51701B8ull, 0x4000921FB54442D1ull};
inline constexpr float128 float128_pi2 = {0x8469898CC51701B8ull, 0x3FFF921FB54442D1ull};
inline constexpr float128 float128_pi4 = {0x8469898CC51701B8ull, 0x3FFE921FB54442D1ull};
inline constexpr float128 float128_pi6 = {0x58465BB32E0F567Bull, 0x3FFE0C152382D736ull};
inline constexpr float128 float128_pi12 = {0x58465BB32E0F567Bull, 0x3FFD0C152382D736ull};
// tan(pi/12) = 2 - sqrt3 and tan(pi/6) = 1/sqrt3, the arctangent's centres;
// tan(pi/24), tan(3pi/24) and tan(5pi/24), the bounds between them.
inline constexpr float128 float128_tan_pi12 = {0x63136A2F4A3E1D1Full, 0x3FFD126145E9ECD5ull};
inline constexpr float128 float128_tan_pi6 = {0xC4D218F81E4AFB25ull, 0x3FFE279A74590331ull};
inline constexpr float128 float128_tan_pi24 = {0x8B6F8DC872D53440ull, 0x3FFC0D9FD31C98BFull};
inline constexpr float128 float128_tan_3pi24 = {0x2422CBEC4D9BAA56ull, 0x3FFDA827999FCEF3ull};
inline constexpr float128 float128_tan_5pi24 = {0x5BA5AD5684DB859Bull, 0x3FFE88DF153D6A67ull};

inline constexpr floatx80 floatx80_one = {0x8000000000000000ull, 0x3FFF};
inline constexpr floatx80 floatx80_negone = {0x8000000000000000ull, 0xBFFF};
inline constexpr floatx80 floatx80_neghalf = {0x8000000000000000ull, 0xBFFE};
inline constexpr floatx80 floatx80_pi = {0xC90FDAA22168C235ull, 0x4000};

// Sum of arr[k] x^k for k below n (n at least 2): two Horner chains in
// x^2, the odd and the even coefficients, added last.
float128 EvalPoly(float128 x, const float128 *arr, int n, float_status_t &status);
// EvalPoly(x^2, ...) and x * EvalPoly(x^2, ...).
float128 EvenPoly(float128 x, const float128 *arr, int n, float_status_t &status);
float128 OddPoly(float128 x, const float128 *arr, int n, float_status_t &status);

inline float128 poly_sin(float128 r, float_status_t &s) { return OddPoly(r, sin_arr, KV_SIN_TERMS, s); }
inline float128 poly_cos(float128 r, float_status_t &s) { return EvenPoly(r, cos_arr, KV_COS_TERMS, s); }
inline float128 poly_exp(float128 x, float_status_t &s) {
  return float128_mul(x, EvalPoly(x, exp_arr, KV_EXP_TERMS, s), s);
}
inline float128 poly_ln(float128 u, float_status_t &s) { return OddPoly(u, ln_arr, KV_LN_TERMS, s); }
inline float128 poly_atan(float128 x, float_status_t &s) { return OddPoly(x, atan_arr, KV_ATAN_TERMS, s); }
// The float128 approximation rounded to 64 bits where the caller knows the
// exact value lies just below it in magnitude (toward_zero) or just above:
// an approximation that falls exactly on the 64-bit grid (a series whose
// later terms vanished in the 113-bit rounding) is moved one float128 step
// to that side, so that the rounding, inexact and C1 follow the exact value.
inline floatx80 float128_to_floatx80_beside(float128 p, bool toward_zero, float_status_t &s) {
  const int32_t e = extractFloat128Exp(p);
  if (e != 0 && e != 0x7FFF && (p.lo & 0x0001FFFFFFFFFFFFull) == 0) {
    if (toward_zero) {
      if (p.lo-- == 0) p.hi--;
    } else if (++p.lo == 0) {
      p.hi++;
    }
  }
  return float128_to_floatx80(p, s);
}

inline bool float128_same(float128 a, float128 b) { return a.hi == b.hi && a.lo == b.lo; }

// log2(x) = 2/ln2 * atanh((x - 1) / (x + 1)).
inline float128 poly_l2(float128 x, float_status_t &s) {
  const float128 u = float128_div(float128_sub(x, float128_one, s), float128_add(x, float128_one, s), s);
  return float128_mul(poly_ln(u, s), float128_ln2inv2, s);
}
// log2(1 + x) = 2/ln2 * atanh(x / (x + 2)).
inline float128 poly_l2p1(float128 x, float_status_t &s) {
  const float128 u = float128_div(x, float128_add(x, float128_two, s), s);
  return float128_mul(poly_ln(u, s), float128_ln2inv2, s);
}

#endif
