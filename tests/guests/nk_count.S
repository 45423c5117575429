/* Null-kernel guest whose last output depends on the state it built up
   long before: prints S, counts to COUNT in ECX and in memory, then prints
   Y when both agree (N when not) and asks for a shutdown. A run that loses
   registers or memory half way, or starts over, prints something else. */
#include "nk_guest.inc"
#define COUNT 500000
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movw    $0xE9, %dx
        movb    $'S', %al
        outb    %al, %dx
        xorl    %ecx, %ecx
        movl    $counter, %edi
        .globl  count_loop
count_loop:
        incl    %ecx
        incl    %cs:(%edi)
        cmpl    $COUNT, %ecx
        jne     count_loop
        .globl  count_done
count_done:
        movb    $'Y', %al
        cmpl    %cs:(%edi), %ecx
        je      1f
        movb    $'N', %al
1:      outb    %al, %dx
        NK_SHUTDOWN

        /* Apart from the code, so that counting writes no code page. */
        .section .data
        .balign 4096
counter: .long 0
