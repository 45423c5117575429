/* The video BIOS harness: one 64 KiB image for 0xF0000-0xFFFFF. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(harness_start)
SECTIONS
{
  . = 0xF0000;
  .text : { *(.text) }
  /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame) *(.data) *(.bss) }
}
