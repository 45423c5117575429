/* The second MMX and SSE integer block, shared by the guest simd_int2_lm
   and the test that runs it on the host (tests/cpu/simd_int_guest_test.cc):
   a hex and a base64 encoder with PSHUFB, a block-matching search with
   PSADBW and MPSADBW, an int16 dot product with PMADDWD and PHADDD,
   PHMINPOSUW over a table, pack and unpack round trips, and every shift
   form (MMX and XMM; count in a register, in memory, as an immediate).
   SSE4.1 at most.

   void kv_simd_block2(uint8_t out[KV_SIMD_OUT], uint8_t *unused)

   64-bit code, System V calling convention: only caller-saved registers
   are used; the x87 and SSE state is left initialised (XRSTOR). */
#define KV_SIMD_OUT 8192
#include "simd_block_macros.inc"

        .text
        .globl  kv_simd_block2
kv_simd_block2:
        cld
        movq    %rdi, %r11
        movl    $KV_SIMD_OUT, %ecx
        xorl    %eax, %eax
        rep stosb
        movq    %r11, %rdi

        /* ------------------------------------------------ hex with PSHUFB */
        /* 16 bytes to 32 digits: nibbles index the digit table. */
        movdqu  text(%rip), %xmm0
        movdqa  %xmm0, %xmm1
        psrlw   $4, %xmm1
        pand    nibble_mask(%rip), %xmm0
        pand    nibble_mask(%rip), %xmm1
        movdqa  hex_digits(%rip), %xmm2
        movdqa  %xmm2, %xmm3
        pshufb  %xmm0, %xmm2            /* low digits */
        pshufb  %xmm1, %xmm3            /* high digits */
        movdqa  %xmm3, %xmm4
        punpcklbw %xmm2, %xmm4          /* high, low, high, low ... */
        punpckhbw %xmm2, %xmm3
        SX      %xmm4
        SX      %xmm3

        /* ------------------------------------------------ base64 with PSHUFB */
        /* 12 bytes to 16 characters, twice: bytes spread to one 3-byte group
           a doubleword, the four 6-bit fields cut out with PMULHUW and
           PMULLW, and mapped to ASCII by a PSHUFB table of offsets. */
        leaq    text(%rip), %rsi
        .rept   2
        movdqu  (%rsi), %xmm0
        pshufb  b64_spread(%rip), %xmm0
        movdqa  %xmm0, %xmm1
        pand    b64_mask_hi(%rip), %xmm1
        pmulhuw b64_mul_hi(%rip), %xmm1
        pand    b64_mask_lo(%rip), %xmm0
        pmullw  b64_mul_lo(%rip), %xmm0
        por     %xmm1, %xmm0            /* the 16 six-bit indices */
        movdqa  %xmm0, %xmm1
        psubusb b64_51(%rip), %xmm1     /* 0 below 52, 1-12 above */
        movdqa  b64_26(%rip), %xmm2
        pcmpgtb %xmm0, %xmm2            /* indices below 26 */
        pand    b64_13(%rip), %xmm2
        por     %xmm2, %xmm1
        movdqa  b64_offsets(%rip), %xmm2
        pshufb  %xmm1, %xmm2
        paddb   %xmm2, %xmm0
        SX      %xmm0
        addq    $12, %rsi
        .endr

        /* ------------------------------------------------ block matching */
        /* PSADBW of the 8-byte pattern against every offset of a row, and
           the offset of the best match; MPSADBW of the 4-byte block at each
           position of the row. */
        movq    pattern(%rip), %xmm7
        xorl    %ecx, %ecx
        movl    $0xFFFF, %r8d           /* best sum */
        xorl    %r9d, %r9d              /* its offset */
        leaq    row(%rip), %rsi
1:      movq    (%rsi, %rcx), %xmm6
        psadbw  %xmm7, %xmm6
        movd    %xmm6, %eax
        movw    %ax, OFF(%rdi, %rcx, 2)
        cmpl    %r8d, %eax
        jae     2f
        movl    %eax, %r8d
        movl    %ecx, %r9d
2:      incl    %ecx
        cmpl    $24, %ecx
        jne     1b
        .set    OFF, OFF + 48
        S32     %r8d
        S32     %r9d
        movdqu  row(%rip), %xmm0
        movdqu  pattern(%rip), %xmm1
        .irp    imm, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFA
        movdqa  %xmm0, %xmm2
        mpsadbw $\imm, %xmm1, %xmm2
        SX      %xmm2
        .endr
        movdqa  %xmm0, %xmm2
        mpsadbw $5, row + 16(%rip), %xmm2
        SX      %xmm2
        /* MMX PSADBW with a memory operand. */
        movq    row + 3(%rip), %mm0
        psadbw  pattern(%rip), %mm0
        SM      %mm0
        emms

        /* ------------------------------------------------ int16 dot product */
        /* 24 products summed: PMADDWD pairs them, PADDD accumulates,
           PHADDD twice folds the four sums. */
        pxor    %xmm0, %xmm0
        leaq    vec_a(%rip), %rsi
        leaq    vec_b(%rip), %rdx
        .irp    k, 0, 16, 32
        movdqa  \k(%rsi), %xmm1
        pmaddwd \k(%rdx), %xmm1
        paddd   %xmm1, %xmm0
        .endr
        SX      %xmm0
        phaddd  %xmm0, %xmm0
        SX      %xmm0
        phaddd  %xmm0, %xmm0
        SX      %xmm0
        /* The same with the saturating and wrapping word forms. */
        movdqa  vec_a(%rip), %xmm1
        phaddsw vec_b(%rip), %xmm1
        SX      %xmm1
        movdqa  vec_a(%rip), %xmm1
        phsubw  vec_b(%rip), %xmm1
        SX      %xmm1
        movdqa  vec_a(%rip), %xmm1
        pmaddubsw vec_b(%rip), %xmm1
        SX      %xmm1
        movdqa  vec_a(%rip), %xmm1
        pmulhrsw vec_b(%rip), %xmm1
        SX      %xmm1
        movdqa  vec_a(%rip), %xmm1
        pmuldq  vec_b(%rip), %xmm1
        SX      %xmm1
        movdqa  vec_a(%rip), %xmm1
        pmulld  vec_b(%rip), %xmm1
        SX      %xmm1
        movq    vec_a(%rip), %mm1
        pmaddwd vec_b(%rip), %mm1
        phaddw  vec_b + 8(%rip), %mm1
        pmulhuw vec_a + 8(%rip), %mm1
        SM      %mm1
        emms

        /* ------------------------------------------------ PHMINPOSUW */
        /* The smallest of 24 words: each group's minimum and index, then
           the smallest of those. */
        leaq    table(%rip), %rsi
        .irp    k, 0, 16, 32
        phminposuw \k(%rsi), %xmm1
        SX      %xmm1
        .endr
        phminposuw table + 48(%rip), %xmm1   /* all equal: index 0 */
        SX      %xmm1

        /* ------------------------------------------------ pack and unpack */
        /* Bytes to words and back; the saturating packs at their edges. */
        movdqu  text(%rip), %xmm0
        pxor    %xmm7, %xmm7
        movdqa  %xmm0, %xmm1
        punpcklbw %xmm7, %xmm1
        movdqa  %xmm0, %xmm2
        punpckhbw %xmm7, %xmm2
        SX      %xmm1
        packuswb %xmm2, %xmm1           /* the bytes again */
        SX      %xmm1
        movdqa  %xmm1, %xmm3
        punpcklwd %xmm7, %xmm3
        packusdw %xmm3, %xmm3
        SX      %xmm3
        movdqa  edges(%rip), %xmm4
        movdqa  %xmm4, %xmm5
        packsswb edges + 16(%rip), %xmm5
        SX      %xmm5
        movdqa  %xmm4, %xmm5
        packuswb edges + 16(%rip), %xmm5
        SX      %xmm5
        movdqa  %xmm4, %xmm5
        packssdw edges + 16(%rip), %xmm5
        SX      %xmm5
        movdqa  %xmm4, %xmm5
        packusdw edges + 16(%rip), %xmm5
        SX      %xmm5
        movq    text(%rip), %mm0
        pxor    %mm7, %mm7
        movq    %mm0, %mm1
        punpcklbw %mm7, %mm1
        punpckhbw %mm7, %mm0
        packuswb %mm0, %mm1
        SM      %mm1
        movq    edges(%rip), %mm2
        packssdw edges + 8(%rip), %mm2
        punpckhwd %mm1, %mm2
        punpckldq text(%rip), %mm2
        SM      %mm2
        pshufw  $0x1B, %mm2, %mm3
        SM      %mm3
        palignr $3, %mm1, %mm3
        SM      %mm3
        emms
        movdqu  text(%rip), %xmm0
        pshufd  $0x1B, %xmm0, %xmm1
        SX      %xmm1
        pshuflw $0x4E, %xmm0, %xmm1
        pshufhw $0xB1, %xmm1, %xmm1
        SX      %xmm1
        movdqa  %xmm0, %xmm1
        shufps  $0x9C, edges(%rip), %xmm1
        SX      %xmm1
        movdqa  %xmm0, %xmm1
        shufpd  $0x2, edges(%rip), %xmm1
        SX      %xmm1
        movdqa  %xmm0, %xmm1
        pblendw $0xA5, edges(%rip), %xmm1
        SX      %xmm1
        movdqa  %xmm0, %xmm1
        blendps $0x6, edges(%rip), %xmm1
        blendpd $0x1, edges + 16(%rip), %xmm1
        SX      %xmm1
        movdqa  %xmm0, %xmm1
        movdqa  edges(%rip), %xmm0      /* the implicit mask */
        pblendvb %xmm0, text(%rip), %xmm1
        SX      %xmm1
        blendvps %xmm0, edges + 16(%rip), %xmm1
        SX      %xmm1
        blendvpd %xmm0, %xmm0, %xmm1
        SX      %xmm1
        blendvps %xmm0, %xmm1, %xmm0    /* XMM0 mask and destination */
        SX      %xmm0

        /* ------------------------------------------------ shifts */
        /* Every XMM form by a register count, a memory count and an
           immediate, over counts 0, 1, 15, 16, 31, 33, 63, 64 and 2^32 + 1. */
        movdqa  edges(%rip), %xmm0
        leaq    counts(%rip), %rsi
        .irp    c, 0, 8, 16, 24, 32, 40, 48, 56, 64
        movq    \c(%rsi), %xmm7
        .irp    op, psrlw, psraw, psllw, psrld, psrad, pslld, psrlq, psllq
        movdqa  %xmm0, %xmm1
        \op     %xmm7, %xmm1
        SX      %xmm1
        .endr
        .endr
        .irp    op, psrlw, psraw, psllw, psrld, psrad, pslld, psrlq, psllq
        movdqa  %xmm0, %xmm1
        \op     counts + 96(%rip), %xmm1    /* 5, with junk in the high quadword */
        SX      %xmm1
        .endr
        .irp    n, 0, 1, 7, 15, 16, 17, 31, 32, 63, 64, 200
        .irp    op, psrlw, psraw, psllw, psrld, psrad, pslld, psrlq, psllq, psrldq, pslldq
        movdqa  %xmm0, %xmm1
        \op     $\n, %xmm1
        SX      %xmm1
        .endr
        .endr
        /* MMX: by a register, by memory and by an immediate. */
        movq    edges + 8(%rip), %mm0
        .irp    c, 0, 8, 16, 24, 32, 40, 48, 56, 64
        movq    \c(%rsi), %mm7
        .irp    op, psrlw, psraw, psllw, psrld, psrad, pslld, psrlq, psllq
        movq    %mm0, %mm1
        \op     %mm7, %mm1
        SM      %mm1
        movq    %mm0, %mm1
        \op     \c(%rsi), %mm1
        SM      %mm1
        .endr
        .endr
        .irp    n, 0, 1, 15, 16, 31, 33, 64, 255
        .irp    op, psrlw, psraw, psllw, psrld, psrad, pslld, psrlq, psllq
        movq    %mm0, %mm1
        \op     $\n, %mm1
        SM      %mm1
        .endr
        .endr
        emms

        .if     OFF > KV_SIMD_OUT
        .error  "kv_simd_block2: results overflow the buffer"
        .endif
        movl    $3, %eax
        xorl    %edx, %edx
        xrstor  image_init(%rip)
        ret

        .section .rodata
        .balign 16
text:   .ascii  "Kavro SIMD: 0123456789 abcdefghij~\x80\xFF\x00"
        .balign 16
nibble_mask:
        .fill   16, 1, 0x0F
hex_digits:
        .ascii  "0123456789ABCDEF"
b64_spread:
        .byte   1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10
b64_mask_hi:
        .fill   4, 4, 0x0FC0FC00
b64_mul_hi:
        .fill   4, 4, 0x04000040
b64_mask_lo:
        .fill   4, 4, 0x003F03F0
b64_mul_lo:
        .fill   4, 4, 0x01000010
b64_51: .fill   16, 1, 51
b64_26: .fill   16, 1, 26
b64_13: .fill   16, 1, 13
b64_offsets:
        .byte   71, 252, 252, 252, 252, 252, 252, 252, 252, 252, 252, 237, 240, 65, 0, 0
pattern:
        .byte   10, 200, 30, 40, 250, 60, 70, 5, 0, 0, 0, 0, 0, 0, 0, 0
row:    .byte   0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 12, 190, 33, 41
        .byte   245, 61, 66, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12
        .balign 16
vec_a:  .short  1, -2, 3, -4, 32767, -32768, 100, -100
        .short  1000, 2000, -3000, 4000, 12345, -23456, 7, 8
        .short  -1, -1, -1, -1, 32767, 32767, -32768, -32768
vec_b:  .short  5, 6, -7, 8, 32767, -32768, -100, 100
        .short  -1000, 3, 30, -4000, 2, 2, 7, -8
        .short  1, 2, 3, 4, 32767, 1, -32768, -32768
table:  .short  900, 800, 700, 650, 651, 800, 900, 1000
        .short  640, 641, 640, 700, 7000, 65535, 640, 641
        .short  65535, 50000, 639, 1, 2, 3, 1, 0
        .short  5, 5, 5, 5, 5, 5, 5, 5
edges:  .short  0x7FFF, 0x8000, 0x0100, 0xFF00, 0x00FF, 0xFF80, 0x007F, 0x0000
        .long   0x7FFFFFFF, 0x80000000, 0x00010000, 0xFFFFFFFF
counts: .quad   0, 1, 15, 16, 31, 33, 63, 64, 0x100000001
        .balign 16
        .quad   0, 0
        .quad   5, 0xFFFFFFFF00000000       /* counts + 96 */

/* XRSTOR with XSTATE_BV 0: the x87 and SSE state initialised. */
        .balign 64
image_init:
        .skip   24
        .long   0x1F80                  /* MXCSR is loaded whatever XSTATE_BV says */
        .skip   576 - 28

        .section .note.GNU-stack, "", @progbits
