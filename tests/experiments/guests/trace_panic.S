/* Entered at 0x100000 in flat 32-bit protected mode. A byte written into the
   local APIC's page makes the APIC report a panic (its registers take only
   32-bit writes); after it the guest writes "A" to port 0xE9 and shuts down. */
#include "nk_guest.inc"
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        .globl  before_panic
before_panic:
        movb    $0, 0xFEE00080
        .globl  after_panic
after_panic:
        NK_PUTS after, 0xE9
        .globl  guest_end
guest_end:
        NK_SHUTDOWN

        .section .rodata
after:  .asciz  "A"
