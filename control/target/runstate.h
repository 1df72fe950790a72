// The run state of the target and its stops: the polls of a running
// target, the forced break, the finish of a stop that a poll saw, the stop
// and resume around memory accesses, the break-key tests, TS, TG, ESC and
// SYSC, the answer to a local client's abandoned request and the idle key
// wait. tgt.run_state is a target_run (target_state.h).
#pragma once
#include "control/core/msg_no.h"
#include "control/core/qztypes.h"

struct runstate_state {
    int break_pulse = 0;               // a forced stop needed the board's break pulse
    u32 run_polls = 0;                 // run_poll calls since the run began
    int top_msg = 0;                   // title row: 0 its title, 1 a warning or stop text, 2 the running notice
    int power_off_seen = 0;            // message 67 was given; cleared when the power is back
    int bps_restored = 0;              // the poll that saw the stop took the breakpoints out
    int focus_at_stop = 0;             // the code window had the focus when the stop was seen
    u32 idle_ticks = 0;                // blink ticks of the idle key wait since the sources were closed
    bool operator==(const runstate_state&) const = default;
};
extern runstate_state rs;

// stop_poll, stop_done, run_poll, cpu_stop, cpu_resume and esc_pressed are
// declared in target.h.
int cpu_break();                       // 1 when the break pulse was needed
int stop_check();                      // 1 when the target stopped (the stop is collected)
int run_busy();                        // 1, after a beep, while the target runs
int break_cause();                     // the stop code of the last stop
void host_reinit_stop();               // a local client abandoned its request: never returns
int key_wait_idle();                   // the key wait of the line editor
void top_row_msg(msg_no n, int attr);  // a message centred in the title row

// What run control calls in its other parts, each in its own file.
void stop_collect();                   // finish a stop (go.cpp)
void run_continue();                   // continue the run of a pass count (go.cpp)
void run_restart_async();              // start the run again, asynchronously (go.cpp)
// The display after a stop (go.cpp): the code window at the PC and, in
// the full display, the registers, the instruction (or the call at a
// function's first instruction) and the real-time count.
constexpr int PCL_FULL = 0;
constexpr int PCL_NO_RTC = 0x01;       // without the real-time count
constexpr int PCL_QUIET = 0x80;        // the code window alone
void show_pc_line(int flags);
void show_stop_reason(int clear);      // (go.cpp)
void prof_hook_remove();               // the profiler's tick hook (profiler.cpp)

void runstate_defaults();
