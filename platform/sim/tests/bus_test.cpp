// The console's memory map: RDRAM, PI registers, the cartridge lanes, the
// native entry points and bus errors.
#include "platform/sim/board/board.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/simtest.h"
#include <gtest/gtest.h>

using namespace qzsim;

namespace {

// Each test runs between one sim_test_begin and one sim_test_end. A test that needs other settings
// ends the fixture's session itself and begins a second one, which TearDown then closes, so the
// calls stay paired.
class BusTest : public ::testing::Test {
protected:
    void SetUp() override { sim_test_begin(sim_test_settings()); }
    void TearDown() override { sim_test_end(); }
};

// One doubleword is written as the monitor and read back as the CPU in each width. The halfword at
// 0x102 is 0x0304 and the word at 0x104 is 0x05060708. The last byte, 0x08, sits at index 0x107 of
// bus.rdram, so the backing vector holds bytes in target order and needs no swapping.
TEST_F(BusTest, RdramIsBigEndianInEveryWidth) {
    ASSERT_EQ(bus_write64(0x100, 0x0102030405060708ull, WHO_MONITOR), BUS_OK);
    u8 b;
    u16 h;
    u32 w;
    u64 d;
    EXPECT_EQ(bus_read8(0x100, b, WHO_CPU), BUS_OK);
    EXPECT_EQ(b, 0x01);
    EXPECT_EQ(bus_read16(0x102, h, WHO_CPU), BUS_OK);
    EXPECT_EQ(h, 0x0304);
    EXPECT_EQ(bus_read32(0x104, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0x05060708u);
    EXPECT_EQ(bus_read64(0x100, d, WHO_CPU), BUS_OK);
    EXPECT_EQ(d, 0x0102030405060708ull);
    EXPECT_EQ(bus.rdram[0x107], 0x08);
    EXPECT_EQ(bus_write8(0x3FFFFF, 0xAB, WHO_CPU), BUS_OK);
    EXPECT_EQ(bus.rdram[0x3FFFFF], 0xAB);
}

// Only the status matters here, so the value read is dropped. A width other than 1, 2 or 4 is
// taken as a doubleword.
BusStatus read_w(u32 pa, int width) {
    u8 b;
    u16 h;
    u32 w;
    u64 d;
    switch (width) {
    case 1: return bus_read8(pa, b, WHO_CPU);
    case 2: return bus_read16(pa, h, WHO_CPU);
    case 4: return bus_read32(pa, w, WHO_CPU);
    default: return bus_read64(pa, d, WHO_CPU);
    }
}

// Writes as the monitor with the value 1, so that a narrow write that reached a target-side
// register could leave a trace the caller can check.
BusStatus write_w(u32 pa, int width) {
    switch (width) {
    case 1: return bus_write8(pa, 1, WHO_MONITOR);
    case 2: return bus_write16(pa, 1, WHO_MONITOR);
    case 4: return bus_write32(pa, 1, WHO_MONITOR);
    default: return bus_write64(pa, 1, WHO_MONITOR);
    }
}

TEST_F(BusTest, AddressesWithNoDeviceAreBusErrors) {
    board.mode = MODE_MONITOR;      // the target-side registers are there
    struct Case { u32 pa; int width; };
    const Case cases[] = {
        {0x00400000, 4},        // just past 4 MB of RDRAM
        {0x003FFFFC, 8},        // a doubleword that runs past the end
        {0x03F00000, 4},
        {0x05000000, 4},        // past the RCP registers
        {0x1FC007C0, 4},        // past the boot ROM stand-in
        {0x1FF08010, 4},        // past the target-side registers
        {0x1FF08008, 2},        // target-side registers are 32-bit only
        {0x1FF08008, 1},
        {0x20000000, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_w(c.pa, c.width), BUS_ERROR) << std::hex << c.pa;
        EXPECT_EQ(write_w(c.pa, c.width), BUS_ERROR) << std::hex << c.pa;
    }
    // Nine cases with one read and one write each make 18, so every refused access counts exactly
    // once. A new row in the table raises this number by 2.
    EXPECT_EQ(sim_counters.bus_errors, 18u);
    EXPECT_FALSE(board.t2h_full);       // nothing was posted by the narrow writes
}

TEST_F(BusTest, EightMegabytesOfRdramAsASetting) {
    // The fixture has already begun with the default size, so that session must end before the 8
    // MB setting can take effect. The last word, 0x007FFFFC, then answers and 0x00800000 is the
    // first address past the end.
    sim_test_end();
    SimSettings s = sim_test_settings();
    s.rdram_mb = 8;
    sim_test_begin(s);
    u32 w;
    EXPECT_EQ(bus_read32(0x007FFFFC, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(bus_read32(0x00800000, w, WHO_CPU), BUS_ERROR);
}

TEST_F(BusTest, PatternFillIsFixedBySeed) {
    sim_test_end();
    SimSettings s = sim_test_settings();
    s.rdram_fill = FILL_PATTERN;
    sim_test_begin(s);
    // This has to be a copy: bus_setup fills bus.rdram again, and a reference would compare the
    // vector with itself.
    const std::vector<u8> first = bus.rdram;
    bus_setup(4, FILL_PATTERN, s.seed);
    EXPECT_EQ(bus.rdram, first);
    // More than half of the first 64 bytes must be nonzero. That tells the pattern from a zero
    // fill without tying the test to particular bytes.
    int nonzero = 0;
    for (u32 i = 0; i < 64; ++i) nonzero += first[i] != 0;
    EXPECT_GT(nonzero, 32);
}

// The two timing registers give back what was written, while PI_STATUS takes 0x03 and still reads
// 0, so a program polling for the end of a transfer sees an idle interface. The register at
// 0x04400000 accepts a write and reads 0.
TEST_F(BusTest, PiRegistersKeepTimingAndReportIdle) {
    EXPECT_EQ(bus_write32(PA_PI + PI_DOM1_LAT, 0x40, WHO_MONITOR), BUS_OK);
    EXPECT_EQ(bus_write32(PA_PI + PI_DOM1_RLS, 0x03, WHO_CPU), BUS_OK);
    EXPECT_EQ(bus_write32(PA_PI + PI_STATUS, 0x03, WHO_CPU), BUS_OK);
    EXPECT_EQ(bus_write32(0x04400000, 0x1234, WHO_CPU), BUS_OK);   // another RCP register
    u32 w;
    EXPECT_EQ(bus_read32(PA_PI + PI_DOM1_LAT, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0x40u);
    EXPECT_EQ(bus_read32(PA_PI + PI_DOM1_RLS, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0x03u);
    EXPECT_EQ(bus_read32(PA_PI + PI_STATUS, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(bus_read32(0x04400000, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0u);
    u8 b;
    // Registers are big-endian too: the word 0x00000040 has its low byte at offset 3.
    EXPECT_EQ(bus_read8(PA_PI + PI_DOM1_LAT + 3, b, WHO_CPU), BUS_OK);
    EXPECT_EQ(b, 0x40);
    EXPECT_EQ(bus.pi[PI_DOM1_LAT / 4], 0x40u);
}

TEST_F(BusTest, CartridgeAnswersWholeWordsNarrowReadsSeeTheTopLane) {
    const u8 rom[8] = {0x80, 0x37, 0x12, 0x40, 0xAA, 0xBB, 0xCC, 0xDD};
    sim_poke(MEM_EMU, 0, rom, 8);
    u32 w;
    u16 h;
    u8 b;
    EXPECT_EQ(bus_read32(PA_CART + 4, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0xAABBCCDDu);
    // Address 7 holds 0xDD, yet the byte read gives 0xAA, the top byte of the word at 4. The
    // halfword read at 6 likewise gives 0xAABB instead of 0xCCDD. Both count as wrong_lane; the
    // aligned word read before them does not.
    EXPECT_EQ(bus_read8(PA_CART + 7, b, WHO_CPU), BUS_OK);
    EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(bus_read16(PA_CART + 6, h, WHO_CPU), BUS_OK);
    EXPECT_EQ(h, 0xAABB);
    EXPECT_EQ(sim_counters.wrong_lane, 2u);
    u64 d;
    EXPECT_EQ(bus_read64(PA_CART, d, WHO_MONITOR), BUS_OK);
    EXPECT_EQ(d, 0x80371240AABBCCDDull);
    // Narrow writes by the monitor do not follow the lane rule of the reads: 0x5566 lands at its
    // own address, in bytes 2 and 3.
    EXPECT_EQ(bus_write16(PA_CART + 2, 0x5566, WHO_MONITOR), BUS_OK);
    EXPECT_EQ(board.emu[2], 0x55);
    EXPECT_EQ(board.emu[3], 0x66);
}

TEST_F(BusTest, NativeEntryPointsAndMonitorRam) {
    u32 insn;
    // BUS_HOOK tells the CPU that native code stands at this address, so there is no instruction
    // word to decode.
    EXPECT_EQ(bus_fetch(PA_BOOTROM, insn), BUS_HOOK);
    EXPECT_EQ(bus_fetch(PA_BOOTROM + 0x380, insn), BUS_HOOK);
    // Monitor RAM appears on the target bus with register 5 bit 2 only.
    board.mode = 0;
    EXPECT_EQ(bus_fetch(PA_MONRAM, insn), BUS_ERROR);
    u32 w;
    EXPECT_EQ(bus_read32(PA_MONRAM, w, WHO_MONITOR), BUS_ERROR);
    board.mode = MODE_MONITOR;
    EXPECT_EQ(bus_fetch(PA_MONRAM + 0x100, insn), BUS_HOOK);
    // Only fetches hook in monitor RAM. Data accesses treat it as plain big-endian memory, so the
    // top byte 0xB0 comes first.
    EXPECT_EQ(bus_write32(PA_MONRAM + 0x10, 0xB0FFB000, WHO_MONITOR), BUS_OK);
    EXPECT_EQ(bus_read32(PA_MONRAM + 0x10, w, WHO_MONITOR), BUS_OK);
    EXPECT_EQ(w, 0xB0FFB000u);
    EXPECT_EQ(board.monram[0x10], 0xB0);
    // Boot ROM data reads give 0; writes vanish.
    EXPECT_EQ(bus_write32(PA_BOOTROM, 0x1234, WHO_CPU), BUS_OK);
    EXPECT_EQ(bus_read32(PA_BOOTROM, w, WHO_CPU), BUS_OK);
    EXPECT_EQ(w, 0u);
    // Ordinary memory fetches as a read.
    bus_write32(0x400, 0x24020001, WHO_MONITOR);
    EXPECT_EQ(bus_fetch(0x400, insn), BUS_OK);
    EXPECT_EQ(insn, 0x24020001u);
}

}  // namespace
