// The expression evaluator: plain expressions (the numeric arguments of
// commands) and C expressions over the program's variables, registers and
// target memory, on one precedence-climbing parser.
#pragma once
#include "control/core/qztypes.h"

// The evaluator's value record. It has the layout of a local record of the
// symbol store (20 bytes, little-endian), so that a local is copied into it
// unchanged: eval_value_decode reads those bytes.
struct eval_value {
    u16 cls = 0;                       // 0x8000 integer held, 0x4000 address held, low byte storage kind
    u32 location = 0;
    u32 type = 0;                      // chain
    u16 bitfield = 0;                  // width << 8 | bit position
    u16 level = 0;
    u32 value = 0;
    bool operator==(const eval_value&) const = default;
};
constexpr u32 EVAL_VALUE_SIZE = 20;
eval_value eval_value_decode(const u8* p);
void eval_value_encode(u8* p, const eval_value& v);

// Classes and storage kinds.
constexpr u16 VC_INT = 0x8000;
constexpr u16 VC_ADDR = 0x4000;
constexpr u16 VC_KIND = 0x00FF;
constexpr u16 SK_NONE = 0, SK_STATIC = 3, SK_FRAME = 4, SK_REGISTER = 5, SK_MEMORY = 6;
// The evaluator's own result types.
constexpr u32 ET_INT = 2;
constexpr u32 ET_UINT = 6;
constexpr u32 ET_UNTYPED = 0xFFFFFFFF;

struct expr_state {
    int eval_mode = 0;                 // 0 plain, 2 C, 3 C with side effects; cleared before each command
    int page_count = 0;                // lines of the current console listing; its caller resets it
    const char* eval_cursor = nullptr; // the text being parsed
    u32 eval_scope = 0;                // the code address whose scopes resolve local names
    u32 live_start = 0, live_end = 0;  // expr_live_range; end 0: not set
    int fetch_kind = 0;                // value_print's fetch form: 0 nothing, 1 integer, 2 address
    u32 fetch_value = 0;
    int quiet = 0;                     // an operand C would not evaluate: its stores are suppressed
    bool operator==(const expr_state&) const = default;
};
extern expr_state expr;

// Evaluates a plain expression text (NUL-terminated). Sets prs.cmd_err on a
// syntax error and returns 0 then.
u32 eval_number(const char* text);
// The same at *pos, moving it past what was used.
u32 eval_number_at(const char** pos);
// A C expression into v in the scope of scope_addr; side_effects 1 allows
// assignments. prs.cmd_err tells success.
void eval_c(eval_value* v, u32 scope_addr, const char* text, int side_effects);
// eval_c apart from the command's error flag, which is left as it was:
// the evaluation's own error, 0 on success.
int eval_c_apart(eval_value* v, u32 scope_addr, const char* text, int side_effects);
int eval_level(eval_value* v, int level);
int eval_primary(eval_value* v);
void value_fetch(eval_value* v);
int value_index(eval_value* v, u32 n);
int value_assign(eval_value* dst, const eval_value* src);
int value_class(const eval_value* v);
int value_float_kind(const eval_value* v);
// The float (kind 14) or double (15) the record designates, as a
// little-endian IEEE double into d (8 bytes).
bool value_read_real(const eval_value* v, int float_kind, u8* d);
u32 var_address(const eval_value* v, u32* reg_value);
u32 parse_digits(const char** pos, int radix);
int line_ref_parse(const char** pos, u32* line);
// The file name a line reference named (empty: the code window's file).
const char* line_ref_file();
const char* next_delim(const char* p);

// Reads one number with the radix prefixes at *p (no symbols, no operators):
// "$" 16, "@" 2, backslash 8, "_" + digit 10, "0x" 16, else the default radix.
// Advances *p behind what it read; returns 0 and sets *ok = 0 when no digit.
u32 read_number(const char** p, int default_radix, int* ok);

// Target memory as the evaluator reaches it; tests put a simulated memory
// here (null: the target).
struct eval_memory {
    u8 (*read_byte)(u32);
    u16 (*read_half)(u32);
    u32 (*read_word)(u32);
    void (*write_byte)(u32, u8);
    void (*write_half)(u32, u16);
    void (*write_word)(u32, u32);
};
void eval_set_memory(const eval_memory* m);
const eval_memory& eval_mem();

// What the value display hands back in its fetch form (form 2).
void value_print(eval_value* v, int form);
// DEF text macros expanded in a C expression; null when the expansion fails.
const char* def_expand(const char* text);

// Restores the evaluator's and the display's state to its load-time values.
void number_defaults();
