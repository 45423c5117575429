/* The x87 blocks of x87_arith_block.S and x87_trans_block.S run natively as a 32-bit host
   program: each log printed one word per line in hex with "trans" between them, as the
   guest x87_arith_guest prints them. */
#include <stdint.h>
#include <stdio.h>

uint32_t *x87_arith_block(uint32_t *log);
uint32_t *x87_trans_block(uint32_t *log);

static uint32_t log_words[16384];

static void print_log(uint32_t *end)
{
  for (uint32_t *p = log_words; p < end; p++) printf("%08x\n", (unsigned)*p);
}

int main(void)
{
  print_log(x87_arith_block(log_words));
  printf("trans\n");
  print_log(x87_trans_block(log_words));
  return 0;
}
