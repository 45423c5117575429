/* Null-kernel guest: the MMX and SSE integer block (simd_int_block.S) in
   64-bit mode. It switches into long mode (0-4 MiB identity-mapped with
   2 MiB pages, nothing above), enables SSE (CR0.EM clear, CR0.MP set,
   CR4.OSFXSR and OSXMMEXCPT) and XSAVE of the x87 and SSE state (CR4.OSXSAVE,
   XCR0 = 3), runs the block with its strings ending at 4 MiB, the end of the
   map, and prints the output buffer in hex on port 0xE9, 32 bytes a line,
   then "done" and a shutdown request. Needs cpuid sse=sse4_2 and xsave=1. */
#include "nk_guest.inc"
#include "nk_long_mode.inc"

#define CODE64  0x18
#define DATA    0x10
#define KV_SIMD_OUT 2048
#define PAGE_END 0x400000

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        NK_FLAT_START gdt_ptr, DATA, stack_top
        movl    $pdpt + 3, pml4
        movl    $pd + 3, pdpt
        movl    $0x000083, pd
        movl    $0x200083, pd + 8
        NK_ENTER_LONG_MODE pml4, CODE64, lm64

        .code64
lm64:   movq    $stack_top, %rsp
        movq    %cr0, %rax
        andq    $~0x0C, %rax            /* EM, TS */
        orq     $0x02, %rax             /* MP */
        movq    %rax, %cr0
        movq    %cr4, %rax
        orq     $0x40600, %rax          /* OSFXSR, OSXMMEXCPT, OSXSAVE */
        movq    %rax, %cr4
        xorl    %ecx, %ecx
        movl    $3, %eax
        xorl    %edx, %edx
        xsetbv

        movq    $out, %rdi
        movq    $PAGE_END, %rsi
        call    kv_simd_block

        /* The buffer in hex, two digits a byte, 32 bytes a line. */
        movq    $out, %rsi
        movl    $KV_SIMD_OUT, %ecx
        movw    $0xE9, %dx
1:      movb    (%rsi), %bl
        movb    %bl, %al
        shrb    $4, %al
        call    hex_digit
        movb    %bl, %al
        andb    $15, %al
        call    hex_digit
        incq    %rsi
        decl    %ecx
        testb   $31, %cl
        jnz     2f
        movb    $10, %al
        outb    %al, %dx
2:      testl   %ecx, %ecx
        jnz     1b
        NK_PUTS done, 0xE9
        NK_SHUTDOWN

hex_digit:
        addb    $0x30, %al
        cmpb    $0x39, %al
        jbe     1f
        addb    $7, %al
1:      outb    %al, %dx
        ret

        .section .rodata
done:   .asciz  "done\n"

        NK_LONG_MODE_TABLES
        .section .bss
        .balign 16
out:    .skip   KV_SIMD_OUT
        .section .note.GNU-stack, "", @progbits
