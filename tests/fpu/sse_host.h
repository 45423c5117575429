// The host processor's scalar SSE instructions as plain functions for the
// soft-float sweeps: each loads the given MXCSR (exceptions masked by the
// caller), runs one instruction and returns the result bits and the MXCSR
// flags it raised, then puts the process's MXCSR back.
#ifndef KV_TESTS_FPU_SSE_HOST_H
#define KV_TESTS_FPU_SSE_HOST_H

#include <emmintrin.h>

#include <cstdint>

namespace kv_sse_host {

struct out_t {
  uint64_t bits;   // the destination's low lane (or the integer result)
  uint32_t flags;  // MXCSR bits 0-5
  uint32_t eflags; // ZF (bit 6), PF (bit 2), CF (bit 0) of the COMIS forms
};

#define KV_SSE_PROLOGUE "stmxcsr %[saved]\n\tldmxcsr %[csr]\n\t"
#define KV_SSE_EPILOGUE "\n\tstmxcsr %[after]\n\tldmxcsr %[saved]"

// Two-operand forms: dest op= src on the low lane.
#define KV_SSE_BINARY(fn, insn)                                                                  \
  inline out_t fn(uint64_t a, uint64_t b, uint32_t csr) {                                        \
    __m128i va = _mm_cvtsi64_si128((long long)a), vb = _mm_cvtsi64_si128((long long)b);          \
    uint32_t saved, after;                                                                       \
    asm volatile(KV_SSE_PROLOGUE insn " %[b], %[a]" KV_SSE_EPILOGUE                              \
                 : [a] "+x"(va), [saved] "=m"(saved), [after] "=m"(after)                        \
                 : [b] "x"(vb), [csr] "m"(csr));                                                 \
    return out_t{(uint64_t)_mm_cvtsi128_si64(va), after & 0x3F, 0};                              \
  }

KV_SSE_BINARY(addss, "addss")
KV_SSE_BINARY(subss, "subss")
KV_SSE_BINARY(mulss, "mulss")
KV_SSE_BINARY(divss, "divss")
KV_SSE_BINARY(addsd, "addsd")
KV_SSE_BINARY(subsd, "subsd")
KV_SSE_BINARY(mulsd, "mulsd")
KV_SSE_BINARY(divsd, "divsd")
// One source: the destination starts as zero.
KV_SSE_BINARY(sqrtss, "sqrtss")
KV_SSE_BINARY(sqrtsd, "sqrtsd")
KV_SSE_BINARY(cvtss2sd, "cvtss2sd")
KV_SSE_BINARY(cvtsd2ss, "cvtsd2ss")
KV_SSE_BINARY(roundss, "roundss $4,")  // rounding by MXCSR.RC, inexact reported
KV_SSE_BINARY(roundsd, "roundsd $4,")

// CMPSS/CMPSD with their predicate immediate.
#define KV_SSE_CMP(fn, insn, mask)                                                        \
  template <int IMM>                                                                      \
  inline out_t fn(uint64_t a, uint64_t b, uint32_t csr) {                                 \
    __m128i va = _mm_cvtsi64_si128((long long)a), vb = _mm_cvtsi64_si128((long long)b);   \
    uint32_t saved, after;                                                                \
    asm volatile(KV_SSE_PROLOGUE insn " %[imm], %[b], %[a]" KV_SSE_EPILOGUE               \
                 : [a] "+x"(va), [saved] "=m"(saved), [after] "=m"(after)                 \
                 : [b] "x"(vb), [csr] "m"(csr), [imm] "i"(IMM));                          \
    return out_t{(uint64_t)_mm_cvtsi128_si64(va) & (mask), after & 0x3F, 0};              \
  }
KV_SSE_CMP(cmpss, "cmpss", 0xFFFFFFFFull)
KV_SSE_CMP(cmpsd, "cmpsd", ~0ull)

// COMISS and relatives: a compared with b, ZF/PF/CF read back.
#define KV_SSE_COMI(fn, insn)                                                                     \
  inline out_t fn(uint64_t a, uint64_t b, uint32_t csr) {                                         \
    __m128i va = _mm_cvtsi64_si128((long long)a), vb = _mm_cvtsi64_si128((long long)b);           \
    uint32_t saved, after;                                                                        \
    uint8_t z, p, c;                                                                              \
    asm volatile(KV_SSE_PROLOGUE insn " %[b], %[a]\n\tsetz %[z]\n\tsetp %[p]\n\tsetc %[c]"        \
                 KV_SSE_EPILOGUE                                                                  \
                 : [saved] "=m"(saved), [after] "=m"(after), [z] "=q"(z), [p] "=q"(p),            \
                   [c] "=q"(c)                                                                    \
                 : [a] "x"(va), [b] "x"(vb), [csr] "m"(csr)                                       \
                 : "cc");                                                                         \
    return out_t{0, after & 0x3F, (uint32_t)(z << 6 | p << 2 | c)};                              \
  }
KV_SSE_COMI(comiss, "comiss")
KV_SSE_COMI(ucomiss, "ucomiss")
KV_SSE_COMI(comisd, "comisd")
KV_SSE_COMI(ucomisd, "ucomisd")

// To an integer register: 32-bit forms return the low 32 bits.
#define KV_SSE_TO_INT(fn, insn, reg)                                                          \
  inline out_t fn(uint64_t a, uint64_t, uint32_t csr) {                                       \
    __m128i va = _mm_cvtsi64_si128((long long)a);                                             \
    uint32_t saved, after;                                                                    \
    uint64_t r = 0;                                                                           \
    asm volatile(KV_SSE_PROLOGUE insn " %[a], %" reg "[r]" KV_SSE_EPILOGUE                    \
                 : [r] "+r"(r), [saved] "=m"(saved), [after] "=m"(after)                      \
                 : [a] "x"(va), [csr] "m"(csr));                                              \
    return out_t{r, after & 0x3F, 0};                                                         \
  }
KV_SSE_TO_INT(cvtss2si32, "cvtss2si", "k")
KV_SSE_TO_INT(cvttss2si32, "cvttss2si", "k")
KV_SSE_TO_INT(cvtsd2si32, "cvtsd2si", "k")
KV_SSE_TO_INT(cvttsd2si32, "cvttsd2si", "k")
KV_SSE_TO_INT(cvtss2si64, "cvtss2si", "q")
KV_SSE_TO_INT(cvttss2si64, "cvttss2si", "q")
KV_SSE_TO_INT(cvtsd2si64, "cvtsd2si", "q")
KV_SSE_TO_INT(cvttsd2si64, "cvttsd2si", "q")

// From an integer register (the 32-bit forms take the low half of a).
#define KV_SSE_FROM_INT(fn, insn, reg)                                                        \
  inline out_t fn(uint64_t a, uint64_t, uint32_t csr) {                                       \
    __m128i vr = _mm_setzero_si128();                                                         \
    uint32_t saved, after;                                                                    \
    asm volatile(KV_SSE_PROLOGUE insn " %" reg "[a], %[r]" KV_SSE_EPILOGUE                    \
                 : [r] "+x"(vr), [saved] "=m"(saved), [after] "=m"(after)                     \
                 : [a] "r"(a), [csr] "m"(csr));                                               \
    return out_t{(uint64_t)_mm_cvtsi128_si64(vr), after & 0x3F, 0};                           \
  }
KV_SSE_FROM_INT(cvtsi2ss32, "cvtsi2ssl", "k")
KV_SSE_FROM_INT(cvtsi2ss64, "cvtsi2ssq", "q")
KV_SSE_FROM_INT(cvtsi2sd32, "cvtsi2sdl", "k")
KV_SSE_FROM_INT(cvtsi2sd64, "cvtsi2sdq", "q")

#undef KV_SSE_BINARY
#undef KV_SSE_CMP
#undef KV_SSE_COMI
#undef KV_SSE_TO_INT
#undef KV_SSE_FROM_INT
#undef KV_SSE_PROLOGUE
#undef KV_SSE_EPILOGUE

}  // namespace kv_sse_host

#endif
