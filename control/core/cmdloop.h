// The command loop: line sources, line classification, dispatch and the
// recovery point (the built-in command table: cmdtable.h).
#pragma once
#include "control/core/cmdtable.h"
#include "control/core/msg_no.h"
#include "control/core/qztypes.h"

// The stop number of the last stop (cmdloop.stop_bp_no): a breakpoint's
// entry number 1..16, the hardware break, or none.
constexpr int STOP_NO_NONE = 0;
constexpr int STOP_NO_BP_LAST = 16;
constexpr int STOP_NO_HW = 17;

struct cmdloop_state {
    int cmd_code = 0;                  // current command's code less CMD_CODE_BIAS
    int last_cmd_err = 0;              // the error flag kept from the last line
    int stop_bp_no = STOP_NO_NONE;     // its entry, STOP_NO_HW, or STOP_NO_NONE
    int line_seen = 0;                 // the loop has read its first line
    // The line source of the start-up definitions (builtin_def, cmdtable.h).
    int builtin_def_index = 0;
    const char* builtin_def_ptr = nullptr;   // null once the table is exhausted
    int locate_mark = 0;               // LOCATE placed the cursor: skip one echo CR
    bool operator==(const cmdloop_state&) const = default;
};
extern cmdloop_state cmdloop;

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
void echo_char(int c);

void cmdloop_defaults();
