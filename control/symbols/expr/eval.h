// Expression evaluation entry points.
#pragma once
#include "control/core/qztypes.h"

extern int eval_mode;                  // evaluator mode, cleared before each command

// Evaluates a plain expression text (NUL-terminated). Sets prs.cmd_err on a
// syntax error and returns 0 then.
u32 eval_number(const char* text);

// Reads one number with the radix prefixes at *p (no symbols, no operators):
// "$" 16, "@" 2, backslash 8, "_" + digit 10, "0x" 16, else the default radix.
// Advances *p behind what it read; returns 0 and sets *ok = 0 when no digit.
u32 read_number(const char** p, int default_radix, int* ok);

// Restores the evaluator mode to its load-time value.
void number_defaults();
