// The screen image and its windows: the writer, the layout rule, row
// primitives and the flush of changed rows to the workstation.
#include "control/core/screen.h"
#include "control/core/hostio.h"
#include "control/core/messages.h"
#include "control/core/startup.h"
#include <cstring>

// Keeps an image of the screen in vram, a character byte and an attribute byte per cell, and
// writes text into it through windows that each have a cursor and row limits. scr_putc interprets
// control codes and attribute escapes; cell writes go through put_cell, which records changed rows
// in one dirty range. dirty_flush hands that range to the host and empties it. scr_lines and
// scr_cols must be set before screen_layout and screen_init, since both the window limits and the
// cell addresses derive from them.
win_rec win_state[4];
int cur_win = 0;
int scr_lines = 55;
int scr_cols = 80;
int pane_col = 60;
int cur_attr = 7;
u8 vram[MAX_CELLS * 2];

namespace {
int width = 80;                        // right edge of the current window
int dirty_top = 0, dirty_bottom = 0;   // changed rows, bottom exclusive; empty when equal

void mark_dirty(int row) {
    if (dirty_top == dirty_bottom) {
        dirty_top = row;
        dirty_bottom = row + 1;
        return;
    }
    if (row < dirty_top) dirty_top = row;
    if (row + 1 > dirty_bottom) dirty_bottom = row + 1;
}

u8* cell(int column, int row) { return &vram[(row * scr_cols + column) * 2]; }

void put_cell(int column, int row, int c, int attr) {
    // Row scr_lines itself is allowed: the image has one row more than scr_lines, below the
    // command window.
    if (row < 0 || row > scr_lines || column < 0 || column >= scr_cols) return;
    u8* p = cell(column, row);
    if (p[0] == static_cast<u8>(c) && p[1] == static_cast<u8>(attr)) return;
    p[0] = static_cast<u8>(c);
    p[1] = static_cast<u8>(attr);
    mark_dirty(row);
}

void scroll_up() {
    win_rec& w = win_state[cur_win];
    for (int r = w.top; r + 1 < w.bottom; ++r)
        std::memmove(cell(0, r), cell(0, r + 1), static_cast<size_t>(width) * 2);
    for (int c = 0; c < width; ++c) put_cell(c, w.bottom - 1, 0, 7);
    // memmove bypasses put_cell, so the moved rows must be marked here or they would not be sent.
    for (int r = w.top; r < w.bottom; ++r) mark_dirty(r);
}

const u8 escape_attr[8] = {3, 32, 48, 96, 112, 2, 3, 6};
}  // namespace

void screen_defaults() {
    for (auto& w : win_state) w = win_rec{};
    cur_win = 0;
    scr_lines = 55;
    scr_cols = 80;
    pane_col = 60;
    cur_attr = 7;
    width = 80;
    dirty_top = dirty_bottom = 0;
    std::memset(vram, 0, sizeof vram);
}

void screen_layout() {
    win_rec& cmd = win_state[0];
    // With 55 lines, 550 / 13 gives 42: the command window takes rows 42 to 54, window 1 rows 1 to
    // 40, and row 41 stays between them.
    cmd.top = scr_lines * 10 / 13;
    cmd.bottom = scr_lines;
    win_state[1].top = 1;
    win_state[1].bottom = cmd.top - 1;
    win_state[3].top = 0;
    win_state[3].bottom = scr_lines + 1;
    pane_col = scr_cols - 20;
    width = scr_cols;
}

void screen_init() {
    for (int i = 0; i < (scr_lines + 1) * scr_cols; ++i) {
        vram[i * 2] = 0;
        vram[i * 2 + 1] = 7;
    }
    dirty_top = 0;
    dirty_bottom = scr_lines + 1;
}

void scr_locate(int column, int row) {
    win_state[cur_win].col = column;
    win_state[cur_win].row = row;
}

void scr_putc(int c) {
    win_rec& w = win_state[cur_win];
    c &= 0xFF;
    // A negative cur_attr means the last byte was 0xFF. FF 02 selects attribute 48; a byte outside
    // 1 to 7 selects 3 and is then handled as usual.
    if (cur_attr < 0) {
        if (c >= 1 && c <= 7) {
            cur_attr = escape_attr[c];
            return;
        }
        cur_attr = 3;
    }
    switch (c) {
    case 0xFF:
        cur_attr = -1;
        return;
    case 0xFE:
        cur_attr = 7;
        return;
    case '\r':
        w.col = 0;
        return;
    case '\n':
        if (cur_win == 2) return;
        if (++w.row >= w.bottom) {
            w.row = w.bottom - 1;
            scroll_up();
        }
        w.col = 0;
        return;
    case '\b':
        if (w.col == 0 || w.col >= scr_cols) return;
        --w.col;
        if (w.row >= w.top && w.row < w.bottom && w.col < width) put_cell(w.col, w.row, ' ', 7);
        return;
    case '\t':
        // Each blank advances w.col, so a tab at column 5 writes three and stops at 8.
        do {
            scr_putc(' ');
        } while (w.col % 8 != 0 && w.col < scr_cols);
        return;
    default:
        break;
    }
    if (w.col < scr_cols && w.row >= w.top && w.row < w.bottom && w.col < width)
        put_cell(w.col, w.row, c, cur_attr);
    // The column advances even when the cell was clipped, and there is no wrap to the next row.
    ++w.col;
}

void scr_puts(const char* s) {
    while (*s) scr_putc(static_cast<u8>(*s++));
}

void scr_putc_log(int c) { scr_putc(c); }

void scr_set_cell(int column, int row, int c, int attr) { put_cell(column, row, c, attr); }

void row_fill(int row, int attr) {
    for (int c = 0; c < scr_cols; ++c) put_cell(c, row, ' ', attr);
}

void row_clear(int row) { row_fill(row, 7); }

void win_title_row(int row, int n) {
    if (row < 0) return;
    row_fill(row, 48);
    const char* t = msg_get(80 + n);
    for (int c = 34; *t && c < pane_col; ++c, ++t) put_cell(c, row, static_cast<u8>(*t), 48);
}

void win_to_console() {
    dirty_flush();
    cur_win = 0;
    width = scr_cols;
}

void dirty_flush() {
    // While asm_mode is set the dirty range is kept, so a later flush still sends it.
    if (dirty_top == dirty_bottom || asm_mode) return;
    int top = dirty_top, bottom = dirty_bottom;
    dirty_top = dirty_bottom = 0;
    if (top > scr_lines) return;
    if (bottom > scr_lines + 1) bottom = scr_lines + 1;
    const host_ops* h = host_current();
    // The offset is in bytes but the length in cells: row 42 alone at 80 columns gives 6720 and
    // 80.
    if (h && h->screen) h->screen(top * scr_cols * 2, cell(0, top), (bottom - top) * scr_cols);
}

int scr_cell_char(int column, int row) { return cell(column, row)[0]; }
int scr_cell_attr(int column, int row) { return cell(column, row)[1]; }

// size must be at least 1, because the terminator is written even when no column is copied.
void scr_row_text(int row, char* out, int size) {
    int n = 0;
    for (int c = 0; c < scr_cols && n < size - 1; ++c) {
        int ch = scr_cell_char(c, row);
        out[n++] = static_cast<char>(ch ? ch : ' ');
    }
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = 0;
}
