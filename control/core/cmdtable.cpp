// The built-in command table and the start-up definitions made from it.
#include "control/core/cmdtable.h"
#include "control/core/cmdloop.h"
#include "control/core/commands.h"
#include "control/core/macro.h"
#include "control/core/startup.h"
#include "control/symbols/symbols.h"
#include "control/target/target.h"
#include <array>
#include <cstddef>

namespace {

// A row: a code, its handler and its names (blank-separated), which are
// defined in the order given. A row with code 0 is a text macro whose body
// is its text; a row without names gives an unnamed code its handler. Names
// sharing a code are one command whose handler reads the letters after the
// command's first letter itself. Codes 0x8D, 0x8E, 0x90, 0x91, 0x94, 0xB8,
// 0xBC, 0xD1, 0xD4, 0xD9 and 0xE2..0xE6 have no row.
struct cmd_row {
    u8 code;
    cmd_handler run;
    const char* names;
    const char* text = nullptr;
};

// In the order of the start-up definitions (the order KILL * and start-up
// register them in; MLIST and the macro store show it).
constexpr cmd_row cmd_table[] = {
    {STMT_WHILE, stmt_while, "WHILE{"},
    {STMT_DO, stmt_do, "DO{"},
    {STMT_REPEAT, stmt_repeat, "REPEAT{"},
    {STMT_IF, stmt_if, "IF{"},
    {STMT_ELSE, stmt_else, "}ELSE{"},
    {STMT_ELSEIF, stmt_elseif, "}ELSEIF{"},
    {STMT_FOR, stmt_for, "FOR{"},
    {STMT_KILL, stmt_kill, "KILL"},
    {STMT_MLIST, cmd_mlist, "MLIST"},
    {STMT_BREAK, stmt_break, "BREAK"},
    {STMT_DEFINE_SYMBOL, cmd_define_symbol, "."},
    {STMT_WAIT, stmt_wait, "WAIT"},
    {STMT_SALL, stmt_sall, "SALL"},
    {STMT_LALL, stmt_lall, "LALL"},
    {STMT_PRINTF, stmt_printf, "PRINTF PF"},
    {STMT_COMMENT, stmt_nothing, "*"},
    {STMT_LIST, stmt_list, "LIST"},
    {STMT_NLIST, stmt_nlist, "NLIST"},
    {STMT_BEL, stmt_bel, "BEL"},
    {STMT_HOME, stmt_home, "HOME"},
    {STMT_LOCATE, stmt_locate, "LOCATE"},
    {STMT_CLS, stmt_cls, "CLS"},
    {STMT_APPEND, stmt_append, ">>"},
    {STMT_CREATE, stmt_create, ">"},
    {STMT_MACRO_FILE, macro_file_open, "<"},
    {CMD_ASSEMBLE, cmd_assemble, "A"},
    {CMD_BP, cmd_bp, "BP"},
    {CMD_PROMPT, cmd_prompt, "PRMPT"},
    {CMD_DUMP, cmd_dump, "D DB DW DL DS DD DT"},
    {CMD_XSYM, cmd_xsym, "X"},
    {CMD_SET, cmd_set, "S SB SW SL"},
    {CMD_FILL, cmd_fill, "F FB FW FL"},
    {CMD_GO, cmd_go, "G"},
    {CMD_HEX, cmd_hex, "H"},
    {CMD_BACKTRACE, cmd_backtrace, "K"},
    {CMD_UNASM, cmd_unasm, "U"},
    {CMD_MOVE, cmd_move, "M"},
    {CMD_PORT_IN, cmd_port_in, "PI PIB PIW"},
    {CMD_PORT_OUT, cmd_port_out, "PO POB POW"},
    {0, nullptr, "Q", "EXIT %0"},
    {CMD_EXIT, cmd_exit, "EXIT"},
    {CMD_LOAD, cmd_load, "L LP LS LX LA"},
    {CMD_ENTER, cmd_enter, "E EB EW EL ES ED ET"},
    {CMD_TRACE, cmd_trace, "T"},
    {CMD_PROCEED, cmd_proceed, "P"},
    {CMD_COMPARE, cmd_compare, "C"},
    {CMD_REG, cmd_reg, "R"},
    {CMD_VAL, cmd_val, "?"},
    {CMD_HELP, cmd_help, "HELP"},
    {CMD_NET, cmd_net, "NET"},
    {CMD_VAL, cmd_val, "VAL"},
    {CMD_BP_STATE, cmd_bp_edc, "BE BD"},
    {CMD_RESET, cmd_reset, "RESET"},
    {CMD_BH, cmd_bh, "BH"},
    {CMD_RTM, cmd_rtm, "RTM"},
    {CMD_TD, cmd_td, "TD"},
    {CMD_INIT, cmd_init, "INIT"},
    {CMD_FS, cmd_fs, "FS"},
    {CMD_QMX, cmd_qmx, "%QMX"},
    {CMD_RTC, cmd_rtc, "RTC"},
    {CMD_FPU, cmd_fpu, "FPU"},
    {CMD_UPUSH, cmd_upush, "UPUSH"},
    {CMD_UPOP, cmd_upop, "UPOP"},
    {CMD_UEND, cmd_uend, "UEND"},
    {CMD_DEF, cmd_def, "DEF #DEFINE"},
    {CMD_BP_STATE, cmd_bp_edc, "BC"},
    {CMD_WR, cmd_wr, "WR"},
    {CMD_RD, cmd_rd, "RD"},
    {CMD_TIME, cmd_time, "TIME"},
    {CMD_VIEW, cmd_view, "V"},
    {CMD_WATCH, cmd_watch, "W"},
    {CMD_WATCH_Y, cmd_watch_y, "Y"},
    {CMD_CP0, cmd_cp0, "CP0"},
    {CMD_TLB, cmd_tlb, "TLB"},
    {CMD_OPTION, cmd_option, "OPTION"},
    {CMD_RADIX, cmd_radix, "N"},
    {CMD_MEM, cmd_mem, "MEM"},
    {CMD_INS, cmd_ins, "INS"},
    {CMD_VER, cmd_ver, "VER"},
    {CMD_SYSC, cmd_sysc, "SYSC"},
    {CMD_TS, cmd_ts, "TS"},
    {CMD_TG, cmd_tg, "TG"},
    {CMD_ESC, cmd_esc, "ESC"},
    {CMD_PROF, cmd_prof, "PROF"},
    {CMD_Z, cmd_z, "Z"},
    {CMD_TR, cmd_tr, "TR"},
    {CMD_DD, cmd_dd, "DDW DDR LEOWRITE"},
    {CMD_THREAD, cmd_thread, "THREAD PS"},
    {CMD_PIPE, cmd_pipe, "PIPE"},
    {CMD_UNUSED, cmd_unused, ""},      // no name
};

// The line that opens the start-up macro file after the definitions.
constexpr char INIT_LINE[] = "<init.mcr\r";

constexpr std::size_t text_length(const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The next name of a blank-separated list from position i: its start and
// length (0 at the list's end).
struct name_at {
    std::size_t start, length;
};
constexpr name_at next_name(const char* names, std::size_t i) {
    while (names[i] == ' ') ++i;
    std::size_t n = 0;
    while (names[i + n] && names[i + n] != ' ') ++n;
    return {i, n};
}

constexpr bool same_name(const char* a, name_at x, const char* b, name_at y) {
    if (x.length != y.length) return false;
    for (std::size_t k = 0; k < x.length; ++k)
        if (a[x.start + k] != b[y.start + k]) return false;
    return true;
}

// What the line reader and the dispatch rely on, checked as the table is
// compiled.
consteval bool rows_are_well_formed() {
    for (const cmd_row& r : cmd_table) {
        if (r.code == 0) {
            // A text macro: its body is one line of printable characters.
            if (!r.text || r.text[0] == 0 || r.text[0] == '}') return false;
            for (const char* p = r.text; *p; ++p)
                if (static_cast<u8>(*p) < 0x20) return false;
        } else {
            if (r.text) return false;
            if (!((r.code >= STMT_FIRST && r.code <= STMT_LAST) || (r.code >= CMD_FIRST && r.code <= CMD_LAST)))
                return false;
        }
        for (const char* p = r.names; *p; ++p)
            if (static_cast<u8>(*p) <= 0x20 && *p != ' ') return false;
    }
    return true;
}
static_assert(rows_are_well_formed(), "a row's code, handler, names or text break the table's form");

consteval bool one_handler_per_code() {
    for (const cmd_row& r : cmd_table)
        for (const cmd_row& o : cmd_table)
            if (o.code == r.code && o.run != r.run) return false;
    return true;
}
static_assert(one_handler_per_code(), "two rows give one code different handlers");

consteval bool every_name_once() {
    for (const cmd_row& r : cmd_table)
        for (name_at a = next_name(r.names, 0); a.length; a = next_name(r.names, a.start + a.length))
            for (const cmd_row& o : cmd_table)
                for (name_at b = next_name(o.names, 0); b.length; b = next_name(o.names, b.start + b.length))
                    if ((&o != &r || b.start != a.start) && same_name(r.names, a, o.names, b)) return false;
    return true;
}
static_assert(every_name_once(), "a command name is given twice");

// The size of the definitions: their count and their bytes with the NULs.
struct def_size {
    std::size_t defs, bytes;
};
consteval def_size definitions_size() {
    def_size s{0, 0};
    for (const cmd_row& r : cmd_table)
        for (name_at a = next_name(r.names, 0); a.length; a = next_name(r.names, a.start + a.length)) {
            ++s.defs;
            // "{" NAME "\r" BODY "\r}" NUL
            s.bytes += 1 + a.length + 1 + (r.code ? 1 : text_length(r.text)) + 2 + 1;
        }
    return s;
}
constexpr def_size DEF_SIZE = definitions_size();
constexpr std::size_t DEF_TEXTS = DEF_SIZE.defs + 2;   // and the start-up file's line, the end

// The definition texts one after another, and where each starts.
struct def_store {
    std::array<char, DEF_SIZE.bytes + sizeof INIT_LINE + 1> bytes{};
    std::array<std::size_t, DEF_TEXTS> start{};
};
consteval def_store make_definitions() {
    def_store d;
    std::size_t at = 0, n = 0;
    auto put = [&](char c) { d.bytes[at++] = c; };
    for (const cmd_row& r : cmd_table)
        for (name_at a = next_name(r.names, 0); a.length; a = next_name(r.names, a.start + a.length)) {
            d.start[n++] = at;
            put('{');
            for (std::size_t k = 0; k < a.length; ++k) put(r.names[a.start + k]);
            put('\r');
            if (r.code)
                put(static_cast<char>(r.code));
            else
                for (const char* p = r.text; *p; ++p) put(*p);
            put('\r');
            put('}');
            put(0);
        }
    d.start[n++] = at;
    for (char c : INIT_LINE) put(c);
    d.start[n++] = at;
    put(0);
    return d;
}
constexpr def_store definitions = make_definitions();

consteval std::array<const char*, DEF_TEXTS> definition_texts() {
    std::array<const char*, DEF_TEXTS> texts{};
    for (std::size_t i = 0; i < DEF_TEXTS; ++i) texts[i] = definitions.bytes.data() + definitions.start[i];
    return texts;
}
constexpr std::array<const char*, DEF_TEXTS> definition_text = definition_texts();

// The handler of every code byte.
consteval std::array<cmd_handler, 256> make_handlers() {
    std::array<cmd_handler, 256> h{};
    for (int c = 0; c < 256; ++c) h[c] = c >= STMT_FIRST && c <= STMT_LAST ? stmt_unused : cmd_invalid;
    for (const cmd_row& r : cmd_table)
        if (r.code) h[r.code] = r.run;
    return h;
}
constexpr std::array<cmd_handler, 256> handlers = make_handlers();

}  // namespace

constinit const std::span<const char* const> builtin_def{definition_text};
constinit const int BUILTIN_COUNT = static_cast<int>(DEF_SIZE.defs);

cmd_handler cmd_handler_of(int code) { return code >= 0 && code < 256 ? handlers[code] : cmd_invalid; }
