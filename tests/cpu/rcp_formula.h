// The reciprocal tables from their definition, in exact integer
// arithmetic: entry = 8 x the nearest integer to 4096 x (f(m) - 1), m the
// midpoint of the entry's significand interval.
#ifndef KV_TESTS_CPU_RCP_FORMULA_H
#define KV_TESTS_CPU_RCP_FORMULA_H

#include <cstdint>

namespace kv_rcp_formula {

// rcp: N + 4096 = 2^25 / (4097 + 2i), rounded to nearest.
inline uint16_t rcp_entry(uint64_t i) {
  const uint64_t p = 1ull << 25, q = 4097 + 2 * i;
  uint64_t n = p / q;
  if (2 * (p - n * q) > q) n++;
  return (uint16_t)(8 * (n - 4096));
}
// rsqrt: (N + 4096)^2 = 2^shift / (2049 + 2i); shift 37 for an odd biased
// exponent, 36 for an even one.
inline uint16_t rsqrt_entry(uint64_t i, unsigned shift) {
  const uint64_t p = 1ull << shift, q = 2049 + 2 * i;
  uint64_t n = 4096;
  while ((n + 1) * (n + 1) * q <= p) n++;
  if ((2 * n + 1) * (2 * n + 1) * q < 4 * p) n++;
  return (uint16_t)(8 * (n - 4096));
}

// The two approximations of a positive normal value by those tables.
inline uint32_t rcp_of(uint32_t op) {
  const uint32_t e = (op >> 23) & 0xFF;
  return (op & 0x80000000u) | ((253 - e) << 23) | ((uint32_t)rcp_entry((op >> 12) & 0x7FF) << 8);
}
inline uint32_t rsqrt_of(uint32_t op) {
  const int e = (int)((op >> 23) & 0xFF);
  const int c = 126 - ((e - 127) >> 1);
  return ((uint32_t)c << 23) + ((uint32_t)rsqrt_entry((op >> 13) & 0x3FF, e & 1 ? 37 : 36) << 8);
}

}  // namespace kv_rcp_formula

#endif
