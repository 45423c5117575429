/* The demo guest: a small loop that fills and sums a table, says what it got
   on the debug port 0xE9 and reaches demo_done, the end symbol of the demo
   trace. Built with start.S and guest.ld, as a guest of your own would be. */

#define N 16

static void outb(unsigned short port, unsigned char v)
{
  __asm__ volatile("outb %0, %1" : : "a"(v), "Nd"(port));
}

static void put_text(const char *s)
{
  while (*s) outb(0xE9, (unsigned char)*s++);
}

static void put_hex(unsigned v)
{
  for (int shift = 28; shift >= 0; shift -= 4) outb(0xE9, "0123456789abcdef"[(v >> shift) & 15]);
}

volatile unsigned table[N];

/* The end point: tracing stops at its first instruction. */
__attribute__((noinline)) void demo_done(unsigned sum)
{
  __asm__ volatile("" : : "r"(sum));
}

int main(void)
{
  unsigned sum = 0;
  for (unsigned i = 0; i < N; ++i) table[i] = i * i;
  for (unsigned i = 0; i < N; ++i) sum += table[i];
  put_text("sum=");
  put_hex(sum);
  put_text("\n");
  demo_done(sum);
  return 0;
}
