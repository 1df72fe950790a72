// Target control as the core sees it: the entry points the command loop,
// the console and the macro statements call, and the command handlers of
// target control.
#pragma once
#include "control/core/qztypes.h"
#include "control/target/target_state.h"

int target_power_on();                 // board test: 1 power on
void mbx_drain();
int stop_poll();                       // 1 when the target has stopped (or was not running)
void stop_done();
int run_poll();                        // the key waits' poll: 1 when a stop was seen
void cpu_stop();
void cpu_resume();
// The bracket around a target access while the target may run: the
// target is stopped for it (cpu_stop) and resumed when the scope ends
// (cpu_resume), also when the command is abandoned on the way. An
// abandon that ended the run on purpose (a break key in a mailbox wait
// re-initialises the target) leaves nothing to resume; an abandon of the
// resume itself stands.
class stopped_for_access {
public:
    stopped_for_access();
    ~stopped_for_access() noexcept(false);
    stopped_for_access(const stopped_for_access&) = delete;
    stopped_for_access& operator=(const stopped_for_access&) = delete;

private:
    int in_flight_;                    // exceptions in flight when the bracket opened
};
// _reg=value: 1 when the word is _reg (the edit done, or its failure
// reported with prs.cmd_err set), 0 with prs.cmd_err set when it is not.
int reg_edit_assign();
void read_cache_invalidate();
int esc_pressed();                      // an ESC among the typed keys or a pending break event
int target_read_byte(u32 addr, u8* out);   // 0 ok, else the access error (memaccess.h)
void cfg_step();                       // configuration step of target start-up
void monitor_boot();                   // the monitor start of program start

// Command handlers of target control.
void cmd_bp();
void cmd_dump();
void cmd_set();
void cmd_fill();
void cmd_go();
void cmd_hex();
void cmd_backtrace();
void cmd_move();
void cmd_port_in();
void cmd_port_out();
void cmd_load();
void cmd_enter();
void cmd_trace();
void cmd_compare();
void cmd_reg();
void cmd_prof();
void cmd_reset();
void cmd_bh();
void cmd_rtm();
void cmd_td();
void cmd_init();
void cmd_qmx();
void cmd_rtc();
void cmd_fpu();
void cmd_bp_edc();
void cmd_wr();
void cmd_rd();
void cmd_proceed();
void cmd_cp0();
void cmd_tlb();
void cmd_ts();
void cmd_tg();
void cmd_esc();
void cmd_z();
void cmd_tr();
void cmd_dd();
void cmd_thread();
void cmd_sysc();

// The 64DD drive, as the load command's disk-writing script reaches it:
// ipl4rom's checksum taken before the script, ipl4rom loaded after it
// (its error flag), and one LEOWRITE line's arguments run by the 64DD
// write command (its error flag); more: another LEOWRITE line follows in
// the script, so the drive program stays loaded.
u32 ipl4rom_sum();
int ipl4rom_load();
int dd_write_line(char* args, int more);
// The command loop, before each prompt: the restore of the target that an
// abandon of drive work could not finish (a break key still held), now.
void dd_restore_if_due();

// Test seam: a stand-in for the element reads of target_read_byte.
// The reader returns 0 and the byte, or nonzero for an access error.
using target_reader = int (*)(u32 addr, u8* out);
void target_set_reader(target_reader r);
