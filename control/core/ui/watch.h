// The watch window (window 2): up to 16 watched items in the rows between
// the title row and the code window, one row each, redrawn after every
// stop, step and memory change: a memory range as one dump line, a named
// variable (a local or static of the function being executed, or a C
// global), or any other C expression. W adds, Y deletes, INS opens the
// inspect popup for an expression typed on the command line.
#pragma once
#include "control/core/qztypes.h"

constexpr int WATCH_MAX = 16;

// The kind field of an entry (field 3): a named variable, an expression,
// anything else a memory watch's element count.
constexpr u16 WK_NAMED = 0;
constexpr u16 WK_EXPR = 0xFFFF;
// The named variable's sort (field 5).
constexpr u16 WN_LOCAL = 1, WN_GLOBAL = 2;

// watch_add's kinds: the W command's argument, the word under the code
// cursor, a text given.
constexpr int WA_COMMAND = 0, WA_CURSOR = 1, WA_TEXT = 2;

// One watch. The fields by kind:
//   field    memory watch         named variable             expression
//   start    the line's address   first live code address    first live code address
//   end      0                    last live code address     last live code address
//   kind     elements (1 or more) WK_NAMED                   WK_EXPR
//   data     radix index          local record / global no.  type chain
//   sub      element-kind letter  WN_LOCAL or WN_GLOBAL      text handle, low half
//   sub2     dump format          0                          text handle, high half
struct watch_entry {
    u32 start = 0;
    u32 end = 0;
    u16 kind = 0;
    u32 data = 0;
    u16 sub = 0;
    u16 sub2 = 0;
    bool operator==(const watch_entry&) const = default;
};

struct watch_state {
    watch_entry e[WATCH_MAX] = {};     // in insertion order
    int count = 0;
    bool operator==(const watch_state&) const = default;
};
extern watch_state watches;

// Adds a watch: 0 added, 1 not (with WA_COMMAND the reason is reported by
// message; the other kinds leave the beep to the caller).
int watch_add(int kind, const char* text);
void watch_add_cursor();               // the word under the code cursor; a beep when it fails
void watch_redraw();                   // every watch row
void watch_delete();                   // Y at prs.arg_cursor
// watch_clear_all (every watch deleted, as by a load): hooks.h.

void watch_defaults();
