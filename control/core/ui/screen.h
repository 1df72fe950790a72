// The screen image and its windows: geometry and layout, the byte writer,
// the shadow image, region primitives, the dirty rectangle and its flush.
#pragma once
#include "common/wire.h"               // geometry bounds: RESIZE_LINES_MIN..LINES_MAX by COLS_MIN..COLS_MAX
#include "control/core/ui/codewin.h"
#include "control/core/ui/pane.h"
#include "control/core/qztypes.h"
#include <array>

// Cell attributes: PC text attributes (background in the high nibble), by
// their use; the link replaces them by its wire codes (ATR_*, common/wire.h).
enum scr_attr : u8 {
    ATTR_NONE = 0x00,                  // a zero cell; the first cell of the function-key bar
    ATTR_GREEN = 0x02,                 // history entry numbers, register numbers
    ATTR_BLUE = 0x03,                  // breakpoint margin, source line numbers, an unknown escape
    ATTR_YELLOW = 0x06,                // function-key numbers, the register view's header
    ATTR_NORMAL = 0x07,                // normal text; every blanked cell
    ATTR_BP_ROW = 0x0F,                // a code-window row that carries a breakpoint
    ATTR_POPUP = 0x20,                 // popup frames and texts
    ATTR_TITLE = 0x30,                 // title bars, the pane's divider
    ATTR_HIGHLIGHT = 0x60,             // the current line; warnings in the title row
    ATTR_REVERSE = 0x70,               // title fields, function-key labels, a selected entry
};
constexpr int ATTR_PENDING = -1;       // scr.cur_attr while an attribute escape is pending

// The writer's escape bytes in a text: ESC_HIGHLIGHT starts the highlight,
// or with a byte 1-7 after it selects that attribute (escape_attr);
// ESC_NORMAL goes back to the normal attribute. Neither takes a cell.
constexpr u8 ESC_HIGHLIGHT = 0xFF;
constexpr u8 ESC_NORMAL = 0xFE;
constexpr int ESC_ATTR_FIRST = 1, ESC_ATTR_LAST = 7;

// Byte classes: bit 0 Shift-JIS lead, 1 trail, 2 half-width katakana, 7 writer control.
constexpr u8 CC_LEAD = 0x01, CC_TRAIL = 0x02, CC_KANA = 0x04, CC_CTRL = 0x80;
extern const std::array<u8, 256> char_class;
int is_sjis_lead(int c);               // 0 in English mode
int is_sjis_trail(int c);              // 0 in English mode

struct win_rec {
    int col = 0, row = 0, top = 0, bottom = 0;   // bottom exclusive
    bool operator==(const win_rec&) const = default;
};

// The live state of the current window (its record is brought up to date at a switch).
struct win_live_rec {
    int col = 0, row = 0, top = 0, bottom = 0;
    int width = 80;                    // right edge, exclusive: C, or the pane column
    int lead = 0;                      // pending Shift-JIS lead byte
    int lead_pending = 0;
    bool operator==(const win_live_rec&) const = default;
};

// The dirty rectangle: columns left..right-1, rows top..bottom-1; bottom 0 is empty.
struct dirty_rec {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const dirty_rec&) const = default;
};

// The image buffer of the program's own (the image in use unless the PC's
// display gives another).
u8* screen_own_image();

// The screen. Its defaults are the layout of the default geometry.
constexpr int CMD_TOP_DEFAULT = LINES_DEFAULT * 10 / 13;
struct screen_state {
    // The image holds lines + 1 rows (the last is the function-key bar).
    int lines = LINES_DEFAULT;         // L: window rows
    int cols = COLS_DEFAULT;           // C: cells per row
    int pitch = COLS_DEFAULT;          // cells per image row (always C)
    int pane_col = COLS_DEFAULT - 20;  // right-hand pane column (C - 20 after a layout)
    int inspect_rows = LINES_DEFAULT / 3 + 1;   // inspect popup size: L / 3 + 1 rows,
    int inspect_cols = COLS_DEFAULT * 7 / 10;   // C * 7 / 10 columns

    // The image: (L + 1) x C cells of {character, attribute}; offset (row * C + col) * 2.
    u8* vram_image = screen_own_image();
    // Full-width copy of the command, code and watch windows (also under the pane).
    u8 shadow_image[MAX_CELLS * 2] = {};
    // Per-cell double-byte markers of the flush (Japanese mode): 1 lead, 2 its trail.
    u8 dbcs_mark[MAX_CELLS] = {};

    // 0 command, 1 code, 2 watch, 3 popup (whole image).
    win_rec win_state[4] = {{}, {0, 0, 1, CMD_TOP_DEFAULT - 1}, {}, {0, 0, 0, LINES_DEFAULT + 1}};
    int cur_win = 0;                   // current window number
    win_live_rec win_live = {0, 0, CMD_TOP_DEFAULT, LINES_DEFAULT, COLS_DEFAULT};
    int cur_attr = ATTR_NORMAL;        // current attribute; ATTR_PENDING while an escape is pending

    dirty_rec dirty;                   // the rectangle to send
    dirty_rec dirty_undo;              // as it was before the last extension
    int updates_on = 0;                // set once the image exists
    int frozen = 0;                    // set while a popup rebuilds the screen under itself
    int resizes = 0;                   // window-size changes so far (the line editor follows them)

    bool operator==(const screen_state&) const = default;
};
extern screen_state scr;

// Geometry and layout.
void screen_layout();                  // the layout rule for scr.lines x scr.cols
void screen_resize(int lines, int columns);   // a window-size change: relayout, clear, redraw all
void screen_redraw_all();

// The image buffers.
u8* vram_call(int ax, int cx, int di); // FE00h: the image buffer; FF00h: cells changed; else BIOS
void scr_image_set(u8* image);         // the image in use, cleared
void scr_image_clear();                // image (and the PC's DOS/V buffer with -DISP): {0, 0}
void screen_init();                    // console ring and shadow image; screen updates on

// Writing.
void scr_locate(int column, int row);
void scr_putc(int c);
void scr_puts(const char* s);
void scr_putc_log(int c);              // scr_putc, and into the console ring in the command window
void win_switch(int from, int to);
void win_to_console();
// Drawing in window n for a scope: it is made current, at the normal
// attribute; the window that was current comes back with its attribute.
class window_scope {
public:
    explicit window_scope(int n);
    ~window_scope();
    window_scope(const window_scope&) = delete;
    window_scope& operator=(const window_scope&) = delete;

private:
    int n_, saved_, attr_;
};
int popup_state(int attr, int leave);  // 0 done, -1 refused (fourth level)
int popup_depth();

// Cells and regions.
int scr_attr_at(int column, int row);
void scr_set_cell(int column, int row, int c, int attr);   // image only, marked dirty when changed
int scr_cell_char(int column, int row);
int scr_cell_attr(int column, int row);
void scr_row_text(int row, char* out, int size);   // the row's characters, trailing blanks cut
int shadow_cell_char(int column, int row);
int shadow_cell_attr(int column, int row);
void row_fill(int row, int attr);
void row_clear(int row);
void win_title_row(int row, int n);
void title_field_put(const char* text, int row);
void win_scroll(int down);
void scr_clear_eol(int column, int row);
void row_highlight(int row, int attr);
void row_unhighlight();
void row_mark_bp(int row);

// The dirty rectangle and the flush to the workstation.
void dirty_add(int column, int row);
void dirty_rect(int left, int top, int right, int bottom);
void dirty_undo();
void dirty_flush();
// A run handed to the screen request that could not go out now (image
// offset, cells) goes back into the rectangle, for the next flush.
void dirty_defer(int offset, int cells);

void screen_defaults();                // the screen back to its defaults

// What the screen reads of the code window and the right-hand pane: the
// `view` record of the code window (codewin.h).

// Provided by the modules drawn by the redraw and written by the writer:
// the console ring (conring.cpp), the popups (popup.cpp) and the soft
// cursors (cursor.cpp); the code window and the pane have their own
// headers (codewin.h, pane.h).
void log_init();                       // the console ring, emptied
void log_putc(int c);                  // one byte into the console ring
void console_redraw(int from_end);     // the command window from the ring, with its title
int log_line_pos();                    // the ring's write position from its current-line start
void log_line_rewind(int pos);         // the ring's write position back to that distance
void popup_stack_reset();              // the popup save stack emptied
void cursor_blink_off();               // soft cursors removed, cells keep their attribute
void cursor_solid_off();
void cursor_update(int due);           // the soft cursors between the polls of a key wait; due: a pacing tick fell due
