/* Scans PCI bus 0 through configuration mechanism #1 the way firmware does:
   checks that 0xCF8 reads back what was written, reads each device's vendor
   word, the header-type byte through port 0xCFE and, for a multi-function
   device, functions 1-7 too. Prints one line "BB:DD.F vvvv:dddd class cccc"
   per function found, then "scan done N" with the count, on port 0xE9. */
#include "guest.h"

static void select_reg(unsigned dev, unsigned fn, unsigned reg)
{
  kv_pci_select((dev << 3) | fn, reg);
}

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  kv_outl(0xCF8, 0x80000000u);
  if (kv_inl(0xCF8) != 0x80000000u) {
    kv_puts("no mechanism 1\n");
    return 0;
  }
  unsigned found = 0;
  for (unsigned dev = 0; dev < 32; dev++) {
    for (unsigned fn = 0; fn < 8; fn++) {
      select_reg(dev, fn, 0x00);
      unsigned short vendor = kv_inw(0xCFC);
      if (vendor == 0xFFFF) {
        if (fn == 0) break;
        continue;
      }
      unsigned short device = kv_inw(0xCFE);
      select_reg(dev, fn, 0x08);
      unsigned short cls = kv_inw(0xCFE);
      select_reg(dev, fn, 0x0C);
      unsigned char header = kv_inb(0xCFE);
      kv_puts("00:");
      kv_put_hex(dev, 2);
      kv_puts(".");
      kv_put_hex(fn, 1);
      kv_puts(" ");
      kv_put_hex(vendor, 4);
      kv_puts(":");
      kv_put_hex(device, 4);
      kv_puts(" class ");
      kv_put_hex(cls, 4);
      kv_puts("\n");
      found++;
      if (fn == 0 && !(header & 0x80)) break;
    }
  }
  kv_puts("scan done ");
  kv_put_hex(found, 2);
  kv_puts("\n");
  return 0;
}
