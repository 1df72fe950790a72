// The object loader: the entry through which a program file and its debug
// information come into the target and the symbol store, and the machinery
// that every program-file reader shares (the COFF reader here, the
// ECOFF/.mdebug reader and the ELF/DWARF 1 reader beside it):
//
// - six host handles on the same file and six read cursors over them, each
//   optionally preloaded with a whole table in 16 KB blocks (the preload
//   table: 255 block slots shared by the cursors, emptied by each load);
// - big-endian field access (swap_long, swap_short);
// - the string window (Qj_get_name) over cursor 1;
// - the chain-slot table that maps a position in the debug information to
//   the chain number given to the type defined there;
// - mcc_loc_sym for named local records, and the new-chain helpers.
//
// Every read from the file is bounded: a cursor never reads past its
// table's blocks, a string never past its table or the window; readers turn
// a short read into result LOAD_ILLEGAL. Whatever a load takes (handles,
// preload blocks, chain-slot blocks) is given back by obj_session's
// destructor on every exit path, the command-abort exception included.
#pragma once
#include "control/core/qztypes.h"
#include "common/bytes.h"
#include <array>

// ---------------------------------------------------------------- results

constexpr int LOAD_OK = 0;
constexpr int LOAD_NO_DEBUG = 1;       // no symbol table or debug information
constexpr int LOAD_ILLEGAL = 2;        // an illegal header, a bad offset or a short read
constexpr int LOAD_FULL = 3;           // a table of the store, the chain slots or the preload table full
constexpr int LOAD_WINDOW_SMALL = -2;  // the debug-section window is too small
constexpr int LOAD_NO_FILE = -7;       // the file is not there
constexpr int LOAD_OPEN_FAILED = -8;   // the file is there but did not open

// ---------------------------------------------------------------- cursors

constexpr int OBJ_CURSORS = 6;
constexpr int PRELOAD_SLOTS = 255;     // usable slots 1..255
constexpr u32 PRELOAD_FREED = 0xFFFFFFFF;
constexpr u32 PRELOAD_RUN_BLOCKS = 32;  // blocks a preload fills from one long read (bulk reads)
constexpr u16 CUR_FREE_BEHIND = 0x8000;
constexpr u16 CUR_WHOLE = 0x4000;      // the cursor reads its table from memory (LDF_WHOLE)
constexpr u32 OBJ_PIECE = 4096;        // host reads go through the file buffer in such pieces
constexpr u32 OBJ_DIRECT_MAX = 0x10000;   // the most a cursor without blocks asks of one read
constexpr u32 STR_WINDOW = 4096;       // the string window
constexpr u32 STR_TAIL = 128;          // a tail this short is kept at the window's start
constexpr int OBJ_NAME_MAX = 120;      // longest name a reader hands on (with an added '_'), NUL extra

// Loader flags (objload_state::flags).
constexpr u16 LDF_PRELOAD = 0x01;
constexpr u16 LDF_BULK = 0x02;
constexpr u16 LDF_WHOLE = 0x04;        // the converter: tables read whole into memory, not into blocks

// Cursor numbers by use (the readers share them).
constexpr int CUR_SYMS = 0;            // COFF symbols; .mdebug file descriptors
constexpr int CUR_STRINGS = 1;         // the string window
constexpr int CUR_LINES = 2;           // COFF line numbers; .mdebug procedure descriptors

struct obj_cursor {
    u16 first_slot = 0;                // first preload slot; 0: the cursor reads the file
    u16 end_slot = 0;                  // one past its last slot
    u32 table_ofs = 0;                 // file offset of the table
    u32 table_size = 0;                // bytes of the table held in the blocks
    u32 blk = 0, ofs = 0;              // current block (counted from first_slot) and offset
    u32 low_blk = 0, low_ofs = 0;      // the lowest position reached since the last reset
    u16 flags = 0;                     // CUR_FREE_BEHIND
    bool operator==(const obj_cursor&) const = default;
};

// What obj_load reads of a COFF/ECOFF file header, for the readers.
struct coff_file_header {
    u16 magic = 0;
    u16 nscns = 0;
    u32 timdat = 0;
    u32 symptr = 0;
    u32 nsyms = 0;
    u16 opthdr = 0;
    u16 flags = 0;
    bool operator==(const coff_file_header&) const = default;
};

constexpr int MAX_SLOT_BLOCKS = 512;   // the converter's chain-slot limit; the control program's is 128
constexpr u32 SLOTS_PER_BLK = 4096;

struct objload_state {
    std::array<host_fd, OBJ_CURSORS> fd{HOST_FD_FAIL, HOST_FD_FAIL, HOST_FD_FAIL,
                                        HOST_FD_FAIL, HOST_FD_FAIL, HOST_FD_FAIL};
    std::array<obj_cursor, OBJ_CURSORS> cur{};
    u32 file_size = 0;                 // size of the open program file
    coff_file_header hdr{};            // the COFF/ECOFF file header obj_load read
    std::array<u32, PRELOAD_SLOTS + 1> preload{};   // block addresses; slot 0 unused
    int preload_used = 0;              // highest slot taken
    u16 flags = LDF_PRELOAD | LDF_BULK;
    int elf_load_mode = 0;             // the load command's ROM-image mode
    // The chain-slot table.
    std::array<u32, MAX_SLOT_BLOCKS> slot_blk{};
    int slot_blk_max = 0;
    u32 slot_count = 0;                // positions that have a slot
    // The string window: the table's file offset and size, and the stretch held.
    u32 str_base = 0, str_size = 0;
    u32 win_start = 0, win_len = 0;    // offsets in the table
    std::array<char, STR_WINDOW + 1> win{};
    char name[OBJ_NAME_MAX + 2] = {};  // Qj_get_name's result for a string cut at the window
    bool operator==(const objload_state&) const = default;
};
extern objload_state ldr;

// Big-endian fields of the program file.
inline u32 swap_long(const u8* p) { return get_be32(p); }
inline u16 swap_short(const u8* p) { return get_be16(p); }

// Opens the file six times (cursors cleared, preload table emptied);
// 0, or LOAD_NO_FILE (nothing at the name) or LOAD_OPEN_FAILED (something
// there that did not open, every time or one of the six) with every
// handle closed again.
int obj_open(const char* name);
// obj_open, and in the ROM-image mode, for a file that is not there, its
// ".sgi" companion: ".out" becomes ".sgi", a ".sgi" name loses its
// extension, and msc becomes 5 (name is rewritten). 0, LOAD_NO_FILE or
// LOAD_OPEN_FAILED.
int obj_open_companion(char* name);
// Closes every handle, frees the preload blocks and the chain-slot blocks.
void obj_close_all();

// What a load takes, given back when the scope ends (on every path).
class obj_session {
public:
    obj_session() = default;
    ~obj_session() { obj_close_all(); }
    obj_session(const obj_session&) = delete;
    obj_session& operator=(const obj_session&) = delete;
};

// Reads up to one block (min(count, 16,384) bytes) from the file's current
// position into the block; the bytes taken, 0 for a short read.
u32 file_to_far(host_fd h, u32 block, u32 count);
// Preloads [table_ofs, table_ofs + size) into blocks for the cursor (only
// with preloading on; otherwise the cursor reads the file). With bulk reads
// each run of PRELOAD_RUN_BLOCKS blocks is one request of the host. With LDF_WHOLE
// the table is read whole into an area of memory of the cursor's own
// (LOAD_FULL when that memory cannot be had), and read like a preloaded one. 0, LOAD_ILLEGAL
// for a short read or a table past the file, LOAD_FULL without slots or blocks.
int setup_mem(int c, u32 table_ofs, u32 size, int free_behind);
void cur_reset(int c, int free_behind);
// Reads count bytes through the cursor; the bytes read (short at the end
// of the file or of the preloaded table).
u32 read_xf(int c, void* buf, u32 count);
// read_xf of exactly count bytes: 0, or LOAD_ILLEGAL for a short read.
int read_xf_all(int c, void* buf, u32 count);
// Positions the cursor at base + offset. On a preloaded cursor a position
// before the table is an internal error (the command is abandoned); an
// offset of 0 moves the watermark and frees blocks behind it.
void lseek_xf(int c, u32 base, u32 offset);
// The file offset the cursor stands at.
u32 tell_xf(int c);

// The string window: a string table at a file offset, read through cursor 1.
void str_window_at(u32 table_ofs, u32 table_size);
// The NUL-terminated string at offset ofs of the table; "" when outside it.
// Strings are cut at OBJ_NAME_MAX characters.
const char* Qj_get_name(u32 ofs);

// The chain-slot table: count positions get a zeroed u32 each (0 ok,
// LOAD_FULL beyond the limit or without blocks).
int chain_slots_take(u32 count);
u8* xf_chain_getp(u32 pos);            // the slot, or null when the position has none
u32 xf_chain_get(u32 pos);             // the slot's chain, 0 when none
void xf_chain_set(u32 pos, u32 chain);

// Chains: the next chain number (0, or LOAD_FULL), and a descriptor stored
// as that chain's pool entry (0, or LOAD_FULL).
int chain_new(u32* n);
int chain_store(u32 n, const u8* desc, u32 len);

// Appends a named local record (kind, type, value); 0 ok, 1 full. An empty
// name adds nothing.
int mcc_loc_sym(u16 kind, u32 type, u32 value, const char* name);

// Program contents into the target (target memory access; tests put a
// recorder in its place).
void obj_write_target(const u8* buf, u32 addr, u32 n);
// Copies [ofs, ofs + size) of the file (through cursor 0) into the target at
// addr, in target writes of at most piece bytes each. The file is read in
// runs of OBJ_COPY_RUN bytes (a whole number of pieces), each with one
// request of the host (its long read, with bulk reads on), so that a
// request brings many pieces; Esc and the break keys between pieces
// abandon the command. 0, or LOAD_ILLEGAL for a short read (the pieces read
// whole before it are written).
constexpr u32 OBJ_COPY_RUN = 131072;
int obj_copy_section(u32 ofs, u32 size, u32 addr, u32 piece);
using obj_target_writer = void (*)(const u8* buf, u32 addr, u32 n);
void obj_set_target_writer(obj_target_writer w);   // null: target memory access

// ---------------------------------------------------------------- entry

// Loads a program file. The name may be rewritten in place (".out" to
// ".sgi", the ".sgi" cut off), never made longer.
// LOAD_OK, LOAD_NO_DEBUG, LOAD_ILLEGAL, LOAD_FULL, LOAD_WINDOW_SMALL, LOAD_NO_FILE,
// LOAD_OPEN_FAILED.
int obj_load(char* name, int with_symbols);

// The other readers, entered from obj_load.
constexpr int ELF_WITH_SYMBOLS = 0x0001;
constexpr int ELF_FILES_OPEN = 0x8000;
// The ELF reader: its handles already open with ELF_FILES_OPEN.
int elf_load(char* name, int flags);
// The MIPS symbolic debug information of an ECOFF file (msc 4): the
// symbolic header at the COFF symbol offset (0, or LOAD_ILLEGAL), then the
// whole reader (0, 2, 3).
int exf_opt_header();
int exf_ecoff();
// Gives the global of that name (evaluator lookup) the chain, when its
// value equals value (the DWARF 1 reader's; the .mdebug reader uses it too).
void Qj_global_var(u32 chain, u32 value, const char* name);


void objload_defaults();
