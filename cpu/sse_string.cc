// SSE4.2 packed string compares PCMPESTRI, PCMPESTRM, PCMPISTRI and
// PCMPISTRM: every element of op1 against every element of op2, folded by
// the aggregation of the immediate, with polarity, into an index in RCX or
// a mask in XMM0, and CF, ZF, SF, OF. Nothing here can fault.
#include "cpu/sse_string.h"

#include "cpu/cpu.h"
#include "cpu/instr.h"

namespace {

// For word elements only the top-left 8 x 8 corner is filled and read; the rest stays
// uninitialised.
typedef uint8_t bool_matrix_t[16][16];  // [j: op2 element][i: op1 element]

unsigned elements(unsigned imm) { return imm & 1 ? 8 : 16; }

// Bit 0 of the immediate picks bytes or words, bit 1 signed or not. Widening to int keeps the
// order right: byte 0xFF becomes 255 or -1, which matters for ranges but not for equality.
int element(const kv_xmm_reg_t &v, unsigned k, unsigned imm) {
  switch (imm & 3) {
    case 0: return v.xmm_ubyte[k];
    case 1: return v.xmm_u16[k];
    case 2: return v.xmm_sbyte[k];
    default: return v.xmm_s16[k];
  }
}

unsigned aggregation(unsigned imm) { return (imm >> 2) & 3; }
enum { EQUAL_ANY = 0, RANGES = 1, EQUAL_EACH = 2, EQUAL_ORDERED = 3 };

// Explicit length: the absolute value of a signed register within -n..n,
// else n (no negation of the most negative value is ever needed).
unsigned explicit_length(uint64_t reg, bool rex_w, unsigned n) {
  // Without REX.W only the low 32 bits count, sign-extended: 0xFFFFFFFB is -5 and gives length 5.
  const int64_t v = rex_w ? (int64_t)reg : (int64_t)(int32_t)(uint32_t)reg;
  if (v < -(int64_t)n || v > (int64_t)n) return n;
  return (unsigned)(v < 0 ? -v : v);
}

unsigned implicit_length(const kv_xmm_reg_t &v, unsigned imm) {
  const unsigned n = elements(imm);
  // The first zero element ends the string and is not counted; with none, all n elements are
  // valid.
  for (unsigned k = 0; k < n; k++)
    if ((imm & 1 ? v.xmm_u16[k] : v.xmm_ubyte[k]) == 0) return k;
  return n;
}

}  // namespace

void compare_strings(bool_matrix_t bool_res, const kv_xmm_reg_t &op1, const kv_xmm_reg_t &op2, unsigned imm) {
  const unsigned n = elements(imm);
  const bool ranges = aggregation(imm) == RANGES;
  for (unsigned j = 0; j < n; j++) {
    const int b = element(op2, j, imm);
    for (unsigned i = 0; i < n; i++) {
      const int a = element(op1, i, imm);
      // For ranges, even elements of op1 are lower bounds and odd ones upper bounds, both
      // inclusive.
      bool_res[j][i] = ranges ? (i & 1 ? b <= a : b >= a) : b == a;
    }
  }
}

unsigned override_if_data_invalid(unsigned value, bool i_valid, bool j_valid, unsigned imm) {
  if (i_valid && j_valid) return value;
  switch (aggregation(imm)) {
    case EQUAL_EACH:
      // Two ended strings match at this position; if just one has ended, they differ.
      return !i_valid && !j_valid;
    case EQUAL_ORDERED:
      // Past the end of op1 anything matches, while a valid op1 element past the end of op2 never
      // does.
      return !i_valid;
    default:
      return 0;
  }
}

unsigned aggregate(const bool_matrix_t bool_res, unsigned len1, unsigned len2, unsigned imm) {
  const unsigned n = elements(imm);
  unsigned res = 0;
  switch (aggregation(imm)) {
    case EQUAL_ANY:
      for (unsigned j = 0; j < n; j++)
        for (unsigned i = 0; i < n; i++)
          if (override_if_data_invalid(bool_res[j][i], i < len1, j < len2, imm)) res |= 1u << j;
      break;
    case RANGES:
      // A pair counts only if both bounds are valid, so an odd len1 leaves its last lower bound
      // unused.
      for (unsigned j = 0; j < n; j++)
        for (unsigned i = 0; i + 1 < n; i += 2)
          if (override_if_data_invalid(bool_res[j][i], i < len1, j < len2, imm) &&
              override_if_data_invalid(bool_res[j][i + 1], i + 1 < len1, j < len2, imm))
            res |= 1u << j;
      break;
    case EQUAL_EACH:
      for (unsigned i = 0; i < n; i++)
        if (override_if_data_invalid(bool_res[i][i], i < len1, i < len2, imm)) res |= 1u << i;
      break;
    default:  // equal ordered: op1 starting at element j of op2, up to op2's end
      for (unsigned j = 0; j < n; j++) {
        unsigned all = 1;
        // Stopping at the register's end lets a partial match count: "ab" sets bit 15 when byte 15
        // of a full op2 is "a". An empty op1 sets all n bits.
        for (unsigned k = 0; k + j < n && all; k++)
          all = override_if_data_invalid(bool_res[j + k][k], k < len1, j + k < len2, imm);
        if (all) res |= 1u << j;
      }
      break;
  }
  const unsigned mask = (1u << n) - 1;
  // Polarity 1 inverts all n bits, 3 only those of valid op2 elements: with len2 = 3, 001 becomes
  // 110. 0 and 2 change nothing.
  switch ((imm >> 4) & 3) {
    case 1:
      res ^= mask;
      break;
    case 3:
      res ^= (1u << len2) - 1;
      break;
    default:
      break;
  }
  return res & mask;
}

namespace {

unsigned string_compare(kvInstruction_c *i, unsigned len1, unsigned len2) {
  const unsigned imm = i->Ib();
  bool_matrix_t bool_res;
  compare_strings(bool_res, kv_cpu.xmm[i->nnn()], kv_cpu.xmm[i->rm()], imm);
  const unsigned res = aggregate(bool_res, len1, len2, imm);
  const unsigned n = elements(imm);
  // ZF reports a short op2 and SF a short op1, not the result. AF and PF stay 0.
  uint32_t flags = 0;
  if (res) flags |= EFlagsCFMask;
  if (len2 < n) flags |= EFlagsZFMask;
  if (len1 < n) flags |= EFlagsSFMask;
  if (res & 1) flags |= EFlagsOFMask;
  kv_cpu_c::setEFlagsOSZAPC(flags);
  return res;
}

void write_index(kvInstruction_c *i, unsigned res) {
  const unsigned n = elements(i->Ib());
  // No match yields n (16 or 8); the test also keeps zero from the bit scans, which are undefined
  // for it. For res = 0110 the index is 1, or 2 with bit 6 set.
  unsigned index = n;
  if (res) index = i->Ib() & 0x40 ? 31 - (unsigned)__builtin_clz(res) : (unsigned)__builtin_ctz(res);
  kv_cpu_c::set_reg64(KV_64BIT_REG_RCX, index);
}

void write_mask(kvInstruction_c *i, unsigned res) {
  // Starting from zero clears everything above the low word in the bit-mask form.
  kv_xmm_reg_t m = {};
  if (!(i->Ib() & 0x40)) {
    m.xmm_u16[0] = (uint16_t)res;
  } else if (i->Ib() & 1) {
    for (unsigned k = 0; k < 8; k++) m.xmm_u16[k] = (res >> k) & 1 ? 0xFFFF : 0;
  } else {
    for (unsigned k = 0; k < 16; k++) m.xmm_ubyte[k] = (res >> k) & 1 ? 0xFF : 0;
  }
  kv_cpu.xmm[0] = m;
}

unsigned explicit_compare(kvInstruction_c *i) {
  const unsigned n = elements(i->Ib());
  const bool w = i->os64L();
  // RAX holds the length of op1, RDX that of op2.
  return string_compare(i, explicit_length(kv_cpu_c::get_reg64(KV_64BIT_REG_RAX), w, n),
                        explicit_length(kv_cpu_c::get_reg64(KV_64BIT_REG_RDX), w, n));
}

unsigned implicit_compare(kvInstruction_c *i) {
  return string_compare(i, implicit_length(kv_cpu.xmm[i->nnn()], i->Ib()),
                        implicit_length(kv_cpu.xmm[i->rm()], i->Ib()));
}

}  // namespace

void kv_cpu_c::PCMPESTRI_VdqWdqIbR(kvInstruction_c *i) { write_index(i, explicit_compare(i)); }
// The comparison finishes before XMM0 is written, so XMM0 may also be an operand.
void kv_cpu_c::PCMPESTRM_VdqWdqIbR(kvInstruction_c *i) { write_mask(i, explicit_compare(i)); }
void kv_cpu_c::PCMPISTRI_VdqWdqIbR(kvInstruction_c *i) { write_index(i, implicit_compare(i)); }
void kv_cpu_c::PCMPISTRM_VdqWdqIbR(kvInstruction_c *i) { write_mask(i, implicit_compare(i)); }
