/* Port-read benchmark loop, entered at 0x100000 in flat 32-bit protected
   mode with interrupts off and the port to read in DX: BENCH_READS doubleword
   reads of it, then a byte to port 0x404, which ends the run. Each iteration
   is three instructions (the read, a decrement, a counted branch). */
#define BENCH_READS 2000000
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movl    $BENCH_READS, %ecx
1:      inl     %dx, %eax
        decl    %ecx
        jnz     1b
        .globl  guest_end
guest_end:
        movw    $0x404, %dx
        outb    %al, %dx
2:      hlt
        jmp     2b
        .section .note.GNU-stack, "", @progbits
