/* Events for the framework's hook test, in a fixed order: a store, output
   to the debug port, output to the guest-system port through DX, and an
   undefined opcode at probe_trap. */
#include "guest.h"

volatile unsigned int probe_cell;

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  probe_cell = 0x600DF00D;
  __asm__ volatile("outb %0, $0xE9" : : "a"((unsigned char)'K') : "memory");
  __asm__ volatile("outb %0, %1" : : "a"((unsigned char)'P'), "d"((unsigned short)0x378) : "memory");
  __asm__ volatile(".globl probe_trap\nprobe_trap: ud2" : : : "memory");
  return 0;
}
