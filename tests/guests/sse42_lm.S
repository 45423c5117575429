/* Null-kernel guest: the SSE4.2, AES and conversion block (sse42_block.S)
   in 64-bit mode with "cpuid: sse=sse4_2, aes=1". It switches to long mode,
   sets CR4.OSFXSR and OSXMMEXCPT, runs the block on a 4 KiB buffer at
   0x300000 (two more mapped pages behind it) and prints the log as one
   16-digit hex word per line on port 0xE9. Any exception prints "bad". */
#include "nk_guest.inc"
#include "nk_long_mode.inc"
#include "nk_hex_log.inc"

#define CODE64  0x18
#define DATA    0x10

        NK_START_LONG_MODE_4MIB CODE64, DATA, lm64
        NK_SSE_ON

        NK_IDT_FILL64 idt, bad_vector, 32, CODE64
        lidt    idt_ptr

        movq    $log, env
        movq    $0x300000, env + 8
        movq    $env, %rdi
        call    sse42_block
        movq    %rax, %r13

        NK_PUT_LOG64 log
        NK_SHUTDOWN

        NK_PUT_HEX64

bad_vector:
        movb    $'b', %al
        outb    %al, $0xE9
        movb    $'a', %al
        outb    %al, $0xE9
        movb    $'d', %al
        outb    %al, $0xE9
        NK_SHUTDOWN

        .section .rodata
        NK_HEX_DIGITS

        NK_LONG_MODE_TABLES

        .section .data
        NK_IDT64_PTR idt_ptr, idt, 32

        .section .bss
        .balign 16
idt:    .skip   32 * 16
env:    .skip   16
log:    .skip   4096
