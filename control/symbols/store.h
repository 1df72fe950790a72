// The symbol store: its reset, the global symbol table with its hash and
// its address-sorted index, the name and descriptor pool that every table
// of the store points into, the lookups by name and by address, the
// address texts, and the profile hit counts.
//
// The store's blocks are also the layout of the prepared symbol file:
// every record is little-endian and goes through the accessors below,
// never through a struct laid onto the bytes (the 32-bit fields of a
// global record are unaligned). One store is built for two sets of table
// limits: the control program's and the converter's (store_use_limits,
// chosen at start-up).
#pragma once
#include "control/core/qztypes.h"
#include "control/symbols/blkmem.h"
#include <array>

// ---------------------------------------------------------------- limits

struct StoreConfig {
    int sym_blocks;                    // global records
    int index_blocks;                  // address-sorted index
    int line_blocks;                   // line tables
    int chain_blocks;                  // type chain table
    int local_blocks;                  // local records
    int pool_blocks;                   // the name and descriptor pool
    int chain_slot_blocks;             // the readers' chain-slot table
    bool operator==(const StoreConfig&) const = default;
};
constexpr StoreConfig CONTROL_LIMITS{64, 6, 256, 128, 128, 448, 128};
constexpr StoreConfig CONVERTER_LIMITS{1024, 86, 1024, 1024, 1024, 4096, 512};
constexpr int MAX_SYM_BLOCKS = 1024;
constexpr int MAX_INDEX_BLOCKS = 86;
constexpr int MAX_POOL_BLOCKS = 4096;

// Settings of the store that its reset keeps.
struct store_options {
    StoreConfig limits = CONTROL_LIMITS;
    int exact_case = 1;                // names are looked up with exact case (OPTION ON)
    // The converter's store: every global entered marks the index for
    // sorting, names are never packed into handles, and the readers keep
    // the converter's own rules (what they enter of .mdebug externals and
    // locals, "Thread" statics through symset).
    int converter = 0;
    bool operator==(const store_options&) const = default;
};
extern store_options sym_options;
void store_use_limits(const StoreConfig& limits);

// ---------------------------------------------------------------- g_symbol

constexpr u32 GSYM_SIZE = 24;
constexpr u32 SYM_ONE_BLK_CT = BLK_SIZE / GSYM_SIZE;   // 682; bytes 16,368 to 16,383 stay free
constexpr u32 INDEX_PER_BLK = BLK_SIZE / 2;           // u16 record numbers
constexpr u32 HASH_SLOTS = BLK_SIZE / 2;              // u16 chain heads, 1-based
constexpr u32 HASH_MASK = HASH_SLOTS - 1;
constexpr u32 MAX_RECORDS = 0xFFFF;                   // u16 sym_count and u16 hash links

namespace gsym_off {
constexpr int VALUE = 0;               // u32 address or user value
constexpr int UNUSED = 4;              // u16, not written here
constexpr int HITS = 6;                // u32 profile hits, bit 31 listed
constexpr int TYPE = 10;               // u32 chain
constexpr int SAVED = 14;              // u32 saved instruction word
constexpr int NAME = 18;               // u32 pool handle of the name
constexpr int LINK = 22;               // u16 next record of the hash slot, 1-based
}  // namespace gsym_off

struct g_symbol {
    u32 value = 0;
    u16 unused = 0;
    u32 hits = 0;
    u32 type = 0;
    u32 saved = 0;
    u32 name = 0;
    u16 link = 0;
};
g_symbol gsym_decode(const u8* p);
void gsym_encode(u8* p, const g_symbol& s);   // every field but the unused word

constexpr u32 SAVED_WORD = 0x000000CC;
constexpr u32 HIT_LISTED = 0x80000000;
constexpr u32 HIT_COUNT = 0x7FFFFFFF;
constexpr u32 NO_VALUE = 0xFFFFFFFF;   // a deleted global's value and type

constexpr u16 SORT_NEEDED = 0x001;     // sym_sort_flg: entered out of order
constexpr u16 SORT_AFTER_RESET = 0x100;

// ser_global modes.
constexpr int SER_EVAL = 0;            // the evaluator's underscore rules
constexpr int SER_UNDERSCORE = 1;      // only names with a leading '_', compared after it
constexpr int SER_EXACT = 2;           // the whole name

// sym_range_test results.
constexpr int RANGE_INSIDE = 0;
constexpr int RANGE_BELOW = 1;
constexpr int RANGE_ABOVE = 2;

// ---------------------------------------------------------------- pool

constexpr u32 PACKED_NAME = 0x10000000;   // handles from here on hold a packed name
constexpr u32 PACKED_UNDERSCORE = 0x80000000;
constexpr u32 POOL_LONG = 128;         // lengths from here on take a two-byte header
constexpr u32 POOL_MAX_LEN = 0x7FFF;
constexpr u32 POOL_PIECE = 128;        // mix_add moves an entry in pieces of this size
constexpr u32 SRC_CACHE_BYTES = 9750;  // reserved in pool block 1 for the source-line cache
constexpr u32 HIST_RING_BYTES = 1400;  // and for the command-history ring
constexpr u32 pool_handle(u32 block, u32 offset) { return block << 16 | offset; }
constexpr u32 SRC_CACHE_HANDLE = pool_handle(1, 0);
constexpr u32 HIST_RING_HANDLE = pool_handle(1, SRC_CACHE_BYTES);

// ---------------------------------------------------------------- state

constexpr int ADDR_TEXT_SIZE = 128;

struct store_state {
    std::array<u32, MAX_SYM_BLOCKS> sym_blk{};
    int sym_blk_max = 0;
    u32 sym_ofs = 0;                   // next record's offset in the last block
    u32 sym_count = 0;                 // records entered (at most MAX_RECORDS)
    std::array<u32, MAX_INDEX_BLOCKS> gsym_ind{};
    int gsym_blk_max = 0;
    u32 gsym_htbl = 0;                 // the hash block
    u32 minval = NO_VALUE, maxval = 0;
    u16 sym_sort_flg = SORT_AFTER_RESET;
    u32 last_value = 0;                // value of the global entered last (kept by the reset)
    u32 csegadr = 0, dsegadr = 0;      // the program's code range, inclusive
    std::array<u32, MAX_POOL_BLOCKS> mix_blk{};
    int mix_blk_max = 0;
    u32 mix_ofs = 0;                   // fill of the last pool block
    u32 mix_last = 0;                  // the last entry (the one mix_add may grow), 0 none
    char addr_text[ADDR_TEXT_SIZE] = {};   // the last address text
    bool operator==(const store_state&) const = default;
};
extern store_state store;

// ---------------------------------------------------------------- operations

void syminit();                        // reset the whole store
void sym_clear_all();                  // state file saved, syminit, state file loaded again

int symset(const char* name, u32 value, u32 type);             // 0 ok, 1 full
int sym_insert_sorted(const char* name, u32 value, u32 type);  // 0 ok, 1 full
int sym_delete(const char* name);                              // 0 deleted, 1 not found
void sym_sort();

u16 sym_hash(const char* name);        // the hash slot (bit-exact: it is in the symbol file)
int ser_global(const char* name, int mode);        // 1-based record number or 0
int sym_value_by_name(const char* name, u32* value);   // 1 found
int sym_range_test(u32 addr);
int sym_search_addr(u32 addr);         // 1-based position in address order or 0

// Address texts: ESC_HIGHLIGHT, optionally "file:line : ", the name, ESC_NORMAL and
// "+offset"/"-offset" in upper-case hex. Kept in store.addr_text until the
// next such text; the name and the file name are cut to fit.
const char* sym_addr_text(u32* addr, int allow_offset);
const char* sym_format_addr(u32 name, s64 offset, int with_line, u32 addr);

int sym_count_hit(u32 addr);           // 1 counted
void sym_hits_clear(int mode);         // 1 every count to 0, else the listed bits cleared
int sym_hits_max();                    // 1-based position or 0

// Records and tables. The pointers are valid until the next mapping; null
// for a number outside the table.
g_symbol sym_record(u32 rec);          // 0-based record number (a zero record when outside)
void sym_record_put(u32 rec, const g_symbol& s);
u32 sym_index(u32 pos);                // record number at 0-based position pos in address order
u8* sym_htbl(u32 n);
u8* sym_indexp(u32 n);
u8* sym_getp_ind(u32 n);
u8* sym_getp(u32 n);

// The pool.
u8* mix_getp(u32 handle);
u32 mix_put(u32 len, const void* data);                 // handle or 0; no data: reserve only
u32 mix_put_string(const char* name);                   // packed name or pool entry with its NUL
u32 mix_add(u32 handle, u32 len, const void* data);     // handle (may differ) or 0
int mix_get_string(u32 handle, char* buf, int cap);     // length + 1; cut to cap - 1 characters
const u8* mix_count(const u8* entry, u32 avail, u32* len);   // the data, null for a bad header
u32 mix_get(u32 handle, void* buf, u32 cap);            // the entry's length; copies at most cap
bool mix_entry(u32 handle, u32* data_offset, u32* len); // a valid entry's data offset and length
const char* cut_dir_fname(const char* path);

