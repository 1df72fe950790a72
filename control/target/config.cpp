// Target settings, the configuration file, the start-up messages and the
// system-file search.
#include "control/target/config.h"
#include "control/core/console.h"
#include "control/core/link/hostio.h"
#include "control/core/link/link.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/startup.h"
#include "control/target/board.h"
#include "control/target/target.h"
#include "platform/sim/port/port.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// Fills the target settings in tcfg from the configuration file and holds the helpers that finding
// and reporting on it need. cfg_read opens the file through sysfile_open, resets the base
// settings, then takes lines from the shared reader cr and gives each key line to cfg_key. cfg_key
// isolates the value and passes it to the handler of that key, which writes tcfg or the board
// state brd. Handlers report a bad value through prs.cmd_err, and cfg_read turns that, or an
// unknown key, into a message and exit code 255. A directory walk keeps its place in own, so
// path_list_begin must come before path_list_next.
target_cfg tcfg;

// ---------------------------------------------------------------- settings

void cfg_defaults() { static_cast<target_settings&>(tcfg) = target_settings{}; }

// Resets the whole structure, so the memory range table is emptied as well, which cfg_defaults
// does not do.
void config_defaults() { tcfg = {}; }

// ---------------------------------------------------------------- messages

void start_msg_print(start_msg_no n, int where) {
    // A number outside the table selects an empty format instead of indexing past the end.
    const char* fmt = n >= 0 && n < START_MSG_COUNT ? (msgs.lang ? start_msg_jp[n] : start_msg_en[n]) : "";
    char buf[148];
    // Both arguments are passed whatever the message holds, since snprintf ignores surplus ones; a
    // message may therefore use at most two %s. Text beyond 147 characters is cut.
    std::snprintf(buf, sizeof buf, fmt, "N64", "N64");
    if (where == 0) {
        h_message(buf);
    } else {
        con_puts(buf);
        dirty_flush();
    }
}

void hw_trouble_exit() {
    start_msg_print(START_MSG_HW_TROUBLE, 0);
    prog_exit(1);
}

// ---------------------------------------------------------------- system files

namespace {
struct sysfile_private {
    char path_list[256] = {};
    char* path_cursor = nullptr;
};
sysfile_private own;
}

// The match is tested before the end of the text, so searching for 0 returns the terminator's
// address, as strchr does.
const char* find_char(const char* text, int c) {
    for (;; ++text) {
        if (*text == static_cast<char>(c)) return text;
        if (!*text) return nullptr;
    }
}

int path_list_begin(const char* name) {
    const char* v = h_getenv(name);
    if (!v) {
        own.path_list[0] = 0;
        own.path_cursor = nullptr;
        return 0;
    }
    // The walk runs over this copy, not over the environment text, and keeps at most 255
    // characters. There is one copy and one cursor, so beginning a new walk drops one in progress.
    std::snprintf(own.path_list, sizeof own.path_list, "%s", v);
    own.path_cursor = own.path_list;
    return 1;
}

// Copies the next directory of the list into buffer (256 bytes) with a '/'
// appended; an empty element stays empty. Null at the end of the list.
char* path_list_next(char* buffer) {
    buffer[0] = 0;
    if (!own.path_cursor || !*own.path_cursor) {
        own.path_cursor = nullptr;
        return nullptr;
    }
    char* p = own.path_cursor;
    while (*p == ' ' || *p == '\t') ++p;
    int n = 0;
    bool cut = false;
    // Leading blanks are already skipped; a later blank ends the stored name, and the rest up to
    // ':' is passed over. The limit of 254 leaves room for the '/' and the terminator in 256
    // bytes. For example "/a b:/c/" gives "/a/" and then "/c/".
    for (; *p && *p != ':'; ++p) {
        if (*p == ' ' || *p == '\t') cut = true;
        if (!cut && n < 254) buffer[n++] = *p;
    }
    own.path_cursor = *p == ':' ? p + 1 : p;
    if (*p == ':' && !*own.path_cursor) own.path_cursor = nullptr;
    if (n > 0 && buffer[n - 1] != '/') buffer[n++] = '/';
    buffer[n] = 0;
    // The end pointer is non-null even for an empty element, so a caller must look at buffer[0] to
    // tell an empty element from the end of the list.
    return buffer + n;
}

// Tries the name as given, then lnk.ws_dir, then the PATH directories in order; the first that
// opens wins. The PATH step restarts the shared directory walk, so this must not be called between
// two path_list_next calls.
host_fd sysfile_open(const char* name) {
    host_fd h = h_open(name, 0);
    if (h != HOST_FD_FAIL) return h;
    std::string p = std::string(lnk.ws_dir) + name;
    // ws_dir is joined without a separator, so it has to end in one itself. A path that is too
    // long is skipped rather than cut, because a cut path could name a different file.
    if (lnk.ws_dir[0] && p.size() < HOST_PATH_MAX) {
        h = h_open(p.c_str(), 0);
        if (h != HOST_FD_FAIL) return h;
    }
    if (!path_list_begin("PATH")) return HOST_FD_FAIL;
    char dir[256];
    while (path_list_next(dir)) {
        if (!dir[0]) continue;
        p = std::string(dir) + name;
        if (p.size() >= HOST_PATH_MAX) continue;
        h = h_open(p.c_str(), 0);
        if (h != HOST_FD_FAIL) return h;
    }
    return HOST_FD_FAIL;
}

// ---------------------------------------------------------------- keys

namespace {

// The index is the exception code and also the bit number in tcfg.break_exc, so entries must keep
// their positions; "----" fills codes without a name here.
const char* const exc_names[32] = {
    "Int", "Mod", "TLBL", "TLBS", "AdEL", "AdES", "IBE", "DBE", "Sys", "Bp", "RI",
    "CpU", "Ov", "Tr", "VCEI", "FPE", "----", "----", "----", "----", "----", "----",
    "----", "WAT", "----", "----", "----", "----", "----", "----", "----", "VCED",
};

int digit_value(u8 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // 99 lies above the radixes 2, 8, 10 and 16, so a non-digit, the terminator included, ends a
    // digit loop.
    return 99;
}

// Whether a number written in the text (up to ',' or its end) is wider
// than 32 bits. The evaluator keeps the low 32 bits of such a number, which
// on a configuration line would quietly name another port or address.
// The radix prefixes are the evaluator's; '_' separates hexadecimal and
// binary digits.
bool number_too_wide(const char* text) {
    const u8* p = reinterpret_cast<const u8*>(text);
    while (*p && *p != ',') {
        int radix;
        if (*p == '$') {
            radix = 16;
            ++p;
        } else if (*p == '@') {
            radix = 2;
            ++p;
        } else if (*p == '\\') {
            radix = 8;
            ++p;
        } else if (*p == '_' && p[1] >= '0' && p[1] <= '9') {
            radix = 10;
            ++p;
        } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            radix = 16;
            p += 2;
        } else if (*p == '\'') {
            // A character constant: its characters are no digits.
            for (++p; *p && *p != '\''; ++p)
                if (*p == '\\' && p[1]) ++p;
            if (*p) ++p;
            continue;
        } else if (digit_value(*p) < settings.input_radix) {
            radix = settings.input_radix;
        } else {
            ++p;
            continue;
        }
        // v is at most 0xFFFFFFFF before each step, so the 64-bit product cannot overflow. The
        // value is tested, not the digit count: $0000000012 passes, while $100000000 reaches
        // 0x100000000 at its ninth digit and is refused.
        std::uint64_t v = 0;
        for (;; ++p) {
            if (*p == '_' && (radix == 16 || radix == 2)) continue;
            int d = digit_value(*p);
            if (d >= radix) break;
            v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
            if (v > 0xFFFFFFFF) return true;
        }
    }
    return false;
}

// A number of the command language at text; sets prs.cmd_err when it is bad
// or wider than 32 bits.
u32 cfg_number(char** text) {
    // The width is checked first because the evaluator's result no longer shows the lost bits. On
    // this failure *text stays where it was. prs.cmd_err is set but not cleared here, so it must
    // be 0 on entry for callers to trust it afterwards.
    if (number_too_wide(*text)) {
        prs.cmd_err = 1;
        return 0;
    }
    // The evaluator reads at the shared cursor; its final position goes back to the caller, which
    // key_map needs to find the ',' between its two numbers.
    prs.arg_cursor = *text;
    u32 v = parse_value();
    *text = prs.arg_cursor;
    return v;
}

// Accepts PC or PCSS, optionally followed by ':' and a port, or else a port with an optional IF1:
// or IF2: prefix. Both branches must fill in brd before the common board_init call.
void key_port(char* v) {
    const char* p;
    if ((p = keyword_prefix("PC", v)) != nullptr) {
        // Once a PC card port is set, a further PC line is accepted and changes nothing, so the
        // board is not initialised again.
        if (brd.pccard_port) return;
        bool ss = false;
        if (const char* q = keyword_prefix("SS", p)) {
            ss = true;
            p = q;
        }
        bool given = false;
        if (*p == ':') {
            char* n = const_cast<char*>(p + 1);
            u32 port = cfg_number(&n);
            if (prs.cmd_err) return;
            // The port must be a multiple of 8: 0x300 passes, 0x304 leaves 4 and is refused.
            if (port & 7) {
                prs.cmd_err = 1;
                return;
            }
            brd.pccard_port = static_cast<u16>(port);
            given = true;
        }
        // The SS form writes to the port directly instead of querying the card, so it cannot do
        // without an explicit port.
        if (ss && !given) {
            prs.cmd_err = 1;
            return;
        }
        brd.kind = BOARD_PCCARD;
        if (ss) {
            out8(brd.pccard_port, 0);
        } else {
            // A nonzero result doubles as the number of the start-up message to show before the
            // program ends.
            int m = pccard_query();
            if (m) {
                start_msg_print(static_cast<start_msg_no>(m), 0);
                prog_exit(1);
            }
        }
    } else {
        // A port without a prefix counts as IF2.
        u16 kind = BOARD_IF2;
        char* n = v;
        if ((p = keyword_prefix("IF2:", v)) != nullptr) {
            n = const_cast<char*>(p);
        } else if ((p = keyword_prefix("IF1:", v)) != nullptr) {
            kind = BOARD_IF1;
            n = const_cast<char*>(p);
        }
        u32 port = cfg_number(&n);
        if (prs.cmd_err) return;
        brd.kind = kind;
        brd.port = static_cast<u16>(port);
    }
    if (board_init() != 0) hw_trouble_exit();
    // Assembler mode replaces the defaults that cfg_defaults set earlier. cfg_read stops after
    // this line in that mode, so no later line overrides these values.
    if (settings.asm_mode) {
        tcfg.rom_start = 0;
        tcfg.rom_end = 0x1FFFF;
        tcfg.monitor_area = 0x10000;
        tcfg.init_sp = 0x00100000;
        tcfg.byte_swap = 0;
    }
}

// A bad number leaves the old speed in place.
void key_speed(char* v, u32* dst) {
    u32 x = cfg_number(&v);
    if (!prs.cmd_err) *dst = x;
}

void key_monitor_area(char* v) {
    if (strcasecmp(v, "ROM") == 0)
        tcfg.mon_area_ram = 0;
    else if (strcasecmp(v, "RAM") == 0)
        tcfg.mon_area_ram = 1;
    else
        prs.cmd_err = 1;
}

void key_debug_param(char* v) {
    if (strcasecmp(v, "OFF") == 0) {
        tcfg.debug_param = 0;
        return;
    }
    const char* p = keyword_prefix("ON", v);
    // After ON the text must end or go on with ','; anything else is refused.
    if (!p || (*p && *p != ',')) {
        prs.cmd_err = 1;
        return;
    }
    if (!*p) {
        tcfg.debug_param = 0xB0FFB000;
        return;
    }
    char* n = const_cast<char*>(p + 1);
    u32 a = cfg_number(&n);
    // 0 is the stored form of OFF, so "ON,0" has the same effect as OFF.
    if (!prs.cmd_err) tcfg.debug_param = a;
}

// Appends one inclusive range: "0x1000,0x1FFF" covers 4096 bytes. The width check stops at ',', so
// each number is checked by its own cfg_number call.
void key_map(char* v) {
    char* n = v;
    u32 start = cfg_number(&n);
    if (prs.cmd_err) return;
    if (*n != ',') {
        prs.cmd_err = 1;
        return;
    }
    ++n;
    u32 end = cfg_number(&n);
    if (prs.cmd_err) return;
    // Equal ends are allowed and describe a single address. The table takes MEM_RANGE_MAX ranges,
    // and one more is an error, not a silent drop.
    if (end < start || tcfg.mem_range_count >= MEM_RANGE_MAX) {
        prs.cmd_err = 1;
        return;
    }
    tcfg.mem_range[tcfg.mem_range_count].start = start;
    tcfg.mem_range[tcfg.mem_range_count].end = end;
    ++tcfg.mem_range_count;
}

void key_break_vector(char* v) {
    static const struct {
        const char* name;
        int mode;
    } modes[] = {{"LOW", BV_LOW}, {"HIGH", BV_HIGH}, {"BOTH", BV_BOTH}, {"USER0", BV_USER0}, {"USER1", BV_USER1}};
    for (const auto& m : modes) {
        const char* p = keyword_prefix(m.name, v);
        if (!p) continue;
        if (*p == ',') {
            if (strcasecmp(p + 1, "EI") != 0 && strcasecmp(p + 1, "CONT") != 0) break;
        } else if (*p) {
            // Leaving the loop early leads to the error below, whereas a name that does not match
            // moves on to the next one.
            break;
        }
        tcfg.vector_mode = m.mode;
        // Set on each accepted line, so a later HIGH also takes back the flag of an earlier LOW.
        tcfg.bev_clear = m.mode == BV_LOW;
        return;
    }
    prs.cmd_err = 1;
}

void key_break_exception(char* v) {
    for (int i = 0; i < 32; ++i)
        if (strcasecmp(v, exc_names[i]) == 0) {
            // Flags accumulate over several lines: Sys is entry 8 and adds 0x100. The unsigned 1
            // is needed for VCED, whose bit is 31.
            tcfg.break_exc |= 1u << i;
            return;
        }
    prs.cmd_err = 1;
}

}  // namespace

// Applies one key line; 0 when no key matched.
int cfg_key(char* line) {
    // The position in this table is the case number in the switch below, so the two must change
    // together. The spelling is what the configuration file has to contain.
    static const char* const keys[9] = {"PORT ADDRESS", "ROM SPEED", "MONITOR SPEED", "MONITOR AREA",
                                        "DEBUG PARAMATER", "@", "MAP", "BREAK VECTOR", "BREAK EXCEPTION"};
    int k = 0;
    const char* rest = nullptr;
    for (; k < 9; ++k)
        if ((rest = keyword_prefix(keys[k], line)) != nullptr) break;
    if (k == 9) return 0;
    char* v = const_cast<char*>(rest);
    while (*v && static_cast<u8>(*v) <= 0x20) ++v;
    // The value ends at the first blank, control character, ';' or byte from 0x80 up, so a
    // trailing comment or CR does not reach the handler: "12 ; fast" gives "12".
    char* end = v;
    while (static_cast<u8>(*end) > 0x20 && static_cast<u8>(*end) < 0x80 && *end != ';') ++end;
    // The value is terminated in place for the handler and the byte put back afterwards, because
    // cfg_read still needs the full line for its message and its own key test.
    char saved = *end;
    *end = 0;
    switch (k) {
    case 0: key_port(v); break;
    case 1: key_speed(v, &tcfg.rom_speed); break;
    case 2: key_speed(v, &tcfg.mon_speed); break;
    case 3: key_monitor_area(v); break;
    case 4: key_debug_param(v); break;
    // A line starting with '@' counts as matched and has no effect.
    case 5: break;
    case 6: key_map(v); break;
    case 7: key_break_vector(v); break;
    default: key_break_exception(v); break;
    }
    *end = saved;
    // Also returned for a bad value; the caller has to check prs.cmd_err as well.
    return 1;
}

// ---------------------------------------------------------------- the file

namespace {
constexpr int CFG_BUF = 1024;
// From this position on, at most 128 bytes of a full buffer are unread, and cfg_read moves them to
// the front and refills.
constexpr int CFG_REFILL = 896;

// The unread bytes are buf[pos] up to, but not including, buf[len].
struct cfg_reader {
    host_fd h;
    char buf[CFG_BUF + 3];     // room for the CR LF ^Z after a short read
    int len, pos;
    bool at_end;               // the last read was short
};
cfg_reader cr;

// Moves the unread bytes to the front, so pos becomes 0 and pointers into the buffer go stale. The
// ranges may overlap, hence memmove.
void cfg_fill() {
    std::memmove(cr.buf, cr.buf + cr.pos, static_cast<size_t>(cr.len - cr.pos));
    cr.len -= cr.pos;
    cr.pos = 0;
    // The end mark is already in the buffer; reading on would append a second one.
    if (cr.at_end) return;
    int want = CFG_BUF - cr.len;
    int got = want > 0 ? h_read(cr.h, cr.buf + cr.len, want) : 0;
    // A failed read is handled like an empty one, so it ends the file.
    if (got < 0) got = 0;
    cr.len += got;
    // A short read is taken as the end. The added CR LF closes a last line that lacks its LF, and
    // ^Z stops cfg_read. With a full buffer want and got are both 0, which is not mistaken for the
    // end.
    if (got < want) {
        cr.buf[cr.len++] = '\r';
        cr.buf[cr.len++] = '\n';
        cr.buf[cr.len++] = 0x1A;
        cr.at_end = true;
    }
}

// The line at pos, up to (not including) its LF, or -1 when it does not fit.
int cfg_line_length() {
    const char* lf = static_cast<const char*>(std::memchr(cr.buf + cr.pos, '\n', static_cast<size_t>(cr.len - cr.pos)));
    if (!lf) {
        // The refill sets pos to 0, so the second search starts at the buffer's front; no LF there
        // means the line exceeds the buffer.
        cfg_fill();
        lf = static_cast<const char*>(std::memchr(cr.buf, '\n', static_cast<size_t>(cr.len)));
        if (!lf) return -1;
    }
    return static_cast<int>(lf - (cr.buf + cr.pos));
}

// Skips to the character after the next LF, through as many refills as
// the line needs: a skipped line is never stored, so its length does not
// matter.
void cfg_skip_line() {
    for (;;) {
        const char* lf = static_cast<const char*>(std::memchr(cr.buf + cr.pos, '\n', static_cast<size_t>(cr.len - cr.pos)));
        if (lf) {
            cr.pos = static_cast<int>(lf - cr.buf) + 1;
            return;
        }
        cr.pos = cr.len;
        // Without this test a missing LF after the final read would loop forever, since cfg_fill
        // adds nothing more.
        if (cr.at_end) return;
        cfg_fill();
    }
}

[[noreturn]] void cfg_refuse(const char* line) {
    start_msg_print(START_MSG_BAD_CONFIG, 0);
    h_message(line);
    prog_exit(255);
}
}  // namespace

void cfg_read() {
    cr.h = sysfile_open("kqzn64.cfg");
    if (cr.h == HOST_FD_FAIL) {
        start_msg_print(START_MSG_NO_CONFIG, 0);
        prog_exit(255);
    }
    // The defaults must come before the first key line, or they would overwrite what the file
    // sets.
    cfg_defaults();
    cr.len = cr.pos = 0;
    cr.at_end = false;
    cfg_fill();
    for (;;) {
        if (cr.pos >= CFG_REFILL) cfg_fill();
        if (cr.pos >= cr.len) break;
        char c = cr.buf[cr.pos];
        // Either the mark added by cfg_fill or a ^Z in the file itself; text after it is ignored.
        if (c == 0x1A) break;
        if (c == '\n' || c == '\r' || c == ';') {
            cfg_skip_line();
            continue;
        }
        int n = cfg_line_length();
        if (n < 0) {
            // A line longer than the buffer: its start is shown.
            char shown[256];
            int m = cr.len - cr.pos;
            if (m > 255) m = 255;
            std::memcpy(shown, cr.buf + cr.pos, static_cast<size_t>(m));
            shown[m] = 0;
            h_close(cr.h);
            cfg_refuse(shown);
        }
        // A key line, which is stored while its key is applied.
        char line[CFG_BUF + 1];
        // n can reach CFG_BUF: with 1023 file bytes buffered, the added CR is at 1023 and the LF
        // at 1024. That is why line has one byte more for the terminator.
        std::memcpy(line, cr.buf + cr.pos, static_cast<size_t>(n));
        line[n] = 0;
        // Cleared for each line, since the handlers rely on finding it 0 and set it just on
        // errors.
        prs.cmd_err = 0;
        int matched = cfg_key(line);
        if (!matched || prs.cmd_err) {
            h_close(cr.h);
            line[255] = 0;         // the message shows at most 255 bytes of it
            cfg_refuse(line);
        }
        // In assembler mode the first PORT ADDRESS line ends the reading, and the remaining lines
        // are neither applied nor checked.
        if (settings.asm_mode && keyword_prefix("PORT ADDRESS", line)) break;
        cr.pos += n + 1;
    }
    h_close(cr.h);
    cr.h = HOST_FD_FAIL;
}

void cfg_step() { cfg_read(); }
