/* Null-kernel guest: exceptions in real mode. It leaves protected mode
   through a 16-bit code segment based at the image, continues at
   FFFF:(image + 0x10 - 0x100000) and raises #DE, #UD and #GP (a word read
   across the DS limit). Each IVT handler checks the saved IP and CS and that
   no error code was pushed (SP), prints "rNN ok" or "rNN bad" on port 0xE9
   and goes on with the next case. */
#include "nk_guest.inc"

/* Offset of an image address in real-mode segment 0xFFFF (the image
   starts at 0x100000 with _start). */
#define RM(x) ((x) - _start + 0x10)

        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        lgdt    %cs:gdt_ptr
        lidt    %cs:ivt_ptr
        ljmp    $0x18, $(pm16 - _start)

        .code16
pm16:   movw    $0x20, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    %cr0, %eax
        andl    $0xFFFFFFFE, %eax
        movl    %eax, %cr0
        ljmp    $0xFFFF, $RM(real)

real:   xorw    %ax, %ax
        movw    %ax, %ds
        movw    %ax, %ss
        movw    $0x7000, %sp
        movw    $RM(h_de), 0 * 4
        movw    $0xFFFF, 0 * 4 + 2
        movw    $RM(h_ud), 6 * 4
        movw    $0xFFFF, 6 * 4 + 2
        movw    $RM(h_gp), 13 * 4
        movw    $0xFFFF, 13 * 4 + 2

        movw    $RM(de_at), %cs:RM(exp_ip)
        movw    $RM(s_ud), %cs:RM(exp_next)
        xorw    %dx, %dx
        xorw    %cx, %cx
        movw    $1, %ax
de_at:  divw    %cx
        jmp     fail

s_ud:   movw    $RM(ud_at), %cs:RM(exp_ip)
        movw    $RM(s_gp), %cs:RM(exp_next)
ud_at:  ud2

s_gp:   movw    $RM(gp_at), %cs:RM(exp_ip)
        movw    $RM(done), %cs:RM(exp_next)
gp_at:  movw    0xFFFF, %ax
        jmp     fail

done:   movw    $RM(done_text), %si
        call    puts
        jmp     shutdown

fail:   movw    $RM(fail_text), %si
        call    puts
        jmp     shutdown

h_de:   movb    $0x00, %cs:RM(got_vec)
        jmp     common
h_ud:   movb    $0x06, %cs:RM(got_vec)
        jmp     common
h_gp:   movb    $0x0D, %cs:RM(got_vec)

/* Frame: [sp] IP, [sp+2] CS, [sp+4] FLAGS, and nothing more. */
common: movw    %sp, %bp
        cmpw    $0x7000 - 6, %sp
        jne     bad
        movw    (%bp), %ax
        cmpw    %cs:RM(exp_ip), %ax
        jne     bad
        cmpw    $0xFFFF, 2(%bp)
        jne     bad
        call    put_vec
        movw    $RM(ok_text), %si
        call    puts
        movw    $0x7000, %sp
        jmp     *%cs:RM(exp_next)
bad:    call    put_vec
        movw    $RM(bad_text), %si
        call    puts
        jmp     shutdown

put_vec:
        movw    $0xE9, %dx
        movb    $'r', %al
        outb    %al, %dx
        movb    %cs:RM(got_vec), %al
        shrb    $4, %al
        addb    $'0', %al
        outb    %al, %dx
        movb    %cs:RM(got_vec), %al
        andb    $0xF, %al
        movb    $'0', %bl
        cmpb    $10, %al
        jb      1f
        movb    $'A' - 10, %bl
1:      addb    %bl, %al
        outb    %al, %dx
        movb    $' ', %al
        outb    %al, %dx
        ret

/* Writes the string at CS:SI to port 0xE9 (8900 for the shutdown text). */
puts:   movw    $0xE9, %dx
putsp:  movb    %cs:(%si), %al
        incw    %si
        testb   %al, %al
        jz      1f
        outb    %al, %dx
        jmp     putsp
1:      ret

shutdown:
        movw    $RM(shutdown_text), %si
        movw    $0x8900, %dx
        call    putsp
2:      jmp     2b

ok_text:   .asciz "ok\n"
bad_text:  .asciz "bad\n"
done_text: .asciz "done"
fail_text: .asciz "no exception\n"
shutdown_text: .asciz "Shutdown"
exp_ip:   .word 0
exp_next: .word 0
got_vec:  .byte 0

        .balign 8
/* 0x08 flat code, 0x10 flat data, 0x18 16-bit code at the image, 0x20
   16-bit data at 0 (limit 0xFFFF). */
gdt:    .quad   0
        .quad   0x00CF9A000000FFFF
        .quad   0x00CF92000000FFFF
        .quad   0x00009A100000FFFF
        .quad   0x000092000000FFFF
gdt_ptr:
        .word   5 * 8 - 1
        .long   gdt
ivt_ptr:
        .word   0x3FF
        .long   0
