// Shared pieces of the int2_* instruction tests: encodings and a direct host
// run (without the emulator) whose memory operand is a local buffer, for
// tests that need the host's result before they can say which flags the
// emulator must match.
#ifndef KV_TESTS_CPU_INT2_SUPPORT_H
#define KV_TESTS_CPU_INT2_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu_harness.h"

namespace kv_int2 {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Operand-size prefix by width in bits: 16 gives 66, 64 REX.W.
inline Bytes pfx(unsigned bits) {
  if (bits == 16) return {0x66};
  if (bits == 64) return {0x48};
  return {};
}

inline uint8_t modrm_reg(unsigned reg, unsigned rm) { return (uint8_t)(0xC0 | (reg << 3) | rm); }
// [rbx+8] with a reg field, then the disp8 byte.
inline Bytes modrm_mem8(unsigned reg) { return {(uint8_t)(0x43 | (reg << 3)), 8}; }

inline uint64_t width_mask(unsigned bits) {
  return bits == 64 ? ~0ull : (1ull << bits) - 1;
}

// Runs code natively with RBX pointing at mem (kv_harness::kOracleWindow
// bytes), so the result of a memory form can be read back from mem.
inline bool host_exec(const Bytes &code, kv_harness::native_regs_t *regs, uint8_t *mem) {
  const uint64_t rbx = regs->r[3];
  regs->r[3] = rbx + (uint64_t)(uintptr_t)mem;
  const bool ok = kv_harness::native_run(code, regs);
  regs->r[3] -= (uint64_t)(uintptr_t)mem;
  return ok;
}

}  // namespace kv_int2

#endif
