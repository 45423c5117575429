/* Linker script for a guest of kavro's direct kernel loader: the image is
   loaded at 0x100000 and entered at its first byte, so start.S's code
   (.text.start) comes first. The ELF file gives the tracer its symbols; the
   loader takes the flat image made from it with objcopy -O binary. */
ENTRY(_start)
SECTIONS
{
  . = 0x100000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
