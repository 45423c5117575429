// Control and debug registers: the CR0/CR3/CR4 write rules, long-mode
// activation, the register moves, LMSW/SMSW/CLTS and the derived state that
// depends on them (mode, user privilege, alignment check, SSE enable).
#include "cpu/cpu.h"
#include "cpu/operands.h"

namespace {

// Carries out moves to and from the control and debug registers and keeps the state derived from
// them in step. A CR0 or CR4 move goes from its handler through a privilege test to a write
// helper, which consults the VMX intercept, and on to SetCR0 or SetCR4, which check the value
// before storing it. The handle methods then recompute mode, alignment mask, sse_ok and fetch key
// from the stored registers, and the TLB or the running trace is dropped where the change requires
// it. The Set methods report a refusal as false, which their callers here turn into #GP.
kv_cpu_c &cpu() { return kv_cpu; }

// Of these bits decoding sees only sse_ok, which is part of the trace
// cache's fetch key: traces built under the other value stay cached under
// their own key. A change ends the running trace, whose following
// instructions were decoded under the old value.
const uint32_t kCr0DecodeBits = KV_CR0_TS_MASK | KV_CR0_EM_MASK | KV_CR0_MP_MASK;
const uint32_t kCr4DecodeBits = KV_CR4_OSFXSR_MASK | KV_CR4_OSXSAVE_MASK;

// ORs the bit in so that other events already pending are kept.
void end_trace() { cpu().async_event |= KV_ASYNC_EVENT_STOP_TRACE; }

// Callers have no return after this call and go straight on to the register update, so they count
// on exception() not coming back.
void refuse_gp(const char *msg) {
  cpu().error("%s", msg);
  kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
}
void refuse_ud(const char *msg) {
  cpu().error("%s", msg);
  kv_cpu_c::exception(KV_UD_EXCEPTION, 0);
}

// CPL 0 outside real mode.
void check_cpl0_or_real(const char *msg) {
  if (!kv_cpu_c::real_mode() && kv_cpu_c::get_cpl() != 0) refuse_gp(msg);
}
// The 64-bit handlers use this stricter form, which makes no exception for real mode.
void check_cpl0(const char *msg) {
  if (kv_cpu_c::get_cpl() != 0) refuse_gp(msg);
}

// The CR0, CR3, CR4 and CR8 writers call this before their intercepts and checks, so the window is
// dropped even if the write is then refused.
void empty_prefetch() { cpu().eipPageWindowSize = 0; }

void update_fetch_key() {
  kv_cpu_c &c = cpu();
  // Bit 2 is sse_ok, bit 1 is 64-bit mode and bit 0 is CS.D: 64-bit code with SSE usable and D
  // clear gives 6, 32-bit protected code with SSE gives 5. sse_ok has to be exactly 0 or 1, and
  // both it and cpu_mode must be current before this runs.
  c.fetchModeMask = (c.sse_ok << 2) | (c.cpu_mode == KV_MODE_LONG_64 ? 2 : 0) |
                    (c.sregs[KV_SEG_REG_CS].cache.u.segment.d_b ? 1 : 0);
  c.user_pl = kv_cpu_c::get_cpl() == 3;
}

void flush_after_cr3() {
  // With CR4.PGE set, global translations outlive a CR3 load; without it the whole TLB goes.
  if (cpu().cr4.get_PGE())
    kv_cpu_c::TLB_flushNonGlobal();
  else
    kv_cpu_c::TLB_flush();
}

bool vmx_guest() { return cpu().in_vmx_guest != 0; }

// The TPR-shadow control of a VMX guest (primary bit 21).
bool tpr_shadow() { return vmx_guest() && (cpu().vmcs.vmexec_ctrls2 & (1u << 21)); }

uint64_t cr0_write_intercept(kvInstruction_c *i, uint64_t v) {
  // In a guest the exit handler returns the value to go on with, so callers must use the result
  // and not their original operand.
  return vmx_guest() ? kv_cpu_c::VMexit_CR0_Write(i, v) : v;
}
uint64_t cr4_write_intercept(kvInstruction_c *i, uint64_t v) {
  return vmx_guest() ? kv_cpu_c::VMexit_CR4_Write(i, v) : v;
}
void cr3_write_intercept(kvInstruction_c *i, uint64_t v) {
  if (vmx_guest()) kv_cpu_c::VMexit_CR3_Write(i, v);
}
void cr3_read_intercept(kvInstruction_c *i) {
  if (vmx_guest()) kv_cpu_c::VMexit_CR3_Read(i);
}
void dr_intercept(kvInstruction_c *i, unsigned read) {
  if (vmx_guest()) kv_cpu_c::VMexit_DR_Access(i, read);
}

void write_cr0(kvInstruction_c *i, uint64_t val) {
  empty_prefetch();
  val = cr0_write_intercept(i, val);
  // Tested after the intercept, on the value it returned, and before the narrowing below:
  // 0x100000011 would otherwise be cut to 0x11 and accepted.
  if (val >> 32) {
    // check_CR0 refuses the upper half; it takes 32 bits.
    cpu().error("check_CR0(): trying to set CR0 > 32 bits");
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  if (!kv_cpu_c::SetCR0((uint32_t)val)) kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
}

void write_cr3(kvInstruction_c *i, uint64_t val) {
  empty_prefetch();
  cr3_write_intercept(i, val);
  kv_cpu_c &c = cpu();
  // Long mode restricts CR3 to 40 physical address bits. Legacy PAE paging instead has the
  // page-directory pointers at the new address checked. Both tests come before the store, so a
  // refused value leaves CR3 and the TLB as they were.
  if (c.efer.get_LMA()) {
    if (val >> 40) refuse_gp("SetCR3(): Attempt to write to reserved bits of CR3 !");
  } else if (c.cr0.get_PG() && c.cr4.get_PAE()) {
    if (!kv_cpu_c::CheckPDPTR(val)) refuse_gp("SetCR3(): PDPTR check failed !");
  }
  c.cr3 = val;
  flush_after_cr3();
}

void write_cr4(kvInstruction_c *i, uint64_t val) {
  empty_prefetch();
  val = cr4_write_intercept(i, val);
  // The same upper-half test as for CR0, needed because SetCR4 takes 32 bits.
  if (val >> 32) {
    cpu().error("check_CR4(): write of 0x%08x not supported (allowMask=0x%x)",
                (unsigned)val, kv_cpu_c::get_cr4_allow_mask());
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  if (!kv_cpu_c::SetCR4((uint32_t)val)) kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
}

void write_cr8(kvInstruction_c *i, uint64_t val) {
  empty_prefetch();
  // CR8 holds bits 7 to 4 of the task priority, so writing 5 stores 0x50. The exit comes first,
  // then the range check, and under the TPR shadow the value goes to the virtual TPR in place of
  // the local APIC's.
  if (vmx_guest()) kv_cpu_c::VMexit_CR8_Write(i);
  if (val > 15) refuse_gp("MOV_CqRq: Attempt to set reserved bits of CR8");
  if (tpr_shadow()) {
    kv_cpu_c::VMX_Write_VTPR((uint8_t)(val << 4));
  } else {
    kv_cpu_c::lapic_set_tpr((uint8_t)(val << 4));
  }
}

uint64_t read_cr8(kvInstruction_c *i) {
  if (vmx_guest()) kv_cpu_c::VMexit_CR8_Read(i);
  // Reads from the same place that write_cr8 writes; a TPR of 0x53 comes back as 5, the low four
  // bits being dropped.
  if (tpr_shadow()) return (kv_cpu_c::VMX_Read_VTPR() >> 4) & 0xF;
  return (kv_cpu_c::lapic_get_tpr() >> 4) & 0xF;
}

// The GD test: #DB with DR6.BD in the pending trap bits.
void check_gd(const char *msg) {
  if (cpu().dr7 & (1u << 13)) {
    cpu().error("%s", msg);
    // Recorded before the exception is raised, since nothing after exception() is counted on to
    // run.
    cpu().debug_trap |= 1u << 13;
    kv_cpu_c::exception(KV_DB_EXCEPTION, 0);
  }
}

// DR4/DR5 are DR6/DR7 when CR4.DE is clear.
unsigned dr_index(unsigned n) { return (n == 4 || n == 5) ? n + 2 : n; }

void write_dr(unsigned n, uint64_t val, bool wide) {
  // wide marks the 64-bit form, where bits 63 to 32 of a DR6 or DR7 value must be zero. Callers
  // have already rejected indexes above 7.
  kv_cpu_c &c = cpu();
  n = dr_index(n);
  if (n < 4) {
    // Drops the translation for the new breakpoint address, so the next access to that page has to
    // be looked up again.
    kv_cpu_c::TLB_invlpg(val);
    c.dr[n] = val;
  } else if (n == 6) {
    if (wide && (val >> 32)) refuse_gp("MOV_DqRq: attempt to set upper part of DR6");
    // Bits 0 to 3 and 13 to 15 come from the operand, bit 12 becomes zero and the others keep
    // their value: writing 0x4001 over 0xFFFF0FF0 gives 0xFFFF4FF1.
    c.dr6 = (c.dr6 & ~0xf00fu) | ((uint32_t)val & 0xe00fu);
  } else if (n == 7) {
    if (wide && (val >> 32)) refuse_gp("MOV_DqRq: attempt to set upper part of DR7");
    const uint32_t v = (uint32_t)val;
    // Looks for a breakpoint of execute type with a nonzero length, such as 0x00040000 for
    // breakpoint 0. The combination is logged once and the value is still written.
    for (unsigned b = 0; b < 4; b++) {
      const unsigned rw = (v >> (16 + 4 * b)) & 3, len = (v >> (18 + 4 * b)) & 3;
      if (rw == 0 && len != 0) {
        if (wide)
          c.error("MOV_DqRq: write of %08x:%08x, R/W=00b LEN!=00b", (unsigned)(val >> 32), v);
        else
          c.error("MOV_DdRd: write of %08x, R/W=00b LEN!=00b", v);
        break;
      }
    }
    // Bits 12, 14 and 15 are cleared and bit 10 is forced on, so writing 0 reads back as 0x400.
    // Bit 13 passes through, which is how check_gd comes to see it.
    c.dr7 = (v & ~0xd400u) | 0x400u;
  }
}

uint64_t read_dr(unsigned n) {
  kv_cpu_c &c = cpu();
  n = dr_index(n);
  if (n < 4) return c.dr[n];
  // After the alias mapping an index of 4 to 7 is either 6 or 7, so DR7 is what remains.
  return n == 6 ? c.dr6 : c.dr7;
}

}  // namespace

// ------------------------------------------------------------ derived state

void kv_cpu_c::handleCpuModeChange() {
  kv_cpu_c &c = cpu();
  const unsigned old_mode = c.cpu_mode;
  // EFER.LMA is tested first, then CR0.PE, then the VM flag, so the callers must have stored these
  // before they ask for the new mode.
  if (c.efer.get_LMA()) {
    if (!c.cr0.get_PE()) c.panic("change_cpu_mode: EFER.LMA is set when CR0.PE=0 !");
    if (c.sregs[KV_SEG_REG_CS].cache.u.segment.l) {
      c.cpu_mode = KV_MODE_LONG_64;
    } else {
      // Compatibility mode has 32-bit instruction and stack pointers, so upper halves left from
      // 64-bit code are cut off.
      c.cpu_mode = KV_MODE_LONG_COMPAT;
      c.gen_reg[KV_64BIT_REG_RIP].rrx &= 0xFFFFFFFF;
      c.gen_reg[KV_64BIT_REG_RSP].rrx &= 0xFFFFFFFF;
    }
  } else if (c.cr0.get_PE()) {
    c.cpu_mode = (c.eflags & EFlagsVMMask) ? KV_MODE_IA32_V8086 : KV_MODE_IA32_PROTECTED;
  } else {
    c.cpu_mode = KV_MODE_IA32_REAL;
    // Real-mode code may read and write through CS.
    kv_descriptor_t &cs = c.sregs[KV_SEG_REG_CS].cache;
    cs.p = 1;
    cs.segment = 1;
    cs.type = KV_SEGMENT_DATA_WRITE | KV_SEGMENT_ACCESSED;
  }
  // Has to follow the mode selection, because the key contains a 64-bit mode bit. It runs even
  // when the mode stays the same, since CS.D or the privilege level may differ.
  update_fetch_key();
  if (c.cpu_mode != old_mode) c.ldebug("%s activated", cpu_mode_string(c.cpu_mode));
}

void kv_cpu_c::handleAlignmentCheck() {
  kv_cpu_c &c = cpu();
  // Checking needs CPL 3, CR0.AM and EFLAGS.AC together; if one is missing the mask is zero.
  const uint32_t mask = get_cpl() == 3 && c.cr0.get_AM() && (c.eflags & EFlagsACMask) ? 0xF : 0;
  if (mask != c.alignment_check_mask)
    c.info(mask ? "Enable alignment check (#AC exception)" : "Disable alignment check (#AC exception)");
  // Always: the fast accesses' copy follows even a mask written directly.
  set_alignment_check(mask);
}

void kv_cpu_c::handleSseModeChange() {
  kv_cpu_c &c = cpu();
  // SSE is usable with EM and TS clear and OSFXSR set. The fetch key holds this bit, so it is
  // rebuilt straight away.
  c.sse_ok = (!c.cr0.get_EM() && !c.cr0.get_TS() && c.cr4.get_OSFXSR()) ? 1 : 0;
  update_fetch_key();
}

// ------------------------------------------------------------ CR0, CR3, CR4

uint64_t kv_cpu_c::read_CR0() {
  const kv_cpu_c &c = cpu();
  if (!c.in_vmx_guest) return c.cr0.val32;
  // In a guest, bits set in the mask come from the read shadow and the rest from the real
  // register: with mask 1, shadow 0 and CR0 0x80000011 the guest reads 0x80000010.
  const uint64_t m = c.vmcs.vm_cr0_mask;
  return (c.vmcs.vm_cr0_read_shadow & m) | (c.cr0.val32 & ~m);
}

uint64_t kv_cpu_c::read_CR4() {
  const kv_cpu_c &c = cpu();
  if (!c.in_vmx_guest) return c.cr4.val32;
  // The same mix of shadow and real bits as in read_CR0, with the CR4 mask.
  const uint64_t m = c.vmcs.vm_cr4_mask;
  return (c.vmcs.vm_cr4_read_shadow & m) | (c.cr4.val32 & ~m);
}

bool kv_cpu_c::check_CR0(uint32_t val) {
  kv_cpu_c &c = cpu();
  // ET is added for the messages, matching the value SetCR0 would store.
  const unsigned shown = val | KV_CR0_ET_MASK;
  if ((val & KV_CR0_PG_MASK) && !(val & KV_CR0_PE_MASK)) {
    c.error("check_CR0(0x%08x): attempt to set CR0.PG with CR0.PE cleared !", shown);
    return false;
  }
  if ((val & KV_CR0_NW_MASK) && !(val & KV_CR0_CD_MASK)) {
    c.error("check_CR0(0x%08x): attempt to set CR0.NW with CR0.CD cleared !", shown);
    return false;
  }
  if (c.in_vmx) {
    if (!(val & KV_CR0_NE_MASK)) {
      c.error("check_CR0(0x%08x): attempt to clear CR0.NE in vmx mode !", shown);
      return false;
    }
    const bool unrestricted = c.vmcs.vmexec_ctrls3 & (1u << 7);
    if (!c.in_vmx_guest && !unrestricted &&
        (!(val & KV_CR0_PE_MASK) || !(val & KV_CR0_PG_MASK))) {
      c.error("check_CR0(0x%08x): attempt to clear CR0.PE/CR0.PG in vmx mode !", shown);
      return false;
    }
  }
  return true;
}

bool kv_cpu_c::SetCR0(uint32_t val) {
  kv_cpu_c &c = cpu();
  // The refusals below leave CR0 itself untouched, as it is stored after the last of them.
  if (!check_CR0(val)) return false;
  const bool old_pg = c.cr0.get_PG(), new_pg = val & KV_CR0_PG_MASK;
  bool flush = false;
  if (!old_pg && new_pg) {
    if (c.efer.get_LME()) {
      if (!c.cr4.get_PAE()) {
        c.error("SetCR0: attempt to enter x86-64 long mode without enabling CR4.PAE !");
        return false;
      }
      // handleCpuModeChange picks the long submode from CS.L, so demanding a clear L bit means
      // that paging is turned on into compatibility mode; 64-bit code starts with a later CS load.
      if (c.sregs[KV_SEG_REG_CS].cache.u.segment.l) {
        c.error("SetCR0: attempt to enter x86-64 long mode with CS.L !");
        return false;
      }
      if (c.tr.cache.type <= KV_SYS_SEGMENT_BUSY_286_TSS) {
        c.error("SetCR0: attempt to enter x86-64 long mode with TSS286 in TR !");
        return false;
      }
      // Set after the last test that can fail on this path, and before handleCpuModeChange, which
      // reads it.
      c.efer.set_LMA(1);
      flush = true;
    } else if (c.cr4.get_PAE()) {
      if (!CheckPDPTR(c.cr3)) {
        c.error("SetCR0(): PDPTR check failed !");
        return false;
      }
    } else {
      flush = true;
    }
  } else if (old_pg && new_pg) {
    // Rewriting CR0 with paging already on checks the page-directory pointers again under legacy
    // PAE.
    if (c.cr4.get_PAE() && !c.efer.get_LMA() && !CheckPDPTR(c.cr3)) {
      c.error("SetCR0(): PDPTR check failed !");
      return false;
    }
  } else if (old_pg && !new_pg) {
    // Paging can be turned off from compatibility mode but not from 64-bit mode, so software has
    // to leave 64-bit code first.
    if (c.cpu_mode == KV_MODE_LONG_64) {
      c.error("SetCR0(): attempt to leave 64 bit mode directly to legacy mode !");
      return false;
    }
    if (c.efer.get_LMA()) {
      if (c.cr4.get_PCIDE()) {
        c.error("SetCR0(): attempt to leave 64 bit mode with CR4.PCIDE set !");
        return false;
      }
      if (c.gen_reg[KV_64BIT_REG_RIP].rrx >> 32)
        c.panic("SetCR0(): attempt to leave x86-64 LONG mode with RIP upper != 0");
      // Must be cleared before handleCpuModeChange, which would otherwise still choose a long
      // mode.
      c.efer.set_LMA(0);
    }
  }
  const uint32_t old = c.cr0.val32;
  // Keeps the defined CR0 bits, silently drops the others and forces ET: 0x80000001 is stored as
  // 0x80000011.
  c.cr0.val32 = (val & 0xe005002fu) | KV_CR0_ET_MASK;
  // These three read the stored CR0 and EFER.LMA, so they have to come after both updates.
  handleAlignmentCheck();
  handleCpuModeChange();
  handleSseModeChange();
  const uint32_t changed = old ^ c.cr0.val32;
  // PG, WP and PE affect how addresses translate or which writes a page permits, so cached
  // translations made under the old values cannot be kept.
  if (flush || (changed & (KV_CR0_PG_MASK | KV_CR0_WP_MASK | KV_CR0_PE_MASK))) TLB_flush();
  if (changed & kCr0DecodeBits) end_trace();
  return true;
}

uint32_t kv_cpu_c::get_cr4_allow_mask() {
  const kv_cpu_c &c = cpu();
  // The permitted CR4 bits follow the CPUID tables, so set_cpuid_defaults has to run first, and
  // changing a leaf also changes what CR4 accepts. TSD, MCE, PCE and VMXE are allowed whatever the
  // leaves say.
  const uint32_t edx = c.cpuid_std_function[1].edx, ecx = c.cpuid_std_function[1].ecx;
  const uint32_t ebx7 = c.cpuid_std_function[7].ebx;
  uint32_t m = KV_CR4_TSD_MASK | KV_CR4_MCE_MASK | KV_CR4_PCE_MASK | KV_CR4_VMXE_MASK;
  if (edx & (1u << 1)) m |= KV_CR4_VME_MASK | KV_CR4_PVI_MASK;
  if (edx & (1u << 2)) m |= KV_CR4_DE_MASK;
  if (edx & (1u << 3)) m |= KV_CR4_PSE_MASK;
  if (edx & (1u << 6)) m |= KV_CR4_PAE_MASK;
  if (edx & (1u << 13)) m |= KV_CR4_PGE_MASK;
  if (edx & (1u << 24)) m |= KV_CR4_OSFXSR_MASK;
  if (edx & (1u << 25)) m |= KV_CR4_OSXMMEXCPT_MASK;
  // get_extended_cpuid_features does not set bit 17, so with the leaf it builds PCIDE stays
  // refused.
  if (ecx & (1u << 17)) m |= KV_CR4_PCIDE_MASK;
  if (ebx7 & 1u) m |= KV_CR4_FSGSBASE_MASK;
  if (ecx & (1u << 26)) m |= KV_CR4_OSXSAVE_MASK;
  return m;
}

bool kv_cpu_c::check_CR4(uint32_t val) {
  kv_cpu_c &c = cpu();
  // The tests against the current processor state come first, each with its own message; the mask
  // of supported bits is applied last.
  if (c.efer.get_LMA() && !(val & KV_CR4_PAE_MASK)) {
    c.error("check_CR4(): attempt to clear CR4.PAE when EFER.LMA=1");
    return false;
  }
  if (!c.efer.get_LMA() && (val & KV_CR4_PCIDE_MASK)) {
    c.error("check_CR4(): attempt to set CR4.PCIDE when EFER.LMA=0");
    return false;
  }
  if (c.in_vmx && !(val & KV_CR4_VMXE_MASK)) {
    c.error("check_CR4(): attempt to clear CR4.VMXE in vmx mode");
    return false;
  }
  if (c.in_smm && (val & KV_CR4_VMXE_MASK)) {
    c.error("check_CR4(): attempt to set CR4.VMXE in smm mode");
    return false;
  }
  const uint32_t allow = get_cr4_allow_mask();
  if (val & ~allow) {
    c.error("check_CR4(): write of 0x%08x not supported (allowMask=0x%x)", val, allow);
    return false;
  }
  return true;
}

bool kv_cpu_c::SetCR4(uint32_t val) {
  kv_cpu_c &c = cpu();
  if (!check_CR4(val)) return false;
  const uint32_t old = c.cr4.val32;
  // The pointer check and the flush are needed just when a translation-related bit changes. A
  // failed check returns before CR4 is stored.
  if ((old ^ val) & KV_CR4_FLUSH_TLB_MASK) {
    if (c.cr0.get_PG() && (val & KV_CR4_PAE_MASK) && !c.efer.get_LMA()) {
      if (!CheckPDPTR(c.cr3)) {
        c.error("SetCR4(): PDPTR check failed !");
        return false;
      }
    } else if (!(old & KV_CR4_PCIDE_MASK) && (val & KV_CR4_PCIDE_MASK) && (c.cr3 & 0xFFF)) {
      c.error("SetCR4(): Attempt to enable CR4.PCIDE with non-zero PCID !");
      return false;
    }
    TLB_flush();
  }
  // Stored without masking, because check_CR4 has already refused unsupported bits. The processor
  // mode does not depend on CR4, so refreshing the SSE state is enough.
  c.cr4.val32 = val;
  handleSseModeChange();
  if ((old ^ val) & kCr4DecodeBits) end_trace();
  return true;
}

bool kv_cpu_c::SetCR3(uint64_t val) {
  kv_cpu_c &c = cpu();
  // Unlike write_cr3, this consults no intercept, checks no page-directory pointers and reports a
  // refusal as false, so the caller has to see to those parts.
  if (c.efer.get_LMA() && (val >> 40)) {
    c.error("SetCR3(): Attempt to write to reserved bits of CR3 !");
    return false;
  }
  c.cr3 = val;
  flush_after_cr3();
  return true;
}

// ------------------------------------------------------------ CR moves

void kv_cpu_c::MOV_CR0Rd(kvInstruction_c *i) {
  check_cpl0_or_real("MOV_CR0Rd: CPL!=0 not in real mode");
  // The 32-bit operand is zero-extended, so the upper-half test in write_cr0 cannot trip on the
  // operand itself.
  write_cr0(i, get_reg32(i->rm()));
}

void kv_cpu_c::MOV_CR0Rq(kvInstruction_c *i) {
  check_cpl0("MOV_CR0Rq: #GP(0) if CPL is not 0");
  const uint64_t v = get_reg64(i->rm());
  // One handler serves CR0 and CR8: a register number other than 0 is taken as CR8.
  if (i->nnn() == 0)
    write_cr0(i, v);
  else
    write_cr8(i, v);
}

void kv_cpu_c::MOV_CR2Rd(kvInstruction_c *i) {
  check_cpl0_or_real("MOV_CR2Rd: CPL!=0 not in real mode");
  cpu().cr2 = get_reg32(i->rm());
}

void kv_cpu_c::MOV_CR2Rq(kvInstruction_c *i) {
  // The register number is tested before privilege, so a bad one gives #UD even at CPL 3.
  if (i->nnn() != 2) refuse_ud("MOV_CR2Rq: #UD - register index out of range");
  check_cpl0("MOV_CR2Rq: #GP(0) if CPL is not 0");
  cpu().cr2 = get_reg64(i->rm());
}

void kv_cpu_c::MOV_CR3Rd(kvInstruction_c *i) {
  check_cpl0_or_real("MOV_CR3Rd: CPL!=0 not in real mode");
  write_cr3(i, get_reg32(i->rm()));
}

void kv_cpu_c::MOV_CR3Rq(kvInstruction_c *i) {
  if (i->nnn() != 3) refuse_ud("MOV_CR3Rq: #UD - register index out of range");
  check_cpl0("MOV_CR3Rq: #GP(0) if CPL is not 0");
  write_cr3(i, get_reg64(i->rm()));
}

void kv_cpu_c::MOV_CR4Rd(kvInstruction_c *i) {
  check_cpl0_or_real("MOV_CR4Rd: CPL!=0 not in real mode");
  write_cr4(i, get_reg32(i->rm()));
}

void kv_cpu_c::MOV_CR4Rq(kvInstruction_c *i) {
  if (i->nnn() != 4) refuse_ud("MOV_CR4Rq: #UD - register index out of range");
  check_cpl0("MOV_CR4Rq: #GP(0) if CPL is not 0");
  const uint64_t v = get_reg64(i->rm());
  cpu().ldebug("MOV_CqRq: write to CR4 of %08x:%08x", (unsigned)(v >> 32), (unsigned)v);
  write_cr4(i, v);
}

void kv_cpu_c::MOV_RdCR0(kvInstruction_c *i) {
  check_cpl0_or_real("MOV_RdCR0: CPL!=0 not in real mode");
  set_reg32(i->rm(), (uint32_t)read_CR0());
}

void kv_cpu_c::MOV_RdCR2(kvInstruction_c *i) {
  check_cpl0_or_real("MOV_RdCd: CPL!=0 not in real mode");
  set_reg32(i->rm(), (uint32_t)cpu().cr2);
}

void kv_cpu_c::MOV_RdCR3(kvInstruction_c *i) {
  check_cpl0_or_real("MOV_RdCd: CPL!=0 not in real mode");
  // The intercept comes before the destination is written, so an exit taken here leaves the
  // register unchanged.
  cr3_read_intercept(i);
  set_reg32(i->rm(), (uint32_t)cpu().cr3);
}

void kv_cpu_c::MOV_RdCR4(kvInstruction_c *i) {
  check_cpl0_or_real("MOV_RdCd: CPL!=0 not in real mode");
  set_reg32(i->rm(), (uint32_t)read_CR4());
}

void kv_cpu_c::MOV_RqCR0(kvInstruction_c *i) {
  check_cpl0("MOV_RqCq: #GP(0) if CPL is not 0");
  set_reg64(i->rm(), i->nnn() == 0 ? read_CR0() : read_cr8(i));
}

void kv_cpu_c::MOV_RqCR2(kvInstruction_c *i) {
  if (i->nnn() != 2) refuse_ud("MOV_RqCR2: #UD - register index out of range");
  check_cpl0("MOV_RqCR2: #GP(0) if CPL is not 0");
  set_reg64(i->rm(), cpu().cr2);
}

void kv_cpu_c::MOV_RqCR3(kvInstruction_c *i) {
  if (i->nnn() != 3) refuse_ud("MOV_RqCR3: #UD - register index out of range");
  check_cpl0("MOV_RqCR3: #GP(0) if CPL is not 0");
  cr3_read_intercept(i);
  set_reg64(i->rm(), cpu().cr3);
}

void kv_cpu_c::MOV_RqCR4(kvInstruction_c *i) {
  if (i->nnn() != 4) refuse_ud("MOV_RqCR4: #UD - register index out of range");
  check_cpl0("MOV_RqCR4: #GP(0) if CPL is not 0");
  set_reg64(i->rm(), read_CR4());
}

// ------------------------------------------------------------ LMSW, SMSW, CLTS

void kv_cpu_c::LMSW_Ew(kvInstruction_c *i) {
  check_cpl0_or_real("LMSW: CPL!=0 not in real mode");
  uint32_t msw;
  if (i->modC0()) {
    msw = get_reg16(i->rm());
  } else {
    // The effective address is cut to the instruction's address size, so a sum that overflows
    // wraps within that size.
    const uint64_t eaddr = i->ResolveModrm(i) & kv_asize_mask[i->asize()];
    cpu().address_xlation.rm_addr = eaddr;
    msw = long64_mode() ? read_virtual_word_64(i->seg(), eaddr)
                        : read_virtual_word_32(i->seg(), (uint32_t)eaddr);
  }
  if (vmx_guest()) msw = VMexit_LMSW(i, msw);
  // The low four bits come from the operand, except that a set PE stays set: operand 0 on CR0
  // 0x80000013 gives 0x80000011. Going through SetCR0 applies the usual checks and updates.
  const uint32_t cr0 = cpu().cr0.val32;
  // LMSW changes PE, MP, EM and TS and can never clear PE.
  if (!SetCR0((msw & 0xF) | (cr0 & 1) | (cr0 & ~0xFu))) exception(KV_GP_EXCEPTION, 0);
}

void kv_cpu_c::SMSW_EwR(kvInstruction_c *i) {
  // Takes the guest's view of CR0 through read_CR0. A 32-bit operand receives the whole low half,
  // a 16-bit one leaves the rest of the register alone.
  const uint32_t msw = (uint32_t)read_CR0();
  if (i->os32L())
    set_reg32(i->rm(), msw);
  else
    set_reg16(i->rm(), (uint16_t)msw);
}

void kv_cpu_c::SMSW_EwM(kvInstruction_c *i) {
  // The memory form stores 16 bits whatever the operand size.
  const uint16_t msw = (uint16_t)read_CR0();
  const uint64_t eaddr = i->ResolveModrm(i) & kv_asize_mask[i->asize()];
  if (long64_mode())
    write_virtual_word_64(i->seg(), eaddr, msw);
  else
    write_virtual_word_32(i->seg(), (uint32_t)eaddr, msw);
}

void kv_cpu_c::CLTS(kvInstruction_c *i) {
  check_cpl0_or_real("CLTS: priveledge check failed, generate #GP(0)");
  // A true result means the exit handler has dealt with the instruction, and TS is left as it is
  // here.
  if (vmx_guest() && VMexit_CLTS(i)) return;
  const bool was = cpu().cr0.get_TS();
  // Changes the bit directly, without SetCR0: TS has no part in paging or mode, so refreshing the
  // SSE state is enough. The trace ends just when TS was really set.
  cpu().cr0.set_TS(0);
  handleSseModeChange();
  if (was) end_trace();
}

void kv_cpu_c::MOV_TdRd(kvInstruction_c *) {
  cpu().info("MOV_TdRd: causes #UD");
  exception(KV_UD_EXCEPTION, 0);
}

void kv_cpu_c::MOV_RdTd(kvInstruction_c *) {
  cpu().info("MOV_RdTd: causes #UD");
  exception(KV_UD_EXCEPTION, 0);
}

// ------------------------------------------------------------ debug registers

void kv_cpu_c::MOV_DdRd(kvInstruction_c *i) {
  // The order decides which fault wins: VMX exit, then #UD for DR4 or DR5 under CR4.DE, then the
  // GD trap, then privilege, and the register number last.
  dr_intercept(i, 0);
  if (cpu().cr4.get_DE() && (i->nnn() == 4 || i->nnn() == 5))
    refuse_ud("MOV_DdRd: access to DR4/DR5 causes #UD");
  check_gd("MOV_DdRd: DR7 GD bit is set");
  check_cpl0_or_real("MOV_DdRd: CPL!=0 not in real mode");
  empty_prefetch();
  if (!i->modC0()) cpu().panic("MOV_DdRd(): rm field not a register!");
  if (i->nnn() > 7) refuse_ud("MOV_DdRd: #UD - register index out of range");
  write_dr(i->nnn(), get_reg32(i->rm()), false);
}

void kv_cpu_c::MOV_RdDd(kvInstruction_c *i) {
  dr_intercept(i, 1);
  if (cpu().cr4.get_DE() && (i->nnn() == 4 || i->nnn() == 5))
    refuse_ud("MOV_RdDd: access to DR4/DR5 causes #UD");
  check_gd("MOV_RdDd: DR7 GD bit is set");
  check_cpl0_or_real("MOV_RdDd: CPL!=0 not in real mode");
  if (!i->modC0()) cpu().panic("MOV_RdDd(): rm field not a register!");
  // Keeps numbers above 7 away from read_dr, which would answer them with DR7.
  if (i->nnn() > 7) refuse_ud("MOV_RdDd: #UD - register index out of range");
  set_reg32(i->rm(), (uint32_t)read_dr(i->nnn()));
}

void kv_cpu_c::MOV_DqRq(kvInstruction_c *i) {
  dr_intercept(i, 0);
  if (cpu().cr4.get_DE() && (i->nnn() == 4 || i->nnn() == 5))
    refuse_ud("MOV_DqRq: access to DR4/DR5 causes #UD");
  // In the 64-bit forms the register number is tested before GD and privilege, so a bad number
  // gives #UD and not #DB or #GP.
  if (i->nnn() > 7) refuse_ud("MOV_DqRq: #UD - register index out of range");
  check_gd("MOV_DqRq: DR7 GD bit is set");
  check_cpl0("MOV_DqRq: #GP(0) if CPL is not 0");
  empty_prefetch();
  if (!i->modC0()) cpu().panic("MOV_DqRq(): rm field not a register!");
  write_dr(i->nnn(), get_reg64(i->rm()), true);
}

void kv_cpu_c::MOV_RqDq(kvInstruction_c *i) {
  dr_intercept(i, 1);
  if (cpu().cr4.get_DE() && (i->nnn() == 4 || i->nnn() == 5))
    refuse_ud("MOV_RqDq: access to DR4/DR5 causes #UD");
  if (i->nnn() > 7) refuse_ud("MOV_RqDq: #UD - register index out of range");
  check_gd("MOV_RqDq: DR7 GD bit is set");
  check_cpl0("MOV_RqDq: #GP(0) if CPL is not 0");
  if (!i->modC0()) cpu().panic("MOV_RqDq(): rm field not a register!");
  // read_dr returns DR6 and DR7 zero-extended, while DR0 to DR3 keep their full stored width.
  set_reg64(i->rm(), read_dr(i->nnn()));
}
