/* Enumerates USB devices through the UHCI controller by polling, as a
   driver does: a mouse on root port 1 and a hub on root port 2, then a
   tablet that appears on the hub's port 1 while the guest runs. Every
   descriptor read is printed on port 0xE9 as a line "NAME xx xx ...", and
   the reports read as "NAME report xx ...". Before the tablet it writes 1 to
   port 0x510 (the test plugs the tablet then) and waits for the hub's
   status-change endpoint, which NAKs (a stalled descriptor) until then; the
   guest clears the endpoint halt after each such stall. Ends with "done",
   or "fail STEP" at the first step that went wrong. */
#include "uhci_driver.h"

/* GET_DESCRIPTOR (type 0x80 standard, 0x81 interface, 0xA0 hub class),
   printed under name. */
static void descriptor(const char *name, unsigned addr, unsigned char type, unsigned short value,
                       unsigned short index, unsigned short len)
{
  int n = control(addr, type, 0x06, value, index, len);
  if (n < 0) fail(name);
  print_bytes(name, buf, n);
}

/* Device at address 0 gets address addr; its device and configuration
   descriptors are printed, then it is configured. */
static void enumerate(const char *name, unsigned addr, unsigned short cfg_len)
{
  char label[32];
  unsigned i = 0;
  for (const char *p = name; *p; p++) label[i++] = *p;
  const char *dev = " dev", *cfg = " cfg";
  unsigned j = i;
  for (const char *p = dev; *p; p++) label[j++] = *p;
  label[j] = 0;
  if (control(0, 0x80, 0x06, 0x0100, 0, 8) != 8) fail("first 8 bytes");
  if (control(0, 0x00, 0x05, addr, 0, 0) < 0) fail("set address");
  descriptor(label, addr, 0x80, 0x0100, 0, 18);
  j = i;
  for (const char *p = cfg; *p; p++) label[j++] = *p;
  label[j] = 0;
  descriptor(label, addr, 0x80, 0x0200, 0, cfg_len);
  if (control(addr, 0x00, 0x09, 1, 0, 0) < 0) fail("set configuration");
}

/* The hub's status-change endpoint until it reports a change; each NAK
   stalls the descriptor, and the guest clears the endpoint halt. */
static int wait_hub_change(unsigned addr, unsigned *stalls)
{
  for (unsigned tries = 0; tries < 200; tries++) {
    int n = uhci_interrupt_in(IO, &qh, &tds[0], addr, 1, buf, 1, tries & 1);
    if (n > 0) return buf[0];
    (*stalls)++;
    if (control(addr, 0x02, 0x01, 0, 0x81, 0) < 0) fail("clear halt");
  }
  return -1;
}

int main(void)
{
  driver_start();

  /* The mouse on root port 1. */
  unsigned short ps = uhci_port_reset(IO, 0);
  print_bytes("port1", (const unsigned char *)&ps, 2);
  enumerate("mouse", 1, 34);
  descriptor("mouse report", 1, 0x81, 0x2200, 0, 50);
  descriptor("mouse string2", 1, 0x80, 0x0302, 0x0409, 64);
  if (control(1, 0x21, 0x0A, 0, 0, 0) < 0) fail("set idle");
  int n = uhci_interrupt_in(IO, &qh, &tds[0], 1, 1, buf, 3, 0);
  if (n < 0) fail("mouse report");
  print_bytes("mouse in", buf, n);

  /* The hub on root port 2: powered ports, nothing on them. */
  ps = uhci_port_reset(IO, 1);
  print_bytes("port2", (const unsigned char *)&ps, 2);
  enumerate("hub", 2, 25);
  descriptor("hub class", 2, 0xA0, 0x2900, 0, 16);
  for (unsigned p = 1; p <= 4; p++)
    if (control(2, 0x23, 0x03, 8, (unsigned short)p, 0) < 0) fail("port power");
  if (control(2, 0xA3, 0x00, 0, 1, 4) != 4) fail("port status");
  print_bytes("hub port1", buf, 4);
  if (uhci_interrupt_in(IO, &qh, &tds[0], 2, 1, buf, 1, 0) >= 0) fail("no change expected");
  kv_puts("hub status stalled\n");
  if (control(2, 0x02, 0x01, 0, 0x81, 0) < 0) fail("clear halt");

  /* The test plugs the tablet into the hub's port 1 now. */
  kv_outb(0x510, 1);
  unsigned stalls = 0;
  int change = wait_hub_change(2, &stalls);
  if (change < 0) fail("tablet never appeared");
  print_bytes("hub change", (const unsigned char *)&change, 1);
  if (control(2, 0xA3, 0x00, 0, 1, 4) != 4) fail("port status");
  print_bytes("hub port1", buf, 4);
  if (control(2, 0x23, 0x01, 16, 1, 0) < 0) fail("clear connection change");
  if (control(2, 0x23, 0x03, 4, 1, 0) < 0) fail("port reset");
  if (control(2, 0xA3, 0x00, 0, 1, 4) != 4) fail("port status");
  print_bytes("hub port1", buf, 4);
  if (control(2, 0x23, 0x01, 20, 1, 0) < 0) fail("clear reset change");

  /* The tablet behind the hub. */
  enumerate("tablet", 3, 34);
  descriptor("tablet report", 3, 0x81, 0x2200, 0, 74);
  n = uhci_interrupt_in(IO, &qh, &tds[0], 3, 1, buf, 8, 0);
  if (n < 0) fail("tablet report");
  print_bytes("tablet in", buf, n);
  kv_puts("done\n");
  return 0;
}
