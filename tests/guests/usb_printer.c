/* Drives a USB printer on root port 1 through the UHCI controller by
   polling, as a printer driver does: enumeration, the device ID and the
   port status, two bulk OUT packets of 64 and 10 bytes (the job), and a
   bulk IN of 64 bytes into a buffer filled with 0xAA beforehand. Root
   port 2 names a printer whose file cannot be created, so the guest only
   reads its connect bit. Prints on port 0xE9; ends with "done", or
   "fail STEP" at the first step that went wrong. */
#include "uhci_driver.h"

static void read_print(const char *name, unsigned char type, unsigned char req,
                       unsigned short value, unsigned short len)
{
  int n = control(1, type, req, value, 0, len);
  if (n < 0) fail(name);
  print_bytes(name, buf, n);
}

int main(void)
{
  driver_start();

  kv_puts("port2 connected ");
  kv_put_dec(kv_inw(IO + UHCI_PORTSC2) & 1);
  kv_puts("\n");

  unsigned short ps = uhci_port_reset(IO, 0);
  print_bytes("port1", (const unsigned char *)&ps, 2);
  if (control(0, 0x80, 0x06, 0x0100, 0, 8) != 8) fail("first 8 bytes");
  if (control(0, 0x00, 0x05, 1, 0, 0) < 0) fail("set address");
  read_print("dev", 0x80, 0x06, 0x0100, 18);
  read_print("cfg", 0x80, 0x06, 0x0200, 32);
  if (control(1, 0x00, 0x09, 1, 0, 0) < 0) fail("set configuration");
  read_print("device id", 0xA1, 0x00, 0, 64);
  read_print("port status", 0xA1, 0x01, 0, 1);
  if (control(1, 0x21, 0x02, 0, 0, 0) < 0) fail("soft reset");

  /* The job: 64 bytes of a pattern, then "end of job". */
  for (unsigned i = 0; i < 64; i++) buf[i] = (unsigned char)(i * 7 + 3);
  int first = uhci_packet(IO, &qh, &tds[0], UHCI_PID_OUT, 1, 2, buf, 64, 0);
  const char *tail = "end of job";
  for (unsigned i = 0; i < 10; i++) buf[i] = (unsigned char)tail[i];
  int second = uhci_packet(IO, &qh, &tds[0], UHCI_PID_OUT, 1, 2, buf, 10, 1);
  kv_puts("out ");
  kv_put_dec((unsigned)first);
  kv_puts(" ");
  kv_put_dec((unsigned)second);
  kv_puts("\n");
  if (first != 64 || second != 10) fail("bulk out");

  /* The controller's buffer still holds the job; the printer's IN answer
     must not hand it back. */
  for (unsigned i = 0; i < 64; i++) buf[i] = 0xAA;
  int n = uhci_packet(IO, &qh, &tds[0], UHCI_PID_IN, 1, 1, buf, 64, 0);
  if (n < 0) fail("bulk in");
  unsigned nonzero = 0;
  for (int i = 0; i < n; i++) nonzero += buf[i] != 0;
  kv_puts("in ");
  kv_put_dec((unsigned)n);
  kv_puts(" nonzero ");
  kv_put_dec(nonzero);
  kv_puts("\n");
  kv_puts("done\n");
  return 0;
}
