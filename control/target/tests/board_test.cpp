// The interface board: ports per kind, register access, the window, monitor
// RAM, lines, the FPGA load, the emulation RAM size, the counter and the
// PC-card query, checked on the simulated board's port trace.
#include "tests/support/target_fixture.h"
#include "platform/clock/clock.h"

namespace {

// Adds nothing to TargetTest; begin(), start_board(), trace_on() and the other helpers come from
// there, and the name only groups these tests in a suite of their own.
class BoardTest : public TargetTest {};

TEST_F(BoardTest, PortsPerKindAreThoseTheBoardDecodes) {
    const struct {
        u16 kind, base;
        u16 index, data, word, block;
        u16 layout;
    } table[] = {
        {BOARD_IF1, 0x0F0, 0x1F0, 0x0F0, 0, 0, 1},
        {BOARD_IF1, 0x300, 0x700, 0x300, 0, 0, 0},
        {BOARD_PCCARD, 0x240, 0x242, 0x243, 0x242, 0, 0xFF},
        {BOARD_IF2, 0x300, 0x302, 0x303, 0x302, 0x304, 0xFF},
    };
    // Each row starts a fresh simulated board, so the row ends its own simulation and clears begun
    // before the next begin().
    for (const auto& t : table) {
        SCOPED_TRACE(testing::Message() << t.kind << " " << std::hex << t.base);
        begin([&](qzsim::SimSettings& s) {
            s.board_kind = static_cast<u8>(t.kind);
            // Both port settings get the row's base, so one setup serves the PC card as well as
            // the two interface boards.
            s.port = t.base;
            s.pccard_port = t.base;
        });
        start_board(t.kind, t.base);
        EXPECT_EQ(brd.index_port, t.index);
        EXPECT_EQ(brd.data_port, t.data);
        EXPECT_EQ(brd.word_port, t.word);
        EXPECT_EQ(brd.block_port, t.block);
        EXPECT_EQ(brd.if1_layout, t.layout);
        EXPECT_EQ(brd.started, 2);
        // No access during the whole start may fall on a port the simulated board does not decode,
        // so a wrongly computed port shows even if the fields above look right.
        EXPECT_EQ(qzsim::sim_counters.port_unknown, 0u);
        EXPECT_EQ(qzsim::sim_counters.fpga_loads, 1u);
        qzsim::sim_test_end();
        begun = false;
    }
}

TEST_F(BoardTest, IF1PortsAreKeptAfterTheFirstStart) {
    begin([](qzsim::SimSettings& s) {
        s.board_kind = 0;
        s.port = 0x300;
    });
    start_board(BOARD_IF1, 0x300);
    brd.port = 0x0F0;                  // a later start does not compute them again
    ASSERT_EQ(board_init(), 0);
    // Computing the ports again from 0x0F0 would give data port 0x0F0 and index port 0x1F0, as in
    // the first row of the port table above.
    EXPECT_EQ(brd.data_port, 0x300);
    EXPECT_EQ(brd.index_port, 0x700);
}

TEST_F(BoardTest, RegisterAccessSequences) {
    begin();
    start_board();
    struct Case {
        const char* name;
        std::function<void()> op;
        // The exact port trace: the first member is 2 for a word write, 1 for a byte write and 0
        // for a read, then come the port and the value, which is 0 for reads.
        std::vector<Port> want;
    };
    // A word write to 0x302 carries the register number in its low byte and the data in its high
    // byte: brd_put(20, 0x5A) gives 0x5A14. The window address goes into registers 1 to 4, low
    // byte first, and the top byte 0x81 arrives as 0x01; the release writes 0x80 to that same
    // register 4. The pulse cases preset the shadow because the other bits of the register come
    // from it: with shadow 1 the break pulse writes 3 and then 1, so bit 0 stays set throughout.
    const Case cases[] = {
        {"put through the word port", [] { brd_put(20, 0x5A); }, {{2, 0x302, 0x5A14}}},
        {"get", [] { brd_get(32); }, {{1, 0x302, 32}, {0, 0x303, 0}}},
        {"setbits through the shadow", [] { brd.shadow[20] = 0xF0; brd_setbits(20, 0x01, 0x03); },
         {{2, 0x302, 0xF114}}},
        {"put with read-back", [] { brd_put_check(10, 7); }, {{2, 0x302, 0x070A}, {0, 0x303, 0}}},
        {"settle", [] { brd_settle(2); }, {{0, 0x302, 0}, {0, 0x302, 0}}},
        {"stream byte", [] { win_put_next(0x33); }, {{1, 0x303, 0x33}}},
        {"window address", [] { win_setaddr(0x81234567); },
         {{2, 0x302, 0x6701}, {2, 0x302, 0x4502}, {2, 0x302, 0x2303}, {2, 0x302, 0x0104}}},
        {"release", [] { win_mode(0); },
         {{0, 0x302, 0}, {0, 0x302, 0}, {0, 0x302, 0}, {0, 0x302, 0}, {0, 0x302, 0}, {2, 0x302, 0x8004}}},
        {"no release", [] { win_mode(1); }, {}},
        {"word into the window, MSB first", [] { win_put16_at(0x10, 0xABCD); },
         {{2, 0x302, 0x1001}, {2, 0x302, 0x0002}, {2, 0x302, 0x0003}, {2, 0x302, 0x0004},
          {2, 0x302, 0xAB00}, {1, 0x303, 0xCD}}},
        {"monitor-RAM address", [] { mon_ram_addr(0x7FFF); }, {{2, 0x302, 0xFF08}, {2, 0x302, 0x7F09}}},
        {"break pulse", [] { brd.shadow[20] = 1; cpu_break_pulse(0); }, {{2, 0x302, 0x0314}, {2, 0x302, 0x0114}}},
        {"sample pulse", [] { brd.shadow[20] = 1; cpu_break_pulse(2); }, {{2, 0x302, 0x0514}, {2, 0x302, 0x0114}}},
        {"trap re-arm", [] { brd.shadow[33] = 0; rom_trap_rearm(2); }, {{2, 0x302, 0x0021}, {2, 0x302, 0x0221}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trace_on();
        c.op();
        // Whole traces are compared, so an extra, missing or reordered access fails the case just
        // as a wrong value does.
        EXPECT_EQ(ports_of(trace_off()), c.want);
    }
}

TEST_F(BoardTest, WithoutAWordPortRegistersGoThroughIndexAndData) {
    begin([](qzsim::SimSettings& s) {
        s.board_kind = 0;
        s.port = 0x0F0;
    });
    start_board(BOARD_IF1, 0x0F0);
    trace_on();
    // With no word port every register write takes two byte writes, the register number to the
    // index port and then the value to the data port.
    brd_put(5, 4);
    win_write(0, reinterpret_cast<const u8*>("abc"), 3);
    std::vector<Port> want = {{1, 0x1F0, 5}, {1, 0x0F0, 4}};
    for (int r = 1; r <= 4; ++r) {
        want.push_back({1, 0x1F0, static_cast<u16>(r)});
        want.push_back({1, 0x0F0, 0});
    }
    // Register 0 is selected once for the whole stream; the three bytes then follow on the data
    // port without another index write.
    want.push_back({1, 0x1F0, 0});
    for (char ch : std::string("abc")) want.push_back({1, 0x0F0, static_cast<u16>(ch)});
    EXPECT_EQ(ports_of(trace_off()), want);
}

TEST_F(BoardTest, WindowReadAcrossA64KBoundarySetsTheAddressTwice) {
    begin();
    start_board();
    const u8 bytes[6] = {1, 2, 3, 4, 5, 6};
    // The six bytes lie at 0xFFFD to 0x10002, three on each side of the 64 KB boundary.
    qzsim::sim_poke(qzsim::MEM_EMU, 0xFFFD, bytes, 6);
    trace_on();
    u8 got[6] = {};
    win_read(0xFFFD, got, 6);
    auto t = ports_of(trace_off());
    EXPECT_EQ(std::vector<u8>(got, got + 6), std::vector<u8>(bytes, bytes + 6));
    int address_sets = 0, primings = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        // Register 4 takes the last byte of an address, so counting the writes to it counts the
        // address sets. Both addresses here, 0xFFFD and 0x10000, have a top byte of 0.
        if (t[i] == Port{2, 0x302, 0x0004} || t[i] == Port{2, 0x302, 0x0104}) ++address_sets;
        // A read of register 0 right after an address set is the priming read.
        if (i >= 2 && t[i - 2].value == 0x0004 && t[i - 1] == Port{1, 0x302, 0}) ++primings;
    }
    EXPECT_EQ(address_sets, 2);
    EXPECT_EQ(primings, 2);
    // The window is read most significant byte first: bytes 1 and 2 give 0x0102.
    EXPECT_EQ(win_getn_at(0xFFFD, 2), 0x0102u);
}

TEST_F(BoardTest, WindowWritesStreamInPiecesAndEndOddOnTheDataPort) {
    begin();
    start_board();
    std::vector<u8> data(0x10004);
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a byte lost or
    // doubled at a piece's edge shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7 + 1);
    trace_on();
    win_write(0x7FFF, data.data(), static_cast<u32>(data.size()));
    win_mode(0);
    auto t = ports_of(trace_off());
    std::vector<u8> back(data.size());
    qzsim::sim_peek(qzsim::MEM_EMU, 0x7FFF, back.data(), static_cast<u32>(back.size()));
    EXPECT_EQ(back, data);
    // Pieces of 1, 0x8000, 0x8000 and 3 bytes: four selections of register 0.
    int selections = 0, address_sets = 0;
    for (const auto& p : t) {
        selections += p == Port{1, 0x302, 0};
        // The release also writes register 4, with 0x80, so 0x8004 is left out of the count of
        // address sets.
        address_sets += p.kind == 2 && p.port == 0x302 && (p.value & 0xFF) == 4 && p.value != 0x8004;
    }
    EXPECT_EQ(selections, 4);
    EXPECT_EQ(address_sets, 2);        // the start and once past 0x10000
    // The odd first piece (1 byte) and the odd last piece end on the data port.
    int data_port_bytes = 0;
    for (const auto& p : t) data_port_bytes += p.kind == 1 && p.port == 0x303;
    EXPECT_EQ(data_port_bytes, 2);
    // The release from win_mode(0) must come last, after all the data.
    EXPECT_EQ(t.back(), (Port{2, 0x302, 0x8004}));
}

TEST_F(BoardTest, MonitorRamAccessAndVerify) {
    // Bit 0 of monitor RAM byte 0x123 is stuck at 0; the other offsets used here are unaffected.
    begin([](qzsim::SimSettings& s) {
        s.fault_monram_offset = 0x123;
        s.fault_monram_mask = 0x01;
        s.fault_monram_value = 0;
    });
    start_board();
    EXPECT_EQ(mon_ram_put(0x10, 0x5A), 0);
    EXPECT_EQ(mon_ram_get(0x10), 0x5A);
    const u8 good[3] = {9, 8, 7};
    EXPECT_EQ(mon_ram_write_verify(0x200, good, 3), 0);
    const u8 bad[3] = {1, 1, 1};
    // The 1 at 0x122 reads back correctly and the 1 at 0x123 reads back as 0, so the verify fails
    // on the second byte and the third is not written.
    EXPECT_EQ(mon_ram_write_verify(0x122, bad, 3), -1);
    EXPECT_EQ(qzsim::board.monram[0x124], 0xFF);   // stopped at the mismatch
}

TEST_F(BoardTest, BoardStartFailsOnAMonitorRamFault) {
    const struct {
        s32 off;
        u8 mask, value;
    } table[] = {{0, 0x80, 0x80}, {4, 0x02, 0x00}};
    // One row has a bit stuck at 1 and the other a bit stuck at 0, so the start's check has to
    // notice both kinds.
    for (const auto& [off, mask, value] : table) {
        begin([off = off, mask = mask, value = value](qzsim::SimSettings& s) {
            s.fault_monram_offset = off;
            s.fault_monram_mask = mask;
            s.fault_monram_value = value;
        });
        brd.kind = BOARD_IF2;
        brd.port = 0x300;
        EXPECT_EQ(board_init(), -1) << off;
        qzsim::sim_test_end();
        begun = false;
    }
}

TEST_F(BoardTest, BoardStartLeavesTheCpuHeldAndTheMemoriesToTheTarget) {
    begin();
    start_board();
    // Bit 0 of the control register is the CPU's run line: 0 holds it, and cpu_reset below ends by
    // setting it.
    EXPECT_EQ(qzsim::board.ctrl & 1, 0);
    EXPECT_TRUE(qzsim::board.mon_target);
    EXPECT_EQ(qzsim::board.mode, 4);
    EXPECT_EQ(tgt.emu_ram_mb, 32);
    EXPECT_EQ(brd.hwbrk_logic, 0);
    EXPECT_EQ(settings.fpga_request, 0);
    // The CPU runs only after a reset pulse.
    trace_on();
    u64 t0 = clock_get().now_us();
    cpu_reset(5);
    // The time is taken from the program's own clock: the reset must last at least 150 ms.
    EXPECT_GE(clock_get().now_us() - t0, 150000u);
    auto t = ports_of(trace_off());
    // Both are writes to register 20 (0x14): data 0 takes the CPU into reset, data 1 lets it run.
    EXPECT_EQ(t.front(), (Port{2, 0x302, 0x0014}));
    EXPECT_EQ(t.back(), (Port{2, 0x302, 0x0114}));
}

TEST_F(BoardTest, FpgaLoadSkipsAConfiguredFpgaUnlessForced) {
    begin();
    start_board();
    EXPECT_EQ(fpga_load(0), 0);
    // The count is still the 1 from the board start, so the unforced call returned success without
    // loading.
    EXPECT_EQ(qzsim::sim_counters.fpga_loads, 1u);
    EXPECT_EQ(fpga_load(1), 0);
    EXPECT_EQ(qzsim::sim_counters.fpga_loads, 2u);
    settings.fpga_request = -1;                 // never configure
    ASSERT_EQ(board_init(), 0);
    EXPECT_EQ(qzsim::sim_counters.fpga_loads, 2u);
}

TEST_F(BoardTest, FpgaFaults) {
    // Never ready after PROG: the board start fails.
    begin([](qzsim::SimSettings& s) { s.fault_fpga = qzsim::FPGA_FAULT_NEVER_READY; });
    brd.kind = BOARD_IF2;
    brd.port = 0x300;
    EXPECT_EQ(board_init(), -1);
    qzsim::sim_test_end();
    // Never done: at most 1000 extra clocks after the file, then the load counts as finished.
    begin([](qzsim::SimSettings& s) { s.fault_fpga = qzsim::FPGA_FAULT_NO_DONE; });
    brd.kind = BOARD_IF2;
    brd.port = 0x300;
    // fpga_load is called here without board_init, which otherwise works out the ports, so the
    // test fills them in itself.
    brd.word_port = brd.index_port = 0x302;
    brd.data_port = 0x303;
    trace_on();
    EXPECT_EQ(fpga_load(1), 0);
    auto t = ports_of(trace_off());
    size_t clocks = 0;
    // Register 160 carries the configuration clock, one write for each bit of the file.
    for (const auto& p : t) clocks += p.kind == 2 && (p.value & 0xFF) == 160;
    size_t file_bits = std::filesystem::file_size(sb.dir() + "/symcvt1.seq") * 8;
    EXPECT_EQ(clocks, 2 + file_bits + 1000);   // the PROG pulse, the file, the extra clocks
}

TEST_F(BoardTest, FpgaLoadWaitsForThePower) {
    begin([](qzsim::SimSettings& s) {
        s.power = false;
        s.power_on_at_us = 2000000;
    });
    brd.kind = BOARD_IF2;
    brd.port = 0x300;
    brd.word_port = brd.index_port = 0x302;
    brd.data_port = 0x303;
    EXPECT_EQ(fpga_load(1), 0);
    // The power comes on at 2 seconds, so a successful load cannot have returned before then.
    EXPECT_GE(clock_get().now_us(), 2000000u);
    // The request to switch on appears once in the whole wait and is not repeated.
    EXPECT_EQ(localhost_messages().size(), 1u);
    EXPECT_EQ(localhost_messages().at(0), "\nPlease turn on NINTENDO64 power switch");
}

TEST_F(BoardTest, EmulationRamSize) {
    const struct {
        u32 installed;
        int ask;
        int result;
        u8 code;
    } table[] = {
        {32, 32, 0, 0x07}, {32, 4, 0, 0x00}, {32, 12, 0, 0x23}, {32, 20, 0, 0x67},
        {64, 36, 0, 0xEF}, {64, 60, 0, 0x2F}, {64, 64, 0, 0x0F}, {8, 12, -1, 0},
        {32, 6, -1, 0},    {32, 68, -1, 0},   {32, -4, -1, 0},
    };
    // Sizes go in steps of 4 MB up to what is installed. The refused rows are 12 MB on an 8 MB
    // board, 6 MB (no multiple of 4), 68 MB on a 32 MB board and a negative size.
    for (const auto& t : table) {
        SCOPED_TRACE(testing::Message() << t.installed << " MB board, " << t.ask << " MB");
        begin([&](qzsim::SimSettings& s) { s.emu_mb = t.installed; });
        start_board();
        // Argument 1 asks for the installed size, argument 0 below for the size in force.
        EXPECT_EQ(emu_ram_size(1), static_cast<int>(t.installed));
        u8 before = qzsim::board.size_code;
        EXPECT_EQ(emu_ram_set(t.ask), t.result);
        if (t.result == 0) {
            EXPECT_EQ(qzsim::board.size_code, t.code);
            EXPECT_EQ(qzsim::board_size_from_code(t.code), t.ask == 0 ? 4 : t.ask);
            EXPECT_EQ(emu_ram_size(0), t.ask);
            // rom_end is the last address inside the area: 4 MB gives 0x103FFFFF.
            EXPECT_EQ(tcfg.rom_end, 0x10000000u + static_cast<u32>(t.ask) * 0x100000u - 1);
            EXPECT_EQ(qzsim::board.mode & 3, 0);
        } else {
            // A refused size must leave the board as it was.
            EXPECT_EQ(qzsim::board.size_code, before);
        }
        qzsim::sim_test_end();
        begun = false;
    }
}

TEST_F(BoardTest, EmulationRamSizeZeroLeavesAnEmptyAreaAndTheRomSpeed) {
    begin();
    start_board();
    tcfg.rom_speed = 0x80371240;
    tcfg.mon_speed = 0x12345678;
    EXPECT_EQ(emu_ram_set(0), 0);
    // Because rom_end is inclusive, an empty area ends one byte before it starts.
    EXPECT_EQ(tcfg.rom_end, tcfg.rom_start - 1);
    EXPECT_EQ(qzsim::board.mode & 3, 3);
    // mon_speed was set to a different value above, so this equality shows that emu_ram_set copied
    // the ROM speed into it.
    EXPECT_EQ(tcfg.mon_speed, 0x80371240u);
    EXPECT_EQ(brd.pi_word, 0x80371240u);
}

TEST_F(BoardTest, CounterText) {
    const struct {
        u32 count;
        const char* text;
    } table[] = {{1234567, "0,001s234m567u"}, {0, "0,000s000m000u"}, {0xFFFFFFFF, "4,294s967m295u"}};
    // The count is in microseconds, cut into groups of three digits: 1234567 is 1 s, 234 ms and
    // 567 us. The largest 32-bit count, 4294967295, gives 4,294 seconds, where the comma separates
    // thousands.
    for (const auto& t : table) {
        brd.counter = t.count;
        EXPECT_STREQ(rtc_text(), t.text);
    }
    begin();
    start_board();
    rtc_clear();
    EXPECT_EQ(rtc_read(), 0u);         // the counter runs only while the program runs
    EXPECT_EQ(brd.counter, 0u);
}

TEST_F(BoardTest, PcCardQuery) {
    const struct {
        bool driver;
        u16 port;
        int result;
        u16 stored;
    } table[] = {{true, 0x240, 0, 0x240},
                 {true, 0x245, START_MSG_NO_PC_CARD, 0x245},
                 {false, 0x240, START_MSG_NO_PC_CARD_DRIVER, 0}};
    for (const auto& t : table) {
        begin([&](qzsim::SimSettings& s) {
            s.board_kind = 1;
            s.pccard_driver = t.driver;
            s.pccard_port = t.port;
            s.pccard_strict = true;
        });
        EXPECT_EQ(pccard_query(), t.result);
        // A port that the driver reports is stored even when the query then fails, as with 0x245;
        // without a driver it is 0.
        EXPECT_EQ(brd.pccard_port, t.stored);
        // The card may be enabled only when the query succeeds.
        EXPECT_EQ(qzsim::board.card_enabled, t.result == 0);
        qzsim::sim_test_end();
        begun = false;
    }
}

}  // namespace
