/* Null-kernel guest: counts timer interrupts. It programs the 8259 pair
   (ICW1-4, IRQ 0 at vector 0x20 and the only line unmasked), counter 0 of
   the 8254 (mode 2, a short period), sets an IDT and waits with STI; HLT
   until TICKS interrupts arrived. The IRQ 0 handler checks that the master's
   in-service register shows IRQ 0 before its EOI and clear after it. main
   then prints "irq0 N" (N the count in decimal) and, when an ISR check
   failed, "isr bad"; start32.S asks for the shutdown. Any other vector
   prints "unexpected vNN" and ends the run. */
#include "nk_guest.inc"
#include "nk_except.inc"

#define TICKS   10
#define PERIOD  0x1000          /* about 3.4 ms at 1.193 MHz */

        .text
        .code32
        .globl  main
main:
        /* 48 interrupt gates: handler_N for the exceptions and the master's
           vectors, irq0 for vector 0x20. */
        NK_IDT_GATES32 idt, handlers, 48
        movl    $irq0, %eax
        movw    %ax, idt + 0x20 * 8
        shrl    $16, %eax
        movw    %ax, idt + 0x20 * 8 + 6
        lidt    idt_ptr

        /* Master: vectors 0x20-0x27, slave on IRQ 2; slave: 0x28-0x2F. */
        movb    $0x11, %al
        outb    %al, $0x20
        outb    %al, $0xA0
        movb    $0x20, %al
        outb    %al, $0x21
        movb    $0x28, %al
        outb    %al, $0xA1
        movb    $0x04, %al
        outb    %al, $0x21
        movb    $0x02, %al
        outb    %al, $0xA1
        movb    $0x01, %al
        outb    %al, $0x21
        outb    %al, $0xA1
        movb    $0xFE, %al              /* IRQ 0 only */
        outb    %al, $0x21
        movb    $0xFF, %al
        outb    %al, $0xA1

        /* Counter 0, low then high byte, mode 2, binary. */
        movb    $0x34, %al
        outb    %al, $0x43
        movb    $(PERIOD & 0xFF), %al
        outb    %al, $0x40
        movb    $(PERIOD >> 8), %al
        outb    %al, $0x40

        /* STI's shadow keeps the interrupt from slipping in before HLT. */
3:      sti
        hlt
        cli
        cmpl    $TICKS, ticks
        jb      3b

        NK_PUTS irq0_text, 0xE9
        movl    ticks, %eax
        call    put_dec
        movb    $'\n', %al
        outb    %al, %dx
        cmpl    $0, isr_bad
        je      4f
        NK_PUTS isr_bad_text, 0xE9
4:      ret

        .globl  kv_guest_shutdown
kv_guest_shutdown:
        NK_SHUTDOWN

irq0:   pushl   %eax
        movb    $0x0B, %al              /* OCW3: read the ISR */
        outb    %al, $0x20
        inb     $0x20, %al
        testb   $0x01, %al
        jnz     5f
        incl    isr_bad
5:      movb    $0x20, %al              /* non-specific EOI */
        outb    %al, $0x20
        movb    $0x0B, %al
        outb    %al, $0x20
        inb     $0x20, %al
        testb   $0x01, %al
        jz      6f
        incl    isr_bad
6:      incl    ticks
        popl    %eax
        iret

/* EAX in decimal on port 0xE9. */
put_dec:
        movl    $10, %ecx
        movl    $digits_end, %edi
7:      xorl    %edx, %edx
        divl    %ecx
        addb    $'0', %dl
        decl    %edi
        movb    %dl, (%edi)
        testl   %eax, %eax
        jnz     7b
        movw    $0xE9, %dx
8:      movb    (%edi), %al
        outb    %al, %dx
        incl    %edi
        cmpl    $digits_end, %edi
        jne     8b
        ret

/* Any other vector: the frame is not looked at, the run ends. */
common: movl    (%esp), %eax
        movl    %eax, got_vec
        NK_PUTS unexpected_text, 0xE9
        NK_PUT_VEC got_vec
        NK_SHUTDOWN

        NK_EXC_HANDLERS
        .irp    n, 32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47
        NK_EXC_HANDLER \n
        .endr

        .section .rodata
irq0_text:       .asciz "irq0 "
isr_bad_text:    .asciz "isr bad\n"
unexpected_text: .asciz "unexpected "

        .section .data
        .balign 8
idt_ptr:
        .word   48 * 8 - 1
        .long   idt
handlers:
        NK_EXC_HANDLER_TABLE .long
        .irp    n, 32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47
        .long   handler_\n
        .endr
ticks:    .long 0
isr_bad:  .long 0
got_vec:  .long 0
digits:   .skip 12
digits_end:

        .section .bss
        .balign 16
idt:    .skip   48 * 8
