/* Interrupt entries of the hostile guest: an NMI a device raised returns,
   any other vector is a fault the guest did not ask for and ends the run. */
        .text
        .code32
        .globl  hostile_nmi
hostile_nmi:
        incl    hostile_nmi_count
        iret
        .globl  hostile_other
hostile_other:
        movl    $stack_top_trap, %esp
        call    hostile_unexpected
1:      cli
        hlt
        jmp     1b

        .bss
        .balign 16
        .space  4096
stack_top_trap:
