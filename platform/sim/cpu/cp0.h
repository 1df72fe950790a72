// Coprocessor 0 of the simulated console CPU (a VR4300-class R4000):
// register numbers, the bits the other parts of the simulation use, the
// exception codes and vectors. Values live in cpu.cp0[] (cpu.h).
#pragma once
#include "platform/sim/common/simtypes.h"

namespace qzsim {

enum Cp0Reg : int {
    CP0_INDEX = 0, CP0_RANDOM = 1, CP0_ENTRYLO0 = 2, CP0_ENTRYLO1 = 3,
    CP0_CONTEXT = 4, CP0_PAGEMASK = 5, CP0_WIRED = 6, CP0_BADVADDR = 8,
    CP0_COUNT = 9, CP0_ENTRYHI = 10, CP0_COMPARE = 11, CP0_STATUS = 12,
    CP0_CAUSE = 13, CP0_EPC = 14, CP0_PRID = 15, CP0_CONFIG = 16,
    CP0_LLADDR = 17, CP0_WATCHLO = 18, CP0_WATCHHI = 19, CP0_XCONTEXT = 20,
    CP0_PERR = 26, CP0_CACHEERR = 27, CP0_TAGLO = 28, CP0_TAGHI = 29,
    CP0_ERROREPC = 30,
};

// Status bits.
constexpr u32 ST_IE = 1u << 0;
constexpr u32 ST_EXL = 1u << 1;
constexpr u32 ST_ERL = 1u << 2;
constexpr u32 ST_KSU_MASK = 3u << 3;
constexpr u32 ST_UX = 1u << 5, ST_SX = 1u << 6, ST_KX = 1u << 7;
constexpr u32 ST_IM_SHIFT = 8;            // IM0..IM7 in bits 8-15
constexpr u32 ST_SR = 1u << 20;           // soft reset or NMI taken
constexpr u32 ST_BEV = 1u << 22;
constexpr u32 ST_RE = 1u << 25;
constexpr u32 ST_FR = 1u << 26;
constexpr u32 ST_CU0 = 1u << 28, ST_CU1 = 1u << 29;

// Cause bits.
constexpr u32 CAUSE_EXC_SHIFT = 2;        // ExcCode in bits 2-6
constexpr u32 CAUSE_EXC_MASK = 0x1Fu << 2;
constexpr u32 CAUSE_IP_SHIFT = 8;         // IP0..IP7 in bits 8-15
constexpr u32 CAUSE_IP6 = 1u << 14;       // the board: break, sample, ROM trap
constexpr u32 CAUSE_IP7 = 1u << 15;       // Count = Compare
constexpr u32 CAUSE_CE_SHIFT = 28;
constexpr u32 CAUSE_BD = 1u << 31;

// Fixed identification values.
constexpr u32 CP0_PRID_VALUE = 0x00000B22;
constexpr u32 CONFIG_BE = 1u << 15;       // big-endian; the other Config bits are the CPU's business

// Exception codes.
enum ExcCode : u32 {
    EXC_INT = 0, EXC_MOD = 1, EXC_TLBL = 2, EXC_TLBS = 3, EXC_ADEL = 4,
    EXC_ADES = 5, EXC_IBE = 6, EXC_DBE = 7, EXC_SYS = 8, EXC_BP = 9,
    EXC_RI = 10, EXC_CPU = 11, EXC_OV = 12, EXC_TR = 13, EXC_FPE = 15,
    EXC_WATCH = 23,
};

// Vectors (32-bit addresses; registers hold them sign-extended).
constexpr u32 VEC_RESET = 0xBFC00000;          // reset, soft reset, NMI
constexpr u32 VEC_BEV_REFILL = 0xBFC00200;
constexpr u32 VEC_BEV_XREFILL = 0xBFC00280;
constexpr u32 VEC_BEV_CACHEERR = 0xBFC00300;
constexpr u32 VEC_BEV_GENERAL = 0xBFC00380;
constexpr u32 VEC_REFILL = 0x80000000;
constexpr u32 VEC_XREFILL = 0x80000080;
constexpr u32 VEC_CACHEERR = 0xA0000100;
constexpr u32 VEC_GENERAL = 0x80000180;

// Reads a CP0 register as MFC0/DMFC0 see it (Random from the instruction
// count, Cause with the current interrupt lines). Other parts of the
// simulation (monitor) use this and never read cpu.cp0[] for Random or Cause.
u64 cp0_read(int reg);
// Writes a CP0 register as MTC0/DMTC0 do: R4000 write masks, read-only
// fields kept, a Compare write clears IP7, a Wired write resets Random.
void cp0_write(int reg, u64 value);

}  // namespace qzsim
