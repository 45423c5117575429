// CRC-32 of guest memory ranges (the memory debugger's checksum).
#ifndef KV_CRC_H
#define KV_CRC_H

#include <cstdint>

// CRC-32/BZIP2: polynomial 0x04C11DB7 most significant bit first, initial
// value 0xFFFFFFFF, no reflection, result complemented. len <= 0 gives 0.
uint32_t crc32(const uint8_t *buf, int len);

#endif
