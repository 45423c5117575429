/* A block of MMX, SSE2, SSSE3, SSE4.1 and SSE4.2 integer and move
   instructions on fixed data, shared by the guest simd_int_lm and the test
   that runs it on the host (tests/cpu/simd_int_guest_test.cc): both print
   what it leaves in its output buffer, and the two must agree.

   void kv_simd_block(uint8_t out[KV_SIMD_OUT], uint8_t *page_end)
   page_end: the first byte after a readable and writable page whose next
   page is not mapped. The SSE2 strlen and memchr loops run over strings
   that end there.

   64-bit code, System V calling convention: only caller-saved registers
   are used. It starts from a fixed x87 and SSE state and leaves both in their
   initial state (XRSTOR). */
#define KV_SIMD_OUT 2048

#include "simd_block_macros.inc"

        .text
        .globl  kv_simd_block
kv_simd_block:
        cld
        movq    %rdi, %r11
        movl    $KV_SIMD_OUT, %ecx
        xorl    %eax, %eax
        rep stosb
        movq    %r11, %rdi
        movq    %rsi, %r10              /* page end */

        /* x87 registers 0-7 hold 1.0 (exponent 0x3FFF), the stack empty,
           MXCSR the default: XRSTOR of a fixed image (no x87 code needed). */
        movl    $3, %eax
        xorl    %edx, %edx
        xrstor  image_start(%rip)

        /* ------------------------------------------------ MMX */
        movq    d0(%rip), %mm0
        movq    d1(%rip), %mm1
        movq    %mm0, %mm2
        paddb   %mm1, %mm2
        SM      %mm2
        movq    %mm0, %mm2
        paddusb %mm1, %mm2
        SM      %mm2
        movq    %mm0, %mm2
        psubsw  %mm1, %mm2
        SM      %mm2
        movq    %mm0, %mm3
        pcmpgtb %mm1, %mm3
        SM      %mm3
        movq    %mm0, %mm3
        pavgb   d1(%rip), %mm3
        SM      %mm3
        movq    %mm1, %mm3
        pminub  %mm0, %mm3
        pmaxsw  %mm0, %mm3
        SM      %mm3
        pabsw   %mm1, %mm4
        SM      %mm4
        movq    %mm0, %mm4
        psignb  %mm1, %mm4
        SM      %mm4
        movq    %mm0, %mm4
        pandn   %mm1, %mm4
        SM      %mm4
        movd    %mm1, %eax
        S32     %eax
        pinsrw  $5, %eax, %mm2
        pextrw  $1, %mm2, %ecx
        S32     %ecx
        pmovmskb %mm0, %edx
        S32     %edx
        movq    d3(%rip), %mm3
        movq    %mm3, OFF(%rdi)         /* prefilled, then masked over */
        addq    $OFF, %rdi
        maskmovq %mm1, %mm0
        subq    $OFF, %rdi
        .set    OFF, OFF + 8
        movq    %mm0, %rax
        S64     %rax
        /* TOP 0, every tag valid, exponent 0xFFFF in registers 0-4 only. */
        leaq    xs_area(%rip), %r8
        movq    %rdi, %r9
        movq    %r8, %rdi
        movl    $576, %ecx
        xorl    %eax, %eax
        rep stosb
        movq    %r9, %rdi
        movl    $3, %eax
        xorl    %edx, %edx
        xsave   (%r8)
        movw    (%r8), %ax              /* FCW */
        movw    %ax, OFF(%rdi)
        movw    2(%r8), %ax             /* FSW */
        movw    %ax, OFF + 2(%rdi)
        movb    4(%r8), %al             /* abridged tags */
        movb    %al, OFF + 4(%rdi)
        .set    OFF, OFF + 8
        .irp    n, 0, 1, 2, 3, 4, 5, 6, 7
        movw    32 + 16 * \n + 8(%r8), %ax
        movw    %ax, OFF + 2 * \n(%rdi)
        .endr
        .set    OFF, OFF + 16
        movq    %mm5, %rax              /* unwritten: still 1.0's significand */
        S64     %rax
        emms
        movl    $3, %eax                /* the tags after EMMS: all empty */
        xorl    %edx, %edx
        xsave   (%r8)
        movw    2(%r8), %ax
        movw    %ax, OFF(%rdi)
        movb    4(%r8), %al
        movb    %al, OFF + 2(%rdi)
        .set    OFF, OFF + 4

        /* ------------------------------------------------ SSE2 */
        movdqa  d0(%rip), %xmm0
        movdqu  d1(%rip), %xmm1
        movdqa  d2(%rip), %xmm2
        movdqa  %xmm0, %xmm3
        paddd   %xmm1, %xmm3
        SX      %xmm3
        movdqa  %xmm2, %xmm3
        psubq   %xmm1, %xmm3
        SX      %xmm3
        movdqa  %xmm1, %xmm3
        paddsw  %xmm2, %xmm3
        SX      %xmm3
        movdqa  %xmm1, %xmm3
        psubusw %xmm0, %xmm3
        SX      %xmm3
        movdqa  %xmm0, %xmm3
        pcmpeqw %xmm1, %xmm3
        SX      %xmm3
        movdqa  %xmm2, %xmm3
        pcmpgtd %xmm1, %xmm3
        SX      %xmm3
        movdqa  %xmm0, %xmm3
        pminsw  %xmm1, %xmm3
        pmaxub  %xmm2, %xmm3
        SX      %xmm3
        movdqa  %xmm0, %xmm3
        pavgw   d1(%rip), %xmm3
        SX      %xmm3
        movdqa  %xmm0, %xmm3
        pxor    %xmm1, %xmm3
        por     %xmm2, %xmm3
        pand    d3(%rip), %xmm3
        SX      %xmm3
        movaps  %xmm0, %xmm3
        andnps  %xmm2, %xmm3
        SX      %xmm3
        movdqa  %xmm0, %xmm3
        punpckhqdq %xmm1, %xmm3
        SX      %xmm3
        movdqa  %xmm0, %xmm3
        unpcklps %xmm1, %xmm3
        SX      %xmm3
        pmovmskb %xmm0, %eax
        S32     %eax
        movmskps %xmm1, %eax
        S32     %eax
        movmskpd %xmm2, %eax
        S32     %eax
        movq    %xmm1, %rax
        S64     %rax
        movd    %xmm2, %eax
        S64     %rax
        movd    %eax, %xmm4
        SX      %xmm4
        movdqa  %xmm0, %xmm4
        movss   %xmm1, %xmm4
        SX      %xmm4
        movss   d2(%rip), %xmm4
        SX      %xmm4
        movdqa  %xmm0, %xmm4
        movsd   %xmm1, %xmm4
        SX      %xmm4
        movq    %xmm2, %xmm4
        SX      %xmm4
        movdqa  %xmm0, %xmm4
        movhlps %xmm1, %xmm4
        SX      %xmm4
        movlhps %xmm2, %xmm4
        SX      %xmm4
        movhps  d3(%rip), %xmm4
        movlps  d1 + 8(%rip), %xmm4
        SX      %xmm4
        pextrw  $6, %xmm0, %eax
        S32     %eax
        pinsrw  $3, %eax, %xmm4
        SX      %xmm4
        movdq2q %xmm1, %mm6
        SM      %mm6
        movq2dq %mm6, %xmm5
        SX      %xmm5
        emms
        movdqu  d3(%rip), %xmm5
        movdqu  %xmm5, OFF(%rdi)        /* prefilled, then masked over */
        addq    $OFF, %rdi
        maskmovdqu %xmm0, %xmm1
        subq    $OFF, %rdi
        .set    OFF, OFF + 16
        movq    %xmm2, %rax
        movnti  %rax, OFF(%rdi)
        .set    OFF, OFF + 8
        lddqu   d1 + 3(%rip), %xmm5
        SX      %xmm5

        /* ------------------------------------------------ SSSE3 */
        pabsb   %xmm0, %xmm5
        SX      %xmm5
        pabsd   %xmm1, %xmm5
        SX      %xmm5
        movdqa  %xmm2, %xmm5
        psignw  %xmm1, %xmm5
        SX      %xmm5
        movdqa  %xmm2, %xmm5
        psignd  %xmm1, %xmm5
        SX      %xmm5
        movdqa  %xmm0, %xmm5
        palignr $5, %xmm1, %xmm5
        SX      %xmm5
        movdqa  %xmm0, %xmm5
        palignr $20, %xmm1, %xmm5
        SX      %xmm5

        /* ------------------------------------------------ SSE4.1, SSE4.2 */
        movdqa  %xmm0, %xmm6
        pminsb  %xmm1, %xmm6
        pmaxud  %xmm2, %xmm6
        SX      %xmm6
        movdqa  %xmm1, %xmm6
        pminuw  %xmm2, %xmm6
        pmaxsd  %xmm0, %xmm6
        SX      %xmm6
        movdqa  %xmm2, %xmm6
        pcmpeqq d2(%rip), %xmm6
        SX      %xmm6
        movdqa  %xmm1, %xmm6
        pcmpgtq %xmm2, %xmm6
        SX      %xmm6
        ptest   %xmm1, %xmm0
        SFLAGS
        pxor    %xmm6, %xmm6
        ptest   %xmm6, %xmm0
        SFLAGS
        pcmpeqb %xmm6, %xmm6
        ptest   %xmm0, %xmm6
        SFLAGS
        pextrb  $17, %xmm0, %eax
        S32     %eax
        pextrd  $2, %xmm1, %eax
        S32     %eax
        pextrq  $1, %xmm2, %rax
        S64     %rax
        extractps $3, %xmm0, %eax
        S32     %eax
        pextrw  $7, %xmm1, OFF(%rdi)
        .set    OFF, OFF + 4
        movdqa  %xmm0, %xmm6
        movl    $0x5A, %eax
        pinsrb  $15, %eax, %xmm6
        pinsrd  $1, d2 + 12(%rip), %xmm6
        SX      %xmm6
        movq    $-2, %rax
        pinsrq  $0, %rax, %xmm6
        SX      %xmm6
        movdqa  %xmm0, %xmm6
        insertps $0x9A, %xmm1, %xmm6
        SX      %xmm6
        insertps $0x30, d2 + 4(%rip), %xmm6
        SX      %xmm6
        pmovsxbw %xmm0, %xmm7
        SX      %xmm7
        pmovsxbd d0 + 2(%rip), %xmm7
        SX      %xmm7
        pmovsxbq %xmm0, %xmm7
        SX      %xmm7
        pmovsxwd %xmm1, %xmm7
        SX      %xmm7
        pmovsxwq d1(%rip), %xmm7
        SX      %xmm7
        pmovsxdq %xmm2, %xmm7
        SX      %xmm7
        pmovzxbw d0 + 8(%rip), %xmm7
        SX      %xmm7
        pmovzxbd %xmm0, %xmm7
        SX      %xmm7
        pmovzxbq d0 + 3(%rip), %xmm7
        SX      %xmm7
        pmovzxwd %xmm1, %xmm7
        SX      %xmm7
        pmovzxwq %xmm1, %xmm7
        SX      %xmm7
        pmovzxdq d2 + 8(%rip), %xmm7
        SX      %xmm7
        movntdqa d3(%rip), %xmm7
        SX      %xmm7

        /* ------------------------------------------------ strlen, memchr */
        /* Strings of length L-1 with their terminator in the page's last byte. */
        .irp    len, 1, 2, 15, 16, 17, 33, 64
        movq    %r10, %rdx
        subq    $\len, %rdx
        movq    %rdx, %r8
        movl    $\len - 1, %ecx
1:      testl   %ecx, %ecx
        jz      2f
        movb    $0x61, (%r8)
        incq    %r8
        decl    %ecx
        jmp     1b
2:      movb    $0, (%r8)
        call    sse2_strlen
        S32     %eax
        .endr
        /* memchr over the last 40 bytes: 0x7E at page end - 7 (and -30),
           searched with lengths that stop before, at and after it. */
        movq    %r10, %rdx
        subq    $40, %rdx
        movb    $0x7E, 33(%rdx)
        movb    $0x7E, 10(%rdx)
        movb    $0x7E, %r9b
        .irp    n, 5, 10, 11, 40
        movl    $\n, %r11d
        call    sse2_memchr
        S32     %eax
        .endr
        addq    $11, %rdx               /* past the first one */
        movl    $29, %r11d
        call    sse2_memchr
        S32     %eax
        movb    $0x7F, %r9b             /* not there at all */
        movl    $29, %r11d
        call    sse2_memchr
        S32     %eax

        .if     OFF > KV_SIMD_OUT
        .error  "kv_simd_block: results overflow the buffer"
        .endif
        .if     OFF <= KV_SIMD_OUT / 2
        .error  "kv_simd_block: half the buffer would do"
        .endif
        movl    $3, %eax                /* x87 and SSE back to their initial state */
        xorl    %edx, %edx
        xrstor  image_init(%rip)
        ret

/* EAX = the length of the string at RDX. Aligned 16-byte loads only, so no
   load leaves the page that holds the terminator. Uses RCX, R8, XMM6, XMM7. */
sse2_strlen:
        movq    %rdx, %r8
        andq    $-16, %r8
        movl    %edx, %ecx
        andl    $15, %ecx
        pxor    %xmm7, %xmm7
        movdqa  (%r8), %xmm6
        pcmpeqb %xmm7, %xmm6
        pmovmskb %xmm6, %eax
        shrl    %cl, %eax               /* bytes before the string */
        testl   %eax, %eax
        jz      2f
        bsfl    %eax, %eax
        ret
2:      addq    $16, %r8
        movdqa  (%r8), %xmm6
        pcmpeqb %xmm7, %xmm6
        pmovmskb %xmm6, %eax
        testl   %eax, %eax
        jz      2b
        bsfl    %eax, %eax
        addq    %r8, %rax
        subq    %rdx, %rax
        ret

/* EAX = the index of byte R9B in the R11 bytes at RDX, or -1. Loads only
   the aligned blocks that hold bytes of the range. Uses RAX, RCX, R8, XMM5,
   XMM6. */
sse2_memchr:
        movzbl  %r9b, %eax
        movabsq $0x0101010101010101, %rcx
        imulq   %rcx, %rax
        movq    %rax, %xmm5
        movlhps %xmm5, %xmm5
        movq    %rdx, %r8
        andq    $-16, %r8
        movl    %edx, %ecx
        andl    $15, %ecx
        movdqa  (%r8), %xmm6
        pcmpeqb %xmm5, %xmm6
        pmovmskb %xmm6, %eax
        shrl    %cl, %eax
        shll    %cl, %eax               /* positions relative to R8 */
1:      testl   %eax, %eax
        jnz     3f
        addq    $16, %r8
        leaq    (%rdx, %r11), %rcx
        cmpq    %rcx, %r8
        jae     4f
        movdqa  (%r8), %xmm6
        pcmpeqb %xmm5, %xmm6
        pmovmskb %xmm6, %eax
        jmp     1b
3:      bsfl    %eax, %eax
        addq    %r8, %rax
        subq    %rdx, %rax
        cmpq    %r11, %rax
        jae     4f
        ret
4:      movl    $-1, %eax
        ret

        .section .rodata
        .balign 16
d0:     .byte   0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x40, 0xC0
        .byte   0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0
d1:     .quad   0x80007FFF0001FFFF, 0x7F800180FF018000
d2:     .quad   0xFFFFFFFF00000001, 0x800000007FFFFFFF
d3:     .quad   0x0123456789ABCDEF, 0xFEDCBA9876543210

/* XRSTOR images: the start state, and XSTATE_BV 0 (initialise both). */
        .balign 64
image_start:
        .word   0x037F, 0               /* FCW, FSW */
        .byte   0, 0                    /* abridged tags: all empty */
        .word   0                       /* FOP */
        .quad   0, 0                    /* FIP, FDP */
        .long   0x1F80, 0               /* MXCSR, MXCSR_MASK */
        .rept   8
        .quad   0x8000000000000000      /* 1.0 */
        .word   0x3FFF, 0, 0, 0
        .endr
        .skip   512 - 160
        .quad   3, 0                    /* XSTATE_BV: x87, SSE; XCOMP_BV */
        .skip   48
image_init:
        .skip   24
        .long   0x1F80                  /* MXCSR is loaded whatever XSTATE_BV says */
        .skip   576 - 28

        .bss
        .balign 64
xs_area:
        .skip   576

        .section .note.GNU-stack, "", @progbits
