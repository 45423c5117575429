// Approximate reciprocals and reciprocal square roots of single-precision
// values by table look-up on the leading significand bits (RCPPS, RCPSS,
// RSQRTPS, RSQRTSS): pure functions on the bit pattern, no status, no flags.
#ifndef KV_CPU_SSE_RCP_H
#define KV_CPU_SSE_RCP_H

#include <cstdint>

#include "fpu/softfloat.h"

extern const uint16_t *const rcp_table;     // 2048 entries: bits 14-3 hold 12 fraction bits of 2/m
extern const uint16_t *const rsqrt_table0;  // 1024 entries, even biased exponent
extern const uint16_t *const rsqrt_table1;  // 1024 entries, odd biased exponent

float32 approximate_rcp(float32 op);
float32 approximate_rsqrt(float32 op);

#endif
