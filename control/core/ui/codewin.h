// The code window (window 1): the target program as disassembly or as
// source text, its row table, paging and scrolling, the code cursor, the
// program counter's row, the jump history and the divider between the
// code and command windows. The `view` record is also what the screen
// reads of the code window and the right-hand pane (pane.h).
#pragma once
#include "common/wire.h"               // LINES_MAX
#include "control/core/qztypes.h"

// Every screen row has an entry, and so has the row just below the last.
constexpr int CODE_ROWS_MAX = LINES_MAX + 2;
constexpr int JUMP_HIST_MAX = 32;
constexpr int CODE_TEXT_COL = 5;       // a source row's text starts here (line number, '|')
constexpr int CODE_HSCROLL_STEP = 5;
constexpr int PC_LINE_NONE = 0x8000;   // the PC lies in another file or has no line
constexpr int CODE_NAME_SIZE = 128;
constexpr int CODE_LINE_COPY = 129;    // the most of a line the word moves look at

// Code modes.
constexpr int CODE_NONE = 0, CODE_DISASM = 1, CODE_SOURCE = 2;
// Row kinds of disassembly rows: what is still to be shown for the row's address.
constexpr u8 RK_LABEL = 0, RK_SOURCE = 1, RK_INSN = 2;
// Disassembly cursor columns (address, instruction word, mnemonic).
constexpr int ASM_COLS[3] = {0, 9, 21};

// One view of the jump history: file is the line-table point of a source
// view, JUMP_DISASM for disassembly, JUMP_END past the last record.
constexpr int JUMP_DISASM = -2, JUMP_END = -1;
struct jump_entry {
    int file = JUMP_END;
    u32 value = 0;                     // the top row's address or line
    u16 kind = 0;                      // the top row's kind
    u16 row = 0;                       // the highlighted row
    bool operator==(const jump_entry&) const = default;
};

struct view_state {
    // What the screen reads.
    int code_cursor_row = 0;           // the code window's cursor row
    int code_focus = 0;                // the code window has the keyboard focus
    int code_mode = CODE_NONE;         // 0 nothing shown yet, 1 disassembly, 2 source
    int pane_shown = 0;                // the right-hand pane is shown
    int pane_frame_due = 0;            // the pane's frame is redrawn by the next pane_redraw

    // The rows: an address (disassembly) or a line (source) per screen row,
    // and in disassembly what is still to be shown for that address.
    u32 row_value[CODE_ROWS_MAX] = {};
    u8 row_kind[CODE_ROWS_MAX] = {};
    int hl_row = 0;                    // the row in attribute 96, 0 none

    // The code cursor.
    int cur_col = CODE_TEXT_COL;       // screen column (source)
    int text_col = CODE_TEXT_COL;      // 5 + position in the line
    int hscroll = 0;                   // columns of the line hidden on the left
    int asm_col = 0;                   // index into ASM_COLS (disassembly)

    // The source file shown.
    char file_name[CODE_NAME_SIZE] = {};
    int pc_line = PC_LINE_NONE;        // the PC's line in it
    int last_kind = 0;                 // 1 disassembly, 2 source shown last
    u32 src_top_saved = 0;             // top line when source mode was left, 0 none

    // The jump history, newest first.
    jump_entry jump[JUMP_HIST_MAX] = {};
    int jump_index = 0;                // the record shown (0 newest)
    bool operator==(const view_state&) const = default;
};
extern view_state view;
void view_defaults();

// The window's geometry: first row, rows, first row below it.
int code_top();
int code_bottom();
int code_height();

// Showing.
void code_window_start();              // start-up: disassembly from address 0
void code_show_addr(int kind);         // disassembly from dis.dis_addr, the top row of that kind
void code_show_asm_from(u32 address);  // disassembly from the address, kinds cleared
int code_show_file(const char* name, int line);   // 1 when the file cannot be shown
int code_fill_src(const char* name, int line, int reset_cursor);
int code_show_source(const char* name, int line);   // 1 when the file cannot be shown
void code_show_pc();                   // the PC after a stop (its file and line looked up)
void code_show_pc_at(const char* name, int line);
void code_redraw();
void code_draw_asm_row(int row);
void code_draw_src_row(int row);
void code_set_mode(int mode);
void code_toggle_mode(int use_cursor);
void code_title_sym();
void title_redraw();
void code_forget_file();               // a new symbol store: the file shown is forgotten
const char* code_source_name();
int code_shows_source();               // source shown: T and P step by source line
int code_wants_source();               // after a load with lines: source is to be shown
void code_show_source_start();         // the program's first source file from line 1

// Rows above the top: the address n rows up and its kind; moved is 0 when
// there is nothing above.
struct code_row_pos {
    u32 addr = 0;
    u8 kind = RK_LABEL;
    int moved = 0;
};
code_row_pos code_rows_back(int n);

// Movement (the page and line movements act on the console's scroll-back
// when the code window does not have the focus).
void code_page_up(int to_start);
void code_page_down(int to_end);
void code_line_up();
void code_line_down();
int cur_char_left();
int cur_char_right(int limit);
void cur_word_move(int forward);
void cur_row_start(int to_start);
void cur_row_end(int to_end);
void code_fit_hscroll();
void code_asm_col_next();
void code_cur_show();
void code_cur_hide();

// Focus.
void code_focus_toggle();
void code_focus_off();

// The jump history.
void jump_hist_init();
void jump_hist_clear();                // emptied with the symbol store
void jump_hist_push();
void jump_hist_step(int newer);

// The divider between the code and command windows.
void divider_up(int repeat);
void divider_down(int repeat);
void divider_reset();

// The cursor row's address (disassembly: an instruction row; source: the
// line's address, with exact only a line that has one); 1 when found.
int code_cur_addr(u32* out, int exact, int beep_on_fail);
void bp_toggle_cursor();

// File names equal case-insensitively, also when one lacks the other's
// extension; 0 when equal.
int fname_cmp(const char* a, const char* b);

// A click while no command runs and no popup is open.
void click_event(int column, int row, u32 time);

// Part of the word picking of the code window's commands: 1 for '0'-'9',
// 'A'-'Z', 'a'-'z' and '_'.
int is_ident_char(int c);
// The C expression under the cursor of a source row (modes 0 and 1) into
// buffer (LINE_SIZE bytes), or the selection mode (2); 1 when a text was
// taken.
int cur_word_get(char* buffer, int mode);
// The inspect popup for the word under the code cursor (inspect.cpp).
void code_inspect_word();
// Where the blinking cursor stands while the code window has the focus:
// source, the cursor's screen column; disassembly, the cursor column 0, 9
// or 21; the cursor row.
void code_cursor_cell(int* column, int* row);
