// VMX state types the processor object holds: the cached copy of the current
// VMCS controls and the host state loaded on VM exit.
#ifndef KV_CPU_VMX_H
#define KV_CPU_VMX_H

#include <cstdint>

struct VMCS_HOST_STATE {
  uint64_t cr0;
  uint64_t cr3;
  uint64_t cr4;
  uint16_t segreg_selector[6];  // ES, CS, SS, DS, FS, GS
  uint64_t fs_base;
  uint64_t gs_base;
  uint64_t gdtr_base;
  uint64_t idtr_base;
  uint32_t tr_selector;
  uint64_t tr_base;
  uint64_t rsp;
  uint64_t rip;
  uint64_t sysenter_esp_msr;
  uint64_t sysenter_eip_msr;
  uint32_t sysenter_cs_msr;
  uint64_t efer_msr;
  uint64_t pat_msr;
};

// Controls as loaded by the last VM entry; the processor reads only these
// while it runs as a VMX guest. Addresses are guest physical.
struct VMCS_CACHE {
  uint32_t vmexec_ctrls1;  // pin-based
  uint32_t vmexec_ctrls2;  // primary processor-based
  uint32_t vmexec_ctrls3;  // secondary; 0 when primary bit 31 is clear
  uint32_t vm_exceptions_bitmap;
  uint32_t vm_pf_mask;
  uint32_t vm_pf_match;
  uint64_t io_bitmap_addr[2];  // A, B
  uint64_t tsc_offset;
  uint64_t msr_bitmap_addr;
  uint64_t vm_cr0_mask;
  uint64_t vm_cr0_read_shadow;
  uint64_t vm_cr4_mask;
  uint64_t vm_cr4_read_shadow;
  uint32_t vm_cr3_target_cnt;
  uint64_t vm_cr3_target_value[4];
  uint64_t virtual_apic_page_addr;
  uint32_t vm_tpr_threshold;
  uint64_t apic_access_page;
  uint64_t eptptr;
  uint16_t vpid;
  uint64_t executive_vmcsptr;
  uint32_t vmexit_ctrls;
  uint32_t vmexit_msr_store_cnt;
  uint64_t vmexit_msr_store_addr;
  uint32_t vmexit_msr_load_cnt;
  uint64_t vmexit_msr_load_addr;
  uint32_t vmentry_ctrls;
  uint32_t vmentry_msr_load_cnt;
  uint64_t vmentry_msr_load_addr;
  uint32_t vmentry_interr_info;
  uint32_t vmentry_excep_err_code;
  uint32_t vmentry_instr_length;
  uint32_t idt_vector_info;
  uint32_t idt_vector_error_code;
  VMCS_HOST_STATE host_state;
};

#endif
