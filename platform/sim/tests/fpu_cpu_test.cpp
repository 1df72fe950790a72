// The FPU inside the running CPU: COP1 loads and stores and moves through
// the FR = 0 views, a compare feeding BC1T, and an enabled cause taking the
// floating-point exception at the instruction.
#include "platform/sim/bus/bus.h"
#include "platform/sim/tests/fpu_util.h"

#include <gtest/gtest.h>

using namespace qzsim;
using namespace qzsim::fputest;

namespace {

u32 itype(u32 op, u32 rs, u32 rt, u32 imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }

TEST(FpuInCpu, PairsBranchAndTrap) {
    bus_setup(4, FILL_ZERO, 0);
    cpu = CpuState{};
    cpu.cp0[CP0_STATUS] = ST_CU1;                              // FR = 0, kernel, BEV clear
    constexpr u32 T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, T5 = 13;
    const u32 program[] = {
        itype(15, 0, T0, 0x8000),                              // lui   t0, 0x8000
        itype(53, T0, 2, 0x2000),                              // ldc1  f2, 0x2000(t0)
        itype(49, T0, 5, 0x2008),                              // lwc1  f5, 0x2008(t0)
        cop1(FMT_D, 2, 2, 6, F_ADD),                           // add.d f6, f2, f2
        mv(MV_MFC1, T1, 7),                                    // mfc1  t1, f7
        cop1(FMT_D, 6, 2, 0, 60),                              // c.lt.d f2, f6
        0x45010003,                                            // bc1t  +3
        itype(9, 0, T2, 1),                                    // addiu t2, zero, 1 (delay slot)
        itype(9, 0, T3, 1),                                    // addiu t3, zero, 1 (skipped)
        itype(9, 0, T3, 2),                                    // addiu t3, zero, 2 (skipped)
        itype(61, T0, 6, 0x2010),                              // sdc1  f6, 0x2010(t0)
        itype(57, T0, 5, 0x2018),                              // swc1  f5, 0x2018(t0)
        mv(MV_MTC1, T5, 11),                                   // mtc1  t5, f11
        mv(MV_CTC1, T4, 31),                                   // ctc1  t4, $31
        cop1(FMT_S, 11, 5, 12, F_DIV),                         // div.s f12, f5, f11
        itype(9, 0, T3, 3),                                    // never reached
    };
    for (u32 k = 0; k < std::size(program); ++k) bus_write32(0x1000 + 4 * k, program[k], WHO_MONITOR);
    bus_write32(0x180, 0x1000FFFF, WHO_MONITOR);               // handler: b .
    bus_write32(0x184, 0, WHO_MONITOR);
    bus_write64(0x2000, 0x3FF8000000000000, WHO_MONITOR);      // 1.5
    bus_write32(0x2008, 0x40000000, WHO_MONITOR);              // 2.0f
    cpu.gpr[T4] = 1u << 7;                                     // enable inexact
    cpu.gpr[T5] = 0x40400000;                                  // 3.0f
    cpu.fpr[12] = 0x1234;
    cpu_set_pc(sext32(0x80001000));
    cpu_run(40);

    EXPECT_EQ(cpu.fpr[4], 0x4000000000000000u);               // f5 is the high half of f4
    EXPECT_EQ(cpu.fpr[6], 0x4008000000000000u);               // 3.0
    EXPECT_EQ(cpu.gpr[T1], 0x40080000u);
    EXPECT_EQ(cpu.gpr[T2], 1u);
    EXPECT_EQ(cpu.gpr[T3], 0u);
    u64 d = 0;
    u32 w = 0;
    bus_read64(0x2010, d, WHO_MONITOR);
    bus_read32(0x2018, w, WHO_MONITOR);
    EXPECT_EQ(d, 0x4008000000000000u);
    EXPECT_EQ(w, 0x40000000u);
    // The division traps: FPE at the instruction, destination kept.
    EXPECT_EQ((cpu.cp0[CP0_CAUSE] & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT, u64{EXC_FPE});
    EXPECT_EQ(cpu.cp0[CP0_EPC], sext32(0x80001038));
    EXPECT_EQ((cpu.fcr31 >> FCR31_CAUSE_SHIFT) & 63u, 1u);
    EXPECT_EQ(cpu.fpr[12], 0x1234u);
    EXPECT_EQ(cpu.pc & ~u64{4}, sext32(0x80000180));
    cpu = CpuState{};
}

}  // namespace
