/* The x87 transcendental block that x87_arith_guest runs in the emulator
   and x87_arith_host runs natively (both 32-bit): F2XM1, FYL2X, FPTAN,
   FPATAN, FYL2XP1, FSINCOS, FSIN and FCOS on a table of (ST(0), ST(1))
   pairs under each rounding and precision control and with PE unmasked,
   then FSIN, FCOS, FSINCOS and FPTAN of large arguments that an FPREM1 loop
   has reduced by pi/2 first. Each case is one record of 18 words: the
   opcode's second byte, the control word, ST(0) and ST(1) before (80 bits
   each as three words), the status word after, then ST(0), ST(1) and ST(2)
   after, each popped and stored (an empty one as the default NaN).

   uint32_t *x87_trans_block(uint32_t *log): returns the end of the log. */
        .code32
        .text

#include "x87_log.inc"
        .macro  LOG80 mem               /* 80 bits at mem as three words */
        movl    \mem, %eax
        LOG     %eax
        movl    4+\mem, %eax
        LOG     %eax
        movzwl  8+\mem, %eax
        LOG     %eax
        .endm
        .macro  POP80                   /* pop ST(0), log its 80 bits */
        fstpt   t_tmp
        LOG80   t_tmp
        .endm
        .macro  TAIL                    /* the status, then three registers */
        fnstsw  %ax
        movzwl  %ax, %eax
        LOG     %eax
        fnclex
        POP80
        POP80
        POP80
        .endm
        .macro  HEAD op                 /* opcode and control word */
        movl    $\op, %eax
        LOG     %eax
        movzwl  tcontrols(,%ebx,2), %eax
        LOG     %eax
        fninit
        fldcw   tcontrols(,%ebx,2)
        .endm
        .macro  TPAIR op, insn          /* ST(0) = a, ST(1) = b of entry %esi */
        HEAD    \op
        LOG80   tpairs(%esi)
        LOG80   tpairs+10(%esi)
        fldt    tpairs+10(%esi)
        fldt    tpairs(%esi)
        \insn
        TAIL
        .endm
        .macro  TREDUCED op, insn       /* ST(0) = large %esi rem pi/2, ST(1) = pi/2 */
        HEAD    \op
        fldt    thalfpi
        fldt    tlarge(%esi)
.Lrem\@:
        fprem1
        fnstsw  %ax
        testb   $4, %ah
        jnz     .Lrem\@
        fnclex
        fld     %st(0)
        fstpt   t_tmp
        LOG80   t_tmp
        LOG80   thalfpi
        \insn
        TAIL
        .endm

        .globl  x87_trans_block
x87_trans_block:
        BLOCK_ENTRY

        xorl    %ebx, %ebx              /* control word index */
.Lcontrol:
        xorl    %esi, %esi              /* pair offset */
.Lpair: TPAIR   0xF0, f2xm1
        TPAIR   0xF1, fyl2x
        TPAIR   0xF2, fptan
        TPAIR   0xF3, fpatan
        TPAIR   0xF9, fyl2xp1
        TPAIR   0xFB, fsincos
        TPAIR   0xFE, fsin
        TPAIR   0xFF, fcos
        addl    $20, %esi
        cmpl    $ntpairs*20, %esi
        jne     .Lpair
        xorl    %esi, %esi
.Llarge:
        TREDUCED 0xFE, fsin
        TREDUCED 0xFF, fcos
        TREDUCED 0xFB, fsincos
        TREDUCED 0xF2, fptan
        addl    $10, %esi
        cmpl    $ntlarge*10, %esi
        jne     .Llarge
        incl    %ebx
        cmpl    $ntcontrols, %ebx
        jne     .Lcontrol
        BLOCK_RETURN

        .data
        .balign 16
/* RC nearest, down, up, zero at PC 80; PC 24 and 53 (ignored by these
   instructions); PE unmasked. */
tcontrols:
        .word   0x037F, 0x077F, 0x0B7F, 0x0F7F, 0x007F, 0x0E7F, 0x035F
        .set    ntcontrols, 7
tpairs: /* a = ST(0), b = ST(1) */
        .tfloat 0.3, 1.5
        .tfloat -0.7, 2.25
        .tfloat 0.9999, -3.0
        .tfloat 0.001, 0.5
        .tfloat 5.5, -1000.0
        .tfloat -100.25, 7.0
        .tfloat 1.2, -2.0
        .tfloat -2.0, 1.0
        .tfloat 0.125, 1.0
        .tfloat 1.75, 0.75
        .tfloat -0.0625, 10.0
        .tfloat 10000.0, 3.0
        .quad   0x8000000000000000      /* 2^-70: the tiny paths */
        .word   0x3FB9
        .tfloat 3.0
        .quad   0x8000000000000000      /* 2^63: out of range for the sines */
        .word   0x403E
        .tfloat 1.0
        .set    ntpairs, 14
tlarge: .quad   0xDEADBEEF12345678
        .word   0x4100                  /* about 2^257 */
        .tfloat 1e30
        .tfloat -7654321.125
        .set    ntlarge, 3
thalfpi:
        .quad   0xC90FDAA22168C235
        .word   0x3FFF

        .bss
        .balign 16
t_tmp:  .space  16
        .section .note.GNU-stack,"",@progbits
