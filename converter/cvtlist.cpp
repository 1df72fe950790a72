// The converter's listings of the store: globals in address order, the
// local records, the chain descriptors and the line tables. Each line
// starts with a newline; numbers are upper-case hex. A "%ld" of the
// original listings is a signed 32-bit number (0xFFFFFFFF shows as -1).
#include "converter/symcvt.h"
#include "control/symbols/chains.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include <cinttypes>
#include <vector>

namespace {
constexpr int NAME_TEXT = 300;
constexpr int CHAIN_BYTES_SHOWN = 32;

// A record's name; a handle that names no pool entry of the converter's
// pool (a scope's marker, an end record's 0) shows as "".
std::string name_text(u32 handle) {
    if (handle < pool_handle(2, 0) && handle < PACKED_NAME) return "";
    char buf[NAME_TEXT];
    mix_get_string(handle, buf, sizeof buf);
    return buf;
}
}  // namespace

void cvt_list_globals() {
    for (u32 pos = 0; pos < store.sym_count; ++pos) {
        const g_symbol g = sym_record(sym_index(pos));
        const std::string name = name_text(g.name);
        if (name.empty()) continue;
        cvt_print("\n%08" PRIX32 " %s", g.value, name.c_str());
        cvt_print(" CHAIN=%" PRId32 "(%08" PRIX32 ")", static_cast<s32>(g.type), g.type);
    }
}

void cvt_list_locals() {
    for (u32 r = 0; r < locals.local_count; ++r) {
        const l_symbol s = local_record(r);
        cvt_print("\n%4d ", static_cast<int>(r));
        switch (s.kind) {
        case LK_MODULE: cvt_print("t:1        "); break;
        case LK_SCOPE: cvt_print("   t:2     "); break;
        case LK_END: cvt_print("   t:ff    "); break;
        default: cvt_print("       t:%d ", s.kind); break;
        }
        cvt_print("c:%-8" PRIX32 " s:%-4X n:%-5u ", s.type, static_cast<unsigned>(s.size),
                  static_cast<unsigned>(s.link));
        cvt_print("%08" PRIX32 " %s", s.value, name_text(s.name).c_str());
    }
}

void cvt_list_chains() {
    std::vector<u8> d(POOL_MAX_LEN);
    for (u32 k = 0; k < chains.chain_count; ++k) {
        const u32 n = CHAIN_FIRST_DESC + k;
        const int len = chain_handle(n) ? chain_desc(n, d.data(), static_cast<u32>(d.size())) : -1;
        if (len <= 0) {
            cvt_print("\n%08" PRIX32 " NULL", n);
            continue;
        }
        cvt_print("\n%08" PRIX32 " %5d", n, len);
        for (int i = 0; i < len && i < CHAIN_BYTES_SHOWN; ++i) cvt_print(" %02X", d[i]);
        if (len > CHAIN_BYTES_SHOWN) cvt_print(" ..");
    }
}

void cvt_list_lines() {
    if (lines.lno_blk_max == 0) return;
    u32 p = 0;
    for (u32 files = 0; files <= 0xFFFF; ++files) {
        const u8* hp = lno1_getp(p);
        if (!hp) break;
        const lno_block h = lno_decode(hp);
        cvt_print("\n %s", name_text(h.name).c_str());
        for (u32 i = 0; i < h.count; ++i) {
            const u8* ep = lno1_getp(p + 1 + i / 4);
            if (!ep) break;
            const lno_body e = lno_body_decode(ep + (i % 4) * LNO_BODY_SIZE);
            cvt_print("\n\t%08" PRIX32 " %d", e.addr, static_cast<int>(e.line));
        }
        if (h.next <= p) break;
        p = h.next;
    }
}
