/* Null-kernel guest for the remote debugger's runs past guest exceptions:
   in 64-bit mode (0-4 MiB identity-mapped) it takes and handles 50
   exceptions in turn, #UD (UD2), #PF (a read above the map) and #BP
   (INT3), each handler counting in `fault_count` and resuming after the
   instruction, then reaches after_faults. Next come the places the
   debugger's stops are checked at: hb_here, the three rounds of bk_loop,
   and regs_here, whose EFLAGS and DS the guest stores in seen_flags and
   seen_ds (ZF is clear and pending from an ADD just before). It ends at
   the shutdown port; halt_here, which nothing reaches but the debugger,
   halts with interrupts off for ever. */
#include "nk_guest.inc"
#include "nk_long_mode.inc"

#define CODE64  0x18
#define DATA    0x10
#define FAULTS  50

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        /* The usual four descriptors, then for the debugger a second flat
           data segment at 0x20 and an absent one at 0x28. */
        NK_FLAT_START gdt_more_ptr, DATA, stack_top
        NK_ENTER_LONG_MODE_4MIB CODE64, lm64

        .code64
lm64:   movl    $3, %edi
        movq    $bp_handler, %rax
        call    set_gate
        movl    $6, %edi
        movq    $ud_handler, %rax
        call    set_gate
        movl    $14, %edi
        movq    $pf_handler, %rax
        call    set_gate
        lidt    idt_ptr

        movl    $0x40000000, %esi       /* outside the map */
        xorl    %ebx, %ebx
        xorl    %ecx, %ecx              /* 0 #UD, 1 #PF, 2 #BP */
fault_loop:
        cmpl    $1, %ecx
        je      1f
        ja      2f
        ud2
        jmp     3f
1:      movl    (%rsi), %eax
        jmp     3f
2:      int3
3:      incl    %ecx
        cmpl    $3, %ecx
        jne     4f
        xorl    %ecx, %ecx
4:      incl    %ebx
        cmpl    $FAULTS, %ebx
        jne     fault_loop

        .globl  after_faults
after_faults:
        nop
        .globl  hb_here
hb_here:
        movl    $3, %ecx
        .globl  bk_loop
bk_loop:
        decl    %ecx
        jnz     bk_loop
        movl    $1, %eax
        addl    $1, %eax
        .globl  regs_here
regs_here:
        pushfq
        popq    %rax
        movl    %eax, seen_flags
        movw    %ds, %ax
        movw    %ax, seen_ds
        .globl  regs_done
regs_done:
        NK_SHUTDOWN

/* Where the debugger sends the guest to wait for ever: halted with
   interrupts off. */
        .globl  halt_here
halt_here:
        cli
        hlt
        jmp     halt_here

/* Gate EDI of the IDT to the handler at RAX, in the 64-bit code segment. */
set_gate:
        shlq    $4, %rdi
        movw    %ax, idt(%rdi)
        movw    $CODE64, idt + 2(%rdi)
        movw    $0x8E00, idt + 4(%rdi)
        shrq    $16, %rax
        movw    %ax, idt + 6(%rdi)
        shrq    $16, %rax
        movl    %eax, idt + 8(%rdi)
        ret

/* #UD and #PF resume after their two-byte instruction; #BP is a trap. */
        .globl  ud_handler
ud_handler:
        incl    fault_count
        addq    $2, (%rsp)
        iretq
pf_handler:
        incl    fault_count
        addq    $8, %rsp
        addq    $2, (%rsp)
        iretq
bp_handler:
        incl    fault_count
        iretq

        NK_LONG_MODE_TABLES

        .section .data
        .balign 8
gdt_more:
        .quad   0
        .quad   0x00CF9A000000FFFF
        .quad   0x00CF92000000FFFF
        .quad   0x00AF9A000000FFFF
        .quad   0x00CF92000000FFFF
        .quad   0x00CF12000000FFFF
gdt_more_ptr:
        .word   6 * 8 - 1
        .quad   gdt_more
        .balign 16
idt:    .skip   15 * 16
idt_ptr:
        .word   15 * 16 - 1
        .quad   idt
        .globl  fault_count
fault_count:
        .long   0
        .globl  seen_flags
seen_flags:
        .long   0
        .globl  seen_ds
seen_ds:
        .word   0
        .section .note.GNU-stack, "", @progbits
