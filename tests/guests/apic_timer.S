/* Null-kernel guest for the local APIC, in 32-bit protected mode with its
   own GDT and IDT. It enables the APIC, runs the timer periodically (vector
   0x40, divide by 2) and counts its interrupts, each handler ending with an
   EOI; raises the TPR to the timer's class and sees no delivery while the
   request waits in the IRR; lowers it and sees delivery resume; waits in
   HLT for the next tick; stops the timer and sends itself IPIs (vector
   0x50), once freely and once held back by the TPR. Each step prints
   "... ok" or "... bad" on port 0xE9; the run ends with "done" and a
   shutdown request. */
#include "nk_guest.inc"
#include "nk_fail_if.inc"

        .set    APIC, 0xFEE00000
        .set    TPR, APIC + 0x080
        .set    EOI, APIC + 0x0B0
        .set    SVR, APIC + 0x0F0
        .set    IRR_40, APIC + 0x220       /* IRR bits 0x40-0x5F */
        .set    ICR_LO, APIC + 0x300
        .set    LVT_TIMER, APIC + 0x320
        .set    TIMER_INIT, APIC + 0x380
        .set    TIMER_CUR, APIC + 0x390
        .set    TIMER_DIV, APIC + 0x3E0

        /* Interrupt gate for vector vec to handler. */
        .macro  GATE vec, handler
        movl    $\handler, %eax
        movw    %ax, idt + 8 * \vec
        shrl    $16, %eax
        movw    %ax, idt + 8 * \vec + 6
        .endm

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        lgdt    %cs:gdt_ptr
        ljmp    $0x08, $1f
1:      movw    $0x10, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $stack_top, %esp
        /* Every vector to `unexpected`, then the three of this guest. */
        movl    $idt, %edi
        movl    $256, %ecx
        movl    $unexpected, %eax
1:      movw    %ax, (%edi)
        movw    $0x08, 2(%edi)
        movw    $0x8E00, 4(%edi)
        movl    %eax, %edx
        shrl    $16, %edx
        movw    %dx, 6(%edi)
        addl    $8, %edi
        loop    1b
        GATE    0x40, timer_isr
        GATE    0x50, ipi_isr
        GATE    0xFF, spurious_isr
        lidt    idt_ptr

        /* Software enable, spurious vector 0xFF; periodic timer. */
        movl    $0x1FF, SVR
        movl    $0x00020040, LVT_TIMER
        movl    $0, TIMER_DIV
        movl    $500, TIMER_INIT
        sti

        /* Five timer interrupts. */
        movl    $100000, %ecx
1:      cmpl    $5, timer_count
        jae     2f
        decl    %ecx
        jnz     1b
2:      cmpl    $5, timer_count
        FAIL_IF b, periodic_bad
        NK_PUTS periodic_ok, 0xE9

        /* A save and restore here finds the timer armed and running. */
        .globl  apic_running
apic_running:
        /* TPR at the timer's class: nothing is delivered, the request waits. */
        movl    $0x40, TPR
        movl    timer_count, %ebx
        movl    $20000, %ecx
1:      decl    %ecx
        jnz     1b
        cmpl    timer_count, %ebx
        FAIL_IF ne, tpr_holds_bad
        testl   $1, IRR_40
        FAIL_IF z, tpr_holds_bad
        /* Held back before INTR rises, not answered with the spurious vector. */
        cmpl    $0, spurious_count
        FAIL_IF ne, tpr_holds_bad
        NK_PUTS tpr_holds_ok, 0xE9

        /* TPR below it: the waiting request comes at once, then the rest. */
        movl    $0x30, TPR
        nop
        cmpl    timer_count, %ebx
        FAIL_IF e, tpr_lowered_bad
        addl    $3, %ebx
        movl    $100000, %ecx
1:      cmpl    %ebx, timer_count
        jae     2f
        decl    %ecx
        jnz     1b
2:      cmpl    %ebx, timer_count
        FAIL_IF b, tpr_lowered_bad
        NK_PUTS tpr_lowered_ok, 0xE9

        /* HLT waits for the next timer interrupt. */
        movl    timer_count, %ebx
        hlt
        cmpl    timer_count, %ebx
        FAIL_IF e, hlt_wake_bad
        NK_PUTS hlt_wake_ok, 0xE9

        /* Timer off: the count reads 0 and no more interrupts come. */
        movl    $0, TIMER_INIT
        cmpl    $0, TIMER_CUR
        FAIL_IF ne, timer_off_bad
        movl    timer_count, %ebx
        movl    $5000, %ecx
1:      decl    %ecx
        jnz     1b
        cmpl    timer_count, %ebx
        FAIL_IF ne, timer_off_bad
        NK_PUTS timer_off_ok, 0xE9

        /* Self IPI, fixed, vector 0x50. */
        movl    $0x00040050, ICR_LO
        nop
        cmpl    $1, ipi_count
        FAIL_IF ne, self_ipi_bad
        NK_PUTS self_ipi_ok, 0xE9

        /* The same under TPR 0x50: held until the TPR drops. */
        movl    $0x50, TPR
        movl    $0x00040050, ICR_LO
        nop
        nop
        cmpl    $1, ipi_count
        FAIL_IF ne, self_ipi_gated_bad
        movl    $0, TPR
        nop
        cmpl    $2, ipi_count
        FAIL_IF ne, self_ipi_gated_bad
        NK_PUTS self_ipi_gated_ok, 0xE9

        .globl  apic_end
apic_end:
        cli
        NK_PUTS done_text, 0xE9
        NK_SHUTDOWN

timer_isr:
        incl    timer_count
        movl    $0, EOI
        iret

ipi_isr:
        incl    ipi_count
        movl    $0, EOI
        iret

/* The spurious vector takes no EOI. */
spurious_isr:
        incl    spurious_count
        iret

unexpected:
        NK_PUTS unexpected_text, 0xE9
        NK_SHUTDOWN

        .section .rodata
periodic_ok:        .asciz "periodic ok\n"
periodic_bad:       .asciz "periodic bad\n"
tpr_holds_ok:       .asciz "tpr holds ok\n"
tpr_holds_bad:      .asciz "tpr holds bad\n"
tpr_lowered_ok:     .asciz "tpr lowered ok\n"
tpr_lowered_bad:    .asciz "tpr lowered bad\n"
hlt_wake_ok:        .asciz "hlt wake ok\n"
hlt_wake_bad:       .asciz "hlt wake bad\n"
timer_off_ok:       .asciz "timer off ok\n"
timer_off_bad:      .asciz "timer off bad\n"
self_ipi_ok:        .asciz "self ipi ok\n"
self_ipi_bad:       .asciz "self ipi bad\n"
self_ipi_gated_ok:  .asciz "self ipi gated ok\n"
self_ipi_gated_bad: .asciz "self ipi gated bad\n"
unexpected_text:    .asciz "unexpected interrupt\n"
done_text:          .asciz "done"

        .section .data
        .balign 8
gdt:    .quad   0
        .quad   0x00CF9A000000FFFF         /* 0x08 flat code */
        .quad   0x00CF92000000FFFF         /* 0x10 flat data */
gdt_ptr:
        .word   3 * 8 - 1
        .long   gdt
        .balign 8
idt_ptr:
        .word   256 * 8 - 1
        .long   idt
timer_count:    .long 0
ipi_count:      .long 0
spurious_count: .long 0

        .section .bss
        .balign 16
idt:    .skip   256 * 8
stack:  .skip   4096
stack_top:
