/* A small system BIOS for video BIOS runs: 16-bit code for segment F000,
 * a 64 KiB image whose reset vector jumps to harness_start. It sets up
 * what a video BIOS expects of the firmware (stack, interrupt table, BIOS
 * data area, the display function's BARs, shadow RAM over C0000-CFFFF),
 * runs the video BIOS's initialisation at C000:0003 and drives it through
 * INT 10h; then it waits about two emulated seconds for the text snapshot
 * check and writes "Shutdown" to port 0x8900.
 * With HARNESS_VBE set it also asks the video BIOS for its VBE information
 * (reported on port 0xE9) and sets 640 x 480 x 16. */
#define OFS(sym) ((sym) - harness_start)
#define VBE_INFO 0x0600   /* 512-byte VBE information block at 0000:0600 */
#define HAVE_PCI 0x0500   /* 1 when a display function sits in slot 1 */

  .code16
  .text
  .globl harness_start
harness_start:
  cli
  cld
  xorw %ax, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %ss
  movw $0x7c00, %sp

  /* Every vector returns at once until the video BIOS takes its own. */
  xorw %di, %di
  movw $256, %cx
1:
  movw $OFS(iret_stub), %ax
  stosw
  movw $0xf000, %ax
  stosw
  loop 1b

  /* BIOS data area: cleared, 639 KiB base memory, 80 x 25 colour. */
  movw $0x400, %di
  movw $0x80, %cx
  xorw %ax, %ax
  rep stosw
  movw $639, 0x413
  movw $0x0020, 0x410
  movb $0, HAVE_PCI

  /* A display function in slot 1 (device 2) gets its BARs and decoding. */
  movl $0x80001000, %eax
  call cfg_read
  cmpw $0xffff, %ax
  je no_pci
  movb $1, HAVE_PCI
  movl $0xe0000000, %esi     /* next memory base */
  movl $0x0000c000, %edi     /* next I/O base */
  movl $0x80001010, %ebx     /* BAR0 */
bar_loop:
  movl %ebx, %eax
  movl $0xffffffff, %ecx
  call cfg_write
  movl %ebx, %eax
  call cfg_read
  testl %eax, %eax
  jz bar_next
  testb $1, %al
  jnz bar_io
  andl $0xfffffff0, %eax     /* memory: size = -mask, base aligned to it */
  negl %eax
  movl %eax, %edx
  decl %edx
  addl %edx, %esi
  notl %edx
  andl %edx, %esi
  movl %esi, %ecx
  addl %eax, %esi
  jmp bar_set
bar_io:
  andl $0xfffffffc, %eax
  orl $0xffff0000, %eax
  negl %eax
  movl %eax, %edx
  decl %edx
  addl %edx, %edi
  notl %edx
  andl %edx, %edi
  movl %edi, %ecx
  addl %eax, %edi
bar_set:
  movl %ebx, %eax
  call cfg_write
bar_next:
  addl $4, %ebx
  cmpb $0x28, %bl
  jb bar_loop
  movl $0x80001004, %eax     /* command: I/O, memory, bus master */
  movl $0x00000007, %ecx
  call cfg_write
no_pci:

  /* Shadow RAM for C0000-CFFFF: writes to RAM while reads come from the
   * ROM, copy the ROM onto itself, then RAM for reads and writes. */
  movb $0x22, %cl
  call set_pam
  pushw %ds
  pushw %es
  movw $0xc000, %ax
  movw %ax, %ds
  movw %ax, %es
  xorw %si, %si
  xorw %di, %di
  movw $0x8000, %cx
  rep movsw
  popw %es
  popw %ds
  movb $0x33, %cl
  call set_pam

  /* The video BIOS's initialisation, told its PCI address (bus 0, slot 1). */
  movl $0x0010, %eax
  lcall $0xc000, $0x0003
  cli
  cld
  xorw %ax, %ax
  movw %ax, %ds
  movw %ax, %ss
  movw $0x7c00, %sp

  /* Mode 3, a line by teletype, a line at a set position. */
  movw $0x0003, %ax
  int $0x10
  movw $OFS(msg_tty), %si
2:
  movb %cs:(%si), %al
  testb %al, %al
  jz 3f
  movb $0x0e, %ah
  movw $0x0007, %bx
  int $0x10
  incw %si
  jmp 2b
3:
  movw $0xf000, %ax
  movw %ax, %es
  movw $OFS(msg_at), %bp
  movw $(msg_at_end - msg_at), %cx
  movw $0x1301, %ax
  movw $0x0007, %bx
  movw $0x0c14, %dx          /* row 12, column 20 */
  int $0x10

  /* About two emulated seconds in text mode (two instructions a round at
   * the default 4 million per second): the snapshot check runs each second. */
  movl $4500000, %ecx
4:
  decl %ecx
  jnz 4b

#ifdef HARNESS_VBE
  xorw %ax, %ax
  movw %ax, %es
  movw $VBE_INFO, %di
  movl $0x32454256, %es:(%di)  /* "VBE2" */
  movw $0x4f00, %ax
  int $0x10
  movw $OFS(msg_4f00), %si
  call e9_value
  movw $OFS(msg_sig), %si
  call e9_string
  movw $VBE_INFO, %si
  movw $4, %cx
5:
  movb (%si), %al
  call e9_char
  incw %si
  loop 5b
  movw VBE_INFO + 0x12, %ax
  movw $OFS(msg_mem), %si
  call e9_value
  call e9_newline

  movw $0x0111, %bx          /* 640 x 480 x 16, banked ... */
  cmpb $0, HAVE_PCI
  je 6f
  orw $0x4000, %bx           /* ... or through the linear frame buffer */
6:
  movw $0x4f02, %ax
  int $0x10
  movw $OFS(msg_4f02), %si
  call e9_value
  call e9_newline
#endif

  movw $OFS(msg_shutdown), %si
  movw $0x8900, %dx
7:
  movb %cs:(%si), %al
  testb %al, %al
  jz 8f
  outb %al, %dx
  incw %si
  jmp 7b
8:
  hlt
  jmp 8b

/* PCI configuration dword at address EAX: read into EAX / write ECX. */
cfg_read:
  movw $0xcf8, %dx
  outl %eax, %dx
  movw $0xcfc, %dx
  inl %dx, %eax
  ret
cfg_write:
  movw $0xcf8, %dx
  outl %eax, %dx
  movw $0xcfc, %dx
  movl %ecx, %eax
  outl %eax, %dx
  ret

/* PAM registers 0x5A and 0x5B (C0000-CFFFF) of the host bridge := CL. */
set_pam:
  movl $0x80000058, %eax
  movw $0xcf8, %dx
  outl %eax, %dx
  movb %cl, %al
  movw $0xcfe, %dx
  outb %al, %dx
  movw $0xcff, %dx
  outb %al, %dx
  ret

#ifdef HARNESS_VBE
/* Port 0xE9 output: the byte in AL, the string at CS:SI, AX in hex, a
 * newline. */
e9_char:
  pushw %dx
  movw $0xe9, %dx
  outb %al, %dx
  popw %dx
  ret
e9_string:
  movb %cs:(%si), %al
  testb %al, %al
  jz 1f
  call e9_char
  incw %si
  jmp e9_string
1:
  ret
e9_value:                    /* the label at CS:SI, then AX */
  pushw %ax
  call e9_string
  popw %ax
e9_hex16:
  movw $4, %cx
  movw %ax, %dx
1:
  rolw $4, %dx
  movb %dl, %al
  andb $0x0f, %al
  addb $'0', %al
  cmpb $'9', %al
  jbe 2f
  addb $('a' - '9' - 1), %al
2:
  call e9_char
  loop 1b
  ret
e9_newline:
  movb $'\n', %al
  jmp e9_char

msg_4f00: .asciz "4F00: AX=0x"
msg_sig: .asciz " signature="
msg_mem: .asciz " memory=0x"
msg_4f02: .asciz "4F02: AX=0x"
#endif

iret_stub:
  iret

msg_tty: .asciz "kavro video BIOS harness"
msg_at: .ascii "text at row 12, column 20"
msg_at_end:
msg_shutdown: .asciz "Shutdown"

  .org 0xfff0
reset_vector:
  ljmp $0xf000, $OFS(harness_start)
  .org 0x10000
