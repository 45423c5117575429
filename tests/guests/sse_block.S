/* SSE floating-point block run both by the guest sse_fp_lm (64-bit mode,
   through kavro) and natively by the test on the host: position
   independent, it touches nothing but its own constants and the memory its
   environment table names, and writes what it computes as 64-bit words into
   a log. Entry: RDI = the environment table
     [0]  log start        [8] 16-byte aligned scratch of 512 bytes
     [16] resume address   (set before each instruction meant to fault)
   The #XM handler of either side appends TAG_XM and MXCSR at R14 (the log
   cursor), then continues at the resume address. Returns the log end in RAX.

   Per rounding mode: FXRSTOR of the prepared image, LDMXCSR, the arithmetic
   and compare instructions, COMISD/UCOMISS flags, FXSAVE; then instructions
   that fault with one exception unmasked. */

#include "nk_long_mode.inc"

#define TAG_STATE 0x5354415445ull  /* "STATE": MXCSR, then XMM0-15 */
#define TAG_FLAGS 0x464C414753ull  /* "FLAGS" */
#define TAG_FAULT 0x4641554C54ull  /* "FAULT": the MXCSR before the instruction */

        .macro  LOG reg
        movq    \reg, (%r14)
        addq    $8, %r14
        .endm

        .macro  LOG_FLAGS
        pushfq
        popq    %rax
        andq    $0x8D5, %rax
        movabsq $TAG_FLAGS, %rbx
        LOG     %rbx
        LOG     %rax
        .endm

        .section .text.start, "ax"
        .code64
        .globl  sse_block
        /* The entry of the image built from this file alone; a guest
           that links it brings its own. */
        .weak   _start
_start:
sse_block:
        NK_SAVE_CALLEE64
        movq    %rdi, %r15
        movq    0(%r15), %r14

        xorl    %r12d, %r12d            /* rounding mode 0..3 */
1:      movq    8(%r15), %rbp
        fxrstor64 image(%rip)
        movl    %r12d, %eax
        shll    $13, %eax
        orl     $0x1F80, %eax
        movl    %eax, (%rbp)
        ldmxcsr (%rbp)

        addps   %xmm1, %xmm0
        mulpd   %xmm3, %xmm2            /* lane 0 overflows (masked) */
        divss   %xmm1, %xmm4
        sqrtsd  %xmm5, %xmm6
        minps   %xmm1, %xmm8
        maxpd   %xmm2, %xmm9
        subsd   operand_sd(%rip), %xmm10
        haddps  %xmm0, %xmm11
        hsubpd  %xmm3, %xmm15
        addsubps %xmm1, %xmm13
        roundps $4, %xmm0, %xmm14
        roundsd $9, %xmm6, %xmm5
        dpps    $0xF3, %xmm1, %xmm0
        dppd    $0x31, %xmm3, %xmm10
        cmpps   $1, %xmm13, %xmm7       /* xmm7 lane 0 is a NaN: IE */
        cmpsd   $4, %xmm6, %xmm9
        comisd  %xmm10, %xmm9
        LOG_FLAGS
        ucomiss %xmm7, %xmm7
        LOG_FLAGS

        fxsave64 (%rbp)
        movabsq $TAG_STATE, %rbx
        LOG     %rbx
        movl    24(%rbp), %eax
        LOG     %rax
        xorl    %ecx, %ecx
2:      movq    160(%rbp,%rcx,8), %rax
        LOG     %rax
        incl    %ecx
        cmpl    $32, %ecx
        jb      2b
        incl    %r12d
        cmpl    $4, %r12d
        jb      1b

        /* One exception unmasked at a time: divide by zero, overflow, invalid. */
        movq    8(%r15), %rbp
        fxrstor64 image(%rip)
        movl    $0x1D80, (%rbp)         /* ZM clear */
        call    fault_setup
        leaq    3f(%rip), %rax
        movq    %rax, 16(%r15)
        divps   %xmm12, %xmm1           /* xmm12 lane 0 is zero */
3:      movl    $0x1B80, (%rbp)         /* OM clear */
        call    fault_setup
        leaq    4f(%rip), %rax
        movq    %rax, 16(%r15)
        mulsd   big(%rip), %xmm9        /* 2^100 x 2^1000: exact, too large */
4:      movl    $0x1F00, (%rbp)         /* IM clear */
        call    fault_setup
        leaq    5f(%rip), %rax
        movq    %rax, 16(%r15)
        comiss  %xmm7, %xmm7            /* a quiet NaN: invalid for COMISS */
5:
        fxsave64 (%rbp)
        movabsq $TAG_STATE, %rbx
        LOG     %rbx
        movl    24(%rbp), %eax
        LOG     %rax
        movq    160(%rbp), %rax         /* XMM1 and XMM9 unchanged by the faults */
        LOG     %rax
        movq    160 + 16(%rbp), %rax
        LOG     %rax
        movq    160 + 9 * 16(%rbp), %rax
        LOG     %rax

        movq    %r14, %rax
        NK_RESTORE_CALLEE64
        ret

/* LDMXCSR of the word at (%rbp) with the flags clear; logs TAG_FAULT and it. */
fault_setup:
        ldmxcsr (%rbp)
        movabsq $TAG_FAULT, %rbx
        LOG     %rbx
        movl    (%rbp), %eax
        LOG     %rax
        ret

        .balign 16
/* x87 part initialised (FCW 0x037F, no register in use), MXCSR 0x1F80. */
image:  .word   0x037F, 0, 0, 0
        .quad   0
        .quad   0
        .long   0x1F80, 0
        .fill   128, 1, 0
        /* XMM0-XMM15: single lanes in 0, 1, 4, 7, 8, 11-14, double in the rest */
        .float  1.5, -2.25, 3.0e10, 0.1
        .float  0.3, 7.0, -3.0e10, 1.0e-3
        .double 1.0e200, -3.3
        .double 1.0e200, 0.7
        .float  1.0, 5.0, -6.5, 8.0
        .double 2.0, -0.25
        .double 9.0, 17.0
        .long   0x7FC00000
        .float  1.0, 2.0, 3.0
        .float  0.5, -0.5, 1.5, -1.5
        .quad   0x4630000000000000      /* 2^100 */
        .double -2.5
        .double 1.0e-10, 12.0
        .float  9.0, 10.0, 11.0, 12.0
        .float  0.0, 1.0e20, -7.0, 0.25
        .float  0.7, -0.7, 2.5, -2.5
        .float  2.5, -3.5, 1.0e-3, 6.0
        .double 0.125, 3.0e-5
        .fill   96, 1, 0
operand_sd:
        .double 0.0001
big:    .quad   0x7E70000000000000      /* 2^1000 */
