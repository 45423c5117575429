/* ATA read benchmark, entered at 0x100000 in flat 32-bit protected mode
   with interrupts off: ESI commands of 256 sectors each from LBA 0 on, by
   READ SECTORS EXT with one "rep insw" per sector when EBX is 0, or by
   READ DMA EXT through the bus master at port EDX into two 64 KiB regions
   when EBX is 1; then a byte to port 0x404, which ends the run. */
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movl    %edx, %ebp              /* bus-master base */
        xorl    %eax, %eax
        movl    %eax, lba
        /* The descriptor table: 2 x 64 KiB (count 0), the second with EOT. */
        movl    $0x200000, prd
        movl    $0, prd + 4
        movl    $0x210000, prd + 8
        movl    $0x80000000, prd + 12
next:
        /* 48-bit task file: count 0x0100, then the address. */
        movw    $0x1F6, %dx
        movb    $0x40, %al
        outb    %al, %dx
        movw    $0x1F2, %dx
        movb    $1, %al
        outb    %al, %dx
        movl    lba, %eax
        shrl    $24, %eax
        movw    $0x1F3, %dx
        outb    %al, %dx
        xorb    %al, %al
        incw    %dx
        outb    %al, %dx
        incw    %dx
        outb    %al, %dx
        movw    $0x1F2, %dx
        outb    %al, %dx
        movl    lba, %eax
        incw    %dx
        outb    %al, %dx
        shrl    $8, %eax
        incw    %dx
        outb    %al, %dx
        shrl    $8, %eax
        incw    %dx
        outb    %al, %dx
        testl   %ebx, %ebx
        jnz     dma

        movw    $0x1F7, %dx
        movb    $0x24, %al
        outb    %al, %dx
        movl    $256, %edi
        movl    %edi, count
sector:
        movw    $0x1F7, %dx
1:      inb     %dx, %al
        andb    $0x88, %al
        cmpb    $0x08, %al
        jne     1b
        movl    $0x200000, %edi
        movl    $256, %ecx
        movw    $0x1F0, %dx
        rep insw
        decl    count
        jnz     sector
        jmp     done

dma:
        movw    $0x1F7, %dx
        movb    $0x25, %al
        outb    %al, %dx
        leal    4(%ebp), %edx
        movl    $prd, %eax
        outl    %eax, %dx
        movl    %ebp, %edx
        movb    $0x09, %al
        outb    %al, %dx
        leal    2(%ebp), %edx
2:      inb     %dx, %al
        testb   $0x04, %al
        jz      2b
        movb    $0x06, %al
        outb    %al, %dx
        movl    %ebp, %edx
        xorb    %al, %al
        outb    %al, %dx
        movw    $0x1F7, %dx
        inb     %dx, %al
done:
        addl    $256, lba
        decl    %esi
        jnz     next
        movw    $0x404, %dx
        outb    %al, %dx
3:      hlt
        jmp     3b

        .data
        .balign 8
prd:    .long   0, 0, 0, 0
lba:    .long   0
count:  .long   0
        .section .note.GNU-stack, "", @progbits
