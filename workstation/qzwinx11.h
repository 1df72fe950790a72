// The X11 text window: the screen copy drawn with fixed-pitch fonts in
// five colours, reverse video, underline and double-byte characters;
// button-1 clicks, user resizes and the fixed-size mode. The cell
// geometry, the runs of a row and the colour rule are plain functions;
// the window itself is one global Xlib window.
#pragma once
#include "workstation/display.h"
#include <cstdint>
#include <vector>

namespace qzterm {

// ---- cell geometry -------------------------------------------------------
struct cell_size {
    int w, h;                          // the text font's widest character; ascent + descent
};
struct cell_box {
    int x1, y1, x2, y2;                // inclusive columns and rows; x2 < x1 when empty
};

inline int cell_left(int column, cell_size cs) { return column * cs.w; }
inline int cell_top(int row, cell_size cs) { return row * cs.h; }
inline int cell_baseline(int row, cell_size cs) { return row * cs.h + cs.h - 2; }
inline int cell_uline(int row, cell_size cs) { return row * cs.h + cs.h - 2; }

// The cells a pixel rectangle touches, within a grid of width x height.
cell_box cells_of_pixels(int x, int y, int w, int h, cell_size cs, int width, int height);
// A window of pw x ph pixels in whole cells: lines (rows less the bar row)
// and columns, kept within RESIZE_LINES_MIN..LINES_MAX and COLS_MIN..COLS_MAX.
void cells_for_window(int pw, int ph, cell_size cs, int& lines, int& columns);

// ---- runs of a row -------------------------------------------------------
// One drawing run: cells from column x, single-byte or pairs of a
// double-byte character, all with the same low six attribute bits.
struct cell_run {
    int x;
    int cells;
    bool dbcs;
    std::uint8_t attr;
};
// The runs that draw columns x1..x2 of a row (width cells of character,
// attribute). A character is drawn double-byte only when a first half is
// followed on the row by a second half; a run that starts on such a second
// half begins one cell to the left. Stray halves are drawn as blanks.
std::vector<cell_run> row_runs(const std::uint8_t* row, int width, int x1, int x2);
// The byte a single-byte cell shows: stray halves and character 0 as blanks.
std::uint8_t cell_glyph(const std::uint8_t* cell);

// ---- colours -------------------------------------------------------------
struct x_pixels {
    unsigned long fg, bg, bd;
    unsigned long slot[4];             // blue, green, yellow, red
};
// Foreground and background of a cell with the wire attribute attr.
void getcolor(int attr, const x_pixels& px, unsigned long& fg, unsigned long& bg);

// ---- the window ----------------------------------------------------------

void winitx11();                       // display, colours, contexts, fonts; failures exit
void wopenx11();                       // the window, mapped; its screen copy
int WEvent();                          // one queued event; 1 for the key mapping
void rewritex11(int x1, int y1, int x2, int y2);
void RewriteVram(int x, int y, int w, int h);
void xbell();
void resize_control(int mode);
int winx11_fd();                       // the X connection, for the main loop's wait

// The terminal's display on the X window.
class X11Display : public Display {
public:
    int init() override;
    int open(int lines, int columns) override;
    void redraw(int x1, int y1, int x2, int y2) override { rewritex11(x1, y1, x2, y2); }
    void bell() override { xbell(); }
    void set_mode(int mode) override { resize_control(mode); }
};

}  // namespace qzterm
