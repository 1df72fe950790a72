// What the simulated target records for tests: the mailbox transaction
// log (the 64DD drive program's words too), the window-write log, the port
// trace and the diagnostic counters. Plain records with one
// instance each; every part appends to them, the test interface reads and
// clears them (sim_setup clears them all). The logs grow with every
// transaction, stop, window write or port access, so they are kept only while a test has
// turned them on (the test interface's sim_test_begin turns on the
// monitor's logs); the control program never does, and runs in bounded memory.
#pragma once
#include "platform/sim/common/simtypes.h"
#include <vector>

namespace qzsim {

// Diagnostic counters. Each is bumped by the part named in its comment.
struct SimCounters {
    u64 port_unknown;       // port: IN/OUT of a port the configured board does not decode
    u64 port_ins, port_outs;// port: accesses made
    u64 stall_emu;          // board: target access to emulation memory while the PC owns it
    u64 stall_monram;       // board: target or monitor access to monitor RAM while the PC owns it
    u64 mbx_overrun;        // board: target post while the target-to-host latch was full
    u64 size_code_unknown;  // board: register 32 written with a code that decodes to no size
    u64 break_edges;        // board: rising edges of the break request line
    u64 sample_edges;       // board: rising edges of the sample request line
    u64 sample_answers;     // board: sample answers posted to the host
    u64 sample_withdrawn;   // board: requests withdrawn, not taken by the CPU in time
    u64 sample_dropped;     // board: answers dropped because the latch held an item
    u64 rom_traps;          // board: ROM-trap causes latched
    u64 fpga_loads;         // board: configurations that reached done
    u64 wrong_lane;         // bus: byte or half read of the cartridge domain
    u64 bus_errors;         // bus: accesses that found no device
    u64 boot_cold, boot_soft, boot_plain; // monitor: boot stand-in runs by kind
    u64 boot_checksum_bad;  // monitor: cartridge checksum mismatch at boot (CPU left spinning)
    u64 mon_entries;        // monitor: entries (all kinds)
    u64 mon_bad_entries;    // monitor: fetches in monitor RAM other than the entry
    u64 mon_unknown_cmds;   // monitor: commands answered 0x7F
    u64 mon_missing_banks;  // monitor: resume with a bank not uploaded since 96
    u64 mon_resumes;        // monitor: command 104 served
    u64 mon_native_samples; // monitor: samples answered without a stop (BEV set)
    u64 cpu_forced_breaks;  // control: breaks delivered by force
    u64 cpu_idle_skipped;   // control: instructions of a waiting CPU let pass without running them
    u64 boot_drive;         // monitor: cold boots that started the 64DD drive program
    u64 drive_requests;     // drive: requests taken (the six words complete)
};

// One monitor transaction: a command byte and everything that followed it
// until the next command byte. Parameter commands (8 to 15) are logged as
// transactions of their own; `params` is a copy of P0..P7 as the command saw them.
struct MbxTxn {
    u64 t_us;                 // target time when the command byte was taken
    u8 cmd;
    u32 params[8];
    std::vector<u32> data_in; // words taken after the command byte (2, 81, 87, 89, key answers)
    std::vector<u32> words_out;// words posted as results, in order
    int reply;                // reply byte posted, -1 when none (72, 88, 104, 117, 120, 125)
    // An exchange of the 64DD drive program instead of a monitor command
    // (cmd 0): its first answer after the boot, or one request with
    // everything that followed it until the next request.
    bool drive = false;
};

// CPU state seen by the monitor at an entry (a stop) or handed back at a
// resume. Enough for the tests of the stop and resume conventions.
struct MonSnapshot {
    u64 t_us;
    int entry_kind;           // MonEntryKind at a stop; -1 at a resume
    u64 gpr[32], hi, lo, pc;
    u64 status, cause, epc, error_epc;
};

// One run of window writes (register 0): the offset where the window
// address was set and the bytes written from there on, until the address
// is set again.
struct WinRun {
    u32 offset;
    u32 length;
};

// One sample answer posted to the host: the sampled PC.
struct SampleAnswer {
    u64 t_us;
    u32 pc;
};

// One port access as the control program made it.
struct PortAccess {
    u64 t_us;
    u16 port;
    u16 value;
    u8 kind;                  // 0 IN (value = result), 1 OUT8, 2 OUT16
};

inline SimCounters sim_counters{};
inline std::vector<MbxTxn> sim_txn_log;
inline std::vector<MonSnapshot> sim_stop_log;      // one per monitor entry
inline std::vector<MonSnapshot> sim_resume_log;    // one per resume
inline std::vector<WinRun> sim_win_log;            // window writes
inline std::vector<SampleAnswer> sim_sample_log;   // one per sample answer
inline bool sim_mon_log_on = false;                // the five above are kept only when set
inline std::vector<PortAccess> sim_port_trace;
inline bool sim_port_trace_on = false;             // the trace is kept only when set

inline void simlog_clear() {
    sim_counters = SimCounters{};
    sim_txn_log.clear();
    sim_stop_log.clear();
    sim_resume_log.clear();
    sim_win_log.clear();
    sim_sample_log.clear();
    sim_port_trace.clear();
}

}  // namespace qzsim
