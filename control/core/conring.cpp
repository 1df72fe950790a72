// The console scroll-back ring: empty until the ring itself is in place.
// The command window keeps what is written to it, but a redraw cannot
// bring it back yet: it draws the window's title only.
#include "control/core/screen.h"

void log_init() {}
void log_putc(int) {}
void console_redraw(int) {
    const int top = scr.cur_win == 0 ? scr.win_live.top : scr.win_state[0].top;
    win_title_row(top - 1, 0);
}
int log_line_pos() { return 0; }
void log_line_rewind(int) {}
