// Command argument splitting and the parse helpers working at arg_cursor.
#pragma once
#include "control/core/console.h"
#include "control/core/qztypes.h"

constexpr int MAX_ARGS = 40;
struct parse_state {
    char* arg_list[MAX_ARGS + 1] = {}; // always null-terminated
    int arg_count = 0;
    char* arg_cursor = con.cmd_buf;    // shared cursor into the current command text
    int cmd_err = 0;                   // the error flag (0 ok; evaluator codes 1, -1, -2, -3)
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
