// Target memory access: the memory map and the regions as tables, and the
// routing of element and block accesses (monitor commands or the board's
// window and monitor RAM) on the simulated target, read from its mailbox
// transaction log.
#include "control/core/resets.h"
#include "control/core/settings.h"
#include "tests/support/harness.h"
#include "control/target/config.h"
#include "control/target/memaccess.h"
#include "control/target/target.h"
#include "platform/sim/common/simlog.h"
#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace {

class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        all_defaults();
        settings.offline_mode = 1;   // nothing here reaches the board
        settings.sys_debug_mode = 1;
        tgt.access_error = ACC_OK;
    }
    void TearDown() override {
        all_defaults();
        settings.offline_mode = 0;
        settings.sys_debug_mode = 0;
    }
    void map(std::initializer_list<mem_range_entry> e) {
        tcfg.mem_range_count = 0;
        for (auto r : e) tcfg.mem_range[tcfg.mem_range_count++] = r;
    }
};

}  // namespace

TEST_F(MapTest, EmptyMapAllowsEverything) {
    EXPECT_EQ(map_check(0), 1);
    EXPECT_EQ(map_check(0xFFFFFFFF), 1);
    EXPECT_EQ(map_clip(0xFFFFFFF0, 16, 0), 16u);
    EXPECT_EQ(tgt.access_error, ACC_OK);
}

TEST_F(MapTest, CheckAndClip) {
    map({{0x80000000, 0x803FFFFF}, {0xA4600000, 0xA4600033}, {0xB0000000, 0xB1FFFFFF}});
    struct {
        u32 a, n;
        int keep;
        int check;
        u32 clip;
        int state;
    } cases[] = {
        {0x80000000, 16, 0, 1, 16, 0},
        {0x803FFFF0, 32, 0, 1, 16, 0},    // clipped at the entry's end; state reset
        {0x803FFFF0, 32, 1, 1, 16, 3},    // kept
        {0xA4600030, 4, 0, 3, 4, 0},
        {0xB1FFFFFF, 1, 0, 5, 1, 0},
        {0x80400000, 4, 0, 0, 0, 3},      // outside
        {0x7FFFFFFF, 2, 0, 0, 0, 3},
    };
    for (const auto& c : cases) {
        tgt.access_error = ACC_OK;
        EXPECT_EQ(map_check(c.a), c.check) << std::hex << c.a;
        tgt.access_error = ACC_OK;
        EXPECT_EQ(map_clip(c.a, c.n, c.keep), c.clip) << std::hex << c.a;
        EXPECT_EQ(tgt.access_error, c.state) << std::hex << c.a;
    }
}

// A probing read answers its own failure and leaves the state it found.
TEST_F(MapTest, AProbingReadReportsItsFailureAndLeavesTheStateAlone) {
    for (int before : {ACC_OK, ACC_OUTSIDE_MAP}) {
        tgt.access_error = before;
        u32 v = 7;
        EXPECT_EQ(tgt_try_read(0x80001000, 4, &v), ACC_FAILED);   // off-line: only the regions answer
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(tgt.access_error, before);
    }
}

TEST_F(MapTest, RegionsByPhysicalAddress) {
    tcfg.area2_start = 0x05000000;
    tcfg.area2_end = 0x0500FFFF;
    struct {
        u32 a;
        int region;
        u32 offset, remaining, distance;
    } cases[] = {
        {0xBFF00000, REGION_MONITOR, 0, 0x2000, 0},
        {0x1FF01FFF, REGION_MONITOR, 0x1FFF, 1, 0},
        {0x9FF02000, REGION_NONE, 0, 0, 0x05000000u - 0x1FF02000u},   // starts below give large differences
        {0xB0000010, REGION_ROM, 0x10, 0x00FFFFF0, 0},
        {0x90FFFFFF, REGION_ROM, 0x00FFFFFF, 1, 0},
        {0xA5008000, REGION_AREA2, 0x8000, 0x8000, 0},
        {0x80000100, REGION_NONE, 0, 0, 0x05000000 - 0x100},  // the second area is nearer
        {0x85010000, REGION_NONE, 0, 0, 0x10000000 - 0x05010000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addr_class(c.a), c.region) << std::hex << c.a;
        EXPECT_EQ(addr_info.offset, c.offset) << std::hex << c.a;
        EXPECT_EQ(addr_info.remaining, c.remaining) << std::hex << c.a;
        EXPECT_EQ(addr_info.distance, c.distance) << std::hex << c.a;
    }
    // With the emulation size 0 the ROM area is empty: its start is no
    // end of a stretch (a block write there would advance by nothing).
    tcfg.rom_end = tcfg.rom_start - 1;
    EXPECT_EQ(addr_class(0xB0000000), REGION_NONE);
    EXPECT_EQ(addr_info.distance, 0x05000000u - 0x10000000u);
    tcfg.rom_end = tcfg.rom_start + 0x00FFFFFF;
    EXPECT_EQ(range_class(0xBFEFFFFF, 2), REGION_MONITOR);
    EXPECT_EQ(addr_info.region, REGION_NONE);   // the record describes the first byte
    EXPECT_EQ(mon_area_overlap(0xBFEFFFF0, 0x10), 0);
    EXPECT_EQ(mon_area_overlap(0xBFEFFFF0, 0x11), 1);
    EXPECT_EQ(mon_slot_test(0xBFF0007F, 1), 0);
    EXPECT_EQ(mon_slot_test(0xBFF0007F, 2), 1);
    EXPECT_EQ(mon_slot_test(0xBFF0008F, 1), 1);
    EXPECT_EQ(mon_slot_test(0xBFF00090, 4), 0);
}

TEST_F(MapTest, ByteOrderOfElements) {
    EXPECT_EQ(tgt_swap32(0x11223344), 0x44332211u);
    EXPECT_EQ(tgt_swap16(0x1122), 0x2211u);
    tcfg.byte_swap = 0;
    EXPECT_EQ(tgt_swap32(0x11223344), 0x11223344u);
}

// ------------------------------------------------------------ on the simulated target

namespace {

struct Sim {
    Sandbox sb;
    std::string screen;
    void go(const std::string& keys, std::vector<std::string> args = {},
            std::vector<std::pair<std::string, std::string>> files = {}, std::function<void()> inspect = {}) {
        RunSetup s;
        s.keys = keys + "EXIT\n";
        s.lines = 79;
        s.args = std::move(args);
        s.files = std::move(files);
        s.inspect = std::move(inspect);
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, 0) << r.messages;
        screen = r.screen_text();
    }
};

// Transactions of the command (with P0 = a when a is given) after the
// first transaction of marker_cmd with P0 = marker (the test's own start).
std::vector<qzsim::MbxTxn> txns(int cmd, long a = -1) {
    std::vector<qzsim::MbxTxn> out;
    for (const auto& t : qzsim::sim_txn_log)
        if (t.cmd == cmd && (a < 0 || t.params[0] == static_cast<u32>(a))) out.push_back(t);
    return out;
}

std::string row_after(const std::string& screen, const std::string& cmd) {
    size_t at = screen.rfind("\n>" + cmd + "\n");
    if (at == std::string::npos) return "<no " + cmd + ">";
    size_t from = at + cmd.size() + 3;
    return screen.substr(from, screen.find('\n', from) - from);
}

}  // namespace

TEST(MemRouting, ElementReadsByMonitorCommand) {
    Sim s;
    s.go("E 80300100,11,22,33,44\nDB 80300101,,1\nDW 80300102,,1\nDD 80300100,,1\nDD 80300102,,1\nDB B0000003,,1\nDW B0000002,,1\n");
    EXPECT_EQ(txns(64, 0x80300101).size(), 2u);   // E's read-back, then D
    EXPECT_EQ(txns(65, 0x80300102).size(), 1u);
    EXPECT_EQ(txns(66, 0x80300100).size(), 1u);
    EXPECT_EQ(row_after(s.screen, "DD 80300102,,1"), "80300102  ????");   // unaligned while stopped
    EXPECT_EQ(txns(66, 0x80300102).size(), 0u);
    // The cartridge bus: the aligned word, the lane counted from the top.
    EXPECT_EQ(txns(66, 0xB0000000).size(), 2u);
    EXPECT_EQ(txns(64, 0xB0000003).size(), 0u);
    EXPECT_EQ(txns(65, 0xB0000002).size(), 0u);
    EXPECT_EQ(qzsim::sim_counters.wrong_lane, 0u);
    EXPECT_EQ(row_after(s.screen, "DB B0000003,,1"), "B0000003  40  @");   // byte 3 of the header word 80371240
    EXPECT_EQ(row_after(s.screen, "DW B0000002,,1"), "B0000002  1240  .@");
}

TEST(MemRouting, WritesByRegion) {
    Sim s;
    s.go("EB 80300100,1\nEW 80300102,2\nED 80300104,3\nEB B0100000,4\nEW B0100002,5\nED B0100004,6\n"
         "%QMX ON\nDB B0000000,,8\nED BFF01000,11223344\nDB B0000000,,8\nDD BFF01000,,1\n");
    EXPECT_EQ(txns(67, 0x80300100).size(), 1u);
    EXPECT_EQ(txns(68, 0x80300102).size(), 1u);
    EXPECT_EQ(txns(69, 0x80300104).size(), 1u);
    // The ROM window is written by the board, not the monitor.
    for (int c : {67, 68, 69})
        for (const auto& t : txns(c)) EXPECT_NE(t.params[0] >> 20, 0xB01u) << c;
    EXPECT_EQ(row_after(s.screen, "DD BFF01000,,1"), "BFF01000  11223344  .\"3D");
    // The monitor area goes to monitor RAM: the cartridge header is untouched.
    size_t first = s.screen.find("\n>DB B0000000,,8\n");
    std::string before = row_after(s.screen.substr(0, s.screen.find("\n>ED BFF01000")), "DB B0000000,,8");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(row_after(s.screen, "DB B0000000,,8"), before);
    EXPECT_EQ(txns(69, 0xBFF01000).size(), 0u);
}

TEST(MemRouting, MonitorSlotReadsZeroWithoutACommand) {
    Sim s;
    s.go("%QMX ON\nDB BFF00080,,16\n");
    EXPECT_EQ(row_after(s.screen, "DB BFF00080,,16"),
              "BFF00080  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  ................");
    for (u32 a = 0xBFF00080; a < 0xBFF00090; ++a) EXPECT_EQ(txns(64, a).size(), 0u);
}

TEST(MemRouting, BlockEdges) {
    Sim s;
    std::string two = "\x5A\x5B";
    std::vector<u8> edge(32), kept(8), header(4);
    int edge_error = -1, cross_error = -1, window_error = -1, inside_error = -1;
    s.go("E 80300100,11,22,33,44,55,66,77,88\nWR one.bin,80300101,80300101\nRD two.bin,80300201\nDB 80300200,,4\n"
         "WR words.bin,80300100,80300107\n",
         {}, {{"two.bin", two}}, [&] {
             tgt.access_error = ACC_OK;
             tgt_read_block(edge.data(), 0x803FFFF0, 32);
             edge_error = tgt.access_error;
             // A block write that leaves the memory map writes nothing,
             // also where a window would serve it (0x90000000 is the
             // cartridge window's cached alias, which the map leaves out).
             const u8 ones[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
             tgt.access_error = ACC_OK;
             tgt_write_block(ones, 0x803FFFF8, 32);
             cross_error = tgt.access_error;
             tgt_read_block(kept.data(), 0x803FFFF8, 8);
             tgt.access_error = ACC_OK;
             tgt_write_block(ones, 0x90000000, 4);
             window_error = tgt.access_error;
             tgt_read_block(header.data(), 0xB0000000, 4);
             tgt.access_error = ACC_OK;
             tgt_write_block(ones, 0x803FFFE0, 32);
             inside_error = tgt.access_error;
         });
    std::ifstream f(s.sb.dir() + "/one.bin", std::ios::binary);
    EXPECT_EQ(f.get(), 0x22);
    EXPECT_EQ(txns(64, 0x80300101).size(), 2u);   // E's read-back; 1 byte at 4k+1: exactly that byte
    EXPECT_EQ(txns(67, 0x80300201).size(), 1u);   // 2 bytes at an odd address: two bytes
    EXPECT_EQ(txns(67, 0x80300202).size(), 1u);
    EXPECT_EQ(txns(81, 0x80300200).size(), 0u);
    EXPECT_EQ(row_after(s.screen, "DB 80300200,,4"), "80300200  00 5A  5B 00  .Z[.");
    EXPECT_EQ(txns(80, 0x80300100).size(), 1u);   // aligned words in one command
    // A block read across the map's end: the memory, then 0xFF beyond it.
    EXPECT_EQ(edge_error, 0);
    EXPECT_EQ(std::vector<u8>(edge.begin(), edge.begin() + 16), std::vector<u8>(16, 0));
    EXPECT_EQ(std::vector<u8>(edge.begin() + 16, edge.end()), std::vector<u8>(16, 0xFF));
    EXPECT_EQ(cross_error, 3);
    EXPECT_EQ(kept, std::vector<u8>(8, 0));
    EXPECT_EQ(window_error, 3);
    EXPECT_EQ(header, (std::vector<u8>{0x80, 0x37, 0x12, 0x40}));
    EXPECT_EQ(inside_error, 0);
}

TEST(MemRouting, CopiesAndFillsUseTheMonitorOutsideTheWindow) {
    Sim s;
    s.go("M 80300000,8030000F,80300008\nM 80300008,8030000F,80300000\nFB 80300100,8030017F,1\nFW 80300200,8030027F,1234\n");
    auto down = txns(86);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].params[0], 0x8030000Fu);   // the tops: source end, destination end
    EXPECT_EQ(down[0].params[1], 0x80300017u);
    EXPECT_EQ(down[0].params[2], 0x8030000Fu - 16);   // source top - count
    auto up = txns(85, 0x80300008);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].params[1], 0x80300000u);
    EXPECT_EQ(up[0].params[2], 0x80300010u);
    ASSERT_EQ(txns(82, 0x80300100).size(), 1u);
    EXPECT_EQ(txns(82, 0x80300100)[0].params[1], 0x80300180u);
    ASSERT_EQ(txns(83, 0x80300200).size(), 1u);
    EXPECT_EQ(txns(83, 0x80300200)[0].params[2], 0x1234u);
}

TEST(MemRouting, OfflineUsesOnlyTheBoard) {
    Sim s;
    s.go("EB B0001000,5A\nDB B0001000,,1\nDB 80000000,,1\nFB B0002000,B000200F,7\nDB B0002000,,4\n", {"-!"});
    EXPECT_TRUE(qzsim::sim_txn_log.empty());
    EXPECT_EQ(row_after(s.screen, "DB B0001000,,1"), "B0001000  5A  Z");
    EXPECT_EQ(row_after(s.screen, "DB 80000000,,1"), "80000000  ????");
    EXPECT_EQ(row_after(s.screen, "DB B0002000,,4"), "B0002000  07 07  07 07  ....");
}
