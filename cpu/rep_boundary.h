// What a REP instruction's iteration boundary would find, shared by the
// main loop's quiet boundary and the string blocks that run many boundaries
// at once: nothing to serve, nobody watching, the same trace next.
#ifndef KV_CPU_REP_BOUNDARY_H
#define KV_CPU_REP_BOUNDARY_H

#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "cpu/icache.h"
#include "kv_main.h"
#include "pc_system.h"

// A running processor with nothing to serve, the common case (a REP
// iteration, a flag write that needs nothing, an interrupt line high while
// IF is clear): the event handler would only clear async_event.
inline bool kv_nothing_pending() {
  const uint32_t line = kv_cpu.INTR | kv_cpu.lapic.INTR;
  const uint32_t words = kv_cpu.activity_state | kv_pc_system.kill_kavro_request |
                         kv_cpu.inhibit_mask | kv_cpu.debug_trap | kv_cpu.pending_SMI |
                         kv_cpu.pending_INIT | kv_cpu.pending_NMI | kv_pc_system.HRQ |
                         kv_cpu.in_vmx_guest | kv_cpu.vmx_interrupt_window |
                         (kv_cpu.eflags & (EFlagsRFMask | EFlagsTFMask));
  return words == 0 && (line == 0 || !(kv_cpu.eflags & EFlagsIFMask));
}

// No request, debugger or instruction log acts at the boundary, breakpoints
// waiting elsewhere let it pass (as the quiet form's prefilter would), the
// event handler finds nothing, and the port check of INS and OUTS cannot
// change its answer (only where it reads the task's permission map could
// it).
inline bool kv_rep_boundary_unwatched() {
  if (tesk::instruction_requests() != 0 || tesk::restore_kavro_request) return false;
  const uint32_t kinds = tesk::listening_kinds;
  const uint32_t waiting = kinds & (tesk::LISTENING_BREAKPOINT | tesk::LISTENING_ANY_INSTRUCTION);
  if (waiting != 0 && (waiting != tesk::LISTENING_BREAKPOINT ||
                       tesk::breakpointMayMatch(kinds, kv_cpu.prev_rip)))
    return false;
  if (kv_dbg.gdbstub_enabled || kv_cpu.trace || !kv_nothing_pending()) return false;
  return !(kv_cpu.cr0.get_PE() &&
           ((kv_cpu.eflags & EFlagsVMMask) || kv_cpu_c::get_IOPL() < kv_cpu_c::get_cpl()));
}

// The instruction is the first of the trace the next pass would run.
inline bool kv_rep_trace_unchanged(const kvInstruction_c *i) {
  const uint64_t offset = kv_cpu.prev_rip + kv_cpu.eipPageBias;
  if (offset >= kv_cpu.eipPageWindowSize) return false;
  const kv_phy_address pAddr = kv_cpu.pAddrPage + offset;
  const kvICacheEntry_c *entry = kv_cpu.iCache.get_entry(pAddr, kv_cpu.fetchModeMask);
  return entry->pAddr == pAddr && entry->i == i;
}

#endif
