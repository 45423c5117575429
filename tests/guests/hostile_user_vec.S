/* Entry to privilege 3 and the vectors of the hostile ring-3 guest
   (hostile_user.c). A fault at privilege 3 skips one byte and goes on, up
   to HU_FAULTS_PER_BLOCK faults; then, at the block's closing INT 0x80 or at
   the second local APIC timer tick inside one block, the block is left and
   hostile_user_enter returns. A fault at privilege 0 is not the guest's
   plan: it prints its vector and ends the run. The handlers run on the
   TSS's stack with the user's data segments still loaded, so they reach
   their variables through SS (flat, base 0). */
#include "hostile_user_stubs.inc"

        .set    HU_FAULTS_PER_BLOCK, 16
        .set    HU_BLOCK_LIMIT, 0xFF        /* the user code segment's limit */
        .set    KDATA, 0x10
        .set    UCODE, 0x1B
        .set    UDATA, 0x23
        .set    APIC_EOI, 0xFEE000B0

        .text
        .code32

/* int hostile_user_enter(const unsigned *regs): regs holds EAX, EBX, ECX,
   EDX, ESI, EDI, EBP, ESP and EFLAGS for the block at user offset 0.
   Returns how the block ended: 0 its INT 0x80, 1 too many faults, 2 the
   timer. */
        .globl  hostile_user_enter
hostile_user_enter:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        movl    %esp, hu_saved_esp
        movl    20(%esp), %ebp
        movl    $0, hu_block_faults
        movl    $0, hu_block_ticks
        pushl   $UDATA                  /* SS */
        pushl   28(%ebp)                /* ESP */
        pushl   32(%ebp)                /* EFLAGS */
        pushl   $UCODE                  /* CS */
        pushl   $0                      /* EIP */
        movw    $UDATA, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %fs
        movw    %ax, %gs
        movl    %ss:0(%ebp), %eax
        movl    %ss:4(%ebp), %ebx
        movl    %ss:8(%ebp), %ecx
        movl    %ss:12(%ebp), %edx
        movl    %ss:16(%ebp), %esi
        movl    %ss:20(%ebp), %edi
        movl    %ss:24(%ebp), %ebp
        iret

/* Back to the caller of hostile_user_enter with status in EAX; the block
   may have left DF set. */
leave_block:
        cld
        movw    $KDATA, %dx
        movw    %dx, %ds
        movw    %dx, %es
        movw    %dx, %fs
        movw    %dx, %gs
        movl    hu_saved_esp, %esp
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        ret

        HU_EXCEPTION_STUBS

/* Stack: vector, error code, EIP, CS, EFLAGS (and ESP, SS from ring 3). */
hu_fault:
        testb   $3, 12(%esp)
        jz      kernel_fault
        pushl   %eax
        movl    4(%esp), %eax
        incl    %ss:hu_fault_count(,%eax,4)
        popl    %eax
        incl    %ss:hu_block_faults
        cmpl    $HU_FAULTS_PER_BLOCK, %ss:hu_block_faults
        jae     1f
        /* Skip a byte of the faulting instruction, unless that leaves the
           block (its return would fault on the code limit). */
        cmpl    $HU_BLOCK_LIMIT, 8(%esp)
        jae     1f
        incl    8(%esp)
        addl    $8, %esp
        iret
1:      movl    $1, %eax
        jmp     leave_block

kernel_fault:
        movw    $KDATA, %ax
        movw    %ax, %ds
        movl    (%esp), %eax
        movl    %eax, hu_kernel_vector
        movl    8(%esp), %eax
        movl    %eax, hu_kernel_eip
        call    hostile_user_unexpected
2:      cli
        hlt
        jmp     2b

/* NMI: counted and returned from, from either privilege. */
        .globl  hu_vec_2
hu_vec_2:
        incl    %ss:hu_nmi_count
        iret

/* INT 0x80, the block's end (a gate of privilege 3). */
        .globl  hu_vec_done
hu_vec_done:
        xorl    %eax, %eax
        jmp     leave_block

/* The local APIC timer: the second tick inside one block ends it (a block
   that loops); in the kernel it is only acknowledged. */
        .globl  hu_vec_timer
hu_vec_timer:
        movl    $0, %ss:APIC_EOI
        testb   $3, 4(%esp)
        jz      3f
        incl    %ss:hu_block_ticks
        cmpl    $2, %ss:hu_block_ticks
        jb      3f
        incl    %ss:hu_timeouts
        movl    $2, %eax
        jmp     leave_block
3:      iret

/* The spurious vector needs no EOI. */
        .globl  hu_vec_spurious
hu_vec_spurious:
        iret

/* Anything else is a vector nobody asked for. */
        .globl  hu_vec_other
hu_vec_other:
        pushl   $0
        pushl   $0x100
        testb   $3, 12(%esp)
        jz      kernel_fault
        movl    $1, %eax
        jmp     leave_block

        .bss
        .balign 4
        .globl  hu_fault_count, hu_nmi_count, hu_timeouts, hu_kernel_vector, hu_kernel_eip
hu_kernel_eip:    .long 0
hu_saved_esp:     .long 0
hu_block_faults:  .long 0
hu_block_ticks:   .long 0
hu_timeouts:      .long 0
hu_nmi_count:     .long 0
hu_kernel_vector: .long 0
hu_fault_count:   .space 4 * 32
