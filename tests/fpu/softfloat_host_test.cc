// The float32/float64 operations, conversions and compares of the soft-float
// library against the host's scalar SSE instructions: the value tables
// crossed and seeded random operands, under the four rounding modes with
// MXCSR.FZ off and on, all exceptions masked. Results, the six MXCSR flags
// and the COMIS flags must be equal; the rounded-up flag 0x200, which the
// host does not show, must be set exactly when rounding toward zero on the
// host gives another result. Flush-to-zero included, nothing here departs
// from the host (the deviation list is printed for the record).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "fp_deviations.h"
#include "fp_values.h"
#include "fpu/softfloat-compare.h"
#include "fpu/softfloat.h"
#include "sse_host.h"

namespace {

using kv_harness::fp_random_c;
using kv_sse_host::out_t;

// 0x1F80 sets the six exception mask bits of MXCSR and leaves its flag bits clear, so a case
// starts with no sticky flag and cannot trap. Rounding control stays 00 until a kRounding value is
// or-ed in.
const uint32_t kMasked = 0x1F80, kFZ = 0x8000, kPE = 0x20;

// What one library call gives for comparison: the result bits and, for the COMIS forms alone, the
// EFLAGS value the instruction would leave. The other forms put 0 there, so their host wrappers
// must report 0 as well for check to pass.
struct lib_out_t {
  uint64_t bits;
  uint32_t eflags;
};

// The kind decides what check expects of 0x200. For KIND_EXACT it must stay clear even if PE is
// raised; for the other three kinds the host runs an inexact case once more toward zero and the
// two results are compared.
enum op_kind_t {
  KIND_ARITH,    // rounds: 0x200 by the toward-zero twin
  KIND_EXACT,    // never rounds up: no 0x200
  KIND_TO_INT,   // rounds to an integer: 0x200 by the twin
  KIND_FROM_INT  // integer operand; rounds: 0x200 by the twin
};

struct op_t {
  const char *name;
  unsigned in_bits;   // operand width (64 for integer operands)
  // 0 for the COMIS forms: width_mask(0) is 0, so their result bits drop out and only the flags
  // are compared.
  unsigned out_bits;  // result width compared
  bool binary;
  op_kind_t kind;
  out_t (*host)(uint64_t, uint64_t, uint32_t);
  lib_out_t (*lib)(uint64_t, uint64_t, float_status_t &);
  bool denormal_sum;  // an addition when both operands are denormals
};

// Maps a compare relation to CF (0x01), PF (0x04) and ZF (0x40) as COMISS and COMISD set them:
// less is CF, equal is ZF, greater is none. The default takes unordered, which sets all three,
// 0x45.
uint32_t relation_eflags(int relation) {
  switch (relation) {
    case float_relation_less: return 0x01;
    case float_relation_equal: return 0x40;
    case float_relation_greater: return 0;
    default: return 0x45;
  }
}

// Wraps a library expression over a, b and s in a lambda without captures, which converts to the
// plain function pointer in op_t::lib. The void casts keep one-operand expressions from warning
// about unused parameters.
#define LIB(expr) [](uint64_t a, uint64_t b, float_status_t &s) -> lib_out_t { \
  (void)a; (void)b; (void)s; return lib_out_t{(uint64_t)(expr), 0}; }
#define LIB_CMP32(pred) LIB(pred((float32)a, (float32)b, s) ? 0xFFFFFFFFull : 0)
#define LIB_CMP64(pred) LIB(pred(a, b, s) ? ~0ull : 0)
#define LIB_COMI(cmp) [](uint64_t a, uint64_t b, float_status_t &s) -> lib_out_t { \
  return lib_out_t{0, relation_eflags(cmp)}; }

// The number after CMPSS is the instruction's immediate, a template argument on the host side
// because it must be known at compile time. Each of the eight has its own library predicate: the
// signalling ones (1, 2, 5, 6) raise IE for a quiet NaN too, the quiet ones only for a signalling
// NaN, and 3 to 6 are true when unordered.
const op_t kOps32[] = {
    {"ADDSS", 32, 32, true, KIND_ARITH, kv_sse_host::addss, LIB(float32_add((float32)a, (float32)b, s)), true},
    {"SUBSS", 32, 32, true, KIND_ARITH, kv_sse_host::subss, LIB(float32_sub((float32)a, (float32)b, s)), true},
    {"MULSS", 32, 32, true, KIND_ARITH, kv_sse_host::mulss, LIB(float32_mul((float32)a, (float32)b, s)), false},
    {"DIVSS", 32, 32, true, KIND_ARITH, kv_sse_host::divss, LIB(float32_div((float32)a, (float32)b, s)), false},
    {"CMPSS 0", 32, 32, true, KIND_EXACT, kv_sse_host::cmpss<0>, LIB_CMP32(float32_eq_ordered_quiet), false},
    {"CMPSS 1", 32, 32, true, KIND_EXACT, kv_sse_host::cmpss<1>, LIB_CMP32(float32_lt_ordered_signalling), false},
    {"CMPSS 2", 32, 32, true, KIND_EXACT, kv_sse_host::cmpss<2>, LIB_CMP32(float32_le_ordered_signalling), false},
    {"CMPSS 3", 32, 32, true, KIND_EXACT, kv_sse_host::cmpss<3>, LIB_CMP32(float32_unordered_quiet), false},
    {"CMPSS 4", 32, 32, true, KIND_EXACT, kv_sse_host::cmpss<4>, LIB_CMP32(float32_neq_unordered_quiet), false},
    {"CMPSS 5", 32, 32, true, KIND_EXACT, kv_sse_host::cmpss<5>, LIB_CMP32(float32_nlt_unordered_signalling), false},
    {"CMPSS 6", 32, 32, true, KIND_EXACT, kv_sse_host::cmpss<6>, LIB_CMP32(float32_nle_unordered_signalling), false},
    {"CMPSS 7", 32, 32, true, KIND_EXACT, kv_sse_host::cmpss<7>, LIB_CMP32(float32_ordered_quiet), false},
    {"COMISS", 32, 0, true, KIND_EXACT, kv_sse_host::comiss, LIB_COMI(float32_compare((float32)a, (float32)b, s)), false},
    {"UCOMISS", 32, 0, true, KIND_EXACT, kv_sse_host::ucomiss, LIB_COMI(float32_compare_quiet((float32)a, (float32)b, s)), false},
};

const op_t kOps64[] = {
    {"ADDSD", 64, 64, true, KIND_ARITH, kv_sse_host::addsd, LIB(float64_add(a, b, s)), true},
    {"SUBSD", 64, 64, true, KIND_ARITH, kv_sse_host::subsd, LIB(float64_sub(a, b, s)), true},
    {"MULSD", 64, 64, true, KIND_ARITH, kv_sse_host::mulsd, LIB(float64_mul(a, b, s)), false},
    {"DIVSD", 64, 64, true, KIND_ARITH, kv_sse_host::divsd, LIB(float64_div(a, b, s)), false},
    {"CMPSD 0", 64, 64, true, KIND_EXACT, kv_sse_host::cmpsd<0>, LIB_CMP64(float64_eq_ordered_quiet), false},
    {"CMPSD 1", 64, 64, true, KIND_EXACT, kv_sse_host::cmpsd<1>, LIB_CMP64(float64_lt_ordered_signalling), false},
    {"CMPSD 2", 64, 64, true, KIND_EXACT, kv_sse_host::cmpsd<2>, LIB_CMP64(float64_le_ordered_signalling), false},
    {"CMPSD 3", 64, 64, true, KIND_EXACT, kv_sse_host::cmpsd<3>, LIB_CMP64(float64_unordered_quiet), false},
    {"CMPSD 4", 64, 64, true, KIND_EXACT, kv_sse_host::cmpsd<4>, LIB_CMP64(float64_neq_unordered_quiet), false},
    {"CMPSD 5", 64, 64, true, KIND_EXACT, kv_sse_host::cmpsd<5>, LIB_CMP64(float64_nlt_unordered_signalling), false},
    {"CMPSD 6", 64, 64, true, KIND_EXACT, kv_sse_host::cmpsd<6>, LIB_CMP64(float64_nle_unordered_signalling), false},
    {"CMPSD 7", 64, 64, true, KIND_EXACT, kv_sse_host::cmpsd<7>, LIB_CMP64(float64_ordered_quiet), false},
    {"COMISD", 64, 0, true, KIND_EXACT, kv_sse_host::comisd, LIB_COMI(float64_compare(a, b, s)), false},
    {"UCOMISD", 64, 0, true, KIND_EXACT, kv_sse_host::ucomisd, LIB_COMI(float64_compare_quiet(a, b, s)), false},
};

// One-operand forms: the operand is a; the host's destination starts as zero.
#define HOST_UNARY(fn) [](uint64_t a, uint64_t, uint32_t csr) { return kv_sse_host::fn(0, a, csr); }
const op_t kUnary32[] = {
    {"SQRTSS", 32, 32, false, KIND_ARITH, HOST_UNARY(sqrtss), LIB(float32_sqrt((float32)a, s)), false},
    {"ROUNDSS", 32, 32, false, KIND_EXACT, HOST_UNARY(roundss), LIB(float32_round_to_int((float32)a, s)), false},
    {"CVTSS2SD", 32, 64, false, KIND_EXACT, HOST_UNARY(cvtss2sd), LIB(float32_to_float64((float32)a, s)), false},
};
// ROUNDSD can raise a value's magnitude, yet it is listed as KIND_EXACT, so the library has to
// leave 0x200 clear for it in every mode.
const op_t kUnary64[] = {
    {"SQRTSD", 64, 64, false, KIND_ARITH, HOST_UNARY(sqrtsd), LIB(float64_sqrt(a, s)), false},
    {"ROUNDSD", 64, 64, false, KIND_EXACT, HOST_UNARY(roundsd), LIB(float64_round_to_int(a, s)), false},
    {"CVTSD2SS", 64, 32, false, KIND_ARITH, HOST_UNARY(cvtsd2ss), LIB(float64_to_float32(a, s)), false},
};

// To integers the operand is a; the truncating forms never round up.
const op_t kToInt32[] = {
    {"CVTSS2SI", 32, 32, false, KIND_TO_INT, kv_sse_host::cvtss2si32, LIB((uint32_t)float32_to_int32((float32)a, s)), false},
    {"CVTTSS2SI", 32, 32, false, KIND_EXACT, kv_sse_host::cvttss2si32, LIB((uint32_t)float32_to_int32_round_to_zero((float32)a, s)), false},
    {"CVTSS2SI REX.W", 32, 64, false, KIND_TO_INT, kv_sse_host::cvtss2si64, LIB(float32_to_int64((float32)a, s)), false},
    {"CVTTSS2SI REX.W", 32, 64, false, KIND_EXACT, kv_sse_host::cvttss2si64, LIB(float32_to_int64_round_to_zero((float32)a, s)), false},
};
// Each operand is converted to both widths: 2^31 fits the REX.W forms but is invalid for the
// 32-bit ones, where the host gives 0x80000000 with IE.
const op_t kToInt64[] = {
    {"CVTSD2SI", 64, 32, false, KIND_TO_INT, kv_sse_host::cvtsd2si32, LIB((uint32_t)float64_to_int32(a, s)), false},
    {"CVTTSD2SI", 64, 32, false, KIND_EXACT, kv_sse_host::cvttsd2si32, LIB((uint32_t)float64_to_int32_round_to_zero(a, s)), false},
    {"CVTSD2SI REX.W", 64, 64, false, KIND_TO_INT, kv_sse_host::cvtsd2si64, LIB(float64_to_int64(a, s)), false},
    {"CVTTSD2SI REX.W", 64, 64, false, KIND_EXACT, kv_sse_host::cvttsd2si64, LIB(float64_to_int64_round_to_zero(a, s)), false},
};
// The 32-bit forms use only the low half of a. CVTSI2SD from 32 bits is KIND_EXACT and its library
// call takes no status, since every int32 fits the 53-bit significand; from 64 bits, 2^53 + 1 does
// not, so that form rounds.
const op_t kFromInt[] = {
    {"CVTSI2SS", 64, 32, false, KIND_FROM_INT, kv_sse_host::cvtsi2ss32, LIB(int32_to_float32((int32_t)a, s)), false},
    {"CVTSI2SS REX.W", 64, 32, false, KIND_FROM_INT, kv_sse_host::cvtsi2ss64, LIB(int64_to_float32((int64_t)a, s)), false},
    {"CVTSI2SD", 64, 64, false, KIND_EXACT, kv_sse_host::cvtsi2sd32, LIB(int32_to_float64((int32_t)a)), false},
    {"CVTSI2SD REX.W", 64, 64, false, KIND_FROM_INT, kv_sse_host::cvtsi2sd64, LIB(int64_to_float64((int64_t)a, s)), false},
};

// The test for 64 is needed because shifting a 64-bit value by 64 is undefined. 32 gives
// 0xFFFFFFFF and 0 gives 0.
uint64_t width_mask(unsigned bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

// The sweep's findings: the first failures in full, counts of the rest.
struct sweep_c {
  uint64_t seed = kv_harness::fp_seed();
  unsigned cases = 0, failures = 0;
  std::string text;

  void fail(const op_t &op, uint64_t a, uint64_t b, uint32_t csr, const char *what, const lib_out_t &l,
            int lflags, const out_t &h) {
    // The counter goes up before the cut at 30, so report gives the true total though text holds
    // at most 30 lines.
    if (failures++ >= 30) return;
    char line[400];
    const int w = (int)op.in_bits / 4;
    snprintf(line, sizeof(line),
             "%s a=%0*" PRIx64 " b=%0*" PRIx64 " mxcsr=%04x: %s: library %" PRIx64
             " flags %03x eflags %02x, host %" PRIx64 " flags %02x eflags %02x\n",
             op.name, w, a, w, b, csr, what, l.bits, lflags, l.eflags, h.bits, h.flags, h.eflags);
    text += line;
  }

  // Runs one case on both sides from the same MXCSR value and fails it at most once. Result, six
  // flags and EFLAGS come first; 0x200 is judged only when these agree, so the inexact flag used
  // there is also the host's.
  void check(const op_t &op, uint64_t a, uint64_t b, uint32_t csr) {
    ++cases;
    const uint64_t mask = width_mask(op.out_bits);
    float_status_t st = kv_harness::fp_sse_status(csr);
    lib_out_t l = op.lib(a, b, st);
    l.bits &= mask;
    out_t h = op.host(a, b, csr);
    h.bits &= mask;
    const int lflags = st.float_exception_flags;
    if (l.bits != h.bits || (lflags & 0x3F) != (int)h.flags || l.eflags != h.eflags) {
      fail(op, a, b, csr, "differs", l, lflags, h);
      return;
    }
    const bool up = lflags & RAISE_SW_C1;
    bool want_up = false;
    // Only an inexact result can have been rounded up (an exact -0 and +0
    // differ between the modes without any rounding).
    if ((op.kind == KIND_ARITH || op.kind == KIND_TO_INT || op.kind == KIND_FROM_INT) &&
        (lflags & float_flag_inexact)) {
      // 0x6000 sets both rounding-control bits, whatever mode csr had. 1/3 as a float32 is
      // 3EAAAAAB to nearest and 3EAAAAAA toward zero, so the magnitude was rounded up and 0x200 is
      // due; in the down mode both runs give 3EAAAAAA and it is not. If csr already rounds toward
      // zero the two runs agree.
      const out_t rz = op.host(a, b, csr | 0x6000);
      want_up = (rz.bits & mask) != h.bits;
    }
    if (up != want_up) fail(op, a, b, csr, want_up ? "0x200 missing" : "0x200 raised", l, lflags, h);
  }

  // Has to be called at the end of each test: fail only stores text and counts, and this is the
  // one place where the count turns into a test failure.
  void report(const char *what) {
    kv_harness::fp_print_deviations(stdout);
    printf("%s: %u cases, seed %#" PRIx64 " (KV_FP_SEED replays it)\n", what, cases, seed);
    EXPECT_EQ(failures, 0u) << failures << " failures; seed " << std::hex << seed << "\n" << text;
  }
};

const uint32_t kRounding[4] = {0x0000, 0x2000, 0x4000, 0x6000};

// Each op gets, under each of the eight mode and FZ pairs, the table crossed with itself and then
// n random pairs. The generator runs on across ops and modes, so adding a row or changing n shifts
// the random operands of all later cases for the same seed.
template <size_t N>
void sweep_binary(sweep_c &s, const op_t (&ops)[N], const std::vector<uint64_t> &table,
                  uint64_t (*random)(fp_random_c &, uint64_t *b)) {
  fp_random_c rng(s.seed);
  const unsigned n = kv_harness::fp_random_cases(25000);
  for (const op_t &op : ops)
    for (uint32_t rc : kRounding)
      for (uint32_t fz : {0u, kFZ}) {
        const uint32_t csr = kMasked | rc | fz;
        for (uint64_t a : table)
          for (uint64_t b : table) s.check(op, a, b, csr);
        for (unsigned k = 0; k < n; k++) {
          uint64_t b;
          // a is drawn in its own statement because random also writes b; as arguments of one call
          // the two would have no fixed order.
          const uint64_t a = random(rng, &b);
          s.check(op, a, b, csr);
        }
      }
}

uint64_t random32(fp_random_c &r, uint64_t *b) {
  const float32 a = r.f32();
  *b = r.f32_near(a);
  return a;
}
uint64_t random64(fp_random_c &r, uint64_t *b) {
  const float64 a = r.f64();
  *b = r.f64_near(a);
  return a;
}

std::vector<uint64_t> table32() {
  std::vector<uint64_t> v;
  for (float32 x : kv_harness::fp_values32()) v.push_back(x);
  return v;
}

}  // namespace

namespace {

// b is passed as 0 and the table is walked once, not squared. Each call seeds its own generator
// from s.seed, so the sweeps of one test start from the same random stream.
template <size_t N>
void sweep_unary(sweep_c &s, const op_t (&ops)[N], const std::vector<uint64_t> &table,
                 uint64_t (*random)(fp_random_c &)) {
  fp_random_c rng(s.seed);
  const unsigned n = kv_harness::fp_random_cases(100000);
  for (const op_t &op : ops)
    for (uint32_t rc : kRounding)
      for (uint32_t fz : {0u, kFZ}) {
        const uint32_t csr = kMasked | rc | fz;
        for (uint64_t a : table) s.check(op, a, 0, csr);
        for (unsigned k = 0; k < n; k++) s.check(op, random(rng), 0, csr);
      }
}

std::vector<uint64_t> table64() {
  std::vector<uint64_t> v;
  for (float64 x : kv_harness::fp_values64()) v.push_back(x);
  return v;
}

uint64_t one32(fp_random_c &r) { return r.f32(); }
uint64_t one64(fp_random_c &r) { return r.f64(); }
uint64_t one_int(fp_random_c &r) { return (uint64_t)r.i64(); }

// Integers at the rounding edges of both widths.
std::vector<uint64_t> int_table() {
  // 2^24 + 1 is a float32 tie that goes down to the even 2^24, and 2^24 + 3 goes up to 2^24 + 4;
  // 2^53 + 1 and 2^53 + 3 do the same for float64. 0x7FFFFFC0 lies halfway between 0x7FFFFF80 and
  // 2^31 and goes to 2^31, while 0x7FFFFFBF is just below the half.
  const int64_t pos[] = {0,
                         1,
                         2,
                         3,
                         0x7FFFFF,
                         0xFFFFFF,
                         0x1000000,
                         0x1000001,
                         0x1000002,
                         0x1000003,
                         0x2000001,
                         0x7FFFFFBF,
                         0x7FFFFFC0,
                         0x7FFFFFFF,
                         0x80000000ll,
                         0xFFFFFFFFll,
                         0x1FFFFFFFFFFFFFll,
                         0x20000000000000ll,
                         0x20000000000001ll,
                         0x20000000000003ll,
                         0x7FFFFFFFFFFFFDFFll,
                         0x7FFFFFFFFFFFFE00ll,
                         0x7FFFFFFFFFFFFFFFll};
  std::vector<uint64_t> v;
  for (int64_t x : pos) {
    v.push_back((uint64_t)x);
    // Unsigned subtraction gives the two's complement negative without signed overflow. For 1 the
    // line after it adds 0xFFFFFFFF, which is -1 to the 32-bit forms and 4294967295 to the REX.W
    // forms.
    v.push_back(0 - (uint64_t)x);
    v.push_back((uint64_t)(0u - (uint32_t)x));  // the 32-bit forms' negative
  }
  v.push_back(0x8000000000000000ull);
  return v;
}

TEST(SoftfloatHost, Float32OperationsAndComparesMatchTheHost) {
  sweep_c s;
  sweep_binary(s, kOps32, table32(), random32);
  s.report("float32 arithmetic and compares");
}

TEST(SoftfloatHost, Float64OperationsAndComparesMatchTheHost) {
  sweep_c s;
  sweep_binary(s, kOps64, table64(), random64);
  s.report("float64 arithmetic and compares");
}

// Both widths report into one sweep_c, so they share the 30 stored failures: a broken float32 row
// can push the float64 text out, though not its count.
TEST(SoftfloatHost, SquareRootRoundingAndWidthConversionsMatchTheHost) {
  sweep_c s;
  sweep_unary(s, kUnary32, table32(), one32);
  sweep_unary(s, kUnary64, table64(), one64);
  s.report("sqrt, round to integral, width conversions");
}

TEST(SoftfloatHost, IntegerConversionsMatchTheHost) {
  sweep_c s;
  sweep_unary(s, kToInt32, table32(), one32);
  sweep_unary(s, kToInt64, table64(), one64);
  // kFromInt has to go with int_table and one_int, since its rows read a as an integer and not as
  // the bits of a float.
  sweep_unary(s, kFromInt, int_table(), one_int);
  s.report("integer conversions");
}

}  // namespace
