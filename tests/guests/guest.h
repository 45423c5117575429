/* Helpers shared by the freestanding guest programs. */
#ifndef KV_GUEST_H
#define KV_GUEST_H

static inline void kv_outb(unsigned short port, unsigned char v)
{
  __asm__ volatile("outb %0, %1" : : "a"(v), "Nd"(port));
}

static inline void kv_outw(unsigned short port, unsigned short v)
{
  __asm__ volatile("outw %0, %1" : : "a"(v), "Nd"(port));
}

static inline void kv_outl(unsigned short port, unsigned int v)
{
  __asm__ volatile("outl %0, %1" : : "a"(v), "Nd"(port));
}

static inline unsigned char kv_inb(unsigned short port)
{
  unsigned char v;
  __asm__ volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

static inline unsigned short kv_inw(unsigned short port)
{
  unsigned short v;
  __asm__ volatile("inw %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

static inline unsigned int kv_inl(unsigned short port)
{
  unsigned int v;
  __asm__ volatile("inl %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

/* PCI configuration mechanism #1, bus 0. */
static inline void kv_pci_select(unsigned devfn, unsigned reg)
{
  kv_outl(0xCF8, 0x80000000u | (devfn << 8) | (reg & 0xFC));
}

static inline void kv_pci_write8(unsigned devfn, unsigned reg, unsigned char v)
{
  kv_pci_select(devfn, reg);
  kv_outb((unsigned short)(0xCFC + (reg & 3)), v);
}

static inline void kv_pci_write32(unsigned devfn, unsigned reg, unsigned int v)
{
  kv_pci_select(devfn, reg);
  kv_outl(0xCFC, v);
}

/* Port 0xE9: the debug console. */
static inline void kv_puts(const char *s)
{
  while (*s) kv_outb(0xE9, (unsigned char)*s++);
}

static inline void kv_put_hex(unsigned int v, int digits)
{
  char buf[9];
  for (int i = digits - 1; i >= 0; i--) {
    buf[i] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  }
  buf[digits] = 0;
  kv_puts(buf);
}

static inline void kv_put_dec(unsigned int v)
{
  char buf[11];
  int i = 10;
  buf[i] = 0;
  do {
    buf[--i] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  kv_puts(buf + i);
}

/* A 48-entry IDT of 32-bit interrupt gates in code selector 0x08: the
   exceptions and both interrupt controllers' vectors at 0x20-0x2F. */
struct kv_gate {
  unsigned short off_lo, sel;
  unsigned char zero, type;
  unsigned short off_hi;
};
static inline struct kv_gate *kv_idt(void)
{
  static struct kv_gate idt[48];
  return idt;
}

static inline void kv_set_gate(unsigned n, void (*f)(void))
{
  struct kv_gate *g = kv_idt() + n;
  unsigned int a = (unsigned int)(unsigned long)f;
  g->off_lo = (unsigned short)a;
  g->off_hi = (unsigned short)(a >> 16);
  g->sel = 0x08;
  g->zero = 0;
  g->type = 0x8E;
}

/* Every vector to `other`, then loads the table. */
static inline void kv_load_idt(void (*other)(void))
{
  static struct {
    unsigned short limit;
    unsigned int base;
  } __attribute__((packed)) idtr;
  for (unsigned n = 0; n < 48; n++) kv_set_gate(n, other);
  idtr.limit = 48 * sizeof(struct kv_gate) - 1;
  idtr.base = (unsigned int)(unsigned long)kv_idt();
  __asm__ volatile("lidt %0" : : "m"(idtr));
}

/* Port 0x8900: writing "Shutdown" ends the run. */
static inline void kv_shutdown(void)
{
  const char *s = "Shutdown";
  while (*s) kv_outb(0x8900, (unsigned char)*s++);
  for (;;) __asm__ volatile("cli; hlt");
}

/* Both interrupt controllers set up as firmware leaves them: the master's
   vectors at 0x20, the slave's at 0x28 on the master's line 2, 8086 mode,
   then the masks of the lines that stay off. */
static inline void kv_pic_init(unsigned char master_mask, unsigned char slave_mask)
{
  static const unsigned char init[][2] = {{0x20, 0x11}, {0xA0, 0x11}, {0x21, 0x20}, {0xA1, 0x28},
                                          {0x21, 0x04}, {0xA1, 0x02}, {0x21, 0x01}, {0xA1, 0x01}};
  for (unsigned i = 0; i < sizeof(init) / sizeof(init[0]); i++) kv_outb(init[i][0], init[i][1]);
  kv_outb(0x21, master_mask);
  kv_outb(0xA1, slave_mask);
}

/* The two handlers of an interrupt-driven guest besides its own, written
   once in the guest: spurious_stub returns at once; other_stub, for every
   vector nobody expects, prints "unexpected" and asks for a shutdown.
   kv_load_default_idt() loads the table with other_stub everywhere but the
   spurious vectors of both controllers (0x27, 0x2F). */
#define KV_GUEST_DEFAULT_STUBS                       \
  void other_c(void)                                 \
  {                                                  \
    kv_puts("unexpected\n");                         \
    kv_shutdown();                                   \
  }                                                  \
  extern void spurious_stub(void), other_stub(void); \
  __asm__(".text\n"                                  \
          "spurious_stub: iret\n"                    \
          "other_stub: call other_c\n");             \
  static void kv_load_default_idt(void)              \
  {                                                  \
    kv_load_idt(other_stub);                         \
    kv_set_gate(0x27, spurious_stub);                \
    kv_set_gate(0x2F, spurious_stub);                \
  }

#endif
