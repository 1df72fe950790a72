// The link to the workstation: set-up, hello, window mode and end.
#pragma once
#include "control/core/qztypes.h"

extern int fix_count;                  // nesting of fixed-window brackets
extern char prog_dir[256];             // the terminal's program directory (hello)

void link_open();
void link_hello();
void link_close();
[[noreturn]] void term_exit();
void win_fixmode(int mode);

void link_defaults();
