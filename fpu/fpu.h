// What the x87 handlers share beyond the register file: the control word as
// a soft-float status record, the constants, and guest-memory access by
// width with the accessor chosen by processor mode.
#ifndef KV_FPU_FPU_H
#define KV_FPU_FPU_H

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/operands.h"
#include "fpu/softfloat.h"

// Precision 32/64/80 from PC (the reserved 01 as 80), RC, the six masks,
// first-operand NaN choice, no flush to zero.
float_status_t FPU_pre_exception_handling(uint16_t control_word);

// The constant loads' values; FLDZ's is also FTST's operand and FLD1's the
// value FPTAN pushes.
extern const floatx80 Const_Z, Const_1, Const_L2T, Const_L2E, Const_PI, Const_LG2, Const_LN2;
// The constant with its fraction moved by adj units in the last place.
floatx80 FPU_round_const(const floatx80 &a, int adj);

// The x87 choice of result when ST(0) (a) or a real memory operand (b)
// decides it alone: 1 with the result in r, 0 when the operation must run.
int FPU_handle_NaN(floatx80 a, float32 b, floatx80 &r, float_status_t &status);
int FPU_handle_NaN(floatx80 a, float64 b, floatx80 &r, float_status_t &status);
// The NaN choice between them (a quiet NaN beats a signalling one, then the
// larger significand).
floatx80 FPU_handle_NaN(floatx80 a, int aIsNaN, float32 b, int bIsNaN, float_status_t &status);
floatx80 FPU_handle_NaN(floatx80 a, int aIsNaN, float64 b, int bIsNaN, float_status_t &status);

namespace kv_fpu {

inline i387_t &fpu() { return kv_cpu.the_i387; }
inline bool long64() { return kv_cpu.cpu_mode == KV_MODE_LONG_64; }

// The operand's effective address, kept where FPU_update_last_instruction
// finds it.
inline uint64_t resolve(kvInstruction_c *i) {
  const uint64_t a = i->ResolveModrm(i) & kv_asize_mask[i->asize()];
  kv_cpu.address_xlation.rm_addr = a;
  return a;
}
// A later field of a multi-part operand wraps within the address size.
inline uint64_t at(kvInstruction_c *i, uint64_t a, unsigned offset) {
  return (a + offset) & kv_asize_mask[i->asize()];
}

#define KV_FPU_MEMORY(T, acc)                                                       \
  inline T read_##acc(unsigned s, uint64_t off) {                                   \
    return long64() ? kv_cpu_c::read_virtual_##acc##_64(s, off)                     \
                    : kv_cpu_c::read_virtual_##acc##_32(s, (uint32_t)off);          \
  }                                                                                 \
  inline void write_##acc(unsigned s, uint64_t off, T v) {                          \
    if (long64())                                                                   \
      kv_cpu_c::write_virtual_##acc##_64(s, off, v);                                \
    else                                                                            \
      kv_cpu_c::write_virtual_##acc##_32(s, (uint32_t)off, v);                      \
  }
KV_FPU_MEMORY(uint16_t, word)
KV_FPU_MEMORY(uint32_t, dword)
KV_FPU_MEMORY(uint64_t, qword)
#undef KV_FPU_MEMORY

}  // namespace kv_fpu

#endif
