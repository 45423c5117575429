// Seam of the local APIC for the processor's physical accesses: with no
// local APIC built, no physical page belongs to it. This file is replaced
// when the local APIC is built (is_selected, read and write of kv_cpu.lapic).
#include "cpu/cpu.h"

bool kv_cpu_c::lapic_is_selected(kv_phy_address) { return false; }

void kv_cpu_c::lapic_read(kv_phy_address paddr, unsigned, void *) {
  kv_cpu.panic("lapic_read(0x%016lx): no local APIC", (unsigned long)paddr);
}

void kv_cpu_c::lapic_write(kv_phy_address paddr, unsigned, void *) {
  kv_cpu.panic("lapic_write(0x%016lx): no local APIC", (unsigned long)paddr);
}
