// Target memory: the memory map, the window regions, element and block
// access, copy and fill, and the monitor's direct accesses.
//
// Element reads and writes take and give values in PC order; blocks hold
// bytes in target memory order. Failures leave tgt.access_error (target_state.h)
// set: ACC_FAILED, or ACC_OUTSIDE_MAP for an address outside the memory map.
// Callers clear it before a series of accesses and test it afterwards, or
// probe one read with tgt_try_read.
#pragma once
#include "control/core/qztypes.h"

// Region codes.
constexpr int REGION_NONE = 0;
constexpr int REGION_ROM = 0x40;        // ROM-emulation area
constexpr int REGION_MONITOR = 0x42;    // monitor area (monitor RAM)
constexpr int REGION_AREA2 = 0x80;      // second area

// The monitor slot: 16 bytes from the monitor area's start + 0x80.
constexpr u32 MON_SLOT_OFFSET = 0x80;
constexpr u32 MON_SLOT_SIZE = 0x10;

// What the last classification found.
struct addr_class_rec {
    int region = REGION_NONE;   // region code
    u32 offset = 0;         // physical address - region start
    u32 remaining = 0;      // bytes of the region from the address on
    u32 distance = 0;       // region 0: bytes to the nearest region start above
    bool operator==(const addr_class_rec&) const = default;
};
extern addr_class_rec addr_info;

// Classification and the memory map.
int addr_class(u32 a);                  // refuses the monitor area with message 133 (see .cpp)
void mon_area_check(u32 a, u32 n);      // message 133 when [a, a+n) touches the monitor area
int mon_area_overlap(u32 a, u32 n);
int mon_slot_test(u32 a, u32 n);
int range_class(u32 a, u32 n);
int map_check(u32 a);                   // 0 outside (state 3), else odd index of the entry's end word
u32 map_clip(u32 a, u32 n, int keep);
int map_holds(u32 a, u64 n);    // 1 when all n bytes from a (wrapping) lie in the map
void tgt_fail();

// Elements.
u8 tgt_read_byte(u32 a);
u16 tgt_read_half(u32 a);
u32 tgt_read_word(u32 a);
// A probing read of size 1, 2 or 4 bytes into value: the read's own
// access error (ACC_OK when it could be read); tgt.access_error stays as
// it was.
int tgt_try_read(u32 a, int size, u32* value);
void tgt_write_byte(u32 a, u8 v);
void tgt_write_half(u32 a, u16 v);
void tgt_write_word(u32 a, u32 v);
void write_byte_verify(u32 a, u8 v);    // a read-back mismatch sets prs.cmd_err
void write_half_verify(u32 a, u16 v);
void write_word_verify(u32 a, u32 v);
u32 tgt_swap32(u32 v);                  // PC order <-> target order
u32 value_of_bytes(const u8* b, int size);   // size (1, 2, 4) bytes in target memory order, as a PC-order value
u16 tgt_swap16(u16 v);

// Blocks (n at most 65535). With a monitor present a block write writes
// nothing unless the whole block lies in the memory map (state 3).
void tgt_read_block(u8* buf, u32 a, u32 n);
void tgt_write_block(const u8* buf, u32 a, u32 n);
// Copy inside the target. Downward copies take the top addresses: the
// destination's and the source's last byte.
void mem_move(u32 dst, u32 src, u32 count, int down);
void mem_fill(u32 start, u32 count, u16 pattern, int size);   // size 0 bytes, 1 halves

// The test between two transactions of a long loop over target memory or
// a host file: 1 when the loop is to stop (Esc, Ctrl+C, a break event or a
// held break combination of shift keys). Copy and fill make it themselves
// and end early.
int long_loop_stop();

// Paces long_loop_stop to one test per LOOP_BLOCK bytes of progress, so
// that short commands leave typed-ahead keys alone.
constexpr u32 LOOP_BLOCK = 4096;
struct loop_pacer {
    u32 since = 0;
    int stop(u32 bytes);                // counts bytes done; 1: stop the loop
};

// The monitor's direct accesses (no map, window or cache; nothing off-line).
u8 mon_rd_byte(u32 a);
u16 mon_rd_half(u32 a);
u32 mon_rd_word(u32 a);
void mon_wr_byte(u32 a, u8 v);
void mon_wr_half(u32 a, u16 v);
void mon_wr_word(u32 a, u32 v);

// Cache maintenance of the target CPU over [a, a+n), and the flush after
// code changes (nothing to do on this CPU).
void mon_cacherange(u32 a, u32 n);
void mon_cacheflush();

// The read cache used while the target runs (read_cache_invalidate is in target.h).
constexpr int READ_CACHE_SIZE = 128;

void memaccess_defaults();
