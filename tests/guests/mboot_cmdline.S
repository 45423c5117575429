/* A multiboot kernel: its header, a stack, then the C part with the
   loader's magic and information pointer. */
        .section .text.start, "ax"
        .code32
        .balign 4
mb_header:
        .long   0x1BADB002
        .long   0
        .long   -0x1BADB002
        .globl  _start
_start:
        movl    $stack_top, %esp
        pushl   %ebx
        pushl   %eax
        call    mboot_main
1:      cli
        hlt
        jmp     1b

        .section .bss
        .balign 16
        .space  8192
stack_top:
