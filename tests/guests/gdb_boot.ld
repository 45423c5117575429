/* The real-mode boot sector of the debugger test: offsets from 07C0:0000. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)
SECTIONS
{
  . = 0;
  .text : { *(.text .text.*) }
  /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame) }
}
