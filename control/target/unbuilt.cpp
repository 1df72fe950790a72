// Commands whose subsystem is not in place yet: each reports message 34.
#include "control/target/target.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"
#include "control/target/config.h"
#include "control/target/hwbrk.h"
#include "control/target/monrun.h"
#include "control/target/go.h"
#include "control/target/runstate.h"

void cmd_bp() { cmd_invalid(); }
void cmd_backtrace() { cmd_invalid(); }
void cmd_load() { cmd_invalid(); }
void cmd_prof() { cmd_invalid(); }
void cmd_bh() { cmd_invalid(); }
void cmd_rtm() { cmd_invalid(); }
void cmd_td() { cmd_invalid(); }
void cmd_rtc() { cmd_invalid(); }
void cmd_bp_state() { cmd_invalid(); }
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
int hwbrk_set() { return 0; }                       // hwbrk.cpp
int hwbrk_pass(int) { return 1; }                   // hwbrk.cpp
void bp_arm() {}                                    // bpoint.cpp
int bp_temp_add(u32) { return 0; }                  // bpoint.cpp
void bp_temp_remove() {}                            // bpoint.cpp
int bp_entry_hit(u32) { return 0; }                 // bpoint.cpp
void rtc_show(int) {}                               // prof.cpp
void prof_hook_install() {}                         // prof.cpp
