// The transcendental kernels against MPFR at 256 bits: tables of operands
// over each kernel's ranges and path boundaries (the reduction near
// multiples of pi/2, the logarithm's sqrt(1/2) split, the arctangent's
// centres, the tiny and fixed-point paths, denormals) and seeded random
// ones, under every rounding control. Every result is within one ulp of the
// exact value; where it is the correctly rounded one, C1 says whether the
// rounding went up. Nothing of the emulator's soft-float code computes a
// reference here: only the floatx80 record is shared.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_harness.h"
#include "fp_values.h"
#include "fpu/softfloatx80.h"
#include "x87_mpfr_ref.h"

namespace {

using namespace x87ref;

const uint64_t kTop = 0x8000000000000000ull;
typedef std::initializer_list<uint64_t> sigs_t;

float_status_t status80(int rc) { return kv_harness::fp_sse_status(0x1F80u | rc << 13); }

std::string x80s(const floatx80 &v) {
  char b[40];
  snprintf(b, sizeof b, "%04X:%016llX", v.exp, (unsigned long long)v.fraction);
  return b;
}
floatx80 neg(floatx80 v) {
  v.exp ^= 0x8000;
  return v;
}
floatx80 ld(long double v) {
  floatx80 r = {};
  memcpy(&r, &v, 10);
  return r;
}

// The kernel through the emulator: result and C1.
floatx80 emulate(kernel_t k, const arg_t &x, int rc, bool &up) {
  float_status_t s = status80(rc);
  floatx80 r = x.a;
  switch (k) {
    case kFsin: fsin(r, s); break;
    case kFcos: fcos(r, s); break;
    case kFtan: ftan(r, s); break;
    case kF2xm1: r = f2xm1(x.a, s); break;
    case kFyl2x: r = fyl2x(x.a, x.b, s); break;
    case kFyl2xp1: r = fyl2xp1(x.a, x.b, s); break;
    case kFpatan: r = fpatan(x.a, x.b, s); break;
  }
  up = s.float_exception_flags & RAISE_SW_C1;
  return r;
}

struct tally_t {
  unsigned cases = 0, rounded = 0, hard = 0, bad = 0;
  double worst = 0;
  std::string at;
};

// One kernel over args under every rounding control.
tally_t check(kernel_t k, const std::vector<arg_t> &args) {
  tally_t t;
  mp_c want;
  for (const arg_t &x : args) {
    if (!exact(k, x, want.v)) continue;
    for (int rc = 0; rc < 4; rc++) {
      floatx80 cr;
      if (!round_x80(want.v, rc, cr)) break;  // overflows or underflows past the denormals
      if ((cr.exp & 0x7FFF) == 0) break;      // a denormal result: the oracle sweeps cover its flags
      bool up;
      const floatx80 got = emulate(k, x, rc, up);
      t.cases++;
      const double err = ulps(got, want.v);
      const std::string where = std::string(kNames[k]) + "(" + x80s(x.a) + ", " + x80s(x.b) + ") rc " +
                                std::to_string(rc) + ": " + x80s(got) + ", exact rounds to " + x80s(cr);
      if (err > t.worst) t.worst = err, t.at = where;
      if (err > 1.0 && ++t.bad <= 8) ADD_FAILURE() << where << " (" << err << " ulp)";
      // Where the exact value lies within 2^-40 ulp of a rounding boundary,
      // a 113-bit approximation may fall on either side of it: only the
      // ulp bound holds there.
      if (!clear_rounding(want.v)) {
        t.hard++;
        continue;
      }
      if (got.exp == cr.exp && got.fraction == cr.fraction) {
        t.rounded++;
        mp_c g;
        to_mp(g.v, got);
        const bool above = mpfr_cmpabs(g.v, want.v) > 0;
        if (up != above && ++t.bad <= 8) ADD_FAILURE() << where << ": C1 " << up;
      }
    }
  }
  printf("[ x87 ] %-8s %6u cases, %6.2f%% correctly rounded, %u next to a boundary, worst %.3f ulp\n", kNames[k],
         t.cases, t.cases ? 100.0 * t.rounded / t.cases : 0.0, t.hard, t.worst);
  EXPECT_EQ(t.bad, 0u) << kNames[k] << "; worst " << t.at;
  return t;
}

// ------------------------------------------------------------ operands
class args_c {
 public:
  explicit args_c(uint64_t seed) : m_rnd(seed) {}
  uint64_t sig() {
    switch (m_rnd.below(8)) {
      case 0: return kTop;
      case 1: return ~0ull;
      case 2: return kTop | m_rnd.below(4);
      default: return m_rnd.next() | kTop;
    }
  }
  floatx80 value(int lo, int hi, bool any_sign = true) {
    const int e = lo + (int)m_rnd.below(hi - lo + 1);
    return fp_x80((uint16_t)(e | (any_sign && m_rnd.below(2) ? 0x8000 : 0)), sig());
  }
  unsigned below(unsigned n) { return m_rnd.below(n); }

 private:
  kv_harness::fp_random_c m_rnd;
};

const floatx80 kOne = fp_x80(0x3FFF, kTop);

std::vector<arg_t> with_negatives(std::vector<arg_t> v) {
  const size_t n = v.size();
  for (size_t k = 0; k < n; k++) v.push_back({neg(v[k].a), v[k].b});
  return v;
}

// The floatx80 values nearest to k pi/2: their remainders are the
// smallest the reduction meets.
void near_multiples(std::vector<arg_t> &v) {
  mp_c m;
  for (unsigned long k : {1ul, 2ul, 3ul, 4ul, 5ul, 7ul, 100ul, 355ul, 65536ul, 1000003ul, 123456789ul,
                          0x5A5A5A5A5Aul, 0x3FFFFFFFFFFFFFFFul, 0x4D5E6F7A8B9Cul}) {
    mpfr_const_pi(m.v, MPFR_RNDN);
    mpfr_mul_ui(m.v, m.v, k, MPFR_RNDN);
    mpfr_div_2ui(m.v, m.v, 1, MPFR_RNDN);
    floatx80 x;
    if (!round_x80(m.v, 0, x)) continue;
    for (int d = -2; d <= 2; d++) v.push_back({fp_x80(x.exp, x.fraction + d), kOne});
  }
}

std::vector<arg_t> trig_table() {
  std::vector<arg_t> v;
  const uint64_t pi2 = 0xC90FDAA22168C234ull;
  for (uint64_t s : sigs_t{pi2 - 1, pi2, pi2 + 1, ~0ull, kTop, 0xE000000000000000ull}) v.push_back({fp_x80(0x3FFF, s), kOne});
  for (uint64_t s : sigs_t{pi2 - 1, pi2, pi2 + 1, ~0ull, kTop}) v.push_back({fp_x80(0x3FFE, s), kOne});
  for (uint16_t e : {0x3FB8, 0x3FBB, 0x3FBC, 0x3FBD, 0x3FE0, 0x3FFD, 0x4000, 0x4001, 0x4020, 0x403C, 0x403D})
    for (uint64_t s : sigs_t{kTop, ~0ull, pi2, 0x9A3C1E57B28D40F1ull}) v.push_back({fp_x80(e, s), kOne});
  v.push_back({fp_x80(0x0000, 0x8000000000000001ull), kOne});  // pseudo-denormal
  v.push_back({fp_x80(0x0001, kTop), kOne});
  near_multiples(v);
  v.push_back({ld(1.2L), kOne});
  v.push_back({ld(2.0L), kOne});
  return with_negatives(v);
}

std::vector<arg_t> f2xm1_table() {
  std::vector<arg_t> v;
  for (uint16_t e : {0x3F00, 0x3FB9, 0x3FBA, 0x3FBB, 0x3FBC, 0x3FE0, 0x3FF0, 0x3FFD, 0x3FFE})
    for (uint64_t s : sigs_t{kTop, ~0ull, 0xB8AA3B295C17F0BBull, 0xB17217F7D1CF79ABull}) v.push_back({fp_x80(e, s), kOne});
  v.push_back({fp_x80(0x0001, kTop), kOne});
  for (long double d : {0.5L, 0.25L, 0.1L, 0.9999L, 1e-5L}) v.push_back({ld(d), kOne});
  return with_negatives(v);
}

std::vector<arg_t> log_table(bool plus1) {
  std::vector<arg_t> v;
  const floatx80 bs[] = {kOne, ld(-3.0L), ld(1e-300L), ld(7.5e20L), ld(0.6931471805599453094L)};
  std::vector<floatx80> as;
  const uint64_t half = 0xB504F333F9DE6484ull;
  if (!plus1) {
    for (uint16_t e : {0x3FFE, 0x3FFF, 0x4000, 0x3FF0, 0x4010})
      for (uint64_t s : sigs_t{half - 2, half - 1, half, half + 1, kTop, kTop | 1, kTop | 2, ~0ull, ~1ull})
        as.push_back(fp_x80(e, s));
    for (uint16_t e : {0x0001, 0x7FFE, 0x4002, 0x3C00}) as.push_back(fp_x80(e, kTop | 1));
    as.push_back(fp_x80(0x7FFE, ~0ull));
    as.push_back(fp_x80(0, 1));  // denormals
    as.push_back(fp_x80(0, 0x4000000000000000ull));
    for (long double d : {3.0L, 10.0L, 0.1L, 2.718281828459045235L}) as.push_back(ld(d));
  } else {
    for (uint16_t e : {0x3F00, 0x3FB7, 0x3FB8, 0x3FB9, 0x3FBA, 0x3FE0, 0x3FFB, 0x3FFC, 0x3FFD, 0x3FFE})
      for (uint64_t s : sigs_t{kTop, ~0ull, 0xA1B2C3D4E5F60718ull, half}) {
        as.push_back(fp_x80(e, s));
        as.push_back(fp_x80(e | 0x8000, s));
      }
    for (long double d : {1e10L, 1.5L, 0.25L, 0.29289321881345247560L, -0.29289321881345247560L, -0.999L})
      as.push_back(ld(d));
    as.push_back(fp_x80(0xBFFE, ~0ull));  // -1 + 2^-64
    as.push_back(fp_x80(0, 1));
    as.push_back(fp_x80(0x8000, 0x00000000FFFFFFFFull));
  }
  for (const floatx80 &a : as)
    for (const floatx80 &b : bs) v.push_back({a, b});
  return v;
}

std::vector<arg_t> atan_table() {
  std::vector<arg_t> v;
  const long double pairs[][2] = {{1, 2},     {4, 3},      {4, 1},     {3, 4},       {1, 4},       {1, 1e12L},
                                  {1e12L, 1}, {1.2L, 0.3L}, {2, 1.5L}, {0.001L, 2}, {5, -0.0001L}, {1, 1e-30L}};
  for (const auto &p : pairs) v.push_back({ld(p[0]), ld(p[1])});
  // Quotients at the 2^-40 bound and at the centres' bounds tan(k pi/24).
  for (int e : {0x3FD6, 0x3FD7, 0x3FD8, 0x3FFC, 0x3FFD, 0x3FFE})
    for (uint64_t s : sigs_t{kTop, ~0ull, 0xBFFFFFFFFFFFFFFFull, 0xC000000000000000ull, 0xC000000000000001ull})
      v.push_back({kOne, fp_x80((uint16_t)e, s)});
  for (uint64_t s : sigs_t{0x86CFE98E4C5FC5B7ull, 0x86CFE98E4C5FC5B8ull})  // tan(pi/24)
    v.push_back({kOne, fp_x80(0x3FFC, s)});
  for (uint64_t s : sigs_t{0xD413CCCFE7799211ull, 0xD413CCCFE7799212ull})  // tan(3pi/24)
    v.push_back({kOne, fp_x80(0x3FFD, s)});
  for (uint64_t s : sigs_t{0xC46F8A9EB533ADD2ull, 0xC46F8A9EB533ADD3ull})  // tan(5pi/24)
    v.push_back({kOne, fp_x80(0x3FFE, s)});
  for (uint64_t s : sigs_t{0x8930A2F4F66AB189ull, 0x93CD3A2C8198E269ull}) {  // the centres
    v.push_back({kOne, fp_x80(0x3FFD, s)});
    v.push_back({kOne, fp_x80(0x3FFE, s)});
  }
  v.push_back({kOne, fp_x80(0x3FFF, kTop | 1)});  // |b| just above |a|
  v.push_back({fp_x80(0x3FFF, kTop), fp_x80(0, 0x123456789ull)});  // denormal quotient
  v.push_back({fp_x80(0, 7), fp_x80(0x3FFF, 0xC000000000000000ull)});
  v.push_back({fp_x80(0x0001, kTop), fp_x80(0x7FFE, ~0ull)});
  const size_t n = v.size();
  for (size_t k = 0; k < n; k++) {
    v.push_back({neg(v[k].a), v[k].b});
    v.push_back({v[k].a, neg(v[k].b)});
    v.push_back({neg(v[k].a), neg(v[k].b)});
  }
  return v;
}

std::vector<arg_t> random_args(kernel_t k, args_c &g, unsigned n) {
  std::vector<arg_t> v;
  while (v.size() < n) {
    arg_t x = {kOne, kOne};
    switch (k) {
      case kFsin:
      case kFcos:
      case kFtan: x.a = g.below(4) ? g.value(0x3FF0, 0x4008) : g.value(0x3FB8, 0x403D); break;
      case kF2xm1: x.a = g.below(8) ? g.value(0x3F80, 0x3FFE) : g.value(1, 0x3F80); break;
      case kFyl2x:
        x.a = g.below(4) ? g.value(0x3FF8, 0x4008, false) : g.value(1, 0x7FFE, false);
        x.b = g.below(2) ? kOne : g.value(0x3FC0, 0x4040);
        break;
      case kFyl2xp1:
        x.a = g.value(g.below(4) ? 0x3FA0 : 0x3FF0, 0x3FFE);
        if (!g.below(8)) x.a = g.value(0x3FFF, 0x4040, false);
        x.b = g.below(2) ? kOne : g.value(0x3FC0, 0x4040);
        break;
      case kFpatan: {
        x.a = g.value(0x3FFF - 20, 0x3FFF + 20);
        const int e = (x.a.exp & 0x7FFF) + (int)g.below(161) - 80;
        x.b = g.value(e, e);
        break;
      }
    }
    v.push_back(x);
  }
  return v;
}

// ------------------------------------------------------------ tests
TEST(X87TransAccuracy, TablesWithinAnUlp) {
  const std::vector<arg_t> trig = trig_table();
  for (kernel_t k : {kFsin, kFcos, kFtan}) check(k, trig);
  check(kF2xm1, f2xm1_table());
  check(kFyl2x, log_table(false));
  check(kFyl2xp1, log_table(true));
  check(kFpatan, atan_table());
}

TEST(X87TransAccuracy, RandomArgumentsWithinAnUlp) {
  args_c g(kv_harness::fp_seed());
  const unsigned n = kv_harness::fp_random_cases(4000);
  for (kernel_t k : {kFsin, kFcos, kFtan, kF2xm1, kFyl2x, kFyl2xp1, kFpatan}) {
    const tally_t t = check(k, random_args(k, g, n));
    EXPECT_GT(t.cases, 4 * n * 9 / 10) << kNames[k] << " (seed " << kv_harness::fp_seed() << ")";
    // Correctly rounded but for the rare result within 2^-40 ulp of a
    // rounding boundary.
    EXPECT_GE(t.rounded + t.hard, t.cases - t.cases / 1000) << kNames[k];
  }
}

// Values of logarithms a numeric program checks first. FYL2X(3, ln 2) is
// the correctly rounded 3FFF:8C9F53D5681854BB (the exact value's next bits
// are 0x7CE...); this host's processor gives ...BC, 0.51 ulp away.
TEST(X87TransAccuracy, LogarithmAnchors) {
  struct row_t {
    kernel_t k;
    long double a, b;
    const char *want;
  } const rows[] = {{kFyl2x, 3.0L, 1.0L, "3FFF:CAE00D1CFDEB43D0"},
                    {kFyl2x, 3.0L, 0.6931471805599453094L, "3FFF:8C9F53D5681854BB"},
                    {kFyl2xp1, 0.25L, 1.0L, "3FFD:A4D3C25E68DC57F2"},
                    {kFyl2x, 8.0L, 1.0L, "4000:C000000000000000"},
                    {kFpatan, 1.0L, 1.0L, "3FFE:C90FDAA22168C235"}};
  for (const row_t &r : rows) {
    bool up;
    EXPECT_EQ(x80s(emulate(r.k, {ld(r.a), ld(r.b)}, 0, up)), r.want) << kNames[r.k] << "(" << (double)r.a << ")";
  }
}

// The logarithms' final multiply: b times a float128 rounded once, under
// every RC, with C1, against the exact product.
TEST(X87TransAccuracy, FinalMultiplyIsCorrectlyRounded) {
  struct row_t {
    floatx80 b;
    uint64_t hi, lo;
  };
  // The first rows' exact products lie just above a tie or a representable
  // value, below the top 128 bits.
  std::vector<row_t> rows = {{fp_x80(0x3FFF, kTop | 1), 0x3FFF800000000000ull, 0x0001000000000000ull},
                             {fp_x80(0xBFFF, kTop | 1), 0x3FFF800000000000ull, 0x0001000000000000ull},
                             {fp_x80(0x3FFF, ~0ull), 0x3FFF000000000000ull, 0x0000000000000001ull},
                             {fp_x80(0x0000, 0x0000000080000001ull), 0x3FFF800000000000ull, 0x0001000000000000ull}};
  kv_harness::fp_random_c rnd(kv_harness::fp_seed());
  for (int k = 0; k < 3000; k++)
    rows.push_back({fp_x80((uint16_t)((0x3F00 + rnd.below(0x200)) | (rnd.below(2) << 15)), rnd.next() | kTop),
                    (rnd.next() & 0x8000FFFFFFFFFFFFull) | (uint64_t)(0x3F00 + rnd.below(0x200)) << 48, rnd.next()});
  unsigned bad = 0;
  mp_c p, l;
  for (const row_t &r : rows) {
    to_mp(p.v, r.b);
    // l exactly: 113-bit significand.
    mpfr_set_uj(l.v, (r.hi & 0x0000FFFFFFFFFFFFull) | 0x0001000000000000ull, MPFR_RNDN);
    mpfr_mul_2ui(l.v, l.v, 64, MPFR_RNDN);
    {
      mp_c lo;
      mpfr_set_uj(lo.v, r.lo, MPFR_RNDN);
      mpfr_add(l.v, l.v, lo.v, MPFR_RNDN);
    }
    mpfr_mul_2si(l.v, l.v, (long)((r.hi >> 48) & 0x7FFF) - 0x3FFF - 112, MPFR_RNDN);
    if (r.hi >> 63) mpfr_neg(l.v, l.v, MPFR_RNDN);
    mpfr_mul(p.v, p.v, l.v, MPFR_RNDN);
    for (int rc = 0; rc < 4; rc++) {
      floatx80 want;
      ASSERT_TRUE(round_x80(p.v, rc, want));
      float_status_t s = status80(rc);
      const floatx80 got = floatx80_mul(r.b, float128{r.lo, r.hi}, s);
      mp_c g;
      to_mp(g.v, got);
      const bool up = s.float_exception_flags & RAISE_SW_C1;
      if ((got.exp != want.exp || got.fraction != want.fraction || up != (mpfr_cmpabs(g.v, p.v) > 0)) && ++bad <= 10)
        ADD_FAILURE() << x80s(r.b) << " x " << std::hex << r.hi << ":" << r.lo << " rc " << rc << ": " << x80s(got)
                      << " exact rounds to " << x80s(want);
    }
  }
  EXPECT_EQ(bad, 0u);
}

// FSINCOS gives the sine and the cosine of the single kernels.
TEST(X87TransAccuracy, SincosPairIsTheSinglePair) {
  args_c g(kv_harness::fp_seed() ^ 1);
  unsigned bad = 0;
  for (const arg_t &x : random_args(kFsin, g, 2000)) {
    const int rc = (int)g.below(4);
    floatx80 s, c, ms = x.a, mc = x.a;
    float_status_t st = status80(rc), st1 = status80(rc), st2 = status80(rc);
    ASSERT_EQ(fsincos(x.a, &s, &c, st), 0);
    fsin(ms, st1);
    fcos(mc, st2);
    if ((s.exp != ms.exp || s.fraction != ms.fraction || c.exp != mc.exp || c.fraction != mc.fraction) && ++bad <= 5)
      ADD_FAILURE() << "fsincos " << x80s(x.a) << " rc " << rc;
  }
  EXPECT_EQ(bad, 0u);
}

// The handlers force precision 80 and take RC: under every PC the registers
// after each instruction hold results within an ulp of the exact ones.
TEST(X87TransAccuracy, InstructionsIgnorePrecisionControl) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  i387_t &fpu = kv_cpu.the_i387;
  args_c g(kv_harness::fp_seed() ^ 2);
  struct op_t {
    uint8_t code;
    kernel_t k, k2;  // k2: the second result of the pushes
    int results;
  };
  const op_t ops[] = {{0xF0, kF2xm1, kF2xm1, 1}, {0xF1, kFyl2x, kFyl2x, 1}, {0xF2, kFtan, kFtan, 2},
                      {0xF3, kFpatan, kFpatan, 1}, {0xF9, kFyl2xp1, kFyl2xp1, 1}, {0xFB, kFsin, kFcos, 2},
                      {0xFE, kFsin, kFsin, 1},   {0xFF, kFcos, kFcos, 1}};
  unsigned bad = 0, ran = 0;
  mp_c want, want2;
  for (const op_t &op : ops)
    for (const arg_t &x : random_args(op.k, g, 150)) {
      const int rc = (int)g.below(4), pc = (int)g.below(4);
      if (!exact(op.k, x, want.v)) continue;
      floatx80 cr;
      if (!round_x80(want.v, rc, cr) || (cr.exp & 0x7FFF) == 0) continue;
      if (op.code == 0xFB) exact(kFcos, x, want2.v);
      fpu.init();
      fpu.cwd = (uint16_t)(0x007F | pc << 8 | rc << 10);
      fpu.FPU_push();
      fpu.FPU_save_regi(x.b, 0);
      fpu.FPU_push();
      fpu.FPU_save_regi(x.a, 0);
      const uint8_t b[2] = {0xD9, op.code};
      ASSERT_EQ(kv_harness::step(b, 2), -1);
      ran++;
      // FPTAN: ST(0) = 1, ST(1) = tan; FSINCOS: ST(0) = cos, ST(1) = sin.
      const floatx80 r0 = fpu.FPU_read_regi(0), r1 = fpu.FPU_read_regi(1);
      bool ok = ulps(op.results == 2 ? r1 : r0, want.v) <= 1.0;
      if (op.code == 0xFB) ok = ok && ulps(r0, want2.v) <= 1.0;
      if (op.code == 0xF2) ok = ok && r0.exp == 0x3FFF && r0.fraction == kTop;
      if (!ok && ++bad <= 10)
        ADD_FAILURE() << "d9 " << std::hex << (int)op.code << " " << x80s(x.a) << " " << x80s(x.b) << " cw "
                      << fpu.cwd << ": " << x80s(r0) << " " << x80s(r1);
    }
  EXPECT_GT(ran, 800u);
  EXPECT_EQ(bad, 0u);
}

}  // namespace
