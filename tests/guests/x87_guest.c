/* The x87 unit as a 32-bit guest sees it. Prints on port 0xE9:
   - "reset cw" with the control word the hardware reset left (0040);
   - the log of the x87 block (x87_block.S), one word per line in hex, the
     lines the host program x87_host prints for the same block;
   - "nm 7" when FLD1 with CR0.TS set raises #NM (the handler clears TS and
     the FLD1 runs again), then "nm retried" with its TOP;
   - "mf 16" and the status word when FWAIT with CR0.NE set raises #MF for a
     flagged invalid operation that FLDCW unmasked (the handler runs FNCLEX),
     then
     "mf done";
   - with CR0.NE clear, "irq13" and the status word from the handler of
     interrupt line 13 (vector 0x2D), which writes port 0xF0 and runs
     FNCLEX, then "irq13 done" and "done". */
#include <stdint.h>

#include "guest.h"

uint32_t *x87_block(uint32_t *log);

static void put_word(uint32_t v)
{
  kv_put_hex(v, 8);
  kv_puts("\n");
}

static uint16_t status_word(void)
{
  uint16_t sw;
  __asm__ volatile("fnstsw %0" : "=a"(sw));
  return sw;
}

static volatile unsigned irq13_count;

void nm_c(void)
{
  kv_puts("nm 7\n");
  __asm__ volatile("clts");
}

void mf_c(void)
{
  kv_puts("mf 16 ");
  kv_put_hex(status_word(), 4);
  kv_puts("\n");
  __asm__ volatile("fnclex");
}

void irq13_c(void)
{
  kv_puts("irq13 ");
  kv_put_hex(status_word(), 4);
  kv_puts("\n");
  kv_outb(0xF0, 0);  /* lowers the line */
  __asm__ volatile("fnclex");
  irq13_count++;
  kv_outb(0xA0, 0x20);
  kv_outb(0x20, 0x20);
}

KV_GUEST_DEFAULT_STUBS

extern void nm_stub(void), mf_stub(void), irq13_stub(void);
__asm__(".text\n"
        "nm_stub: pushal\n call nm_c\n popal\n iret\n"
        "mf_stub: pushal\n call mf_c\n popal\n iret\n"
        "irq13_stub: pushal\n call irq13_c\n popal\n iret\n");

static uint32_t read_cr0(void)
{
  uint32_t v;
  __asm__ volatile("movl %%cr0, %0" : "=r"(v));
  return v;
}

static void write_cr0(uint32_t v) { __asm__ volatile("movl %0, %%cr0" : : "r"(v)); }

/* A masked invalid operation (a signalling NaN loaded), then FLDCW that
   unmasks it: the error is pending until the next waiting instruction. */
static void pending_error(void)
{
  static const uint32_t snan = 0x7FA00000;
  static const uint16_t cw = 0x037E;
  __asm__ volatile("fninit\n flds %0\n fldcw %1" : : "m"(snan), "m"(cw));
}

void kv_guest_shutdown(void) { kv_shutdown(); }

static uint32_t log_words[2048];

int main(void)
{
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  kv_puts("reset cw ");
  kv_put_hex(cw, 4);
  kv_puts("\n");

  uint32_t *end = x87_block(log_words);
  for (uint32_t *p = log_words; p < end; p++) put_word(*p);

  kv_load_default_idt();
  kv_set_gate(7, nm_stub);
  kv_set_gate(16, mf_stub);
  kv_set_gate(0x2D, irq13_stub);

  write_cr0(read_cr0() | 8);  /* TS */
  __asm__ volatile("fninit\n fld1");
  kv_puts("nm retried ");
  kv_put_hex(status_word(), 4);
  kv_puts("\n");

  write_cr0(read_cr0() | 0x20);  /* NE */
  pending_error();
  __asm__ volatile("fwait");
  kv_puts("mf done ");
  kv_put_hex(status_word(), 4);
  kv_puts("\n");

  /* Master at 0x20 with the slave on line 2, slave at 0x28; lines 2 and 13
     unmasked. */
  kv_pic_init(0xFB, 0xDF);
  write_cr0(read_cr0() & ~0x20u);
  pending_error();
  __asm__ volatile("sti\n fwait\n nop\n nop\n cli");
  kv_puts("irq13 done ");
  kv_put_dec(irq13_count);
  kv_puts("\n");
  kv_puts("done\n");
  return 0;
}
