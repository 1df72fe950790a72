// Port decoding per board kind, the PC-card driver's answer, and the FPGA
// configuration driven the way the control program loads it.
#include "platform/sim/board/board.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/sim.h"
#include "platform/sim/control/simtest.h"
#include "platform/sim/port/port.h"
#include "platform/sim/tests/hostside.h"
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

using namespace qzsim;

namespace {

// Each test starts the simulator itself through begin or sim_test_begin, and TearDown ends
// whichever run is left, also when an ASSERT leaves a test early. begin puts the port in both port
// settings, so a caller need not care which one the board kind uses.
class PortsTest : public ::testing::Test {
protected:
    void TearDown() override { sim_test_end(); }
    void begin(u8 kind, u16 port, bool strict = false) {
        SimSettings s = sim_test_settings();
        s.board_kind = kind;
        s.port = port;
        s.pccard_port = port;
        s.pccard_strict = strict;
        sim_test_begin(s);
    }
};

// Monitor-RAM byte 0 written and read back through the given ports.
bool monram_round_trip(u16 index, u16 data) {
    // Address low, address high, then data, each selected through the index port first. The high
    // byte 0 also keeps bit 7 clear, which gives the PC the monitor RAM.
    out8(index, BR_MON_A0);
    out8(data, 0);
    out8(index, BR_MON_A1);
    out8(data, 0);
    out8(index, BR_MON_DATA);
    out8(data, 0x55);
    // The index still selects the data register and its address does not step on, so the read
    // returns the byte just written. Looking into board.monram as well shows that the write
    // reached the memory.
    return in8(data) == 0x55 && board.monram[0] == 0x55;
}

TEST_F(PortsTest, EachKindDecodesItsOwnPorts) {
    // IF1 puts its index port far above the base (0x0F0 gives 0x1F0, 0x300 gives 0x700), while the
    // other two kinds use base + 2 and base + 3. A block port of 0 stands for none.
    const struct { u8 kind; u16 base; u16 index, data, block; } table[] = {
        {BOARD_IF1, 0x0F0, 0x1F0, 0x0F0, 0},
        {BOARD_IF1, 0x300, 0x700, 0x300, 0},
        {BOARD_PCCARD, 0x240, 0x242, 0x243, 0},
        {BOARD_IF2, 0x300, 0x302, 0x303, 0x304},
    };
    for (const auto& t : table) {
        begin(t.kind, t.base);
        EXPECT_EQ(board.index_port, t.index);
        EXPECT_EQ(board.data_port, t.data);
        EXPECT_EQ(board.block_port, t.block);
        EXPECT_TRUE(monram_round_trip(t.index, t.data)) << int(t.kind) << " " << std::hex << t.base;
        EXPECT_EQ(sim_counters.port_unknown, 0u);
        // A port of the other kinds' layout reads 0xFF and counts.
        EXPECT_EQ(in8(t.base + 6), 0xFF);
        // The stray read above and this stray write count once each, hence 2.
        out8(t.base + 7, 1);
        EXPECT_EQ(sim_counters.port_unknown, 2u);
        sim_test_end();
    }
}

TEST_F(PortsTest, WordPortCarriesRegisterThenValue) {
    begin(BOARD_IF2, 0x300);
    sim_port_trace_on = true;
    // The low byte names the register and the high byte carries its value, so a single OUT does
    // the work of an index write and a data write.
    out16(0x302, static_cast<u16>(BR_MON_A0 | 0x12 << 8));
    out16(0x302, static_cast<u16>(BR_MON_A1 | 0x00 << 8));
    out16(0x302, static_cast<u16>(BR_MON_DATA | 0x99 << 8));
    EXPECT_EQ(board.monram[0x12], 0x99);
    ASSERT_EQ(sim_port_trace.size(), 3u);
    EXPECT_EQ(sim_port_trace[2].kind, 2);
    // 0x99 is the value and 0x0A the number of the monitor-RAM data register.
    EXPECT_EQ(sim_port_trace[2].value, 0x990A);
    sim_port_trace_on = false;
    // IF1 has no word port: the same OUT is a stray access.
    sim_test_end();
    begin(BOARD_IF1, 0x300);
    // At base 0x300 IF1 decodes only 0x700 and 0x300, so 0x302 belongs to nothing and the whole
    // word counts as one stray access.
    out16(0x302, 0x990A);
    EXPECT_EQ(sim_counters.port_unknown, 1u);
}

TEST_F(PortsTest, PcCardDriverQueryAndStrictEnable) {
    begin(BOARD_PCCARD, 0x240, true);
    // The last two fields are cx and dx. An answered query sets cx to 0x585A and dx to the card's
    // port.
    Int2fRegs r{0xF0FF, 0x5158, 0, 0};
    pccard_int2f(r);
    EXPECT_EQ(r.cx, 0x585A);
    EXPECT_EQ(r.dx, 0x240);
    // Another function is not answered.
    Int2fRegs other{0xF0FE, 0x5158, 0, 7};
    // Only the first field differs from the query above; the 7 in dx would show if the driver
    // wrote to it anyway.
    pccard_int2f(other);
    EXPECT_EQ(other.cx, 0);
    EXPECT_EQ(other.dx, 7);
    // Strict: nothing decodes before the enabling OUT to the base port.
    EXPECT_FALSE(monram_round_trip(0x242, 0x243));
    // The failed round trip wrote to 0x242 and 0x243 without enabling anything; it takes this
    // write to the base port itself.
    out8(0x240, 0);
    EXPECT_TRUE(monram_round_trip(0x242, 0x243));
    sim_test_end();

    SimSettings s = sim_test_settings();
    s.board_kind = BOARD_PCCARD;
    // With no driver present the query must leave the registers alone, so dx keeps its marker
    // 0x1234.
    s.pccard_driver = false;
    sim_test_begin(s);
    Int2fRegs none{0xF0FF, 0x5158, 0, 0x1234};
    pccard_int2f(none);
    EXPECT_EQ(none.cx, 0);
    EXPECT_EQ(none.dx, 0x1234);
    sim_test_end();

    s.pccard_driver = true;
    s.pccard_port = 0x305;              // a card port with low bits set
    sim_test_begin(s);
    Int2fRegs odd{0xF0FF, 0x5158, 0, 0};
    pccard_int2f(odd);
    // The port comes back exactly as set, not rounded down to 0x300.
    EXPECT_EQ(odd.dx, 0x305);
}

TEST_F(PortsTest, BoardAtAnotherPortFailsTheMonitorRamTest) {
    begin(BOARD_IF2, 0x280);
    // The board decodes 0x282 and 0x283 here, so reads at the usual ports give 0xFF instead of the
    // 0x55 written.
    EXPECT_FALSE(monram_round_trip(0x302, 0x303));
    EXPECT_GT(sim_counters.port_unknown, 0u);
}

// --- the FPGA, loaded as the control program does it ---

std::vector<u8> read_file(const std::string& path) {
    // A file that cannot be opened gives an empty vector rather than an error, which is why the
    // callers assert that the result is not empty.
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

enum LoadResult { LOADED, NOT_READY, INIT_ERROR, NO_DONE };

// PROG pulse, wait, check ready, stream the bytes least significant bit
// first, then up to 1000 clocks for done.
LoadResult host_fpga_load(const std::vector<u8>& file) {
    // Writing 2 asserts PROG and writing 0 releases it. When read, the same register has bit 1 for
    // ready and bit 2 for done.
    if2_put(BR_FPGA, 2);
    sim_run_us(5000);
    if2_put(BR_FPGA, 0);
    sim_run_us(10000);
    // Ready must be set and done clear; a done bit still set here would mean that PROG did not
    // wipe the old configuration.
    if ((if2_get(BR_FPGA) & 6) != 2) return NOT_READY;
    // Each write clocks in one bit: the byte 0x05 goes out as 1, 0, 1, 0, 0, 0, 0, 0.
    for (u8 b : file)
        for (int k = 0; k < 8; ++k) if2_put(BR_FPGA, (b >> k) & 1);
    for (int n = 0; n < 1000; ++n) {
        const u8 st = if2_get(BR_FPGA);
        // Ready dropping after the data signals a configuration error, so it is tested before
        // done. If neither changes within 1000 clocks, the result is NO_DONE.
        if (!(st & 2)) return INIT_ERROR;
        if (st & 4) {
            for (int k = 0; k < 10; ++k) if2_put(BR_FPGA, 0);
            return LOADED;
        }
        if2_put(BR_FPGA, 0);
    }
    return NO_DONE;
}

std::string fixture(const char* name) { return std::string(QZ_FIXTURE_DIR) + "/" + name; }

TEST_F(PortsTest, FpgaLoadsWithTheSequenceFilesAndFaults) {
    // The truncated file leaves the FPGA in FPGA_READY, still waiting for data, whereas the
    // no-done fault lets it take the whole file and then holds it in FPGA_STARTUP.
    const struct { const char* file; FpgaFault fault; LoadResult result; FpgaPhase phase; } table[] = {
        {"seq_good.seq", FPGA_FAULT_NONE, LOADED, FPGA_CONFIGURED},
        {"seq_badcrc.seq", FPGA_FAULT_NONE, INIT_ERROR, FPGA_ERROR},
        {"seq_truncated.seq", FPGA_FAULT_NONE, NO_DONE, FPGA_READY},
        {"seq_good.seq", FPGA_FAULT_NEVER_READY, NOT_READY, FPGA_INIT_WAIT},
        {"seq_good.seq", FPGA_FAULT_NO_DONE, NO_DONE, FPGA_STARTUP},
    };
    for (const auto& t : table) {
        SimSettings s = sim_test_settings();
        // Starts from a blank FPGA; otherwise the board would come up already configured.
        s.fpga_preconfigured = false;
        s.fault_fpga = t.fault;
        sim_test_begin(s);
        const std::vector<u8> file = read_file(fixture(t.file));
        ASSERT_FALSE(file.empty()) << t.file;
        EXPECT_EQ(host_fpga_load(file), t.result) << t.file << " fault " << int(t.fault);
        EXPECT_EQ(board.fpga.phase, t.phase) << t.file;
        // The mask drops the low three bits, which hold the installed-memory code. A configured
        // board then shows 0x08, while a dead one reads 0xFF and so gives 0xF8.
        EXPECT_EQ(if2_get(BR_SIZE) & 0xF8, t.result == LOADED ? 0x08 : 0xF8) << t.file;
        EXPECT_EQ(sim_counters.fpga_loads, t.result == LOADED ? 1u : 0u);
        sim_test_end();
    }
}

TEST_F(PortsTest, FpgaReadyOneMillisecondAfterProgAndProgResetsTheBoard) {
    begin(BOARD_IF2, 0x300);
    if2_put(BR_MODE, MODE_MONITOR);
    // Both memories get values other than the 0xFF that PROG leaves in monitor RAM, so a cleared
    // byte and a kept one can be told apart.
    board.monram[10] = 0x12;
    board.emu[10] = 0x34;
    if2_put(BR_CTRL, CTRL_BREAK);
    if2_put(BR_FPGA, 2);                    // PROG
    EXPECT_EQ(board.fpga.phase, FPGA_CLEARING);
    EXPECT_EQ(board.monram[10], 0xFF);
    EXPECT_EQ(board.emu[10], 0x34);     // emulation memory survives
    EXPECT_FALSE(board.break_latch);
    EXPECT_EQ(board.mode, 0);
    if2_put(BR_FPGA, 0);                    // release: no data clock
    EXPECT_EQ(board.fpga.phase, FPGA_INIT_WAIT);
    // The release is a write with data bit 0, but it must not count as the first configuration
    // bit, or the whole stream would be shifted by one.
    EXPECT_EQ(board.fpga.nbits, 0);
    EXPECT_EQ(if2_get(BR_FPGA), 0);
    // Not ready just before this wait and ready just after it: the wait alone makes the
    // difference.
    sim_run_us(FPGA_INIT_WAIT_US);
    EXPECT_EQ(if2_get(BR_FPGA), 2);
    // The installed stand-in file loads too.
    const std::vector<u8> file = read_file(std::string(QZ_BIN_DIR) + "/symcvt1.seq");
    ASSERT_FALSE(file.empty());
    // The load gives its own PROG pulse, so it does not depend on the state the steps above left
    // behind.
    EXPECT_EQ(host_fpga_load(file), LOADED);
}

}  // namespace
