/* Null-kernel guest: exceptions in 64-bit long mode. It switches itself from
   32-bit protected mode into long mode (identity map of 0-4 MiB with 2 MiB
   pages, CR4.PAE, EFER.LME, CR0.PG, far jump to a 64-bit code segment), sets
   a 64-bit IDT and a 64-bit TSS, and raises #DE, #UD, #GP (selector beyond
   the GDT limit), #GP (non-canonical address), #PF (write above the map) and
   #DF (#DE through an absent gate) delivered on IST stack 1. Each handler
   checks the vector, the error code, the saved RIP, CS, RSP and SS, that the
   frame sits where the 16-byte aligned (or IST) stack puts it and, for #PF,
   CR2, prints "vNN ok" or "vNN bad" on port 0xE9 and goes on with the next
   case from a fresh stack (no IRETQ). The run ends with "done" and a
   shutdown request. */
#include "nk_guest.inc"
#include "nk_except.inc"
#include "nk_long_mode.inc"

#define CODE64  0x18
#define DATA    0x10
#define TSSSEL  0x20
/* Every case faults with RSP 8 bytes off a 16-byte boundary, so the frame
   shows the processor's alignment of the new stack pointer. */
#define CASE_RSP (stack_top - 8)

        .macro  EXPECT vec, err, at, next, top=(stack_top-16)
        movq    $\vec, exp_vec
        movq    $\err, exp_err
        movq    $\at, exp_rip
        movq    $\next, exp_next
        movq    $\top, exp_top
        movq    $CASE_RSP, %rsp
        .endm

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        NK_FLAT_START gdt_ptr, DATA, stack_top

        NK_TSS64_BASE gdt_tss, tss
        movl    $ist1_top, tss + 0x24   /* IST1 */

        NK_MAP_LOW_4MIB

        NK_ENTER_LONG_MODE pml4, CODE64, lm64

        .code64
lm64:   movl    $0xC0000080, %ecx       /* EFER.LMA must be set now */
        rdmsr
        testl   $0x400, %eax
        jz      no_lm
        movq    $stack_top, %rsp
        movw    $TSSSEL, %ax
        ltr     %ax

        /* 32 interrupt gates to handler_N through CODE64; #DF on IST1. */
        NK_IDT_GATES64 idt, handlers, 32, CODE64
        movb    $1, idt + 8 * 16 + 4
        lidt    idt_ptr

        NK_EXC_FIRST_CASES 0x38, 0x38, s_gpnc

s_gpnc: EXPECT  13, 0, gpnc_at, s_pf       /* non-canonical address */
        movabsq $0x8000000000000000, %rax
gpnc_at:
        movq    (%rax), %rax
        jmp     fail

s_pf:   EXPECT  14, 2, pf_at, s_df         /* write above the mapped 4 MiB */
pf_at:  movl    %eax, 0x400000
        jmp     fail

        /* #DE through an absent gate: #NP, then #DF on the IST1 stack. */
s_df:   EXPECT  8, 0, df_at, done, ist1_top
        andb    $0x7F, idt + 5
        NK_DIVIDE_BY_ZERO df_at
        jmp     fail

done:   NK_PUTS done_text, 0xE9
        NK_SHUTDOWN

fail:   NK_PUTS fail_text, 0xE9
        NK_SHUTDOWN

no_lm:  NK_PUTS no_lm_text, 0xE9
        NK_SHUTDOWN

/* Frame on entry: [rsp] vector, +8 error code, +16 RIP, +24 CS,
   +32 RFLAGS, +40 RSP, +48 SS; +56 is where the stack started. */
common:
        movq    (%rsp), %rax
        movq    %rax, got_vec
        cmpq    exp_vec, %rax
        jne     bad
        movq    8(%rsp), %rax
        cmpq    exp_err, %rax
        jne     bad
        movq    16(%rsp), %rax
        cmpq    exp_rip, %rax
        jne     bad
        cmpq    $CODE64, 24(%rsp)
        jne     bad
        movq    32(%rsp), %rax          /* RFLAGS: bit 1 set, IF clear */
        andq    $0x202, %rax
        cmpq    $2, %rax
        jne     bad
        cmpq    $CASE_RSP, 40(%rsp)
        jne     bad
        cmpq    $DATA, 48(%rsp)
        jne     bad
        leaq    56(%rsp), %rax
        cmpq    exp_top, %rax
        jne     bad
        cmpq    $14, exp_vec
        jne     good
        movq    %cr2, %rax
        cmpq    $0x400000, %rax
        jne     bad
        NK_EXC_VERDICT %rsp

        .section .rodata
no_lm_text: .asciz "no long mode\n"

        .section .data
        .balign 8
/* 0x08 flat 32-bit code, 0x10 flat data, 0x18 64-bit code, 0x20 64-bit
   TSS (16 bytes, base filled in at start); limit 0x2F. */
        NK_GDT64_FLAT
        NK_GDT64_TSS
gdt_ptr:
        .word   6 * 8 - 1
        .long   gdt
        NK_IDT64_PTR idt_ptr, idt, 32
        .balign 8
handlers:
        NK_EXC_HANDLER_TABLE .quad
exp_vec:  .quad 0
exp_err:  .quad 0
exp_rip:  .quad 0
exp_next: .quad 0
exp_top:  .quad 0
got_vec:  .quad 0

        .section .bss
        NK_PAGE_TABLES
        NK_TSS64_SPACE
        .balign 16
idt:    .skip   32 * 16
        .balign 16
stack:  .skip   4096
stack_top:
ist1:   .skip   1024
ist1_top:
