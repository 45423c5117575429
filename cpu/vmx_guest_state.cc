// VM entry's guest-state area: read whole into a local record, checked field
// by field in a fixed order, and only then loaded into the processor, so
// that a failed check leaves the host state in place for the exit.
#include <cstring>

#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/vmcs.h"

namespace {

// The guest-state area as VM entry reads it.
struct VMCS_GUEST_STATE {
  uint64_t cr0;
  uint64_t cr3;
  uint64_t cr4;
  uint64_t dr7;
  uint64_t rip;
  uint64_t rsp;
  uint64_t rflags;
  kv_segment_reg_t sregs[6];
  kv_global_segment_reg_t gdtr;
  kv_global_segment_reg_t idtr;
  kv_segment_reg_t ldtr;
  kv_segment_reg_t tr;
  uint64_t ia32_debugctl_msr;
  uint64_t sysenter_esp_msr;
  uint64_t sysenter_eip_msr;
  uint32_t sysenter_cs_msr;
  uint32_t smbase;
  uint32_t activity_state;
  uint32_t interruptibility_state;
  // Holds the pending debug exceptions field, in the bit layout that VMexitSaveGuestState writes.
  uint32_t tmpDR6;
  uint64_t link_pointer;
  uint64_t efer_msr;
  uint64_t pat_msr;
  // Filled only for a PAE guest outside long mode when EPT is on; otherwise the entries stay zero.
  uint64_t pdptr[4];
};

const char *const kSegName[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};

// The guest's own CR0 supplies the bits of 0x8005002F: PG, AM, WP, NE, TS, EM, MP and PE.
const uint32_t KV_CR0_ENTRY_KEEP = 0x7FFAFFD0u;  // ET, NW, CD and reserved: the host's

// Returns 1, the caller's failure code, so that a check can log and leave in one statement.
uint32_t fail(const char *text) {
  kv_cpu.error("%s", text);
  return 1;
}

// The name is passed twice because some formats hold two %s. A format with one simply ignores the
// extra argument.
uint32_t fail_seg(const char *format, unsigned n) {
  kv_cpu.error(format, kSegName[n], kSegName[n]);
  return 1;
}

bool canonical(uint64_t a) { return kv_access::is_canonical(a); }

// AR bits 11:8 and 23:17 clear, and the limit matching the granularity.
bool ar_limit_ok(uint32_t ar, uint32_t limit) {
  if (ar & 0x00FE0F00u) return false;
  // With G set the limit counts 4 KB pages, so its low 12 bits must be ones: 0xFFFFFFFF passes and
  // 0xFFFF0000 fails. With G clear it must fit in 20 bits, so 0xFFFF passes and 0x100000 fails.
  if (ar & 0x8000u) return (limit & 0xFFF) == 0xFFF;
  return limit <= 0xFFFFF;
}

// Reads one segment register's four fields and builds it; returns its AR
// (the stored value shifted right by 8, unusable at bit 16) and limit.
void read_segment(uint32_t sel_enc, uint32_t base_enc, uint32_t limit_enc, uint32_t ar_enc,
                  kv_segment_reg_t *seg, uint32_t *ar, uint32_t *limit) {
  const uint16_t selector = kv_cpu_c::VMread16(sel_enc);
  const uint64_t base = kv_cpu_c::VMread64(base_enc);
  *limit = kv_cpu_c::VMread32(limit_enc);
  *ar = kv_cpu_c::VMread32(ar_enc) >> 8;
  // A stored value of 0x01000000 becomes 0x10000 after the shift, so the unusable flag is found at
  // bit 16.
  const unsigned invalid = (*ar >> 16) & 1;
  memset(seg, 0, sizeof(*seg));
  // The cast to 16 bits drops the unusable flag, which travels as the separate validity argument
  // instead.
  kv_cpu_c::set_segment_ar_data(seg, !invalid, selector, base, *limit, (uint16_t)*ar);
}

}  // namespace

// Returns 0 once the guest is loaded and 1 on the first failed check. The qualification stays at
// VMENTER_ERR_NO_ERROR except for link pointer and PDPTR failures. New checks belong above the
// loading part, since a failure after it would leave a half-loaded guest.
uint32_t kv_cpu_c::VMenterLoadCheckGuestState(uint64_t *qualification) {
  kv_cpu_c &c = kv_cpu;
  VMCS_CACHE &vm = c.vmcs;
  VMCS_GUEST_STATE g;
  // Some fields are read only under certain controls; zeroing the record gives the skipped ones a
  // defined value.
  memset(&g, 0, sizeof(g));
  *qualification = VMENTER_ERR_NO_ERROR;

  const bool x86_64_guest = (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_X86_64_GUEST) != 0;
  const bool unrestricted = (vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_UNRESTRICTED_GUEST) != 0;
  const bool ept = (vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_EPT_ENABLE) != 0;

  // 1-2
  g.rflags = VMread64(VMCS_GUEST_RFLAGS);
  // The allowed mask leaves out bits 3, 5, 15 and everything from 22 up.
  if (g.rflags & ~KV_CONST64(0x3F7FD7)) return fail("VMENTER FAIL: RFLAGS reserved bits are set");
  if (!(g.rflags & 2)) return fail("VMENTER FAIL: RFLAGS[1] cleared");
  const bool v8086 = (g.rflags & EFlagsVMMask) != 0;
  if (x86_64_guest) {
    c.ldebug("VMENTER to x86-64 guest");
    if (v8086) return fail("VMENTER FAIL: Enter to x86-64 guest with RFLAGS.VM");
  }
  // 3-7: the control and debug registers.
  g.cr0 = VMread64(VMCS_GUEST_CR0);
  // An unrestricted guest may run without paging or protection, but NE is still required and PG
  // still needs PE. A CR0 of 0x30 passes here and fails in the other branch, where PG, NE and PE
  // must all be set.
  if (unrestricted) {
    if (!(g.cr0 & 0x20)) return fail("VMENTER FAIL: VMCS guest invalid CR0");
    if ((g.cr0 & 0x80000000u) && !(g.cr0 & 1))
      return fail("VMENTER FAIL: VMCS unrestricted guest CR0.PG without CR0.PE");
    if (g.cr0 >> 32) return fail("VMENTER FAIL: VMCS guest invalid CR0");
  } else if ((g.cr0 & 0x80000021u) != 0x80000021u || (g.cr0 >> 32)) {
    return fail("VMENTER FAIL: VMCS guest invalid CR0");
  }
  // Kept for later: it forces SS.DPL to 0 in the checks and CPL to 0 during loading.
  const bool real_mode_guest = unrestricted && !(g.cr0 & 1);
  g.cr3 = VMread64(VMCS_GUEST_CR3);
  if (g.cr3 >> VMX_PHY_ADDRESS_WIDTH) return fail("VMENTER FAIL: VMCS guest invalid CR3");
  g.cr4 = VMread64(VMCS_GUEST_CR4);
  // VMXE must be set in the guest's CR4 too. The mask is widened before the complement, so a bit
  // in the upper half counts as forbidden.
  if (!(g.cr4 & KV_CR4_VMXE_MASK) || (g.cr4 & ~(uint64_t)get_cr4_allow_mask()))
    return fail("VMENTER FAIL: VMCS guest invalid CR4");
  if (x86_64_guest) {
    // Long mode cannot work without PAE, while PCIDE, tested in the other branch, is allowed only
    // in long mode.
    if (!(g.cr4 & (1u << 5))) return fail("VMENTER FAIL: VMCS guest CR4.PAE=0 in x86-64 mode");
  } else if (g.cr4 & (1u << 17)) {
    return fail("VMENTER FAIL: VMCS CR4.PCIDE set in 32-bit guest");
  }
  if (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_LOAD_DBG_CTRLS) {
    g.dr7 = VMread64(VMCS_GUEST_DR7);
    if (g.dr7 >> 32) return fail("VMENTER FAIL: VMCS guest invalid DR7");
  }

  // 8: ES, CS, SS, DS, FS, GS.
  uint32_t ar[6], limit[6];
  // The order matters: CS is entry 1 and SS entry 2, so ar[KV_SEG_REG_CS] is already filled when
  // the SS test reads it.
  for (unsigned n = 0; n < 6; n++) {
    kv_segment_reg_t *seg = &g.sregs[n];
    read_segment(VMCS_16BIT_GUEST_ES_SELECTOR + 2 * n, VMCS_GUEST_ES_BASE + 2 * n,
                 VMCS_32BIT_GUEST_ES_LIMIT + 2 * n, VMCS_32BIT_GUEST_ES_ACCESS_RIGHTS + 2 * n, seg,
                 &ar[n], &limit[n]);
    const uint16_t selector = seg->selector.value;
    const uint64_t base = seg->cache.u.segment.base;
    const bool unusable = (ar[n] >> 16) & 1;
    if (v8086) {
      // In virtual-8086 mode the base follows from the selector: 0x1234 requires base 0x12340.
      if (base != (uint64_t)selector << 4) return fail_seg("VMENTER FAIL: VMCS v8086 guest bad %s.BASE", n);
      if (limit[n] != 0xFFFF) return fail_seg("VMENTER FAIL: VMCS v8086 guest %s.LIMIT != 0xFFFF", n);
      // 0xF3 is a present, writable, accessed data segment with DPL 3. The exact comparison also
      // refuses a register marked unusable. Nothing below applies to such a guest, hence the
      // continue.
      if (ar[n] != 0xF3) return fail_seg("VMENTER FAIL: VMCS v8086 guest %s.AR != 0xF3", n);
      continue;
    }
    const unsigned type = ar[n] & 0xF, dpl = (ar[n] >> 5) & 3, rpl = selector & 3;
    // An unusable ES, SS or DS needs no further test. CS gets no such exemption and goes through
    // all the tests below even with the unusable bit set.
    if (n == KV_SEG_REG_ES || n == KV_SEG_REG_SS || n == KV_SEG_REG_DS) {
      if (unusable) continue;
      // 64-bit code may run with a null SS. The shift drops the RPL, so selectors 0 to 3 all count
      // as null.
      if (n == KV_SEG_REG_SS && x86_64_guest && ((ar[KV_SEG_REG_CS] >> 13) & 1) &&
          (selector >> 2) == 0)
        continue;
    }
    if (n <= KV_SEG_REG_DS) {
      if (base >> 32) return fail_seg("VMENTER FAIL: VMCS guest %s.BASE > 32 bit", n);
    } else {
      // FS and GS bases are tested before the unusable exit, because 64-bit code uses them even
      // when the selector is null.
      if (!canonical(base)) return fail_seg("VMENTER FAIL: VMCS guest %s.BASE non canonical", n);
      if (unusable) continue;
    }
    if (!(ar[n] & 0x10)) return fail_seg("VMENTER FAIL: VMCS guest %s not segment", n);
    if (!(ar[n] & 0x80)) return fail_seg("VMENTER FAIL: VMCS guest %s not present", n);
    if (!ar_limit_ok(ar[n], limit[n])) return fail_seg("VMENTER FAIL: VMCS guest %s.AR/LIMIT malformed", n);
    if (n == KV_SEG_REG_CS) {
      switch (type) {
        // Type 3 is a writable data segment, which is what CS looks like for a guest in real mode,
        // so it needs the unrestricted control.
        case 3:
          if (!unrestricted) return fail("VMENTER FAIL: VMCS guest CS.TYPE");
          if (dpl != 0) return fail("VMENTER FAIL: VMCS unrestricted guest CS.DPL != 0");
          break;
        // Non-conforming code runs exactly at its DPL, so the RPL must equal it.
        case 9:
        case 11:
          if (dpl != rpl) return fail("VMENTER FAIL: VMCS guest non-conforming CS.RPL <> CS.DPL");
          break;
        // Conforming code may run at a less privileged level than its DPL: DPL 0 with RPL 3
        // passes, DPL 3 with RPL 0 fails.
        case 13:
        case 15:
          if (dpl > rpl) return fail("VMENTER FAIL: VMCS guest non-conforming CS.RPL < CS.DPL");
          break;
        default:
          return fail("VMENTER FAIL: VMCS guest CS.TYPE");
      }
      // L and D/B together are a reserved combination in long mode.
      if (x86_64_guest && ((ar[n] >> 13) & 1) && ((ar[n] >> 14) & 1))
        return fail("VMENTER FAIL: VMCS x86_64 guest wrong CS.D_B/L");
    } else if (n == KV_SEG_REG_SS) {
      // Both allowed types are writable and accessed; type 7 is the expand-down form.
      if (type != 3 && type != 7) return fail("VMENTER FAIL: VMCS guest SS.TYPE");
    } else {
      if (!(type & 1)) return fail_seg("VMENTER FAIL: VMCS guest %s not ACCESSED", n);
      // Bit 3 marks code and bit 1 makes it readable, so type 9 fails and type 11 passes.
      if ((type & 8) && !(type & 2))
        return fail_seg("VMENTER FAIL: VMCS guest CODE segment %s not READABLE", n);
      if (!unrestricted && type <= 10 && dpl < rpl)
        return fail_seg("VMENTER FAIL: VMCS guest non-conforming %s.RPL < %s.DPL", n);
    }
  }
  // These rules compare CS with SS, so they wait until both have been read. They use
  // ar[KV_SEG_REG_SS] even when SS is unusable, because its DPL still states the privilege level.
  if (!v8086) {
    const unsigned cs_rpl = g.sregs[KV_SEG_REG_CS].selector.value & 3;
    const unsigned ss_rpl = g.sregs[KV_SEG_REG_SS].selector.value & 3;
    const unsigned ss_dpl = (ar[KV_SEG_REG_SS] >> 5) & 3;
    if (!unrestricted) {
      if (cs_rpl != ss_rpl) return fail("VMENTER FAIL: VMCS guest CS.RPL != SS.RPL");
      if (ss_rpl != ss_dpl) return fail("VMENTER FAIL: VMCS guest SS.RPL <> SS.DPL");
    } else if ((real_mode_guest || (ar[KV_SEG_REG_CS] & 0xF) == 3) && ss_dpl != 0) {
      return fail("VMENTER FAIL: VMCS unrestricted guest SS.DPL != 0");
    }
  }
  // 9: the descriptor tables.
  g.gdtr.base = VMread64(VMCS_GUEST_GDTR_BASE);
  g.idtr.base = VMread64(VMCS_GUEST_IDTR_BASE);
  if (!canonical(g.gdtr.base) || !canonical(g.idtr.base))
    return fail("VMENTER FAIL: VMCS guest IDTR/IDTR.BASE non canonical");
  // Limits are read as 32 bits and tested before they are narrowed. Cut to 16 bits first, 0x10000
  // would turn into 0 and pass.
  const uint32_t gdtr_limit = VMread32(VMCS_32BIT_GUEST_GDTR_LIMIT);
  const uint32_t idtr_limit = VMread32(VMCS_32BIT_GUEST_IDTR_LIMIT);
  if (gdtr_limit > 0xFFFF || idtr_limit > 0xFFFF)
    return fail("VMENTER FAIL: VMCS guest GDTR/IDTR limit > 0xFFFF");
  g.gdtr.limit = (uint16_t)gdtr_limit;
  g.idtr.limit = (uint16_t)idtr_limit;
  // 10: LDTR, only when usable.
  uint32_t ldtr_ar, ldtr_limit;
  read_segment(VMCS_16BIT_GUEST_LDTR_SELECTOR, VMCS_GUEST_LDTR_BASE, VMCS_32BIT_GUEST_LDTR_LIMIT,
               VMCS_32BIT_GUEST_LDTR_ACCESS_RIGHTS, &g.ldtr, &ldtr_ar, &ldtr_limit);
  // An unusable LDTR passes untested. A usable one must be a present LDT descriptor, type 2, whose
  // selector refers to the GDT (TI clear).
  if (!((ldtr_ar >> 16) & 1)) {
    if (g.ldtr.selector.value & 4) return fail("VMENTER FAIL: VMCS guest LDTR.TI set");
    if ((ldtr_ar & 0xF) != 2) return fail("VMENTER FAIL: VMCS guest incorrect LDTR type");
    if (ldtr_ar & 0x10) return fail("VMENTER FAIL: VMCS guest LDTR is not system segment");
    if (!(ldtr_ar & 0x80)) return fail("VMENTER FAIL: VMCS guest LDTR not present");
    if (!ar_limit_ok(ldtr_ar, ldtr_limit)) return fail("VMENTER FAIL: VMCS guest LDTR.AR/LIMIT malformed");
    if (!canonical(g.ldtr.cache.u.segment.base))
      return fail("VMENTER FAIL: VMCS guest LDTR.BASE non canonical");
  }
  // 11: TR.
  uint32_t tr_ar, tr_limit;
  read_segment(VMCS_16BIT_GUEST_TR_SELECTOR, VMCS_GUEST_TR_BASE, VMCS_32BIT_GUEST_TR_LIMIT,
               VMCS_32BIT_GUEST_TR_ACCESS_RIGHTS, &g.tr, &tr_ar, &tr_limit);
  if (!canonical(g.tr.cache.u.segment.base)) return fail("VMENTER FAIL: VMCS guest TR.BASE non canonical");
  // Unlike LDTR, TR may not be unusable.
  if ((tr_ar >> 16) & 1) return fail("VMENTER FAIL: VMCS guest TR invalid");
  if (g.tr.selector.value & 4) return fail("VMENTER FAIL: VMCS guest TR.TI set");
  if (tr_ar & 0x10) return fail("VMENTER FAIL: VMCS guest TR is not system segment");
  if (!(tr_ar & 0x80)) return fail("VMENTER FAIL: VMCS guest TR not present");
  // The first mask allows bits 7:0 and 15:12, plus bit 16, which was already found clear above.
  if ((tr_ar & ~0x1F0FFu) || !ar_limit_ok(tr_ar, tr_limit))
    return fail("VMENTER FAIL: VMCS guest TR.AR/LIMIT malformed");
  // Type 11 is a busy 32-bit or 64-bit TSS. Type 3, a busy 16-bit TSS, is accepted only outside
  // long mode.
  if (!((tr_ar & 0xF) == 11 || ((tr_ar & 0xF) == 3 && !x86_64_guest)))
    return fail("VMENTER FAIL: VMCS guest incorrect TR type");
  // 12-16: MSRs, RIP and RSP.
  g.ia32_debugctl_msr = VMread64(VMCS_64BIT_GUEST_IA32_DEBUGCTL);
  g.smbase = VMread32(VMCS_32BIT_GUEST_SMBASE);
  g.sysenter_esp_msr = VMread64(VMCS_GUEST_IA32_SYSENTER_ESP_MSR);
  g.sysenter_eip_msr = VMread64(VMCS_GUEST_IA32_SYSENTER_EIP_MSR);
  g.sysenter_cs_msr = VMread32(VMCS_32BIT_GUEST_IA32_SYSENTER_CS_MSR);
  if (!canonical(g.sysenter_esp_msr)) return fail("VMENTER FAIL: VMCS guest SYSENTER_ESP_MSR non canonical");
  if (!canonical(g.sysenter_eip_msr)) return fail("VMENTER FAIL: VMCS guest SYSENTER_EIP_MSR non canonical");
  if (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_LOAD_PAT_MSR) {
    g.pat_msr = VMread64(VMCS_64BIT_GUEST_IA32_PAT);
    if (!isValidMSR_PAT(g.pat_msr)) return fail("VMENTER FAIL: invalid Memory Type in guest MSR_PAT");
  }
  g.rip = VMread64(VMCS_GUEST_RIP);
  g.rsp = VMread64(VMCS_GUEST_RSP);
  if (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_LOAD_EFER_MSR) {
    g.efer_msr = VMread64(VMCS_64BIT_GUEST_IA32_EFER);
    // The allowed bits are 0 (SCE), 8 (LME), 10 (LMA), 11 (NXE) and 14 (FFXSR).
    if (g.efer_msr & ~KV_CONST64(0x4D01)) return fail("VMENTER FAIL: VMCS guest EFER reserved bits set !");
    const bool lme = (g.efer_msr >> 8) & 1, lma = (g.efer_msr >> 10) & 1;
    // LME and LMA must both agree with the entry control: an x86-64 guest needs both (0x500),
    // another guest neither. A value of 0x100 is refused in either case.
    if (lma != lme || lma != x86_64_guest) {
      c.error("VMENTER FAIL: VMCS guest EFER (0x%08x) inconsistent value !", (uint32_t)g.efer_msr);
      return 1;
    }
  }
  // RIP may exceed 32 bits only when a long-mode guest starts in a code segment with L set.
  if (!(x86_64_guest && ((ar[KV_SEG_REG_CS] >> 13) & 1)) && (g.rip >> 32))
    return fail("VMENTER FAIL: VMCS guest RIP > 32 bit");
  // 17: the link pointer.
  g.link_pointer = VMread64(VMCS_64BIT_GUEST_LINK_POINTER);
  // All ones means that no VMCS is linked. Otherwise the qualification is set before the tests, so
  // each failure inside this block reports the link pointer, and it is reset once they pass.
  if (g.link_pointer != ~KV_CONST64(0)) {
    *qualification = VMENTER_ERR_GUEST_STATE_LINK_POINTER;
    // The region must be 4 KB aligned and within the physical address width, and this is settled
    // before its first word is read.
    if ((g.link_pointer & 0xFFF) || (g.link_pointer >> VMX_PHY_ADDRESS_WIDTH))
      return fail("VMFAIL: VMCS link pointer malformed");
    uint32_t revision = 0;
    access_read_physical(g.link_pointer, 4, &revision);
    if (revision != VMX_VMCS_REVISION_ID) {
      c.error("VMFAIL: VMCS link pointer incorrect revision ID %d != %d", (int)revision,
              VMX_VMCS_REVISION_ID);
      return 1;
    }
    const bool smm_entry = (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_SMM_ENTER) != 0;
    // Outside SMM, or when entering it, the link must differ from the current VMCS. For an entry
    // made from within SMM that does not stay there, it is compared with the VMXON pointer
    // instead.
    if (!c.in_smm || smm_entry) {
      if (g.link_pointer == c.vmcsptr) return fail("VMFAIL: VMCS link pointer equal to current VMCS pointer");
    } else if (g.link_pointer == c.vmxonptr) {
      return fail("VMFAIL: VMCS link pointer equal to VMXON pointer");
    }
    *qualification = VMENTER_ERR_NO_ERROR;
  }
  // 18-22: pending debug exceptions, activity and interruptibility.
  g.tmpDR6 = (uint32_t)VMread64(VMCS_GUEST_PENDING_DBG_EXCEPTIONS);
  if (g.tmpDR6 & ~0x500Fu) return fail("VMENTER FAIL: VMCS guest tmpDR6 reserved bits");
  g.activity_state = VMread32(VMCS_32BIT_GUEST_ACTIVITY_STATE);
  // Active is always offered; the others as IA32_VMX_MISC reports them.
  const uint32_t offered = 1u | ((VMX_MSR_MISC >> 5) & 0xEu);
  // Bits 8:6 of the MSR land in bits 3:1 of offered, so MSR bit 6 offers state 1, HLT. Testing for
  // values above 3 first keeps the shift count small.
  if (g.activity_state > 3 || !(offered & (1u << g.activity_state))) {
    c.error("VMENTER FAIL: VMCS guest activity state %d", (int)g.activity_state);
    return 1;
  }
  // HLT is a privileged instruction, so a halted guest must be at privilege level 0.
  if (g.activity_state == 1 && ((ar[KV_SEG_REG_SS] >> 5) & 3) != 0) {
    c.error("VMENTER FAIL: VMCS guest HLT state with SS.DPL=%d", (int)((ar[KV_SEG_REG_SS] >> 5) & 3));
    return 1;
  }
  g.interruptibility_state = VMread32(VMCS_32BIT_GUEST_INTERRUPTIBILITY_STATE);
  const uint32_t blocking = g.interruptibility_state;
  // Bits above 3 are reserved, and STI and MOV SS blocking cannot both be in force. The loading
  // part relies on this when it tests them one after the other.
  if (blocking > 15 || (blocking & 3) == 3)
    return fail("VMENTER FAIL: VMCS guest interruptibility state broken");
  // STI blocking arises only from setting IF, so it cannot occur with IF clear.
  if ((blocking & 1) && !(g.rflags & EFlagsIFMask))
    return fail("VMENTER FAIL: VMCS guest interrupts can't be blocked by STI when EFLAGS.IF = 0");
  const uint32_t info = vm.vmentry_interr_info;
  if (info & 0x80000000u) {
    // Bits 10:8 hold the type of the event to inject. An event must not be injected into a state
    // that would block it: either shadow stops an NMI, and an external interrupt also needs IF
    // set.
    const unsigned type = (info >> 8) & 7;
    if (type == KV_NMI && (blocking & 3))
      return fail("VMENTER FAIL: VMCS guest interrupts blocked when injecting NMI");
    if (type == KV_EXTERNAL_INTERRUPT && (!(g.rflags & EFlagsIFMask) || (blocking & 3)))
      return fail("VMENTER FAIL: VMCS guest interrupts blocked when injecting external interrupt");
  }
  // The two conditions lean on each other: an entry to SMM must block SMIs, and blocking SMIs
  // requires the processor to be in SMM already.
  if ((vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_SMM_ENTER) || (blocking & 4)) {
    if (!(blocking & 4)) return fail("VMENTER FAIL: VMCS SMM guest should block SMI");
    if (!c.in_smm) return fail("VMENTER FAIL: VMCS SMI blocked when not in SMM mode");
  }
  // 23: the page-directory-pointer entries of a PAE guest.
  if (!x86_64_guest && (g.cr4 & (1u << 5))) {
    bool ok;
    // Without EPT the entries are checked through the guest's CR3. With EPT they come from their
    // own VMCS fields, two encodings apart.
    if (!ept) {
      ok = CheckPDPTR(g.cr3);
    } else {
      for (unsigned n = 0; n < 4; n++) g.pdptr[n] = VMread64(VMCS_64BIT_GUEST_IA32_PDPTE0 + 2 * n);
      ok = CheckPDPTR(g.pdptr);
    }
    if (!ok) {
      *qualification = VMENTER_ERR_GUEST_STATE_PDPTR_LOADING;
      return fail("VMENTER: Guest State PDPTRs Checks Failed");
    }
  }

  // Loading. 1: EFER.
  if (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_LOAD_EFER_MSR)
    c.efer.val32 = (uint32_t)g.efer_msr;
  else if (x86_64_guest)
    c.efer.val32 |= (1u << 8) | (1u << 10);
  else
    c.efer.val32 &= ~((1u << 8) | (1u << 10));
  // 2: the control registers; CR0's cache bits stay the host's.
  const uint32_t cr0 = (c.cr0.val32 & KV_CR0_ENTRY_KEEP) | ((uint32_t)g.cr0 & ~KV_CR0_ENTRY_KEEP);
  // The merged value is new, mixing host and guest bits, so it is checked again; by now a bad
  // value can only be answered with a panic.
  if (!check_CR0(cr0)) c.panic("VMENTER CR0 is broken !");
  if (!check_CR4((uint32_t)g.cr4)) c.panic("VMENTER CR4 is broken !");
  c.cr0.val32 = cr0 | 0x10;
  c.cr4.val32 = (uint32_t)g.cr4;
  c.cr3 = g.cr3;
  // Cached translations belong to the address space left behind, so they go once CR3 is replaced.
  TLB_flush();
  // 3
  if (ept && (cr0 & 0x80000000u) && (g.cr4 & (1u << 5)) && !x86_64_guest) {
    // This condition is narrower than the one that read g.pdptr above, so the entries copied here
    // have been read and checked.
    memcpy(c.PDPTR_CACHE.entry, g.pdptr, sizeof(g.pdptr));
    c.PDPTR_CACHE.valid = 1;
  }
  // 4
  if (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_LOAD_DBG_CTRLS)
    c.dr7 = ((uint32_t)g.dr7 & ~0xD800u) | 0x400u;
  // 5: registers and CPL.
  c.lf_flags_status = 0;
  for (unsigned n = 0; n < 6; n++) c.sregs[n] = g.sregs[n];
  // prev_rip moves together with rip, because an exit puts rip back to prev_rip. A stale value
  // would make an early exit save a host address as the guest's RIP.
  c.prev_rip = g.rip;
  c.set_rip(g.rip);
  c.gen_reg[KV_64BIT_REG_RSP].rrx = g.rsp;
  c.eflags = (uint32_t)g.rflags;
  // In these two modes the selector is a paragraph number, so its low bits say nothing about
  // privilege. Selector 0x1234 would give 0, yet a virtual-8086 guest runs at level 3. Other
  // guests keep the RPL of their selector.
  if (v8086)
    c.sregs[KV_SEG_REG_CS].selector.rpl = 3;
  else if (real_mode_guest)
    c.sregs[KV_SEG_REG_CS].selector.rpl = 0;
  // 6
  c.gdtr = g.gdtr;
  c.idtr = g.idtr;
  c.msr.sysenter_cs_msr = g.sysenter_cs_msr;
  c.msr.sysenter_esp_msr = g.sysenter_esp_msr;
  c.msr.sysenter_eip_msr = g.sysenter_eip_msr;
  c.ldtr = g.ldtr;
  c.tr = g.tr;
  if (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_LOAD_PAT_MSR) c.msr.pat = g.pat_msr;
  // 7-8
  c.async_event = 0;
  // async_event starts at 0 and the steps below only raise it, so the clearing has to stay ahead
  // of all of them.
  if (g.rflags & (EFlagsTFMask | EFlagsRFMask)) c.async_event = 1;
  if (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_SMM_ENTER)
    c.panic("VMENTER: entry to SMM is not implemented yet !");
  // 9-11: event state.
  if (info & 0x80000000u) {
    // An event is being injected, so neither the shadow nor the pending debug exceptions carry
    // over into the guest.
    c.inhibit_mask = 0;
    c.debug_trap = 0;
  } else {
    // Breakpoint bits 3:0 count only when bit 12 is set, and bit 12 itself is dropped: 0x5002
    // becomes 0x4002, while 0x0002 becomes 0. The exit path adds bit 12 back.
    c.debug_trap = g.tmpDR6 & ((g.tmpDR6 & 0x1000) ? 0x400Fu : 0x4000u);
    if (c.debug_trap) c.async_event = 1;
    // Restores the shadow recorded in the guest-state area, so the first guest instruction is
    // still protected by an STI or MOV SS that came before it.
    if (blocking & 1) {
      c.inhibit_mask = KV_INHIBIT_INTERRUPTS;
      c.async_event = 1;
    } else if (blocking & 2) {
      c.inhibit_mask = KV_INHIBIT_INTERRUPTS_BY_MOVSS;
      c.async_event = 1;
    } else {
      c.inhibit_mask = 0;
    }
  }
  if (blocking & 8) c.disable_NMI = 1;
  if (vm.vmexec_ctrls2 & VMX_VM_EXEC_CTRL2_INTERRUPT_WINDOW_VMEXIT) {
    // The window may be open at once, so the flag makes the processor look before it runs on
    // undisturbed.
    c.async_event = 1;
    c.vmx_interrupt_window = 1;
  }
  // An interrupt line already high raises no new event: the handler must
  // look at it, or the guest would never see it.
  if (c.INTR || lapic_INTR() || c.pending_NMI || c.pending_SMI || c.pending_INIT) c.async_event = 1;
  // 12
  c.monitor.armed = 0;
  c.eipPageWindowSize = 0;
  // As on the exit path, the handlers come last, since they depend on the state loaded above.
  handleAlignmentCheck();
  handleCpuModeChange();
  handleSseModeChange();
  return 0;
}
