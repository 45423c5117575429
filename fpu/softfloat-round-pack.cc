// Rounding and packing of every width (see softfloat-round-pack.h).
#include "fpu/softfloat-round-pack.h"

#include "fpu/softfloat-macros.h"

namespace {

// Increment for a directed mode: `all` toward the sign's infinity, else 0.
template <typename T>
T directed_increment(int mode, int zSign, T all) {
  // A zero increment has a second meaning in round_and_pack_narrow: there it selects the largest
  // finite value instead of infinity on overflow. It must therefore stay 0 for each mode and sign
  // that truncates.
  if (mode == float_round_to_zero) return 0;
  if (zSign) return mode == float_round_down ? all : 0;
  return mode == float_round_up ? all : 0;
}

}  // namespace

// Adds the mode's increment, shifts out the seven fraction bits, then applies the sign and checks
// the range. In nearest-even, 2.5 arrives as 0x140, becomes 0x180 and shifts to 3, which the tie
// rule brings back to 2; 3.5 arrives as 0x1C0 and gives 4.
int32_t roundAndPackInt32(int zSign, uint64_t absZ, float_status_t &status) {
  const int mode = get_float_rounding_mode(status);
  const bool nearest = mode == float_round_nearest_even;
  const uint64_t roundIncrement = nearest ? 0x40 : directed_increment<uint64_t>(mode, zSign, 0x7F);
  const uint64_t roundBits = absZ & 0x7F;
  const uint64_t exact = absZ;
  absZ = (absZ + roundIncrement) >> 7;
  if (nearest && roundBits == 0x40) absZ &= ~(uint64_t)1;
  uint32_t z = (uint32_t)absZ;
  if (zSign) z = 0u - z;
  // The range is tested after rounding, because the increment itself can push a value out. A
  // magnitude of 2^31 passes with a negative sign, since its negation still has bit 31 set, and
  // fails with a positive one. Zero is exempt: it has no sign bit to match.
  if ((absZ >> 32) || (z && (int)(z >> 31) != zSign)) {
    float_raise(status, float_flag_invalid);
    return int32_indefinite;
  }
  if (roundBits) {
    float_raise(status, float_flag_inexact);
    if ((absZ << 7) > exact) set_float_rounding_up(status);
  }
  return (int32_t)z;
}

// The top bit of absZ1 is worth one half and the bits below it separate a tie from more than half.
// The directed modes that move away from zero increment for any nonzero fraction.
int64_t roundAndPackInt64(int zSign, uint64_t absZ0, uint64_t absZ1, float_status_t &status) {
  const int mode = get_float_rounding_mode(status);
  const bool nearest = mode == float_round_nearest_even;
  const bool increment = nearest ? (int64_t)absZ1 < 0 : directed_increment<int>(mode, zSign, 1) && absZ1;
  // A tie that goes back to the even neighbour below did not round up.
  bool rounded_up = increment;
  if (increment) {
    ++absZ0;
    // A wrap to zero means the magnitude reached 2^64. It has to be caught here, because the sign
    // test further down lets a zero through.
    if (absZ0 == 0) {
      float_raise(status, float_flag_invalid);
      return int64_indefinite;
    }
    // Reached only on an exact half: 2.5 has gone from 2 to 3 and returns to 2, while 3.5 has gone
    // to 4, which is even and stays.
    if (nearest && (absZ1 << 1) == 0 && (absZ0 & 1)) {
      absZ0 &= ~(uint64_t)1;
      rounded_up = false;
    }
  }
  uint64_t z = zSign ? 0 - absZ0 : absZ0;
  if (z && (int)(z >> 63) != zSign) {
    float_raise(status, float_flag_invalid);
    return int64_indefinite;
  }
  if (absZ1) {
    float_raise(status, float_flag_inexact);
    if (rounded_up) set_float_rounding_up(status);
  }
  return (int64_t)z;
}

// float32 and float64 share one algorithm; F holds the width's constants.
namespace {

template <typename S, typename R>
struct narrow_format_t {
  // Highest exponent that can still give a finite result. Packing adds the integer bit into the
  // exponent field, so 0xFD comes out as 0xFE, the last finite exponent of float32.
  int maxExp;         // 0xFD [0x7FD]
  int roundShift;     // 7 [10]
  S roundMask;        // 0x7F [0x3FF]
  S halfIncrement;    // 0x40 [0x200]
  S topBit;           // 2^31 [2^63]
  R (*pack)(int, int, S);
  R infinity;         // unsigned encoding of +infinity
};

// Handles exponents outside the normal range first: overflow returns at once, while a negative
// exponent moves the significand into denormal position and then joins the common rounding at the
// end.
template <typename S, typename R>
R round_and_pack_narrow(const narrow_format_t<S, R> &f, int zSign, int zExp, S zSig,
                        float_status_t &status) {
  const int mode = get_float_rounding_mode(status);
  const bool nearest = mode == float_round_nearest_even;
  const S roundIncrement = nearest ? f.halfIncrement : directed_increment<S>(mode, zSign, f.roundMask);
  S roundBits = zSig & f.roundMask;
  if (zExp >= f.maxExp || zExp < 0) {
    // At the top exponent only a rounding carry overflows, and it shows as the top bit. In
    // nearest-even, zExp 0xFD with zSig 0x7FFFFFC0 plus 0x40 gives 0x80000000.
    if (zExp > f.maxExp || (zExp == f.maxExp && (S)(zSig + roundIncrement) >= f.topBit)) {
      float_raise(status, float_flag_overflow);
      if (roundBits || float_exception_masked(status, float_flag_overflow)) {
        float_raise(status, float_flag_inexact);
        if (roundIncrement) set_float_rounding_up(status);
      }
      const R inf = f.infinity | ((R)zSign << (sizeof(R) * 8 - 1));
      // Encodings of one sign are ordered by magnitude, so one below infinity is the largest
      // finite number: 0x7F800000 gives 0x7F7FFFFF.
      return roundIncrement ? inf : inf - 1;
    }
    if (zExp < 0) {
      // Tininess is judged on the value as rounded with an unlimited exponent. With zExp -1 a
      // carry into the top bit reaches the smallest normal, so that case is not tiny. The test
      // must come before the shift changes zSig.
      const bool isTiny = zExp < -1 || (S)(zSig + roundIncrement) < f.topBit;
      zSig = sizeof(S) == 4 ? (S)shift32RightJamming((uint32_t)zSig, -zExp)
                            : (S)shift64RightJamming(zSig, -zExp);
      zExp = 0;
      roundBits = zSig & f.roundMask;
      // Flush-to-zero (set only with underflow masked) replaces every tiny
      // result by a zero, an exact one too, as the hardware does.
      if (isTiny && get_flush_underflow_to_zero(status)) {
        float_raise(status, float_flag_underflow | float_flag_inexact);
        return f.pack(zSign, 0, 0);
      }
      // With underflow masked, a tiny result must also be inexact to raise the flag; with it
      // unmasked, an exact tiny result raises it too.
      if (isTiny && (roundBits || !float_exception_masked(status, float_flag_underflow)))
        float_raise(status, float_flag_underflow);
    }
  }
  if (roundBits) float_raise(status, float_flag_inexact);
  const S exact = zSig;
  zSig = (S)((zSig + roundIncrement) >> f.roundShift);
  // On a tie the increment always carried into the kept bits, so an odd outcome means the even
  // neighbour lies below: 0x40000040 rounds to 0x800001 and goes back to 0x800000.
  if (nearest && roundBits == f.halfIncrement) zSig &= ~(S)1;
  if ((zSig << f.roundShift) > exact) set_float_rounding_up(status);
  // Without an integer bit to pack, a remaining exponent would turn a zero into a nonzero number.
  if (zSig == 0) zExp = 0;
  return f.pack(zSign, zExp, zSig);
}

float32 pack32(int s, int e, uint32_t m) { return packFloat32(s, e, m); }
float64 pack64(int s, int e, uint64_t m) { return packFloat64(s, e, m); }

const narrow_format_t<uint32_t, float32> kFloat32 = {0xFD, 7, 0x7F, 0x40, 0x80000000u, pack32,
                                                     0x7F800000u};
const narrow_format_t<uint64_t, float64> kFloat64 = {
    0x7FD, 10, 0x3FF, 0x200, 0x8000000000000000ull, pack64, 0x7FF0000000000000ull};

}  // namespace

float32 roundAndPackFloat32(int zSign, int16_t zExp, uint32_t zSig, float_status_t &status) {
  return round_and_pack_narrow(kFloat32, zSign, zExp, zSig, status);
}

// Moves the leading one to bit 30 and lowers the exponent by the same count. zSig must be below
// 2^31, as a set bit 31 would make the shift count -1.
float32 normalizeRoundAndPackFloat32(int zSign, int16_t zExp, uint32_t zSig, float_status_t &status) {
  if (zSig == 0) return packFloat32(zSign, 0, 0);
  const int shiftCount = countLeadingZeros32(zSig) - 1;
  return roundAndPackFloat32(zSign, (int16_t)(zExp - shiftCount), zSig << shiftCount, status);
}

float64 roundAndPackFloat64(int zSign, int16_t zExp, uint64_t zSig, float_status_t &status) {
  return round_and_pack_narrow(kFloat64, zSign, zExp, zSig, status);
}

float64 normalizeRoundAndPackFloat64(int zSign, int16_t zExp, uint64_t zSig, float_status_t &status) {
  if (zSig == 0) return packFloat64(zSign, 0, 0);
  const int shiftCount = countLeadingZeros64(zSig) - 1;
  return roundAndPackFloat64(zSign, (int16_t)(zExp - shiftCount), zSig << shiftCount, status);
}

// ------------------------------------------------------------ floatx80
namespace {

// The mode and sign choose between infinity and the largest finite value. That value is all ones
// down to the last kept bit, so a mask of 0x7FF gives 0xFFFFFFFFFFFFF800. Only the infinity counts
// as rounded up.
floatx80 x80_overflow(int mode, int zSign, uint64_t roundMask, float_status_t &status) {
  float_raise(status, float_flag_overflow | float_flag_inexact);
  if (mode == float_round_to_zero || (zSign && mode == float_round_up) ||
      (!zSign && mode == float_round_down))
    return packFloatx80(zSign, 0x7FFE, ~roundMask);
  set_float_rounding_up(status);
  return packFloatx80(zSign, 0x7FFF, 0x8000000000000000ull);
}

floatx80 x80_round_reduced(uint64_t roundMask, uint64_t half, int zSign, int32_t zExp, uint64_t zSig0,
                           uint64_t zSig1, float_status_t &status) {
  const int mode = get_float_rounding_mode(status);
  const bool nearest = mode == float_round_nearest_even;
  // The lower word becomes a sticky bit; otherwise anything below an apparent half would be lost
  // and the value taken for a tie.
  zSig0 |= (zSig1 != 0);
  uint64_t roundIncrement = nearest ? half : directed_increment<uint64_t>(mode, zSign, roundMask);
  uint64_t roundBits = zSig0 & roundMask;
  // One unsigned comparison catches both ends: exponents of zero or less wrap to huge values, and
  // 0x7FFE gives 0x7FFD.
  if ((uint32_t)zExp - 1 >= 0x7FFD) {
    if (zExp > 0x7FFE || (zExp == 0x7FFE && zSig0 + roundIncrement < zSig0))
      return x80_overflow(mode, zSign, roundMask, status);
    if (zExp <= 0) {
      const bool isTiny = zExp < 0 || zSig0 <= zSig0 + roundIncrement;
      // 1 - zExp may be far beyond the width; the jamming shift saturates.
      const int64_t count = 1 - (int64_t)zExp;
      zSig0 = shift64RightJamming(zSig0, count > 0x7FFF ? 0x7FFF : (int)count);
      const uint64_t exact = zSig0;
      zExp = 0;
      roundBits = zSig0 & roundMask;
      if (isTiny &&
          (roundBits || (zSig0 && !float_exception_masked(status, float_flag_underflow))))
        float_raise(status, float_flag_underflow);
      zSig0 += roundIncrement;
      // Rounding can fill bit 63 again, and a set integer bit is the smallest normal, which is
      // stored with exponent 1.
      if ((int64_t)zSig0 < 0) zExp = 1;
      // On a tie the mask grows by one bit, 0x7FF to 0xFFF, so the last kept bit is cleared along
      // with the discarded ones.
      if (nearest && roundBits == half) roundMask |= half << 1;
      zSig0 &= ~roundMask;
      if (roundBits) {
        float_raise(status, float_flag_inexact);
        if (zSig0 > exact) set_float_rounding_up(status);
      }
      return packFloatx80(zSign, zExp, zSig0);
    }
  }
  if (roundBits) float_raise(status, float_flag_inexact);
  uint64_t exact = zSig0;
  zSig0 += roundIncrement;
  // A wrapped sum has carried out of bit 63, so the significand restarts at one with the next
  // exponent. Halving exact puts it on the same scale, and the comparison below still reports the
  // round-up.
  if (zSig0 < roundIncrement) {
    ++zExp;
    zSig0 = 0x8000000000000000ull;
    exact >>= 1;
  }
  if (nearest && roundBits == half) roundMask |= half << 1;
  zSig0 &= ~roundMask;
  if (zSig0 > exact) set_float_rounding_up(status);
  if (zSig0 == 0) zExp = 0;
  return packFloatx80(zSign, zExp, zSig0);
}

bool x80_increment(int mode, int zSign, uint64_t zSig1) {
  if (mode == float_round_nearest_even) return (int64_t)zSig1 < 0;
  return directed_increment<int>(mode, zSign, 1) && zSig1;
}

// All discarded bits sit in zSig1, so no mask is needed. The increment is worked out twice for a
// denormal result: before the shift to judge overflow and tininess, and after it because the shift
// changes zSig1.
floatx80 x80_round_full(int zSign, int32_t zExp, uint64_t zSig0, uint64_t zSig1,
                        float_status_t &status) {
  const int mode = get_float_rounding_mode(status);
  const bool nearest = mode == float_round_nearest_even;
  bool increment = x80_increment(mode, zSign, zSig1);
  if ((uint32_t)zExp - 1 >= 0x7FFD) {
    if (zExp > 0x7FFE || (zExp == 0x7FFE && zSig0 == ~0ull && increment))
      return x80_overflow(mode, zSign, 0, status);
    if (zExp <= 0) {
      const bool isTiny = zExp < 0 || !increment || zSig0 < ~0ull;
      const int64_t count = 1 - (int64_t)zExp;
      shift64ExtraRightJamming(zSig0, zSig1, count > 0x7FFF ? 0x7FFF : (int)count, &zSig0, &zSig1);
      zExp = 0;
      if (isTiny && (zSig1 || (zSig0 && !float_exception_masked(status, float_flag_underflow))))
        float_raise(status, float_flag_underflow);
      if (zSig1) float_raise(status, float_flag_inexact);
      increment = x80_increment(mode, zSign, zSig1);
      if (increment) {
        const uint64_t before = zSig0;
        ++zSig0;
        if (nearest && (zSig1 << 1) == 0) zSig0 &= ~(uint64_t)1;
        if (zSig0 > before) set_float_rounding_up(status);
        if ((int64_t)zSig0 < 0) zExp = 1;
      }
      return packFloatx80(zSign, zExp, zSig0);
    }
  }
  if (zSig1) float_raise(status, float_flag_inexact);
  if (increment) {
    const uint64_t before = zSig0;
    ++zSig0;
    if (zSig0 == 0) {
      ++zExp;
      zSig0 = 0x8000000000000000ull;
      set_float_rounding_up(status);
    } else {
      if (nearest && (zSig1 << 1) == 0) zSig0 &= ~(uint64_t)1;
      if (zSig0 > before) set_float_rounding_up(status);
    }
  } else if (zSig0 == 0) {
    zExp = 0;
  }
  return packFloatx80(zSign, zExp, zSig0);
}

}  // namespace

floatx80 SoftFloatRoundAndPackFloatx80(int roundingPrecision, int zSign, int32_t zExp, uint64_t zSig0,
                                       uint64_t zSig1, float_status_t &status) {
  if (roundingPrecision == 64)
    return x80_round_reduced(0x7FF, 0x400, zSign, zExp, zSig0, zSig1, status);
  if (roundingPrecision == 32)
    return x80_round_reduced(0xFFFFFFFFFFull, 0x8000000000ull, zSign, zExp, zSig0, zSig1, status);
  return x80_round_full(zSign, zExp, zSig0, zSig1, status);
}

floatx80 roundAndPackFloatx80(int roundingPrecision, int zSign, int32_t zExp, uint64_t zSig0,
                              uint64_t zSig1, float_status_t &status) {
  const int32_t saved = status.float_exception_flags;
  const floatx80 result =
      SoftFloatRoundAndPackFloatx80(roundingPrecision, zSign, zExp, zSig0, zSig1, status);
  // The whole flag word decides, so an unmasked underflow or overflow raised
  // earlier with the same record re-biases too.
  if ((status.float_exception_flags & float_flag_underflow) &&
      !float_exception_masked(status, float_flag_underflow)) {
    // The second rounding starts from the saved flags plus underflow, so the first attempt's
    // inexact does not leak into it. An exponent of -5 becomes 0x5FFB, where no denormal shift
    // takes bits away.
    status.float_exception_flags = saved | float_flag_underflow;
    return SoftFloatRoundAndPackFloatx80(roundingPrecision, zSign, zExp + 0x6000, zSig0, zSig1, status);
  }
  if ((status.float_exception_flags & float_flag_overflow) &&
      !float_exception_masked(status, float_flag_overflow)) {
    status.float_exception_flags = saved | float_flag_overflow;
    return SoftFloatRoundAndPackFloatx80(roundingPrecision, zSign, zExp - 0x6000, zSig0, zSig1, status);
  }
  return result;
}

floatx80 normalizeRoundAndPackFloatx80(int roundingPrecision, int zSign, int32_t zExp, uint64_t zSig0,
                                       uint64_t zSig1, float_status_t &status) {
  if (zSig0 == 0) {
    zSig0 = zSig1;
    zSig1 = 0;
    zExp -= 64;
  }
  if (zSig0 == 0) return packFloatx80(zSign, 0, 0);  // nothing to normalise: an exact zero
  const int shiftCount = countLeadingZeros64(zSig0);
  shortShift128Left(zSig0, zSig1, shiftCount, &zSig0, &zSig1);
  zExp -= shiftCount;
  return roundAndPackFloatx80(roundingPrecision, zSign, zExp, zSig0, zSig1, status);
}

// ------------------------------------------------------------ float128
float128 roundAndPackFloat128(int zSign, int32_t zExp, uint64_t zSig0, uint64_t zSig1, uint64_t zSig2,
                              float_status_t &status) {
  bool increment = (int64_t)zSig2 < 0;
  if ((uint32_t)zExp >= 0x7FFD) {
    if (zExp > 0x7FFD ||
        (zExp == 0x7FFD && eq128(0x0001FFFFFFFFFFFFull, ~0ull, zSig0, zSig1) && increment)) {
      float_raise(status, float_flag_overflow | float_flag_inexact);
      return packFloat128(zSign, 0x7FFF, 0, 0);
    }
    if (zExp < 0) {
      const bool isTiny =
          zExp < -1 || !increment || lt128(zSig0, zSig1, 0x0001FFFFFFFFFFFFull, ~0ull);
      const int64_t count = -(int64_t)zExp;
      shift128ExtraRightJamming(zSig0, zSig1, zSig2, count > 0x7FFF ? 0x7FFF : (int)count, &zSig0,
                                &zSig1, &zSig2);
      zExp = 0;
      // An exact tiny result raises nothing here, whatever the underflow mask says.
      if (isTiny && zSig2) float_raise(status, float_flag_underflow);
      increment = (int64_t)zSig2 < 0;
    }
  }
  if (zSig2) float_raise(status, float_flag_inexact);
  if (increment) {
    add128(zSig0, zSig1, 0, 1, &zSig0, &zSig1);
    if ((zSig2 << 1) == 0) zSig1 &= ~(uint64_t)1;
  } else if ((zSig0 | zSig1) == 0) {
    zExp = 0;
  }
  return packFloat128(zSign, zExp, zSig0, zSig1);
}

float128 normalizeRoundAndPackFloat128(int zSign, int32_t zExp, uint64_t zSig0, uint64_t zSig1,
                                       float_status_t &status) {
  uint64_t zSig2;
  if (zSig0 == 0) {
    zSig0 = zSig1;
    zSig1 = 0;
    zExp -= 64;
  }
  // The leading one goes to bit 48. A value that reaches higher is shifted right instead, and the
  // bits pushed out go to zSig2 for rounding; subFloat128Sigs relies on this with a leading one as
  // high as bit 62.
  int shiftCount = countLeadingZeros64(zSig0) - 15;
  if (shiftCount >= 0) {
    zSig2 = 0;
    shortShift128Left(zSig0, zSig1, shiftCount, &zSig0, &zSig1);
  } else {
    shift128ExtraRightJamming(zSig0, zSig1, 0, -shiftCount, &zSig0, &zSig1, &zSig2);
  }
  zExp -= shiftCount;
  return roundAndPackFloat128(zSign, zExp, zSig0, zSig1, zSig2, status);
}

// ------------------------------------------------------------ denormals
void normalizeFloat32Subnormal(uint32_t aSig, int16_t *zExpPtr, uint32_t *zSigPtr) {
  // Brings the leading one to bit 23. The smallest significand, 1, has 31 leading zeros, moves up
  // by 23 and gets exponent -22.
  const int shiftCount = countLeadingZeros32(aSig) - 8;
  *zSigPtr = aSig << shiftCount;
  *zExpPtr = (int16_t)(1 - shiftCount);
}

void normalizeFloat64Subnormal(uint64_t aSig, int16_t *zExpPtr, uint64_t *zSigPtr) {
  const int shiftCount = countLeadingZeros64(aSig) - 11;
  *zSigPtr = aSig << shiftCount;
  *zExpPtr = (int16_t)(1 - shiftCount);
}

void normalizeFloatx80Subnormal(uint64_t aSig, int32_t *zExpPtr, uint64_t *zSigPtr) {
  // A pseudo-denormal already has bit 63 set, so it comes back unshifted with exponent 1.
  const int shiftCount = countLeadingZeros64(aSig);
  *zSigPtr = aSig << (shiftCount & 63);
  *zExpPtr = 1 - shiftCount;
}

void normalizeFloat128Subnormal(uint64_t aSig0, uint64_t aSig1, int32_t *zExpPtr, uint64_t *zSig0Ptr,
                                uint64_t *zSig1Ptr) {
  if (aSig0 == 0) {
    // The empty high word adds 64 places to the shift, hence the exponent 1 - (shiftCount + 64). A
    // negative count means the leading one of the low word lies above bit 48, so the value is
    // split over both words.
    const int shiftCount = countLeadingZeros64(aSig1) - 15;
    if (shiftCount < 0) {
      *zSig0Ptr = aSig1 >> (-shiftCount);
      *zSig1Ptr = aSig1 << (shiftCount & 63);
    } else {
      *zSig0Ptr = aSig1 << shiftCount;
      *zSig1Ptr = 0;
    }
    *zExpPtr = -shiftCount - 63;
  } else {
    const int shiftCount = countLeadingZeros64(aSig0) - 15;
    shortShift128Left(aSig0, aSig1, shiftCount, zSig0Ptr, zSig1Ptr);
    *zExpPtr = 1 - shiftCount;
  }
}
