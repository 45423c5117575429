/* A hostile guest at privilege 3: from a seeded generator, for a set
   number of blocks, 16 random instruction bytes run at privilege 3 with
   random registers and flags, inside user segments of their own (code
   limited to the block's 256 bytes, data and stack to 64 KiB), so that
   nothing they do can reach the guest's own memory. x87 and SSE are on, the
   local APIC timer ends a block that loops, the interrupt controllers are
   masked. Prints "hostile user seed S blocks N" first, "progress K" every
   65536 blocks on port 0xE9, then the count of faults of each vector and
   "hostile user done", and asks for a shutdown. The test patches the seed
   and the count into the copy of the image it runs. */
#include "hostile_user.h"

int hostile_user_enter(const unsigned int *regs);
extern unsigned int hu_nmi_count, hu_timeouts, hu_kernel_vector, hu_kernel_eip;

#define USER_SIZE 0x10000u
#define BLOCK_LIMIT 0xFFu

static unsigned char user_area[USER_SIZE] __attribute__((aligned(4096)));
static unsigned char trap_stack[8192] __attribute__((aligned(16)));

static unsigned long long gdt[6];
static unsigned int tss[26];
static unsigned long long idt[256];

void hostile_user_unexpected(void)
{
  kv_puts("hostile user unexpected vector ");
  kv_put_hex(hu_kernel_vector, 3);
  kv_puts(" at ");
  kv_put_hex(hu_kernel_eip, 8);
  kv_puts("\n");
  kv_shutdown();
}

/* A segment descriptor: base, byte-granular limit, access byte, 32-bit. */
static unsigned long long segment(unsigned int base, unsigned int limit, unsigned int access)
{
  return (unsigned long long)(limit & 0xFFFF) | (unsigned long long)(base & 0xFFFFFF) << 16 |
         (unsigned long long)access << 40 | (unsigned long long)((limit >> 16) & 0xF) << 48 |
         (unsigned long long)0x4 << 52 | (unsigned long long)(base >> 24) << 56;
}

static unsigned long long gate(void (*f)(void), unsigned int dpl)
{
  unsigned int a = (unsigned int)f;
  return (unsigned long long)(a & 0xFFFF) | (unsigned long long)0x08 << 16 |
         (unsigned long long)(0x8E | dpl << 5) << 40 | (unsigned long long)(a >> 16) << 48;
}

static void setup(void)
{
  static struct {
    unsigned short limit;
    unsigned int base;
  } __attribute__((packed)) gdtr, idtr;
  const unsigned int user = (unsigned int)user_area;
  gdt[1] = 0x00CF9A000000FFFFull;                 /* 0x08 kernel code */
  gdt[2] = 0x00CF92000000FFFFull;                 /* 0x10 kernel data */
  gdt[3] = segment(user, BLOCK_LIMIT, 0xFA);      /* 0x1B user code, readable */
  gdt[4] = segment(user, USER_SIZE - 1, 0xF2);    /* 0x23 user data and stack */
  tss[1] = (unsigned int)(trap_stack + sizeof(trap_stack)); /* ESP0 */
  tss[2] = 0x10;                                  /* SS0 */
  tss[25] = sizeof(tss) << 16;                    /* no I/O bitmap */
  gdt[5] = segment((unsigned int)tss, sizeof(tss) - 1, 0x89) & ~(0xFull << 52);
  gdtr.limit = sizeof(gdt) - 1;
  gdtr.base = (unsigned int)gdt;
  __asm__ volatile("lgdt %0\n\t"
                   "ljmp $0x08, $1f\n1:\n\t"
                   "movw $0x10, %%ax\n\tmovw %%ax, %%ds\n\tmovw %%ax, %%es\n\t"
                   "movw %%ax, %%ss\n\tmovw %%ax, %%fs\n\tmovw %%ax, %%gs\n\t"
                   "movw $0x28, %%ax\n\tltr %%ax"
                   : : "m"(gdtr) : "eax", "memory");

  for (unsigned n = 0; n < 256; n++) idt[n] = gate(hu_vec_other, 0);
  for (unsigned n = 0; n < 32; n++) idt[n] = gate(exception_stubs[n], 0);
  idt[0x80] = gate(hu_vec_done, 3);
  idt[0xF0] = gate(hu_vec_timer, 0);
  idt[0xFF] = gate(hu_vec_spurious, 0);
  idtr.limit = sizeof(idt) - 1;
  idtr.base = (unsigned int)idt;
  __asm__ volatile("lidt %0" : : "m"(idtr));

  /* x87 and SSE on: MP set, EM clear; OSFXSR and OSXMMEXCPT. */
  unsigned int cr;
  __asm__ volatile("movl %%cr0, %0" : "=r"(cr));
  cr = (cr | 0x2) & ~0x4u;
  __asm__ volatile("movl %0, %%cr0" : : "r"(cr));
  __asm__ volatile("movl %%cr4, %0" : "=r"(cr));
  cr |= 0x600;
  __asm__ volatile("movl %0, %%cr4" : : "r"(cr));
  __asm__ volatile("fninit");

  hu_interrupts_setup();
}

/* A register value: random, a small offset into the user area, or zero. */
static unsigned int reg_value(void)
{
  unsigned int r = next();
  switch (r & 3) {
  case 0: return next();
  case 1: return next() & 0xFFFF;
  case 2: return next() & 0xFF;
  default: return r & 0x100 ? 0 : 0xFFFFFFFFu;
  }
}

int main(void)
{
  setup();
  hostile_seed();
  const unsigned int blocks = hostile_params.ops;
  kv_puts("hostile user seed ");
  kv_put_dec(hostile_params.seed);
  kv_puts(" blocks ");
  kv_put_dec(blocks);
  kv_puts("\n");
  unsigned int ended[3] = {0, 0, 0};
  for (unsigned int n = 1; n <= blocks; n++) {
    /* The data the block works on changes now and then. */
    if ((n & 0xFF) == 1)
      for (unsigned k = BLOCK_LIMIT + 1; k < USER_SIZE; k += 4) *(unsigned int *)(user_area + k) = next();
    for (unsigned k = 0; k < 16; k += 4) *(unsigned int *)(user_area + k) = next();
    for (unsigned k = 16; k <= BLOCK_LIMIT; k += 2) {
      user_area[k] = 0xCD; /* INT 0x80 */
      user_area[k + 1] = 0x80;
    }
    unsigned int regs[9];
    for (unsigned k = 0; k < 7; k++) regs[k] = reg_value();
    regs[7] = 0x400 + (next() & 0xFBFC); /* ESP inside the data segment */
    /* IF set, IOPL 0, random arithmetic flags, DF and now and then TF. */
    regs[8] = 0x202 | (next() & 0x8D5) | (next() & 0x400) | ((next() & 0x1F) == 0 ? 0x100 : 0);
    int how = hostile_user_enter(regs);
    if (how >= 0 && how < 3) ended[how]++;
    if ((n & 0xFFFF) == 0) {
      kv_puts("progress ");
      kv_put_dec(n >> 16);
      kv_puts("\n");
    }
  }
  static const char *const how[3] = {"int80", "faults", "timer"};
  hu_report("hostile user", ended, how, 3);
  return 0;
}
