// floatx80 rules where the host is no oracle, the float128 conversions
// against GCC's __float128, and every exponent word through every operation
// (the sanitizer build's concern).
#include <gtest/gtest.h>

#include <cstring>

#include "fp_values.h"
#include "fpu/softfloat.h"
#include "fpu/softfloatx80.h"

namespace {

using kv_harness::fp_x80;

// Checks floatx80 arithmetic and conversions bit for bit by calling them with a status record from
// status() and comparing the result with a literal or with the host compiler's own conversion.
// Flags stay in the record between calls, so a test takes a new record wherever flags from an
// earlier call would blur the check. C1 is reported in the same word as the exceptions, so an
// expected flag value has to name it too. The last test compares no values and only drives the
// operations over a wide grid of inputs.
const int IE = float_flag_invalid, DE = float_flag_denormal, ZE = float_flag_divbyzero, OE = float_flag_overflow,
          UE = float_flag_underflow, PE = float_flag_inexact, C1 = RAISE_SW_C1;
// The explicit integer bit alone, a significand of 1.0. Unlike float64, floatx80 stores this bit,
// so the tests can also build encodings where it disagrees with the exponent.
const uint64_t kInt = 0x8000000000000000ull;

// The defaults mask all six exceptions, so operations deliver their masked results, such as a
// default NaN or an infinity.
float_status_t status(int mode = float_round_nearest_even, int prec = 80, int masks = 0x3F) {
  float_status_t s;
  s.float_rounding_precision = prec;
  s.float_rounding_mode = mode;
  s.float_exception_flags = 0;
  s.float_exception_masks = masks;
  s.float_nan_handling_mode = float_first_operand_nan;
  s.flush_underflow_to_zero = 0;
  return s;
}

// Compares encodings, not numbers: +0 and -0 differ here, and a NaN equals itself if its payload
// matches.
bool same(const floatx80 &a, const floatx80 &b) { return a.exp == b.exp && a.fraction == b.fraction; }
bool is_default_nan(const floatx80 &a) { return same(a, floatx80_default_nan); }

// The value is significand / 2^63 * 2^(exp - 0x3FFF): kFive is 1.25 * 2^2. The payload 5 in kQNaN
// keeps it distinct from the default NaN, so a propagated operand cannot pass for a generated one.
// kUnnormal has a nonzero exponent with the integer bit clear.
const floatx80 kOne = fp_x80(0x3FFF, kInt), kTwo = fp_x80(0x4000, kInt), kThree = fp_x80(0x4000, 0xC000000000000000ull),
               kFive = fp_x80(0x4001, 0xA000000000000000ull), kInf = fp_x80(0x7FFF, kInt), kZero = fp_x80(0, 0),
               kQNaN = fp_x80(0x7FFF, 0xC000000000000005ull), kUnnormal = fp_x80(0x3FFF, 0x4000000000000000ull);

TEST(SoftfloatX80Rules, UnsupportedEncodingsBeatNaNsEverywhere) {
  // In turn: integer bit clear under an ordinary exponent, a NaN pattern without the integer bit,
  // and a negative infinity pattern without it.
  const floatx80 unsupported[] = {kUnnormal, fp_x80(0x7FFF, 0x4000000000000001ull), fp_x80(0xFFFF, 0)};
  for (const floatx80 &u : unsupported) {
    for (int order = 0; order < 2; order++) {
      // Both orders are needed: under the first-operand NaN rule, a NaN check made too early would
      // return kQNaN, and the position of the unsupported operand must not matter.
      const floatx80 a = order ? kQNaN : u, b = order ? u : kQNaN;
      float_status_t s = status();
      floatx80 r;
      uint64_t q;
      EXPECT_TRUE(is_default_nan(floatx80_add(a, b, s)));
      EXPECT_TRUE(is_default_nan(floatx80_sub(a, b, s)));
      EXPECT_TRUE(is_default_nan(floatx80_mul(a, b, s)));
      EXPECT_TRUE(is_default_nan(floatx80_div(a, b, s)));
      EXPECT_TRUE(is_default_nan(floatx80_scale(a, b, s)));
      // A return of -1 marks an invalid operation; the NaN comes back through r, and q is not
      // examined.
      EXPECT_EQ(floatx80_remainder(a, b, r, q, s), -1);
      EXPECT_TRUE(is_default_nan(r));
      EXPECT_EQ(floatx80_ieee754_remainder(a, b, r, q, s), -1);
      EXPECT_TRUE(is_default_nan(r));
      // The record served all seven calls, so this shows that no other flag is left but not which
      // call raised IE.
      EXPECT_EQ(s.float_exception_flags, IE);
    }
    float_status_t s = status();
    EXPECT_TRUE(is_default_nan(floatx80_sqrt(u, s)));
    EXPECT_TRUE(is_default_nan(floatx80_round_to_int(u, s)));
    // floatx80_extract returns the exponent and overwrites its argument with the significand, so
    // it needs a copy of the const element.
    floatx80 x = u;
    EXPECT_TRUE(is_default_nan(floatx80_extract(x, s)));
    EXPECT_TRUE(is_default_nan(x));
    EXPECT_EQ(floatx80_to_float32(u, s), float32_default_nan);
    EXPECT_EQ(floatx80_to_float64(u, s), float64_default_nan);
    EXPECT_EQ(floatx80_to_int16(u, s), int16_indefinite);
    EXPECT_EQ(floatx80_to_int32(u, s), int32_indefinite);
    EXPECT_EQ(floatx80_to_int64(u, s), int64_indefinite);
    EXPECT_EQ(floatx80_to_int16_round_to_zero(u, s), int16_indefinite);
    EXPECT_EQ(floatx80_to_int32_round_to_zero(u, s), int32_indefinite);
    EXPECT_EQ(floatx80_to_int64_round_to_zero(u, s), int64_indefinite);
    EXPECT_EQ(s.float_exception_flags, IE);
  }
}

TEST(SoftfloatX80Rules, Int16OutOfRangeLeavesInvalidAlone) {
  // Above 32767 yet well inside the 32-bit range, so only the 16-bit limit can make this
  // conversion invalid.
  const floatx80 v = fp_x80(0x400E, 0x9C41000000000000ull);  // 40000.5
  float_status_t s = status();
  // Seeds the record with flags that must be gone afterwards: the check below expects IE alone, so
  // the out-of-range path replaces the word instead of adding to it.
  s.float_exception_flags = PE | C1 | DE;  // raised earlier with this record
  EXPECT_EQ(floatx80_to_int16(v, s), int16_indefinite);
  EXPECT_EQ(s.float_exception_flags, IE);
  s = status();
  EXPECT_EQ(floatx80_to_int16_round_to_zero(v, s), int16_indefinite);
  EXPECT_EQ(s.float_exception_flags, IE);
  s = status();
  EXPECT_EQ(floatx80_to_int16(fp_x80(0xC00E, kInt), s), -32768);  // -32768 exactly: in range
  EXPECT_EQ(s.float_exception_flags, 0);
  s = status();
  EXPECT_EQ(floatx80_to_int16(fp_x80(0x400D, 0xFFFE000000000000ull), s), 32767);  // 32767 exactly
  EXPECT_EQ(s.float_exception_flags, 0);
}

// The return code is 0 for a finished remainder, 1 for a partial step that must be repeated, and
// -1 for an invalid operation. FPREM truncates the quotient, while FPREM1 rounds it to nearest
// even, which is why 3 by 2 gives different signs.
TEST(SoftfloatX80Rules, PartialRemainders) {
  struct case_t {
    bool ieee;
    floatx80 a, b;
    int rc;
    uint64_t q;
    floatx80 r;
  } const k[] = {
      {true, kThree, kTwo, 0, 2, fp_x80(0xBFFF, kInt)},   // 3 FPREM1 2 = -1, q 2
      {false, kThree, kTwo, 0, 1, kOne},                  // 3 FPREM 2 = +1, q 1
      {true, kFive, kTwo, 0, 2, kOne},                    // tie, q even: unchanged
      {false, kFive, kTwo, 0, 2, kOne},
      {false, kThree, kInf, 0, 0, kThree},                // infinite divisor: a
      {false, fp_x80(0x0000, kInt), kInf, 0, 0, fp_x80(0x0001, kInt)},  // pseudo-denormal normalised
      {false, kOne, fp_x80(0x4010, kInt), 0, 0, kOne},    // far smaller than b: a
  };
  for (const case_t &c : k) {
    float_status_t s = status();
    floatx80 r;
    // A start value that no row expects, so the rows with quotient 0 prove that q was written.
    uint64_t q = 99;
    const int rc = c.ieee ? floatx80_ieee754_remainder(c.a, c.b, r, q, s) : floatx80_remainder(c.a, c.b, r, q, s);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(q, c.q);
    EXPECT_TRUE(same(r, c.r)) << std::hex << r.exp << ":" << r.fraction;
  }
  float_status_t s = status();
  floatx80 r;
  uint64_t q;
  // A zero divisor is an invalid operation here, not a divide-by-zero, and so is an infinite
  // dividend; the flag check below would show ZE.
  EXPECT_EQ(floatx80_remainder(kThree, kZero, r, q, s), -1);
  EXPECT_TRUE(is_default_nan(r));
  EXPECT_EQ(floatx80_remainder(kInf, kThree, r, q, s), -1);
  EXPECT_TRUE(is_default_nan(r));
  EXPECT_EQ(s.float_exception_flags, IE);

  // 2^100 by 3: partial steps of (expDiff & 31) | 32 bits, q 0, each
  // remainder exact and congruent; the last step completes with 1.
  floatx80 a = fp_x80(0x3FFF + 100, kInt);
  int steps = 0, rc;
  do {
    s = status();
    // Taken before the call, since a is replaced afterwards; 0x4000 is the exponent of kThree. For
    // 2^100 this is 0x4063 - 0x4000 = 99.
    const int32_t expDiff = (a.exp & 0x7FFF) - 0x4000;
    rc = floatx80_remainder(a, kThree, r, q, s);
    if (rc == 1) {
      EXPECT_EQ(q, 0u);
      // With expDiff 99 the step is (99 & 31) | 32 = 35, so the exponent must fall from 0x4063 to
      // 0x4040 or lower.
      EXPECT_LE((int32_t)(r.exp & 0x7FFF), (int32_t)(a.exp & 0x7FFF) - ((expDiff & 31) | 32));
      EXPECT_EQ(s.float_exception_flags, 0);
    }
    // Feeds the remainder back in as the next dividend. The cap in the loop condition stops a
    // remainder that never finishes from hanging the test.
    a = r;
  } while (rc == 1 && ++steps < 10);
  EXPECT_EQ(rc, 0);
  // steps counts only partial results, so this proves the partial path was taken and the first
  // call did not finish.
  EXPECT_GE(steps, 1);
  EXPECT_TRUE(same(r, kOne)) << std::hex << r.exp << ":" << r.fraction;
}

TEST(SoftfloatX80Rules, ScaleExtractAndRoundToInt) {
  float_status_t s = status();
  // 2.9 and -2.9 show that the scale is truncated toward zero: -2.9 becomes -2 and gives 0.25,
  // where rounding down to -3 would give 0.125.
  const floatx80 twoNine = fp_x80(0x4000, 0xB99999999999999Aull), mTwoNine = fp_x80(0xC000, 0xB99999999999999Aull);
  EXPECT_TRUE(same(floatx80_scale(kOne, twoNine, s), fp_x80(0x4001, kInt)));   // 4
  EXPECT_TRUE(same(floatx80_scale(kOne, mTwoNine, s), fp_x80(0x3FFD, kInt)));  // 0.25
  // Dropping the fraction of the scale operand does not count as inexact.
  EXPECT_EQ(s.float_exception_flags, 0);
  EXPECT_TRUE(same(floatx80_scale(kOne, fp_x80(0x4013, kInt), s), kInf));     // by 2^20
  EXPECT_EQ(s.float_exception_flags, OE | PE | C1);
  s = status();
  EXPECT_TRUE(same(floatx80_scale(kOne, fp_x80(0x3FFE, kInt), s), kOne));     // |b| < 1
  // A denormal a by |b| < 1 is packed again at precision 80.
  EXPECT_TRUE(same(floatx80_scale(fp_x80(0, kInt), fp_x80(0x3FFE, kInt), s), fp_x80(1, kInt)));

  s = status();
  // Negative zero: the exponent comes back as minus infinity with ZE, and the significand keeps
  // the signed zero.
  floatx80 x = fp_x80(0x8000, 0);
  EXPECT_TRUE(same(floatx80_extract(x, s), fp_x80(0xFFFF, kInt)));
  EXPECT_TRUE(same(x, fp_x80(0x8000, 0)));
  EXPECT_EQ(s.float_exception_flags, ZE);
  s = status();
  // -96 is -1.5 * 2^6, so the call returns 6 and leaves -1.5 in x, the sign staying with the
  // significand.
  x = fp_x80(0xC005, 0xC000000000000000ull);  // -96
  EXPECT_TRUE(same(floatx80_extract(x, s), fp_x80(0x4001, 0xC000000000000000ull)));  // 6
  EXPECT_TRUE(same(x, fp_x80(0xBFFF, 0xC000000000000000ull)));
  EXPECT_EQ(s.float_exception_flags, 0);

  // flags is the whole expected word. C1 appears in the rows where rounding increased the
  // magnitude, so rounding a tiny negative down to -1 sets it, while rounding a positive value
  // down does not.
  struct rnd_t {
    int mode;
    floatx80 a, want;
    int flags;
  } const k[] = {
      {float_round_up, fp_x80(0x3FFE, 0xC000000000000000ull), kOne, PE | C1},                 // 0.75 up
      {float_round_up, fp_x80(0x0000, 1), kOne, PE | DE | C1},                                 // smallest denormal up
      {float_round_nearest_even, fp_x80(0x0000, kInt), kZero, PE | DE},                        // pseudo-denormal 2^-16382
      {float_round_up, fp_x80(0x0000, kInt), kOne, PE | DE | C1},
      {float_round_down, fp_x80(0x8000, kInt), fp_x80(0xBFFF, kInt), PE | DE | C1},
      {float_round_nearest_even, fp_x80(0x4000, 0xA000000000000000ull), kTwo, PE},             // 2.5: even
      {float_round_nearest_even, fp_x80(0x3FFF, 0xC000000000000000ull), kTwo, PE | C1},        // 1.5
      {float_round_down, fp_x80(0x403D, 0xFFFFFFFFFFFFFFFFull), fp_x80(0x403D, 0xFFFFFFFFFFFFFFFEull), PE},
      {float_round_up, fp_x80(0x403D, 0xFFFFFFFFFFFFFFFFull), fp_x80(0x403E, kInt), PE | C1},  // wraps
  };
  for (const rnd_t &c : k) {
    s = status(c.mode);
    const floatx80 r = floatx80_round_to_int(c.a, s);
    EXPECT_TRUE(same(r, c.want)) << std::hex << c.a.exp << ":" << c.a.fraction << " -> " << r.exp << ":" << r.fraction;
    EXPECT_EQ(s.float_exception_flags, c.flags) << std::hex << c.a.exp << ":" << c.a.fraction;
  }
}

TEST(SoftfloatX80Rules, PrecisionControlAndNarrowing) {
  // Precision 32 keeps a 24-bit significand, and even adding zero rounds to it: the lowest bit of
  // 0x8000000000000001 is lost downward, giving PE without C1.
  float_status_t s = status(float_round_nearest_even, 32);
  EXPECT_TRUE(same(floatx80_add(kOne, kZero, s), kOne));
  EXPECT_EQ(s.float_exception_flags, 0);
  EXPECT_TRUE(same(floatx80_add(fp_x80(0x3FFF, 0x8000000000000001ull), kZero, s), kOne));
  EXPECT_EQ(s.float_exception_flags, PE);
  s = status();
  EXPECT_TRUE(is_default_nan(floatx80_add(kUnnormal, kQNaN, s)));
  EXPECT_EQ(s.float_exception_flags, IE);
  // A floatx80 denormal underflows in the narrowing, with no DE.
  const floatx80 d = fp_x80(0x0000, 0x0000000000001234ull);
  s = status();
  EXPECT_EQ(floatx80_to_float32(d, s), 0u);
  EXPECT_EQ(s.float_exception_flags, UE | PE);
  s = status(float_round_up);
  EXPECT_EQ(floatx80_to_float32(d, s), 1u);
  s = status(float_round_down);
  // Rounding down pushes a tiny negative away from zero to the smallest negative float64 denormal;
  // the magnitude grew, hence C1.
  EXPECT_EQ(floatx80_to_float64(fp_x80(0x8000, 0x1234), s), 0x8000000000000001ull);
  EXPECT_EQ(s.float_exception_flags, UE | PE | C1);
  // Exact conversions in.
  EXPECT_TRUE(same(int64_to_floatx80(INT64_MIN), fp_x80(0xC03E, kInt)));
  EXPECT_TRUE(same(int32_to_floatx80(-3), fp_x80(0xC000, 0xC000000000000000ull)));
  s = status();
  // The smallest float32 denormal is 2^-149, and 0x3FFF - 149 = 0x3F6A. It is normal and exact in
  // floatx80, so only DE is raised.
  EXPECT_TRUE(same(float32_to_floatx80(0x00000001, s), fp_x80(0x3F6A, kInt)));
  EXPECT_EQ(s.float_exception_flags, DE);
}

TEST(SoftfloatX80Rules, Float128ConversionsMatchGccBinary128) {
  kv_harness::fp_random_c rng(kv_harness::fp_seed());
  const unsigned n = kv_harness::fp_random_cases(20000);
  std::vector<floatx80> xs = kv_harness::fp_valuesx80();
  for (unsigned k = 0; k < n; k++) xs.push_back(rng.x80());
  unsigned checked = 0;
  for (const floatx80 &a : xs) {
    if (floatx80_is_unsupported(a) || floatx80_is_nan(a)) continue;
    long double ld;
    // Only ten bytes of a long double carry the value; clearing first keeps the padding defined.
    // The copies here rely on floatx80 and float128 having the host's byte layout.
    memset(&ld, 0, sizeof(ld));
    memcpy(&ld, &a, 10);
    const __float128 q = (__float128)ld;
    float128 want;
    memcpy(&want, &q, 16);
    float_status_t s = status();
    const float128 got = floatx80_to_float128(a, s);
    EXPECT_EQ(got.hi, want.hi) << std::hex << a.exp << ":" << a.fraction;
    EXPECT_EQ(got.lo, want.lo) << std::hex << a.exp << ":" << a.fraction;
    ++checked;
  }
  for (unsigned k = 0; k < n; k++) {
    float128 v;
    v.lo = rng.next();
    v.hi = rng.next();
    const unsigned e = (unsigned)((v.hi >> 48) & 0x7FFF);
    if (e == 0x7FFF) continue;
    // Odd cases get a new exponent, keeping the sign and fraction. The offset runs from -16500 to
    // 16499, so sums just outside the 15-bit field wrap to the other end and both extremes are
    // reached.
    if (k & 1) v.hi = (v.hi & 0x8000FFFFFFFFFFFFull) | (uint64_t)((0x3FFF + (int)(rng.next() % 33000) - 16500) & 0x7FFF) << 48;
    // Checked again because the new exponent may itself be 0x7FFF.
    if (((v.hi >> 48) & 0x7FFF) == 0x7FFF) continue;
    __float128 q;
    memcpy(&q, &v, 16);
    // The host narrows 113 significand bits to 64 in its current rounding mode, which must be
    // nearest-even to match status().
    const long double ld = (long double)q;
    floatx80 want;
    memcpy(&want, &ld, 10);
    float_status_t s = status();
    const floatx80 got = float128_to_floatx80(v, s);
    EXPECT_TRUE(same(got, want)) << std::hex << v.hi << ":" << v.lo << " -> " << got.exp << ":" << got.fraction
                                 << " want " << want.exp << ":" << want.fraction;
    ++checked;
  }
  // Guards against the skips above emptying the comparison.
  EXPECT_GT(checked, n);
}

// Every exponent word with edge significands through every operation.
TEST(SoftfloatX80Rules, EveryExponentWordGivesAValue) {
  // Combined with each exponent word, these give zeros, denormals, infinities and NaNs as well as
  // the encodings with a wrong integer bit.
  const uint64_t sigs[] = {0, 1, 0x4000000000000000ull, 0x7FFFFFFFFFFFFFFFull, kInt, kInt | 1, 0xC000000000000000ull,
                           ~0ull};
  const floatx80 others[] = {kOne, kZero, kInf, fp_x80(0x0000, 1), fp_x80(0x7FFE, ~0ull), fp_x80(0xC00F, kInt)};
  // Collects every result so that the calls have a use; the sum itself is not compared with an
  // expected value.
  uint64_t sink = 0;
  // Runs over the sign bit as well as the exponent. The counter must be wider than 16 bits, or it
  // would wrap and never reach 0x10000.
  for (unsigned e = 0; e < 0x10000; e++)
    for (uint64_t sig : sigs) {
      const floatx80 a = fp_x80((uint16_t)e, sig);
      for (const floatx80 &b : others)
        for (int prec : {32, 64, 80}) {
          // The exponent word also picks the rounding mode (low two bits) and the exception masks
          // (next six), so unmasked paths run too: 0x0105 gives mode 1 and masks 1. All 256 pairs
          // recur every 256 words.
          float_status_t s = status((int)(e & 3), prec, (int)((e >> 2) & 0x3F));
          floatx80 r;
          uint64_t q;
          sink += floatx80_add(a, b, s).exp + floatx80_sub(b, a, s).exp + floatx80_mul(a, b, s).exp;
          sink += floatx80_div(a, b, s).exp + floatx80_div(b, a, s).exp + floatx80_scale(a, b, s).exp;
          sink += floatx80_scale(b, a, s).exp;
          sink += (uint64_t)floatx80_remainder(a, b, r, q, s) + r.exp + (uint64_t)floatx80_ieee754_remainder(b, a, r, q, s);
          // These calls take only a, so one of the three precisions is enough for them.
          if (prec == 80) {
            sink += floatx80_sqrt(a, s).exp + floatx80_round_to_int(a, s).exp;
            floatx80 x = a;
            sink += floatx80_extract(x, s).exp + x.exp;
            sink += floatx80_to_float32(a, s) + floatx80_to_float64(a, s) + floatx80_to_float128(a, s).hi;
            sink += (uint16_t)floatx80_to_int16(a, s) + (uint32_t)floatx80_to_int32(a, s) + (uint64_t)floatx80_to_int64(a, s);
            sink += (uint16_t)floatx80_to_int16_round_to_zero(a, s) + (uint32_t)floatx80_to_int32_round_to_zero(a, s);
            sink += (uint64_t)floatx80_to_int64_round_to_zero(a, s);
            // Puts the word e in the top 16 bits as sign and exponent, with the upper 48 bits of
            // sig below it as the start of the fraction.
            sink += float128_to_floatx80(packFloat128((uint64_t)e << 48 | (sig >> 16), sig), s).exp;
          }
        }
    }
  EXPECT_NE(sink, 0u);
}

}  // namespace
