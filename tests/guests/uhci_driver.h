/* A polling USB driver for the freestanding guests: one controller at I/O
   0xC000 with a frame list whose every entry is one queue head, the
   descriptors and buffers of its transfers, and the control requests and
   reports the USB guests share. Each guest includes it once. */
#ifndef KV_GUEST_UHCI_DRIVER_H
#define KV_GUEST_UHCI_DRIVER_H

#include "uhci.h"

#define IO 0xC000

static volatile unsigned int frame_list[1024] __attribute__((aligned(4096)));
static struct uhci_qh qh;
static struct uhci_td tds[40];
static unsigned char setup[8] __attribute__((aligned(16)));
static unsigned char buf[256] __attribute__((aligned(16)));

void kv_guest_shutdown(void) { kv_shutdown(); }

static void fail(const char *step)
{
  kv_puts("fail ");
  kv_puts(step);
  kv_puts("\n");
  kv_shutdown();
}

static void print_bytes(const char *name, const unsigned char *b, int n)
{
  kv_puts(name);
  for (int i = 0; i < n; i++) {
    kv_puts(" ");
    kv_put_hex(b[i], 2);
  }
  kv_puts("\n");
}

/* A control request to addr with its data stage in buf; the bytes of the
   data stage moved, or -1 on a stall. */
static int control(unsigned addr, unsigned char type, unsigned char req, unsigned short value,
                   unsigned short index, unsigned short len)
{
  setup[0] = type;
  setup[1] = req;
  setup[2] = (unsigned char)value;
  setup[3] = (unsigned char)(value >> 8);
  setup[4] = (unsigned char)index;
  setup[5] = (unsigned char)(index >> 8);
  setup[6] = (unsigned char)len;
  setup[7] = (unsigned char)(len >> 8);
  return uhci_control(IO, &qh, tds, addr, setup, buf, len);
}

/* Finds and maps the controller, resets it and runs the schedule with the
   one queue head, empty. */
static void driver_start(void)
{
  unsigned devfn = uhci_find();
  if (devfn == UHCI_NO_DEVICE) fail("find");
  uhci_map(devfn, IO);
  uhci_hcreset(IO);
  qh.link = UHCI_T;
  qh.element = UHCI_T;
  uhci_fill_frames(frame_list, (unsigned int)&qh | UHCI_Q);
  uhci_start(IO, frame_list, 0);
}

#endif
