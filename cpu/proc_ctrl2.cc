// Processor control instructions beside HLT: undefined opcodes, the no-SSE
// entry, PAUSE/PREFETCH, cache control, RDPMC, the time-stamp counter,
// MONITOR/MWAIT, the fast system calls, SWAPGS, the FS/GS base moves, the
// shutdown state and CPUID's call site.
#include <csetjmp>
#include <cstdlib>

#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/icache.h"
#include "cpu/operands.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "pc_system.h"

namespace {

kv_cpu_c &cpu() { return kv_cpu; }
bool vmx_guest() { return cpu().in_vmx_guest != 0; }

void refuse(unsigned vector, const char *msg) {
  cpu().error("%s", msg);
  kv_cpu_c::exception(vector, 0);
}

bool cpl0_or_real() { return kv_cpu_c::real_mode() || kv_cpu_c::get_cpl() == 0; }

void empty_prefetch() { cpu().eipPageWindowSize = 0; }

// The linear address of a memory operand that is not read (CLFLUSH,
// MONITOR), with the segment and canonical tests of a read.
uint64_t operand_laddr(unsigned seg, uint64_t off, const char *noncanon, const char *limit) {
  if (kv_cpu_c::long64_mode()) {
    const uint64_t laddr = kv_cpu_c::get_laddr64(seg, off);
    if (!kv_access::is_canonical(laddr)) refuse(kv_cpu_c::int_number(seg), noncanon);
    return laddr;
  }
  kv_segment_reg_t *s = &cpu().sregs[seg];
  const uint32_t off32 = (uint32_t)off;
  if (s->cache.valid & SegAccessROK) {
    if (off32 > s->cache.u.segment.limit_scaled) refuse(kv_cpu_c::int_number(seg), limit);
  } else if (!kv_cpu_c::execute_virtual_checks(s, off32, 1)) {
    kv_cpu_c::exception(kv_cpu_c::int_number(seg), 0);
  }
  return kv_cpu_c::get_laddr32(seg, off32);
}

uint64_t operand_offset(kvInstruction_c *i) {
  return i->ResolveModrm(i) & kv_asize_mask[i->asize()];
}

// ------------------------------------------------ fast system call segments

// Every cache written by the fast system calls: valid, readable, writable,
// present, code or data.
void flat_segment(unsigned seg, uint16_t sel, uint8_t type, uint8_t dpl, bool d, bool l) {
  kv_segment_reg_t &s = cpu().sregs[seg];
  kv_cpu_c::parse_selector(sel, &s.selector);
  s.cache.valid = SegValidCache | SegAccessROK | SegAccessWOK;
  s.cache.p = 1;
  s.cache.segment = 1;
  s.cache.dpl = dpl;
  s.cache.type = type;
  s.cache.u.segment.base = 0;
  s.cache.u.segment.limit_scaled = 0xFFFFFFFF;
  s.cache.u.segment.g = 1;
  s.cache.u.segment.d_b = d;
  s.cache.u.segment.l = l;
  s.cache.u.segment.avl = 0;
  s.cache.valid = SegValidCache | kv_seg_rights(&s, SegAccessROK | SegAccessWOK);
}

const uint8_t kCodeType = 11, kDataType = 3;

uint16_t star_sel(unsigned shift) { return (uint16_t)(cpu().msr.star >> shift); }

// ------------------------------------------------ time-stamp counter

uint64_t tsc_offset() { return kv_cpu_c::VMX_TSC_Offset(); }

void rdtsc_body(kvInstruction_c *i) {
  if (cpu().cr4.get_TSD() && kv_cpu_c::get_cpl() != 0)
    refuse(KV_GP_EXCEPTION, "RDTSC: not allowed to use instruction !");
  if (vmx_guest()) kv_cpu_c::VMexit_RDTSC(i);
  const uint64_t tsc = kv_cpu_c::get_TSC();
  kv_cpu_c::set_reg32(KV_64BIT_REG_RAX, (uint32_t)tsc);
  kv_cpu_c::set_reg32(KV_64BIT_REG_RDX, (uint32_t)(tsc >> 32));
}

bool mwait_is_nop() {
  static int cached = -1;
  if (cached < 0) {
    kv_param_bool_c *p = SIM ? SIM->get_param_bool("cpuid.mwait_is_nop") : nullptr;
    cached = (p && p->get()) ? 1 : 0;
  }
  return cached == 1;
}

// A TLB entry filled before MONITOR may map the monitored line to a host
// pointer that bypasses the memory object; dropping the entries of its page
// sends every later store, the processor's own included, through the path
// that checks the monitor (a refill gets no host pointer while it is armed).
void drop_direct_mappings(kv_phy_address begin, kv_phy_address end) {
  for (unsigned n = 0; n < KV_TLB_SIZE; n++) {
    kv_TLB_entry &e = cpu().TLB.entry[n];
    if (e.lpf == KV_TLB_INVALID) continue;
    const kv_phy_address lo = e.ppf & ~(kv_phy_address)e.lpf_mask;
    const kv_phy_address hi = lo + e.lpf_mask;
    if (end >= lo && begin <= hi) e.lpf = KV_TLB_INVALID;
  }
}

}  // namespace

// ------------------------------------------------------------ simple ones

void kv_cpu_c::UndefinedOpcode(kvInstruction_c *) {
  cpu().ldebug("UndefinedOpcode: generate #UD exception");
  exception(KV_UD_EXCEPTION, 0);
}

void kv_cpu_c::KvNoSSE(kvInstruction_c *) {
  if (cpu().cr0.get_EM() || !cpu().cr4.get_OSFXSR()) exception(KV_UD_EXCEPTION, 0);
  if (cpu().cr0.get_TS()) exception(KV_NM_EXCEPTION, 0);
  // SSE is on now but the instruction was decoded while it was off (a path
  // that changed the bits without dropping the decoded traces): run it again
  // from a fresh decode instead of skipping it.
  set_rip(cpu().prev_rip);
  flushICaches();
}

void kv_cpu_c::PREFETCH(kvInstruction_c *) {}

void kv_cpu_c::PAUSE(kvInstruction_c *i) {
  if (vmx_guest()) kv_cpu_c::VMexit_PAUSE(i);
}

void kv_cpu_c::shutdown() {
  kv_cpu_c &c = cpu();
  c.panic("Entering to shutdown state still not implemented");
  clear_IF();
  c.activity_state = KV_ACTIVITY_STATE_HLT;
  c.async_event = 1;
  if (c.jmp_buf_armed) longjmp(c.jmp_buf_env, 1);
  c.panic("shutdown(): no return point armed");
}

// ------------------------------------------------------------ caches

void kv_cpu_c::INVD(kvInstruction_c *i) {
  if (!cpl0_or_real()) refuse(KV_GP_EXCEPTION, "INVD: priveledge check failed, generate #GP(0)");
  if (vmx_guest()) {
    cpu().error("VMEXIT: INVD in VMX non-root operation");
    VMexit(i, 13, 0);
  }
  empty_prefetch();
  cpu().ldebug("INVD: Flush internal caches !");
  flushICaches();
}

void kv_cpu_c::WBINVD(kvInstruction_c *i) {
  if (!cpl0_or_real())
    refuse(KV_GP_EXCEPTION, "INVD/WBINVD: priveledge check failed, generate #GP(0)");
  if (vmx_guest()) kv_cpu_c::VMexit_WBINVD(i);
  empty_prefetch();
  cpu().ldebug("WBINVD: Flush internal caches !");
  flushICaches();
}

void kv_cpu_c::CLFLUSH(kvInstruction_c *i) {
  const uint64_t laddr = operand_laddr(i->seg(), operand_offset(i), "CLFLUSH: non-canonical access !",
                                       "CLFLUSH: segment limit violation");
  // No cache is modelled: only the translation and its page fault remain.
  translate_linear(long64_mode() ? laddr : (uint32_t)laddr, get_cpl(), KV_READ);
}

// ------------------------------------------------------------ counters

void kv_cpu_c::RDPMC(kvInstruction_c *i) {
  if (!cpu().cr4.get_PCE() && get_cpl() != 0 && !real_mode()) exception(KV_GP_EXCEPTION, 0);
  if (vmx_guest()) kv_cpu_c::VMexit_RDPMC(i);
  const uint32_t ecx = get_reg32(KV_64BIT_REG_RCX);
  const bool valid = (cpu().isa_extensions_bitmask & KV_CPU_SSE2) ? (ecx & 0x7FFFFFFFu) <= 17
                                                                  : ecx <= 1;
  if (!valid) exception(KV_GP_EXCEPTION, 0);
  set_reg64(KV_64BIT_REG_RAX, 0);
  set_reg64(KV_64BIT_REG_RDX, 0);
  cpu().error("RDPMC: Performance Counters Support not reasonably implemented yet");
}

uint64_t kv_cpu_c::get_TSC() {
  return kv_pc_system.time_ticks() - cpu().msr.tsc_last_reset + tsc_offset();
}

void kv_cpu_c::set_TSC(uint64_t newval) {
  cpu().msr.tsc_last_reset = kv_pc_system.time_ticks() - newval;
}

void kv_cpu_c::RDTSC(kvInstruction_c *i) { rdtsc_body(i); }

void kv_cpu_c::RDTSCP(kvInstruction_c *i) {
  if (vmx_guest() && !(cpu().vmcs.vmexec_ctrls3 & (1u << 3)))
    refuse(KV_UD_EXCEPTION, "RDTSCP in VMX guest: not allowed to use instruction !");
  rdtsc_body(i);
  set_reg32(KV_64BIT_REG_RCX, cpu().msr.tsc_aux);
}

// ------------------------------------------------------------ MONITOR, MWAIT

void kv_cpu_c::MONITOR(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  if (!cpl0_or_real()) {
    c.ldebug("MWAIT instruction not recognized when CPL != 0");
    exception(KV_UD_EXCEPTION, 0);
  }
  c.ldebug("MONITOR instruction executed EAX = 0x08x");
  if (vmx_guest()) kv_cpu_c::VMexit_MONITOR(i);
  if (get_reg64(KV_64BIT_REG_RCX) != 0)
    refuse(KV_GP_EXCEPTION, "MONITOR: no optional extensions supported");
  const uint64_t off = get_reg64(KV_64BIT_REG_RAX) & kv_asize_mask[i->asize()];
  const uint64_t laddr = operand_laddr(i->seg(), off, "MONITOR: non-canonical access !",
                                       "MONITOR: segment limit violation");
  const kv_phy_address paddr =
      translate_linear(long64_mode() ? laddr : (uint32_t)laddr, get_cpl(), KV_READ) &
      kv_pc_system.get_a20_mask();
  kv_pc_system.invlpg(c.monitor.monitor_begin);
  if ((c.monitor.monitor_end & ~0xFFFull) != (c.monitor.monitor_begin & ~0xFFFull))
    kv_pc_system.invlpg(c.monitor.monitor_end);
  c.monitor.monitor_begin = paddr;
  c.monitor.monitor_end = paddr + 63;
  drop_direct_mappings(c.monitor.monitor_begin, c.monitor.monitor_end);
  c.monitor.armed = 1;
  c.ldebug("MONITOR for phys_addr=0x%016lx", (unsigned long)paddr);
}

void kv_cpu_c::MWAIT(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  if (!cpl0_or_real()) {
    c.ldebug("MWAIT instruction not recognized when CPL != 0");
    exception(KV_UD_EXCEPTION, 0);
  }
  const uint32_t ecx = get_reg32(KV_64BIT_REG_RCX);
  c.ldebug("MWAIT instruction executed ECX = 0x%08x", ecx);
  if (vmx_guest()) kv_cpu_c::VMexit_MWAIT(i);
  if (get_reg64(KV_64BIT_REG_RCX) > 1)
    refuse(KV_GP_EXCEPTION, "MWAIT: incorrect optional extensions in RCX");
  if (!c.monitor.armed) {
    c.ldebug("MWAIT: the MONITOR was not armed or already triggered");
    return;
  }
  if (mwait_is_nop()) {
    c.ldebug("MWAIT: stay awake");
    return;
  }
  uint32_t state = KV_ACTIVITY_STATE_MWAIT;
  if (ecx & 1) {
    if (c.vmx_interrupt_window && !get_IF()) return;
    state = KV_ACTIVITY_STATE_MWAIT_IF;
  }
  c.activity_state = state;
  c.async_event = 1;
}

// ------------------------------------------------------------ SYSENTER, SYSEXIT

void kv_cpu_c::SYSENTER(kvInstruction_c *) {
  kv_cpu_c &c = cpu();
  if (real_mode()) refuse(KV_GP_EXCEPTION, "SYSENTER not recognized in real mode !");
  const uint32_t cs = c.msr.sysenter_cs_msr;
  if ((cs & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, "SYSENTER with zero sysenter_cs_msr !");
  empty_prefetch();
  const bool lma = long_mode();
  if (lma) {
    // Tested before any state changes, so the #GP sees the caller's flags.
    if (!kv_access::is_canonical(c.msr.sysenter_eip_msr))
      refuse(KV_GP_EXCEPTION, "SYSENTER with non-canonical SYSENTER_EIP_MSR !");
    if (!kv_access::is_canonical(c.msr.sysenter_esp_msr))
      refuse(KV_GP_EXCEPTION, "SYSENTER with non-canonical SYSENTER_ESP_MSR !");
    clear_IF();
    clear_RF();
  } else {
    c.eflags &= ~EFlagsVMMask;
    handleCpuModeChange();
    clear_IF();
    clear_RF();
  }
  flat_segment(KV_SEG_REG_CS, (uint16_t)(cs & 0xFFFC), kCodeType, 0, !lma, lma);
  handleCpuModeChange();
  set_alignment_check(0);
  flat_segment(KV_SEG_REG_SS, (uint16_t)((cs + 8) & 0xFFFC), kDataType, 0, true, false);
  if (lma) {
    set_reg64(KV_64BIT_REG_RSP, c.msr.sysenter_esp_msr);
    set_rip(c.msr.sysenter_eip_msr);
  } else {
    c.gen_reg[KV_64BIT_REG_RSP].dword.erx = (uint32_t)c.msr.sysenter_esp_msr;
    c.gen_reg[KV_64BIT_REG_RIP].dword.erx = (uint32_t)c.msr.sysenter_eip_msr;
  }
  stop_trace();
}

void kv_cpu_c::SYSEXIT(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  if (real_mode() || get_cpl() != 0)
    refuse(KV_GP_EXCEPTION, "SYSEXIT from real mode or with CPL<>0 !");
  const uint32_t cs = c.msr.sysenter_cs_msr;
  if ((cs & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, "SYSEXIT with zero sysenter_cs_msr !");
  empty_prefetch();
  const uint64_t rdx = get_reg64(KV_64BIT_REG_RDX), rcx = get_reg64(KV_64BIT_REG_RCX);
  if (i->os64L()) {
    if (!kv_access::is_canonical(rdx))
      refuse(KV_GP_EXCEPTION, "SYSEXIT with non-canonical RDX (RIP) pointer !");
    if (!kv_access::is_canonical(rcx))
      refuse(KV_GP_EXCEPTION, "SYSEXIT with non-canonical RCX (RSP) pointer !");
    flat_segment(KV_SEG_REG_CS, (uint16_t)((cs + 32) | 3), kCodeType, 3, false, true);
    set_reg64(KV_64BIT_REG_RSP, rcx);
    set_rip(rdx);
  } else {
    flat_segment(KV_SEG_REG_CS, (uint16_t)((cs + 16) | 3), kCodeType, 3, true, false);
    set_reg32(KV_64BIT_REG_RSP, (uint32_t)rcx);
    set_eip((uint32_t)rdx);
  }
  handleCpuModeChange();
  handleAlignmentCheck();
  flat_segment(KV_SEG_REG_SS, (uint16_t)((cs + (i->os64L() ? 40 : 24)) | 3), kDataType, 3, true,
               false);
  stop_trace();
}

// ------------------------------------------------------------ SYSCALL, SYSRET

void kv_cpu_c::SYSCALL(kvInstruction_c *) {
  kv_cpu_c &c = cpu();
  c.ldebug("Execute SYSCALL instruction");
  if (!c.efer.get_SCE()) exception(KV_UD_EXCEPTION, 0);
  empty_prefetch();
  const uint16_t sel = star_sel(32);
  if (long_mode()) {
    const bool from64 = long64_mode();
    set_reg64(KV_64BIT_REG_RCX, get_rip());
    set_reg64(KV_64BIT_REG_R11, read_eflags() & ~EFlagsRFMask);
    flat_segment(KV_SEG_REG_CS, (uint16_t)(sel & 0xFFFC), kCodeType, 0, false, true);
    handleCpuModeChange();
    set_alignment_check(0);
    flat_segment(KV_SEG_REG_SS, (uint16_t)((sel + 8) & 0xFFFC), kDataType, 0, true, false);
    writeEFlags(read_eflags() & ~c.msr.fmask, 0x3F7FD5);
    set_rip(from64 ? c.msr.lstar : c.msr.cstar);
    clear_RF();
  } else {
    c.gen_reg[KV_64BIT_REG_RCX].dword.erx = get_eip();
    flat_segment(KV_SEG_REG_CS, (uint16_t)(sel & 0xFFFC), kCodeType, 0, true, false);
    flat_segment(KV_SEG_REG_SS, (uint16_t)((sel + 8) & 0xFFFC), kDataType, 0, true, false);
    set_alignment_check(0);
    c.eflags &= ~EFlagsVMMask;
    handleCpuModeChange();
    set_eip((uint32_t)c.msr.star);
    clear_IF();
    clear_RF();
  }
  stop_trace();
}

void kv_cpu_c::SYSRET(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  c.ldebug("Execute SYSRET instruction");
  if (!c.efer.get_SCE()) exception(KV_UD_EXCEPTION, 0);
  if (real_mode() || v8086_mode() || get_cpl() != 0)
    refuse(KV_GP_EXCEPTION, "SYSRET: priveledge check failed, generate #GP(0)");
  empty_prefetch();
  const uint16_t sel = star_sel(48);
  uint64_t new_rip;
  const bool was64 = long64_mode();
  if (was64) {
    if (i->os64L()) {
      new_rip = get_reg64(KV_64BIT_REG_RCX);
      if (!kv_access::is_canonical(new_rip))
        refuse(KV_GP_EXCEPTION, "SYSRET: canonical failure for RCX (RIP)");
      flat_segment(KV_SEG_REG_CS, (uint16_t)((sel + 16) | 3), kCodeType, 3, false, true);
    } else {
      new_rip = get_reg32(KV_64BIT_REG_RCX);
      flat_segment(KV_SEG_REG_CS, (uint16_t)(sel | 3), kCodeType, 3, true, false);
    }
    handleCpuModeChange();
    handleAlignmentCheck();
  } else {
    new_rip = get_reg32(KV_64BIT_REG_RCX);
    flat_segment(KV_SEG_REG_CS, (uint16_t)(sel | 3), kCodeType, 3, true, false);
    handleAlignmentCheck();
  }
  // SS gets the flat attributes SYSCALL gives its SS (base 0, 4 GiB, G and
  // D/B set), now at DPL 3: the cache an inner-level interrupt in 64-bit mode
  // left with a null SS is no stack for a compatibility-mode task.
  flat_segment(KV_SEG_REG_SS, (uint16_t)((sel + 8) | 3), kDataType, 3, true, false);
  if (was64) {
    writeEFlags((uint32_t)get_reg64(KV_64BIT_REG_R11), 0x3F7FD5);
  } else {
    assert_IF();  // a pending interrupt may now be taken
    c.async_event = 1;
  }
  handleCpuModeChange();
  set_rip(new_rip);
  stop_trace();
}

// ------------------------------------------------------------ SWAPGS, FS/GS base

void kv_cpu_c::SWAPGS(kvInstruction_c *) {
  if (get_cpl() != 0) exception(KV_GP_EXCEPTION, 0);
  kv_cpu_c &c = cpu();
  const uint64_t t = c.sregs[KV_SEG_REG_GS].cache.u.segment.base;
  c.sregs[KV_SEG_REG_GS].cache.u.segment.base = c.msr.kernelgsbase;
  c.msr.kernelgsbase = t;
}

namespace {

void read_base(kvInstruction_c *i, unsigned seg) {
  if (!cpu().cr4.get_FSGSBASE()) kv_cpu_c::exception(KV_UD_EXCEPTION, 0);
  const uint64_t base = cpu().sregs[seg].cache.u.segment.base;
  if (i->os64L())
    kv_cpu_c::set_reg64(i->rm(), base);
  else
    kv_cpu_c::set_reg32(i->rm(), (uint32_t)base);
}

void write_base(kvInstruction_c *i, unsigned seg, const char *noncanon) {
  if (!cpu().cr4.get_FSGSBASE()) kv_cpu_c::exception(KV_UD_EXCEPTION, 0);
  uint64_t v;
  if (i->os64L()) {
    v = kv_cpu_c::get_reg64(i->rm());
    if (!kv_access::is_canonical(v)) refuse(KV_GP_EXCEPTION, noncanon);
  } else {
    v = kv_cpu_c::get_reg32(i->rm());
  }
  cpu().sregs[seg].cache.u.segment.base = v;
}

}  // namespace

void kv_cpu_c::RDFSBASE(kvInstruction_c *i) { read_base(i, KV_SEG_REG_FS); }
void kv_cpu_c::RDGSBASE(kvInstruction_c *i) { read_base(i, KV_SEG_REG_GS); }
void kv_cpu_c::WRFSBASE(kvInstruction_c *i) {
  write_base(i, KV_SEG_REG_FS, "WRFSBASE: canonical failure !");
}
void kv_cpu_c::WRGSBASE(kvInstruction_c *i) {
  write_base(i, KV_SEG_REG_GS, "WRGSBASE: canonical failure !");
}

// ------------------------------------------------------------ CPUID

void kv_cpu_c::CPUID(kvInstruction_c *i) {
  if (vmx_guest()) {
    cpu().error("VMEXIT: CPUID in VMX non-root operation");
    VMexit(i, 10, 0);
  }
  cpuid_select(get_reg32(KV_64BIT_REG_RAX), get_reg32(KV_64BIT_REG_RCX));
}
