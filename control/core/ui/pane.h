// The right-hand pane: a strip along the screen's right edge, from the
// pane column (scr.pane_col) to the last column of rows 0 to L - 1, that
// shows one of five views. Whether it is shown is view.pane_shown
// (codewin.h), which the screen reads.
#pragma once
#include "control/core/qztypes.h"

// Modes, and the views they show.
constexpr int PANE_LOCAL = 0, PANE_MEMO = 1, PANE_BACK_TRACE = 2, PANE_STACK = 3, PANE_REGISTER = 4;
constexpr int PANE_MODES = 5;
constexpr int PANE_NARROWEST = 11;     // the pane column is not moved left of this
constexpr int PANE_STEP = 3;           // columns a widen or narrow moves the pane column
constexpr int PANE_WIDTH_DEFAULT = 20; // the pane column is C - 20 after a layout

struct pane_state {
    int mode = PANE_LOCAL;
    bool operator==(const pane_state&) const = default;
};
extern pane_state pane;

void pane_toggle();                    // f2, Ctrl+4
void pane_widen();                     // Ctrl+Left
void pane_narrow();                    // Ctrl+Right
void pane_mode_next();                 // Ctrl+O, Ctrl+f2
int pane_mode_shown();                 // the mode in effect (locals and back trace need symbols)
void pane_redraw();
void pane_title();
void pane_frame();                     // the frame and the title again (the title row was written over)
void pane_defaults();

// The views other modules draw: the memos (state.cpp), the back trace and
// the stack (backtrace.cpp). Each fills rows 1 to L - 1 from the pane
// column + 1, inside the popup output state.
void memo_window();
