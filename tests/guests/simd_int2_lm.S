/* Null-kernel guest: the second MMX and SSE integer block
   (simd_int2_block.S) in 64-bit mode (simd_lm_frame.inc). Needs cpuid
   sse=sse4_1 and xsave=1. */
#include "nk_guest.inc"
#include "nk_long_mode.inc"
#include "simd_lm_frame.inc"

        SIMD_LM_GUEST kv_simd_block2, 8192
        .section .note.GNU-stack, "", @progbits
