// The ELF reader: the ELF32 header and section headers of a program file,
// its loadable sections into the target, the globals of .symtab into the
// store, and its debug information: DWARF 1 (.debug/.line, dwarf1.h) or
// MIPS symbolic information (.mdebug, handed to the .mdebug reader).
//
// Every offset and size read from the file is checked against the file:
// a header, a section or a table that does not lie inside it is illegal
// (result 2). Only sections that the file marks as loaded (SHF_ALLOC with
// contents, PROGBITS) reach the target; .pdr, .mdebug, .comment and
// .reginfo never do.
#pragma once
#include "control/core/qztypes.h"

constexpr u32 ELF_EHSIZE = 52;
constexpr u32 ELF_SHENTSIZE = 40;
constexpr u32 ELF_SYMSIZE = 16;
constexpr u32 ELF_PIECE = 2048;        // section contents go to the target in such pieces
constexpr u32 ELF_SYM_GROUP = 128;     // symbols read at a time
constexpr u32 ELF_CLASS32 = 1;
constexpr u32 ELF_DATA_LSB = 1, ELF_DATA_MSB = 2;
constexpr u32 ELF_SHT_PROGBITS = 1, ELF_SHT_SYMTAB = 2, ELF_SHT_STRTAB = 3;
constexpr u32 ELF_SHF_ALLOC = 2;
constexpr u32 ELF_STB_GLOBAL = 1;

// A section's place in the file.
struct elf_range {
    u32 ofs = 0;
    u32 size = 0;
    int found = 0;
    bool operator==(const elf_range&) const = default;
};

struct elf_state {
    u32 shoff = 0;                     // section headers
    u32 shnum = 0;
    u32 shstrndx = 0;
    elf_range debug{};                 // .debug or .vdebug
    elf_range line{};                  // .line or .vline
    elf_range symtab{};                // entry count = size / 16
    elf_range strtab{};
    elf_range mdebug{};                // the symbolic header's section
    int debug_passed = 0;              // the scan has passed the debug section
    // Globals of the relocated-data convention (msc 4).
    u32 xfer = 0, erdata = 0, data = 0, edata = 0;
    bool operator==(const elf_state&) const = default;
};
extern elf_state elf;

// Each 0, or a loader result.
int elf_header();
// Scans the section headers; with load set, writes the loadable sections.
int elf_section_header(int load);
// Enters the globals of .symtab (0, or LOAD_FULL).
int elf_symset();

void elf_defaults();
