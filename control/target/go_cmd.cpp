// The commands G, T and P.
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/messages.h"
#include "control/core/macro.h"
#include "control/core/parse.h"
#include "control/core/settings.h"
#include "control/core/ui/srcfile.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/target/backtrace.h"
#include "control/target/bpoint.h"
#include "control/target/go.h"
#include "control/target/runstate.h"
#include "control/target/target.h"
#include "platform/signals/hooks.h"
#include <cstring>
#include <strings.h>

namespace {
// Cuts a suffix such as ",/W" (any case, blanks before it ignored) off the
// text; 1 when it was there.
int cut_suffix(char* text, const char* suffix) {
    size_t n = std::strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = 0;
    size_t k = std::strlen(suffix);
    if (n < k || strncasecmp(text + n - k, suffix, k) != 0) return 0;
    text[n - k] = 0;
    return 1;
}

bool refused_while_running() {
    if (tgt.run_state != TGT_RUNNING) return false;
    error_msg(MSG_TARGET_RUNNING);
    return true;
}

void step_cmd(int over) {
    if (refused_while_running()) return;
    skip_blanks();
    u32 count = 1;
    if (*prs.arg_cursor) {
        prs.cmd_err = 0;
        count = parse_expr();
        if (prs.cmd_err || *skip_blanks_at(prs.arg_cursor)) {
            prs.cmd_err = 0;
            error_msg(MSG_ILLEGAL_DATA);
            return;
        }
    }
    go.run_count = 0;
    break_disabled no_ctrl_c;
    step_n(count, (over ? STEP_OVER : 0) | (code_shows_source() ? STEP_BY_LINE : 0), 0);
}
}  // namespace

// G [=start][,address | ,@][,/W][,/C]
void go_run(go_how how) {
    if (refused_while_running()) return;
    if (how == GO_COMMAND) con_putc('\n');
    char* text = prs.arg_cursor;
    go.keep_count = cut_suffix(text, ",/C");
    int wait = 0;
    while (cut_suffix(text, ",/W")) wait = 1;
    skip_blanks();
    prs.cmd_err = 0;
    if (*prs.arg_cursor == '=') {
        ++prs.arg_cursor;
        u32 pc = parse_expr();
        if (prs.cmd_err) {
            prs.cmd_err = 0;
            error_msg(MSG_ILLEGAL_ADDRESS);
            return;
        }
        reg_copy.gpr[REG_PC] = pc;
        skip_blanks();
    }
    if (*prs.arg_cursor == ',') {
        ++prs.arg_cursor;
        skip_blanks();
    }
    int has_addr = 0;
    u32 addr = 0;
    // "@" (or the go-to-the-caller key): the return address of the current
    // function; from here on the run is shown as a key's run, quietly.
    const int to_caller = how == GO_KEY_TO_CALLER || *prs.arg_cursor == '@';
    if (to_caller) {
        if (settings.msc == MSC_ASSEMBLER || !bt_probe()) {
            if (how != GO_COMMAND)
                beep();
            else
                error_msg(MSG_ILLEGAL_ADDRESS);
            return;
        }
        addr = unwind_pc();
        has_addr = 1;
        how = GO_KEY_TO_CALLER;
    } else if (*prs.arg_cursor) {
        addr = parse_expr();
        if (prs.cmd_err) {
            prs.cmd_err = 0;
            error_msg(MSG_ILLEGAL_ADDRESS);
            return;
        }
        if (*skip_blanks_at(prs.arg_cursor)) {
            error_msg(MSG_ILLEGAL_SYNTAX);
            return;
        }
        has_addr = 1;
    }
    if (has_addr && bp_temp_add(addr)) {
        error_msg(MSG_NO_MORE_BREAK_POINTS);
        return;
    }
    src_close();
    {
        break_disabled no_ctrl_c;
        if (!has_addr && !wait) go.async_run = 2;
        run_until_stop();
    }
    const int hit = has_addr ? bp_temp_remove() : 0;
    if (tgt.run_state == TGT_RUNNING) return;        // the command loop collects the stop
    // Back in the caller in the middle of its line: on to the next line.
    if (to_caller && hit && code_shows_source()) {
        int line = -1;
        if (!src_addr_line(reg_copy.gpr[REG_PC], &line) || line < 0) step_to_line(1);
    }
    show_pc_line(how);
    show_stop_reason(how != GO_COMMAND ? 1 : 0);
}

void cmd_go() { go_run(GO_COMMAND); }
void cmd_trace() { step_cmd(0); }
void cmd_proceed() { step_cmd(1); }
