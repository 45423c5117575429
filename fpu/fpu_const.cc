// The constant loads: FLDZ, FLD1 and the five irrational constants with
// their rounding-control adjustment.
#include "fpu/fpu.h"

using namespace kv_fpu;

const floatx80 Const_Z = {0x0000000000000000ull, 0x0000};
const floatx80 Const_1 = {0x8000000000000000ull, 0x3FFF};
const floatx80 Const_L2T = {0xD49A784BCD1B8AFEull, 0x4000};
const floatx80 Const_L2E = {0xB8AA3B295C17F0BCull, 0x3FFF};
const floatx80 Const_PI = {0xC90FDAA22168C235ull, 0x4000};
const floatx80 Const_LG2 = {0x9A209A84FBCFF799ull, 0x3FFD};
const floatx80 Const_LN2 = {0xB17217F7D1CF79ACull, 0x3FFE};

floatx80 FPU_round_const(const floatx80 &a, int adj) {
  floatx80 r = a;
  r.fraction += (uint64_t)(int64_t)adj;
  return r;
}

namespace {

// The stored fractions are rounded to nearest; log2(10) lies below its
// fraction's upper neighbour, the others above their lower one.
int round_up_adj() { return (fpu().cwd & FPU_CW_RC) == FPU_RC_UP ? 1 : 0; }
int round_down_adj() { return (fpu().cwd & FPU_RC_DOWN) ? -1 : 0; }

void push_const(kvInstruction_c *i, const floatx80 &value) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  if (!f.IS_TAG_EMPTY(7)) {
    kv_cpu_c::FPU_stack_overflow(i);
    return;
  }
  f.FPU_push();
  f.FPU_save_regi(value, 0);
}

}  // namespace

void kv_cpu_c::FLDZ(kvInstruction_c *i) { push_const(i, Const_Z); }
void kv_cpu_c::FLD1(kvInstruction_c *i) { push_const(i, Const_1); }
void kv_cpu_c::FLDL2T(kvInstruction_c *i) { push_const(i, FPU_round_const(Const_L2T, round_up_adj())); }
void kv_cpu_c::FLDL2E(kvInstruction_c *i) { push_const(i, FPU_round_const(Const_L2E, round_down_adj())); }
void kv_cpu_c::FLDPI(kvInstruction_c *i) { push_const(i, FPU_round_const(Const_PI, round_down_adj())); }
void kv_cpu_c::FLDLG2(kvInstruction_c *i) { push_const(i, FPU_round_const(Const_LG2, round_down_adj())); }
void kv_cpu_c::FLDLN2(kvInstruction_c *i) { push_const(i, FPU_round_const(Const_LN2, round_down_adj())); }
