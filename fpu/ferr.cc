// How soft-float flags and stack faults become x87 status-word bits, and
// which of them forbid writing a result.
#include "fpu/fpu.h"

using kv_fpu::fpu;

namespace {
const unsigned kIE = FPU_SW_Invalid, kDE = FPU_SW_Denormal_Op, kZE = FPU_SW_Zero_Div,
               kOE = FPU_SW_Overflow, kUE = FPU_SW_Underflow, kPE = FPU_SW_Precision,
               kSF = FPU_SW_Stack_Fault, kC1 = FPU_SW_C1;
const uint16_t kPending = FPU_SW_Backward | FPU_SW_Summary;
}  // namespace

unsigned kv_cpu_c::FPU_exception(kvInstruction_c *, unsigned exception, unsigned is_store) {
  i387_t &f = fpu();
  const unsigned e = exception & FPU_SW_Exceptions_Mask;
  const unsigned unmasked = e & ~f.cwd & FPU_CW_Exceptions_Mask;
  const uint16_t pe_on_entry = f.swd & kPE;

  if (e & kIE) {
    // Invalid (stack faults included) records all of its bits; SF without
    // C1 is an underflow, which clears C1.
    if (unmasked & (kIE | kZE)) f.swd |= kPending;
    f.swd |= (uint16_t)e;
    if ((e & kSF) && !(e & kC1)) f.clear_C1();
    return unmasked & (kIE | kZE);
  }
  if (e & kZE) {
    if (unmasked & kZE) f.swd |= kPending;
    f.swd |= kZE;
    return unmasked & (kIE | kZE);
  }
  if (!unmasked) {
    f.swd |= (uint16_t)e;
    // C1 tells whether an inexact result was rounded up.
    if ((e & kPE) && !(e & kC1)) f.clear_C1();
    return 0;
  }
  if (e & kDE) {
    f.swd |= kDE | kPending;
    if (unmasked & kDE) return kDE;
  }
  f.swd |= (uint16_t)(e | kPending);
  if ((e & kPE) && !(e & kC1)) f.clear_C1();
  if (unmasked & (kOE | kUE)) {
    // A register takes the re-biased result; memory gets nothing.
    if (!is_store) return unmasked & ~(kOE | kUE | kPE);
    f.clear_C1();
    if (!pe_on_entry) f.swd &= (uint16_t)~kPE;
  }
  return unmasked & ~kPE;
}

void kv_cpu_c::FPU_stack_overflow(kvInstruction_c *) {
  i387_t &f = fpu();
  if (f.is_IA_masked()) {
    f.swd |= FPU_EX_Stack_Overflow;
    f.FPU_push();
    f.FPU_save_regi(floatx80_default_nan, 0);
  } else {
    f.swd |= kPending | FPU_EX_Stack_Overflow;
  }
}

void kv_cpu_c::FPU_stack_underflow(kvInstruction_c *, int stnr, int pop_stack) {
  i387_t &f = fpu();
  if (f.is_IA_masked()) {
    f.FPU_save_regi(floatx80_default_nan, stnr);
    if (pop_stack) f.FPU_pop();
    f.swd = (uint16_t)((f.swd & ~kC1) | FPU_EX_Stack_Underflow);
  } else {
    f.swd = (uint16_t)((f.swd & ~kC1) | kPending | FPU_EX_Stack_Underflow);
  }
}
