// Target control that is not in place yet. Each command reports message 34;
// each entry point the rest of the program calls has its off-line form (the
// target is stopped, no stop is pending). The comment above each group
// names the file that replaces it; control/DESIGN.md says what goes there.
#include "control/target/target.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"

// Run state and stops: runstate.cpp.
void stop_done() {}
void run_poll() {}
void cpu_stop() {}
void cpu_resume() {}
int esc_pressed() { return 0; }
void cmd_ts() { cmd_invalid(); }
void cmd_tg() { cmd_invalid(); }
void cmd_esc() { cmd_invalid(); }
void cmd_sysc() { cmd_invalid(); }

// Software breakpoints: bpoint.cpp (the model) and bp_cmd.cpp (BP, BE, BD, BC).
const char* bp_command(int) { return nullptr; }
void cmd_bp() { cmd_invalid(); }
void cmd_bp_state() { cmd_invalid(); }

// Hardware break and real-time trace: hwbrk_cmd.cpp (BH, RTM).
void cmd_bh() { cmd_invalid(); }
void cmd_rtm() { cmd_invalid(); }

// Go, step and trace: go_cmd.cpp (G, T, P).
void cmd_go() { cmd_invalid(); }
void cmd_trace() { cmd_invalid(); }
void cmd_proceed() { cmd_invalid(); }

// Register display commands: regs_cmd.cpp (R, FPU, CP0, TLB).
void cmd_reg() { cmd_invalid(); }
void cmd_fpu() { cmd_invalid(); }
void cmd_cp0() { cmd_invalid(); }
void cmd_tlb() { cmd_invalid(); }

// The back trace: backtrace.cpp (K, and the frames the symbol store asks
// for: no frame is found yet).
void cmd_backtrace() { cmd_invalid(); }
int frame_find(u32) { return 0; }
int unwind_at_entry() { return 0; }
u32 eval_frame_base() { return 0; }

// The profiler and the real-time counter: profiler.cpp (PROF, RTC).
void cmd_prof() { cmd_invalid(); }
void cmd_rtc() { cmd_invalid(); }

// The OS thread list: threads.cpp (THREAD, PS).
void cmd_thread() { cmd_invalid(); }

// The 64DD disk drive: dd64.cpp (DDW, DDR, LEOWRITE).
void cmd_dd() { cmd_invalid(); }

// Emulation ROM and ROM transfer: emurom.cpp (Z, TR; TD stays an invalid
// command).
void cmd_z() { cmd_invalid(); }
void cmd_tr() { cmd_invalid(); }
void cmd_td() { cmd_invalid(); }

// The load command: control/symbols/load/loadcmd.cpp (L, LP, LS, LX, LA).
void cmd_load() { cmd_invalid(); }
