// An independent model of the transcendental kernels for the bit-for-bit
// tests: every float128 step is GCC's __float128 (correctly rounded,
// nearest-even, like the kernels' own), every fixed-point step is done in
// unsigned __int128, the constants come from their encodings, and each
// kernel takes its steps in the kernel's order. It calls nothing of the
// emulator's soft-float code: only the floatx80 record is shared. The two
// floatx80 additions at precision 80 (FPATAN's quadrant move, FYL2XP1 from
// 1/8 up) run on the host's x87 under the same rounding control.
//
// Each model returns false for an operand its kernel treats as a special
// case (NaN, infinity, zero, an unsupported encoding, a true denormal for
// the trigonometric kernels, an argument out of range, an out-of-domain
// logarithm), and for a result that would overflow: those are compared with
// the host by the oracle sweeps. Rounding is the caller's RC with every
// exception masked; `up` says the final rounding increased the magnitude
// (C1).
#ifndef KV_TESTS_CPU_X87_TRANS_MODEL_H
#define KV_TESTS_CPU_X87_TRANS_MODEL_H

#include <cstdint>
#include <cstring>

#include "fpu/softfloat.h"

namespace x87model {

typedef __float128 quad;
typedef unsigned __int128 u128;

inline quad q_bits(uint64_t hi, uint64_t lo) {
  const u128 v = (u128)hi << 64 | lo;
  quad r;
  memcpy(&r, &v, 16);
  return r;
}
inline u128 bits_of(quad v) {
  u128 r;
  memcpy(&r, &v, 16);
  return r;
}

// ------------------------------------------------------------ constants
inline const quad kOne = q_bits(0x3FFF000000000000ull, 0);
inline const quad kTwo = q_bits(0x4000000000000000ull, 0);
inline const quad kLn2 = q_bits(0x3FFE62E42FEFA39Eull, 0xF35793C7673007E6ull);
inline const quad kLn2inv2 = q_bits(0x400071547652B82Full, 0xE1777D0FFDA0D23Aull);
inline const quad kSqrt3 = q_bits(0x3FFFBB67AE8584CAull, 0xA73B25742D7078B8ull);
inline const quad kPi2 = q_bits(0x3FFF921FB54442D1ull, 0x8469898CC5170416ull);
inline const quad kPi4 = q_bits(0x3FFE921FB54442D1ull, 0x8469898CC5170416ull);
inline const quad kPi6 = q_bits(0x3FFE0C152382D736ull, 0x58465BB32E0F580Full);

// Fixed-point constants: 64-bit significand, then the extra bits.
const uint64_t kPi2Hi = 0xC90FDAA22168C234ull, kPi2Lo = 0xC000000000000000ull;
const uint64_t kPi4Hi = 0x6487ED5110B4611Aull, kPi4Lo = 0x6000000000000000ull;
const uint64_t k3Pi4Hi = 0x96CBE3F9990E91A7ull, k3Pi4Lo = 0x9000000000000000ull;
const uint64_t kLn2xHi = 0xB17217F7D1CF79ABull, kLn2xLo = 0xC000000000000000ull;
const uint64_t kLog2eHi = 0xB8AA3B295C17F0BBull, kLog2eLo = 0xC000000000000000ull;
const uint64_t kSqrtHalf = 0xB504F333F9DE6483ull;

// The coefficients: exact integers (factorials up to 22! are below 2^70)
// divided once.
struct tables_t {
  quad sin[11], cos[11], exp[15], ln[9], atan[11];
};
inline const tables_t &tables() {
  static const tables_t t = [] {
    tables_t r;
    quad fact[23];
    fact[0] = 1;
    for (int k = 1; k < 23; k++) fact[k] = fact[k - 1] * k;
    for (int k = 0; k < 11; k++) {
      r.sin[k] = (k & 1 ? -1 : 1) / fact[2 * k + 1];
      r.cos[k] = (k & 1 ? -1 : 1) / fact[2 * k];
      r.atan[k] = (quad)(k & 1 ? -1 : 1) / (2 * k + 1);
    }
    for (int k = 0; k < 15; k++) r.exp[k] = 1 / fact[k + 1];
    for (int k = 0; k < 9; k++) r.ln[k] = (quad)1 / (2 * k + 1);
    return r;
  }();
  return t;
}

// ------------------------------------------------------------ polynomials
// The odd and the even chain by Horner's rule in x^2, added last.
inline quad eval_poly(quad x, const quad *arr, int n) {
  const quad x2 = x * x;
  // arr[i], arr[i-2], ... down to index 0 or 1; times x when it ends at 1.
  auto chain = [&](int i) {
    quad r = arr[i];
    while (i >= 2) {
      r = r * x2;
      i -= 2;
      r = r + arr[i];
    }
    if (i == 1) r = r * x;
    return r;
  };
  const quad r1 = chain(n - 1);
  return r1 + chain(n - 2);
}
inline quad poly_sin(quad r) { return r * eval_poly(r * r, tables().sin, 11); }
inline quad poly_cos(quad r) { return eval_poly(r * r, tables().cos, 11); }
inline quad poly_exp(quad x) { return x * eval_poly(x, tables().exp, 15); }
inline quad poly_ln(quad u) { return u * eval_poly(u * u, tables().ln, 9); }
inline quad poly_atan(quad x) { return x * eval_poly(x * x, tables().atan, 11); }

// ------------------------------------------------------------ rounding
inline floatx80 x80(int sign, int32_t exp, uint64_t sig) {
  floatx80 v;
  v.fraction = sig;
  v.exp = (uint16_t)((sign ? 0x8000 : 0) | exp);
  return v;
}

// Rounds w0:w1 (w0's top bit set, biased exponent e, possibly below 1) to
// 64 bits under rc, masked. False on overflow.
inline bool round80(int sign, int32_t e, uint64_t w0, uint64_t w1, int rc, floatx80 &out, bool &up) {
  if (e <= 0) {
    const int sh = 1 - e;
    u128 v = (u128)w0 << 64 | w1;
    if (sh >= 128) {
      v = v != 0;
    } else {
      const bool lost = (v & (((u128)1 << sh) - 1)) != 0;
      v >>= sh;
      if (lost) v |= 1;
    }
    w0 = (uint64_t)(v >> 64);
    w1 = (uint64_t)v;
    e = 0;
  }
  bool inc;
  switch (rc) {
    case float_round_nearest_even: inc = w1 > 0x8000000000000000ull || (w1 == 0x8000000000000000ull && (w0 & 1)); break;
    case float_round_down: inc = sign && w1; break;
    case float_round_up: inc = !sign && w1; break;
    default: inc = false; break;
  }
  if (inc) {
    if (++w0 == 0) {
      w0 = 0x8000000000000000ull;
      e++;
    } else if (e == 0 && (w0 >> 63)) {
      e = 1;
    }
  }
  if (e >= 0x7FFF) return false;
  up = inc;
  out = x80(sign, e, w0);
  return true;
}

// A finite float128's sign, biased exponent (below 1 for a denormal) and
// significand with its leading one at bit 127; false for a NaN or an
// infinity. A zero gives sig 0.
inline bool unpack_q(quad p, int &sign, int32_t &e, u128 &sig) {
  const u128 b = bits_of(p);
  sign = (int)(b >> 127);
  e = (int32_t)(b >> 112) & 0x7FFF;
  sig = b & (((u128)1 << 112) - 1);
  if (e == 0x7FFF) return false;
  if (e == 0) {
    if (sig == 0) return true;
    e = 1;
    while (!(sig >> 112)) {
      sig <<= 1;
      e--;
    }
  } else {
    sig |= (u128)1 << 112;
  }
  sig <<= 15;
  return true;
}

// A float128 to floatx80 at precision 80.
inline bool q_to_x80(quad p, int rc, floatx80 &out, bool &up) {
  int sign;
  int32_t e;
  u128 f;
  if (!unpack_q(p, sign, e, f)) return false;
  if (f == 0) {
    up = false;
    out = x80(sign, 0, 0);
    return true;
  }
  return round80(sign, e, (uint64_t)(f >> 64), (uint64_t)f, rc, out, up);
}

// sig x 2^(e - 0x3FFF - 63) exactly (sig normalised, e possibly below 1).
inline quad q_from(int sign, int32_t e, uint64_t sig) {
  u128 b;
  if (e >= 1) {
    b = (u128)e << 112 | (u128)(sig << 1) << 48;
  } else {
    const int sh = e + 48;
    b = sh >= 0 ? (u128)sig << sh : (u128)(sig >> -sh);
  }
  if (sign) b |= (u128)1 << 127;
  return q_bits((uint64_t)(b >> 64), (uint64_t)b);
}

// The top 128 bits of the 192-bit product of hi:lo and m.
inline u128 mul_top128(uint64_t hi, uint64_t lo, uint64_t m) {
  return (u128)hi * m + (((u128)lo * m) >> 64);
}

// ------------------------------------------------------------ operands
struct operand_t {
  int sign;
  int32_t exp;  // normalised: below 1 for a denormal
  uint64_t sig;
  bool zero, denormal, pseudo_denormal, special;  // special: NaN, infinity, unsupported
};
inline operand_t unpack(const floatx80 &v) {
  operand_t o = {};
  o.sign = v.exp >> 15;
  o.exp = v.exp & 0x7FFF;
  o.sig = v.fraction;
  if (o.exp == 0x7FFF || (o.exp != 0 && !(o.sig >> 63))) {
    o.special = true;
  } else if (o.exp == 0) {
    if (o.sig == 0) {
      o.zero = true;
    } else {
      o.denormal = !(o.sig >> 63);
      o.pseudo_denormal = !o.denormal;
      o.exp = 1;
      while (!(o.sig >> 63)) {
        o.sig <<= 1;
        o.exp--;
      }
    }
  }
  return o;
}

// ------------------------------------------------------------ floatx80 add
// Precision 80 under rc, on the host's x87.
inline floatx80 host_addsub(floatx80 a, floatx80 b, bool subtract, int rc, bool &up) {
  const uint16_t cw = (uint16_t)(0x037F | rc << 10);
  uint16_t saved, sw;
  floatx80 r = {};
  if (subtract)
    __asm__ volatile(
        "fnstcw %[saved]\n\tfldcw %[cw]\n\tfnclex\n\tfldt %[b]\n\tfldt %[a]\n\t"
        "fsub %%st(1), %%st\n\tfnstsw %[sw]\n\tfstpt %[r]\n\tfstp %%st(0)\n\tfldcw %[saved]"
        : [saved] "=m"(saved), [sw] "=m"(sw), [r] "=m"(r)
        : [cw] "m"(cw), [a] "m"(a), [b] "m"(b)
        : "st", "st(1)");
  else
    __asm__ volatile(
        "fnstcw %[saved]\n\tfldcw %[cw]\n\tfnclex\n\tfldt %[b]\n\tfldt %[a]\n\t"
        "fadd %%st(1), %%st\n\tfnstsw %[sw]\n\tfstpt %[r]\n\tfstp %%st(0)\n\tfldcw %[saved]"
        : [saved] "=m"(saved), [sw] "=m"(sw), [r] "=m"(r)
        : [cw] "m"(cw), [a] "m"(a), [b] "m"(b)
        : "st", "st(1)");
  up = sw & 0x0200;
  return r;
}

// ------------------------------------------------------------ sine, cosine, tangent
// The remainder of sig x 2^expDiff by the 66-bit pi/2 as a fixed-point
// 128-bit value (radix point after its bit 127's neighbour: value / 2^127),
// the quadrant, and the sign flip of the reduction.
inline int reduce_trig_arg(int expDiff, int &zSign, uint64_t sig, u128 &rem) {
  const u128 pi2 = (u128)kPi2Hi << 64 | kPi2Lo, pi4 = (u128)kPi4Hi << 64 | kPi4Lo;
  uint64_t q = 0;
  rem = (u128)sig << 64;
  if (expDiff == -1) {
    rem >>= 1;
    expDiff = 0;
  }
  if (expDiff > 0) {
    const u128 a = (u128)sig << expDiff;  // the dividend is a x 2^64
    q = (uint64_t)(a / kPi2Hi);          // no smaller than the true quotient
    const u128 m1 = (u128)q * kPi2Hi, m0 = (u128)q * kPi2Lo;
    const uint64_t plo = (uint64_t)m0;
    const u128 phi = m1 + (m0 >> 64);
    __int128 hi = (__int128)(a - phi) - (plo != 0);
    uint64_t lo = 0 - plo;
    while (hi < 0) {
      q--;
      const uint64_t nlo = lo + kPi2Lo;
      hi += (__int128)kPi2Hi + (nlo < lo);
      lo = nlo;
    }
    rem = (u128)(uint64_t)hi << 64 | lo;
  } else if ((uint64_t)(rem >> 64) >= kPi2Hi) {
    // The shortcut drops the low pi/2 bits, unless they are all that is
    // left (the remainder would be zero).
    if ((uint64_t)(rem >> 64) == kPi2Hi) {
      rem = kPi2Lo;
      zSign ^= 1;
    } else {
      rem -= (u128)kPi2Hi << 64;
    }
    return 1;
  }
  const bool above = rem > pi4;
  if (above || (rem == pi4 && (q & 1))) {
    zSign ^= 1;
    q++;
  }
  if (above) rem = pi2 - rem;
  return (int)(q & 3);
}

enum trig_t { kSin, kCos, kTan };

inline bool sincos_approximation(int neg, quad r, int64_t quotient, int rc, floatx80 &out, bool &up) {
  quad p;
  if (quotient & 1) {
    p = poly_cos(r);
    neg = 0;
  } else {
    p = poly_sin(r);
  }
  if (!q_to_x80(p, rc, out, up)) return false;
  if (quotient & 2) neg ^= 1;
  if (neg) out.exp ^= 0x8000;
  return true;
}

inline bool trig(trig_t kind, const floatx80 &a, int rc, floatx80 &out, bool &up) {
  const operand_t o = unpack(a);
  if (o.special || o.zero || o.denormal) return false;
  const int expDiff = o.exp - 0x3FFF;
  if (expDiff >= 63) return false;
  up = false;
  if (expDiff <= -68) {
    out = kind == kCos ? x80(0, 0x3FFF, 0x8000000000000000ull) : x80(o.sign, o.exp, o.sig);
    return true;
  }
  int zSign = o.sign;
  int64_t q = 0;
  quad r;
  if (expDiff < -1) {
    r = q_from(0, o.exp, o.sig);
  } else {
    u128 rem;
    q = reduce_trig_arg(expDiff, zSign, o.sig, rem);
    r = (quad)rem * q_bits((uint64_t)(0x3FFF - 127) << 48, 0);
  }
  if (kind == kTan) {
    const quad s = poly_sin(r), c = poly_cos(r);
    quad t;
    if (q & 1) {
      t = c / s;
      zSign ^= 1;
    } else {
      t = s / c;
    }
    if (!q_to_x80(t, rc, out, up)) return false;
    if (zSign) out.exp ^= 0x8000;
    return true;
  }
  if (o.sign) q = -q;
  // The cosine keeps the reduction's sign, as the sine does.
  return kind == kSin ? sincos_approximation(zSign, r, q, rc, out, up)
                      : sincos_approximation(zSign, r, q + 1, rc, out, up);
}

// ------------------------------------------------------------ 2^x - 1
inline bool f2xm1(const floatx80 &a, int rc, floatx80 &out, bool &up) {
  const operand_t o = unpack(a);
  if (o.special || o.zero) return false;
  up = false;
  if (!o.denormal && !o.pseudo_denormal) {
    if (o.exp >= 0x3FFF) {
      out = a.exp == 0xBFFF && a.fraction == 0x8000000000000000ull ? x80(1, 0x3FFE, 0x8000000000000000ull) : a;
      return true;
    }
    if (o.exp > 0x3FBA) {
      const quad x = q_from(o.sign, o.exp, o.sig) * kLn2;
      return q_to_x80(poly_exp(x), rc, out, up);
    }
  }
  u128 p = mul_top128(kLn2xHi, kLn2xLo, o.sig);
  int32_t e = o.exp;
  if (!(p >> 127)) {
    p <<= 1;
    e--;
  }
  return round80(o.sign, e, (uint64_t)(p >> 64), (uint64_t)p, rc, out, up);
}

// ------------------------------------------------------------ logarithms
// floatx80 b times float128 l: the top 128 bits of the product, no sticky
// bit from the word below.
inline bool mul_x80_q(const operand_t &b, quad l, int rc, floatx80 &out, bool &up) {
  int lsign;
  int32_t le;
  u128 lf;
  if (!unpack_q(l, lsign, le, lf)) return false;
  const int sign = b.sign ^ lsign;
  if (lf == 0) {
    up = false;
    out = x80(sign, 0, 0);
    return true;
  }
  u128 p = mul_top128((uint64_t)(lf >> 64), (uint64_t)lf, b.sig);
  int32_t e = b.exp + le - 0x3FFE;
  if (!(p >> 127)) {
    p <<= 1;
    e--;
  }
  return round80(sign, e, (uint64_t)(p >> 64), (uint64_t)p, rc, out, up);
}

inline bool fyl2x_operands(const operand_t &a, const operand_t &b, int rc, floatx80 &out, bool &up) {
  if (a.special || b.special || a.zero || b.zero || a.sign) return false;
  if (a.exp == 0x3FFF && a.sig == 0x8000000000000000ull) {
    up = false;
    out = x80(b.sign, 0, 0);
    return true;
  }
  int64_t expDiff = a.exp - 0x3FFF;
  int32_t xExp = 0x3FFF;
  if (a.sig > kSqrtHalf) {
    expDiff++;
    xExp = 0x3FFE;
  }
  const quad x = q_from(0, xExp, a.sig);
  const quad u = (x - kOne) / (x + kOne);
  quad l = poly_ln(u) * kLn2inv2;
  l = l + (quad)expDiff;
  return mul_x80_q(b, l, rc, out, up);
}
inline bool fyl2x(const floatx80 &a, const floatx80 &b, int rc, floatx80 &out, bool &up) {
  return fyl2x_operands(unpack(a), unpack(b), rc, out, up);
}

inline bool fyl2xp1(const floatx80 &a, const floatx80 &b, int rc, floatx80 &out, bool &up) {
  const operand_t oa = unpack(a), ob = unpack(b);
  if (oa.special || ob.special || oa.zero || ob.zero) return false;
  up = false;
  if (oa.sign && oa.exp >= 0x3FFF) {
    out = a;
    return true;
  }
  if (oa.exp >= 0x3FFC) {
    bool up_add, up_log;
    const floatx80 t = host_addsub(a, x80(0, 0x3FFF, 0x8000000000000000ull), false, rc, up_add);
    if (!fyl2x_operands(unpack(t), ob, rc, out, up_log)) return false;
    up = up_add || up_log;
    return true;
  }
  if (oa.exp <= 0x3FB8) {
    u128 p = mul_top128(kLog2eHi, kLog2eLo, oa.sig);
    int32_t e = oa.exp + 1;
    if (!(p >> 127)) {
      p <<= 1;
      e--;
    }
    p = mul_top128((uint64_t)(p >> 64), (uint64_t)p, ob.sig);
    e += ob.exp - 0x3FFE;
    if (!(p >> 127)) {
      p <<= 1;
      e--;
    }
    return round80(oa.sign ^ ob.sign, e, (uint64_t)(p >> 64), (uint64_t)p, rc, out, up);
  }
  const quad x = q_from(oa.sign, oa.exp, oa.sig);
  const quad u = x / (x + kTwo);
  const quad l = poly_ln(u) * kLn2inv2;
  return mul_x80_q(ob, l, rc, out, up);
}

// ------------------------------------------------------------ arctangent
inline bool fpatan(const floatx80 &a, const floatx80 &b, int rc, floatx80 &out, bool &up) {
  const operand_t oa = unpack(a), ob = unpack(b);
  if (oa.special || ob.special || oa.zero || ob.zero) return false;
  if (oa.exp == ob.exp && oa.sig == ob.sig) {
    return oa.sign ? round80(ob.sign, 0x4000, k3Pi4Hi, k3Pi4Lo, rc, out, up)
                   : round80(ob.sign, 0x3FFE, kPi2Hi, kPi2Lo, rc, out, up);
  }
  const quad a128 = q_from(0, oa.exp, oa.sig), b128 = q_from(0, ob.exp, ob.sig);
  const bool swap = !(a128 > b128);
  quad x = swap ? a128 / b128 : b128 / a128;
  const u128 xb = bits_of(x);
  const int32_t xExp = (int32_t)(xb >> 112) & 0x7FFF;
  quad approx;
  if (xExp <= 0x3FD7) {
    approx = x;
  } else if ((uint64_t)(xb >> 64) > 0x3FFE7FFFFFFFFFFFull) {
    x = (x - kOne) / (x + kOne);
    approx = poly_atan(x) + kPi4;
  } else if (xExp >= 0x3FFD) {
    x = (x * kSqrt3 - kOne) / (x + kSqrt3);
    approx = poly_atan(x) + kPi6;
  } else {
    approx = poly_atan(x);
  }
  if (swap) approx = kPi2 - approx;
  if (!q_to_x80(approx, rc, out, up)) return false;
  if (oa.sign ^ ob.sign) out.exp ^= 0x8000;
  const int rSign = out.exp >> 15;
  if (rSign != ob.sign) {
    bool up_add;
    out = host_addsub(out, x80(0, 0x4000, 0xC90FDAA22168C235ull), ob.sign, rc, up_add);
    up = up || up_add;
  }
  return true;
}

}  // namespace x87model

#endif
