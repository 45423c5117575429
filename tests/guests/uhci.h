/* UHCI helpers for the freestanding guests: finding the controller by a
   configuration scan, mapping its I/O window, routing its interrupt pin
   through the PCI-to-ISA bridge as firmware does, controller and port
   resets, and the frame list, queue heads and transfer descriptors. */
#ifndef KV_GUEST_UHCI_H
#define KV_GUEST_UHCI_H

#include "guest.h"

#define UHCI_CMD 0x00
#define UHCI_STS 0x02
#define UHCI_INTR 0x04
#define UHCI_FRNUM 0x06
#define UHCI_FRBASE 0x08
#define UHCI_PORTSC1 0x10
#define UHCI_PORTSC2 0x12

#define UHCI_T 1u
#define UHCI_Q 2u
#define UHCI_VF 4u
#define UHCI_TD_ACTIVE (1u << 23)
#define UHCI_TD_IOC (1u << 24)
#define UHCI_TD_SPD (1u << 29)
#define UHCI_TD_ERR3 (3u << 27)

#define UHCI_PID_SETUP 0x2D
#define UHCI_PID_IN 0x69
#define UHCI_PID_OUT 0xE1

#define UHCI_NO_DEVICE 0xFFFFu
#define PIIX3_DEVFN 0x08

struct uhci_td {
  volatile unsigned int link, ctrl, token, buffer;
  unsigned int reserved[4];
} __attribute__((aligned(16)));

struct uhci_qh {
  volatile unsigned int link, element;
} __attribute__((aligned(16)));

static inline unsigned int kv_pci_read32(unsigned devfn, unsigned reg)
{
  kv_pci_select(devfn, reg);
  return kv_inl(0xCFC);
}

static inline unsigned char kv_pci_read8(unsigned devfn, unsigned reg)
{
  kv_pci_select(devfn, reg);
  return kv_inb((unsigned short)(0xCFC + (reg & 3)));
}

/* The devfn of the first function of class 0x0C03, interface 0 on bus 0,
   or UHCI_NO_DEVICE. */
static inline unsigned uhci_find(void)
{
  for (unsigned devfn = 0; devfn < 256; devfn++) {
    unsigned id = kv_pci_read32(devfn, 0x00);
    if ((id & 0xFFFF) == 0xFFFF) {
      if ((devfn & 7) == 0) devfn += 7;
      continue;
    }
    if ((kv_pci_read32(devfn, 0x08) >> 8) == 0x0C0300) return devfn;
    if ((devfn & 7) == 0 && !(kv_pci_read8(devfn, 0x0E) & 0x80)) devfn += 7;
  }
  return UHCI_NO_DEVICE;
}

/* BAR4 at io, I/O space and bus mastering on. */
static inline void uhci_map(unsigned devfn, unsigned short io)
{
  kv_pci_write32(devfn, 0x20, io);
  kv_pci_write8(devfn, 0x04, 0x05);
}

/* Routes the function's pin to ISA line irq the way firmware does on this
   chipset (pin p of device d reaches PIRQ (d + p - 2) mod 4), and records the
   line in the function's interrupt-line register. Returns the PIRQ. */
static inline unsigned uhci_route_irq(unsigned devfn, unsigned char irq)
{
  unsigned pin = kv_pci_read8(devfn, 0x3D);
  unsigned pirq = ((devfn >> 3) + pin - 2) & 3;
  kv_pci_write8(PIIX3_DEVFN, 0x60 + pirq, irq);
  kv_pci_write8(devfn, 0x3C, irq);
  return pirq;
}

/* Host-controller reset; the schedule is stopped afterwards. */
static inline void uhci_hcreset(unsigned short io)
{
  kv_outw(io + UHCI_CMD, 0x0002);
  for (unsigned i = 0; i < 1000 && (kv_inw(io + UHCI_CMD) & 0x0002); i++) {
  }
}

/* Resets root port `port` (0 or 1), then enables it and clears its change
   bits. Returns the port's status afterwards. */
static inline unsigned short uhci_port_reset(unsigned short io, unsigned port)
{
  unsigned short reg = (unsigned short)(io + UHCI_PORTSC1 + 2 * port);
  kv_outw(reg, 0x0200);
  for (unsigned i = 0; i < 1000; i++) kv_inw(reg);
  kv_outw(reg, 0x0000);
  kv_outw(reg, 0x000E);
  return kv_inw(reg);
}

/* A descriptor's token word; len 0 is a zero-length packet. */
static inline unsigned int uhci_token(unsigned pid, unsigned addr, unsigned ep, unsigned len,
                                      unsigned toggle)
{
  return (((len - 1) & 0x7FF) << 21) | ((toggle & 1) << 19) | ((ep & 15) << 15) |
         ((addr & 127) << 8) | pid;
}

static inline void uhci_fill_frames(volatile unsigned int *list, unsigned int entry)
{
  for (unsigned i = 0; i < 1024; i++) list[i] = entry;
}

/* Points the controller at the frame list from frame 0, sets the interrupt
   enables and runs the schedule (64-byte bandwidth reclamation packets,
   configured). */
static inline void uhci_start(unsigned short io, volatile unsigned int *list, unsigned short intr)
{
  kv_outl(io + UHCI_FRBASE, (unsigned int)list);
  kv_outw(io + UHCI_FRNUM, 0);
  kv_outw(io + UHCI_INTR, intr);
  kv_outw(io + UHCI_CMD, 0x00C1);
}

/* Runs the frame list's queue head until descriptor `last` is done or a
   descriptor of the chain first..last stalls, at most `frames` frames.
   Returns 0, or -1 on a stall or when the chain did not finish. */
static inline int uhci_run_chain(unsigned short io, struct uhci_qh *qh, struct uhci_td *first,
                                 struct uhci_td *last, unsigned frames)
{
  qh->element = (unsigned int)first;
  unsigned short start = kv_inw(io + UHCI_FRNUM);
  while ((unsigned short)(kv_inw(io + UHCI_FRNUM) - start) < frames) {
    if (!(last->ctrl & UHCI_TD_ACTIVE)) return (last->ctrl & (1u << 22)) ? -1 : 0;
    for (struct uhci_td *t = first; t <= last; t++)
      if (t->ctrl & (1u << 22)) return -1;
  }
  return -1;
}

/* The actual length a finished descriptor reports. */
static inline unsigned uhci_td_actual(const struct uhci_td *t)
{
  return (t->ctrl + 1) & 0x7FF;
}

/* A control transfer to addr on endpoint 0 through the frame list's queue
   head: SETUP, data stages of up to 8 bytes in the setup's direction, the
   status stage. tds must hold len / 8 + 3 descriptors. Returns the bytes
   of the data stage moved, or -1 on a stall. */
static inline int uhci_control(unsigned short io, struct uhci_qh *qh, struct uhci_td *tds,
                               unsigned addr, const unsigned char setup[8], unsigned char *data,
                               unsigned len)
{
  const int in = setup[0] & 0x80;
  unsigned n = 0;
  tds[n].link = (unsigned int)&tds[n + 1] | UHCI_VF;
  tds[n].ctrl = UHCI_TD_ACTIVE | UHCI_TD_ERR3;
  tds[n].token = uhci_token(UHCI_PID_SETUP, addr, 0, 8, 0);
  tds[n].buffer = (unsigned int)setup;
  n++;
  for (unsigned off = 0; off < len; off += 8, n++) {
    unsigned piece = len - off < 8 ? len - off : 8;
    tds[n].link = (unsigned int)&tds[n + 1] | UHCI_VF;
    tds[n].ctrl = UHCI_TD_ACTIVE | UHCI_TD_ERR3;
    tds[n].token = uhci_token(in ? UHCI_PID_IN : UHCI_PID_OUT, addr, 0, piece, n & 1);
    tds[n].buffer = (unsigned int)(data + off);
  }
  tds[n].link = UHCI_T;
  tds[n].ctrl = UHCI_TD_ACTIVE | UHCI_TD_ERR3 | UHCI_TD_IOC;
  tds[n].token = uhci_token(in ? UHCI_PID_OUT : UHCI_PID_IN, addr, 0, 0, 1);
  tds[n].buffer = 0;
  if (uhci_run_chain(io, qh, &tds[0], &tds[n], 20) < 0) return -1;
  unsigned moved = 0;
  for (unsigned i = 1; i < n; i++) moved += uhci_td_actual(&tds[i]);
  return (int)moved;
}

/* One packet (pid IN or OUT) of up to len bytes to or from addr's endpoint
   ep, as a bulk or interrupt transfer; the bytes moved, or -1 when the
   device answered with a stall or NAK. */
static inline int uhci_packet(unsigned short io, struct uhci_qh *qh, struct uhci_td *td,
                              unsigned pid, unsigned addr, unsigned ep, unsigned char *data,
                              unsigned len, unsigned toggle)
{
  td->link = UHCI_T;
  td->ctrl = UHCI_TD_ACTIVE | UHCI_TD_ERR3 | UHCI_TD_IOC;
  td->token = uhci_token(pid, addr, ep, len, toggle);
  td->buffer = (unsigned int)data;
  if (uhci_run_chain(io, qh, td, td, 20) < 0) return -1;
  return (int)uhci_td_actual(td);
}

/* One interrupt IN of up to len bytes from addr's endpoint ep; the bytes
   received, or -1 when the device answered with a stall or NAK. */
static inline int uhci_interrupt_in(unsigned short io, struct uhci_qh *qh, struct uhci_td *td,
                                    unsigned addr, unsigned ep, unsigned char *data, unsigned len,
                                    unsigned toggle)
{
  return uhci_packet(io, qh, td, UHCI_PID_IN, addr, ep, data, len, toggle);
}

#endif
