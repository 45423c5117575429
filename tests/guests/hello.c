/* The smallest guest: prints OK on the debug port and shuts down. */
#include "guest.h"

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  kv_puts("OK");
  return 0;
}
