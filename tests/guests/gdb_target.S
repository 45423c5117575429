/* Null-kernel guest for the remote debugger: switches to 64-bit mode (0-4
   MiB identity-mapped), calls get_value (movl $0x11111111, %eax), loads
   known values into RBX, R12 and R13 and reaches bp_here. Two instructions
   later it waits in wait_loop until a debugger sets the quadword `flag`;
   flag 2 also runs a UD2 that its #UD handler steps over. Then it calls
   get_value again and prints on port 0xE9
     "first=F value=V rbx=B r13=D sum=S flag=G\n"
   (hex: the first and second get_value, RBX, R13, the byte sum of the
   600-byte `buf`, the flag) and ends at the shutdown port. `buf` holds the
   bytes i ^ 0x5A and straddles a page boundary at buf + 300. */
#include "nk_long_mode.inc"

/* The text at label, then the low `digits` hex digits of src, loaded by
   mov into dst (EAX or RAX). */
        .macro  PUT_FIELD label, src, digits, mov, dst
        leaq    \label(%rip), %rsi
        call    puts
        \mov    \src, \dst
        movl    $\digits, %ecx
        call    put_hex
        .endm

#define CODE64  0x18
#define DATA    0x10

        NK_START_LONG_MODE_4MIB CODE64, DATA, lm64
        /* #UD (vector 6) through a one-gate 64-bit IDT. */
        NK_IDT_GATE64 idt, 6, ud_handler, CODE64
        lidt    idt_ptr

        call    get_value
        movl    %eax, first_value
        movabsq $0x1122334455667788, %rbx
        movabsq $0x0102030405060708, %r12
        movq    $0x8badf00d, %r13
        .globl  bp_here
bp_here:
        nop
        .globl  step1
step1:  addq    $1, %r13
        .globl  step2
step2:  movabsq $0x1234567890, %r14
        .globl  wait_loop
wait_loop:
        cmpq    $0, flag
        je      wait_loop
        cmpq    $2, flag
        jne     1f
        ud2
1:      call    get_value
        movl    %eax, %r15d

        PUT_FIELD text_first, first_value, 8, movl, %eax
        PUT_FIELD text_value, %r15d, 8, movl, %eax
        PUT_FIELD text_rbx, %rbx, 16, movq, %rax
        PUT_FIELD text_r13, %r13, 16, movq, %rax
        leaq    text_sum(%rip), %rsi
        call    puts
        xorl    %eax, %eax
        xorl    %edx, %edx
        movl    $buf, %esi
2:      movzbl  (%rsi,%rdx), %edi
        addl    %edi, %eax
        incl    %edx
        cmpl    $600, %edx
        jne     2b
        movl    $8, %ecx
        call    put_hex
        leaq    text_flag(%rip), %rsi
        call    puts
        movq    flag, %rax
        movl    $2, %ecx
        call    put_hex
        movb    $'\n', %al
        outb    %al, $0xE9
        leaq    text_shutdown(%rip), %rsi
        movw    $0x8900, %dx
3:      lodsb
        testb   %al, %al
        jz      4f
        outb    %al, %dx
        jmp     3b
4:      hlt
        jmp     4b

        .globl  get_value
get_value:
        movl    $0x11111111, %eax
        ret

ud_handler:
        addq    $2, (%rsp)
        iretq

/* The zero-terminated text at RSI to port 0xE9. */
puts:   lodsb
        testb   %al, %al
        jz      1f
        outb    %al, $0xE9
        jmp     puts
1:      ret

/* The low ECX hex digits of RAX to port 0xE9, most significant first. */
put_hex:
        movq    %rax, %rdx
        leal    -4(,%rcx,4), %ecx
1:      movq    %rdx, %rax
        shrq    %cl, %rax
        andl    $0xF, %eax
        movb    hexdigits(%rax), %al
        outb    %al, $0xE9
        subl    $4, %ecx
        jns     1b
        ret

        .section .rodata
hexdigits:      .ascii "0123456789abcdef"
text_first:     .asciz "first="
text_value:     .asciz " value="
text_rbx:       .asciz " rbx="
text_r13:       .asciz " r13="
text_sum:       .asciz " sum="
text_flag:      .asciz " flag="
text_shutdown:  .asciz "Shutdown"

        NK_LONG_MODE_TABLES

        .section .data
        .balign 16
idt:    .skip   7 * 16
idt_ptr:
        .word   7 * 16 - 1
        .quad   idt
        .balign 8
        .globl  flag
flag:   .quad   0
first_value:
        .long   0
        /* buf + 300 is the start of a page. */
        .balign 4096
        .skip   4096 - 300
        .globl  buf
buf:
        .set    i, 0
        .rept   600
        .byte   (i ^ 0x5A) & 0xFF
        .set    i, i + 1
        .endr
        .section .note.GNU-stack, "", @progbits
