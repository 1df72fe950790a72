// The run state and the stops of a running target.
#include "control/target/runstate.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/ui/keyboard.h"
#include "control/core/link/link.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/link/pipe.h"
#include "control/core/ui/screen.h"
#include "control/core/ui/srcfile.h"
#include "control/core/settings.h"
#include "control/core/startup.h"
#include "control/target/board.h"
#include "control/target/bpoint.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"
#include "control/target/monrun.h"
#include "control/target/target.h"
#include <cstring>
#include <exception>

runstate_state rs;

void runstate_defaults() { rs = {}; }

// Before the board was started there is nothing to test.
int target_power_on() { return brd.started ? !power_off() : 1; }

void top_row_msg(msg_no n, int attr) {
    const char* m = msg_get(n);
    if (!m) return;
    int len = static_cast<int>(std::strlen(m));
    if (len > scr.cols) len = scr.cols;
    int col = (scr.cols - len) / 2;
    for (int i = 0; i < len; ++i) scr_set_cell(col + i, 0, static_cast<u8>(m[i]), attr);
}

namespace {
void title_restore() {
    if (!rs.top_msg) return;
    rs.top_msg = 0;
    win_title_row(0, 1);
}
}  // namespace

int stop_poll() {
    pipe_break_check();
    if (!target_power_on()) {
        if (!rs.power_off_seen) {
            rs.power_off_seen = 1;
            cmd_error(MSG_CHECK_TARGET_POWER);
        }
        return 0;
    }
    rs.power_off_seen = 0;
    int was_running = tgt.mon_side_running;
    if (stop_readback()) {
        // The monitor's announcements that followed the stop go; with the
        // target stopped all along there is nothing to drain.
        if (was_running) mbx_drain();
        return 1;
    }
    mbx_tick();
    return 0;
}

int cpu_break() {
    for (int i = 0; i < 50; ++i)
        if (stop_poll()) return 0;
    cpu_break_pulse(PULSE_BREAK);
    for (int i = 0; i < 50; ++i) {
        if (stop_poll()) break;
        delay(1);
    }
    return 1;
}

int stop_check() {
    if (esc_pressed()) {
        if (cpu_break()) rs.break_pulse = 1;
    } else if (!rs.top_msg && rs.run_polls > 10) {
        top_row_msg(MSG_TITLE_RUNNING, ATTR_NORMAL);
        rs.top_msg = 2;
    }
    if (!stop_poll()) return 0;
    stop_collect();
    rs.run_polls = 0;
    rs.break_pulse = 0;
    tgt.run_state = TGT_STOP_SEEN;
    prof_hook_remove();
    title_restore();
    return 1;
}

int run_poll() {
    if (tgt.run_state != TGT_RUNNING) return 0;
    ++rs.run_polls;
    bool due = rs.run_polls % 4 == 0 && (kbd.key_mode == 1 || macro_running());
    if (!due && !rs.break_pulse) return 0;
    if (!stop_check()) return 0;
    if (bp_disarm()) {
        // A pass count not yet reached: the run goes on.
        tgt.run_state = TGT_STOPPED;
        run_continue();
        return 0;
    }
    rs.bps_restored = 1;
    rs.focus_at_stop = view.code_focus;
    return 1;
}

// A stop seen meanwhile is finished. A target that still runs is left
// running: its stop is collected later (the state never says "stopped"
// of a CPU that runs, whose mailbox nobody would then answer).
void stop_done() {
    if (tgt.run_state == TGT_STOP_SEEN) {
        if (!rs.bps_restored) bp_disarm();
        rs.bps_restored = 0;
        show_pc_line(PCL_FULL);
        show_stop_reason(0);
        if (rs.focus_at_stop == 1) code_focus_toggle();
        rs.focus_at_stop = 0;
    }
    if (tgt.run_state != TGT_RUNNING) tgt.run_state = TGT_STOPPED;
}

int run_busy() {
    if (tgt.run_state != TGT_RUNNING) return 0;
    beep();
    return 1;
}

int break_cause() {
    int exc = exc_code(reg_copy.cp0[C0_CAUSE]);
    if (exc == EXC_INT) return brd_get(BR_TRAP) << STOP_TRAP_SHIFT;
    if (exc == EXC_BREAK) return STOP_CODE_BREAK;
    return exc;
}

void cpu_stop() {
    if (tgt.run_state != TGT_RUNNING) return;
    if (cpu_break()) rs.break_pulse = 1;
    while (!stop_check()) {
    }
    tgt.run_state = TGT_FORCED_STOP;
    top_row_msg(MSG_CPU_STOP_WARNING, ATTR_HIGHLIGHT);
    rs.top_msg = 1;
}

void cpu_resume() {
    if (tgt.run_state != TGT_FORCED_STOP) return;
    tgt.run_state = TGT_RESUMING;
    run_restart_async();
    tgt.run_state = TGT_RUNNING;
}

stopped_for_access::stopped_for_access() : in_flight_(std::uncaught_exceptions()) { cpu_stop(); }

stopped_for_access::~stopped_for_access() noexcept(false) { guard_undo(in_flight_, cpu_resume); }

int esc_pressed() { return key_esc_check(); }

// The trace stop and trigger: this board has no trace unit (the trace mode
// stays free run), so there is nothing to do while the target runs either.
void cmd_ts() {}
void cmd_tg() {}

void cmd_esc() {
    if (tgt.run_state == TGT_RUNNING && cpu_break()) rs.break_pulse = 1;
}

void cmd_sysc() { cmd_invalid(); }

void host_reinit_stop() {
    cpipe.pipe_service = 0;
    if (tgt.run_state != TGT_STOPPED) {
        cpu_break_pulse(PULSE_BREAK);
        if (cpu_break()) rs.break_pulse = 1;
        bool stopped = false;
        for (int i = 0; i < 101 && !stopped; ++i) {
            stopped = stop_check() != 0;
            if (!stopped) delay(1);
        }
        if (!stopped) target_reinit();
    }
    cmd_error(MSG_HOST_IO_INIT);
}

int key_wait_idle() {
    for (;;) {
        int c = key_getc_waiting();
        if (c == 3) {
            rs.idle_ticks = 0;
            continue;
        }
        if (c) {
            if (!settings.asm_mode) cursor_blink_off();
            return c;
        }
        if (tgt.run_state != TGT_RUNNING && tcfg.mon_speed != brd.pi_word) pi_timing_set(tcfg.mon_speed);
        int before = kbd.key_ticks;
        key_idle();
        if (kbd.key_ticks != before && ++rs.idle_ticks >= 300) {
            src_close();
            rs.idle_ticks = 0;
        }
        pipe_break_check();
        pipe_serve();
    }
}
