/* ATAPI read benchmark, entered at 0x100000 in flat 32-bit protected mode
   with interrupts off. It drives the packet interface of the CD-ROM drive on
   channel 0 master itself: ESI commands of READ(10) of 64 blocks each from
   LBA 0 on, every one into 0x200000-0x21FFFF, by PIO (byte-count limit
   0x8000, "rep insw" per DRQ block) when EBX is 0, or by DMA through the bus
   master at port EDX (two 64 KiB regions) when EBX is 1. Every wait is
   bounded: the run ends with a 32-bit write to port 0x404 of 0 when all
   commands went through, else of the number of the step that failed
   (1 busy, 2 no packet DRQ, 3 error status, with the status in bits 8-15,
   4 short data, 5 DMA timeout, 6 bus-master error). */
        .set    BLOCKS, 64
        .set    BUF, 0x200000
        .set    POLLS, 2000000

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movl    $0x180000, %esp
        movl    %edx, %ebp              /* bus-master base */
        movl    %esi, commands
        movl    $0, lba
        movl    $BUF, prd
        movl    $0, prd + 4
        movl    $BUF + 0x10000, prd + 8
        movl    $0x80000000, prd + 12

next:
        /* The packet: READ(10), big-endian LBA and length. */
        movl    lba, %eax
        bswap   %eax
        movl    %eax, pkt + 2
        movw    $(BLOCKS << 8), pkt + 7 /* 0x0040 big-endian */

        movw    $0x1F6, %dx
        movb    $0xA0, %al
        outb    %al, %dx
        movl    $1, %edi
        call    wait_not_busy
        movw    $0x1F1, %dx
        movb    %bl, %al                /* features: 1 = DMA */
        outb    %al, %dx
        movw    $0x1F4, %dx
        xorb    %al, %al
        outb    %al, %dx
        incw    %dx
        movb    $0x80, %al
        outb    %al, %dx
        movw    $0x1F7, %dx
        movb    $0xA0, %al
        outb    %al, %dx

        /* Command phase: DRQ for the 12 packet bytes. */
        movl    $POLLS, %ecx
1:      inb     %dx, %al
        andb    $0x89, %al
        cmpb    $0x08, %al
        je      2f
        testb   $0x01, %al
        jnz     fail_status
        decl    %ecx
        jnz     1b
        movl    $2, %eax
        jmp     finish
2:      pushl   %esi
        movl    $pkt, %esi
        movl    $6, %ecx
        movw    $0x1F0, %dx
        rep outsw
        popl    %esi
        testl   %ebx, %ebx
        jnz     dma

        /* PIO: one "rep insw" per DRQ block, its length from the byte count. */
        movl    $BUF, %edi
pio_block:
        pushl   %edi
        movl    $1, %edi
        call    wait_not_busy
        popl    %edi
        testb   $0x01, %al
        jnz     fail_status
        testb   $0x08, %al
        jz      pio_done
        movw    $0x1F5, %dx
        inb     %dx, %al
        movb    %al, %ah
        decw    %dx
        inb     %dx, %al
        movzwl  %ax, %ecx
        /* Never more than the region holds. */
        leal    (%edi, %ecx), %eax
        cmpl    $BUF + BLOCKS * 2048, %eax
        ja      fail_short
        shrl    $1, %ecx
        movw    $0x1F0, %dx
        rep insw
        jmp     pio_block
pio_done:
        cmpl    $BUF + BLOCKS * 2048, %edi
        jne     fail_short
        jmp     command_done

dma:
        /* Interrupt and error bits left by earlier commands are cleared
           first: the drive's interrupt line sets the interrupt bit too. */
        leal    2(%ebp), %edx
        movb    $0x06, %al
        outb    %al, %dx
        leal    4(%ebp), %edx
        movl    $prd, %eax
        outl    %eax, %dx
        movl    %ebp, %edx
        movb    $0x09, %al              /* start, towards memory */
        outb    %al, %dx
        leal    2(%ebp), %edx
        movl    $POLLS, %ecx
3:      inb     %dx, %al
        testb   $0x02, %al
        jnz     fail_bm
        testb   $0x04, %al
        jnz     4f
        decl    %ecx
        jnz     3b
        movl    $5, %eax
        jmp     finish
4:      movb    $0x06, %al
        outb    %al, %dx
        movl    %ebp, %edx
        xorb    %al, %al
        outb    %al, %dx
        movl    $1, %edi
        call    wait_not_busy
        testb   $0x09, %al
        jnz     fail_status

command_done:
        addl    $BLOCKS, lba
        decl    commands
        jnz     next
        xorl    %eax, %eax
        jmp     finish

fail_status:
        movzbl  %al, %eax
        shll    $8, %eax
        orl     $3, %eax
        jmp     finish
fail_short:
        movl    $4, %eax
        jmp     finish
fail_bm:
        movl    $6, %eax
finish:
        movw    $0x404, %dx
        outl    %eax, %dx
5:      hlt
        jmp     5b

/* Status in AL once BSY is clear; after POLLS reads the run fails with the
   code in EDI. */
wait_not_busy:
        pushl   %ecx
        movw    $0x1F7, %dx
        movl    $POLLS, %ecx
1:      inb     %dx, %al
        testb   $0x80, %al
        jz      2f
        decl    %ecx
        jnz     1b
        movl    %edi, %eax
        jmp     finish
2:      popl    %ecx
        ret

        .data
        .balign 8
prd:    .long   0, 0, 0, 0
pkt:    .byte   0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .balign 4
lba:    .long   0
commands: .long 0
        .section .note.GNU-stack, "", @progbits
