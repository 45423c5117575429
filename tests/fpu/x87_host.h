// The host's x87 as plain functions for the floatx80 sweeps: each starts
// from FNINIT and the given control word, loads its operands, runs one
// instruction and reads the stack and the status word back with the
// non-waiting FNSAVE (so an unmasked exception stays pending, never raised).
#ifndef KV_TESTS_FPU_X87_HOST_H
#define KV_TESTS_FPU_X87_HOST_H

#include <cstdint>
#include <cstring>

#include "fpu/softfloat.h"

namespace kv_x87_host {

struct fnsave_t {
  uint8_t b[108];
};

struct x87_out_t {
  uint16_t sw;
  floatx80 st0, st1;
  uint64_t mem;  // what a store wrote
};

inline x87_out_t parse(const fnsave_t &s) {
  x87_out_t o;
  memcpy(&o.sw, s.b + 4, 2);
  memcpy(&o.st0.fraction, s.b + 28, 8);
  memcpy(&o.st0.exp, s.b + 36, 2);
  memcpy(&o.st1.fraction, s.b + 38, 8);
  memcpy(&o.st1.exp, s.b + 46, 2);
  o.mem = 0;
  return o;
}

// ST0 = a, ST1 = b, then the instruction bytes.
#define X87_STACK_OP(fn, bytes)                                                                     \
  inline x87_out_t fn(const floatx80 &a, const floatx80 &b, uint16_t cw) {                                 \
    fnsave_t s;                                                                                     \
    asm volatile("fninit\n\tfldcw %[cw]\n\tfldt %[b]\n\tfldt %[a]\n\t" bytes "\n\tfnsave %[s]"      \
                 : [s] "=m"(s)                                                                      \
                 : [a] "m"(a), [b] "m"(b), [cw] "m"(cw));                                           \
    return parse(s);                                                                                \
  }
X87_STACK_OP(host_fadd, ".byte 0xD8, 0xC1")
X87_STACK_OP(host_fsub, ".byte 0xD8, 0xE1")   // ST0 = ST0 - ST1
X87_STACK_OP(host_fsubr, ".byte 0xD8, 0xE9")  // ST0 = ST1 - ST0
X87_STACK_OP(host_fmul, ".byte 0xD8, 0xC9")
X87_STACK_OP(host_fdiv, ".byte 0xD8, 0xF1")
X87_STACK_OP(host_fsqrt, ".byte 0xD9, 0xFA")
X87_STACK_OP(host_frndint, ".byte 0xD9, 0xFC")
X87_STACK_OP(host_fscale, ".byte 0xD9, 0xFD")
X87_STACK_OP(host_fxtract, ".byte 0xD9, 0xF4")
X87_STACK_OP(host_fprem, ".byte 0xD9, 0xF8")
X87_STACK_OP(host_fprem1, ".byte 0xD9, 0xF5")

// Loads from memory: the operand's bits in the low end of `v`.
#define X87_LOAD(fn, insn, type)                                                                 \
  inline x87_out_t fn(uint64_t v, uint16_t cw) {                                                        \
    fnsave_t s;                                                                                  \
    type m = (type)v;                                                                            \
    asm volatile("fninit\n\tfldcw %[cw]\n\t" insn " %[m]\n\tfnsave %[s]"                          \
                 : [s] "=m"(s)                                                                   \
                 : [m] "m"(m), [cw] "m"(cw));                                                    \
    return parse(s);                                                                             \
  }
X87_LOAD(host_fld32, "flds", uint32_t)
X87_LOAD(host_fld64, "fldl", uint64_t)
X87_LOAD(host_fild16, "filds", uint16_t)
X87_LOAD(host_fild32, "fildl", uint32_t)
X87_LOAD(host_fild64, "fildll", uint64_t)

// Stores of ST0 = a, popping.
#define X87_STORE(fn, insn, type)                                                                \
  inline x87_out_t fn(const floatx80 &a, uint16_t cw) {                                                 \
    fnsave_t s;                                                                                  \
    type m = 0;                                                                                  \
    asm volatile("fninit\n\tfldcw %[cw]\n\tfldt %[a]\n\t" insn " %[m]\n\tfnsave %[s]"             \
                 : [s] "=m"(s), [m] "=m"(m)                                                      \
                 : [a] "m"(a), [cw] "m"(cw));                                                    \
    x87_out_t o = parse(s);                                                                      \
    o.mem = (uint64_t)m;                                                                         \
    return o;                                                                                    \
  }
X87_STORE(host_fst32, "fstps", uint32_t)
X87_STORE(host_fst64, "fstpl", uint64_t)
X87_STORE(host_fist16, "fistps", uint16_t)
X87_STORE(host_fist32, "fistpl", uint32_t)
X87_STORE(host_fist64, "fistpll", uint64_t)
X87_STORE(host_fisttp16, "fisttps", uint16_t)
X87_STORE(host_fisttp32, "fisttpl", uint32_t)
X87_STORE(host_fisttp64, "fisttpll", uint64_t)

// The record as the x87 unit fills it from the control word.
inline float_status_t x87_status(uint16_t cw) {
  float_status_t s;
  const unsigned pc = (cw >> 8) & 3;
  s.float_rounding_precision = pc == 0 ? 32 : pc == 2 ? 64 : 80;
  s.float_rounding_mode = (cw >> 10) & 3;
  s.float_exception_flags = 0;
  s.float_exception_masks = cw & 0x3F;
  s.float_nan_handling_mode = float_first_operand_nan;
  s.flush_underflow_to_zero = 0;
  return s;
}

inline bool same(const floatx80 &x, const floatx80 &y) { return x.exp == y.exp && x.fraction == y.fraction; }

}  // namespace kv_x87_host

#endif
