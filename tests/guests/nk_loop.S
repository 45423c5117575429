/* Null-kernel guest that never ends: a jump to itself. It raises no event,
   so only a timer that makes the processor look can stop it. */
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        jmp     _start
