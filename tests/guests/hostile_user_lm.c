/* A hostile guest at privilege 3 in 64-bit mode: from a seeded generator,
   for a set number of blocks, 16 random instruction bytes run at privilege
   3 with random registers and flags, now and then in compatibility mode,
   in user pages of their own at 4 MiB: the code page, data pages (no
   execute where the processor has it), one absent and one read-only page.
   The guest's own memory is in supervisor pages, so nothing a block does
   can reach it. x87, SSE and (where present) XSAVE are on, SYSCALL ends a
   block, the local APIC timer ends a block that loops, the interrupt
   controllers are masked. Prints "hostile user64 seed S blocks N" first,
   "progress K" every 65536 blocks on port 0xE9, then how the blocks ended,
   the count of faults of each vector and "hostile user64 done", and asks
   for a shutdown. The test patches the seed and the count into the copy of
   the image it runs. */
#pragma GCC target("general-regs-only")
#include "hostile_user.h"

typedef unsigned long u64;

int hostile_user_enter(const u64 *regs, u64 cs);
extern unsigned int hu_nmi_count, hu_timeouts, hu_syscalls, hu_syscall_steps;
extern u64 hu_kernel_vector, hu_kernel_rip;
extern u64 pml4[512], pdpt[512], pd[512];
void hu_syscall64(void), hu_syscall32(void);

#define KCODE 0x18
#define UCODE32 0x23
#define UCODE64 0x33
#define USER_BASE 0x400000ul /* linear; pd[2] */
#define USER_PAGES 16
#define USER_SIZE (USER_PAGES * 4096u)
#define ABSENT_PAGE 14
#define READ_ONLY_PAGE 15

static unsigned char user_area[USER_SIZE] __attribute__((aligned(4096)));
static u64 user_pt[512] __attribute__((aligned(4096)));
static u64 idt[512] __attribute__((aligned(16)));

void hostile_user_unexpected(void)
{
  kv_puts("hostile user64 unexpected vector ");
  kv_put_hex((unsigned int)hu_kernel_vector, 3);
  kv_puts(" at ");
  kv_put_hex((unsigned int)(hu_kernel_rip >> 32), 8);
  kv_put_hex((unsigned int)hu_kernel_rip, 8);
  kv_puts("\n");
  kv_shutdown();
}

static void gate(unsigned n, void (*f)(void), unsigned dpl, unsigned ist)
{
  const u64 a = (u64)f;
  idt[2 * n] = (a & 0xFFFF) | (u64)KCODE << 16 | (u64)ist << 32 | (u64)(0x8E | dpl << 5) << 40 |
               (a >> 16 & 0xFFFF) << 48;
  idt[2 * n + 1] = a >> 32;
}

static void cpuid(unsigned leaf, unsigned sub, unsigned r[4])
{
  __asm__ volatile("cpuid" : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3]) : "a"(leaf), "c"(sub));
}

static u64 rdmsr(unsigned msr)
{
  unsigned lo, hi;
  __asm__ volatile("rdmsr" : "=a"(lo), "=d"(hi) : "c"(msr));
  return (u64)hi << 32 | lo;
}

static void wrmsr(unsigned msr, u64 v)
{
  __asm__ volatile("wrmsr" : : "a"((unsigned)v), "d"((unsigned)(v >> 32)), "c"(msr));
}

static void setup(void)
{
  unsigned r[4];
  cpuid(0x80000001, 0, r);
  const int nx = (r[3] >> 20) & 1;
  u64 efer = rdmsr(0xC0000080) | 1; /* SCE */
  if (nx) efer |= 1ul << 11;        /* NXE */
  wrmsr(0xC0000080, efer);
  /* SYSCALL to the kernel's code with IF, TF, DF, AC and NT masked; SYSRET
     would go to the user selectors (never used: it is privileged). */
  wrmsr(0xC0000081, (u64)0x20 << 48 | (u64)KCODE << 32);
  wrmsr(0xC0000082, (u64)hu_syscall64);
  wrmsr(0xC0000083, (u64)hu_syscall32);
  wrmsr(0xC0000084, 0x47700);

  /* The user pages: the code page writable and executable, data pages
     without execute, one absent, one read-only. */
  const u64 phys = (u64)user_area;
  for (unsigned n = 0; n < USER_PAGES; n++) {
    u64 e = (phys + n * 4096u) | 0x7;
    if (n && nx) e |= 1ul << 63;
    if (n == READ_ONLY_PAGE) e &= ~0x2ul;
    user_pt[n] = n == ABSENT_PAGE ? 0 : e;
  }
  pd[USER_BASE >> 21] = (u64)user_pt | 0x7;
  __asm__ volatile("movq %%cr3, %%rax\n\tmovq %%rax, %%cr3" : : : "rax", "memory");

  /* #DB on a stack of its own: the one SYSCALL single-steps into would
     land on the user's stack; NMI, #DF and #MC on another. */
  for (unsigned n = 0; n < 256; n++) gate(n, hu_vec_other, 0, 0);
  for (unsigned n = 0; n < 32; n++) gate(n, exception_stubs[n], 0, n == 1 ? 1 : n == 2 || n == 8 || n == 18 ? 2 : 0);
  gate(0x80, hu_vec_done, 3, 0);
  gate(0xF0, hu_vec_timer, 0, 0);
  gate(0xFF, hu_vec_spurious, 0, 0);
  static struct {
    unsigned short limit;
    u64 base;
  } __attribute__((packed)) idtr;
  idtr.limit = 256 * 16 - 1;
  idtr.base = (u64)idt;
  __asm__ volatile("lidt %0" : : "m"(idtr));

  /* x87 and SSE on (MP, NE and alignment checks; EM clear), OSFXSR and
     OSXMMEXCPT; XSAVE of the state the processor has of x87, SSE, AVX. */
  u64 cr;
  __asm__ volatile("movq %%cr0, %0" : "=r"(cr));
  cr = (cr | 0x40022) & ~0xCul;
  __asm__ volatile("movq %0, %%cr0" : : "r"(cr));
  __asm__ volatile("movq %%cr4, %0" : "=r"(cr));
  cr |= 0x600;
  cpuid(1, 0, r);
  const int xsave = (r[2] >> 26) & 1;
  if (xsave) cr |= 1ul << 18;
  __asm__ volatile("movq %0, %%cr4" : : "r"(cr));
  if (xsave) {
    cpuid(0xD, 0, r);
    unsigned xcr0 = r[0] & 7;
    if (!(xcr0 & 2)) xcr0 &= 1;
    __asm__ volatile("xsetbv" : : "a"(xcr0), "d"(0), "c"(0));
  }
  __asm__ volatile("fninit");

  hu_interrupts_setup();
}

static u64 next64(void) { return (u64)next() << 32 | next(); }

/* A register value: random, into the user pages, small, or one of the
   edges (zero, all ones, the last canonical address, the first
   non-canonical one). */
static u64 reg_value(void)
{
  static const u64 edges[4] = {0, ~0ul, 0x00007FFFFFFFFFFFul, 0x0000800000000000ul};
  unsigned int r = next();
  switch (r & 3) {
  case 0: return next64();
  case 1: return USER_BASE + (next() & (USER_SIZE - 1));
  case 2: return r & 0x100 ? next() & 0xFFFF : next() & 0xFF;
  default: return edges[(r >> 8) & 3];
  }
}

int main(void)
{
  setup();
  hostile_seed();
  const unsigned int blocks = hostile_params.ops;
  kv_puts("hostile user64 seed ");
  kv_put_dec(hostile_params.seed);
  kv_puts(" blocks ");
  kv_put_dec(blocks);
  kv_puts("\n");
  unsigned int ended[6] = {0, 0, 0, 0, 0, 0}, compat = 0;
  for (unsigned int n = 1; n <= blocks; n++) {
    /* The data the blocks work on, and the code page they may have
       written, are renewed now and then. */
    if ((n & 0xFF) == 1) {
      for (unsigned k = 4096; k < USER_SIZE; k += 4) *(unsigned int *)(user_area + k) = next();
      for (unsigned k = 16; k < 4096; k += 2) {
        user_area[k] = 0xCD; /* INT 0x80 */
        user_area[k + 1] = 0x80;
      }
    }
    for (unsigned k = 0; k < 16; k += 4) *(unsigned int *)(user_area + k) = next();
    u64 regs[17];
    for (unsigned k = 0; k < 15; k++) regs[k] = reg_value();
    /* RSP inside the data pages, below the absent one. */
    regs[15] = USER_BASE + 0x1400 + (next() % (ABSENT_PAGE * 4096u - 0x1400 - 8) & ~7u);
    /* IF set, IOPL 0, random arithmetic flags and DF; now and then TF,
       AC or NT. */
    const unsigned int f = next();
    regs[16] = 0x202 | (f & 0xCD5) | ((f >> 12 & 0x1F) == 0 ? 0x100 : 0) |
               ((f >> 17 & 0xF) == 0 ? 0x40000 : 0) | ((f >> 21 & 0x3F) == 0 ? 0x4000 : 0);
    const int compat_block = (next() & 0xF) == 0;
    compat += compat_block;
    int how = hostile_user_enter(regs, compat_block ? UCODE32 : UCODE64);
    if (how >= 0 && how < 4) ended[how]++;
    if ((n & 0xFFFF) == 0) {
      kv_puts("progress ");
      kv_put_dec(n >> 16);
      kv_puts("\n");
    }
  }
  ended[4] = compat;
  ended[5] = hu_syscall_steps;
  static const char *const how[6] = {"int80", "faults", "timer", "syscall", "compat", "stepped-syscall"};
  hu_report("hostile user64", ended, how, 6);
  return 0;
}
