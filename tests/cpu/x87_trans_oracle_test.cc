// The transcendental instructions against the host for what the host can
// show: special operands (zeros, denormals, infinities, NaNs, unsupported
// encodings), C2 for arguments out of range, the NaN results, stack faults
// and the exception flags. Where a finite result is computed, its bits are
// the kernel's own (checked by the accuracy tests), so they and C1 are not
// compared there.
#include "x87_oracle_support.h"

namespace {

using namespace x87test;

// A finite non-zero supported operand: the kernel computes a result.
bool computed(const floatx80 &v) {
  const unsigned e = v.exp & 0x7FFF;
  return e != 0x7FFF && (e != 0 || v.fraction) && !floatx80_is_unsupported(v);
}

// The result's bits, C1 and the underflow of the float128 steps are the
// kernel's own (KV_FP_DEV_TRANS_RESULT_BITS).
fp_mask_t computed_mask() {
  fp_mask_t mask;
  mask.st = 0;
  mask.twd = 0;
  mask.swd &= ~(0x0200 | 0x0010);
  return mask;
}

std::vector<floatx80> trans_values() {
  std::vector<floatx80> v = kv_harness::fp_valuesx80();
  const floatx80 extra[] = {fp_x80(0x403E, 0x8000000000000000ull), fp_x80(0xC03E, 0x8000000000000000ull),
                            fp_x80(0x403D, 0xFFFFFFFFFFFFFFFFull), fp_x80(0x3FB9, 0x8000000000000000ull),
                            fp_x80(0x3F00, 0x8000000000000000ull), fp_x80(0xBFFF, 0x8000000000000000ull),
                            fp_x80(0x3FFE, 0xB504F333F9DE6484ull), fp_x80(0x3FFB, 0x8000000000000000ull),
                            fp_x80(0x3FB9, 0xC000000000000001ull), fp_x80(0xBF9B, 0x8000000000000000ull)};
  v.insert(v.end(), std::begin(extra), std::end(extra));
  return v;
}

TEST(X87TransOracle, SpecialOperandsFlagsAndStack) {
  sweep_c sweep("transcendental specials");
  const std::vector<floatx80> vals = trans_values();
  const uint8_t one_operand[] = {0xF0, 0xF2, 0xFB, 0xFE, 0xFF};  // F2XM1 FPTAN FSINCOS FSIN FCOS
  const uint8_t two_operand[] = {0xF1, 0xF3, 0xF9};              // FYL2X FPATAN FYL2XP1
  for (uint8_t op : one_operand)
    for (const floatx80 &a : vals)
      for (uint16_t cw : {0x037F, 0x037E, 0x037D, 0x036F, 0x007F}) {
        fp_case_t c = make_case("d9 " + hex(op) + " " + x80s(a) + " cw " + hex(cw), {0xD9, op}, cw, 0x0200);
        set_stack(&c.in, 0x01, {a});
        // A trigonometric argument below 2^-67 is its own sine and tangent
        // (cosine 1): the result and C1 are the host's too.
        const bool trig_tiny = op != 0xF0 && (a.exp & 0x7FFF) <= 0x3FBB && (a.exp & 0x7FFF) != 0;
        fp_mask_t mask = computed(a) && !trig_tiny ? computed_mask() : fp_mask_t();
        if (trig_tiny && op == 0xF2) mask.swd &= ~0x0200;  // KV_FP_DEV_TRANS_TINY_TAN_C1
        sweep.run(c, mask);
      }
  for (uint8_t op : two_operand)
    for (size_t k = 0; k < vals.size(); k++)
      for (size_t l = 0; l < vals.size(); l += 2) {
        const uint16_t cw = (k + l) % 3 ? 0x037F : 0x037E;
        const floatx80 &a = vals[k], &b = vals[l];
        fp_case_t c = make_case("d9 " + hex(op) + " " + x80s(a) + " " + x80s(b) + " cw " + hex(cw), {0xD9, op}, cw,
                                0x0200);
        set_stack(&c.in, 0x03, {a, b});
        fp_mask_t mask = computed(a) && computed(b) ? computed_mask() : fp_mask_t();
        // A computed result at the ends of the range: whether it overflows,
        // underflows or passes a denormal intermediate is in its bits too.
        auto edge = [](const floatx80 &v) { return (v.exp & 0x7FFF) <= 1 || (v.exp & 0x7FFF) >= 0x7FFE; };
        if (computed(a) && computed(b) && (edge(a) || edge(b))) mask.swd &= ~(0x0008 | 0x0010 | 0x0002);
        sweep.run(c, mask);
      }
  // Stack faults: empty operands and, for the pushes, a full ST(7).
  for (uint8_t op : {0xF0, 0xF1, 0xF2, 0xF3, 0xF9, 0xFB, 0xFE, 0xFF})
    for (unsigned used : {0x00u, 0x01u, 0xFFu})
      for (uint16_t cw : {0x037F, 0x037E}) {
        fp_case_t c = make_case("d9 " + hex(op) + " used " + hex(used) + " cw " + hex(cw), {0xD9, op}, cw, 0x0200);
        set_stack(&c.in, used, {fp_x80(0, 0)});
        sweep.run(c);
      }
}

}  // namespace
