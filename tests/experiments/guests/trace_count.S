/* Entered at 0x100000 in flat 32-bit protected mode. From loop_start to
   guest_end it runs a known number of instructions: 8 passes of a 5-
   instruction loop that stores 1..8 into words, then 9 instructions that
   write "OK" to port 0xE9 and X, E to port 0x2F8; guest_end asks for a
   shutdown through port 0x8900. */
        .section .text.start, "ax"
        .code32
        .globl _start
_start:
        movl    $words, %edi
        movl    $8, %ecx
        movl    $1, %eax
        .globl  loop_start
loop_start:
1:      movl    %eax, (%edi)
        addl    $4, %edi
        incl    %eax
        decl    %ecx
        jnz     1b
        .globl  after_loop
after_loop:
        movw    $0xE9, %dx
        movb    $'O', %al
        outb    %al, %dx
        movb    $'K', %al
        outb    %al, %dx
        movw    $0x2F8, %dx
        movb    $'X', %al
        outb    %al, %dx
        movb    $'E', %al
        .globl  end_byte
end_byte:
        outb    %al, %dx
        .globl  guest_end
guest_end:
        movw    $0x8900, %dx
        movb    $0x53, %al
        outb    %al, %dx
2:      hlt
        jmp     2b

        .section .data
        .balign 4096
        .globl  words
words:
        .space  32
        .section .note.GNU-stack, "", @progbits
