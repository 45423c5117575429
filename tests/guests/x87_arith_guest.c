/* The x87 arithmetic block (x87_arith_block.S) and the transcendental
   block (x87_trans_block.S) as a 32-bit guest: each log on port 0xE9, one
   word per line in hex, "trans" between them, as the host program
   x87_arith_host prints them, then "done". */
#include <stdint.h>

#include "guest.h"

uint32_t *x87_arith_block(uint32_t *log);
uint32_t *x87_trans_block(uint32_t *log);

void kv_guest_shutdown(void) { kv_shutdown(); }

static uint32_t log_words[16384];

static void print_log(uint32_t *end)
{
  for (uint32_t *p = log_words; p < end; p++) {
    kv_put_hex(*p, 8);
    kv_puts("\n");
  }
}

int main(void)
{
  print_log(x87_arith_block(log_words));
  kv_puts("trans\n");
  print_log(x87_trans_block(log_words));
  kv_puts("done\n");
  return 0;
}
