// Line tables, local records and scopes of the symbol store.
//
// Notes on behaviour chosen here:
// - Points are u16, so a file header or seek slot needs a point below
//   65,536: the line blocks stop at 128 in both builds, and srcfname and
//   setfpoint report full rather than wrap a link.
// - A file of more than 65,535 entries is full; a line number above 65,535
//   is skipped (never stored wrapped).
// - A local record's size is u16: a larger module or function is stored
//   as 0xFFFF (never wrapped), and such a module is taken to end where the
//   next module starts (or at dsegadr), a scope where its module ends.
// - A file whose span does not fit in 16 bits (0xFFFF) is searched up to
//   its last entry's address, not only in its first 65,535 bytes.
// - src_find_file keeps a found flag of its own, so that the first file
//   (at point 0) can serve as the fallback too.
// - Every walk along links that a prepared symbol file may bring (next
//   files, modules, scopes) follows only links that lead forward, so it
//   ends within the table's size; a parameter count from a
//   function descriptor is bounded by the records that follow.
// - A scope's own records end at its end link and at the next scope, end
//   or module record, so that the names of an inner block are not seen
//   from its enclosing scope. A scope search steps into a scope that holds
//   the address and over one that does not by its link.
// - setlocal links the module's last scope to a new scope only while that
//   scope's link is 0: a reader that closed the function has set it to the
//   record after the function's records, where the next function's static
//   record (or the end record and file statics) lies; relinking it past
//   them hid every static after the first function from the module walks.
//   Prepared files written with those links still load as they are; the
//   walks over a module's statics take such records back in
//   (scope_step_over).
#include "control/symbols/lines.h"
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/startup.h"
#include "control/symbols/chains.h"
#include "control/symbols/hooks.h"
#include "control/symbols/store.h"
#include "control/target/backtrace.h"
#include <algorithm>
#include <cstring>

lines_state lines;
locals_state locals;

namespace {
constexpr u32 MAX_POINT = 0xFFFF;
constexpr u32 MAX_FILES = MAX_POINT + 1;   // bound of every walk over the files
constexpr int NAME_BUF = 128;

u32 round_point(u32 ofs) { return (ofs + POINT_SIZE - 1) / POINT_SIZE * POINT_SIZE; }

int line_block_cap() { return std::min(sym_options.limits.line_blocks, MAX_LINE_BLOCKS); }

// A byte of the line data by its position from the start of block 0.
u8* line_byte(u64 pos) {
    u64 b = pos / BLK_SIZE;
    if (b >= static_cast<u64>(lines.lno_blk_max)) return nullptr;
    return blk_map(lines.lno_blk[b]) + pos % BLK_SIZE;
}

bool read_header(u32 point, lno_block* h) {
    const u8* p = line_byte(u64{point} * POINT_SIZE);
    if (!p) return false;
    *h = lno_decode(p);
    return true;
}

void write_header(u32 point, const lno_block& h) {
    if (u8* p = line_byte(u64{point} * POINT_SIZE)) lno_encode(p, h);
}

bool read_entry(u32 point, u32 n, lno_body* e) {
    const u8* p = line_byte(u64{point} * POINT_SIZE + POINT_SIZE + u64{n} * LNO_BODY_SIZE);
    if (!p) return false;
    *e = lno_body_decode(p);
    return true;
}

bool new_line_block() {
    if (lines.lno_blk_max >= line_block_cap()) return false;
    u32 b = alloc_blk();
    if (!b) return false;
    lines.lno_blk[lines.lno_blk_max++] = b;
    lines.lno_ofs = 0;
    return true;
}

// The highest address a file's entries reach for the address search.
u64 file_top(u32 point, const lno_block& h) {
    u64 top = u64{h.lowest} + h.span;
    if (h.span == SPAN_TOO_BIG && h.count) {
        lno_body last;
        if (read_entry(point, h.count - 1u, &last)) top = std::max<u64>(top, last.addr);
    }
    return top;
}

// ---------------------------------------------------------------- locals

int local_block_cap() { return std::min(sym_options.limits.local_blocks, MAX_LOCAL_BLOCKS); }

u8* local_ptr(u32 n) {
    if (n >= locals.local_count) return nullptr;
    return blk_elem(locals.local_blk, locals.local_blk_max, n, LOCAL_ONE_BLK_CT, LSYM_SIZE);
}

void local_put(u32 n, const l_symbol& s) {
    if (u8* p = local_ptr(n)) lsym_encode(p, s);
}

u64 range_end(u32 r, const l_symbol& s, int depth = 0);

// The end of the module that holds record r (its nearest module record before it).
u64 module_end_of(u32 r, int depth) {
    for (u32 k = r + 1; k-- > 0;) {
        l_symbol m = local_record(k);
        if (m.kind == LK_MODULE) return range_end(k, m, depth + 1);
    }
    return 0;
}

// The exclusive end of a module's or scope's range.
u64 range_end(u32 r, const l_symbol& s, int depth) {
    u64 end = u64{s.value} + s.size;
    if (s.size < MAX_LOCAL_SIZE || depth > 1) return end;
    if (s.kind == LK_MODULE) {
        u64 next = u64{store.dsegadr} + 1;
        if (s.link && s.link - 1u > r) {
            l_symbol m = local_record(s.link - 1u);
            if (m.kind == LK_MODULE && m.value > s.value) next = m.value;
        }
        return std::max(end, next);
    }
    return std::max(end, module_end_of(r, depth));
}

bool holds(u32 r, const l_symbol& s, u32 addr) { return s.value <= addr && addr < range_end(r, s); }

bool name_is(u32 handle, const char* name) {
    char buf[NAME_BUF];
    mix_get_string(handle, buf, sizeof buf);
    return std::strcmp(buf, name) == 0;
}

// The end (exclusive) of a scope's own records.
u32 scope_records_end(u32 scope_rec) {
    l_symbol s = local_record(scope_rec);
    return s.link > scope_rec ? std::min<u32>(s.link, locals.local_count) : locals.local_count;
}

bool own_record(u16 kind) { return kind != LK_MODULE && kind != LK_SCOPE && kind != LK_END; }

// The parameter count of a function scope: from its type, or when the
// scope carries none, the function's as the frame search found it.
int scope_param_count(u32 scope_rec) {
    u8 desc[FUNC_DESC_SIZE];
    const u32 fn = local_record(scope_rec).type;
    if (chain_desc(fn, desc, sizeof desc) >= static_cast<int>(FUNC_DESC_SIZE) && desc[0] == DT_FUNCTION)
        return desc[FUNC_PARAM_COUNT];
    return unwind_param_count();
}

// A parameter's place at its function's first instruction.
void param_location(u32 scope_rec, u32 match, l_symbol* out) {
    const int count = scope_param_count(scope_rec);
    const u32 first = scope_rec + 1;
    if (match < first || match - first >= static_cast<u32>(count)) return;
    u32 pos = 0;
    for (u32 i = 0; first + i <= match && first + i < locals.local_count; ++i) {
        l_symbol p = local_record(first + i);
        if (!own_record(p.kind)) return;
        const u32 size = chain_size(p.type);
        if (first + i == match) {
            if (size > 4) {
                out->kind = LK_FRAME;
                out->value = pos;
            } else if (i < 4) {
                out->kind = LK_REGISTER;
                out->value = 4 + i;
            } else {
                out->kind = LK_FRAME;
                out->value = pos + 4 - size;
            }
            return;
        }
        pos += size > 4 ? size : 4;
    }
}

}  // namespace

u32 scope_step_over(u32 r) {
    const l_symbol s = local_record(r);
    const u32 next = s.link;
    if (next <= r || next >= locals.local_count || local_record(next).kind != LK_SCOPE) return next;
    // A file written before a closed scope kept its link may link it
    // straight on to the next scope: the records just before that scope
    // are then the next function's static record and, after an end
    // record, file-level statics, and the walk takes them back in.
    u32 k = next;
    while (k - 1 > r && local_record(k - 1).kind == LK_STATIC) --k;
    if (k == next) return next;
    if (local_record(k - 1).kind == LK_END && k - 1 > r) return k - 1;
    return local_record(next - 1).value == local_record(next).value ? next - 1 : next;
}

namespace {
// The statics of the module holding addr, in order; f returns true to stop.
template <class F>
void each_module_static(u32 addr, F f) {
    int m = scope_find(0, LK_MODULE, addr);
    if (!m) return;
    u32 r = static_cast<u32>(m);
    for (u32 steps = 0; r < locals.local_count && steps <= locals.local_count; ++steps) {
        l_symbol s = local_record(r);
        if (s.kind == LK_STATIC) {
            if (f(r, s)) return;
            ++r;
        } else if (s.kind == LK_SCOPE) {
            const u32 next = scope_step_over(r);
            if (next <= r) return;
            r = next;
        } else if (s.kind == LK_MODULE) {
            return;
        } else {
            ++r;
        }
    }
}
}  // namespace

// ---------------------------------------------------------------- records

lno_block lno_decode(const u8* p) {
    lno_block h;
    h.count = get_le16(p + lno_off::COUNT);
    h.lowest = get_le32(p + lno_off::LOWEST);
    h.span = get_le16(p + lno_off::SPAN);
    h.next = get_le16(p + lno_off::NEXT);
    h.name = get_le32(p + lno_off::NAME);
    h.top_line = get_le16(p + lno_off::TOP_LINE);
    h.cur_col = get_le16(p + lno_off::CUR_COL);
    h.cur_row = get_le16(p + lno_off::CUR_ROW);
    h.seek_count = get_le16(p + lno_off::SEEK_COUNT);
    h.seek_point = get_le16(p + lno_off::SEEK_POINT);
    h.text_col = get_le16(p + lno_off::TEXT_COL);
    h.hscroll = get_le16(p + lno_off::HSCROLL);
    return h;
}

void lno_encode(u8* p, const lno_block& h) {
    put_le16(p + lno_off::COUNT, h.count);
    put_le32(p + lno_off::LOWEST, h.lowest);
    put_le16(p + lno_off::ZERO1, 0);
    put_le16(p + lno_off::SPAN, h.span);
    put_le16(p + lno_off::NEXT, h.next);
    put_le32(p + lno_off::NAME, h.name);
    put_le16(p + lno_off::TOP_LINE, h.top_line);
    put_le16(p + lno_off::CUR_COL, h.cur_col);
    put_le16(p + lno_off::CUR_ROW, h.cur_row);
    put_le16(p + lno_off::SEEK_COUNT, h.seek_count);
    put_le16(p + lno_off::SEEK_POINT, h.seek_point);
    put_le16(p + lno_off::TEXT_COL, h.text_col);
    put_le16(p + lno_off::HSCROLL, h.hscroll);
    put_le16(p + lno_off::ZERO2, 0);
}

lno_body lno_body_decode(const u8* p) { return lno_body{get_le16(p), get_le32(p + 2)}; }

void lno_body_encode(u8* p, const lno_body& e) {
    put_le16(p, e.line);
    put_le32(p + 2, e.addr);
    put_le16(p + 6, 0);
}

l_symbol lsym_decode(const u8* p) {
    l_symbol s;
    s.kind = get_le16(p + lsym_off::KIND);
    s.value = get_le32(p + lsym_off::VALUE);
    s.type = get_le32(p + lsym_off::TYPE);
    s.size = get_le16(p + lsym_off::SIZE);
    s.link = get_le16(p + lsym_off::LINK);
    s.name = get_le32(p + lsym_off::NAME);
    return s;
}

void lsym_encode(u8* p, const l_symbol& s) {
    put_le16(p + lsym_off::KIND, s.kind);
    put_le32(p + lsym_off::VALUE, s.value);
    put_le32(p + lsym_off::TYPE, s.type);
    put_le16(p + lsym_off::SIZE, static_cast<u16>(std::min(s.size, MAX_LOCAL_SIZE)));
    put_le16(p + lsym_off::LINK, s.link);
    put_le32(p + lsym_off::NAME, s.name);
    put_le16(p + lsym_off::ZERO, 0);
}

// ---------------------------------------------------------------- building

int srcfname(const char* path) {
    if (!path) return 1;
    u32 ofs = round_point(lines.lno_ofs);
    const bool need = lines.lno_blk_max == 0 || ofs >= BLK_SIZE;
    if (need && lines.lno_blk_max >= line_block_cap()) return 1;
    const u32 point = need ? static_cast<u32>(lines.lno_blk_max) * POINTS_PER_BLK
                           : static_cast<u32>(lines.lno_blk_max - 1) * POINTS_PER_BLK + ofs / POINT_SIZE;
    if (point > MAX_POINT) return 1;
    const u32 name = mix_put_string(cut_dir_fname(path));
    if (!name) return 1;
    if (need) {
        if (!new_line_block()) return 1;
        ofs = 0;
    }
    lines.lno_ofs = ofs;
    if (lines.lno_point_chain != NO_POINT) {
        lno_block prev;
        if (read_header(lines.lno_point_chain, &prev)) {
            prev.next = static_cast<u16>(point);
            write_header(lines.lno_point_chain, prev);
        }
    }
    if (lines.file_count == 0) {
        lines.wfile = name;
        lines.wf_no = static_cast<u16>(point);
    }
    lno_block h;
    h.name = name;
    write_header(point, h);
    lines.lno_ofs += POINT_SIZE;
    lines.lno_point_no = lines.build_point = lines.lno_point_chain = static_cast<u16>(point);
    lines.building = 1;
    lines.ofsbak = 0xFFFFFFFF;
    lines.lnobak = 0xFFFFFFFF;
    lines.lno2_ct = 0;
    ++lines.file_count;
    return 0;
}

int setnum(u32 line, u32 addr) {
    if (!lines.building || line > MAX_LINE_NUMBER) return 0;
    if (line == lines.lnobak) return 0;
    if (lines.lno2_ct > 0 && addr == lines.ofsbak) {
        if (u8* p = line_byte(u64{lines.build_point} * POINT_SIZE + POINT_SIZE + u64{lines.lno2_ct - 1} * LNO_BODY_SIZE))
            put_le16(p, static_cast<u16>(line));
        lines.lnobak = line;
        return 0;
    }
    if (lines.lno2_ct >= MAX_LINE_ENTRIES) return 1;
    if (lines.lno_ofs >= BLK_SIZE && !new_line_block()) return 1;
    u8* p = blk_map(lines.lno_blk[lines.lno_blk_max - 1]) + lines.lno_ofs;
    lno_body_encode(p, lno_body{static_cast<u16>(line), addr});
    lines.lno_ofs += LNO_BODY_SIZE;
    if (lines.lno2_ct == 0) {
        lno_block h;
        if (read_header(lines.build_point, &h)) {
            h.lowest = addr;
            write_header(lines.build_point, h);
        }
        lines.ofsbak = addr;
    } else if (addr > lines.ofsbak) {
        lines.ofsbak = addr;
    }
    ++lines.lno2_ct;
    lines.lnobak = line;
    return 0;
}

int setfpoint(u32 seek_slots) {
    if (!lines.building) return 0;
    if (seek_slots >= SEEK_OPEN) return 1;
    u32 ofs = round_point(lines.lno_ofs);
    u32 blk = static_cast<u32>(lines.lno_blk_max - 1);
    if (ofs >= BLK_SIZE) {
        ++blk;
        ofs = 0;
    }
    const u64 start = u64{blk} * BLK_SIZE + ofs;
    const u64 end = start + u64{seek_slots} * SEEK_SLOT_SIZE;
    const u64 first_point = start / POINT_SIZE;
    if (seek_slots) {
        const u64 blocks = (end + BLK_SIZE - 1) / BLK_SIZE;
        if (blocks > static_cast<u64>(line_block_cap()) || first_point > MAX_POINT) return 1;
        const int before = lines.lno_blk_max;
        while (static_cast<u64>(lines.lno_blk_max) < blocks) {
            u32 b = alloc_blk();
            if (!b) {
                while (lines.lno_blk_max > before) blk_free(lines.lno_blk[--lines.lno_blk_max]);
                return 1;
            }
            lines.lno_blk[lines.lno_blk_max++] = b;
        }
        for (u64 pos = start; pos < end; pos += SEEK_SLOT_SIZE) put_le32(line_byte(pos), 0);
        lines.lno_ofs = static_cast<u32>(end - u64(lines.lno_blk_max - 1) * BLK_SIZE);
    } else {
        lines.lno_ofs = blk == static_cast<u32>(lines.lno_blk_max - 1) ? ofs : BLK_SIZE;
    }
    lno_block h;
    if (read_header(lines.build_point, &h)) {
        h.count = static_cast<u16>(lines.lno2_ct);
        const u32 span = lines.lno2_ct ? lines.ofsbak - h.lowest : 0;
        h.span = static_cast<u16>(std::min<u32>(span, SPAN_TOO_BIG));
        h.seek_count = static_cast<u16>(seek_slots);
        h.seek_point = static_cast<u16>(first_point > MAX_POINT ? 0 : first_point);
        write_header(lines.build_point, h);
        lines.seek_point_no = h.seek_point;
    }
    lines.lno_point_no = lines.build_point;
    lines.building = 0;
    return 0;
}

u8* lno1_getp(u32 point) { return point <= MAX_POINT ? line_byte(u64{point} * POINT_SIZE) : nullptr; }

u8* lno2_getp(u32 n) {
    return line_byte(u64{lines.lno_point_no} * POINT_SIZE + POINT_SIZE + u64{n} * LNO_BODY_SIZE);
}

u8* lno3_getp(u32 n) { return line_byte(u64{lines.seek_point_no} * POINT_SIZE + u64{n} * SEEK_SLOT_SIZE); }

// ---------------------------------------------------------------- lookups

int src_find_file(char* name, int cap) {
    if (!name || lines.lno_blk_max == 0) return -1;
    int found = -1, fallback = -1;
    bool complete = false;
    char stored[NAME_BUF], completed[NAME_BUF] = {};
    u32 p = 0;
    for (u32 steps = 0; steps < MAX_FILES; ++steps) {
        lno_block h;
        if (!read_header(p, &h)) break;
        mix_get_string(h.name, stored, sizeof stored);
        int i = 0;
        while (name[i] && name[i] == stored[i]) ++i;
        if (name[i] == 0 && stored[i] == 0) {
            found = static_cast<int>(p);
            break;
        }
        if (name[i] == 0 && stored[i] == '.') {
            found = static_cast<int>(p);
            complete = true;
            std::memcpy(completed, stored, sizeof stored);
            break;
        }
        if (name[i] == '.' && stored[i] == 0 && fallback < 0) fallback = static_cast<int>(p);
        if (h.next <= p) break;        // the last file (0), or a link that does not lead on
        p = h.next;
    }
    if (found < 0) found = fallback;
    if (found < 0) return -1;
    if (complete && cap > 0) copy_bounded(name, completed, static_cast<size_t>(cap));
    lno_block h;
    read_header(static_cast<u32>(found), &h);
    lines.lno_point_no = static_cast<u16>(found);
    lines.seek_point_no = h.seek_point;
    return found;
}

int src_line_addr(const char* name, u32 line, u32* addr) {
    char q[NAME_BUF];
    copy_bounded(q, name, sizeof q);
    int p = src_find_file(q, sizeof q);
    if (p < 0) return -1;
    lno_block h;
    if (!read_header(static_cast<u32>(p), &h) || h.count == 0) return -1;
    u32 best = 0, best_addr = 0;
    for (u32 i = 0; i < h.count; ++i) {
        lno_body e;
        if (!read_entry(static_cast<u32>(p), i, &e)) break;
        if (e.line == line) {
            if (addr) *addr = e.addr;
            return static_cast<int>(line);
        }
        if (e.line > line && (best == 0 || e.line < best)) {
            best = e.line;
            best_addr = e.addr;
        }
    }
    if (!best) return 0;
    if (addr) *addr = best_addr;
    return static_cast<int>(best);
}

namespace {
// The line that starts at the address (mode 0: at source level the first
// file whose range holds the address decides; mode 1: at assembler level
// every file is tried), or with mode 2 the first file whose range holds
// the address, whether a line starts there or not.
const char* addr_line_lookup(u32 addr, int* line, int mode) {
    if (line) *line = -1;
    if (lines.lno_blk_max == 0) return nullptr;
    u32 p = 0;
    for (u32 steps = 0; steps < MAX_FILES; ++steps) {
        lno_block h;
        if (!read_header(p, &h)) break;
        if (h.count && addr >= h.lowest && addr <= file_top(p, h)) {
            u32 low = 0, n = h.count, high = n;
            while (n > 1) {
                u32 mid = low + n / 2;
                lno_body e;
                if (read_entry(p, mid, &e) && e.addr <= addr)
                    low = mid;
                else
                    high -= n / 2;
                n = high - low;
            }
            lno_body e;
            if (read_entry(p, low, &e)) {
                lines.last_line = e.line;
                mix_get_string(h.name, lines.file_name, sizeof lines.file_name);
                if (e.addr == addr) {
                    if (line) *line = e.line;
                    return lines.file_name;
                }
                if (mode == 0) return nullptr;
                if (mode == 2) return lines.file_name;
            }
        }
        if (h.next <= p) break;
        p = h.next;
    }
    return nullptr;
}
}  // namespace

const char* src_addr_line(u32 addr, int* line) { return addr_line_lookup(addr, line, settings.msc == MSC_ASSEMBLER); }

const char* src_addr_file(u32 addr) { return addr_line_lookup(addr, nullptr, 2); }

// ---------------------------------------------------------------- locals

int setlocal(const l_symbol& rec) {
    if (locals.local_count >= MAX_LOCALS) return 1;
    if (locals.local_blk_max == 0 || BLK_SIZE - locals.local_ofs < LSYM_SIZE) {
        if (locals.local_blk_max >= local_block_cap()) return 1;
        u32 b = alloc_blk();
        if (!b) return 1;
        locals.local_blk[locals.local_blk_max++] = b;
        locals.local_ofs = 0;
    }
    const u32 n = locals.local_count;
    lsym_encode(blk_map(locals.local_blk[locals.local_blk_max - 1]) + locals.local_ofs, rec);
    locals.local_ofs += LSYM_SIZE;
    ++locals.local_count;
    if (rec.kind == LK_MODULE) {
        if (locals.chain_module) {
            l_symbol m = local_record(locals.chain_module - 1u);
            m.link = static_cast<u16>(n + 1);
            local_put(locals.chain_module - 1u, m);
        }
        locals.chain_module = static_cast<u16>(n + 1);
        locals.chain_scope = 0;
    } else if (rec.kind == LK_SCOPE) {
        if (locals.chain_scope) {
            // A scope its reader has closed already ends where its
            // function's records end; that link stands.
            l_symbol s = local_record(locals.chain_scope - 1u);
            if (s.link == 0) {
                s.link = static_cast<u16>(n);
                local_put(locals.chain_scope - 1u, s);
            }
        }
        locals.chain_scope = static_cast<u16>(n + 1);
    }
    return 0;
}

u8* local_getp(u32 n) { return local_ptr(n); }

l_symbol local_record(u32 n) {
    const u8* p = local_ptr(n);
    return p ? lsym_decode(p) : l_symbol{};
}

int scope_find(u32 first, int kind, u32 addr) {
    if (kind == LK_SCOPE) {
        locals.outer_scope = 0;
        locals.scope_addr = addr;
    }
    if (locals.loc_tables_full || locals.local_count == 0) return 0;
    int result = 0;
    u32 r = first;
    for (u32 steps = 0; r < locals.local_count && steps <= locals.local_count; ++steps) {
        l_symbol s = local_record(r);
        if (s.kind == kind) {
            const u64 end = range_end(r, s);
            const bool in = s.value <= addr && addr < end;
            if (in) {
                result = static_cast<int>(r + 1);
                locals.scope_lo = s.value;
                locals.scope_hi = static_cast<u32>(std::min<u64>(end, 0xFFFFFFFF));
                if (kind == LK_SCOPE && !locals.outer_scope) locals.outer_scope = r + 1;
            }
            if (kind == LK_SCOPE) {
                if (in) {
                    ++r;
                    continue;
                }
                if (s.value > addr || s.link <= r) break;
                r = s.link;
                continue;
            }
            if (s.link == 0 || s.link - 1u <= r) break;
            r = s.link - 1u;
            continue;
        }
        if (kind == LK_SCOPE && s.kind != LK_MODULE) {
            ++r;
            continue;
        }
        break;
    }
    return result;
}

int scope_of_addr(u32 addr) {
    if (addr < store.csegadr || addr > store.dsegadr) return 0;
    int m = scope_find(0, LK_MODULE, addr);
    if (!m) return 0;
    u32 r = static_cast<u32>(m);
    while (r < locals.local_count && local_record(r).kind == LK_STATIC) ++r;
    return scope_find(r, LK_SCOPE, addr);
}

int scope_parent(int scope) {
    const u32 outer = locals.outer_scope, addr = locals.scope_addr;
    if (scope <= 0 || !outer || static_cast<u32>(scope) == outer) return 0;
    int parent = 0;
    u32 r = outer - 1;
    for (u32 steps = 0; r < locals.local_count && steps <= locals.local_count; ++steps) {
        if (r + 1 == static_cast<u32>(scope)) return parent;
        l_symbol s = local_record(r);
        if (s.kind == LK_SCOPE) {
            if (holds(r, s, addr)) {
                parent = static_cast<int>(r + 1);
                ++r;
                continue;
            }
            if (s.value > addr || s.link <= r) break;
            r = s.link;
            continue;
        }
        if (s.kind == LK_MODULE) break;
        ++r;
    }
    return 0;
}

namespace {
// The one walk of every reader of a local: the own records of the scope
// and of each scope around it, innermost first; in each scope the last
// record that matches wins (at the function's first instruction the
// first). The record found is placed as the frame sees it at its PC
// (param_place), and its scope's range becomes the range of the last scope
// found (the local's live range). 1-based record number or 0.
template <class Match>
int find_in_scopes(int scope, int at_entry, l_symbol* out, Match match) {
    for (int depth = 0; scope > 0 && depth < MAX_SCOPE_WALK; ++depth) {
        const u32 sr = static_cast<u32>(scope - 1);
        const u32 end = scope_records_end(sr);
        u32 found = 0;
        for (u32 r = sr + 1; r < end; ++r) {
            l_symbol s = local_record(r);
            if (!own_record(s.kind)) break;
            if (s.kind >= LK_STATIC && s.kind <= LK_LISTED && match(r, s)) {
                found = r + 1;
                if (at_entry) break;
            }
        }
        if (found) {
            const l_symbol sc = local_record(sr);
            locals.scope_lo = sc.value;
            locals.scope_hi = static_cast<u32>(std::min<u64>(range_end(sr, sc), 0xFFFFFFFF));
            if (out) {
                *out = local_record(found - 1);
                param_place(sr, found - 1, out, at_entry);
            }
            return static_cast<int>(found);
        }
        scope = scope_parent(scope);
    }
    return 0;
}
}  // namespace

int local_find_in_scope(const char* name, int scope, int at_entry, l_symbol* out) {
    if (!name || !*name) return 0;
    return find_in_scopes(scope, at_entry, out, [name](u32, const l_symbol& s) { return name_is(s.name, name); });
}

int local_in_frame(u32 rec, u32 addr, l_symbol* out) {
    return find_in_scopes(frame_find(addr), unwind_at_entry(), out, [rec](u32 r, const l_symbol&) { return r == rec; });
}

void param_place(u32 scope_rec, u32 rec, l_symbol* io, int at_entry) {
    // Only the function's own scope holds its parameters.
    if (scope_rec + 1 != locals.outer_scope || rec <= scope_rec) return;
    if (rec - (scope_rec + 1) >= static_cast<u32>(scope_param_count(scope_rec))) return;
    if (io->kind == LK_FRAME) {
        const int reg = unwind_param_reg(io->value, chain_size(io->type));
        if (reg >= 0) {
            io->kind = LK_REGISTER;
            io->value = static_cast<u32>(reg);
            return;
        }
    }
    if (at_entry) param_location(scope_rec, rec, io);
}

int local_find_name(const char* name, u32 addr, l_symbol* out) {
    int scope = frame_find(addr);
    return local_find_in_scope(name, scope, unwind_at_entry(), out);
}

int static_find_name(const char* name, u32 addr) {
    int found = 0;
    if (!name || !*name) return 0;
    each_module_static(addr, [&](u32 r, const l_symbol& s) {
        if (!name_is(s.name, name)) return false;
        found = static_cast<int>(r + 1);
        return true;
    });
    return found;
}

int local_addr_by_name(const char* name, u32* out, u32 addr) {
    l_symbol s;
    if (local_find_name(name, addr, &s)) {
        if (s.kind == LK_REGISTER) return 0;
        if (out) *out = s.kind == LK_FRAME ? eval_frame_base() + s.value : s.value;
        return 1;
    }
    int r = static_find_name(name, addr);
    if (!r) return 0;
    if (out) *out = local_record(static_cast<u32>(r - 1)).value;
    return 1;
}

int local_find_addr(u32 scope_addr, u32 value, int mode) {
    int scope = scope_of_addr(scope_addr);
    int best = 0;
    u32 best_value = 0;
    for (int depth = 0; scope > 0 && depth < MAX_SCOPE_WALK; ++depth) {
        const u32 sr = static_cast<u32>(scope - 1);
        const u32 end = scope_records_end(sr);
        for (u32 r = sr + 1; r < end; ++r) {
            l_symbol s = local_record(r);
            if (!own_record(s.kind)) break;
            bool better = false;
            if (mode == LFA_FRAME && s.kind == LK_FRAME) {
                better = static_cast<s32>(s.value) <= static_cast<s32>(value) &&
                         (!best || static_cast<s32>(s.value) > static_cast<s32>(best_value));
            } else if (mode == LFA_STATIC && s.kind == LK_STATIC) {
                better = s.value <= value && (!best || s.value > best_value);
            } else if (mode < LFA_FRAME && s.kind == LK_REGISTER) {
                if (s.value == static_cast<u32>(mode)) return static_cast<int>(r + 1);
            }
            if (better) {
                best = static_cast<int>(r + 1);
                best_value = s.value;
                if (s.value == value) return best;
            }
        }
        scope = scope_parent(scope);
    }
    return best;
}

const char* local_label_text(u32 scope_addr, u32 value, int mode) {
    int r = local_find_addr(scope_addr, value, mode);
    if (!r) return nullptr;
    l_symbol s = local_record(static_cast<u32>(r - 1));
    s64 offset = 0;
    if (mode == LFA_FRAME)
        offset = s64{static_cast<s32>(value)} - static_cast<s32>(s.value);
    else if (mode == LFA_STATIC)
        offset = s64{value} - s.value;
    return sym_format_addr(s.name, offset, 0, value);
}

int label_find_addr(u32 addr, u32 value) {
    int best = 0;
    u32 best_value = 0;
    each_module_static(addr, [&](u32 r, const l_symbol& s) {
        if (s.value <= value && (!best || s.value >= best_value)) {
            best = static_cast<int>(r + 1);
            best_value = s.value;
        }
        return false;
    });
    return best;
}

void lines_reset() { lines = {}; }
void locals_reset() { locals = {}; }
