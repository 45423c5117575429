/* Start, entry to privilege 3 and the vectors of the 64-bit hostile ring-3
   guest (hostile_user_lm.c). Into long mode with 0-4 MiB identity-mapped by
   supervisor 2 MiB pages (user pages may hang below the upper levels) and
   the local APIC's page uncached, then main() in 64-bit code.
   A fault at privilege 3 skips one byte and goes on while the code stays
   in the user code page, up to HU_FAULTS_PER_BLOCK faults; then, at the
   block's INT 0x80, a SYSCALL, or the second local APIC timer tick inside
   one block, the block is left and hostile_user_enter returns. A fault at
   privilege 0 is not the guest's plan: it prints its vector and ends the
   run. */
#include "nk_guest.inc"
#include "nk_long_mode.inc"
#include "hostile_user_stubs.inc"

        .set    HU_FAULTS_PER_BLOCK, 16
        .set    CODE64, 0x18
        .set    KDATA, 0x10
        .set    UDATA, 0x2B
        .set    TSSSEL, 0x38
        .set    USER_CODE, 0x400000         /* the user code page */
        .set    APIC, 0xFEE00000

        .section .text.start, "ax"
        .code32
        .globl  _start
_start:
        NK_FLAT_START gdt_ptr, KDATA, stack_top
        NK_TSS64_BASE gdt_tss, tss
        movl    $trap_stack_top, tss + 4    /* RSP0 */
        movl    $ist1_top, tss + 0x24       /* IST1: #DB */
        movl    $ist2_top, tss + 0x2C       /* IST2: NMI, #DF, #MC */
        movw    $0x68, tss + 0x66           /* no I/O bitmap: every port #GP */
        NK_MAP_LOW_4MIB 7, 0x83
        NK_MAP_APIC
        NK_ENTER_LONG_MODE pml4, CODE64, lm64

        .code64
lm64:   movq    $stack_top, %rsp
        movw    $TSSSEL, %ax
        ltr     %ax
        call    main
        call    kv_guest_shutdown
1:      cli
        hlt
        jmp     1b

/* int hostile_user_enter(const uint64_t *regs, uint64_t cs): regs holds
   RAX, RBX, RCX, RDX, RSI, RDI, RBP, R8-R15, RSP and RFLAGS for the block
   at the user code page, run through code selector cs (64-bit or
   compatibility mode). Returns how the block ended: 0 its INT 0x80, 1 too
   many faults or a fault outside the code page, 2 the timer, 3 a SYSCALL. */
        .globl  hostile_user_enter
hostile_user_enter:
        NK_SAVE_CALLEE64
        movq    %rsp, hu_saved_rsp
        movl    $0, hu_block_faults
        movl    $0, hu_block_ticks
        pushq   $UDATA                  /* SS */
        pushq   15 * 8(%rdi)            /* RSP */
        pushq   16 * 8(%rdi)            /* RFLAGS */
        pushq   %rsi                    /* CS */
        pushq   $USER_CODE              /* RIP */
        movw    $UDATA, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %fs
        movw    %ax, %gs
        movq    0(%rdi), %rax
        movq    8(%rdi), %rbx
        movq    16(%rdi), %rcx
        movq    24(%rdi), %rdx
        movq    32(%rdi), %rsi
        movq    48(%rdi), %rbp
        movq    56(%rdi), %r8
        movq    64(%rdi), %r9
        movq    72(%rdi), %r10
        movq    80(%rdi), %r11
        movq    88(%rdi), %r12
        movq    96(%rdi), %r13
        movq    104(%rdi), %r14
        movq    112(%rdi), %r15
        movq    40(%rdi), %rdi
        iretq

/* Back to the caller of hostile_user_enter with status in EAX. The block
   may have left DF set and any selectors loaded. */
leave_block:
        cld
        movw    $KDATA, %dx
        movw    %dx, %ds
        movw    %dx, %es
        movw    %dx, %fs
        movw    %dx, %gs
        movw    %dx, %ss
        movq    hu_saved_rsp, %rsp
        NK_RESTORE_CALLEE64
        ret

        HU_EXCEPTION_STUBS

/* Stack: vector, error code, RIP, CS, RFLAGS, RSP, SS. */
hu_fault:
        testb   $3, 24(%rsp)
        jz      kernel_fault
        pushq   %rax
        movq    8(%rsp), %rax
        incl    hu_fault_count(, %rax, 4)
        incl    hu_block_faults
        cmpl    $HU_FAULTS_PER_BLOCK, hu_block_faults
        jae     1f
        /* Skip a byte of the faulting instruction while that stays in the
           code page; a fault elsewhere (a jump out, a fetch beyond the
           page) ends the block. */
        movq    24(%rsp), %rax
        subq    $USER_CODE, %rax
        cmpq    $0xFFF, %rax
        jae     1f
        popq    %rax
        incq    16(%rsp)
        addq    $16, %rsp
        iretq
1:      movl    $1, %eax
        jmp     leave_block

/* One fault at privilege 0 is the guest's plan: SYSCALL with TF set
   single-steps into its entry (the flag is sampled before SYSCALL masks
   it), which ends the block as SYSCALL does. */
kernel_fault:
        cmpq    $1, (%rsp)
        jne     4f
        cmpq    $hu_syscall64, 16(%rsp)
        jne     4f
        incl    hu_syscall_steps
        jmp     hu_syscall64
4:      movw    $KDATA, %ax
        movw    %ax, %ds
        movq    (%rsp), %rax
        movq    %rax, hu_kernel_vector
        movq    16(%rsp), %rax
        movq    %rax, hu_kernel_rip
        movq    $trap_stack_top, %rsp
        call    hostile_user_unexpected
2:      cli
        hlt
        jmp     2b

/* NMI: counted and returned from, from either privilege. */
        .globl  hu_vec_2
hu_vec_2:
        incl    hu_nmi_count
        iretq

/* INT 0x80, the block's end (a gate of privilege 3). */
        .globl  hu_vec_done
hu_vec_done:
        xorl    %eax, %eax
        jmp     leave_block

/* SYSCALL from 64-bit or compatibility mode: the stack is still the
   user's, leave_block takes the guest's own back. */
        .globl  hu_syscall64, hu_syscall32
hu_syscall64:
hu_syscall32:
        incl    hu_syscalls
        movl    $3, %eax
        jmp     leave_block

/* The local APIC timer: the second tick inside one block ends it (a block
   that loops); in the kernel it is only acknowledged. */
        .globl  hu_vec_timer
hu_vec_timer:
        pushq   %rax
        movabsq $APIC + 0xB0, %rax
        movl    $0, (%rax)
        popq    %rax
        testb   $3, 8(%rsp)
        jz      3f
        incl    hu_block_ticks
        cmpl    $2, hu_block_ticks
        jb      3f
        incl    hu_timeouts
        movl    $2, %eax
        jmp     leave_block
3:      iretq

/* The spurious vector needs no EOI. */
        .globl  hu_vec_spurious
hu_vec_spurious:
        iretq

/* Anything else is a vector nobody asked for. */
        .globl  hu_vec_other
hu_vec_other:
        pushq   $0
        pushq   $0x100
        testb   $3, 24(%rsp)
        jz      kernel_fault
        movl    $1, %eax
        jmp     leave_block

        .section .data
        .balign 8
/* 0x08 flat 32-bit code, 0x10 flat data, 0x18 64-bit code; then in the
   order SYSRET expects 0x20 user 32-bit code, 0x28 user data, 0x30 user
   64-bit code; 0x38 the 64-bit TSS (base filled in at start). */
        .globl  gdt
        NK_GDT64_FLAT
        .quad   0x00CFFA000000FFFF
        .quad   0x00CFF2000000FFFF
        .quad   0x00AFFA000000FFFF
        NK_GDT64_TSS
gdt_ptr:
        .word   9 * 8 - 1
        .long   gdt

        .section .bss
        .globl  pml4, pdpt, pd
        NK_PAGE_TABLES
pd_hi:  .skip   4096
        NK_TSS64_SPACE
        .balign 16
stack:  .skip   16384
stack_top:
        .skip   8192
trap_stack_top:
        .skip   4096
ist1_top:
        .skip   4096
ist2_top:
        .balign 8
        .globl  hu_fault_count, hu_nmi_count, hu_timeouts, hu_syscalls, hu_syscall_steps
        .globl  hu_kernel_vector, hu_kernel_rip
hu_kernel_rip:    .quad 0
hu_kernel_vector: .quad 0
hu_saved_rsp:     .quad 0
hu_block_faults:  .long 0
hu_block_ticks:   .long 0
hu_timeouts:      .long 0
hu_syscalls:      .long 0
hu_syscall_steps: .long 0
hu_nmi_count:     .long 0
hu_fault_count:   .space 4 * 32
