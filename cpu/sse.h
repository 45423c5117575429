// The SSE floating-point instruction frame shared by the SSE handlers: the
// soft-float status built from MXCSR, denormals-are-zero on source lanes,
// and the one rule that merges an instruction's flags into MXCSR and faults
// on unmasked ones. Kept inline: on the common path (nothing unmasked) the
// frame costs a few instructions beside the operation.
#ifndef KV_CPU_SSE_H
#define KV_CPU_SSE_H

#include "cpu/cpu.h"
#include "fpu/softfloat.h"

inline void mxcsr_to_softfloat_status_word(float_status_t &status, kv_mxcsr_t mxcsr) {
  status.float_rounding_precision = 80;  // not consulted by float32/float64
  status.float_rounding_mode = (int)mxcsr.get_rounding_mode();
  status.float_exception_flags = 0;
  status.float_exception_masks = (int)mxcsr.get_exceptions_masks();
  status.float_nan_handling_mode = float_first_operand_nan;
  // FZ flushes only while underflow is masked.
  status.flush_underflow_to_zero = (int)(mxcsr.get_flush_masked_underflow() & mxcsr.get_UM());
}

inline float32 float32_denormal_to_zero(float32 a) {
  return (a & 0x7F800000u) == 0 ? a & 0x80000000u : a;
}
inline float64 float64_denormal_to_zero(float64 a) {
  return (a & 0x7FF0000000000000ull) == 0 ? a & 0x8000000000000000ull : a;
}

// The slow half of check_exceptionsSSE: something unmasked was raised.
[[noreturn]] void kv_sse_unmasked_exception(unsigned flags, unsigned unmasked);

// Merges one instruction's flags into MXCSR; returns only when none of them
// is unmasked (the caller then writes its destination).
inline void check_exceptionsSSE(int exceptions_flags) {
  const unsigned flags = (unsigned)exceptions_flags & MXCSR_EXCEPTIONS;
  const unsigned unmasked = flags & ~kv_cpu.mxcsr.get_exceptions_masks();
  if (__builtin_expect(unmasked != 0, 0)) kv_sse_unmasked_exception(flags, unmasked);
  kv_cpu.mxcsr.mxcsr |= flags;
}

// MXCSR and XMM0-15 to the processor's log at debug level.
void print_state_SSE();

#endif
