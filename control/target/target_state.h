// The target's state as every part of the program sees it, and the
// register copy that the displays, the evaluator and run control read and
// change. Both are defined in target_state.cpp.
#pragma once
#include "common/mips_regs.h"
#include "control/core/qztypes.h"

// The run state of the target (tgt.run_state).
enum target_run : int {
    TGT_STOPPED = 0,                   // stopped, its registers in the copy
    TGT_RUNNING = 1,                   // running
    TGT_STOP_SEEN = 2,                 // a poll saw the stop; stop_done finishes it
    TGT_FORCED_STOP = 4,               // stopped by cpu_stop for an access
    TGT_RESUMING = 8,                  // being resumed by cpu_resume
};

// The access-error state of target memory accesses (tgt.access_error).
enum access_error_code : int {
    ACC_OK = 0,
    ACC_FAILED = 1,                    // the access failed
    ACC_OUTSIDE_MAP = 3,               // the address lies outside the memory map
};

struct target_state {
    target_run run_state = TGT_STOPPED;
    int access_error = ACC_OK;         // an access_error_code
    int emu_ram_mb = 0;                // emulation RAM size in MB, as last set
    int mon_side_running = 0;          // the target runs on the monitor side
    int initialised = 0;               // a monitor start succeeded
    int boot_flags = 0;                // 1 after each monitor start, bit 1: OS handler patched
    // A text request that the program's stop cut short: the characters it
    // still owes come when it runs on from where it stopped (text_pc).
    int text_owed = 0;
    u32 text_pc = 0;
    int svc_stopped = 0;               // the stop byte came inside a request: read back next
    bool operator==(const target_state&) const = default;
};
extern target_state tgt;

// The register copy. All values are 32 bits in PC byte order.
constexpr int REG_PC = 32, REG_LO = 33, REG_HI = 34;
constexpr int GPR_SLOTS = 35;          // R0..R31, PC, LO, HI
struct reg_copy_state {
    u32 gpr[GPR_SLOTS] = {};
    u32 cp0[32] = {};                  // CP0 by register number (C0_STATUS and the rest, mips_regs.h)
    u32 fcr31 = 0;
    u64 fpr[32] = {};                  // F0..F31, one 64-bit slot each
    u32 fetched = 0;                   // bit 0 CP0, bit 1 FPRs, bit 2 HI and LO fetched since the stop
    u32 status_sent = 0;               // the Status last sent
    // The SP the monitor holds (the stop's, or the last sent with command
    // 87): the floating-point registers travel through the area below it,
    // whatever the user has made of the SP copy since.
    u32 mon_sp = 0;
    bool operator==(const reg_copy_state&) const = default;
};
extern reg_copy_state reg_copy;

// Lazy-fetch bits of reg_copy.fetched.
constexpr u32 FETCHED_CP0 = 1, FETCHED_FPU = 2, FETCHED_LOHI = 4;

// One TLB entry as the monitor moves it.
struct tlb_entry {
    u32 lo0 = 0, lo1 = 0, pagemask = 0, hi = 0, index = 0;
};

// Register transfers through the monitor. Each does nothing off-line and
// nothing while the target runs.
void cp0_get();                        // once per stop
void cp0_put();
int fpu_get();                         // once per stop; the registers in use, 16 or 32
void fpu_put();                        // nothing after an error (prs.cmd_err)
void lohi_get();                       // once per stop
void lohi_put();
void tlb_read(tlb_entry& e);           // e.index chooses the entry
void tlb_write(const tlb_entry& e);
void status_put(u32 value);            // EXL, ERL and KSU are never sent
void os_context_init(u32 sp);          // the context of a monitor start

// An access with an access-error state of its own: the state is clear
// inside, error() tells the probed access's, and the caller's state comes
// back when the probe ends.
class access_probe {
public:
    access_probe() : saved_(tgt.access_error) { tgt.access_error = ACC_OK; }
    ~access_probe() { tgt.access_error = saved_; }
    access_probe(const access_probe&) = delete;
    access_probe& operator=(const access_probe&) = delete;
    int error() const { return tgt.access_error; }
    bool failed() const { return tgt.access_error != ACC_OK; }

private:
    int saved_;
};

// The target's part of the program-start reset: the two records above.
void target_defaults();
