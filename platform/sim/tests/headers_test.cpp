// The simulated target's interface headers compile together, and the
// small inline helpers they carry behave.
#include "platform/sim/board/board.h"
#include "platform/sim/board/fpga.h"
#include "platform/sim/board/tside.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/common/checks.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/common/simtypes.h"
#include "platform/sim/control/settings.h"
#include "platform/sim/control/sim.h"
#include "platform/sim/control/simtest.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/cpu/tlb.h"
#include "platform/sim/fpu/fpu.h"
#include "platform/sim/monitor/boot.h"
#include "platform/sim/monitor/monimage.h"
#include "platform/sim/monitor/monitor.h"
#include "platform/sim/port/port.h"
#include "platform/sim/tests/hostside.h"
#include <gtest/gtest.h>

using namespace qzsim;

TEST(SimHeaders, BigEndianAccessors) {
    // Left without initial values, as each read below follows a write that covers its bytes.
    u8 b[8];
    put_be32(b, 0x11223344);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[3], 0x44);
    EXPECT_EQ(get_be32(b), 0x11223344u);
    put_be64(b, 0x0102030405060708ull);
    EXPECT_EQ(get_be64(b), 0x0102030405060708ull);
    // The last two bytes of the 64-bit value just stored, 07 and 08.
    EXPECT_EQ(get_be16(b + 6), 0x0708);
    put_le32(b, 0x11223344);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(get_le32(b), 0x11223344u);
}

TEST(SimHeaders, SignExtension) {
    EXPECT_EQ(sext32(0x80000000u), 0xFFFFFFFF80000000ull);
    EXPECT_EQ(sext32(0x7FFFFFFFu), 0x000000007FFFFFFFull);
}

TEST(SimHeaders, InterruptLinesAndPc) {
    // cpu is global, so the test clears it here and again at the end.
    cpu = CpuState{};
    cpu_set_ip(6, true);
    EXPECT_EQ(cpu.ip_lines, CAUSE_IP6);
    cpu_set_ip(6, false);
    EXPECT_EQ(cpu.ip_lines, 0u);
    // A jump set from outside must drop a pending delay slot and point npc at the word after the
    // new pc.
    cpu.in_delay = true;
    cpu_set_pc(sext32(0x80000400));
    EXPECT_EQ(cpu.npc, sext32(0x80000404));
    EXPECT_FALSE(cpu.in_delay);
    cpu.fcr31 = FCR31_C;
    EXPECT_TRUE(fpu_condition());
    cpu = CpuState{};
}

// Fixes the defaults of a freshly built SimSettings; changing one in the header has to be matched
// here.
TEST(SimHeaders, SettingsDefaultsMatchTheSampleBoard) {
    SimSettings s;
    EXPECT_EQ(s.board_kind, BOARD_IF2);
    EXPECT_EQ(s.port, 0x300);
    EXPECT_EQ(s.emu_mb, 32u);
    EXPECT_EQ(s.rdram_mb, 4u);
    EXPECT_TRUE(s.power);
}

TEST(SimHeaders, LogsClear) {
    // One nonzero counter and one logged transaction, so that clearing has something to remove.
    sim_counters.wrong_lane = 3;
    sim_txn_log.push_back(MbxTxn{});
    simlog_clear();
    EXPECT_EQ(sim_counters.wrong_lane, 0u);
    EXPECT_TRUE(sim_txn_log.empty());
}

// Checked at compile time: the saved area starts 0x100 bytes below 0x80200000, at 0x801FFF00.
static_assert(BOOT_SAVED_AREA + 0x100 == 0x80200000u);
static_assert(BOOT_STATUS == (ST_BEV | ST_ERL));
// Two constants name the same address and must stay equal.
static_assert(TSIDE_BASE_PA == PA_TSIDE);
static_assert(CAUSE_IP6 == 1u << 14 && CAUSE_IP7 == 1u << 15);
