/* Common entry of 32-bit null-kernel guests: load our own flat GDT and
   segments and a stack, then call main(); when main returns, reach the
   end symbol and ask for a shutdown. */
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        lgdt    gdt_desc
        ljmp    $0x08, $1f
1:      movw    $0x10, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movw    %ax, %fs
        movw    %ax, %gs
        movl    $stack_top, %esp
        call    main
        .globl  guest_end
guest_end:
        call    kv_guest_shutdown
2:      cli
        hlt
        jmp     2b

        .section .rodata
        .balign 8
gdt:    .quad   0
        .quad   0x00CF9A000000FFFF      /* 0x08: flat 32-bit code */
        .quad   0x00CF92000000FFFF      /* 0x10: flat data */
gdt_end:
gdt_desc:
        .word   gdt_end - gdt - 1
        .long   gdt

        .section .bss
        .balign 16
        .space  16384
stack_top:
