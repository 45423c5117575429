// x87 tag classification and the abridged tag byte (see fpu_tags.h).
#include "fpu/fpu_tags.h"

#include "cpu/cpu.h"

unsigned FPU_tagof(const floatx80 &value) {
  const unsigned exp = value.exp & 0x7FFF;
  if (exp == 0) return value.fraction == 0 ? FPU_Tag_Zero : FPU_Tag_Special;
  if (exp == 0x7FFF) return FPU_Tag_Special;
  // An explicit integer bit of 0 above exponent 0 is an unnormal.
  return (value.fraction >> 63) ? FPU_Tag_Valid : FPU_Tag_Special;
}

uint8_t kv_cpu_c::pack_FPU_TW(uint16_t twd) {
  uint8_t tag_byte = 0;
  for (unsigned p = 0; p < 8; p++)
    if (((twd >> (2 * p)) & 3) != FPU_Tag_Empty) tag_byte |= (uint8_t)(1u << p);
  return tag_byte;
}

// The image keeps only empty/non-empty; the class comes back from the
// registers, so they must hold their new contents before this runs.
uint16_t kv_cpu_c::unpack_FPU_TW(uint16_t tag_byte) {
  uint16_t twd = 0;
  for (int p = 7; p >= 0; p--) {
    const unsigned tag =
        (tag_byte >> p) & 1 ? FPU_tagof(kv_cpu.the_i387.st_space[p]) : (unsigned)FPU_Tag_Empty;
    twd |= (uint16_t)(tag << (2 * p));
  }
  return twd;
}
