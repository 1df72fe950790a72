// The symbol store's globals, index, hash and pool.
//
// Notes on behaviour chosen here:
// - Every walk over data that a prepared symbol file may bring (hash
//   chains, pool headers, index entries, links) is bounded: a chain stops
//   after sym_count steps or at a link outside the table, a pool entry
//   whose header runs past its block or names a block not in use is no
//   entry.
// - A 16-bit count that would overflow (records, hash links) is a full
//   table. A full table changes nothing: blocks taken for the attempt go
//   back to the free-block stack.
// - Names are packed into a handle only when every packed character is
//   printable ASCII (0x20-0x7E); other short names go to the pool, so that
//   no Shift-JIS lead byte turns into the underscore mark and no control
//   character makes a handle that reads as a pool handle.
// - sym_insert_sorted sorts a store that is not sorted yet first (and takes
//   minval and maxval), so that it places the new symbol in a sorted
//   index. symset on a sorted store marks it for sorting again, so that
//   the next sort takes the new minval and maxval.
// - Deleting the global that held maxval takes maxval again from the last
//   entry that is not deleted; with none left both go back to their reset
//   values. Deleted globals count no profile hits and are never listed.
// - A hit count stops at 0x7FFFFFFF instead of running into the listed bit.
// - Of several globals at one address, the address's name (the back
//   trace's, the disassembler's, the address text's) is a typed one before
//   an untyped one and any before a section's, then the first in character
//   order: a program loaded directly and from its prepared symbol file
//   (which holds no untyped externals) names its addresses alike.
// - The address text has a buffer of its own (not the current-command
//   buffer, whose text may still be an argument of the running command);
//   the file name is cut to FILE_FIELD_MAX bytes and the name to what fits.
#include "control/symbols/store.h"
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/screen.h"
#include "control/core/messages.h"
#include "control/core/startup.h"
#include "control/core/state.h"
#include "control/symbols/chains.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/symbols/symbols.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

store_options sym_options;
store_state store;

namespace {
constexpr int FILE_FIELD_MAX = 32;     // the address text's file name, bytes

int limit(int configured, int cap) { return std::min(configured, cap); }

// ---------------------------------------------------------------- raw access

u8* record_ptr(u32 n) {
    if (n >= store.sym_count) return nullptr;
    return blk_elem(store.sym_blk, store.sym_blk_max, n, SYM_ONE_BLK_CT, GSYM_SIZE);
}

u8* index_ptr(u32 n) {
    return blk_elem(store.gsym_ind, store.gsym_blk_max, n, INDEX_PER_BLK, 2);
}

u16 index_get(u32 n) {
    const u8* p = index_ptr(n);
    return p ? get_le16(p) : 0;
}

void index_set(u32 n, u16 v) {
    if (u8* p = index_ptr(n)) put_le16(p, v);
}

u16 hash_get(u32 slot) { return store.gsym_htbl ? get_le16(blk_map(store.gsym_htbl) + slot * 2) : 0; }

void hash_set(u32 slot, u16 v) {
    if (store.gsym_htbl) put_le16(blk_map(store.gsym_htbl) + slot * 2, v);
}

u32 value_at(u32 pos) { return sym_record(index_get(pos)).value; }

bool is_deleted(const g_symbol& g) { return g.value == NO_VALUE && g.type == NO_VALUE; }

// ---------------------------------------------------------------- names

bool same_char(int a, int b) {
    if (sym_options.exact_case) return a == b;
    return to_upper(static_cast<u8>(a)) == to_upper(static_cast<u8>(b));
}

// The stored name of a pool entry against a query, by the mode's rules.
// The entry is read through one mapping, within its length.
bool name_matches(u32 handle, const char* query, int mode) {
    u32 off = 0, len = 0;
    if (!mix_entry(handle, &off, &len)) return false;
    const u8* s = mix_getp(handle) + off;
    auto at = [&](u32 k) -> int { return k < len ? s[k] : 0; };
    const u8* q = reinterpret_cast<const u8*>(query);
    u32 i = 0;
    if (mode == SER_UNDERSCORE) {
        if (at(0) != '_') return false;
        i = 1;
    } else if (mode == SER_EVAL) {
        if (q[0] != '_') {
            if (at(0) == '_') i = 1;
        } else {
            while (*q == '_' && at(i) == '_') {
                ++q;
                ++i;
            }
            if (*q && *q != '_' && at(i) == '_' && same_char(at(i + 1), *q)) ++i;
        }
    }
    for (;; ++i, ++q) {
        int a = at(i), b = *q;
        if (!same_char(a, b)) return false;
        if (a == 0) return true;
    }
}

// The 1-based number of the last record of a hash chain, bounded.
u32 chain_tail(u32 head) {
    u32 r = head;
    for (u32 steps = 0; steps < store.sym_count; ++steps) {
        u32 next = sym_record(r - 1).link;
        if (next == 0 || next > store.sym_count) return r;
        r = next;
    }
    return r;
}

void take_min_max() {
    store.minval = store.sym_count ? value_at(0) : NO_VALUE;
    store.maxval = 0;
    for (u32 pos = store.sym_count; pos-- > 0;) {
        u32 v = value_at(pos);
        if (v != NO_VALUE) {
            store.maxval = v;
            return;
        }
    }
    store.minval = NO_VALUE;           // nothing but deleted globals
}

int search_n(u32 addr, u32 count) {
    if (count == 0 || addr < store.minval || addr > store.maxval) return 0;
    u32 low = 0, n = count, high = n;
    while (n > 1) {
        u32 mid = low + n / 2;
        if (value_at(mid) <= addr)
            low = mid;
        else
            high -= n / 2;
        n = high - low;
    }
    return static_cast<int>(low + 1);
}

// ---------------------------------------------------------------- pool

u32 put_header(u8* p, u32 len) {
    if (len < POOL_LONG) {
        p[0] = static_cast<u8>(len);
        return 1;
    }
    p[0] = static_cast<u8>(0x80 | (len >> 8));   // the one item stored high byte first
    p[1] = static_cast<u8>(len);
    return 2;
}

bool pool_append(u32 len, const void* data, u32* out);

bool new_pool_block() {
    if (store.mix_blk_max >= limit(sym_options.limits.pool_blocks, MAX_POOL_BLOCKS)) return false;
    u32 b = alloc_blk();
    if (!b) return false;
    store.mix_blk[store.mix_blk_max++] = b;
    store.mix_ofs = 0;
    return true;
}

// Text pieces of the address text, cut without splitting a double-byte pair.
int fit_length(const char* s, int max) {
    int n = 0;
    while (s[n] && n < max) {
        int step = sjis_lead(static_cast<u8>(s[n])) && s[n + 1] ? 2 : 1;
        if (n + step > max) break;
        n += step;
    }
    return n;
}
}  // namespace

void store_use_limits(const StoreConfig& limits) { sym_options.limits = limits; }

// ---------------------------------------------------------------- records

g_symbol gsym_decode(const u8* p) {
    g_symbol s;
    s.value = get_le32(p + gsym_off::VALUE);
    s.unused = get_le16(p + gsym_off::UNUSED);
    s.hits = get_le32(p + gsym_off::HITS);
    s.type = get_le32(p + gsym_off::TYPE);
    s.saved = get_le32(p + gsym_off::SAVED);
    s.name = get_le32(p + gsym_off::NAME);
    s.link = get_le16(p + gsym_off::LINK);
    return s;
}

void gsym_encode(u8* p, const g_symbol& s) {
    put_le32(p + gsym_off::VALUE, s.value);
    put_le32(p + gsym_off::HITS, s.hits);
    put_le32(p + gsym_off::TYPE, s.type);
    put_le32(p + gsym_off::SAVED, s.saved);
    put_le32(p + gsym_off::NAME, s.name);
    put_le16(p + gsym_off::LINK, s.link);
}

g_symbol sym_record(u32 rec) {
    const u8* p = record_ptr(rec);
    return p ? gsym_decode(p) : g_symbol{};
}

void sym_record_put(u32 rec, const g_symbol& s) {
    if (u8* p = record_ptr(rec)) gsym_encode(p, s);
}

u32 sym_index(u32 pos) { return index_get(pos); }

u8* sym_htbl(u32 n) { return store.gsym_htbl && n < HASH_SLOTS ? blk_map(store.gsym_htbl) + n * 2 : nullptr; }
u8* sym_indexp(u32 n) { return index_ptr(n); }
u8* sym_getp_ind(u32 n) { return record_ptr(n); }
u8* sym_getp(u32 n) { return n < store.sym_count ? record_ptr(index_get(n)) : nullptr; }

// ---------------------------------------------------------------- reset

void syminit() {
    const u32 kept = store.last_value;
    store = {};
    store.last_value = kept;
    blk_store_reset();
    code_forget_file();
    lines_reset();
    locals_reset();
    chains_reset();
    def_forget();   // the DEF texts lived in the pool
    memo_forget();  // and the memos
    // The reserved areas: pool block 0 whole (the popup save stack), then
    // the source-line cache and the history ring in block 1.
    u32 at = 0;
    if (!pool_append(BLK_SIZE, nullptr, &at) || !pool_append(SRC_CACHE_BYTES, nullptr, &at) ||
        !pool_append(HIST_RING_BYTES, nullptr, &at)) {
        h_message(msg_get(MSG_EMS_AREA_NOT_EMPTY));
        prog_exit(255);
    }
    src_cache_clear();
    jump_hist_clear();
    store.sym_sort_flg = SORT_AFTER_RESET;
}

void sym_clear_all() {
    state_reset_save();
    syminit();
    state_reset_load();
}

// ---------------------------------------------------------------- entering

u16 sym_hash(const char* name) {
    u16 h = 0;
    for (const u8* c = reinterpret_cast<const u8*>(name); *c; ++c) {
        if (*c == '@' || *c == '_') continue;
        h = static_cast<u16>(h * 4 + (*c & 0xDF) * 17);
    }
    return static_cast<u16>(h & HASH_MASK);
}

int symset(const char* name, u32 value, u32 type) {
    if (!name) return 1;
    const StoreConfig& lim = sym_options.limits;
    if (store.sym_count >= MAX_RECORDS) return 1;
    const bool new_rec = store.sym_blk_max == 0 || store.sym_ofs + GSYM_SIZE > BLK_SIZE;
    if (new_rec && store.sym_blk_max >= limit(lim.sym_blocks, MAX_SYM_BLOCKS)) return 1;
    const bool new_idx = store.sym_count >= static_cast<u32>(store.gsym_blk_max) * INDEX_PER_BLK;
    if (new_idx && store.gsym_blk_max >= limit(lim.index_blocks, MAX_INDEX_BLOCKS)) return 1;

    // Every block first, so that a full table changes nothing.
    u32 rec_blk = 0, hash_blk = 0, idx_blk = 0;
    auto give_back = [&] {
        blk_free(idx_blk);
        blk_free(hash_blk);
        blk_free(rec_blk);
        return 1;
    };
    if (new_rec) {
        if (!(rec_blk = alloc_blk())) return 1;
        if (store.sym_blk_max == 0 && !(hash_blk = alloc_blk_clr())) return give_back();
    }
    if (new_idx) {
        if (!(idx_blk = alloc_blk())) return give_back();
        u8* p = blk_map(idx_blk);
        const u32 first = static_cast<u32>(store.gsym_blk_max) * INDEX_PER_BLK;
        for (u32 i = 0; i < INDEX_PER_BLK; ++i) put_le16(p + i * 2, static_cast<u16>(first + i));
    }
    const u32 name_handle = mix_put(static_cast<u32>(std::strlen(name)) + 1, name);
    if (!name_handle) return give_back();

    if (rec_blk) {
        store.sym_blk[store.sym_blk_max++] = rec_blk;
        store.sym_ofs = 0;
    }
    if (hash_blk) store.gsym_htbl = hash_blk;
    if (idx_blk) store.gsym_ind[store.gsym_blk_max++] = idx_blk;

    const u32 rec = store.sym_count;
    u8* p = blk_map(store.sym_blk[store.sym_blk_max - 1]) + store.sym_ofs;
    g_symbol g;
    g.value = value;
    g.type = type;
    g.saved = SAVED_WORD;
    g.name = name_handle;
    gsym_encode(p, g);
    store.sym_ofs += GSYM_SIZE;
    store.sym_count += 1;

    const u16 slot = sym_hash(name);
    const u16 head = hash_get(slot);
    if (head == 0 || head > rec) {
        hash_set(slot, static_cast<u16>(rec + 1));
    } else {
        u32 tail = chain_tail(head);
        g_symbol t = sym_record(tail - 1);
        t.link = static_cast<u16>(rec + 1);
        sym_record_put(tail - 1, t);
    }

    if (sym_options.converter || value < store.last_value || store.sym_sort_flg == 0)
        store.sym_sort_flg |= SORT_NEEDED;
    store.last_value = value;
    return 0;
}

int sym_insert_sorted(const char* name, u32 value, u32 type) {
    if (store.sym_sort_flg) sym_sort();
    const u32 before = store.sym_count;
    if (symset(name, value, type)) return 1;
    store.sym_sort_flg = 0;
    u32 pos;
    if (before == 0 || store.minval == NO_VALUE) {
        pos = 0;
        store.minval = store.maxval = value;
    } else if (value < store.minval) {
        pos = 0;
        store.minval = value;
    } else if (value > store.maxval) {
        pos = before;
        while (pos > 0 && value_at(pos - 1) == NO_VALUE) --pos;
        store.maxval = value;
    } else {
        pos = static_cast<u32>(search_n(value, before));
    }
    for (u32 i = before; i > pos; --i) index_set(i, index_get(i - 1));
    index_set(pos, static_cast<u16>(before));
    return 0;
}

int sym_delete(const char* name) {
    int r = ser_global(name, SER_EXACT);
    if (!r) return 1;
    const u32 rec = static_cast<u32>(r - 1);
    g_symbol g = sym_record(rec);
    const u32 old = g.value;
    g.value = NO_VALUE;
    g.type = NO_VALUE;
    sym_record_put(rec, g);
    u32 off = 0, len = 0;
    if (mix_entry(g.name, &off, &len) && len > 0) mix_getp(g.name)[off] = 0;

    const u32 n = store.sym_count;
    u32 pos = 0;
    while (pos < n && index_get(pos) != rec) ++pos;
    if (pos == n) return 0;            // not in the index: nothing to move
    for (u32 i = pos; i + 1 < n; ++i) index_set(i, index_get(i + 1));
    index_set(n - 1, static_cast<u16>(rec));
    if (store.sym_sort_flg & SORT_NEEDED) return 0;   // the next sort takes them again
    if (pos == 0) store.minval = value_at(0);
    if (old == store.maxval || store.minval == NO_VALUE) take_min_max();
    return 0;
}

void sym_sort() {
    if (store.sym_sort_flg & SORT_NEEDED) {
        four_page_scope pages;
        const u32 n = store.sym_count;
        u32 gap = n;
        bool swapped;
        do {
            gap = gap * 10000u / 13000u;
            if (gap == 0) gap = 1;
            if (gap == 9) gap = 11;
            swapped = false;
            for (u32 i = 0; i + gap < n; ++i) {
                const u16 a = index_get(i), b = index_get(i + gap);
                if (sym_record(a).value > sym_record(b).value) {
                    index_set(i, b);
                    index_set(i + gap, a);
                    swapped = true;
                }
            }
        } while (swapped || gap > 1);
        take_min_max();
    } else if (store.sym_sort_flg == SORT_AFTER_RESET && store.sym_count) {
        take_min_max();
    }
    store.sym_sort_flg = 0;
}

// ---------------------------------------------------------------- lookups

int ser_global(const char* name, int mode) {
    if (!name || !*name || store.sym_count == 0 || !store.gsym_htbl) return 0;
    u32 r = hash_get(sym_hash(name));
    for (u32 steps = 0; r && r <= store.sym_count && steps < store.sym_count; ++steps) {
        g_symbol g = sym_record(r - 1);
        if (name_matches(g.name, name, mode)) return static_cast<int>(r);
        r = g.link;
    }
    return 0;
}

int sym_value_by_name(const char* name, u32* value) {
    int r = ser_global(name, SER_EVAL);
    if (!r) return 0;
    if (value) *value = sym_record(static_cast<u32>(r - 1)).value;
    return 1;
}

int sym_range_test(u32 addr) {
    if (addr < store.minval) return RANGE_BELOW;
    if (addr > store.maxval) return RANGE_ABOVE;
    return RANGE_INSIDE;
}

namespace {
// How a global ranks as the name of its address among others at the same
// address: a typed name (a function, a variable) before an untyped one,
// and any name before a section's (".text" and the like, "_.text" with the
// loader's '_'). The same set of candidates gives the same name whatever
// order the load path entered them in.
constexpr int NAME_CMP_MAX = 128;     // the part of a name the choice compares

int addr_name_rank(const g_symbol& g, const char* name) {
    if (name[0] == '.' || (name[0] == '_' && name[1] == '.')) return 0;
    return g.type != 0 && g.type != CHAIN_UNTYPED ? 2 : 1;
}
}  // namespace

int sym_search_addr(u32 addr) {
    const int pos = search_n(addr, store.sym_count);
    if (pos <= 1) return pos;
    const u32 v = value_at(static_cast<u32>(pos - 1));
    if (value_at(static_cast<u32>(pos - 2)) != v) return pos;
    // Several globals start at this address: the best by rank, then the
    // first name in character order.
    int best = 0, best_rank = -1;
    char best_name[NAME_CMP_MAX] = {}, name[NAME_CMP_MAX];
    for (int p = pos; p >= 1 && value_at(static_cast<u32>(p - 1)) == v; --p) {
        const g_symbol g = sym_record(index_get(static_cast<u32>(p - 1)));
        name[0] = 0;
        if (g.name) mix_get_string(g.name, name, sizeof name);
        const int rank = addr_name_rank(g, name);
        if (rank > best_rank || (rank == best_rank && std::strcmp(name, best_name) < 0)) {
            best = p;
            best_rank = rank;
            std::memcpy(best_name, name, sizeof best_name);
        }
    }
    return best;
}

const char* sym_addr_text(u32* addr, int allow_offset) {
    int pos = sym_search_addr(*addr);
    if (!pos) return nullptr;
    g_symbol g = sym_record(index_get(static_cast<u32>(pos - 1)));
    if (g.value == *addr) return sym_format_addr(g.name, 0, 0, *addr);
    if (!allow_offset) return nullptr;
    const char* text = sym_format_addr(g.name, static_cast<s64>(*addr - g.value), 0, *addr);
    *addr = g.value;
    return text;
}

const char* sym_format_addr(u32 name, s64 offset, int with_line, u32 addr) {
    char* out = store.addr_text;
    int n = 0;
    out[n++] = static_cast<char>(ESC_HIGHLIGHT);
    if (with_line) {
        int line = 0;
        const char* file = src_addr_line(addr, &line);
        if (file && line >= 0) {
            char cut[FILE_FIELD_MAX + 1];
            copy_bounded(cut, file, static_cast<size_t>(fit_length(file, FILE_FIELD_MAX)) + 1);
            n += std::snprintf(out + n, ADDR_TEXT_SIZE - n, "%-12s:%4d : ", cut, line);
        } else {
            n += std::snprintf(out + n, ADDR_TEXT_SIZE - n, "%18s: ", "");
        }
    }
    char suffix[16];
    int s = 0;
    suffix[s++] = static_cast<char>(ESC_NORMAL);
    if (offset != 0) {
        const u64 mag = offset < 0 ? static_cast<u64>(-offset) : static_cast<u64>(offset);
        s += std::snprintf(suffix + s, sizeof suffix - s, "%c%X", offset < 0 ? '-' : '+',
                           static_cast<unsigned>(mag & 0xFFFFFFFFu));
    }
    char text[ADDR_TEXT_SIZE];
    mix_get_string(name, text, sizeof text);
    const int room = ADDR_TEXT_SIZE - 1 - n - s;
    const int keep = fit_length(text, room > 0 ? room : 0);
    std::memcpy(out + n, text, static_cast<size_t>(keep));
    n += keep;
    std::memcpy(out + n, suffix, static_cast<size_t>(s));
    n += s;
    out[n] = 0;
    return out;
}

// ---------------------------------------------------------------- profile counts

int sym_count_hit(u32 addr) {
    if (!store.sym_count || addr < store.csegadr || addr > store.dsegadr) return 0;
    int pos = sym_search_addr(addr);
    if (!pos) return 0;
    const u32 rec = index_get(static_cast<u32>(pos - 1));
    g_symbol g = sym_record(rec);
    if (is_deleted(g)) return 0;
    if ((g.hits & HIT_COUNT) < HIT_COUNT) ++g.hits;
    sym_record_put(rec, g);
    return 1;
}

void sym_hits_clear(int mode) {
    for (u32 r = 0; r < store.sym_count; ++r) {
        g_symbol g = sym_record(r);
        g.hits = mode == 1 ? 0 : g.hits & ~HIT_LISTED;
        sym_record_put(r, g);
    }
}

int sym_hits_max() {
    u32 best = 0, best_pos = 0;
    for (u32 pos = 0; pos < store.sym_count; ++pos) {
        g_symbol g = sym_record(index_get(pos));
        if ((g.hits & HIT_LISTED) || is_deleted(g)) continue;
        if ((g.hits & HIT_COUNT) >= best) {
            best = g.hits & HIT_COUNT;
            best_pos = pos + 1;
        }
    }
    if (best == 0) return 0;
    const u32 rec = index_get(best_pos - 1);
    g_symbol g = sym_record(rec);
    g.hits |= HIT_LISTED;
    sym_record_put(rec, g);
    return static_cast<int>(best_pos);
}

// ---------------------------------------------------------------- pool

u8* mix_getp(u32 handle) {
    if (handle >= PACKED_NAME) return nullptr;
    const u32 b = handle >> 16, off = handle & 0xFFFF;
    if (b >= static_cast<u32>(store.mix_blk_max) || off >= BLK_SIZE) return nullptr;
    return blk_map(store.mix_blk[b]) + off;
}

const u8* mix_count(const u8* entry, u32 avail, u32* len) {
    if (!entry || avail < 1) return nullptr;
    u32 n, hdr;
    if (entry[0] < 0x80) {
        n = entry[0];
        hdr = 1;
    } else {
        if (avail < 2) return nullptr;
        n = (entry[0] & 0x7Fu) << 8 | entry[1];
        hdr = 2;
    }
    if (hdr + n > avail) return nullptr;
    if (len) *len = n;
    return entry + hdr;
}

bool mix_entry(u32 handle, u32* data_offset, u32* len) {
    const u8* p = mix_getp(handle);
    if (!p) return false;
    u32 n = 0;
    const u8* d = mix_count(p, BLK_SIZE - (handle & 0xFFFF), &n);
    if (!d) return false;
    if (data_offset) *data_offset = static_cast<u32>(d - p);
    if (len) *len = n;
    return true;
}

namespace {
// An entry (with data) or a reserved area (without): false when full.
// The reserved area at the start of block 0 has handle 0.
bool pool_append(u32 len, const void* data, u32* out) {
    const u32 hdr = data ? (len < POOL_LONG ? 1 : 2) : 0;
    if ((data && len > POOL_MAX_LEN) || hdr + len > BLK_SIZE) return false;
    if (store.mix_blk_max == 0 || store.mix_ofs + hdr + len > BLK_SIZE) {
        if (!new_pool_block()) return false;
    }
    const u32 handle = pool_handle(static_cast<u32>(store.mix_blk_max - 1), store.mix_ofs);
    if (data) {
        u8* p = blk_map(store.mix_blk[store.mix_blk_max - 1]) + store.mix_ofs;
        u32 h = put_header(p, len);
        std::memcpy(p + h, data, len);
    }
    store.mix_ofs += hdr + len;
    store.mix_last = data ? handle : 0;
    *out = handle;
    return true;
}
}  // namespace

u32 mix_put(u32 len, const void* data) {
    u32 handle = 0;
    return pool_append(len, data, &handle) ? handle : 0;
}

u32 mix_put_string(const char* name) {
    if (!name) return 0;
    const size_t n = std::strlen(name);
    const bool under = name[0] == '_';
    const char* packed = under ? name + 1 : name;
    const size_t k = under ? n - 1 : n;
    bool pack = !sym_options.converter && (under ? k <= 4 : (k >= 1 && k <= 4));
    for (size_t i = 0; pack && i < k; ++i) pack = packed[i] >= 0x20 && packed[i] <= 0x7E;
    if (pack) {
        u32 h = under ? PACKED_UNDERSCORE : 0;
        for (size_t i = 0; i < k; ++i) h |= static_cast<u32>(static_cast<u8>(packed[i])) << (24 - 8 * i);
        return h;
    }
    return mix_put(static_cast<u32>(n) + 1, name);
}

u32 mix_add(u32 handle, u32 len, const void* data) {
    if (!handle || handle != store.mix_last || !data) return 0;
    u8* p = mix_getp(handle);
    if (!p || !(p[0] & 0x80)) return 0;
    const u32 cur = (p[0] & 0x7Fu) << 8 | p[1];
    if (cur < POOL_LONG) return 0;
    const u32 grown = cur + len;
    if (grown > POOL_MAX_LEN || 2 + grown > BLK_SIZE) return 0;
    if (store.mix_ofs + len + 2 >= BLK_SIZE) {
        // The entry moves to the start of a new block, through a small
        // buffer (one block is mapped at a time).
        const u32 old_blk = store.mix_blk[handle >> 16], old_off = handle & 0xFFFF;
        const int before = store.mix_blk_max;
        if (!new_pool_block()) return 0;
        const u32 nb = store.mix_blk[before];
        u8 piece[POOL_PIECE];
        for (u32 done = 0; done < 2 + cur; done += POOL_PIECE) {
            const u32 k = std::min(POOL_PIECE, 2 + cur - done);
            std::memcpy(piece, blk_map(old_blk) + old_off + done, k);
            std::memcpy(blk_map(nb) + done, piece, k);
        }
        store.mix_ofs = 2 + cur;
        handle = pool_handle(static_cast<u32>(before), 0);
    }
    u8* e = blk_map(store.mix_blk[store.mix_blk_max - 1]);
    std::memcpy(e + store.mix_ofs, data, len);
    store.mix_ofs += len;
    put_header(e + (handle & 0xFFFF), grown);
    store.mix_last = handle;
    return handle;
}

int mix_get_string(u32 handle, char* buf, int cap) {
    if (!buf || cap <= 0) return 0;
    int n = 0;
    if (handle >= PACKED_NAME) {
        if ((handle & PACKED_UNDERSCORE) && n < cap - 1) buf[n++] = '_';
        for (int i = 0; i < 4 && n < cap - 1; ++i) {
            char c = static_cast<char>((handle >> (24 - 8 * i)) & (i == 0 ? 0x7F : 0xFF));
            if (!c) break;
            buf[n++] = c;
        }
    } else {
        u32 off = 0, len = 0;
        if (mix_entry(handle, &off, &len)) {
            const u8* d = mix_getp(handle) + off;
            while (static_cast<u32>(n) < len && d[n] && n < cap - 1) {
                buf[n] = static_cast<char>(d[n]);
                ++n;
            }
        }
    }
    buf[n] = 0;
    return n + 1;
}

u32 mix_get(u32 handle, void* buf, u32 cap) {
    u32 off = 0, len = 0;
    if (!mix_entry(handle, &off, &len)) return 0;
    if (buf) std::memcpy(buf, mix_getp(handle) + off, std::min(len, cap));
    return len;
}

const char* cut_dir_fname(const char* path) {
    if (!path) return path;
    const char* base = path;
    for (const char* p = path; *p;) {
        if (sjis_lead(static_cast<u8>(*p)) && p[1]) {
            p += 2;
            continue;
        }
        if (*p == '/' || *p == '\\') base = p + 1;
        ++p;
    }
    return base;
}

void symbols_defaults() {
    store = {};
    sym_options = {};
    lines_reset();
    locals_reset();
    chains_reset();
}
