/* Null-kernel guest: raises #DE, #UD, #GP, #NP, #SS, #PF and #DF in 32-bit
   protected mode. Each handler checks the vector, the error code, the saved
   EIP (the faulting instruction) and, for #PF, CR2, prints "vNN ok" or
   "vNN bad" on port 0xE9 and goes on with the next case from a fresh stack
   (no IRET). The run ends with "done" and a shutdown request. */
#include "nk_guest.inc"
#include "nk_except.inc"

        .macro  EXPECT vec, err, at, next
        movl    $\vec, exp_vec
        movl    $\err, exp_err
        movl    $\at, exp_eip
        movl    $\next, exp_next
        .endm

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        lgdt    %cs:gdt_ptr
        movw    $0x10, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $stack_top, %esp
        /* 32 interrupt gates to handler_N through code selector 0x08. */
        NK_IDT_GATES32 idt, handlers, 32
        lidt    idt_ptr

        NK_EXC_FIRST_CASES 0x33, 0x30, s_np

s_np:   EXPECT  11, 0x18, np_at, s_ss      /* data segment not present */
        movw    $0x18, %ax
np_at:  movw    %ax, %ds
        jmp     fail

s_ss:   EXPECT  12, 0x20, ss_at, s_pf      /* stack segment not present */
        movw    $0x20, %ax
ss_at:  movw    %ax, %ss
        jmp     fail

s_pf:   EXPECT  14, 0, pf_at, s_df         /* read above the mapped 4 MiB */
        movl    $page_table, %edi          /* identity map of 0-4 MiB */
        movl    $0x003, %eax               /* present, writable */
        movl    $1024, %ecx
2:      movl    %eax, (%edi)
        addl    $0x1000, %eax
        addl    $4, %edi
        loop    2b
        movl    $page_table + 3, page_dir
        movl    $page_dir, %eax
        movl    %eax, %cr3
        movl    %cr0, %eax
        orl     $0x80000000, %eax
        movl    %eax, %cr0
pf_at:  movl    0x400000, %eax
        jmp     fail

s_df:   movl    %cr0, %eax                 /* paging off again */
        andl    $0x7FFFFFFF, %eax
        movl    %eax, %cr0
        EXPECT  8, 0, df_at, done          /* #DE through an absent gate: #NP, then #DF */
        andb    $0x7F, idt + 5
        NK_DIVIDE_BY_ZERO df_at
        jmp     fail

done:   NK_PUTS done_text, 0xE9
        NK_SHUTDOWN

fail:   NK_PUTS fail_text, 0xE9
        NK_SHUTDOWN

/* Frame on entry: [esp] vector, [esp+4] error code, [esp+8] EIP. */
common:
        movl    (%esp), %eax
        movl    %eax, got_vec
        cmpl    exp_vec, %eax
        jne     bad
        movl    4(%esp), %eax
        cmpl    exp_err, %eax
        jne     bad
        movl    8(%esp), %eax
        cmpl    exp_eip, %eax
        jne     bad
        cmpl    $14, exp_vec
        jne     good
        movl    %cr2, %eax
        cmpl    $0x400000, %eax
        jne     bad
        NK_EXC_VERDICT %esp

        .section .data
        .balign 8
/* 0x08 flat code, 0x10 flat data, 0x18 data not present, 0x20 data not
   present (for SS), 0x28 flat data; limit 0x2F. */
gdt:    .quad   0
        .quad   0x00CF9A000000FFFF
        .quad   0x00CF92000000FFFF
        .quad   0x00CF12000000FFFF
        .quad   0x00CF12000000FFFF
        .quad   0x00CF92000000FFFF
gdt_ptr:
        .word   6 * 8 - 1
        .long   gdt
        .balign 8
idt_ptr:
        .word   32 * 8 - 1
        .long   idt
handlers:
        NK_EXC_HANDLER_TABLE .long
exp_vec:  .long 0
exp_err:  .long 0
exp_eip:  .long 0
exp_next: .long 0
got_vec:  .long 0
        .balign 4096
page_dir:
        .fill   1024, 4, 0

        .section .bss
        .balign 4096
page_table:
        .skip   4096

        .section .bss
        .balign 16
idt:    .skip   32 * 8
stack:  .skip   4096
stack_top:
