/* A hostile guest: from a seeded generator, reads and writes random values
   of random sizes at random ports over the whole port space and into the
   memory-mapped device windows, for a set number of operations. Prints
   "hostile seed S ops N" first, "progress K" every 65536 operations on port
   0xE9, then "hostile done" and asks for a shutdown. The test patches the
   seed and the count into the copy of the image it runs.
   Left out of the random set, each for its own test: the shutdown port, the
   reset and A20 controls (0x92, 0xCF9, the 8042's command port), the SMI
   command port and the local APIC's interrupt command (an INIT to itself);
   all of these end or move the guest by design. */
#include "hostile.h"

volatile unsigned int hostile_nmi_count;
void hostile_nmi(void);
void hostile_other(void);

void hostile_unexpected(void)
{
  kv_puts("hostile unexpected vector\n");
  kv_shutdown();
}

static int port_excluded(unsigned port)
{
  return port == 0x8900 || port == 0x92 || port == 0xCF9 || port == 0x64 || port == 0xB2 ||
         port == 0xE9;
}

static void port_op(unsigned r)
{
  unsigned port = next() & 0xFFFF;
  unsigned v = next();
  if (port_excluded(port)) return;
  switch (r % 6) {
  case 0: kv_outb(port, (unsigned char)v); break;
  case 1: kv_outw(port, (unsigned short)v); break;
  case 2: kv_outl(port, v); break;
  case 3: (void)kv_inb(port); break;
  case 4: (void)kv_inw(port); break;
  default: (void)kv_inl(port); break;
  }
}

struct window {
  unsigned int base, size;
};
static const struct window windows[] = {
    {0xA0000, 0x20000},     /* the display window */
    {0xFEE00000, 0x1000},   /* the local APIC */
    {0xFEC00000, 0x1000},   /* the I/O APIC */
    {0xE0000000, 0x1000000}, /* the VBE linear frame buffer */
};

static void mem_op(unsigned r)
{
  const struct window *w = &windows[(r >> 8) % (sizeof(windows) / sizeof(windows[0]))];
  unsigned off = next() % w->size;
  unsigned v = next();
  if (w->base == 0xFEE00000 && (off & ~0xFu) == 0x300) return; /* the interrupt command */
  unsigned size = 1u << ((r >> 4) % 3);
  off &= ~(size - 1);
  volatile void *p = (volatile void *)(w->base + off);
  if (r & 8) {
    if (size == 1) *(volatile unsigned char *)p = (unsigned char)v;
    else if (size == 2) *(volatile unsigned short *)p = (unsigned short)v;
    else *(volatile unsigned int *)p = v;
  } else {
    if (size == 1) (void)*(volatile unsigned char *)p;
    else if (size == 2) (void)*(volatile unsigned short *)p;
    else (void)*(volatile unsigned int *)p;
  }
}

int main(void)
{
  kv_load_idt(hostile_other);
  kv_set_gate(2, hostile_nmi);
  hostile_seed();
  const unsigned int ops = hostile_params.ops;
  kv_puts("hostile seed ");
  kv_put_dec(hostile_params.seed);
  kv_puts(" ops ");
  kv_put_dec(ops);
  kv_puts("\n");
  for (unsigned int n = 1; n <= ops; n++) {
    unsigned r = next();
    if (r & 1) port_op(r >> 1);
    else mem_op(r >> 1);
    if ((n & 0xFFFF) == 0) {
      kv_puts("progress ");
      kv_put_dec(n >> 16);
      kv_puts("\n");
    }
  }
  kv_puts("hostile done\n");
  return 0;
}
