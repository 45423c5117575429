/* The x87 arithmetic block that the guest x87_arith_guest runs in the
   emulator and the host program x87_arith_host runs natively (both
   32-bit): each two-operand form on a table of values under every
   precision and rounding control, FSQRT, FRNDINT, FSCALE, FXTRACT, and an
   FPREM1 loop reducing a large argument. Each result is logged as its 80
   bits and the status word, 32-bit words appended to the log.

   uint32_t *x87_arith_block(uint32_t *log): returns the end of the log. */
        .code32
        .text

#include "x87_log.inc"
        .macro  SW                      /* the status without waiting, then clear it */
        fnstsw  %ax
        movzwl  %ax, %eax
        LOG     %eax
        fnclex
        .endm
        .macro  X80                     /* pop ST(0), log its 80 bits */
        fstpt   a_tmp
        LOGM    a_tmp
        LOGM    a_tmp+4
        movzwl  a_tmp+8, %eax
        LOG     %eax
        .endm
        .macro  PAIR                    /* ST(0) = a, ST(1) = b of entry %esi */
        fldt    pairs+10(%esi)
        fldt    pairs(%esi)
        .endm

        .globl  x87_arith_block
x87_arith_block:
        BLOCK_ENTRY
        fninit

        xorl    %ebx, %ebx              /* control word index */
1:      fldcw   controls(,%ebx,2)
        xorl    %esi, %esi              /* pair offset */
2:      PAIR
        faddp   %st, %st(1)             /* DE C1 */
        SW
        X80
        PAIR
        fsubr   %st(1), %st             /* D8 E9 */
        SW
        X80
        fstp    %st(0)
        PAIR
        fsub    %st, %st(1)             /* DC E9 */
        SW
        fstp    %st(0)
        X80
        PAIR
        fmul    %st(1), %st
        SW
        X80
        fstp    %st(0)
        PAIR
        fdivrp  %st, %st(1)
        SW
        X80
        PAIR
        fdiv    %st(1), %st
        SW
        X80
        fstp    %st(0)
        fldt    pairs(%esi)
        fadds   m32
        SW
        X80
        fldt    pairs(%esi)
        fsubrl  m64
        SW
        X80
        fldt    pairs(%esi)
        fimull  i32
        SW
        X80
        fldt    pairs(%esi)
        fidivrs i16
        SW
        X80
        fldt    pairs(%esi)
        fsqrt
        SW
        X80
        fldt    pairs(%esi)
        frndint
        SW
        X80
        fldl    scale                   /* ST(1) = 3.5: within the range on both sides */
        fldt    pairs(%esi)
        fscale
        SW
        X80
        fstp    %st(0)
        fldt    pairs(%esi)
        fxtract
        SW
        X80
        X80
        addl    $20, %esi
        cmpl    $npairs*20, %esi
        jne     2b
        incl    %ebx
        cmpl    $ncontrols, %ebx
        jne     1b

        /* FPREM1 of a large argument by pi/2 until C2 clears. */
        fninit
        fldt    halfpi
        fldt    large
3:      fprem1
        fnstsw  %ax
        testb   $4, %ah
        jnz     3b
        SW
        X80
        fstp    %st(0)
        BLOCK_RETURN

        .data
        .balign 16
/* PC 32/64/80 under each RC, masked; then OE, UE, ZE, IE and PE unmasked. */
controls:
        .word   0x007F, 0x047F, 0x087F, 0x0C7F, 0x027F, 0x067F, 0x0A7F, 0x0E7F
        .word   0x037F, 0x077F, 0x0B7F, 0x0F7F, 0x0377, 0x036F, 0x037B, 0x037E, 0x035F
        .set    ncontrols, 17
pairs:  /* a, b as 80-bit values */
        .quad   0xAAAAAAAAAAAAAAAB
        .word   0x3FFD                  /* 1/3 */
        .quad   0xC90FDAA22168C235
        .word   0x4000                  /* pi */
        .quad   0x8000000000000001
        .word   0x7FFE                  /* huge */
        .quad   0xC000000000000000
        .word   0x7FFE
        .quad   0x8000000000000003
        .word   0x0001                  /* tiny */
        .quad   0xC000000000000000
        .word   0xBFFE                  /* -0.75 */
        .quad   0xA000000000000000
        .word   0x4000                  /* 2.5 */
        .quad   0x0000000000000000
        .word   0x0000                  /* 0 */
        .quad   0x8000000000000000
        .word   0x7FFF                  /* infinity */
        .quad   0xC000000000000000
        .word   0x4002                  /* 12 */
        .set    npairs, 5
m32:    .long   0x3DCCCCCD              /* 0.1 */
scale:  .double 3.5
m64:    .quad   0xC00921FB54442D18      /* -pi */
i32:    .long   -7
i16:    .word   3
halfpi: .quad   0xC90FDAA22168C235
        .word   0x3FFF
large:  .quad   0xDEADBEEF12345678
        .word   0x4100                  /* about 2^257 */

        .bss
        .balign 16
a_tmp:  .space  16
        .section .note.GNU-stack,"",@progbits
