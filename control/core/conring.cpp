// The console scroll-back ring: empty until the ring itself is in place.
// The command window keeps what is written to it, but a redraw cannot
// bring it back yet.
#include "control/core/screen.h"

void log_init() {}
void log_putc(int) {}
void console_redraw(int) {}
int log_line_pos() { return 0; }
void log_line_rewind(int) {}
