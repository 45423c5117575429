// The smallest machine that runs a null-kernel guest on the processor's main
// loop: guest memory, the timer service, and a port handler in place of the
// device registry (a write to the shutdown port 0x8900 ends the loop). Shared
// by the machine-level experiment tests and the loop benchmarks.
#pragma once
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "plugin.h"
#include "tests/cpu/loop_machine.h"

namespace guestmachine {

const uint32_t kLoad = 0x100000;

inline void shutdownPort(uint16_t port, uint32_t, unsigned) {
  if (port == 0x8900) {
    kv_pc_system.kill_kavro_request = 1;
    kv_cpu.async_event = 1;
  }
}

// Once per process: 32 MiB of memory, the timer service, the decoder tables
// for the processor's instruction set extensions.
inline void build(uint32_t isa_extensions = KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6 |
                                            KV_CPU_MMX | KV_CPU_SSE | KV_CPU_SSE2 | KV_CPU_X86_64) {
  kv_registry_links_t reg = {};
  reg.outp = shutdownPort;
  kv_set_registry_links(&reg);
  kv_pc_system.initialize(1000000);
  kv_pc_system.set_enable_a20(1);
  kv_mem.init_memory(32u << 20, 32u << 20);
  kv_cpu.isa_extensions_bitmask = isa_extensions;
  init_FetchDecodeTables();
}

// Before every run: the image at kLoad, a reset processor in flat 32-bit
// protected mode at its first byte. False when the image does not fit.
inline bool load(const uint8_t *image, size_t size) {
  if (size == 0 || !kv_mem.dbg_set_mem(kLoad, (unsigned)size, const_cast<uint8_t *>(image))) return false;
  kv_pc_system.kill_kavro_request = 0;
  kv_cpu_c::reset(KV_RESET_HARDWARE);
  looptest::flat_protected_mode(kLoad);
  return true;
}

}  // namespace guestmachine
