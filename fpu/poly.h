// Polynomial evaluation for the transcendental kernels, the coefficient
// tables and the float128 constants.
#ifndef KV_FPU_POLY_H
#define KV_FPU_POLY_H

#include "fpu/softfloat.h"

// Coefficients, each correctly rounded to float128, built before the first
// instruction runs.
extern float128 sin_arr[11];   // (-1)^k / (2k+1)!
extern float128 cos_arr[11];   // (-1)^k / (2k)!
extern float128 exp_arr[15];   // 1 / (k+1)!
extern float128 ln_arr[9];     // 1 / (2k+1)
extern float128 atan_arr[11];  // (-1)^k / (2k+1)

inline constexpr float128 float128_one = {0, 0x3FFF000000000000ull};
inline constexpr float128 float128_two = {0, 0x4000000000000000ull};
inline constexpr float128 float128_ln2 = {0xF35793C7673007E6ull, 0x3FFE62E42FEFA39Eull};
inline constexpr float128 float128_ln2inv2 = {0xE1777D0FFDA0D23Aull, 0x400071547652B82Full};
inline constexpr float128 float128_sqrt3 = {0xA73B25742D7078B8ull, 0x3FFFBB67AE8584CAull};
inline constexpr float128 float128_pi2 = {0x8469898CC5170416ull, 0x3FFF921FB54442D1ull};
inline constexpr float128 float128_pi4 = {0x8469898CC5170416ull, 0x3FFE921FB54442D1ull};
inline constexpr float128 float128_pi6 = {0x58465BB32E0F580Full, 0x3FFE0C152382D736ull};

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

inline float128 poly_sin(float128 r, float_status_t &s) { return OddPoly(r, sin_arr, 11, s); }
inline float128 poly_cos(float128 r, float_status_t &s) { return EvenPoly(r, cos_arr, 11, s); }
inline float128 poly_exp(float128 x, float_status_t &s) { return float128_mul(x, EvalPoly(x, exp_arr, 15, s), s); }
inline float128 poly_ln(float128 u, float_status_t &s) { return OddPoly(u, ln_arr, 9, s); }
inline float128 poly_atan(float128 x, float_status_t &s) { return OddPoly(x, atan_arr, 11, s); }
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
