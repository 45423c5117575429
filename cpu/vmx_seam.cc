// Seam of the VMX extension for paging and INVLPG: the intercept tests and
// the APIC-access page as they answer outside a VMX guest, which is the only
// state the processor reaches until VMX entry is built. This file is
// replaced when the VMX extension is built.
#include "cpu/cpu.h"

void kv_cpu_c::VMexit_Event(kvInstruction_c *, unsigned, unsigned, unsigned, bool, uint64_t) {}

void kv_cpu_c::VMexit_INVLPG(kvInstruction_c *, uint64_t) {}

bool kv_cpu_c::is_virtual_apic_page(kv_phy_address) { return false; }

// Reached only as a VMX guest, which cannot be entered yet.
void kv_cpu_c::VMX_Virtual_Apic_Read(kv_phy_address paddr, unsigned, void *) {
  kv_cpu.panic("VMX_Virtual_Apic_Read(0x%016lx): no VMX guest", (unsigned long)paddr);
}
void kv_cpu_c::VMX_Virtual_Apic_Write(kv_phy_address paddr, unsigned, void *) {
  kv_cpu.panic("VMX_Virtual_Apic_Write(0x%016lx): no VMX guest", (unsigned long)paddr);
}
void kv_cpu_c::VMexit(kvInstruction_c *, uint32_t reason, uint64_t) {
  kv_cpu.panic("VMexit(%u): no VMX guest to leave", reason);
  abort();
}
