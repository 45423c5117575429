// The soft-float rules the host cannot show: the rounding routines through
// their own entry points (0x200, the x87 precisions and the full exponent
// range, the 0x6000 re-bias and its trigger, float128 rounding, unmasked
// underflow and overflow), the larger-significand NaN choice, NaNs across
// widths, the wide-integer steps, the two deviation entries, and every bit
// pattern through every operation (the sanitizer build's concern).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstddef>

#include "fp_deviations.h"
#include "fp_values.h"
#include "fpu/softfloat-compare.h"
#include "fpu/softfloat-macros.h"
#include "fpu/softfloat-round-pack.h"
#include "fpu/softfloat-specialize.h"
#include "fpu/softfloat.h"

namespace {

// 0x3F covers the six exception flags. In the masks field a set bit means masked, so kAll & ~UE
// unmasks underflow alone. C1 lies outside these six and says that the magnitude was rounded up.
const int kAll = 0x3F, UE = float_flag_underflow, OE = float_flag_overflow, PE = float_flag_inexact,
          IE = float_flag_invalid, DE = float_flag_denormal, C1 = RAISE_SW_C1;
const int RNE = float_round_nearest_even, DOWN = float_round_down, UP = float_round_up,
          RZ = float_round_to_zero;

// Builds a record with no flag raised. Flags are sticky across calls, so the tests take a new
// record where the flags of a single call are to be seen. The defaults are all exceptions masked,
// no flushing, the first-operand NaN choice and precision 80.
float_status_t status(int mode, int masks = kAll, int ftz = 0, int nan = float_first_operand_nan) {
  float_status_t s;
  s.float_rounding_precision = 80;
  s.float_rounding_mode = mode;
  s.float_exception_flags = 0;
  s.float_exception_masks = masks;
  s.float_nan_handling_mode = nan;
  s.flush_underflow_to_zero = ftz;
  return s;
}

// Six 4-byte fields without padding give 24, so a field added, moved or retyped fails here. The
// default NaNs have the sign and the quiet bit set and no payload; floatx80 also stores the
// integer bit, hence 0xC000000000000000.
TEST(SoftfloatRules, StatusRecordHasItsSixFieldsInOrder) {
  EXPECT_EQ(offsetof(float_status_t, float_rounding_precision), 0u);
  EXPECT_EQ(offsetof(float_status_t, float_rounding_mode), 4u);
  EXPECT_EQ(offsetof(float_status_t, float_exception_flags), 8u);
  EXPECT_EQ(offsetof(float_status_t, float_exception_masks), 12u);
  EXPECT_EQ(offsetof(float_status_t, float_nan_handling_mode), 16u);
  EXPECT_EQ(offsetof(float_status_t, flush_underflow_to_zero), 20u);
  EXPECT_EQ(sizeof(float_status_t), 24u);
  EXPECT_EQ(floatx80_default_nan.exp, 0xFFFF);
  EXPECT_EQ(floatx80_default_nan.fraction, 0xC000000000000000ull);
  EXPECT_EQ(float128_default_nan.hi, 0xFFFF800000000000ull);
  EXPECT_EQ(float128_default_nan.lo, 0u);
}

// ------------------------------------------------------------ float32/64
struct narrow_case_t {
  const char *name;
  int mode, masks, ftz, sign, exp;
  // The low 7 bits are rounded off. With exp 0x7E, 0x40000040 is 1 plus half a unit and stays at
  // 3F800000, while 0x400000C0 is one and a half units above 1 and goes to the even 3F800002.
  uint32_t sig;
  float32 want;
  int flags;
};

// sig has its integer bit at bit 30: the value is sig x 2^(exp - 156).
const narrow_case_t kNarrow[] = {
    {"1.5 x 2^-149 to nearest", RNE, kAll, 0, 0, -23, 0x60000000, 0x00000002, UE | PE | C1},
    {"exact denormal, underflow masked", RNE, kAll, 0, 0, -4, 0x40000000, 0x00080000, 0},
    {"exact denormal, masked, flush set: flushed", RNE, kAll, 1, 0, -4, 0x40000000, 0x00000000, UE | PE},
    {"exact denormal, underflow unmasked", RNE, kAll & ~UE, 0, 0, -4, 0x40000000, 0x00080000, UE},
    {"exact denormal, unmasked, flush set", RNE, kAll & ~UE, 1, 1, -4, 0x40000000, 0x80000000, UE | PE},
    {"inexact denormal, flush set", UP, kAll, 1, 0, -4, 0x40000001, 0x00000000, UE | PE},
    {"rounds up to the smallest normal: not tiny", RNE, kAll, 0, 0, -1, 0x7FFFFFC0, 0x00800000, PE | C1},
    {"the same toward zero: tiny", RZ, kAll, 0, 0, -1, 0x7FFFFFC0, 0x007FFFFF, UE | PE},
    {"overflow toward zero", RZ, kAll, 0, 0, 0xFE, 0x40000000, 0x7F7FFFFF, OE | PE},
    {"overflow to nearest", RNE, kAll, 0, 0, 0xFE, 0x40000000, 0x7F800000, OE | PE | C1},
    {"overflow unmasked, exact significand", RNE, kAll & ~OE, 0, 0, 0xFE, 0x40000000, 0x7F800000, OE},
    {"overflow unmasked, inexact", RNE, kAll & ~OE, 0, 0, 0xFE, 0x40000001, 0x7F800000, OE | PE | C1},
    {"negative overflow down", DOWN, kAll, 0, 1, 0xFE, 0x40000000, 0xFF800000, OE | PE | C1},
    {"negative overflow up", UP, kAll, 0, 1, 0xFE, 0x40000000, 0xFF7FFFFF, OE | PE},
    {"carry at the top is overflow", RNE, kAll, 0, 0, 0xFD, 0x7FFFFFC0, 0x7F800000, OE | PE | C1},
    {"tie to even stays", RNE, kAll, 0, 0, 0x7E, 0x40000040, 0x3F800000, PE},
    {"tie to even rounds up", RNE, kAll, 0, 0, 0x7E, 0x400000C0, 0x3F800002, PE | C1},
};

// Tininess is judged after rounding to 24 bits with no exponent limit. For exp -1 and sig
// 0x7FFFFFC0 the 24 bits are 0xFFFFFF and a half: to nearest this carries to 2^-126, a normal
// number, so UE stays clear; toward zero it stays below and UE is raised. An exact denormal raises
// UE only if underflow is unmasked or flushing is on.
TEST(SoftfloatRules, RoundAndPackFloat32Edges) {
  for (const narrow_case_t &c : kNarrow) {
    float_status_t s = status(c.mode, c.masks, c.ftz);
    const float32 z = roundAndPackFloat32(c.sign, (int16_t)c.exp, c.sig, s);
    EXPECT_EQ(z, c.want) << c.name;
    EXPECT_EQ(s.float_exception_flags, c.flags) << c.name;
  }
}

// The layout is that of float32 with 32 more bits: the integer bit is bit 62, and with exp 0x3FE
// it stands for 1.0. Packing adds that bit into the exponent, so exp 0x7FE is already one past the
// largest finite value and overflows: infinity to nearest, the largest finite number toward zero.
TEST(SoftfloatRules, RoundAndPackFloat64Edges) {
  float_status_t s = status(RNE);
  EXPECT_EQ(roundAndPackFloat64(0, 0x7FE, 0x4000000000000000ull, s), 0x7FF0000000000000ull);
  EXPECT_EQ(s.float_exception_flags, OE | PE | C1);
  s = status(RZ);
  EXPECT_EQ(roundAndPackFloat64(1, 0x7FE, 0x4000000000000000ull, s), 0xFFEFFFFFFFFFFFFFull);
  EXPECT_EQ(s.float_exception_flags, OE | PE);
  // 2^-1030: exact denormal; flushed by flush-to-zero all the same.
  s = status(RNE, kAll, 1);
  EXPECT_EQ(roundAndPackFloat64(0, -8, 0x4000000000000000ull, s), 0u);
  EXPECT_EQ(s.float_exception_flags, UE | PE);
  s = status(RNE, kAll, 0);
  // Without flushing, 2^-1030 is 2^44 units of 2^-1074, the smallest denormal, hence
  // 0x0000100000000000; nothing is lost, so no flag is raised.
  EXPECT_EQ(roundAndPackFloat64(0, -8, 0x4000000000000000ull, s), 0x0000100000000000ull);
  EXPECT_EQ(s.float_exception_flags, 0);
  s = status(RNE, kAll & ~UE, 1);
  EXPECT_EQ(roundAndPackFloat64(0, -8, 0x4000000000000000ull, s), 0u);
  EXPECT_EQ(s.float_exception_flags, UE | PE);
}

// Flush-to-zero rows against the host (MXCSR.FZ, every exception
// masked): an exact tiny result is flushed like an inexact one, with UE and
// PE; a sum of two denormals that stays denormal too, one that carries into
// the normal range is kept.
TEST(SoftfloatRules, FlushToZeroRowsAgainstTheHost) {
  kv_harness::fp_print_deviations(stdout);
  const uint32_t kFzMasked = 0x9F80;
  struct row_t {
    const char *name;
    int op;  // 0 mulss, 1 addss, 2 subss, 3 mulsd, 4 addsd
    uint64_t a, b;
  } const rows[] = {
      {"2^-70 x 2^-70 = 2^-140 (exact)", 0, 0x1C800000, 0x1C800000},
      {"2^-80 x 2^-70 (exact)", 0, 0x17800000, 0x1C800000},
      {"1.5 x 2^-130 inexact", 0, 0x3FC00001, 0x00200001},
      {"denormal + denormal", 1, 0x00000001, 0x00000001},
      {"denormal - -denormal", 2, 0x00000003, 0x80000001},
      {"denormal + denormal into the normals", 1, 0x007FFFFF, 0x00000001},
      {"2^-530 x 2^-530 (exact)", 3, 0x1ED0000000000000ull, 0x1ED0000000000000ull},
      {"double denormals into the normals", 4, 0x000FFFFFFFFFFFFFull, 0x0000000000000001ull},
      {"double denormal + denormal", 4, 0x0000000000000005ull, 0x8000000000000001ull},
  };
  for (const row_t &r : rows) {
    float_status_t s = kv_harness::fp_sse_status(kFzMasked);
    uint64_t lib = 0;
    switch (r.op) {
      case 0: lib = float32_mul((float32)r.a, (float32)r.b, s); break;
      case 1: lib = float32_add((float32)r.a, (float32)r.b, s); break;
      case 2: lib = float32_sub((float32)r.a, (float32)r.b, s); break;
      case 3: lib = float64_mul(r.a, r.b, s); break;
      case 4: lib = float64_add(r.a, r.b, s); break;
    }
    uint32_t csr = kFzMasked, saved;
    uint64_t x = r.a, y = r.b;
    // The caller's MXCSR is saved first and put back before the EXPECT lines; with FZ left on,
    // later float code on this thread would flush its denormals. The host's flags have to be read
    // into csr before that restore, which overwrites them.
    __asm__ volatile("stmxcsr %0" : "=m"(saved));
    __asm__ volatile("ldmxcsr %0" ::"m"(csr));
    switch (r.op) {
      // movq brings in the raw bits of both operands and raises no flags, so what csr shows
      // afterwards comes from the scalar instruction alone. The two xmm registers are listed as
      // clobbers because the compiler cannot see that the text uses them.
      case 0: __asm__ volatile("movq %1, %%xmm0\n\tmovq %2, %%xmm1\n\tmulss %%xmm1, %%xmm0\n\tmovq %%xmm0, %0" : "=r"(x) : "r"(x), "r"(y) : "xmm0", "xmm1"); break;
      case 1: __asm__ volatile("movq %1, %%xmm0\n\tmovq %2, %%xmm1\n\taddss %%xmm1, %%xmm0\n\tmovq %%xmm0, %0" : "=r"(x) : "r"(x), "r"(y) : "xmm0", "xmm1"); break;
      case 2: __asm__ volatile("movq %1, %%xmm0\n\tmovq %2, %%xmm1\n\tsubss %%xmm1, %%xmm0\n\tmovq %%xmm0, %0" : "=r"(x) : "r"(x), "r"(y) : "xmm0", "xmm1"); break;
      case 3: __asm__ volatile("movq %1, %%xmm0\n\tmovq %2, %%xmm1\n\tmulsd %%xmm1, %%xmm0\n\tmovq %%xmm0, %0" : "=r"(x) : "r"(x), "r"(y) : "xmm0", "xmm1"); break;
      case 4: __asm__ volatile("movq %1, %%xmm0\n\tmovq %2, %%xmm1\n\taddsd %%xmm1, %%xmm0\n\tmovq %%xmm0, %0" : "=r"(x) : "r"(x), "r"(y) : "xmm0", "xmm1"); break;
    }
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    __asm__ volatile("ldmxcsr %0" ::"m"(saved));
    // A single-precision form changes only the low 32 bits of xmm0. Bits 32 to 63 still are what
    // movq put there from a, so they are no part of the result.
    if (r.op < 3) x &= 0xFFFFFFFFu;
    EXPECT_EQ(lib, x) << r.name;
    EXPECT_EQ(s.float_exception_flags & 0x3F, (int)(csr & 0x3F)) << r.name;
  }
  // With underflow unmasked an exact denormal sum signals it (the host then
  // faults with UE alone, which the instruction sweeps check).
  float_status_t s = status(RNE, kAll & ~UE);
  // 1 + 1 = 2 units is exact but still denormal, so the unmasked UE is raised beside the DE of the
  // operands, and PE is not.
  EXPECT_EQ(float32_add(0x00000001, 0x00000001, s), 0x00000002u);
  EXPECT_EQ(s.float_exception_flags, DE | UE);
  s = status(RNE, kAll & ~UE);
  EXPECT_EQ(float64_add(0x000FFFFFFFFFFFFFull, 0x0000000000000001ull, s), 0x0010000000000000ull);
  EXPECT_EQ(s.float_exception_flags, DE);
}

// ------------------------------------------------------------ integers
TEST(SoftfloatRules, RoundAndPackIntegers) {
  struct i32_case_t {
    int mode, sign;
    // Seven fraction bits: 0x140 / 128 is 2.5 and goes to 2, 0x1C0 / 128 is 3.5 and goes to 4. The
    // range is judged after rounding: with the sign set, 2^31 + 0.5 ties down to -2^31 and fits,
    // while 2^31 + 1.5 becomes 2^31 + 2 and is invalid.
    uint64_t absZ;
    uint32_t want;
    int flags;
  } const k32[] = {
      {RNE, 1, 0x80000000ull << 7, 0x80000000u, 0},  // exact -2^31
      {RNE, 0, 0x80000000ull << 7, 0x80000000u, IE}, // +2^31
      {RNE, 0, 0x140, 2, PE},                        // 2.5
      {RNE, 0, 0x1C0, 4, PE | C1},                   // 3.5
      {DOWN, 1, 0x26, 0xFFFFFFFFu, PE | C1},         // -0.3
      {UP, 1, 0x26, 0, PE},                          // -0.3 up: -0
      {RNE, 1, (0x80000000ull << 7) + 0x40, 0x80000000u, PE},  // -2^31 - 0.5
      {RNE, 1, (0x80000000ull << 7) + 0xC0, 0x80000000u, IE}, // -2^31 - 1.5
  };
  for (const i32_case_t &c : k32) {
    float_status_t s = status(c.mode);
    EXPECT_EQ((uint32_t)roundAndPackInt32(c.sign, c.absZ, s), c.want) << std::hex << c.absZ;
    EXPECT_EQ(s.float_exception_flags, c.flags) << std::hex << c.absZ;
  }
  struct i64_case_t {
    int mode, sign;
    // absZ0 is the integer part and absZ1 the fraction in units of 2^-64, so 0x8000000000000000 is
    // one half. With absZ0 all ones and rounding up, the sum wraps to 0; a range test on the sum
    // alone would take that for a valid result, but IE is expected.
    uint64_t absZ0, absZ1, want;
    int flags;
  } const k64[] = {
      {RNE, 0, 0, 0x8000000000000000ull, 0, PE},  // 0.5: the tie goes down, no 0x200
      {RNE, 0, 1, 0x8000000000000000ull, 2, PE | C1},
      {RNE, 1, 2, 0x8000000000000000ull, (uint64_t)-2, PE},
      {RNE, 1, 0x8000000000000000ull, 0, 0x8000000000000000ull, 0},
      {UP, 0, 0x7FFFFFFFFFFFFFFFull, 1, 0x8000000000000000ull, IE},
      {UP, 0, ~0ull, 1, 0x8000000000000000ull, IE},  // the increment wraps
      {DOWN, 1, 0, 1, (uint64_t)-1, PE | C1},
      {RZ, 1, 5, ~0ull, (uint64_t)-5, PE},
  };
  for (const i64_case_t &c : k64) {
    float_status_t s = status(c.mode);
    EXPECT_EQ((uint64_t)roundAndPackInt64(c.sign, c.absZ0, c.absZ1, s), c.want) << std::hex << c.absZ0;
    EXPECT_EQ(s.float_exception_flags, c.flags) << std::hex << c.absZ0;
  }
}

// ------------------------------------------------------------ floatx80
struct x80_case_t {
  const char *name;
  int prec, mode, masks, before, sign;
  // Here exp is the biased exponent itself: 0x3FFF with sig0 = kInt is 1.0, because the integer
  // bit is stored and not added into the exponent. sig1 continues sig0 downwards, so sig1 = kInt
  // is half a unit at 64-bit precision.
  int32_t exp;
  uint64_t sig0, sig1;
  uint16_t want_exp;
  uint64_t want_sig;
  int flags;
};

const uint64_t kInt = 0x8000000000000000ull;
const x80_case_t kX80[] = {
    {"p32 tie, even: down", 32, RNE, kAll, 0, 0, 0x3FFF, 0x8000008000000000ull, 0, 0x3FFF, kInt, PE},
    {"p32 tie, odd: up", 32, RNE, kAll, 0, 0, 0x3FFF, 0x8000018000000000ull, 0, 0x3FFF, 0x8000020000000000ull, PE | C1},
    {"p32 sig1 breaks the tie", 32, RNE, kAll, 0, 0, 0x3FFF, 0x8000008000000000ull, 1, 0x3FFF, 0x8000010000000000ull, PE | C1},
    {"p32 keeps the full exponent range", 32, RNE, kAll, 0, 0, 0x0100, 0xC000000000000000ull, 0, 0x0100, 0xC000000000000000ull, 0},
    {"p32 carry", 32, RNE, kAll, 0, 1, 0x7000, ~0ull, 0, 0xF001, kInt, PE | C1},
    {"p64 tie, even: down", 64, RNE, kAll, 0, 0, 0x3FFF, 0x8000000000000400ull, 0, 0x3FFF, kInt, PE},
    {"p64 tie, odd: up", 64, RNE, kAll, 0, 0, 0x3FFF, 0x8000000000000C00ull, 0, 0x3FFF, 0x8000000000001000ull, PE | C1},
    {"p64 up", 64, UP, kAll, 0, 0, 0x3FFF, kInt, 1, 0x3FFF, 0x8000000000000800ull, PE | C1},
    {"p80 tie, odd: up", 80, RNE, kAll, 0, 0, 0x3FFF, kInt | 1, kInt, 0x3FFF, kInt | 2, PE | C1},
    {"p80 tie, even: stays", 80, RNE, kAll, 0, 0, 0x3FFF, kInt | 2, kInt, 0x3FFF, kInt | 2, PE},
    {"p80 carry", 80, RNE, kAll, 0, 0, 0x3FFF, ~0ull, kInt, 0x4000, kInt, PE | C1},
    {"p80 down, negative", 80, DOWN, kAll, 0, 1, 0x3FFF, kInt, 1, 0xBFFF, kInt | 1, PE | C1},
    {"overflow, exact significand", 80, RNE, kAll, 0, 0, 0x7FFF, kInt, 0, 0x7FFF, kInt, OE | PE | C1},
    {"overflow toward zero", 80, RZ, kAll, 0, 0, 0x7FFF, kInt, 0, 0x7FFE, ~0ull, OE | PE},
    {"p64 overflow toward zero", 64, RZ, kAll, 0, 1, 0x7FFF, kInt, 0, 0xFFFE, 0xFFFFFFFFFFFFF800ull, OE | PE},
    {"p32 overflow down", 32, DOWN, kAll, 0, 0, 0x8000, kInt, 0, 0x7FFE, 0xFFFFFF0000000000ull, OE | PE},
    {"p32 overflow by carry", 32, RNE, kAll, 0, 0, 0x7FFE, ~0ull, 0, 0x7FFF, kInt, OE | PE | C1},
    {"exact tiny, underflow masked", 80, RNE, kAll, 0, 0, 0, kInt, 0, 0x0000, 0x4000000000000000ull, 0},
    {"inexact tiny", 80, RNE, kAll, 0, 0, -1, kInt | 3, 0, 0x0000, 0x2000000000000001ull, UE | PE | C1},
    {"p64 tiny rounds to the smallest normal", 64, RNE, kAll, 0, 0, 0, 0xFFFFFFFFFFFFFFFFull, 0, 0x0001, kInt, PE | C1},
    {"p64 the same toward zero: tiny", 64, RZ, kAll, 0, 0, 0, 0xFFFFFFFFFFFFFFFFull, 0, 0x0000, 0x7FFFFFFFFFFFF800ull, UE | PE},
    {"exact tiny, underflow unmasked: re-biased", 80, RNE, kAll & ~UE, 0, 0, 0, kInt, 0, 0x6000, kInt, UE},
    {"overflow unmasked: re-biased", 80, RNE, kAll & ~OE, 0, 0, 0x8000, kInt, 0, 0x2000, kInt, OE},
    {"overflow unmasked, inexact", 80, RNE, kAll & ~OE, 0, 0, 0x8000, kInt, 1, 0x2000, kInt, OE | PE},
    {"overflow unmasked, rounded up", 80, RNE, kAll & ~OE, 0, 0, 0x8000, kInt, 0xC000000000000000ull, 0x2000, kInt | 1, OE | PE | C1},
    {"earlier unmasked underflow triggers", 80, RNE, kAll & ~UE, UE, 0, 0x1000, kInt, 0, 0x7000, kInt, UE},
    {"earlier unmasked overflow triggers", 80, RNE, kAll & ~OE, OE, 0, 0x7000, kInt, 0, 0x1000, kInt, OE},
    {"earlier masked underflow does not", 80, RNE, kAll, UE, 0, 0x1000, kInt, 0, 0x1000, kInt, UE},
};

// Precision 32 rounds off the low 40 bits of sig0 and precision 64 the low 11, so a tie is bit 39
// or bit 10 alone. Anything smaller breaks it, even sig1 = 1. The exponent keeps its 15 bits at
// each precision: 0x0100 stays as it is, though far below the float32 range.
TEST(SoftfloatRules, RoundAndPackFloatx80Edges) {
  for (const x80_case_t &c : kX80) {
    float_status_t s = status(c.mode, c.masks);
    // Has to follow status, which clears the flags. Re-biasing goes by the flags standing in the
    // record, not just those of this call: with UE present and unmasked, exponent 0x1000 becomes
    // 0x7000 although it is in range, and with OE 0x7000 becomes 0x1000. A new overflow at 0x8000
    // gives 0x2000.
    s.float_exception_flags = c.before;
    const floatx80 z = roundAndPackFloatx80(c.prec, c.sign, c.exp, c.sig0, c.sig1, s);
    EXPECT_EQ(z.exp, c.want_exp) << c.name;
    EXPECT_EQ(z.fraction, c.want_sig) << c.name;
    EXPECT_EQ(s.float_exception_flags, c.flags) << c.name;
  }
  // Any precision other than 32 and 64 rounds to 64 bits; the normalising
  // entry moves sig1 up when sig0 is zero.
  float_status_t s = status(RNE);
  // sig1 = 3 moves up 64 places into sig0 and then 62 more until its top bit is the integer bit,
  // so the exponent drops by 126 and the significand is 0xC000000000000000.
  floatx80 z = normalizeRoundAndPackFloatx80(0, 0, 0x4000, 0, 3, s);
  EXPECT_EQ(z.exp, 0x4000 - 64 - 62);
  EXPECT_EQ(z.fraction, 0xC000000000000000ull);
  z = normalizeRoundAndPackFloatx80(80, 1, 0x4000, 0, 0, s);
  EXPECT_EQ(z.exp, 0x8000);
  EXPECT_EQ(z.fraction, 0u);
  EXPECT_EQ(s.float_exception_flags, 0);
}

TEST(SoftfloatRules, RoundAndPackFloat128Edges) {
  struct case_t {
    const char *name;
    int mode, sign;
    int32_t exp;
    // sig0 holds the integer bit at bit 48, sig1 the low 64 bits, and sig2 is the part rounded
    // off, one half at kInt. As with float32, packing adds the integer bit into the exponent, so
    // exp 0x3FFE gives 0x3FFF.
    uint64_t sig0, sig1, sig2, want_hi, want_lo;
    int flags;
  } const k[] = {
      {"tie, even: stays", RNE, 0, 0x3FFE, 0x0001000000000000ull, 0, kInt, 0x3FFF000000000000ull, 0, PE},
      {"tie, odd: up", RNE, 0, 0x3FFE, 0x0001000000000000ull, 1, kInt, 0x3FFF000000000000ull, 2, PE},
      {"the mode is ignored", RZ, 1, 0x3FFE, 0x0001000000000000ull, 1, 0xC000000000000000ull,
       0xBFFF000000000000ull, 2, PE},
      {"carry into the exponent", RNE, 0, 0x3FFE, 0x0001FFFFFFFFFFFFull, ~0ull, kInt, 0x4000000000000000ull, 0, PE},
      {"overflow", RNE, 0, 0x7FFD, 0x0001FFFFFFFFFFFFull, ~0ull, kInt, 0x7FFF000000000000ull, 0, OE | PE},
      {"inexact tiny", UP, 0, -1, 0x0001000000000000ull, 0, 1, 0x0000800000000000ull, 0, UE | PE},
      {"exact tiny", RNE, 0, -1, 0x0001000000000000ull, 0, 0, 0x0000800000000000ull, 0, 0},
      {"rounds to zero", RNE, 1, -200, 0x0001000000000000ull, 0, 0, 0x8000000000000000ull, 0, UE | PE},
  };
  for (const case_t &c : k) {
    // Every exception is unmasked here, yet overflow still gives infinity and the exact tiny row
    // raises nothing, where floatx80 would re-bias both and raise UE for the second.
    float_status_t s = status(c.mode, 0);  // masks play no part
    const float128 z = roundAndPackFloat128(c.sign, c.exp, c.sig0, c.sig1, c.sig2, s);
    EXPECT_EQ(z.hi, c.want_hi) << c.name;
    EXPECT_EQ(z.lo, c.want_lo) << c.name;
    EXPECT_EQ(s.float_exception_flags, c.flags) << c.name;
  }
  float_status_t s = status(RNE);
  // The lone bit 0 has to move up 112 places to reach bit 48 of the high half; the exponent drops
  // by 112 and packing adds 1 back.
  float128 z = normalizeRoundAndPackFloat128(0, 0x3FFF, 0, 1, s);
  EXPECT_EQ(z.hi, (uint64_t)(0x3FFF - 112 + 1) << 48);
  EXPECT_EQ(z.lo, 0u);
  // The integer bit stands at bit 49, one too high. Shifting right drops bit 0 of sig1 as an exact
  // half, the tie stays at the even lo of 0, and PE is raised. The exponent is 0x3FFF + 1 for the
  // shift + 1 from packing = 0x4001.
  z = normalizeRoundAndPackFloat128(0, 0x3FFF, 0x0003000000000000ull, 1, s);  // one place down
  EXPECT_EQ(z.hi, 0x4001800000000000ull);
  EXPECT_EQ(z.lo, 0u);
  EXPECT_EQ(s.float_exception_flags, PE);
}

// ------------------------------------------------------------ NaNs
TEST(SoftfloatRules, TwoOperandNaNChoice) {
  struct case_t {
    int mode;
    // The quiet bit is the top fraction bit, so by significand any quiet NaN beats any signalling
    // one: 0x400000 over 0x3FFFFF in the fifth row. The chosen NaN comes back with its quiet bit
    // set, and IE is raised if either operand was signalling, chosen or not. A number is not
    // chosen in either mode.
    float32 a, b, want;
    int flags;
  } const k[] = {
      {float_larger_significand_nan, 0x7FC00001, 0xFFC00002, 0xFFC00002, 0},   // larger fraction
      {float_larger_significand_nan, 0xFFC00001, 0x7FC00001, 0x7FC00001, 0},   // tie: positive
      {float_larger_significand_nan, 0x7FC00001, 0xFFC00001, 0x7FC00001, 0},
      {float_larger_significand_nan, 0x7F800001, 0x7FC00000, 0x7FC00000, IE},  // quiet beats signalling
      {float_larger_significand_nan, 0x7FC00000, 0x7FBFFFFF, 0x7FC00000, IE},
      {float_larger_significand_nan, 0x7F800001, 0xFF800002, 0xFFC00002, IE},  // two signalling
      {float_larger_significand_nan, 0x3F800000, 0x7F800005, 0x7FC00005, IE},
      {float_larger_significand_nan, 0x7FC00005, 0x3F800000, 0x7FC00005, 0},
      {float_first_operand_nan, 0x7FC00001, 0xFFC00002, 0x7FC00001, 0},
      {float_first_operand_nan, 0x7F800001, 0x7FC00002, 0x7FC00001, IE},
      {float_first_operand_nan, 0x3F800000, 0xFF800003, 0xFFC00003, IE},
  };
  for (const case_t &c : k) {
    float_status_t s = status(RNE, kAll, 0, c.mode);
    EXPECT_EQ(propagateFloat32NaN(c.a, c.b, s), c.want) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(s.float_exception_flags, c.flags) << std::hex << c.a << " " << c.b;
    // The operations take the choice from the record.
    s = status(RNE, kAll, 0, c.mode);
    EXPECT_EQ(float32_add(c.a, c.b, s), c.want) << std::hex << c.a << " " << c.b;
  }
  float_status_t s = status(RNE, kAll, 0, float_larger_significand_nan);
  EXPECT_EQ(float64_div(0x7FF8000000000001ull, 0xFFF8000000000002ull, s), 0xFFF8000000000002ull);
  EXPECT_EQ(float64_sub(0xFFF8000000000002ull, 0x7FF8000000000002ull, s), 0x7FF8000000000002ull);
  EXPECT_EQ(s.float_exception_flags, 0);
  s = status(RNE, kAll, 0, float_first_operand_nan);
  EXPECT_EQ(float64_mul(0x7FF0000000000001ull, 0xFFF8000000000002ull, s), 0x7FF8000000000001ull);
  EXPECT_EQ(s.float_exception_flags, IE);
  // floatx80 and float128 always use the larger significand; a tie goes to
  // the smaller sign-and-exponent word.
  s = status(RNE, kAll, 0, float_first_operand_nan);
  const floatx80 xa = kv_harness::fp_x80(0xFFFF, 0xC000000000000001ull);
  const floatx80 xb = kv_harness::fp_x80(0x7FFF, 0x8000000000000001ull);
  floatx80 xz = propagateFloatx80NaN(xb, xa, s);  // quiet beats signalling
  EXPECT_EQ(xz.exp, 0xFFFF);
  EXPECT_EQ(xz.fraction, 0xC000000000000001ull);
  EXPECT_EQ(s.float_exception_flags, IE);
  s = status(RNE);
  xz = propagateFloatx80NaN(xa, kv_harness::fp_x80(0x7FFF, 0xC000000000000001ull), s);  // tie
  EXPECT_EQ(xz.exp, 0x7FFF);
  s = status(RNE);
  xz = propagateFloatx80NaN(kv_harness::fp_x80(0x7FFF, 0xC000000000000002ull), xa, s);
  EXPECT_EQ(xz.fraction, 0xC000000000000002ull);
  EXPECT_EQ(s.float_exception_flags, 0);
  float128 qa = packFloat128(0xFFFF800000000000ull, 5), qb = packFloat128(0x7FFF800000000000ull, 5);
  s = status(RNE);
  EXPECT_EQ(propagateFloat128NaN(qa, qb, s).hi, qb.hi);
  qb.lo = 4;
  EXPECT_EQ(propagateFloat128NaN(qa, qb, s).hi, qa.hi);
  EXPECT_EQ(s.float_exception_flags, 0);
  // Payload 9 exceeds 5, but with the quiet bit clear the high half is smaller and qa still wins.
  // The flags were 0 just above, so IE comes from this call.
  qb = packFloat128(0x7FFF000000000000ull, 9);  // signalling
  EXPECT_EQ(propagateFloat128NaN(qa, qb, s).hi, qa.hi);
  EXPECT_EQ(s.float_exception_flags, IE);
}

TEST(SoftfloatRules, NaNsAcrossWidthsKeepSignAndPayload) {
  float_status_t s = status(RNE);
  // float32 -> floatx80 -> float32
  floatx80 x = commonNaNToFloatx80(float32ToCommonNaN(0xFFA00001, s));
  EXPECT_EQ(s.float_exception_flags, IE);
  EXPECT_EQ(x.exp, 0xFFFF);
  // The fraction 0x200001 moves up 40 places to 0x2000010000000000, then the integer bit and the
  // quiet bit are added: 0xE000010000000000.
  EXPECT_EQ(x.fraction, 0xE000010000000000ull);
  s = status(RNE);
  EXPECT_EQ(commonNaNToFloat32(floatx80ToCommonNaN(x, s)), 0xFFE00001u);
  EXPECT_EQ(s.float_exception_flags, 0);
  // float64 <-> floatx80
  x = commonNaNToFloatx80(float64ToCommonNaN(0x7FF0000000000001ull, s));
  EXPECT_EQ(x.fraction, 0xC000000000000800ull);
  EXPECT_EQ(commonNaNToFloat64(floatx80ToCommonNaN(x, s)), 0x7FF8000000000001ull);
  // floatx80 -> float128 -> floatx80
  x = kv_harness::fp_x80(0x7FFF, 0xC000000000008001ull);
  const float128 q = commonNaNToFloat128(floatx80ToCommonNaN(x, s));
  // The 63 fraction bits move up 49 places into the 112-bit fraction: bit 15 of 0x8001 becomes bit
  // 0 of hi, and bit 0 becomes bit 49 of lo. Nothing falls off, so the way back gives the same
  // payload.
  EXPECT_EQ(q.hi, 0x7FFF800000000001ull);
  EXPECT_EQ(q.lo, 0x0002000000000000ull);
  const floatx80 back = commonNaNToFloatx80(float128ToCommonNaN(q, s));
  EXPECT_EQ(back.exp, 0x7FFF);
  EXPECT_EQ(back.fraction, 0xC000000000008001ull);
  // One-operand forms quiet and flag a signalling NaN only.
  s = status(RNE);
  EXPECT_EQ(propagateFloatx80NaN(kv_harness::fp_x80(0x7FFF, 0x8000000000000001ull), s).fraction,
            0xC000000000000001ull);
  EXPECT_EQ(s.float_exception_flags, IE);
  s = status(RNE);
  EXPECT_EQ(propagateFloat64NaN(0xFFF8000000000007ull, s), 0xFFF8000000000007ull);
  EXPECT_EQ(s.float_exception_flags, 0);
}

TEST(SoftfloatRules, PredicatesAndUnsupportedEncodings) {
  // With a nonzero exponent the integer bit must be set. These three have it clear, so they are
  // classed as NaNs and raise IE even in the quiet compare.
  const floatx80 unnormal = kv_harness::fp_x80(0x3FFF, 0x4000000000000000ull);
  const floatx80 pseudo_inf = kv_harness::fp_x80(0x7FFF, 0);
  const floatx80 pseudo_nan = kv_harness::fp_x80(0x7FFF, 0x4000000000000000ull);
  // Exponent 0 with the integer bit set is accepted. It has the value that exponent 1 would give,
  // so it compares equal to 0x0001 with kInt, and only DE is raised.
  const floatx80 pseudo_denormal = kv_harness::fp_x80(0x0000, 0x8000000000000000ull);
  const floatx80 one = kv_harness::fp_x80(0x3FFF, kInt);
  for (const floatx80 &u : {unnormal, pseudo_inf, pseudo_nan}) {
    EXPECT_TRUE(floatx80_is_unsupported(u));
    EXPECT_EQ(floatx80_class(u), float_NaN);
    float_status_t s = status(RNE);
    EXPECT_EQ(floatx80_compare_quiet(u, one, s), float_relation_unordered);
    EXPECT_EQ(s.float_exception_flags, IE);
  }
  EXPECT_FALSE(floatx80_is_unsupported(pseudo_denormal));
  EXPECT_EQ(floatx80_class(pseudo_denormal), float_denormal);
  float_status_t s = status(RNE);
  EXPECT_EQ(floatx80_compare(pseudo_denormal, kv_harness::fp_x80(0x0001, kInt), s), float_relation_equal);
  EXPECT_EQ(s.float_exception_flags, DE);
  EXPECT_TRUE(float32_is_signaling_nan(0x7F800001));
  EXPECT_FALSE(float32_is_signaling_nan(0x7FC00000));
  EXPECT_FALSE(float32_is_nan(0x7F800000));
  EXPECT_TRUE(float64_is_signaling_nan(0xFFF0000000000001ull));
  EXPECT_TRUE(floatx80_is_signaling_nan(kv_harness::fp_x80(0x7FFF, 0x8000000000000001ull)));
  EXPECT_FALSE(floatx80_is_signaling_nan(kv_harness::fp_x80(0x7FFF, 0xC000000000000000ull)));
  EXPECT_TRUE(float128_is_signaling_nan(packFloat128(0x7FFF000000000000ull, 1)));
  EXPECT_FALSE(float128_is_nan(packFloat128(0x7FFF000000000000ull, 0)));
  // pack adds: a significand carrying into the hidden bit raises the exponent.
  EXPECT_EQ(packFloat32(0, 0x7E, 0x00800000), 0x3F800000u);
  EXPECT_EQ(packFloat64(1, 0x3FE, 0x0010000000000000ull), 0xBFF0000000000000ull);
  EXPECT_EQ(packFloat128(0, 0x3FFE, 0x0001000000000000ull, 7).hi, 0x3FFF000000000000ull);
}

// ------------------------------------------------------------ wide integers
TEST(SoftfloatRules, JammingShiftsAtEveryWidthBoundary) {
  // A jamming shift sets bit 0 when any set bit is lost, so that later rounding still sees an
  // inexact value: 0x80000001 by 1 is 0x40000000 with the lost bit jammed, 0x40000001. From the
  // full width upwards only 0 or 1 can remain; C++ leaves such shifts undefined, so these counts
  // cannot go to the plain operator.
  EXPECT_EQ(shift32RightJamming(0x80000001u, 0), 0x80000001u);
  EXPECT_EQ(shift32RightJamming(0x80000001u, 1), 0x40000001u);
  EXPECT_EQ(shift32RightJamming(0x80000000u, 31), 1u);
  EXPECT_EQ(shift32RightJamming(0x80000000u, 32), 1u);
  EXPECT_EQ(shift32RightJamming(0, 40), 0u);
  EXPECT_EQ(shift64RightJamming(0x8000000000000000ull, 63), 1u);
  EXPECT_EQ(shift64RightJamming(0x8000000000000002ull, 62), 3u);
  EXPECT_EQ(shift64RightJamming(1, 64), 1u);
  EXPECT_EQ(shift64RightJamming(1, 1000), 1u);
  uint64_t z0, z1, z2;
  // Bits that leave z0 are kept in z1, and only what leaves z1 is jammed: bit 0 of the first word
  // becomes the top bit of z1, and the 1 shifted out of the second word becomes bit 0 of z1.
  shift64ExtraRightJamming(0x8000000000000001ull, 1, 1, &z0, &z1);
  EXPECT_EQ(z0, 0x4000000000000000ull);
  EXPECT_EQ(z1, 0x8000000000000001ull);
  shift64ExtraRightJamming(0x8000000000000000ull, 1, 64, &z0, &z1);
  EXPECT_EQ(z0, 0u);
  EXPECT_EQ(z1, 0x8000000000000001ull);
  shift64ExtraRightJamming(0x8000000000000000ull, 0, 65, &z0, &z1);
  EXPECT_EQ(z1, 1u);
  // The plain shift leaves no trace of lost bits. The first argument is the high half, so 1:0 by
  // 127 is 2^64 / 2^127, which is 0, while 0x8000000000000000:0 is 2^127 and gives 1.
  shift128Right(1, 0, 127, &z0, &z1);
  EXPECT_EQ(z1, 0u);
  shift128Right(0x8000000000000000ull, 0, 127, &z0, &z1);
  EXPECT_EQ(z1, 1u);
  shift128Right(5, 0, 128, &z0, &z1);
  EXPECT_EQ(z0 | z1, 0u);
  shift128RightJamming(1, 0, 64, &z0, &z1);
  EXPECT_EQ(z1, 1u);
  shift128RightJamming(2, 1, 65, &z0, &z1);
  EXPECT_EQ(z1, 1u | 1u);
  shift128RightJamming(3, 0, 65, &z0, &z1);
  EXPECT_EQ(z1, 1u);
  shift128RightJamming(2, 0, 128, &z0, &z1);
  EXPECT_EQ(z1, 1u);
  shift128RightJamming(0, 0, 200, &z0, &z1);
  EXPECT_EQ(z1, 0u);
  shift128ExtraRightJamming(1, 2, 0, 64, &z0, &z1, &z2);
  EXPECT_EQ(z0, 0u);
  EXPECT_EQ(z1, 1u);
  EXPECT_EQ(z2, 2u);
  shift128ExtraRightJamming(6, 0, 0, 129, &z0, &z1, &z2);
  EXPECT_EQ(z1, 0u);
  EXPECT_EQ(z2, 1u);
  shift128ExtraRightJamming(0, 0, 1, 3, &z0, &z1, &z2);
  EXPECT_EQ(z2, 1u);
  add128(0, ~0ull, 0, 1, &z0, &z1);
  EXPECT_EQ(z0, 1u);
  EXPECT_EQ(z1, 0u);
  sub128(1, 0, 0, 1, &z0, &z1);
  EXPECT_EQ(z0, 0u);
  EXPECT_EQ(z1, ~0ull);
  mul64To128(~0ull, ~0ull, &z0, &z1);
  EXPECT_EQ(z0, 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(z1, 1u);
  EXPECT_TRUE(lt128(1, 0, 1, 1));
  EXPECT_FALSE(lt128(1, 1, 1, 1));
  EXPECT_TRUE(le128(1, 1, 1, 1));
  EXPECT_TRUE(eq128(2, 3, 2, 3));
  EXPECT_EQ(countLeadingZeros32(0), 32);
  EXPECT_EQ(countLeadingZeros32(1), 31);
  EXPECT_EQ(countLeadingZeros32(0x80000000u), 0);
  EXPECT_EQ(countLeadingZeros64(0), 64);
  EXPECT_EQ(countLeadingZeros64(1ull << 40), 23);
  // __builtin_clz counts in 32 bits, so 24 is taken off to count within a byte. It is undefined
  // for 0, which therefore has its own expected value of 8.
  for (int v = 0; v < 256; v++) EXPECT_EQ(countLeadingZerosHigh[v], v ? __builtin_clz(v) - 24 : 8);
}

TEST(SoftfloatRules, QuotientEstimateIsAtMostTwoTooLarge) {
  kv_harness::fp_random_c rng(kv_harness::fp_seed());
  // a0 is not below b, so the quotient would need more than 64 bits and the estimate saturates to
  // all ones.
  EXPECT_EQ(estimateDiv128To64(5, 0, 5), ~0ull);
  for (unsigned k = 0; k < 200000; k++) {
    // The top bit is set because the bound of two holds for a normalised divisor, and a0 is
    // reduced modulo b on the next line so that the quotient fits 64 bits and the exact value q
    // can be held.
    const uint64_t b = rng.next() | 0x8000000000000000ull;
    const uint64_t a0 = rng.next() % b, a1 = rng.next();
    const uint64_t q = (uint64_t)((((unsigned __int128)a0 << 64) | a1) / b);
    const uint64_t est = estimateDiv128To64(a0, a1, b);
    // est >= q is tested first, so the unsigned difference cannot wrap and pass by chance.
    ASSERT_TRUE(est >= q && est - q <= 2) << std::hex << a0 << ":" << a1 << " / " << b;
  }
}

// ------------------------------------------------------------ bad input
// Every bit pattern gives a value and flags; the sanitizer build turns an
// undefined shift or overflow on the way into a failure.
TEST(SoftfloatRules, EveryBitPatternGivesAValue) {
  kv_harness::fp_random_c rng(kv_harness::fp_seed());
  const unsigned n = kv_harness::fp_random_cases(200000);
  // Takes in each result so that the compiler cannot drop the calls. It is unsigned because the
  // sums wrap.
  uint64_t sink = 0;
  for (unsigned k = 0; k < n; k++) {
    const uint64_t r1 = rng.next(), r2 = rng.next(), r3 = rng.next();
    // r3 fills the record: bits 0 and 1 the mode, 2 to 7 the masks, 8 the flushing, 9 the NaN
    // choice, and the bits from 10 up the precision. The same bits serve again below as exponents
    // and shift counts, so those are not independent of the mode.
    float_status_t s = status((int)(r3 & 3), (int)((r3 >> 2) & 0x3F), (int)((r3 >> 8) & 1),
                              (int)((r3 >> 9) & 1));
    s.float_rounding_precision = (int)((r3 >> 10) % 3 == 0 ? 32 : (r3 >> 10) % 3 == 1 ? 64 : 80);
    const float32 a = (float32)r1, b = (float32)r2;
    // The calls of one round share s, so flags pile up and, where unmasked, can trigger the
    // floatx80 re-bias further down. C++ does not fix the order of the calls within a sum, so no
    // flag value could be checked here.
    sink += float32_add(a, b, s) + float32_sub(a, b, s) + float32_mul(a, b, s) + float32_div(a, b, s);
    sink += float32_sqrt(a, s) + float32_round_to_int(a, s) + float32_to_float64(a, s);
    sink += (uint32_t)float32_to_int32(a, s) + (uint32_t)float32_to_int32_round_to_zero(a, s);
    sink += (uint64_t)float32_to_int64(a, s) + (uint64_t)float32_to_int64_round_to_zero(a, s);
    sink += (uint64_t)float32_compare(a, b, s) + (uint64_t)float32_compare_quiet(a, b, s);
    sink += float64_add(r1, r2, s) + float64_sub(r1, r2, s) + float64_mul(r1, r2, s) + float64_div(r1, r2, s);
    sink += float64_sqrt(r1, s) + float64_round_to_int(r1, s) + float64_to_float32(r1, s);
    sink += (uint32_t)float64_to_int32(r1, s) + (uint32_t)float64_to_int32_round_to_zero(r1, s);
    sink += (uint64_t)float64_to_int64(r1, s) + (uint64_t)float64_to_int64_round_to_zero(r1, s);
    sink += int32_to_float32((int32_t)r1, s) + int64_to_float32((int64_t)r1, s);
    sink += int32_to_float64((int32_t)r1) + int64_to_float64((int64_t)r1, s);
    const floatx80 xa = kv_harness::fp_x80((uint16_t)r3, r1), xb = kv_harness::fp_x80((uint16_t)(r3 >> 16), r2);
    sink += (uint64_t)floatx80_compare(xa, xb, s) + (uint64_t)floatx80_compare_quiet(xa, xb, s) + floatx80_class(xa);
    sink += propagateFloatx80NaN(xa, xb, s).fraction + commonNaNToFloat128(floatx80ToCommonNaN(xa, s)).hi;
    // 0x30000 values moved down by 0x18000 run from -0x18000 to 0x17FFF, well past the 15-bit
    // exponent range at both ends.
    const int32_t e = (int32_t)((r3 >> 20) % 0x30000) - 0x18000;
    sink += roundAndPackFloatx80(s.float_rounding_precision, (int)(r3 >> 63), e, r1, r2, s).fraction;
    sink += normalizeRoundAndPackFloatx80(s.float_rounding_precision, 0, e, r1 >> (r3 & 63), r2, s).exp;
    // The mask keeps bits 0 to 48, so nothing lies above the place of the integer bit.
    sink += roundAndPackFloat128((int)(r3 >> 62) & 1, e, r1 & 0x0001FFFFFFFFFFFFull, r2, r3, s).hi;
    sink += normalizeRoundAndPackFloat128(0, e, r1 >> (r3 & 63), r2, s).lo;
    // Shifting by 33 leaves 31 bits, so the integer bit, bit 30, is the highest that can be set.
    // The next line does the same for bit 62.
    sink += roundAndPackFloat32(0, (int16_t)r3, (uint32_t)(r1 >> 33), s);
    sink += roundAndPackFloat64(1, (int16_t)(r3 >> 16), r1 >> 1, s);
    sink += (uint32_t)roundAndPackInt32(0, r1 >> (r3 & 63), s) + (uint64_t)roundAndPackInt64(1, r1, r2, s);
  }
  EXPECT_NE(sink, 0u);
}

}  // namespace
