// Target control that is not in place yet. Each command reports message 34;
// each entry point the rest of the program calls has its off-line form (the
// target is stopped, no stop is pending). The comment above each group
// names the file that replaces it; control/DESIGN.md says what goes there.
#include "control/target/target.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"
#include "control/core/messages.h"
#include "control/core/settings.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"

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
int bt_probe() { return 0; }
u32 frame_word(int) { return 0; }
u32 unwind_save_addr(int) { return 0; }

// The floating-point and HI/LO transfers: regs.cpp (the copies stand as
// they are).
int fpu_get() { return (reg_copy.cp0[12] >> 26 & 1) ? 32 : 16; }
void fpu_put() {}
void lohi_get() {}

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

// Go, step and trace (go.cpp replaces it): the map-error notice after a
// failed target access during a run.
void show_map_error() { print_msg(MSG_BUS_ADDRESS_MAP_ERROR); }

// The CP0 and TLB transfers as the hardware break needs them (the register
// transfer in regs.cpp replaces them): the monitor's bank commands, the
// Status and EPC of the stop kept.
void cp0_get() {
    if (settings.offline_mode || tgt.mon_side_running || (reg_copy.fetched & 1)) return;
    reg_copy.fetched |= 1;
    const u32 status = reg_copy.cp0[12], epc = reg_copy.cp0[14];
    for (int i = 0; i < 4; ++i) {
        mbx_cmd(MC_BANK_HALF);
        mbx_put32(static_cast<u32>(i & 1));
        mbx_reply();
        mbx_cmd(i < 2 ? MC_CP0_READ : MC_CP0_READ + 1);
        mbx_reply();
        for (int j = 0; j < 4; ++j) mbx_cmd_get64(j, &reg_copy.cp0[8 * i + 2 * j], &reg_copy.cp0[8 * i + 2 * j + 1]);
    }
    reg_copy.cp0[12] = (reg_copy.cp0[12] & ~0x1Fu) | (status & 0x1F);
    reg_copy.cp0[14] = epc;
    if (tcfg.bev_clear) reg_copy.cp0[12] &= ~0x400000u;
}

void cp0_put() {
    if (settings.offline_mode || tgt.mon_side_running) return;
    const u32 status = reg_copy.cp0[12];
    reg_copy.cp0[12] = (status & ~0x1Fu) | (reg_copy.status_sent & 0x1F);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 8; ++k) mbx_setparam(k, reg_copy.cp0[8 * i + k]);
        mbx_cmd(MC_BANK_HALF);
        mbx_put32(static_cast<u32>(i & 1));
        mbx_reply();
        mbx_cmd(i < 2 ? MC_CP0_WRITE : MC_CP0_WRITE + 1);
        mbx_reply();
    }
    mbx_cmd(MC_GET_STATUS);
    reg_copy.cp0[12] = (mbx_get32() & ~0x1Fu) | (status & 0x1F);
    if (tcfg.bev_clear) reg_copy.cp0[12] &= ~0x400000u;
    reg_copy.fetched &= ~1u;
}

void tlb_read(u32* rec) {
    if (settings.offline_mode || tgt.run_state == 1) return;
    mbx_setparam(0, rec[4]);
    mbx_cmd(MC_TLB_READ);
    mbx_reply();
    mbx_cmd_get64(0, &rec[0], &rec[1]);
    mbx_cmd_get64(1, &rec[2], &rec[3]);
}

// The first source-level step, as the load command reaches it: go.cpp.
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
