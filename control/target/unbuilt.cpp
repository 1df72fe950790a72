// Commands whose subsystem is not in place yet: each reports message 34.
#include "control/target/target.h"
#include "control/core/cmdloop.h"

void cmd_bp() { cmd_invalid(); }
void cmd_go() { cmd_invalid(); }
void cmd_backtrace() { cmd_invalid(); }
void cmd_load() { cmd_invalid(); }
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
