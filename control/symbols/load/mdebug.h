// The MIPS symbolic debug information reader: the ECOFF symbol table
// layout (symbolic header, file and procedure descriptors, local and
// external symbols, auxiliary type entries, relative file descriptors and
// packed line numbers), found in the .mdebug section of an ELF file or
// behind the file header of a MIPS ECOFF file. It fills the symbol store
// with globals, module, scope and local records, type descriptors and line
// tables.
//
// The entries (exf_opt_header, exf_ecoff) are declared in objload.h, where
// the object loader and the ELF reader call them:
//   exf_opt_header()  finds the symbolic header: in an ELF file at the
//                     .mdebug section, else at the COFF symbol offset;
//   exf_ecoff()       reads everything behind it (0, 1, 2 or 3).
#pragma once
#include "control/core/qztypes.h"

// Sizes of the records.
constexpr u32 HDRR_SIZE = 96;
constexpr u32 FDR_SIZE = 72;
constexpr u32 PDR_SIZE = 52;
constexpr u32 SYMR_SIZE = 12;
constexpr u32 EXTR_SIZE = 16;
constexpr u16 MDEBUG_MAGIC = 0x7009;

// Reader limits.
constexpr u32 EXF_MAX_FILES = 4 * 4096;      // file bases: 4 blocks of u32
constexpr u32 EXF_MAX_RFDS = 128 * 4096;     // relative file descriptors: 128 blocks
constexpr u32 EXF_LOCAL_WINDOW = 128;
constexpr u32 EXF_EXTERN_WINDOW = 128;
constexpr u32 EXF_AUX_WINDOW = 256;
constexpr u32 EXF_PDR_WINDOW = 16;
constexpr u32 EXF_LINE_WINDOW = 1024;
constexpr u32 EXF_NONE = 0xFFFFFFFF;

// Phase word.
constexpr u16 EXF_EXTERNALS = 1;
constexpr u16 EXF_LOCALS = 2;

struct exf_state {
    int have_hdr = 0;                  // exf_opt_header found a symbolic header
    int mdebug = 0;                    // 1: .mdebug of an ELF file; 0: an ECOFF file
    u32 hdr_ofs = 0;                   // file offset of the symbolic header
    u32 area_lo = 0, area_hi = 0;      // where its tables may lie: the section, or the file behind the header
    u32 mod_start_offset = EXF_NONE;   // address of the current file's first procedure (.mdebug)
    u32 module_end_adr = EXF_NONE;     // end of the last procedure that ended in the current file
    u16 phase = 0;
    bool operator==(const exf_state&) const = default;
};
extern exf_state exf;

void mdebug_defaults();
