/* Prints one text on both printer ports. LPT1 (0x378) the way a firmware
   printer routine does: wait until not busy, put the byte, pulse the strobe,
   wait for the acknowledge. LPT2 (0x278) in interrupt mode: each byte is
   strobed and the IRQ 5 handler (vector 0x25) reads the status, counts the
   interrupt and sends the EOI before the next byte goes. Reports
   "lpt1 N", "lpt2 N" and "irqs N" on port 0xE9, "timeout" when a wait ran
   out; any other vector than 0x25 and the spurious 0x27 prints "unexpected"
   and ends the run. */
#include "guest.h"

static const char text[] = "Dear printer,\nthis is line two.\r\n\tand a third, with 0x7F \x7f\n";

static volatile unsigned irqs;

void irq5_c(void)
{
  kv_inb(0x279);
  irqs++;
  kv_outb(0x20, 0x20);
}

KV_GUEST_DEFAULT_STUBS

extern void irq5_stub(void);
__asm__(".text\n"
        "irq5_stub: pushal\n call irq5_c\n popal\n iret\n");

static int timeout;

/* Waits until (status & mask) == want; bounded. */
static void wait_status(unsigned short base, unsigned char mask, unsigned char want)
{
  for (unsigned i = 0; i < 100000; i++)
    if ((kv_inb(base + 1) & mask) == want) return;
  timeout = 1;
}

static unsigned print_polled(void)
{
  unsigned n = 0;
  for (const char *p = text; *p; p++, n++) {
    wait_status(0x378, 0x80, 0x80);
    kv_outb(0x378, (unsigned char)*p);
    kv_outb(0x37A, 0x0D);
    kv_outb(0x37A, 0x0C);
    wait_status(0x378, 0x40, 0x00);
  }
  return n;
}

static unsigned print_irq(void)
{
  unsigned n = 0;
  kv_outb(0x27A, 0x1C);
  __asm__ volatile("sti");
  for (const char *p = text; *p; p++, n++) {
    unsigned before = irqs;
    kv_outb(0x278, (unsigned char)*p);
    kv_outb(0x27A, 0x1D);
    kv_outb(0x27A, 0x1C);
    unsigned i = 0;
    while (irqs == before && i++ < 1000000) __asm__ volatile("pause");
    if (irqs == before) timeout = 1;
  }
  __asm__ volatile("cli");
  kv_outb(0x27A, 0x0C);
  return n;
}

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  kv_load_default_idt();
  kv_set_gate(0x25, irq5_stub);

  /* Master at 0x20, slave at 0x28; only line 5 unmasked. */
  kv_pic_init(0xDF, 0xFF);

  kv_puts("lpt1 ");
  kv_put_dec(print_polled());
  kv_puts("\nlpt2 ");
  kv_put_dec(print_irq());
  kv_puts("\nirqs ");
  kv_put_dec(irqs);
  kv_puts("\n");
  if (timeout) kv_puts("timeout\n");
  return 0;
}
