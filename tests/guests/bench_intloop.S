/* Integer benchmark loop, entered at 0x100000 in flat 32-bit protected mode
   with interrupts off. The loop body is six instructions (register
   arithmetic, a load, a store, a counted branch) run BENCH_ITERATIONS times;
   with the three set-up and the three shutdown instructions the guest runs
   6 * BENCH_ITERATIONS + 6 instructions. The body must stay the same as the
   native copy in bench/cpu_loop_bench.cc. */
#define BENCH_ITERATIONS 25000000
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movl    $BENCH_ITERATIONS, %ecx
        movl    $bench_data, %esi
        xorl    %eax, %eax
1:      addl    %ecx, %eax
        movl    (%esi), %edx
        addl    %eax, %edx
        movl    %edx, 4(%esi)
        decl    %ecx
        jnz     1b
        .globl  guest_end
guest_end:
        movw    $0x8900, %dx
        movb    $0x53, %al
        outb    %al, %dx
2:      hlt
        jmp     2b

        /* A page of its own: stores into a page that holds cached code
           would invalidate the loop's trace at every iteration. */
        .section .data
        .balign 4096
        .globl  bench_data
bench_data:
        .long   1, 0
        .section .note.GNU-stack, "", @progbits
