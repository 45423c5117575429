// The MMX register view: MMX register n is the significand of x87 physical
// register n, whatever the top-of-stack pointer says.
#ifndef KV_CPU_MMX_H
#define KV_CPU_MMX_H

#include <cstdint>

#include "cpu/cpu.h"

// One 64-bit MMX value; lane 0 is the least significant.
union kv_packed_mmx_reg_t {
  int8_t mmx_sbyte[8];
  int16_t mmx_s16[4];
  int32_t mmx_s32[2];
  int64_t mmx_s64;
  uint8_t mmx_ubyte[8];
  uint16_t mmx_u16[4];
  uint32_t mmx_u32[2];
  uint64_t mmx_u64;
};
typedef kv_packed_mmx_reg_t KvPackedMmxRegister;

static_assert(sizeof(kv_packed_mmx_reg_t) == 8, "MMX register is 64 bits");

// n is the physical register, 0 to 7 (callers mask the ModRM field).
#define KV_READ_MMX_REG(n) (kv_cpu.the_i387.st_space[(n)].fraction)
// An x87 register written as MMX reads as a NaN-space value: exponent all ones.
#define KV_WRITE_MMX_REG(n, value)                      \
  do {                                                  \
    kv_cpu.the_i387.st_space[(n)].fraction = (value);   \
    kv_cpu.the_i387.st_space[(n)].exp = 0xFFFF;         \
  } while (0)

#endif
