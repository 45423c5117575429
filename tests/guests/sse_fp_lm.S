/* Null-kernel guest: the SSE floating-point block (sse_block.S) in 64-bit
   mode. It switches to long mode, sets CR4.OSFXSR and OSXMMEXCPT, installs
   #XM and #UD handlers and runs the block, whose #XM faults the handler logs
   (TAG "XM", MXCSR) before it resumes the block at its resume address. Then
   it prints the log as one 16-digit hex word per line on port 0xE9. Last,
   with OSXMMEXCPT clear, an unmasked invalid operation reaches the #UD handler,
   which prints "ud " and MXCSR. Any other exception prints "bad vector". */
#include "nk_guest.inc"
#include "nk_long_mode.inc"
#include "nk_hex_log.inc"

#define CODE64  0x18
#define DATA    0x10
#define TAG_XM  0x584Dull

        .macro  PUTC ch
        movb    $\ch, %al
        outb    %al, $0xE9
        .endm

        NK_START_LONG_MODE_4MIB CODE64, DATA, lm64
        NK_SSE_ON

        /* Every vector to bad_vector, 6 and 19 to their handlers. */
        NK_IDT_FILL64 idt, bad_vector, 32, CODE64
        NK_IDT_GATE64 idt, 6, on_ud, CODE64
        NK_IDT_GATE64 idt, 19, on_xm, CODE64
        lidt    idt_ptr

        movq    $log, env
        movq    $scratch, env + 8
        movq    $env, %rdi
        call    sse_block
        movq    %rax, %r13              /* log end */

        NK_PUT_LOG64 log

        movq    %cr4, %rax
        andq    $~0x400, %rax           /* OSXMMEXCPT clear */
        movq    %rax, %cr4
        movl    $0x1F00, scratch        /* IM clear */
        ldmxcsr scratch
        movq    $6f, env + 16
        comiss  %xmm7, %xmm7            /* the block left a quiet NaN in lane 0 */
6:      PUTC    'd'
        PUTC    'o'
        PUTC    'n'
        PUTC    'e'
        PUTC    '\n'
        NK_SHUTDOWN

        NK_PUT_HEX64

/* The block's faults: log "XM" and MXCSR at R14, go on at the resume
   address. Frame: [rsp] RIP (no error code). */
on_xm:  movq    $TAG_XM, %rax
        movq    %rax, (%r14)
        stmxcsr 8(%r14)
        movl    8(%r14), %eax
        movq    %rax, 8(%r14)
        addq    $16, %r14
        movq    env + 16, %rax
        movq    %rax, (%rsp)
        iretq

on_ud:  PUTC    'u'
        PUTC    'd'
        PUTC    ' '
        stmxcsr scratch + 64
        movl    scratch + 64, %eax
        call    put_hex
        PUTC    '\n'
        movq    env + 16, %rax
        movq    %rax, (%rsp)
        iretq

bad_vector:
        PUTC    'b'
        PUTC    'a'
        PUTC    'd'
        PUTC    '\n'
        NK_SHUTDOWN

        .section .rodata
        NK_HEX_DIGITS

        NK_LONG_MODE_TABLES

        .section .data
        NK_IDT64_PTR idt_ptr, idt, 32

        .section .bss
        .balign 16
idt:    .skip   32 * 16
env:    .skip   24
        .balign 16
scratch:
        .skip   512
log:    .skip   8192
