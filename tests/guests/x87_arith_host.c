/* The x87 arithmetic block of x87_arith_block.S run natively as a 32-bit host program: its
   log printed one word per line in hex, as the guest x87_arith_guest prints it. */
#include <stdint.h>
#include <stdio.h>

uint32_t *x87_arith_block(uint32_t *log);

int main(void)
{
  static uint32_t log[16384];
  uint32_t *end = x87_arith_block(log);
  for (uint32_t *p = log; p < end; p++) printf("%08x\n", (unsigned)*p);
  return 0;
}
