/* A small NE2000 driver, in the order real drivers program the card.
   It looks for the PCI function 10EC:8029 on bus 0 (placing BAR0 at 0xC000,
   then moving it to 0xC100 and checking that the old ports answer all ones,
   and routing its interrupt pin to IRQ 11), else takes the ISA card at
   0x240, IRQ 9. Then: reset through the reset port and wait for ISR bit 7,
   the station address from the PROM through remote DMA in word mode, the
   receive ring, the interrupt mask, two frames sent by remote write and
   TXP, and in internal loopback a frame to itself, announced by the
   receive interrupt through the interrupt controller and read back from
   the ring. Reports on port 0xE9; "timeout ..." when a bounded wait ran
   out, "unexpected" for a stray vector. */
#include "guest.h"

#define ETHERTYPE 0x88B5 /* local experimental */

static unsigned short base;
static unsigned irq;
static unsigned char mac[6];
static volatile unsigned rx_irqs, other_irqs;

static unsigned char rd(unsigned reg) { return kv_inb((unsigned short)(base + reg)); }
static void wr(unsigned reg, unsigned char v) { kv_outb((unsigned short)(base + reg), v); }

void card_irq_c(void)
{
  unsigned char isr = rd(0x07);
  if (isr & 0x01) {
    rx_irqs++;
    wr(0x07, 0x01);
  } else {
    other_irqs++;
  }
  if (irq >= 8) kv_outb(0xA0, 0x20);
  kv_outb(0x20, 0x20);
}

KV_GUEST_DEFAULT_STUBS

extern void card_stub(void);
__asm__(".text\n"
        "card_stub: pushal\n call card_irq_c\n popal\n iret\n");

void kv_guest_shutdown(void) { kv_shutdown(); }

static unsigned pci_read32(unsigned devfn, unsigned reg)
{
  kv_pci_select(devfn, reg);
  return kv_inl(0xCFC);
}

/* Waits until ISR has one of the bits; bounded. */
static int wait_isr(unsigned char bits, const char *what)
{
  for (unsigned i = 0; i < 1000000; i++)
    if (rd(0x07) & bits) return 1;
  kv_puts("timeout ");
  kv_puts(what);
  kv_puts("\n");
  return 0;
}

static void put_mac(const unsigned char *m)
{
  for (int i = 0; i < 6; i++) {
    if (i) kv_puts(":");
    kv_put_hex(m[i], 2);
  }
}

/* The test rebuilds these frames: destination, our address, the type and
   bytes (i * 13 + k) & 0xFF from offset 14. */
static void make_frame(unsigned char *f, const unsigned char *dst, unsigned len, unsigned k)
{
  for (unsigned i = 0; i < len; i++) f[i] = (unsigned char)(i * 13 + k);
  for (int i = 0; i < 6; i++) {
    f[i] = dst[i];
    f[6 + i] = mac[i];
  }
  f[12] = ETHERTYPE >> 8;
  f[13] = ETHERTYPE & 0xFF;
}

static void remote_setup(unsigned addr, unsigned count, unsigned char cmd)
{
  wr(0x0A, (unsigned char)count);
  wr(0x0B, (unsigned char)(count >> 8));
  wr(0x08, (unsigned char)addr);
  wr(0x09, (unsigned char)(addr >> 8));
  wr(0x00, cmd);
}

static int send(const unsigned char *f, unsigned len)
{
  unsigned even = (len + 1) & ~1u;
  wr(0x07, 0x40);
  remote_setup(0x4000, even, 0x12);
  for (unsigned i = 0; i < even; i += 2) {
    unsigned short w = f[i];
    if (i + 1 < len) w |= (unsigned short)(f[i + 1] << 8);
    kv_outw((unsigned short)(base + 0x10), w);
  }
  if (!wait_isr(0x40, "remote write")) return 0;
  wr(0x07, 0x40);
  wr(0x04, 0x40);
  wr(0x05, (unsigned char)len);
  wr(0x06, (unsigned char)(len >> 8));
  wr(0x00, 0x26);
  if (!wait_isr(0x0A, "transmit")) return 0;
  unsigned char isr = rd(0x07);
  wr(0x07, 0x0A);
  kv_puts("tx ");
  kv_put_dec(len);
  kv_puts((isr & 0x02) && (rd(0x04) & 0x01) ? " ok\n" : " failed\n");
  return 1;
}

static int find_pci(void)
{
  kv_outl(0xCF8, 0x80000000u);
  if (kv_inl(0xCF8) != 0x80000000u) return 0;
  for (unsigned devfn = 0; devfn < 256; devfn += 8) {
    if (pci_read32(devfn, 0x00) != 0x802910ECu) continue;
    kv_pci_write32(devfn, 0x10, 0xC000);
    base = 0xC000;
    kv_puts("bar0 ");
    kv_put_hex(pci_read32(devfn, 0x10), 8);
    kv_puts(rd(0x00) == 0x21 ? " answers\n" : " silent\n");
    kv_pci_write32(devfn, 0x10, 0xC100);
    kv_puts("old ports ");
    kv_put_hex(kv_inb(0xC000), 2);
    kv_puts("\n");
    base = 0xC100;
    /* Pin A of device d is PIRQ (d - 1) & 3 on the PCI-to-ISA bridge. */
    unsigned pin = pci_read32(devfn, 0x3C) >> 8 & 0xFF;
    unsigned pirq = ((devfn >> 3) + pin - 2) & 3;
    kv_pci_write8(0x08, 0x60 + pirq, 11);
    kv_pci_write8(devfn, 0x3C, 11);
    irq = 11;
    kv_puts("pci ");
    kv_put_hex(devfn >> 3, 2);
    kv_puts(" pin ");
    kv_put_dec(pin);
    kv_puts("\n");
    return 1;
  }
  return 0;
}

#ifdef NE2K_PING
static const unsigned char my_ip[4] = {192, 0, 2, 2};
static const unsigned char peer_ip[4] = {192, 0, 2, 1};
static unsigned char peer_mac[6];
static unsigned frames, own_frames;

static int same(const unsigned char *a, const unsigned char *b, unsigned n)
{
  for (unsigned i = 0; i < n; i++)
    if (a[i] != b[i]) return 0;
  return 1;
}

static void put16(unsigned char *p, unsigned v)
{
  p[0] = (unsigned char)(v >> 8);
  p[1] = (unsigned char)v;
}

static unsigned checksum(const unsigned char *p, unsigned n)
{
  unsigned s = 0;
  for (unsigned i = 0; i < n; i++) s += (i & 1) ? p[i] : (unsigned)p[i] << 8;
  while (s > 0xFFFF) s = (s >> 16) + (s & 0xFFFF);
  return ~s & 0xFFFF;
}

/* Reads card memory from addr, wrapping from the ring's end to its start. */
static void read_ring(unsigned addr, unsigned char *dst, unsigned n)
{
  while (n) {
    unsigned chunk = n;
    if (addr + chunk > 0x8000) chunk = 0x8000 - addr;
    unsigned even = (chunk + 1) & ~1u;
    remote_setup(addr, even, 0x0A);
    for (unsigned i = 0; i < even; i += 2) {
      unsigned short w = kv_inw((unsigned short)(base + 0x10));
      dst[i] = (unsigned char)w;
      if (i + 1 < chunk) dst[i + 1] = (unsigned char)(w >> 8);
    }
    wait_isr(0x40, "ring read");
    wr(0x07, 0x40);
    dst += chunk;
    n -= chunk;
    addr = addr + chunk >= 0x8000 ? 0x4600 : addr + chunk;
  }
}

/* The next frame of the ring into f: its length without the CRC, or 0.
   As the common 8390 drivers do: the frame is at BNRY + 1 (PSTART past the
   ring's end), and BNRY becomes its next page - 1, PSTART - 1 after a frame
   that ended at PSTOP. */
static unsigned receive(unsigned char *f, unsigned max)
{
  /* No interrupt while page 1 is selected: the handler's ISR write would
     land in CURR. */
  __asm__ volatile("cli");
  wr(0x00, 0x62);
  unsigned curr = rd(0x07);
  wr(0x00, 0x22);
  __asm__ volatile("sti");
  unsigned this_page = rd(0x03) + 1u;
  if (this_page >= 0x80) this_page = 0x46;
  if (curr == this_page) return 0;
  unsigned char h[4];
  read_ring(this_page << 8, h, 4);
  unsigned len = (h[2] | (unsigned)h[3] << 8) - 4u;
  if (len > max) len = max;
  read_ring((this_page << 8) + 4, f, len);
  wr(0x03, (unsigned char)(h[1] - 1));
  frames++;
  if (same(f + 6, mac, 6)) own_frames++;
  return len;
}

static void arp(unsigned char *f, unsigned op, const unsigned char *dst_mac,
                const unsigned char *dst_ip)
{
  for (unsigned i = 0; i < 60; i++) f[i] = 0;
  for (int i = 0; i < 6; i++) {
    f[i] = op == 1 ? 0xFF : dst_mac[i];
    f[6 + i] = mac[i];
    f[22 + i] = mac[i];
    f[32 + i] = op == 1 ? 0 : dst_mac[i];
  }
  put16(f + 12, 0x0806);
  put16(f + 14, 1);
  put16(f + 16, 0x0800);
  f[18] = 6;
  f[19] = 4;
  put16(f + 20, op);
  for (int i = 0; i < 4; i++) {
    f[28 + i] = my_ip[i];
    f[38 + i] = dst_ip[i];
  }
}

/* Waits for a frame that `want` accepts, answering ARP requests for our
   address meanwhile; its length, or 0 after a bounded wait. */
static unsigned wait_frame(unsigned char *f, int (*want)(const unsigned char *, unsigned),
                           const char *what)
{
  static unsigned char reply[60];
  for (unsigned i = 0; i < 5000000; i++) {
    unsigned len = receive(f, 1600);
    if (!len) continue;
    if (want(f, len)) return len;
    if (len >= 42 && f[12] == 0x08 && f[13] == 0x06 && f[21] == 1 && same(f + 38, my_ip, 4)) {
      arp(reply, 2, f + 22, f + 28);
      if (!send(reply, 60)) return 0;
    }
  }
  kv_puts("timeout ");
  kv_puts(what);
  kv_puts("\n");
  return 0;
}

static int is_arp_reply(const unsigned char *f, unsigned len)
{
  return len >= 42 && f[12] == 0x08 && f[13] == 0x06 && f[21] == 2 && same(f + 28, peer_ip, 4);
}

static int is_echo_reply(const unsigned char *f, unsigned len)
{
  return len >= 42 && f[12] == 0x08 && f[13] == 0x00 && f[23] == 1 && f[34] == 0 &&
         same(f + 26, peer_ip, 4) && f[38] == 0x4B && f[39] == 0x56;
}

static int ping_peer(void)
{
  static unsigned char f[1600], r[1600];
  arp(f, 1, 0, peer_ip);
  if (!send(f, 60)) return 0;
  unsigned len = wait_frame(r, is_arp_reply, "arp reply");
  if (!len) return 0;
  for (int i = 0; i < 6; i++) peer_mac[i] = r[22 + i];
  kv_puts("arp reply len ");
  kv_put_dec(len);
  kv_puts(" from ");
  put_mac(peer_mac);
  kv_puts("\n");

  /* An echo request with 32 bytes of data, id 0x4B56, sequence 1. */
  const unsigned n = 14 + 20 + 8 + 32;
  for (unsigned i = 0; i < n; i++) f[i] = 0;
  for (int i = 0; i < 6; i++) {
    f[i] = peer_mac[i];
    f[6 + i] = mac[i];
  }
  put16(f + 12, 0x0800);
  f[14] = 0x45;
  put16(f + 16, n - 14);
  f[22] = 64;
  f[23] = 1;
  for (int i = 0; i < 4; i++) {
    f[26 + i] = my_ip[i];
    f[30 + i] = peer_ip[i];
  }
  put16(f + 24, checksum(f + 14, 20));
  f[34] = 8;
  put16(f + 38, 0x4B56);
  put16(f + 40, 1);
  for (unsigned i = 0; i < 32; i++) f[42 + i] = (unsigned char)(i * 7);
  put16(f + 36, checksum(f + 34, n - 34));
  if (!send(f, n)) return 0;
  len = wait_frame(r, is_echo_reply, "echo reply");
  if (!len) return 0;
  kv_puts(len >= n && same(r + 42, f + 42, 32) && checksum(r + 34, n - 34) == 0
              ? "echo reply ok\n"
              : "echo reply differs\n");
  /* What else arrives for a while: none of it may carry our address. */
  for (unsigned i = 0; i < 1000000; i++) receive(r, 1600);
  __asm__ volatile("cli");
  kv_puts("frames ");
  kv_put_dec(frames);
  kv_puts(", own ");
  kv_put_dec(own_frames);
  kv_puts("\ndone\n");
  return 0;
}
#endif

int main(void)
{
  kv_load_default_idt();
  kv_pic_init(0xFF, 0xFF);

  if (!find_pci()) {
    base = 0x240;
    irq = 9;
  }
  kv_puts("card at ");
  kv_put_hex(base, 4);
  kv_puts(" irq ");
  kv_put_dec(irq);
  kv_puts("\n");

  /* Reset: read the reset port, write the value back, wait for RST. */
  wr(0x1F, rd(0x1F));
  if (!wait_isr(0x80, "reset")) return 0;
  kv_puts("reset ok\n");

  wr(0x00, 0x21);
  wr(0x0E, 0x49);
  wr(0x0A, 0);
  wr(0x0B, 0);
  wr(0x0C, 0x20);
  wr(0x0D, 0x02);
  wr(0x07, 0xFF);
  wr(0x0F, 0x00);

  /* The PROM: 16 words, each address byte doubled. */
  remote_setup(0x0000, 32, 0x0A);
  unsigned doubled = 1;
  for (int i = 0; i < 16; i++) {
    unsigned short w = kv_inw((unsigned short)(base + 0x10));
    if ((w & 0xFF) != (w >> 8)) doubled = 0;
    if (i < 6) mac[i] = (unsigned char)w;
  }
  if (!wait_isr(0x40, "prom")) return 0;
  wr(0x07, 0x40);
  kv_puts("mac ");
  put_mac(mac);
  kv_puts(doubled ? " doubled\n" : " not doubled\n");

  /* The ring: transmit buffer at page 0x40, ring 0x46-0x7F. */
  wr(0x00, 0x21);
  wr(0x01, 0x46);
  wr(0x02, 0x80);
  wr(0x03, 0x46);
  wr(0x04, 0x40);
  wr(0x00, 0x61);
  for (int i = 0; i < 6; i++) wr(0x01 + i, mac[i]);
  wr(0x07, 0x47);
  for (int i = 0; i < 8; i++) wr(0x08 + i, 0);
  wr(0x00, 0x21);
  wr(0x0C, 0x04);
  wr(0x07, 0xFF);
  wr(0x0F, 0x01);

  kv_set_gate(0x20 + irq, card_stub);
  if (irq >= 8) {
    kv_outb(0x21, 0xFB);
    kv_outb(0xA1, (unsigned char)~(1u << (irq - 8)));
  } else {
    kv_outb(0x21, (unsigned char)~(1u << irq));
  }
  __asm__ volatile("sti");
  wr(0x00, 0x22);
  wr(0x0D, 0x00);
#ifdef NE2K_PING
  return ping_peer();
#endif

  static const unsigned char bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static const unsigned char peer[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  static unsigned char f[1600];
  make_frame(f, bcast, 60, 1);
  if (!send(f, 60)) return 0;
  make_frame(f, peer, 99, 2);
  if (!send(f, 99)) return 0;

  /* Internal loopback: the next frame comes back into our own ring. */
  wr(0x0D, 0x02);
  make_frame(f, mac, 64, 3);
  unsigned before = rx_irqs;
  wr(0x07, 0x40);
  remote_setup(0x4000, 64, 0x12);
  for (unsigned i = 0; i < 64; i += 2)
    kv_outw((unsigned short)(base + 0x10), (unsigned short)(f[i] | f[i + 1] << 8));
  if (!wait_isr(0x40, "loopback write")) return 0;
  wr(0x07, 0x40);
  wr(0x05, 64);
  wr(0x06, 0);
  wr(0x00, 0x26);
  for (unsigned i = 0; i < 1000000 && rx_irqs == before; i++) __asm__ volatile("pause");
  if (rx_irqs == before) {
    kv_puts("timeout receive interrupt\n");
    return 0;
  }
  wr(0x0D, 0x00);

  /* The ring's first frame: header, then the frame. */
  remote_setup(0x4700, 4, 0x0A);
  unsigned short h0 = kv_inw((unsigned short)(base + 0x10));
  unsigned short h1 = kv_inw((unsigned short)(base + 0x10));
  kv_puts("rx status ");
  kv_put_hex(h0 & 0xFF, 2);
  kv_puts(" next ");
  kv_put_hex(h0 >> 8, 2);
  kv_puts(" len ");
  kv_put_dec(h1);
  kv_puts("\n");
  unsigned len = h1 - 4u, same = len == 64;
  remote_setup(0x4704, (len + 1) & ~1u, 0x0A);
  for (unsigned i = 0; i < len && i < sizeof(f); i += 2) {
    unsigned short w = kv_inw((unsigned short)(base + 0x10));
    if ((w & 0xFF) != f[i] || (i + 1 < len && (w >> 8) != f[i + 1])) same = 0;
  }
  kv_puts(same ? "rx frame matches\n" : "rx frame differs\n");
  wr(0x03, (unsigned char)((h0 >> 8) - 1));
  __asm__ volatile("cli");
  kv_puts("rx irqs ");
  kv_put_dec(rx_irqs);
  kv_puts(" other ");
  kv_put_dec(other_irqs);
  kv_puts("\ndone\n");
  return 0;
}
