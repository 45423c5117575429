// Software floating point: the value formats, the status record every
// operation takes, the flag, rounding and NaN-handling encodings, field
// access and classification, and the float32/float64 operations.
//
// The library never traps and never looks at processor state: an operation
// takes its values by value and the status by reference, only ORs flags into
// it and always returns a value. Callers (the x87 unit, the SSE handlers)
// fill the record per instruction and decide what the flags mean.
#ifndef KV_FPU_SOFTFLOAT_H
#define KV_FPU_SOFTFLOAT_H

#include <cstdint>

#include "fpu/i387.h"  // floatx80, the record the x87 registers hold

typedef uint32_t float32;
typedef uint64_t float64;

// 128-bit value, low word first as in memory: sign in hi bit 63, exponent
// in hi bits 62-48, 112 fraction bits below with a hidden integer bit.
struct float128 {
  uint64_t lo;
  uint64_t hi;
};

// The x87 RC field and MXCSR bits 13-14.
enum float_round_t {
  float_round_nearest_even = 0,
  float_round_down = 1,
  float_round_up = 2,
  float_round_to_zero = 3
};

// The bit order of the x87 status word and of MXCSR.
enum float_exception_flag_t {
  float_flag_invalid = 0x01,
  float_flag_denormal = 0x02,
  float_flag_divbyzero = 0x04,
  float_flag_overflow = 0x08,
  float_flag_underflow = 0x10,
  float_flag_inexact = 0x20
};
// Raised with inexact when rounding increased the magnitude; the x87 unit
// turns it into C1, the SSE handlers ignore it.
const int RAISE_SW_C1 = 0x200;

enum float_nan_handling_mode_t { float_larger_significand_nan = 0, float_first_operand_nan = 1 };

enum float_class_t {
  float_zero = 0,
  float_NaN = 1,
  float_negative_inf = 2,
  float_positive_inf = 3,
  float_denormal = 4,
  float_normalized = 5
};

enum { float_relation_less = -1, float_relation_equal = 0, float_relation_greater = 1, float_relation_unordered = 2 };

struct float_status_t {
  int32_t float_rounding_precision;  // floatx80 results: 32, 64 or 80 (any other: 80)
  int32_t float_rounding_mode;       // float_round_t
  int32_t float_exception_flags;     // ORed into, never cleared by an operation
  int32_t float_exception_masks;     // a set bit masks the flag of the same position
  int32_t float_nan_handling_mode;   // float_nan_handling_mode_t
  int32_t flush_underflow_to_zero;   // tiny float32/float64 results that signal underflow become 0
};

// Width-neutral NaN: the payload left-aligned in hi:lo with the quiet bit
// as the top bit of hi.
struct commonNaNT {
  int sign;
  uint64_t hi;
  uint64_t lo;
};

// Default NaNs (results of invalid operations) and integer indefinites.
const float32 float32_default_nan = 0xFFC00000u;
const float64 float64_default_nan = 0xFFF8000000000000ull;
inline constexpr floatx80 floatx80_default_nan = {0xC000000000000000ull, 0xFFFF};
inline constexpr float128 float128_default_nan = {0, 0xFFFF800000000000ull};
const int16_t int16_indefinite = (int16_t)0x8000;
const int32_t int32_indefinite = (int32_t)0x80000000u;
const int64_t int64_indefinite = (int64_t)0x8000000000000000ull;

// ------------------------------------------------------------ status access
inline void float_raise(float_status_t &status, int flags) { status.float_exception_flags |= flags; }
inline int float_exception_masked(const float_status_t &status, int flag) {
  return status.float_exception_masks & flag;
}
inline int get_float_rounding_mode(const float_status_t &status) { return status.float_rounding_mode; }
inline int get_float_rounding_precision(const float_status_t &status) {
  return status.float_rounding_precision;
}
inline int get_float_nan_handling_mode(const float_status_t &status) {
  return status.float_nan_handling_mode;
}
inline int get_flush_underflow_to_zero(const float_status_t &status) {
  return status.flush_underflow_to_zero;
}
inline void set_float_rounding_up(float_status_t &status) {
  status.float_exception_flags |= RAISE_SW_C1;
}

// ------------------------------------------------------------ fields
inline uint32_t extractFloat32Frac(float32 a) { return a & 0x007FFFFF; }
inline int extractFloat32Exp(float32 a) { return (a >> 23) & 0xFF; }
inline int extractFloat32Sign(float32 a) { return a >> 31; }
// The parts are added: a significand that reaches the hidden bit raises the
// exponent by one.
inline float32 packFloat32(int sign, int exp, uint32_t sig) {
  return ((uint32_t)sign << 31) + ((uint32_t)exp << 23) + sig;
}

inline uint64_t extractFloat64Frac(float64 a) { return a & 0x000FFFFFFFFFFFFFull; }
inline int extractFloat64Exp(float64 a) { return (int)((a >> 52) & 0x7FF); }
inline int extractFloat64Sign(float64 a) { return (int)(a >> 63); }
inline float64 packFloat64(int sign, int exp, uint64_t sig) {
  return ((uint64_t)sign << 63) + ((uint64_t)(uint32_t)exp << 52) + sig;
}

inline uint64_t extractFloatx80Frac(floatx80 a) { return a.fraction; }
inline int32_t extractFloatx80Exp(floatx80 a) { return a.exp & 0x7FFF; }
inline int extractFloatx80Sign(floatx80 a) { return a.exp >> 15; }
inline floatx80 packFloatx80(int sign, int32_t exp, uint64_t sig) {
  floatx80 z;
  z.fraction = sig;
  z.exp = (uint16_t)(((unsigned)sign << 15) + (uint32_t)exp);
  return z;
}

inline uint64_t extractFloat128Frac1(float128 a) { return a.lo; }
inline uint64_t extractFloat128Frac0(float128 a) { return a.hi & 0x0000FFFFFFFFFFFFull; }
inline int32_t extractFloat128Exp(float128 a) { return (int32_t)((a.hi >> 48) & 0x7FFF); }
inline int extractFloat128Sign(float128 a) { return (int)(a.hi >> 63); }
inline float128 packFloat128(uint64_t hi, uint64_t lo) {
  float128 z;
  z.lo = lo;
  z.hi = hi;
  return z;
}
inline float128 packFloat128(int sign, int32_t exp, uint64_t sig0, uint64_t sig1) {
  return packFloat128(((uint64_t)sign << 63) + ((uint64_t)(uint32_t)exp << 48) + sig0, sig1);
}

// ------------------------------------------------------------ predicates
inline bool float32_is_nan(float32 a) { return (uint32_t)(a << 1) > 0xFF000000u; }
inline bool float32_is_signaling_nan(float32 a) {
  return ((a >> 22) & 0x1FF) == 0x1FE && (a & 0x003FFFFF);
}
inline bool float32_is_inf(float32 a) { return (uint32_t)(a << 1) == 0xFF000000u; }
inline bool float32_is_denormal(float32 a) { return extractFloat32Exp(a) == 0 && extractFloat32Frac(a); }
inline bool float32_is_zero(float32 a) { return (uint32_t)(a << 1) == 0; }

inline bool float64_is_nan(float64 a) { return (a << 1) > 0xFFE0000000000000ull; }
inline bool float64_is_signaling_nan(float64 a) {
  return ((a >> 51) & 0xFFF) == 0xFFE && (a & 0x0007FFFFFFFFFFFFull);
}
inline bool float64_is_inf(float64 a) { return (a << 1) == 0xFFE0000000000000ull; }
inline bool float64_is_denormal(float64 a) { return extractFloat64Exp(a) == 0 && extractFloat64Frac(a); }
inline bool float64_is_zero(float64 a) { return (a << 1) == 0; }

// Exponent 0x7FFF with fraction bits 62-0 not all zero, the integer bit
// either way.
inline bool floatx80_is_nan(floatx80 a) { return (a.exp & 0x7FFF) == 0x7FFF && (a.fraction << 1); }
inline bool floatx80_is_signaling_nan(floatx80 a) {
  return (a.exp & 0x7FFF) == 0x7FFF && !(a.fraction & 0x4000000000000000ull) &&
         (a.fraction & 0x3FFFFFFFFFFFFFFFull);
}
// A non-zero exponent with a clear integer bit: unnormals, pseudo-infinities
// and pseudo-NaNs. Every operation treats them as invalid operands.
inline bool floatx80_is_unsupported(floatx80 a) {
  return (a.exp & 0x7FFF) && !(a.fraction >> 63);
}

inline bool float128_is_nan(float128 a) {
  return (a.hi << 1) >= 0xFFFE000000000000ull && (a.lo || (a.hi & 0x0000FFFFFFFFFFFFull));
}
inline bool float128_is_signaling_nan(float128 a) {
  return ((a.hi >> 47) & 0xFFFF) == 0xFFFE && (a.lo || (a.hi & 0x00007FFFFFFFFFFFull));
}

// ------------------------------------------------------------ operations
float32 float32_add(float32 a, float32 b, float_status_t &status);
float32 float32_sub(float32 a, float32 b, float_status_t &status);
float32 float32_mul(float32 a, float32 b, float_status_t &status);
float32 float32_div(float32 a, float32 b, float_status_t &status);
float32 float32_sqrt(float32 a, float_status_t &status);
float32 float32_round_to_int(float32 a, float_status_t &status);

float64 float64_add(float64 a, float64 b, float_status_t &status);
float64 float64_sub(float64 a, float64 b, float_status_t &status);
float64 float64_mul(float64 a, float64 b, float_status_t &status);
float64 float64_div(float64 a, float64 b, float_status_t &status);
float64 float64_sqrt(float64 a, float_status_t &status);
float64 float64_round_to_int(float64 a, float_status_t &status);

float32 int32_to_float32(int32_t a, float_status_t &status);
float32 int64_to_float32(int64_t a, float_status_t &status);
float64 int32_to_float64(int32_t a);
float64 int64_to_float64(int64_t a, float_status_t &status);

int32_t float32_to_int32(float32 a, float_status_t &status);
int32_t float32_to_int32_round_to_zero(float32 a, float_status_t &status);
int64_t float32_to_int64(float32 a, float_status_t &status);
int64_t float32_to_int64_round_to_zero(float32 a, float_status_t &status);
int32_t float64_to_int32(float64 a, float_status_t &status);
int32_t float64_to_int32_round_to_zero(float64 a, float_status_t &status);
int64_t float64_to_int64(float64 a, float_status_t &status);
int64_t float64_to_int64_round_to_zero(float64 a, float_status_t &status);

float64 float32_to_float64(float32 a, float_status_t &status);
float32 float64_to_float32(float64 a, float_status_t &status);

// floatx80: rounded at float_rounding_precision; unsupported encodings are
// invalid operands.
floatx80 floatx80_add(floatx80 a, floatx80 b, float_status_t &status);
floatx80 floatx80_sub(floatx80 a, floatx80 b, float_status_t &status);
floatx80 floatx80_mul(floatx80 a, floatx80 b, float_status_t &status);
floatx80 floatx80_div(floatx80 a, floatx80 b, float_status_t &status);
floatx80 floatx80_sqrt(floatx80 a, float_status_t &status);
floatx80 floatx80_round_to_int(floatx80 a, float_status_t &status);

floatx80 int32_to_floatx80(int32_t a);
floatx80 int64_to_floatx80(int64_t a);
floatx80 float32_to_floatx80(float32 a, float_status_t &status);
floatx80 float64_to_floatx80(float64 a, float_status_t &status);

int16_t floatx80_to_int16(floatx80 a, float_status_t &status);
int16_t floatx80_to_int16_round_to_zero(floatx80 a, float_status_t &status);
int32_t floatx80_to_int32(floatx80 a, float_status_t &status);
int32_t floatx80_to_int32_round_to_zero(floatx80 a, float_status_t &status);
int64_t floatx80_to_int64(floatx80 a, float_status_t &status);
int64_t floatx80_to_int64_round_to_zero(floatx80 a, float_status_t &status);

float32 floatx80_to_float32(floatx80 a, float_status_t &status);
float64 floatx80_to_float64(floatx80 a, float_status_t &status);
float128 floatx80_to_float128(floatx80 a, float_status_t &status);
floatx80 float128_to_floatx80(float128 a, float_status_t &status);

// float128, for the transcendental kernels: nearest-even always; addition
// and subtraction never raise denormal and x - x is +0.
float128 float128_add(float128 a, float128 b, float_status_t &status);
float128 float128_sub(float128 a, float128 b, float_status_t &status);
float128 float128_mul(float128 a, float128 b, float_status_t &status);
float128 float128_div(float128 a, float128 b, float_status_t &status);
float128 int64_to_float128(int64_t a);
// floatx80 times float128, rounded at float_rounding_precision.
floatx80 floatx80_mul(floatx80 a, float128 b, float_status_t &status);
inline floatx80 &floatx80_abs(floatx80 &reg) {
  reg.exp &= 0x7FFF;
  return reg;
}
inline floatx80 &floatx80_chs(floatx80 &reg) {
  reg.exp ^= 0x8000;
  return reg;
}

// Comparisons (relations above); the boolean predicates built on them are
// in fpu/softfloat-compare.h.
int float32_compare(float32 a, float32 b, float_status_t &status);
int float32_compare_quiet(float32 a, float32 b, float_status_t &status);
int float64_compare(float64 a, float64 b, float_status_t &status);
int float64_compare_quiet(float64 a, float64 b, float_status_t &status);
int floatx80_compare(floatx80 a, floatx80 b, float_status_t &status);
int floatx80_compare_quiet(floatx80 a, floatx80 b, float_status_t &status);

float_class_t float32_class(float32 a);
float_class_t float64_class(float64 a);
float_class_t floatx80_class(floatx80 a);

#endif
