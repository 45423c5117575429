/* Scans PCI bus 0 through configuration mechanism #1 the way firmware does:
   checks that 0xCF8 reads back what was written, reads each device's vendor
   word, the header-type byte through port 0xCFE and, for a multi-function
   device, functions 1-7 too. Prints one line "BB:DD.F vvvv:dddd class cccc"
   per function found, then "scan done N" with the count, on port 0xE9. */
#include "guest.h"

static inline void outl(unsigned short port, unsigned int v)
{
  __asm__ volatile("outl %0, %1" : : "a"(v), "Nd"(port));
}
static inline unsigned int inl(unsigned short port)
{
  unsigned int v;
  __asm__ volatile("inl %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
static inline unsigned short inw(unsigned short port)
{
  unsigned short v;
  __asm__ volatile("inw %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
static inline unsigned char inb(unsigned short port)
{
  unsigned char v;
  __asm__ volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

static void put_hex(unsigned int v, int digits)
{
  char buf[9];
  for (int i = digits - 1; i >= 0; i--) {
    buf[i] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  }
  buf[digits] = 0;
  kv_puts(buf);
}

static void select_reg(unsigned dev, unsigned fn, unsigned reg)
{
  outl(0xCF8, 0x80000000u | (dev << 11) | (fn << 8) | (reg & 0xFC));
}

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  outl(0xCF8, 0x80000000u);
  if (inl(0xCF8) != 0x80000000u) {
    kv_puts("no mechanism 1\n");
    return 0;
  }
  unsigned found = 0;
  for (unsigned dev = 0; dev < 32; dev++) {
    for (unsigned fn = 0; fn < 8; fn++) {
      select_reg(dev, fn, 0x00);
      unsigned short vendor = inw(0xCFC);
      if (vendor == 0xFFFF) {
        if (fn == 0) break;
        continue;
      }
      unsigned short device = inw(0xCFE);
      select_reg(dev, fn, 0x08);
      unsigned short cls = inw(0xCFE);
      select_reg(dev, fn, 0x0C);
      unsigned char header = inb(0xCFE);
      kv_puts("00:");
      put_hex(dev, 2);
      kv_puts(".");
      put_hex(fn, 1);
      kv_puts(" ");
      put_hex(vendor, 4);
      kv_puts(":");
      put_hex(device, 4);
      kv_puts(" class ");
      put_hex(cls, 4);
      kv_puts("\n");
      found++;
      if (fn == 0 && !(header & 0x80)) break;
    }
  }
  kv_puts("scan done ");
  put_hex(found, 2);
  kv_puts("\n");
  return 0;
}
