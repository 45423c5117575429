// Polynomial evaluation and the coefficient tables (see poly.h).
#include "fpu/poly.h"

#include <cstdio>
#include <cstdlib>

float128 sin_arr[11], cos_arr[11], exp_arr[15], ln_arr[9], atan_arr[11];

float128 EvalPoly(float128 x, const float128 *arr, int n, float_status_t &status) {
  if (n <= 1) {
    fprintf(stderr, "EvalPoly: assertion \"n > 1\" failed\n");
    abort();
  }
  const float128 x2 = float128_mul(x, x, status);
  int i = n - 1;
  float128 r1 = arr[i];
  while (i >= 2) {
    r1 = float128_mul(r1, x2, status);
    i -= 2;
    r1 = float128_add(r1, arr[i], status);
  }
  if (i == 1) r1 = float128_mul(r1, x, status);
  i = n - 2;
  float128 r2 = arr[i];
  while (i >= 2) {
    r2 = float128_mul(r2, x2, status);
    i -= 2;
    r2 = float128_add(r2, arr[i], status);
  }
  if (i == 1) r2 = float128_mul(r2, x, status);
  return float128_add(r1, r2, status);
}

float128 EvenPoly(float128 x, const float128 *arr, int n, float_status_t &status) {
  return EvalPoly(float128_mul(x, x, status), arr, n, status);
}

float128 OddPoly(float128 x, const float128 *arr, int n, float_status_t &status) {
  return float128_mul(x, EvalPoly(float128_mul(x, x, status), arr, n, status), status);
}

namespace {

// Factorials up to 22! are exact in float128 (below 2^70), so each entry is
// one correctly rounded division.
struct tables_c {
  tables_c() {
    float_status_t s = {};
    float128 fact[23];
    fact[0] = float128_one;
    for (int k = 1; k < 23; k++) fact[k] = float128_mul(fact[k - 1], int64_to_float128(k), s);
    auto inv = [&](float128 d, bool negative) {
      float128 r = float128_div(float128_one, d, s);
      if (negative) r.hi ^= 0x8000000000000000ull;
      return r;
    };
    for (int k = 0; k < 11; k++) sin_arr[k] = inv(fact[2 * k + 1], k & 1);
    for (int k = 0; k < 11; k++) cos_arr[k] = inv(fact[2 * k], k & 1);
    for (int k = 0; k < 15; k++) exp_arr[k] = inv(fact[k + 1], false);
    for (int k = 0; k < 9; k++) ln_arr[k] = inv(int64_to_float128(2 * k + 1), false);
    for (int k = 0; k < 11; k++) atan_arr[k] = inv(int64_to_float128(2 * k + 1), k & 1);
  }
};
const tables_c tables;

}  // namespace
