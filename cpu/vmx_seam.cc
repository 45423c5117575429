// Seam of the VMX intercept tests that paging, INVLPG and event delivery
// call, and of the APIC-access page: they answer as with every intercept
// control clear, so a VMX guest runs with no exits but the processor's own
// (CPUID, INVD, RSM, INIT, the interrupt and NMI windows, EPT). This file
// goes when the intercept tests are built.
#include "cpu/cpu.h"

void kv_cpu_c::VMexit_Event(kvInstruction_c *, unsigned, unsigned, unsigned, bool, uint64_t) {}

void kv_cpu_c::VMexit_INVLPG(kvInstruction_c *, uint64_t) {}

bool kv_cpu_c::is_virtual_apic_page(kv_phy_address) { return false; }

// Unreached while is_virtual_apic_page answers false.
void kv_cpu_c::VMX_Virtual_Apic_Read(kv_phy_address paddr, unsigned, void *) {
  kv_cpu.panic("VMX_Virtual_Apic_Read(0x%016lx): no VMX guest", (unsigned long)paddr);
}
void kv_cpu_c::VMX_Virtual_Apic_Write(kv_phy_address paddr, unsigned, void *) {
  kv_cpu.panic("VMX_Virtual_Apic_Write(0x%016lx): no VMX guest", (unsigned long)paddr);
}
