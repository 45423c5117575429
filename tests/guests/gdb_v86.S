/* Null-kernel guest for the remote debugger in virtual-8086 mode: it copies
   the 16-bit code between v86_code and v86_end to 0x8000 and enters it by
   IRET at 0800:0000 (VM set, IOPL 0). There CX counts from 1 to 3 through
   v86_here; the HLT after it faults (#GP), and the 32-bit handler writes
   "v86 done\n" to port 0xE9 and asks for a shutdown. */
#include "nk_guest.inc"
#include "nk_long_mode.inc"

#define CODE32  0x08
#define DATA    0x10
#define TSSSEL  0x18
#define V86_SEG 0x0800

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        NK_FLAT_START gdt_v86_ptr, DATA, stack_top
        ljmp    $CODE32, $1f
1:      NK_TSS64_BASE gdt_v86_tss, tss
        movl    $stack_top, tss + 4     /* ESP0 */
        movw    $DATA, tss + 8          /* SS0 */
        movw    $TSSSEL, %ax
        ltr     %ax
        movl    $gp_handler, %eax       /* gate 13: #GP */
        movw    %ax, idt + 13 * 8
        movw    $CODE32, idt + 13 * 8 + 2
        movw    $0x8E00, idt + 13 * 8 + 4
        shrl    $16, %eax
        movw    %ax, idt + 13 * 8 + 6
        lidt    idt_ptr
        movl    $v86_code, %esi
        movl    $(V86_SEG << 4), %edi
        movl    $(v86_end - v86_code), %ecx
        cld
        rep movsb
        pushl   $0                      /* GS, FS, DS, ES */
        pushl   $0
        pushl   $V86_SEG
        pushl   $V86_SEG
        pushl   $V86_SEG                /* SS:SP */
        pushl   $0x1000
        pushl   $0x20002                /* EFLAGS: VM */
        pushl   $V86_SEG                /* CS:IP */
        pushl   $0
        iretl

gp_handler:
        NK_PUTS done_text, 0xE9
        NK_SHUTDOWN

        .code16
v86_code:
        xorw    %cx, %cx
1:      incw    %cx
        .globl  v86_here
v86_here:
        cmpw    $3, %cx
        jne     1b
        hlt
v86_end:

        .section .rodata
done_text:
        .asciz  "v86 done\n"

        .section .data
        .balign 8
gdt_v86:
        .quad   0
        .quad   0x00CF9A000000FFFF
        .quad   0x00CF92000000FFFF
gdt_v86_tss:
        .quad   0x0000890000000067
gdt_v86_ptr:
        .word   4 * 8 - 1
        .long   gdt_v86
        .balign 8
idt:    .skip   14 * 8
idt_ptr:
        .word   14 * 8 - 1
        .long   idt
        .balign 16
tss:    .skip   0x68

        .section .bss
        .balign 16
        .skip   4096
stack_top:
        .section .note.GNU-stack, "", @progbits
