// The console's physical memory map as the simulated CPU and the native
// monitor see it. Addresses are physical (the CPU has translated them;
// bits 29-31 are 0). Accesses are naturally aligned; alignment errors are
// the CPU's (AdEL/AdES) or the monitor's (reply 3) business, never the bus's.
//
//   0x00000000-0x003FFFFF  RDRAM, 4 MB (8 MB as a setting: up to 0x007FFFFF)
//   0x04000000-0x04FFFFFF  RCP registers: the PI registers below are kept;
//                          every other RCP register reads 0 and ignores writes
//   0x04600000-0x04600033  PI registers: PI_STATUS (0x10) reads 0 (idle);
//                          DOM1 LAT/PWD/PGS/RLS (0x14-0x20) hold what is written
//   0x10000000-0x1FBFFFFF  cartridge domain: the board's emulation memory or
//                          the cassette (board.h). 32-bit reads only: a byte
//                          or half read returns the most significant byte or
//                          half of the aligned word whatever the address
//                          (counted in sim_counters.wrong_lane)
//   0x1FC00000-0x1FC007BF  boot ROM stand-in: fetches are native entry points
//                          (BUS_HOOK); data reads give 0, writes are ignored
//   0x1FF00000-0x1FF07FFF  board monitor RAM, present while board register 5
//                          bit 2 is set; fetches are native entry points
//   0x1FF08000-0x1FF0800F  board target-side registers, 32-bit only (board/tside.h)
//   anything else          BUS_ERROR (CPU: IBE/DBE; monitor: reply 2)
#pragma once
#include "platform/sim/common/simtypes.h"
#include <vector>

namespace qzsim {

constexpr u32 PA_RDRAM = 0x00000000;
constexpr u32 PA_RCP = 0x04000000, PA_RCP_END = 0x05000000;
constexpr u32 PA_PI = 0x04600000;
constexpr u32 PI_STATUS = 0x10, PI_DOM1_LAT = 0x14, PI_DOM1_PWD = 0x18,
              PI_DOM1_PGS = 0x1C, PI_DOM1_RLS = 0x20;
constexpr u32 PI_REG_COUNT = 13;                 // 0x00-0x30
constexpr u32 PA_CART = 0x10000000, PA_CART_END = 0x1FC00000;
constexpr u32 PA_BOOTROM = 0x1FC00000, PA_BOOTROM_END = 0x1FC007C0;
constexpr u32 PA_MONRAM = 0x1FF00000, PA_MONRAM_END = 0x1FF08000;
constexpr u32 PA_TSIDE = 0x1FF08000, PA_TSIDE_END = 0x1FF08010;

// RDRAM fill at set-up.
enum RdramFill : u8 { FILL_ZERO = 0, FILL_PATTERN = 1 };   // pattern: fixed pseudo-random from the seed

struct BusState {
    std::vector<u8> rdram;          // big-endian byte image; size() is the installed size
    u32 pi[PI_REG_COUNT];           // PI registers by word index
};

inline BusState bus{};

// Fresh bus: RDRAM of the given size (4 or 8 MB) filled as asked, PI
// registers 0. Called by the control part's set-up.
void bus_setup(u32 rdram_mb, RdramFill fill, u32 seed);

// Data accesses. The CPU may read and write RDRAM straight from
// bus.rdram (through the big-endian accessors) on its fast path; every
// other access comes here. Writes not made by the CPU report the written
// range to cpu_mem_written.
BusStatus bus_read8(u32 pa, u8& v, BusWho who);
BusStatus bus_read16(u32 pa, u16& v, BusWho who);
BusStatus bus_read32(u32 pa, u32& v, BusWho who);
BusStatus bus_read64(u32 pa, u64& v, BusWho who);
BusStatus bus_write8(u32 pa, u8 v, BusWho who);
BusStatus bus_write16(u32 pa, u16 v, BusWho who);
BusStatus bus_write32(u32 pa, u32 v, BusWho who);
BusStatus bus_write64(u32 pa, u64 v, BusWho who);

// Instruction fetch by the CPU: BUS_HOOK for the boot ROM stand-in and for
// monitor RAM (the caller stops and hands the address to the monitor part),
// else as bus_read32.
BusStatus bus_fetch(u32 pa, u32& insn);

}  // namespace qzsim
