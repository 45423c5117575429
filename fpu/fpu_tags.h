// x87 register tags: the class of an 80-bit value as the tag word records
// it, and the conversion between the full tag word and the abridged tag byte
// of the FXSAVE/XSAVE image (kv_cpu_c::pack_FPU_TW, kv_cpu_c::unpack_FPU_TW,
// declared with the processor).
#ifndef KV_FPU_FPU_TAGS_H
#define KV_FPU_FPU_TAGS_H

#include "fpu/i387.h"

// FPU_Tag_Zero for +-0, FPU_Tag_Special for denormals, pseudo-denormals,
// unnormals, infinities and NaNs, else FPU_Tag_Valid. Never FPU_Tag_Empty:
// emptiness is the tag word's business, not the value's.
unsigned FPU_tagof(const floatx80 &value);

#endif
