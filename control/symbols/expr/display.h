// The C type and value display: type names and casts, typed values in
// their full, short and fetch forms, the variable listings of ?/VAL, the
// DEF text macros, and the paged line end that the console listings of
// the whole program share.
#pragma once
#include "control/core/qztypes.h"
#include "control/symbols/expr/eval.h" // expr.page_count, eval_value
#include <string>
#include <vector>

constexpr int DEF_SLOTS = 32;
constexpr int DEF_TEXT_MAX = 127;      // an expansion holds at most this many characters
constexpr int MAX_PENDING_DIMS = 8;

// Forms of value_print.
constexpr int VF_FULL = 0;
constexpr int VF_SHORT = 1;
constexpr int VF_FETCH = 2;

// Listing forms.
constexpr int LF_CONSOLE = 0;
constexpr int LF_ARGS = 2;

// What the inspect popup learns from the first item printed after it arms
// the capture.
constexpr int IC_SCALAR = 1;
constexpr int IC_POINTER = 2;
constexpr int IC_STRUCT = 3;
constexpr int IC_ARRAY = 4;

struct display_state {
    int list_form = LF_CONSOLE;        // LF_CONSOLE or LF_ARGS
    int window_drawn = 0;              // items go to window rows (the right-hand pane)
    int window_row = 0;                // the next window row
    int bt_param_count = 0;            // the back trace unwinds a frame: its parameter records

    // Array dimensions pending for type_cast_put: (array size, element size).
    int dim_count = 0;
    u32 dim_size[MAX_PENDING_DIMS] = {};
    u32 dim_elem[MAX_PENDING_DIMS] = {};
    int func_flag = 0;

    u32 mask3 = 0xFFFFFFFF;            // size index 3's mask: an int bit field's while it prints

    u32 def_slot[DEF_SLOTS] = {};      // pool handles of "name body" texts, contiguous from 0

    // The inspect capture.
    int cap_armed = 0;
    int cap_kind = 0;                  // 0 unset, IC_*
    eval_value cap_value;
    u32 cap_count = 0;                 // pointer: 1 + string length; structure: member count
    u32 cap_types = 0, cap_names = 0;  // structure: positions in its descriptor
    u32 cap_size = 0, cap_elem = 0;    // array: byte size and element size
    int cap_place_set = 0;
    int cap_place_is_reg = 0;
    u32 cap_place = 0;                 // address, or register number
    bool operator==(const display_state&) const = default;
};
extern display_state disp;

// The line end of a console listing. A new line, except that at every
// console-window height the page stop takes its place. Returns 1 when the
// listing is to stop (Ctrl-C or ESC at the page stop, or the abort check
// while the console goes to a file).
int page_newline();
// The line break of a listing in its current form.
int list_newline();

// Name patterns: '*' matches the rest (also nothing), '?' any one
// character; other characters compare case-folded unless names are looked
// up with exact case. 0 no match, 1 match, 2 match through a wildcard.
int wild_match(const char* pattern, const char* name);

// Types.
void type_cast_put(const eval_value* v);
u32 type_name_put(u32 chain);

// Values. value_print prints (forms 0 and 1) or fetches (form 2: the
// kind and value left in expr.fetch_kind / expr.fetch_value).
void value_show(eval_value* v);
int int_value_put(u32 value, int size_index, int is_signed, int form);
int char_escape_put(u8 c);
void cstring_put(u32 addr, u32 count);
// The member step of a structure body; its line form (VF_FULL) is the
// inspect popup's. Returns the position of the next member's name in the
// structure's descriptor, or 0 to stop.
u32 members_show(const eval_value* st, u32 type_pos, u32 name_pos, int form, int first);

// The inspect popup arms the capture before it prints its first line.
void inspect_capture_arm();
// A structure member in descriptor d at name_pos: its name, byte offset and
// bit field (width << 8 | position); the position of the next member's
// name, 0 when malformed.
u32 member_at(const std::vector<u8>& d, u32 name_pos, std::string* name, u32* offset, u16* bits);

// Listings.
int var_list_entry(eval_value* v, const char* pattern, const char* name);
int var_line_show(eval_value* v, const char* name, int row_mode, int readable);
int scope_vars_show(int scope, const char* pattern);
int scopes_vars_show(u32 addr, const char* pattern);
int statics_show(u32 addr, const char* pattern);
int globals_show(const char* pattern);
void locals_show();
// The optional scope address of ?/VAL (the text after its ","; null: the
// PC); *ok = 0 when it is no address.
u32 scope_addr_arg(char* after_comma, int* ok);
// The text at prs.arg_cursor as ?/VAL and INS take it: the expression
// into text (LINE_SIZE bytes), cut at the first comma outside brackets and
// quotes; the scope address after that comma (the PC without one), *ok = 0
// when it is no address.
u32 expr_and_scope(char* text, int* ok);
// The first comma of a text outside brackets and quotes, null when none.
char* scope_comma(char* text);
// Blanks and control characters at the end of a text cut off.
void trim_end(char* s);

// The text macros. The slots' texts for the state file: def_text copies
// slot i's text ("name body") into buf and returns its length + 1, 0 for
// an unused slot; def_text_add enters one as DEF does (0, or 1 when the
// pool is full). def_forget empties every slot (the pool is being reset).
int def_text(int i, char* buf, int cap);
int def_text_add(const char* text);
void def_forget();

void to_dec(char* buf, u16 value);

// Restores the display's state to its load-time values.
void display_defaults();
