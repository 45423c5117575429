/* The x87 block that the guest x87_guest runs in the emulator and the host
   program x87_host runs natively (both 32-bit): loads and stores of every
   format, the constants under each rounding control, FXCH, FCHS, FABS and
   FCMOVcc, compares through FNSTSW AX and FUCOMIP, FXAM, and the FNSTENV,
   FNSAVE and FRSTOR images without their pointer fields. Each result is a
   32-bit word appended to the log.

   uint32_t *x87_block(uint32_t *log): returns the end of the log. */
        .code32
        .text

#include "x87_log.inc"
        .macro  SW                      /* the status word */
        fnstsw  %ax
        movzwl  %ax, %eax
        LOG     %eax
        .endm
        .macro  X80                     /* pop ST(0), log its 80 bits */
        fstpt   x87_tmp
        LOGM    x87_tmp
        LOGM    x87_tmp+4
        movzwl  x87_tmp+8, %eax
        LOG     %eax
        .endm
        .macro  CW value                /* load a control word */
        movw    $\value, x87_cw
        fldcw   x87_cw
        .endm
        .macro  EFL                     /* the arithmetic flags */
        pushfl
        popl    %eax
        andl    $0x8D5, %eax
        LOG     %eax
        .endm

        .globl  x87_block
x87_block:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %edi

        fninit
        fnstcw  x87_cw
        movzwl  x87_cw, %eax
        LOG     %eax
        SW

        /* Loads: each format, pushed and popped as 80 bits. */
        flds    v_f32
        X80
        flds    v_f32+4                 /* signalling NaN: IE, quieted */
        X80
        SW
        fnclex
        fldl    v_f64
        X80
        fldl    v_f64+8                 /* denormal: DE */
        X80
        SW
        fnclex
        fldt    v_f80
        X80
        filds   v_i16
        X80
        fildl   v_i32
        X80
        fildll  v_i64
        X80
        fbld    v_bcd
        X80

        /* Stores: 1/3 and -2.5 in every format, under each rounding. */
        movl    $0, %esi
1:      movw    rounding(,%esi,2), %ax
        movw    %ax, x87_cw
        fldcw   x87_cw
        fldt    v_third                 /* 1/3 */
        fsts    out
        LOGM    out
        fstl    out
        LOGM    out
        LOGM    out+4
        SW
        fldl    v_m25
        fists   out
        movswl  out, %eax
        LOG     %eax
        fistl   out
        LOGM    out
        fld     %st(0)
        fistpll out
        LOGM    out
        LOGM    out+4
        fld     %st(0)
        fisttpl out
        LOGM    out
        fbstp   out
        LOGM    out
        LOGM    out+4
        movzwl  out+8, %eax
        LOG     %eax
        fstpt   out
        LOGM    out
        LOGM    out+4
        SW
        fnclex
        incl    %esi
        cmpl    $4, %esi
        jne     1b

        /* Constants under each rounding control. */
        movl    $0, %esi
2:      movw    rounding(,%esi,2), %ax
        movw    %ax, x87_cw
        fldcw   x87_cw
        fld1
        X80
        fldl2t
        X80
        fldl2e
        X80
        fldpi
        X80
        fldlg2
        X80
        fldln2
        X80
        fldz
        X80
        incl    %esi
        cmpl    $4, %esi
        jne     2b
        CW      0x037F

        /* Stack operations. */
        fld1
        fldl    v_m25
        fxch    %st(1)
        X80
        fchs
        X80
        fldl    v_m25
        fabs
        X80
        fld1
        fldl    v_three
        movl    $0, %eax
        cmpl    $1, %eax                /* CF set, ZF clear */
        fcmovb  %st(1), %st(0)
        X80
        fld1
        fldl    v_three
        fcmove  %st(1), %st(0)
        X80
        fstp    %st(0)
        fstp    %st(0)
        SW

        /* Compares through FNSTSW AX and FUCOMIP. */
        fld1
        fldl    v_three
        fcom    %st(1)
        SW
        fcompl  v_f64+16                /* 3.0 in memory: equal */
        SW
        fldz
        ficoms  v_i16
        SW
        ftst
        SW
        fstp    %st(0)
        fldl    v_three
        fucomip %st(1), %st(0)
        EFL
        fldt    v_qnan
        fucomip %st(1), %st(0)
        EFL
        fld1
        fucomip %st(1), %st(0)
        EFL
        fstp    %st(0)
        SW

        /* FXAM of each class, and of an empty register. */
        movl    $0, %esi
3:      fldt    examine(%esi)
        fxam
        SW
        fstp    %st(0)
        addl    $10, %esi
        cmpl    $60, %esi
        jne     3b
        fxam
        SW

        /* Images: FNSTENV then FNSAVE, then FRSTOR of the saved state. */
        fninit
        fld1
        fldz
        fldl    v_m25
        CW      0x0B7A
        fnstenv image
        LOGM    image                   /* control word */
        LOGM    image+4                 /* status word */
        LOGM    image+8                 /* tags: valid, zero, valid */
        fnstcw  x87_cw
        movzwl  x87_cw, %eax
        LOG     %eax
        fnsave  image
        LOGM    image
        LOGM    image+4
        LOGM    image+8
        movl    $28, %esi
4:      LOGM    image(%esi)
        addl    $4, %esi
        cmpl    $108, %esi
        jne     4b
        SW
        frstor  image
        SW
        fnstenv image2
        LOGM    image2+8
        X80
        X80
        X80
        SW
        fninit

        movl    %edi, %eax
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

        .data
        .balign 16
v_f32:  .long   0x3FC00000, 0x7FA00000
v_f64:  .quad   0x400921FB54442D18, 0x000FFFFFFFFFFFFF, 0x4008000000000000
v_f80:  .quad   0xC90FDAA22168C235
        .word   0xC000
v_i16:  .word   -12345
v_i32:  .long   0x80000000
v_i64:  .quad   0x7FFFFFFFFFFFFFFF
v_bcd:  .quad   0x1234567890123456
        .word   0x8078
v_three: .double 3.0
v_third: .quad  0xAAAAAAAAAAAAAAAB
        .word   0x3FFD
v_m25:  .double -2.5
v_qnan: .quad   0xC000000000000000
        .word   0x7FFF
rounding: .word 0x037F, 0x077F, 0x0B7F, 0x0F7F
examine:
        .quad   0                       /* +0 */
        .word   0
        .quad   0x0000000000000001      /* denormal */
        .word   0x8000
        .quad   0x8000000000000000      /* -1 */
        .word   0xBFFF
        .quad   0x8000000000000000      /* +infinity */
        .word   0x7FFF
        .quad   0xC000000000000001      /* quiet NaN */
        .word   0xFFFF
        .quad   0x4000000000000000      /* unnormal */
        .word   0x3FFF

        .bss
        .balign 16
x87_cw: .space  4
x87_tmp: .space 16
out:    .space  16
image:  .space  112
image2: .space  32
        .section .note.GNU-stack,"",@progbits
