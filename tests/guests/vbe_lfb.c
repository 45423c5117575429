/* Sets 1024 x 768 x 32 through the display extension with the linear frame
   buffer at 0xE0000000, draws a pattern there, switches the mode off and on
   again keeping the memory and without the frame buffer, reads the pattern
   back 64 KiB bank by bank through 0xA0000 and prints a checksum of what it
   read on port 0xE9. */
#include "guest.h"

void kv_guest_shutdown(void) { kv_shutdown(); }

static void vbe_set(unsigned short index, unsigned short value)
{
  kv_outw(0x1CE, index);
  kv_outw(0x1CF, value);
}

static unsigned short vbe_get(unsigned short index)
{
  kv_outw(0x1CE, index);
  return kv_inw(0x1CF);
}

static void put_hex(unsigned v)
{
  static const char digits[] = "0123456789abcdef";
  char text[11];
  text[0] = '0';
  text[1] = 'x';
  for (int i = 0; i < 8; i++) text[2 + i] = digits[(v >> (28 - 4 * i)) & 15];
  text[10] = 0;
  kv_puts(text);
}

#define PIXELS (1024u * 768u)

int main(void)
{
  if (vbe_get(0) < 0xD7E0) {
    kv_puts("no display extension\n");
    return 0;
  }
  vbe_set(4, 0);
  vbe_set(1, 1024);
  vbe_set(2, 768);
  vbe_set(3, 32);
  vbe_set(4, 0x41); /* enabled, linear frame buffer */
  volatile unsigned *lfb = (volatile unsigned *)0xE0000000;
  for (unsigned i = 0; i < PIXELS; i++) lfb[i] = i * 2654435761u;
  vbe_set(4, 0);
  vbe_set(4, 0x81); /* enabled again, memory kept, banked */
  unsigned sum = 0, i = 0;
  for (unsigned bank = 0; bank < PIXELS * 4 / 0x10000; bank++) {
    vbe_set(5, bank);
    volatile unsigned *window = (volatile unsigned *)0xA0000;
    for (unsigned j = 0; j < 0x10000 / 4; j++, i++) sum += window[j] ^ i;
  }
  kv_puts("checksum ");
  put_hex(sum);
  kv_puts("\n");
  return 0;
}
