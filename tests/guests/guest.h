/* Helpers shared by the freestanding guest programs. */
#ifndef KV_GUEST_H
#define KV_GUEST_H

static inline void kv_outb(unsigned short port, unsigned char v)
{
  __asm__ volatile("outb %0, %1" : : "a"(v), "Nd"(port));
}

/* Port 0xE9: the debug console. */
static inline void kv_puts(const char *s)
{
  while (*s) kv_outb(0xE9, (unsigned char)*s++);
}

/* Port 0x8900: writing "Shutdown" ends the run. */
static inline void kv_shutdown(void)
{
  const char *s = "Shutdown";
  while (*s) kv_outb(0x8900, (unsigned char)*s++);
  for (;;) __asm__ volatile("cli; hlt");
}

#endif
