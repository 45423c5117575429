// Polynomial evaluation and the coefficient tables (see poly.h).
#include "fpu/poly.h"

#include <cstdio>
#include <cstdlib>

// Evaluates the float128 power series behind the wrappers in poly.h and fills the coefficient
// arrays they pass in. EvenPoly and OddPoly square the argument before calling EvalPoly, which
// squares it again, so there its chains advance by the fourth power of the original argument. The
// arrays are writable globals filled once, during static initialisation; the evaluators only read
// them.
float128 sin_arr[KV_SIN_TERMS], cos_arr[KV_COS_TERMS], exp_arr[KV_EXP_TERMS], ln_arr[KV_LN_TERMS],
    atan_arr[KV_ATAN_TERMS];

float128 EvalPoly(float128 x, const float128 *arr, int n, float_status_t &status) {
  // With n = 1 the second chain would start at arr[-1].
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
  // For n = 12 this chain runs from 11 down to 1 and still owes one factor of x, while the other
  // runs from 10 to 0. An odd n swaps the roles, hence the same test after both.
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

// Factorials up to 24! are exact in float128 (their odd parts are below
// 2^113), so each entry is one correctly rounded division.
struct tables_c {
  tables_c() {
    float_status_t s = {};
    float128 fact[25];
    fact[0] = float128_one;
    for (int k = 1; k < 25; k++) fact[k] = float128_mul(fact[k - 1], int64_to_float128(k), s);
    auto inv = [&](float128 d, bool negative) {
      float128 r = float128_div(float128_one, d, s);
      if (negative) r.hi ^= 0x8000000000000000ull;
      return r;
    };
    // The highest factorial read is 23!, at k = 11; a thirteenth sine term would index past fact.
    for (int k = 0; k < KV_SIN_TERMS; k++) sin_arr[k] = inv(fact[2 * k + 1], k & 1);
    for (int k = 0; k < KV_COS_TERMS; k++) cos_arr[k] = inv(fact[2 * k], k & 1);
    for (int k = 0; k < KV_EXP_TERMS; k++) exp_arr[k] = inv(fact[k + 1], false);
    for (int k = 0; k < KV_LN_TERMS; k++) ln_arr[k] = inv(int64_to_float128(2 * k + 1), false);
    for (int k = 0; k < KV_ATAN_TERMS; k++) atan_arr[k] = inv(int64_to_float128(2 * k + 1), k & 1);
  }
};
const tables_c tables;

}  // namespace
