/* Long-mode frame of the VM-entry guest (vmx_entry.c): a GDT with a TSS,
   an IDT whose handlers report a fault of the host and stop, the identity
   map of 0-8 MiB, then vmx_main(). Also the entry routine that launches or
   resumes the nested guest and comes back at the host RIP, and the nested
   guests' code. */
#include "nk_guest.inc"
#include "nk_long_mode.inc"

#define CODE32  0x08
#define DATA    0x10
#define CODE64  0x18
#define TSSSEL  0x20
#define CODE16  0x30
#define DATA16  0x38

        .section .text.start, "ax"
        .code32
        .globl  _start
_start:
        NK_FLAT_START gdt_ptr, DATA, host_stack_top
        NK_TSS64_BASE gdt_tss, tss
        movl    $host_stack_top, tss + 4
        NK_MAP_LOW_4MIB
        movl    $0x400083, pd + 16
        movl    $0x600083, pd + 24
        NK_ENTER_LONG_MODE pml4, CODE64, lm64

        .code64
lm64:   movq    $host_stack_top, %rsp
        movw    $TSSSEL, %ax
        ltr     %ax
        movw    $DATA, %ax
        movw    %ax, %fs
        movw    %ax, %gs
        call    vmx_main
        NK_SHUTDOWN

/* Called once every part has run, before the final abort: an end point for
   traced runs. */
        .globl  vmx_end
vmx_end:
        ret

/* Host fault stubs: the vector in EDI, then host_fault(vector) (C). */
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
hfault_\n:
        movl    $\n, %edi
        movq    $host_stack_top, %rsp
        call    host_fault
        .endr

/* uint64_t vm_enter(uint64_t resume): VMLAUNCH (0) or VMRESUME. After a
   VMfail it returns RFLAGS; after a VM exit bit 63 is set. The nested
   guest starts with RAX, RCX, RDX, RBX from guest_regs and leaves its RAX,
   RBX, RCX, RDX there. */
        .globl  vm_enter
vm_enter:
        NK_SAVE_CALLEE64
        movl    $0x6C14, %eax           /* host RSP */
        vmwrite %rsp, %rax
        movl    $0x6C16, %eax           /* host RIP */
        movq    $vm_exit_landing, %rdx
        vmwrite %rdx, %rax
        movq    guest_regs + 0, %rax
        movq    guest_regs + 8, %rbx
        movq    guest_regs + 16, %rcx
        movq    guest_regs + 24, %rdx
        testq   %rdi, %rdi
        jnz     1f
        vmlaunch
        jmp     2f
1:      vmresume
2:      pushfq
        popq    %rax
        jmp     3f
vm_exit_landing:
        pushfq
        popq    host_rflags_at_exit
        movq    %rax, guest_regs + 0
        movq    %rbx, guest_regs + 8
        movq    %rcx, guest_regs + 16
        movq    %rdx, guest_regs + 24
        movabsq $0x8000000000000000, %rax
3:      NK_RESTORE_CALLEE64
        ret

/* ---------------------------------------------------------- nested guests
   64-bit code unless said otherwise; each ends in CPUID exits. */
        .globl  g_cpuid2, g_sti, g_movss, g_loop_cpuid, g_mode_probe, g_v86
g_cpuid2:
        cpuid
        cpuid
g_loop_cpuid:
        cpuid
        jmp     g_loop_cpuid
        .globl  g_spin
g_spin:
        jmp     g_spin
g_sti:
        sti
        cpuid
        jmp     g_loop_cpuid
g_movss:
        movw    %ss, %ax
        movw    %ax, %ss
        cpuid
        jmp     g_loop_cpuid

/* Tells the mode by the decoding of B8 34 12 0F A2: 16-bit code moves
   0x1234 into AX and runs CPUID; 32- and 64-bit code take the 0F A2 as
   the immediate's high bytes. */
g_mode_probe:
        .byte   0xB8, 0x34, 0x12, 0x0F, 0xA2
        cpuid
        jmp     g_loop_cpuid

/* Virtual-8086 code: HLT is refused at CPL 3, so its #GP reaches the
   32-bit handler g_gp32, which exits by CPUID. At CPL 0 it would halt. */
        .balign 16
g_v86:
        .code16
        hlt
        jmp     g_v86
        .code32
        .globl  g_gp32
g_gp32:
        cpuid
        jmp     g_gp32
        .code64

/* Intercept snippets (vmx_intercept_rows.h): the instruction, then CPUID. */
        .globl  vmx_abs0
        .set    vmx_abs0, 0
        .macro  SNIP name
        .globl  \name
\name:
        .endm
        SNIP    s_pause
        pause
        jmp     g_loop_cpuid
        SNIP    s_invlpg
        invlpg  0x1000
        jmp     g_loop_cpuid
        SNIP    s_rdtsc
        rdtsc
        jmp     g_loop_cpuid
        SNIP    s_rdtscp
        rdtscp
        jmp     g_loop_cpuid
        SNIP    s_rdpmc
        rdpmc
        jmp     g_loop_cpuid
        SNIP    s_monitor
        monitor
        SNIP    s_mwait
        mwait
        jmp     g_loop_cpuid
        SNIP    s_wbinvd
        wbinvd
        jmp     g_loop_cpuid
        SNIP    s_cr3_read
        movq    %cr3, %rbx
        jmp     g_loop_cpuid
        SNIP    s_cr3_write
        movq    %cr3, %rax
        movq    %rax, %rbx
        movq    %rbx, %cr3
        jmp     g_loop_cpuid
        SNIP    s_cr8_read
        movq    %cr8, %rbx
        jmp     g_loop_cpuid
        SNIP    s_cr8_write
        xorl    %ebx, %ebx
        movq    %rbx, %cr8
        jmp     g_loop_cpuid
        SNIP    s_cr8_write_1
        movl    $1, %ebx
        movq    %rbx, %cr8
        SNIP    s_cr8_write_1_end
        jmp     g_loop_cpuid
        SNIP    s_cr0_ts
        movq    %cr0, %rbx
        orq     $8, %rbx
        movq    %rbx, %cr0
        jmp     g_loop_cpuid
        SNIP    s_cr0_am
        movq    %cr0, %rbx
        orq     $0x40000, %rbx
        movq    %rbx, %cr0
        jmp     g_loop_cpuid
        SNIP    s_cr4_write
        movq    %cr4, %rbx
        orq     $0x200, %rbx
        movq    %rbx, %cr4
        jmp     g_loop_cpuid
        SNIP    s_clts
        clts
        jmp     g_loop_cpuid
        SNIP    s_lmsw_reg
        lmsw    %ax
        jmp     g_loop_cpuid
        SNIP    s_lmsw_mem
        lmsw    lmsw_word
        jmp     g_loop_cpuid
        SNIP    s_dr7_read
        movq    %dr7, %rbx
        jmp     g_loop_cpuid
        SNIP    s_rdmsr
        rdmsr
        jmp     g_loop_cpuid
        SNIP    s_wrmsr
        wrmsr
        jmp     g_loop_cpuid
        SNIP    s_out_80
        outb    %al, $0x80
        jmp     g_loop_cpuid
        SNIP    s_out_dx_8000
        movw    $0x8000, %dx
        outb    %al, %dx
        jmp     g_loop_cpuid
        SNIP    s_in_dx_81
        movw    $0x81, %dx
        inb     %dx, %al
        jmp     g_loop_cpuid
        SNIP    s_outw_ffff
        movw    $0xFFFF, %dx
        outw    %ax, %dx
        jmp     g_loop_cpuid
        SNIP    s_outw_7fff
        movw    $0x7FFF, %dx
        outw    %ax, %dx
        jmp     g_loop_cpuid
        SNIP    s_rep_insb
        movw    $0x81, %dx
        movl    $0x3000, %edi
        rep insb
        jmp     g_loop_cpuid
        SNIP    s_outsb_fs
        movw    $0x81, %dx
        movl    $0x3010, %esi
        fs outsb
        jmp     g_loop_cpuid
        SNIP    s_sgdt
        sgdt    0x3000
        jmp     g_loop_cpuid
        SNIP    s_sldt
        sldt    %ax
        jmp     g_loop_cpuid
        SNIP    s_vmcall
        vmcall
        jmp     g_loop_cpuid
        SNIP    s_vmread
        vmread  %rax, %rbx
        jmp     g_loop_cpuid
        SNIP    s_vmptrld_rip
        vmptrld 0x100(%rip)
        SNIP    s_vmptrld_rip_end
        jmp     g_loop_cpuid
        SNIP    s_invept
        invept  -0x10(%rax), %rbx
        jmp     g_loop_cpuid
        SNIP    s_vmclear
        vmclear 8(%rax)
        jmp     g_loop_cpuid
        SNIP    s_vmptrst
        vmptrst (%rax)
        jmp     g_loop_cpuid
        SNIP    s_vmwrite
        vmwrite 0x10(%rax), %rdx
        jmp     g_loop_cpuid
        SNIP    s_vmxon
        vmxon   0x3000
        jmp     g_loop_cpuid
        SNIP    s_invvpid
        invvpid (%rax), %rdx
        jmp     g_loop_cpuid
        SNIP    s_vmresume
        vmresume
        jmp     g_loop_cpuid
        .code32
        SNIP    s_task32
        ljmp    $0x40, $0
        cpuid
        .code64
        SNIP    s_ud2
        ud2
        jmp     g_loop_cpuid
        SNIP    s_bad_ds
        movw    $0x1230, %ax
        movw    %ax, %ds
        jmp     g_loop_cpuid
        SNIP    s_pf
        movq    0x1000000, %rax
        jmp     g_loop_cpuid
        SNIP    s_int30
        int     $0x30
        jmp     g_loop_cpuid
        SNIP    s_int3
        int3
        jmp     g_loop_cpuid
        SNIP    s_apic_read
        movl    apic_page + 0x20, %eax
        jmp     g_loop_cpuid
        SNIP    s_x2apic_tpr
        xorl    %edx, %edx
        wrmsr
        xorl    %eax, %eax
        rdmsr
        jmp     g_loop_cpuid

/* The nested guest's interrupt handlers: each records its vector, the
   error code (0 without one), the return RIP and a count of entries, then
   exits by CPUID. */
        .macro  GSTUB v, err
        .globl  g_vec_\v
g_vec_\v:
        .if     \err == 0
        pushq   $0
        .endif
        movl    $\v, g_rec + 0
        jmp     g_vec_common
        .endm
        GSTUB   1, 0
        GSTUB   2, 0
        GSTUB   3, 0
        GSTUB   13, 1
        GSTUB   14, 1
        GSTUB   48, 0
        GSTUB   64, 0
g_vec_common:
        popq    g_rec + 8
        movq    (%rsp), %rax
        movq    %rax, g_rec + 16
        incq    g_rec + 24
        jmp     g_loop_cpuid

        .section .data
        .balign 8
/* 0x08 flat 32-bit code, 0x10 flat data, 0x18 64-bit code, 0x20 64-bit
   TSS (two slots), 0x30 16-bit code, 0x38 16-bit data. */
        .globl  gdt, gdt_end
        NK_GDT64_FLAT
        NK_GDT64_TSS
        .quad   0x00009A000000FFFF
        .quad   0x000092000000FFFF
        .globl  gdt_tss32
gdt_tss32:
        .quad   0x0000890000000067      /* 0x40: 32-bit TSS, base set by vmx_main */
gdt_end:
gdt_ptr:
        .word   gdt_end - gdt - 1
        .long   gdt
        .globl  host_fault_stubs
host_fault_stubs:
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        .quad   hfault_\n
        .endr
        .globl  guest_regs, g_rec, v86_stack_top, host_rflags_at_exit
guest_regs: .quad 0, 0, 0, 0
host_rflags_at_exit: .quad 0
        .globl  lmsw_word
lmsw_word: .word 3
g_rec:  .quad   0, 0, 0, 0
        .balign 16
        .skip   256
v86_stack_top:

        .section .bss
        .globl  pml4, tss
        NK_PAGE_TABLES
        NK_TSS64_SPACE
        .balign 16
        .skip   8192
        .globl  host_stack_top
host_stack_top:
