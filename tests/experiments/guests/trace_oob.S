/* Reads its own data, then writes one word above its image. */
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movl    $1, %eax
        .globl  main
main:
        movl    value, %ebx
        movl    %ebx, 0x300000
        .globl  guest_end
guest_end:
        hlt
        .section .data
        .balign 16
value:  .long   7
        .section .note.GNU-stack, "", @progbits
