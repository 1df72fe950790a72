// Command argument splitting and the parse helpers working at arg_cursor.
#pragma once
#include "control/core/console.h"
#include "control/core/qztypes.h"

// Codes of prs.cmd_err: 0 none, 1 an error; the evaluator tells three
// kinds apart for the value display.
enum cmd_err_code : int {
    CE_NONE = 0,
    CE_ERROR = 1,
    CE_TABLES_FULL = -1,               // no room for a type descriptor (chain_add)
    CE_SIDE_EFFECT = -2,               // an assignment where none may be made
    CE_NO_SIZE = -3,                   // a name whose type has no size (a function, unless called)
};

constexpr int MAX_ARGS = 40;
struct parse_state {
    char* arg_list[MAX_ARGS + 1] = {}; // always null-terminated
    int arg_count = 0;
    char* arg_cursor = con.cmd_buf;    // shared cursor into the current command text
    int cmd_err = CE_NONE;             // the error flag, a cmd_err_code
    bool operator==(const parse_state&) const = default;
};
extern parse_state prs;

void arg_split();

void skip_blanks();
char* skip_blanks_at(char* p);
const char* skip_blanks_at(const char* p);
int match_keyword(const char* kw);                 // 0 when matched
const char* keyword_prefix(const char* kw, const char* text);
u32 parse_expr();
u32 parse_value();
u32 parse_addr();
u32 parse_addr_expr();
u32 parse_value_next();
u32 parse_addr_next();
u32 parse_number();
void parse_float(double* out);
void parse_size();
int parse_on_off();
int at_end_or_dot();
int at_dot_or_end();
int is_digit(int c);

void parse_defaults();
