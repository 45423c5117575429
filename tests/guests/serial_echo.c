/* Drives COM1 as a serial driver does: divisor 1 (115200 baud), 8N1, FIFOs
   with a receive trigger of 4 bytes, DTR, RTS and OUT2, interrupts through
   the interrupt controller's line 4 (vector 0x24). Sends one line by
   polling the line status, a second one from its THR-empty interrupt, then
   writes 'E' to COM2 (a tracer's end byte) and echoes every byte it
   receives, uppercased, until it has echoed a '.'. Reports "tx irqs N" and
   "rx N" on port 0xE9; "timeout" when a wait ran out; any vector but 0x24
   and the spurious ones prints "unexpected" and ends the run. */
#include "guest.h"

#define COM1 0x3F8

static const char polled[] = "kavro serial: polled\r\n";
static const char by_irq[] = "kavro serial: by interrupt\r\n";

static volatile const char *tx_next;
static volatile unsigned tx_irqs, rx_count;
static volatile unsigned char rx_ring[64];
static volatile unsigned rx_head, rx_tail;
static int timeout;

void irq4_c(void)
{
  for (unsigned guard = 0; guard < 64; guard++) {
    unsigned char iir = kv_inb(COM1 + 2);
    if (iir & 1) break;
    switch (iir & 0x0E) {
      case 0x02: /* transmit holding register empty */
        tx_irqs++;
        if (tx_next && *tx_next) {
          kv_outb(COM1, (unsigned char)*tx_next++);
        } else {
          tx_next = 0;
          kv_outb(COM1 + 1, 0x01);
        }
        break;
      case 0x04: /* received data */
      case 0x0C: /* FIFO time-out */
        while (kv_inb(COM1 + 5) & 0x01) {
          rx_ring[rx_head++ & 63] = kv_inb(COM1);
          rx_count++;
        }
        break;
      case 0x06:
        kv_inb(COM1 + 5);
        break;
      default:
        kv_inb(COM1 + 6);
        break;
    }
  }
  kv_outb(0x20, 0x20);
}

KV_GUEST_DEFAULT_STUBS

extern void irq4_stub(void);
__asm__(".text\n"
        "irq4_stub: pushal\n call irq4_c\n popal\n iret\n");

/* Waits until (LSR & mask) == mask; bounded. */
static void wait_lsr(unsigned char mask)
{
  for (unsigned i = 0; i < 10000000; i++)
    if ((kv_inb(COM1 + 5) & mask) == mask) return;
  timeout = 1;
}

static void put_polled(unsigned char c)
{
  wait_lsr(0x20);
  kv_outb(COM1, c);
}

/* The tracer's start point: the UART is programmed, nothing sent yet. */
__attribute__((noinline)) void uart_ready(void) { __asm__ volatile(""); }

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  kv_load_default_idt();
  kv_set_gate(0x24, irq4_stub);

  /* Master at 0x20, slave at 0x28; only line 4 unmasked. */
  kv_pic_init(0xEF, 0xFF);

  kv_outb(COM1 + 1, 0x00);
  kv_outb(COM1 + 3, 0x80);
  kv_outb(COM1 + 0, 0x01);
  kv_outb(COM1 + 1, 0x00);
  kv_outb(COM1 + 3, 0x03);
  kv_outb(COM1 + 2, 0x47);
  kv_outb(COM1 + 4, 0x0B);
  kv_inb(COM1 + 5);
  kv_inb(COM1 + 6);
  kv_inb(COM1);
  kv_outb(COM1 + 1, 0x01);
  uart_ready();

  for (const char *p = polled; *p; p++) put_polled((unsigned char)*p);

  /* Enabling the interrupt with the holding register empty raises it at
     once; each interrupt sends the next byte and the last one switches it
     off. cli/sti around the test: "sti; hlt" cannot miss an interrupt. */
  tx_next = by_irq;
  kv_outb(COM1 + 1, 0x03);
  for (unsigned i = 0; i < 10000000; i++) {
    __asm__ volatile("cli");
    if (!tx_next) break;
    __asm__ volatile("sti; hlt");
  }
  __asm__ volatile("sti");
  if (tx_next) timeout = 1;
  wait_lsr(0x60);
  kv_outb(0x2F8, 'E');

  kv_puts("tx irqs ");
  kv_put_dec(tx_irqs);
  kv_puts("\n");

  /* The echo: waits as long as it takes, the test bounds the run. */
  for (;;) {
    for (;;) {
      __asm__ volatile("cli");
      if (rx_tail != rx_head) break;
      __asm__ volatile("sti; hlt");
    }
    __asm__ volatile("sti");
    unsigned char c = rx_ring[rx_tail++ & 63];
    if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
    put_polled(c);
    if (c == '.') break;
  }
  wait_lsr(0x60);
  kv_puts("rx ");
  kv_put_dec(rx_count);
  kv_puts("\n");
  if (timeout) kv_puts("timeout\n");
  return 0;
}
