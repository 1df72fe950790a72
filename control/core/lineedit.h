// The line editor and the command history.
#pragma once
#include "control/core/qztypes.h"

constexpr int EDIT_SIZE = 128;         // the edit buffer: 127 characters and the NUL
constexpr int EDIT_PRESET = 0x01;      // line_edit flag: the buffer's text is the preset
constexpr int EDIT_KEEP_ESC = 0x80;    // line_edit flag: ESC alone does not cancel

// The history ring: accepted lines, each ended by NUL, oldest first,
// positions wrapping at HIST_SIZE. The three state words go to the state
// file with the ring; the recall cursor is not kept. The ring belongs in
// pool block 1 of the symbol store, where the state file saves it from;
// until the block memory is built it lives here, with the same size and
// layout.
constexpr int HIST_SIZE = 1400;

struct lineedit_state {
    u8 hist_ring[HIST_SIZE] = {};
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
void kbd_read_line(char* buffer);

void hist_add(const char* line);
int hist_recall(const char* pattern, char* out, int direction);   // 1 older, 0 newer; bit 7 symbols
void hist_clear();

void edit_echo_char(int c);
int char_size_before(const char* text, int pos);

void lineedit_defaults();
