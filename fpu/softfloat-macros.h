// Wide-integer steps of the soft-float library: jamming shifts, 128- and
// 192-bit add, subtract, multiply and compare, leading-zero counts and the
// quotient and square-root estimates. Plain unsigned arithmetic; every
// shift count, the width and more included, is defined.
#ifndef KV_FPU_SOFTFLOAT_MACROS_H
#define KV_FPU_SOFTFLOAT_MACROS_H

#include <cstdint>

// A jamming right shift ORs every bit shifted out into bit 0, so that
// inexactness survives; a count of the width or more leaves 1 when anything
// was non-zero.
inline uint32_t shift32RightJamming(uint32_t a, int count) {
  if (count == 0) return a;
  if (count < 32) return (a >> count) | ((a << ((-count) & 31)) != 0);
  return a != 0;
}

inline uint64_t shift64RightJamming(uint64_t a, int count) {
  if (count == 0) return a;
  if (count < 64) return (a >> count) | ((a << ((-count) & 63)) != 0);
  return a != 0;
}

// a0:a1 shifted right; a1 is only jammed into the extra word z1.
inline void shift64ExtraRightJamming(uint64_t a0, uint64_t a1, int count, uint64_t *z0,
                                     uint64_t *z1) {
  const int neg = (-count) & 63;
  if (count == 0) {
    *z1 = a1;
    *z0 = a0;
  } else if (count < 64) {
    *z1 = (a0 << neg) | (a1 != 0);
    *z0 = a0 >> count;
  } else {
    *z1 = count == 64 ? a0 | (a1 != 0) : ((a0 | a1) != 0);
    *z0 = 0;
  }
}

inline void shift128Right(uint64_t a0, uint64_t a1, int count, uint64_t *z0, uint64_t *z1) {
  const int neg = (-count) & 63;
  if (count == 0) {
    *z1 = a1;
    *z0 = a0;
  } else if (count < 64) {
    *z1 = (a0 << neg) | (a1 >> count);
    *z0 = a0 >> count;
  } else {
    *z1 = count < 128 ? a0 >> (count & 63) : 0;
    *z0 = 0;
  }
}

inline void shift128RightJamming(uint64_t a0, uint64_t a1, int count, uint64_t *z0,
                                 uint64_t *z1) {
  const int neg = (-count) & 63;
  if (count == 0) {
    *z1 = a1;
    *z0 = a0;
  } else if (count < 64) {
    *z1 = (a0 << neg) | (a1 >> count) | ((a1 << neg) != 0);
    *z0 = a0 >> count;
  } else {
    if (count == 64)
      *z1 = a0 | (a1 != 0);
    else if (count < 128)
      *z1 = (a0 >> (count & 63)) | (((a0 << neg) | a1) != 0);
    else
      *z1 = (a0 | a1) != 0;
    *z0 = 0;
  }
}

// a0:a1:a2 shifted right; a2 is only jammed into bit 0 of z2.
inline void shift128ExtraRightJamming(uint64_t a0, uint64_t a1, uint64_t a2, int count,
                                      uint64_t *z0, uint64_t *z1, uint64_t *z2) {
  const int neg = (-count) & 63;
  uint64_t r0, r1, r2;
  if (count == 0) {
    r2 = a2;
    r1 = a1;
    r0 = a0;
  } else {
    if (count < 64) {
      r2 = a1 << neg;
      r1 = (a0 << neg) | (a1 >> count);
      r0 = a0 >> count;
    } else {
      if (count == 64) {
        r2 = a1;
        r1 = a0;
      } else {
        a2 |= a1;
        if (count < 128) {
          r2 = a0 << neg;
          r1 = a0 >> (count & 63);
        } else {
          r2 = count == 128 ? a0 : (a0 != 0);
          r1 = 0;
        }
      }
      r0 = 0;
    }
    r2 |= (a2 != 0);
  }
  *z0 = r0;
  *z1 = r1;
  *z2 = r2;
}

// Left shift of a0:a1 by 0 to 63.
inline void shortShift128Left(uint64_t a0, uint64_t a1, int count, uint64_t *z0, uint64_t *z1) {
  *z1 = a1 << count;
  *z0 = count == 0 ? a0 : (a0 << count) | (a1 >> ((-count) & 63));
}

inline void add128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, uint64_t *z0,
                   uint64_t *z1) {
  const uint64_t s1 = a1 + b1;
  *z1 = s1;
  *z0 = a0 + b0 + (s1 < a1);
}

inline void add192(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t b0, uint64_t b1, uint64_t b2,
                   uint64_t *z0, uint64_t *z1, uint64_t *z2) {
  const uint64_t s2 = a2 + b2;
  const unsigned c1 = s2 < a2;
  uint64_t s1 = a1 + b1;
  const unsigned c0 = s1 < a1;
  uint64_t s0 = a0 + b0;
  s1 += c1;
  s0 += (s1 < c1);
  s0 += c0;
  *z2 = s2;
  *z1 = s1;
  *z0 = s0;
}

inline void sub128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, uint64_t *z0,
                   uint64_t *z1) {
  *z1 = a1 - b1;
  *z0 = a0 - b0 - (a1 < b1);
}

inline void sub192(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t b0, uint64_t b1, uint64_t b2,
                   uint64_t *z0, uint64_t *z1, uint64_t *z2) {
  const uint64_t s2 = a2 - b2;
  const unsigned b_1 = a2 < b2;
  uint64_t s1 = a1 - b1;
  const unsigned b_0 = a1 < b1;
  uint64_t s0 = a0 - b0;
  s0 -= (s1 < b_1);
  s1 -= b_1;
  s0 -= b_0;
  *z2 = s2;
  *z1 = s1;
  *z0 = s0;
}

inline void mul64To128(uint64_t a, uint64_t b, uint64_t *z0, uint64_t *z1) {
  const unsigned __int128 p = (unsigned __int128)a * b;
  *z1 = (uint64_t)p;
  *z0 = (uint64_t)(p >> 64);
}

// a0:a1 times b, as three words.
inline void mul128By64To192(uint64_t a0, uint64_t a1, uint64_t b, uint64_t *z0, uint64_t *z1,
                            uint64_t *z2) {
  uint64_t p0, p1, q0, q1;
  mul64To128(a1, b, &q0, &q1);
  mul64To128(a0, b, &p0, &p1);
  add128(p0, p1, 0, q0, &p0, &p1);
  *z2 = q1;
  *z1 = p1;
  *z0 = p0;
}

inline bool eq128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) { return a0 == b0 && a1 == b1; }
inline bool le128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
  return a0 < b0 || (a0 == b0 && a1 <= b1);
}
inline bool lt128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
  return a0 < b0 || (a0 == b0 && a1 < b1);
}

// Leading zeros of each byte value.
inline constexpr int8_t countLeadingZerosHigh[256] = {
    8, 7, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// 32 for 0.
inline int countLeadingZeros32(uint32_t a) {
  int shiftCount = 0;
  if (a < 0x10000) {
    shiftCount += 16;
    a <<= 16;
  }
  if (a < 0x1000000) {
    shiftCount += 8;
    a <<= 8;
  }
  return shiftCount + countLeadingZerosHigh[a >> 24];
}

// 64 for 0.
inline int countLeadingZeros64(uint64_t a) {
  int shiftCount = 0;
  if (a < 0x100000000ull)
    shiftCount += 32;
  else
    a >>= 32;
  return shiftCount + countLeadingZeros32((uint32_t)a);
}

// An estimate of the 64-bit quotient a0:a1 / b for a normalised b (bit 63
// set): at most 2 too large, all ones when a0 reaches b. Callers correct it
// with an exact remainder.
inline uint64_t estimateDiv128To64(uint64_t a0, uint64_t a1, uint64_t b) {
  if (b <= a0) return 0xFFFFFFFFFFFFFFFFull;
  const uint64_t b0 = b >> 32;
  uint64_t z = (b0 << 32 <= a0) ? 0xFFFFFFFF00000000ull : (a0 / b0) << 32;
  uint64_t term0, term1, rem0, rem1;
  mul64To128(b, z, &term0, &term1);
  sub128(a0, a1, term0, term1, &rem0, &rem1);
  while ((int64_t)rem0 < 0) {
    z -= 0x100000000ull;
    const uint64_t b1 = b << 32;
    add128(rem0, rem1, b0, b1, &rem0, &rem1);
  }
  rem0 = (rem0 << 32) | (rem1 >> 32);
  z |= (b0 << 32 <= rem0) ? 0xFFFFFFFFull : rem0 / b0;
  return z;
}

inline constexpr uint16_t sqrtOddAdjustments[16] = {4,    34,   93,   177,  285,  415,  566,  736,
                                                    924,  1128, 1349, 1585, 1835, 2098, 2374, 2663};
inline constexpr uint16_t sqrtEvenAdjustments[16] = {2605, 2223, 1882, 1577, 1306, 1065, 854, 670,
                                                     512,  377,  265,  175,  104,  52,   18,  2};

// An estimate of the square root of a significand whose top bit is bit 31,
// for the parity of exponent aExp; callers refine it with a remainder.
inline uint32_t estimateSqrt32(int aExp, uint32_t a) {
  const int index = (a >> 27) & 15;
  uint32_t z;
  if (aExp & 1) {
    z = 0x4000 + (a >> 17) - sqrtOddAdjustments[index];
    z = ((a / z) << 14) + (z << 15);
    a >>= 1;
  } else {
    z = 0x8000 + (a >> 17) - sqrtEvenAdjustments[index];
    z = a / z + z;
    z = (0x20000 <= z) ? 0xFFFF8000u : (z << 15);
    if (z <= a) return (uint32_t)(((int32_t)a) >> 1);
  }
  return (uint32_t)((((uint64_t)a) << 31) / z) + (z >> 1);
}

#endif
