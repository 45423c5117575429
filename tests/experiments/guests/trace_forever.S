/* Entered at 0x100000 in flat 32-bit protected mode. From loop_start it
   writes "R" to port 0xE9 once and then stores a counter into one word, for
   ever; only a signal or a time limit ends the run. */
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movl    $counter, %edi
        xorl    %eax, %eax
        movw    $0xE9, %dx
        .globl  loop_start
loop_start:
        movb    $'R', %al
        outb    %al, %dx
1:      movl    %eax, (%edi)
        incl    %eax
        jmp     1b
        .globl  never
never:
        hlt

        .section .bss
        .align  4
counter:
        .long   0
