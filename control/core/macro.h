// The macro store, macro calls and the statements the command loop runs itself.
#pragma once
#include "control/core/qztypes.h"

// The store: an index of 2-byte offsets sorted in descending name order and
// a text area of entries "NAME\0body\0"; body lines end with CR. A body whose
// first byte has bit 7 set is a built-in command code.
struct macro_store {
    u16* index = nullptr;              // E entries
    int index_size = 0;                // E
    int count = 0;                     // used index entries
    u8* text = nullptr;                // text area
    int text_size = 0;
    int text_end = 0;                  // first free byte
    bool operator==(const macro_store&) const = default;
};

struct macro_state {
    macro_store area;
    int con_output_on = 1;             // LIST 1 / NLIST 0
    int macro_echo = 1;                // LALL 1 / SALL 0
    int macro_depth = 0;               // running frames, at most 15
    int macro_break = 0;               // 0 none, 1 BREAK asked, 2 abandon (ESC)
    int if_level = 0;
    int if_taken = 0;
    int init_pending = 0;              // start-up macro file rule: 0, 1 armed, 2..7 supplying INIT
    int init_suppressed = 0;           // "<init.mcr" skipped while re-registering after KILL *
    host_fd macro_fd = 0;              // macro input file, 0 when none
    host_fd redirect_fd = 0;           // console redirect file, 0 when none
    bool operator==(const macro_state&) const = default;
};
extern macro_state mac;

void macro_area_init();
void macro_area_reset();
void cmd_state_reset();

// Lookup used by the command loop: index slot order (descending names).
const char* macro_name_at(int slot);   // name of the entry in slot
const u8* macro_body_at(int slot);     // body of the entry in slot
int macro_find_exact(const char* upper_name);  // slot or -1
// The slot of the longest stored name that is a case-insensitive prefix of
// the text (no word boundary needed), or -1.
int macro_find_prefix(const char* text);

void macro_define();
// Reads continuation lines up to the matching "}" into the text area at
// offset out and sets the text end behind them. macro_body_complete()
// tells whether it got there or a report that did not abandon the command
// (monitor-assemble mode) stopped it.
void macro_read_body(int out);
int macro_body_complete();
void macro_call(const u8* body);
// Runs text (lines ended by CR, then a NUL) as a frame of its own, whose
// %0..%9 are the first ten of args (null: absent); a block, or a line of
// FOR{.
void macro_run_frame(const u8* text, const char* const* args, int nargs);
void macro_run();
int macro_next_line();                 // 1 a line is in con.input_line, 0 end of frame
int macro_running();                   // 1 while a macro frame runs
void macro_save_text_end();            // top-level call: remember the text end
void macro_forget_text_end();

// Statements (codes STMT_FIRST..STMT_LAST of the command table).
void stmt_unused();                    // a statement code without a statement: the error flag
void stmt_kill();                      // KILL
void stmt_nothing();                   // *
void stmt_sall();                      // SALL
void stmt_lall();                      // LALL
void stmt_list();                      // LIST
void stmt_nlist();                     // NLIST
void stmt_append();                    // >>
void stmt_create();                    // >
void block_close();
// The statements of macro_stmt.cpp.
void stmt_while();                     // WHILE{
void stmt_do();                        // DO{ ... }WHILE
void stmt_repeat();                    // REPEAT{
void stmt_if();                        // IF{
void stmt_else();                      // }ELSE{
void stmt_elseif();                    // }ELSEIF{
void stmt_for();                       // FOR{
void stmt_break();                     // BREAK
void stmt_wait();                      // WAIT
void stmt_printf();                    // PRINTF, PF
void stmt_bel();                       // BEL
void stmt_home();                      // HOME
void stmt_locate();                    // LOCATE
void stmt_cls();                       // CLS
// Skips the lines of an IF{ branch not taken, from the local block level
// given, to the }ELSE{ or }ELSEIF{ that applies or the IF's own "}".
void macro_if_skip(int level);
int is_block_open(const char* line);
void cmd_kill(int list_unused = 0);
void cmd_mlist();
void cmd_define_symbol();
void beep();                           // the PC speaker for 20 ms, then the terminal's bell

// Macro input file and redirect file.
void macro_file_open();
int macro_file_getc();
void macro_file_close();
// The macro input's next line without taking it (line ends and empty
// lines skipped): 1 with the line in out, 0 when there is none, the end
// of the file or Ctrl-Z having closed the macro input.
int macro_file_next_line(char* out, int size);
void redirect_open(int append);        // name at prs.arg_cursor
int redirect_open_name(const char* name, int append);  // 1 open, 0 not
void redirect_close();
void redirect_putc(int c);
void redirect_puts(const char* s);
void redirect_buf_put(int c);

// String helpers.
int keyword_len(const char* text, const char* upper_name);

void macro_io_defaults();              // the macro input file's and redirect file's own state
void macro_defaults();
