/* Linker script of test programs for the simulated console: everything
   loads from the entry at 0x80000400 up (the boot copies 1 MB from ROM
   offset 0x1000 there); the stack top for a plain boot is 0x80200000. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
    . = 0x80000400;
    .text : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    . = ALIGN(4);
    __bss_start = .;
    .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
    . = ALIGN(4);
    __bss_end = .;
    _end = .;
    __stack_top = 0x80200000;
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.note.GNU-stack) *(.comment) }
}
