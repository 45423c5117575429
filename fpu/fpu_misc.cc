// Register-stack operations, sign operations and conditional moves: no
// arithmetic, and no fault but an empty register.
#include "fpu/fpu.h"

using namespace kv_fpu;

namespace {

void fxch_frame(kvInstruction_c *i);

}  // namespace

// Both registers in use: swap them and tag both valid. The frame checks
// come first, then the record, so that neither the instruction nor the
// control word stays in a register; the fields are copied one by one, as
// the handlers wrote them (a 16-byte load across two narrower stores waits
// for them to reach the cache).
void kv_cpu_c::FXCH_STi(kvInstruction_c *i) {
  if (KV_UNLIKELY(!kv_fpu::quiet())) return fxch_frame(i);
  i387_t &f = fpu();
  const uint64_t p0 = f.tos & 7u, pj = (p0 + i->rm()) & 7;
  const unsigned twd = f.twd, both = tag_fields(p0, pj);
  if (KV_UNLIKELY(any_empty(twd, both))) return fxch_frame(i);
  record_register(i);
  clear_C1_paired();
  floatx80 &a = phys_reg(p0), &b = phys_reg(pj);
  const uint64_t fa = a.fraction, fb = b.fraction;
  const uint16_t ea = a.exp, eb = b.exp;
  a.fraction = fb;
  a.exp = eb;
  b.fraction = fa;
  b.exp = ea;
  f.twd = (uint16_t)(twd & ~both);
}

namespace {

__attribute__((noinline)) void fxch_frame(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  const int other = (int)(i->rm() & 7);
  const bool empty0 = f.IS_TAG_EMPTY(0), empty_i = f.IS_TAG_EMPTY(other);
  floatx80 st0 = f.FPU_read_regi(0), sti = f.FPU_read_regi(other);
  if (empty0 || empty_i) {
    kv_fpu::exception_flags(i, FPU_EX_Stack_Underflow, 0);
    if (!f.is_IA_masked()) return;
    if (empty0) st0 = floatx80_default_nan;
    if (empty_i) sti = floatx80_default_nan;
  }
  f.FPU_save_regi(st0, other);
  f.FPU_save_regi(sti, 0);
}

}  // namespace

void kv_cpu_c::FFREE_STi(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  fpu().clear_C1();
  fpu().FPU_settagi(FPU_Tag_Empty, (int)(i->rm() & 7));
}

void kv_cpu_c::FFREEP_STi(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  fpu().clear_C1();
  fpu().FPU_settagi(FPU_Tag_Empty, (int)(i->rm() & 7));
  fpu().FPU_pop();
}

void kv_cpu_c::FDECSTP(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  fpu().clear_C1();
  fpu().tos = (uint8_t)((fpu().tos - 1) & 7);
}

void kv_cpu_c::FINCSTP(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  fpu().clear_C1();
  fpu().tos = (uint8_t)((fpu().tos + 1) & 7);
}

namespace {

// Only the sign bit changes, for NaNs and unsupported encodings too.
void sign_op(kvInstruction_c *i, uint16_t and_mask, uint16_t xor_mask) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  if (f.IS_TAG_EMPTY(0)) {
    kv_cpu_c::FPU_stack_underflow(i, 0, 0);
    return;
  }
  f.clear_C1();
  floatx80 v = f.FPU_read_regi(0);
  v.exp = (uint16_t)((v.exp & and_mask) ^ xor_mask);
  f.FPU_save_regi(v, 0);
}

}  // namespace

void kv_cpu_c::FCHS(kvInstruction_c *i) { sign_op(i, 0xFFFF, 0x8000); }
void kv_cpu_c::FABS(kvInstruction_c *i) { sign_op(i, 0x7FFF, 0x0000); }

void kv_cpu_c::FCMOV_ST0_STj(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  const int src = (int)(i->rm() & 7);
  // C1 stays; an empty operand writes the NaN whatever the condition.
  if (f.IS_TAG_EMPTY(0) || f.IS_TAG_EMPTY(src)) {
    FPU_stack_underflow(i, 0, 0);
    return;
  }
  bool cond;
  switch (i->nnn() & 3) {
    case 0: cond = get_CF() != 0; break;
    case 1: cond = get_ZF() != 0; break;
    case 2: cond = get_CF() || get_ZF(); break;
    default: cond = get_PF() != 0; break;
  }
  if (i->b1() & 1) cond = !cond;  // DB: move when the condition is false
  if (cond) f.FPU_save_regi(f.FPU_read_regi(src), 0);
}
