/* The x87 arithmetic block (x87_arith_block.S) as a 32-bit guest: its log
   on port 0xE9, one word per line in hex, the lines the host program
   x87_arith_host prints for the same block, then "done". */
#include <stdint.h>

#include "guest.h"

uint32_t *x87_arith_block(uint32_t *log);

void kv_guest_shutdown(void) { kv_shutdown(); }

static uint32_t log_words[16384];

int main(void)
{
  uint32_t *end = x87_arith_block(log_words);
  for (uint32_t *p = log_words; p < end; p++) {
    kv_put_hex(*p, 8);
    kv_puts("\n");
  }
  kv_puts("done\n");
  return 0;
}
