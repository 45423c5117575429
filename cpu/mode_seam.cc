// Mode tracking as reset, restore, EFLAGS writes and the main loop need it.
// It belongs with the control registers; this file is replaced when they
// are built.
#include "cpu/cpu.h"

// Derives the CPU mode, fetch mask, user-privilege flag, alignment mask and SSE flag from the
// control registers, EFLAGS, EFER and the CS cache. Callers rerun the matching handler after
// changing such an input, since the results are stored. The mode and SSE handlers each rebuild
// fetchModeMask from the other's last result.
void kv_cpu_c::handleCpuModeChange() {
  kv_cpu_c &c = kv_cpu;
  const unsigned old_mode = c.cpu_mode;
  if (c.efer.get_LMA()) {
    if (!c.cr0.get_PE()) c.panic("change_cpu_mode: EFER.LMA is set when CR0.PE=0 !");
    if (c.sregs[KV_SEG_REG_CS].cache.u.segment.l) {
      c.cpu_mode = KV_MODE_LONG_64;
    } else {
      c.cpu_mode = KV_MODE_LONG_COMPAT;
      c.gen_reg[KV_64BIT_REG_RIP].rrx &= 0xFFFFFFFF;
      c.gen_reg[KV_64BIT_REG_RSP].rrx &= 0xFFFFFFFF;
    }
  } else if (c.cr0.get_PE()) {
    c.cpu_mode = (c.eflags & EFlagsVMMask) ? KV_MODE_IA32_V8086 : KV_MODE_IA32_PROTECTED;
  } else {
    c.cpu_mode = KV_MODE_IA32_REAL;
    kv_descriptor_t &cs = c.sregs[KV_SEG_REG_CS].cache;
    // Real mode needs a present, writable CS whatever descriptor was loaded before.
    cs.p = 1;
    cs.segment = 1;
    cs.type = KV_SEGMENT_DATA_WRITE | KV_SEGMENT_ACCESSED;
  }
  // SSE usable in 64-bit mode with d_b clear gives 4 | 2 | 0 = 6.
  c.fetchModeMask = (c.sse_ok << 2) | (c.cpu_mode == KV_MODE_LONG_64 ? 2 : 0) |
                    (c.sregs[KV_SEG_REG_CS].cache.u.segment.d_b ? 1 : 0);
  c.user_pl = get_cpl() == 3;
  if (c.cpu_mode != old_mode) c.ldebug("%s activated", cpu_mode_string(c.cpu_mode));
}

void kv_cpu_c::handleAlignmentCheck() {
  kv_cpu_c &c = kv_cpu;
  c.alignment_check_mask =
      (get_cpl() == 3 && c.cr0.get_AM() && (c.eflags & EFlagsACMask)) ? 0xF : 0;
}

void kv_cpu_c::handleSseModeChange() {
  kv_cpu_c &c = kv_cpu;
  c.sse_ok = (!c.cr0.get_EM() && !c.cr0.get_TS() && c.cr4.get_OSFXSR()) ? 1 : 0;
  c.fetchModeMask = (c.sse_ok << 2) | (c.cpu_mode == KV_MODE_LONG_64 ? 2 : 0) |
                    (c.sregs[KV_SEG_REG_CS].cache.u.segment.d_b ? 1 : 0);
  c.user_pl = get_cpl() == 3;
}
