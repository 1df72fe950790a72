// Types and byte-order accessors shared by every part of the simulated
// target (board, bus, CPU, FPU, monitor, control). The console is
// big-endian, the PC side little-endian: every multi-byte value that
// crosses a byte buffer goes through these accessors, never through a
// cast of a record onto bytes.
#pragma once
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

inline u16 be16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }
inline u32 be32(const u8* p) {
    return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | u32{p[3]};
}
inline u64 be64(const u8* p) { return u64{be32(p)} << 32 | be32(p + 4); }
inline void put_be16(u8* p, u16 v) { p[0] = static_cast<u8>(v >> 8); p[1] = static_cast<u8>(v); }
inline void put_be32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24); p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8); p[3] = static_cast<u8>(v);
}
inline void put_be64(u8* p, u64 v) { put_be32(p, static_cast<u32>(v >> 32)); put_be32(p + 4, static_cast<u32>(v)); }

inline u32 le32(const u8* p) {
    return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
}
inline void put_le32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v); p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16); p[3] = static_cast<u8>(v >> 24);
}

// Sign extension of a 32-bit result to the CPU's 64-bit register width.
inline u64 sext32(u32 v) { return static_cast<u64>(static_cast<s64>(static_cast<s32>(v))); }

}  // namespace qzsim
