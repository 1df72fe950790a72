/*
 * Builds one text from the global symbols, line tables, chains and locals by appending formatted
 * pieces to a single string. store_dump calls the section dumpers in a fixed order, so two dumps
 * line up section by section. The dumpers read the shared store, lines, chains and locals state
 * through accessors that turn record, point or descriptor numbers into data.
 */
#include "tests/support/storedump.h"
#include "common/bytes.h"
#include "control/core/settings.h"
#include "control/symbols/chains.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {
// Formats into a fixed 512-byte buffer, so one call adds at most 511 characters and the rest is
// cut. Long lists are therefore added item by item.
void add(std::string& out, const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    out += line;
}

std::string name_of(u32 handle) {
    char buf[300];
    mix_get_string(handle, buf, sizeof buf);
    return buf;
}

void dump_globals(std::string& out) {
    add(out, "globals count=%u blocks=%d ofs=%u index=%d min=%08X max=%08X code=%08X-%08X hash=%s\n",
        store.sym_count, store.sym_blk_max, store.sym_ofs, store.gsym_blk_max, store.minval, store.maxval,
        store.csegadr, store.dsegadr, store.gsym_htbl ? "yes" : "no");
    for (u32 r = 0; r < store.sym_count; ++r) {
        const g_symbol g = sym_record(r);
        add(out, "g%u %08X hits=%08X type=%08X saved=%08X link=%u %s\n", r, g.value, g.hits, g.type, g.saved,
            g.link, name_of(g.name).c_str());
    }
    // Lists record numbers by position in the order, while the records above are listed by their
    // own number.
    out += "order";
    for (u32 pos = 0; pos < store.sym_count; ++pos) add(out, " %u", sym_index(pos));
    out += "\nhash";
    for (u32 slot = 0; slot < HASH_SLOTS; ++slot) {
        const u8* p = sym_htbl(slot);
        // Only slots with a nonzero 16-bit little-endian head are shown, as slot:head.
        if (p && get_le16(p)) add(out, " %u:%u", slot, get_le16(p));
    }
    out += "\n";
}

void dump_lines(std::string& out) {
    add(out, "lines blocks=%d ofs=%u point=%u chain=%u seek=%u first=%u files=%d mode=%u\n", lines.lno_blk_max,
        lines.lno_ofs, lines.lno_point_no, lines.lno_point_chain, lines.seek_point_no, lines.wf_no, lines.file_count,
        lines.smode);
    // With no block there is no header to read, so the section ends after its counters.
    if (lines.lno_blk_max == 0) return;
    add(out, "first file %s\n", name_of(lines.wfile).c_str());
    u32 p = 0;
    // p is a point number, starting at 0; the count bounds the walk at 65536 headers.
    for (u32 files = 0; files <= 0xFFFF; ++files) {
        const u8* hp = lno1_getp(p);
        if (!hp) break;
        const lno_block h = lno_decode(hp);
        add(out, "file @%u %s count=%u lowest=%08X span=%u next=%u view=%u,%u,%u,%u,%u seek=%u@%u\n", p,
            name_of(h.name).c_str(), h.count, h.lowest, h.span, h.next, h.top_line, h.cur_col, h.cur_row,
            h.text_col, h.hscroll, h.seek_count, h.seek_point);
        for (u32 i = 0; i < h.count; ++i) {
            // The header takes point p and the entries follow four to a point: entry 5 is in point
            // p + 2, body 1.
            const u8* ep = lno1_getp(p + 1 + i / 4);
            if (!ep) break;
            const lno_body e = lno_body_decode(ep + (i % 4) * LNO_BODY_SIZE);
            add(out, " %u:%08X", e.line, e.addr);
        }
        if (h.seek_count != SEEK_OPEN) {
            out += "\n seek";
            for (u32 i = 0; i < h.seek_count; ++i) {
                // Seek slots lie eight to a point: slot 9 is in point seek_point + 1, index 1.
                const u8* sp = lno1_getp(h.seek_point + i / 8);
                if (!sp) break;
                add(out, " %u", get_le32(sp + (i % 8) * SEEK_SLOT_SIZE));
            }
        }
        out += "\n";
        // Links must rise; a next of zero or one pointing back ends the walk, so it cannot loop.
        if (h.next <= p) break;
        p = h.next;
    }
}

void dump_chains(std::string& out) {
    add(out, "chains count=%u blocks=%d\n", chains.chain_count, chains.chain_blk_max);
    std::vector<u8> d(POOL_MAX_LEN);
    for (u32 k = 0; k < chains.chain_count; ++k) {
        const u32 n = CHAIN_FIRST_DESC + k;
        // A descriptor without a handle is not queried; it gets -1 and shows as none, like a
        // negative result.
        const int len = chain_handle(n) ? chain_desc(n, d.data(), static_cast<u32>(d.size())) : -1;
        if (len < 0) {
            add(out, "c%u none\n", n);
            continue;
        }
        add(out, "c%u %d", n, len);
        for (int i = 0; i < len && i < static_cast<int>(d.size()); ++i) add(out, " %02X", d[i]);
        out += "\n";
    }
}

void dump_locals(std::string& out) {
    add(out, "locals count=%u blocks=%d ofs=%u module=%u scope=%u full=%d dwarf=%d\n", locals.local_count,
        locals.local_blk_max, locals.local_ofs, locals.chain_module, locals.chain_scope, locals.loc_tables_full,
        locals.dwarf_flag);
    for (u32 r = 0; r < locals.local_count; ++r) {
        const l_symbol s = local_record(r);
        // For scope and end records the name field is printed as a number, not looked up as a
        // string.
        const bool named = s.kind != LK_SCOPE && s.kind != LK_END;
        add(out, "l%u kind=%u value=%08X type=%08X size=%u link=%u %s\n", r, s.kind, s.value, s.type, s.size, s.link,
            named ? name_of(s.name).c_str() : std::to_string(s.name).c_str());
    }
}
}  // namespace

std::string store_dump(const store_dump_options& opt) {
    std::string out;
    add(out, "msc=%d\n", settings.msc);
    dump_globals(out);
    dump_lines(out);
    dump_chains(out);
    dump_locals(out);
    if (opt.pool_counters) add(out, "pool blocks=%d ofs=%u\n", store.mix_blk_max, store.mix_ofs);
    return out;
}
