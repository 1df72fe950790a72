// Go, step and trace: the run entry, the run loops, the machine step, the
// wait for a running target, the stop collection and the displays after a
// stop.
#include "control/target/go.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/ui/keyboard.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/target/backtrace.h"
#include "control/target/board.h"
#include "control/target/bpoint.h"
#include "control/target/hwbrk.h"
#include "control/target/config.h"
#include "control/target/disasm/disasm.h"
#include "control/target/memaccess.h"
#include "control/target/monrun.h"
#include "control/target/regs_cmd.h"
#include "control/target/runstate.h"
#include "control/target/target.h"
#include "platform/signals/hooks.h"
#include <cstring>
#include <optional>

go_state go;

void go_defaults() { go = {}; }

namespace {

// A message centred in the title row between two beeps, without its
// leading line feed and blank.
void top_row_text(const char* text, int attr) {
    int len = static_cast<int>(std::strlen(text));
    if (len > scr.cols) len = scr.cols;
    int col = (scr.cols - len) / 2;
    for (int i = 0; i < len; ++i) scr_set_cell(col + i, 0, static_cast<u8>(text[i]), attr);
}

void top_row_skip2(msg_no n) {
    const char* m = msg_get(n);
    if (!m) return;
    size_t len = std::strlen(m);
    beep();
    top_row_text(len >= 2 && m[0] == '\n' ? m + 2 : m, ATTR_HIGHLIGHT);
    beep();
    rs.top_msg = 1;
}
}  // namespace

void show_top_msg(msg_no n) { top_row_skip2(n); }
void step_main_set(u32 record) { go.pending_sym = record; }
void show_map_error() { top_row_skip2(MSG_BUS_ADDRESS_MAP_ERROR); }

// ---------------------------------------------------------------- running

void stop_collect() {
    rtc_read();
    bp.stop_code = break_cause();
    tgt.run_state = TGT_STOPPED;
    vectors_set(VEC_STOPPED);
    if (rs.top_msg) {
        rs.top_msg = 0;
        win_title_row(0, 1);
    }
}

void target_run_wait(int step) {
    if (tgt.access_error) return;
    vectors_set(VEC_RUN);
    rom_trap_rearm(brd.shadow[BR_TRAP] & 3);
    if (!go.keep_count) rtc_clear();
    go.keep_count = 1;
    ++go.run_count;
    run_resume(step ? 1 : 0);
    if (!tgt.mon_side_running) return;
    tgt.run_state = TGT_RUNNING;
    if (!step && go.async_run == 2) {
        prof_hook_install();
        return;
    }
    // The wait: ESC or a pending break forces the break; the break keys
    // leave the command with the target running (the command loop
    // collects its stop later).
    int polls = 0;
    break_disabled no_ctrl_c;
    while (!stop_poll()) {
        if (esc_pressed() || pending_break) {
            pending_break = 0;
            if (cpu_break()) rs.break_pulse = 1;
            continue;
        }
        if (break_key()) abort_to_loop();
        if (++polls > 400 && !rs.top_msg) {
            top_row_msg(step ? MSG_TITLE_STEPPING : MSG_TITLE_RUNNING, ATTR_NORMAL);
            rs.top_msg = 2;
        }
    }
    tgt.run_state = TGT_STOPPED;
    stop_collect();
    rs.break_pulse = 0;
}

int target_go(int step) {
    go.pending_sym = 0;
    if (bp.step_over) {
        bp.step_over = SO_NONE;
        if (!go.stepping_over) {
            go.stepping_over = 1;
            int stopped = step_one(1, 1);
            go.stepping_over = 0;
            if (stopped) return 0;
            // The step took every break instruction out again (the one
            // left out at the old PC, or the whole table after a watch
            // stop's step): the table is planted afresh for the run.
            bp_arm();
        }
    }
    bp.step_over = SO_NONE;
    target_run_wait(step);
    return 0;
}

int run_with_bps() {
    bps_armed armed;
    bp.stop_code = STOP_CODE_BREAK;
    if (go.async_run) {
        target_go(0);
        go.async_run = 0;
        if (tgt.run_state == TGT_RUNNING) {
            armed.keep();              // the stop the command loop collects takes them out
            return 0;
        }
        return armed.disarm();
    }
    target_go(0);
    if (tgt.access_error) {
        tgt.access_error = ACC_OK;
        show_map_error();
        armed.disarm();
        return 0;
    }
    return armed.disarm();
}

void run_until_stop() {
    go.async_kept = go.async_run;
    stop_request = 0;
    for (;;) {
        tgt.access_error = ACC_OK;
        if (tgt_read_word(reg_copy.gpr[REG_PC]) == INSN_BREAK && !tgt.access_error) {
            bp.step_over = SO_NONE;
            print_msg(MSG_TRACE_NOT_POSSIBLE);
            return;
        }
        if (!run_with_bps() || chk_abort() || stop_request) return;
        show_pc_line(PCL_FULL);
        go.async_run = go.async_kept;
    }
}

// A pass count not yet reached: the run goes on in the mode it had.
void run_continue() {
    go.async_run = go.async_kept;
    run_until_stop();
}

void run_restart_async() {
    int kept = go.async_run;
    go.async_run = 2;
    target_run_wait(0);
    go.async_run = kept;
}

int run_to_temp_bp(u32 address) {
    bp_temp_add(address);
    int r = run_with_bps();
    bp_temp_remove();
    return r;
}

// ---------------------------------------------------------------- stepping

int step_bp_check() {
    u32 pc = reg_copy.gpr[REG_PC];
    for (int i = 0; i < bp.count; ++i) {
        bp_entry& e = bp.e[i];
        if (e.state != BPS_ENABLED || e.address != pc) continue;
        if (e.pass < 2) {
            cmdloop.stop_bp_no = i + 1;
            return 1;
        }
        --e.pass;
    }
    if (brd.started && bp.stop_code != STOP_CODE_BREAK) return hw_break.set ? hwbrk_pass(0) : 1;
    return 0;
}

int step_one(int over, int with_bps) {
    u32* r = reg_copy.gpr;
    u32* c0 = reg_copy.cp0;
    u32 pc = r[REG_PC];
    if (mon_area_overlap(pc, 4)) {
        show_top_msg(MSG_MONITOR_AREA);
        return 1;
    }
    tgt.access_error = ACC_OK;
    u32 w = tgt_read_word(pc);
    if (tgt.access_error) {
        tgt.access_error = ACC_OK;
        show_map_error();
        return 1;
    }
    go.cur_insn = w;
    if (w == INSN_BREAK) {
        show_top_msg(MSG_TRACE_NOT_POSSIBLE);
        return 1;
    }
    // Three instructions are carried out here, without the target.
    if (w == INSN_ERET) {
        if (!(c0[C0_STATUS] & SR_EXL)) {
            show_top_msg(MSG_TRACE_NOT_POSSIBLE);
            return 1;
        }
        r[REG_PC] = c0[C0_EPC];
        c0[C0_STATUS] &= ~SR_EXL;
        return step_bp_check();
    }
    if ((w & MTC0_RT_MASK) == INSN_MTC0_EPC) {
        c0[C0_EPC] = r[insn_rt(w)];
        r[REG_PC] = pc + 4;
        return step_bp_check();
    }
    if ((w & MTC0_RT_MASK) == INSN_MTC0_STATUS) {
        c0[C0_STATUS] = r[insn_rt(w)] | SR_ERL;
        r[REG_PC] = pc + 4;
        return step_bp_check();
    }
    u32 status = c0[C0_STATUS], epc = c0[C0_EPC];
    c0[C0_STATUS] &= ~(SR_IE | SR_EXL);

    u32 next = pc + 4, second = 0;
    bool two = false;
    dis.insn_word = w;
    dis.insn_addr = pc;
    switch (dis_decode(DIS_NEXT_PC)) {
    case NPC_BRANCH:
    case NPC_BRANCH_LIKELY:
        next = pc + 8;
        if (dis.next_pc != pc + 8) {
            second = dis.next_pc;
            two = true;
        }
        break;
    case NPC_JAL:
    case NPC_JALR:
        next = over ? pc + 8 : dis.next_pc;
        break;
    case NPC_J:
    case NPC_JR:
    case NPC_ERET:
        next = dis.next_pc;
        break;
    default:
        break;
    }
    // The program's words go back after the step: a breakpoint's break
    // instruction planted there already is not taken for one (it would
    // stay in memory, untracked, once the breakpoint took its own out).
    u32 saved_next = bp_program_word(next, tgt_read_word(next));
    tgt_write_word(next, INSN_BREAK);
    u32 saved_second = 0;
    if (two) {
        saved_second = bp_program_word(second, tgt_read_word(second));
        tgt_write_word(second, INSN_BREAK);
    }
    std::optional<bps_armed> armed;
    if (with_bps) armed.emplace();
    bool watch_cleared = false;
    u32 watch = 0;
    if (bp.stop_code == EXC_WATCH) {
        cp0_get();
        watch = c0[C0_WATCHLO];
        c0[C0_WATCHLO] &= ~7u;
        cp0_put();
        watch_cleared = true;
    }
    bp.stop_code = STOP_CODE_BREAK;
    bp.step_over = SO_NONE;
    target_go(1);
    int again = 0;
    if (tgt.access_error) {
        tgt.access_error = ACC_OK;
        show_map_error();
    }
    if (armed) again = armed->disarm();
    tgt_write_word(next, saved_next);
    if (two) tgt_write_word(second, saved_second);
    c0[C0_STATUS] = (c0[C0_STATUS] & ~SR_LEVELS) | (status & SR_LEVELS);
    c0[C0_EPC] = epc;
    if (watch_cleared) {
        cp0_get();
        c0[C0_WATCHLO] = watch;
        cp0_put();
    }
    int hit = step_bp_check();
    return hit ? hit : again;
}

namespace {
bool at_line_start(u32 pc) {
    int line = -1;
    return src_addr_line(pc, &line) != nullptr && line >= 0;
}

// The first step after an object load runs to main: with the run's
// temporary entry there, run on through pass counts not yet reached.
// 1 when something else stopped the run.
int run_to_main() {
    const u32 entry = sym_record(go.pending_sym - 1).value;
    int hit = 0, again = 0;
    do {
        if (bp_temp_add(entry)) return 1;
        again = run_with_bps();
        hit = bp_temp_remove();
    } while (again && !hit && !chk_abort() && !stop_request);
    return hit ? 0 : 1;
}
}  // namespace

int step_to_line(int over) {
    if (go.pending_sym) {
        if (run_to_main()) return 1;
        if (at_line_start(reg_copy.gpr[REG_PC])) return 0;
    }
    // Outside the code that has lines the steps go into calls, towards
    // code that has them.
    if (!src_addr_file(reg_copy.gpr[REG_PC])) over = 0;
    int result = 0;
    for (u32 steps = 1;; ++steps) {
        if (step_one(over, 1)) {
            result = 1;
            break;
        }
        if (at_line_start(reg_copy.gpr[REG_PC])) break;
        if (chk_abort() || break_key() || stop_request) {
            result = 1;
            break;
        }
        if (steps > 50 && !rs.top_msg) {
            top_row_msg(MSG_TITLE_STEPPING, ATTR_NORMAL);
            rs.top_msg = 2;
        }
    }
    if (rs.top_msg == 2) {
        rs.top_msg = 0;
        win_title_row(0, 1);
    }
    return result;
}

void step_n(u32 count, int mode, int quiet) {
    if (count == 0) return;
    if ((mode & STEP_BY_LINE) && lines.file_count == 0) mode &= ~STEP_BY_LINE;
    const int over = mode & STEP_OVER;
    for (;;) {
        stop_request = 0;
        int stopped;
        if (!(mode & STEP_BY_LINE)) {
            stopped = step_one(over, 1);
            show_pc_line(quiet ? PCL_QUIET | PCL_NO_RTC : PCL_NO_RTC);
        } else {
            stopped = step_to_line(over);
            const u32 pc = reg_copy.gpr[REG_PC];
            dis.dis_addr = pc & ~3u;
            if (!at_line_start(pc)) {
                show_pc_line(quiet ? PCL_QUIET : PCL_FULL);
                break;
            }
            code_show_pc();
        }
        if (chk_abort() || stopped || stop_request || cmdloop.stop_bp_no != STOP_NO_NONE || --count == 0) break;
    }
    show_stop_reason(quiet);
}

// ---------------------------------------------------------------- displays

void show_pc_line(int flags) {
    u32 pc = reg_copy.gpr[REG_PC] & ~3u;
    dis.dis_addr = pc;
    code_show_pc();
    if (flags & PCL_QUIET) return;
    reg_show_all();
    // At a function's first instruction, the call with its arguments.
    bool call_shown = false;
    if (settings.msc != MSC_ASSEMBLER) {
        unwind_start();
        call_shown = frame_step(FRAME_ENTRY_LINE) != 0;
    }
    if (!call_shown) {
        show_sym_label(pc, 0);
        con_putc('\t');
        char text[DIS_TEXT_SIZE];
        disasm_at(pc, text);
        con_puts(text);
    }
    if (!(flags & PCL_NO_RTC)) rtc_show(0);
}

void show_stop_reason(int clear) {
    char text[LINE_SIZE] = "";
    int n = cmdloop.stop_bp_no;
    if (n >= 1 && n <= STOP_NO_BP_LAST && scr.cur_win == 0) buf_format(text, sizeof text, "%s%d", msg_get(MSG_SW_BREAK_NUMBER), n);
    int code = bp.stop_code;
    if (code & STOP_ROM_OUTSIDE)
        copy_bounded(text, msg_get(MSG_OUT_OF_ROM_ACCESS), sizeof text);
    else if (code & STOP_ROM_WRITE)
        copy_bounded(text, msg_get(MSG_ROM_WRITE_BREAK), sizeof text);
    else if (code == EXC_WATCH)
        copy_bounded(text, msg_get(MSG_WATCH_EXCEPTION_BREAK), sizeof text);
    else if (code >= 1 && code <= 31)
        buf_format(text, sizeof text, "Exception Code %d [%s]", code, exc_name(code));
    if (text[0]) {
        top_row_text(text, ATTR_POPUP);
        rs.top_msg = 1;
    }
    if (clear) cmdloop.stop_bp_no = STOP_NO_NONE;
}
