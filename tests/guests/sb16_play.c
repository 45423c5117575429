/* Plays sound through the sound card as a real driver does. The DSP is
   reset and its version read, its mixer set to IRQ 5 and DMA channels 1
   and 5; a 16-bit stereo pattern of 16 KiB plays at
   44100 Hz from DMA channel 5 in auto-init blocks of 8 KiB, the IRQ 5
   handler (vector 0x25) acknowledging each block by the mixer's interrupt
   status and 0x22F; after four blocks the handler masks the channel and
   ends auto-init with 0xD9. Then a single-cycle 8-bit block of 1000 bytes
   plays from channel 1 at time constant 0xD3 and a silence of 0x100 + 1
   samples follows. A note on the MPU-401 in UART mode sounds from the
   start of the 16-bit part to the end of the silence. Reports "dsp 4.5", "blocks N", "irqs8 N" on port 0xE9,
   "timeout" when a wait ran out and "no dsp" when the reset got no answer. */
#include "guest.h"

#define PCM16 ((volatile unsigned short *)0x80000) /* inside one 128 KiB page */
#define PCM8 ((volatile unsigned char *)0x90000)
#define PCM16_WORDS 8192
#define PCM8_BYTES 1000
#define BLOCKS 4

static volatile unsigned blocks16, irqs8;
static int timeout;

static void wait_write(void)
{
  for (unsigned i = 0; i < 100000; i++)
    if (!(kv_inb(0x22C) & 0x80)) return;
  timeout = 1;
}

static void dsp_write(unsigned char v)
{
  wait_write();
  kv_outb(0x22C, v);
}

static int dsp_read(unsigned char *v)
{
  for (unsigned i = 0; i < 100000; i++)
    if (kv_inb(0x22E) & 0x80) {
      *v = kv_inb(0x22A);
      return 1;
    }
  timeout = 1;
  return 0;
}

void irq5_c(void)
{
  kv_outb(0x224, 0x82);
  unsigned char status = kv_inb(0x225);
  if (status & 0x02) {
    kv_inb(0x22F);
    if (++blocks16 == BLOCKS) {
      kv_outb(0xD4, 0x05); /* mask channel 5: no unit of a fifth block */
      dsp_write(0xD9);
    }
  }
  if (status & 0x01) {
    kv_inb(0x22E);
    irqs8++;
  }
  kv_outb(0x20, 0x20);
}

KV_GUEST_DEFAULT_STUBS

extern void irq5_stub(void);
__asm__(".text\n"
        "irq5_stub: pushal\n call irq5_c\n popal\n iret\n");

static void wait_for(volatile unsigned *counter, unsigned want)
{
  for (unsigned i = 0; i < 50000000 && *counter < want; i++) __asm__ volatile("pause");
  if (*counter < want) timeout = 1;
}

void kv_guest_shutdown(void) { kv_shutdown(); }

/* Reached while the first 16-bit block plays: a start point inside a DMA
   transfer for the save and restore tests. */
void __attribute__((noinline)) mid_block(void) { __asm__ volatile(""); }

static void mpu_write(unsigned char v)
{
  for (unsigned i = 0; i < 100000; i++)
    if (!(kv_inb(0x331) & 0x40)) {
      kv_outb(0x330, v);
      return;
    }
  timeout = 1;
}

int main(void)
{
  kv_load_default_idt();
  kv_set_gate(0x25, irq5_stub);
  kv_pic_init(0xDF, 0xFF);

  unsigned char a = 0, b = 0;
  kv_outb(0x226, 1);
  for (volatile int i = 0; i < 100; i++) {
  }
  kv_outb(0x226, 0);
  if (!dsp_read(&a) || a != 0xAA) {
    kv_puts("no dsp\n");
    return 0;
  }
  dsp_write(0xE1);
  dsp_read(&a);
  dsp_read(&b);
  kv_puts("dsp ");
  kv_put_dec(a);
  kv_puts(".");
  kv_put_dec(b);
  kv_puts("\n");

  /* Left rises by 3, right falls by 5: every sample known. */
  for (unsigned i = 0; i < PCM16_WORDS; i += 2) {
    PCM16[i] = (unsigned short)(i * 3 + 0x1234);
    PCM16[i + 1] = (unsigned short)(0xF000 - i * 5);
  }
  for (unsigned i = 0; i < PCM8_BYTES; i++) PCM8[i] = (unsigned char)(0x80 + (i % 64) - 32);

  /* The card's resources: IRQ 5, 8-bit channel 1, 16-bit channel 5. */
  kv_outb(0x224, 0x80);
  kv_outb(0x225, 0x02);
  kv_outb(0x224, 0x81);
  kv_outb(0x225, 0x22);

  /* The MPU-401 to UART mode; it acknowledges with 0xFE. */
  kv_outb(0x331, 0x3F);
  for (unsigned i = 0; i < 100000; i++)
    if (!(kv_inb(0x331) & 0x80)) {
      kv_inb(0x330);
      break;
    }
  mpu_write(0x90);
  mpu_write(60);
  mpu_write(100);

  /* Channel 5: auto-init, memory to device, word address and count. */
  unsigned addr = 0x80000;
  kv_outb(0xD4, 0x05);
  kv_outb(0xD8, 0x00);
  kv_outb(0xD6, 0x59);
  kv_outb(0xC4, (unsigned char)(addr >> 1));
  kv_outb(0xC4, (unsigned char)(addr >> 9));
  kv_outb(0xC6, (unsigned char)(PCM16_WORDS - 1));
  kv_outb(0xC6, (unsigned char)((PCM16_WORDS - 1) >> 8));
  kv_outb(0x8B, (unsigned char)(addr >> 16));
  kv_outb(0xD4, 0x01);

  __asm__ volatile("sti");
  dsp_write(0x41);
  dsp_write(0xAC); /* 44100, high byte first */
  dsp_write(0x44);
  dsp_write(0xB6);
  dsp_write(0x30); /* signed stereo */
  dsp_write(0xFF); /* 2048 frames per block */
  dsp_write(0x07);
  for (volatile int i = 0; i < 2000; i++) {
  }
  mid_block();
  wait_for(&blocks16, BLOCKS + 1); /* the four blocks and the end by 0xD9 */
  kv_puts("blocks ");
  kv_put_dec(blocks16);
  kv_puts("\n");

  /* Channel 1: single-cycle, memory to device; the cascade channel 4
     unmasked as firmware leaves it. */
  addr = 0x90000;
  kv_outb(0xD4, 0x00);
  kv_outb(0x0A, 0x05);
  kv_outb(0x0C, 0x00);
  kv_outb(0x0B, 0x49);
  kv_outb(0x02, (unsigned char)addr);
  kv_outb(0x02, (unsigned char)(addr >> 8));
  kv_outb(0x03, (unsigned char)(PCM8_BYTES - 1));
  kv_outb(0x03, (unsigned char)((PCM8_BYTES - 1) >> 8));
  kv_outb(0x83, (unsigned char)(addr >> 16));
  kv_outb(0x0A, 0x01);
  dsp_write(0x40);
  dsp_write(0xD3);
  dsp_write(0x14);
  dsp_write((unsigned char)(PCM8_BYTES - 1));
  dsp_write((unsigned char)((PCM8_BYTES - 1) >> 8));
  wait_for(&irqs8, 1);
  dsp_write(0x80);
  dsp_write(0x00);
  dsp_write(0x01);
  for (volatile int i = 0; i < 20000; i++) {
  }
  mpu_write(0x80);
  mpu_write(60);
  mpu_write(0);
  __asm__ volatile("cli");
  kv_puts("irqs8 ");
  kv_put_dec(irqs8);
  kv_puts("\n");
  if (timeout) kv_puts("timeout\n");
  return 0;
}
