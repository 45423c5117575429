// Soft-float cost: nanoseconds per call of the float32, float64 and
// floatx80 operations the SSE and x87 handlers build on, over operands of ordinary magnitudes
// (normal numbers, mixed signs and exponents), best of three rounds; then
// the SSE and x87 operations' common case inline (fpu/softfloat-fast.h),
// which those operands take, with the full operation behind it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fpu/softfloat-fast.h"
#include "fpu/softfloat.h"

namespace {

// Enough operands that the branch predictor cannot learn their sequence
// (with 4096 it learned most of the data-dependent branches, which then
// looked free).
const unsigned kOperands = 1 << 16;
// About 61 passes over the 65536 operand pairs in each round.
const unsigned kCalls = 4000000;
const unsigned kRounds = 3;

// A SplitMix64 step: the state advances by an odd constant, and the shifts and multiplications
// scramble a copy of it. The caller keeps the state, so a given seed repeats the same sequence.
uint64_t next(uint64_t &s) {
  uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Returns the lowest average over the rounds. Since F is a separate type for each lambda, the
// compiler can inline the operation into the loop. The figure also includes the two array loads,
// the index arithmetic and the addition to sink, so it is slightly above the cost of the operation
// alone.
template <typename T, typename F>
double ns_per_call(const std::vector<T> &a, const std::vector<T> &b, F op) {
  double best = 1e30;
  for (unsigned round = 0; round < kRounds; round++) {
    // Operations receive this status by reference, so whatever they store in it carries from call
    // to call. Building it inside the round makes each round start from the same state.
    float_status_t st = {80, float_round_nearest_even, 0, 0x3F, float_first_operand_nan, 0};
    uint64_t sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (unsigned k = 0; k < kCalls; k++) {
      // The mask replaces a remainder and works only while kOperands is a power of two: call 65536
      // wraps to index 0.
      const unsigned i = k & (kOperands - 1);
      // The second operand comes from the next slot, with a[65535] paired with b[0]. Operands in
      // the same slot share bits of one random draw, so the offset avoids pairing related values.
      // The sum may wrap, which is well defined for uint64_t.
      sink += (uint64_t)op(a[i], b[(i + 1) & (kOperands - 1)], st);
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / kCalls;
    if (ns < best) best = ns;
    if (sink == 0x5A5A5A5A) printf(" ");  // keeps the results alive
  }
  return best;
}

}  // namespace

int main() {
  // A constant seed gives every execution the same operands, so figures from different builds are
  // comparable.
  uint64_t seed = 1;
  std::vector<float32> a32(kOperands), b32(kOperands);
  std::vector<float64> a64(kOperands), b64(kOperands);
  std::vector<floatx80> ax(kOperands), bx(kOperands);
  for (unsigned k = 0; k < kOperands; k++) {
    // One draw supplies both float32 operands and the exponents of all the wider ones; their
    // fractions, and the float64 signs, come from further draws. Changing the number or order of
    // the draws changes every later operand.
    const uint64_t r = next(seed);
    // The mask keeps the sign and the 23 fraction bits. The exponent field runs from 0x70 to 0x8F,
    // which with a bias of 0x7F means 2^-15 to 2^16, so no operand is zero, denormal, infinite or
    // NaN, and products and quotients stay in the normal range.
    a32[k] = (float32)((r & 0x807FFFFF) | ((0x70 + (r >> 40) % 32) << 23));
    b32[k] = (float32)(((r >> 8) & 0x807FFFFF) | ((0x70 + (r >> 48) % 32) << 23));
    // Exponent fields 0x3E0 to 0x41F mean 2^-31 to 2^32 with the bias of 0x3FF. That fits
    // float32's normal range for the narrowing row, but the top two exponents are too large for
    // int32, so a few calls of float64_to_int32 take its out-of-range path.
    a64[k] = (next(seed) & 0x800FFFFFFFFFFFFFull) | ((0x3E0ull + (r >> 40) % 64) << 52);
    b64[k] = (next(seed) & 0x800FFFFFFFFFFFFFull) | ((0x3E0ull + (r >> 50) % 64) << 52);
    // The 80-bit format stores its integer bit explicitly. It must be set for a nonzero exponent,
    // or the value would be an invalid encoding rather than a normal number.
    ax[k].fraction = next(seed) | 0x8000000000000000ull;
    // Bit 15 is the sign; the exponents 0x3FE0 to 0x401F cover the same 2^-31 to 2^32 as the
    // float64 operands, with a bias of 0x3FFF.
    ax[k].exp = (uint16_t)((r & 0x8000) | (0x3FE0 + (r >> 20) % 64));
    bx[k].fraction = next(seed) | 0x8000000000000000ull;
    bx[k].exp = (uint16_t)(((r >> 1) & 0x8000) | (0x3FE0 + (r >> 30) % 64));
  }
  // The measurements run while this array is being initialized, in row order, so the table appears
  // only after the last one. Square-root rows clear the sign, because a negative operand would
  // take the invalid-operation path. The floatx80 results are reduced to their fraction, since
  // ns_per_call needs something it can cast to an integer.
  struct row_t {
    const char *name;
    double ns;
  } const rows[] = {
      {"float32_add", ns_per_call(a32, b32, [](float32 x, float32 y, float_status_t &s) { return float32_add(x, y, s); })},
      {"float32_mul", ns_per_call(a32, b32, [](float32 x, float32 y, float_status_t &s) { return float32_mul(x, y, s); })},
      {"float32_div", ns_per_call(a32, b32, [](float32 x, float32 y, float_status_t &s) { return float32_div(x, y, s); })},
      {"float32_sqrt", ns_per_call(a32, b32, [](float32 x, float32, float_status_t &s) { return float32_sqrt(x & 0x7FFFFFFF, s); })},
      {"float64_add", ns_per_call(a64, b64, [](float64 x, float64 y, float_status_t &s) { return float64_add(x, y, s); })},
      {"float64_mul", ns_per_call(a64, b64, [](float64 x, float64 y, float_status_t &s) { return float64_mul(x, y, s); })},
      {"float64_div", ns_per_call(a64, b64, [](float64 x, float64 y, float_status_t &s) { return float64_div(x, y, s); })},
      {"float64_sqrt", ns_per_call(a64, b64, [](float64 x, float64, float_status_t &s) { return float64_sqrt(x & 0x7FFFFFFFFFFFFFFFull, s); })},
      {"float64_to_float32", ns_per_call(a64, b64, [](float64 x, float64, float_status_t &s) { return float64_to_float32(x, s); })},
      {"float64_to_int32", ns_per_call(a64, b64, [](float64 x, float64, float_status_t &s) { return (uint32_t)float64_to_int32(x, s); })},
      {"floatx80_add", ns_per_call(ax, bx, [](floatx80 x, floatx80 y, float_status_t &s) { return floatx80_add(x, y, s).fraction; })},
      {"floatx80_mul", ns_per_call(ax, bx, [](floatx80 x, floatx80 y, float_status_t &s) { return floatx80_mul(x, y, s).fraction; })},
      {"floatx80_div", ns_per_call(ax, bx, [](floatx80 x, floatx80 y, float_status_t &s) { return floatx80_div(x, y, s).fraction; })},
      {"floatx80_sqrt", ns_per_call(ax, bx, [](floatx80 x, floatx80, float_status_t &s) { return floatx80_sqrt(floatx80_abs(x), s).fraction; })},
      {"float64_to_floatx80", ns_per_call(a64, b64, [](float64 x, float64, float_status_t &s) { return float64_to_floatx80(x, s).fraction; })},
      {"floatx80_to_float64", ns_per_call(ax, bx, [](floatx80 x, floatx80, float_status_t &s) { return floatx80_to_float64(x, s); })},
      {"float32_add inline", ns_per_call(a32, b32, [](float32 x, float32 y, float_status_t &s) { return float32_add_inline(x, y, s); })},
      {"float32_mul inline", ns_per_call(a32, b32, [](float32 x, float32 y, float_status_t &s) { return float32_mul_inline(x, y, s); })},
      {"float32_div inline", ns_per_call(a32, b32, [](float32 x, float32 y, float_status_t &s) { return float32_div_inline(x, y, s); })},
      {"float64_add inline", ns_per_call(a64, b64, [](float64 x, float64 y, float_status_t &s) { return float64_add_inline(x, y, s); })},
      {"float64_mul inline", ns_per_call(a64, b64, [](float64 x, float64 y, float_status_t &s) { return float64_mul_inline(x, y, s); })},
      {"float64_div inline", ns_per_call(a64, b64, [](float64 x, float64 y, float_status_t &s) { return float64_div_inline(x, y, s); })},
      {"floatx80_add inline", ns_per_call(ax, bx, [](floatx80 x, floatx80 y, float_status_t &s) { return floatx80_add_inline(x, y, s).fraction; })},
      {"floatx80_mul inline", ns_per_call(ax, bx, [](floatx80 x, floatx80 y, float_status_t &s) { return floatx80_mul_inline(x, y, s).fraction; })},
      {"floatx80_div inline", ns_per_call(ax, bx, [](floatx80 x, floatx80 y, float_status_t &s) { return floatx80_div_inline(x, y, s).fraction; })},
      {"floatx80_compare inline", ns_per_call(ax, bx, [](floatx80 x, floatx80 y, float_status_t &s) { return (uint64_t)floatx80_compare_quiet_inline(x, y, s); })},
      {"float64_to_floatx80 inline", ns_per_call(a64, b64, [](float64 x, float64, float_status_t &s) { return float64_to_floatx80_inline(x, s).fraction; })},
      {"floatx80_to_float64 inline", ns_per_call(ax, bx, [](floatx80 x, floatx80, float_status_t &s) { return floatx80_to_float64_inline(x, s); })},
      {"int32_to_floatx80 inline", ns_per_call(a32, b32, [](float32 x, float32, float_status_t &) { return int32_to_floatx80_inline((int32_t)x).fraction; })},
      {"floatx80_to_int32 inline", ns_per_call(ax, bx, [](floatx80 x, floatx80, float_status_t &s) {
         // Without this, many operands would round to zero or overflow int32. Exponent 0x3FE5, for
         // example, keeps its low four bits, 5, and becomes 0x4004, a magnitude from 32 up to 64.
         // x is a copy, so the operand array stays unchanged for later rounds.
         x.exp = (uint16_t)((x.exp & 0x8000) | (0x3FFF + (x.exp & 15)));  // magnitudes 1 to 2^16
         return (uint64_t)(uint32_t)floatx80_to_int32_inline(x, s);
       })},
  };
  for (const row_t &r : rows) printf("%-26s %6.2f ns per call\n", r.name, r.ns);
  return 0;
}
