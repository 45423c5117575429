// MUL, IMUL in all forms, DIV and IDIV, and the 128-bit routines behind
// their 64-bit forms. Memory forms run the generic loaders first, so every
// handler here reads register rm() (the temporary register after a loader).
//
// Multiplies record the low part of the product as a LOGIC result; on
// overflow CF and OF are written directly and the other four stay pending.
// Divisions change no flag and write nothing before their checks pass.
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/int128.h"
#include "cpu/operands.h"

using namespace kv_ops;

// ------------------------------------------------------------ 128-bit routines
void long_mul(Bit128u *product, uint64_t op1, uint64_t op2) {
#if defined(__SIZEOF_INT128__)
  // One multiply on the host; else four 32-bit partial products.
  const unsigned __int128 p = (unsigned __int128)op1 * op2;
  product->lo = (uint64_t)p;
  product->hi = (uint64_t)(p >> 64);
#else
  const uint32_t a[2] = {(uint32_t)op1, (uint32_t)(op1 >> 32)};
  const uint32_t b[2] = {(uint32_t)op2, (uint32_t)(op2 >> 32)};
  uint32_t r[4] = {0, 0, 0, 0};
  for (unsigned i = 0; i < 2; i++) {
    for (unsigned j = 0; j < 2; j++) {
      const uint64_t p = (uint64_t)a[i] * b[j];
      uint64_t s = (uint64_t)r[i + j] + (uint32_t)p;
      r[i + j] = (uint32_t)s;
      s = (uint64_t)r[i + j + 1] + (p >> 32) + (s >> 32);
      r[i + j + 1] = (uint32_t)s;
      uint64_t carry = s >> 32;
      for (unsigned k = i + j + 2; carry && k < 4; k++) {
        s = (uint64_t)r[k] + carry;
        r[k] = (uint32_t)s;
        carry = s >> 32;
      }
    }
  }
  product->lo = r[0] | ((uint64_t)r[1] << 32);
  product->hi = r[2] | ((uint64_t)r[3] << 32);
#endif
}

void long_neg(Bit128s *n) {
  const uint64_t lo = n->lo;
  n->lo = 0 - lo;
  n->hi = (int64_t)(0 - (uint64_t)n->hi - (lo != 0));
}

static uint64_t magnitude64(int64_t v) { return v < 0 ? 0 - (uint64_t)v : (uint64_t)v; }

void long_imul(Bit128s *product, int64_t op1, int64_t op2) {
  Bit128u p;
  long_mul(&p, magnitude64(op1), magnitude64(op2));
  product->lo = p.lo;
  product->hi = (int64_t)p.hi;
  if ((op1 < 0) != (op2 < 0)) long_neg(product);
}

void long_shl(Bit128u *a) {
  a->hi = (a->hi << 1) | (a->lo >> 63);
  a->lo <<= 1;
}

void long_shr(Bit128u *a) {
  a->lo = (a->lo >> 1) | (a->hi << 63);
  a->hi >>= 1;
}

// The borrow is taken from the operands, not from the new high word: when
// b.hi is all ones the high word can come out unchanged although b > a.
unsigned long_sub(Bit128u *a, const Bit128u *b) {
  const unsigned borrow = a->hi < b->hi || (a->hi == b->hi && a->lo < b->lo);
  const uint64_t lo_borrow = a->lo < b->lo;
  a->lo -= b->lo;
  a->hi = a->hi - b->hi - lo_borrow;
  return borrow;
}

bool long_le(const Bit128u *a, const Bit128u *b) {
  return a->hi == b->hi ? a->lo <= b->lo : a->hi < b->hi;
}

// Without the compiler's 128-bit integers, restoring division: the divisor
// is doubled until it passes the dividend or reaches bit 127 (doubling
// further would lose its top bit), then every position from there down to 0
// is tried once.
void long_div(Bit128u *quotient, uint64_t *remainder, const Bit128u *dividend, uint64_t divisor) {
#if defined(__SIZEOF_INT128__)
  // The compiler's 128-by-64 division, with the full quotient.
  const unsigned __int128 n = (unsigned __int128)dividend->hi << 64 | dividend->lo;
  const unsigned __int128 q = n / divisor;
  quotient->lo = (uint64_t)q;
  quotient->hi = (uint64_t)(q >> 64);
  *remainder = (uint64_t)(n % divisor);
#else
  Bit128u d = {divisor, 0}, r = *dividend, q = {0, 0};
  unsigned n = 0;
  while (!(d.hi >> 63) && long_le(&d, &r)) {
    long_shl(&d);
    n++;
  }
  for (;;) {
    long_shl(&q);
    const Bit128u saved = r;
    if (long_sub(&r, &d))
      r = saved;
    else
      q.lo |= 1;
    if (n == 0) break;
    long_shr(&d);
    n--;
  }
  *quotient = q;
  *remainder = r.lo;
#endif
}

void long_idiv(Bit128s *quotient, int64_t *remainder, const Bit128s *dividend, int64_t divisor) {
  const uint64_t d = magnitude64(divisor);
  const bool signs_differ = (divisor < 0) != (dividend->hi < 0);
  Bit128u q;
  uint64_t r;
  if (dividend->hi < 0) {
    Bit128s m = *dividend;
    long_neg(&m);
    const Bit128u mu = {m.lo, (uint64_t)m.hi};
    long_div(&q, &r, &mu, d);
    r = 0 - r;
  } else {
    const Bit128u du = {dividend->lo, (uint64_t)dividend->hi};
    long_div(&q, &r, &du, d);
  }
  quotient->lo = q.lo;
  quotient->hi = (int64_t)q.hi;
  if (signs_differ) long_neg(quotient);
  *remainder = (int64_t)r;
}

// ------------------------------------------------------------ multiply
namespace {

// The record of a multiply: the low part as a LOGIC result; overflow forces
// CF and OF to 1 and leaves the other four pending.
template <class W>
inline void mul_flags(typename W::T low, bool overflow) {
  W::flags_result(low, W::lf_logic);
  if (overflow) ASSERT_FLAGS_OxxxxC();
}

// One-operand forms below 64 bits: the double-width product into the
// accumulator pair (AX for bytes).
template <class W, class Wide>
inline void mul_acc(kvInstruction_c *i, bool sign) {
  typedef typename W::T T;
  typedef typename W::S S;
  const T a = acc<W>(i), b = W::get(i, i->rm());
  const typename Wide::T p = sign ? (typename Wide::T)((typename Wide::S)(S)a * (typename Wide::S)(S)b)
                                  : (typename Wide::T)((typename Wide::T)a * b);
  const T lo = (T)p, hi = (T)(p >> W::bits);
  if (W::bits == 8) {
    kv_cpu_c::set_reg16(KV_64BIT_REG_RAX, (uint16_t)p);
  } else {
    W::set(i, KV_64BIT_REG_RAX, lo);
    W::set(i, KV_64BIT_REG_RDX, hi);
  }
  const bool overflow = sign ? (typename Wide::S)p != (typename Wide::S)(S)lo : hi != 0;
  mul_flags<W>(lo, overflow);
}

// Two- and three-operand signed forms below 64 bits.
template <class W, class Wide>
inline void imul_g(kvInstruction_c *i, typename W::T a, typename W::T b) {
  typedef typename W::S S;
  const typename Wide::S p = (typename Wide::S)((typename Wide::S)(S)a * (typename Wide::S)(S)b);
  const typename W::T lo = (typename W::T)p;
  W::set(i, i->nnn(), lo);
  mul_flags<W>(lo, p != (typename Wide::S)(S)lo);
}

inline bool imul64_overflow(const Bit128s &p) {
  return (uint64_t)p.hi != (uint64_t)((int64_t)p.lo >> 63);
}

inline void imul_gq(kvInstruction_c *i, uint64_t a, uint64_t b) {
  Bit128s p;
  long_imul(&p, (int64_t)a, (int64_t)b);
  kv_cpu_c::set_reg64(i->nnn(), p.lo);
  mul_flags<w64>(p.lo, imul64_overflow(p));
}

}  // namespace

void kv_cpu_c::MUL_ALEbR(kvInstruction_c *i) { mul_acc<w8, w16>(i, false); }
void kv_cpu_c::IMUL_ALEbR(kvInstruction_c *i) { mul_acc<w8, w16>(i, true); }
void kv_cpu_c::MUL_AXEwR(kvInstruction_c *i) { mul_acc<w16, w32>(i, false); }
void kv_cpu_c::IMUL_AXEwR(kvInstruction_c *i) { mul_acc<w16, w32>(i, true); }
void kv_cpu_c::MUL_EAXEdR(kvInstruction_c *i) { mul_acc<w32, w64>(i, false); }
void kv_cpu_c::IMUL_EAXEdR(kvInstruction_c *i) { mul_acc<w32, w64>(i, true); }

void kv_cpu_c::MUL_RAXEqR(kvInstruction_c *i) {
  Bit128u p;
  long_mul(&p, get_reg64(KV_64BIT_REG_RAX), get_reg64(i->rm()));
  set_reg64(KV_64BIT_REG_RAX, p.lo);
  set_reg64(KV_64BIT_REG_RDX, p.hi);
  mul_flags<w64>(p.lo, p.hi != 0);
}

void kv_cpu_c::IMUL_RAXEqR(kvInstruction_c *i) {
  Bit128s p;
  long_imul(&p, (int64_t)get_reg64(KV_64BIT_REG_RAX), (int64_t)get_reg64(i->rm()));
  set_reg64(KV_64BIT_REG_RAX, p.lo);
  set_reg64(KV_64BIT_REG_RDX, (uint64_t)p.hi);
  mul_flags<w64>(p.lo, imul64_overflow(p));
}

void kv_cpu_c::IMUL_GwEwR(kvInstruction_c *i) {
  imul_g<w16, w32>(i, get_reg16(i->nnn()), get_reg16(i->rm()));
}
void kv_cpu_c::IMUL_GwEwIwR(kvInstruction_c *i) {
  imul_g<w16, w32>(i, get_reg16(i->rm()), i->Iw());
}
void kv_cpu_c::IMUL_GdEdR(kvInstruction_c *i) {
  imul_g<w32, w64>(i, get_reg32(i->nnn()), get_reg32(i->rm()));
}
void kv_cpu_c::IMUL_GdEdIdR(kvInstruction_c *i) {
  imul_g<w32, w64>(i, get_reg32(i->rm()), i->Id());
}
void kv_cpu_c::IMUL_GqEqR(kvInstruction_c *i) { imul_gq(i, get_reg64(i->nnn()), get_reg64(i->rm())); }
void kv_cpu_c::IMUL_GqEqIdR(kvInstruction_c *i) { imul_gq(i, get_reg64(i->rm()), w64::imm(i)); }

// ------------------------------------------------------------ divide
// #DE without a log line; nothing has been written when it is raised.
static inline void divide_error() { kv_cpu_c::exception(KV_DE_EXCEPTION, 0); }

void kv_cpu_c::DIV_ALEbR(kvInstruction_c *i) {
  const uint16_t a = get_reg16(KV_64BIT_REG_RAX);
  const uint8_t d = w8::get(i, i->rm());
  if (d == 0) divide_error();
  const uint16_t q = a / d;
  if (q > 0xFF) divide_error();
  set_reg16(KV_64BIT_REG_RAX, (uint16_t)((a % d) << 8 | q));
}

void kv_cpu_c::IDIV_ALEbR(kvInstruction_c *i) {
  const int16_t a = (int16_t)get_reg16(KV_64BIT_REG_RAX);
  const int8_t d = (int8_t)w8::get(i, i->rm());
  if (a == INT16_MIN) divide_error();
  if (d == 0) divide_error();
  const int q = a / d;
  if (q != (int8_t)q) divide_error();
  set_reg16(KV_64BIT_REG_RAX, (uint16_t)((uint8_t)(a % d) << 8 | (uint8_t)q));
}

void kv_cpu_c::DIV_AXEwR(kvInstruction_c *i) {
  const uint32_t a = (uint32_t)get_reg16(KV_64BIT_REG_RDX) << 16 | get_reg16(KV_64BIT_REG_RAX);
  const uint16_t d = get_reg16(i->rm());
  if (d == 0) divide_error();
  const uint32_t q = a / d;
  if (q > 0xFFFF) divide_error();
  set_reg16(KV_64BIT_REG_RAX, (uint16_t)q);
  set_reg16(KV_64BIT_REG_RDX, (uint16_t)(a % d));
}

void kv_cpu_c::IDIV_AXEwR(kvInstruction_c *i) {
  const int32_t a =
      (int32_t)((uint32_t)get_reg16(KV_64BIT_REG_RDX) << 16 | get_reg16(KV_64BIT_REG_RAX));
  const int16_t d = (int16_t)get_reg16(i->rm());
  if (a == INT32_MIN) divide_error();
  if (d == 0) divide_error();
  const int32_t q = a / d;
  if (q != (int16_t)q) divide_error();
  set_reg16(KV_64BIT_REG_RAX, (uint16_t)q);
  set_reg16(KV_64BIT_REG_RDX, (uint16_t)(a % d));
}

void kv_cpu_c::DIV_EAXEdR(kvInstruction_c *i) {
  const uint64_t a = (uint64_t)get_reg32(KV_64BIT_REG_RDX) << 32 | get_reg32(KV_64BIT_REG_RAX);
  const uint32_t d = get_reg32(i->rm());
  if (d == 0) divide_error();
  const uint64_t q = a / d;
  if (q >> 32) divide_error();
  set_reg32(KV_64BIT_REG_RAX, (uint32_t)q);
  set_reg32(KV_64BIT_REG_RDX, (uint32_t)(a % d));
}

void kv_cpu_c::IDIV_EAXEdR(kvInstruction_c *i) {
  const int64_t a =
      (int64_t)((uint64_t)get_reg32(KV_64BIT_REG_RDX) << 32 | get_reg32(KV_64BIT_REG_RAX));
  const int32_t d = (int32_t)get_reg32(i->rm());
  if (a == INT64_MIN) divide_error();
  if (d == 0) divide_error();
  const int64_t q = a / d;
  if (q != (int32_t)q) divide_error();
  set_reg32(KV_64BIT_REG_RAX, (uint32_t)q);
  set_reg32(KV_64BIT_REG_RDX, (uint32_t)(a % d));
}

void kv_cpu_c::DIV_RAXEqR(kvInstruction_c *i) {
  const Bit128u a = {get_reg64(KV_64BIT_REG_RAX), get_reg64(KV_64BIT_REG_RDX)};
  const uint64_t d = get_reg64(i->rm());
  if (d == 0) divide_error();
  Bit128u q;
  uint64_t r;
  long_div(&q, &r, &a, d);
  if (q.hi != 0) divide_error();
  set_reg64(KV_64BIT_REG_RAX, q.lo);
  set_reg64(KV_64BIT_REG_RDX, r);
}

void kv_cpu_c::IDIV_RAXEqR(kvInstruction_c *i) {
  const Bit128s a = {get_reg64(KV_64BIT_REG_RAX), (int64_t)get_reg64(KV_64BIT_REG_RDX)};
  const int64_t d = (int64_t)get_reg64(i->rm());
  if (a.lo == 0 && (uint64_t)a.hi == KV_CONST64(0x8000000000000000)) divide_error();
  if (d == 0) divide_error();
  Bit128s q;
  int64_t r;
  long_idiv(&q, &r, &a, d);
  if ((uint64_t)q.hi != (uint64_t)((int64_t)q.lo >> 63)) divide_error();
  set_reg64(KV_64BIT_REG_RAX, q.lo);
  set_reg64(KV_64BIT_REG_RDX, (uint64_t)r);
}
