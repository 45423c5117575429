/* Null-kernel guests: loaded and entered at 0x100000 in 32-bit protected mode. */
ENTRY(_start)
SECTIONS
{
  . = 0x100000;
  __image_start = .;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  __image_end = .;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
