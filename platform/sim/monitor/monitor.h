// The target monitor, native: a state machine that stands in for the
// resident monitor program. It is entered when the CPU fetches in monitor
// RAM or fetches a boot-ROM exception vector with BEV set, serves the
// mailbox commands while it holds the CPU, and lets the program run again
// on command 104. It never runs while the program runs: the program's own
// service requests (text, key, value, pipe) go to the host through the
// board's target-side registers without it.
//
// Every item it takes or posts costs target time (settings mon_cmd_us,
// mon_word_us); outgoing items queue and are posted one at a time when the
// host has taken the previous one.
#pragma once
#include "platform/sim/common/simtypes.h"
#include <deque>
#include <vector>

namespace qzsim {

struct SimSettings;

enum MonEntryKind : u8 {
    MON_ENTRY_BOOT = 0,             // after a monitor boot (the program has not run)
    MON_ENTRY_TRAMPOLINE = 1,       // fetch of the entry: SP already lowered by 0x60, k0 saved at SP + 0x50
    MON_ENTRY_NATIVE_VECTOR = 2,    // fetch of 0xBFC00200/280/300/380 with BEV set
    MON_ENTRY_BAD = 3,              // other fetch in monitor RAM: served as a trampoline entry
};

enum MonPhase : u8 {
    MON_DOWN = 0,                   // CPU in reset, power off, or no monitor boot
    MON_PASSIVE,                    // the program runs
    MON_STOPPED,                    // holding the CPU, serving commands
};

// Where the next host message goes while stopped.
enum MonWant : u8 {
    WANT_COMMAND = 0,               // a command byte
    WANT_DATA,                      // the data word of 2, 87, 89, or a block word of 81
};

// One item to post: a word (registers 16-19) or a reply byte (register 19).
struct MonOut { u32 value; bool is_byte; };

struct MonitorState {
    MonPhase phase;
    MonEntryKind entry;
    MonWant want;
    u8 cmd;                         // command being served
    u32 block_left;                 // words still to take (81)
    bool block_failed;
    u8 block_fail_code;
    u32 block_addr;

    u32 p[8];                       // parameter slots
    u32 half;                       // selected half (command 2)
    u32 r[4][2];                    // result pairs
    u32 scalar;                     // byte, half or word result (16/17/18)

    // What the monitor last reported, for the 64-bit merge rule: an
    // uploaded 32-bit value equal to the low word of the reported value
    // keeps the full 64-bit register; otherwise it is sign-extended.
    u64 rep_gpr[32], rep_hi, rep_lo;
    u64 rep_cp0[32];                // last values fetched by 90/91 (92/93 skip unchanged ones)
    u64 sp;                         // the program's own SP: reported SP + 0x60, or set by 87
    u64 sp_entry;                   // SP as found at the entry (R29 of the CPU)
    u32 bank_mask;                  // banks uploaded since 96 (bit n: bank n)
    u64 bank[4][8];                 // uploaded banks before the resume applies them
    bool status_sent;               // 89 since the stop
    u32 status_new;

    std::deque<MonOut> out;         // items waiting to be posted
    u64 busy_until;                 // target time before which nothing more is taken or posted
    u64 announce_at;                // boot announcement time (fault: late announcement)
    u32 flood_left;                 // fault: stale replies still to post

    u32 saved_area;                 // saved-register area of the BOOT context (command 72)
    u32 data;                       // data word taken for 2, 87, 89
    bool retry;                     // the command in cmd stalled on a board memory: serve it again
    bool txn_open;                  // items go to the last transaction of sim_txn_log
    std::vector<u32> block;         // words of 81 taken so far; written when the last one arrives
};

inline MonitorState mon{};

// Fresh monitor (down) with the settings' latencies and faults.
void monitor_setup(const SimSettings& s);
// The CPU is held in reset or loses power: the monitor goes down.
void monitor_down();

// The CPU stopped at a native entry point (CpuRunResult.native_pa). The
// reset vector goes to the boot stand-in (boot.h); the BEV vectors and
// monitor RAM enter the monitor with the kind above. At an entry: the
// break latch is cleared, the RTC stops, the stop is logged, status byte
// 0xFF is queued, the monitor holds the CPU. Exception: a BEV entry for
// IP6 with only the sample latch set answers the sample with the EPC
// (board_sample_answer), performs ERET and leaves the program running.
// A sample request pending while the monitor holds the CPU is answered
// with the EPC before anything else the monitor posts.
// A fetch that nobody serves (no monitor, or the boot left spinning after
// a bad cartridge checksum) leaves the CPU at the same address: the caller
// runs it no further until the next reset.
void monitor_native_fetch(u32 pa);

// Serves what is due up to target time now: takes host messages, runs
// commands, posts queued items. Returns the target time at which it next
// has something to do by itself (SIM_NEVER: only a host message wakes it).
u64 monitor_run(u64 now_us);

// True while the monitor holds the CPU (it must not run).
inline bool monitor_holds_cpu() { return mon.phase == MON_STOPPED; }

// Called by the boot stand-in after a monitor boot: context built, phase
// STOPPED with entry BOOT, the announcement queued.
void monitor_booted(u32 saved_area);

}  // namespace qzsim
