/* Entered at 0x100000 in flat 32-bit protected mode. From loop_start it
   writes "R" to port 0xE9 and then stores a counter into one word for ever,
   with a "." on port 0xE9 every 16384 stores, so that a watcher can tell
   how far it ran; only a signal or a time limit ends the run. */
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movl    $counter, %edi
        xorl    %ebx, %ebx
        movw    $0xE9, %dx
        .globl  loop_start
loop_start:
        movb    $'R', %al
        outb    %al, %dx
1:      movl    %ebx, (%edi)
        incl    %ebx
        testl   $0x3FFF, %ebx
        jnz     1b
        movb    $'.', %al
        outb    %al, %dx
        jmp     1b
        .globl  never
never:
        hlt

        .section .bss
        .align  4
counter:
        .long   0
