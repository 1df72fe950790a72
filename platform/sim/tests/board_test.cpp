// The interface board as the PC sees it through the ports: register file,
// window, monitor RAM, mailbox latches, lines, traps and size codes.
#include "platform/sim/board/board.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/sim.h"
#include "platform/sim/control/simtest.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/port/port.h"
#include "platform/sim/tests/hostside.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>

using namespace qzsim;

namespace {

void win_setaddr(u32 off) {
    if2_put(1, static_cast<u8>(off));
    if2_put(2, static_cast<u8>(off >> 8));
    if2_put(3, static_cast<u8>(off >> 16));
    if2_put(4, static_cast<u8>((off >> 24) & 0x7F));
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { sim_test_begin(sim_test_settings()); }
    void TearDown() override { sim_test_end(); }
};

TEST_F(BoardTest, RegisterFileReadsAndWriteOnlyRegisters) {
    EXPECT_EQ(if2_get(BR_SIZE), 0x08 | 0x01);           // 32 MB installed, configured
    EXPECT_EQ(if2_get(BR_CTRL), STAT_FREE | STAT_POWER);
    for (u8 reg : {1, 2, 3, 4, 5, 8, 9, 21, 28, 40})
        EXPECT_EQ(if2_get(reg), 0xFF) << int(reg);
    EXPECT_EQ(if2_get(BR_FPGA), 0x06);                  // ready and done
    // The index port reads back the selected register.
    out8(IF2_INDEX, 33);
    EXPECT_EQ(in8(IF2_INDEX), 33);
}

TEST_F(BoardTest, UnconfiguredBoardIsDeadExceptTheFpgaRegister) {
    sim_test_end();
    SimSettings s = sim_test_settings();
    s.fpga_preconfigured = false;
    sim_test_begin(s);
    EXPECT_EQ(if2_get(BR_FPGA), 0x00);
    if2_put(BR_MON_A0, 0);
    if2_put(BR_MON_A1, 0);
    if2_put(BR_MON_DATA, 0x55);
    EXPECT_EQ(if2_get(BR_MON_DATA), 0xFF);
    EXPECT_EQ(if2_get(BR_SIZE), 0xFF);
    EXPECT_EQ(if2_get(BR_CTRL), 0xFF);
    EXPECT_EQ(board.monram[0], 0xFF);
}

TEST_F(BoardTest, WindowWritesAutoIncrementAndReadsNeedThePrimingRead) {
    win_setaddr(0x12340);
    out8(IF2_INDEX, 0);
    out16(IF2_BLOCK, 0x2211);               // two bytes in buffer order
    out8(IF2_DATA, 0x33);
    EXPECT_EQ(board.emu[0x12340], 0x11);
    EXPECT_EQ(board.emu[0x12341], 0x22);
    EXPECT_EQ(board.emu[0x12342], 0x33);

    win_setaddr(0x12340);
    if2_get(0);                             // priming read
    EXPECT_EQ(if2_get(0), 0x11);
    EXPECT_EQ(if2_get(0), 0x22);
    EXPECT_EQ(if2_get(0), 0x33);

    // Without the priming read every byte comes one late.
    win_setaddr(0x12340);
    EXPECT_EQ(if2_get(0), 0xFF);
    EXPECT_EQ(if2_get(0), 0x11);
}

TEST_F(BoardTest, WindowAddressCountsSixteenBitsOnly) {
    board.emu[0x2FFFF] = 0xAA;
    board.emu[0x20000] = 0xBB;
    board.emu[0x30000] = 0xCC;
    win_setaddr(0x2FFFF);
    if2_get(0);
    EXPECT_EQ(if2_get(0), 0xAA);
    EXPECT_EQ(if2_get(0), 0xBB);            // wrapped within the 64 KB page
    win_setaddr(0x2FFFF);
    if2_put(0, 1);
    if2_put(0, 2);
    EXPECT_EQ(board.emu[0x2FFFF], 1);
    EXPECT_EQ(board.emu[0x20000], 2);
    EXPECT_EQ(board.emu[0x30000], 0xCC);
}

TEST_F(BoardTest, TargetStallsWhileThePcOwnsAMemory) {
    u32 w;
    u8 b;
    board.mode = MODE_MONITOR;
    win_setaddr(0);                     // register 4 bit 7 = 0: the PC has the window
    EXPECT_EQ(board_cart_read32(PA_CART, w, WHO_CPU), BUS_STALL);
    EXPECT_EQ(board_cart_write(PA_CART, 1, 4, WHO_MONITOR), BUS_STALL);
    EXPECT_EQ(sim_counters.stall_emu, 2u);
    if2_put(4, 0x80);                       // the release
    EXPECT_EQ(board_cart_read32(PA_CART, w, WHO_CPU), BUS_OK);

    if2_put(BR_MON_A1, 0x00);               // the PC takes monitor RAM
    EXPECT_EQ(board_monram_read(0, b, WHO_MONITOR), BUS_STALL);
    EXPECT_EQ(bus_read32(PA_MONRAM, w, WHO_CPU), BUS_STALL);
    EXPECT_EQ(sim_counters.stall_monram, 2u);
    if2_put(BR_MON_A1, 0x80);
    EXPECT_EQ(board_monram_read(0, b, WHO_MONITOR), BUS_OK);
    // Outside the emulation range nothing stalls (open bus).
    win_setaddr(0);
    EXPECT_EQ(board_cart_read32(0x1F000000, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0x00000000u);
    EXPECT_EQ(board_cart_read32(0x1E001234 & ~3u, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0x12341234u);
}

TEST_F(BoardTest, MonitorRamThroughRegisters8To10AndAStuckBit) {
    if2_put(BR_MON_A0, 0x34);
    if2_put(BR_MON_A1, 0x12);
    if2_put(BR_MON_DATA, 0x5A);
    EXPECT_EQ(board.monram[0x1234], 0x5A);
    EXPECT_EQ(in8(IF2_DATA), 0x5A);         // read-back: no auto-increment
    EXPECT_FALSE(board.mon_target);

    sim_monram_stuck(4, 0x80, 0x00);    // bit 7 of byte 4 always reads 0
    if2_put(BR_MON_A0, 4);
    if2_put(BR_MON_A1, 0);
    if2_put(BR_MON_DATA, 0xAA);
    EXPECT_EQ(in8(IF2_DATA), 0x2A);
    if2_put(BR_MON_A0, 0);
    if2_put(BR_MON_DATA, 0x55);
    EXPECT_EQ(in8(IF2_DATA), 0x55);
}

TEST_F(BoardTest, MailboxBothWays) {
    board.mode = MODE_MONITOR;
    EXPECT_EQ(mbx_t_status(), u32{TS_TX_EMPTY});
    if2_put(16, 0x12);
    if2_put(17, 0x34);
    if2_put(18, 0x56);
    if2_put(19, 0x78);
    EXPECT_EQ(if2_get(BR_CTRL) & STAT_FREE, 0);
    u32 w;
    EXPECT_EQ(bus_read32(PA_TSIDE + TSIDE_STATUS, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, u32{TS_RX_FULL | TS_TX_EMPTY});
    EXPECT_EQ(bus_read32(PA_TSIDE + TSIDE_TAKE, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0x12345678u);
    EXPECT_EQ(if2_get(BR_CTRL) & STAT_FREE, STAT_FREE);

    EXPECT_EQ(bus_write32(PA_TSIDE + TSIDE_POST_WORD, 0xCAFEF00D, WHO_CPU), BUS_OK);
    EXPECT_EQ(if2_get(BR_CTRL) & STAT_READY, STAT_READY);
    EXPECT_EQ(if2_get(16), 0xCA);
    EXPECT_EQ(if2_get(17), 0xFE);
    EXPECT_EQ(if2_get(18), 0xF0);
    EXPECT_EQ(if2_get(BR_CTRL) & STAT_READY, STAT_READY);  // 16-18 do not acknowledge
    EXPECT_EQ(if2_get(19), 0x0D);
    EXPECT_EQ(if2_get(BR_CTRL) & STAT_READY, 0);
    EXPECT_EQ(if2_get(19), 0x0D);                           // again: no state change

    // A post over an unread one overwrites it and counts.
    mbx_t_post_byte(0x01);
    mbx_t_post_byte(0x02);
    EXPECT_EQ(sim_counters.mbx_overrun, 1u);
    EXPECT_EQ(if2_get(19), 0x02);
    // The target-side registers need register 5 bit 2.
    board.mode = 0;
    EXPECT_EQ(bus_read32(PA_TSIDE + TSIDE_STATUS, w, WHO_CPU), BUS_ERROR);
}

TEST_F(BoardTest, BreakAndSampleAreLatchedOnEdges) {
    board.mode = MODE_MONITOR;
    // Set and clear back to back, as the host pulses them.
    if2_put(BR_CTRL, CTRL_BREAK);
    if2_put(BR_CTRL, 0);
    EXPECT_TRUE(board.break_latch);
    EXPECT_EQ(cpu.ip_lines & CAUSE_IP6, CAUSE_IP6);
    EXPECT_EQ(mbx_t_status() & TS_BREAK, u32{TS_BREAK});
    board_clear_break();
    EXPECT_EQ(cpu.ip_lines & CAUSE_IP6, 0u);

    if2_put(BR_CTRL, CTRL_SAMPLE);
    if2_put(BR_CTRL, CTRL_SAMPLE);          // a level is not a second edge
    if2_put(BR_CTRL, 0);
    EXPECT_EQ(sim_counters.sample_edges, 1u);
    EXPECT_EQ(mbx_t_status() & TS_SAMPLE, u32{TS_SAMPLE});
    EXPECT_EQ(cpu.ip_lines & CAUSE_IP6, CAUSE_IP6);
    // The exception path posts the sampled EPC, which clears the request.
    EXPECT_EQ(bus_write32(PA_TSIDE + TSIDE_POST_WORD, 0x80001234, WHO_CPU), BUS_OK);
    EXPECT_FALSE(board.sample_latch);
    EXPECT_EQ(cpu.ip_lines & CAUSE_IP6, 0u);
    EXPECT_EQ(sim_counters.break_edges, 1u);
}

// The host's sample request: the pulse on register 20 bit 2.
void sample_pulse() {
    if2_put(BR_CTRL, CTRL_SAMPLE);
    if2_put(BR_CTRL, 0);
}

bool host_ready() { return (if2_get(BR_CTRL) & STAT_READY) != 0; }

// A request the CPU does not take is withdrawn (latch and line 6 cleared)
// after sample_withdraw_us, so that no answer comes after the host has
// given up; an item the host had not looked at when the request came, and
// what the target posts meanwhile, reach the host only at the end of the
// hold, after the host's wait.
TEST_F(BoardTest, ARequestNotTakenIsWithdrawnAndPostsWaitForTheEndOfTheHold) {
    board.mode = MODE_MONITOR;
    const u32 withdraw = sim_cfg.sample_withdraw_us, hold = sim_cfg.sample_hold_us;
    ASSERT_LT(withdraw + 100, hold);
    mbx_t_post_byte(0x41);                  // posted, the host has not looked
    sample_pulse();
    EXPECT_FALSE(host_ready());
    EXPECT_EQ(mbx_t_status() & TS_TX_EMPTY, 0u);    // the target sees it waiting
    EXPECT_EQ(cpu.ip_lines & CAUSE_IP6, CAUSE_IP6);
    sim_run_us(withdraw - 50);
    EXPECT_TRUE(board.sample_latch);
    sim_run_us(100);
    EXPECT_FALSE(board.sample_latch);
    EXPECT_EQ(cpu.ip_lines & CAUSE_IP6, 0u);
    EXPECT_EQ(mbx_t_status() & TS_SAMPLE, 0u);
    EXPECT_EQ(sim_counters.sample_withdrawn, 1u);
    EXPECT_FALSE(host_ready());
    sim_run_us(hold - withdraw - 100);
    EXPECT_FALSE(host_ready());
    sim_run_us(100);
    ASSERT_TRUE(host_ready());
    EXPECT_EQ(if2_get(BR_MBX3), 0x41);
    EXPECT_NE(mbx_t_status() & TS_TX_EMPTY, 0u);
    EXPECT_EQ(sim_counters.sample_answers, 0u);
    EXPECT_EQ(sim_counters.mbx_overrun, 0u);
}

// The answer (the exception path's store of the sampled PC) goes to the
// host ahead of an item that was waiting, which follows once the host has
// taken the answer.
TEST_F(BoardTest, TheAnswerGoesAheadOfAWaitingItem) {
    board.mode = MODE_MONITOR;
    mbx_t_post_byte(0x42);
    sample_pulse();
    sim_run_us(5);
    EXPECT_FALSE(host_ready());
    EXPECT_EQ(bus_write32(PA_TSIDE + TSIDE_POST_WORD, 0x80001234, WHO_CPU), BUS_OK);
    EXPECT_FALSE(board.sample_latch);
    EXPECT_EQ(cpu.ip_lines & CAUSE_IP6, 0u);
    ASSERT_TRUE(host_ready());
    EXPECT_EQ(if2_get(16), 0x80);
    EXPECT_EQ(if2_get(17), 0x00);
    EXPECT_EQ(if2_get(18), 0x12);
    EXPECT_EQ(if2_get(19), 0x34);
    ASSERT_TRUE(host_ready());
    EXPECT_EQ(if2_get(19), 0x42);
    EXPECT_FALSE(host_ready());
    EXPECT_EQ(sim_counters.sample_answers, 1u);
    ASSERT_EQ(sim_sample_log.size(), 1u);
    EXPECT_EQ(sim_sample_log[0].pc, 0x80001234u);
}

// An item the host has already seen stays where it is; the answer that
// finds the latch full is dropped (the host reads that item first).
TEST_F(BoardTest, AnItemTheHostHasSeenStaysAndTheAnswerIsDropped) {
    board.mode = MODE_MONITOR;
    mbx_t_post_byte(0x44);
    ASSERT_TRUE(host_ready());
    sample_pulse();
    EXPECT_TRUE(host_ready());
    EXPECT_EQ(bus_write32(PA_TSIDE + TSIDE_POST_WORD, 0x80005678, WHO_CPU), BUS_OK);
    EXPECT_FALSE(board.sample_latch);
    EXPECT_EQ(sim_counters.sample_dropped, 1u);
    EXPECT_EQ(sim_counters.sample_answers, 0u);
    EXPECT_EQ(if2_get(BR_MBX3), 0x44);
    EXPECT_FALSE(host_ready());
}

// A request the CPU has taken (an exception since the edge, its handler
// still under way) is waited for; back from the handler without an answer,
// it is withdrawn.
TEST_F(BoardTest, ARequestTakenIsWaitedForWhileItsHandlerRuns) {
    board.mode = MODE_MONITOR;
    cpu.cp0[CP0_STATUS] &= ~u64{ST_EXL | ST_ERL};     // (the reset's ERL)
    sample_pulse();
    ++cpu.exceptions;
    cpu.cp0[CP0_STATUS] |= ST_EXL;
    sim_run_us(sim_cfg.sample_withdraw_us + 300);
    EXPECT_TRUE(board.sample_latch);
    cpu.cp0[CP0_STATUS] &= ~u64{ST_EXL};
    sim_run_us(200);
    EXPECT_FALSE(board.sample_latch);
    EXPECT_EQ(sim_counters.sample_withdrawn, 1u);
}

TEST_F(BoardTest, SizeCodesDecodeAsTheHostWritesThem) {
    const struct { u8 code; int mb; } table[] = {
        {0x00, 4}, {0x01, 8}, {0x23, 12}, {0x03, 16}, {0x67, 20}, {0x47, 24}, {0x27, 28},
        {0x07, 32}, {0xEF, 36}, {0xCF, 40}, {0xAF, 44}, {0x8F, 48}, {0x6F, 52}, {0x4F, 56},
        {0x2F, 60}, {0x0F, 64},
        {0x02, -1}, {0x05, -1}, {0x20, -1}, {0xFF, -1},
    };
    for (const auto& t : table) EXPECT_EQ(board_size_from_code(t.code), t.mb) << std::hex << int(t.code);

    if2_put(BR_SIZE, 0x23);                 // 12 MB enabled
    u32 w;
    board.emu[12 << 20] = 0x77;
    EXPECT_EQ(board_cart_read32(PA_CART + (12u << 20), w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, (((PA_CART + (12u << 20)) & 0xFFFF) * 0x10001u));    // open bus beyond
    if2_put(BR_SIZE, 0x0F);                 // 64 MB asked, 32 installed: all of it
    EXPECT_EQ(board.emu_enabled, 32u << 20);
    if2_put(BR_SIZE, 0x05);
    EXPECT_EQ(sim_counters.size_code_unknown, 1u);
    EXPECT_EQ(board.emu_enabled, 32u << 20);

    const struct { u32 mb; u8 installed; } installed[] = {{4, 0}, {8, 3}, {16, 2}, {32, 1}, {64, 4}};
    for (const auto& t : installed) {
        sim_test_end();
        SimSettings s = sim_test_settings();
        s.emu_mb = t.mb;
        sim_test_begin(s);
        EXPECT_EQ(if2_get(BR_SIZE), 0x08 | t.installed) << t.mb;
    }
}

TEST_F(BoardTest, CassetteShowsWhileEmulationIsOff) {
    if2_put(BR_MODE, MODE_MONITOR | MODE_EMU_OFF);
    u32 w;
    board.emu[0] = 0x80;
    EXPECT_EQ(board_cart_read32(PA_CART + 8, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0x00080008u);          // no cartridge image: open bus
    EXPECT_EQ(board_cart_write(PA_CART, 0x11, 1, WHO_CPU), BUS_OK);
    EXPECT_EQ(board.emu[0], 0x80);      // writes go nowhere
    board.cassette = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(board_cart_read32(PA_CART + 4, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0x05060708u);
    if2_put(BR_MODE, MODE_MONITOR);
    EXPECT_EQ(board_cart_read32(PA_CART, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w >> 24, 0x80u);
}

// The cassette of the settings: its file shows while emulation is off;
// writes are ignored, or stored in the image and the file when writable.
TEST(BoardCassette, WritesAreKeptOnlyWhenWritable) {
    for (bool writable : {false, true}) {
        TempDir dir{"qzcas"};
        write_text(dir / "cas.z64", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
        SimSettings s = sim_test_settings();
        s.cassette = dir / "cas.z64";
        s.cassette_writable = writable;
        sim_test_begin(s);
        if2_put(BR_MODE, MODE_MONITOR | MODE_EMU_OFF);
        u32 w = 0;
        EXPECT_EQ(board_cart_read32(PA_CART + 4, w, WHO_MONITOR), BUS_OK);
        EXPECT_EQ(w, 0x05060708u);
        EXPECT_EQ(board_cart_write(PA_CART + 4, 0xA1A2A3A4, 4, WHO_MONITOR), BUS_OK);
        EXPECT_EQ(board_cart_write(PA_CART + 1, 0xEE, 1, WHO_MONITOR), BUS_OK);
        EXPECT_EQ(board_cart_write(PA_CART + 8, 0xFFFFFFFF, 4, WHO_MONITOR), BUS_OK);   // past the image
        board_cart_read32(PA_CART + 4, w, WHO_MONITOR);
        EXPECT_EQ(w, writable ? 0xA1A2A3A4u : 0x05060708u);
        board_cart_read32(PA_CART, w, WHO_MONITOR);
        EXPECT_EQ(w, writable ? 0x01EE0304u : 0x01020304u);
        EXPECT_EQ(file_text(dir / "cas.z64"),
                  writable ? std::string("\x01\xEE\x03\x04\xA1\xA2\xA3\xA4", 8)
                           : std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
        // With emulation on, the same writes go to emulation memory.
        if2_put(BR_MODE, MODE_MONITOR);
        board_cart_write(PA_CART + 4, 0x0BADF00D, 4, WHO_MONITOR);
        EXPECT_EQ(get_be32(board.emu.data() + 4), 0x0BADF00Du);
        EXPECT_EQ(board.cassette[4], writable ? 0xA1 : 0x05);
        sim_test_end();
    }
}

// A stuck emulation-memory byte reads wrong through the window and on the
// target bus alike; the memory itself holds what was written.
TEST_F(BoardTest, AStuckEmulationByteReadsWrongForEveryone) {
    sim_emu_stuck(0x1001, 0x0F, 0x05);
    win_setaddr(0x1000);
    out8(IF2_INDEX, 0);
    for (u8 b : {0x11, 0x22, 0x33, 0x44}) out8(IF2_DATA, b);
    EXPECT_EQ(board.emu[0x1001], 0x22);
    win_setaddr(0x1000);
    if2_get(0);
    EXPECT_EQ(if2_get(0), 0x11);
    EXPECT_EQ(if2_get(0), 0x25);
    u32 w = 0;
    if2_put(4, BR_OWNER_TARGET);
    EXPECT_EQ(board_cart_read32(PA_CART + 0x1000, w, WHO_MONITOR), BUS_OK);
    EXPECT_EQ(w, 0x11253344u);
    sim_emu_stuck(-1, 0, 0);
    board_cart_read32(PA_CART + 0x1000, w, WHO_MONITOR);
    EXPECT_EQ(w, 0x11223344u);
}

// The window-write log: a run from each address set, as long as the
// writes go on from it.
TEST_F(BoardTest, WindowWritesAreLoggedAsRuns) {
    win_setaddr(0x1234);
    out8(IF2_INDEX, 0);
    out16(IF2_BLOCK, 0x2211);
    out8(IF2_DATA, 0x33);
    win_setaddr(0x1237);                    // contiguous, but set again: a run of its own
    out8(IF2_INDEX, 0);
    out8(IF2_DATA, 0x44);
    win_setaddr(0x10);
    if2_get(0);                             // reads are not logged
    ASSERT_EQ(sim_win_log.size(), 2u);
    EXPECT_EQ(sim_win_log[0].offset, 0x1234u);
    EXPECT_EQ(sim_win_log[0].length, 3u);
    EXPECT_EQ(sim_win_log[1].offset, 0x1237u);
    EXPECT_EQ(sim_win_log[1].length, 1u);
}

TEST_F(BoardTest, RomTrapsLatchTheirCauseUntilRegister33IsWritten) {
    if2_put(BR_SIZE, 0x01);                 // 8 MB enabled
    const u32 outside = PA_CART + (8u << 20);
    u32 w;
    // Disarmed: nothing.
    board_cart_read32(outside, w, WHO_CPU);
    EXPECT_EQ(if2_get(BR_TRAP), 0);
    if2_put(BR_TRAP, 3);
    board_cart_read32(outside, w, WHO_MONITOR);          // the monitor is exempt
    board_cart_write(PA_CART, 1, 4, WHO_MONITOR);
    EXPECT_EQ(if2_get(BR_TRAP), 0);
    EXPECT_FALSE(board_ip6_level());
    board_cart_read32(outside, w, WHO_CPU);
    EXPECT_EQ(if2_get(BR_TRAP), TRAP_OUTSIDE);
    EXPECT_EQ(cpu.ip_lines & CAUSE_IP6, CAUSE_IP6);
    board_cart_write(PA_CART + 4, 0x12, 1, WHO_CPU);
    EXPECT_EQ(if2_get(BR_TRAP), TRAP_OUTSIDE | TRAP_WRITE);
    EXPECT_EQ(board.emu[4], 0x12);                       // the write itself happened
    // Re-arm: clear, then the mode.
    if2_put(BR_TRAP, 0);
    EXPECT_EQ(if2_get(BR_TRAP), 0);
    EXPECT_FALSE(board_ip6_level());
    if2_put(BR_TRAP, 1);
    board_cart_write(PA_CART, 1, 4, WHO_CPU);            // write traps are off now
    EXPECT_EQ(if2_get(BR_TRAP), 0);
    EXPECT_EQ(sim_counters.rom_traps, 2u);
}

TEST_F(BoardTest, CounterCountsMicrosecondsWhileTheProgramRuns) {
    board_rtc_run(true);
    sim_run_us(1000);
    const u32 a = board_rtc_value();
    EXPECT_GE(a, 1000u);
    const u32 b0 = if2_get(24), b1 = if2_get(25);
    EXPECT_EQ(b1, (board_rtc_value() >> 8) & 0xFF);
    EXPECT_LT(b0 | b1 << 8, 2000u);
    board_rtc_run(false);
    const u32 frozen = board_rtc_value();
    sim_run_us(500);
    EXPECT_EQ(board_rtc_value(), frozen);
    if2_put(BR_RTC_CLEAR, 0);
    EXPECT_EQ(board_rtc_value(), 0u);
    EXPECT_EQ(if2_get(27), 0);
}

TEST_F(BoardTest, PowerOffClearsTheMailboxAndShowsInTheStatus) {
    board.mode = MODE_MONITOR;
    if2_put(19, 0x00);
    mbx_t_post_byte(0xFF);
    EXPECT_EQ(if2_get(BR_CTRL), STAT_READY | STAT_POWER);
    sim_set_power(false);
    EXPECT_EQ(if2_get(BR_CTRL), STAT_FREE);
    sim_power_at(sim_now() + 2000, true);
    sim_run_us(1000);
    EXPECT_EQ(if2_get(BR_CTRL) & STAT_POWER, 0);
    sim_run_us(1000);
    EXPECT_EQ(if2_get(BR_CTRL) & STAT_POWER, STAT_POWER);
}

}  // namespace
