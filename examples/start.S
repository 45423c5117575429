/* The start of a guest for kavro's direct kernel loader (os=nullkernel).

   The loader copies the flat image (objcopy -O binary) to 0x100000 and jumps
   to its first byte in 32-bit protected mode, interrupts off. Only CS and DS
   are made flat; there is no GDT, no stack and no other segment. So this
   code, placed first by guest.ld, loads its own GDT and segment registers,
   sets up a stack, calls main() and, when main returns, asks the machine to
   shut down through port 0x8900. Copy it with guest.ld for a guest of your
   own. */
        .section .text.start, "ax"
        .code32
        .globl  _start
_start:
        lgdt    gdt_desc
        ljmp    $0x08, $1f              /* CS from our own GDT */
1:      movw    $0x10, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movw    %ax, %fs
        movw    %ax, %gs
        movl    $stack_top, %esp
        call    main
        /* "Shutdown" on port 0x8900 ends the run. */
        movw    $0x8900, %dx
        movl    $shutdown, %esi
2:      lodsb
        testb   %al, %al
        jz      3f
        outb    %al, %dx
        jmp     2b
3:      cli
        hlt
        jmp     3b

        .section .rodata
shutdown:
        .asciz  "Shutdown"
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
