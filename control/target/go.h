// Go, step and trace: the run entry every run and step passes through, the
// run loops with breakpoints, the machine step with its temporary break
// instructions, the wait for a running target, the collection of a stop
// and the displays after it.
#pragma once
#include "control/core/msg_no.h"
#include "control/core/qztypes.h"
#include "control/target/runstate.h"

struct go_state {
    int async_run = 0;                 // 2: the next run leaves the target running
    int async_kept = 0;                // the asynchronous mode of the run that goes on
    int keep_count = 0;                // 1: the next run keeps the real-time counter
    u32 pending_sym = 0;               // global symbol number of main after a load, 0 none
    u32 run_count = 0;                 // runs since the count was cleared
    u32 cur_insn = 0;                  // the instruction the step is at
    int stepping_over = 0;             // a step over a breakpoint is under way
    bool operator==(const go_state&) const = default;
};
extern go_state go;

int target_go(int step);               // 0 stopped; nonzero when the run ended at once in a step
void target_run_wait(int step);
int run_with_bps();                    // 1 run again
void run_until_stop();
// Who runs: the G command, or a run key of the code window (shown quietly;
// the go-to-the-caller key runs to the return address).
enum go_how : int {
    GO_COMMAND = PCL_FULL,
    GO_KEY = PCL_QUIET,
    GO_KEY_TO_CALLER = PCL_QUIET | PCL_NO_RTC,
};
void go_run(go_how how);
int run_to_temp_bp(u32 address);
int step_one(int over, int with_bps);  // nonzero: the target is to be taken as stopped
int step_to_line(int over);            // 1: stopped before a line was reached
int step_bp_check();
// step_n's mode bits.
constexpr int STEP_OVER = 1;           // over calls
constexpr int STEP_BY_LINE = 2;        // by source line (when the program has lines)
void step_n(u32 count, int mode, int quiet);
void show_top_msg(msg_no n);
void show_map_error();

// The step-over flag and the stop code are the breakpoints' (bp.step_over,
// bp.stop_code in bpoint.h).
// The record of main (1-based, 0 none) that the first source-level step
// after an object-file load runs to (the load command).
void step_main_set(u32 record);
void rtc_show(int force);              // the real-time count after a stop (profiler.cpp)
void prof_hook_install();              // (profiler.cpp)

void go_defaults();
