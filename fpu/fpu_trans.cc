// The x87 transcendental instructions: F2XM1, FYL2X, FYL2XP1, FPATAN,
// FPTAN, FSIN, FCOS, FSINCOS. Precision control never shortens their
// results: the status record always asks for 64 significand bits.
#include "fpu/fpu.h"
#include "fpu/softfloatx80.h"

using namespace kv_fpu;

namespace {

float_status_t trans_status() { return FPU_pre_exception_handling(fpu().cwd | FPU_PR_80_BITS); }

// Record, clear C1 (and C2 for the trigonometric forms).
void trans_frame(kvInstruction_c *i, bool clear_c2) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  fpu().clear_C1();
  if (clear_c2) fpu().clear_C2();
}

// ST(0) and ST(1) into the new ST(0), popping.
void two_operand(kvInstruction_c *i, floatx80 (*kernel)(floatx80, floatx80, float_status_t &)) {
  trans_frame(i, false);
  i387_t &f = fpu();
  if (f.IS_TAG_EMPTY(0) || f.IS_TAG_EMPTY(1)) {
    kv_cpu_c::FPU_stack_underflow(i, 1, 1);
    return;
  }
  float_status_t status = trans_status();
  const floatx80 r = kernel(f.FPU_read_regi(0), f.FPU_read_regi(1), status);
  if (kv_fpu::exception_flags(i, status.float_exception_flags, 0)) return;
  f.FPU_pop();
  f.FPU_save_regi(r, 0);
}

// FSIN and FCOS: out of range sets C2 and drops the kernel's flags.
void one_trig(kvInstruction_c *i, int (*kernel)(floatx80 &, float_status_t &)) {
  trans_frame(i, true);
  i387_t &f = fpu();
  if (f.IS_TAG_EMPTY(0)) {
    kv_cpu_c::FPU_stack_underflow(i, 0, 0);
    return;
  }
  float_status_t status = trans_status();
  floatx80 y = f.FPU_read_regi(0);
  if (kernel(y, status) == -1) {
    f.swd |= FPU_SW_C2;
    return;
  }
  if (!kv_fpu::exception_flags(i, status.float_exception_flags, 0)) f.FPU_save_regi(y, 0);
}

// FPTAN and FSINCOS push a second result: their own stack-fault form.
bool push_pair_ready(kvInstruction_c *i) {
  trans_frame(i, true);
  i387_t &f = fpu();
  const bool empty = f.IS_TAG_EMPTY(0);
  if (!empty && f.IS_TAG_EMPTY(7)) return true;
  kv_fpu::exception_flags(i, empty ? FPU_EX_Stack_Underflow : FPU_EX_Stack_Overflow, 0);
  if (f.is_IA_masked()) {
    f.FPU_save_regi(floatx80_default_nan, 0);
    f.FPU_push();
    f.FPU_save_regi(floatx80_default_nan, 0);
  }
  return false;
}

void push_pair(const floatx80 &st1, const floatx80 &st0) {
  fpu().FPU_save_regi(st1, 0);
  fpu().FPU_push();
  fpu().FPU_save_regi(st0, 0);
}

}  // namespace

void kv_cpu_c::F2XM1(kvInstruction_c *i) {
  trans_frame(i, false);
  i387_t &f = fpu();
  if (f.IS_TAG_EMPTY(0)) {
    FPU_stack_underflow(i, 0, 0);
    return;
  }
  float_status_t status = trans_status();
  const floatx80 r = f2xm1(f.FPU_read_regi(0), status);
  if (!kv_fpu::exception_flags(i, status.float_exception_flags, 0)) f.FPU_save_regi(r, 0);
}

void kv_cpu_c::FYL2X(kvInstruction_c *i) { two_operand(i, fyl2x); }
void kv_cpu_c::FYL2XP1(kvInstruction_c *i) { two_operand(i, fyl2xp1); }
void kv_cpu_c::FPATAN(kvInstruction_c *i) { two_operand(i, fpatan); }
void kv_cpu_c::FSIN(kvInstruction_c *i) { one_trig(i, fsin); }
void kv_cpu_c::FCOS(kvInstruction_c *i) { one_trig(i, fcos); }

void kv_cpu_c::FPTAN(kvInstruction_c *i) {
  if (!push_pair_ready(i)) return;
  float_status_t status = trans_status();
  floatx80 y = fpu().FPU_read_regi(0);
  if (ftan(y, status) == -1) {
    fpu().swd |= FPU_SW_C2;
    return;
  }
  if (kv_fpu::exception_flags(i, status.float_exception_flags, 0)) return;
  // A NaN argument leaves the NaN in both registers.
  push_pair(y, floatx80_is_nan(y) ? y : Const_1);
}

void kv_cpu_c::FSINCOS(kvInstruction_c *i) {
  if (!push_pair_ready(i)) return;
  float_status_t status = trans_status();
  floatx80 sin_y, cos_y;
  if (fsincos(fpu().FPU_read_regi(0), &sin_y, &cos_y, status) == -1) {
    fpu().swd |= FPU_SW_C2;
    return;
  }
  if (kv_fpu::exception_flags(i, status.float_exception_flags, 0)) return;
  push_pair(sin_y, cos_y);
}
