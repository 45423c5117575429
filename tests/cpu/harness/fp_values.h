// Floating-point test values for the host-oracle sweeps: a table of the
// interesting encodings of each width, and a seeded generator biased to
// exponent edges, significand edges and rounding ties. The seed comes from
// KV_FP_SEED when set (a failing sweep prints the seed it ran with), else a
// fixed default; KV_FP_SWEEP=full asks the sweeps for their full cross
// product.
#ifndef KV_TESTS_CPU_HARNESS_FP_VALUES_H
#define KV_TESTS_CPU_HARNESS_FP_VALUES_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fpu/softfloat.h"

namespace kv_harness {

// ------------------------------------------------------------ tables
// Each table holds the positive values and their negatives.
inline std::vector<float32> fp_values32() {
  const float32 pos[] = {
      0x00000000, 0x00000001, 0x00000002, 0x003FFFFF, 0x00400000, 0x007FFFFF,  // zero, denormals
      0x00800000, 0x00800001, 0x00FFFFFF,                                      // smallest normals
      0x3F000000, 0x3F7FFFFF, 0x3F800000, 0x3F800001, 0x3FC00000, 0x40200000,  // 0.5 .. 2.5
      0x40400000, 0x4B000000, 0x4B7FFFFF, 0x4EFFFFFF, 0x4F000000, 0x5EFFFFFF,  // 3, 2^23, 2^31
      0x5F000000, 0x5F800000, 0x7F000000, 0x7F7FFFFF,                          // 2^63, 2^64, largest
      0x7F800000,                                                              // infinity
      0x7FC00000, 0x7FC00001, 0x7FD23456, 0x7FFFFFFF,                          // quiet NaNs
      0x7F800001, 0x7FA00000, 0x7FB23456};                                     // signalling NaNs
  std::vector<float32> v;
  for (float32 x : pos) {
    v.push_back(x);
    v.push_back(x | 0x80000000u);
  }
  return v;
}

inline std::vector<float64> fp_values64() {
  const float64 pos[] = {
      0x0000000000000000ull, 0x0000000000000001ull, 0x0000000000000002ull, 0x0007FFFFFFFFFFFFull,
      0x0008000000000000ull, 0x000FFFFFFFFFFFFFull,  // zero, denormals
      0x0010000000000000ull, 0x0010000000000001ull, 0x001FFFFFFFFFFFFFull,  // smallest normals
      0x3FE0000000000000ull, 0x3FEFFFFFFFFFFFFFull, 0x3FF0000000000000ull, 0x3FF0000000000001ull,
      0x3FF8000000000000ull, 0x4004000000000000ull, 0x4008000000000000ull,  // 0.5 .. 3
      0x4330000000000000ull, 0x41DFFFFFFFC00000ull, 0x41E0000000000000ull, 0x41E0000000100000ull,
      0x43DFFFFFFFFFFFFFull, 0x43E0000000000000ull, 0x43F0000000000000ull,  // 2^52, 2^31, 2^63
      0x36A0000000000000ull, 0x3690000000000000ull, 0x3810000000000000ull,  // float32 tiny range
      0x47EFFFFFE0000000ull, 0x47EFFFFFF0000000ull, 0x47F0000000000000ull,  // float32 largest
      0x7FE0000000000000ull, 0x7FEFFFFFFFFFFFFFull,                         // largest
      0x7FF0000000000000ull,                                                // infinity
      0x7FF8000000000000ull, 0x7FF8000000000001ull, 0x7FF923456789ABCDull, 0x7FFFFFFFFFFFFFFFull,
      0x7FF0000000000001ull, 0x7FF4000000000000ull, 0x7FF3456789ABCDEFull};  // NaNs
  std::vector<float64> v;
  for (float64 x : pos) {
    v.push_back(x);
    v.push_back(x | 0x8000000000000000ull);
  }
  return v;
}

inline floatx80 fp_x80(uint16_t exp, uint64_t fraction) {
  floatx80 v;
  v.fraction = fraction;
  v.exp = exp;
  return v;
}

inline std::vector<floatx80> fp_valuesx80() {
  const floatx80 pos[] = {
      fp_x80(0x0000, 0),                      // zero
      fp_x80(0x0000, 1),                      // smallest denormal
      fp_x80(0x0000, 0x7FFFFFFFFFFFFFFFull),  // largest denormal
      fp_x80(0x0000, 0x8000000000000000ull),  // pseudo-denormals
      fp_x80(0x0000, 0x8000000000000001ull),
      fp_x80(0x0001, 0x8000000000000000ull),  // smallest normal
      fp_x80(0x0001, 0x8000000000000001ull),
      fp_x80(0x3FFF, 0x8000000000000000ull),  // 1
      fp_x80(0x3FFF, 0x8000000000000001ull),
      fp_x80(0x3FFF, 0xC000000000000000ull),  // 1.5
      fp_x80(0x4000, 0xA000000000000000ull),  // 2.5
      fp_x80(0x7FFE, 0xFFFFFFFFFFFFFFFFull),  // largest
      fp_x80(0x7FFF, 0x8000000000000000ull),  // infinity
      fp_x80(0x7FFF, 0xC000000000000000ull),  // quiet NaNs
      fp_x80(0x7FFF, 0xC000000000000001ull),
      fp_x80(0x7FFF, 0xFFFFFFFFFFFFFFFFull),
      fp_x80(0x7FFF, 0x8000000000000001ull),  // signalling NaNs
      fp_x80(0x7FFF, 0xA000000000000000ull),
      fp_x80(0x3FFF, 0x0000000000000000ull),  // unnormals
      fp_x80(0x3FFF, 0x4000000000000000ull),
      fp_x80(0x0001, 0x7FFFFFFFFFFFFFFFull),
      fp_x80(0x7FFF, 0x0000000000000000ull),  // pseudo-infinity
      fp_x80(0x7FFF, 0x4000000000000000ull),  // pseudo-NaNs
      fp_x80(0x7FFF, 0x0000000000000001ull)};
  std::vector<floatx80> v;
  for (const floatx80 &x : pos) {
    v.push_back(x);
    v.push_back(fp_x80((uint16_t)(x.exp | 0x8000), x.fraction));
  }
  return v;
}

// ------------------------------------------------------------ settings
inline uint64_t fp_seed() {
  const char *s = getenv("KV_FP_SEED");
  return s && *s ? strtoull(s, nullptr, 0) : 0x6B61767230394D31ull;
}

// Full cross product requested (KV_FP_SWEEP=full)?
inline bool fp_sweep_full() {
  const char *s = getenv("KV_FP_SWEEP");
  return s && strcmp(s, "full") == 0;
}

// Random cases per sweep: the sanitizer build runs a reduced sweep.
inline unsigned fp_random_cases(unsigned normal) {
#ifdef KV_SANITIZE
  if (!fp_sweep_full()) return normal / 16;
#endif
  return fp_sweep_full() ? normal * 50 : normal;
}

// ------------------------------------------------------------ generator
class fp_random_c {
 public:
  explicit fp_random_c(uint64_t seed) : m_state(seed) {}

  uint64_t next() {  // splitmix64
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return (unsigned)(next() % n); }

  float32 f32() {
    return (float32)bits(8, 23, 0x7F, {0x7F + 23, 0x7F + 31, 0x7F + 63});
  }
  float64 f64() {
    return bits(11, 52, 0x3FF, {0x3FF + 52, 0x3FF + 31, 0x3FF + 63, 0x3FF - 126, 0x3FF - 149, 0x3FF + 127});
  }
  // A second operand near the first: same or neighbouring exponent, so that
  // sums cancel and quotients sit on rounding boundaries.
  float32 f32_near(float32 a) {
    return below(2) ? f32() : (float32)near(a, 23, 8);
  }
  float64 f64_near(float64 a) {
    return below(2) ? f64() : near(a, 52, 11);
  }
  // Mostly supported encodings, with unnormals, pseudo-denormals and
  // pseudo-NaNs among them.
  floatx80 x80() {
    const uint64_t b = bits(15, 48, 0x3FFF, {0x3FFF + 63, 0x3FFF - 16382});
    uint64_t fraction = (b & 0xFFFFFFFFFFFFull) << 16 | (next() & 0xFFFF) >> below(17);
    const uint16_t exp = (uint16_t)(b >> 48);
    if ((exp & 0x7FFF) == 0 ? below(4) == 0 : below(8) != 0) fraction |= 1ull << 63;
    return fp_x80(exp, fraction);
  }
  floatx80 x80_near(floatx80 a) {
    if (below(2)) return x80();
    floatx80 b = a;
    b.fraction ^= (next() & 0xFF) >> below(8);
    if (below(4) == 0) b.exp ^= 0x8000;
    if (below(4) == 0 && (b.exp & 0x7FFF) > 1) b.exp--;
    return b;
  }
  int64_t i64() {
    switch (below(6)) {
      case 0:
        return (int64_t)next();
      case 1:
        return (int64_t)(next() >> below(64));
      case 2:
        return -(int64_t)(next() >> (1 + below(63)));
      case 3: {  // a run of ones: rounding ties and carries
        const unsigned len = 1 + below(40), at = below(64 - len);
        return (int64_t)((((1ull << len) - 1) << at) ^ (below(2) ? 0 : 1ull << below(64)));
      }
      case 4: {  // one bit above a tie
        const unsigned at = 34 + below(29);
        return (int64_t)((1ull << at) | (1ull << (at - 24 - below(2) * below(10))) | below(2));
      }
      default:
        return (int64_t)(next() & 0xFFFFFFFF) * (below(2) ? 1 : -1);
    }
  }

 private:
  uint64_t bits(int expBits, int fracBits, int bias, std::initializer_list<int> marks) {
    const int expMax = (1 << expBits) - 1;
    int e;
    switch (below(8)) {
      case 0: e = below(3); break;                          // zero, denormal, smallest normal
      case 1: e = expMax - below(3); break;                 // NaN or infinity, largest
      case 2: e = bias - 2 + (int)below(5); break;          // near 1: integral and tie cases
      case 3: e = marks.begin()[below((unsigned)marks.size())] - 1 + (int)below(3); break;
      default: e = (int)(next() % (uint64_t)(expMax + 1)); break;
    }
    const uint64_t fracMask = (1ull << fracBits) - 1;
    uint64_t f;
    switch (below(6)) {
      case 0: f = 0; break;
      case 1: f = fracMask; break;
      case 2: f = (1ull << below((unsigned)fracBits)); break;
      case 3: f = (next() & fracMask) & ~((1ull << below((unsigned)fracBits)) - 1); break;  // low zeros
      case 4: f = (next() & fracMask) | ((1ull << below((unsigned)fracBits)) - 1); break;   // low ones
      default: f = next() & fracMask; break;
    }
    return ((next() & 1) << (expBits + fracBits)) | ((uint64_t)e << fracBits) | f;
  }
  uint64_t near(uint64_t a, int fracBits, int expBits) {
    const uint64_t fracMask = (1ull << fracBits) - 1;
    const uint64_t signExp = a >> fracBits;
    const uint64_t e = signExp & ((1ull << expBits) - 1);
    const uint64_t e2 = below(3) == 0 && e > 0 ? e - 1 : e;
    uint64_t f = a & fracMask;
    f ^= (next() & 0xFF) >> below(8);
    if (below(2)) f ^= 1ull << below((unsigned)fracBits);
    const uint64_t sign = below(2) ? (signExp >> expBits) : (next() & 1);
    return (sign << (expBits + fracBits)) | (e2 << fracBits) | (f & fracMask);
  }
  uint64_t m_state;
};

// ------------------------------------------------------------ status
// The record as the SSE handlers fill it from MXCSR.
inline float_status_t fp_sse_status(uint32_t mxcsr) {
  float_status_t s;
  s.float_rounding_precision = 80;
  s.float_rounding_mode = (int)((mxcsr >> 13) & 3);
  s.float_exception_flags = 0;
  s.float_exception_masks = (int)((mxcsr >> 7) & 0x3F);
  s.float_nan_handling_mode = float_first_operand_nan;
  s.flush_underflow_to_zero = (mxcsr & 0x8000) && (mxcsr & 0x800);
  return s;
}

}  // namespace kv_harness

#endif
