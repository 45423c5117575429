/* Null-kernel guest: code rewritten while a page 4 GiB higher, whose write
   stamp it shares, is written too. Needs more than 4 GiB + 2 MiB of guest
   memory. In 64-bit mode 0-4 MiB is identity-mapped and linear 1 GiB maps
   the 2 MiB page at physical 4 GiB, so linear HIGH + x and physical x are
   4 GiB apart.
   Low: a routine at a low page runs, a store into the same block of its
   high alias follows, then the routine's immediate is rewritten through its
   own address and it runs again. High: the same with the routine copied to
   the high page and the unrelated store at its low alias. Each prints
   "... ok" when the second run returns the new immediate, "... stale" when
   it runs the old code; "done" and a shutdown request end the run. */
#include "nk_guest.inc"
#include "nk_long_mode.inc"

#define CODE64  0x18
#define DATA    0x10
        .set    HIGH, 0x40000000        /* linear 1 GiB -> physical 4 GiB */
        .set    SPARE, 0x180000         /* a free low page, and its alias */

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        NK_FLAT_START gdt_ptr, DATA, stack_top

        /* PML4[0] -> PDPT; PDPT[0] -> PD: 2 MiB pages over 0-4 MiB;
           PDPT[1] -> PD_HI: the 2 MiB page at physical 4 GiB. */
        NK_MAP_LOW_4MIB
        movl    $pd_hi + 3, pdpt + 8
        movl    $0x000083, pd_hi
        movl    $0x1, pd_hi + 4         /* bit 32 of the frame: 4 GiB */

        NK_ENTER_LONG_MODE pml4, CODE64, lm64

        .code64
lm64:   movq    $stack_top, %rsp

        /* Low routine; the store into its high alias. */
        call    routine
        movb    $0x90, HIGH + routine + 8
        movl    $2, routine + 1
        call    routine
        cmpl    $2, %eax
        je      1f
        NK_PUTS low_stale, 0xE9
        jmp     2f
1:      NK_PUTS low_ok, 0xE9
2:
        /* High routine (copied there); the store into its low alias. */
        movl    $HIGH + SPARE, %edi
        movl    $routine, %esi
        movl    $6, %ecx
        cld
        rep movsb
        movl    $1, HIGH + SPARE + 1    /* the copy has the rewritten one */
        movl    $HIGH + SPARE, %ebx
        call    *%rbx
        movb    $0x90, SPARE + 8
        movl    $2, HIGH + SPARE + 1
        call    *%rbx
        cmpl    $2, %eax
        je      1f
        NK_PUTS high_stale, 0xE9
        jmp     2f
1:      NK_PUTS high_ok, 0xE9
2:
        NK_PUTS done_text, 0xE9
        NK_SHUTDOWN

/* A page of its own, so that only these bytes share the stamp. */
        .balign 4096
routine:
        movl    $1, %eax
        ret
        .skip   122, 0x90
        .balign 4096

        .section .rodata
low_ok:       .asciz "alias low ok\n"
low_stale:    .asciz "alias low stale\n"
high_ok:      .asciz "alias high ok\n"
high_stale:   .asciz "alias high stale\n"
done_text:    .asciz "done"

        NK_LONG_MODE_TABLES
