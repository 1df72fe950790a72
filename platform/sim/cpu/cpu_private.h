// What the CPU's own files share: derived state, Count and Random, and the
// fetch pointer. Not for the other parts of the simulation.
#pragma once
#include "platform/sim/cpu/cpu.h"

namespace qzsim {

// Recomputes what follows from Status, WatchLo/WatchHi and the TLB (mode,
// watch addresses, fetch pointer) and asks the run loop to check interrupts.
void cpu_derive();

// Drops the fetch pointer; the run loop picks the change up at once.
inline void cpu_fetch_flush() {
    cpu.x_fetch_vbase = 1;
    cpu.x_fetch_host = nullptr;
    cpu.x_recheck = true;
}

inline u32 cpu_count_now() { return static_cast<u32>((cpu.retired + cpu.x_count_off) >> 1); }

// Count takes the value now; the next increment comes after two instructions.
inline void cpu_compare_schedule() {
    const u64 k = (cpu.retired + cpu.x_count_off) >> 1;
    u64 delta = static_cast<u32>(static_cast<u32>(cpu.cp0[CP0_COMPARE]) - static_cast<u32>(k));
    if (delta == 0) delta = u64{1} << 32;
    cpu.x_compare_at = 2 * (k + delta) - cpu.x_count_off;
}

inline void cpu_count_set(u32 v) {
    cpu.x_count_off = 2 * u64{v} - cpu.retired;
    cpu.cp0[CP0_COUNT] = v;
    cpu_compare_schedule();
}

inline u32 cpu_random_now() {
    const u32 wired = static_cast<u32>(cpu.cp0[CP0_WIRED]) & 0x3F;
    if (wired >= 31) return 31;
    const u32 n = 32 - wired;
    return 31 - static_cast<u32>((cpu.retired - cpu.x_random_base) % n);
}

}  // namespace qzsim
