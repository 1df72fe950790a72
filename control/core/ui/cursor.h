// The soft cursors that mark the input position inside the screen image
// (the terminal draws no cursor of its own), the pacing tick of the key
// waits that drives them, and the switch of the PC's own display between
// the debugger's screen and the DOS screen.
//
// cursor_update, cursor_blink_off and cursor_solid_off, which the screen
// and the key waits call, are declared in screen.h.
#pragma once
#include "control/core/qztypes.h"

constexpr int CURSOR_PHASE_TICKS = 100;   // due ticks shown, then as many hidden
constexpr int VIDEO_RECORD_BYTES = 21;
// Bytes of a video record after the 16 palette registers.
constexpr int VR_BORDER = 16, VR_BLINK = 17, VR_NO_PALETTE = 18;

// Blinking cursor states.
constexpr int BLINK_OFF = 0, BLINK_SHOWN = 1, BLINK_HIDDEN = 2;

struct cursor_state {
    int blink = BLINK_OFF;
    int blink_col = 0, blink_row = 0;
    int blink_attr = 0;                // the cell's attribute under the shown cursor
    int countdown = 0;                 // due ticks left in the phase
    int solid_col = 0, solid_row = -1; // row -1: no solid cursor
    int solid_attr = 0;                // the cell's attribute under it
    int screen = 0;                    // the PC display's screen: 0 the debugger's, 1 DOS
    bool operator==(const cursor_state&) const = default;
};
extern cursor_state curs;

// One poll of the blinking cursor at a cell (cursor_update calls it).
void cursor_blink(int column, int row);
void cursor_solid_on(int column, int row);
// The attribute the cursors give a cell: the foreground nibble moved to
// the background, or for a cell without one the background to the
// foreground.
int cursor_attr(int attr);

// The PC's own display.
void screen_switch(int n);
int mode_page_get();                   // page << 8 | mode
void mode_page_set(int mode_page);
void palette_set(u8* record);          // a video record

void cursor_defaults();
