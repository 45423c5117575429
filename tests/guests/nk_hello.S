/* Null-kernel guest: prints OK on port 0xE9, then asks for a shutdown. */
#include "nk_guest.inc"
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        NK_PUTS ok, 0xE9
        NK_SHUTDOWN

        .section .rodata
ok:     .asciz "OK"
