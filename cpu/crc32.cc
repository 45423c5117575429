// CRC32 (SSE4.2): the running CRC-32C of a general register folded with an
// 8- to 64-bit source, bit by bit as the instruction is defined: reflected
// operands, division by the Castagnoli polynomial, the remainder reflected
// back. No SSE gate: the rows carry none, so CR0.TS and CR0.EM do not stop it.
#include "cpu/crc32.h"

#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

namespace {

const uint64_t kCrc32cPolynomial = 0x11EDC6F41ull;

uint32_t reflect(uint32_t v, unsigned width) {
  uint32_t r = 0;
  for (unsigned k = 0; k < width; k++) r |= ((v >> k) & 1u) << (width - 1 - k);
  return r;
}

// (reflected source << 32) XOR (reflected CRC << width), reduced modulo the
// polynomial; the remainder is still reflected.
uint32_t fold(uint32_t reflected_crc, uint32_t source, unsigned width) {
  uint64_t v = ((uint64_t)reflect(source, width) << 32) ^ ((uint64_t)reflected_crc << width);
  for (int pos = 32 + (int)width - 1; pos >= 32; pos--)
    if ((v >> pos) & 1) v ^= kCrc32cPolynomial << (pos - 32);
  return (uint32_t)v;
}

void crc32_write(kvInstruction_c *i, uint32_t reflected_result) {
  kv_cpu_c::set_reg64(i->nnn(), BitReflect32(reflected_result));
}

}  // namespace

uint32_t BitReflect32(uint32_t v) { return reflect(v, 32); }

void kv_cpu_c::CRC32_GdEbR(kvInstruction_c *i) {
  const uint8_t src = kv_ops::w8::get(i, i->rm());
  crc32_write(i, fold(BitReflect32(get_reg32(i->nnn())), src, 8));
}

void kv_cpu_c::CRC32_GdEwR(kvInstruction_c *i) {
  crc32_write(i, fold(BitReflect32(get_reg32(i->nnn())), get_reg16(i->rm()), 16));
}

void kv_cpu_c::CRC32_GdEdR(kvInstruction_c *i) {
  crc32_write(i, fold(BitReflect32(get_reg32(i->nnn())), get_reg32(i->rm()), 32));
}

// Two 32-bit steps, low half first.
void kv_cpu_c::CRC32_GdEqR(kvInstruction_c *i) {
  const uint64_t src = get_reg64(i->rm());
  const uint32_t r = fold(BitReflect32(get_reg32(i->nnn())), (uint32_t)src, 32);
  crc32_write(i, fold(r, (uint32_t)(src >> 32), 32));
}
