// The line editor and the command history.
#pragma once
#include "control/core/qztypes.h"
#include "control/symbols/store.h"

constexpr int EDIT_SIZE = 128;         // the edit buffer: 127 characters and the NUL
constexpr int EDIT_PRESET = 0x01;      // line_edit flag: the buffer's text is the preset
constexpr int EDIT_KEEP_ESC = 0x80;    // line_edit flag: ESC alone does not cancel

// The history ring: accepted lines, each ended by NUL, oldest first,
// positions wrapping at HIST_SIZE, in the area the symbol store reserves
// for it in pool block 1 (HIST_RING_HANDLE). The three state words go to
// the state file with the ring; the recall cursor is not kept.
constexpr int HIST_SIZE = HIST_RING_BYTES;

struct lineedit_state {
    int hist_write = 0;                // where the next line goes
    int hist_oldest = 0;               // start of the oldest line
    int hist_nonempty = 0;
    int hist_cursor = 0;               // recall cursor (symbol index while expanding)

    // The line being edited, as the key handlers see it.
    char edit_text[EDIT_SIZE] = {};
    int edit_cursor = 0, edit_end = 0;
    int edit_redraw = 0;               // the line is drawn again before the next key

    bool operator==(const lineedit_state&) const = default;
};
extern lineedit_state ledit;

int line_edit(char* buffer, int maximum, int flags);   // 1 accepted, 0 cancelled
// A key handler printed lines above the line being edited: the line goes
// on from the write position, drawn again before the next key.
void edit_line_moved();
void kbd_read_line(char* buffer);

void hist_add(const char* line);
int hist_recall(const char* pattern, char* out, int direction);   // 1 older, 0 newer; bit 7 symbols
void hist_clear();

void edit_echo_char(int c);
int char_size_before(const char* text, int pos);

void lineedit_defaults();
