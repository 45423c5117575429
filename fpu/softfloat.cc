// float32 and float64 operations, comparisons and classification of the
// soft-float library. Each operation tests its special cases in a fixed
// order, which decides the flags it raises (a denormal operand is flagged
// only where it is looked at). The two widths share one algorithm where the
// arithmetic does not differ; F gives the width's fields.
#include "fpu/softfloat.h"

#include "fpu/softfloat-macros.h"
#include "fpu/softfloat-round-pack.h"
#include "fpu/softfloat-specialize.h"

namespace {

// Gives the shared templates one set of names for the fields, packing, NaN choice and rounding of
// float32. The exponent is an int inside the templates and is narrowed to int16_t only when it is
// handed to the rounding routines. f64_t has to offer the same members, since either can stand for
// F.
struct f32_t {
  typedef float32 T;
  typedef uint32_t Sig;
  static const int kWidth = 32, kFracBits = 23, kExpMax = 0xFF, kBias = 0x7F;
  static Sig frac(T a) { return extractFloat32Frac(a); }
  static int exp(T a) { return extractFloat32Exp(a); }
  static int sign(T a) { return extractFloat32Sign(a); }
  static T pack(int s, int e, Sig m) { return packFloat32(s, e, m); }
  static T nan2(T a, T b, float_status_t &st) { return propagateFloat32NaN(a, b, st); }
  static T nan1(T a, float_status_t &st) { return propagateFloat32NaN(a, st); }
  static T round(int s, int e, Sig m, float_status_t &st) {
    return roundAndPackFloat32(s, (int16_t)e, m, st);
  }
  static T normround(int s, int e, Sig m, float_status_t &st) {
    return normalizeRoundAndPackFloat32(s, (int16_t)e, m, st);
  }
  static bool is_nan(T a) { return float32_is_nan(a); }
  static bool is_snan(T a) { return float32_is_signaling_nan(a); }
  static constexpr T kDefaultNaN = float32_default_nan;
};

struct f64_t {
  typedef float64 T;
  typedef uint64_t Sig;
  static const int kWidth = 64, kFracBits = 52, kExpMax = 0x7FF, kBias = 0x3FF;
  static Sig frac(T a) { return extractFloat64Frac(a); }
  static int exp(T a) { return extractFloat64Exp(a); }
  static int sign(T a) { return extractFloat64Sign(a); }
  static T pack(int s, int e, Sig m) { return packFloat64(s, e, m); }
  static T nan2(T a, T b, float_status_t &st) { return propagateFloat64NaN(a, b, st); }
  static T nan1(T a, float_status_t &st) { return propagateFloat64NaN(a, st); }
  static T round(int s, int e, Sig m, float_status_t &st) {
    return roundAndPackFloat64(s, (int16_t)e, m, st);
  }
  static T normround(int s, int e, Sig m, float_status_t &st) {
    return normalizeRoundAndPackFloat64(s, (int16_t)e, m, st);
  }
  static bool is_nan(T a) { return float64_is_nan(a); }
  static bool is_snan(T a) { return float64_is_signaling_nan(a); }
  static constexpr T kDefaultNaN = float64_default_nan;
};

// Overloaded on the word type, so a template gets the shift that matches its significand.
uint32_t jam(uint32_t a, int count) { return shift32RightJamming(a, count); }
uint64_t jam(uint64_t a, int count) { return shift64RightJamming(a, count); }

// The significands carry the rounding bits of the round-and-pack routines
// minus one (6 [9]), so the hidden bit is bit 29 [61] and a carry reaches
// the integer-bit position 30 [62].
template <class F>
typename F::T add_sigs(typename F::T a, typename F::T b, int zSign, float_status_t &status) {
  typedef typename F::Sig Sig;
  // For 1.0 + 0.5 in float32 the shift is 6 and the significands are 2^29 and 2^28. Their sum
  // doubled is 0x60000000, with the integer bit at bit 30, and exponent 0x7E packs as 1.5.
  const int shift = F::kWidth - 3 - F::kFracBits;
  const Sig hidden = (Sig)1 << (F::kWidth - 3);
  Sig aSig = F::frac(a) << shift, bSig = F::frac(b) << shift, zSig;
  const int aExp = F::exp(a), bExp = F::exp(b);
  int expDiff = aExp - bExp, zExp;
  if (expDiff > 0) {
    if (aExp == F::kExpMax) {
      if (aSig) return F::nan2(a, b, status);
      if (bExp == 0 && bSig) float_raise(status, float_flag_denormal);
      return a;
    }
    // A denormal stores exponent 0 but has the scale of exponent 1, so the true distance is one
    // less than the difference of the fields, and there is no hidden bit to add.
    if (bExp == 0) {
      if (bSig) float_raise(status, float_flag_denormal);
      --expDiff;
    } else {
      bSig |= hidden;
    }
    bSig = jam(bSig, expDiff);
    zExp = aExp;
  } else if (expDiff < 0) {
    if (bExp == F::kExpMax) {
      if (bSig) return F::nan2(a, b, status);
      if (aExp == 0 && aSig) float_raise(status, float_flag_denormal);
      // Built from zSign instead of returning b, because in a subtraction b carries the opposite
      // sign to the one the result needs.
      return F::pack(zSign, F::kExpMax, 0);
    }
    if (aExp == 0) {
      if (aSig) float_raise(status, float_flag_denormal);
      ++expDiff;
    } else {
      aSig |= hidden;
    }
    aSig = jam(aSig, -expDiff);
    zExp = bExp;
  } else {
    if (aExp == F::kExpMax) {
      if (aSig | bSig) return F::nan2(a, b, status);
      // Infinities that reach this helper have the same effective sign, so there is no invalid
      // case, and a already carries zSign.
      return a;
    }
    if (aExp == 0) {
      // Two denormals: the sum is exact (a carry packs as the smallest
      // normal). A sum that stays denormal is tiny: it signals underflow
      // when that is unmasked, and flush-to-zero replaces it by a zero.
      if (aSig | bSig) float_raise(status, float_flag_denormal);
      zSig = aSig + bSig;
      if (zSig && zSig < hidden) {
        if (get_flush_underflow_to_zero(status)) {
          float_raise(status, float_flag_underflow | float_flag_inexact);
          return F::pack(zSign, 0, 0);
        }
        if (!float_exception_masked(status, float_flag_underflow)) float_raise(status, float_flag_underflow);
      }
      return F::pack(zSign, 0, zSig >> shift);
    }
    // The two hidden bits add up to the integer-bit position, so the sum is already normalised.
    // Its exponent is aExp + 1, and the rounding routine wants one less, which is aExp itself.
    zSig = (hidden << 1) + aSig + bSig;
    return F::round(zSign, aExp, zSig, status);
  }
  // Supplies the hidden bit of the larger operand, whichever that is. When b is the larger, aSig
  // has been shifted down or is a denormal, so its own hidden position is empty and can stand in
  // for b's.
  aSig |= hidden;
  zSig = (aSig + bSig) << 1;
  --zExp;
  // The first attempt assumes that the sum did not carry. If the doubled value reaches the top
  // bit, the sum itself already has its integer bit in place and the exponent goes back up.
  if (zSig >> (F::kWidth - 1)) {
    zSig = aSig + bSig;
    ++zExp;
  }
  return F::round(zSign, zExp, zSig, status);
}

// One more bit of headroom than the sum: hidden bit at 30 [62].
template <class F>
typename F::T sub_sigs(typename F::T a, typename F::T b, int zSign, float_status_t &status) {
  typedef typename F::Sig Sig;
  // Shift 7 and hidden bit 30 for float32. A difference is never larger than the bigger operand,
  // so its leading one stays at or below the position that the normalising routine accepts.
  const int shift = F::kWidth - 2 - F::kFracBits;
  const Sig hidden = (Sig)1 << (F::kWidth - 2);
  Sig aSig = F::frac(a) << shift, bSig = F::frac(b) << shift, zSig;
  int aExp = F::exp(a), bExp = F::exp(b);
  int expDiff = aExp - bExp, zExp;
  if (expDiff > 0) {
    if (aExp == F::kExpMax) {
      if (aSig) return F::nan2(a, b, status);
      if (bExp == 0 && bSig) float_raise(status, float_flag_denormal);
      return a;
    }
    if (bExp == 0) {
      if (bSig) float_raise(status, float_flag_denormal);
      --expDiff;
    } else {
      bSig |= hidden;
    }
    bSig = jam(bSig, expDiff);
    aSig |= hidden;
    zSig = aSig - bSig;
    zExp = aExp;
  } else if (expDiff < 0) {
    if (bExp == F::kExpMax) {
      if (bSig) return F::nan2(a, b, status);
      if (aExp == 0 && aSig) float_raise(status, float_flag_denormal);
      // b dominates, so the result is minus b in terms of zSign. The finite cases where b is
      // larger flip the sign for the same reason.
      return F::pack(zSign ^ 1, F::kExpMax, 0);
    }
    if (aExp == 0) {
      if (aSig) float_raise(status, float_flag_denormal);
      ++expDiff;
    } else {
      aSig |= hidden;
    }
    aSig = jam(aSig, -expDiff);
    bSig |= hidden;
    zSig = bSig - aSig;
    zExp = bExp;
    zSign ^= 1;
  } else {
    if (aExp == F::kExpMax) {
      if (aSig | bSig) return F::nan2(a, b, status);
      float_raise(status, float_flag_invalid);
      return F::kDefaultNaN;
    }
    if (aExp == 0) {
      if (aSig | bSig) float_raise(status, float_flag_denormal);
      // Two denormals share the scale of exponent 1. For equal exponents the hidden bits are left
      // out altogether, since they would cancel in the difference.
      aExp = bExp = 1;
    }
    // An exact cancellation has no sign of its own: the zero is negative when rounding down and
    // positive in the other modes.
    if (aSig == bSig) return F::pack(get_float_rounding_mode(status) == float_round_down, 0, 0);
    if (bSig < aSig) {
      zSig = aSig - bSig;
      zExp = aExp;
    } else {
      zSig = bSig - aSig;
      zExp = bExp;
      zSign ^= 1;
    }
  }
  // Cancellation can leave leading zeros, so the result goes through the normalising entry, which
  // expects one less than the exponent.
  return F::normround(zSign, zExp - 1, zSig, status);
}

// Equal signs add the magnitudes and different signs subtract them. Both helpers receive the sign
// of a, and sub_sigs inverts it when b turns out to be the larger.
template <class F>
typename F::T add(typename F::T a, typename F::T b, float_status_t &status) {
  const int aSign = F::sign(a);
  return aSign == F::sign(b) ? add_sigs<F>(a, b, aSign, status) : sub_sigs<F>(a, b, aSign, status);
}

// The sign of b is inverted only by the choice of helper. Its encoding is passed on unchanged, so
// a NaN operand is propagated with the sign it came with.
template <class F>
typename F::T sub(typename F::T a, typename F::T b, float_status_t &status) {
  const int aSign = F::sign(a);
  return aSign == F::sign(b) ? sub_sigs<F>(a, b, aSign, status) : add_sigs<F>(a, b, aSign, status);
}

// The special cases of multiplication, in order; false when the finite
// product remains to be formed (zero results included in the cases).
template <class F>
bool mul_special(typename F::T a, typename F::T b, typename F::T *z, float_status_t &status) {
  const int aExp = F::exp(a), bExp = F::exp(b);
  const typename F::Sig aSig = F::frac(a), bSig = F::frac(b);
  const int zSign = F::sign(a) ^ F::sign(b);
  if (aExp == F::kExpMax) {
    // A NaN in either operand is looked for before infinity times zero, so that combination with a
    // NaN never ends in the default NaN.
    if (aSig || (bExp == F::kExpMax && bSig)) {
      *z = F::nan2(a, b, status);
    } else if ((bExp | bSig) == 0) {
      float_raise(status, float_flag_invalid);
      *z = F::kDefaultNaN;
    } else {
      // An exponent of 0 can only be a denormal here, because a zero was taken by the branch
      // before.
      if (bExp == 0) float_raise(status, float_flag_denormal);
      *z = F::pack(zSign, F::kExpMax, 0);
    }
    return true;
  }
  if (bExp == F::kExpMax) {
    if (bSig) {
      *z = F::nan2(a, b, status);
    } else if ((aExp | aSig) == 0) {
      float_raise(status, float_flag_invalid);
      *z = F::kDefaultNaN;
    } else {
      if (aExp == 0) float_raise(status, float_flag_denormal);
      *z = F::pack(zSign, F::kExpMax, 0);
    }
    return true;
  }
  if (aExp == 0 && aSig == 0) {
    if (bExp == 0 && bSig) float_raise(status, float_flag_denormal);
    *z = F::pack(zSign, 0, 0);
    return true;
  }
  // Flagged before b is tested for zero, so a denormal times zero also raises the denormal flag.
  if (aExp == 0) float_raise(status, float_flag_denormal);
  if (bExp == 0) {
    if (bSig == 0) {
      *z = F::pack(zSign, 0, 0);
      return true;
    }
    float_raise(status, float_flag_denormal);
  }
  return false;
}

// Has the contract of mul_special: false means that both operands are finite and nonzero and the
// quotient is still to be formed. The divisor is tested for zero before the dividend, which is how
// 0/0 becomes invalid instead of an ordinary zero.
template <class F>
bool div_special(typename F::T a, typename F::T b, typename F::T *z, float_status_t &status) {
  const int aExp = F::exp(a), bExp = F::exp(b);
  const typename F::Sig aSig = F::frac(a), bSig = F::frac(b);
  const int zSign = F::sign(a) ^ F::sign(b);
  if (aExp == F::kExpMax) {
    if (aSig) {
      *z = F::nan2(a, b, status);
    } else if (bExp == F::kExpMax) {
      if (bSig) {
        *z = F::nan2(a, b, status);
      } else {
        float_raise(status, float_flag_invalid);
        *z = F::kDefaultNaN;
      }
    } else {
      if (bExp == 0 && bSig) float_raise(status, float_flag_denormal);
      *z = F::pack(zSign, F::kExpMax, 0);
    }
    return true;
  }
  if (bExp == F::kExpMax) {
    if (bSig) {
      *z = F::nan2(a, b, status);
    } else {
      if (aExp == 0 && aSig) float_raise(status, float_flag_denormal);
      *z = F::pack(zSign, 0, 0);
    }
    return true;
  }
  if (bExp == 0) {
    if (bSig == 0) {
      if ((aExp | aSig) == 0) {
        float_raise(status, float_flag_invalid);
        *z = F::kDefaultNaN;
      } else {
        // A denormal dividend over zero raises only divide-by-zero, since the denormal test for a
        // comes later.
        float_raise(status, float_flag_divbyzero);
        *z = F::pack(zSign, F::kExpMax, 0);
      }
      return true;
    }
    float_raise(status, float_flag_denormal);
  }
  if (aExp == 0) {
    if (aSig == 0) {
      *z = F::pack(zSign, 0, 0);
      return true;
    }
    float_raise(status, float_flag_denormal);
  }
  return false;
}

// Square root cases before the arithmetic; exp 0 with a fraction remains.
template <class F>
bool sqrt_special(typename F::T a, typename F::T *z, float_status_t &status) {
  const int aExp = F::exp(a);
  const typename F::Sig aSig = F::frac(a);
  if (aExp == F::kExpMax) {
    if (aSig)
      *z = F::nan1(a, status);
    else if (!F::sign(a))
      *z = a;
    else {
      float_raise(status, float_flag_invalid);
      *z = F::kDefaultNaN;
    }
    return true;
  }
  // Negative zero is its own root. Every other negative finite value is invalid, and a negative
  // denormal leaves here without reaching the denormal flag.
  if (F::sign(a)) {
    if ((aExp | aSig) == 0) {
      *z = a;
    } else {
      float_raise(status, float_flag_invalid);
      *z = F::kDefaultNaN;
    }
    return true;
  }
  if (aExp == 0) {
    if (aSig == 0) {
      *z = a;
      return true;
    }
    float_raise(status, float_flag_denormal);
  }
  return false;
}

// Rounds on the encoding itself. A carry out of the fraction runs into the exponent field and
// clears the fraction, which is exactly the next power of two, so nothing has to be unpacked or
// renormalised.
template <class F>
typename F::T round_to_int(typename F::T a, float_status_t &status) {
  typedef typename F::T T;
  const int aExp = F::exp(a);
  const int integral = F::kBias + F::kFracBits;  // 0x96 [0x433]
  // At this exponent the last fraction bit is worth one, so there is nothing to round. Infinities
  // take the same exit, and only a NaN needs treatment.
  if (aExp >= integral) {
    if (aExp == F::kExpMax && F::frac(a)) return F::nan1(a, status);
    return a;
  }
  const int mode = get_float_rounding_mode(status);
  // Below one the answer can only be a zero or a one with the sign of a. These values are settled
  // apart because the mask built further down assumes that the integer bit is among the kept bits.
  if (aExp <= F::kBias - 1) {
    if ((T)(a << 1) == 0) return a;
    float_raise(status, float_flag_inexact);
    const int aSign = F::sign(a);
    switch (mode) {
      case float_round_nearest_even:
        // Exactly one half has a zero fraction and goes to zero, its even neighbour; anything
        // above it goes to one.
        if (aExp == F::kBias - 1 && F::frac(a)) return F::pack(aSign, F::kBias, 0);
        break;
      case float_round_down:
        return aSign ? F::pack(1, F::kBias, 0) : 0;
      case float_round_up:
        // A negative value rounded up becomes -0, so the sign survives even though the magnitude
        // vanishes.
        return aSign ? F::pack(1, 0, 0) : F::pack(0, F::kBias, 0);
    }
    return F::pack(aSign, 0, 0);
  }
  const T lastBitMask = (T)1 << (integral - aExp);
  const T roundBitsMask = lastBitMask - 1;
  T z = a;
  if (mode == float_round_nearest_even) {
    // For 2.5 in float32, 0x40200000, the last integer bit is 0x400000 and half of it is 0x200000.
    // The sum 0x40400000 has no round bits left, which marks a tie, and clearing the last bit
    // gives 0x40000000, which is 2.0.
    z += lastBitMask >> 1;
    if ((z & roundBitsMask) == 0) z &= ~lastBitMask;
  } else if (mode != float_round_to_zero) {
    // Adds just under one unit when the mode points away from zero for this sign: positive with
    // round-up or negative with round-down. An exact integer is unaffected, as the addition does
    // not carry out of the masked bits.
    if (F::sign(z) ^ (mode == float_round_up)) z += roundBitsMask;
  }
  z &= ~roundBitsMask;
  if (z != a) float_raise(status, float_flag_inexact);
  return z;
}

template <class F>
int compare(typename F::T a, typename F::T b, bool quiet, float_status_t &status) {
  typedef typename F::T T;
  if (F::is_nan(a) || F::is_nan(b)) {
    // The quiet form spares only quiet NaNs; a signalling one raises invalid in both forms.
    if (!quiet || F::is_snan(a) || F::is_snan(b)) float_raise(status, float_flag_invalid);
    return float_relation_unordered;
  }
  if ((F::exp(a) == 0 && F::frac(a)) || (F::exp(b) == 0 && F::frac(b)))
    float_raise(status, float_flag_denormal);
  // The shift drops the sign, so +0 and -0 are equal although their encodings differ.
  if (a == b || (T)((a | b) << 1) == 0) return float_relation_equal;
  const int aSign = F::sign(a), bSign = F::sign(b);
  if (aSign != bSign) return aSign ? float_relation_less : float_relation_greater;
  // Encodings of the same sign are ordered by magnitude, which runs backwards for negative
  // numbers. -2.0 is 0xC0000000 and -1.0 is 0xBF800000, so a < b is false and the sign turns that
  // into less.
  return (aSign ^ (a < b)) ? float_relation_less : float_relation_greater;
}

// Only infinities report their sign; for the other classes a caller has to read it from the
// encoding.
template <class F>
float_class_t classify(typename F::T a) {
  const int aExp = F::exp(a);
  const typename F::Sig aSig = F::frac(a);
  if (aExp == F::kExpMax) {
    if (aSig) return float_NaN;
    return F::sign(a) ? float_negative_inf : float_positive_inf;
  }
  if (aExp == 0) return aSig ? float_denormal : float_zero;
  return float_normalized;
}

}  // namespace

// ------------------------------------------------------------ float32
float32 float32_add(float32 a, float32 b, float_status_t &status) { return add<f32_t>(a, b, status); }
float32 float32_sub(float32 a, float32 b, float_status_t &status) { return sub<f32_t>(a, b, status); }

float32 float32_mul(float32 a, float32 b, float_status_t &status) {
  float32 z;
  if (mul_special<f32_t>(a, b, &z, status)) return z;
  int16_t aExp = (int16_t)extractFloat32Exp(a), bExp = (int16_t)extractFloat32Exp(b);
  uint32_t aSig = extractFloat32Frac(a), bSig = extractFloat32Frac(b);
  if (aExp == 0) normalizeFloat32Subnormal(aSig, &aExp, &aSig);
  if (bExp == 0) normalizeFloat32Subnormal(bSig, &bExp, &bSig);
  // One less than the exponent of a product that reaches 2; the branch below lowers it for a
  // smaller one. For 1.0 * 1.0 this is 0x7F, the product word is 2^29, and doubling it gives 2^30
  // with exponent 0x7E, which packs as 1.0.
  int zExp = aExp + bExp - 0x7F;
  // The different shifts put the integer bits at 30 and 31, so the high half of the product has
  // its leading one at bit 29 or 30. For a normalised denormal the OR changes nothing.
  aSig = (aSig | 0x00800000) << 7;
  bSig = (bSig | 0x00800000) << 8;
  // The discarded low half is jammed into bit 0, so an inexact product cannot pass for an exact
  // one or for a tie.
  uint32_t zSig = (uint32_t)shift64RightJamming((uint64_t)aSig * bSig, 32);
  if (0 <= (int32_t)(zSig << 1)) {
    zSig <<= 1;
    --zExp;
  }
  return roundAndPackFloat32(extractFloat32Sign(a) ^ extractFloat32Sign(b), (int16_t)zExp, zSig, status);
}

float32 float32_div(float32 a, float32 b, float_status_t &status) {
  float32 z;
  if (div_special<f32_t>(a, b, &z, status)) return z;
  int16_t aExp = (int16_t)extractFloat32Exp(a), bExp = (int16_t)extractFloat32Exp(b);
  uint32_t aSig = extractFloat32Frac(a), bSig = extractFloat32Frac(b);
  if (bExp == 0) normalizeFloat32Subnormal(bSig, &bExp, &bSig);
  if (aExp == 0) normalizeFloat32Subnormal(aSig, &aExp, &aSig);
  int zExp = aExp - bExp + 0x7D;
  aSig = (aSig | 0x00800000) << 7;
  bSig = (bSig | 0x00800000) << 8;
  // Halving the dividend keeps the quotient at or above 2^30 and below 2^31, so it needs no
  // normalising afterwards. For 1.0 / 1.0 the dividend becomes 2^29, the quotient 2^30 and the
  // exponent 0x7E.
  if (bSig <= aSig + aSig) {
    aSig >>= 1;
    ++zExp;
  }
  uint32_t zSig = (uint32_t)(((uint64_t)aSig << 32) / bSig);
  // If any of the low six bits is set, the result is already known to be inexact and no tie. Only
  // when all are clear does the division have to be checked by multiplying back, with a remainder
  // recorded as a sticky bit.
  if ((zSig & 0x3F) == 0) zSig |= ((uint64_t)bSig * zSig != (uint64_t)aSig << 32);
  return roundAndPackFloat32(extractFloat32Sign(a) ^ extractFloat32Sign(b), (int16_t)zExp, zSig, status);
}

float32 float32_sqrt(float32 a, float_status_t &status) {
  float32 z;
  if (sqrt_special<f32_t>(a, &z, status)) return z;
  int16_t aExp = (int16_t)extractFloat32Exp(a);
  uint32_t aSig = extractFloat32Frac(a);
  if (aExp == 0) normalizeFloat32Subnormal(aSig, &aExp, &aSig);
  // Halves the unbiased exponent, less one for the rounding routine. For 4.0, 0x81 gives 0x7F,
  // which packs as 0x80, the exponent of 2.0.
  const int zExp = ((aExp - 0x7F) >> 1) + 0x7E;
  aSig = (aSig | 0x00800000) << 8;
  uint32_t zSig = estimateSqrt32(aExp, aSig) + 2;
  // The estimate carries a small error, which matters only when the low bits are close to an exact
  // value or a tie. Outside that window the estimate is rounded as it stands.
  if ((zSig & 0x7F) <= 5) {
    // Adding 2 wrapped past 2^32, so the root is just below the top of its range and is replaced
    // by the largest significand.
    if (zSig < 2) {
      zSig = 0x7FFFFFFF;
      return roundAndPackFloat32(0, (int16_t)zExp, zSig, status);
    }
    // An odd biased exponent is an even true one, as for 1.0 with 0x7F. Halving the radicand then
    // puts it on the scale at which the root keeps its leading one at bit 31.
    aSig >>= aExp & 1;
    const uint64_t term = (uint64_t)zSig * zSig;
    int64_t rem = (int64_t)(((uint64_t)aSig << 32) - term);
    // Lowering the root by one raises the remainder by (z + 1)^2 - z^2 = 2z + 1, where z is the
    // value after the decrement. The loop stops at the largest root whose square does not exceed
    // the radicand.
    while (rem < 0) {
      --zSig;
      rem += ((uint64_t)zSig << 1) | 1;
    }
    zSig |= (rem != 0);
  }
  // The root was formed one bit too high for the rounding routine; jamming keeps the sticky bit
  // while it moves down to bit 30.
  zSig = shift32RightJamming(zSig, 1);
  return roundAndPackFloat32(0, (int16_t)zExp, zSig, status);
}

float32 float32_round_to_int(float32 a, float_status_t &status) {
  return round_to_int<f32_t>(a, status);
}

// ------------------------------------------------------------ float64
float64 float64_add(float64 a, float64 b, float_status_t &status) { return add<f64_t>(a, b, status); }
float64 float64_sub(float64 a, float64 b, float_status_t &status) { return sub<f64_t>(a, b, status); }

// Follows float32_mul with a 128-bit product: the integer bits go to 62 and 63, and the whole low
// word shrinks to a sticky bit before the result is normalised.
float64 float64_mul(float64 a, float64 b, float_status_t &status) {
  float64 z;
  if (mul_special<f64_t>(a, b, &z, status)) return z;
  int16_t aExp = (int16_t)extractFloat64Exp(a), bExp = (int16_t)extractFloat64Exp(b);
  uint64_t aSig = extractFloat64Frac(a), bSig = extractFloat64Frac(b);
  if (aExp == 0) normalizeFloat64Subnormal(aSig, &aExp, &aSig);
  if (bExp == 0) normalizeFloat64Subnormal(bSig, &bExp, &bSig);
  int zExp = aExp + bExp - 0x3FF;
  aSig = (aSig | 0x0010000000000000ull) << 10;
  bSig = (bSig | 0x0010000000000000ull) << 11;
  uint64_t zSig0, zSig1;
  mul64To128(aSig, bSig, &zSig0, &zSig1);
  zSig0 |= (zSig1 != 0);
  if (0 <= (int64_t)(zSig0 << 1)) {
    zSig0 <<= 1;
    --zExp;
  }
  return roundAndPackFloat64(extractFloat64Sign(a) ^ extractFloat64Sign(b), (int16_t)zExp, zSig0, status);
}

float64 float64_div(float64 a, float64 b, float_status_t &status) {
  float64 z;
  if (div_special<f64_t>(a, b, &z, status)) return z;
  int16_t aExp = (int16_t)extractFloat64Exp(a), bExp = (int16_t)extractFloat64Exp(b);
  uint64_t aSig = extractFloat64Frac(a), bSig = extractFloat64Frac(b);
  if (bExp == 0) normalizeFloat64Subnormal(bSig, &bExp, &bSig);
  if (aExp == 0) normalizeFloat64Subnormal(aSig, &aExp, &aSig);
  int zExp = aExp - bExp + 0x3FD;
  aSig = (aSig | 0x0010000000000000ull) << 10;
  bSig = (bSig | 0x0010000000000000ull) << 11;
  // Has the same purpose as in float32_div: the quotient stays between 2^62 and 2^63, with its
  // integer bit fixed at bit 62.
  if (bSig <= aSig + aSig) {
    aSig >>= 1;
    ++zExp;
  }
  uint64_t zSig = estimateDiv128To64(aSig, 0, bSig);
  // The estimated quotient can be slightly too high but not too low. That can only alter the
  // rounding when the low nine of the ten rounding bits are nearly zero, so the exact remainder is
  // worked out just then.
  if ((zSig & 0x1FF) <= 2) {
    uint64_t term0, term1, rem0, rem1;
    mul64To128(bSig, zSig, &term0, &term1);
    sub128(aSig, 0, term0, term1, &rem0, &rem1);
    while ((int64_t)rem0 < 0) {
      --zSig;
      // Each unit taken off the quotient returns one divisor to the remainder, until the remainder
      // is no longer negative.
      add128(rem0, rem1, 0, bSig, &rem0, &rem1);
    }
    zSig |= (rem1 != 0);
  }
  return roundAndPackFloat64(extractFloat64Sign(a) ^ extractFloat64Sign(b), (int16_t)zExp, zSig, status);
}

float64 float64_sqrt(float64 a, float_status_t &status) {
  float64 z;
  if (sqrt_special<f64_t>(a, &z, status)) return z;
  int16_t aExp = (int16_t)extractFloat64Exp(a);
  uint64_t aSig = extractFloat64Frac(a);
  if (aExp == 0) normalizeFloat64Subnormal(aSig, &aExp, &aSig);
  const int zExp = ((aExp - 0x3FF) >> 1) + 0x3FE;
  aSig |= 0x0010000000000000ull;
  // Starts from a 32-bit root of the top of the significand; the shift by 21 moves the integer bit
  // from bit 52 to bit 31, where the estimate wants it.
  uint64_t zSig = estimateSqrt32(aExp, (uint32_t)(aSig >> 21));
  // Leaves the integer bit at bit 61, or at bit 60 for an odd biased exponent, so that the root
  // has its leading one at bit 62. For 1.0 the radicand is 2^60 with an empty low word, that is
  // 2^124, and the root is 2^62.
  aSig <<= 9 - (aExp & 1);
  // One Newton step: half the estimate plus half of the radicand divided by it, which roughly
  // doubles the number of correct bits.
  zSig = estimateDiv128To64(aSig, 0, zSig << 32) + (zSig << 30);
  if ((zSig & 0x1FF) <= 5) {
    uint64_t doubleZSig = zSig << 1, term0, term1, rem0, rem1;
    mul64To128(zSig, zSig, &term0, &term1);
    sub128(aSig, 0, term0, term1, &rem0, &rem1);
    while ((int64_t)rem0 < 0) {
      --zSig;
      doubleZSig -= 2;
      // Adds back 2z + 1 for the lowered root, as in float32_sqrt, here in two words. doubleZSig
      // follows zSig down in steps of two.
      add128(rem0, rem1, zSig >> 63, doubleZSig | 1, &rem0, &rem1);
    }
    zSig |= ((rem0 | rem1) != 0);
  }
  return roundAndPackFloat64(0, (int16_t)zExp, zSig, status);
}

float64 float64_round_to_int(float64 a, float_status_t &status) {
  return round_to_int<f64_t>(a, status);
}

// ------------------------------------------------------------ integers
float32 int32_to_float32(int32_t a, float_status_t &status) {
  if (a == 0) return 0;
  // The magnitude 2^31 would set bit 31, which normalizeRoundAndPackFloat32 cannot take. It is a
  // power of two, so it is encoded directly with exponent 0x7F + 31 = 0x9E.
  if (a == int32_indefinite) return packFloat32(1, 0x9E, 0);
  const int zSign = a < 0;
  const uint32_t absA = zSign ? 0u - (uint32_t)a : (uint32_t)a;
  // A leading one at bit 30 is worth 2^30, whose biased exponent is 0x9D; the routine takes one
  // less.
  return normalizeRoundAndPackFloat32(zSign, 0x9C, absA, status);
}

float32 int64_to_float32(int64_t a, float_status_t &status) {
  if (a == 0) return 0;
  const int zSign = a < 0;
  uint64_t absA = zSign ? 0 - (uint64_t)a : (uint64_t)a;
  // A magnitude of at most 24 bits fits the significand and is packed without rounding. For 1 the
  // shift is 23 and the exponent 0x95 - 23 = 0x7E, which the integer bit raises to 0x7F.
  int shiftCount = countLeadingZeros64(absA) - 40;
  if (shiftCount >= 0) return packFloat32(zSign, 0x95 - shiftCount, (uint32_t)(absA << shiftCount));
  // Seven more places make room for the rounding bits. A magnitude too wide for bit 30 is shifted
  // down with jamming. The minimum int64 value needs no case of its own, as its magnitude 2^63
  // fits the unsigned word.
  shiftCount += 7;
  if (shiftCount < 0)
    absA = shift64RightJamming(absA, -shiftCount);
  else
    absA <<= shiftCount;
  return roundAndPackFloat32(zSign, (int16_t)(0x9C - shiftCount), (uint32_t)absA, status);
}

// A 32-bit magnitude always fits the 53-bit significand, so the conversion is exact and takes no
// status. The integer bit is moved to bit 52 and adds the missing one to the exponent when packed.
float64 int32_to_float64(int32_t a) {
  if (a == 0) return 0;
  const int zSign = a < 0;
  const uint32_t absA = zSign ? 0u - (uint32_t)a : (uint32_t)a;
  const int shiftCount = countLeadingZeros32(absA) + 21;
  return packFloat64(zSign, 0x432 - shiftCount, (uint64_t)absA << shiftCount);
}

float64 int64_to_float64(int64_t a, float_status_t &status) {
  if (a == 0) return 0;
  // A magnitude of 2^63 lies above the bit 62 that the normalising routine allows, so it is
  // encoded directly.
  if (a == int64_indefinite) return packFloat64(1, 0x43E, 0);
  const int zSign = a < 0;
  const uint64_t absA = zSign ? 0 - (uint64_t)a : (uint64_t)a;
  return normalizeRoundAndPackFloat64(zSign, 0x43C, absA, status);
}

// The significand, moved up by 32 bits, then down by 0xAF - e: the
// magnitude with 7 fraction bits that roundAndPackInt32 takes.
int32_t float32_to_int32(float32 a, float_status_t &status) {
  uint32_t aSig = extractFloat32Frac(a);
  const int aExp = extractFloat32Exp(a);
  int aSign = extractFloat32Sign(a);
  if (aExp == 0xFF && aSig) aSign = 0;
  if (aExp) aSig |= 0x00800000;
  uint64_t aSig64 = (uint64_t)aSig << 32;
  // For 2.5 the exponent is 0x80 and the shift 47, which turns 0xA00000 << 32 into 0x140, or 2.5
  // times 128. From exponent 0xAF upwards nothing is shifted, and the huge magnitude that is left
  // fails the range check; infinities and NaNs end the same way.
  const int shiftCount = 0xAF - aExp;
  if (shiftCount > 0) aSig64 = shift64RightJamming(aSig64, shiftCount);
  return roundAndPackInt32(aSign, aSig64, status);
}

int32_t float32_to_int32_round_to_zero(float32 a, float_status_t &status) {
  uint32_t aSig = extractFloat32Frac(a);
  const int aExp = extractFloat32Exp(a);
  const int aSign = extractFloat32Sign(a);
  const int shiftCount = aExp - 0x9E;
  if (shiftCount >= 0) {
    // Of all values from 2^31 upwards only -2^31 is representable. Its result has the same bits as
    // int32_indefinite, so it shares the return without raising invalid.
    if (a != 0xCF000000u) float_raise(status, float_flag_invalid);
    return int32_indefinite;
  }
  if (aExp <= 0x7E) {
    if (aExp | aSig) float_raise(status, float_flag_inexact);
    return 0;
  }
  aSig = (aSig | 0x00800000) << 8;
  uint32_t z = aSig >> (-shiftCount);
  // The masked count shifts out the integer part and leaves the bits that truncation dropped. For
  // 2.5 the word 0xA0000000 gives 2 after a right shift of 30, and the left shift of 2 leaves
  // 0x80000000, so inexact is raised.
  if ((uint32_t)(aSig << (shiftCount & 31))) float_raise(status, float_flag_inexact);
  if (aSign) z = 0u - z;
  return (int32_t)z;
}

// The significand moved up by 40 bits is split by 0xBE - e into an integer
// and a left-aligned fraction word.
int64_t float32_to_int64(float32 a, float_status_t &status) {
  uint32_t aSig = extractFloat32Frac(a);
  const int aExp = extractFloat32Exp(a);
  const int aSign = extractFloat32Sign(a);
  const int shiftCount = 0xBE - aExp;
  // Covers magnitudes of 2^64 and more, with infinities and NaNs. Values from 2^63 up to there go
  // on, and roundAndPackInt64 accepts only -2^63 among them.
  if (shiftCount < 0) {
    float_raise(status, float_flag_invalid);
    return int64_indefinite;
  }
  if (aExp) aSig |= 0x00800000;
  uint64_t aSig64 = (uint64_t)aSig << 40, aSigExtra;
  shift64ExtraRightJamming(aSig64, 0, shiftCount, &aSig64, &aSigExtra);
  return roundAndPackInt64(aSign, aSig64, aSigExtra, status);
}

// Truncates whatever the rounding mode is. It follows the 32-bit version with the integer bit at
// bit 63, and 0xDF000000 is -2^63, the one value at this size that does not raise invalid.
int64_t float32_to_int64_round_to_zero(float32 a, float_status_t &status) {
  const uint32_t aSig = extractFloat32Frac(a);
  const int aExp = extractFloat32Exp(a);
  const int aSign = extractFloat32Sign(a);
  const int shiftCount = aExp - 0xBE;
  if (shiftCount >= 0) {
    if (a != 0xDF000000u) float_raise(status, float_flag_invalid);
    return int64_indefinite;
  }
  if (aExp <= 0x7E) {
    if (aExp | aSig) float_raise(status, float_flag_inexact);
    return 0;
  }
  const uint64_t aSig64 = (uint64_t)(aSig | 0x00800000) << 40;
  uint64_t z = aSig64 >> (-shiftCount);
  if (aSig64 << (shiftCount & 63)) float_raise(status, float_flag_inexact);
  if (aSign) z = 0 - z;
  return (int64_t)z;
}

int32_t float64_to_int32(float64 a, float_status_t &status) {
  uint64_t aSig = extractFloat64Frac(a);
  const int aExp = extractFloat64Exp(a);
  int aSign = extractFloat64Sign(a);
  if (aExp == 0x7FF && aSig) aSign = 0;
  if (aExp) aSig |= 0x0010000000000000ull;
  // Brings the integer bit of 1.0 from bit 52 to bit 7, a shift of 45. Larger exponents shift
  // less, and from 0x42C on the significand stays as it is and fails the range check.
  const int shiftCount = 0x42C - aExp;
  if (shiftCount > 0) aSig = shift64RightJamming(aSig, shiftCount);
  return roundAndPackInt32(aSign, aSig, status);
}

int32_t float64_to_int32_round_to_zero(float64 a, float_status_t &status) {
  uint64_t aSig = extractFloat64Frac(a);
  const int aExp = extractFloat64Exp(a);
  const int aSign = extractFloat64Sign(a);
  // Magnitudes below 2^32 are let through on purpose: -2147483648.5 has the exponent 0x41E but
  // truncates to a valid result, so the final decision needs the truncated integer.
  if (aExp > 0x41E) {
    float_raise(status, float_flag_invalid);
    return int32_indefinite;
  }
  if (aExp < 0x3FF) {
    if (aExp || aSig) float_raise(status, float_flag_inexact);
    return 0;
  }
  aSig |= 0x0010000000000000ull;
  const int shiftCount = 0x433 - aExp;
  const uint64_t savedASig = aSig;
  aSig >>= shiftCount;
  uint32_t z = (uint32_t)aSig;
  if (aSign) z = 0u - z;
  // Invalid is decided before inexact, so an out-of-range value with a fraction raises invalid
  // alone.
  if ((int)(z >> 31) != aSign && z) {
    float_raise(status, float_flag_invalid);
    return int32_indefinite;
  }
  if ((aSig << shiftCount) != savedASig) float_raise(status, float_flag_inexact);
  return (int32_t)z;
}

int64_t float64_to_int64(float64 a, float_status_t &status) {
  uint64_t aSig = extractFloat64Frac(a), aSigExtra;
  const int aExp = extractFloat64Exp(a);
  const int aSign = extractFloat64Sign(a);
  if (aExp) aSig |= 0x0010000000000000ull;
  const int shiftCount = 0x433 - aExp;
  // From 2^52 upwards there is no fraction. The left shift is at most 11, which puts the integer
  // bit no higher than bit 63.
  if (shiftCount <= 0) {
    if (aExp > 0x43E) {
      float_raise(status, float_flag_invalid);
      return int64_indefinite;
    }
    aSigExtra = 0;
    aSig <<= -shiftCount;
  } else {
    shift64ExtraRightJamming(aSig, 0, shiftCount, &aSig, &aSigExtra);
  }
  return roundAndPackInt64(aSign, aSig, aSigExtra, status);
}

int64_t float64_to_int64_round_to_zero(float64 a, float_status_t &status) {
  uint64_t aSig = extractFloat64Frac(a);
  const int aExp = extractFloat64Exp(a);
  const int aSign = extractFloat64Sign(a);
  const int shiftCount = aExp - 0x433;
  uint64_t z;
  if (shiftCount >= 0) {
    if (aExp >= 0x43E) {
      if (a != 0xC3E0000000000000ull) float_raise(status, float_flag_invalid);
      return int64_indefinite;
    }
    z = (aSig | 0x0010000000000000ull) << shiftCount;
  } else {
    // Exponent 0x3FE, one half up to one, falls through to the general path: the shift of 53 gives
    // zero, and the bits it drops raise inexact.
    if (aExp < 0x3FE) {
      if (aExp | aSig) float_raise(status, float_flag_inexact);
      return 0;
    }
    aSig |= 0x0010000000000000ull;
    z = aSig >> (-shiftCount);
    if (aSig << (shiftCount & 63)) float_raise(status, float_flag_inexact);
  }
  if (aSign) z = 0 - z;
  return (int64_t)z;
}

// ------------------------------------------------------------ widths
float64 float32_to_float64(float32 a, float_status_t &status) {
  uint32_t aSig = extractFloat32Frac(a);
  int16_t aExp = (int16_t)extractFloat32Exp(a);
  const int aSign = extractFloat32Sign(a);
  if (aExp == 0xFF) {
    if (aSig) return commonNaNToFloat64(float32ToCommonNaN(a, status));
    return packFloat64(aSign, 0x7FF, 0);
  }
  if (aExp == 0) {
    if (aSig == 0) return packFloat64(aSign, 0, 0);
    float_raise(status, float_flag_denormal);
    normalizeFloat32Subnormal(aSig, &aExp, &aSig);
    --aExp;  // the integer bit is now in aSig and carries when packed
  }
  // 0x380 is the difference of the two biases. The smallest denormal, 2^-149, is normalised to
  // 2^23 with exponent -22, lowered to -23, and becomes 873 here; the integer bit then carries it
  // to 874, which is 1023 - 149.
  return packFloat64(aSign, aExp + 0x380, (uint64_t)aSig << 29);
}

float32 float64_to_float32(float64 a, float_status_t &status) {
  uint64_t aSig = extractFloat64Frac(a);
  int aExp = extractFloat64Exp(a);
  const int aSign = extractFloat64Sign(a);
  if (aExp == 0x7FF) {
    if (aSig) return commonNaNToFloat32(float64ToCommonNaN(a, status));
    return packFloat32(aSign, 0xFF, 0);
  }
  if (aExp == 0) {
    if (aSig == 0) return packFloat32(aSign, 0, 0);
    float_raise(status, float_flag_denormal);
  }
  uint32_t zSig = (uint32_t)shift64RightJamming(aSig, 22);
  // Set for a float64 denormal too. Such a value is so far below the float32 range that its
  // significand ends as a sticky bit, so the extra integer bit makes no difference.
  zSig |= 0x40000000;
  // Rebias by 0x380 and take off one more for the rounding routine: 1.0 goes from 0x3FF to 0x7E.
  aExp -= 0x381;
  return roundAndPackFloat32(aSign, (int16_t)aExp, zSig, status);
}

// ------------------------------------------------------------ compares
int float32_compare(float32 a, float32 b, float_status_t &status) {
  return compare<f32_t>(a, b, false, status);
}
int float32_compare_quiet(float32 a, float32 b, float_status_t &status) {
  return compare<f32_t>(a, b, true, status);
}
int float64_compare(float64 a, float64 b, float_status_t &status) {
  return compare<f64_t>(a, b, false, status);
}
int float64_compare_quiet(float64 a, float64 b, float_status_t &status) {
  return compare<f64_t>(a, b, true, status);
}

float_class_t float32_class(float32 a) { return classify<f32_t>(a); }
float_class_t float64_class(float64 a) { return classify<f64_t>(a); }

float_class_t floatx80_class(floatx80 a) {
  const int32_t aExp = extractFloatx80Exp(a);
  const uint64_t aSig = extractFloatx80Frac(a);
  // Tested before the integer bit, because a true denormal has that bit clear and would otherwise
  // be classed as a NaN.
  if (aExp == 0) return aSig ? float_denormal : float_zero;
  if (!(aSig >> 63)) return float_NaN;  // unnormal, pseudo-infinity, pseudo-NaN
  if (aExp == 0x7FFF) {
    if (aSig << 1) return float_NaN;
    return extractFloatx80Sign(a) ? float_negative_inf : float_positive_inf;
  }
  return float_normalized;
}

namespace {

int floatx80_compare_common(floatx80 a, floatx80 b, bool quiet, float_status_t &status) {
  const float_class_t aClass = floatx80_class(a), bClass = floatx80_class(b);
  if (aClass == float_NaN || bClass == float_NaN) {
    // Unsupported encodings share the NaN class, but they raise invalid even in the quiet
    // comparison, where a quiet NaN does not.
    if (!quiet || floatx80_is_unsupported(a) || floatx80_is_unsupported(b) ||
        floatx80_is_signaling_nan(a) || floatx80_is_signaling_nan(b))
      float_raise(status, float_flag_invalid);
    return float_relation_unordered;
  }
  if (aClass == float_denormal || bClass == float_denormal) float_raise(status, float_flag_denormal);
  const int aSign = extractFloatx80Sign(a), bSign = extractFloatx80Sign(b);
  // Zeros are settled by class, so their signs play no part: against a zero, the sign of the other
  // operand alone gives the order.
  if (aClass == float_zero) {
    if (bClass == float_zero) return float_relation_equal;
    return bSign ? float_relation_greater : float_relation_less;
  }
  if (bClass == float_zero || aSign != bSign) return aSign ? float_relation_less : float_relation_greater;
  uint64_t aSig = extractFloatx80Frac(a), bSig = extractFloatx80Frac(b);
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b);
  // Normalising makes the fields comparable. A pseudo-denormal with only bit 63 set becomes
  // exponent 1 with the same significand, and so equals the smallest normal, which a comparison of
  // the raw fields would miss.
  if (aClass == float_denormal) normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  if (bClass == float_denormal) normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
  if (aExp == bExp && aSig == bSig) return float_relation_equal;
  const bool aBelow = aExp < bExp || (aExp == bExp && aSig < bSig);
  // For two negative numbers the one with the larger magnitude is the lesser, so the sign inverts
  // the result.
  return (aBelow ^ (aSign != 0)) ? float_relation_less : float_relation_greater;
}

}  // namespace

int floatx80_compare(floatx80 a, floatx80 b, float_status_t &status) {
  return floatx80_compare_common(a, b, false, status);
}
int floatx80_compare_quiet(floatx80 a, floatx80 b, float_status_t &status) {
  return floatx80_compare_common(a, b, true, status);
}

// ------------------------------------------------------------ floatx80
// Every operation rejects unsupported encodings first (before any NaN
// check), takes two-operand NaNs by the larger significand and rounds
// through roundAndPackFloatx80 at the record's precision.
namespace {

const uint64_t kX80Int = 0x8000000000000000ull;

bool x80_reject(floatx80 a, float_status_t &status) {
  if (!floatx80_is_unsupported(a)) return false;
  float_raise(status, float_flag_invalid);
  return true;
}

floatx80 x80_inf(int sign) { return packFloatx80(sign, 0x7FFF, kX80Int); }

// Once denormals are normalised, both significands have their integer bit at bit 63, so there is
// no headroom and a carry has to be recovered after the addition. Bits shifted out of the smaller
// operand are kept in zSig1 for the rounding.
floatx80 addFloatx80Sigs(floatx80 a, floatx80 b, int zSign, float_status_t &status) {
  const int prec = get_float_rounding_precision(status);
  uint64_t aSig = extractFloatx80Frac(a), bSig = extractFloatx80Frac(b), zSig0, zSig1;
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b), zExp;
  if (aExp == 0x7FFF) {
    if ((aSig << 1) || (bExp == 0x7FFF && (bSig << 1))) return propagateFloatx80NaN(a, b, status);
    if (bExp == 0 && bSig) float_raise(status, float_flag_denormal);
    return a;
  }
  if (bExp == 0x7FFF) {
    if (bSig << 1) return propagateFloatx80NaN(a, b, status);
    if (aExp == 0 && aSig) float_raise(status, float_flag_denormal);
    return x80_inf(zSign);
  }
  if (aExp == 0) {
    if (aSig == 0) {
      if (bExp == 0 && bSig) {
        float_raise(status, float_flag_denormal);
        normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
      }
      // Adding zero still has to round, because the precision in the record may be narrower than
      // b. Two zeros keep exponent 0.
      return roundAndPackFloatx80(prec, zSign, bSig ? bExp : 0, bSig, 0, status);
    }
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  }
  if (bExp == 0) {
    if (bSig == 0) return roundAndPackFloatx80(prec, zSign, aExp, aSig, 0, status);
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
  }
  const int32_t expDiff = aExp - bExp;
  zExp = aExp;
  if (expDiff > 0) {
    // Normalised denormals have exponents below 1, so the difference can exceed 0x7FFF. The count
    // is capped there, where only a sticky bit is left anyway.
    shift64ExtraRightJamming(bSig, 0, expDiff > 0x7FFF ? 0x7FFF : expDiff, &bSig, &zSig1);
  } else if (expDiff < 0) {
    shift64ExtraRightJamming(aSig, 0, -expDiff > 0x7FFF ? 0x7FFF : -expDiff, &aSig, &zSig1);
    zExp = bExp;
  } else {
    zSig1 = 0;
  }
  zSig0 = aSig + bSig;
  // With equal exponents both integer bits are set and the sum always carries. Otherwise the
  // larger operand has bit 63 set, so a clear bit 63 proves a wrap. The lost carry is put back as
  // bit 63 after the shift.
  if (expDiff == 0 || (int64_t)zSig0 >= 0) {  // carried out of bit 63
    shift64ExtraRightJamming(zSig0, zSig1, 1, &zSig0, &zSig1);
    zSig0 |= kX80Int;
    ++zExp;
  }
  return roundAndPackFloatx80(prec, zSign, zExp, zSig0, zSig1, status);
}

floatx80 subFloatx80Sigs(floatx80 a, floatx80 b, int zSign, float_status_t &status) {
  const int prec = get_float_rounding_precision(status);
  uint64_t aSig = extractFloatx80Frac(a), bSig = extractFloatx80Frac(b), zSig0, zSig1;
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b), zExp;
  const int down = get_float_rounding_mode(status) == float_round_down;
  if (aExp == 0x7FFF) {
    if (aSig << 1) return propagateFloatx80NaN(a, b, status);
    if (bExp == 0x7FFF) {
      if (bSig << 1) return propagateFloatx80NaN(a, b, status);
      float_raise(status, float_flag_invalid);
      return floatx80_default_nan;
    }
    if (bExp == 0 && bSig) float_raise(status, float_flag_denormal);
    return a;
  }
  if (bExp == 0x7FFF) {
    if (bSig << 1) return propagateFloatx80NaN(a, b, status);
    if (aExp == 0 && aSig) float_raise(status, float_flag_denormal);
    return x80_inf(zSign ^ 1);
  }
  if (aExp == 0) {
    if (aSig == 0) {
      if (bExp == 0) {
        // The sign of an exact zero depends on the mode, as it does for two equal operands further
        // down.
        if (bSig == 0) return packFloatx80(down, 0, 0);
        float_raise(status, float_flag_denormal);
        normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
      }
      // Zero minus b is b with the sign inverted, and it is still rounded to the precision in
      // force.
      return roundAndPackFloatx80(prec, zSign ^ 1, bExp, bSig, 0, status);
    }
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  }
  if (bExp == 0) {
    if (bSig == 0) return roundAndPackFloatx80(prec, zSign, aExp, aSig, 0, status);
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
  }
  const int32_t expDiff = aExp - bExp;
  if (expDiff > 0) {
    // The bits shifted out remain part of a 128-bit operand, since the subtraction must borrow
    // from them; the fraction word that addition uses would not be enough.
    shift128RightJamming(bSig, 0, expDiff > 0x7FFF ? 0x7FFF : expDiff, &bSig, &zSig1);
    sub128(aSig, 0, bSig, zSig1, &zSig0, &zSig1);
    zExp = aExp;
  } else if (expDiff < 0) {
    shift128RightJamming(aSig, 0, -expDiff > 0x7FFF ? 0x7FFF : -expDiff, &aSig, &zSig1);
    sub128(bSig, 0, aSig, zSig1, &zSig0, &zSig1);
    zExp = bExp;
    zSign ^= 1;
  } else {
    zSig1 = 0;
    if (aSig < bSig) {
      zSig0 = bSig - aSig;
      zExp = bExp;
      zSign ^= 1;
    } else if (bSig < aSig) {
      zSig0 = aSig - bSig;
      zExp = aExp;
    } else {
      return packFloatx80(down, 0, 0);
    }
  }
  // Subtraction can clear many leading bits, so the difference is normalised before it is rounded.
  return normalizeRoundAndPackFloatx80(prec, zSign, zExp, zSig0, zSig1, status);
}

}  // namespace

floatx80 floatx80_add(floatx80 a, floatx80 b, float_status_t &status) {
  if (x80_reject(a, status) | x80_reject(b, status)) return floatx80_default_nan;
  const int aSign = extractFloatx80Sign(a);
  return aSign == extractFloatx80Sign(b) ? addFloatx80Sigs(a, b, aSign, status)
                                         : subFloatx80Sigs(a, b, aSign, status);
}

floatx80 floatx80_sub(floatx80 a, floatx80 b, float_status_t &status) {
  if (x80_reject(a, status) | x80_reject(b, status)) return floatx80_default_nan;
  const int aSign = extractFloatx80Sign(a);
  return aSign == extractFloatx80Sign(b) ? subFloatx80Sigs(a, b, aSign, status)
                                         : addFloatx80Sigs(a, b, aSign, status);
}

floatx80 floatx80_mul(floatx80 a, floatx80 b, float_status_t &status) {
  if (x80_reject(a, status) | x80_reject(b, status)) return floatx80_default_nan;
  uint64_t aSig = extractFloatx80Frac(a), bSig = extractFloatx80Frac(b), zSig0, zSig1;
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b);
  const int zSign = extractFloatx80Sign(a) ^ extractFloatx80Sign(b);
  if (aExp == 0x7FFF) {
    if ((aSig << 1) || (bExp == 0x7FFF && (bSig << 1))) return propagateFloatx80NaN(a, b, status);
    if (bExp == 0) {
      if (bSig == 0) {
        float_raise(status, float_flag_invalid);
        return floatx80_default_nan;
      }
      float_raise(status, float_flag_denormal);
    }
    return x80_inf(zSign);
  }
  if (bExp == 0x7FFF) {
    if (bSig << 1) return propagateFloatx80NaN(a, b, status);
    if (aExp == 0) {
      if (aSig == 0) {
        float_raise(status, float_flag_invalid);
        return floatx80_default_nan;
      }
      float_raise(status, float_flag_denormal);
    }
    return x80_inf(zSign);
  }
  if (aExp == 0) {
    if (aSig == 0) {
      if (bExp == 0 && bSig) float_raise(status, float_flag_denormal);
      return packFloatx80(zSign, 0, 0);
    }
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  }
  if (bExp == 0) {
    if (bSig == 0) return packFloatx80(zSign, 0, 0);
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
  }
  // The exponent for a product that fills bit 63. For 1.0 * 1.0 it is 0x4000; the product's high
  // word is 2^62, so the shift below lowers it to 0x3FFF.
  int32_t zExp = aExp + bExp - 0x3FFE;
  mul64To128(aSig, bSig, &zSig0, &zSig1);
  // Positive as a signed number means that bit 63 is clear. The high word is never zero, as two
  // significands of at least 2^63 give a product of at least 2^126.
  if ((int64_t)zSig0 > 0) {
    shortShift128Left(zSig0, zSig1, 1, &zSig0, &zSig1);
    --zExp;
  }
  return roundAndPackFloatx80(get_float_rounding_precision(status), zSign, zExp, zSig0, zSig1, status);
}

floatx80 floatx80_div(floatx80 a, floatx80 b, float_status_t &status) {
  if (x80_reject(a, status) | x80_reject(b, status)) return floatx80_default_nan;
  uint64_t aSig = extractFloatx80Frac(a), bSig = extractFloatx80Frac(b);
  int32_t aExp = extractFloatx80Exp(a), bExp = extractFloatx80Exp(b);
  const int zSign = extractFloatx80Sign(a) ^ extractFloatx80Sign(b);
  if (aExp == 0x7FFF) {
    if (aSig << 1) return propagateFloatx80NaN(a, b, status);
    if (bExp == 0x7FFF) {
      if (bSig << 1) return propagateFloatx80NaN(a, b, status);
      float_raise(status, float_flag_invalid);
      return floatx80_default_nan;
    }
    if (bExp == 0 && bSig) float_raise(status, float_flag_denormal);
    return x80_inf(zSign);
  }
  if (bExp == 0x7FFF) {
    if (bSig << 1) return propagateFloatx80NaN(a, b, status);
    if (aExp == 0 && aSig) float_raise(status, float_flag_denormal);
    return packFloatx80(zSign, 0, 0);
  }
  if (bExp == 0) {
    if (bSig == 0) {
      if ((aExp | aSig) == 0) {
        float_raise(status, float_flag_invalid);
        return floatx80_default_nan;
      }
      float_raise(status, float_flag_divbyzero);
      return x80_inf(zSign);
    }
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(bSig, &bExp, &bSig);
  }
  if (aExp == 0) {
    if (aSig == 0) return packFloatx80(zSign, 0, 0);
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  }
  int32_t zExp = aExp - bExp + 0x3FFE;
  uint64_t rem0, rem1 = 0, rem2, term0, term1, term2;
  // Makes the dividend smaller than the divisor, so that the quotient fits 64 bits with its
  // leading one at bit 63. The bit that halving shifts out is kept in rem1.
  if (bSig <= aSig) {
    shift128Right(aSig, 0, 1, &aSig, &rem1);
    ++zExp;
  }
  uint64_t zSig0 = estimateDiv128To64(aSig, rem1, bSig);
  mul64To128(bSig, zSig0, &term0, &term1);
  sub128(aSig, rem1, term0, term1, &rem0, &rem1);
  // The first quotient word has to be exact before going on, because the second is computed from
  // its remainder.
  while ((int64_t)rem0 < 0) {
    --zSig0;
    add128(rem0, rem1, 0, bSig, &rem0, &rem1);
  }
  uint64_t zSig1 = estimateDiv128To64(rem1, 0, bSig);
  // The shift ignores the half bit, so this finds a second word just above zero or just above one
  // half. Only there can a slightly high estimate change the rounding, and only there is the
  // remainder needed for the sticky bit.
  if ((uint64_t)(zSig1 << 1) <= 8) {
    mul64To128(bSig, zSig1, &term1, &term2);
    sub128(rem1, 0, term1, term2, &rem1, &rem2);
    while ((int64_t)rem1 < 0) {
      --zSig1;
      add128(rem1, rem2, 0, bSig, &rem1, &rem2);
    }
    zSig1 |= ((rem1 | rem2) != 0);
  }
  return roundAndPackFloatx80(get_float_rounding_precision(status), zSign, zExp, zSig0, zSig1, status);
}

floatx80 floatx80_sqrt(floatx80 a, float_status_t &status) {
  if (x80_reject(a, status)) return floatx80_default_nan;
  uint64_t aSig0 = extractFloatx80Frac(a), aSig1, zSig0, zSig1, doubleZSig0;
  uint64_t rem0, rem1, rem2, rem3, term0, term1, term2, term3;
  int32_t aExp = extractFloatx80Exp(a);
  const int aSign = extractFloatx80Sign(a);
  if (aExp == 0x7FFF) {
    if (aSig0 << 1) return propagateFloatx80NaN(a, status);
    if (!aSign) return a;
    float_raise(status, float_flag_invalid);
    return floatx80_default_nan;
  }
  if (aSign) {
    if ((aExp | aSig0) == 0) return a;
    float_raise(status, float_flag_invalid);
    return floatx80_default_nan;
  }
  if (aExp == 0) {
    if (aSig0 == 0) return packFloatx80(0, 0, 0);
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig0, &aExp, &aSig0);
  }
  // Halves the unbiased exponent. There is no extra decrement, because the floatx80 rounding takes
  // the full biased exponent.
  const int32_t zExp = ((aExp - 0x3FFF) >> 1) + 0x3FFF;
  zSig0 = estimateSqrt32(aExp, (uint32_t)(aSig0 >> 32));
  // Scales the radicand so that the root has its leading one at bit 62. For 1.0 the exponent
  // 0x3FFF is odd, the shift is 3, and 2^63 becomes 2^60.
  shift128Right(aSig0, 0, 2 + (aExp & 1), &aSig0, &aSig1);
  zSig0 = estimateDiv128To64(aSig0, aSig1, zSig0 << 32) + (zSig0 << 30);
  doubleZSig0 = zSig0 << 1;
  mul64To128(zSig0, zSig0, &term0, &term1);
  sub128(aSig0, aSig1, term0, term1, &rem0, &rem1);
  while ((int64_t)rem0 < 0) {
    --zSig0;
    doubleZSig0 -= 2;
    add128(rem0, rem1, zSig0 >> 63, doubleZSig0 | 1, &rem0, &rem1);
  }
  // The next 64 bits of the root are about the remainder divided by twice the root found so far.
  zSig1 = estimateDiv128To64(rem1, 0, doubleZSig0);
  if ((zSig1 & 0x3FFFFFFFFFFFFFFFull) <= 5) {
    if (zSig1 == 0) zSig1 = 1;
    mul64To128(doubleZSig0, zSig1, &term1, &term2);
    sub128(rem1, 0, term1, term2, &rem1, &rem2);
    // Squaring the whole root also produces the square of zSig1. The cross term was subtracted
    // just above, and this takes off the rest to complete the remainder.
    mul64To128(zSig1, zSig1, &term2, &term3);
    sub192(rem1, rem2, 0, 0, term2, term3, &rem1, &rem2, &rem3);
    while ((int64_t)rem1 < 0) {
      --zSig1;
      // Builds 2z + 1 for the two-word root, lowered by one, and adds it back, as the one-word
      // loop above does.
      shortShift128Left(0, zSig1, 1, &term2, &term3);
      term3 |= 1;
      term2 |= doubleZSig0;
      add192(rem1, rem2, rem3, 0, term2, term3, &rem1, &rem2, &rem3);
    }
    zSig1 |= ((rem1 | rem2 | rem3) != 0);
  }
  // The root has its leading one at bit 62 and is doubled as a whole to reach bit 63. doubleZSig0
  // already holds the doubled high word, whose low bit is free for the one shifted out of zSig1.
  shortShift128Left(0, zSig1, 1, &zSig0, &zSig1);
  zSig0 |= doubleZSig0;
  return roundAndPackFloatx80(get_float_rounding_precision(status), 0, zExp, zSig0, zSig1, status);
}

floatx80 floatx80_round_to_int(floatx80 a, float_status_t &status) {
  if (x80_reject(a, status)) return floatx80_default_nan;
  const int32_t aExp = extractFloatx80Exp(a);
  const uint64_t aSig = extractFloatx80Frac(a);
  const int aSign = extractFloatx80Sign(a);
  const int mode = get_float_rounding_mode(status);
  // From 2^63 on, exponent 0x3FFF + 63, the significand has no fraction bits, so the value is
  // returned as it is; infinities leave here too.
  if (aExp >= 0x403E) {
    if (aExp == 0x7FFF && (aSig << 1)) return propagateFloatx80NaN(a, status);
    return a;
  }
  const floatx80 one = packFloatx80(aSign, 0x3FFF, kX80Int);
  if (aExp < 0x3FFF) {
    // A pseudo-denormal with only the integer bit is a denormal like any
    // other, not a zero: only a zero fraction is returned as it is.
    if (aExp == 0 && aSig == 0) return a;
    float_raise(status, float_flag_inexact);
    if (aExp == 0) float_raise(status, float_flag_denormal);
    switch (mode) {
      case float_round_nearest_even:
        // The shift drops the integer bit, so this asks for more than one half. Exactly one half
        // goes to zero.
        if (aExp == 0x3FFE && (aSig << 1)) {
          set_float_rounding_up(status);
          return one;
        }
        break;
      case float_round_down:
        if (aSign) {
          set_float_rounding_up(status);
          return one;
        }
        return packFloatx80(0, 0, 0);
      case float_round_up:
        if (!aSign) {
          set_float_rounding_up(status);
          return one;
        }
        return packFloatx80(1, 0, 0);
    }
    return packFloatx80(aSign, 0, 0);
  }
  const uint64_t lastBitMask = (uint64_t)1 << (0x403E - aExp), roundBitsMask = lastBitMask - 1;
  floatx80 z = a;
  bool wrapped = false;
  if (mode == float_round_nearest_even) {
    z.fraction += lastBitMask >> 1;
    // The integer bit is stored, so a carry out of bit 63 is lost and does not run into the
    // exponent as in the narrower formats. A sum smaller than the original reveals it.
    wrapped = z.fraction < a.fraction;
    if ((z.fraction & roundBitsMask) == 0) z.fraction &= ~lastBitMask;
  } else if (mode != float_round_to_zero) {
    if (aSign ^ (mode == float_round_up)) z.fraction += roundBitsMask;
    wrapped = z.fraction < a.fraction;
  }
  z.fraction &= ~roundBitsMask;
  // Rounding reached the next power of two. For 1.5 in nearest-even, 0xC000000000000000 plus
  // 0x4000000000000000 wraps to zero, and the result is one with the next exponent, 2.0.
  if (wrapped || z.fraction == 0) {
    ++z.exp;
    z.fraction = kX80Int;
  }
  if (z.fraction != a.fraction || z.exp != a.exp) {
    float_raise(status, float_flag_inexact);
    // After a carry the fraction is smaller than before although the magnitude grew, so the
    // exponent has to be compared as well.
    if (z.exp != a.exp || z.fraction > a.fraction) set_float_rounding_up(status);
  }
  return z;
}

// Exact for every input. The full biased exponent is passed, because the stored integer bit does
// not carry into it: 1 is shifted by 63 and gets 0x403E - 63 = 0x3FFF.
floatx80 int32_to_floatx80(int32_t a) {
  if (a == 0) return packFloatx80(0, 0, 0);
  const int zSign = a < 0;
  const uint64_t absA = zSign ? 0u - (uint32_t)a : (uint32_t)a;
  const int shiftCount = countLeadingZeros32((uint32_t)absA) + 32;
  return packFloatx80(zSign, 0x403E - shiftCount, absA << shiftCount);
}

floatx80 int64_to_floatx80(int64_t a) {
  if (a == 0) return packFloatx80(0, 0, 0);
  const int zSign = a < 0;
  const uint64_t absA = zSign ? 0 - (uint64_t)a : (uint64_t)a;
  const int shiftCount = countLeadingZeros64(absA);
  return packFloatx80(zSign, 0x403E - shiftCount, absA << shiftCount);
}

floatx80 float32_to_floatx80(float32 a, float_status_t &status) {
  uint32_t aSig = extractFloat32Frac(a);
  int16_t aExp = (int16_t)extractFloat32Exp(a);
  const int aSign = extractFloat32Sign(a);
  if (aExp == 0xFF) {
    if (aSig) return commonNaNToFloatx80(float32ToCommonNaN(a, status));
    return x80_inf(aSign);
  }
  if (aExp == 0) {
    if (aSig == 0) return packFloatx80(aSign, 0, 0);
    float_raise(status, float_flag_denormal);
    normalizeFloat32Subnormal(aSig, &aExp, &aSig);
  }
  // 0x3F80 is the difference of the biases, and the shift moves bit 23 to bit 63. A normalised
  // denormal needs no decrement as in float32_to_float64, since the integer bit is a stored bit of
  // its own here.
  return packFloatx80(aSign, aExp + 0x3F80, (uint64_t)(aSig | 0x00800000) << 40);
}

floatx80 float64_to_floatx80(float64 a, float_status_t &status) {
  uint64_t aSig = extractFloat64Frac(a);
  int16_t aExp = (int16_t)extractFloat64Exp(a);
  const int aSign = extractFloat64Sign(a);
  if (aExp == 0x7FF) {
    if (aSig) return commonNaNToFloatx80(float64ToCommonNaN(a, status));
    return x80_inf(aSign);
  }
  if (aExp == 0) {
    if (aSig == 0) return packFloatx80(aSign, 0, 0);
    float_raise(status, float_flag_denormal);
    normalizeFloat64Subnormal(aSig, &aExp, &aSig);
  }
  return packFloatx80(aSign, aExp + 0x3C00, (aSig | 0x0010000000000000ull) << 11);
}

int32_t floatx80_to_int32(floatx80 a, float_status_t &status) {
  if (x80_reject(a, status)) return int32_indefinite;
  uint64_t aSig = extractFloatx80Frac(a);
  const int32_t aExp = extractFloatx80Exp(a);
  int aSign = extractFloatx80Sign(a);
  if (aExp == 0x7FFF && (aSig << 1)) aSign = 0;
  int shiftCount = 0x4037 - aExp;
  // Even a huge value is shifted by one, which leaves room for the rounding increment without
  // wrapping the 64-bit word. What is left is at least 2^62 and fails the range check.
  if (shiftCount <= 0) shiftCount = 1;
  aSig = shift64RightJamming(aSig, shiftCount);
  return roundAndPackInt32(aSign, aSig, status);
}

int64_t floatx80_to_int64(floatx80 a, float_status_t &status) {
  if (x80_reject(a, status)) return int64_indefinite;
  uint64_t aSig = extractFloatx80Frac(a), aSigExtra;
  const int32_t aExp = extractFloatx80Exp(a);
  const int aSign = extractFloatx80Sign(a);
  // A denormal is far below one half, so any nonzero significand is reduced to a fraction word of
  // 1. That is enough to raise inexact and to let a directed mode move to the next integer.
  if (aExp == 0) return roundAndPackInt64(aSign, 0, aSig != 0, status);
  const int shiftCount = 0x403E - aExp;
  if (shiftCount < 0) {
    float_raise(status, float_flag_invalid);
    return int64_indefinite;
  }
  if (shiftCount == 0)
    aSigExtra = 0;
  else
    shift64ExtraRightJamming(aSig, 0, shiftCount, &aSig, &aSigExtra);
  return roundAndPackInt64(aSign, aSig, aSigExtra, status);
}

int32_t floatx80_to_int32_round_to_zero(floatx80 a, float_status_t &status) {
  uint64_t aSig = extractFloatx80Frac(a);
  const int32_t aExp = extractFloatx80Exp(a);
  const int aSign = extractFloatx80Sign(a);
  if (aExp == 0) {
    if (aSig) float_raise(status, float_flag_inexact);
    return 0;
  }
  // A clear integer bit with a nonzero exponent is an unsupported encoding. It falls through to
  // the invalid exit, so no separate rejection is needed. Magnitudes below 2^32 are examined
  // further because -2^31 with a fraction still truncates into range.
  if ((aSig >> 63) && aExp <= 0x401E) {
    if (aExp <= 0x3FFE) {
      float_raise(status, float_flag_inexact);
      return 0;
    }
    const int shiftCount = 0x403E - aExp;
    const uint64_t savedASig = aSig;
    aSig >>= shiftCount;
    uint32_t z = (uint32_t)aSig;
    if (aSign) z = 0u - z;
    if ((int)(z >> 31) != aSign && z) {
      float_raise(status, float_flag_invalid);
      return int32_indefinite;
    }
    if ((aSig << shiftCount) != savedASig) float_raise(status, float_flag_inexact);
    return (int32_t)z;
  }
  float_raise(status, float_flag_invalid);
  return int32_indefinite;
}

int64_t floatx80_to_int64_round_to_zero(floatx80 a, float_status_t &status) {
  const uint64_t aSig = extractFloatx80Frac(a);
  const int32_t aExp = extractFloatx80Exp(a);
  const int aSign = extractFloatx80Sign(a);
  if (aExp == 0) {
    if (aSig) float_raise(status, float_flag_inexact);
    return 0;
  }
  if ((aSig >> 63) && aExp < 0x403E) {
    if (aExp <= 0x3FFE) {
      float_raise(status, float_flag_inexact);
      return 0;
    }
    const int shiftCount = 0x403E - aExp;
    uint64_t z = aSig >> shiftCount;
    // The negated count keeps exactly the bits that the right shift dropped.
    if (aSig << ((-shiftCount) & 63)) float_raise(status, float_flag_inexact);
    if (aSign) z = 0 - z;
    return (int64_t)z;
  }
  if (a.exp == 0xC03E && aSig == kX80Int) return int64_indefinite;  // exactly -2^63
  float_raise(status, float_flag_invalid);
  return int64_indefinite;
}

namespace {

// Out of the int16 range the flags become invalid alone.
int16_t x80_to_int16(int32_t v, float_status_t &status) {
  if (v > 32767 || v < -32768) {
    // An assignment, not a raise: for 40000.5 the 32-bit conversion succeeds and raises inexact,
    // which must not stay beside invalid. Flags that were in the word before the conversion go
    // too.
    status.float_exception_flags = float_flag_invalid;
    return int16_indefinite;
  }
  return (int16_t)v;
}

}  // namespace

int16_t floatx80_to_int16(floatx80 a, float_status_t &status) {
  if (x80_reject(a, status)) return int16_indefinite;
  return x80_to_int16(floatx80_to_int32(a, status), status);
}

int16_t floatx80_to_int16_round_to_zero(floatx80 a, float_status_t &status) {
  if (x80_reject(a, status)) return int16_indefinite;
  return x80_to_int16(floatx80_to_int32_round_to_zero(a, status), status);
}

// A floatx80 denormal raises no denormal flag here: it underflows in the
// narrower rounding.
float32 floatx80_to_float32(floatx80 a, float_status_t &status) {
  if (x80_reject(a, status)) return float32_default_nan;
  uint64_t aSig = extractFloatx80Frac(a);
  int32_t aExp = extractFloatx80Exp(a);
  const int aSign = extractFloatx80Sign(a);
  if (aExp == 0x7FFF) {
    if (aSig << 1) return commonNaNToFloat32(floatx80ToCommonNaN(a, status));
    return packFloat32(aSign, 0xFF, 0);
  }
  // Moves the integer bit from bit 63 to bit 30, the float32 rounding position, with the lost bits
  // jammed.
  aSig = shift64RightJamming(aSig, 33);
  // A true zero keeps exponent 0. Rebiased, it would take the denormal path and count as tiny,
  // which signals underflow when that is unmasked.
  if (aExp || aSig) aExp -= 0x3F81;
  return roundAndPackFloat32(aSign, (int16_t)aExp, (uint32_t)aSig, status);
}

float64 floatx80_to_float64(floatx80 a, float_status_t &status) {
  if (x80_reject(a, status)) return float64_default_nan;
  uint64_t aSig = extractFloatx80Frac(a);
  int32_t aExp = extractFloatx80Exp(a);
  const int aSign = extractFloatx80Sign(a);
  if (aExp == 0x7FFF) {
    if (aSig << 1) return commonNaNToFloat64(floatx80ToCommonNaN(a, status));
    return packFloat64(aSign, 0x7FF, 0);
  }
  const uint64_t zSig = shift64RightJamming(aSig, 1);
  if (aExp || aSig) aExp -= 0x3C01;
  return roundAndPackFloat64(aSign, (int16_t)aExp, zSig, status);
}

float128 floatx80_to_float128(floatx80 a, float_status_t &status) {
  const uint64_t aSig = extractFloatx80Frac(a);
  if (extractFloatx80Exp(a) == 0x7FFF && (aSig << 1))
    return commonNaNToFloat128(floatx80ToCommonNaN(a, status));
  uint64_t zSig0, zSig1;
  // Both formats have the same exponent width and bias, so the sign and exponent word is used
  // unchanged. The integer bit is dropped, as float128 does not store it, and the other 63 bits
  // fit the 112-bit fraction exactly.
  shift128Right(aSig << 1, 0, 16, &zSig0, &zSig1);
  return packFloat128((uint64_t)a.exp << 48 | zSig0, zSig1);
}

floatx80 float128_to_floatx80(float128 a, float_status_t &status) {
  uint64_t aSig1 = extractFloat128Frac1(a), aSig0 = extractFloat128Frac0(a);
  int32_t aExp = extractFloat128Exp(a);
  const int aSign = extractFloat128Sign(a);
  if (aExp == 0x7FFF) {
    if (aSig0 | aSig1) return commonNaNToFloatx80(float128ToCommonNaN(a, status));
    return x80_inf(aSign);
  }
  if (aExp == 0) {
    if ((aSig0 | aSig1) == 0) return packFloatx80(aSign, 0, 0);
    float_raise(status, float_flag_denormal);
    normalizeFloat128Subnormal(aSig0, aSig1, &aExp, &aSig0, &aSig1);
  } else {
    aSig0 |= 0x0001000000000000ull;
  }
  shortShift128Left(aSig0, aSig1, 15, &aSig0, &aSig1);
  // Rounds at precision 80 whatever the record says, so the full 64-bit significand is always
  // kept.
  return roundAndPackFloatx80(80, aSign, aExp, aSig0, aSig1, status);
}

// ------------------------------------------------------------ float128
// Only the transcendental kernels compute in float128. Rounding is always
// nearest-even (roundAndPackFloat128).
namespace {

const uint64_t kF128Hidden = 0x0001000000000000ull;

float128 f128_inf(int sign) { return packFloat128(sign, 0x7FFF, 0, 0); }
float128 f128_zero(int sign) { return packFloat128(sign, 0, 0, 0); }

// Follows the narrow sums with a two-word significand whose integer bit is at bit 48 of the high
// word; the bits shifted out of the smaller operand form zSig2. Denormal operands raise no flag
// here.
float128 addFloat128Sigs(float128 a, float128 b, int zSign, float_status_t &status) {
  uint64_t aSig1 = extractFloat128Frac1(a), aSig0 = extractFloat128Frac0(a);
  uint64_t bSig1 = extractFloat128Frac1(b), bSig0 = extractFloat128Frac0(b);
  int32_t aExp = extractFloat128Exp(a), bExp = extractFloat128Exp(b), zExp;
  uint64_t zSig0, zSig1, zSig2;
  int32_t expDiff = aExp - bExp;
  if (expDiff > 0) {
    if (aExp == 0x7FFF) return (aSig0 | aSig1) ? propagateFloat128NaN(a, b, status) : a;
    if (bExp == 0)
      --expDiff;
    else
      bSig0 |= kF128Hidden;
    shift128ExtraRightJamming(bSig0, bSig1, 0, expDiff, &bSig0, &bSig1, &zSig2);
    zExp = aExp;
  } else if (expDiff < 0) {
    if (bExp == 0x7FFF) return (bSig0 | bSig1) ? propagateFloat128NaN(a, b, status) : f128_inf(zSign);
    if (aExp == 0)
      ++expDiff;
    else
      aSig0 |= kF128Hidden;
    shift128ExtraRightJamming(aSig0, aSig1, 0, -expDiff, &aSig0, &aSig1, &zSig2);
    zExp = bExp;
  } else {
    if (aExp == 0x7FFF) return (aSig0 | aSig1 | bSig0 | bSig1) ? propagateFloat128NaN(a, b, status) : a;
    add128(aSig0, aSig1, bSig0, bSig1, &zSig0, &zSig1);
    // Two denormals: the sum is exact (a carry makes it normal).
    if (aExp == 0) return packFloat128(zSign, 0, zSig0, zSig1);
    zSig2 = 0;
    // Both hidden bits together make bit 49. The shift by one brings the sum back to bit 48 and
    // passes the bit it drops to zSig2.
    zSig0 |= 2 * kF128Hidden;
    zExp = aExp;
    shift128ExtraRightJamming(zSig0, zSig1, zSig2, 1, &zSig0, &zSig1, &zSig2);
    return roundAndPackFloat128(zSign, zExp, zSig0, zSig1, zSig2, status);
  }
  // As in add_sigs, this is the hidden bit of the larger operand; when that is b, the position is
  // empty in the shifted or denormal aSig.
  aSig0 |= kF128Hidden;
  add128(aSig0, aSig1, bSig0, bSig1, &zSig0, &zSig1);
  --zExp;
  if (zSig0 >= 2 * kF128Hidden) {
    ++zExp;
    shift128ExtraRightJamming(zSig0, zSig1, zSig2, 1, &zSig0, &zSig1, &zSig2);
  }
  return roundAndPackFloat128(zSign, zExp, zSig0, zSig1, zSig2, status);
}

float128 subFloat128Sigs(float128 a, float128 b, int zSign, float_status_t &status) {
  uint64_t aSig1 = extractFloat128Frac1(a), aSig0 = extractFloat128Frac0(a);
  uint64_t bSig1 = extractFloat128Frac1(b), bSig0 = extractFloat128Frac0(b);
  int32_t aExp = extractFloat128Exp(a), bExp = extractFloat128Exp(b), zExp;
  uint64_t zSig0, zSig1;
  int32_t expDiff = aExp - bExp;
  // Fourteen spare low bits take what alignment shifts out, so the jamming does not disturb the
  // fraction bits. The hidden bit moves to bit 62 with them.
  shortShift128Left(aSig0, aSig1, 14, &aSig0, &aSig1);
  shortShift128Left(bSig0, bSig1, 14, &bSig0, &bSig1);
  const uint64_t hidden = kF128Hidden << 14;
  bool a_bigger;
  if (expDiff > 0) {
    if (aExp == 0x7FFF) return (aSig0 | aSig1) ? propagateFloat128NaN(a, b, status) : a;
    if (bExp == 0)
      --expDiff;
    else
      bSig0 |= hidden;
    shift128RightJamming(bSig0, bSig1, expDiff, &bSig0, &bSig1);
    aSig0 |= hidden;
    a_bigger = true;
  } else if (expDiff < 0) {
    if (bExp == 0x7FFF) return (bSig0 | bSig1) ? propagateFloat128NaN(a, b, status) : f128_inf(zSign ^ 1);
    if (aExp == 0)
      ++expDiff;
    else
      aSig0 |= hidden;
    shift128RightJamming(aSig0, aSig1, -expDiff, &aSig0, &aSig1);
    bSig0 |= hidden;
    a_bigger = false;
  } else {
    if (aExp == 0x7FFF) {
      if (aSig0 | aSig1 | bSig0 | bSig1) return propagateFloat128NaN(a, b, status);
      float_raise(status, float_flag_invalid);
      return float128_default_nan;
    }
    if (aExp == 0) aExp = bExp = 1;
    if (eq128(aSig0, aSig1, bSig0, bSig1)) return f128_zero(0);  // x - x is +0 in every mode
    a_bigger = lt128(bSig0, bSig1, aSig0, aSig1);
  }
  if (a_bigger) {
    sub128(aSig0, aSig1, bSig0, bSig1, &zSig0, &zSig1);
    zExp = aExp;
  } else {
    sub128(bSig0, bSig1, aSig0, aSig1, &zSig0, &zSig1);
    zExp = bExp;
    zSign ^= 1;
  }
  // One off for the rounding convention and fourteen for the extra scaling. A leading one still at
  // bit 62 is then shifted right by 14 while normalising, which adds the fourteen back.
  return normalizeRoundAndPackFloat128(zSign, zExp - 1 - 14, zSig0, zSig1, status);
}

}  // namespace

float128 float128_add(float128 a, float128 b, float_status_t &status) {
  const int aSign = extractFloat128Sign(a), bSign = extractFloat128Sign(b);
  return aSign == bSign ? addFloat128Sigs(a, b, aSign, status) : subFloat128Sigs(a, b, aSign, status);
}

float128 float128_sub(float128 a, float128 b, float_status_t &status) {
  const int aSign = extractFloat128Sign(a), bSign = extractFloat128Sign(b);
  return aSign == bSign ? subFloat128Sigs(a, b, aSign, status) : addFloat128Sigs(a, b, aSign, status);
}

float128 float128_mul(float128 a, float128 b, float_status_t &status) {
  uint64_t aSig1 = extractFloat128Frac1(a), aSig0 = extractFloat128Frac0(a);
  uint64_t bSig1 = extractFloat128Frac1(b), bSig0 = extractFloat128Frac0(b);
  int32_t aExp = extractFloat128Exp(a), bExp = extractFloat128Exp(b);
  const int zSign = extractFloat128Sign(a) ^ extractFloat128Sign(b);
  if (aExp == 0x7FFF) {
    if ((aSig0 | aSig1) || (bExp == 0x7FFF && (bSig0 | bSig1))) return propagateFloat128NaN(a, b, status);
    if ((bExp | bSig0 | bSig1) == 0) {
      float_raise(status, float_flag_invalid);
      return float128_default_nan;
    }
    if (bExp == 0) float_raise(status, float_flag_denormal);
    return f128_inf(zSign);
  }
  if (bExp == 0x7FFF) {
    if (bSig0 | bSig1) return propagateFloat128NaN(a, b, status);
    if ((aExp | aSig0 | aSig1) == 0) {
      float_raise(status, float_flag_invalid);
      return float128_default_nan;
    }
    if (aExp == 0) float_raise(status, float_flag_denormal);
    return f128_inf(zSign);
  }
  if (aExp == 0) {
    if ((aSig0 | aSig1) == 0) {
      if (bExp == 0 && (bSig0 | bSig1)) float_raise(status, float_flag_denormal);
      return f128_zero(zSign);
    }
    float_raise(status, float_flag_denormal);
    normalizeFloat128Subnormal(aSig0, aSig1, &aExp, &aSig0, &aSig1);
  }
  if (bExp == 0) {
    if ((bSig0 | bSig1) == 0) return f128_zero(zSign);
    float_raise(status, float_flag_denormal);
    normalizeFloat128Subnormal(bSig0, bSig1, &bExp, &bSig0, &bSig1);
  }
  int32_t zExp = aExp + bExp - 0x4000;
  aSig0 |= kF128Hidden;
  // The shift by 16 pushes b's hidden bit out of the word and leaves only its fraction, aligned to
  // 128 bits. The product is thus a times the fraction, and adding a afterwards accounts for the
  // hidden bit.
  shortShift128Left(bSig0 | kF128Hidden, bSig1, 16, &bSig0, &bSig1);
  // The 256-bit product of the two significands, its low half jammed.
  const unsigned __int128 lo_lo = (unsigned __int128)aSig1 * bSig1, lo_hi = (unsigned __int128)aSig1 * bSig0,
                          hi_lo = (unsigned __int128)aSig0 * bSig1, hi_hi = (unsigned __int128)aSig0 * bSig0;
  // Three 64-bit parts are added in a 128-bit variable, so their carry is kept and goes into the
  // top half.
  unsigned __int128 mid = (lo_lo >> 64) + (uint64_t)lo_hi + (uint64_t)hi_lo;
  const uint64_t z3 = (uint64_t)lo_lo;
  const uint64_t z2 = (uint64_t)mid;
  unsigned __int128 top = hi_hi + (lo_hi >> 64) + (hi_lo >> 64) + (mid >> 64);
  uint64_t zSig0 = (uint64_t)(top >> 64), zSig1 = (uint64_t)top, zSig2 = z2;
  add128(zSig0, zSig1, aSig0, aSig1, &zSig0, &zSig1);
  zSig2 |= (z3 != 0);
  // The product reached 2, so it moves down to bit 48. For 1.0 * 1.0 it does not, and the exponent
  // 0x3FFE packs as 0x3FFF.
  if (zSig0 >= 2 * kF128Hidden) {
    shift128ExtraRightJamming(zSig0, zSig1, zSig2, 1, &zSig0, &zSig1, &zSig2);
    ++zExp;
  }
  return roundAndPackFloat128(zSign, zExp, zSig0, zSig1, zSig2, status);
}

float128 float128_div(float128 a, float128 b, float_status_t &status) {
  uint64_t aSig1 = extractFloat128Frac1(a), aSig0 = extractFloat128Frac0(a);
  uint64_t bSig1 = extractFloat128Frac1(b), bSig0 = extractFloat128Frac0(b);
  int32_t aExp = extractFloat128Exp(a), bExp = extractFloat128Exp(b);
  const int zSign = extractFloat128Sign(a) ^ extractFloat128Sign(b);
  if (aExp == 0x7FFF) {
    if (aSig0 | aSig1) return propagateFloat128NaN(a, b, status);
    if (bExp == 0x7FFF) {
      if (bSig0 | bSig1) return propagateFloat128NaN(a, b, status);
      float_raise(status, float_flag_invalid);
      return float128_default_nan;
    }
    if (bExp == 0 && (bSig0 | bSig1)) float_raise(status, float_flag_denormal);
    return f128_inf(zSign);
  }
  if (bExp == 0x7FFF) {
    if (bSig0 | bSig1) return propagateFloat128NaN(a, b, status);
    if (aExp == 0 && (aSig0 | aSig1)) float_raise(status, float_flag_denormal);
    return f128_zero(zSign);
  }
  if (bExp == 0) {
    if ((bSig0 | bSig1) == 0) {
      if ((aExp | aSig0 | aSig1) == 0) {
        float_raise(status, float_flag_invalid);
        return float128_default_nan;
      }
      float_raise(status, float_flag_divbyzero);
      return f128_inf(zSign);
    }
    float_raise(status, float_flag_denormal);
    normalizeFloat128Subnormal(bSig0, bSig1, &bExp, &bSig0, &bSig1);
  }
  if (aExp == 0) {
    if ((aSig0 | aSig1) == 0) return f128_zero(zSign);
    float_raise(status, float_flag_denormal);
    normalizeFloat128Subnormal(aSig0, aSig1, &aExp, &aSig0, &aSig1);
  }
  int32_t zExp = aExp - bExp + 0x3FFD;
  shortShift128Left(aSig0 | kF128Hidden, aSig1, 15, &aSig0, &aSig1);
  shortShift128Left(bSig0 | kF128Hidden, bSig1, 15, &bSig0, &bSig1);
  // A dividend below the divisor keeps the quotient within two words, with the leading one at bit
  // 63 of the first.
  if (le128(bSig0, bSig1, aSig0, aSig1)) {
    shift128Right(aSig0, aSig1, 1, &aSig0, &aSig1);
    ++zExp;
  }
  // Only the high word of the divisor enters the estimate, so it can come out too large. The
  // 192-bit remainder against the full divisor corrects it before the second word is derived.
  uint64_t zSig0 = estimateDiv128To64(aSig0, aSig1, bSig0);
  uint64_t term0, term1, term2, term3, rem0, rem1, rem2, rem3;
  mul128By64To192(bSig0, bSig1, zSig0, &term0, &term1, &term2);
  sub192(aSig0, aSig1, 0, term0, term1, term2, &rem0, &rem1, &rem2);
  while ((int64_t)rem0 < 0) {
    --zSig0;
    add192(rem0, rem1, rem2, 0, bSig0, bSig1, &rem0, &rem1, &rem2);
  }
  uint64_t zSig1 = estimateDiv128To64(rem1, rem2, bSig0);
  // The final shift discards 15 bits, of which the top one is the half bit. When the other 14 are
  // nearly zero, the estimate cannot tell a tie or an exact result from its neighbours, so the
  // true remainder settles it.
  if ((zSig1 & 0x3FFF) <= 4) {
    mul128By64To192(bSig0, bSig1, zSig1, &term1, &term2, &term3);
    sub192(rem1, rem2, 0, term1, term2, term3, &rem1, &rem2, &rem3);
    while ((int64_t)rem1 < 0) {
      --zSig1;
      add192(rem1, rem2, rem3, 0, bSig0, bSig1, &rem1, &rem2, &rem3);
    }
    zSig1 |= ((rem1 | rem2 | rem3) != 0);
  }
  uint64_t zSig2;
  shift128ExtraRightJamming(zSig0, zSig1, 0, 15, &zSig0, &zSig1, &zSig2);
  return roundAndPackFloat128(zSign, zExp, zSig0, zSig1, zSig2, status);
}

float128 int64_to_float128(int64_t a) {
  if (a == 0) return f128_zero(0);
  const int zSign = a < 0;
  const uint64_t absA = zSign ? (uint64_t)0 - (uint64_t)a : (uint64_t)a;
  // The count that brings the leading one to bit 112 of the two-word value, which is bit 48 of the
  // high word. For 1 it is 112, and 0x406E - 112 = 0x3FFE becomes 0x3FFF with the integer bit.
  int shiftCount = countLeadingZeros64(absA) + 49;
  const int32_t zExp = 0x406E - shiftCount;
  uint64_t zSig0, zSig1;
  // The short shift works below 64 places, so a longer move is done by putting the value straight
  // into the high word.
  if (shiftCount >= 64) {
    zSig1 = 0;
    zSig0 = absA;
    shiftCount -= 64;
  } else {
    zSig1 = absA;
    zSig0 = 0;
  }
  shortShift128Left(zSig0, zSig1, shiftCount, &zSig0, &zSig1);
  return packFloat128(zSign, zExp, zSig0, zSig1);
}

// The kernels' final multiply: the top 128 bits of the product, no sticky
// bit below them.
floatx80 floatx80_mul(floatx80 a, float128 b, float_status_t &status) {
  if (floatx80_is_unsupported(a)) {
    float_raise(status, float_flag_invalid);
    return floatx80_default_nan;
  }
  uint64_t aSig = extractFloatx80Frac(a);
  int32_t aExp = extractFloatx80Exp(a);
  uint64_t bSig1 = extractFloat128Frac1(b), bSig0 = extractFloat128Frac0(b);
  int32_t bExp = extractFloat128Exp(b);
  const int zSign = extractFloatx80Sign(a) ^ extractFloat128Sign(b);
  if ((aExp == 0x7FFF && (aSig << 1)) || (bExp == 0x7FFF && (bSig0 | bSig1))) {
    if (float128_is_signaling_nan(b)) float_raise(status, float_flag_invalid);
    floatx80 bx = packFloatx80(extractFloat128Sign(b), 0x7FFF, (bSig0 << 15) | (bSig1 >> 49));
    bx.fraction |= 0xC000000000000000ull;
    return propagateFloatx80NaN(a, bx, status);
  }
  if (aExp == 0x7FFF) {
    if ((bExp | bSig0 | bSig1) == 0) {
      float_raise(status, float_flag_invalid);
      return floatx80_default_nan;
    }
    if (bExp == 0) float_raise(status, float_flag_denormal);
    return packFloatx80(zSign, 0x7FFF, 0x8000000000000000ull);
  }
  if (bExp == 0x7FFF) {
    if ((aExp | aSig) == 0) {
      float_raise(status, float_flag_invalid);
      return floatx80_default_nan;
    }
    if (aExp == 0) float_raise(status, float_flag_denormal);
    return packFloatx80(zSign, 0x7FFF, 0x8000000000000000ull);
  }
  if (aExp == 0) {
    if (aSig == 0) {
      if (bExp == 0 && (bSig0 | bSig1)) float_raise(status, float_flag_denormal);
      return packFloatx80(zSign, 0, 0);
    }
    float_raise(status, float_flag_denormal);
    normalizeFloatx80Subnormal(aSig, &aExp, &aSig);
  }
  if (bExp == 0) {
    if ((bSig0 | bSig1) == 0) return packFloatx80(zSign, 0, 0);
    float_raise(status, float_flag_denormal);
    normalizeFloat128Subnormal(bSig0, bSig1, &bExp, &bSig0, &bSig1);
  } else {
    bSig0 |= kF128Hidden;
  }
  int32_t zExp = aExp + bExp - 0x3FFE;
  // Aligns the float128 significand with its integer bit at bit 63 like that of a, so the exponent
  // rule and the one-bit normalisation are those of the floatx80 product.
  shortShift128Left(bSig0, bSig1, 15, &bSig0, &bSig1);
  uint64_t zSig0, zSig1, zSig2;
  mul128By64To192(bSig0, bSig1, aSig, &zSig0, &zSig1, &zSig2);
  if ((int64_t)zSig0 > 0) {
    shortShift128Left(zSig0, zSig1, 1, &zSig0, &zSig1);
    // The bit that leaves zSig2 fills the low bit of zSig1 that the shift cleared, so the whole
    // 192-bit product moves up by one.
    zSig1 |= zSig2 >> 63;
    zSig2 <<= 1;
    --zExp;
  }
  // The lowest word is sticky: the product is rounded once, exactly.
  zSig1 |= zSig2 != 0;
  return roundAndPackFloatx80(get_float_rounding_precision(status), zSign, zExp, zSig0, zSig1, status);
}
