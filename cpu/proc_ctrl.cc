// Processor control instructions: HLT.
#include "cpu/cpu.h"

void kv_cpu_c::HLT(kvInstruction_c *i) {
  if (!real_mode() && get_cpl() != 0) {
    kv_cpu.ldebug("HLT: %s priveledge check failed, CPL=%d, generate #GP(0)",
                  cpu_mode_string(kv_cpu.cpu_mode), (int)get_cpl());
    exception(KV_GP_EXCEPTION, 0);
  }
  if (!get_IF()) kv_cpu.info("WARNING: HLT instruction with IF=0!");
  VMexit_HLT(i);
  kv_cpu.activity_state = KV_ACTIVITY_STATE_HLT;
  kv_cpu.async_event = 1;
}

bool kv_cpu_c::is_monitor(kv_phy_address begin_addr, unsigned len) {
  const monitor_addr_t &m = kv_cpu.monitor;
  if (!m.armed) return false;
  const kv_phy_address end_addr = begin_addr + len;  // exclusive
  return begin_addr <= m.monitor_end && end_addr > m.monitor_begin;
}

void kv_cpu_c::check_monitor(kv_phy_address begin_addr, unsigned len) {
  if (!is_monitor(begin_addr, len)) return;
  if (kv_cpu.activity_state == KV_ACTIVITY_STATE_MWAIT ||
      kv_cpu.activity_state == KV_ACTIVITY_STATE_MWAIT_IF)
    kv_cpu.activity_state = KV_ACTIVITY_STATE_ACTIVE;
  kv_cpu.monitor.armed = 0;
}
