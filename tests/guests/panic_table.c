/* One guest access for each panic a device or the local APIC raises on
   what a guest does, under panic action "report": after each the guest
   checks a checksum of its own image and of a data block, and prints
   "row N ok" or "row N bad" on port 0xE9; then "panic table done". The
   test matches each row with the panic it must have logged. */
#include "guest.h"

extern const unsigned char __image_start[];
/* The first of .data: the image's code and constants lie before it. */
static unsigned int data_marker = 1;
static unsigned int block[1024];

void kv_guest_shutdown(void) { kv_shutdown(); }

static unsigned int checksum(void)
{
  unsigned int sum = 0;
  for (const unsigned char *p = __image_start; p < (const unsigned char *)&data_marker; p++) sum = sum * 31 + *p;
  sum += data_marker;
  for (unsigned k = 0; k < 1024; k++) sum = sum * 31 + block[k];
  return sum;
}

#define MMIO32(a) (*(volatile unsigned int *)(a))
#define MMIO8(a) (*(volatile unsigned char *)(a))

static void pic_reinit(void)
{
  kv_outb(0x20, 0x11); kv_outb(0x21, 0x20); kv_outb(0x21, 0x04); kv_outb(0x21, 0x01);
  kv_outb(0xA0, 0x11); kv_outb(0xA1, 0x28); kv_outb(0xA1, 0x02); kv_outb(0xA1, 0x01);
  kv_outb(0x21, 0xFF); kv_outb(0xA1, 0xFF);
}

static void row(unsigned n)
{
  switch (n) {
  case 0: kv_outb(0x20, 0x13); kv_outb(0x21, 0x20); kv_outb(0x21, 0x01); pic_reinit(); break;
  case 1: kv_outb(0xA0, 0x19); kv_outb(0xA1, 0x28); kv_outb(0xA1, 0x02); kv_outb(0xA1, 0x01); pic_reinit(); break;
  case 2: (void)MMIO32(0xFEC00004); break;
  case 3: MMIO32(0xFEC00020) = 0x12345678; break;
  case 4: MMIO32(0xFEC00000) = 0x50; (void)MMIO32(0xFEC00010); MMIO32(0xFEC00000) = 0; break;
  case 5: MMIO8(0xFEC00010) = 0x5A; break;
  case 6: MMIO8(0xFEE00080) = 0x10; break;
  case 7: MMIO32(0xFEE00084) = 0x10; break;
  case 8: MMIO32(0xFEE00040) = 0x10; break;
  case 9: (void)MMIO32(0xFEE00082); break;
  case 10: kv_outw(0x1CE, 0x20); (void)kv_inw(0x1CF); break;
  case 11: kv_outb(0x377, 0x5A); break;
  case 12: kv_outb(0x400, 7); break;
  case 13: kv_outb(0x501, 9); break;
  }
}

#define ROWS 14

int main(void)
{
  for (unsigned k = 0; k < 1024; k++) block[k] = k * 2654435761u;
  const unsigned int want = checksum();
  for (unsigned n = 0; n < ROWS; n++) {
    row(n);
    kv_puts("row ");
    kv_put_dec(n);
    kv_puts(checksum() == want ? " ok\n" : " bad\n");
  }
  kv_puts("panic table done\n");
  return 0;
}
