/* Programs the 80 x 25 colour text mode through the VGA ports, writes two
   lines at 0xB8000, runs for about two emulated seconds (at 4 million
   instructions a second) and shuts down. */
#include "guest.h"

void kv_guest_shutdown(void) { kv_shutdown(); }

static const unsigned char seq[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
static const unsigned char crtc[25] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                       0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                       0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
static const unsigned char gfx[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
static const unsigned char attr[21] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14,
                                       0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
                                       0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

static void put_line(unsigned row, const char *s)
{
  volatile unsigned short *cell = (volatile unsigned short *)0xB8000 + row * 80;
  while (*s) *cell++ = (unsigned short)(0x0700 | (unsigned char)*s++);
}

int main(void)
{
  unsigned i;
  kv_outb(0x3C2, 0x67);
  for (i = 0; i < 5; i++) {
    kv_outb(0x3C4, (unsigned char)i);
    kv_outb(0x3C5, seq[i]);
  }
  kv_outb(0x3D4, 0x11);
  kv_outb(0x3D5, 0x0E);
  for (i = 0; i < 25; i++) {
    kv_outb(0x3D4, (unsigned char)i);
    kv_outb(0x3D5, crtc[i]);
  }
  for (i = 0; i < 9; i++) {
    kv_outb(0x3CE, (unsigned char)i);
    kv_outb(0x3CF, gfx[i]);
  }
  kv_inb(0x3DA);
  for (i = 0; i < 21; i++) {
    kv_outb(0x3C0, (unsigned char)i);
    kv_outb(0x3C0, attr[i]);
  }
  kv_outb(0x3C0, 0x20);
  for (i = 0; i < 80 * 25; i++) ((volatile unsigned short *)0xB8000)[i] = 0x0720;
  put_line(0, "kavro VGA text mode");
  put_line(1, "  second line");
  kv_puts("drawn\n");
  __asm__ volatile("movl $4000000, %%ecx\n1: decl %%ecx\n jnz 1b" : : : "ecx");
  kv_puts("done\n");
  return 0;
}
