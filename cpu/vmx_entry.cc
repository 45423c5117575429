// VM entry: VMLAUNCH and VMRESUME with the checks of the VM-execution,
// VM-exit and VM-entry controls and of the host-state area, which fill the
// VMCS cache; the entry MSR-load list and the injection of the pending
// event. The guest-state area is cpu/vmx_guest_state.cc.
#include <cstring>

#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/vmcs.h"

namespace {

// Carries out the switch from VMX root operation into the guest. VMLAUNCH first runs the control
// checks, then the host-state checks, then the guest-state checks, then the MSR list, and finally
// injects the pending event. The checks copy VMCS fields into kv_cpu.vmcs as they go, and later
// steps read that cache, so the order matters: the host checks use the exit and entry controls
// loaded by the control checks. The control and host checks return 0 or an error number for
// VMfail, which leaves the processor in root operation; later failures are VM exits.
const uint64_t KV_VMX_NO_PTR = ~KV_CONST64(0);

// The mask holds the bits that must be zero: 0xFFF asks for 4K alignment, 0xF for 16 bytes.
bool phy_ok(uint64_t a, uint64_t align_mask) {
  return (a & align_mask) == 0 && (a >> VMX_PHY_ADDRESS_WIDTH) == 0;
}

// Logs and returns the error number in one step, so a check can end with a single return.
uint32_t fail_ctrl(const char *text) {
  kv_cpu.error("%s", text);
  return VMXERR_VMENTRY_INVALID_VM_CONTROL_FIELD;
}

uint32_t fail_host(const char *text) {
  kv_cpu.error("%s", text);
  return VMXERR_VMENTRY_INVALID_VM_HOST_STATE_FIELD;
}

// An MSR list of `count` 16-byte entries whose address is the field
// `encoding`, read into *addr when there are entries: aligned, and its last
// byte below 2^40 (the sum in 64 bits).
uint32_t load_msr_list(uint32_t count, uint32_t encoding, uint64_t *addr, const char *malformed,
                       const char *too_high) {
  // An empty list is valid whatever its address field holds. *addr then keeps its earlier value,
  // which goes unused because LoadMSRs makes no pass for a count of 0.
  if (!count) return 0;
  *addr = kv_cpu_c::VMread64(encoding);
  if (!phy_ok(*addr, 0xF)) return fail_ctrl(malformed);
  // The last byte counts, not the end: with a 2^40 limit, 0xFFFFFFFFF0 is accepted for one entry
  // (last byte 0xFFFFFFFFFF) and refused for two. In 32 bits a count of 0x10000000 times 16 would
  // wrap to 0 and pass.
  if (((*addr + (uint64_t)count * 16 - 1) >> VMX_PHY_ADDRESS_WIDTH) != 0) return fail_ctrl(too_high);
  return 0;
}

// True only for type 3 with vector 8, 10 to 14 or 17. Vector 14 gives true; vector 16, or vector
// 14 with another type, gives false.
bool pushes_error_code(unsigned type, unsigned vector) {
  if (type != 3) return false;
  return vector == 8 || (vector >= 10 && vector <= 14) || vector == 17;
}

}  // namespace

// Loads each group of fields and then tests it, returning at the first failure, so the order of
// the checks decides which message is logged. Fields behind a control that is off are not read and
// keep what an earlier entry left, so readers must test the control bit first.
uint32_t kv_cpu_c::VMenterLoadCheckVmControls() {
  VMCS_CACHE &vm = kv_cpu.vmcs;
  vm.vmexec_ctrls1 = VMread32(VMCS_32BIT_CONTROL_PIN_BASED_EXEC_CONTROLS);
  vm.vmexec_ctrls2 = VMread32(VMCS_32BIT_CONTROL_PROCESSOR_BASED_VMEXEC_CONTROLS);
  // With the secondary controls off, the field in the VMCS is ignored and 0 is used. The later
  // tests on vmexec_ctrls3 then need no look at the primary bit.
  vm.vmexec_ctrls3 = (vm.vmexec_ctrls2 & VMX_VM_EXEC_CTRL2_SECONDARY_CONTROLS)
                         ? VMread32(VMCS_32BIT_CONTROL_SECONDARY_VMEXEC_CONTROLS)
                         : 0;
  vm.vm_exceptions_bitmap = VMread32(VMCS_32BIT_CONTROL_EXECUTION_BITMAP);
  vm.vm_pf_mask = VMread32(VMCS_32BIT_CONTROL_PAGE_FAULT_ERR_CODE_MASK);
  vm.vm_pf_match = VMread32(VMCS_32BIT_CONTROL_PAGE_FAULT_ERR_CODE_MATCH);
  vm.tsc_offset = VMread64(VMCS_64BIT_CONTROL_TSC_OFFSET);
  vm.vm_cr0_mask = VMread64(VMCS_CONTROL_CR0_GUEST_HOST_MASK);
  vm.vm_cr4_mask = VMread64(VMCS_CONTROL_CR4_GUEST_HOST_MASK);
  vm.vm_cr0_read_shadow = VMread64(VMCS_CONTROL_CR0_READ_SHADOW);
  vm.vm_cr4_read_shadow = VMread64(VMCS_CONTROL_CR4_READ_SHADOW);
  vm.vm_cr3_target_cnt = VMread32(VMCS_32BIT_CONTROL_CR3_TARGET_COUNT);
  // The encodings of neighbouring fields differ by 2, since the lowest bit selects the high half.
  // All four values are loaded whatever the count says; the count is checked further down.
  for (unsigned n = 0; n < 4; n++) vm.vm_cr3_target_value[n] = VMread64(VMCS_CR3_TARGET0 + 2 * n);
  vm.executive_vmcsptr = VMread64(VMCS_64BIT_CONTROL_EXECUTIVE_VMCS_PTR);

  // 1-3: the allowed settings of the execution controls.
  if ((vm.vmexec_ctrls1 & VMX_MSR_VMX_PINBASED_CTRLS_LO) != VMX_MSR_VMX_PINBASED_CTRLS_LO)
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: VMX pin-based controls allowed 0-settings");
  // The two tests work as a pair: the first requires the mandatory bits to be 1, this one requires
  // bits outside the allowed mask to be 0.
  if (vm.vmexec_ctrls1 & ~VMX_MSR_VMX_PINBASED_CTRLS_HI)
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: VMX pin-based controls allowed 1-settings");
  if ((vm.vmexec_ctrls2 & VMX_MSR_VMX_TRUE_PROCBASED_CTRLS_LO) != VMX_MSR_VMX_TRUE_PROCBASED_CTRLS_LO)
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: VMX proc-based controls allowed 0-settings");
  if (vm.vmexec_ctrls2 & VMX_VM_EXEC_CTRL2_NOT_ALLOWED)
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: VMX proc-based controls allowed 1-settings");
  if (vm.vmexec_ctrls3 & ~VMX_MSR_VMX_PROCBASED_CTRLS2_HI)
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: VMX secondary proc-based controls allowed 1-settings");
  // 4
  if (vm.vm_cr3_target_cnt > 4) {
    kv_cpu.error("VMFAIL: VMCS EXEC CTRL: too may CR3 targets %d", (int)vm.vm_cr3_target_cnt);
    return VMXERR_VMENTRY_INVALID_VM_CONTROL_FIELD;
  }
  // 5: the I/O bitmaps, A fully before B.
  if (vm.vmexec_ctrls2 & VMX_VM_EXEC_CTRL2_IO_BITMAPS) {
    vm.io_bitmap_addr[0] = VMread64(VMCS_64BIT_CONTROL_IO_BITMAP_A);
    vm.io_bitmap_addr[1] = VMread64(VMCS_64BIT_CONTROL_IO_BITMAP_B);
    // Both tests run on A before B is looked at, so when both addresses are bad the message names
    // A.
    for (unsigned n = 0; n < 2; n++) {
      const char letter = (char)('A' + n);
      if (vm.io_bitmap_addr[n] & 0xFFF) {
        kv_cpu.error("VMFAIL: VMCS EXEC CTRL: I/O bitmap %c must be 4K aligned", letter);
        return VMXERR_VMENTRY_INVALID_VM_CONTROL_FIELD;
      }
      if (vm.io_bitmap_addr[n] >> VMX_PHY_ADDRESS_WIDTH) {
        kv_cpu.error("VMFAIL: VMCS EXEC CTRL: I/O bitmap %c phy addr malformed", letter);
        return VMXERR_VMENTRY_INVALID_VM_CONTROL_FIELD;
      }
    }
  }
  // 6
  if (vm.vmexec_ctrls2 & VMX_VM_EXEC_CTRL2_MSR_BITMAPS) {
    vm.msr_bitmap_addr = VMread64(VMCS_64BIT_CONTROL_MSR_BITMAPS);
    // The address must be 4K-aligned and within the physical width, and is read only when the
    // control is on.
    if (!phy_ok(vm.msr_bitmap_addr, 0xFFF))
      return fail_ctrl("VMFAIL: VMCS EXEC CTRL: MSR bitmap phy addr malformed");
  }
  // 7
  if ((vm.vmexec_ctrls2 & VMX_VM_EXEC_CTRL2_NMI_WINDOW_VMEXIT) &&
      !(vm.vmexec_ctrls1 & VMX_VM_EXEC_CTRL1_VIRTUAL_NMI))
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: misconfigured virtual NMI control");
  // 8: the TPR shadow.
  if (vm.vmexec_ctrls2 & VMX_VM_EXEC_CTRL2_TPR_SHADOW) {
    vm.virtual_apic_page_addr = VMread64(VMCS_64BIT_CONTROL_VIRTUAL_APIC_PAGE_ADDR);
    vm.vm_tpr_threshold = VMread32(VMCS_32BIT_CONTROL_TPR_THRESHOLD);
    // Must come before the read at offset 0x80 below, which uses this address.
    if (!phy_ok(vm.virtual_apic_page_addr, 0xFFF))
      return fail_ctrl("VMFAIL: VMCS EXEC CTRL: virtual apic phy addr malformed");
    // The threshold is compared with a 4-bit value, so anything above 15 could never be met.
    if (vm.vm_tpr_threshold > 15) return fail_ctrl("VMFAIL: VMCS EXEC CTRL: TPR threshold too big");
    if (!(vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_VIRTUALIZE_APIC_ACCESSES)) {
      uint32_t vtpr = 0;
      access_read_physical(vm.virtual_apic_page_addr + 0x80, 4, &vtpr);
      // Bits 4 to 7 of the virtual TPR are the priority class. A TPR of 0x50 gives 5, so a
      // threshold of 5 passes and 6 fails. The comparison is left out when APIC accesses are
      // virtualized.
      if (((vtpr >> 4) & 0xF) < vm.vm_tpr_threshold)
        return fail_ctrl("VMFAIL: VMCS EXEC CTRL: TPR threshold > TPR shadow");
    }
  }
  // 9
  if (vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_VIRTUALIZE_APIC_ACCESSES) {
    vm.apic_access_page = VMread64(VMCS_64BIT_CONTROL_APIC_ACCESS_ADDR);
    if (!phy_ok(vm.apic_access_page, 0xFFF))
      return fail_ctrl("VMFAIL: VMCS EXEC CTRL: apic access page phy addr malformed");
  }
  // 10
  if ((vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_VIRTUALIZE_X2APIC_MODE) &&
      (!(vm.vmexec_ctrls2 & VMX_VM_EXEC_CTRL2_TPR_SHADOW) ||
       (vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_VIRTUALIZE_APIC_ACCESSES)))
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: virtualize X2APIC mode misconfigured");
  // 11
  if (vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_EPT_ENABLE) {
    vm.eptptr = VMread64(VMCS_64BIT_CONTROL_EPTPTR);
    const unsigned memtype = vm.eptptr & 7;
    // Same conditions as INVEPT applies to its descriptor: memory type 0 or 6, the value 3 in bits
    // 3 to 5, bits 6 to 11 clear, and nothing above the physical width.
    if (!((memtype == 0 || memtype == 6) && ((vm.eptptr >> 3) & 7) == 3 &&
          ((vm.eptptr >> 6) & 0x3F) == 0 && (vm.eptptr >> VMX_PHY_ADDRESS_WIDTH) == 0))
      return fail_ctrl("VMFAIL: VMCS EXEC CTRL: invalid EPTPTR value");
  } else if (vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_UNRESTRICTED_GUEST) {
    // Reached only with EPT off. An unrestricted guest may run without paging, and EPT is then
    // what still translates its addresses.
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: unrestricted guest without EPT");
  }
  // 12
  if (vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_VPID_ENABLE) {
    vm.vpid = VMread16(VMCS_16BIT_CONTROL_VPID);
    // VPID 0 is kept out of guests; INVVPID likewise refuses it for the types that name a VPID.
    if (vm.vpid == 0) return fail_ctrl("VMFAIL: VMCS EXEC CTRL: guest VPID == 0");
  }
  // 13-14: the exit controls and their MSR lists.
  vm.vmexit_ctrls = VMread32(VMCS_32BIT_CONTROL_VMEXIT_CONTROLS);
  vm.vmexit_msr_store_cnt = VMread32(VMCS_32BIT_CONTROL_VMEXIT_MSR_STORE_COUNT);
  vm.vmexit_msr_load_cnt = VMread32(VMCS_32BIT_CONTROL_VMEXIT_MSR_LOAD_COUNT);
  if ((vm.vmexit_ctrls & VMX_MSR_VMX_TRUE_VMEXIT_CTRLS_LO) != VMX_MSR_VMX_TRUE_VMEXIT_CTRLS_LO)
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: VMX vmexit controls allowed 0-settings");
  if (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_NOT_ALLOWED)
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: VMX vmexit controls allowed 1-settings");
  // The helper returns an error number that is passed on unchanged. The store list is only checked
  // here; nothing in it is read at entry.
  if (uint32_t e = load_msr_list(vm.vmexit_msr_store_cnt, VMCS_64BIT_CONTROL_VMEXIT_MSR_STORE_ADDR,
                                 &vm.vmexit_msr_store_addr,
                                 "VMFAIL: VMCS VMEXIT CTRL: msr store addr malformed",
                                 "VMFAIL: VMCS VMEXIT CTRL: msr store addr too high"))
    return e;
  if (uint32_t e = load_msr_list(vm.vmexit_msr_load_cnt, VMCS_64BIT_CONTROL_VMEXIT_MSR_LOAD_ADDR,
                                 &vm.vmexit_msr_load_addr,
                                 "VMFAIL: VMCS VMEXIT CTRL: msr load addr malformed",
                                 "VMFAIL: VMCS VMEXIT CTRL: msr load addr too high"))
    return e;
  // 15-16: the entry controls and their MSR list.
  vm.vmentry_ctrls = VMread32(VMCS_32BIT_CONTROL_VMENTRY_CONTROLS);
  vm.vmentry_msr_load_cnt = VMread32(VMCS_32BIT_CONTROL_VMENTRY_MSR_LOAD_COUNT);
  if ((vm.vmentry_ctrls & VMX_MSR_VMX_TRUE_VMENTRY_CTRLS_LO) != VMX_MSR_VMX_TRUE_VMENTRY_CTRLS_LO)
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: VMX vmentry controls allowed 0-settings");
  if (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_NOT_ALLOWED)
    return fail_ctrl("VMFAIL: VMCS EXEC CTRL: VMX vmentry controls allowed 1-settings");
  // This control is accepted only while the processor is in SMM.
  if ((vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_DEACTIVATE_DUAL_MONITOR_TREATMENT) && !kv_cpu.in_smm)
    return fail_ctrl("VMFAIL: VMENTRY from outside SMM with dual-monitor treatment enabled");
  if (uint32_t e = load_msr_list(vm.vmentry_msr_load_cnt, VMCS_64BIT_CONTROL_VMENTRY_MSR_LOAD_ADDR,
                                 &vm.vmentry_msr_load_addr,
                                 "VMFAIL: VMCS VMENTRY CTRL: msr load addr malformed",
                                 "VMFAIL: VMCS VMENTRY CTRL: msr load addr too high"))
    return e;
  // 17: the event to inject.
  vm.vmentry_interr_info = VMread32(VMCS_32BIT_CONTROL_VMENTRY_INTERRUPTION_INFO);
  vm.vmentry_excep_err_code = VMread32(VMCS_32BIT_CONTROL_VMENTRY_EXCEPTION_ERR_CODE);
  vm.vmentry_instr_length = VMread32(VMCS_32BIT_CONTROL_VMENTRY_INSTRUCTION_LENGTH);
  const uint32_t info = vm.vmentry_interr_info;
  // Bit 31 says whether there is an event at all. Without it the other bits, the error code and
  // the length are not checked, and VMenterInjectEvents returns early on the same bit.
  if (!(info & 0x80000000u)) return 0;
  // Bits 12 to 30 must be zero. Below them lie the vector in bits 0 to 7, the type in 8 to 10 and
  // the error-code flag in 11; 0x80000B0E reads as vector 14, type 3, with an error code.
  if (info & 0x7FFFF000u) return fail_ctrl("VMFAIL: VMENTRY broken interruption info field");
  const unsigned vector = info & 0xFF, type = (info >> 8) & 7;
  switch (type) {
    case 0: break;
    case 2:
    case 3:
      // Type 2 must use vector 2, and type 3 a vector below 32.
      if ((type == 2 && vector != 2) || (type == 3 && vector >= 32)) {
        kv_cpu.error("VMFAIL: VMENTRY bad injected event vector %d", (int)vector);
        return VMXERR_VMENTRY_INVALID_VM_CONTROL_FIELD;
      }
      break;
    case 4:
    case 5:
    case 6:
      // These types move RIP by this length at injection, so it must be a possible x86 instruction
      // length, 1 to 15 bytes.
      if (vm.vmentry_instr_length < 1 || vm.vmentry_instr_length > 15)
        return fail_ctrl("VMFAIL: VMENTRY bad injected event instr length");
      break;
    default:
      kv_cpu.error("VMFAIL: VMENTRY bad injected event type %d", (int)type);
      return VMXERR_VMENTRY_INVALID_VM_CONTROL_FIELD;
  }
  const bool deliver = (info >> 11) & 1;
  // The flag must agree with what the vector pushes: 0x80000B0E passes, while 0x8000030E, the same
  // event without the flag, is refused. An unrestricted guest is exempt, since it may be in real
  // mode, where exceptions push no error code.
  if (deliver != pushes_error_code(type, vector) &&
      !(vm.vmexec_ctrls3 & VMX_VM_EXEC_CTRL3_UNRESTRICTED_GUEST)) {
    kv_cpu.error("VMFAIL: VMENTRY injected event vector %d should push error", (int)vector);
    return VMXERR_VMENTRY_INVALID_VM_CONTROL_FIELD;
  }
  if (deliver && (vm.vmentry_excep_err_code & 0x7FFF0000u)) {
    kv_cpu.error("VMFAIL: VMENTRY bad error code 0x%08x for injected event %d",
                 vm.vmentry_excep_err_code, (int)vector);
    return VMXERR_VMENTRY_INVALID_VM_CONTROL_FIELD;
  }
  return 0;
}

// Fills the host part of the cache and tests it. It relies on vmexit_ctrls and vmentry_ctrls from
// VMenterLoadCheckVmControls, so it must run after that. It finishes before any guest state is
// loaded, so a bad host area ends in VMfail and not in a VM exit that would need that same area.
uint32_t kv_cpu_c::VMenterLoadCheckHostState() {
  VMCS_CACHE &vm = kv_cpu.vmcs;
  VMCS_HOST_STATE &host = vm.host_state;
  const bool x86_64_host = (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_HOST_ADDR_SPACE_SIZE) != 0;
  const bool x86_64_guest = (vm.vmentry_ctrls & VMX_VMENTRY_CTRL1_X86_64_GUEST) != 0;
  const bool lma = kv_cpu.efer.get_LMA() != 0;
  // 1
  if (x86_64_guest || lma) {
    // In long mode the 64-bit host control must be 1 and the guest may be of either kind. Outside
    // long mode both controls must be 0.
    if (!lma) {
      kv_cpu.error("VMFAIL: VMCS x86-64 guest(%d)/host(%d) controls invalid on VMENTRY",
                   (int)x86_64_guest, (int)x86_64_host);
      return VMXERR_VMENTRY_INVALID_VM_HOST_STATE_FIELD;
    }
    if (!x86_64_host) return fail_host("VMFAIL: VMCS x86-64 host control invalid on VMENTRY");
  } else if (x86_64_host) {
    kv_cpu.error("VMFAIL: VMCS x86-64 guest(%d)/host(%d) controls invalid on VMENTRY",
                 (int)x86_64_guest, (int)x86_64_host);
    return VMXERR_VMENTRY_INVALID_VM_HOST_STATE_FIELD;
  }
  // 2-4: the control registers.
  host.cr0 = VMread64(VMCS_HOST_CR0);
  // PE, NE and PG must all be 1 and the upper half 0: 0x80000031 passes, 0x80000011 fails because
  // bit 5 is clear.
  if ((host.cr0 & 0x80000021u) != 0x80000021u || (host.cr0 >> 32)) {
    kv_cpu.error("VMFAIL: VMCS host state invalid CR0 0x%08x", (uint32_t)host.cr0);
    return VMXERR_VMENTRY_INVALID_VM_HOST_STATE_FIELD;
  }
  host.cr3 = VMread64(VMCS_HOST_CR3);
  if (host.cr3 >> VMX_PHY_ADDRESS_WIDTH) return fail_host("VMFAIL: VMCS host state invalid CR3");
  host.cr4 = VMread64(VMCS_HOST_CR4);
  // VMXE must be set because a VM exit returns to VMX root operation, which requires it. The other
  // bits are limited to those this processor allows.
  if (!(host.cr4 & KV_CR4_VMXE_MASK) || (host.cr4 & ~(uint64_t)get_cr4_allow_mask())) {
    kv_cpu.error("VMFAIL: VMCS host state invalid CR4 0x%016lx", (unsigned long)host.cr4);
    return VMXERR_VMENTRY_INVALID_VM_HOST_STATE_FIELD;
  }
  // 5-7: the selectors.
  for (unsigned n = 0; n < 6; n++) {
    host.segreg_selector[n] = VMread16(VMCS_16BIT_HOST_ES_SELECTOR + 2 * n);
    // The low three bits are TI and RPL: selector 0x10 passes, 0x13 and 0x14 do not. The loop
    // steps the encoding by 2 and uses the array order ES, CS, SS, DS, FS, GS.
    if (host.segreg_selector[n] & 7) {
      kv_cpu.error("VMFAIL: VMCS host segreg %d TI/RPL != 0", (int)n);
      return VMXERR_VMENTRY_INVALID_VM_HOST_STATE_FIELD;
    }
  }
  if (host.segreg_selector[KV_SEG_REG_CS] == 0) return fail_host("VMFAIL: VMCS host CS selector 0");
  // A null SS is legal only for a 64-bit host; CS and TR may not be null for either kind.
  if (!x86_64_host && host.segreg_selector[KV_SEG_REG_SS] == 0)
    return fail_host("VMFAIL: VMCS host SS selector 0");
  host.tr_selector = VMread16(VMCS_16BIT_HOST_TR_SELECTOR);
  if (!host.tr_selector || (host.tr_selector & 7))
    return fail_host("VMFAIL: VMCS invalid host TR selector");
  // 8: canonical bases and SYSENTER MSRs.
  host.tr_base = VMread64(VMCS_HOST_TR_BASE);
  // The bases are tested for canonical form whether the host is 32-bit or 64-bit.
  if (!kv_access::is_canonical(host.tr_base)) return fail_host("VMFAIL: VMCS host TR BASE non canonical");
  host.fs_base = VMread64(VMCS_HOST_FS_BASE);
  if (!kv_access::is_canonical(host.fs_base)) return fail_host("VMFAIL: VMCS host FS BASE non canonical");
  host.gs_base = VMread64(VMCS_HOST_GS_BASE);
  if (!kv_access::is_canonical(host.gs_base)) return fail_host("VMFAIL: VMCS host GS BASE non canonical");
  host.gdtr_base = VMread64(VMCS_HOST_GDTR_BASE);
  if (!kv_access::is_canonical(host.gdtr_base))
    return fail_host("VMFAIL: VMCS host GDTR BASE non canonical");
  host.idtr_base = VMread64(VMCS_HOST_IDTR_BASE);
  if (!kv_access::is_canonical(host.idtr_base))
    return fail_host("VMFAIL: VMCS host IDTR BASE non canonical");
  host.sysenter_esp_msr = VMread64(VMCS_HOST_IA32_SYSENTER_ESP_MSR);
  host.sysenter_eip_msr = VMread64(VMCS_HOST_IA32_SYSENTER_EIP_MSR);
  // Just the low 16 bits are kept, so a field of 0x12340010 is cached as 0x10.
  host.sysenter_cs_msr = (uint16_t)VMread32(VMCS_32BIT_HOST_IA32_SYSENTER_CS_MSR);
  if (!kv_access::is_canonical(host.sysenter_esp_msr))
    return fail_host("VMFAIL: VMCS host SYSENTER_ESP_MSR non canonical");
  if (!kv_access::is_canonical(host.sysenter_eip_msr))
    return fail_host("VMFAIL: VMCS host SYSENTER_EIP_MSR non canonical");
  // 9
  if (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_LOAD_PAT_MSR) {
    host.pat_msr = VMread64(VMCS_64BIT_HOST_IA32_PAT);
    // Read and checked only when the exit loads this MSR; otherwise pat_msr in the cache is not
    // refreshed. The EFER block below follows the same rule.
    if (!isValidMSR_PAT(host.pat_msr)) return fail_host("VMFAIL: invalid Memory Type in host MSR_PAT");
  }
  // 10
  host.rsp = VMread64(VMCS_HOST_RSP);
  host.rip = VMread64(VMCS_HOST_RIP);
  // 11
  if (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_LOAD_EFER_MSR) {
    host.efer_msr = VMread64(VMCS_64BIT_HOST_IA32_EFER);
    // Bits 0, 8, 10, 11 and 14 may be set.
    if (host.efer_msr & ~KV_CONST64(0x4D01)) return fail_host("VMFAIL: VMCS host EFER reserved bits set !");
    const bool lme = (host.efer_msr >> 8) & 1, hlma = (host.efer_msr >> 10) & 1;
    // LMA and LME must both equal the host size control. For a 64-bit host 0xD01 passes with bits
    // 8 and 10 set, and 0x101 fails because bit 10 is clear.
    if (hlma != lme || hlma != x86_64_host) {
      kv_cpu.error("VMFAIL: VMCS host EFER (0x%08x) inconsistent value !", (uint32_t)host.efer_msr);
      return VMXERR_VMENTRY_INVALID_VM_HOST_STATE_FIELD;
    }
  }
  // 12
  if (x86_64_host) {
    // Long mode needs PAE paging, so a 64-bit host must have it on. A 32-bit host needs RIP below
    // 4 GB and PCIDE clear, as PCIDs exist only in long mode.
    if (!(host.cr4 & (1u << 5))) return fail_host("VMFAIL: VMCS host CR4.PAE=0 with x86-64 host");
    if (!kv_access::is_canonical(host.rip)) return fail_host("VMFAIL: VMCS host RIP non-canonical");
  } else {
    if (host.rip >> 32) return fail_host("VMFAIL: VMCS host RIP > 32 bit");
    if (host.cr4 & (1u << 17)) return fail_host("VMFAIL: VMCS host CR4.PCIDE set");
  }
  return 0;
}

void kv_cpu_c::VMLAUNCH(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  // One handler serves both instructions; the rm field tells them apart, with 2 for VMLAUNCH and
  // any other value treated as VMRESUME.
  const bool launch = i->rm() == 2;
  if (!c.in_vmx || !protected_mode() || v8086_mode() || c.cpu_mode == KV_MODE_LONG_COMPAT)
    exception(KV_UD_EXCEPTION, 0);
  if (launch) c.info("VMLAUNCH VMCS ptr: 0x%016lx", (unsigned long)c.vmcsptr);
  // Comes before the CPL check, so a guest exits at any privilege level.
  if (c.in_vmx_guest) {
    c.error("VMEXIT: VMLAUNCH in VMX non-root operation");
    const uint32_t reason = launch ? VMX_VMEXIT_VMLAUNCH : VMX_VMEXIT_VMRESUME;
    VMexit_Instruction(i, reason);
  }
  if (get_cpl() != 0) {
    c.error("VMLAUNCH/VMRESUME with CPL!=0 will cause #GP(0)");
    exception(KV_GP_EXCEPTION, 0);
  }
  // Must precede the launch-state read, which would otherwise use the all-ones address.
  if (c.vmcsptr == KV_VMX_NO_PTR) {
    c.error("VMFAIL: VMLAUNCH with invalid VMCS ptr !");
    VMfailInvalid();
    return;
  }
  // Both bits must be set to refuse the entry; a shadow that blocks interrupts alone does not.
  if ((c.inhibit_mask & (KV_INHIBIT_INTERRUPTS_SHADOW | KV_INHIBIT_DEBUG_SHADOW)) ==
      (KV_INHIBIT_INTERRUPTS_SHADOW | KV_INHIBIT_DEBUG_SHADOW)) {
    c.error("VMFAIL: VMLAUNCH with interrupts blocked by MOV_SS !");
    VMfail(VMXERR_VMENTRY_MOV_SS_BLOCKING);
    return;
  }
  uint32_t state = 0;
  if (c.vmcshostptr)
    memcpy(&state, c.vmcshostptr + VMCS_LAUNCH_STATE_FIELD_ADDR, 4);
  else
    access_read_physical(c.vmcsptr + VMCS_LAUNCH_STATE_FIELD_ADDR, 4, &state);
  // VMLAUNCH needs a clear VMCS and VMRESUME a launched one, so VMCLEAR is required before the
  // same VMCS can be launched again.
  if (launch && state != VMCS_STATE_CLEAR) {
    c.error("VMFAIL: VMLAUNCH with non-clear VMCS!");
    VMfail(VMXERR_VMLAUNCH_NON_CLEAR_VMCS);
    return;
  }
  if (!launch && state != VMCS_STATE_LAUNCHED) {
    c.error("VMFAIL: VMRESUME with non-launched VMCS!");
    VMfail(VMXERR_VMRESUME_NON_LAUNCHED_VMCS);
    return;
  }
  if (uint32_t error = VMenterLoadCheckVmControls()) {
    VMfail(error);
    return;
  }
  if (uint32_t error = VMenterLoadCheckHostState()) {
    VMfail(error);
    return;
  }
  uint64_t qualification = 0;
  // From here on a failure is a VM exit with the entry-failure bit set, not a VMfail, and
  // execution goes on from the host state checked above. The lines after VMexit count on it not
  // returning.
  if (VMenterLoadCheckGuestState(&qualification)) {
    c.error("VMEXIT: Guest State Checks Failed");
    VMexit(nullptr, VMX_VMENTRY_FAILURE_BIT | VMX_VMEXIT_VMENTRY_FAILURE_GUEST_STATE, qualification);
  }
  // The qualification is the 1-based position of the failing entry, not the MSR number.
  if (uint32_t n = LoadMSRs(c.vmcs.vmentry_msr_load_cnt, c.vmcs.vmentry_msr_load_addr)) {
    c.error("VMEXIT: Error when loading guest MSR 0x%08x", n);
    VMexit(nullptr, VMX_VMENTRY_FAILURE_BIT | VMX_VMEXIT_VMENTRY_FAILURE_MSR, n);
  }
  // Written only once all checks and the MSR list have succeeded, so a VMLAUNCH that failed leaves
  // the VMCS clear and can be tried again.
  if (launch) {
    // Through the memory path, which keeps the page's decoded code current.
    uint32_t launched = VMCS_STATE_LAUNCHED;
    access_write_physical(c.vmcsptr + VMCS_LAUNCH_STATE_FIELD_ADDR, 4, &launched);
  }
  // Set before the injection, so that the event is delivered with the processor already in guest
  // mode.
  c.in_vmx_guest = 1;
  c.disable_INIT = 0;
  VMenterInjectEvents();
  // The guest's first instruction starts a new trace.
  stop_trace();
}

// Returns 0 when all entries are loaded, or the 1-based number of the first bad one. Entries
// before it have already been written and are not undone.
uint32_t kv_cpu_c::LoadMSRs(uint32_t count, uint64_t address) {
  for (uint32_t n = 1; n <= count; n++) {
    // Entries are 16 bytes: the MSR index, a dword that must be 0, then the 64-bit value. Entry 3
    // lies at address + 32.
    const uint64_t entry = address + (uint64_t)(n - 1) * 16;
    uint32_t head[2];
    uint64_t value;
    access_read_physical(entry, 8, head);
    access_read_physical(entry + 8, 8, &value);
    if (head[1] != 0) return n;
    // The FS and GS base MSRs are refused, as the VMCS has its own fields for those bases.
    if (head[0] == 0xC0000100u || head[0] == 0xC0000101u) return n;
    if (!wrmsr(head[0], value)) return n;
  }
  return 0;
}

// Works from the cached fields that VMenterLoadCheckVmControls has validated, and must run after
// the guest state is loaded, since it changes the guest's RIP and delivers the event on the
// guest's behalf.
void kv_cpu_c::VMenterInjectEvents() {
  kv_cpu_c &c = kv_cpu;
  VMCS_CACHE &vm = c.vmcs;
  const uint32_t info = vm.vmentry_interr_info;
  if (!(info & 0x80000000u)) return;
  const unsigned vector = info & 0xFF, type = (info >> 8) & 7;
  const bool deliver = (info >> 11) & 1;
  const uint32_t error_code = deliver ? vm.vmentry_excep_err_code : 0;
  // The control checks already refuse types 1 and 7, so this guards against a caller that skipped
  // them.
  if (type == 1 || type == 7) {
    c.panic("VMENTER: unsupported event injection type %d !", (int)type);
  } else if (type == KV_SOFTWARE_INTERRUPT || type == KV_SOFTWARE_EXCEPTION) {
    // The saved return address must lie after the instruction that stands for the event: RIP
    // 0x1000 with length 2 is pushed as 0x1002.
    c.set_rip(c.get_rip() + vm.vmentry_instr_length);
  } else {
    // Marks the event as external to the program during delivery; software interrupts and software
    // exceptions skip this. It is cleared again at the end, together with errorno.
    c.EXT = 1;
    if (type == KV_PRIVILEGED_SOFTWARE_INTERRUPT) c.set_rip(c.get_rip() + vm.vmentry_instr_length);
    if (type == KV_HARDWARE_EXCEPTION) {
      // The table ends at vector 19; the vectors above it are benign.
      c.curr_exception = vector <= 19 ? exceptions_info[vector].exception_type : KV_ET_BENIGN;
      c.errorno = 1;
    }
  }
  c.info("VMENTER: Injecting vector 0x%02x (error_code 0x%04x)", vector, error_code);
  vm.idt_vector_error_code = error_code;
  // Recorded before delivery starts, so the values are in place if a fault or VM exit cuts it
  // short. Bit 31 is cleared: 0x80000B0E is kept as 0x00000B0E.
  vm.idt_vector_info = info & ~0x80000000u;
  speculative_rsp_begin();
  if (type == KV_SOFTWARE_INTERRUPT && v8086_mode()) {
    // In virtual-8086 mode a software interrupt is first offered for redirection; only when that
    // returns false does it take the ordinary interrupt path.
    if (!v86_redirect_interrupt((uint8_t)vector))
      interrupt((uint8_t)vector, type, deliver, (uint16_t)error_code);
  } else {
    interrupt((uint8_t)vector, type, deliver, (uint16_t)error_code);
  }
  // Reached only when delivery returns normally; a fault that leaves interrupt() early skips the
  // commit and the two resets below.
  speculative_rsp_commit();
  c.EXT = 0;
  c.errorno = 0;
}
