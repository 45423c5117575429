/* Writes a pattern to sector 1000 of the channel 0 master by PIO (on a
   virtual FAT disk of 20/16/63 that is in the data area, past the reserved
   sectors that take no writes), reaches the point `checkpoint` (where the
   tests save and restore the machine), then reads the sector back and says
   whether it still holds the pattern. */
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
  kv_outb(0x1F3, 1000 & 0xFF);
  kv_outb(0x1F4, 1000 >> 8);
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
  kv_puts(bad ? "written sector lost\n" : "written sector kept\n");
  return 0;
}
