// The inspect popup and print variable: the value of a C expression in a
// popup at the code window's cursor (or the command window's write
// position), walked into in nested popups (members, elements, what a
// pointer points to), changed, watched, printed or shown in the other
// radix; the help popup of the inspect and selection keys; the screen
// frozen while a popup chain rebuilds itself.
#pragma once
#include "common/wire.h"               // MAX_CELLS
#include "control/core/qztypes.h"

constexpr int INSPECT_DEPTH_MAX = 10;  // nested popups; the eleventh beeps
constexpr int INSPECT_LEVELS = INSPECT_DEPTH_MAX + 1;   // range states: the levels 0..10
constexpr int INSPECT_EXPR_SIZE = 128; // the expression buffer (a command line's length)
constexpr int INSPECT_FROZEN_BYTES = MAX_CELLS * 2;     // the frozen copy: 24000 bytes

// inspect_word's flags: the low byte is print_variable's mode; with
// INSPECT_GIVEN the expression is already in insp.expr (the selection mode
// of the code window puts it there), else it is the word under the code
// cursor.
constexpr int INSPECT_POPUP = 0;       // mode 0: the popup
constexpr int INSPECT_PRINT = 1;       // mode 1: the value line printed (View)
constexpr int INSPECT_GIVEN = 0x8000;

// Results of one popup level.
constexpr int IR_CLOSED = 0, IR_AGAIN = 1, IR_VIEW = 2, IR_WATCH = 3, IR_REDISPLAY = 4, IR_CHANGED = 5;

// One level's range of a list: what inspect_popup shows of an array or of
// the memory a pointer points to.
struct inspect_range {
    s32 start = 0;                     // the first element's index
    s32 set = 0;                       // a range was set
    s32 end = 0;                       // past the last element
    s32 neg = 0;                       // the magnitude of a negative start, else 0
    u16 sel = 0;                       // the selected row (0 none)
    s32 top = 0;                       // the first element shown
    u16 zoom = 0;                      // the popup takes the whole screen
    bool operator==(const inspect_range&) const = default;
};

struct inspect_state {
    char expr[INSPECT_EXPR_SIZE] = {}; // the expression buffer
    u32 scope = 0;                     // the code address whose scopes resolve its names
    int at_col = 0, at_row = 0;        // where the first popup opens (its row - 1)
    int depth = 0;                     // popups open (0..10)
    int frozen_level = 0;              // the level that froze the screen, 0 none
    inspect_range range[INSPECT_LEVELS] = {};
    // The range memo: the last array or pointer expression whose range was set.
    char memo_expr[INSPECT_EXPR_SIZE] = {};
    inspect_range memo_range;
    int radix_changed = 0;             // F5 switched the radix inside
    int from_editor = 0;               // started by a key: a printed line ends with a new prompt
    bool operator==(const inspect_state&) const = default;
};
extern inspect_state insp;

// The word under the code cursor (or insp.expr with INSPECT_GIVEN) in the
// scope of the function that holds the cursor line. 255 when something was
// shown (the popup, the value line, the function's definition), 0 when it
// only beeped.
int inspect_word(int flags);
// insp.expr in the scope: mode 0 the popup, mode 1 the value line printed.
// 255, or 0 when the expression is no value and names no function nearby
// (a beep).
int print_variable(int mode, u32 scope);
// One popup level for insp.expr, its value line `text` in the first row.
int inspect_popup(int column, int row, const char* text);
// The Set New Value and Set Range dialogs: 1 when cancelled (or refused).
int inspect_set_value(int column, int row, const char* expression);
int inspect_set_range(int column, int row);
// The help page of the inspect popup (n = 0) or of the selection mode of
// the code window (n = 1), in a full-screen popup.
void help_popup(int n);

// The screen frozen: the writers draw into a copy of the image, which
// becomes the image again, whole, when thawed.
void inspect_freeze();
void inspect_thaw();

// The double click on a source word: code_inspect_word (codewin.h).

void inspect_defaults();
