/* SSE4.2, AES and conversion block run both by the guest sse42_lm (64-bit
   mode, through kavro) and natively by the test on the host: position
   independent, it touches nothing but its own constants and the memory its
   environment table names, and writes its results as 64-bit words into a
   log. Entry: RDI = the environment table
     [0]  log start
     [8]  a 4 KiB buffer, 4 KiB aligned, followed by two more mapped pages
          (the last one its scratch)
   Returns the log end in RAX. The RCPPS/RSQRTPS results come last, after
   the word TAG_RCP: their bits are the tables', not the host's. */

#include "nk_long_mode.inc"

#define TAG_RCP 0x524350ull

        .macro  LOG reg
        movq    \reg, (%r14)
        addq    $8, %r14
        .endm
        .macro  LOG_XMM reg
        movq    \reg, %rax
        LOG     %rax
        pextrq  $1, \reg, %rax
        LOG     %rax
        .endm

        /* AES-128 round key r+1 into \next from \prev with RCON \rcon,
           the word chain in general registers (scratch at R13). */
        .macro  EXPAND prev, next, rcon
        aeskeygenassist $\rcon, \prev, %xmm15
        movdqu  \prev, (%r13)
        movdqu  %xmm15, 16(%r13)
        movl    28(%r13), %eax
        xorl    0(%r13), %eax
        movl    %eax, 32(%r13)
        xorl    4(%r13), %eax
        movl    %eax, 36(%r13)
        xorl    8(%r13), %eax
        movl    %eax, 40(%r13)
        xorl    12(%r13), %eax
        movl    %eax, 44(%r13)
        movdqu  32(%r13), \next
        .endm

        .section .text.start, "ax"
        .code64
        .globl  sse42_block
        /* The entry of the image built from this file alone; a guest
           that links it brings its own. */
        .weak   _start
_start:
sse42_block:
        NK_SAVE_CALLEE64
        movq    %rdi, %r15
        movq    0(%r15), %r14
        movq    8(%r15), %rbp           /* the 4 KiB buffer */
        leaq    8192(%rbp), %r13        /* scratch behind the next page */

        /* Key schedule of the FIPS-197 key in xmm0-xmm10. */
        movdqu  fips_key(%rip), %xmm0
        EXPAND  %xmm0, %xmm1, 0x01
        EXPAND  %xmm1, %xmm2, 0x02
        EXPAND  %xmm2, %xmm3, 0x04
        EXPAND  %xmm3, %xmm4, 0x08
        EXPAND  %xmm4, %xmm5, 0x10
        EXPAND  %xmm5, %xmm6, 0x20
        EXPAND  %xmm6, %xmm7, 0x40
        EXPAND  %xmm7, %xmm8, 0x80
        EXPAND  %xmm8, %xmm9, 0x1B
        EXPAND  %xmm9, %xmm10, 0x36
        LOG_XMM %xmm10

        movdqu  fips_plain(%rip), %xmm11
        call    encrypt
        LOG_XMM %xmm11
        call    decrypt
        LOG_XMM %xmm11

        /* The buffer: bytes (7k + 3) ^ (k >> 8), encrypted block by block in place,
           folded by XOR and by CRC32C, then decrypted and compared. */
        xorl    %ecx, %ecx
1:      leal    3(%rcx,%rcx,2), %eax
        leal    (%rax,%rcx,4), %eax
        movl    %ecx, %edx
        shrl    $8, %edx
        xorl    %edx, %eax
        movb    %al, (%rbp,%rcx)
        incl    %ecx
        cmpl    $4096, %ecx
        jb      1b
        pxor    %xmm12, %xmm12
        movl    $0xFFFFFFFF, %r12d
        xorl    %ebx, %ebx
2:      movdqa  (%rbp,%rbx), %xmm11
        call    encrypt
        movdqa  %xmm11, (%rbp,%rbx)
        pxor    %xmm11, %xmm12
        crc32q  (%rbp,%rbx), %r12
        crc32q  8(%rbp,%rbx), %r12
        addl    $16, %ebx
        cmpl    $4096, %ebx
        jb      2b
        LOG_XMM %xmm12
        notl    %r12d
        LOG     %r12
        xorl    %ebx, %ebx
        movl    $0xFFFFFFFF, %r12d
3:      movdqa  (%rbp,%rbx), %xmm11
        call    decrypt
        movdqa  %xmm11, (%rbp,%rbx)
        crc32q  (%rbp,%rbx), %r12
        crc32q  8(%rbp,%rbx), %r12
        addl    $16, %ebx
        cmpl    $4096, %ebx
        jb      3b
        notl    %r12d
        LOG     %r12

        /* A GF(2^128) product from the four partial products of
           PCLMULQDQ, folded in general registers: bits 0-255 logged. */
        movdqu  gf_a(%rip), %xmm0
        movdqu  gf_b(%rip), %xmm1
        movdqa  %xmm0, %xmm2
        pclmulqdq $0x00, %xmm1, %xmm2
        movdqa  %xmm0, %xmm3
        pclmulqdq $0x11, %xmm1, %xmm3
        movdqa  %xmm0, %xmm4
        pclmulqdq $0x10, %xmm1, %xmm4
        movdqa  %xmm0, %xmm5
        pclmulqdq $0x01, %xmm1, %xmm5
        pxor    %xmm5, %xmm4            /* the middle product */
        movq    %xmm2, %rax
        LOG     %rax
        pextrq  $1, %xmm2, %rax
        movq    %xmm4, %rcx
        xorq    %rcx, %rax
        LOG     %rax
        movq    %xmm3, %rax
        pextrq  $1, %xmm4, %rcx
        xorq    %rcx, %rax
        LOG     %rax
        pextrq  $1, %xmm3, %rax
        LOG     %rax

        /* CRC32C of "123456789" byte by byte. */
        movl    $0xFFFFFFFF, %eax
        leaq    digits(%rip), %rsi
        movl    $9, %ecx
4:      crc32b  (%rsi), %eax
        incq    %rsi
        loop    4b
        notl    %eax
        LOG     %rax

        /* strlen and substring search over a string ending at the page end
           (its terminating zero is the page's last byte). */
        leaq    4096 - 13(%rbp), %rdi
        leaq    text(%rip), %rsi
        movl    $13, %ecx
        cld
        rep movsb
        leaq    4096 - 13(%rbp), %rsi
        pxor    %xmm0, %xmm0
        xorl    %edx, %edx
5:      pcmpistri $0x08, (%rsi,%rdx), %xmm0
        addl    %ecx, %edx
        cmpl    $16, %ecx
        je      5b
        LOG     %rdx
        movdqu  needle(%rip), %xmm1
        pcmpistri $0x0C, (%rsi), %xmm1
        pushfq                          /* before LOG's ADD changes them */
        popq    %rax
        LOG     %rcx
        andq    $0x8D5, %rax
        LOG     %rax
        pcmpistrm $0x40, (%rsi), %xmm1
        LOG_XMM %xmm0

        /* Conversion round trips. */
        movdqu  cvt_in(%rip), %xmm0     /* four int32 */
        cvtdq2ps %xmm0, %xmm1
        cvtps2dq %xmm1, %xmm2
        LOG_XMM %xmm1
        LOG_XMM %xmm2
        cvtps2pd %xmm1, %xmm3
        cvtpd2ps %xmm3, %xmm4
        cvttpd2dq %xmm3, %xmm5
        LOG_XMM %xmm3
        LOG_XMM %xmm4
        LOG_XMM %xmm5
        movq    $-123456789012, %rax
        cvtsi2sdq %rax, %xmm6
        cvttsd2siq %xmm6, %rbx
        LOG     %rbx
        cvtsd2ss %xmm6, %xmm7
        cvtss2sd %xmm7, %xmm8
        cvtsd2si %xmm8, %rbx
        LOG_XMM %xmm7
        LOG     %rbx

        /* The approximations: their bits are the tables'. */
        movabsq $TAG_RCP, %rax
        LOG     %rax
        movdqu  rcp_in(%rip), %xmm0
        rcpps   %xmm0, %xmm1
        rsqrtps %xmm0, %xmm2
        LOG_XMM %xmm1
        LOG_XMM %xmm2

        movq    %r14, %rax
        NK_RESTORE_CALLEE64
        ret

/* xmm11 through the ten rounds of the key schedule in xmm0-xmm10. */
encrypt:
        pxor    %xmm0, %xmm11
        aesenc  %xmm1, %xmm11
        aesenc  %xmm2, %xmm11
        aesenc  %xmm3, %xmm11
        aesenc  %xmm4, %xmm11
        aesenc  %xmm5, %xmm11
        aesenc  %xmm6, %xmm11
        aesenc  %xmm7, %xmm11
        aesenc  %xmm8, %xmm11
        aesenc  %xmm9, %xmm11
        aesenclast %xmm10, %xmm11
        ret

/* The equivalent inverse cipher, round keys through AESIMC. */
decrypt:
        pxor    %xmm10, %xmm11
        aesimc  %xmm9, %xmm13
        aesdec  %xmm13, %xmm11
        aesimc  %xmm8, %xmm13
        aesdec  %xmm13, %xmm11
        aesimc  %xmm7, %xmm13
        aesdec  %xmm13, %xmm11
        aesimc  %xmm6, %xmm13
        aesdec  %xmm13, %xmm11
        aesimc  %xmm5, %xmm13
        aesdec  %xmm13, %xmm11
        aesimc  %xmm4, %xmm13
        aesdec  %xmm13, %xmm11
        aesimc  %xmm3, %xmm13
        aesdec  %xmm13, %xmm11
        aesimc  %xmm2, %xmm13
        aesdec  %xmm13, %xmm11
        aesimc  %xmm1, %xmm13
        aesdec  %xmm13, %xmm11
        aesdeclast %xmm0, %xmm11
        ret

fips_key:
        .byte   0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07
        .byte   0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f
fips_plain:
        .byte   0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77
        .byte   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff
gf_a:   .quad   0x7b5b54657374566d, 0x617c1f2ab4c3d2e1
gf_b:   .quad   0x48692853686179a0, 0x94b4c4d4e4f40c1d
digits: .ascii  "123456789"
text:   .asciz  "hello, world"
needle: .asciz  "world"
        .fill   10, 1, 0
cvt_in: .long   1, -7, 16777217, -2147483648
rcp_in: .long   0x3F800000, 0x40400000, 0x3F000000, 0x4B123456
