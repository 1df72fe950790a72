// The control part: time charged per port access, the CPU's catch-up rate,
// the boot after the reset line, stalls, power, wall time and its pace, the
// forced break, and a whole monitor boot from the stand-in files.
#include "platform/clock/clock.h"
#include "platform/sim/board/board.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/common/checks.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/sim.h"
#include "platform/sim/control/simtest.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/monitor/monimage.h"
#include "platform/sim/monitor/monitor.h"
#include "platform/sim/port/port.h"
#include "platform/sim/tests/hostside.h"
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

using namespace qzsim;

namespace {

// A cartridge without the debugger's boot code (a plain boot) whose
// program at 0x80000400 is the given words, with good check words.
void load_plain_rom(const std::vector<u32>& program) {
    std::vector<u8> rom(CART_PROGRAM + CART_COPY_SIZE, 0);
    put_be32(rom.data() + CART_PI_WORD, CART_DEFAULT_PI);
    put_be32(rom.data() + CART_ENTRY, 0x80000400);
    for (std::size_t i = 0; i < program.size(); ++i) put_be32(rom.data() + CART_PROGRAM + 4 * i, program[i]);
    u32 w1, w2;
    sim_checksum(rom.data() + CART_PROGRAM, CART_COPY_SIZE, w1, w2);
    put_be32(rom.data() + CART_CHECK1, w1);
    put_be32(rom.data() + CART_CHECK2, w2);
    sim_poke(MEM_EMU, 0, rom.data(), static_cast<u32>(rom.size()));
}

constexpr u32 LOOP = 0x1000FFFF, NOP = 0;                      // b . ; nop
// loop: lui t0,0xB000 ; lw t1,0(t0) ; b loop ; nop
const std::vector<u32> CART_READ_LOOP = {0x3C08B000, 0x8D090000, 0x1000FFFD, 0};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override { begin(sim_test_settings()); }
    void TearDown() override { sim_test_end(); }
    void begin(const SimSettings& s) {
        sim_test_begin(s);
        if2_put(BR_MODE, MODE_MONITOR);
        if2_put(BR_MON_A1, 0x80);
        if2_put(BR_WIN_A3, 0x80);
    }
    void restart(const SimSettings& s) {
        sim_test_end();
        begin(s);
    }
    // Releases the reset line and runs past the boot delay.
    void boot() {
        if2_put(BR_CTRL, CTRL_RUN);
        sim_run_us(sim_cfg.boot_delay_us + 10);
    }
};

TEST_F(SimTest, EveryPortAccessAdvancesTheVirtualClock) {
    SimSettings s = sim_test_settings();
    s.port_cost_us = 3;
    restart(s);
    sim_idle();
    const u64 c0 = clock_get().now_us(), t0 = sim_now();
    in8(0x303);
    out8(0x302, 0);
    out16(0x304, 0);
    in8(0x999);                                 // an undecoded port costs the same
    EXPECT_EQ(clock_get().now_us() - c0, 12u);
    EXPECT_EQ(sim_now() - t0, 9u);              // the last access is caught up by the next one
    sim_idle();
    EXPECT_EQ(sim_now() - t0, 12u);

    // With wall time the accesses charge nothing: the clock moves by itself.
    s.time = TIME_WALL;
    restart(s);
    const u64 c1 = clock_get().now_us();
    for (int i = 0; i < 10; ++i) in8(0x303);
    EXPECT_EQ(clock_get().now_us(), c1);
}

TEST_F(SimTest, ReleasingTheResetLineBootsAfterTheDelayAndTheCpuKeepsItsRate) {
    load_plain_rom({LOOP, NOP});
    if2_put(BR_CTRL, CTRL_RUN);
    EXPECT_EQ(sim_run.event_at[EV_BOOT], sim_now() + sim_cfg.boot_delay_us);
    sim_run_us(sim_cfg.boot_delay_us - 100);
    EXPECT_FALSE(sim_run.cpu_booted);
    sim_run_us(200);
    EXPECT_TRUE(sim_run.cpu_booted);
    EXPECT_EQ(sim_counters.boot_plain, 1u);
    EXPECT_EQ(cpu.pc & 0xFFFFFFFF, 0x80000400u);

    const u64 r0 = cpu.retired;
    sim_run_us(1000);
    EXPECT_EQ(cpu.retired - r0, 1000u * sim_cfg.cpu_rate);
    // Port accesses move the CPU along too, one access cost each.
    const u64 r1 = cpu.retired;
    for (int i = 0; i < 50; ++i) if2_get(BR_CTRL);
    EXPECT_EQ(cpu.retired - r1, 99u * sim_cfg.cpu_rate);

    // Holding the reset line stops it.
    if2_put(BR_CTRL, 0);
    const u64 r2 = cpu.retired;
    sim_run_us(1000);
    EXPECT_EQ(cpu.retired, r2);
}

TEST_F(SimTest, RunsAreRepeatable) {
    auto scenario = [&] {
        restart(sim_test_settings());
        load_plain_rom(CART_READ_LOOP);
        sim_port_trace_on = true;
        boot();
        for (int i = 0; i < 20; ++i) {
            if2_put(BR_WIN_A3, i & 1 ? 0x80 : 0x00);
            if2_get(BR_CTRL);
        }
        sim_run_us(333);
        sim_port_trace_on = false;
        return std::make_tuple(cpu.retired, sim_now(), sim_port_trace.size(), sim_counters.stall_emu,
                               cpu.gpr[9]);
    };
    const auto a = scenario();
    const auto b = scenario();
    EXPECT_EQ(a, b);
    EXPECT_GT(std::get<3>(a), 0u);
}

TEST_F(SimTest, CpuStallsWhileThePcHoldsTheWindowAndGoesOnAfterTheRelease) {
    load_plain_rom(CART_READ_LOOP);
    boot();
    const u64 r0 = cpu.retired;
    sim_run_us(100);
    EXPECT_GT(cpu.retired, r0);
    EXPECT_FALSE(sim_run.cpu_stalled);

    if2_put(BR_WIN_A3, 0x00);                       // the PC takes the window
    sim_run_us(10);
    const u64 r1 = cpu.retired;
    sim_run_us(1000);
    EXPECT_LE(cpu.retired - r1, 3u);            // at most the instructions before the load
    EXPECT_TRUE(sim_run.cpu_stalled);
    EXPECT_GT(sim_counters.stall_emu, 0u);
    if2_put(BR_WIN_A3, 0x80);
    sim_run_us(100);
    EXPECT_FALSE(sim_run.cpu_stalled);
    EXPECT_GT(cpu.retired - r1, 500u);
    EXPECT_EQ(cpu.gpr[9] & 0xFFFFFFFF, CART_DEFAULT_PI);
}

TEST_F(SimTest, PowerOffHoldsTheCpuAndPowerOnBootsAgain) {
    load_plain_rom({LOOP, NOP});
    boot();
    sim_power_at(sim_now() + 1000, false);
    sim_power_at(sim_now() + 5000, true);
    sim_run_us(2000);
    EXPECT_EQ(if2_get(BR_CTRL) & STAT_POWER, 0);
    const u64 r0 = cpu.retired;
    sim_run_us(2000);
    EXPECT_EQ(cpu.retired, r0);
    sim_run_us(1000 + sim_cfg.boot_delay_us + 100);
    EXPECT_EQ(sim_counters.boot_plain, 2u);
    EXPECT_GT(cpu.retired, 0u);
}

// Wall time with catch-ups of at most 500 us of host time, the CPU booted
// into a loop.
class WallTimeTest : public SimTest {
protected:
    void SetUp() override {
        s = sim_test_settings();
        s.time = TIME_WALL;
        s.wall_slice_us = 500;
        s.wall_lag_us = 100000;
        start(s);
    }
    void start(const SimSettings& settings) {
        s = settings;
        restart(s);
        load_plain_rom({LOOP, NOP});
        if2_put(BR_CTRL, CTRL_RUN);
        clock_get().sleep_us(s.boot_delay_us + 10);
        sim_idle();
        ASSERT_TRUE(sim_run.cpu_booted);
    }
    // Target time as the clock has it.
    static u64 clock_target() { return clock_get().now_us() - static_cast<u64>(sim_run.clock_base_us); }
    SimSettings s;
};

// A host that simulates slower than the target runs: every instruction
// the CPU retires costs it host time on the wall clock (half a
// microsecond, where the console takes a tenth at the tests' rate).
class SlowHostClock : public Clock {
public:
    explicit SlowHostClock(Clock& inner) : inner_(inner), base_(cpu.retired) {}
    std::uint64_t now_us() override { return inner_.now_us() + (cpu.retired - base_) / 2; }
protected:
    void wait_us(std::uint64_t us) override { inner_.sleep_us(us); }

private:
    Clock& inner_;
    u64 base_;
};

// The virtual clock stands still while the CPU works: a host fast enough
// for anything. However long the control program looked away, one access
// brings the target up to the clock.
TEST_F(WallTimeTest, KeepsPaceHoweverSeldomItIsAsked) {
    const u64 r0 = cpu.retired;
    clock_get().sleep_us(1000000);              // a second of wall time
    in8(0x303);
    EXPECT_EQ(cpu.retired - r0, 1000000u * s.cpu_rate);
    EXPECT_EQ(sim_now(), clock_target());
    EXPECT_FALSE(sim_idle());                   // nothing owed
}

TEST_F(WallTimeTest, ASlowerHostCatchesUpInSlicesAndLeavesTheControlProgramItsTurn) {
    Clock& virtual_clock = clock_get();
    SlowHostClock host(virtual_clock);
    clock_set(&host);
    const u64 chunk = s.wall_slice_us * s.cpu_rate / 16;
    const u64 r0 = cpu.retired;
    host.sleep_us(1000);                        // 10,000 instructions owed
    in8(0x303);                                 // one slice: 500 us of host time, 1,000 instructions
    const u64 slice_work = cpu.retired - r0;
    EXPECT_GE(slice_work, 1000u);
    EXPECT_LE(slice_work, 1000u + chunk);
    EXPECT_TRUE(sim_run.cut_short);
    EXPECT_LT(sim_now(), clock_target());
    // The control program's turn: its accesses leave the target be.
    const u64 r1 = cpu.retired;
    for (int i = 0; i < 10; ++i) in8(0x303);
    EXPECT_EQ(cpu.retired, r1);
    // An idle wait catches up regardless, one slice at a time, and says
    // that work is left.
    EXPECT_TRUE(sim_idle());
    EXPECT_GE(cpu.retired - r1, 1000u);
    EXPECT_LE(cpu.retired - r1, 1000u + chunk);
    // After the turn an access goes on with the work owed.
    host.sleep_us(s.wall_slice_us);
    const u64 r2 = cpu.retired;
    in8(0x303);
    EXPECT_GE(cpu.retired - r2, 1000u);
    clock_set(&virtual_clock);
}

TEST_F(WallTimeTest, ALagBeyondItsBoundSlowsTheTargetDown) {
    Clock& virtual_clock = clock_get();
    SlowHostClock host(virtual_clock);
    clock_set(&host);
    host.sleep_us(1000000);
    for (int i = 0; i < 50; ++i) {
        sim_idle();
        EXPECT_LE(clock_target() - sim_now(), s.wall_lag_us + s.wall_slice_us) << i;
    }
    clock_set(&virtual_clock);
}

TEST_F(WallTimeTest, UnthrottledTheCpuRunsAheadOfTheClock) {
    SimSettings u = s;
    u.pace = PACE_UNTHROTTLED;
    start(u);
    // A host fast enough for anything: one catch-up runs a slice of target
    // time ahead, and the clock follows the target.
    u64 r0 = cpu.retired;
    EXPECT_TRUE(sim_idle());
    EXPECT_EQ(cpu.retired - r0, u64{u.wall_slice_us} * u.cpu_rate);
    EXPECT_EQ(sim_now(), clock_target());
    // A slower host: each catch-up one slice of host time, the clock still
    // following the work done.
    Clock& virtual_clock = clock_get();
    SlowHostClock host(virtual_clock);
    clock_set(&host);
    r0 = cpu.retired;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sim_idle());
    EXPECT_GE(cpu.retired - r0, 4000u);
    EXPECT_EQ(sim_now(), clock_target());
    clock_set(&virtual_clock);
    // Held by the reset line there is no work to run ahead with.
    if2_put(BR_CTRL, 0);
    EXPECT_FALSE(sim_idle());
}

// A host whose every clock read takes a microsecond of wall time; it
// counts the reads.
class CostlyReadClock : public Clock {
public:
    explicit CostlyReadClock(Clock& inner) : inner_(inner) {}
    std::uint64_t now_us() override { return inner_.now_us() + reads_++; }
    u64 reads() const { return reads_; }
protected:
    void wait_us(std::uint64_t us) override { inner_.sleep_us(us); }

private:
    Clock& inner_;
    u64 reads_ = 0;
};

TEST_F(SimTest, WithWallTimeEveryAccessCostsItsTargetTimeAndTheClockIsReadSeldom) {
    SimSettings s = sim_test_settings();
    s.time = TIME_WALL;
    restart(s);                                 // the reset line held: no CPU work
    Clock& virtual_clock = clock_get();
    CostlyReadClock host(virtual_clock);
    clock_set(&host);
    sim_idle();
    const u64 t0 = sim_now(), reads0 = host.reads();
    const s64 base0 = sim_run.clock_base_us;
    for (int i = 0; i < 1000; ++i) in8(0x303);
    // Time as the console has it: each access its cost (the last one is
    // caught up by the next), however little wall time they took; the
    // clock looked at only every few hundred accesses.
    EXPECT_EQ(sim_now() - t0, 999u * s.port_cost_us);
    EXPECT_LE(host.reads() - reads0, 12u);
    // Target time ahead of the clock: at its looks the clock follows it.
    EXPECT_LT(sim_run.clock_base_us, base0);
    // After a sleep the next access looks, and catches up with the sleep.
    host.sleep_us(5000);
    const u64 reads1 = host.reads();
    in8(0x303);
    EXPECT_GT(host.reads(), reads1);
    EXPECT_GE(sim_now(), t0 + 5000u);
    clock_set(&virtual_clock);
}

// loop: lui t0,0xBFF0 ; ori t0,t0,0x8000 ; lui t3,0x8000
//       [extra] ; lw t1,4(t0) ; andi t1,t1,1 ; beqz t1,loop ; nop
//       lw t2,12(t0) ; sw t2,0x1000(t3) ; b loop ; nop
// A program that waits on the target-side status for the host's words and
// stores each at 0x80001000; the extra instruction goes into the wait.
std::vector<u32> take_loop(u32 extra) {
    return {0x3C08BFF0, 0x35088000, 0x3C0B8000, extra,      0x8D090004, 0x31290001,
            0x1120FFFC, 0,          0x8D0A000C, 0xAD6A1000, 0x1000FFF8, 0};
}
constexpr u32 TAKEN_AT = 0x1000;                // RDRAM offset of the word taken

u32 rdram_word(u32 off) {
    u8 b[4] = {};
    sim_peek(MEM_RDRAM, off, b, 4);
    return get_be32(b);
}

TEST_F(SimTest, AWaitingCpuLetsItsTimePassWithoutRunning) {
    load_plain_rom(take_loop(NOP));
    boot();
    sim_run_us(100);
    const u64 r0 = cpu.retired, skipped0 = sim_counters.cpu_idle_skipped;
    const u32 count0 = static_cast<u32>(cp0_read(CP0_COUNT));
    sim_run_us(1000000);
    // As if it had run: its instructions count, Count moves on; but nearly
    // all of them were let pass.
    const u64 n = 1000000u * sim_cfg.cpu_rate;
    EXPECT_EQ(cpu.retired - r0, n);
    EXPECT_EQ(static_cast<u32>(cp0_read(CP0_COUNT)) - count0, n / 2);
    EXPECT_GE(sim_counters.cpu_idle_skipped - skipped0, n - 20);
    // A word from the host ends the wait at once.
    ASSERT_TRUE(host_put32(0x12345678, 10));
    sim_run_us(5);
    EXPECT_EQ(rdram_word(TAKEN_AT), 0x12345678u);
    ASSERT_TRUE(host_put32(0x9ABCDEF0, 10));
    sim_run_us(5);
    EXPECT_EQ(rdram_word(TAKEN_AT), 0x9ABCDEF0u);
}

// A loop that looks at the time, changes memory or counts is no wait: it
// runs whole.
TEST_F(SimTest, ALoopThatLooksAtTheTimeOrChangesSomethingRunsWhole) {
    const struct {
        const char* what;
        u32 extra;
    } cases[] = {
        {"reads Count", 0x400C4800},            // mfc0 t4,Count
        {"stores", 0xAD601004},                 // sw zero,0x1004(t3)
        {"counts", 0x258C0001},                 // addiu t4,t4,1
    };
    for (const auto& c : cases) {
        restart(sim_test_settings());
        load_plain_rom(take_loop(c.extra));
        boot();
        const u64 r0 = cpu.retired, skipped0 = sim_counters.cpu_idle_skipped, counted0 = cpu.gpr[12];
        sim_run_us(1000);
        EXPECT_EQ(sim_counters.cpu_idle_skipped, skipped0) << c.what;
        if (c.extra == 0x258C0001) {            // one count a turn of five instructions
            EXPECT_NEAR(static_cast<double>(cpu.gpr[12] - counted0), static_cast<double>(cpu.retired - r0) / 5, 2)
                << c.what;
        }
    }
}

// The wait lets its time pass only up to the Compare match: a timer
// interrupt comes when it is due, not at the next look.
TEST_F(SimTest, AWaitingCpuTakesItsTimerInterruptInTime) {
    load_plain_rom(take_loop(NOP));
    boot();
    sim_run_us(100);
    const u32 count = static_cast<u32>(cp0_read(CP0_COUNT));
    cp0_write(CP0_COMPARE, count + 5000);       // 10,000 instructions: 1 ms at the tests' rate
    cp0_write(CP0_STATUS, ST_IE | 1u << (ST_IM_SHIFT + 7));
    const u64 e0 = cpu.exceptions;
    sim_run_us(990);
    EXPECT_EQ(cpu.exceptions, e0);
    sim_run_us(20);                             // one catch-up across the match
    EXPECT_EQ(cpu.exceptions, e0 + 1);
    EXPECT_EQ((cp0_read(CP0_CAUSE) & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT, 0u);
    EXPECT_EQ(cp0_read(CP0_CAUSE) & CAUSE_IP7, CAUSE_IP7);
}

// The host's side of an exchange with a running program costs it no wall
// time: on a clock that never moves by itself, a thousand words go to the
// program, each costing its accesses' target time.
TEST_F(SimTest, WithWallTimeWordsReachAWaitingProgramWithoutTheClock) {
    SimSettings s = sim_test_settings();
    s.time = TIME_WALL;
    restart(s);
    load_plain_rom(take_loop(NOP));
    if2_put(BR_CTRL, CTRL_RUN);
    clock_get().sleep_us(s.boot_delay_us + 100);
    sim_idle();
    ASSERT_TRUE(sim_run.cpu_booted);
    const u64 c0 = clock_get().now_us(), t0 = sim_now();
    for (u32 i = 0; i < 1000; ++i) {
        ASSERT_TRUE(host_put32(0xA0000000 + i, 10)) << i;
        ASSERT_TRUE(host_put_reg(BR_CTRL, CTRL_RUN));       // one more access: the program takes it
        EXPECT_EQ(rdram_word(TAKEN_AT), 0xA0000000 + i) << i;
    }
    // Twelve accesses a word (a look at the status, four registers, one
    // more), each its cost: the clock never moved.
    EXPECT_EQ(clock_get().now_us(), c0);
    EXPECT_GE(sim_now() - t0, 1000u * 12 * s.port_cost_us - 1);
    EXPECT_LE(sim_now() - t0, 1000u * 14 * s.port_cost_us);
}

TEST_F(SimTest, ForcedBreakReachesAProgramWithInterruptsOff) {
    SimSettings s = sim_test_settings();
    s.force_break = true;
    s.force_break_after = 1000;
    restart(s);
    load_plain_rom({LOOP, NOP});
    boot();
    cpu.cp0[CP0_STATUS] &= ~u64{ST_ERL | ST_EXL | ST_IE};
    out8(IF2_INDEX, BR_CTRL);
    sim_idle();
    const u64 r0 = cpu.retired;             // the edge comes at this count
    out8(IF2_DATA, CTRL_RUN | CTRL_BREAK);
    if2_put(BR_CTRL, CTRL_RUN);
    sim_run_us(50);                         // 500 instructions: not yet
    EXPECT_EQ(sim_counters.cpu_forced_breaks, 0u);
    sim_run_us(100);
    EXPECT_EQ(sim_counters.cpu_forced_breaks, 1u);
    EXPECT_EQ(cpu.retired - r0, 1000u);
    // An interrupt exception with IP6 pending, EPC in the loop.
    const u64 cause = cp0_read(CP0_CAUSE);
    EXPECT_EQ((cause & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT, 0u);
    EXPECT_EQ(cause & CAUSE_IP6, CAUSE_IP6);
    EXPECT_EQ(cpu.cp0[CP0_EPC] & 0xFFFFFFFF, 0x80000400u);
    EXPECT_EQ(cpu.cp0[CP0_STATUS] & ST_EXL, ST_EXL);
}

TEST_F(SimTest, MonitorBootFromTheStandInFiles) {
    std::ifstream f(std::string(QZ_BIN_DIR) + "/mon_n64.kqz", std::ios::binary);
    ASSERT_TRUE(f) << "mon_n64.kqz beside the programs";
    const std::vector<u8> file{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_GT(file.size(), MONFILE_ROM_AREA);
    // As the monitor start does: the image into monitor RAM, the ROM area
    // into emulation memory padded with 0xFF.
    sim_poke(MEM_MONRAM, 0, file.data(), MONIMAGE_SIZE);
    std::vector<u8> rom(1180160, 0xFF);
    std::copy(file.begin() + MONFILE_ROM_AREA, file.end(), rom.begin());
    sim_poke(MEM_EMU, 0, rom.data(), static_cast<u32>(rom.size()));

    ASSERT_TRUE(host_boot(100000));
    EXPECT_TRUE(monitor_holds_cpu());
    EXPECT_EQ(sim_counters.boot_cold, 1u);
    ASSERT_TRUE(host_cmd(0, 10000));
    u8 reply = 0xEE;
    ASSERT_TRUE(host_reply(reply, 10000));
    EXPECT_EQ(reply, 0);
    // Nothing is left stalled.
    EXPECT_EQ(sim_counters.stall_emu + sim_counters.stall_monram, 0u);
}

}  // namespace
