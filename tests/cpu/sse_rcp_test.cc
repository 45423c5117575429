// RCPPS, RCPSS, RSQRTPS and RSQRTSS. The tables are computed here from
// their definition with exact integer arithmetic (entry = 8 x the nearest
// integer to 4096 x (f(m) - 1), m the midpoint of the entry's interval),
// every significand of both exponent parities and signs is checked against
// the rule, and the host processor serves for the classes and the error
// bound only: its own approximation bits differ (KV_FP_DEV_RCP_BITS).
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/sse_rcp.h"
#include "cpu_harness.h"
#include "fp_deviations.h"
#include "rcp_formula.h"

namespace {

using kv_rcp_formula::rcp_entry;
using kv_rcp_formula::rsqrt_entry;

TEST(SseRcp, TablesFollowTheirDefinition) {
  for (uint64_t i = 0; i < 2048; i++) ASSERT_EQ(rcp_table[i], rcp_entry(i)) << "rcp_table " << i;
  for (uint64_t i = 0; i < 1024; i++) {
    ASSERT_EQ(rsqrt_table1[i], rsqrt_entry(i, 37)) << "rsqrt_table1 " << i;
    ASSERT_EQ(rsqrt_table0[i], rsqrt_entry(i, 36)) << "rsqrt_table0 " << i;
  }
  // The rows the definition lists.
  EXPECT_EQ(rcp_table[0], 0x7FF0);
  EXPECT_EQ(rcp_table[1], 0x7FD0);
  EXPECT_EQ(rcp_table[2], 0x7FB0);
  EXPECT_EQ(rcp_table[512], 0x4CC0);
  EXPECT_EQ(rcp_table[1024], 0x2AA0);
  EXPECT_EQ(rcp_table[1536], 0x1240);
  EXPECT_EQ(rcp_table[2047], 0x0008);
  EXPECT_EQ(rsqrt_table1[0], 0x7FF0);
  EXPECT_EQ(rsqrt_table1[1], 0x7FD0);
  EXPECT_EQ(rsqrt_table1[512], 0x5100);
  EXPECT_EQ(rsqrt_table1[1023], 0x3508);
  EXPECT_EQ(rsqrt_table0[0], 0x34F8);
  EXPECT_EQ(rsqrt_table0[1], 0x34E0);
  EXPECT_EQ(rsqrt_table0[512], 0x13C8);
  EXPECT_EQ(rsqrt_table0[1023], 0x0008);
}

float host_rcp(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }
float host_rsqrt(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }

float as_float(uint32_t v) {
  float f;
  memcpy(&f, &v, 4);
  return f;
}

// Every significand under exponents of both parities and both signs: the
// table rule exactly, and within 1.5 x 2^-12 of the true value.
TEST(SseRcp, EverySignificandFollowsTheRuleWithinTheBound) {
  const double bound = 1.5 / 4096;
  unsigned host_bits_differ = 0;
  for (uint32_t exp : {126u, 127u, 60u, 201u})
    for (uint32_t sign : {0u, 1u})
      for (uint32_t frac = 0; frac < (1u << 23); frac++) {
        const uint32_t op = (sign << 31) | (exp << 23) | frac;
        const uint32_t r = approximate_rcp(op);
        const uint32_t want = (sign << 31) | ((253 - exp) << 23) | ((uint32_t)rcp_table[frac >> 12] << 8);
        if (r != want) FAIL() << std::hex << "rcp " << op << ": " << r << " want " << want;
        const double x = as_float(op), y = as_float(r);
        if (std::fabs(y * x - 1) > bound) FAIL() << std::hex << "rcp " << op << " beyond the bound";
        if ((frac & 0xFFF) == 0x800 && host_rcp((float)x) != (float)y) ++host_bits_differ;
        if (sign) continue;
        const uint32_t s = approximate_rsqrt(op);
        const int c = 126 - (((int)exp - 127) >> 1);
        const uint16_t *t = exp & 1 ? rsqrt_table1 : rsqrt_table0;
        const uint32_t want_s = ((uint32_t)c << 23) + ((uint32_t)t[frac >> 13] << 8);
        if (s != want_s) FAIL() << std::hex << "rsqrt " << op << ": " << s << " want " << want_s;
        const double z = as_float(s);
        if (std::fabs(z * std::sqrt(x) - 1) > bound) FAIL() << std::hex << "rsqrt " << op << " beyond the bound";
      }
  kv_harness::fp_print_deviations(stdout);
  printf("significands where this host's approximation bits differ (sampled): %u\n", host_bits_differ);
}

// Zeros, denormals, infinities, NaNs, negative roots and exponent edges:
// the host for the class, the rule for the bits.
TEST(SseRcp, ClassesAndBoundaries) {
  struct row_t {
    uint32_t op, rcp, rsqrt;
  } const rows[] = {
      {0x00000000, 0x7F800000, 0x7F800000}, {0x80000000, 0xFF800000, 0xFF800000},
      {0x00000001, 0x7F800000, 0x7F800000}, {0x807FFFFF, 0xFF800000, 0xFF800000},
      {0x7F800000, 0x00000000, 0x00000000}, {0xFF800000, 0x80000000, 0xFFC00000},
      {0x7F800001, 0x7FC00001, 0x7FC00001}, {0xFFC12345, 0xFFC12345, 0xFFC12345},
      {0x3F800000, 0x3F7FF000, 0x3F7FF000}, {0x40400000, 0x3EAAA000, 0x3F13C800},
      {0xC0800000, 0xBE7FF000, 0xFFC00000}, {0x3F000000, 0x3FFFF000, 0x3FB4F800},
      {0x40000000, 0x3EFFF000, 0x3F34F800}, {0x40800000, 0x3E7FF000, 0x3EFFF000},
      {0x7E000000, 0x00FFF000, 0x2034F800}, {0x7E800000, 0x00000000, 0x1FFFF000},
      {0xFE800000, 0x80000000, 0xFFC00000}, {0x7F7FFFFF, 0x00000000, 0x1F800800},
      {0x00800000, 0x7E7FF000, 0x5EFFF000},
  };
  for (const row_t &r : rows) {
    EXPECT_EQ(approximate_rcp(r.op), r.rcp) << std::hex << r.op;
    EXPECT_EQ(approximate_rsqrt(r.op), r.rsqrt) << std::hex << r.op;
    // The host agrees on the class of every result.
    const float hr = host_rcp(as_float(r.op)), hs = host_rsqrt(as_float(r.op));
    EXPECT_EQ(std::fpclassify(hr), std::fpclassify(as_float(r.rcp))) << std::hex << r.op;
    EXPECT_EQ(std::signbit(hr), std::signbit(as_float(r.rcp))) << std::hex << r.op;
    EXPECT_EQ(std::fpclassify(hs), std::fpclassify(as_float(r.rsqrt))) << std::hex << r.op;
  }
}

// The instructions: every lane, lanes 1-3 kept by the scalar forms, the
// memory forms, and MXCSR neither read nor written with every exception
// unmasked, DAZ and FZ set.
TEST(SseRcp, InstructionsLeaveMxcsrAlone) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK | KV_CR4_OSXMMEXCPT_MASK;
  const uint32_t in[4] = {0x40400000, 0x00000001, 0xBF800000, 0x7F800001};
  struct row_t {
    const char *name;
    std::vector<uint8_t> code;
    bool scalar, rsqrt;
  } const rows[] = {
      {"rcpps xmm1, xmm2", {0x0F, 0x53, 0xCA}, false, false},
      {"rcpss xmm1, xmm2", {0xF3, 0x0F, 0x53, 0xCA}, true, false},
      {"rsqrtps xmm1, xmm2", {0x0F, 0x52, 0xCA}, false, true},
      {"rsqrtss xmm1, xmm2", {0xF3, 0x0F, 0x52, 0xCA}, true, true},
      {"rcpps xmm1, [rbx]", {0x0F, 0x53, 0x0B}, false, false},
      {"rsqrtss xmm1, [rbx]", {0xF3, 0x0F, 0x52, 0x0B}, true, true},
  };
  const uint64_t kMem = 0x300000;
  kv_harness::guest_write(kMem, in, sizeof(in));
  for (const row_t &r : rows) {
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kMem;
    kv_cpu.mxcsr.mxcsr = 0x8040;  // FZ, DAZ, nothing masked
    memcpy(kv_cpu.xmm[2].xmm_u32, in, sizeof(in));
    for (unsigned k = 0; k < 4; k++) kv_cpu.xmm[1].xmm_u32[k] = 0x11111111u * (k + 1);
    ASSERT_EQ(kv_harness::step(r.code.data(), (unsigned)r.code.size()), -1) << r.name;
    EXPECT_EQ(kv_cpu.mxcsr.mxcsr, 0x8040u) << r.name;
    for (unsigned k = 0; k < 4; k++) {
      const uint32_t want = r.scalar && k ? 0x11111111u * (k + 1) : r.rsqrt ? approximate_rsqrt(in[k]) : approximate_rcp(in[k]);
      EXPECT_EQ(kv_cpu.xmm[1].xmm_u32[k], want) << r.name << " lane " << k;
    }
  }
}

}  // namespace
