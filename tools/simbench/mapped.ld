/* The benchmark's mapped workload: the check program linked in kuseg at
   0x00000400 (through the TLB onto the same physical memory as cpu.ld's
   0x80000400), stack below 0x00200000. */
ENTRY(_start)
SECTIONS
{
    . = 0x00000400;
    .text : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.note.GNU-stack) *(.comment) *(.MIPS.options) }
}
