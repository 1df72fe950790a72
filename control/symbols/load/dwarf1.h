// The DWARF 1 reader: the debugging information entries of .debug and the
// line tables of .line into the symbol store (modules, scopes, locals, the
// globals' types, chain descriptors, per-file line tables).
//
// Entries are decoded strictly inside their own length, and the walk goes
// from entry to entry by length only (a sibling reference is a hint for
// whether an entry has children, never followed): a length below 4 or
// past the section, an attribute past its entry, a sibling that does not
// point forward, nesting deeper than DW1_MAX_DEPTH or subscript data of
// more than DW1_MAX_DIMS dimensions give result 2, never an overrun or a
// loop.
#pragma once
#include "control/core/qztypes.h"

constexpr u32 DW1_WINDOW_MIN = 8 * 1024;    // a smaller spare block: LOAD_WINDOW_SMALL
constexpr u32 DW1_WINDOW_MAX = 64 * 1024;
constexpr u32 DW1_WINDOW_UNIT = 4 * 1024;
constexpr u32 DW1_READ_PIECE = 32 * 1024;   // file_readfar reads in such pieces
constexpr int DW1_MAX_DEPTH = 34;
constexpr int DW1_MAX_DIMS = 8;
constexpr u32 DW1_SLOT_BYTES = 12;          // one chain slot per 12 bytes of .debug (the tables' limit)
constexpr u32 DW1_LINE_HEADER = 8;
constexpr u32 DW1_LINE_ENTRY = 10;

// Tags.
constexpr u16 DW1_TAG_ARRAY = 1, DW1_TAG_ENUM = 4, DW1_TAG_PARAM = 5, DW1_TAG_GLOBAL_SUB = 6,
              DW1_TAG_GLOBAL_VAR = 7, DW1_TAG_BLOCK = 11, DW1_TAG_LOCAL_VAR = 12, DW1_TAG_MEMBER = 13,
              DW1_TAG_CU = 17, DW1_TAG_STRUCT = 19, DW1_TAG_SUB = 20, DW1_TAG_SUB_TYPE = 21,
              DW1_TAG_TYPEDEF = 22, DW1_TAG_UNION = 23, DW1_TAG_INLINED = 29;
// Attributes (number << 4 | form).
constexpr u16 DW1_AT_SIBLING = 0x12, DW1_AT_LOCATION = 0x23, DW1_AT_NAME = 0x38, DW1_AT_FUND_TYPE = 0x55,
              DW1_AT_MOD_FUND_TYPE = 0x63, DW1_AT_USER_TYPE = 0x72, DW1_AT_MOD_USER_TYPE = 0x83,
              DW1_AT_SUBSCR_DATA = 0xA3, DW1_AT_BYTE_SIZE = 0xB6, DW1_AT_BIT_OFFSET = 0xC5,
              DW1_AT_BIT_SIZE = 0xD6, DW1_AT_ELEMENT_LIST = 0xF4, DW1_AT_STMT_LIST = 0x106,
              DW1_AT_LOW_PC = 0x111, DW1_AT_HIGH_PC = 0x121;
// Location operations.
constexpr u8 DW1_OP_REG = 1, DW1_OP_BASEREG = 2, DW1_OP_ADDR = 3, DW1_OP_CONST = 4;

struct dwarf1_state {
    u32 window = 0;                    // bytes of the debug window taken, 0 none
    bool operator==(const dwarf1_state&) const = default;
};
extern dwarf1_state dw1;

// The debug window: 0, or LOAD_WINDOW_SMALL when the spare block is
// smaller than DW1_WINDOW_MIN. dbgbuf_free gives back the window and the
// section read into it (may run twice).
int dbgbuf_alloc();
void dbgbuf_free();
// Reads n bytes at a file offset through cursor 3 in pieces; 0, or -1
// when a piece brings nothing.
int file_readfar(u32 ofs, u8* out, u32 n);

// The DWARF 1 walk over the located .debug (elf.debug): 0, 2, 3.
int Welf_deb_info();
// One compile unit's line table at a .line offset: 0, 2, 3.
int Wsrc_line(u32 line_ofs, const char* file);
// Gives the global of that name (evaluator lookup) the chain, when its
// value equals value.
void Qj_global_var(u32 chain, u32 value, const char* name);

void dwarf1_defaults();
