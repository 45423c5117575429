/* Display-memory fill benchmark, entered at 0x100000 in flat 32-bit
   protected mode with interrupts off: EBX passes of ECX-byte "rep stosb"
   fills from EDX (a display window), then a byte to port 0x404, which ends
   the run. */
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movl    %ecx, %esi
        movb    $0x5A, %al
1:      movl    %edx, %edi
        movl    %esi, %ecx
        rep stosb
        incb    %al
        decl    %ebx
        jnz     1b
        .globl  guest_end
guest_end:
        movw    $0x404, %dx
        outb    %al, %dx
2:      hlt
        jmp     2b
        .section .note.GNU-stack, "", @progbits
