// The COFF reader: file, optional and section headers, the sections'
// contents into the target, and the symbol table with its types and line
// numbers into the symbol store.
#pragma once
#include "control/core/qztypes.h"
#include <array>

constexpr u32 COFF_FILHSZ = 20;
constexpr u32 COFF_AOUTSZ = 28;        // the standard optional header
constexpr u32 COFF_OPT_READ = 56;      // the part of it that is read
constexpr u32 COFF_OPT_MAX = 4095;
constexpr u32 COFF_OPT_NSYMS = 48;     // a longer header's symbol count
constexpr u32 COFF_SCNHSZ = 40;
constexpr u32 COFF_SYMESZ = 18;
constexpr u32 COFF_LINESZ = 6;
constexpr u32 COFF_MAX_SECTIONS = 255;
constexpr u32 COFF_PIECE = 2048;       // section contents go to the target in such pieces
constexpr int COFF_LINE_RANGES = 10;
constexpr int COFF_SYM_WINDOW = 40;    // symbol entries read at a time
constexpr int COFF_LINE_WINDOW = 127;  // line entries read at a time
constexpr int COFF_TAG_DEPTH = 16;     // structure definitions open at once

// Section flags of the sections whose contents are loaded.
constexpr u32 STYP_TEXT = 0x20, STYP_DATA = 0x40, STYP_BSS = 0x80, STYP_RDATA = 0x100, STYP_SDATA = 0x200;
constexpr u32 STYP_LOADED = STYP_TEXT | STYP_DATA | STYP_RDATA | STYP_SDATA;

// Storage classes.
constexpr int C_AUTO = 1, C_EXT = 2, C_STAT = 3, C_REG = 4, C_MOS = 8, C_ARG = 9, C_STRTAG = 10, C_MOU = 11,
              C_UNTAG = 12, C_TPDEF = 13, C_ENTAG = 15, C_MOE = 16, C_REGPARM = 17, C_FIELD = 18,
              C_BLOCK = 100, C_FCN = 101, C_EOS = 102, C_FILE = 103;
// Basic and derived types.
constexpr int T_STRUCT = 8, T_UNION = 9, T_ENUM = 10;
constexpr int DT_PTR = 1, DT_FCN = 2, DT_ARY = 3;

struct coff_line_range {
    u32 first = 0, end = 0;            // file offsets of the first line entry and after the last
    bool operator==(const coff_line_range&) const = default;
};

struct coff_state {
    u32 scnptr = 0;                    // file offset of the section headers
    u32 strtab = 0;                    // file offset of the string table
    std::array<coff_line_range, COFF_LINE_RANGES> ranges{};
    int range_count = 0;
    int bad_lines = 0;                 // a section's line numbers lie outside the file
    bool operator==(const coff_state&) const = default;
};
extern coff_state coff;

// Each 0, or a loader result.
int coff_file_header_read();
int coff_opt_header_read();
int coff_sections_load();
int coff_symbols_read();

// A COFF type word to a chain (aux: the symbol's auxiliary entry, or
// null): 0 ok with *chain set, or LOAD_FULL.
int coff_type_chain(u32 type, const u8* aux, u32* chain);

void coff_defaults();
