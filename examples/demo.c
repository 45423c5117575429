/* The demo guest: a small loop that fills and sums a table, says what it got
   on the debug port 0xE9 and reaches demo_done, the end symbol of the demo
   trace. Built for the null-kernel loader (32-bit protected mode at
   0x100000) with the common entry of the test guests. */
#include "guest.h"

#define N 16

volatile unsigned table[N];

void kv_guest_shutdown(void) { kv_shutdown(); }

/* The end point: tracing stops at its first instruction. */
__attribute__((noinline)) void demo_done(unsigned sum)
{
  __asm__ volatile("" : : "r"(sum));
}

static void put_hex(unsigned v)
{
  for (int shift = 28; shift >= 0; shift -= 4) kv_outb(0xE9, "0123456789abcdef"[(v >> shift) & 15]);
}

int main(void)
{
  unsigned sum = 0;
  for (unsigned i = 0; i < N; ++i) table[i] = i * i;
  for (unsigned i = 0; i < N; ++i) sum += table[i];
  kv_puts("sum=");
  put_hex(sum);
  kv_puts("\n");
  demo_done(sum);
  return 0;
}
