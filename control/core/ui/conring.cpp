// The console ring and the command window drawn from it: 32 KB of the
// bytes written to the command window, LF-ended lines with their attribute
// escapes, the oldest line dropped when the ring is full; the scroll-back
// view; the redraw of the command window; the continuation of a listing
// by Down at the end of the view.
//
// Notes on behaviour chosen here:
// - The view is kept as the number of the line shown last above the input
//   row (`view_bottom`, counted from the oldest line kept); each page or
//   redraw finds its first line by stepping back from the unfinished line,
//   so no correction after a change of direction is needed.
// - A redraw shows the lines up to the view's last one on the rows above
//   the input row (height - 1 lines), the newest of them on the row just
//   above it.
// - A BS that finds nothing to take back (the write position at the
//   oldest one) changes nothing. One that takes back an LF also moves the
//   unfinished line's start back to the line it reopens.
// - Bytes written at or beyond the last column are not kept, except the
//   bytes that take no cell (LF, CR, TAB, the attribute escapes and the
//   code after 0xFF), so that lines and colours stay whole. A BS there is
//   ignored, as the screen ignores it.
// - A ring filled by one unfinished line (no LF in 32 KB, as a long run of
//   CR-ended progress texts gives) drops its oldest byte instead of a line.
// - The unfinished line that a redraw copies and writes again keeps at
//   most 255 bytes, cut before a double-byte character or an attribute
//   escape that would not fit whole.
// - The input row is cleared from the farthest column its line reached
//   when written again; the write position returns to the column it had.
#include "control/core/ui/conring.h"
#include "control/core/console.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include <algorithm>

con_ring_state cring;

namespace {
struct conring_private {
    u8 ring[CON_RING_SIZE] = {};
    int escape_pending = 0;            // a kept 0xFF waits for its code
    int (*listing_more)() = nullptr;   // the listing Down continues, null none
    void (*listing_next)() = nullptr;
};
conring_private own;

int wrap(int p) { return p & CON_RING_MASK; }
u8 at(int p) { return own.ring[wrap(p)]; }

// Rows of the command window that show lines above the input row.
int view_rows() { return scr.win_live.bottom - scr.win_live.top - 1; }

// The start of the line that holds position p (not before the oldest line).
int line_start_of(int p) {
    while (p != cring.oldest && at(p - 1) != '\n') p = wrap(p - 1);
    return p;
}

// One byte into the ring, the oldest line dropped when it is full.
void ring_put(int c) {
    own.ring[cring.write] = static_cast<u8>(c);
    cring.write = wrap(cring.write + 1);
    if (c == '\n') {
        ++cring.line_count;
        cring.view_pos = -1;
        cring.line_start = cring.write;
        cring.view_bottom = cring.line_count;
    }
    if (cring.write != cring.oldest) return;
    // Full: the oldest line goes, or, when the whole ring is one
    // unfinished line (no LF in it), its oldest byte.
    const int was = cring.oldest;
    if (cring.line_count > 0) {
        int p = was;
        while (at(p) != '\n') p = wrap(p + 1);
        cring.oldest = wrap(p + 1);
        --cring.line_count;
        if (cring.view_bottom > 0) --cring.view_bottom;
    } else {
        cring.oldest = wrap(was + 1);
    }
    if (wrap(cring.line_start - was) < wrap(cring.oldest - was)) cring.line_start = cring.oldest;
}

// The last LF taken back: its line is the unfinished one again.
void reopen_last_line() {
    if (cring.write == cring.oldest || at(cring.write - 1) != '\n') return;
    cring.write = wrap(cring.write - 1);
    --cring.line_count;
    if (cring.view_bottom > cring.line_count) cring.view_bottom = cring.line_count;
    cring.line_start = line_start_of(cring.write);
}

// The position of line k (1 the oldest, line_count + 1 the unfinished one).
int line_pos(int k) {
    if (k <= 1) return cring.oldest;
    if (k > cring.line_count) return cring.line_start;
    if (k - 1 <= cring.line_count - k) return log_step_lines(k - 1, cring.oldest);
    return log_step_lines(-(cring.line_count - k + 1), cring.line_start);
}

// Bytes of the unfinished line into out (at most CON_LINE_COPY, never
// ending inside a double-byte character or an escape); their count.
int copy_unfinished(u8* out) {
    int n = 0;
    for (int p = cring.line_start; p != cring.write;) {
        const u8 c = at(p);
        const int unit = (c == 0xFF || is_sjis_lead(c)) && wrap(p + 1) != cring.write ? 2 : 1;
        if (n + unit > CON_LINE_COPY) break;
        for (int i = 0; i < unit; ++i) {
            out[n++] = at(p);
            p = wrap(p + 1);
        }
    }
    return n;
}

// The attribute and a pending lead byte of the writer back to plain.
void writer_plain() {
    scr.cur_attr = ATTR_NORMAL;
    scr.win_live.lead_pending = 0;
}

// The position after the view's last line, -1 while the view is live.
void view_pos_set() {
    cring.view_pos = cring.view_bottom >= cring.line_count ? -1 : log_step_lines(1, line_pos(cring.view_bottom));
}

// Rows top to bottom - 2 drawn from the view; the view position follows.
void draw_view() {
    const int rows = view_rows();
    int pos = line_pos(cring.view_bottom - rows + 1);
    for (int row = scr.win_live.top; row < scr.win_live.bottom - 1; ++row) {
        if (pos == cring.line_start) {
            scr_clear_eol(0, row);
            continue;
        }
        pos = log_draw_line(row, pos);
    }
    view_pos_set();
}

// Rows top to bottom - 2 scroll by one (up, or down when down is set).
void scroll_view(int down) {
    const int bottom = scr.win_live.bottom;
    scr.win_live.bottom = bottom - 1;
    win_scroll(down);
    scr.win_live.bottom = bottom;
}

// The listing goes on by one line between the view and the input row.
void listing_continue() {
    if (!own.listing_more || !own.listing_more()) return;
    // The prompt line and the LF before it come out of the ring.
    cring.write = cring.line_start;
    reopen_last_line();
    cring.view_bottom = cring.line_count;
    own.escape_pending = 0;
    const int bottom = scr.win_live.bottom;
    scr_clear_eol(0, bottom - 1);
    scr_locate(0, bottom - 2);
    writer_plain();
    own.listing_next();
    con_putc('\n');
    con_putc(settings.prompt_char);
}
}  // namespace

void conring_defaults() {
    cring = {};
    own = {};
}

void log_init() {
    cring = {};
    own.escape_pending = 0;
}

void log_putc(int c) {
    c &= 0xFF;
    const bool no_cell = c != '\b' && (char_class[c] & CC_CTRL);
    if (scr.win_live.col >= scr.cols && !no_cell && !own.escape_pending) return;
    if (own.escape_pending) {
        own.escape_pending = 0;
    } else if (c == 0xFF) {
        own.escape_pending = 1;
    } else if (c == '\b') {
        if (cring.write == cring.oldest) return;
        if (at(cring.write - 1) == '\n') {
            reopen_last_line();
        } else {
            cring.write = wrap(cring.write - 1);
        }
        return;
    }
    ring_put(c);
}

int log_line_pos() { return wrap(cring.write - cring.line_start); }

void log_line_rewind(int pos) {
    if (pos < 0 || pos > log_line_pos()) return;
    cring.write = wrap(cring.line_start + pos);
    own.escape_pending = 0;
}

int log_step_lines(int n, int position) {
    int pos = wrap(position);
    for (; n < 0; ++n) {
        if (pos == cring.oldest) break;
        pos = line_start_of(wrap(pos - 1));
    }
    for (; n > 0; --n) {
        if (pos == cring.line_start) break;
        while (pos != cring.line_start && pos != cring.write && at(pos) != '\n') pos = wrap(pos + 1);
        if (pos != cring.line_start && pos != cring.write) pos = wrap(pos + 1);
    }
    return pos;
}

int log_draw_line(int row, int position) {
    const int col = scr.win_live.col, was_row = scr.win_live.row;
    scr_locate(0, row);
    writer_plain();
    int far = 0, pos = wrap(position);
    while (pos != cring.write && at(pos) != '\n') {
        scr_putc(at(pos));
        far = std::max(far, scr.win_live.col);
        pos = wrap(pos + 1);
    }
    if (pos != cring.write) pos = wrap(pos + 1);
    writer_plain();
    scr_clear_eol(far, row);
    scr_locate(col, was_row);
    return pos;
}

void console_redraw(int from_end) {
    if (scr.cur_win != 0) return;
    const int top = scr.win_live.top, bottom = scr.win_live.bottom, rows = view_rows();
    const int cursor_col = scr.win_live.col;
    if (rows < 0) return;
    if (from_end) win_title_row(top - 1, 0);
    // 1-2. The lines of the view, or the oldest ones, above the input row.
    const int first = from_end ? std::max(1, cring.view_bottom - rows + 1) : 1;
    int pos = line_pos(first);
    int row = top, last = first - 1;
    for (; row < bottom - 1 && pos != cring.line_start; ++row, ++last) pos = log_draw_line(row, pos);
    // 3. The unfinished line out of the ring.
    u8 line[CON_LINE_COPY];
    const int n = copy_unfinished(line);
    cring.write = cring.line_start;
    own.escape_pending = 0;
    // 4. Rows left empty show the prompt character, also in the ring.
    for (; row < bottom - 1; ++row) {
        scr_locate(0, row);
        writer_plain();
        scr_putc(settings.prompt_char);
        scr_clear_eol(1, row);
        ring_put(settings.prompt_char);
        ring_put('\n');
        last = cring.line_count;
    }
    // 5. The unfinished line on the input row again.
    scr_locate(0, bottom - 1);
    writer_plain();
    int far = 0;
    for (int i = 0; i < n; ++i) {
        own.escape_pending = own.escape_pending ? 0 : line[i] == 0xFF;
        ring_put(line[i]);
        scr_putc(line[i]);
        far = std::max(far, scr.win_live.col);
    }
    writer_plain();
    scr_clear_eol(far, bottom - 1);
    scr_locate(cursor_col, bottom - 1);
    // 6. The view ends at the last line drawn.
    cring.view_bottom = std::clamp(last, 0, cring.line_count);
    view_pos_set();
}

void log_page_back() {
    const int rows = view_rows();
    if (rows > 0 && cring.view_bottom > rows) cring.view_bottom = std::max(rows, cring.view_bottom - rows);
    view_pos_set();
}

int log_page_fwd() {
    if (cring.view_bottom >= cring.line_count) return 1;
    cring.view_bottom = std::min(cring.line_count, cring.view_bottom + std::max(view_rows(), 1));
    view_pos_set();
    return 0;
}

void console_page_back(int to_end) {
    const int rows = view_rows();
    if (scr.cur_win != 0 || rows <= 0 || cring.view_bottom <= rows) return;
    if (to_end) {
        console_redraw(0);
        return;
    }
    log_page_back();
    draw_view();
}

void console_page_fwd(int to_end) {
    if (scr.cur_win != 0 || view_rows() <= 0 || cring.view_bottom >= cring.line_count) return;
    if (to_end) {
        cring.view_bottom = cring.line_count;
        console_redraw(1);
        return;
    }
    log_page_fwd();
    draw_view();
}

void console_line_up() {
    const int rows = view_rows();
    if (scr.cur_win != 0 || rows <= 0 || cring.view_bottom <= rows) return;
    scroll_view(1);
    log_draw_line(scr.win_live.top, line_pos(cring.view_bottom - rows));
    --cring.view_bottom;
    view_pos_set();
}

void console_line_down() {
    const int rows = view_rows();
    if (scr.cur_win != 0 || rows <= 0) return;
    if (cring.view_bottom >= cring.line_count) {
        listing_continue();
        return;
    }
    scroll_view(0);
    ++cring.view_bottom;
    log_draw_line(scr.win_live.bottom - 2, line_pos(cring.view_bottom));
    view_pos_set();
}

void console_grown_top() {
    const int rows = view_rows();
    if (scr.cur_win != 0 || rows <= 0) return;
    const int first = cring.view_bottom - rows + 1;
    if (first < 1) {
        console_redraw(1);
        return;
    }
    log_draw_line(scr.win_live.top, line_pos(first));
}

void console_listing_set(int (*more)(), void (*next)()) {
    own.listing_more = more && next ? more : nullptr;
    own.listing_next = more && next ? next : nullptr;
}

void console_listing_end() { console_listing_set(nullptr, nullptr); }
