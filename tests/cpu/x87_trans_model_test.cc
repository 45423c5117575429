// The transcendental kernels bit for bit against the independent model of
// x87_trans_model.h, over tables of edge arguments (range and path
// boundaries, the pi/4 and pi/2 comparisons of the reduction, the tiny and
// fixed-point paths, denormals) and seeded random ones, under every
// rounding control; then the instructions themselves, whose results must be
// the model's whatever the precision control.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_harness.h"
#include "fp_values.h"
#include "fpu/softfloatx80.h"
#include "x87_trans_model.h"

namespace {

using kv_harness::fp_x80;

// The explicit integer bit of the 80-bit significand. With exponent 0x3FFF it makes 1.0, with
// exponent 0 a pseudo-denormal.
const uint64_t kTop = 0x8000000000000000ull;
typedef std::initializer_list<uint64_t> sigs_t;

// Takes the rounding mode in MXCSR layout, where RC sits at bits 13-14 and uses the same encoding
// as the x87 control word. The base 0x1F80 masks the exceptions, so rc 2 (up) gives 0x5F80.
float_status_t status80(int rc) { return kv_harness::fp_sse_status(0x1F80u | rc << 13); }

// The sign stays in the top bit of the first hex group, so 1.0 prints as 3FFF:8000000000000000 and
// -1.0 as BFFF:8000000000000000. The anchor tests compare these strings, so the format is part of
// their expectations.
std::string x80s(const floatx80 &v) {
  char b[40];
  snprintf(b, sizeof b, "%04X:%016llX", v.exp, (unsigned long long)v.fraction);
  return b;
}

floatx80 neg(floatx80 v) {
  v.exp ^= 0x8000;
  return v;
}

// The order must match kNames, which is indexed by this enum.
enum kernel_t { kFsin, kFcos, kFtan, kF2xm1, kFyl2x, kFyl2xp1, kFpatan };
const char *const kNames[] = {"fsin", "fcos", "ftan", "f2xm1", "fyl2x", "fyl2xp1", "fpatan"};

// a is what the instruction finds in ST(0), b what it finds in ST(1). For FPATAN that makes b the
// numerator and a the denominator. The one-operand kernels ignore b, which the tables fill with
// 1.0.
struct arg_t {
  floatx80 a, b;
};

// The kernel through the emulator's soft-float code: result and C1.
floatx80 emulate(kernel_t k, const arg_t &x, int rc, bool &up) {
  // A fresh status for each call, so the C1 flag read below belongs to this operation alone.
  float_status_t s = status80(rc);
  // The trigonometric kernels work in place and need the argument in r beforehand; the others
  // overwrite it.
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

// Returns false when the model declines the operand. r and up may then be unset and must not be
// read.
bool model(kernel_t k, const arg_t &x, int rc, floatx80 &r, bool &up) {
  switch (k) {
    case kFsin: return x87model::trig(x87model::kSin, x.a, rc, r, up);
    case kFcos: return x87model::trig(x87model::kCos, x.a, rc, r, up);
    case kFtan: return x87model::trig(x87model::kTan, x.a, rc, r, up);
    case kF2xm1: return x87model::f2xm1(x.a, rc, r, up);
    case kFyl2x: return x87model::fyl2x(x.a, x.b, rc, r, up);
    case kFyl2xp1: return x87model::fyl2xp1(x.a, x.b, rc, r, up);
    case kFpatan: return x87model::fpatan(x.a, x.b, rc, r, up);
  }
  return false;
}

// ------------------------------------------------------------ arguments
class args_c {
 public:
  explicit args_c(uint64_t seed) : m_rnd(seed) {}
  // Bit 63 is set in every branch, so a nonzero exponent gives a supported normal number. Three
  // draws in eight go to the edges: a power of two, all ones, or the lowest few significands; the
  // rest are random.
  uint64_t sig() {
    switch (m_rnd.below(8)) {
      case 0: return kTop;
      case 1: return ~0ull;
      case 2: return kTop | m_rnd.below(4);
      default: return m_rnd.next() | kTop;
    }
  }
  // Both exponent bounds are inclusive, so value(e, e) pins the exponent. With any_sign false the
  // result is positive and no sign is drawn.
  floatx80 value(int lo, int hi, bool any_sign = true) {
    const int e = lo + (int)m_rnd.below(hi - lo + 1);
    return fp_x80((uint16_t)(e | (any_sign && m_rnd.below(2) ? 0x8000 : 0)), sig());
  }
  unsigned below(unsigned n) { return m_rnd.below(n); }

 private:
  kv_harness::fp_random_c m_rnd;
};

const floatx80 kOneX = fp_x80(0x3FFF, kTop);

// Only ten bytes of a long double carry its value; the rest is padding and must not be copied.
floatx80 ld(long double v) {
  floatx80 r = {};
  memcpy(&r, &v, 10);
  return r;
}
// Narrowing to 53 bits loses up to 11 significand bits, so callers compare with a tolerance.
double to_double(const floatx80 &v) {
  long double d = 0;
  memcpy(&d, &v, 10);
  return (double)d;
}

std::vector<arg_t> with_negatives(std::vector<arg_t> v) {
  // The size is taken before the loop, because push_back grows the vector and a live bound would
  // never be reached.
  const size_t n = v.size();
  for (size_t k = 0; k < n; k++) v.push_back({neg(v[k].a), v[k].b});
  return v;
}

std::vector<arg_t> trig_edges() {
  std::vector<arg_t> v;
  const uint64_t pi2 = x87model::kPi2Hi;
  const floatx80 one = kOneX;
  for (uint64_t s : sigs_t{pi2 - 1, pi2, pi2 + 1, ~0ull, kTop, 0xE000000000000000ull})  // [pi/2, 2): the shortcut
    v.push_back({fp_x80(0x3FFF, s), one});
  // The model halves these before comparing with pi/4, held as 6487ED5110B4611A:6000000000000000.
  // Significand pi2 becomes ...611A:0, which is below, and stays in quadrant 0. Significand pi2 +
  // 1 becomes ...611A:8000000000000000, which is above, so it is reflected into quadrant 1 with
  // the sign flipped.
  for (uint64_t s : sigs_t{pi2 - 1, pi2, pi2 + 1, ~0ull, kTop})  // expDiff -1, pi/4 itself
    v.push_back({fp_x80(0x3FFE, s), one});
  // Exponent 0x3FBB is 2^-68, the last to take the tiny path, and 0x3FBC the first to reach the
  // polynomials. 0x3FFD is the last that skips the reduction, 0x4000 the first that needs an
  // estimated quotient, and 0x403D (2^62) the last the model accepts.
  for (uint16_t e : {0x3FBB, 0x3FBC, 0x3FBD, 0x3FFD, 0x4000, 0x4001, 0x403C, 0x403D})
    for (uint64_t s : sigs_t{kTop, ~0ull, 0xC90FDAA22168C234ull, 0x9A3C1E57B28D40F1ull}) v.push_back({fp_x80(e, s), one});
  // Unpacking gives this exponent 1, so the sine comes back as 0001:8000000000000001. True
  // denormals are declined by the trigonometric model and must stay out of this table, which is
  // run with all_computed set.
  v.push_back({fp_x80(0x0000, 0x8000000000000001ull), one});  // pseudo-denormal
  v.push_back({fp_x80(0x0001, kTop), one});
  // Near multiples of pi/2, where the remainder is small and its sign flips.
  for (long k : {1L, 2L, 3L, 4L, 5L, 7L, 100L, 355L, 65536L, 1000003L, 123456789L})
    for (long double d : {-1e-15L, 0.0L, 1e-15L}) {
      // The product is rounded to 64 bits, so even d = 0 is not an exact multiple. For k = 1 it is
      // 3FFF:C90FDAA22168C235, one unit above kPi2Hi, which leaves a remainder of 2^-63 in
      // quadrant 1.
      long double x = k * 1.57079632679489661923132169163975144L;
      x *= 1 + d;
      v.push_back({ld(x), one});
    }
  v.push_back({ld(1.2L), one});
  v.push_back({ld(2.0L), one});
  return with_negatives(v);
}

std::vector<arg_t> f2xm1_edges() {
  std::vector<arg_t> v;
  // 0x3FBA is the last exponent of the fixed-point product with ln 2 and 0x3FBB the first of the
  // polynomial. From 0x3FFF up the argument is returned unchanged, except that -1, added by
  // with_negatives, gives exactly -0.5.
  for (uint16_t e : {0x3FB9, 0x3FBA, 0x3FBB, 0x3FBC, 0x3FF0, 0x3FFD, 0x3FFE, 0x3FFF, 0x4000})
    for (uint64_t s : sigs_t{kTop, ~0ull, 0xB8AA3B295C17F0BBull}) v.push_back({fp_x80(e, s), kOneX});
  for (uint64_t s : sigs_t{1ull, 0x7FFFFFFFFFFFFFFFull, 0x0000000123456789ull, kTop, kTop | 7})  // denormals
    v.push_back({fp_x80(0, s), kOneX});
  v.push_back({fp_x80(0x0001, kTop), kOneX});
  v.push_back({ld(0.5L), kOneX});
  return with_negatives(v);
}

std::vector<arg_t> log_edges(bool plus1) {
  std::vector<arg_t> v;
  const floatx80 bs[] = {kOneX, ld(-3.0L), ld(1e-300L), fp_x80(0x8000, 0x0000000012345678ull), ld(7.5e20L)};
  std::vector<floatx80> as;
  if (!plus1) {
    // The comparison with kSqrtHalf is strict: that significand keeps its exponent, while the next
    // one is halved and the integer part raised by one. Exponent 0x3FFF with kTop is log2(1),
    // which yields a zero with the sign of b.
    for (uint16_t e : {0x3FFE, 0x3FFF, 0x4000, 0x3FF0})
      for (uint64_t s : sigs_t{x87model::kSqrtHalf - 1, x87model::kSqrtHalf, x87model::kSqrtHalf + 1, kTop, kTop | 1, ~0ull})
        as.push_back(fp_x80(e, s));
    for (uint16_t e : {0x0001, 0x7FFE, 0x4002, 0x3C00}) as.push_back(fp_x80(e, kTop));
    as.push_back(fp_x80(0x7FFE, ~0ull));
    // The smallest denormal, 2^-16445. Normalising gives exponent -62, u is zero, and the
    // logarithm is exactly -62 - 16383 = -16445.
    as.push_back(fp_x80(0, 1));
    as.push_back(fp_x80(0, 0x4000000000000000ull));
    as.push_back(fp_x80(0, kTop | 3));
  } else {
    // The paths change after 0x3FB8 (fixed-point product), after 0x3FFB (x / (x + 2)) and, for
    // negative arguments, at 0x3FFF, where the operand is returned. The closest negative argument
    // to -1, BFFE:FFFFFFFFFFFFFFFF, adds to exactly 2^-64 and so is still in the domain.
    for (uint16_t e : {0x3FB7, 0x3FB8, 0x3FB9, 0x3FBA, 0x3FFB, 0x3FFC, 0x3FFD, 0x3FFE, 0x3FFF})
      for (uint64_t s : sigs_t{kTop, ~0ull, 0xA1B2C3D4E5F60718ull}) {
        as.push_back(fp_x80(e, s));
        as.push_back(fp_x80(e | 0x8000, s));
      }
    as.push_back(ld(1e10L));
    as.push_back(fp_x80(0, 1));
    as.push_back(fp_x80(0x8000, 0x00000000FFFFFFFFull));
    as.push_back(fp_x80(0, kTop | 5));
  }
  for (const floatx80 &a : as)
    for (const floatx80 &b : bs) v.push_back({a, b});
  return v;
}

std::vector<arg_t> atan_edges() {
  std::vector<arg_t> v;
  // Each pair is {a, b} and the angle is that of b / a. {1, 1} and {-1, 1} take the
  // equal-magnitude constants pi/4 and 3pi/4; {4, 3} and {3, 4} both reduce to 0.75, the second
  // through pi/2 minus the angle.
  const long double pairs[][2] = {{1, 1},     {-1, 1},  {4, 3},      {4, 1},   {3, 4},       {1, 4},
                                  {1, 1e12L}, {1e12L, 1}, {1.2L, 0.3L}, {2, 1.5L}, {0.001L, 2}, {5, -0.0001L}};
  for (const auto &p : pairs) v.push_back({ld(p[0]), ld(p[1])});
  // The quotient at the 0.75, 0.25 and 2^-40 boundaries.
  for (int e : {0x3FD6, 0x3FD7, 0x3FD8, 0x3FFC, 0x3FFD, 0x3FFE})
    for (uint64_t s : sigs_t{kTop, ~0ull, 0xBFFFFFFFFFFFFFFFull, 0xC000000000000000ull, 0xC000000000000001ull})
      v.push_back({kOneX, fp_x80((uint16_t)e, s)});
  v.push_back({fp_x80(0x3FFF, kTop), fp_x80(0, 0x123456789ull)});  // denormal quotient
  v.push_back({fp_x80(0, 7), fp_x80(0x3FFF, 0xC000000000000000ull)});
  // The quotient, near 2^-32766, is too small even for a float128 denormal and becomes zero, so
  // the angle before the quadrant move is exactly the pi/2 constant.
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
    arg_t x = {kOneX, kOneX};
    switch (k) {
      case kFsin:
      case kFcos:
      // The range runs from the tiny path to the last exponent the model accepts, so no draw is
      // declined.
      case kFtan: x.a = g.value(0x3FB8, 0x403D); break;
      case kF2xm1: x.a = g.below(8) ? g.value(0x3F80, 0x3FFE) : g.value(1, 0x3F80); break;
      case kFyl2x:
        // The first operand is kept positive because the model declines the logarithm of a
        // negative number.
        x.a = g.below(4) ? g.value(0x3FF8, 0x4008, false) : g.value(1, 0x7FFE, false);
        x.b = g.value(0x3FC0, 0x4040);
        break;
      case kFyl2xp1:
        x.a = g.value(g.below(4) ? 0x3FA0 : 0x3FF0, 0x4010);
        x.b = g.value(0x3FC0, 0x4040);
        break;
      case kFpatan: {
        x.a = g.value(0x3FFF - 20, 0x3FFF + 20);
        // Places the exponent of b within 80 of a's, from -80 to +80, so the ratio reaches the
        // polynomial paths as well as those where the quotient is used as it is.
        const int e = (x.a.exp & 0x7FFF) + (int)g.below(161) - 80;
        x.b = g.value(e, e);
        break;
      }
    }
    v.push_back(x);
  }
  return v;
}

// Every case under every RC: the model's bits and C1. Returns the number of
// cases the model computed.
unsigned compare(kernel_t k, const std::vector<arg_t> &args, bool all_computed) {
  unsigned bad = 0, computed = 0;
  for (const arg_t &x : args)
    for (int rc = 0; rc < 4; rc++) {
      floatx80 want;
      bool want_up = false, got_up;
      if (!model(k, x, rc, want, want_up)) {
        // For an edge table a declined operand is an error, since the case would otherwise drop
        // out of the test silently. Random arguments are merely skipped, and the returned count
        // shows how many were left.
        if (all_computed) ADD_FAILURE() << kNames[k] << " " << x80s(x.a) << " not computed by the model";
        continue;
      }
      computed++;
      const floatx80 got = emulate(k, x, rc, got_up);
      // The increment runs only on a mismatch, so bad counts them all while just the first ten are
      // printed.
      if ((got.exp != want.exp || got.fraction != want.fraction || got_up != want_up) && ++bad <= 10)
        ADD_FAILURE() << kNames[k] << "(" << x80s(x.a) << ", " << x80s(x.b) << ") rc " << rc << ": got " << x80s(got)
                      << " C1 " << got_up << ", model " << x80s(want) << " C1 " << want_up;
    }
  EXPECT_EQ(bad, 0u) << kNames[k];
  return computed;
}

TEST(X87TransModel, EdgeArgumentsBitForBit) {
  const std::vector<arg_t> trig = trig_edges();
  for (kernel_t k : {kFsin, kFcos, kFtan}) compare(k, trig, true);
  compare(kF2xm1, f2xm1_edges(), true);
  compare(kFyl2x, log_edges(false), true);
  compare(kFyl2xp1, log_edges(true), true);
  compare(kFpatan, atan_edges(), true);
}

TEST(X87TransModel, RandomArgumentsBitForBit) {
  args_c g(kv_harness::fp_seed());
  const unsigned n = kv_harness::fp_random_cases(3000);
  for (kernel_t k : {kFsin, kFcos, kFtan, kF2xm1, kFyl2x, kFyl2xp1, kFpatan}) {
    const unsigned computed = compare(k, random_args(k, g, n), false);
    // The count is per argument and rounding mode, so at least nine tenths of 4n must be compared.
    // With n = 3000 that means more than 10800 of 12000.
    EXPECT_GT(computed, 4 * n * 9 / 10) << kNames[k] << " (seed " << kv_harness::fp_seed() << ")";
  }
}

// The model's own anchors: values known without it.
TEST(X87TransModel, ModelAnchors) {
  floatx80 r;
  bool up;
  // The low word 0xC000000000000000 is above half, so nearest rounding lifts the last digit from 4
  // to 5.
  ASSERT_TRUE(x87model::fpatan(kOneX, kOneX, 0, r, up));  // pi/4 of the 66-bit pair
  EXPECT_EQ(x80s(r), "3FFE:C90FDAA22168C235");
  ASSERT_TRUE(x87model::fyl2x(ld(8.0L), kOneX, 0, r, up));
  EXPECT_EQ(x80s(r), "4000:C000000000000000");
  // Checks the sign rules together: 2 reduces to 2 - pi/2 = 0.4292 in quadrant 1, the negative
  // operand makes that -1, and adding 1 for the cosine selects the sine polynomial. The sign kept
  // from the operand then gives -0.4161.
  ASSERT_TRUE(x87model::trig(x87model::kCos, ld(-2.0L), 0, r, up));
  EXPECT_NEAR(to_double(r), -0.4161468365471424, 1e-15);
  ASSERT_TRUE(x87model::trig(x87model::kSin, ld(1.0L), 0, r, up));
  EXPECT_NEAR(to_double(r), 0.8414709848078965, 1e-15);
  // Both chains of the evaluator: 1 + 2x + 3x^2 at x = 0.5 is 2.75.
  const x87model::quad c[3] = {1, 2, 3};
  EXPECT_TRUE(x87model::eval_poly(0.5, c, 3) == 2.75);
}

// The logarithms' final multiply keeps the top 128 bits of the product and
// no sticky bit: the first row's dropped word is 2^63, which must not round
// the result up. The random rows check the rest of the rule.
TEST(X87TransModel, FinalMultiplyDropsTheLowWord) {
  struct row_t {
    floatx80 b;
    uint64_t hi, lo;
  };
  // The float128 significand is C000000000000000:8000000000000000. Times 2^63 + 1 and normalised,
  // the kept bits are C000000000000002 followed by a zero word, so no mode rounds up. The second
  // row is the negative counterpart, for rounding down, and the third has a denormal operand.
  std::vector<row_t> rows = {{fp_x80(0x3FFF, kTop | 1), 0x3FFF800000000000ull, 0x0001000000000000ull},
                             {fp_x80(0xBFFF, kTop | 1), 0x3FFF800000000000ull, 0x0001000000000000ull},
                             {fp_x80(0x0000, 0x0000000080000001ull), 0x3FFF800000000000ull, 0x0001000000000000ull}};
  kv_harness::fp_random_c rnd(kv_harness::fp_seed());
  // The mask clears the exponent field of the float128 before a new one is inserted. Both
  // exponents stay between 0x3F00 and 0x40FF, so the product cannot overflow and the model must
  // accept every row.
  for (int k = 0; k < 2000; k++)
    rows.push_back({fp_x80((uint16_t)((0x3F00 + rnd.below(0x200)) | (rnd.below(2) << 15)), rnd.next() | kTop),
                    (rnd.next() & 0x8000FFFFFFFFFFFFull) | (uint64_t)(0x3F00 + rnd.below(0x200)) << 48, rnd.next()});
  unsigned bad = 0;
  for (const row_t &r : rows)
    for (int rc = 0; rc < 4; rc++) {
      float_status_t s = status80(rc);
      // float128 takes its low half first, the reverse of q_bits below.
      const floatx80 got = floatx80_mul(r.b, float128{r.lo, r.hi}, s);
      floatx80 want;
      bool up;
      ASSERT_TRUE(x87model::mul_x80_q(x87model::unpack(r.b), x87model::q_bits(r.hi, r.lo), rc, want, up));
      if ((got.exp != want.exp || got.fraction != want.fraction || ((s.float_exception_flags & RAISE_SW_C1) != 0) != up) &&
          ++bad <= 10)
        ADD_FAILURE() << x80s(r.b) << " x " << std::hex << r.hi << ":" << r.lo << " rc " << rc << ": " << x80s(got)
                      << " model " << x80s(want);
    }
  EXPECT_EQ(bad, 0u);
  float_status_t up = status80(float_round_up), zero = status80(float_round_to_zero);
  const float128 l = {0x0001000000000000ull, 0x3FFF800000000000ull};
  // Rounding up and truncation agree only if nothing is left below the kept bits; a sticky bit
  // would make the first result end in 3.
  EXPECT_EQ(x80s(floatx80_mul(rows[0].b, l, up)), x80s(floatx80_mul(rows[0].b, l, zero)));
  EXPECT_EQ(x80s(floatx80_mul(rows[0].b, l, up)), "3FFF:C000000000000002");
}

// FSINCOS gives the sine and the cosine of the single kernels.
TEST(X87TransModel, SincosPairIsTheModelPair) {
  // The altered seed gives this test its own stream, still reproducible from the same base seed.
  args_c g(kv_harness::fp_seed() ^ 1);
  unsigned bad = 0;
  for (const arg_t &x : random_args(kFsin, g, 2000)) {
    const int rc = (int)g.below(4);
    floatx80 s, c, ms, mc;
    bool up;
    float_status_t st = status80(rc);
    ASSERT_EQ(fsincos(x.a, &s, &c, st), 0);
    ASSERT_TRUE(x87model::trig(x87model::kSin, x.a, rc, ms, up));
    ASSERT_TRUE(x87model::trig(x87model::kCos, x.a, rc, mc, up));
    if ((s.exp != ms.exp || s.fraction != ms.fraction || c.exp != mc.exp || c.fraction != mc.fraction) && ++bad <= 5)
      ADD_FAILURE() << "fsincos " << x80s(x.a) << " rc " << rc;
  }
  EXPECT_EQ(bad, 0u);
}

// ------------------------------------------------------------ instructions
// The handlers force precision 80 and take RC: the registers after each
// instruction hold the model's results under every PC and RC.
TEST(X87TransModel, InstructionsStoreTheModelResults) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  i387_t &fpu = kv_cpu.the_i387;
  args_c g(kv_harness::fp_seed() ^ 2);
  struct op_t {
    uint8_t code;
    kernel_t k;
    int results;  // registers written: 1, or 2 for the pushes
  };
  // The code is the byte after 0xD9. FSINCOS is listed under the sine because that is the result
  // left in ST(1); its cosine is computed separately.
  const op_t ops[] = {{0xF0, kF2xm1, 1}, {0xF1, kFyl2x, 1},  {0xF2, kFtan, 2},  {0xF3, kFpatan, 1},
                      {0xF9, kFyl2xp1, 1}, {0xFB, kFsin, 2}, {0xFE, kFsin, 1}, {0xFF, kFcos, 1}};
  unsigned bad = 0;
  for (const op_t &op : ops)
    for (const arg_t &x : random_args(op.k, g, 150)) {
      const int rc = (int)g.below(4), pc = (int)g.below(4);
      // The second value defaults to 1.0, which is what FPTAN pushes above the tangent.
      floatx80 want, want2 = kOneX;
      bool up, up2 = false;
      if (!model(op.k, x, rc, want, up)) continue;
      if (op.code == 0xFB) x87model::trig(x87model::kCos, x.a, rc, want2, up2);
      fpu.init();
      // 0x7F masks the exceptions, PC goes to bits 8-9 and RC to bits 10-11: pc 2 with rc 1 gives
      // 0x067F. PC must not influence the result, so the model is not told about it.
      fpu.cwd = (uint16_t)(0x007F | pc << 8 | rc << 10);
      // b is pushed first so that a ends up in ST(0). The two-operand instructions pop, which
      // brings their result to ST(0) as well.
      fpu.FPU_push();
      fpu.FPU_save_regi(x.b, 0);
      fpu.FPU_push();
      fpu.FPU_save_regi(x.a, 0);
      const uint8_t b[2] = {0xD9, op.code};
      ASSERT_EQ(kv_harness::step(b, 2), -1);
      // FPTAN: ST(0) = 1, ST(1) = tan; FSINCOS: ST(0) = cos, ST(1) = sin.
      const floatx80 r0 = fpu.FPU_read_regi(0), r1 = fpu.FPU_read_regi(1);
      const floatx80 &res = op.results == 2 ? r1 : r0;
      bool ok = res.exp == want.exp && res.fraction == want.fraction;
      if (op.results == 2) ok = ok && r0.exp == want2.exp && r0.fraction == want2.fraction;
      // C1 is bit 9 of the status word. It is compared only for single results, since one bit
      // cannot report the rounding of two.
      if (op.results == 1) ok = ok && ((fpu.swd >> 9) & 1) == (up ? 1 : 0);
      if (!ok && ++bad <= 10)
        ADD_FAILURE() << "d9 " << std::hex << (int)op.code << " " << x80s(x.a) << " " << x80s(x.b) << " cw "
                      << fpu.cwd << ": " << x80s(r0) << " " << x80s(r1) << " model " << x80s(want) << " "
                      << x80s(want2);
    }
  EXPECT_EQ(bad, 0u);
}

}  // namespace
