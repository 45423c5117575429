// The VMX state in the saved state: the processor's VMX flags and pointers
// and the VMCS cache with its host state. The VMCS itself lives in guest
// memory; its host pointer is derived again after a restore.
#include "cpu/cpu.h"
#include "cpu/vmcs.h"
#include "gui/paramtree.h"

namespace {

// T is deduced from the pointer, so each field is registered with its own type and width. The 16
// asks for hexadecimal. The new node is handed to the list and no pointer to it is kept here.
template <typename T>
void hex(kv_list_c *list, const char *name, T *ptr) {
  new kv_shadow_num_c(list, name, ptr, 16);
}

// Takes a uint32_t pointer, so a flag has to be a full 32-bit field; the address of a bool would
// not compile.
void flag(kv_list_c *list, const char *name, uint32_t *ptr) { new kv_shadow_bool_c(list, name, ptr); }

}  // namespace

// Builds a tree: VMX holds the flags and pointers, VMCS_CACHE below it holds one list for each
// control group and one for the host state. The nodes are given the addresses of fields in the
// global kv_cpu, not their values, so a new cache field that must survive a restore needs its own
// line here.
void kv_cpu_c::register_vmx_state(kv_param_c *parent) {
  kv_cpu_c &c = kv_cpu;
  VMCS_CACHE &vm = c.vmcs;
  VMCS_HOST_STATE &h = vm.host_state;
  // The 8 covers the seven fields below and the nested VMCS_CACHE list; keep it in step when
  // adding entries.
  kv_list_c *vmx = new kv_list_c(parent, "VMX", 8);
  hex(vmx, "vmcsptr", &c.vmcsptr);
  hex(vmx, "vmxonptr", &c.vmxonptr);
  flag(vmx, "in_vmx", &c.in_vmx);
  flag(vmx, "in_vmx_guest", &c.in_vmx_guest);
  flag(vmx, "in_smm_vmx", &c.in_smm_vmx);
  flag(vmx, "in_smm_vmx_guest", &c.in_smm_vmx_guest);
  flag(vmx, "vmx_interrupt_window", &c.vmx_interrupt_window);

  kv_list_c *cache = new kv_list_c(vmx, "VMCS_CACHE", 5);
  kv_list_c *exec = new kv_list_c(cache, "VMEXEC_CTRLS", 25);
  hex(exec, "vmexec_ctrls1", &vm.vmexec_ctrls1);
  hex(exec, "vmexec_ctrls2", &vm.vmexec_ctrls2);
  hex(exec, "vmexec_ctrls3", &vm.vmexec_ctrls3);
  hex(exec, "vm_exceptions_bitmap", &vm.vm_exceptions_bitmap);
  hex(exec, "vm_pf_mask", &vm.vm_pf_mask);
  hex(exec, "vm_pf_match", &vm.vm_pf_match);
  hex(exec, "io_bitmap_addr1", &vm.io_bitmap_addr[0]);
  hex(exec, "io_bitmap_addr2", &vm.io_bitmap_addr[1]);
  hex(exec, "tsc_offset", &vm.tsc_offset);
  hex(exec, "msr_bitmap_addr", &vm.msr_bitmap_addr);
  hex(exec, "vm_cr0_mask", &vm.vm_cr0_mask);
  hex(exec, "vm_cr0_read_shadow", &vm.vm_cr0_read_shadow);
  hex(exec, "vm_cr4_mask", &vm.vm_cr4_mask);
  hex(exec, "vm_cr4_read_shadow", &vm.vm_cr4_read_shadow);
  hex(exec, "vm_cr3_target_cnt", &vm.vm_cr3_target_cnt);
  // The saved names count from 1 while the array counts from 0. All four values are registered
  // whatever vm_cr3_target_cnt holds.
  hex(exec, "vm_cr3_target_value1", &vm.vm_cr3_target_value[0]);
  hex(exec, "vm_cr3_target_value2", &vm.vm_cr3_target_value[1]);
  hex(exec, "vm_cr3_target_value3", &vm.vm_cr3_target_value[2]);
  hex(exec, "vm_cr3_target_value4", &vm.vm_cr3_target_value[3]);
  hex(exec, "virtual_apic_page_addr", &vm.virtual_apic_page_addr);
  hex(exec, "vm_tpr_threshold", &vm.vm_tpr_threshold);
  hex(exec, "apic_access_page", &vm.apic_access_page);
  hex(exec, "eptptr", &vm.eptptr);
  hex(exec, "vpid", &vm.vpid);
  hex(exec, "executive_vmcsptr", &vm.executive_vmcsptr);

  kv_list_c *exit = new kv_list_c(cache, "VMEXIT_CTRLS", 5);
  hex(exit, "vmexit_ctrls", &vm.vmexit_ctrls);
  hex(exit, "vmexit_msr_store_cnt", &vm.vmexit_msr_store_cnt);
  hex(exit, "vmexit_msr_store_addr", &vm.vmexit_msr_store_addr);
  hex(exit, "vmexit_msr_load_cnt", &vm.vmexit_msr_load_cnt);
  hex(exit, "vmexit_msr_load_addr", &vm.vmexit_msr_load_addr);

  kv_list_c *entry = new kv_list_c(cache, "VMENTRY_CTRLS", 6);
  hex(entry, "vmentry_ctrls", &vm.vmentry_ctrls);
  hex(entry, "vmentry_msr_load_cnt", &vm.vmentry_msr_load_cnt);
  hex(entry, "vmentry_msr_load_addr", &vm.vmentry_msr_load_addr);
  hex(entry, "vmentry_interr_info", &vm.vmentry_interr_info);
  hex(entry, "vmentry_excep_err_code", &vm.vmentry_excep_err_code);
  hex(entry, "vmentry_instr_length", &vm.vmentry_instr_length);

  kv_list_c *host = new kv_list_c(cache, "HOST_STATE", 22);
  hex(host, "CR0", &h.cr0);
  hex(host, "CR3", &h.cr3);
  hex(host, "CR4", &h.cr4);
  // ES, CS, SS and DS have a selector only, while FS, GS and TR are registered with a base as
  // well.
  hex(host, "ES", &h.segreg_selector[KV_SEG_REG_ES]);
  hex(host, "CS", &h.segreg_selector[KV_SEG_REG_CS]);
  hex(host, "SS", &h.segreg_selector[KV_SEG_REG_SS]);
  hex(host, "DS", &h.segreg_selector[KV_SEG_REG_DS]);
  hex(host, "FS", &h.segreg_selector[KV_SEG_REG_FS]);
  hex(host, "FS_BASE", &h.fs_base);
  hex(host, "GS", &h.segreg_selector[KV_SEG_REG_GS]);
  hex(host, "GS_BASE", &h.gs_base);
  hex(host, "GDTR_BASE", &h.gdtr_base);
  hex(host, "IDTR_BASE", &h.idtr_base);
  hex(host, "TR", &h.tr_selector);
  hex(host, "TR_BASE", &h.tr_base);
  hex(host, "RSP", &h.rsp);
  hex(host, "RIP", &h.rip);
  hex(host, "sysenter_esp_msr", &h.sysenter_esp_msr);
  hex(host, "sysenter_eip_msr", &h.sysenter_eip_msr);
  hex(host, "sysenter_cs_msr", &h.sysenter_cs_msr);
  hex(host, "pat_msr", &h.pat_msr);
  hex(host, "efer_msr", &h.efer_msr);
}

// Has to run once the saved fields are loaded, because it works from the restored vmcsptr.
void kv_cpu_c::vmx_after_restore() {
  kv_cpu_c &c = kv_cpu;
  // A pointer VMPTRLD would refuse never reaches the field accessors.
  const uint64_t p = c.vmcsptr;
  // All ones means that no VMCS is current. It is let through first, since its low 12 bits would
  // fail the alignment test and log a false error. Any other pointer must be 4 KB aligned and fit
  // the physical address width: 0x5010 is refused because 0x5010 & 0xFFF is 0x10.
  if (p != ~KV_CONST64(0) && ((p & 0xFFF) || (p >> VMX_PHY_ADDRESS_WIDTH))) {
    c.error("after_restore_state: VMCS pointer 0x%016lx is not a valid VMCS address, none is current",
            (unsigned long)p);
    c.vmcsptr = ~KV_CONST64(0);
  }
  // Called for the all-ones value too, so that the host pointer follows vmcsptr in every case and
  // is not left over from before the restore.
  set_VMCSPTR(c.vmcsptr);
}
