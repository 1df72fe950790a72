// The second half of the symbol store: the per-source-file line tables
// that map source lines to code addresses and back, and the local records
// (modules, scopes, statics, frame and register variables) through which
// the names visible at a program counter are found. All fields are
// little-endian and go through the accessors below.
#pragma once
#include "control/core/qztypes.h"
#include "control/symbols/blkmem.h"
#include <array>

// ---------------------------------------------------------------- line tables

// Line data is addressed in 32-byte points, 512 per block. Points are u16
// in the headers, so only the first 128 line blocks are addressable: that
// is the limit of both builds.
constexpr u32 POINT_SIZE = 32;
constexpr u32 POINTS_PER_BLK = BLK_SIZE / POINT_SIZE;
constexpr int MAX_LINE_BLOCKS = 128;
constexpr u32 LNO_BODY_SIZE = 8;
constexpr u32 SEEK_SLOT_SIZE = 4;
constexpr u32 SEEK_LINES = 10;         // slot k holds the offset of line 10 x k
constexpr u16 NO_POINT = 0xFFFF;
constexpr u16 SEEK_OPEN = 0xFFFF;      // seek count of a file still being built
constexpr u16 SPAN_TOO_BIG = 0xFFFF;
constexpr u32 MAX_LINE_ENTRIES = 0xFFFF;
constexpr u32 MAX_LINE_NUMBER = 0xFFFF;

namespace lno_off {
constexpr int COUNT = 0;               // u16 entries
constexpr int LOWEST = 2;              // u32 address of the first entry
constexpr int ZERO1 = 6;
constexpr int SPAN = 8;                // u16 highest - lowest, 0xFFFF too big, 0 no entries
constexpr int NEXT = 10;               // u16 point of the next file's header, 0 last
constexpr int NAME = 12;               // u32 base name (pool handle or packed)
constexpr int TOP_LINE = 16;           // the code window's saved view of the file
constexpr int CUR_COL = 18;
constexpr int CUR_ROW = 20;
constexpr int SEEK_COUNT = 22;         // u16 seek slots, SEEK_OPEN while building
constexpr int SEEK_POINT = 24;         // u16 point of the first seek slot
constexpr int TEXT_COL = 26;
constexpr int HSCROLL = 28;
constexpr int ZERO2 = 30;
}  // namespace lno_off

struct lno_block {
    u16 count = 0;
    u32 lowest = 0;
    u16 span = 0;
    u16 next = 0;
    u32 name = 0;
    u16 top_line = 1;
    u16 cur_col = 5;
    u16 cur_row = 0;
    u16 seek_count = SEEK_OPEN;
    u16 seek_point = 0;
    u16 text_col = 5;
    u16 hscroll = 0;
};
lno_block lno_decode(const u8* p);
void lno_encode(u8* p, const lno_block& h);   // the two zero words included

struct lno_body {
    u16 line = 0;
    u32 addr = 0;                      // at offset 2, unaligned
};
lno_body lno_body_decode(const u8* p);
void lno_body_encode(u8* p, const lno_body& e);

struct lines_state {
    std::array<u32, MAX_LINE_BLOCKS> lno_blk{};
    int lno_blk_max = 0;
    u32 lno_ofs = 0;                   // fill of the last line block
    u16 lno_point_no = 0;              // the current file's header (built or found)
    u16 lno_point_chain = NO_POINT;    // the previous file built
    u16 seek_point_no = 0;             // the current file's first seek slot
    int building = 0;                  // a file is open for setnum
    u16 build_point = 0;               // the header of that file
    u32 ofsbak = 0xFFFFFFFF;           // highest address so far
    u32 lnobak = 0xFFFFFFFF;           // last line added (none)
    u32 lno2_ct = 0;                   // entries so far
    u32 wfile = 0;                     // base name of the program's first source file
    u16 wf_no = 0;                     // and its point
    u16 smode = 0;                     // the code window's preferred mode: 2 once line tables were built
    int file_count = 0;
    int last_line = 0;                 // left by src_addr_line for the address texts
    char file_name[128] = {};          // the file src_addr_line found
    bool operator==(const lines_state&) const = default;
};
extern lines_state lines;

int srcfname(const char* path);        // 0 ok, 1 full
int setnum(u32 line, u32 addr);        // 0 ok (also: skipped), 1 full
int setfpoint(u32 seek_slots);         // 0 ok, 1 full
u8* lno1_getp(u32 point);              // header at a point
u8* lno2_getp(u32 n);                  // entry n of the current file
u8* lno3_getp(u32 n);                  // seek slot n of the current file

// Finds a file by its base name and makes it current; the query buffer
// (of cap bytes) is completed with the stored extension. The header's
// point, or -1.
int src_find_file(char* name, int cap);
int src_line_addr(const char* name, u32 line, u32* addr);   // line found, 0 or -1
const char* src_addr_line(u32 addr, int* line);             // file name text or null
const char* src_addr_file(u32 addr);   // the file whose line range holds the address, or null

// ---------------------------------------------------------------- locals

constexpr u32 LSYM_SIZE = 20;
constexpr u32 LOCAL_ONE_BLK_CT = BLK_SIZE / LSYM_SIZE;   // 819
constexpr int MAX_LOCAL_BLOCKS = 1024;
constexpr u32 MAX_LOCALS = 0xFFFF;     // u16 local_count
constexpr u32 MAX_LOCAL_SIZE = 0xFFFF; // u16 size: a larger range is saturated
constexpr int MAX_SCOPE_WALK = 64;     // nesting depth followed by scope_parent

// Kinds.
constexpr u16 LK_MODULE = 1;
constexpr u16 LK_SCOPE = 2;
constexpr u16 LK_STATIC = 3;
constexpr u16 LK_FRAME = 4;
constexpr u16 LK_REGISTER = 5;
constexpr u16 LK_LISTED = 6;
constexpr u16 LK_END = 255;
constexpr u32 SCOPE_NAME = 1;          // a scope record's name field

// local_find_addr modes.
constexpr int LFA_FRAME = 128;
constexpr int LFA_STATIC = 129;

namespace lsym_off {
constexpr int KIND = 0;
constexpr int VALUE = 2;
constexpr int TYPE = 6;
constexpr int SIZE = 10;
constexpr int LINK = 12;
constexpr int NAME = 14;
constexpr int ZERO = 18;
}  // namespace lsym_off

struct l_symbol {
    u16 kind = 0;
    u32 value = 0;                     // start address, frame offset (signed) or register
    u32 type = 0;
    u32 size = 0;                      // stored as u16, saturated at 0xFFFF
    u16 link = 0;                      // module: next module, 1-based; scope: end record, 0-based
    u32 name = 0;
};
l_symbol lsym_decode(const u8* p);
void lsym_encode(u8* p, const l_symbol& s);

struct locals_state {
    std::array<u32, MAX_LOCAL_BLOCKS> local_blk{};
    int local_blk_max = 0;
    u32 local_ofs = 0;
    u32 local_count = 0;
    u16 chain_module = 0;              // local_chain: last module record, 1-based
    u16 chain_scope = 0;               // and the last scope record since it
    int loc_tables_full = 0;           // the last load filled the tables: no scope is found
    int dwarf_flag = 0;                // the loaded information is DWARF 1
    u32 scope_lo = 0, scope_hi = 0;    // range [lo, hi) of the last scope found
    u32 outer_scope = 0;               // the outermost scope that held the address (1-based)
    u32 scope_addr = 0;                // and that address, for scope_parent
    bool operator==(const locals_state&) const = default;
};
extern locals_state locals;

int setlocal(const l_symbol& rec);     // 0 ok, 1 full
u8* local_getp(u32 n);
l_symbol local_record(u32 n);          // a zero record outside the table

int scope_find(u32 first, int kind, u32 addr);   // 1-based record number or 0
int scope_of_addr(u32 addr);
int scope_parent(int scope);

int local_find_name(const char* name, u32 addr, l_symbol* out = nullptr);
// The name search inside a known scope (what local_find_name does once the
// frame search has found the scope). With at_entry, the function's
// parameters get their locations at its first instruction. The range of
// the scope that holds the name becomes the range of the last scope found.
int local_find_in_scope(const char* name, int scope, int at_entry, l_symbol* out = nullptr);
// Local record rec (0-based) as the frame of the function that holds addr
// sees it, by the rule of the name search: found among the own records of
// the scopes that hold the frame's PC, placed for that PC, the evaluator's
// frame pointer set to that frame. 1-based record number, 0 when no such
// scope owns the record (the local is not live there).
int local_in_frame(u32 rec, u32 addr, l_symbol* out);
// Record rec of scope record scope_rec, when it is a parameter of the
// function scope of the frame being looked at: its place at the frame's PC
// (the argument register that still holds it while the prologue has not
// stored it; with at_entry and no such store, the register of its
// position). Other records stay as they are.
void param_place(u32 scope_rec, u32 rec, l_symbol* io, int at_entry);
int static_find_name(const char* name, u32 addr);
int local_addr_by_name(const char* name, u32* out, u32 addr);
int local_find_addr(u32 scope_addr, u32 value, int mode);
const char* local_label_text(u32 scope_addr, u32 value, int mode);
int label_find_addr(u32 addr, u32 value);
// Where a walk over a module's own records (its statics) goes on after
// the scope record r: the record its link names (r or below: stop).
u32 scope_step_over(u32 r);

void lines_reset();
void locals_reset();
