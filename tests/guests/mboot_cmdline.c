/* Prints the command line its multiboot loader passed on port 0xE9, then
   the loader's memory map, one "mboot mmap: base length type" line per
   entry (hexadecimal), then asks for a shutdown. */
#include "guest.h"

static void put_hex64(unsigned lo, unsigned hi)
{
  kv_put_hex(hi, 8);
  kv_put_hex(lo, 8);
}

void mboot_main(unsigned magic, const unsigned *info)
{
  if (magic != 0x2BADB002) {
    kv_puts("mboot: not started by a multiboot loader\n");
    kv_shutdown();
  }
  if (info[0] & 4) {
    kv_puts("mboot cmdline: ");
    kv_puts((const char *)info[4]);
    kv_puts("\n");
  } else {
    kv_puts("mboot: no command line\n");
  }
  if (info[0] & 0x40) {
    /* Entries of size, base, length, type; size leaves itself out. */
    const unsigned char *at = (const unsigned char *)info[12];
    const unsigned char *end = at + info[11];
    while (at < end) {
      const unsigned *e = (const unsigned *)at;
      kv_puts("mboot mmap: ");
      put_hex64(e[1], e[2]);
      kv_puts(" ");
      put_hex64(e[3], e[4]);
      kv_puts(" ");
      kv_put_dec(e[5]);
      kv_puts("\n");
      at += e[0] + 4;
    }
  }
  kv_shutdown();
}
