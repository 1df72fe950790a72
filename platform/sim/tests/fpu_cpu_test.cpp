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

// One run of the CPU keeps the guest's rounding mode and flags in the
// host between FP instructions: every instruction's cause is still its
// own (an exact one after an inexact one shows none), a flag raised before
// a rounding-mode change stays in FCR31, the new mode takes effect at the
// next instruction, and the host has its own mode back after the run.
TEST(FpuInCpu, FlagsAndRoundingModeAcrossOneRun) {
    bus_setup(4, FILL_ZERO, 0);
    cpu = CpuState{};
    cpu.cp0[CP0_STATUS] = ST_CU1 | ST_BEV;                     // FR = 0, vectors native
    constexpr u32 T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, T5 = 13, T6 = 14;
    const u32 program[] = {
        itype(15, 0, T0, 0x8000),                              // lui   t0, 0x8000
        itype(49, T0, 0, 0x2000),                              // lwc1  f0, 1.0f
        itype(49, T0, 2, 0x2004),                              // lwc1  f2, 3.0f
        cop1(FMT_S, 2, 0, 4, F_DIV),                           // div.s f4, f0, f2    inexact
        mv(MV_CFC1, T1, 31),
        cop1(FMT_S, 0, 0, 6, F_ADD),                           // add.s f6, f0, f0    exact
        mv(MV_CFC1, T2, 31),
        itype(53, T0, 8, 0x2008),                              // ldc1  f8, 0.1
        cop1(FMT_D, 8, 8, 10, F_MUL),                          // mul.d f10, f8, f8   inexact
        itype(53, T0, 12, 0x2010),                             // ldc1  f12, 2.0
        cop1(FMT_D, 12, 12, 14, F_MUL),                        // mul.d f14, f12, f12 exact
        mv(MV_CFC1, T3, 31),
        mv(MV_CFC1, T6, 31),
        itype(13, T6, T6, 1),                                  // ori   t6, t6, 1     toward zero
        mv(MV_CTC1, T6, 31),
        cop1(FMT_S, 0, 0, 16, F_ADD),                          // add.s f16, f0, f0   exact
        mv(MV_CFC1, T4, 31),
        cop1(FMT_S, 2, 0, 18, F_DIV),                          // div.s f18, f0, f2
        cop1(FMT_D, 0, 8, 20, F_CVT_S),                        // cvt.s.d f20, f8
        itype(49, T0, 22, 0x2018),                             // lwc1  f22, 0x01000001
        cop1(FMT_W, 0, 22, 24, F_CVT_S),                       // cvt.s.w f24, f22
        mv(MV_CFC1, T5, 31),
        0x0000000D,                                            // break
    };
    for (u32 k = 0; k < std::size(program); ++k) bus_write32(0x1000 + 4 * k, program[k], WHO_MONITOR);
    bus_write32(0x2000, 0x3F800000, WHO_MONITOR);
    bus_write32(0x2004, 0x40400000, WHO_MONITOR);
    bus_write64(0x2008, 0x3FB999999999999Aull, WHO_MONITOR);  // 0.1
    bus_write64(0x2010, 0x4000000000000000ull, WHO_MONITOR);
    bus_write32(0x2018, 0x01000001, WHO_MONITOR);              // 2^24 + 1
    cpu_set_pc(sext32(0x80001000));
    const CpuRunResult r = cpu_run(100);
    ASSERT_EQ(r.why, CPU_NATIVE);
    ASSERT_EQ((cpu.cp0[CP0_CAUSE] & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT, u64{EXC_BP});

    constexpr u32 CAUSE_I = 1u << 12, FLAG_I = 1u << 2, RZ = 1;
    EXPECT_EQ(static_cast<u32>(cpu.fpr[4]), 0x3EAAAAABu) << "1/3 to nearest";
    EXPECT_EQ(cpu.gpr[T1], CAUSE_I | FLAG_I);
    EXPECT_EQ(cpu.gpr[T2], FLAG_I) << "an exact ADD after an inexact DIV";
    EXPECT_EQ(cpu.fpr[10], 0x3F847AE147AE147Cull) << "0.1 * 0.1 to nearest";
    EXPECT_EQ(cpu.fpr[14], 0x4010000000000000ull);
    EXPECT_EQ(cpu.gpr[T3], FLAG_I) << "an exact MUL.D after an inexact one";
    EXPECT_EQ(cpu.gpr[T4], FLAG_I | RZ) << "the flag survives the rounding-mode change";
    EXPECT_EQ(static_cast<u32>(cpu.fpr[18]), 0x3EAAAAAAu) << "1/3 toward zero";
    EXPECT_EQ(static_cast<u32>(cpu.fpr[20]), 0x3DCCCCCCu) << "0.1 to single toward zero";
    EXPECT_EQ(static_cast<u32>(cpu.fpr[24]), 0x4B800000u) << "2^24 + 1 to single toward zero";
    EXPECT_EQ(cpu.gpr[T5], CAUSE_I | FLAG_I | RZ);
    EXPECT_EQ(cpu.fcr31, CAUSE_I | FLAG_I | RZ);

    EXPECT_TRUE(host_rounds_to_nearest()) << "the host's own mode is back";
    cpu = CpuState{};
}

// Outside a run an FP instruction leaves the host's rounding mode as it
// found it.
TEST(FpuInCpu, SingleInstructionsLeaveTheHostModeAlone) {
    fpu_fresh(false);
    cpu.fcr31 = 3;                                             // toward -infinity
    cpu.fpr[0] = 0x3F800000;
    cpu.fpr[2] = 0x40400000;
    cpu.fpr[6] = 0x4000000000000000ull;
    exec(cop1(FMT_S, 2, 0, 4, F_DIV));
    EXPECT_EQ(static_cast<u32>(cpu.fpr[4]), 0x3EAAAAAAu);
    EXPECT_TRUE(host_rounds_to_nearest()) << "after DIV.S";
    exec(cop1(FMT_D, 0, 6, 8, F_SQRT));
    EXPECT_EQ(cpu.fpr[8], 0x3FF6A09E667F3BCCull) << "sqrt(2) toward -infinity";
    EXPECT_TRUE(host_rounds_to_nearest()) << "after SQRT.D";
    cpu = CpuState{};
}

}  // namespace
