/* Null-kernel guest: the VMX instructions of root operation. Each case
   prints "name: outcome" on port 0xE9, the outcome being "ok" (CF and ZF
   clear), "CF", "ZF NN" (NN the VM-instruction error, read back with VMREAD)
   or "vNN" for a fault with vector NN, caught by the guest's own IDT; value
   cases print "name: =HEX". The first cases run in 32-bit protected mode
   without paging, the rest in 64-bit mode (identity map of 0-4 MiB, user
   pages allowed, so that one case can run at CPL 3). The run ends with
   "done" and a shutdown request. */
#include "nk_guest.inc"
#include "nk_except.inc"
#include "nk_long_mode.inc"

#define CODE32  0x08
#define DATA    0x10
#define CODE64  0x18
#define UDATA   0x23
#define UCODE64 0x2B
#define TSSSEL  0x30

/* A case: its name, then the body; END_CASE reports the flags the body left.
   A fault goes on behind END_CASE (label 2, which bodies must not use). */
        .macro  CASE name
        .pushsection .rodata
.Lcase\@: .asciz "\name: "
        .popsection
        movl    $2f, resume_at
        movl    $.Lcase\@, %esi
        PCALL   put_str
        .endm

/* Calls the routine of the mode being assembled (MODE64). */
        .macro  PCALL name
        .if     MODE64
        call    \name\()64
        .else
        call    \name\()32
        .endif
        .endm

        .macro  END_CASE
        .if     MODE64
        pushfq
        popq    %rax
        .else
        pushfl
        popl    %eax
        .endif
        PCALL   outcome
2:
        .endm

/* A value case: prints EAX in hex. */
        .macro  SHOW name
        .pushsection .rodata
.Lshow\@: .asciz "\name: ="
        .popsection
        movl    %eax, shown
        movl    $.Lshow\@, %esi
        PCALL   put_str
        movl    shown, %eax
        PCALL   put_hex
        .endm

/* VMWRITE of a 32-bit value (zero-extended) in 64-bit mode. */
        .macro  VMW enc, val
        movl    $\enc, %eax
        movl    $\val, %ebx
        vmwrite %rbx, %rax
        .endm

/* A VMLAUNCH case. */
        .macro  LAUNCH name
        CASE    \name
        vmlaunch
        END_CASE
        .endm

/* Printing, assembled once per mode (sfx 32 or 64). Only 32-bit registers,
   no stack use but call and ret. */
        .macro  PRINT_ROUTINES sfx
put_str\sfx:                            /* ESI: zero-terminated string */
        movw    $0xE9, %dx
1:      movb    (%esi), %al
        incl    %esi
        testb   %al, %al
        jz      3f
        outb    %al, %dx
        jmp     1b
3:      ret

put_hex\sfx:                            /* EAX as 8 hex digits and a newline */
        movl    %eax, %ebx
        movl    $8, %ecx
        movw    $0xE9, %dx
1:      roll    $4, %ebx
        movl    %ebx, %eax
        andl    $0xF, %eax
        movb    hex_digits(%eax), %al
        outb    %al, %dx
        decl    %ecx
        jnz     1b
        movb    $'\n', %al
        outb    %al, %dx
        ret

put_dec\sfx:                            /* EAX below 100, two digits */
        movl    $10, %ecx
        xorl    %edx, %edx
        divl    %ecx
        movl    %edx, %ebx
        movw    $0xE9, %dx
        addb    $'0', %al
        outb    %al, %dx
        movb    %bl, %al
        addb    $'0', %al
        outb    %al, %dx
        ret

outcome\sfx:                            /* EAX: the flags after the case */
        testl   $1, %eax
        jnz     4f
        testl   $0x40, %eax
        jnz     5f
        movl    $ok_text, %esi
        call    put_str\sfx
        ret
4:      movl    $cf_text, %esi
        call    put_str\sfx
        ret
5:      movl    $zf_text, %esi
        call    put_str\sfx
        movl    $0x4400, %eax
        .if     \sfx == 64
        vmread  %rax, %rbx
        .else
        vmread  %eax, %ebx
        .endif
        movl    %ebx, %eax
        call    put_dec\sfx
        movb    $'\n', %al
        outb    %al, %dx
        ret

fault\sfx:                              /* EBX: the vector */
        movw    $0xE9, %dx
        movb    $'v', %al
        outb    %al, %dx
        movl    %ebx, %eax
        call    put_dec\sfx
        movb    $'\n', %al
        outb    %al, %dx
        .if     \sfx == 64
        movq    $stack_top, %rsp
        .else
        movl    $stack_top, %esp
        .endif
        jmp     *resume_at
        .endm

/* Handler stubs: the vector in EBX, then the mode's fault path. */
        .macro  HANDLERS sfx
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
h\sfx\()_\n:
        movl    $\n, %ebx
        jmp     fault\sfx
        .endr
        .endm

        .macro  HANDLER_TABLE sfx, width
        .irp    n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        \width  h\sfx\()_\n
        .endr
        .endm

/* ================================================================ 32-bit */
        .set    MODE64, 0
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        NK_FLAT_START gdt_ptr, DATA, stack_top
        NK_IDT_GATES32 idt32, handlers32, 32
        lidt    idt32_ptr
        movl    $0x10, vmxon_region
        movl    $0x10, vmcs1
        movl    $0x10, vmcs2
        movl    $0x11, vmcs_bad

        CASE    "vmxon-no-vmxe"
        vmxon   p_vmxon
        END_CASE
        movl    %cr4, %eax
        orl     $0x2000, %eax
        movl    %eax, %cr4
        CASE    "vmread-outside"
        vmread  %eax, %ebx
        END_CASE
        CASE    "vmxon-unlocked"
        vmxon   p_vmxon
        END_CASE
        movl    $0x3A, %ecx             /* feature control: lock, VMX */
        movl    $5, %eax
        xorl    %edx, %edx
        wrmsr
        CASE    "vmxon-no-ne"
        movl    %cr0, %eax
        andl    $~0x20, %eax
        movl    %eax, %cr0
        vmxon   p_vmxon
        END_CASE
        movl    %cr0, %eax
        orl     $0x20, %eax
        movl    %eax, %cr0

        CASE    "pm-vmxon"
        vmxon   p_vmxon
        END_CASE
        CASE    "pm-vmptrld"
        vmptrld p_vmcs1
        END_CASE
        CASE    "pm-vmwrite-reg"
        movl    $0x6C16, %eax           /* host RIP */
        movl    $0x89ABCDEF, %ebx
        vmwrite %ebx, %eax
        END_CASE
        CASE    "pm-vmwrite-mem"
        movl    $0x4802, %eax           /* guest CS limit */
        vmwrite m32, %eax
        END_CASE
        CASE    "pm-vmread-reg"
        movl    $0x4802, %eax
        vmread  %eax, %ebx
        END_CASE
        movl    %ebx, %eax
        SHOW    "pm-cs-limit"
        CASE    "pm-vmread-mem"
        movl    $0x6C16, %eax
        movl    $0, m32_out
        vmread  %eax, m32_out
        END_CASE
        movl    m32_out, %eax
        SHOW    "pm-host-rip"
        movl    vmcs1 + 3944, %eax
        SHOW    "pm-host-rip-slot"
        movl    vmcs1 + 3948, %eax
        SHOW    "pm-host-rip-slot-hi"
        CASE    "pm-vmxoff"
        vmxoff
        END_CASE

        /* Into long mode: PML4[0] -> PDPT[0] -> PD[0..1], user pages. */
        NK_TSS64_BASE gdt_tss, tss
        movl    $stack_top, tss + 4     /* RSP0 */
        NK_MAP_LOW_4MIB 7, 0x87
        NK_ENTER_LONG_MODE pml4, CODE64, lm64

        PRINT_ROUTINES 32
        HANDLERS 32

/* ================================================================ 64-bit */
        .set    MODE64, 1
        .code64
lm64:   movq    $stack_top, %rsp
        movw    $TSSSEL, %ax
        ltr     %ax
        NK_IDT_GATES64 idt64, handlers64, 32, CODE64
        lidt    idt64_ptr

        CASE    "lm-vmread-outside"
        vmread  %rax, %rbx
        END_CASE
        CASE    "vmxon-unaligned"
        vmxon   p_unaligned
        END_CASE
        CASE    "vmxon-2^40"
        vmxon   p_2_40
        END_CASE
        CASE    "vmxon-revision-11"
        vmxon   p_bad
        END_CASE
        CASE    "vmxon-cpl3"
        movq    $user_vmxon, %rcx
        call    to_user
        END_CASE
        /* Traced window: the operands of the VMX instructions from here
           to vmx_trace_end, none of the VMCS fields. */
        .globl  vmx_trace_begin
vmx_trace_begin:
        CASE    "vmxon"
        vmxon   p_vmxon
        END_CASE
        CASE    "vmxon-again-no-vmcs"
        vmxon   p_vmxon
        END_CASE
        CASE    "vmread-no-vmcs"
        movl    $0x4400, %eax
        vmread  %rax, %rbx
        END_CASE
        CASE    "vmwrite-no-vmcs"
        movl    $0x4000, %eax
        vmwrite %rbx, %rax
        END_CASE
        CASE    "vmcall-no-vmcs"
        vmcall
        END_CASE
        CASE    "vmptrld-vmxon-no-vmcs"
        vmptrld p_vmxon
        END_CASE
        CASE    "vmptrst-none"
        movq    $0, m64_out
        vmptrst m64_out
        END_CASE
        movl    m64_out, %eax
        SHOW    "vmptrst-none-lo"
        CASE    "vmptrld"
        vmptrld p_vmcs1
        END_CASE
        CASE    "vmxon-again-vmcs"
        vmxon   p_vmxon
        END_CASE
        CASE    "vmptrld-unaligned"
        vmptrld p_unaligned
        END_CASE
        CASE    "vmptrld-vmxon"
        vmptrld p_vmxon
        END_CASE
        CASE    "vmptrld-revision-11"
        vmptrld p_bad
        END_CASE
        CASE    "vmptrld-2^40"
        vmptrld p_2_40
        END_CASE
        CASE    "vmclear-unaligned"
        vmclear p_unaligned
        END_CASE
        CASE    "vmclear-vmxon"
        vmclear p_vmxon
        END_CASE
        CASE    "vmptrst"
        vmptrst m64_out
        END_CASE
        movl    m64_out, %eax
        subl    $vmcs1, %eax
        SHOW    "vmptrst-minus-vmcs1"

        CASE    "vmread-4001"
        movl    $0x4001, %eax
        vmread  %rax, %rbx
        END_CASE
        CASE    "vmread-4020"
        movl    $0x4020, %eax
        vmread  %rax, %rbx
        END_CASE
        CASE    "vmread-bit12"
        movl    $0x5000, %eax
        vmread  %rax, %rbx
        END_CASE
        CASE    "vmread-bit15"
        movl    $0x8000, %eax
        vmread  %rax, %rbx
        END_CASE
        CASE    "vmread-upper32"
        movabsq $0x100004400, %rax
        vmread  %rax, %rbx
        END_CASE
        CASE    "vmwrite-upper32"
        movabsq $0x100004000, %rax
        vmwrite %rbx, %rax
        END_CASE
        CASE    "vmwrite-2808"
        movl    $0x2808, %eax
        vmwrite %rbx, %rax
        END_CASE
        CASE    "vmwrite-exit-reason"
        movl    $0x4402, %eax
        vmwrite %rbx, %rax
        END_CASE
        CASE    "vmwrite-io-bitmap-a"
        movl    $0x2000, %eax
        movabsq $0x1122334455667788, %rbx
        vmwrite %rbx, %rax
        END_CASE
        CASE    "vmread-io-bitmap-a-hi"
        movl    $0x2001, %eax
        vmread  %rax, %rbx
        END_CASE
        movl    %ebx, %eax
        SHOW    "io-bitmap-a-hi"
        CASE    "vmwrite-ar"
        movl    $0x4816, %eax           /* guest CS access rights */
        movl    $0x1C09B, %ebx          /* unusable, G, D, P, S, type B */
        vmwrite %rbx, %rax
        END_CASE
        CASE    "vmread-ar-mem"
        movl    $0x4816, %eax
        vmread  %rax, m64_out
        END_CASE
        movl    m64_out, %eax
        SHOW    "ar-read"
        CASE    "vmwrite-selector-mem"
        movl    $0x0800, %eax           /* guest ES selector at 528 */
        vmwrite m64, %rax
        END_CASE
        CASE    "vmwrite-natural"
        movl    $0x681E, %eax           /* guest RIP */
        movabsq $0xFFFF800012345678, %rbx
        vmwrite %rbx, %rax
        END_CASE
        CASE    "vmread-natural"
        movl    $0x681E, %eax
        vmread  %rax, %rcx
        END_CASE
        movq    %rcx, %rax
        shrq    $32, %rax
        SHOW    "guest-rip-hi"

        CASE    "invept-1"
        movl    $1, %eax
        movq    $vmcs2 + 0x1E, desc
        invept  desc, %rax
        END_CASE
        CASE    "invept-1-walk2"
        movl    $1, %eax
        movq    $vmcs2 + 0x16, desc
        invept  desc, %rax
        END_CASE
        CASE    "invept-1-memtype7"
        movl    $1, %eax
        movq    $vmcs2 + 0x1F, desc
        invept  desc, %rax
        END_CASE
        CASE    "invept-1-bit6"
        movl    $1, %eax
        movq    $vmcs2 + 0x5E, desc
        invept  desc, %rax
        END_CASE
        CASE    "invept-1-2^40"
        movl    $1, %eax
        movabsq $0x1000000001E, %rbx
        movq    %rbx, desc
        invept  desc, %rax
        END_CASE
        CASE    "invept-2"
        movl    $2, %eax
        invept  desc, %rax
        END_CASE
        CASE    "invept-3"
        movl    $3, %eax
        invept  desc, %rax
        END_CASE
        CASE    "invvpid-reserved"
        movl    $1, %eax
        movq    $0x10001, desc
        invvpid desc, %rax
        END_CASE
        CASE    "invvpid-vpid0-type1"
        movl    $1, %eax
        movq    $0, desc
        invvpid desc, %rax
        END_CASE
        CASE    "invvpid-vpid0-type2"
        movl    $2, %eax
        invvpid desc, %rax
        END_CASE
        CASE    "invvpid-noncanonical"
        movl    $0, %eax
        movq    $1, desc
        movabsq $0x0000800000000000, %rbx
        movq    %rbx, desc + 8
        invvpid desc, %rax
        END_CASE
        CASE    "invvpid-canonical"
        movl    $0, %eax
        movabsq $0xFFFF800000000000, %rbx
        movq    %rbx, desc + 8
        invvpid desc, %rax
        END_CASE
        CASE    "invvpid-3"
        movl    $3, %eax
        invvpid desc, %rax
        END_CASE
        CASE    "invvpid-4"
        movl    $4, %eax
        invvpid desc, %rax
        END_CASE
        /* The traced window ends here: the plain loads of the VMCS below
           are the guest's own. */
        .globl  vmx_trace_end
vmx_trace_end:
        movl    vmcs1 + 2664, %eax
        SHOW    "ar-stored"
        movl    vmcs1 + 524, %eax
        SHOW    "slot-524"
        movl    vmcs1 + 528, %eax
        SHOW    "slot-528"
        movl    vmcs1 + 532, %eax
        SHOW    "slot-532"
        CASE    "vmread-cpl3"
        movq    $user_vmread, %rcx
        call    to_user
        END_CASE

        /* VM entry: the launch state, MOV SS blocking, then the control and
           host-state checks on a VMCS filled one field at a time. */
        CASE    "vmresume-never-launched"
        vmresume
        END_CASE
        CASE    "vmlaunch-after-mov-ss"
        movw    $DATA, %ax
        movw    %ax, %ss
        vmlaunch
        END_CASE
        LAUNCH  "vmlaunch-blank"
        VMW     0x4000, 0x56            /* pin-based: bit 6 is not allowed */
        LAUNCH  "vmlaunch-pin-bit6"
        VMW     0x4000, 0x16
        VMW     0x4002, 0x04206172      /* primary with TPR shadow */
        VMW     0x400C, 0x00036FFB      /* exit: x86-64 host */
        VMW     0x4012, 0x000011FB
        movl    $0x20, vmcs2 + 0x80     /* virtual TPR 0x20 */
        movl    $0x2012, %eax
        movq    $vmcs2, %rbx
        vmwrite %rbx, %rax
        VMW     0x401C, 16
        LAUNCH  "vmlaunch-tpr-threshold-16"
        VMW     0x401C, 3
        LAUNCH  "vmlaunch-tpr-3-vtpr-20"
        VMW     0x401C, 2
        LAUNCH  "vmlaunch-tpr-2-vtpr-20"
        VMW     0x4016, 0x8000030E      /* #PF without its error code */
        LAUNCH  "vmlaunch-pf-no-error-code"
        VMW     0x4016, 0x80000430      /* software interrupt 0x30 */
        VMW     0x401A, 0
        LAUNCH  "vmlaunch-int-length-0"
        VMW     0x401A, 16
        LAUNCH  "vmlaunch-int-length-16"
        VMW     0x401A, 2
        LAUNCH  "vmlaunch-int-length-2"
        movl    $0x6C00, %eax           /* host CR0 with bit 32 */
        movabsq $0x180000031, %rbx
        vmwrite %rbx, %rax
        LAUNCH  "vmlaunch-host-cr0-bit32"
        movl    $0x6C00, %eax           /* the host's own state */
        movq    %cr0, %rbx
        vmwrite %rbx, %rax
        movl    $0x6C02, %eax
        movq    %cr3, %rbx
        vmwrite %rbx, %rax
        movl    $0x6C04, %eax
        movq    %cr4, %rbx
        vmwrite %rbx, %rax
        VMW     0x0C00, DATA
        VMW     0x0C02, CODE64
        VMW     0x0C04, DATA
        VMW     0x0C06, DATA
        LAUNCH  "vmlaunch-host-tr-0"
        VMW     0x0C0C, TSSSEL
        movl    $0x6C0A, %eax           /* host TR base, non-canonical */
        movabsq $0x0000800000000000, %rbx
        vmwrite %rbx, %rax
        LAUNCH  "vmlaunch-host-tr-base"
        VMW     0x6C0A, tss
        movl    $0x6C16, %eax           /* host RIP, non-canonical */
        movabsq $0x0000800000000000, %rbx
        vmwrite %rbx, %rax
        LAUNCH  "vmlaunch-host-rip"
        VMW     0x6C16, vmx_host_rip
        VMW     0x6C14, stack_top
        VMW     0x6C0C, gdt
        VMW     0x6C0E, idt64
        LAUNCH  "vmlaunch-checks-pass"
/* The empty guest-state area fails its first check: the exit reason. */
vmx_host_rip:
        movl    $0x4402, %eax
        vmread  %rax, %rbx
        movl    %ebx, %eax
        call    put_hex64

        CASE    "vmclear"
        vmclear p_vmcs1
        END_CASE
        movl    vmcs1, %eax
        SHOW    "revision"
        movl    vmcs1 + 8, %eax
        SHOW    "launch-state"
        CASE    "vmread-after-vmclear"
        movl    $0x4400, %eax
        vmread  %rax, %rbx
        END_CASE
        CASE    "vmptrst-after-vmclear"
        vmptrst m64_out
        END_CASE
        movl    m64_out + 4, %eax
        SHOW    "vmptrst-after-vmclear-hi"
        CASE    "vmxoff"
        vmxoff
        END_CASE
        CASE    "vmread-after-vmxoff"
        vmread  %rax, %rbx
        END_CASE
        CASE    "vmxon-after-vmxoff"
        vmxon   p_vmxon
        END_CASE
        CASE    "vmxoff-2"
        vmxoff
        END_CASE

        NK_PUTS done_text, 0xE9
        NK_SHUTDOWN

/* IRETQ to RCX at CPL 3; the fault there comes back through the IDT. */
to_user:
        movq    $UDATA, %rax
        pushq   %rax
        pushq   $user_stack_top
        pushfq
        pushq   $UCODE64
        pushq   %rcx
        iretq
user_vmxon:
        vmxon   p_vmxon
        ud2
user_vmread:
        vmread  %rax, %rbx
        ud2

        PRINT_ROUTINES 64
        HANDLERS 64

        .section .rodata
hex_digits: .ascii "0123456789ABCDEF"
ok_text:    .asciz "ok\n"
cf_text:    .asciz "CF\n"
zf_text:    .asciz "ZF "
done_text:  .asciz "done"

        .section .data
        .balign 8
/* 0x08 flat 32-bit code, 0x10 flat data, 0x18 64-bit code, 0x20 user data,
   0x28 user 64-bit code, 0x30 64-bit TSS. */
        NK_GDT64_FLAT
        .quad   0x00CFF2000000FFFF
        .quad   0x00AFFA000000FFFF
        NK_GDT64_TSS
gdt_ptr:
        .word   8 * 8 - 1
        .long   gdt
        .balign 8
idt32_ptr:
        .word   32 * 8 - 1
        .long   idt32
        NK_IDT64_PTR idt64_ptr, idt64, 32
        .balign 8
handlers32:
        HANDLER_TABLE 32, .long
handlers64:
        HANDLER_TABLE 64, .quad
        .globl  p_vmxon, p_vmcs1, desc, m64, m64_out, vmxon_region, vmcs_bad
p_vmxon:     .quad vmxon_region
p_vmcs1:     .quad vmcs1
p_bad:       .quad vmcs_bad
p_unaligned: .quad vmcs1 + 8
p_2_40:      .quad 0x10000000000
m32:         .long 0xFFFF
m32_out:     .long 0
m64:         .quad 0x1234
m64_out:     .quad 0
resume_at:   .quad 0
shown:       .quad 0
        .balign 16
desc:        .quad 0, 0

        .section .bss
        .balign 4096
vmxon_region: .skip 4096
vmcs1:  .skip   4096
vmcs2:  .skip   4096
vmcs_bad: .skip 4096
        NK_PAGE_TABLES
        NK_TSS64_SPACE
        .balign 16
idt32:  .skip   32 * 8
        .balign 16
idt64:  .skip   32 * 16
        .balign 16
stack:  .skip   4096
stack_top:
user_stack: .skip 1024
user_stack_top:
