// The keyboard: key events from the link, the keystroke playback file,
// pending text and (with -DISP) the PC's own keyboard; the keystroke
// journal; the key maps and the table of key handlers; the polls that the
// line editor, the command loop and long commands make.
#pragma once
#include "common/wire.h"               // shift-state bits and key codes
#include "control/core/qztypes.h"

constexpr int KEY_HANDLERS = 70;

// What key_wait_move answers: the function number of a cursor or function
// key, a click's selection result, 0 for a character (lnk.key_char).
enum key_move : int {
    KM_PGDN = 1, KM_PGUP = 2, KM_INS = 3, KM_DEL = 4, KM_UP = 5, KM_LEFT = 6, KM_RIGHT = 7, KM_DOWN = 8,
    KM_HOME = 9, KM_END = 10, KM_F1 = 11, KM_F5 = 15, KM_F6 = 16, KM_F7 = 17, KM_F8 = 18, KM_F9 = 19,
    KM_F10 = 20, KM_CLICK = 100, KM_DOUBLE_CLICK = 101,
};
constexpr int KEY_TICK_MS = 17;        // one pacing tick (see blink_due)

struct kbd_state {
    int key_mode = 0;                  // 0 no mapping, 1 debugger keys, 2 line-editing keys
    int edit_letter = 0;               // editor command letter left by a handler, 0 none
    int key_prefix = 0;                // Ctrl+Q prefix state: 2 set, 3 active, 0 none
    const char* pending_text = nullptr;   // characters typed before any real key, null none
    int key_ticks = 0;                 // pacing ticks since the last key or playback line
    int key_notice_pending = 0;        // a deferred message 108 waits for an idle moment
    bool operator==(const kbd_state&) const = default;
};
extern kbd_state kbd;

using key_handler = int (*)();
extern const key_handler key_handlers[KEY_HANDLERS];

int key_fnum(int code);                // function number 1-20 of a key code, 0 for none
int key_read_raw();                    // one key event without waiting: 1 when taken
int key_fetch();                       // one key event from playback or the raw sources, recorded
int key_dispatch();                    // the next input of the line editor (see keyboard.cpp)
int key_poll();                        // non-blocking: a character or 0
// The control characters that pause or stop a long operation.
constexpr int KEY_CTRL_C = 0x03;
constexpr int KEY_CTRL_S = 0x13;
constexpr int KEY_ESC = 0x1B;
// The poll of a long operation: the first Ctrl-C, ESC or Ctrl-S among the
// keys that wait, or 0; every other key is kept, in its order, for the
// line editor (type-ahead survives a load, for one).
int key_poll_abort();
int key_wait();                        // waits for a key event and answers its character
int key_wait_move();                   // waits and answers a movement code
int key_getc_waiting();                // con_getc in a key wait (the line editor's idle wait, runstate.cpp)
void key_flush_pending();              // drops pending text and every waiting key
void key_pending_set(const char* text);
int break_key();                       // 1 when a break shift state is held (keys are dropped)
int blink_due();                       // 1 once per pacing tick of the shared clock
void key_idle();                       // one pause of a key wait loop

void keyboard_defaults();
