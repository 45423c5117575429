// The exact values of the x87 transcendental functions from MPFR at 256
// bits, for the accuracy tests: nothing of the emulator's soft-float code
// computes them, only the floatx80 record is shared.
#ifndef KV_TESTS_CPU_X87_MPFR_REF_H
#define KV_TESTS_CPU_X87_MPFR_REF_H

#include <mpfr.h>

#include <cmath>
#include <cstdint>

#include "fp_values.h"
#include "fpu/softfloat.h"

namespace x87ref {

using kv_harness::fp_x80;

const mpfr_prec_t kPrec = 256;

struct mp_c {
  mpfr_t v;
  mp_c() { mpfr_init2(v, kPrec); }
  ~mp_c() { mpfr_clear(v); }
  mp_c(const mp_c &) = delete;
  mp_c &operator=(const mp_c &) = delete;
};

inline void to_mp(mpfr_t m, const floatx80 &v) {
  mpfr_set_uj(m, v.fraction, MPFR_RNDN);
  const int e = v.exp & 0x7FFF;
  mpfr_mul_2si(m, m, (long)(e ? e : 1) - 0x3FFF - 63, MPFR_RNDN);
  if (v.exp & 0x8000) mpfr_neg(m, m, MPFR_RNDN);
}

inline const mpfr_rnd_t kRnd[4] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU, MPFR_RNDZ};

// t rounded to the floatx80 format (64 bits, its exponent range, gradual
// underflow) under rc; false when it is outside the finite range.
inline bool round_x80(mpfr_t t, int rc, floatx80 &r) {
  if (mpfr_zero_p(t)) {
    r = fp_x80(mpfr_signbit(t) ? 0x8000 : 0, 0);
    return true;
  }
  const long e = mpfr_get_exp(t) - 1;  // |t| in [2^e, 2^(e+1))
  const long emin = 1 - 0x3FFF;
  const int bits = e >= emin ? 64 : (int)(64 - (emin - e));
  if (bits < 2 || e > 0x3FFF) return false;
  mpfr_t x;
  mpfr_init2(x, bits);
  mpfr_set(x, t, kRnd[rc]);
  const bool negative = mpfr_signbit(x);
  mpfr_abs(x, x, MPFR_RNDN);
  long xe = mpfr_get_exp(x) - 1;
  bool ok = xe <= 0x3FFF;
  if (ok) {
    // significand as 64 bits with the integer bit on top (denormals shifted).
    mpfr_t s;
    mpfr_init2(s, 80);
    const long scale = xe >= emin ? 63 - xe : 63 - emin;
    mpfr_mul_2si(s, x, scale, MPFR_RNDN);
    const uint64_t sig = mpfr_get_uj(s, MPFR_RNDN);
    mpfr_clear(s);
    const int be = (sig >> 63) ? (int)(xe >= emin ? xe + 0x3FFF : 1) : 0;
    r = fp_x80((uint16_t)(be | (negative ? 0x8000 : 0)), sig);
  }
  mpfr_clear(x);
  return ok;
}

// t moved by 2^-40 ulp either way keeps its rounding to nearest and down:
// it is not that close to a midpoint or a representable value, so the
// correctly rounded result and C1 are decided.
inline bool clear_rounding(mpfr_t t) {
  mp_c d, x;
  const long e = mpfr_get_exp(t) - 1;
  for (int rc : {0, 1}) {
    floatx80 c, r;
    if (!round_x80(t, rc, c)) return false;
    for (int sign : {-1, 1}) {
      mpfr_set_si_2exp(d.v, sign, e - 63 - 40, MPFR_RNDN);
      mpfr_add(x.v, t, d.v, MPFR_RNDN);
      if (!round_x80(x.v, rc, r) || r.exp != c.exp || r.fraction != c.fraction) return false;
    }
  }
  return true;
}

// |r - t| in units of the last place of t's binade (at least the
// smallest denormal's).
inline double ulps(const floatx80 &r, mpfr_t t) {
  mp_c x;
  to_mp(x.v, r);
  mpfr_sub(x.v, x.v, t, MPFR_RNDN);
  long e = mpfr_zero_p(t) ? -0x3FFE : mpfr_get_exp(t) - 1;
  if (e < -0x3FFE) e = -0x3FFE;
  mpfr_mul_2si(x.v, x.v, 63 - e, MPFR_RNDN);
  return fabs(mpfr_get_d(x.v, MPFR_RNDN));
}

// Distance in ulps between two finite floatx80 values of one sign, or a
// large number.
inline uint64_t ulp_distance(const floatx80 &x, const floatx80 &y) {
  if ((x.exp ^ y.exp) & 0x8000 || (x.exp & 0x7FFF) == 0x7FFF || (y.exp & 0x7FFF) == 0x7FFF) return ~0ull;
  // Within a binade the fraction steps by one; across a binade boundary the
  // integer bit is shared: exponent * 2^63 + fraction orders them.
  auto key = [](const floatx80 &v) {
    return (unsigned __int128)(v.exp & 0x7FFF) << 63 | (v.fraction & 0x7FFFFFFFFFFFFFFFull);
  };
  const unsigned __int128 a = key(x), b = key(y);
  const unsigned __int128 d = a > b ? a - b : b - a;
  return d > 16 ? ~0ull : (uint64_t)d;
}

enum kernel_t { kFsin, kFcos, kFtan, kF2xm1, kFyl2x, kFyl2xp1, kFpatan };
inline const char *const kNames[] = {"fsin", "fcos", "ftan", "f2xm1", "fyl2x", "fyl2xp1", "fpatan"};

struct arg_t {
  floatx80 a, b;
};

// The exact value of the kernel's function at x, or false where the kernel
// gives a defined special result instead (outside its domain, NaNs,
// infinities, zeros, an argument out of range).
inline bool exact(kernel_t k, const arg_t &x, mpfr_t t) {
  auto finite_nonzero = [](const floatx80 &v) {
    const unsigned e = v.exp & 0x7FFF;
    return e != 0x7FFF && (v.fraction >> 63 || e == 0) && v.fraction != 0;
  };
  if (!finite_nonzero(x.a)) return false;
  mp_c a, b, u;
  to_mp(a.v, x.a);
  to_mp(b.v, x.b);
  const int ae = x.a.exp & 0x7FFF;
  switch (k) {
    case kFsin:
    case kFcos:
    case kFtan:
      if (ae >= 0x3FFF + 63) return false;
      if (k == kFsin) mpfr_sin(t, a.v, MPFR_RNDN);
      if (k == kFcos) mpfr_cos(t, a.v, MPFR_RNDN);
      if (k == kFtan) mpfr_tan(t, a.v, MPFR_RNDN);
      return true;
    case kF2xm1:
      if (ae >= 0x3FFF) return false;  // outside the domain: the operand comes back
      mpfr_const_log2(t, MPFR_RNDN);
      mpfr_mul(t, t, a.v, MPFR_RNDN);
      mpfr_expm1(t, t, MPFR_RNDN);
      return true;
    case kFyl2x:
      if (!finite_nonzero(x.b) || mpfr_sgn(a.v) < 0 || mpfr_cmp_ui(a.v, 1) == 0) return false;
      mpfr_log2(t, a.v, MPFR_RNDN);
      mpfr_mul(t, t, b.v, MPFR_RNDN);
      return true;
    case kFyl2xp1:
      if (!finite_nonzero(x.b) || mpfr_cmp_si(a.v, -1) <= 0) return false;
      mpfr_log1p(t, a.v, MPFR_RNDN);
      mpfr_const_log2(u.v, MPFR_RNDN);
      mpfr_div(t, t, u.v, MPFR_RNDN);
      mpfr_mul(t, t, b.v, MPFR_RNDN);
      return true;
    case kFpatan:
      if (!finite_nonzero(x.b)) return false;
      if ((x.a.exp & 0x7FFF) == (x.b.exp & 0x7FFF) && x.a.fraction == x.b.fraction) return false;  // exact pi/4 rule
      mpfr_atan2(t, b.v, a.v, MPFR_RNDN);
      return true;
  }
  return false;
}

}  // namespace x87ref

#endif
