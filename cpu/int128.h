// 128-bit arithmetic for the 64-bit multiply and divide forms: exact
// products, restoring division and the signed variants built on them.
// Plain word-pair records so they may live in handler frames a guest fault
// unwinds past.
#ifndef KV_CPU_INT128_H
#define KV_CPU_INT128_H

#include <cstdint>

#include "kavro.h"

typedef kv_uint128_t Bit128u;
typedef kv_int128_t Bit128s;

// The exact unsigned product op1 * op2.
void long_mul(Bit128u *product, uint64_t op1, uint64_t op2);
// Two's-complement negation in place.
void long_neg(Bit128s *n);
// The exact signed product.
void long_imul(Bit128s *product, int64_t op1, int64_t op2);
// One-bit shifts in place.
void long_shl(Bit128u *a);
void long_shr(Bit128u *a);
// a -= b modulo 2^128; returns 1 when b was above a (the subtraction
// borrowed out of bit 127), else 0.
unsigned long_sub(Bit128u *a, const Bit128u *b);
// a <= b, unsigned.
bool long_le(const Bit128u *a, const Bit128u *b);
// Unsigned dividend / divisor (divisor not 0). The quotient is returned in
// full, so a caller sees one that needs more than 64 bits.
void long_div(Bit128u *quotient, uint64_t *remainder, const Bit128u *dividend, uint64_t divisor);
// Signed division truncating toward zero; the remainder has the dividend's sign.
void long_idiv(Bit128s *quotient, int64_t *remainder, const Bit128s *dividend, int64_t divisor);

#endif
