// Helpers of the CPU tests: instruction encoders, a fresh machine with
// RDRAM and the CPU in kernel mode, code placement and short runs. With
// BEV set, every exception vector is a native entry point, so a run stops
// right at the vector with the exception state to inspect.
#pragma once
#include "platform/sim/bus/bus.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/cpu/tlb.h"

#include <initializer_list>

namespace qzsim::cputest {

// Register numbers used by the tests.
constexpr u32 T0 = 8, T1 = 9, T2 = 10, T3 = 11, K0 = 26, K1 = 27, RA = 31;

inline u32 rtype(u32 funct, u32 rs, u32 rt, u32 rd, u32 sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
inline u32 itype(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
inline u32 regimm(u32 code, u32 rs, u32 off) { return itype(1, rs, code, off); }
inline u32 cop0(u32 rs, u32 rt, u32 rd) { return 0x40000000u | rs << 21 | rt << 16 | rd << 11; }
inline u32 mtc0(u32 rt, u32 rd) { return cop0(4, rt, rd); }
inline u32 mfc0(u32 rt, u32 rd) { return cop0(0, rt, rd); }
constexpr u32 NOP = 0, ERET = 0x42000018, TLBWI = 0x42000002, TLBWR = 0x42000006,
              TLBP = 0x42000008, TLBR = 0x42000001, SYSCALL = 0x0000000C, BREAK = 0x0000000D;
inline u32 addiu(u32 rt, u32 rs, u32 imm) { return itype(9, rs, rt, imm); }
inline u32 lw(u32 rt, u32 base, u32 off) { return itype(35, base, rt, off); }
inline u32 sw(u32 rt, u32 base, u32 off) { return itype(43, base, rt, off); }

constexpr u32 CODE = 0x80001000;    // where the tests put their instructions

// 4 MB of zeroed RDRAM, CPU after a cold reset, then kernel mode with BEV
// set and ERL clear.
inline void fresh() {
    bus_setup(4, FILL_ZERO, 1);
    cpu_reset(false);
    cp0_write(CP0_STATUS, ST_BEV);
}

inline void poke32(u32 va, u32 v) { put_be32(bus.rdram.data() + (va & 0x1FFFFFFF), v); }
inline u32 peek32(u32 va) { return get_be32(bus.rdram.data() + (va & 0x1FFFFFFF)); }

// Puts instructions at va and makes the first one the next to execute.
inline void code(u32 va, std::initializer_list<u32> insns) {
    u32 a = va;
    for (u32 w : insns) {
        poke32(a, w);
        a += 4;
    }
    cpu_set_pc(sext32(va));
}

inline u32 exc_code() { return (static_cast<u32>(cp0_read(CP0_CAUSE)) & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT; }
inline bool bd() { return (static_cast<u32>(cp0_read(CP0_CAUSE)) & CAUSE_BD) != 0; }

}  // namespace qzsim::cputest
