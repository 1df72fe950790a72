// The console ring: everything written to the command window (window 0)
// kept as LF-ended lines in 32 KB, attribute escapes included, so that the
// user can page back through earlier output and the window can be drawn
// again after a resize, a divider move or a popup. Also the scroll-back
// view and the continuation of a memory dump or TLB listing by Down.
//
// The ring's entry points that the screen calls (log_init, log_putc,
// console_redraw, log_line_pos, log_line_rewind) are declared in screen.h.
#pragma once
#include "control/core/qztypes.h"

constexpr int CON_RING_SIZE = 0x8000;
constexpr int CON_RING_MASK = CON_RING_SIZE - 1;
constexpr int CON_LINE_COPY = 255;     // the most of the unfinished line a redraw keeps

struct con_ring_state {
    int write = 0;                     // where the next byte goes
    int oldest = 0;                    // first byte of the oldest line kept
    int line_start = 0;                // just after the last LF: the unfinished line
    int line_count = 0;                // LFs between the oldest position and the write position
    int view_bottom = 0;               // the line shown last above the input row (1 the oldest)
    int view_pos = -1;                 // -1 live; else the position after the last line shown
    bool operator==(const con_ring_state&) const = default;
};
extern con_ring_state cring;

// Positions n lines before (n < 0) or after (n > 0) a line start: back no
// further than the oldest line, forward no further than the unfinished line.
int log_step_lines(int n, int position);
// Draws the line at the position on a row of the command window from
// column 0 (escapes apply), clears the rest of the row and keeps the
// window's write position; the position of the next line.
int log_draw_line(int row, int position);
// The view one page (the rows above the input row) back or forward;
// log_page_fwd answers 1 when the view is live (nothing to do).
void log_page_back();
int log_page_fwd();

// The scroll-back, while the command window has the keyboard focus (the
// code window's page and line movements call these otherwise). With
// `to_end` (the Ctrl+Q prefix) a page goes to the oldest or newest lines
// at once. Down at the end of the view continues a pending listing.
void console_page_back(int to_end);
void console_page_fwd(int to_end);
void console_line_up();
void console_line_down();
// The divider moved: the command window gained a row at its top (it is
// filled with the line above the view, or the window is drawn again), or
// lost its top row.
void console_grown_top();
void console_shrunk_top();

// A listing the last command left that Down at the end of the view
// continues: `more` answers whether another line exists, `next` prints it
// through the console output (beginning with its LF). Ended by the next
// command line and by any key that reaches the line editor.
void console_listing_set(int (*more)(), void (*next)());
void console_listing_end();

void conring_defaults();
