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

extern int eval_mode;                  // evaluator mode, cleared before each command

// Evaluates a plain expression text (NUL-terminated). Sets cmd_err on a
// syntax error and returns 0 then.
u32 eval_number(const char* text);

// Reads one number with the radix prefixes at *p (no symbols, no operators):
// "$" 16, "@" 2, backslash 8, "_" + digit 10, "0x" 16, else the default radix.
// Advances *p behind what it read; returns 0 and sets *ok = 0 when no digit.
u32 read_number(const char** p, int default_radix, int* ok);

// Restores the evaluator mode to its load-time value.
void number_defaults();
