/* VM entry and exit, seen from a 64-bit host guest (frame: vmx_entry_lm.S).
   It enters nested guests built on its own GDT and identity map and prints
   what each round trip shows on port 0xE9, one "name: value" line each:
   the entry-failure table of vmx_entry_rows.h, round trips, loaded state,
   event injection, EPT exits, MSR lists at exit, and last a VMX abort.
   General registers only: the nested guests never touch the vector unit. */
#pragma GCC target("general-regs-only")
#include <stdint.h>

#include "vmx_entry_rows.h"
#include "vmx_intercept_rows.h"

#define CODE32 0x08
#define DATA 0x10
#define CODE64 0x18
#define TSSSEL 0x20

extern uint8_t gdt[], gdt_end[], gdt_tss32[], tss[], pml4[], host_stack_top[], v86_stack_top[];
extern uint64_t host_fault_stubs[32], guest_regs[4], g_rec[4], host_rflags_at_exit;
extern uint8_t g_spin[];
extern uint8_t g_cpuid2[], g_sti[], g_movss[], g_loop_cpuid[], g_mode_probe[], g_v86[],
    g_gp32[];
extern uint8_t g_vec_1[], g_vec_2[], g_vec_3[], g_vec_13[], g_vec_14[], g_vec_48[], g_vec_64[];
uint64_t vm_enter(uint64_t resume);
void vmx_end(void);

#define PAGE __attribute__((aligned(4096)))
static uint8_t vmxon_region[4096] PAGE;
static uint8_t vmcs[4096] PAGE;
static uint8_t vmcs2[4096] PAGE;
static uint8_t zero_page[4096] PAGE;
static uint8_t vapic[4096] PAGE;
static uint8_t msr_bitmap[4096] PAGE;
static uint8_t io_bitmap_a[4096] PAGE, io_bitmap_b[4096] PAGE;
uint8_t apic_page[4096] PAGE;
static uint64_t host_idt[64] PAGE;
static uint64_t guest_idt[512] PAGE;
static uint64_t guest_idt32[64] PAGE;
static uint64_t ept_pml4[512] PAGE, ept_pdpt[512] PAGE, ept_pd[512] PAGE;
static uint64_t pae_pd[512] PAGE;
static uint64_t msr_list[8] __attribute__((aligned(16)));
static uint64_t msr_store[4] __attribute__((aligned(16)));
static uint64_t pdpt32[4] __attribute__((aligned(32)));
static uint64_t pdpt32_vmcs[4];
static uint8_t tss32[0x68] __attribute__((aligned(16)));
static uint8_t guest_stack[4096] __attribute__((aligned(16)));

/* ------------------------------------------------------------ helpers */
void *memset(void *d, int c, unsigned long n) {
  uint8_t *p = d;
  while (n--) *p++ = (uint8_t)c;
  return d;
}

static void outb(uint16_t port, uint8_t v) { __asm__ volatile("outb %0, %1" ::"a"(v), "Nd"(port)); }
static void puts_(const char *s) {
  while (*s) outb(0xE9, (uint8_t)*s++);
}
static void put_hex(uint64_t v, int digits) {
  for (int n = digits - 1; n >= 0; n--) outb(0xE9, "0123456789ABCDEF"[(v >> (4 * n)) & 0xF]);
}
static void put_hexv(uint64_t v) {
  int digits = 1;
  while (digits < 16 && (v >> (4 * digits))) digits++;
  put_hex(v, digits);
}
/* "name: =HEX" */
static void show(const char *name, uint64_t v) {
  puts_(name);
  puts_(": =");
  put_hexv(v);
  puts_("\n");
}

static uint64_t pa(const void *p) { return (uint64_t)(uintptr_t)p; }

static void vmw(uint64_t enc, uint64_t v) {
  __asm__ volatile("vmwrite %1, %0" ::"r"(enc), "r"(v) : "cc", "memory");
}
static uint64_t vmr(uint64_t enc) {
  uint64_t v;
  __asm__ volatile("vmread %1, %0" : "=r"(v) : "r"(enc) : "cc", "memory");
  return v;
}
static uint64_t ptr_op;
static void vmclear(uint64_t a) {
  ptr_op = a;
  __asm__ volatile("vmclear %0" ::"m"(ptr_op) : "cc", "memory");
}
static void vmptrld(uint64_t a) {
  ptr_op = a;
  __asm__ volatile("vmptrld %0" ::"m"(ptr_op) : "cc", "memory");
}
static uint64_t rd_cr0(void) { uint64_t v; __asm__ volatile("mov %%cr0, %0" : "=r"(v)); return v; }
static uint64_t rd_cr3(void) { uint64_t v; __asm__ volatile("mov %%cr3, %0" : "=r"(v)); return v; }
static uint64_t rd_cr4(void) { uint64_t v; __asm__ volatile("mov %%cr4, %0" : "=r"(v)); return v; }
static void wr_cr4(uint64_t v) { __asm__ volatile("mov %0, %%cr4" ::"r"(v)); }
static uint64_t rdmsr(uint32_t i) {
  uint32_t lo, hi;
  __asm__ volatile("rdmsr" : "=a"(lo), "=d"(hi) : "c"(i));
  return ((uint64_t)hi << 32) | lo;
}
static void wrmsr(uint32_t i, uint64_t v) {
  __asm__ volatile("wrmsr" ::"c"(i), "a"((uint32_t)v), "d"((uint32_t)(v >> 32)));
}

static void shutdown(void) {
  for (const char *s = "Shutdown"; *s; s++) __asm__ volatile("outb %0, %1" ::"a"(*s), "Nd"((uint16_t)0x8900));
  for (;;) __asm__ volatile("hlt");
}

void host_fault(uint64_t vector) {
  puts_("host fault: v");
  put_hex(vector, 2);
  puts_("\n");
  shutdown();
}

static void gate64(uint64_t *idt, unsigned v, const void *handler, unsigned type) {
  const uint64_t h = pa(handler);
  idt[2 * v] = (h & 0xFFFF) | ((uint64_t)CODE64 << 16) | ((uint64_t)type << 40) |
               (((h >> 16) & 0xFFFF) << 48);
  idt[2 * v + 1] = h >> 32;
}

/* ---------------------------------------------------------- the VMCS */
static void segment(unsigned n, uint16_t sel, uint64_t base, uint32_t limit, uint32_t ar) {
  vmw(0x0800 + 2 * n, sel);
  vmw(0x6806 + 2 * n, base);
  vmw(0x4800 + 2 * n, limit);
  vmw(0x4814 + 2 * n, ar);
}

/* The 64-bit host and the 64-bit nested guest at g_cpuid2. */
static void baseline(void) {
  vmw(0x4000, VMX_PIN);
  vmw(0x4002, VMX_PROC);
  vmw(0x400C, VMX_EXIT);
  vmw(0x4012, VMX_ENTRY64);
  vmw(0x2800, ~0ull);
  vmw(0x200A, pa(msr_list));
  vmw(0x6C00, rd_cr0());
  vmw(0x6C02, rd_cr3());
  vmw(0x6C04, rd_cr4());
  vmw(0x0C00, DATA);
  vmw(0x0C02, CODE64);
  vmw(0x0C04, DATA);
  vmw(0x0C06, DATA);
  vmw(0x0C08, DATA);
  vmw(0x0C0A, DATA);
  vmw(0x0C0C, TSSSEL);
  vmw(0x6C0A, pa(tss));
  vmw(0x6C0C, pa(gdt));
  vmw(0x6C0E, pa(host_idt));
  vmw(0x6800, rd_cr0());
  vmw(0x6802, rd_cr3());
  vmw(0x6804, rd_cr4());
  vmw(0x681A, 0x400);
  vmw(0x681C, pa(guest_stack) + sizeof(guest_stack));
  vmw(0x681E, pa(g_cpuid2));
  vmw(0x6820, 2);
  for (unsigned n = 0; n < 6; n++) segment(n, DATA, 0, 0xFFFFFFFF, 0xC093);
  segment(1, CODE64, 0, 0xFFFFFFFF, 0xA09B);
  vmw(0x080C, 0);
  vmw(0x4820, 0x10000);
  vmw(0x080E, TSSSEL);
  vmw(0x6814, pa(tss));
  vmw(0x480E, 0x67);
  vmw(0x4822, 0x8B);
  vmw(0x6816, pa(gdt));
  vmw(0x4810, (uint64_t)(gdt_end - gdt - 1));
  vmw(0x6818, pa(guest_idt));
  vmw(0x4812, sizeof(guest_idt) - 1);
}

/* EPT identity map of 0-6 MiB in 2 MiB pages, write-back. */
static uint64_t eptp(void) { return pa(ept_pml4) | 0x1E; }

static void ept_on(void) {
  vmw(0x4002, VMX_PROC | (1u << 31));
  vmw(0x401E, 2 | (uint32_t)vmr(0x401E));
  vmw(0x201A, eptp());
}

/* A 32-bit nested guest with PAE paging (CR3 = pdpt32), flat segments. */
static void setup_pae(void) {
  vmw(0x4012, VMX_ENTRY32);
  vmw(0x6804, rd_cr4());
  vmw(0x6802, pa(pdpt32));
  segment(1, CODE32, 0, 0xFFFFFFFF, 0xC09B);
  for (unsigned n = 0; n < 4; n++) vmw(0x280A + 2 * n, pdpt32_vmcs[n]);
}

static void fresh_vmcs(unsigned setup) {
  vmclear(pa(vmcs));
  memset(vmcs, 0, sizeof(vmcs));
  *(uint32_t *)vmcs = 0x10;
  vmptrld(pa(vmcs));
  baseline();
  pdpt32[0] = pa(pae_pd) | 1;
  pdpt32_vmcs[0] = pa(pae_pd) | 1;
  if (setup == VMX_SETUP_PAE) setup_pae();
  if (setup == VMX_SETUP_PAE_EPT) {
    setup_pae();
    ept_on();
  }
  if (setup == VMX_SETUP_UNRESTRICTED) {
    ept_on();
    vmw(0x401E, 0x82);
  }
  if (setup == VMX_SETUP_DEBUG_CTRLS) {
    vmw(0x4012, VMX_ENTRY64 | 4);
    vmw(0x400C, VMX_EXIT | 4);
  }
  /* The entry MSR-load list: KERNEL_GS_BASE, STAR, KERNEL_GS_BASE. */
  msr_list[0] = 0xC0000102;
  msr_list[1] = 0x5A5A1111;
  msr_list[2] = 0xC0000081;
  msr_list[3] = 0x0023001000000000ull;
  msr_list[4] = 0xC0000102;
  msr_list[5] = 0x5A5A3333;
  wrmsr(0xC0000102, 0);
  g_rec[0] = g_rec[1] = g_rec[2] = g_rec[3] = 0;
  guest_regs[0] = guest_regs[1] = guest_regs[2] = guest_regs[3] = 0;
  *(uint32_t *)(vapic + 0x80) = 0x20;
}

static uint64_t symbolic(uint64_t v) {
  switch (v) {
    case VMX_V_VAPIC: return pa(vapic);
    case VMX_V_VAPIC_PLUS_8: return pa(vapic) + 8;
    case VMX_V_EPTP: return eptp();
    case VMX_V_EPTP_WALK2: return pa(ept_pml4) | 0x16;
    case VMX_V_MSR_LIST_PLUS_8: return pa(msr_list) + 8;
    case VMX_V_MSR_LIST_PLUS_4: return pa(msr_list) + 4;
    case VMX_V_VMCS: return pa(vmcs);
    case VMX_V_LINK_UNALIGNED: return pa(vmcs2) + 8;
    case VMX_V_ZERO_PAGE: return pa(zero_page);
    case VMX_V_LINK_GOOD: return pa(vmcs2);
    case VMX_V_HOST_CR0_BIT32: return rd_cr0() | (1ull << 32);
    case VMX_V_HOST_CR4_NO_VMXE: return rd_cr4() & ~0x2000ull;
    case VMX_V_HOST_CR4_NO_PAE: return rd_cr4() & ~0x20ull;
    case VMX_V_GUEST_CR0_NO_NE: return rd_cr0() & ~0x20ull;
    case VMX_V_GUEST_CR0_NO_PG: return rd_cr0() & ~0x80000000ull;
    case VMX_V_GUEST_CR4_NO_VMXE: return rd_cr4() & ~0x2000ull;
    case VMX_V_GUEST_CR4_NO_PAE: return rd_cr4() & ~0x20ull;
    case VMX_V_NONCANONICAL: return 0x0000800000000000ull;
    case VMX_V_2_40: return 1ull << 40;
    case VMX_V_2_40_MINUS_16: return (1ull << 40) - 16;
    case VMX_V_HIGH_BASE: return 0xFFFFFFFF12345678ull;
    case VMX_V_2_40_MINUS_2_32: return (1ull << 40) - (1ull << 32) + 16;
    case VMX_V_MSR_BITMAP: return pa(msr_bitmap);
    case VMX_V_IO_BITMAP_A: return pa(io_bitmap_a);
    case VMX_V_IO_BITMAP_B: return pa(io_bitmap_b);
    case VMX_V_APIC_ACCESS: return pa(apic_page);
    case VMX_V_GUEST_CR0_TS: return rd_cr0() | 8;
    case VMX_V_GUEST_CR3: return rd_cr3();
    case VMX_V_BEYOND_EPT: return 0x600000;
    case VMX_V_TSC_OFFSET: return 1ull << 48;
    default: return v;
  }
}

static void apply(uint32_t field, uint64_t value) {
  if (field == VMX_NONE || (field >> 16) == 6) return;
  if (field == VMX_SETUP_32) {
    setup_pae();
    return;
  }
  value = symbolic(value);
  if (field == VMX_PDPT_HI) {
    ((uint32_t *)pdpt32)[1] = (uint32_t)value;
  } else if (field >= 0x10000) {
    const unsigned n = field & 0xFF, kind = field >> 16;
    uint32_t *e = (uint32_t *)&msr_list[2 * n];
    if (kind == 1) e[0] = (uint32_t)value;
    if (kind == 2) e[1] = (uint32_t)value;
    if (kind == 3) msr_list[2 * n + 1] = value;
  } else if (field == 0x280B) {
    /* the high half of the VMCS PDPTE0 */
    vmw(0x280B, value);
  } else {
    vmw(field, value);
  }
}

/* Launches or resumes and prints the outcome after "name: ". */
static uint64_t last_reason, last_qual;
static void outcome_text(uint64_t r) {
  if (r >> 63) {
    last_reason = vmr(0x4402);
    last_qual = vmr(0x6400);
    puts_("exit ");
    put_hex(last_reason, 8);
    puts_(" ");
    put_hexv(last_qual);
  } else if (r & 1) {
    puts_("CF");
  } else if (r & 0x40) {
    puts_("ZF ");
    put_hex(vmr(0x4400), 2);
  } else {
    puts_("ok");
  }
}
static void outcome(uint64_t r) {
  outcome_text(r);
  puts_("\n");
}
static void enter(const char *name, uint64_t resume) {
  puts_(name);
  puts_(": ");
  outcome(vm_enter(resume));
}

/* ------------------------------------------------------------ the parts */
struct row_t {
  const char *name;
  unsigned setup;
  uint32_t f1;
  uint64_t v1;
  uint32_t f2;
  uint64_t v2;
  uint32_t f3;
  uint64_t v3;
};
#define VMX_ROW(name, setup, f1, v1, f2, v2, f3, v3, outcome, log) {name, setup, f1, v1, f2, v2, f3, v3},
static const struct row_t rows[] = {VMX_ENTRY_ROWS(VMX_ROW)};

static void entry_table(void) {
  for (unsigned n = 0; n < sizeof(rows) / sizeof(rows[0]); n++) {
    const struct row_t *r = &rows[n];
    fresh_vmcs(r->setup);
    apply(r->f1, r->v1);
    apply(r->f2, r->v2);
    apply(r->f3, r->v3);
    puts_(r->name);
    puts_(": ");
    outcome_text(vm_enter(0));
    const uint32_t fields[3] = {r->f1, r->f2, r->f3};
    for (unsigned k = 0; k < 3; k++)
      if (fields[k] != VMX_NONE && (fields[k] >> 16) == 6) {
        puts_(" =");
        put_hexv(vmr(fields[k] & 0xFFFF));
      }
    puts_("\n");
  }
  /* The entries before the refused one stay written. */
  fresh_vmcs(0);
  apply(0x4014, 3);
  apply(VMX_MSR_IDX(2), 0x3A);
  vm_enter(0);
  show("msr-load-refused-first-entry", rdmsr(0xC0000102));
  /* A guest-state failure saves nothing and keeps the event to inject. */
  fresh_vmcs(0);
  vmw(0x6820, 0);
  vmw(0x4016, 0x80000430);
  vmw(0x401A, 2);
  vm_enter(0);
  show("failed-entry-guest-rip", vmr(0x681E) - pa(g_cpuid2));
  show("failed-entry-guest-rflags", vmr(0x6820));
  show("failed-entry-interruption-info", vmr(0x4016));
  show("failed-entry-launch-state", *(uint32_t *)(vmcs + 8));
}

static void round_trip(void) {
  fresh_vmcs(0);
  enter("launch", 0);
  show("launch-qualification", vmr(0x6400));
  show("launch-instruction-length", vmr(0x440C));
  show("launch-guest-rip", vmr(0x681E) - pa(g_cpuid2));
  show("launch-launch-state", *(uint32_t *)(vmcs + 8));
  show("launch-idt-vectoring", vmr(0x4408));
  show("launch-guest-cs-ar", vmr(0x4816));
  show("launch-guest-tr-ar", vmr(0x4822));
  show("launch-guest-ldtr-ar", vmr(0x4820));
  show("launch-guest-entry-controls", vmr(0x4012));
  /* What the host got back. */
  struct __attribute__((packed)) {
    uint16_t limit;
    uint64_t base;
  } gdtr, idtr;
  uint64_t dr7, tr = 0, ldtr = 5, cs;
  __asm__ volatile("sgdt %0; sidt %1" : "=m"(gdtr), "=m"(idtr));
  __asm__ volatile("mov %%dr7, %0" : "=r"(dr7));
  __asm__ volatile("str %w0; sldt %w1; mov %%cs, %2" : "+r"(tr), "+r"(ldtr), "=r"(cs));
  show("host-gdtr-limit", gdtr.limit);
  show("host-gdtr-base", gdtr.base - pa(gdt));
  show("host-idtr-limit", idtr.limit);
  show("host-dr7", dr7);
  show("host-rflags", host_rflags_at_exit);
  show("host-tr", tr);
  show("host-ldtr", ldtr);
  show("host-cs", cs);
  /* Past the first CPUID: the next exit is at the second. */
  vmw(0x681E, vmr(0x681E) + vmr(0x440C));
  enter("resume", 1);
  show("resume-guest-rip", vmr(0x681E) - pa(g_cpuid2));
  enter("launch-again", 0);
  vmclear(pa(vmcs));
  vmptrld(pa(vmcs));
  enter("resume-after-vmclear", 1);
}

static void loaded_state(void) {
  /* Unrestricted guest with EPT in real mode: CR0 = NE only, CS base at
     the probe's paragraph. */
  fresh_vmcs(VMX_SETUP_UNRESTRICTED);
  vmw(0x6800, 0x20);
  vmw(0x4012, VMX_ENTRY32);
  vmw(0x6804, 0x2000);
  const uint64_t base = pa(g_mode_probe) & ~0xFull;
  segment(1, 0, base, 0xFFFF, 0x9B);
  for (unsigned n = 0; n < 6; n++)
    if (n != 1) segment(n, 0, 0, 0xFFFF, 0x93);
  vmw(0x4822, 0x83);
  vmw(0x681E, pa(g_mode_probe) - base);
  vmw(0x681C, 0x1000);
  guest_regs[0] = 0;
  enter("real-mode", 0);
  show("real-mode-rip", vmr(0x681E) - (pa(g_mode_probe) - base));
  show("real-mode-ax", guest_regs[0] & 0xFFFF);
  show("real-mode-cr0", vmr(0x6800));

  /* Virtual-8086 guest inside a 32-bit PAE guest: HLT at CPL 3 faults. */
  fresh_vmcs(VMX_SETUP_PAE);
  const uint64_t v86 = pa(g_v86);
  const uint16_t cs_sel = (uint16_t)((v86 >> 4) - 0x100);
  const uint16_t ss_sel = 0xFFFF; /* v86_stack_top lies below 0x10FFF0 */
  for (unsigned n = 0; n < 6; n++) segment(n, ss_sel, (uint64_t)ss_sel << 4, 0xFFFF, 0xF3);
  segment(1, cs_sel, (uint64_t)cs_sel << 4, 0xFFFF, 0xF3);
  vmw(0x681E, v86 - ((uint64_t)cs_sel << 4));
  vmw(0x681C, pa(v86_stack_top) - ((uint64_t)ss_sel << 4));
  vmw(0x6820, 0x20002);
  memset(tss32, 0, sizeof(tss32));
  *(uint32_t *)(tss32 + 4) = (uint32_t)pa(guest_stack) + sizeof(guest_stack);
  *(uint32_t *)(tss32 + 8) = DATA;
  vmw(0x6814, pa(tss32));
  guest_idt32[13] = (pa(g_gp32) & 0xFFFF) | ((uint64_t)CODE32 << 16) | (0x8Eull << 40) |
                    ((pa(g_gp32) >> 16) << 48);
  vmw(0x6818, pa(guest_idt32));
  vmw(0x4812, sizeof(guest_idt32) - 1);
  enter("v86", 0);
  show("v86-rip-at-gp-handler", vmr(0x681E) - pa(g_gp32));
  show("v86-frame-bytes", pa(guest_stack) + sizeof(guest_stack) - vmr(0x681C));
  show("v86-error-code", *(uint32_t *)(guest_stack + sizeof(guest_stack) - 40));
  show("v86-frame-eflags-vm", (*(uint32_t *)(guest_stack + sizeof(guest_stack) - 28) >> 17) & 1);

  /* 32-bit PAE guest: without EPT its PDPTEs come from CR3's table, with
     EPT from the VMCS. */
  fresh_vmcs(VMX_SETUP_PAE);
  enter("pae", 0);
  show("pae-guest-cr3", vmr(0x6802) - pa(pdpt32));
  show("pae-guest-entry-controls", vmr(0x4012));

  /* CR0: ET, NW and CD stay the host's. */
  fresh_vmcs(0);
  vmw(0x6800, rd_cr0() & ~0x60000010ull);  /* the host runs with CD and NW */
  enter("cr0-cache-bits", 0);
  show("cr0-cache-bits-cd-nw", (vmr(0x6800) >> 29) & 3);
  show("cr0-cache-bits-et", (vmr(0x6800) >> 4) & 1);

  /* STI and MOV SS blocking. */
  fresh_vmcs(0);
  vmw(0x681E, pa(g_sti));
  enter("sti", 0);
  show("sti-interruptibility", vmr(0x4824));
  show("sti-rflags-if", (vmr(0x6820) >> 9) & 1);
  fresh_vmcs(0);
  vmw(0x681E, pa(g_movss));
  enter("mov-ss", 0);
  show("mov-ss-interruptibility", vmr(0x4824));
  fresh_vmcs(0);
  vmw(0x4824, 1);
  vmw(0x6820, 0x202);
  vmw(0x681E, pa(g_loop_cpuid));
  enter("sti-blocking-loaded", 0);
  /* Interrupt-window exiting with IF set: exit 7 before any instruction. */
  fresh_vmcs(0);
  vmw(0x4002, VMX_PROC | 4);
  vmw(0x6820, 0x202);
  enter("interrupt-window", 0);
  show("interrupt-window-rip", vmr(0x681E) - pa(g_cpuid2));
  vmw(0x4002, VMX_PROC);
  enter("interrupt-window-off", 1);
}

static void injection(void) {
  static const struct {
    const char *name;
    uint32_t info, error, length;
  } events[] = {
      {"inject-external", 0x80000040, 0, 0},
      {"inject-nmi", 0x80000202, 0, 0},
      {"inject-gp", 0x80000B0D, 0x1234, 0},
      {"inject-int", 0x80000430, 0, 2},
      {"inject-int3", 0x80000603, 0, 1},
      {"inject-privileged", 0x80000501, 0, 1},
  };
  for (unsigned n = 0; n < sizeof(events) / sizeof(events[0]); n++) {
    fresh_vmcs(0);
    vmw(0x681E, pa(g_loop_cpuid));
    if ((events[n].info & 0x700) == 0) vmw(0x6820, 0x202);
    vmw(0x4016, events[n].info);
    vmw(0x4018, events[n].error);
    vmw(0x401A, events[n].length);
    enter(events[n].name, 0);
    puts_(events[n].name);
    puts_("-record: v");
    put_hexv(g_rec[0]);
    puts_(" e");
    put_hexv(g_rec[1]);
    puts_(" rip+");
    put_hexv(g_rec[2] - pa(g_loop_cpuid));
    puts_(" n");
    put_hexv(g_rec[3]);
    puts_("\n");
  }
  /* After the exit: no IDT-vectoring record, the event not pending. */
  show("inject-idt-vectoring", vmr(0x4408));
  show("inject-entry-info", vmr(0x4016));
  enter("inject-resume", 1);
  show("inject-resume-count", g_rec[3]);
}

static void ept_exits(void) {
  /* EPT maps 0-6 MiB; the guest reads at 6 MiB + 0x10. */
  static const uint8_t load_rax[] = {0x48, 0x8B, 0x04, 0x25, 0x10, 0x00, 0x60, 0x00, 0x0F, 0xA2};
  static uint8_t code[16];
  for (unsigned n = 0; n < sizeof(load_rax); n++) code[n] = load_rax[n];
  fresh_vmcs(0);
  ept_on();
  vmw(0x681E, pa(code));
  enter("ept-violation", 0);
  show("ept-violation-gpa", vmr(0x2400));
  show("ept-violation-gla", vmr(0x640A));
  ept_pd[3] = 0x600000 | 0x80 | (2 << 3) | 7;
  fresh_vmcs(0);
  ept_on();
  vmw(0x681E, pa(code));
  enter("ept-memtype-2", 0);
  ept_pd[3] = 0;
}

static void msr_lists_at_exit(void) {
  fresh_vmcs(0);
  msr_store[0] = 0xC0000081;  /* STAR as the guest left it */
  msr_store[1] = 0;
  vmw(0x400E, 1);
  vmw(0x2006, pa(msr_store));
  msr_list[0] = 0xC0000102;  /* KERNEL_GS_BASE for the host */
  msr_list[1] = 0x7777;
  vmw(0x4010, 1);
  vmw(0x2008, pa(msr_list));
  vmw(0x4014, 0);
  wrmsr(0xC0000081, 0x0013000800000000ull);
  enter("msr-lists", 0);
  show("msr-store-star-hi", msr_store[1] >> 32);
  show("msr-load-kernel-gs", rdmsr(0xC0000102));
}

static void vmx_abort(void) {
  fresh_vmcs(0);
  msr_store[0] = 0x12345678; /* RDMSR refuses it */
  vmw(0x400E, 1);
  vmw(0x2006, pa(msr_store));
  puts_("abort: ");
  vm_enter(0);
  puts_("returned\n");
}

/* ------------------------------------------------------ intercepts */
#define VMX_DECL(name, snip, proc, sec, f1, v1, f2, v2, rax, rcx, qbase, outcome, xfield, xbase, xvalue) \
  extern uint8_t snip[], qbase[], xbase[];
VMX_INTERCEPT_ROWS(VMX_DECL)
struct intercept_t {
  const char *name;
  const uint8_t *snip;
  uint32_t proc, sec, f1;
  uint64_t v1;
  uint32_t f2;
  uint64_t v2, rax, rcx;
  const uint8_t *qbase;
  uint32_t xfield;
  const uint8_t *xbase;
};
#define VMX_ICPT(name, snip, proc, sec, f1, v1, f2, v2, rax, rcx, qbase, outcome, xfield, xbase, xvalue) \
  {name, snip, proc, sec, f1, v1, f2, v2, rax, rcx, qbase, xfield, xbase},
static const struct intercept_t intercepts_table[] = {VMX_INTERCEPT_ROWS(VMX_ICPT)};

static void intercepts(void) {
  /* MSR bitmap: reads and writes of EFER exit; I/O bitmaps: port 0x80 in
     A, port 0x8000 in B. */
  msr_bitmap[1024 + 0x80 / 8] |= 1;
  msr_bitmap[3072 + 0x80 / 8] |= 1;
  io_bitmap_a[0x80 / 8] |= 1;
  io_bitmap_b[0] |= 1;
  for (unsigned n = 0; n < sizeof(intercepts_table) / sizeof(intercepts_table[0]); n++) {
    const struct intercept_t *r = &intercepts_table[n];
    fresh_vmcs(0);
    vmw(0x4002, VMX_PROC | r->proc | (r->sec ? (1u << 31) : 0));
    if (r->sec) vmw(0x401E, r->sec);
    apply(r->f1, r->v1);
    apply(r->f2, r->v2);
    vmw(0x681E, pa(r->snip));
    guest_regs[0] = r->rax;
    guest_regs[2] = r->rcx;
    puts_(r->name);
    puts_(": ");
    const uint64_t e = vm_enter(0);
    if (e >> 63) {
      puts_("exit ");
      put_hex(vmr(0x4402), 8);
      puts_(" ");
      put_hexv(vmr(0x6400) - pa(r->qbase));
      puts_(" ");
      put_hexv(vmr(0x440C));
      puts_("\n");
    } else {
      outcome(e);
    }
    if (r->xfield != VMX_NONE) {
      puts_(r->name);
      const uint64_t x = r->xfield == VMX_GUEST_RAX   ? guest_regs[0]
                         : r->xfield == VMX_GUEST_RDX ? guest_regs[3]
                                                      : vmr(r->xfield);
      show("+", x - pa(r->xbase));
    }
  }
}

/* External interrupts from the interval timer through the interrupt
   controller (vector 0x20): exit 1, with the vector in the interruption
   information when the exit acknowledges it. */
static void external_interrupts(void) {
  static const uint8_t init[][2] = {
      {0x20, 0x11}, {0x21, 0x20}, {0x21, 0x04}, {0x21, 0x01}, {0x21, 0xFE}, {0xA0, 0x11},
      {0xA1, 0x28}, {0xA1, 0x02}, {0xA1, 0x01}, {0xA1, 0xFF}, {0x43, 0x34}, {0x40, 0x00},
      {0x40, 0x10},
  };
  for (unsigned n = 0; n < sizeof(init) / sizeof(init[0]); n++) outb(init[n][0], init[n][1]);
  fresh_vmcs(0);
  vmw(0x4000, VMX_PIN | 1);
  vmw(0x681E, pa(g_spin));
  enter("external-interrupt", 0);
  show("external-interrupt-info", vmr(0x4404));
  fresh_vmcs(0);
  vmw(0x4000, VMX_PIN | 1);
  vmw(0x400C, VMX_EXIT | (1u << 15));
  vmw(0x681E, pa(g_spin));
  enter("external-interrupt-acknowledged", 0);
  show("external-interrupt-acknowledged-info", vmr(0x4404));
  outb(0x20, 0x20);
  outb(0x21, 0xFF);
}

void vmx_main(void) {
  for (unsigned n = 0; n < 32; n++) gate64(host_idt, n, (void *)host_fault_stubs[n], 0x8E);
  static struct __attribute__((packed)) {
    uint16_t limit;
    uint64_t base;
  } idtr;
  idtr.limit = sizeof(host_idt) - 1;
  idtr.base = pa(host_idt);
  __asm__ volatile("lidt %0" ::"m"(idtr));
  gate64(guest_idt, 1, g_vec_1, 0xEE);
  gate64(guest_idt, 2, g_vec_2, 0x8E);
  gate64(guest_idt, 3, g_vec_3, 0xEE);
  gate64(guest_idt, 13, g_vec_13, 0x8E);
  gate64(guest_idt, 14, g_vec_14, 0x8E);
  gate64(guest_idt, 48, g_vec_48, 0xEE);
  gate64(guest_idt, 64, g_vec_64, 0x8E);
  ept_pml4[0] = pa(ept_pdpt) | 7;
  ept_pdpt[0] = pa(ept_pd) | 7;
  for (unsigned n = 0; n < 3; n++) ept_pd[n] = ((uint64_t)n << 21) | 0x80 | (6 << 3) | 7;
  for (unsigned n = 0; n < 4; n++) pae_pd[n] = ((uint64_t)n << 21) | 0x87;
  /* The 32-bit TSS a nested guest's task switch names. */
  gdt_tss32[2] = (uint8_t)pa(tss32);
  gdt_tss32[3] = (uint8_t)(pa(tss32) >> 8);
  gdt_tss32[4] = (uint8_t)(pa(tss32) >> 16);
  gdt_tss32[7] = (uint8_t)(pa(tss32) >> 24);
  *(uint32_t *)vmcs2 = 0x10;
  *(uint32_t *)(vapic + 0x80) = 0x20;
  *(uint32_t *)vmxon_region = 0x10;

  wrmsr(0x3A, 5);
  __asm__ volatile("mov %%cr0, %%rax; or $0x20, %%eax; mov %%rax, %%cr0" ::: "rax");
  wr_cr4(rd_cr4() | 0x2000);
  ptr_op = pa(vmxon_region);
  __asm__ volatile("vmxon %0" ::"m"(ptr_op) : "cc", "memory");

  entry_table();
  round_trip();
  loaded_state();
  injection();
  ept_exits();
  msr_lists_at_exit();
  intercepts();
  external_interrupts();
  vmx_end();
  puts_("done\n");
  vmx_abort();
}
