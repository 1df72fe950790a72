// The hardware break: one data watchpoint in the CPU's WatchLo/WatchHi,
// written before each run and taken out after each stop, with its pass
// count and command string; and the real-time trace mode.
#pragma once
#include "control/core/qztypes.h"

// Before a run (not a single step): a requested watchpoint is written.
void hwbrk_apply();
// What hwbrk_enable does.
enum hwb_enable : int {
    HWB_WITHDRAW = 0,                  // take it out and withdraw the request
    HWB_REQUEST = 1,                   // request the watchpoint for the next run
    HWB_TAKE_OUT = 2,                  // take it out after a stop (the request stays)
};
void hwbrk_enable(hwb_enable state);

// Named access conditions: the eight names, then four byte-lane entries.
constexpr int HWB_CONDS = 12;
constexpr int HWB_NAMED = 8;
constexpr int HWB_COND_MR = 2, HWB_COND_MW = 3, HWB_COND_MEM = 6;
struct hw_cond {
    u16 mask = 0;
    u16 value = 0;
    bool operator==(const hw_cond&) const = default;
};

// trace_mode: the external-clock bit (the rest is cleared for free run).
constexpr u8 TRACE_EXT_CLOCK = 0x04;

struct hw_break_state {
    u32 cmd = 0;                       // command string (pool handle), 0 none
    u8 set = 0;                        // 1 while set and enabled
    u16 disabled = 0;                  // 1 while disabled: the saved copies hold the settings
    u16 mask = 0, mask_saved = 0;      // condition bits that take part
    u16 pass = 1, pass_saved = 1;      // stop on the pass-th hit
    u32 phys = 0, phys_saved = 0;      // physical address, bits 0-2 clear
    u16 requested = 0;                 // 1: to be written before the next run
    u32 virt = 0, virt_saved = 0;      // the address as typed
    u16 applied = 0;                   // nonzero while written into the target's WatchLo
    u16 value = 0xFF, value_saved = 0xFF;   // condition word (bits 0-2 go to WatchLo); 0xFF cleared
    hw_cond cond[HWB_CONDS] = {{}, {}, {2, 2}, {1, 1}, {}, {}, {}, {}, {}, {}, {}, {}};
    u8 trace_mode = 0;                 // bit 0 sample, 4 trigger (neither: free run), 1 break, 2 ext clock, 3 stop
    bool operator==(const hw_break_state&) const = default;
};
extern hw_break_state hw_break;

extern const char* const hwb_cond_names[HWB_NAMED];   // "INTA" "CF" "MR" "MW" "IR" "IW" "MEM" "IO"

int hwbrk_pass(int test_only);          // after a stop with a nonzero stop code: 1 stop, 0 run again
void hwbrk_setup(int mode);             // the BH arguments
void hwbrk_show(int mode);              // the settings display
int bitpat_parse(u16* mask, u16* value); // "@" bit pattern or expression at arg_cursor; 0 ok
u32 hwbrk_physical(u32 virt);           // the address as the watchpoint sees it
void hwbrk_defaults();
