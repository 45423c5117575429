/* Null-kernel guest: an SMI taken in 64-bit long mode. It copies its SMI
   handler to SMBASE + 0x8000 (0x38000 with the SMBASE of a reset), switches
   into long mode (identity map of 0-4 MiB and of the local APIC's page with
   2 MiB pages), loads RBX with a 64-bit value and sends itself an SMI
   through the local APIC's interrupt command register. The handler, in SMM's
   16-bit real-mode-like state, inverts the saved RBX in the state-save area,
   records the revision word and the saved RIP at 0x6000 and executes RSM.
   Back in 64-bit mode the guest checks RBX, the revision and that the saved
   RIP lies in its own wait loop, printing "... ok" or "... bad" on port
   0xE9; the run ends with "done" and a shutdown request. */
#include "nk_guest.inc"
#include "nk_long_mode.inc"
#include "nk_fail_if.inc"

#define CODE64  0x18
#define DATA    0x10
        .set    APIC, 0xFEE00000
        .set    SMM_ENTRY, 0x38000
        .set    RECORD, 0x6000          /* what the handler saw */

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        NK_FLAT_START gdt_ptr, DATA, stack_top

        /* The handler to SMBASE + 0x8000. */
        movl    $smm_handler, %esi
        movl    $SMM_ENTRY, %edi
        movl    $(smm_handler_end - smm_handler), %ecx
        cld
        rep movsb

        /* PML4[0] -> PDPT[0] -> PD[0..1]: 2 MiB pages over 0-4 MiB;
           PDPT[3] -> PD_HI with the APIC's 2 MiB page, uncached. */
        NK_MAP_LOW_4MIB
        NK_MAP_APIC

        NK_ENTER_LONG_MODE pml4, CODE64, lm64

        .code64
lm64:   movq    $stack_top, %rsp
        movq    $APIC, %rdi
        movl    $0x1FF, 0xF0(%rdi)      /* software enable */
        movabsq $0x1122334455667788, %rbx
        movq    %rbx, %rax
        movl    $0, 0x310(%rdi)         /* destination: APIC id 0 */
        movl    $0x00000200, 0x300(%rdi) /* SMI, physical, no shorthand */
        /* The SMI comes at an instruction boundary in here. */
        .globl  smi_wait
smi_wait:
        movl    $1000000, %ecx
1:      cmpq    %rax, %rbx
        jne     2f
        decl    %ecx
        jnz     1b
2:
smi_wait_end:
        notq    %rax
        cmpq    %rax, %rbx
        FAIL_IF ne, rbx_bad
        NK_PUTS rbx_ok, 0xE9

        cmpl    $0x00020064, RECORD
        FAIL_IF ne, revision_bad
        NK_PUTS revision_ok, 0xE9

        movq    RECORD + 4, %rdx
        movq    $smi_wait, %rcx
        cmpq    %rcx, %rdx
        FAIL_IF b, rip_bad
        movq    $smi_wait_end, %rcx
        cmpq    %rcx, %rdx
        FAIL_IF a, rip_bad
        NK_PUTS rip_ok, 0xE9

        .globl  smm_end
smm_end:
        NK_PUTS done_text, 0xE9
        NK_SHUTDOWN

/* SMI handler, copied to SMBASE + 0x8000: CS base SMBASE, DS base 0. */
        .code16
smm_handler:
        movl    %cs:0xFFE0, %eax        /* saved RBX, low and high half */
        movl    %cs:0xFFE4, %edx
        notl    %eax
        notl    %edx
        movl    %eax, %cs:0xFFE0
        movl    %edx, %cs:0xFFE4
        movl    %cs:0xFEFC, %eax        /* revision */
        movl    %eax, RECORD
        movl    %cs:0xFF78, %eax        /* saved RIP */
        movl    %eax, RECORD + 4
        movl    %cs:0xFF7C, %eax
        movl    %eax, RECORD + 8
        rsm
smm_handler_end:
        .code64

        .section .rodata
rbx_ok:       .asciz "smi rbx ok\n"
rbx_bad:      .asciz "smi rbx bad\n"
revision_ok:  .asciz "revision ok\n"
revision_bad: .asciz "revision bad\n"
rip_ok:       .asciz "saved rip ok\n"
rip_bad:      .asciz "saved rip bad\n"
done_text:    .asciz "done"

        NK_LONG_MODE_TABLES
