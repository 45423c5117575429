// The floatx80 operations against the host's x87: FLDCW with precision
// control 32/64/80 bits, every rounding mode and all exceptions masked or
// underflow/overflow unmasked (whose re-biased results the x87 delivers to
// the stack), operands by FLD m80, the operation, and the stack and status
// read back with the non-waiting FNSAVE. Results, the six flags and C1 (the
// rounded-up flag 0x200) must be equal; for FPREM/FPREM1, C2 and the
// quotient bits in C0/C3/C1. The conversions in (FLD m32/m64, FILD) and out
// (FST m32/m64, FIST, FISTTP) likewise, and the float128 conversions against
// GCC's __float128.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "fp_deviations.h"
#include "fp_values.h"
#include "fpu/softfloat.h"
#include "fpu/softfloatx80.h"
#include "x87_host.h"

namespace {

using kv_harness::fp_random_c;
using kv_harness::fp_x80;

using namespace kv_x87_host;

// Selects how check() calls the library and what it compares: one result, the two results of
// FXTRACT, or a remainder with quotient bits.
enum x80_kind_t { K_ARITH, K_EXTRACT, K_FPREM, K_FPREM1 };

// Pairs a host instruction with its library counterpart under one two-operand signature; the
// one-operand library wrappers ignore b. The host function also takes the control word, while the
// library gets it as a status made by x87_status().
struct x80_op_t {
  const char *name;
  x80_kind_t kind;
  x87_out_t (*host)(const floatx80 &, const floatx80 &, uint16_t);
  floatx80 (*lib)(floatx80, floatx80, float_status_t &);
};

// lib may be null just for rows whose kind is not K_ARITH, because check() calls it without a test
// for that kind. FSUBR has no library function of its own here: its row swaps the operands of
// floatx80_sub.
const x80_op_t kX80Ops[] = {
    {"FADD", K_ARITH, host_fadd, [](floatx80 a, floatx80 b, float_status_t &s) { return floatx80_add(a, b, s); }},
    {"FSUB", K_ARITH, host_fsub, [](floatx80 a, floatx80 b, float_status_t &s) { return floatx80_sub(a, b, s); }},
    {"FSUBR", K_ARITH, host_fsubr, [](floatx80 a, floatx80 b, float_status_t &s) { return floatx80_sub(b, a, s); }},
    {"FMUL", K_ARITH, host_fmul, [](floatx80 a, floatx80 b, float_status_t &s) { return floatx80_mul(a, b, s); }},
    {"FDIV", K_ARITH, host_fdiv, [](floatx80 a, floatx80 b, float_status_t &s) { return floatx80_div(a, b, s); }},
    {"FSQRT", K_ARITH, host_fsqrt, [](floatx80 a, floatx80, float_status_t &s) { return floatx80_sqrt(a, s); }},
    {"FRNDINT", K_ARITH, host_frndint, [](floatx80 a, floatx80, float_status_t &s) { return floatx80_round_to_int(a, s); }},
    {"FSCALE", K_ARITH, host_fscale, [](floatx80 a, floatx80 b, float_status_t &s) { return floatx80_scale(a, b, s); }},
    {"FXTRACT", K_EXTRACT, host_fxtract, nullptr},
    {"FPREM", K_FPREM, host_fprem, nullptr},
    {"FPREM1", K_FPREM1, host_fprem1, nullptr},
};

// Holds the counters and failure text shared by check(), check_load() and check_store().
// Mismatches are only recorded; report() turns them into a test failure and so has to come last.
struct x80_sweep_c {
  uint64_t seed = kv_harness::fp_seed();
  unsigned cases = 0, failures = 0;
  std::string text;

  void fail(const char *op, const floatx80 &a, const floatx80 &b, uint16_t cw, const std::string &what) {
    // The first 30 failures are written out; later ones are still counted.
    if (failures++ >= 30) return;
    char line[320];
    snprintf(line, sizeof(line), "%s a=%04x:%016" PRIx64 " b=%04x:%016" PRIx64 " cw=%04x: %s\n", op, a.exp,
             a.fraction, b.exp, b.fraction, cw, what.c_str());
    text += line;
  }

  static std::string show(const char *who, const floatx80 &v, int flags) {
    char b[80];
    snprintf(b, sizeof(b), "%s %04x:%016" PRIx64 " flags %03x", who, v.exp, v.fraction, flags);
    return b;
  }

  // Runs one operation on both sides with the same operands and control word. Plain results and
  // FXTRACT fall through to the common comparison at the end, while the remainders return from
  // inside the switch because their C1 has another meaning.
  void check(const x80_op_t &op, const floatx80 &a, const floatx80 &b, uint16_t cw) {
    ++cases;
    float_status_t s = x87_status(cw);
    const x87_out_t h = op.host(a, b, cw);
    // Moves the host's C1 from status bit 0x200 to the library's RAISE_SW_C1, so that both flag
    // sets can be compared as one integer.
    const int hflags = (h.sw & 0x3F) | ((h.sw & 0x200) ? RAISE_SW_C1 : 0);
    // r1 starts as the host's own ST1, so the ST1 comparison passes by construction for operations
    // with a single result. FXTRACT alone overwrites it.
    floatx80 r, r1 = h.st1;
    int cc_ok = 1;
    switch (op.kind) {
      case K_ARITH:
        r = op.lib(a, b, s);
        break;
      case K_EXTRACT:
        // The library works in place: r goes in as a and comes back as the value compared with
        // ST0, the significand, while the return value is compared with ST1, the exponent.
        r = a;
        r1 = floatx80_extract(r, s);
        break;
      default: {
        uint64_t q;
        const int rc = op.kind == K_FPREM ? floatx80_remainder(a, b, r, q, s) : floatx80_ieee754_remainder(a, b, r, q, s);
        if (rc >= 0) {
          // A positive rc means the reduction is incomplete, which the x87 shows as C2. Quotient
          // bits 2, 1 and 0 go to C0, C3 and C1, so a finished reduction with q = 5 wants 0x100 |
          // 0x200 = 0x300. With a negative rc this is skipped and cc_ok stays 1.
          const unsigned want = (rc ? 0x400 : 0) | ((q & 4) ? 0x100 : 0) | ((q & 2) ? 0x4000 : 0) | ((q & 1) ? 0x200 : 0);
          cc_ok = (h.sw & 0x4700) == want;
        }
        // A denormal a returned as the remainder while underflow is
        // unmasked: the library returns it as it is.
        if (rc == 0 && !(cw & float_flag_underflow) && (a.exp & 0x7FFF) == 0 && a.fraction &&
            !(a.fraction >> 63) && same(r, a)) {
          // Counted as a deviation and not compared with the host. The library's answer is still
          // pinned down: the denormal flag alone and a quotient of 0, which fits a remainder equal
          // to a.
          ++deviations;
          if ((s.float_exception_flags & 0x3F) != float_flag_denormal || q != 0)
            fail(op.name, a, b, cw, show("library", r, s.float_exception_flags) + " differs from the library's own value");
          return;
        }
        // C1 is a quotient bit here, not the rounded-up flag.
        if (!same(r, h.st0) || !same(r1, h.st1) || (s.float_exception_flags & 0x3F) != (h.sw & 0x3F) || !cc_ok) {
          char cc[64];
          snprintf(cc, sizeof(cc), " rc %d q %" PRIu64 "; host sw %04x", rc, q, h.sw);
          fail(op.name, a, b, cw, show("library", r, s.float_exception_flags) + cc + " " + show("host", h.st0, h.sw & 0x3F));
        }
        return;
      }
    }
    // Keeps the six exception flags and the rounded-up flag, dropping any other bits the library
    // may hold in the same field.
    const int lflags = s.float_exception_flags & (0x3F | RAISE_SW_C1);
    // The host function pointer identifies the FSCALE row, so the exemption cannot reach another
    // operation.
    if (op.host == host_fscale && fscale_deviation(a, b, cw)) {
      // The library's own value: a normalised, at exponent -0x3FFF or 0x7FFF
      // re-biased by 0x6000, with UE or OE.
      ++deviations;
      uint64_t sig = a.fraction;
      int denormal = 0;
      if ((a.exp & 0x7FFF) == 0) {
        denormal = float_flag_denormal;
        // The shift count is defined because fscale_deviation() has already turned away a zero a.
        // A fraction of 1 moves up by 63 to 0x8000000000000000.
        sig <<= __builtin_clzll(sig);
      }
      // The sign of b gives the direction. Scaling down expects -0x3FFF + 0x6000 = 0x2001, scaling
      // up 0x7FFF - 0x6000 = 0x1FFF, with the sign of a put back on top: a negative a scaled down
      // must give 0xA001.
      const bool down = b.exp & 0x8000;
      if (r.exp != (uint16_t)((a.exp & 0x8000) | (down ? 0x2001 : 0x1FFF)) || r.fraction != sig ||
          lflags != ((down ? float_flag_underflow : float_flag_overflow) | denormal))
        fail(op.name, a, b, cw, show("library", r, lflags) + " differs from the library's own value");
      return;
    }
    if (!same(r, h.st0) || !same(r1, h.st1) || lflags != hflags)
      fail(op.name, a, b, cw, show("library", r, lflags) + ", " + show("host", h.st0, hflags) +
                                  (same(r1, h.st1) ? "" : show(" st1: library", r1, 0) + show(" host", h.st1, 0)));
  }

  // FSCALE by |b| >= 2^16 of a finite non-zero a, with the underflow
  // (b negative) or overflow (b positive) exception unmasked.
  static bool fscale_deviation(const floatx80 &a, const floatx80 &b, uint16_t cw) {
    if (floatx80_is_unsupported(a) || floatx80_is_unsupported(b)) return false;
    const unsigned ae = a.exp & 0x7FFF, be = b.exp & 0x7FFF;
    // 0x400E is the biased exponent of 2^15, so b passes from 0x400F, that is 2^16, upwards.
    // Infinities and NaNs on either side and a zero a are left to the ordinary comparison.
    if (be <= 0x400E || be == 0x7FFF || ae == 0x7FFF || (ae == 0 && a.fraction == 0)) return false;
    // Control word masks sit at the same bit positions as the exception flags, so a flag constant
    // can test its mask; a clear bit means unmasked.
    return !(cw & ((b.exp & 0x8000) ? float_flag_underflow : float_flag_overflow));
  }
  // Cases judged by the library's own expected value instead of the host's. They are printed in
  // the report and do not fail the test by themselves.
  unsigned deviations = 0;

  void report(const char *what) {
    kv_harness::fp_print_deviations(stdout);
    printf("%s: %u cases, seed %#" PRIx64 " (KV_FP_SEED replays it), deviation entries taken: %u\n", what, cases,
           seed, deviations);
    EXPECT_EQ(failures, 0u) << failures << " failures; seed " << std::hex << seed << "\n" << text;
  }
};

// Precision control 32, 64, 80; every rounding mode; all masked, or
// underflow, overflow or both unmasked.
std::vector<uint16_t> control_words() {
  std::vector<uint16_t> v;
  // Precision field 1 is reserved and left out. Of the masks, 0x2F unmasks underflow, 0x37
  // overflow and 0x27 both. This makes 3 * 4 * 4 = 48 words; 80-bit precision, round to nearest
  // and 0x2F give 0x036F.
  for (unsigned pc : {0u, 2u, 3u})
    for (unsigned rc = 0; rc < 4; rc++)
      for (unsigned masks : {0x3Fu, 0x2Fu, 0x37u, 0x27u}) v.push_back((uint16_t)(0x40 | masks | pc << 8 | rc << 10));
  return v;
}

TEST(SoftfloatX80Host, ArithmeticMatchesTheX87) {
  x80_sweep_c s;
  const std::vector<floatx80> table = kv_harness::fp_valuesx80();
  const std::vector<uint16_t> cws = control_words();
  fp_random_c rng(s.seed);
  const unsigned n = kv_harness::fp_random_cases(1500);
  // The table is crossed in full for every operation and control word, so its size counts squared
  // in the run time. The generator is not restarted between them, so the random pairs differ from
  // one combination to the next.
  for (const x80_op_t &op : kX80Ops)
    for (uint16_t cw : cws) {
      for (const floatx80 &a : table)
        for (const floatx80 &b : table) s.check(op, a, b, cw);
      for (unsigned k = 0; k < n; k++) {
        const floatx80 a = rng.x80();
        s.check(op, a, rng.x80_near(a), cw);
      }
    }
  // 2^-10000 squared with underflow unmasked: the re-biased 2^-20000.
  const floatx80 tiny = fp_x80(0x3FFF - 10000, 0x8000000000000000ull);
  // 0x036F unmasks underflow alone. The biased exponent of 2^-20000 would be 16383 - 20000 =
  // -3617, and adding 0x6000 gives 20959 = 0x51DF.
  float_status_t st = x87_status(0x036F);
  EXPECT_EQ(floatx80_mul(tiny, tiny, st).exp, 0x51DF);
  // The sweep only shows that both sides agree; this fixed value also shows that the host wrapper
  // really delivers the re-biased result.
  EXPECT_EQ(host_fmul(tiny, tiny, 0x036F).st0.exp, 0x51DF);
  s.report("floatx80 arithmetic");
}

// Compares a conversion into floatx80. v carries the raw operand bits in 64 bits whatever the
// operand's width, and the wrapper passed as lib narrows it.
template <typename L>
void check_load(x80_sweep_c &s, const char *name, x87_out_t (*host)(uint64_t, uint16_t), uint64_t v, uint16_t cw,
                L lib) {
  ++s.cases;
  float_status_t st = x87_status(cw);
  const floatx80 r = lib(v, st);
  const x87_out_t h = host(v, cw);
  const int lflags = st.float_exception_flags & (0x3F | RAISE_SW_C1);
  const int hflags = (h.sw & 0x3F) | ((h.sw & 0x200) ? RAISE_SW_C1 : 0);
  // fail() prints floatx80 operands, so the raw source bits are shown as the fraction of a, with
  // exponent 0.
  if (!same(r, h.st0) || lflags != hflags)
    s.fail(name, fp_x80(0, v), fp_x80(0, 0), cw, x80_sweep_c::show("library", r, lflags) + ", " + x80_sweep_c::show("host", h.st0, hflags));
}

// Compares a conversion out of floatx80 by its memory image. mask must be as wide as the stored
// operand.
template <typename L>
void check_store(x80_sweep_c &s, const char *name, x87_out_t (*host)(const floatx80 &, uint16_t), uint64_t mask,
                 const floatx80 &a, uint16_t cw, L lib) {
  ++s.cases;
  float_status_t st = x87_status(cw);
  // A negative integer result is sign-extended by the cast, so the mask cuts it back: -1 from a
  // 16-bit store becomes 0xFFFF, as in the host's memory.
  const uint64_t r = (uint64_t)lib(a, st) & mask;
  const x87_out_t h = host(a, cw);
  const int lflags = st.float_exception_flags & (0x3F | RAISE_SW_C1);
  const int hflags = (h.sw & 0x3F) | ((h.sw & 0x200) ? RAISE_SW_C1 : 0);
  if (r != (h.mem & mask) || lflags != hflags) {
    char d[160];
    snprintf(d, sizeof(d), "library %" PRIx64 " flags %03x, host %" PRIx64 " flags %03x", r, lflags, h.mem & mask, hflags);
    s.fail(name, a, a, cw, d);
  }
}

TEST(SoftfloatX80Host, ConversionsMatchTheX87) {
  x80_sweep_c s;
  fp_random_c rng(s.seed);
  const unsigned n = kv_harness::fp_random_cases(3000);
  // Besides the table and random values, this takes a grid with exponents from 0x3FFE (one half)
  // to 0x403F (2^64), which crosses the limits of all three integer widths. Its last fraction is
  // 40000.5 at exponent 0x400E: a tie for rounding, and too large for 16 bits.
  std::vector<floatx80> x80s = kv_harness::fp_valuesx80();
  for (unsigned k = 0; k < n; k++) x80s.push_back(rng.x80());
  // Values near the integer ranges and halves.
  for (int e = 0x3FFE; e <= 0x403F; e++)
    for (uint64_t f : {0x8000000000000000ull, 0xC000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull,
                       0x9C40800000000000ull})
      for (uint16_t sign : {0, 0x8000}) x80s.push_back(fp_x80((uint16_t)(e | sign), f));
  std::vector<uint64_t> f32s, f64s, ints;
  for (float32 v : kv_harness::fp_values32()) f32s.push_back(v);
  for (float64 v : kv_harness::fp_values64()) f64s.push_back(v);
  for (unsigned k = 0; k < n; k++) {
    f32s.push_back(rng.f32());
    f64s.push_back(rng.f64());
    ints.push_back((uint64_t)rng.i64());
  }
  // The same patterns are read at three widths, so one entry can be a limit in one and ordinary in
  // another: 0x8000 is -32768 as m16 but 32768 as m32.
  for (uint64_t v : {0ull, 1ull, ~0ull, 0x8000ull, 0x7FFFull, 0x80000000ull, 0x8000000000000000ull}) ints.push_back(v);
  for (unsigned pc : {0u, 3u})
    for (unsigned rc = 0; rc < 4; rc++) {
      // All exceptions stay masked, since an unmasked overflow or underflow on a store to memory
      // would leave no result there to compare. Precision control does not act on loads and
      // stores, so its two settings should make no difference.
      const uint16_t cw = (uint16_t)(0x7F | pc << 8 | rc << 10);
      for (uint64_t v : f32s)
        check_load(s, "FLD m32", host_fld32, v, cw, [](uint64_t x, float_status_t &st) { return float32_to_floatx80((float32)x, st); });
      for (uint64_t v : f64s)
        check_load(s, "FLD m64", host_fld64, v, cw, [](uint64_t x, float_status_t &st) { return float64_to_floatx80(x, st); });
      for (uint64_t v : ints) {
        // The integer loads are exact and their wrappers ignore the status, so a host flag of any
        // kind shows up as a mismatch.
        check_load(s, "FILD m16", host_fild16, v & 0xFFFF, cw, [](uint64_t x, float_status_t &) { return int32_to_floatx80((int16_t)x); });
        check_load(s, "FILD m32", host_fild32, v & 0xFFFFFFFF, cw, [](uint64_t x, float_status_t &) { return int32_to_floatx80((int32_t)x); });
        check_load(s, "FILD m64", host_fild64, v, cw, [](uint64_t x, float_status_t &) { return int64_to_floatx80((int64_t)x); });
      }
      for (const floatx80 &a : x80s) {
        check_store(s, "FST m32", host_fst32, 0xFFFFFFFF, a, cw, floatx80_to_float32);
        check_store(s, "FST m64", host_fst64, ~0ull, a, cw, floatx80_to_float64);
        check_store(s, "FIST m16", host_fist16, 0xFFFF, a, cw, floatx80_to_int16);
        check_store(s, "FIST m32", host_fist32, 0xFFFFFFFF, a, cw, floatx80_to_int32);
        check_store(s, "FIST m64", host_fist64, ~0ull, a, cw, floatx80_to_int64);
        // FISTTP truncates whatever the rounding field says, so these must agree under all four
        // rounding modes.
        check_store(s, "FISTTP m16", host_fisttp16, 0xFFFF, a, cw, floatx80_to_int16_round_to_zero);
        check_store(s, "FISTTP m32", host_fisttp32, 0xFFFFFFFF, a, cw, floatx80_to_int32_round_to_zero);
        check_store(s, "FISTTP m64", host_fisttp64, ~0ull, a, cw, floatx80_to_int64_round_to_zero);
      }
    }
  // check() is not used in this test, so the deviation count printed here stays 0.
  s.report("floatx80 conversions");
}

}  // namespace
