// RCPPS, RCPSS, RSQRTPS and RSQRTSS: see sse_rcp.h. MXCSR is neither read
// nor written, so DAZ, FZ, the rounding mode and the masks have no say.
#include "cpu/sse_rcp.h"

#include <cmath>

#include "cpu/cpu.h"
#include "cpu/instr.h"

namespace {

// round(p / q) for positive integers.
constexpr uint64_t round_div(uint64_t p, uint64_t q) { return (2 * p + q) / (2 * q); }

// round(sqrt(p / q)): the k with (2k - 1)^2 q <= 4p < (2k + 1)^2 q, found
// exactly from a start just below it.
uint64_t round_sqrt_div(uint64_t p, uint64_t q) {
  uint64_t k = (uint64_t)std::sqrt((double)p / (double)q);
  k = k > 2 ? k - 2 : 0;
  while ((2 * k + 1) * (2 * k + 1) * q <= 4 * p) k++;
  return k;
}

struct rcp_tables_t {
  uint16_t rcp[2048];
  uint16_t rsqrt0[1024];
  uint16_t rsqrt1[1024];
};

// Entry = 8 x round(4096 x (f(m) - 1)) with m the midpoint of the entry's
// significand interval; all in integers (m = (2^k + 2i + 1) / 2^k).
rcp_tables_t make_tables() {
  rcp_tables_t t = {};
  for (uint64_t i = 0; i < 2048; i++)  // 2/m = 2^13 / (4097 + 2i)
    t.rcp[i] = (uint16_t)(8 * (round_div(1ull << 25, 4097 + 2 * i) - 4096));
  for (uint64_t i = 0; i < 1024; i++) {
    const uint64_t q = 2049 + 2 * i;  // m = q / 2048
    // 4096 x 2 / sqrt(m) = sqrt(2^37 / q); 4096 x sqrt(2 / m) = sqrt(2^36 / q).
    t.rsqrt1[i] = (uint16_t)(8 * (round_sqrt_div(1ull << 37, q) - 4096));
    t.rsqrt0[i] = (uint16_t)(8 * (round_sqrt_div(1ull << 36, q) - 4096));
  }
  return t;
}

const rcp_tables_t kTables = make_tables();

}  // namespace

const uint16_t *const rcp_table = kTables.rcp;
const uint16_t *const rsqrt_table0 = kTables.rsqrt0;
const uint16_t *const rsqrt_table1 = kTables.rsqrt1;

float32 approximate_rcp(float32 op) {
  const uint32_t sign = op & 0x80000000u;
  switch (float32_class(op)) {
    case float_zero:
    case float_denormal:
      return sign | 0x7F800000u;
    case float_NaN:
      return op | 0x00400000u;
    case float_positive_inf:
    case float_negative_inf:
      return sign;
    default:
      break;
  }
  if (extractFloat32Exp(op) >= 253) return sign;
  // The sign bit of op, subtracted with the exponent, comes back as bit 31.
  return ((uint32_t)rcp_table[(op >> 12) & 0x7FF] << 8) - ((op >> 23) << 23) + 0x7E800000u;
}

float32 approximate_rsqrt(float32 op) {
  switch (float32_class(op)) {
    case float_zero:
    case float_denormal:
      return (op & 0x80000000u) | 0x7F800000u;
    case float_NaN:
      return op | 0x00400000u;
    case float_negative_inf:
      return float32_default_nan;
    case float_positive_inf:
      return 0;
    default:
      break;
  }
  if (op & 0x80000000u) return float32_default_nan;
  const int e = extractFloat32Exp(op);
  const int c = 126 - ((e - 127) >> 1);  // arithmetic shift: -1 stays -1
  const uint16_t *table = (op >> 23) & 1 ? rsqrt_table1 : rsqrt_table0;
  return ((uint32_t)c << 23) + ((uint32_t)table[(op >> 13) & 0x3FF] << 8);
}

void kv_cpu_c::RCPPS_VpsWpsR(kvInstruction_c *i) {
  const kv_xmm_reg_t b = kv_cpu.xmm[i->rm()];
  kv_xmm_reg_t &r = kv_cpu.xmm[i->nnn()];
  for (unsigned k = 0; k < 4; k++) r.xmm_u32[k] = approximate_rcp(b.xmm_u32[k]);
}

void kv_cpu_c::RCPSS_VssWssR(kvInstruction_c *i) {
  kv_cpu.xmm[i->nnn()].xmm_u32[0] = approximate_rcp(kv_cpu.xmm[i->rm()].xmm_u32[0]);
}

void kv_cpu_c::RSQRTPS_VpsWpsR(kvInstruction_c *i) {
  const kv_xmm_reg_t b = kv_cpu.xmm[i->rm()];
  kv_xmm_reg_t &r = kv_cpu.xmm[i->nnn()];
  for (unsigned k = 0; k < 4; k++) r.xmm_u32[k] = approximate_rsqrt(b.xmm_u32[k]);
}

void kv_cpu_c::RSQRTSS_VssWssR(kvInstruction_c *i) {
  kv_cpu.xmm[i->nnn()].xmm_u32[0] = approximate_rsqrt(kv_cpu.xmm[i->rm()].xmm_u32[0]);
}
