/* Stores 8 words in a loop, prints OK on port 0xE9 and returns; traced from
   main (or from fill) to guest_end. */
#include "guest.h"

volatile unsigned words[8];

void kv_guest_shutdown(void) { kv_shutdown(); }

__attribute__((noinline)) void fill(void)
{
  for (unsigned i = 0; i < 8; ++i) words[i] = i + 1;
}

int main(void)
{
  fill();
  kv_puts("OK");
  return 0;
}
