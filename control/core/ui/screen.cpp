// The screen image and its windows: geometry and layout, the byte writer
// with attribute escapes and Shift-JIS pairs, the shadow image, the region
// primitives, the dirty rectangle and the flush of changed runs to the
// workstation.
//
// Notes on behaviour chosen here:
// - The title rows (a window's title, the code window's title field) are
//   cut at the right-hand pane's frame only while the pane is shown, and
//   their text goes into the shadow image as the windows' text does, so
//   that hiding or narrowing the pane brings back the whole title.
#include "control/core/ui/screen.h"
#include "common/text.h"
#include "control/core/ui/fnbar.h"
#include "control/core/link/hostio.h"
#include "control/core/messages.h"
#include "control/core/settings.h"
#include "control/core/ui/watch.h"
#include "platform/pcdisplay/pcdisplay.h"
#include <algorithm>
#include <cstring>

screen_state scr;

namespace {
constexpr std::array<u8, 256> make_class() {
    std::array<u8, 256> t{};
    for (int c = 0; c < 256; ++c) {
        u8 v = 0;
        if (sjis_lead(static_cast<u8>(c))) v |= CC_LEAD;
        if (sjis_trail(static_cast<u8>(c))) v |= CC_TRAIL;
        if (c >= 0xA1 && c <= 0xDF) v |= CC_KANA;
        if (c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D || c == ESC_NORMAL || c == ESC_HIGHLIGHT) v |= CC_CTRL;
        t[c] = v;
    }
    return t;
}
}  // namespace

const std::array<u8, 256> char_class = make_class();

static_assert(PC_DOSV_BYTES >= MAX_CELLS * 2, "the PC's buffer holds the largest image");

namespace {

// Popup output states: {window, width, attribute}.
struct popup_saved {
    int win, width, attr;
};
constexpr int POPUP_DEPTH = 3;

struct screen_private {
    // The image buffer the program obtains when the PC's display is not
    // used; the image is there from load on, so early writers never find
    // it missing.
    u8 image_buf[MAX_CELLS * 2] = {};
    popup_saved popup_stack[POPUP_DEPTH] = {};
    int popup_top = 0;
    // The current-line highlight: its row (0 = none) and the attributes it covered.
    int hl_row = 0;
    u8 hl_saved[COLS_MAX] = {};
    // A title text is written: the popup window's bytes reach the shadow too.
    int title_writing = 0;
};
screen_private own;

// The attribute that an escape byte 1..7 selects (entry 0 is not used).
const u8 escape_attr[8] = {ATTR_BLUE,    ATTR_POPUP, ATTR_TITLE, ATTR_HIGHLIGHT,
                          ATTR_REVERSE, ATTR_GREEN, ATTR_BLUE,  ATTR_YELLOW};

bool japanese() { return msgs.lang != 0; }

int cell_index(int column, int row) {
    if (column < 0 || row < 0 || column >= scr.cols || column >= scr.pitch || row > scr.lines) return -1;
    int i = row * scr.pitch + column;
    return i < MAX_CELLS ? i : -1;
}

// Stores a cell of the image (without marking); true when it changed.
bool image_put(int column, int row, int c, int attr) {
    int i = cell_index(column, row);
    if (i < 0) return false;
    u8* p = scr.vram_image + i * 2;
    if (p[0] == static_cast<u8>(c) && p[1] == static_cast<u8>(attr)) return false;
    p[0] = static_cast<u8>(c);
    p[1] = static_cast<u8>(attr);
    return true;
}

void shadow_put(int column, int row, int c, int attr) {
    int i = cell_index(column, row);
    if (i < 0) return;
    scr.shadow_image[i * 2] = static_cast<u8>(c);
    scr.shadow_image[i * 2 + 1] = static_cast<u8>(attr);
}

bool row_inside(int row) { return row >= scr.win_live.top && row < scr.win_live.bottom; }

// Whether the writer's bytes go to the shadow image as well: outside the
// popup window, and in it while a title text is written.
bool shadow_written() { return scr.cur_win != 3 || own.title_writing; }

// Writing a title text for a scope: the popup window at the attribute
// given, cut at the right-hand pane's frame while the pane is shown, each
// byte into the shadow image too. Nothing is written when no popup level
// is left.
class title_writer {
public:
    explicit title_writer(int attr) : ok_(popup_state(attr, 0) == 0) {
        if (!ok_) return;
        scr.win_live.width = view.pane_shown ? scr.pane_col : scr.cols;
        own.title_writing = 1;
    }
    ~title_writer() {
        if (!ok_) return;
        own.title_writing = 0;
        popup_state(0, 1);
    }
    title_writer(const title_writer&) = delete;
    title_writer& operator=(const title_writer&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// Columns [0, n) of a row, limited to the image.
int row_span(int row, int n) {
    if (row < 0 || row > scr.lines) return 0;
    if (n > scr.cols) n = scr.cols;
    if (n > scr.pitch) n = scr.pitch;
    return n < 0 ? 0 : n;
}

void copy_row(u8* buf, int from, int to, int n) {
    n = row_span(from, row_span(to, n));
    if (n) std::memmove(buf + to * scr.pitch * 2, buf + from * scr.pitch * 2, static_cast<size_t>(n) * 2);
}

void blank_row(u8* buf, int row, int from, int n, int c, int attr) {
    n = row_span(row, n);
    for (int col = from < 0 ? 0 : from; col < n; ++col) {
        buf[(row * scr.pitch + col) * 2] = static_cast<u8>(c);
        buf[(row * scr.pitch + col) * 2 + 1] = static_cast<u8>(attr);
    }
}

void clamp_geometry(int* lines, int* columns) {
    *lines = std::clamp(*lines, RESIZE_LINES_MIN, LINES_MAX);
    *columns = std::clamp(*columns, COLS_MIN, COLS_MAX);
}

void shadow_clear(int attr) {
    for (int i = 0; i < MAX_CELLS; ++i) {
        scr.shadow_image[i * 2] = 0;
        scr.shadow_image[i * 2 + 1] = static_cast<u8>(attr);
    }
}

// One changed run of the image goes out.
void send_run(int column, int row, int cells) {
    vram_call(0xFF00, cells, (row * scr.pitch + column) * 2);
}
}  // namespace

int is_sjis_lead(int c) { return japanese() && (char_class[c & 0xFF] & CC_LEAD) ? 1 : 0; }
int is_sjis_trail(int c) { return japanese() && (char_class[c & 0xFF] & CC_TRAIL) ? 1 : 0; }

// ---------------------------------------------------------------- geometry

u8* screen_own_image() { return own.image_buf; }

void screen_defaults() {
    scr = {};
    own = {};
}

void screen_layout() {
    clamp_geometry(&scr.lines, &scr.cols);
    const int lines = scr.lines, columns = scr.cols;
    scr.pitch = columns;
    scr.win_live.width = columns;
    // The command window is normally the current one; otherwise its record.
    const int cmd_top = lines * 10 / 13;
    if (scr.cur_win == 0) {
        scr.win_live.top = cmd_top;
        scr.win_live.bottom = lines;
    } else {
        scr.win_state[0].top = cmd_top;
        scr.win_state[0].bottom = lines;
    }
    scr.inspect_rows = lines / 3 + 1;
    scr.inspect_cols = columns * 7 / 10;
    scr.win_state[3].top = 0;
    scr.win_state[3].bottom = lines + 1;
    scr.win_state[1].bottom = cmd_top - 1;
    if (view.code_cursor_row >= cmd_top - 1) view.code_cursor_row = cmd_top - 2;
    if (scr.win_state[1].row >= cmd_top - 1) scr.win_state[1].row = cmd_top - 2;
    scr.pane_col = columns - 20;
}

void screen_resize(int lines, int columns) {
    clamp_geometry(&lines, &columns);
    int was_shown = view.pane_shown;
    cursor_blink_off();
    cursor_solid_off();
    scr.lines = lines;
    scr.cols = columns;
    ++scr.resizes;
    screen_layout();
    if (was_shown) scr.win_live.width = scr.pane_col;
    scr_image_clear();
    shadow_clear(ATTR_NONE);
    std::memset(scr.dbcs_mark, 0, sizeof scr.dbcs_mark);
    scr.win_live.lead_pending = 0;
    scr.dirty = dirty_rec{};
    dirty_rect(0, 0, scr.cols, scr.lines + 1);
    screen_redraw_all();
}

void screen_redraw_all() {
    int was_shown = view.pane_shown;
    if (was_shown) pane_toggle();
    code_redraw();
    console_redraw(1);
    win_title_row(scr.win_state[2].top - 1, 2);
    fkey_bar();
    view.pane_frame_due = 1;
    pane_redraw();
    if (was_shown && !view.pane_shown) pane_toggle();
    popup_stack_reset();
}

// ---------------------------------------------------------------- buffers

u8* vram_call(int ax, int cx, int di) {
    switch (ax & 0xFFFF) {
    case 0xFF00: {
        if (di < 0 || cx <= 0 || di / 2 + cx > MAX_CELLS) return nullptr;
        const host_ops* h = host_current();
        if (h && h->screen) h->screen(di, scr.vram_image + di, cx);
        if (settings.disp_local) pc_dosv_refresh(di, cx);
        return nullptr;
    }
    case 0xFE00:
        if (!settings.disp_local) return own.image_buf;
        int10_call(0xFE00);
        return pc_dosv_buffer();
    default:
        int10_call(ax);
        return nullptr;
    }
}

void scr_image_set(u8* image) {
    scr.vram_image = image ? image : own.image_buf;
    scr_image_clear();
}

void scr_image_clear() {
    size_t bytes = static_cast<size_t>(scr.lines + 1) * scr.cols * 2;
    if (bytes > sizeof own.image_buf) bytes = sizeof own.image_buf;
    std::memset(scr.vram_image, 0, bytes);
    if (settings.disp_local) std::memset(pc_dosv_buffer(), 0, bytes);
}

void screen_init() {
    log_init();
    shadow_clear(ATTR_NORMAL);
    scr.updates_on = 1;
}

// ---------------------------------------------------------------- writing

void scr_locate(int column, int row) {
    scr.win_live.col = column;
    scr.win_live.row = row;
}

void scr_putc(int c) {
    c &= 0xFF;
    win_live_rec& w = scr.win_live;

    // 1. The cell about to be written joins the rectangle.
    dirty_add(w.lead_pending ? w.col + 1 : w.col, w.row);

    // 2. The byte after ESC_HIGHLIGHT may select the attribute.
    if (scr.cur_attr == ATTR_PENDING) {
        if (c >= ESC_ATTR_FIRST && c <= ESC_ATTR_LAST) {
            scr.cur_attr = escape_attr[c];
            dirty_undo();
            return;
        }
        scr.cur_attr = ATTR_BLUE;
    }

    // 3. Control bytes. They store no cell of their own: the ones that
    // change cells (LF's scroll, BS, TAB's spaces) mark what they change.
    if (char_class[c] & CC_CTRL) {
        dirty_undo();
        switch (c) {
        case ESC_HIGHLIGHT:
            scr.cur_attr = ATTR_PENDING;
            return;
        case ESC_NORMAL:
            scr.cur_attr = ATTR_NORMAL;
            return;
        case '\n':
            if (scr.cur_win == 2) return;
            if (++w.row >= w.bottom) {
                w.row = w.bottom - 1;
                win_scroll(0);
            }
            [[fallthrough]];
        case '\r':
            w.col = 0;
            w.lead_pending = 0;
            return;
        case '\b':
            if (w.col == 0 || w.col >= scr.cols) return;
            --w.col;
            if (row_inside(w.row)) {
                if (w.col < w.width && image_put(w.col, w.row, ' ', ATTR_NORMAL)) dirty_add(w.col, w.row);
                if (scr.cur_win != 3) shadow_put(w.col, w.row, ' ', ATTR_NORMAL);
            }
            return;
        case '\t': {
            const int base = scr.cur_win == 1 && view.code_mode == CODE_DISASM ? 5 : 0;
            do {
                scr_putc(' ');
            } while ((w.col - base) % 8 != 0);
            return;
        }
        }
    }

    // 4. Beyond the last column the byte is lost.
    if (w.col >= scr.cols) {
        dirty_undo();
        ++w.col;
        return;
    }

    // 5. The trail byte of a pending pair.
    if (w.lead_pending) {
        if (row_inside(w.row)) {
            if (w.col < w.width - 1) {
                image_put(w.col, w.row, w.lead, scr.cur_attr);
                image_put(w.col + 1, w.row, c, scr.cur_attr);
            } else if (w.col == w.width - 1) {
                image_put(w.col, w.row, ' ', scr.cur_attr);
            }
            if (shadow_written() && w.col + 1 < scr.cols) {
                shadow_put(w.col, w.row, w.lead, scr.cur_attr);
                shadow_put(w.col + 1, w.row, c, scr.cur_attr);
            }
        }
        w.col += 2;
        w.lead_pending = 0;
        return;
    }

    // 6. A lead byte waits for its trail; in the last column it becomes a space.
    if (is_sjis_lead(c)) {
        if (w.col != scr.cols - 1) {
            w.lead = c;
            w.lead_pending = 1;
            return;
        }
        c = ' ';
    }

    // 7. A normal byte; a write that changes nothing is not sent.
    bool changed = false;
    if (row_inside(w.row)) {
        if (w.col < w.width) changed = image_put(w.col, w.row, c, scr.cur_attr);
        if (shadow_written()) shadow_put(w.col, w.row, c, scr.cur_attr);
    }
    if (!changed) dirty_undo();
    ++w.col;
}

void scr_puts(const char* s) {
    while (*s) scr_putc(static_cast<u8>(*s++));
}

// The ring looks at the write column the byte is written at.
void scr_putc_log(int c) {
    if (scr.cur_win == 0) log_putc(c & 0xFF);
    scr_putc(c);
}

void win_switch(int from, int to) {
    dirty_flush();
    if (from >= 0 && from < 4) scr.win_state[from] = {scr.win_live.col, scr.win_live.row, scr.win_live.top, scr.win_live.bottom};
    if (to < 0 || to >= 4) return;
    const win_rec& r = scr.win_state[to];
    scr.win_live.col = r.col;
    scr.win_live.row = r.row;
    scr.win_live.top = r.top;
    scr.win_live.bottom = r.bottom;
}

void win_to_console() {
    win_switch(scr.cur_win, 0);
    scr.cur_win = 0;
}

window_scope::window_scope(int n) : n_(n), saved_(scr.cur_win), attr_(scr.cur_attr) {
    if (saved_ != n_) {
        win_switch(saved_, n_);
        scr.cur_win = n_;
    }
    scr.cur_attr = ATTR_NORMAL;
}

window_scope::~window_scope() {
    if (saved_ != n_) {
        win_switch(n_, saved_);
        scr.cur_win = saved_;
    }
    scr.cur_attr = attr_;
}

int popup_state(int attr, int leave) {
    if (leave) {
        if (own.popup_top == 0) return 0;
        const popup_saved s = own.popup_stack[--own.popup_top];
        win_switch(3, s.win);
        scr.cur_win = s.win;
        scr.win_live.width = s.width;
        scr.cur_attr = s.attr;
        return 0;
    }
    // The program nests three levels at most; a fourth is refused unchanged.
    if (own.popup_top == POPUP_DEPTH) return -1;
    own.popup_stack[own.popup_top++] = {scr.cur_win, scr.win_live.width, scr.cur_attr};
    scr.cur_attr = attr;
    scr.win_live.width = scr.cols;
    win_switch(scr.cur_win, 3);
    scr.cur_win = 3;
    return 0;
}

int popup_depth() { return own.popup_top; }

// ---------------------------------------------------------------- cells and regions

int scr_attr_at(int column, int row) {
    int i = cell_index(column, row);
    return i < 0 ? 0 : scr.vram_image[i * 2 + 1];
}

void scr_set_cell(int column, int row, int c, int attr) {
    if (image_put(column, row, c, attr)) dirty_add(column, row);
}

int scr_cell_char(int column, int row) {
    int i = cell_index(column, row);
    return i < 0 ? 0 : scr.vram_image[i * 2];
}

int scr_cell_attr(int column, int row) { return scr_attr_at(column, row); }

int shadow_cell_char(int column, int row) {
    int i = cell_index(column, row);
    return i < 0 ? 0 : scr.shadow_image[i * 2];
}

int shadow_cell_attr(int column, int row) {
    int i = cell_index(column, row);
    return i < 0 ? 0 : scr.shadow_image[i * 2 + 1];
}

void scr_row_text(int row, char* out, int size) {
    int n = 0;
    for (int c = 0; c < scr.cols && n < size - 1; ++c) {
        int ch = scr_cell_char(c, row);
        out[n++] = static_cast<char>(ch ? ch : ' ');
    }
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = 0;
}

void row_fill(int row, int attr) {
    if (row < 0 || row > scr.lines) return;
    blank_row(scr.vram_image, row, 0, scr.win_live.width, ' ', attr);
    blank_row(scr.shadow_image, row, 0, scr.cols, ' ', attr);
    dirty_rect(0, row, scr.win_live.width, row + 1);
}

void row_clear(int row) { row_fill(row, ATTR_NORMAL); }

void win_title_row(int row, int n) {
    if (row < 0) return;
    // The top row is the watch title while watches exist; the code
    // window's field stays in it.
    if (row == 0 && n == 1 && watches.count) n = 2;
    {
        title_writer t(ATTR_TITLE);
        if (!t.ok()) return;
        row_fill(row, ATTR_TITLE);
        scr_locate(34, row);
        scr_puts(msg_get(msg_after(MSG_TITLE_COMMAND, n)));
    }
    if (n == 1 || (n == 2 && row == 0)) {
        const char* name = code_source_name();
        if (name) title_field_put(name, row);
    }
}

void title_field_put(const char* text, int row) {
    constexpr int FIELD = 24;
    title_writer t(ATTR_REVERSE);
    if (!t.ok()) return;
    scr_locate(0, row);
    int n = 0;
    for (const u8* p = reinterpret_cast<const u8*>(text); *p && n < FIELD; ++p) {
        if (*p == ESC_NORMAL || *p == ESC_HIGHLIGHT) continue;
        if (is_sjis_lead(*p) && n == FIELD - 1) break;   // no half character at the field's end
        scr_putc(*p);
        ++n;
    }
    scr.cur_attr = ATTR_TITLE;
    while (scr.win_live.col < FIELD) scr_putc(' ');
}

void win_scroll(int down) {
    const int top = scr.win_live.top < 0 ? 0 : scr.win_live.top;
    const int bottom = scr.win_live.bottom > scr.lines + 1 ? scr.lines + 1 : scr.win_live.bottom;
    if (bottom <= top) return;
    const int width = scr.win_live.width;
    const bool shadow = scr.cur_win != 3;
    dirty_rect(0, top, width, bottom);
    if (down) {
        for (int r = bottom - 1; r > top; --r) {
            copy_row(scr.vram_image, r - 1, r, width);
            if (shadow) copy_row(scr.shadow_image, r - 1, r, scr.cols);
        }
    } else {
        for (int r = top; r < bottom - 1; ++r) {
            copy_row(scr.vram_image, r + 1, r, width);
            if (shadow) copy_row(scr.shadow_image, r + 1, r, scr.cols);
        }
    }
    const int blank = down ? top : bottom - 1;
    blank_row(scr.vram_image, blank, 0, width, 0, ATTR_NORMAL);
    if (shadow) blank_row(scr.shadow_image, blank, 0, scr.cols, 0, ATTR_NORMAL);
}

void scr_clear_eol(int column, int row) {
    if (column >= scr.cols || row < 0 || row > scr.lines) return;
    blank_row(scr.vram_image, row, column, scr.win_live.width, ' ', ATTR_NORMAL);
    if (scr.cur_win != 3) blank_row(scr.shadow_image, row, column, scr.cols, ' ', ATTR_NORMAL);
    if (column < scr.win_live.width) dirty_rect(column < 0 ? 0 : column, row, scr.win_live.width, row + 1);
}

void row_highlight(int row, int attr) {
    if (row < 0 || row > scr.lines) return;
    const int shadow_n = row_span(row, scr.cols);
    if (attr == ATTR_HIGHLIGHT) {
        for (int c = 0; c < shadow_n; ++c) own.hl_saved[c] = scr.shadow_image[(row * scr.pitch + c) * 2 + 1];
        own.hl_row = row;
    }
    const int n = row_span(row, scr.win_live.width);
    for (int c = 0; c < n; ++c) scr.vram_image[(row * scr.pitch + c) * 2 + 1] = static_cast<u8>(attr);
    for (int c = 0; c < shadow_n; ++c) scr.shadow_image[(row * scr.pitch + c) * 2 + 1] = static_cast<u8>(attr);
    dirty_rect(0, row, scr.win_live.width, row + 1);
}

void row_unhighlight() {
    const int row = own.hl_row;
    own.hl_row = 0;
    if (row <= 0 || row > scr.lines || scr_attr_at(0, row) != ATTR_HIGHLIGHT) return;
    const int n = row_span(row, scr.win_live.width);
    for (int c = 0; c < n; ++c) scr.vram_image[(row * scr.pitch + c) * 2 + 1] = own.hl_saved[c];
    if (scr.cur_win != 3) {
        const int shadow_n = row_span(row, scr.cols);
        for (int c = 0; c < shadow_n; ++c) scr.shadow_image[(row * scr.pitch + c) * 2 + 1] = own.hl_saved[c];
    }
    dirty_rect(0, row, scr.win_live.width, row + 1);
}

void row_mark_bp(int row) {
    if (row < 0 || row > scr.lines) return;
    const int n = row_span(row, 5);
    for (int c = 0; c < n; ++c) {
        scr.vram_image[(row * scr.pitch + c) * 2 + 1] = ATTR_BLUE;
        scr.shadow_image[(row * scr.pitch + c) * 2 + 1] = ATTR_BLUE;
    }
    dirty_rect(0, row, 5, row + 1);
}

// ---------------------------------------------------------------- dirty rectangle and flush

void dirty_add(int column, int row) {
    scr.dirty_undo = scr.dirty;
    if (!scr.updates_on || scr.frozen) return;
    dirty_rec& d = scr.dirty;
    if (d.bottom == 0) {
        d = {column, row, column + 1, row + 1};
        return;
    }
    if (column < d.left) d.left = column;
    if (row < d.top) d.top = row;
    if (column + 1 > d.right) d.right = column + 1;
    if (row + 1 > d.bottom) d.bottom = row + 1;
}

void dirty_rect(int left, int top, int right, int bottom) {
    if (!scr.updates_on || right <= left || bottom <= top) return;
    dirty_add(left, top);
    dirty_add(right - 1, bottom - 1);
}

void dirty_undo() { scr.dirty = scr.dirty_undo; }

void dirty_defer(int offset, int cells) {
    if (offset < 0 || cells <= 0 || scr.pitch <= 0) return;
    int first = offset / 2, last = first + cells - 1;
    dirty_rec r{first % scr.pitch, first / scr.pitch, last % scr.pitch + 1, last / scr.pitch + 1};
    if (r.bottom - r.top > 1) {        // a run over several rows holds them whole
        r.left = 0;
        r.right = scr.pitch;
    }
    // Whatever the update state, a held run is never lost.
    dirty_rec& d = scr.dirty;
    if (d.bottom == 0) {
        d = r;
    } else {
        if (r.left < d.left) d.left = r.left;
        if (r.top < d.top) d.top = r.top;
        if (r.right > d.right) d.right = r.right;
        if (r.bottom > d.bottom) d.bottom = r.bottom;
    }
    scr.dirty_undo = scr.dirty;
}

void dirty_flush() {
    if (scr.frozen || settings.asm_mode || scr.dirty.bottom == 0) return;
    dirty_rec d = scr.dirty;
    scr.dirty = dirty_rec{};
    if (d.top > scr.lines || d.left >= scr.cols) return;
    if (d.bottom > scr.lines + 1) d.bottom = scr.lines + 1;
    if (d.right > scr.cols) d.right = scr.cols;
    if (d.right > scr.pitch) d.right = scr.pitch;
    if (d.left < 0) d.left = 0;
    if (d.top < 0) d.top = 0;
    if (d.right <= d.left || d.bottom <= d.top) return;

    // Japanese mode: mark the double-byte cells of the rectangle, within each row.
    const bool jp = japanese();
    if (jp) {
        for (int r = d.top; r < d.bottom; ++r) {
            u8* mark = scr.dbcs_mark + r * scr.pitch;
            std::memset(mark + d.left, 0, static_cast<size_t>(d.right - d.left));
            bool trail_next = d.left > 0 && mark[d.left - 1] == 1;
            for (int c = d.left; c < d.right; ++c) {
                if (trail_next) {
                    mark[c] = 2;
                    trail_next = false;
                } else if (is_sjis_lead(scr.vram_image[(r * scr.pitch + c) * 2])) {
                    mark[c] = 1;
                    trail_next = true;
                }
            }
            if (trail_next && d.right < scr.cols) mark[d.right] = 2;
        }
    }

    if (d.left == 0 && d.right == scr.pitch) {
        send_run(0, d.top, (d.bottom - d.top) * scr.pitch);
        return;
    }
    for (int r = d.top; r < d.bottom; ++r) {
        int start = d.left, count = d.right - d.left;
        if (jp) {
            const u8* mark = scr.dbcs_mark + r * scr.pitch;
            if (mark[start] == 2 && start > 0) {
                --start;
                ++count;
            }
            if (mark[start + count - 1] == 1 && start + count < scr.cols) ++count;
        }
        send_run(start, r, count);
    }
}
