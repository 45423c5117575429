/* The APM SMI end to end. A handler at the default SMBASE + 0x8000
   (0x38000) writes the marker 0x5A to port 0xB3 and returns with RSM. With
   bit 25 of dword 0x58 of the ACPI function clear, writes to 0xB2 only set
   and clear SCI_EN: "no smi M S1 S0" (marker, SCI_EN after 0xF1 and after
   0xF0). With the bit set, the marker is there right after the OUT: "smi M". */
#include "guest.h"

static const unsigned char handler[] = {
    0xB0, 0x5A,       /* mov al, 0x5A */
    0xE6, 0xB3,       /* out 0xB3, al */
    0x0F, 0xAA,       /* rsm */
};

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  volatile unsigned char *smm = (volatile unsigned char *)0x38000;
  for (unsigned i = 0; i < sizeof(handler); i++) smm[i] = handler[i];
  kv_pci_write32(0x0B, 0x40, 0xB001);
  kv_pci_write8(0x0B, 0x80, 0x01);

  kv_outb(0xB3, 0);
  kv_outb(0xB2, 0xF1);
  unsigned char marker = kv_inb(0xB3);
  unsigned sci_on = kv_inw(0xB004) & 1;
  kv_outb(0xB2, 0xF0);
  unsigned sci_off = kv_inw(0xB004) & 1;
  kv_puts("no smi ");
  kv_put_hex(marker, 2);
  kv_puts(" ");
  kv_put_hex(sci_on, 1);
  kv_puts(" ");
  kv_put_hex(sci_off, 1);
  kv_puts("\n");

  kv_pci_write32(0x0B, 0x58, 1u << 25);
  __asm__ volatile(
      "movb $0x00, %%al\n\t"
      "outb %%al, $0xB3\n\t"
      "movb $0x01, %%al\n\t"
      "outb %%al, $0xB2\n\t"
      "inb $0xB3, %%al\n\t"
      : "=a"(marker)
      :
      : "memory");
  kv_puts("smi ");
  kv_put_hex(marker, 2);
  kv_puts("\n");
  return 0;
}
