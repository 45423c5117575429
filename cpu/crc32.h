// CRC32 instruction helpers.
#ifndef KV_CPU_CRC32_H
#define KV_CPU_CRC32_H

#include <cstdint>

// v with its bit order reversed (bit k to bit 31 - k).
uint32_t BitReflect32(uint32_t v);

#endif
