// The breakpoint commands: BP (set, remove with pass count 0, list) and
// BE, BD, BC (enable, disable, clear by entry numbers or "*").
//
// Choices made here: a breakpoint address must be a multiple of 4 (an
// instruction word), else " Illegal address"; a pass count above 65535 or
// text left after it is " Illegal data"; a BE/BD/BC list of more than 16
// numbers, or an empty one, is " Not Found" and changes nothing.
#include "control/target/bpoint.h"

#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/target/target.h"

namespace {
constexpr int BP_LIST_MAX = 16;

bool at_end() { return *skip_blanks_at(prs.arg_cursor) == 0; }
}  // namespace

void cmd_bp() {
    skip_blanks();
    if (at_end()) {
        bp_list();
        return;
    }
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    u32 addr = parse_addr();
    if (prs.cmd_err || (addr & 3)) cmd_error(MSG_ILLEGAL_ADDRESS);
    u32 pass = 1;
    int with_cmd = 0;
    skip_blanks();
    if (*prs.arg_cursor == ',') {
        prs.arg_cursor++;
        if (*prs.arg_cursor != ',') {
            pass = parse_number();
            skip_blanks();
        }
        if (*prs.arg_cursor == ',') {
            prs.arg_cursor++;
            with_cmd = 1;
        }
    }
    if (prs.cmd_err || pass > 0xFFFF || (!with_cmd && !at_end())) cmd_error(MSG_ILLEGAL_DATA);
    if (pass == 0)
        bp_remove_addr(addr);
    else
        bp_add(addr, static_cast<u16>(pass), with_cmd);
    code_redraw();
}

int parse_bp_numbers(int* list, int limit, int count) {
    if (count < 0) count = bp.count;
    skip_blanks();
    if (*prs.arg_cursor == ',') prs.arg_cursor++;
    skip_blanks();
    if (*prs.arg_cursor == '*') {
        prs.arg_cursor++;
        return at_end() ? 0 : -1;
    }
    int n = 0;
    for (;;) {
        skip_blanks();
        if (*prs.arg_cursor == 0 || *prs.arg_cursor == ',') return -1;
        u32 v = parse_number();
        if (prs.cmd_err) {
            prs.cmd_err = 0;
            return -1;
        }
        if (v < 1 || v > static_cast<u32>(count) || n == limit) return -1;
        list[n++] = static_cast<int>(v - 1);
        skip_blanks();
        if (*prs.arg_cursor == 0) return n;
        if (*prs.arg_cursor != ',') return -1;
        prs.arg_cursor++;
    }
}

void cmd_bp_edc() {
    const char action = prs.arg_cursor > con.cmd_buf ? static_cast<char>(to_upper(static_cast<u8>(prs.arg_cursor[-1]))) : 0;
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    int list[BP_LIST_MAX];
    const int n = parse_bp_numbers(list, BP_LIST_MAX);
    if (n < 0) cmd_error(MSG_NOT_FOUND);
    if (action == 'C') {
        if (n == 0) {
            bp_clear_all();
        } else {
            for (int i = 0; i < n; ++i) bp.e[list[i]].state = BPS_CLEARING;
            for (int i = bp.count - 1; i >= 0; --i)
                if (bp.e[i].state == BPS_CLEARING) bp_remove_at(i);
        }
    } else {
        const u8 state = action == 'E' ? BPS_ENABLED : BPS_DISABLED;
        if (n == 0)
            for (int i = 0; i < bp.count; ++i) bp.e[i].state = state;
        else
            for (int i = 0; i < n; ++i) bp.e[list[i]].state = state;
    }
    code_redraw();
}
