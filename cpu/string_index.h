// Index registers of the string instructions (memory and port forms): read
// at an address size, stepped by the element size in the direction of DF.
#ifndef KV_CPU_STRING_INDEX_H
#define KV_CPU_STRING_INDEX_H

#include <cstdint>

#include "cpu/cpu.h"

// Index register r at address size A (16, 32, 64).
template <unsigned A>
inline uint64_t kv_string_index(unsigned r) {
  const kv_gen_reg_t &g = kv_cpu.gen_reg[r];
  if (A == 16) return g.word.rx;
  if (A == 32) return g.dword.erx;
  return g.rrx;
}

// Steps index r by N bytes, down when DF is set: 16 bits wrap and keep the
// rest, 32 bits wrap and clear the upper half, 64 bits use all.
template <unsigned A, unsigned N>
inline void kv_string_advance(unsigned r) {
  kv_gen_reg_t &g = kv_cpu.gen_reg[r];
  const uint64_t d = kv_cpu_c::get_DF() ? (uint64_t)0 - N : N;
  if (A == 16)
    g.word.rx = (uint16_t)(g.word.rx + d);
  else if (A == 32)
    g.rrx = (uint32_t)(g.dword.erx + d);
  else
    g.rrx += d;
}

#endif
