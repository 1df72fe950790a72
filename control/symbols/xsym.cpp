// The X command: the global symbols in address order (with a pattern for
// their names, and with their types after "%%GLOBAL%%"), or the local
// records ("%%LOCAL%%"), the type chains ("%%CHAIN%%") or the line tables
// ("%%LINE%%"). Every line goes through the paged line end.
//
// Notes on behaviour chosen here:
// - The pattern selects global names only; the other listings show every
//   record.
// - Deleted globals count as none: with only deleted globals left, message
//   43 is printed as with none.
// - A listing that scans many records without printing (a pattern that
//   matches nothing) still stops on Esc and the break keys.
#include "control/symbols/xsym.h"
#include "common/text.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/symbols/chains.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include <cstring>

namespace {
constexpr int NAME_BUF = 256;
constexpr int PATTERN_BUF = 128;
constexpr u32 ABORT_POLL = 4096;       // records scanned between two abort checks
constexpr u32 CHAIN_BYTES_SHOWN = 32;

enum class listing { globals, locals, chain, lines };

bool any_global() {
    for (u32 r = 0; r < store.sym_count; ++r) {
        const g_symbol g = sym_record(r);
        if (!(g.value == NO_VALUE && g.type == NO_VALUE)) return true;
    }
    return false;
}

void list_globals(const char* pattern, bool with_type) {
    char name[NAME_BUF];
    for (u32 pos = 0; pos < store.sym_count; ++pos) {
        if (pos % ABORT_POLL == ABORT_POLL - 1 && chk_abort()) return;
        const g_symbol g = sym_record(sym_index(pos));
        mix_get_string(g.name, name, sizeof name);
        if (!name[0]) continue;
        if (*pattern && !wild_match(pattern, name)) continue;
        if (page_newline()) return;
        put_format("%08lx %s", g.value, name);
        if (with_type) put_format(" CHAIN=%ld(%08lx)", g.type, g.type);
    }
}

void list_locals() {
    char name[NAME_BUF];
    for (u32 r = 0; r < locals.local_count; ++r) {
        const l_symbol s = local_record(r);
        if (page_newline()) return;
        put_format("%4u ", r);
        u32 type = s.type, size = s.size, link = s.link, value = s.value;
        bool named = true;
        switch (s.kind) {
        case LK_MODULE:
            con_puts("t:1        ");
            type = 0;
            break;
        case LK_SCOPE:
            con_puts("   t:2     ");
            type = 0;
            named = false;
            break;
        case LK_END:
            con_puts("   t:ff    ");
            type = size = link = value = 0;
            named = false;
            break;
        default:
            put_format("       t:%d ", s.kind);
            break;
        }
        name[0] = 0;
        if (named) mix_get_string(s.name, name, sizeof name);
        put_format("c:%-8lx s:%-4x n:%-5u ", type, size, link);
        put_format("%08lx %s", value, name);
    }
}

void list_chains() {
    u8 bytes[CHAIN_BYTES_SHOWN];
    for (u32 k = 0; k < chains.chain_count; ++k) {
        const u32 n = CHAIN_FIRST_DESC + k;
        if (page_newline()) return;
        const int len = chain_desc(n, bytes, sizeof bytes);
        if (len < 0 || !chain_handle(n)) {
            put_format("%08lx NULL", n);
            continue;
        }
        put_format("%08lx %5d", n, len);
        const u32 shown = static_cast<u32>(len) < CHAIN_BYTES_SHOWN ? static_cast<u32>(len) : CHAIN_BYTES_SHOWN;
        for (u32 i = 0; i < shown; ++i) put_format(" %02x", bytes[i]);
        if (static_cast<u32>(len) > CHAIN_BYTES_SHOWN) con_puts(" ..");
    }
}

void list_lines() {
    if (lines.lno_blk_max == 0) return;
    char name[NAME_BUF];
    u32 p = 0;
    for (u32 files = 0; files <= 0xFFFF; ++files) {
        const u8* hp = lno1_getp(p);
        if (!hp) return;
        const lno_block h = lno_decode(hp);
        mix_get_string(h.name, name, sizeof name);
        if (page_newline()) return;
        put_format(" %s", name);
        const u16 saved = lines.lno_point_no;
        for (u32 i = 0; i < h.count; ++i) {
            lines.lno_point_no = static_cast<u16>(p);
            const u8* ep = lno2_getp(i);
            lines.lno_point_no = saved;
            if (!ep) break;
            const lno_body e = lno_body_decode(ep);
            if (page_newline()) return;
            put_format("\t%08lx %u", e.addr, e.line);
        }
        if (h.next <= p) return;
        p = h.next;
    }
}
}  // namespace

void dumpsym() {
    expr.page_count = 0;
    skip_blanks();
    listing what = listing::globals;
    bool with_type = false;
    if (match_keyword("%%LOCAL%%") == 0)
        what = listing::locals;
    else if (match_keyword("%%CHAIN%%") == 0)
        what = listing::chain;
    else if (match_keyword("%%LINE%%") == 0)
        what = listing::lines;
    else if (match_keyword("%%GLOBAL%%") == 0)
        with_type = true;
    skip_blanks();
    char pattern[PATTERN_BUF];
    copy_bounded(pattern, prs.arg_cursor, sizeof pattern);
    for (size_t n = std::strlen(pattern); n > 0 && static_cast<u8>(pattern[n - 1]) <= ' ';) pattern[--n] = 0;

    const bool globals = any_global();
    if (!globals) print_msg(MSG_NO_DEBUG_INFO);
    switch (what) {
    case listing::globals:
        if (globals) list_globals(pattern, with_type);
        break;
    case listing::locals:
        list_locals();
        break;
    case listing::chain:
        list_chains();
        break;
    case listing::lines:
        list_lines();
        break;
    }
}

void cmd_xsym() { dumpsym(); }
