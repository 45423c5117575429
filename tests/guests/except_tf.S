/* Null-kernel guest: a triple fault. With an empty IDT a #UD cannot be
   delivered (#GP), nor can that #GP (#DF), nor the #DF: the third fault.
   Prints "TF" on port 0xE9 first; nothing after the fault may run. */
#include "nk_guest.inc"

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        lidt    %cs:idt_ptr
        NK_PUTS tf_text, 0xE9
        ud2
        NK_PUTS after_text, 0xE9
        NK_SHUTDOWN

        .section .rodata
tf_text:    .asciz "TF"
after_text: .asciz " resumed"
        .balign 8
idt_ptr:
        .word   0
        .long   0
