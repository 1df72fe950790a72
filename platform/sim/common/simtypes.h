// Types shared by every part of the simulated target (board, bus, CPU,
// FPU, monitor, control). The integer types and the byte-order accessors
// are the repository's own (common/): the console is big-endian, the PC
// side little-endian, and every multi-byte value that crosses a byte
// buffer goes through those accessors, never through a cast of a record
// onto bytes.
#pragma once
#include "common/bytes.h"
#include "common/types.h"

namespace qzsim {

// Who makes a target-side access. The board and the bus treat them
// differently: ROM traps ignore the monitor; ownership stalls apply to all.
enum BusWho : u8 {
    WHO_CPU = 0,        // an instruction of the interpreted program
    WHO_MONITOR = 1,    // the native monitor or the boot stand-in
};

// Result of one target-side access (bus, board memories).
enum BusStatus : u8 {
    BUS_OK = 0,
    BUS_ERROR = 1,      // no device: the CPU raises IBE/DBE, the monitor replies 2
    BUS_STALL = 2,      // the PC owns the memory: nothing happened, retry later
    BUS_HOOK = 3,       // instruction fetch of a native entry point (fetch only)
};

// A time that never comes (no event pending).
constexpr u64 SIM_NEVER = ~u64{0};

// Sign extension of a 32-bit result to the CPU's 64-bit register width.
inline u64 sext32(u32 v) { return static_cast<u64>(static_cast<s64>(static_cast<s32>(v))); }

}  // namespace qzsim
