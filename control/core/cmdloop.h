// The command loop: line sources, line classification, dispatch and the
// recovery point (the built-in command table: cmdtable.h).
#pragma once
#include "control/core/cmdtable.h"
#include "control/core/msg_no.h"
#include "control/core/qztypes.h"

extern int cmd_code;                   // current command's code less CMD_CODE_BIAS
extern int last_cmd_err;               // the error flag kept from the last line
extern int stop_bp_no;                 // 1..16 breakpoint, 17 hardware break, -1 taken, 0 none
extern int line_seen;                  // the loop has read its first line

// The line source of the start-up definitions (builtin_def, cmdtable.h).
extern int builtin_def_index;
extern const char* builtin_def_ptr;    // null once the table is exhausted

[[noreturn]] void command_loop();
void cmd_split_exec();
void cmd_exec_line();
void cmd_find_run();
void cmd_run_code(int code, int name_length);
void cmd_dispatch_code(int code);
void cmd_invalid();
void cmd_unused();
void cmd_error(msg_no n);               // returns only in monitor-assemble mode
void internal_error();
[[noreturn]] void abort_to_loop();
int next_command_line(int continuation = 0);
void cmd_read_line();
int read_cont_line();
void echo_line();
void echo_text(const char* s);
void echo_char(int c);
extern int locate_mark;                // LOCATE placed the cursor: skip one echo CR

void cmdloop_defaults();
