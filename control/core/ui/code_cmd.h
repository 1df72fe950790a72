// The code window's commands and the actions of its keys: U, UX, V,
// UPUSH, UPOP and UEND; run to the cursor line and the other run keys; the
// next source file and the file list; the search of the source text; the
// word, the expression selection and the instruction operand under the
// code cursor. The window itself (rows, cursor, modes, the breakpoint at
// the cursor row) is codewin.h's.
#pragma once
#include "control/core/qztypes.h"
#include <vector>

constexpr int CODE_POS_MAX = 8;        // UPUSH positions kept; the oldest goes first
constexpr int SEARCH_TEXT_MAX = 59;
constexpr int FILE_LIST_MAX = 16384;   // line-table headers the file list takes

// cur_word_get's modes.
constexpr int WORD_EXPR = 0;           // the expression under the cursor (subscripts whole)
constexpr int WORD_GROUP = 1;          // as 0, or a bracket group the cursor is on
constexpr int WORD_SELECT = 2;         // the selection mode (Mem, Inspect, Watch, View, Get)

// src_search's directions.
constexpr int SEARCH_ASK = 0, SEARCH_NEXT = 1, SEARCH_BACK = 2, SEARCH_AGAIN = 3;

// The run keys of the code window.
enum run_key_kind : int { RUN_GO, RUN_TO_CALLER, RUN_TO_CURSOR, RUN_STEP, RUN_STEP_OVER };

struct code_cmd_state {
    int pos_count = 0;                 // UPUSH positions stacked
    u32 pos[CODE_POS_MAX] = {};        // the first row's address of each, oldest first
    char search[SEARCH_TEXT_MAX + 1] = {};   // the search text, kept between searches
    bool operator==(const code_cmd_state&) const = default;
};
extern code_cmd_state ccmd;

// U (mode 0), UEND (1), V (4): the code window positioned.
void code_goto(int mode);
// UX: the listing on the console.
void unassemble_list();

// The actions of the keys; each beeps when it does not apply.
void run_key(run_key_kind kind);       // busy, key mode 0, the command line emptied meanwhile
void run_to_cursor();
void code_next_file();
void src_file_list();
// The line-table headers in the file list's order: the names in plain byte
// order (the list's comb sort).
std::vector<int> src_file_order();
void code_show_file_rec(int point);    // the file of line-table header point, unless shown already
void src_search(int direction);
// cur_word_get (codewin.h): modes 0 and 1 read the cursor row's cached
// source line; mode 2 lets the user select the text and act on it, and
// leaves the buffer empty unless Get took it.
// The instruction text under the cursor of a disassembly row into buffer
// (LINE_SIZE bytes): 1 when taken.
int cur_operand_get(char* buffer);
// A text centred on an 80-column row (from column 40 - length / 2) in the
// popup output state, in the attribute given.
void title_center(int row, const char* text, int attribute);

void code_cmd_defaults();
