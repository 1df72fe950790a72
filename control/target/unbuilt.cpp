// Commands whose subsystem is not in place yet: each reports message 34.
#include "control/target/target.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"
#include "control/target/config.h"
#include "control/target/hwbrk.h"
#include "control/target/monrun.h"
#include "control/target/runstate.h"

void cmd_bp() { cmd_invalid(); }
void cmd_go() { cmd_invalid(); }
void cmd_backtrace() { cmd_invalid(); }
void cmd_load() { cmd_invalid(); }
void cmd_trace() { cmd_invalid(); }
void cmd_prof() { cmd_invalid(); }
void cmd_bh() { cmd_invalid(); }
void cmd_rtm() { cmd_invalid(); }
void cmd_td() { cmd_invalid(); }
void cmd_rtc() { cmd_invalid(); }
void cmd_bp_state() { cmd_invalid(); }
void cmd_proceed() { cmd_invalid(); }
void cmd_z() { cmd_invalid(); }
void cmd_tr() { cmd_invalid(); }
void cmd_dd() { cmd_invalid(); }
void cmd_thread() { cmd_invalid(); }

const char* bp_command(int) { return nullptr; }

// The back trace, as the symbol store reaches it: no frame is found yet.
int frame_find(u32) { return 0; }
int unwind_at_entry() { return 0; }
u32 eval_frame_base() { return 0; }

// Run control's other parts, until their files are in place.
int bp_disarm() { return 0; }                       // bpoint.cpp
void hwbrk_apply() {}                               // hwbrk.cpp
void hwbrk_enable(int) {}                           // hwbrk.cpp
void prof_hook_remove() {}                          // prof.cpp
void run_until_stop() {}                            // go.cpp
void show_pc_line(int) {}                           // go.cpp
void show_stop_reason(int) {}                       // go.cpp
// go.cpp: the stop finished as far as the monitor needs it.
void stop_collect(int, int) {
    tgt.run_state = 0;
    vectors_set(0);
}
// go.cpp: the target started again from the register copy.
void run_restart_async() {
    vectors_set(2);
    run_resume(0);
}
