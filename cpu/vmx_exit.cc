// VM exit: the exit information, the guest state saved into the current
// VMCS, the MSR-store list, the host state loaded from the VMCS cache, the
// MSR-load list, and the unwinding to the main loop. A failing MSR list
// ends in a VMX abort.
#include <csetjmp>
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/vmcs.h"

namespace {

// The complement, 0x8005002F, is the part the host-state area decides: PG, AM, WP, NE, TS, EM, MP
// and PE.
const uint32_t KV_CR0_EXIT_KEEP = 0x7FFAFFD0u;  // ET, NW, CD and reserved stay
const uint32_t KV_EFER_LME_LMA = (1u << 8) | (1u << 10);

// The stored access rights: bit 24 for an unusable register, the rest
// rebuilt from the descriptor cache where it holds a descriptor.
uint32_t stored_ar(const kv_segment_reg_t &seg) {
  const kv_descriptor_t &d = seg.cache;
  uint32_t ar = d.valid ? 0 : (1u << 24);
  const bool system_ok = d.type == 1 || d.type == 2 || d.type == 3 || d.type == 9 || d.type == 11;
  // The mask keeps type, S, DPL and P (bits 15:8) and AVL, L, D/B and G (bits 23:20). Base and
  // limit bits are dropped because they have VMCS fields of their own. An unusable register whose
  // cache still holds a descriptor keeps these bits beside bit 24.
  if (d.segment || system_ok) ar |= kv_cpu_c::get_descriptor_h(&d) & 0x00F0FF00u;
  return ar;
}

void save_segment(unsigned sel_enc, unsigned base_enc, unsigned limit_enc, unsigned ar_enc,
                  const kv_segment_reg_t &seg) {
  kv_cpu_c::VMwrite16(sel_enc, seg.selector.value);
  kv_cpu_c::VMwrite64(base_enc, seg.cache.u.segment.base);
  kv_cpu_c::VMwrite32(limit_enc, seg.cache.u.segment.limit_scaled);
  kv_cpu_c::VMwrite32(ar_enc, stored_ar(seg));
}

// longjmp drops the frames up to the armed setjmp without a normal return, so callers must finish
// their work first and must not depend on cleanup in those frames. The abort() keeps the noreturn
// promise if panic comes back.
[[noreturn]] void to_main_loop() {
  if (kv_cpu.jmp_buf_armed) longjmp(kv_cpu.jmp_buf_env, 1);
  kv_cpu.panic("VMexit: no return point armed");
  abort();
}

}  // namespace

// Does not return to its caller. With a null i the instruction length field is left as it was. The
// guest must be saved before VMexitLoadHostState, which overwrites the same registers.
void kv_cpu_c::VMexit(kvInstruction_c *i, uint32_t reason, uint64_t qualification) {
  kv_cpu_c &c = kv_cpu;
  VMCS_CACHE &vm = c.vmcs;
  // 1-2
  if (!c.in_vmx_guest && !(reason & VMX_VMENTRY_FAILURE_BIT))
    c.panic("PANIC: VMEXIT not in VMX guest mode !");
  // Roll back to the values from before the instruction; VMexitSaveGuestState then writes them as
  // the guest's RIP and RSP.
  c.set_rip(c.prev_rip);
  if (c.speculative_rsp) c.gen_reg[KV_64BIT_REG_RSP].rrx = c.prev_rsp;
  // 3-5: why, and the event that was being delivered.
  VMwrite32(VMCS_32BIT_VMEXIT_REASON, reason);
  VMwrite64(VMCS_VMEXIT_QUALIFICATION, qualification);
  if (i) VMwrite32(VMCS_32BIT_VMEXIT_INSTRUCTION_LENGTH, i->ilen());
  // Basic reasons 0 (exception or NMI) and 1 (external interrupt) mask to 0 and leave the field
  // alone, since it describes their event. Reason 2 masks to 2 and clears it.
  if (reason & 0xFFFE) VMwrite32(VMCS_32BIT_VMEXIT_INTERRUPTION_INFO, 0);
  if (c.in_event) {
    VMwrite32(VMCS_32BIT_IDT_VECTORING_INFO, vm.idt_vector_info | 0x80000000u);
    VMwrite32(VMCS_32BIT_IDT_VECTORING_ERR_CODE, vm.idt_vector_error_code);
    c.in_event = 0;
  } else {
    // A zero has bit 31, the valid bit, clear, so the host cannot take an older exit's vectoring
    // information for this one.
    VMwrite32(VMCS_32BIT_IDT_VECTORING_INFO, 0);
  }
  // 6: an entry failure saves nothing of the guest.
  const unsigned basic = reason & 0xFFFF;
  if (basic != VMX_VMEXIT_VMENTRY_FAILURE_GUEST_STATE && basic != VMX_VMEXIT_VMENTRY_FAILURE_MSR) {
    // With the valid bit cleared in the field, the next entry does not inject the same event
    // again.
    VMwrite32(VMCS_32BIT_CONTROL_VMENTRY_INTERRUPTION_INFO, vm.vmentry_interr_info & ~0x80000000u);
    VMexitSaveGuestState();
    // The list is read with rdmsr from the live MSRs, so it must be stored while they still hold
    // guest values.
    if (uint32_t n = StoreMSRs(vm.vmexit_msr_store_cnt, vm.vmexit_msr_store_addr)) {
      c.error("VMABORT: Error when saving guest MSR number %d", (int)n);
      VMabort(VMABORT_SAVING_GUEST_MSRS_FAILURE);
    }
  }
  // 7-9
  c.in_vmx_guest = 0;
  VMexitLoadHostState();
  // This list runs after the host-state area, so an entry naming the same MSR overrides the value
  // loaded from there.
  if (uint32_t n = LoadMSRs(vm.vmexit_msr_load_cnt, vm.vmexit_msr_load_addr)) {
    c.error("VMABORT: Error when loading host MSR number %d", (int)n);
    VMabort(VMABORT_LOADING_HOST_MSRS);
  }
  // An exit during delivery abandons it: no exception is in progress.
  c.disable_INIT = 1;
  c.vmx_interrupt_window = 0;
  c.EXT = 0;
  c.errorno = 0;
  to_main_loop();
}

void kv_cpu_c::VMexitSaveGuestState() {
  kv_cpu_c &c = kv_cpu;
  VMCS_CACHE &vm = c.vmcs;
  // 1-3
  VMwrite64(VMCS_GUEST_CR0, c.cr0.val32);
  VMwrite64(VMCS_GUEST_CR3, c.cr3);
  VMwrite64(VMCS_GUEST_CR4, c.cr4.val32);
  if ((vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_EPT_ENABLE) && c.cr0.get_PG() && c.cr4.get_PAE() &&
      !c.efer.get_LMA()) {
    // The loop below reads the cache directly, so it must be valid first; CheckPDPTR is tried on
    // CR3 only when it is not.
    if (!c.PDPTR_CACHE.valid && !CheckPDPTR(c.cr3)) c.panic("VMEXIT: PDPTR cache is not valid !");
    // Encodings of 64-bit fields are two apart, so entry 3 is at offset 6.
    for (unsigned n = 0; n < 4; n++)
      VMwrite64(VMCS_64BIT_GUEST_IA32_PDPTE0 + 2 * n, c.PDPTR_CACHE.entry[n]);
  }
  if (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_SAVE_DBG_CTRLS) VMwrite64(VMCS_GUEST_DR7, c.dr7);
  // 4
  VMwrite64(VMCS_GUEST_RIP, c.get_rip());
  VMwrite64(VMCS_GUEST_RSP, c.gen_reg[KV_64BIT_REG_RSP].rrx);
  VMwrite64(VMCS_GUEST_RFLAGS, read_eflags());
  // 5: segments, LDTR, TR.
  for (unsigned n = 0; n < 6; n++)
    save_segment(VMCS_16BIT_GUEST_ES_SELECTOR + 2 * n, VMCS_GUEST_ES_BASE + 2 * n,
                 VMCS_32BIT_GUEST_ES_LIMIT + 2 * n, VMCS_32BIT_GUEST_ES_ACCESS_RIGHTS + 2 * n,
                 c.sregs[n]);
  save_segment(VMCS_16BIT_GUEST_LDTR_SELECTOR, VMCS_GUEST_LDTR_BASE, VMCS_32BIT_GUEST_LDTR_LIMIT,
               VMCS_32BIT_GUEST_LDTR_ACCESS_RIGHTS, c.ldtr);
  save_segment(VMCS_16BIT_GUEST_TR_SELECTOR, VMCS_GUEST_TR_BASE, VMCS_32BIT_GUEST_TR_LIMIT,
               VMCS_32BIT_GUEST_TR_ACCESS_RIGHTS, c.tr);
  // 6-7
  VMwrite64(VMCS_GUEST_GDTR_BASE, c.gdtr.base);
  VMwrite32(VMCS_32BIT_GUEST_GDTR_LIMIT, c.gdtr.limit);
  VMwrite64(VMCS_GUEST_IDTR_BASE, c.idtr.base);
  VMwrite32(VMCS_32BIT_GUEST_IDTR_LIMIT, c.idtr.limit);
  VMwrite64(VMCS_GUEST_IA32_SYSENTER_ESP_MSR, c.msr.sysenter_esp_msr);
  VMwrite64(VMCS_GUEST_IA32_SYSENTER_EIP_MSR, c.msr.sysenter_eip_msr);
  VMwrite32(VMCS_32BIT_GUEST_IA32_SYSENTER_CS_MSR, c.msr.sysenter_cs_msr);
  if (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_STORE_PAT_MSR) VMwrite64(VMCS_64BIT_GUEST_IA32_PAT, c.msr.pat);
  if (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_STORE_EFER_MSR)
    VMwrite64(VMCS_64BIT_GUEST_IA32_EFER, c.efer.val32);
  // 8-9: pending debug exceptions and blocking.
  uint32_t pending = c.debug_trap;
  // Bit 12 tells that an enabled breakpoint matched. A debug_trap of 0x4002 is stored as 0x5002;
  // 0x4000, a single step alone, stays 0x4000.
  if (pending & 0xF) pending |= 0x1000;
  VMwrite64(VMCS_GUEST_PENDING_DBG_EXCEPTIONS, pending & 0x500F);
  uint32_t blocking = 0;
  // Bit 0 is blocking by STI, bit 1 by MOV SS, which also holds off debug exceptions. The two are
  // exclusive. With MOV SS and NMI blocking the field becomes 2 | 8 = 10.
  if (c.inhibit_mask & KV_INHIBIT_INTERRUPTS_SHADOW)
    blocking = (c.inhibit_mask & KV_INHIBIT_DEBUG_SHADOW) ? 2 : 1;
  if (c.disable_SMI) blocking |= 4;
  if (c.disable_NMI) blocking |= 8;
  VMwrite32(VMCS_32BIT_GUEST_INTERRUPTIBILITY_STATE, blocking);
  // 10: the guest's mode as it left.
  if (c.efer.get_LMA())
    vm.vmentry_ctrls |= VMX_VMENTRY_CTRL1_X86_64_GUEST;
  else
    vm.vmentry_ctrls &= ~VMX_VMENTRY_CTRL1_X86_64_GUEST;
  // Both the cached control and the field change, so the next entry returns the guest to the mode
  // it left.
  VMwrite32(VMCS_32BIT_CONTROL_VMENTRY_CONTROLS, vm.vmentry_ctrls);
}

// Returns 0 when the whole list, even an empty one, is stored, else the 1-based number of the
// failing entry. Entries before that one have already been written.
uint32_t kv_cpu_c::StoreMSRs(uint32_t count, uint64_t address) {
  for (uint32_t n = 1; n <= count; n++) {
    // An entry is 16 bytes: index, reserved word, 64-bit value. Entry 3 starts at address + 32 and
    // its value goes to address + 40.
    const uint64_t entry = address + (uint64_t)(n - 1) * 16;
    uint32_t head[2];
    access_read_physical(entry, 8, head);
    if (head[1] != 0) return n;
    uint64_t value = 0;
    if (!rdmsr(head[0], &value)) return n;
    access_write_physical(entry + 8, 8, &value);
  }
  return 0;
}

void kv_cpu_c::VMexitLoadHostState() {
  kv_cpu_c &c = kv_cpu;
  VMCS_CACHE &vm = c.vmcs;
  VMCS_HOST_STATE &host = vm.host_state;
  const bool x86_64_host = (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_HOST_ADDR_SPACE_SIZE) != 0;
  const bool load_efer = (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_LOAD_EFER_MSR) != 0;
  // 1: EFER.
  if (x86_64_host) {
    c.ldebug("VMEXIT to x86-64 host");
    c.efer.val32 = load_efer ? (uint32_t)host.efer_msr : (c.efer.val32 | KV_EFER_LME_LMA);
  } else {
    c.efer.val32 = load_efer ? (uint32_t)host.efer_msr : (c.efer.val32 & ~KV_EFER_LME_LMA);
  }
  // 2: the control registers.
  const uint32_t cr0 = (c.cr0.val32 & KV_CR0_EXIT_KEEP) | ((uint32_t)host.cr0 & ~KV_CR0_EXIT_KEEP);
  // The merged value goes back into the cached host state, so the cache matches what is loaded,
  // apart from ET, which is forced on below.
  host.cr0 = cr0;
  if (!check_CR0(cr0)) c.panic("VMEXIT CR0 is broken !");
  if (!check_CR4((uint32_t)host.cr4)) c.panic("VMEXIT CR4 is broken !");
  c.cr0.val32 = cr0 | 0x10;
  c.cr4.val32 = (uint32_t)host.cr4;
  c.cr3 = host.cr3;
  TLB_flush();
  // 3
  if (!x86_64_host && c.cr4.get_PAE() && !CheckPDPTR(c.cr3)) {
    c.error("VMABORT: host PDPTRs are corrupted !");
    VMabort(VMABORT_HOST_PDPTR_CORRUPTED);
  }
  // 4-5
  c.dr7 = 0x400;
  c.msr.sysenter_cs_msr = host.sysenter_cs_msr;
  c.msr.sysenter_esp_msr = host.sysenter_esp_msr;
  c.msr.sysenter_eip_msr = host.sysenter_eip_msr;
  if (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_LOAD_PAT_MSR) c.msr.pat = host.pat_msr;
  // 6-8: flat segments; CS as 64-bit code for an x86-64 host.
  const uint16_t cs_ar = 0x809B | (x86_64_host ? 0x2000 : 0x4000);  // G, P, S, type 11
  // The rights become 0xA09B (L set) for an x86-64 host and 0xC09B (D set) otherwise, both with
  // DPL 0.
  set_segment_ar_data(&c.sregs[KV_SEG_REG_CS], 1, host.segreg_selector[KV_SEG_REG_CS], 0,
                      0xFFFFFFFFu, cs_ar);
  for (unsigned n = 0; n < 6; n++) {
    if (n == KV_SEG_REG_CS) continue;
    const uint16_t selector = host.segreg_selector[n];
    // A null selector makes the register unusable. 0xC093 is a present, writable, accessed data
    // segment with G and D/B set and DPL 0.
    set_segment_ar_data(&c.sregs[n], selector != 0, selector, 0, 0xFFFFFFFFu, 0xC093);
  }
  // This must follow the loop, which set both bases to 0. An x86-64 host gets its base even with a
  // null selector, because 64-bit code still uses it.
  if (x86_64_host || c.sregs[KV_SEG_REG_FS].cache.valid)
    c.sregs[KV_SEG_REG_FS].cache.u.segment.base = host.fs_base;
  if (x86_64_host || c.sregs[KV_SEG_REG_GS].cache.valid)
    c.sregs[KV_SEG_REG_GS].cache.u.segment.base = host.gs_base;
  // 9-11: TR busy, LDTR unusable, the tables.
  set_segment_ar_data(&c.tr, 1, (uint16_t)host.tr_selector, host.tr_base, 0x67, 0x8B);
  parse_selector(0, &c.ldtr.selector);
  c.ldtr.cache.valid = 0;
  c.gdtr.base = host.gdtr_base;
  c.gdtr.limit = 0xFFFF;
  c.idtr.base = host.idtr_base;
  c.idtr.limit = 0xFFFF;
  // 12-13
  c.set_rip(host.rip);
  c.prev_rip = host.rip;
  c.gen_reg[KV_64BIT_REG_RSP].rrx = host.rsp;
  c.inhibit_mask = 0;
  c.debug_trap = 0;
  // Only the fixed bit 1 is set, so IF is 0 and the host starts with maskable interrupts off.
  c.eflags = 2;
  c.lf_flags_status = 0;
  c.monitor.armed = 0;
  c.eipPageWindowSize = 0;
  // These handlers take no arguments and work from processor state, so they run after the control
  // registers, EFER, CS and flags are final.
  handleAlignmentCheck();
  handleCpuModeChange();
  handleSseModeChange();
}

void kv_cpu_c::VMabort(uint32_t code) {
  kv_cpu_c &c = kv_cpu;
  // No guest is left to exit from: an INIT in the shutdown state must not
  // bring back the host state of an aborted exit.
  c.in_vmx_guest = 0;
  // The abort code goes straight to physical memory inside the current VMCS region, not through
  // VMwrite32.
  access_write_physical(c.vmcsptr + VMCS_VMX_ABORT_FIELD_ADDR, 4, &code);
  shutdown();
  to_main_loop();
}
