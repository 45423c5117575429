/* Linker script for a guest of kavro's direct kernel loader: the image is
   loaded at 0x100000 and entered at its first byte, so start.S's code
   (.text.start) comes first. The ELF file gives the tracer its symbols; the
   loader takes the flat image made from it with objcopy -O binary.
   Code and constants get a read-and-execute segment and the variables a
   read-and-write one of their own, so that --check-bounds, which catches
   writes to the executable segment, lets the guest write its .data and
   .bss. The data segment follows the code at once (no page alignment): the
   flat image is the same as with one segment. */
ENTRY(_start)
PHDRS
{
  text PT_LOAD FLAGS(5);   /* R-X */
  data PT_LOAD FLAGS(6);   /* RW- */
}
SECTIONS
{
  . = 0x100000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) } :text
  .rodata : { *(.rodata .rodata.*) } :text
  .data : { *(.data .data.*) } :data
  .bss : { *(.bss .bss.*) *(COMMON) } :data
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
