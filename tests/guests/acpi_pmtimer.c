/* Reads the ACPI PM timer (programmed at 0xB000 the way firmware does) on
   both sides of a LOOP of LOOPS iterations and prints "pmtimer D" with the
   difference of the two 24-bit counts. Between the two reads run exactly
   LOOPS + 3 instructions: the first IN, two MOVs and the LOOPs. */
#include "guest.h"

#define LOOPS 1000000

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  kv_pci_write32(0x0B, 0x40, 0xB001);
  kv_pci_write8(0x0B, 0x80, 0x01);
  unsigned int t0, t1;
  __asm__ volatile(
      "movw $0xB008, %%dx\n\t"
      "inl %%dx, %%eax\n\t"
      "movl %%eax, %%ebx\n\t"
      "movl %2, %%ecx\n\t"
      "1: loop 1b\n\t"
      "inl %%dx, %%eax\n\t"
      : "=a"(t1), "=b"(t0)
      : "i"(LOOPS)
      : "ecx", "edx");
  kv_puts("pmtimer ");
  kv_put_dec((t1 - t0) & 0xFFFFFF);
  kv_puts("\n");
  return 0;
}
