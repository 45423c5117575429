/* Writes a pattern to sector 5 of the channel 0 master by PIO, reaches the
   point `checkpoint` (where the tests save and restore the machine), then
   reads the sector back and says whether it still holds the pattern. */
#include "guest.h"

void kv_guest_shutdown(void) { kv_shutdown(); }

static void wait_drq(void)
{
  while ((kv_inb(0x1F7) & 0x88) != 0x08) {
  }
}

static void task_file(unsigned char command)
{
  kv_outb(0x1F6, 0xE0);
  kv_outb(0x1F2, 1);
  kv_outb(0x1F3, 5);
  kv_outb(0x1F4, 0);
  kv_outb(0x1F5, 0);
  kv_outb(0x1F7, command);
}

__attribute__((noinline)) void checkpoint(void) { __asm__ volatile(""); }

int main(void)
{
  task_file(0x30);
  wait_drq();
  for (unsigned i = 0; i < 256; i++) kv_outw(0x1F0, (unsigned short)(0xA500 + i));
  while (kv_inb(0x1F7) & 0x80) {
  }
  checkpoint();
  task_file(0x20);
  wait_drq();
  unsigned bad = 0;
  for (unsigned i = 0; i < 256; i++)
    if (kv_inw(0x1F0) != (unsigned short)(0xA500 + i)) bad++;
  kv_puts(bad ? "volatile sector lost\n" : "volatile sector kept\n");
  return 0;
}
