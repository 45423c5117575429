// Processor set-ups shared by the main-loop tests and the main-loop benchmark.
#pragma once
#include <cstdint>

#include "cpu/cpu.h"

namespace looptest {

// Flat 32-bit protected mode at ring 0 (code selector 0x08, data 0x10, 4 GiB
// limits), paging off, RIP at eip.
inline void flat_protected_mode(uint32_t eip) {
  kv_cpu.cr0.val32 |= KV_CR0_PE_MASK;
  for (unsigned s = 0; s < 6; s++) {
    kv_segment_reg_t &r = kv_cpu.sregs[s];
    const uint16_t sel = s == KV_SEG_REG_CS ? 0x08 : 0x10;
    r.selector.value = sel;
    r.selector.index = sel >> 3;
    r.selector.ti = 0;
    r.selector.rpl = 0;
    r.cache.p = 1;
    r.cache.dpl = 0;
    r.cache.segment = 1;
    r.cache.type = s == KV_SEG_REG_CS ? 0xB : 0x3;
    r.cache.u.segment.base = 0;
    r.cache.u.segment.limit_scaled = 0xFFFFFFFF;
    r.cache.u.segment.g = 1;
    r.cache.u.segment.d_b = 1;
    r.cache.u.segment.l = 0;
    // The rights cached as a segment load and its first access would.
    r.cache.valid = SegValidCache | kv_seg_rights(&r, SegAccessROK | SegAccessWOK);
  }
  kv_cpu_c::handleCpuModeChange();
  kv_cpu.set_rip(eip);
  kv_cpu.prev_rip = eip;
}

}  // namespace looptest
