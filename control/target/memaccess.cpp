// Target memory access: classification by region and memory map, element
// and block reads and writes through the board's window, monitor RAM or
// the monitor's memory commands, copy, fill, the read cache and %QMX.
//
// Routing rules kept here:
// - monitor-area writes always go to the board's monitor RAM (registers
//   8-10), never through the emulation window;
// - with a target monitor present, element accesses to the monitor area
//   are refused (message 133) unless System Debug Mode is on; block reads
//   are not classified;
// - off-line, only the board reaches memory: an element read outside the
//   regions fails (state 1).
#include "control/target/memaccess.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/ui/keyboard.h"
#include "control/core/parse.h"
#include "control/core/settings.h"
#include "control/target/board.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"
#include "control/target/target.h"

addr_class_rec addr_info;

u32 value_of_bytes(const u8* b, int size) {
    u32 v = 0;
    for (int i = 0; i < size; ++i) {
        int shift = tcfg.byte_swap ? 8 * (size - 1 - i) : 8 * i;
        v |= static_cast<u32>(b[i]) << shift;
    }
    return v;
}

namespace {

target_reader reader = nullptr;       // test seam: stands in for target_read_byte

struct memaccess_private {
    u8 read_cache[READ_CACHE_SIZE] = {};
    u32 read_cache_tag = 0xFFFFFFFF;   // target address of byte 0; all ones: invalid
};
memaccess_private own;

bool monitor_present() { return settings.offline_mode == 0; }

void mon_ram_release() { brd_setbits(BR_MRAM_HI, 0x80, 0x80); }

// Bytes of a 16- or 32-bit PC-order value in target memory order.
void target_bytes(u32 v, int size, u8* out) {
    for (int i = 0; i < size; ++i) {
        int shift = tcfg.byte_swap ? 8 * (size - 1 - i) : 8 * i;
        out[i] = static_cast<u8>(v >> shift);
    }
}


// A monitor element read: P0, the command, the reply, the result fetch.
u32 mon_read(int size, u32 a) {
    mbx_setparam(0, a);
    mbx_cmd(size == 1 ? MC_READ8 : size == 2 ? MC_READ16 : MC_READ32);
    if (mbx_reply() != 0) {
        tgt_fail();
        return 0;
    }
    if (size == 1) return static_cast<u32>(mbx_cmd_status()) & 0xFF;
    if (size == 2) return mbx_cmd_get16() & 0xFFFF;
    return mbx_cmd_get32();
}

void mon_write(int size, u32 a, u32 v) {
    mbx_setparam(0, a);
    mbx_setparam(1, v);
    mbx_cmd(size == 1 ? MC_WRITE8 : size == 2 ? MC_WRITE16 : MC_WRITE32);
    if (mbx_reply() != 0) tgt_fail();
}

// Off-line byte read: only the regions are reachable.
u8 offline_read_byte(u32 a) {
    int r = addr_class(a);
    if (r == REGION_MONITOR) {
        u8 v = mon_ram_get(addr_info.offset);
        mon_ram_release();
        return v;
    }
    if (r != REGION_NONE) {
        u8 v = static_cast<u8>(win_getn_at(addr_info.offset, 1));
        win_mode(0);
        return v;
    }
    tgt_fail();
    return 0;
}

// A stopped element read with a monitor present, after the map check.
u32 stopped_read(int size, u32 a) {
    if (mon_slot_test(a, static_cast<u32>(size))) return 0;
    if (a & static_cast<u32>(size - 1)) {
        tgt_fail();
        return 0;
    }
    if ((a >> 28) == 0xB && size < 4) {
        // The cartridge bus answers 32-bit reads only.
        u32 w = mon_read(4, a & ~3u);
        if (size == 1) return (w >> (24 - 8 * (a & 3))) & 0xFF;
        return (a & 2) ? (w & 0xFFFF) : (w >> 16);
    }
    return mon_read(size, a);
}

u8 cached_byte(u32 a) {
    if (own.read_cache_tag == 0xFFFFFFFF || a - own.read_cache_tag >= READ_CACHE_SIZE) {
        tgt_read_block(own.read_cache, a, READ_CACHE_SIZE);
        own.read_cache_tag = a;
    }
    return own.read_cache[a - own.read_cache_tag];
}

// An element read of size bytes (PC order).
u32 read_element(int size, u32 a) {
    if (!monitor_present()) {
        u8 b[4];
        for (int i = 0; i < size; ++i) b[i] = offline_read_byte(a + static_cast<u32>(i));
        return value_of_bytes(b, size);
    }
    if (!map_check(a)) return size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFF;
    mon_area_check(a, static_cast<u32>(size));
    if (tgt.run_state == TGT_RUNNING) {
        u8 b[4];
        for (int i = 0; i < size; ++i) b[i] = cached_byte(a + static_cast<u32>(i));
        return value_of_bytes(b, size);
    }
    return stopped_read(size, a);
}

// Monitor RAM writes for the monitor area (offset from the area's start).
void mon_ram_write(u32 off, const u8* b, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (mon_ram_put(off + i, b[i]) != 0) tgt_fail();
    mon_ram_release();
}

// A byte write with the target stopped (or off-line).
void write_byte_stopped(u32 a, u8 v) {
    int r = addr_class(a);
    if (r == REGION_MONITOR) {
        mon_ram_write(addr_info.offset, &v, 1);
        mon_cacherange(a, 1);
    } else if (r != REGION_NONE) {
        win_put8_at(addr_info.offset, v);
        win_mode(0);
        mon_cacherange(a, 1);
    } else if (monitor_present() && map_check(a)) {
        mon_write(1, a, v);
    }
}

void write_element(int size, u32 a, u32 v) {
    u8 b[4];
    target_bytes(v, size, b);
    if (tgt.run_state == TGT_RUNNING || !monitor_present()) {
        // As bytes, the most significant (in target order) first; each
        // byte stops and resumes a running target.
        for (int i = 0; i < size; ++i) tgt_write_byte(a + static_cast<u32>(i), b[i]);
        return;
    }
    read_cache_invalidate();
    int r = addr_class(a);
    if (r == REGION_MONITOR) {
        mon_ram_write(addr_info.offset, b, static_cast<u32>(size));
        mon_cacherange(a, static_cast<u32>(size));
    } else if (r != REGION_NONE) {
        if ((addr_info.offset & 0xFFF) == 0xFFF) {
            for (int i = 0; i < size; ++i) write_byte_stopped(a + static_cast<u32>(i), b[i]);
            return;
        }
        if (size == 2)
            win_put16_at(addr_info.offset, static_cast<u16>(get_be(b, 2)));
        else
            win_put32_at(addr_info.offset, static_cast<u32>(get_be(b, 4)));
        win_mode(0);
        mon_cacherange(a, static_cast<u32>(size));
    } else if (map_check(a)) {
        mon_write(size, a, v);
    }
}

// Monitor block write of a piece outside the regions.
void mon_block_write(const u8* buf, u32 a, u32 n) {
    if (!monitor_present()) return;
    u32 n2 = map_clip(a, n, 0);
    if (n2 == 0) return;
    u32 i = 0;
    for (; i < n2 && ((a + i) & 3); ++i) write_byte_stopped(a + i, buf[i]);
    u32 words = (n2 - i) / 4;
    if (words) {
        mbx_setparam(0, a + i);
        mbx_setparam(1, a + i + words * 4);
        mbx_cmd(MC_BLOCK_WRITE);
        for (u32 w = 0; w < words; ++w, i += 4) {
            mbx_put32le(static_cast<u32>(get_le(buf + i, 4)));
        }
        if (mbx_reply() != 0) tgt_fail();
    }
    for (; i < n2; ++i) write_byte_stopped(a + i, buf[i]);
}

// map_clip for a range given by its top address, running downwards.
u32 map_clip_down(u32 top, u32 n) {
    if (n == 0 || !map_check(top)) return 0;
    if (tcfg.mem_range_count == 0) return n;
    for (int i = 0; i < tcfg.mem_range_count; ++i) {
        const mem_range_entry& e = tcfg.mem_range[i];
        if (top >= e.start && top <= e.end) return std::min(n, top - e.start + 1);
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------ classification

int addr_class(u32 a) {
    u32 m = a & tcfg.phys_mask;
    addr_info = addr_class_rec{};
    if (m >= tcfg.monitor_area && m - tcfg.monitor_area < tcfg.monitor_size) {
        addr_info.region = REGION_MONITOR;
        addr_info.offset = m - tcfg.monitor_area;
        addr_info.remaining = tcfg.monitor_size - addr_info.offset;
        if (monitor_present() && !settings.sys_debug_mode) cmd_error(MSG_MONITOR_AREA);
    } else if (m >= tcfg.rom_start && m <= tcfg.rom_end) {
        addr_info.region = REGION_ROM;
        addr_info.offset = m - tcfg.rom_start;
        addr_info.remaining = tcfg.rom_end - m + 1;
    } else if (tcfg.area2_start != 0xFFFFFFFF && m >= tcfg.area2_start && m <= tcfg.area2_end) {
        addr_info.region = REGION_AREA2;
        addr_info.offset = m - tcfg.area2_start;
        addr_info.remaining = tcfg.area2_end - m + 1;
    } else {
        // Only an area that holds bytes counts: with the emulation size 0
        // the ROM area is empty and its start no end of the stretch.
        u32 d = 0xFFFFFFFF;
        if (tcfg.rom_end >= tcfg.rom_start) d = std::min(d, tcfg.rom_start - m);
        d = std::min(d, tcfg.area2_start - m);
        addr_info.distance = d;
    }
    return addr_info.region;
}

int mon_area_overlap(u32 a, u32 n) {
    if (n == 0 || tcfg.monitor_size == 0) return 0;
    u32 m = a & tcfg.phys_mask;
    // [m, m+n) and [M, M+size) overlap.
    u32 last = m + n - 1;
    u32 area_last = tcfg.monitor_area + tcfg.monitor_size - 1;
    if (last < m) return 1;   // wraps: covers the top of the address space
    return (m <= area_last && last >= tcfg.monitor_area) ? 1 : 0;
}

void mon_area_check(u32 a, u32 n) {
    if (!settings.sys_debug_mode && mon_area_overlap(a, n)) cmd_error(MSG_MONITOR_AREA);
}

int mon_slot_test(u32 a, u32 n) {
    if (n == 0) return 0;
    u32 m = a & tcfg.phys_mask;
    u32 slot = tcfg.monitor_area + MON_SLOT_OFFSET;
    u32 last = m + n - 1;
    return (m <= slot + MON_SLOT_SIZE - 1 && last >= slot) ? 1 : 0;
}

int range_class(u32 a, u32 n) {
    int last = n > 0 ? addr_class(a + n - 1) : REGION_NONE;
    int first = addr_class(a);
    return last == REGION_MONITOR ? last : first;
}

int map_check(u32 a) {
    if (tcfg.mem_range_count == 0) return 1;
    for (int i = 0; i < tcfg.mem_range_count; ++i)
        if (a >= tcfg.mem_range[i].start && a <= tcfg.mem_range[i].end) return 1 + 2 * i;
    tgt.access_error = ACC_OUTSIDE_MAP;
    return 0;
}

u32 map_clip(u32 a, u32 n, int keep) {
    if (n == 0) return 0;
    int idx = map_check(a);
    if (idx == 0) return 0;
    if (map_check(a + n - 1)) return n;
    if (!keep) tgt.access_error = ACC_OK;
    if (tcfg.mem_range_count == 0) return n;
    return tcfg.mem_range[(idx - 1) / 2].end - a + 1;
}

namespace {

// Whether every address of [first, last] lies in the (non-empty) map.
bool span_held(u32 first, u32 last) {
    u32 a = first;
    for (;;) {
        // The furthest end of the entries that hold a; entries may touch
        // or overlap.
        bool held = false;
        u32 top = 0;
        for (int i = 0; i < tcfg.mem_range_count; ++i)
            if (a >= tcfg.mem_range[i].start && a <= tcfg.mem_range[i].end && (!held || tcfg.mem_range[i].end > top)) {
                held = true;
                top = tcfg.mem_range[i].end;
            }
        if (!held) return false;
        if (top >= last) return true;
        a = top + 1;
    }
}

}  // namespace

int map_holds(u32 a, u64 n) {
    if (n == 0 || tcfg.mem_range_count == 0) return 1;
    constexpr u64 SPACE = u64{1} << 32;
    u64 last = a + std::min(n, SPACE) - 1;
    if (last < SPACE) return span_held(a, static_cast<u32>(last)) ? 1 : 0;
    return span_held(a, 0xFFFFFFFF) && span_held(0, static_cast<u32>(last - SPACE)) ? 1 : 0;
}

void tgt_fail() { tgt.access_error = ACC_FAILED; }

// ------------------------------------------------------------ elements

u8 tgt_read_byte(u32 a) { return static_cast<u8>(read_element(1, a)); }
u16 tgt_read_half(u32 a) { return static_cast<u16>(read_element(2, a)); }
u32 tgt_read_word(u32 a) { return read_element(4, a); }

int tgt_try_read(u32 a, int size, u32* value) {
    access_probe probe;
    *value = read_element(size, a);
    return probe.error();
}

void target_set_reader(target_reader r) { reader = r; }

int target_read_byte(u32 addr, u8* out) {
    if (reader) {
        int r = reader(addr, out);
        tgt.access_error = r ? ACC_FAILED : ACC_OK;
        return r;
    }
    tgt.access_error = ACC_OK;
    *out = tgt_read_byte(addr);
    return tgt.access_error;
}

void tgt_write_byte(u32 a, u8 v) {
    read_cache_invalidate();
    if (tgt.run_state == TGT_RUNNING && monitor_present()) {
        stopped_for_access stopped;
        write_byte_stopped(a, v);
        return;
    }
    write_byte_stopped(a, v);
}

void tgt_write_half(u32 a, u16 v) { write_element(2, a, v); }
void tgt_write_word(u32 a, u32 v) { write_element(4, a, v); }

void write_byte_verify(u32 a, u8 v) {
    tgt_write_byte(a, v);
    if (tgt_read_byte(a) != v) prs.cmd_err = 1;
}

void write_half_verify(u32 a, u16 v) {
    tgt_write_half(a, v);
    if (tgt_read_half(a) != v) prs.cmd_err = 1;
}

void write_word_verify(u32 a, u32 v) {
    tgt_write_word(a, v);
    if (tgt_read_word(a) != v) prs.cmd_err = 1;
}

u32 tgt_swap32(u32 v) { return tcfg.byte_swap ? __builtin_bswap32(v) : v; }
u16 tgt_swap16(u16 v) { return tcfg.byte_swap ? static_cast<u16>(v >> 8 | v << 8) : v; }

void read_cache_invalidate() { own.read_cache_tag = 0xFFFFFFFF; }

// ------------------------------------------------------------ blocks

void tgt_read_block(u8* buf, u32 a, u32 n) {
    if (n == 0) return;
    stopped_for_access stopped;
    if (!monitor_present()) {
        // Window regions through the window; the monitor area and the
        // rest byte by byte (monitor RAM, or a failed read).
        u32 i = 0;
        while (i < n) {
            int r = addr_class(a + i);
            if (r == REGION_ROM || r == REGION_AREA2) {
                u32 k = std::min(n - i, addr_info.remaining);
                win_read(addr_info.offset, buf + i, k);
                win_mode(0);
                i += k;
            } else {
                buf[i] = offline_read_byte(a + i);
                ++i;
            }
        }
        return;
    }
    u32 n2 = map_clip(a, n, 0);
    if (n2 != 0 && mon_slot_test(a, n2)) {
        for (u32 i = 0; i < n2; ++i) buf[i] = static_cast<u8>(stopped_read(1, a + i));
    } else if (n2 != 0) {
        u32 i = 0;
        for (; i < n2 && ((a + i) & 3); ++i) buf[i] = static_cast<u8>(stopped_read(1, a + i));
        u32 words = (n2 - i) / 4;
        if (words) {
            mbx_setparam(0, a + i);
            mbx_setparam(1, a + i + words * 4);
            mbx_cmd(MC_BLOCK_READ);
            for (u32 w = 0; w < words; ++w, i += 4) {
                put_le(buf + i, mbx_get32le(), 4);
            }
            if (mbx_reply() != 0) tgt_fail();
        }
        for (; i < n2; ++i) buf[i] = static_cast<u8>(stopped_read(1, a + i));
        mbx_drain();
    }
    std::memset(buf + n2, 0xFF, n - n2);
}

void tgt_write_block(const u8* buf, u32 a, u32 n) {
    if (n == 0) return;
    mon_area_check(a, n);   // before the stop: a refused block needs none
    // A block that leaves the memory map is not written at all, window
    // regions included: its data would not read back.
    if (monitor_present() && !map_holds(a, n)) {
        tgt.access_error = ACC_OUTSIDE_MAP;
        return;
    }
    stopped_for_access stopped;
    read_cache_invalidate();
    u32 i = 0;
    while (i < n) {
        int r = addr_class(a + i);
        u32 k;
        if (r == REGION_MONITOR) {
            k = std::min(n - i, addr_info.remaining);
            mon_ram_write(addr_info.offset, buf + i, k);
        } else if (r != REGION_NONE) {
            k = std::min(n - i, addr_info.remaining);
            win_write(addr_info.offset, buf + i, k);
            win_mode(0);
        } else {
            k = std::min(n - i, addr_info.distance);
            mon_block_write(buf + i, a + i, k);
        }
        i += k;
    }
    mon_cacherange(a, n);
}

void mem_move(u32 dst, u32 src, u32 count, int down) {
    if (count == 0) return;
    u32 dlast = down ? dst - count + 1 : dst + count - 1;
    int c1 = addr_class(dst);
    int c2 = addr_class(dlast);
    int kind = (c1 ? 1 : 0) | (c2 ? 2 : 0);
    if ((c1 & 0xC1) != (c2 & 0xC1)) kind = 2;
    // The monitor area is monitor RAM, not window memory: byte by byte.
    if (kind == 3 && (c1 == REGION_MONITOR || c2 == REGION_MONITOR)) kind = 2;
    if (!monitor_present()) kind = 2;
    read_cache_invalidate();

    if (kind == 0) {
        u32 n = down ? map_clip_down(dst, count) : map_clip(dst, count, 1);
        n = down ? map_clip_down(src, n) : map_clip(src, n, 1);
        if (n == 0) return;
        mbx_setparam(0, src);
        mbx_setparam(1, dst);
        mbx_setparam(2, down ? src - n : src + n);
        mbx_cmd(down ? MC_MOVE_DOWN : MC_MOVE_UP);
        if (mbx_reply() != 0) tgt_fail();
        return;
    }
    loop_pacer pace;
    if (kind == 3) {
        u8 piece[256];
        u32 done = 0;
        while (done < count) {
            if (done && pace.stop(256)) return;
            u32 k = std::min<u32>(256, count - done);
            u32 s = down ? src - done - k + 1 : src + done;
            u32 d = down ? dst - done - k + 1 : dst + done;
            tgt_read_block(piece, s, k);
            if (tgt.access_error) return;
            addr_class(d);
            win_write(addr_info.offset, piece, k);
            win_mode(0);
            done += k;
        }
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        if (i && pace.stop(1)) return;
        u32 s = down ? src - i : src + i;
        u32 d = down ? dst - i : dst + i;
        u8 b = tgt_read_byte(s);
        if (tgt.access_error) return;
        tgt_write_byte(d, b);
        if (tgt.access_error) return;
    }
}

void mem_fill(u32 start, u32 count, u16 pattern, int size) {
    // Two bytes more than the piece size, so that a piece can begin on
    // either phase of a 16-bit pattern.
    u8 buf[READ_CACHE_SIZE + 2];
    u8 p[2];
    if (size == 0) {
        p[0] = p[1] = static_cast<u8>(pattern);
    } else {
        target_bytes(pattern, 2, p);
    }
    for (int i = 0; i < READ_CACHE_SIZE + 2; ++i) buf[i] = p[i & 1];
    read_cache_invalidate();

    loop_pacer pace;
    u32 done = 0;
    while (done < count) {
        u32 a = start + done;
        int r = addr_class(a);
        const u8* src = buf + (done & 1);
        u32 k;
        if (r != REGION_NONE) {
            k = std::min({count - done, addr_info.remaining, static_cast<u32>(READ_CACHE_SIZE)});
            if (r == REGION_MONITOR)
                mon_ram_write(addr_info.offset, src, k);
            else {
                win_write(addr_info.offset, src, k);
                win_mode(0);
            }
        } else {
            k = std::min(count - done, addr_info.distance);
            if (monitor_present()) {
                u32 n = map_clip(a, k, 1);
                if (n != 0) {
                    u32 elements = size ? (n + 1) / 2 : n;
                    mbx_setparam(0, a);
                    mbx_setparam(1, a + elements * (size ? 2 : 1));
                    mbx_setparam(2, size ? pattern : (pattern & 0xFF));
                    mbx_cmd(size ? MC_FILL16 : MC_FILL8);
                    if (mbx_reply() != 0) tgt_fail();
                }
            }
        }
        done += k;
        if (done < count && pace.stop(k)) return;
    }
}

// ------------------------------------------------------------ long loops

int long_loop_stop() {
    // The break combination first: it is a shift state, which the next
    // key read would overwrite; a key it reads meanwhile is held for
    // chk_abort.
    if (break_key()) return 1;
    return chk_abort();
}

int loop_pacer::stop(u32 bytes) {
    since += bytes;
    if (since < LOOP_BLOCK) return 0;
    since = 0;
    return long_loop_stop();
}

// ------------------------------------------------------------ direct accesses

u8 mon_rd_byte(u32 a) { return monitor_present() ? static_cast<u8>(mon_read(1, a)) : 0; }
u16 mon_rd_half(u32 a) { return monitor_present() ? static_cast<u16>(mon_read(2, a)) : 0; }
u32 mon_rd_word(u32 a) { return monitor_present() ? mon_read(4, a) : 0; }

void mon_wr_byte(u32 a, u8 v) {
    if (monitor_present()) mon_write(1, a, v);
}
void mon_wr_half(u32 a, u16 v) {
    if (monitor_present()) mon_write(2, a, v);
}
void mon_wr_word(u32 a, u32 v) {
    if (monitor_present()) mon_write(4, a, v);
}


// ------------------------------------------------------------ %QMX

void cmd_qmx() {
    skip_blanks();
    if (match_keyword("ON") == 0)
        settings.sys_debug_mode = 1;
    else if (match_keyword("OFF") == 0)
        settings.sys_debug_mode = 0;
    put_format("\nSystem Debug Mode = O");
    put_format(settings.sys_debug_mode ? "N" : "FF");
}

void memaccess_defaults() {
    addr_info = {};
    own = {};
}
