// Shared pieces of the int2_* instruction tests: encodings and a direct host
// run (without the emulator) whose memory operand is a local buffer, for
// tests that need the host's result before they can say which flags the
// emulator must match.
#ifndef KV_TESTS_CPU_INT2_SUPPORT_H
#define KV_TESTS_CPU_INT2_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpu/cpu.h"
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

// Counts the cases of a sweep and keeps the first few differences.
struct sweep_stats_t {
  unsigned cases = 0, faults = 0, failures = 0;
  std::string first;
  void add(const std::string &name, const std::string &diff) {
    cases++;
    if (!diff.empty() && failures++ < 8) first += name + ": " + diff + "\n";
  }
};

// Runs code natively with RBX pointing at mem (kv_harness::kOracleWindow
// bytes), so the result of a memory form can be read back from mem.
inline bool host_exec(const Bytes &code, kv_harness::native_regs_t *regs, uint8_t *mem) {
  const uint64_t rbx = regs->r[3];
  regs->r[3] = rbx + (uint64_t)(uintptr_t)mem;
  const bool ok = kv_harness::native_run(code, regs);
  regs->r[3] -= (uint64_t)(uintptr_t)mem;
  return ok;
}

// A GDT (64-bit code 0x08, data 0x10) and an IDT whose every gate leads to
// 0x5000 in 64-bit mode, so an exception raised by the instruction under
// test is delivered to the guest (pushing only on the stack at RSP) instead
// of escalating for want of a table.
inline void long_mode_tables() {
  const uint64_t gdt[3] = {0, 0x00209A0000000000ull, 0x0000920000000000ull};
  kv_harness::guest_write(0x3000, gdt, sizeof(gdt));
  uint8_t idt[32 * 16];
  for (unsigned v = 0; v < 32; v++) {
    const uint8_t gate[16] = {0x00, 0x50, 0x08, 0x00, 0x00, 0x8E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(idt + 16 * v, gate, 16);
  }
  kv_harness::guest_write(0x4000, idt, sizeof(idt));
  kv_cpu.gdtr.base = 0x3000;
  kv_cpu.gdtr.limit = sizeof(gdt) - 1;
  kv_cpu.idtr.base = 0x4000;
  kv_cpu.idtr.limit = sizeof(idt) - 1;
}

}  // namespace kv_int2

#endif
