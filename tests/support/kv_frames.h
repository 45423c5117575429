// Ethernet frames as a guest's network stack builds them, for the tests of
// the network back-ends; written apart from the back-ends' own code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kvtest {

inline void put16(std::vector<uint8_t> &f, size_t at, unsigned v) {
  f[at] = (uint8_t)(v >> 8);
  f[at + 1] = (uint8_t)v;
}

// Sum of 16-bit words as 32-bit arithmetic folded once at the end: the
// receiver's check of RFC 1071.
inline unsigned fold(const uint8_t *p, size_t n, uint64_t sum = 0) {
  for (size_t i = 0; i < n; i++) sum += (i & 1) ? p[i] : (uint64_t)p[i] << 8;
  while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
  return (unsigned)sum;
}

// An ARP frame of operation op (1 request, 2 reply) from sha (address spa)
// to tha (address tpa), len bytes long (42 before padding). A request has
// no tha: it is broadcast.
inline std::vector<uint8_t> arp_frame(unsigned op, const uint8_t sha[6], const uint8_t spa[4],
                                      const uint8_t tha[6], const uint8_t tpa[4], size_t len) {
  std::vector<uint8_t> f(len, 0);
  if (tha)
    memcpy(&f[0], tha, 6);
  else
    memset(&f[0], 0xFF, 6);
  memcpy(&f[6], sha, 6);
  put16(f, 12, 0x0806);
  put16(f, 14, 1);
  put16(f, 16, 0x0800);
  f[18] = 6;
  f[19] = 4;
  put16(f, 20, op);
  memcpy(&f[22], sha, 6);
  memcpy(&f[28], spa, 4);
  if (tha) memcpy(&f[32], tha, 6);
  memcpy(&f[38], tpa, 4);
  return f;
}

}  // namespace kvtest
