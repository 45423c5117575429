// Common header of the emulator: fixed-width types, address types and the
// few macros every component uses.
#ifndef KV_KAVRO_H
#define KV_KAVRO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Guest physical and linear addresses.
typedef uint64_t kv_phy_address;
typedef uint64_t kv_address;

// 128-bit helper value (low quadword first).
struct kv_uint128_t {
  uint64_t lo;
  uint64_t hi;
};
struct kv_int128_t {
  uint64_t lo;
  int64_t hi;
};

#define KV_LIKELY(x) __builtin_expect(!!(x), 1)
#define KV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define KV_CONST64(x) (x##ULL)

// Share directory compiled in (CMake setting); KVSHARE overrides it at run time.
#ifndef KV_SHARE_DIR
#define KV_SHARE_DIR "/usr/local/share/kavro"
#endif

#endif
