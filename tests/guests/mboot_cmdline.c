/* Prints the command line its multiboot loader passed on port 0xE9, then
   asks for a shutdown. */
#include "guest.h"

void mboot_main(unsigned magic, const unsigned *info)
{
  if (magic != 0x2BADB002) {
    kv_puts("mboot: not started by a multiboot loader\n");
  } else if (info[0] & 4) {
    kv_puts("mboot cmdline: ");
    kv_puts((const char *)info[4]);
    kv_puts("\n");
  } else {
    kv_puts("mboot: no command line\n");
  }
  kv_shutdown();
}
