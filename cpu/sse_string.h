// The steps of the SSE4.2 string compares (PCMPESTRI/M, PCMPISTRI/M).
#ifndef KV_CPU_SSE_STRING_H
#define KV_CPU_SSE_STRING_H

#include <cstdint>

#include "cpu/xmm.h"

// bool_res[j][i]: element j of op2 against element i of op1, by the
// immediate's element type and aggregation (ranges: bounds in op1 pairs).
void compare_strings(uint8_t bool_res[16][16], const kv_xmm_reg_t &op1, const kv_xmm_reg_t &op2, unsigned imm);
// One matrix value after the validity rule of the aggregation.
unsigned override_if_data_invalid(unsigned value, bool i_valid, bool j_valid, unsigned imm);
// IntRes after aggregation and polarity (n bits).
unsigned aggregate(const uint8_t bool_res[16][16], unsigned len1, unsigned len2, unsigned imm);

#endif
