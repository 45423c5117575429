/* Null-kernel guest: the MMX and SSE integer block of simd_int_block.S in
   64-bit mode (simd_lm_frame.inc). Needs cpuid sse=sse4_2 and xsave=1. */
#include "nk_guest.inc"
#include "nk_long_mode.inc"
#include "simd_lm_frame.inc"

        SIMD_LM_GUEST kv_simd_block, 2048
        .section .note.GNU-stack, "", @progbits
