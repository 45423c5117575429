// Encodings and operand states for the packed-integer host-oracle sweeps:
// an instruction table entry names its ModRM operand classes, and the
// helpers here turn it into the byte sequences of its register and memory
// forms (with and without REX) and fill seeded states whose lanes are edge
// values of one width or random bits.
#ifndef KV_TESTS_CPU_HARNESS_SIMD_CASES_H
#define KV_TESTS_CPU_HARNESS_SIMD_CASES_H

#include <cpuid.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fp_oracle.h"

namespace kv_harness {

typedef std::vector<uint8_t> simd_bytes_t;

// ModRM operand classes: an MMX register, an XMM register, a general register.
enum simd_opnd_t { KV_S_MM, KV_S_XMM, KV_S_GPR };
// Whether a memory form exists and where its operand lies: at a 16-byte
// boundary, or 3 bytes past one.
enum simd_mem_t { KV_S_NOMEM, KV_S_ALIGNED, KV_S_UNALIGNED };

struct simd_insn_t {
  const char *name;
  uint8_t pfx;  // mandatory prefix or 0
  simd_bytes_t op;  // opcode bytes from 0F on
  simd_opnd_t reg, rm;
  bool reg_form;
  simd_mem_t mem;
  bool ib;
  bool rexw;          // REX.W is part of the encoding: 64-bit code only
  bool rdi = false;   // implicit DS:RDI operand (MASKMOVQ, MASKMOVDQU)
  unsigned feature = 0;  // host feature the instruction needs (simd_feature_t)
  bool xmm0 = false;  // XMM0 is an implicit operand: also run with XMM0 named
};

enum simd_feature_t { KV_S_SSSE3 = 1, KV_S_SSE41 = 2, KV_S_SSE42 = 3 };

inline bool host_has(unsigned feature) {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  switch (feature) {
    case KV_S_SSSE3: return (c >> 9) & 1;
    case KV_S_SSE41: return (c >> 19) & 1;
    case KV_S_SSE42: return (c >> 20) & 1;
    default: return true;
  }
}

// Window offsets: the base register's value, and the memory operands
// relative to it (disp8).
const uint64_t kSimdBase = 0x100;
const uint8_t kSimdAligned = 0x10, kSimdUnaligned = 0x13;
const uint64_t kSimdRdi = 0x208;  // MASKMOV target, 8 mod 16

// One form of an instruction: ModRM.reg number, ModRM.rm register number
// (or -1 for the memory operand), the immediate byte.
inline simd_bytes_t simd_encode(const simd_insn_t &in, unsigned reg, int rm, uint8_t imm) {
  simd_bytes_t b;
  if (in.pfx) b.push_back(in.pfx);
  uint8_t rex = 0x40;
  if (in.rexw) rex |= 8;
  if (reg & 8) rex |= 4;
  if (rm >= 0 && (rm & 8)) rex |= 1;
  if (rex != 0x40) b.push_back(rex);
  b.insert(b.end(), in.op.begin(), in.op.end());
  if (rm >= 0) {
    b.push_back((uint8_t)(0xC0 | ((reg & 7) << 3) | (rm & 7)));
  } else {
    b.push_back((uint8_t)(0x43 | ((reg & 7) << 3)));  // [rbx+disp8]
    b.push_back(in.mem == KV_S_ALIGNED ? kSimdAligned : kSimdUnaligned);
  }
  if (in.ib) b.push_back(imm);
  return b;
}

// Register pairs for a form: in 64-bit code also numbers 8 and above, which
// for MMX operands set a REX bit that names the same register. General
// registers avoid RBX (the window base), RSP and RDI.
inline std::vector<std::pair<unsigned, unsigned>> simd_reg_pairs(const simd_insn_t &in, bool long64) {
  auto pick = [](simd_opnd_t k, unsigned n) -> unsigned {
    if (k != KV_S_GPR) return n;
    static const unsigned gpr[4] = {0, 2, 9, 10};  // rax, rdx, r9, r10
    return gpr[n == 1 ? 0 : n == 2 ? 1 : n == 9 ? 2 : 3];
  };
  std::vector<std::pair<unsigned, unsigned>> v = {{pick(in.reg, 1), pick(in.rm, 2)},
                                                  {pick(in.reg, 2), pick(in.rm, 2)}};
  if (long64) v.push_back({pick(in.reg, 9), pick(in.rm, 10)});
  if (in.xmm0) v.insert(v.end(), {{0, 1}, {1, 0}, {0, 0}});
  return v;
}

// Chunk generators: random bits, or lanes of width w each one of the
// width's edge values (0, 1, 2, the signed extremes and their neighbours,
// all ones and all ones less one).
inline uint64_t simd_chunk(std::mt19937_64 &rng, unsigned w) {
  if (w == 0) return rng();
  uint64_t v = 0;
  for (unsigned k = 0; k < 64 / w; k++) {
    const uint64_t ones = w == 64 ? ~0ull : (1ull << w) - 1, smin = 1ull << (w - 1);
    const uint64_t edges[9] = {0, 1, 2, smin - 1, smin, smin + 1, ones, ones - 1, smin - 2};
    v |= (edges[rng() % 9] & ones) << (k * w % 64);
  }
  return v;
}

// A whole input state from one generator: x87 registers (MMX values in the
// fractions, junk exponent words), TOP and tags at random (no error
// pending), XMM registers, general registers, flags and the window.
inline void simd_state(fp_state_t *s, uint64_t seed, unsigned w) {
  std::mt19937_64 rng(seed);
  fp_state_init(s);
  s->x87.swd = (uint16_t)((rng() % 8) << 11);
  s->x87.twd = (uint16_t)rng();
  for (unsigned n = 0; n < 8; n++) {
    s->x87.st[n].fraction = simd_chunk(rng, w);
    s->x87.st[n].exp = (uint16_t)rng();
  }
  for (unsigned n = 0; n < 16; n++) {
    s->xmm[n].xmm_u64[0] = simd_chunk(rng, w);
    s->xmm[n].xmm_u64[1] = simd_chunk(rng, w);
  }
  for (unsigned r = 0; r < 16; r++) s->r[r] = rng();
  s->r[3] = kSimdBase;
  s->rflags = rng() & 0x8D5;
  for (size_t k = 0; k < kFpWindow; k += 8) {
    const uint64_t v = simd_chunk(rng, w);
    memcpy(s->mem + k, &v, 8);
  }
}

}  // namespace kv_harness

#endif
