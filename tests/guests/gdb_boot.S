/* Boot sector for the remote debugger in real mode. The system BIOS runs
   it at 0000:7C00; it moves on to 07C0:go at once, so that its code runs
   with CS base 0x7C00 and offsets below 0x200 (linked at 0). It counts
   CX from 1 to 5 through rm_here, writes "boot sector done\n" to port
   0xE9 and asks for a shutdown on port 0x8900. */
        .code16
        .section .text, "ax"
        .globl  _start
_start: ljmp    $0x07C0, $go
go:     movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %ss
        movw    $0x400, %sp
        xorw    %cx, %cx
again:  incw    %cx
        .globl  rm_here
rm_here:
        movw    %cx, count
        cmpw    $5, %cx
        jne     again
        movw    $done_text, %si
        movw    $0xE9, %dx
        call    puts
        movw    $shutdown_text, %si
        movw    $0x8900, %dx
        call    puts
1:      hlt
        jmp     1b

/* The zero-terminated text at DS:SI to port DX. */
puts:   lodsb
        testb   %al, %al
        jz      1f
        outb    %al, %dx
        jmp     puts
1:      ret

count:  .word   0
done_text:
        .asciz  "boot sector done\n"
shutdown_text:
        .asciz  "Shutdown"
        .org    510
        .byte   0x55, 0xAA
        .section .note.GNU-stack, "", @progbits
