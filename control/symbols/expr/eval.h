// Expression evaluation entry points.
#pragma once
#include "control/core/qztypes.h"

// The evaluator's value record. It has the layout of a local record of the
// symbol store, so that a local is copied into it unchanged.
struct eval_value {
    u16 cls = 0;                       // 0x8000 integer held, 0x4000 address held, low byte storage kind
    u32 location = 0;
    u32 type = 0;                      // chain
    u16 bitfield = 0;                  // width << 8 | bit position
    u16 level = 0;
    u32 value = 0;
};

struct expr_state {
    int eval_mode = 0;                 // evaluator mode, cleared before each command
    int page_count = 0;                // lines of the current console listing; its caller resets it
    bool operator==(const expr_state&) const = default;
};
extern expr_state expr;

// Evaluates a plain expression text (NUL-terminated). Sets prs.cmd_err on a
// syntax error and returns 0 then.
u32 eval_number(const char* text);

// Reads one number with the radix prefixes at *p (no symbols, no operators):
// "$" 16, "@" 2, backslash 8, "_" + digit 10, "0x" 16, else the default radix.
// Advances *p behind what it read; returns 0 and sets *ok = 0 when no digit.
u32 read_number(const char** p, int default_radix, int* ok);

// Restores the evaluator's and the display's state to its load-time values.
void number_defaults();
