// Block memory: the 16 KB blocks of the symbol store and the other large
// tables, in expanded memory when an EMS driver is present and otherwise
// in one area of DOS memory; the free-block stack; EMS detection and
// housekeeping (page-map save slots, the handle snapshot); DOS paragraph
// allocation with its fatal "no memory" exit; and the start-up allocation
// of the program's fixed work areas.
//
// A block address is a u32: in EMS mode (logical page + 1) << 16 with the
// offset in the low word (always 0), in DOS mode a real-mode seg:off
// pointer; 0 means none. Every access maps the block first with blk_map;
// a mapped pointer is valid only until the next mapping (four-page mode
// keeps the last four blocks addressable at once).
#pragma once
#include "control/core/qztypes.h"
#include <array>

constexpr u32 BLK_SIZE = 16384;
constexpr u16 BLK_PARAS = BLK_SIZE / 16;   // DOS mode: the next block is segment + 0x400
constexpr u32 EMS_FIRST_BLOCK = 0x00010000;   // logical page 0 of the store's handle
constexpr int FREE_STACK_SIZE = 256;

// EMS flags (settings.ems_flags).
constexpr u16 EMS_BLOCKS = 0x01;       // symbol blocks come from EMS
constexpr u16 EMS_PRESENT = 0x80;      // a working driver was found

// Page-map save slots.
constexpr int EMS_MAP_SLOTS = 5;
constexpr int MAP_SLOT_STARTUP = 0;    // taken at start-up and after each handle clean-up
constexpr int MAP_SLOT_EXIT = 3;       // the start-up map that EXIT restores
constexpr int MAP_SLOT_MULTI = 4;      // saved while the four-page mapper is on

constexpr u16 NO_PAGE = 0xFFFF;
constexpr int NO_HANDLE = 0xFFFF;
constexpr int MULTI_PAGES = 4;

// Sizes of the fixed work areas.
constexpr u32 DISPLAY_SWITCH_BYTES = 20 * 1024;
constexpr int DISPLAY_SWITCH_PAGES = 2;
constexpr u32 SJIS_MAP_BYTES = 12016;
constexpr u32 JUMP_HISTORY_PARAS = 21;
constexpr u32 BACKTRACE_LINES_BYTES = 13344;
constexpr u32 PRELOAD_TABLE_BYTES = 1024;
constexpr u32 FREE_STACK_BYTES = FREE_STACK_SIZE * 4;
constexpr u32 CHAIN_SLOT_TABLE_BYTES = 512;
constexpr u32 BOOT_COPY_ADDR = 0xB0000000;   // cartridge header and boot code
constexpr u32 BOOT_COPY_BYTES = 4096;
constexpr u32 BOOT_COPY_PIECE = 2048;
constexpr u32 DIFF_LOAD_BYTES = 4608;
constexpr u32 SEGMENT_TABLE_BYTES = 8192;
constexpr u32 LBA_TABLE_BYTES = 4096;
constexpr u32 SHADOW_IMAGE_PARAS = 1501;

// The fixed areas that start-up allocates (DOS segments, 0 when not taken).
struct work_areas {
    u16 block_area = 0;                // the DOS block area (DOS mode only)
    u16 display_switch = 0;            // the display switch's save area in DOS memory
    int display_switch_handle = 0;     // or its two EMS pages at the page frame
    u16 sjis_map = 0;                  // Japanese mode only
    u16 jump_history = 0;
    u16 backtrace_lines = 0;
    u16 preload_table = 0;
    u16 free_stack = 0;
    u16 chain_slots = 0;
    u16 boot_copy = 0;                 // 4 KB of target memory from BOOT_COPY_ADDR
    u16 diff_load = 0;
    u16 segment_table = 0;
    u16 lba_table = 0;
    bool operator==(const work_areas&) const = default;
};

struct blkmem_state {
    u16 ems_frame = 0;                 // page-frame segment, 0 until detected
    int own_handle = 0;                // the symbol store's EMS handle, 0 none yet
    int own_pages = 0;
    u16 page0 = NO_PAGE;               // one-page mapper: logical page in physical page 0
    int page0_handle = NO_HANDLE;      // handle whose page 0 ems_map_page0 mapped last
    int multi = 0;                     // four-page mode
    struct mru_entry {
        u16 logical = NO_PAGE;
        u16 paras = 0;                 // physical page's offset in the frame, paragraphs
        bool operator==(const mru_entry&) const = default;
    };
    std::array<mru_entry, MULTI_PAGES> mru{};   // most recently used first
    std::array<u8, 32> handle_map{};   // the kept snapshot: bit n for handle n, bit 0 taken
    u16 map_slots = 0;                 // segment of the page-map save area
    int map_size = 0;                  // bytes per slot
    u32 dos_start = 0, dos_next = 0, dos_end = 0;   // the DOS block area
    int free_count = 0;                // entries on the free-block stack
    u16 dos_high = 0;                  // highest end of DOS memory allocated so far
    work_areas areas{};
    // The converter's blocks: plain memory areas, zeroed when taken (the
    // addresses are (number + 1) << 16, as in EMS mode).
    int plain = 0;
    int plain_used = 0;                // blocks handed out since the last store reset
    bool operator==(const blkmem_state&) const = default;
};
extern blkmem_state blkmem;

// DOS memory. alloc_para ends the program (MSG_NO_MEMORY as a message
// request, exit code 255) when the allocation fails; it returns the segment.
u16 alloc_para(u32 paras);
u16 alloc_bytes(u32 bytes);            // rounded up to paragraphs
u32 largest_free();                    // paragraphs
u16 alloc_shadow_image();

// Start-up: the fixed work areas, the copy of the cartridge's first 4 KB,
// then the symbol store's reset.
void mem_init();
void mem_areas_init();                 // the areas alone (steps 1 to 5 but the target read)
void mem_boot_copy();

// Blocks.
u32 alloc_blk();                       // a new block (not cleared) or 0
u32 alloc_blk_clr();                   // a new block, zeroed, or 0
void blk_free(u32 addr);               // onto the free-block stack; dropped when it is full
u32 blk_take_run(int n);               // n consecutive blocks of the DOS area, or 0
void blk_give_run(u32 first, int n);
u8* blk_map(u32 addr);                 // the block's first byte (valid until the next mapping)
// Element n of an array of size-byte elements kept per_blk to a block in
// the first blk_max blocks of blks: its bytes (valid until the next
// mapping), null when its block is not among them.
template <std::size_t N>
u8* blk_elem(const std::array<u32, N>& blks, int blk_max, u32 n, u32 per_blk, u32 size) {
    const u32 b = n / per_blk;
    if (b >= static_cast<u32>(blk_max) || b >= N) return nullptr;
    return blk_map(blks[b]) + (n % per_blk) * size;
}
void blk_multi_on();
void blk_multi_off();
void blk_store_reset();                // the store's reset: stack, DOS area and own handle
bool blocks_in_ems();

// Four-page mode for the life of a scope (the loaders and the sort). The
// command abort leaves it too (blk_multi_off); a guard that found it on
// leaves it on.
class four_page_scope {
public:
    four_page_scope();
    ~four_page_scope();
    four_page_scope(const four_page_scope&) = delete;
    four_page_scope& operator=(const four_page_scope&) = delete;
private:
    bool was_on_;
};

// EMS. A refused driver call while mapping, freeing a handle, reading the
// handle list or saving, restoring or sizing the page map is an internal
// error (MSG_INTERNAL_ERROR, the command abandoned).
u16 ems_detect();                      // ems_flags with EMS_PRESENT set when a driver works, else 0
void ems_frame_init();                 // with EMS present: save slots 0, 3, 4 and the handle snapshot
int ems_alloc_pages(int n);            // handle or 0
void ems_free_handle(int h);           // 0 ignored
void ems_free_own();
void ems_get_map(int slot);
void ems_set_map(int slot);
void ems_map_page0(int h);
void ems_handles_snap();               // into the kept snapshot
void ems_free_new_handles();
// Exit's EMS clean-up (EXIT and the fatal link exit): every handle the
// program holds is freed and the start-up map restored. It never abandons
// the exit: a refused call is reported and the clean-up goes on.
void ems_release_all(int swap_handle);

// The converter's block memory (plain memory, zeroed blocks), on or off;
// the areas of earlier blocks are given back.
void blk_use_plain(bool on);

void blkmem_defaults();
