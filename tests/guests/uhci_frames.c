/* Drives the UHCI controller as a driver does, with no device attached:
   finds it by a configuration scan, maps BAR4, routes its interrupt pin
   through the PCI-to-ISA bridge, resets the controller, points a 1024-entry
   frame list at one queue head holding a completed descriptor with IOC,
   enables the IOC interrupt and starts the schedule. The 8254 counts
   milliseconds on IRQ 0 meanwhile. Each UHCI interrupt clears the status and
   checks that the frame number moved by one since the last. Prints on port
   0xE9: "uhci 00:DD.F", "irq N pirq P", "portsc XXXX XXXX", then after MS
   timer ticks "ms M irqs I frames F", "steps bad B" (interrupts whose frame
   number did not move by one). Then one completion with IOC while the guest
   keeps its interrupts off for five frames: "late irqs L spurious S" once
   they are on again for 2 ms (L interrupts that found the status bit set,
   S spurious interrupts of either controller). And "halted" once the
   schedule is stopped.
   Any other vector prints "unexpected" and ends the run. */
#include "uhci.h"

#define IO 0xC000
#define LINE 11
#define MS 50

static volatile unsigned int frame_list[1024] __attribute__((aligned(4096)));
static struct uhci_qh qh;
static struct uhci_td td;

static volatile unsigned ms_ticks, uhci_irqs, bad_steps, last_frame, spurious;

void irq0_c(void)
{
  ms_ticks++;
  kv_outb(0x20, 0x20);
}

void uhci_irq_c(void)
{
  unsigned short st = kv_inw(IO + UHCI_STS);
  if (st & 1) {
    unsigned short fr = kv_inw(IO + UHCI_FRNUM) & 0x3FF;
    if (uhci_irqs && fr != ((last_frame + 1) & 0x3FF)) bad_steps++;
    last_frame = fr;
    uhci_irqs++;
  }
  kv_outw(IO + UHCI_STS, st);
  kv_outb(0xA0, 0x20);
  kv_outb(0x20, 0x20);
}

void spurious_c(void) { spurious++; }

void other_c(void)
{
  kv_puts("unexpected\n");
  kv_shutdown();
}

extern void irq0_stub(void), uhci_stub(void), spurious_stub(void), other_stub(void);
__asm__(".text\n"
        "irq0_stub: pushal\n call irq0_c\n popal\n iret\n"
        "uhci_stub: pushal\n call uhci_irq_c\n popal\n iret\n"
        "spurious_stub: pushal\n call spurious_c\n popal\n iret\n"
        "other_stub: call other_c\n");

void kv_guest_shutdown(void) { kv_shutdown(); }

int main(void)
{
  kv_load_idt(other_stub);
  kv_set_gate(0x20, irq0_stub);
  kv_set_gate(0x28 + (LINE - 8), uhci_stub);
  kv_set_gate(0x27, spurious_stub);
  kv_set_gate(0x2F, spurious_stub);
  static const unsigned char pic[][2] = {{0x20, 0x11}, {0xA0, 0x11}, {0x21, 0x20}, {0xA1, 0x28},
                                         {0x21, 0x04}, {0xA1, 0x02}, {0x21, 0x01}, {0xA1, 0x01},
                                         {0x21, 0xFA}, {0xA1, 0xF7}};
  for (unsigned i = 0; i < sizeof(pic) / sizeof(pic[0]); i++) kv_outb(pic[i][0], pic[i][1]);

  unsigned devfn = uhci_find();
  if (devfn == UHCI_NO_DEVICE) {
    kv_puts("no uhci\n");
    return 0;
  }
  kv_puts("uhci 00:");
  kv_put_hex(devfn >> 3, 2);
  kv_puts(".");
  kv_put_hex(devfn & 7, 1);
  kv_puts("\n");
  uhci_map(devfn, IO);
  unsigned pirq = uhci_route_irq(devfn, LINE);
  kv_puts("irq ");
  kv_put_dec(kv_pci_read8(devfn, 0x3C));
  kv_puts(" pirq ");
  kv_put_dec(pirq);
  kv_puts("\n");

  uhci_hcreset(IO);
  kv_puts("portsc ");
  kv_put_hex(kv_inw(IO + UHCI_PORTSC1), 4);
  kv_puts(" ");
  kv_put_hex(kv_inw(IO + UHCI_PORTSC2), 4);
  kv_puts("\n");

  td.link = UHCI_T;
  td.ctrl = UHCI_TD_IOC | 0x7FF;
  td.token = uhci_token(UHCI_PID_IN, 0, 0, 8, 0);
  td.buffer = 0;
  qh.link = UHCI_T;
  qh.element = (unsigned int)&td;
  uhci_fill_frames(frame_list, (unsigned int)&qh | UHCI_Q);

  /* Counter 0 at 1 kHz: mode 2, 1193 counts. */
  kv_outb(0x43, 0x34);
  kv_outb(0x40, 1193 & 0xFF);
  kv_outb(0x40, 1193 >> 8);

  __asm__ volatile("sti");
  while (ms_ticks < 1) __asm__ volatile("hlt");
  unsigned ms0 = ms_ticks;
  uhci_start(IO, frame_list, 0x0004);
  unsigned frame0 = 0;
  while (ms_ticks < ms0 + MS) __asm__ volatile("hlt");
  __asm__ volatile("cli");
  unsigned frames = kv_inw(IO + UHCI_FRNUM) - frame0;
  unsigned irqs = uhci_irqs, ms = ms_ticks - ms0, bad = bad_steps;

  /* One completion while interrupts are off for five frames: the
     descriptor (no device answers, so it stalls) leaves the queue. */
  td.ctrl = UHCI_TD_ACTIVE | UHCI_TD_IOC | 0x7FF;
  qh.element = (unsigned int)&td;
  unsigned late0 = uhci_irqs, spurious0 = spurious;
  unsigned short f0 = kv_inw(IO + UHCI_FRNUM);
  while (((kv_inw(IO + UHCI_FRNUM) - f0) & 0x7FF) < 6) {
  }
  __asm__ volatile("sti");
  unsigned ms2 = ms_ticks;
  while (ms_ticks < ms2 + 2) __asm__ volatile("hlt");
  __asm__ volatile("cli");
  unsigned late = uhci_irqs - late0, late_spurious = spurious - spurious0;
  kv_outw(IO + UHCI_CMD, 0x0000);
  kv_puts("ms ");
  kv_put_dec(ms);
  kv_puts(" irqs ");
  kv_put_dec(irqs);
  kv_puts(" frames ");
  kv_put_dec(frames);
  kv_puts("\nsteps bad ");
  kv_put_dec(bad);
  kv_puts("\nlate irqs ");
  kv_put_dec(late);
  kv_puts(" spurious ");
  kv_put_dec(late_spurious);
  kv_puts("\n");

  __asm__ volatile("sti");
  unsigned ms1 = ms_ticks;
  while (ms_ticks < ms1 + 2) __asm__ volatile("hlt");
  __asm__ volatile("cli");
  if (kv_inw(IO + UHCI_STS) & 0x20) kv_puts("halted\n");
  return 0;
}
