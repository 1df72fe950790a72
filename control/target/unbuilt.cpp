// Commands whose subsystem is not in place yet: each reports message 34.
#include "control/target/target.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"

void cmd_bp() { cmd_invalid(); }
void cmd_go() { cmd_invalid(); }
void cmd_backtrace() { cmd_invalid(); }
void cmd_trace() { cmd_invalid(); }
void cmd_reg() { cmd_invalid(); }
void cmd_prof() { cmd_invalid(); }
void cmd_bh() { cmd_invalid(); }
void cmd_rtm() { cmd_invalid(); }
void cmd_td() { cmd_invalid(); }
void cmd_rtc() { cmd_invalid(); }
void cmd_fpu() { cmd_invalid(); }
void cmd_bp_state() { cmd_invalid(); }
void cmd_proceed() { cmd_invalid(); }
void cmd_cp0() { cmd_invalid(); }
void cmd_tlb() { cmd_invalid(); }
void cmd_ts() { cmd_invalid(); }
void cmd_tg() { cmd_invalid(); }
void cmd_esc() { cmd_invalid(); }
void cmd_z() { cmd_invalid(); }
void cmd_tr() { cmd_invalid(); }
void cmd_dd() { cmd_invalid(); }
void cmd_thread() { cmd_invalid(); }
void cmd_sysc() { cmd_invalid(); }

const char* bp_command(int) { return nullptr; }

// The back trace, as the symbol store reaches it: no frame is found yet.
int frame_find(u32) { return 0; }
int unwind_at_entry() { return 0; }
u32 eval_frame_base() { return 0; }

// Breakpoints and the first source-level step, as the load command reaches them.
void bp_clear_all() {}
void step_main_set(u32) {}

// The 64DD drive (its own file, control/target/dd64.cpp, comes with the
// 64DD commands): ipl4rom's checksum and load, and one LEOWRITE line of a
// disk-writing script (its error flag). Until then a script writes nothing
// and says so.
u32 ipl4rom_sum() { return 0; }
int ipl4rom_load() { return 0; }
int dd_write_line(char*) {
    cmd_invalid();
    return 1;
}
