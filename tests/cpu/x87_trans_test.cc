// The transcendental kernels and instructions: the float128 arithmetic and
// the coefficient tables against GCC's correctly rounded __float128, the
// cosine sign against the host, and the instruction frames (stack, C2 out
// of range, the NaN pairs) on the fixture. Their accuracy is in
// x87_trans_accuracy_test.cc.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_harness.h"
#include "fp_values.h"
#include "fpu/fpu.h"
#include "fpu/poly.h"
#include "fpu/softfloatx80.h"

namespace {

using kv_harness::fp_x80;

__float128 q(float128 v) {
  __float128 r;
  memcpy(&r, &v, 16);
  return r;
}
float128 f(__float128 v) {
  float128 r;
  memcpy(&r, &v, 16);
  return r;
}
bool same(float128 a, float128 b) { return a.hi == b.hi && a.lo == b.lo; }

float_status_t status80(int rc = float_round_nearest_even) { return kv_harness::fp_sse_status(0x1F80u | rc << 13); }

// ------------------------------------------------------------ float128
TEST(X87Float128, ArithmeticIsCorrectlyRounded) {
  kv_harness::fp_random_c rnd(kv_harness::fp_seed());
  unsigned bad = 0;
  for (unsigned n = 0; n < 20000; n++) {
    // Exponents near 1 with random significands, and far apart ones.
    float128 a = {rnd.next(), (rnd.next() & 0x8000FFFFFFFFFFFFull) | (uint64_t)(0x3FF0 + rnd.below(32)) << 48};
    float128 b = {rnd.next(), (rnd.next() & 0x8000FFFFFFFFFFFFull) | (uint64_t)(0x3FF0 + rnd.below(n % 3 ? 32 : 200)) << 48};
    float_status_t s = status80();
    const float128 r[4] = {float128_add(a, b, s), float128_sub(a, b, s), float128_mul(a, b, s), float128_div(a, b, s)};
    const __float128 w[4] = {q(a) + q(b), q(a) - q(b), q(a) * q(b), q(a) / q(b)};
    for (int k = 0; k < 4; k++)
      if (!same(r[k], f(w[k])) && ++bad <= 10)
        ADD_FAILURE() << "op " << k << " " << std::hex << a.hi << ":" << a.lo << " " << b.hi << ":" << b.lo;
  }
  EXPECT_EQ(bad, 0u);
  float_status_t s = status80(float_round_down);
  const float128 x = {0x123, 0x3FFF400000000000ull};
  EXPECT_TRUE(same(float128_sub(x, x, s), packFloat128(0, 0, 0, 0)));  // +0 whatever the mode
  for (int64_t v : {1ll, -1ll, 3ll, -0x7FFFFFFFFFFFFFFFll - 1, 0x123456789ABCDEFll})
    EXPECT_TRUE(same(int64_to_float128(v), f((__float128)v))) << v;
  EXPECT_TRUE(same(int64_to_float128(0), packFloat128(0, 0, 0, 0)));
}

TEST(X87Float128, CoefficientTablesAreCorrectlyRounded) {
  __float128 fact[25];
  fact[0] = 1;
  for (int k = 1; k < 25; k++) fact[k] = fact[k - 1] * k;  // odd parts below 2^113: exact
  for (int k = 0; k < KV_SIN_TERMS; k++) EXPECT_TRUE(same(sin_arr[k], f((k & 1 ? -1 : 1) / fact[2 * k + 1]))) << k;
  for (int k = 0; k < KV_COS_TERMS; k++) EXPECT_TRUE(same(cos_arr[k], f((k & 1 ? -1 : 1) / fact[2 * k]))) << k;
  for (int k = 0; k < KV_ATAN_TERMS; k++)
    EXPECT_TRUE(same(atan_arr[k], f((__float128)(k & 1 ? -1 : 1) / (2 * k + 1)))) << "atan " << k;
  for (int k = 0; k < KV_EXP_TERMS; k++) EXPECT_TRUE(same(exp_arr[k], f(1 / fact[k + 1]))) << "exp " << k;
  for (int k = 0; k < KV_LN_TERMS; k++) EXPECT_TRUE(same(ln_arr[k], f((__float128)1 / (2 * k + 1)))) << "ln " << k;
}

floatx80 from_double(double d) {
  float_status_t s = status80();
  float64 bits;
  memcpy(&bits, &d, 8);
  return float64_to_floatx80(bits, s);
}

// ------------------------------------------------------------ cosine sign
TEST(X87Trans, CosineKeepsTheSignOfTheReduction) {
  float_status_t s = status80();
  floatx80 c = from_double(1.2);
  ASSERT_EQ(fcos(c, s), 0);
  EXPECT_EQ(c.exp & 0x8000, 0);
  EXPECT_NEAR(ldexp((double)c.fraction, (c.exp & 0x7FFF) - 0x3FFF - 63), 0.3624, 1e-4);
  c = from_double(-2.0);
  ASSERT_EQ(fcos(c, s), 0);
  EXPECT_EQ(c.exp & 0x8000, 0x8000);
  EXPECT_NEAR(ldexp((double)c.fraction, (c.exp & 0x7FFF) - 0x3FFF - 63), 0.4161, 1e-4);
  // The sign of the host's FCOS over [-100, 100].
  unsigned differ = 0;
  for (double x = -100; x <= 100; x += 0.0371) {
    long double h = x;
    __asm__("fcos" : "+t"(h));
    floatx80 e = from_double(x);
    fcos(e, s);
    const bool host_negative = std::signbit(h), emu_negative = e.exp & 0x8000;
    if (host_negative != emu_negative && fabsl(h) > 1e-15L && ++differ <= 5) ADD_FAILURE() << "cos sign at " << x;
  }
  EXPECT_EQ(differ, 0u);
}

// The argument whose significand is the pi/2 word itself: the reduction's
// shortcut would leave a zero remainder, so FPTAN gave -infinity with
// divide-by-zero and FCOS 0. Its remainder is the dropped low bits, as on
// the host.
TEST(X87Trans, ThePi2WordKeepsItsLowBits) {
  for (uint16_t sign : {0, 0x8000}) {
    const floatx80 a = fp_x80((uint16_t)(sign | 0x3FFF), 0xC90FDAA22168C234ull);
    long double x;
    memcpy(&x, &a, 10);
    long double host_tan, host_one, host_cos = x;
    __asm__("fptan" : "=t"(host_one), "=u"(host_tan) : "0"(x));  // ST(1) = tan, ST(0) = 1
    __asm__("fcos" : "+t"(host_cos));
    float_status_t s = status80();
    floatx80 t = a, c = a;
    ASSERT_EQ(ftan(t, s), 0);
    ASSERT_EQ(fcos(c, s), 0);
    EXPECT_EQ(s.float_exception_flags & ~RAISE_SW_C1, float_flag_inexact);
    long double et, ec;
    memcpy(&et, &t, 10);
    memcpy(&ec, &c, 10);
    EXPECT_NEAR((double)(et / host_tan), 1.0, 0.05) << (double)et << " host " << (double)host_tan;
    EXPECT_NEAR((double)(ec / host_cos), 1.0, 0.05) << (double)ec << " host " << (double)host_cos;
  }
}

// FPATAN with underflow unmasked: a quotient below the float128 range is an
// intermediate whose underflow must not re-bias pi/2 or pi (they became
// infinities with OE); a result that is itself tiny is re-biased as on the
// host. Rows: ST(0), ST(1).
TEST(X87Trans, IntermediateUnderflowReBiasesNothing) {
  const floatx80 rows[][2] = {{fp_x80(0xC000, 0xC000000000000000ull), fp_x80(0x0000, 0x0000000012345678ull)},
                              {fp_x80(0xC000, 0xC000000000000000ull), fp_x80(0x8000, 0x0000000012345678ull)},
                              {fp_x80(0xC000, 0xC000000000000000ull), fp_x80(0x0001, 0x8000000012345678ull)},
                              {fp_x80(0x0000, 0x0000000012345678ull), fp_x80(0x4000, 0xC000000000000000ull)},
                              {fp_x80(0x8001, 0x8000000012345678ull), fp_x80(0xC000, 0xC000000000000000ull)},
                              {fp_x80(0x4000, 0xC000000000000000ull), fp_x80(0x0000, 0x0000000012345678ull)}};
  for (const auto &row : rows) {
    float_status_t s = status80();
    s.float_exception_masks = 0x2F;
    const floatx80 r = fpatan(row[0], row[1], s);
    long double a, b, h;
    memcpy(&a, &row[0], 10);
    memcpy(&b, &row[1], 10);
    const uint16_t cw = 0x036F, cw_default = 0x037F;
    __asm__ volatile("fldcw %[cw]\n\tfldt %[b]\n\tfldt %[a]\n\tfpatan\n\tfnclex\n\tfstpt %[h]\n\tfldcw %[d]"
                     : [h] "=m"(h)
                     : [cw] "m"(cw), [a] "m"(a), [b] "m"(b), [d] "m"(cw_default)
                     : "st", "st(1)");
    floatx80 hx;
    memcpy(&hx, &h, 10);
    EXPECT_EQ(r.exp, hx.exp) << std::hex << row[0].exp << " " << row[1].exp;
    EXPECT_EQ(r.fraction >> 8, hx.fraction >> 8) << std::hex << row[0].exp << " " << row[1].exp;
    EXPECT_EQ(s.float_exception_flags & float_flag_overflow, 0);
  }
}

// ------------------------------------------------------------ instructions
class X87TransFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    kv_cpu.cr0.val32 |= KV_CR0_NE_MASK;
    fpu().init();
  }
  i387_t &fpu() { return kv_cpu.the_i387; }
  void stack(std::initializer_list<floatx80> vals) {
    fpu().init();
    for (auto it = std::rbegin(vals); it != std::rend(vals); ++it) {
      fpu().FPU_push();
      fpu().FPU_save_regi(*it, 0);
    }
  }
  int exec(uint8_t op) {
    const uint8_t b[2] = {0xD9, op};
    return kv_harness::step(b, 2);
  }
};

TEST_F(X87TransFrame, StackMovesAndOutOfRange) {
  const floatx80 one = fp_x80(0x3FFF, 0x8000000000000000ull), zero = fp_x80(0, 0);
  const floatx80 big = fp_x80(0x403E, 0x8000000000000000ull);  // 2^63
  const floatx80 qnan = fp_x80(0x7FFF, 0xC000000000000001ull);
  // FPTAN of 0: ST(1) = 0, ST(0) = 1.
  stack({zero});
  ASSERT_EQ(exec(0xF2), -1);
  EXPECT_EQ(fpu().FPU_read_regi(0).exp, 0x3FFF);
  EXPECT_EQ(fpu().FPU_read_regi(1).exp, 0x0000);
  // FPTAN of a quiet NaN: the NaN in both.
  stack({qnan});
  ASSERT_EQ(exec(0xF2), -1);
  EXPECT_EQ(fpu().FPU_read_regi(0).fraction, qnan.fraction);
  EXPECT_EQ(fpu().FPU_read_regi(1).fraction, qnan.fraction);
  // FSIN of 2^63: C2, nothing else, no PE.
  stack({big});
  fpu().swd = 0x0200;
  ASSERT_EQ(exec(0xFE), -1);
  EXPECT_EQ(fpu().swd, 0x0400);
  EXPECT_EQ(fpu().FPU_read_regi(0).exp, big.exp);
  // FSINCOS of 0: ST(0) = 1.0, ST(1) = 0.
  stack({zero});
  ASSERT_EQ(exec(0xFB), -1);
  EXPECT_EQ(fpu().FPU_read_regi(0).exp, 0x3FFF);
  EXPECT_EQ(fpu().FPU_read_regi(1).exp, 0x0000);
  EXPECT_EQ(fpu().tos, 6);
  // FPATAN(1, 1) = pi/4 and pops.
  stack({one, one});
  ASSERT_EQ(exec(0xF3), -1);
  EXPECT_EQ(fpu().tos, 7);
  EXPECT_EQ(fpu().FPU_read_regi(0).exp, 0x3FFE);
  EXPECT_EQ(fpu().FPU_read_regi(0).fraction, 0xC90FDAA22168C235ull);
  // FYL2X of 8 by 1 is 3 exactly.
  stack({fp_x80(0x4002, 0x8000000000000000ull), one});
  ASSERT_EQ(exec(0xF1), -1);
  EXPECT_EQ(fpu().FPU_read_regi(0).exp, 0x4000);
  EXPECT_EQ(fpu().FPU_read_regi(0).fraction, 0xC000000000000000ull);
  // FYL2X with ST(1) empty, IM set: the NaN becomes the new top.
  stack({one});
  ASSERT_EQ(exec(0xF1), -1);
  EXPECT_EQ(fpu().FPU_read_regi(0).exp, 0xFFFF);
  EXPECT_EQ(fpu().swd & 0x00FF, 0x0041);
  // FPTAN with ST(7) in use, IM set: two default NaNs, IE, SF, C1.
  stack({one, one, one, one, one, one, one, one});
  ASSERT_EQ(exec(0xF2), -1);
  EXPECT_EQ(fpu().swd & 0x02FF, 0x0241);
  EXPECT_EQ(fpu().FPU_read_regi(0).exp, 0xFFFF);
  EXPECT_EQ(fpu().FPU_read_regi(1).exp, 0xFFFF);
  // F2XM1 on an empty ST(0) with IM clear: only the status word.
  fpu().init();
  fpu().cwd = 0x037E;
  ASSERT_EQ(exec(0xF0), -1);
  EXPECT_EQ(fpu().swd, 0x80C1);
  EXPECT_EQ(fpu().twd, 0xFFFF);
  // FSIN of 0.5 with PC = 00: 64 significand bits all the same.
  stack({from_double(0.5)});
  fpu().cwd = 0x007F;
  ASSERT_EQ(exec(0xFE), -1);
  EXPECT_NE(fpu().FPU_read_regi(0).fraction & 0xFFFFFFFFFFull, 0u);
}

}  // namespace
