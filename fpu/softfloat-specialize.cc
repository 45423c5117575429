// NaN rules (see softfloat-specialize.h).
#include "fpu/softfloat-specialize.h"

#include "fpu/softfloat-macros.h"

namespace {

// The two-operand choice on quieted encodings of one word; `wider` is the
// larger-significand rule with the positive (smaller) encoding on a tie.
template <typename T>
T choose_nan(T a, T b, bool aIsNaN, bool aIsSignaling, bool bIsNaN, bool bIsSignaling,
             const float_status_t &status) {
  // This mode is settled before any comparison: the first operand wins whenever it is a NaN,
  // whatever kind the second one is.
  if (get_float_nan_handling_mode(status) == float_first_operand_nan) return aIsNaN ? a : b;
  const auto larger = [&]() -> T {
    // The shift drops the sign, so a negative NaN does not win by its sign bit. 0xFFC00000 and
    // 0x7FC00001 compare as 0xFF800000 and 0xFF800002, and the second is returned.
    const T am = (T)(a << 1), bm = (T)(b << 1);
    if (am < bm) return b;
    if (bm < am) return a;
    return a < b ? a : b;
  };
  // A quiet NaN is preferred to a signalling one, and a NaN to a number. Only two NaNs of the same
  // kind are decided by their significands.
  if (aIsSignaling) {
    if (bIsSignaling) return larger();
    return bIsNaN ? b : a;
  }
  if (aIsNaN) {
    if (bIsSignaling || !bIsNaN) return a;
    return larger();
  }
  return b;
}

}  // namespace

float32 propagateFloat32NaN(float32 a, float32 b, float_status_t &status) {
  // Both kinds are read before the quiet bit is set, because afterwards a signalling NaN can no
  // longer be told from a quiet one.
  const bool aIsNaN = float32_is_nan(a), aIsSignaling = float32_is_signaling_nan(a);
  const bool bIsNaN = float32_is_nan(b), bIsSignaling = float32_is_signaling_nan(b);
  a |= 0x00400000;
  b |= 0x00400000;
  if (aIsSignaling || bIsSignaling) float_raise(status, float_flag_invalid);
  return choose_nan<uint32_t>(a, b, aIsNaN, aIsSignaling, bIsNaN, bIsSignaling, status);
}

float64 propagateFloat64NaN(float64 a, float64 b, float_status_t &status) {
  const bool aIsNaN = float64_is_nan(a), aIsSignaling = float64_is_signaling_nan(a);
  const bool bIsNaN = float64_is_nan(b), bIsSignaling = float64_is_signaling_nan(b);
  a |= 0x0008000000000000ull;
  b |= 0x0008000000000000ull;
  if (aIsSignaling || bIsSignaling) float_raise(status, float_flag_invalid);
  return choose_nan<uint64_t>(a, b, aIsNaN, aIsSignaling, bIsNaN, bIsSignaling, status);
}

float32 propagateFloat32NaN(float32 a, float_status_t &status) {
  if (float32_is_signaling_nan(a)) float_raise(status, float_flag_invalid);
  return a | 0x00400000;
}

float64 propagateFloat64NaN(float64 a, float_status_t &status) {
  if (float64_is_signaling_nan(a)) float_raise(status, float_flag_invalid);
  return a | 0x0008000000000000ull;
}

floatx80 propagateFloatx80NaN(floatx80 a, float_status_t &status) {
  if (floatx80_is_signaling_nan(a)) float_raise(status, float_flag_invalid);
  // Sets the explicit integer bit together with the quiet bit below it.
  a.fraction |= 0xC000000000000000ull;
  return a;
}

floatx80 propagateFloatx80NaN(floatx80 a, floatx80 b, float_status_t &status) {
  const bool aIsNaN = floatx80_is_nan(a), aIsSignaling = floatx80_is_signaling_nan(a);
  const bool bIsNaN = floatx80_is_nan(b), bIsSignaling = floatx80_is_signaling_nan(b);
  a.fraction |= 0xC000000000000000ull;
  b.fraction |= 0xC000000000000000ull;
  if (aIsSignaling || bIsSignaling) float_raise(status, float_flag_invalid);
  const auto larger = [&]() -> floatx80 {
    if (a.fraction < b.fraction) return b;
    if (b.fraction < a.fraction) return a;
    // Both exponents are all ones here, so only the sign in bit 15 can differ and the smaller word
    // is the positive one.
    return a.exp < b.exp ? a : b;
  };
  if (aIsSignaling) {
    if (bIsSignaling) return larger();
    return bIsNaN ? b : a;
  }
  if (aIsNaN) {
    if (bIsSignaling || !bIsNaN) return a;
    return larger();
  }
  return b;
}

float128 propagateFloat128NaN(float128 a, float128 b, float_status_t &status) {
  const bool aIsNaN = float128_is_nan(a), aIsSignaling = float128_is_signaling_nan(a);
  const bool bIsNaN = float128_is_nan(b), bIsSignaling = float128_is_signaling_nan(b);
  a.hi |= 0x0000800000000000ull;
  b.hi |= 0x0000800000000000ull;
  if (aIsSignaling || bIsSignaling) float_raise(status, float_flag_invalid);
  const auto larger = [&]() -> float128 {
    // Only hi needs the shift that drops the sign; lo takes part unchanged, so the whole fraction
    // is ordered.
    if (lt128(a.hi << 1, a.lo, b.hi << 1, b.lo)) return b;
    if (lt128(b.hi << 1, b.lo, a.hi << 1, a.lo)) return a;
    return a.hi < b.hi ? a : b;
  };
  if (aIsSignaling) {
    if (bIsSignaling) return larger();
    return bIsNaN ? b : a;
  }
  if (aIsNaN) {
    if (bIsSignaling || !bIsNaN) return a;
    return larger();
  }
  return b;
}

// ------------------------------------------------------------ across widths
commonNaNT float32ToCommonNaN(float32 a, float_status_t &status) {
  if (float32_is_signaling_nan(a)) float_raise(status, float_flag_invalid);
  commonNaNT z;
  z.sign = (int)(a >> 31);
  z.lo = 0;
  // Left-aligns the fraction at bit 63 and pushes the sign and exponent out. All widths share this
  // alignment, which keeps payload bits in place from the top: 0x7F800001 widened to float64
  // becomes 0x7FF8000020000000.
  z.hi = (uint64_t)a << 41;
  return z;
}

commonNaNT float64ToCommonNaN(float64 a, float_status_t &status) {
  if (float64_is_signaling_nan(a)) float_raise(status, float_flag_invalid);
  commonNaNT z;
  z.sign = (int)(a >> 63);
  z.lo = 0;
  z.hi = a << 12;
  return z;
}

commonNaNT floatx80ToCommonNaN(floatx80 a, float_status_t &status) {
  if (floatx80_is_signaling_nan(a)) float_raise(status, float_flag_invalid);
  commonNaNT z;
  z.sign = a.exp >> 15;
  z.lo = 0;
  // Drops the explicit integer bit, so that the quiet bit lands at bit 63 as it does for the other
  // widths.
  z.hi = a.fraction << 1;
  return z;
}

commonNaNT float128ToCommonNaN(float128 a, float_status_t &status) {
  if (float128_is_signaling_nan(a)) float_raise(status, float_flag_invalid);
  commonNaNT z;
  z.sign = (int)(a.hi >> 63);
  shortShift128Left(a.hi, a.lo, 16, &z.hi, &z.lo);
  return z;
}

float32 commonNaNToFloat32(commonNaNT a) {
  // Payload bits that do not fit are cut off. The constant supplies the quiet bit, so the result
  // stays a NaN even if no payload bit survives.
  return ((uint32_t)a.sign << 31) | 0x7FC00000u | (uint32_t)(a.hi >> 41);
}

float64 commonNaNToFloat64(commonNaNT a) {
  return ((uint64_t)a.sign << 63) | 0x7FF8000000000000ull | (a.hi >> 12);
}

floatx80 commonNaNToFloatx80(commonNaNT a) {
  return packFloatx80(a.sign, 0x7FFF, 0xC000000000000000ull | (a.hi >> 1));
}

float128 commonNaNToFloat128(commonNaNT a) {
  float128 z;
  // The counterpart of the 16-bit left shift in float128ToCommonNaN; no payload bit of a float128
  // is lost on the way there and back.
  shift128Right(a.hi, a.lo, 16, &z.hi, &z.lo);
  z.hi |= ((uint64_t)a.sign << 63) | 0x7FFF800000000000ull;
  return z;
}
