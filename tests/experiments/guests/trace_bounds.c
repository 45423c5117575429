/* Writes one word above its own image while traced. */
#include "guest.h"

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  *(volatile unsigned *)0x300000 = 0x1234;
  return 0;
}
