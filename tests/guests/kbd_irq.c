/* Drives the 8042 keyboard controller as firmware and a driver do: the
   self and interface tests by polling the status port with interrupts off,
   then the command byte with both interrupts on, and the keyboard's and
   the mouse's answers taken by IRQ 1 and IRQ 12 handlers (vectors 0x21 and
   0x2C), each checking status bit 5 against its line. Prints one line per
   step on port 0xE9: "selftest 55", "iftest 00", "kbd ..." and "mouse ..."
   with the bytes each handler read, "aux bad" when a byte came with the
   wrong bit 5, "timeout" when an answer never came. Any vector other than
   the two lines and the spurious 0x27/0x2F prints "unexpected" and ends the
   run. */
#include "guest.h"

static inline unsigned char inb(unsigned short port)
{
  unsigned char v;
  __asm__ volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

static volatile unsigned char kbd_bytes[32], mouse_bytes[32];
static volatile unsigned kbd_count, mouse_count, aux_bad;

void irq1_c(void)
{
  unsigned char st = inb(0x64);
  unsigned char b = inb(0x60);
  if (st & 0x20) aux_bad++;
  kbd_bytes[kbd_count++ & 31] = b;
  kv_outb(0x20, 0x20);
}

void irq12_c(void)
{
  unsigned char st = inb(0x64);
  unsigned char b = inb(0x60);
  if (!(st & 0x20)) aux_bad++;
  mouse_bytes[mouse_count++ & 31] = b;
  kv_outb(0xA0, 0x20);
  kv_outb(0x20, 0x20);
}

KV_GUEST_DEFAULT_STUBS

extern void irq1_stub(void), irq12_stub(void);
__asm__(".text\n"
        "irq1_stub: pushal\n call irq1_c\n popal\n iret\n"
        "irq12_stub: pushal\n call irq12_c\n popal\n iret\n");

static void put_hex2(unsigned char v)
{
  char buf[4] = {' ', "0123456789ABCDEF"[v >> 4], "0123456789ABCDEF"[v & 15], 0};
  kv_puts(buf);
}

/* Polls for a byte with a bounded loop; -1 when none came. */
static int poll_byte(void)
{
  for (unsigned i = 0; i < 1000000; i++)
    if (inb(0x64) & 0x01) return inb(0x60);
  return -1;
}

/* Waits, interrupts on, until *count reaches want. */
static int wait_count(volatile unsigned *count, unsigned want)
{
  for (unsigned i = 0; i < 20000000 && *count < want; i++) __asm__ volatile("pause");
  return *count >= want;
}

static void to_kbd(unsigned char b) { kv_outb(0x60, b); }
static void to_mouse(unsigned char b)
{
  kv_outb(0x64, 0xD4);
  kv_outb(0x60, b);
}

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  kv_load_default_idt();
  kv_set_gate(0x21, irq1_stub);
  kv_set_gate(0x2C, irq12_stub);

  /* Master at 0x20 with the slave on line 2, slave at 0x28; lines 1, 2 and
     the slave's 4 (IRQ 12) unmasked. */
  kv_pic_init(0xF9, 0xEF);

  while (inb(0x64) & 0x01) inb(0x60);
  kv_outb(0x64, 0xAA);
  int b = poll_byte();
  kv_puts("selftest");
  put_hex2((unsigned char)b);
  kv_puts("\n");
  kv_outb(0x64, 0xAB);
  b = poll_byte();
  kv_puts("iftest");
  put_hex2((unsigned char)b);
  kv_puts("\n");

  /* Both interrupts, system flag, translation, both interfaces on. */
  kv_outb(0x64, 0x60);
  kv_outb(0x60, 0x47);
  __asm__ volatile("sti");

  int ok = 1;
  to_kbd(0xFF);
  ok &= wait_count(&kbd_count, 2);
  to_kbd(0xF0);
  to_kbd(0x00);
  ok &= wait_count(&kbd_count, 5);
  to_kbd(0xEE);
  ok &= wait_count(&kbd_count, 6);

  to_mouse(0xFF);
  ok &= wait_count(&mouse_count, 3);
  static const unsigned char rates[] = {200, 100, 80};
  unsigned want = 3;
  for (unsigned i = 0; i < 3; i++) {
    to_mouse(0xF3);
    ok &= wait_count(&mouse_count, ++want);
    to_mouse(rates[i]);
    ok &= wait_count(&mouse_count, ++want);
  }
  to_mouse(0xF2);
  ok &= wait_count(&mouse_count, 11);
  __asm__ volatile("cli");

  kv_puts("kbd");
  for (unsigned i = 0; i < kbd_count && i < 32; i++) put_hex2(kbd_bytes[i]);
  kv_puts("\nmouse");
  for (unsigned i = 0; i < mouse_count && i < 32; i++) put_hex2(mouse_bytes[i]);
  kv_puts("\n");
  if (aux_bad) kv_puts("aux bad\n");
  if (!ok) kv_puts("timeout\n");
  return 0;
}
