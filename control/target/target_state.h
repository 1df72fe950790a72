// The target's state as every part of the program sees it, and the
// register copy that the displays, the evaluator and run control read and
// change. Both are defined in target_state.cpp.
#pragma once
#include "control/core/qztypes.h"

struct target_state {
    int run_state = 0;                 // 0 stopped, 1 running, 2 stop seen, 4 forced stop, 8 resuming
    int access_error = 0;              // 0 ok, 1 failed, 3 outside the memory map
    int emu_ram_mb = 0;                // emulation RAM size in MB, as last set
    int mon_side_running = 0;          // the target runs on the monitor side
    int initialised = 0;               // a monitor start succeeded
    int boot_flags = 0;                // 1 after each monitor start, bit 1: OS handler patched
    bool operator==(const target_state&) const = default;
};
extern target_state tgt;

// The register copy. All values are 32 bits in PC byte order.
constexpr int REG_PC = 32, REG_LO = 33, REG_HI = 34;
constexpr int GPR_SLOTS = 35;          // R0..R31, PC, LO, HI
struct reg_copy_state {
    u32 gpr[GPR_SLOTS] = {};
    u32 cp0[32] = {};                  // CP0 by register number (Status 12, Cause 13, EPC 14)
    u32 fcr31 = 0;
    u64 fpr[32] = {};                  // F0..F31, one 64-bit slot each
    u32 fetched = 0;                   // bit 0 CP0, bit 1 FPRs, bit 2 HI and LO fetched since the stop
    u32 status_sent = 0;               // the Status last sent
    bool operator==(const reg_copy_state&) const = default;
};
extern reg_copy_state reg_copy;

// The target's part of the program-start reset: the two records above.
void target_defaults();
