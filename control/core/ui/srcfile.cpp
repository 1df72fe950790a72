// The source files: the buffered reader that the source lines and the
// help viewer share, the search for a source file on the workstation, the
// delivery of one line in its four forms, the seek slots that take the
// reader near a line of a long file, and the line cache of the code
// window. One file at a time is read through the shared 4 KB file buffer
// (con.file_buf); the source file and the help file each have their
// handle.
//
// Notes on behaviour chosen here:
// - A line number above 9999 is printed whole on the console (at least
//   four digits); a code-window row keeps its four-column field, on which
//   the row's layout, its text column and the click margin depend, and
//   shows the last four digits.
// - A path made of the program's directory, a QZSRC directory and the name
//   that does not fit a request is skipped, never cut.
// - A file without a line-table header (none was made for it) has no
//   seek slots: its lines are reached from its start.
// - Reaching the end of the file while skipping lines counts the last line
//   as the reading of lines does (a file has one line more than it has
//   line feeds, the last one carrying the [EOF] mark), so the number of
//   lines known afterwards is the same whichever way the end was reached.
// - The line's bytes go to the screen as they stand (attribute escapes of
//   the screen writer included); with -EUC through the conversion.
#include "control/core/ui/srcfile.h"
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/ui/codewin.h"
#include "control/core/ui/euc.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/target/config.h"
#include <cstdio>
#include <cstring>

src_state src;

void src_defaults() { src = {}; }

void src_reset() {
    src.buf_pos = FILE_BUF_SIZE;
    src.buf_count = 0;
    src.eof = 0;
}

namespace {
void close_handle(host_fd* handle) {
    if (*handle && *handle != HOST_FD_FAIL) h_close(*handle);
    *handle = 0;
}

void end_of(host_fd* handle) {
    close_handle(handle);
    src_reset();
    src.eof = 1;
}
}  // namespace

int src_getc(host_fd* handle) {
    if (!handle || *handle == 0 || *handle == HOST_FD_FAIL) return SRC_END;
    if (src.buf_pos >= src.buf_count) {
        const int n = h_read(*handle, con.file_buf, FILE_BUF_SIZE);
        if (n <= 0) {
            end_of(handle);
            return SRC_END;
        }
        src.buf_count = n > FILE_BUF_SIZE ? FILE_BUF_SIZE : n;
        src.buf_pos = 0;
    }
    const int c = static_cast<u8>(con.file_buf[src.buf_pos++]);
    if (c == SRC_END) {
        end_of(handle);
        return SRC_END;
    }
    return c;
}

void src_close() {
    close_handle(&src.fd);
    close_handle(&src.help_fd);
    src_reset();
}

void src_forget() {
    close_handle(&src.fd);
    src_reset();
    src.name[0] = 0;
    src.point = -1;
    src.missing = 0;
    src.cur_line = 0;
}

void src_prefix_set(const char* dir) {
    if (!dir || std::strlen(dir) >= sizeof src.prefix) dir = "";
    copy_bounded(src.prefix, dir, sizeof src.prefix);
}

// ---------------------------------------------------------------- opening

namespace {
// a + b + c into out when the whole fits a request; false otherwise.
bool join(char* out, const char* a, const char* b, const char* c) {
    const size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
    if (la + lb + lc >= static_cast<size_t>(HOST_PATH_MAX)) return false;
    std::memcpy(out, a, la);
    std::memcpy(out + la, b, lb);
    std::memcpy(out + la + lb, c, lc + 1);
    return true;
}

bool absolute_dir(const char* d) {
    return d[0] == '/' || d[0] == '\\' || (((d[0] | 0x20) >= 'a' && (d[0] | 0x20) <= 'z') && d[1] == ':');
}
}  // namespace

host_fd src_open(const char* name) {
    char path[HOST_PATH_MAX];
    if (join(path, src.prefix, name, "")) {
        const host_fd h = h_open(path, 0);
        if (h != HOST_FD_FAIL) return h;
    }
    src_close();
    if (!path_list_begin("QZSRC")) return HOST_FD_FAIL;
    char dir[256];
    while (path_list_next(dir)) {
        if (!dir[0]) continue;
        if (!join(path, absolute_dir(dir) ? "" : src.prefix, dir, name)) continue;
        const host_fd h = h_open(path, 0);
        if (h != HOST_FD_FAIL) return h;
    }
    return HOST_FD_FAIL;
}

// ---------------------------------------------------------------- the line cache

namespace {
u8* cache_area() { return store.mix_blk_max > 1 ? mix_getp(SRC_CACHE_HANDLE) : nullptr; }

u8* cache_entry(int index) {
    u8* area = cache_area();
    return area ? area + index * SRC_CACHE_ENTRY : nullptr;
}

int ring_next(int i) { return i + 1 == SRC_CACHE_LINES ? 0 : i + 1; }
int ring_prev(int i) { return i == 0 ? SRC_CACHE_LINES - 1 : i - 1; }
}  // namespace

void src_cache_reset() { src.cache_first = src.cache_last = src.cache_first_i = src.cache_last_i = 0; }
// A new symbol store: the line tables the state refers to are gone.
void src_cache_clear() {
    src_cache_reset();
    src_forget();
}

void src_cache_put(int line, const char* text) {
    if (line <= 0 || !cache_area()) return;
    int index;
    if (src.cache_first == 0) {
        src.cache_first = src.cache_last = line;
        src.cache_first_i = src.cache_last_i = index = 0;
    } else if (line >= src.cache_first && line <= src.cache_last) {
        return;
    } else if (line == src.cache_first - 1) {
        src.cache_first = line;
        index = src.cache_first_i = ring_prev(src.cache_first_i);
        if (index == src.cache_last_i) {
            src.cache_last_i = ring_prev(src.cache_last_i);
            --src.cache_last;
        }
    } else if (line == src.cache_last + 1) {
        src.cache_last = line;
        index = src.cache_last_i = ring_next(src.cache_last_i);
        if (index == src.cache_first_i) {
            src.cache_first_i = ring_next(src.cache_first_i);
            ++src.cache_first;
        }
    } else {
        src.cache_first = src.cache_last = line;
        src.cache_first_i = src.cache_last_i = index = 0;
    }
    u8* e = cache_entry(index);
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(SRC_LINE_MAX));
    e[0] = static_cast<u8>(n + 1);
    std::memcpy(e + 1, text, n);
    e[1 + n] = 0;
}

const char* src_cache_get(int line) {
    if (src.cache_first == 0 || line < src.cache_first || line > src.cache_last) return nullptr;
    const u8* e = cache_entry((line - src.cache_first + src.cache_first_i) % SRC_CACHE_LINES);
    return e ? reinterpret_cast<const char*>(e + 1) : nullptr;
}

// ---------------------------------------------------------------- lines

void line_num_out(int n, int attribute, int row_field) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*d", SRC_DIGITS, row_field ? n % 10000 : n);
    const int saved = scr.cur_attr;
    scr.cur_attr = attribute;
    con_puts(digits);
    scr.cur_attr = saved;
}

namespace {

// The seek slots of the file the state belongs to.
struct slots {
    u32 first_point = 0;
    int count = 0;
};

slots slots_of(int point) {
    slots s;
    if (point < 0) return s;
    const u8* p = lno1_getp(static_cast<u32>(point));
    if (!p) return s;
    const lno_block h = lno_decode(p);
    if (h.seek_count == SEEK_OPEN) return s;
    s.first_point = h.seek_point;
    s.count = h.seek_count;
    return s;
}

u8* slot_at(int k) {
    const slots s = slots_of(src.point);
    if (k < 0 || k >= s.count) return nullptr;
    const u16 saved = lines.seek_point_no;
    lines.seek_point_no = static_cast<u16>(s.first_point);
    u8* p = lno3_getp(static_cast<u32>(k));
    lines.seek_point_no = saved;
    return p;
}

u32 slot_get(int k) {
    const u8* p = slot_at(k);
    return p ? get_le32(p) : 0;
}

void slot_put(int k, u32 offset) {
    if (u8* p = slot_at(k)) put_le32(p, offset);
}

// The name asked for, with the default extension when it has none.
void name_with_ext(char* out, const char* name) {
    copy_bounded(out, name ? name : "", SRC_NAME_SIZE);
    if (std::strchr(out, '.')) return;
    const size_t n = std::strlen(out), e = std::strlen(settings.src_ext);
    if (n + e < SRC_NAME_SIZE) std::memcpy(out + n, settings.src_ext, e + 1);
}

// The file (re)opened for the name: 1 opened, 0 missing.
int reopen(const char* name) {
    close_handle(&src.fd);
    const bool other = fname_cmp(name, src.name) != 0;
    copy_bounded(src.name, name, sizeof src.name);
    char q[SRC_NAME_SIZE];
    copy_bounded(q, name, sizeof q);
    src.point = src_find_file(q, sizeof q);
    src.seek_lines = static_cast<int>(SEEK_LINES) * slots_of(src.point).count;
    src.last_line = SRC_LAST_UNKNOWN;
    const host_fd h = src_open(name);
    if (h == HOST_FD_FAIL) {
        src.missing = 1;
        src.seek_lines += 9;
        return 0;
    }
    src.fd = h;
    src.missing = 0;
    src_reset();
    src.cur_line = 0;
    if (other) src_cache_reset();
    return 1;
}

void set_last(int n) { src.last_line = static_cast<u16>(n > 0xFFFF ? 0xFFFF : n); }

// From the nearest slot at or below line i on to the start of line i,
// filling the slots passed; 0 when the file ends first.
int skip_to(int i) {
    int k = (i < src.seek_lines ? i : src.seek_lines) / static_cast<int>(SEEK_LINES);
    while (k > 0 && slot_get(k - 1) == 0) --k;
    u32 offset = k > 0 ? slot_get(k - 1) : 0;
    h_lseek(src.fd, static_cast<s32>(offset), 0);
    src_reset();
    src.cur_line = static_cast<int>(SEEK_LINES) * k;
    while (src.cur_line < i) {
        const int c = src_getc(&src.fd);
        if (c == SRC_END) {
            // The last line, whole or empty, counts as the reading counts it.
            src.cur_line += 1;
            set_last(src.cur_line);
            return 0;
        }
        ++offset;
        if (c != '\n') continue;
        ++src.cur_line;
        if (src.cur_line % static_cast<int>(SEEK_LINES) == 0 && src.cur_line < src.seek_lines) {
            slot_put(k, offset);
            ++k;
        }
    }
    return 1;
}

// One line's text (at most SRC_LINE_MAX columns, TABs expanded, with -EUC
// converted) into text; 1 when the file ended with it.
int read_text(char* text) {
    u8* t = reinterpret_cast<u8*>(text);
    const int tab = settings.tab_width >= 1 && settings.tab_width <= 16 ? settings.tab_width : 8;
    int col = 0, ended = 0;
    euc_reset();
    for (;;) {
        int c = src_getc(&src.fd);
        if (c == SRC_END) {
            ended = 1;
            break;
        }
        if (c == '\n') break;
        if (c == '\r') {
            // CR LF, or a lone CR: the text ends, the line runs to the next LF.
            do c = src_getc(&src.fd);
            while (c != '\n' && c != SRC_END);
            ended = c == SRC_END;
            break;
        }
        if (c == '\t' && (!settings.euc_source || euc_plain(static_cast<u8>(c)))) {
            for (int n = tab - col % tab; n > 0 && col < SRC_LINE_MAX; --n) t[col++] = ' ';
            continue;
        }
        if (settings.euc_source)
            col += euc_byte(static_cast<u8>(c), t + col, SRC_LINE_MAX - col);
        else if (col < SRC_LINE_MAX)
            t[col++] = static_cast<u8>(c);
    }
    t[col] = 0;
    return ended;
}

// The prefix of modes 0 and 1.
void put_prefix(const char* name, int n, bool row) {
    if (row) {
        line_num_out(n, ATTR_BLUE, 1);
        const int saved = scr.cur_attr;
        scr.cur_attr = ATTR_BLUE;
        con_putc('|');
        scr.cur_attr = saved;
        return;
    }
    if (scr.cur_win > 2) con_putc('\n');
    con_putc(ESC_HIGHLIGHT);
    con_puts(name);
    con_putc(':');
    line_num_out(n, ATTR_BLUE, 0);
    con_putc(':');
}

// The text of modes 0 and 1 from the code window's horizontal scroll.
void put_text(const char* text, bool at_end) {
    if (static_cast<int>(std::strlen(text)) > view.hscroll) con_puts_from(text, view.hscroll);
    if (at_end) {
        con_putc(ESC_HIGHLIGHT);
        con_puts("[EOF]");
    }
    con_putc(ESC_NORMAL);
}

}  // namespace

int src_show_line(const char* name, int line) {
    char q[SRC_NAME_SIZE];
    name_with_ext(q, name);
    const int n = line > 0 ? line : 1;
    const int i = n - 1;
    const int mode = src.show_mode;
    const bool text_mode = mode == SRC_TEXT || mode == SRC_TEXT_ALWAYS;
    const bool row = mode == SRC_CODE_ROW && code_source_name() != nullptr;
    const bool same = src.name[0] && fname_cmp(q, src.name) == 0;

    if (same && !src.fd && !src.missing && src.eof && i == src.cur_line) {
        // The line just after the end: empty, without reading.
        if (text_mode) return 0;
        put_prefix(q, n, row);
        put_text("", false);
        return 1;
    }
    if (!(same && (src.fd || src.missing))) {
        if (!reopen(q) && mode == SRC_TEXT) return 0;
    }
    if (src.missing) {
        if (mode == SRC_TEXT) return 0;
        if (i >= src.seek_lines) {
            src.eof = 1;
            set_last(src.seek_lines);
            return 0;
        }
        if (text_mode) {
            con.cmd_buf[0] = 0;
        } else {
            put_prefix(q, n, row);
            put_text("", false);
        }
        return 1;
    }
    if (i != src.cur_line && !skip_to(i)) return 0;
    if (!text_mode) put_prefix(q, n, row);
    src.cur_line = i + 1;
    char text[SRC_LINE_MAX + 1];
    const int ended = read_text(text);
    if (ended) {
        set_last(src.cur_line);
        src.eof = 1;
    }
    if (text_mode) {
        copy_bounded(con.cmd_buf, text, sizeof con.cmd_buf);
        return 1;
    }
    put_text(text, ended != 0);
    if (row) src_cache_put(n, text);
    return 1;
}
