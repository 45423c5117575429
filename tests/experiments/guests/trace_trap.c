/* Raises an invalid-opcode trap (UD2) while traced. */
#include "guest.h"

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  kv_puts("T");
  __asm__ volatile("ud2");
  return 0;
}
