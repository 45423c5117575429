// CRC-32/BZIP2 with a table built on first use.
#include "crc.h"

namespace {

uint32_t crc_table[256];
bool crc_table_ready = false;

// Entry i is byte i after eight polynomial steps; entry 1 is 0x04C11DB7.
void build_table() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; k++) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
    crc_table[i] = c;
  }
  crc_table_ready = true;
}

}  // namespace

uint32_t crc32(const uint8_t *buf, int len) {
  if (len <= 0 || !buf) return 0;
  if (!crc_table_ready) build_table();
  uint32_t crc = 0xFFFFFFFFu;
  // The top CRC byte, combined with the next input byte, picks the entry that replaces eight
  // single-bit steps.
  for (int i = 0; i < len; i++) crc = (crc << 8) ^ crc_table[((crc >> 24) ^ buf[i]) & 0xFF];
  return ~crc;
}
