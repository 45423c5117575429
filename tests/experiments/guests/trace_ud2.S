/* Runs two instructions, then an invalid opcode (UD2). */
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movl    $1, %eax
        .globl  main
main:
        incl    %eax
        incl    %eax
        ud2
        .globl  guest_end
guest_end:
        hlt
        .section .note.GNU-stack, "", @progbits
