// The loader's shared machinery: cursors with and without preloading and
// bulk reads, the string window, chain slots, local records, and what a
// load gives back on every path.
#include "control/symbols/load/tests/load_fixture.h"
#include "common/bytes.h"
#include <cstring>

namespace {

// Bytes whose value tells their offset.
std::string pattern(u32 n) {
    std::string s(n, '\0');
    for (u32 i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class Cursors : public LoadTest, public ::testing::WithParamInterface<u16> {};

TEST_P(Cursors, ReadAndSeekAcrossBlocks) {
    ldr.flags = GetParam();
    const std::string data = pattern(50000);
    put("t.bin", data);
    ASSERT_EQ(obj_open("t.bin"), 0);
    EXPECT_EQ(ldr.file_size, 50000u);
    const u32 table = 1000, size = 45000;
    ASSERT_EQ(setup_mem(0, table, size, 0), 0);
    if (ldr.flags & LDF_WHOLE) {
        EXPECT_EQ(ldr.cur[0].first_slot, 0);
        EXPECT_EQ(ldr.preload_used, 0);
    } else if (ldr.flags & LDF_PRELOAD) {
        EXPECT_EQ(ldr.cur[0].end_slot - ldr.cur[0].first_slot, 3);
    } else {
        EXPECT_EQ(ldr.cur[0].first_slot, 0);
    }
    std::vector<u8> buf(20000);
    struct {
        u32 offset, count, want;
    } cases[] = {
        {0, 100, 100}, {16380, 10, 10}, {16384 * 2 - 5, 12000, 12000}, {100, 20000, 20000}, {44990, 10, 10},
    };
    for (const auto& c : cases) {
        lseek_xf(0, table, c.offset);
        const u32 got = read_xf(0, buf.data(), c.count);
        ASSERT_EQ(got, std::min(c.want, c.count)) << c.offset;
        EXPECT_EQ(std::memcmp(buf.data(), data.data() + table + c.offset, got), 0) << c.offset;
        EXPECT_EQ(tell_xf(0), table + c.offset + got);
    }
    obj_close_all();
}

TEST_P(Cursors, ReadingPastAPreloadedTableIsShort) {
    ldr.flags = GetParam();
    const std::string data = pattern(40000);
    put("t.bin", data);
    ASSERT_EQ(obj_open("t.bin"), 0);
    // Two tables side by side: cursor 0's read stops at its own end, and
    // never reaches cursor 1's blocks.
    ASSERT_EQ(setup_mem(0, 0, 20000, 0), 0);
    ASSERT_EQ(setup_mem(1, 20000, 20000, 0), 0);
    std::vector<u8> buf(8000);
    lseek_xf(0, 0, 19000);
    const u32 got = read_xf(0, buf.data(), 8000);
    if (ldr.flags & (LDF_PRELOAD | LDF_WHOLE)) {
        EXPECT_EQ(got, 1000u);
        EXPECT_EQ(read_xf_all(0, buf.data(), 1), LOAD_ILLEGAL);
    } else {
        EXPECT_EQ(got, 8000u);   // the file itself goes on
    }
    EXPECT_EQ(std::memcmp(buf.data(), data.data() + 19000, 1000), 0);
    obj_close_all();
}

INSTANTIATE_TEST_SUITE_P(Modes, Cursors,
                         ::testing::Values(u16{0}, u16{LDF_PRELOAD}, u16{LDF_BULK}, u16{LDF_PRELOAD | LDF_BULK},
                                           u16{LDF_WHOLE | LDF_PRELOAD | LDF_BULK}),
                         [](const ::testing::TestParamInfo<u16>& p) { return "Flags" + std::to_string(p.param); });

TEST_F(LoadTest, TableBeyondTheFileOrTheSlotsIsRefused) {
    put("t.bin", pattern(1000));
    ASSERT_EQ(obj_open("t.bin"), 0);
    EXPECT_EQ(setup_mem(0, 500, 600, 0), LOAD_ILLEGAL);
    EXPECT_EQ(setup_mem(0, 0xFFFFFF00, 0x200, 0), LOAD_ILLEGAL);
    ldr.preload_used = PRELOAD_SLOTS;   // every slot taken
    EXPECT_EQ(setup_mem(0, 0, 1000, 0), LOAD_FULL);
    ldr.preload_used = 0;
    obj_close_all();
}

// A host that announces more than it was asked for: the block gets only
// what was asked, and the stream is drained of the rest.
host_ops greedy_ops;
const host_ops* real_ops;
s32 greedy_read_long(host_fd h, s32 n) {
    const s32 got = real_ops->read_long(h, n + 3000);
    return got;
}

TEST_F(LoadTest, BulkReadTakesNoMoreThanItAskedFor) {
    const std::string data = pattern(20000);
    put("t.bin", data);
    ASSERT_EQ(obj_open("t.bin"), 0);
    real_ops = host_current();
    greedy_ops = *real_ops;
    greedy_ops.read_long = greedy_read_long;
    host_install(&greedy_ops);
    const u32 b = alloc_blk_clr();
    ASSERT_NE(b, 0u);
    std::memset(blk_map(b), 0xEE, BLK_SIZE);
    h_lseek(ldr.fd[0], 0, 0);
    EXPECT_EQ(file_to_far(ldr.fd[0], b, 100), 100u);
    const u8* p = blk_map(b);
    EXPECT_EQ(std::memcmp(p, data.data(), 100), 0);
    EXPECT_EQ(p[100], 0xEE);
    EXPECT_EQ(p[3099], 0xEE);
    // Nothing of the excess waits in the stream.
    u8 rest[16];
    EXPECT_EQ(h_read_long_data(rest, sizeof rest), 0);
    host_install(real_ops);
    blk_free(b);
    obj_close_all();
}

// A host whose long reads are counted and announce at most cap bytes.
host_ops capped_ops;
int long_reads = 0;
s32 long_cap = 0x7FFFFFFF;
s32 capped_read_long(host_fd h, s32 n) {
    ++long_reads;
    return real_ops->read_long(h, std::min(n, long_cap));
}

TEST_F(LoadTest, APreloadFillsRunsOfBlocksFromOneLongReadEach) {
    const u32 table = 7, size = (PRELOAD_RUN_BLOCKS + 4) * BLK_SIZE + 999;
    const std::string data = pattern(table + size + 50);
    put("t.bin", data);
    real_ops = host_current();
    capped_ops = *real_ops;
    capped_ops.read_long = capped_read_long;
    host_install(&capped_ops);
    struct {
        s32 cap;
        int reads;
    } cases[] = {{0x7FFFFFFF, 2}, {50000, 11 + 2}};   // a host that gives less is asked again
    for (const auto& c : cases) {
        long_cap = c.cap;
        ASSERT_EQ(obj_open("t.bin"), 0);
        long_reads = 0;
        ASSERT_EQ(setup_mem(3, table, size, 0), 0) << c.cap;
        EXPECT_EQ(long_reads, c.reads) << c.cap;
        EXPECT_EQ(ldr.cur[3].end_slot - ldr.cur[3].first_slot, static_cast<int>(PRELOAD_RUN_BLOCKS + 5));
        EXPECT_EQ(ldr.cur[3].table_size, size);
        std::vector<u8> buf(size + 10);
        EXPECT_EQ(read_xf(3, buf.data(), size + 10), size);
        EXPECT_EQ(std::memcmp(buf.data(), data.data() + table, size), 0) << c.cap;
        obj_close_all();
    }
    // A file that ends inside the table is a short read.
    long_cap = 0x7FFFFFFF;
    put("short.bin", data.substr(0, table + size - 1));
    ASSERT_EQ(obj_open("short.bin"), 0);
    ldr.file_size = table + size;      // as if the file shrank after it was opened
    EXPECT_EQ(setup_mem(3, table, size, 0), LOAD_ILLEGAL);
    u8 rest[16];
    EXPECT_EQ(h_read_long_data(rest, sizeof rest), 0);   // nothing left in the stream
    host_install(real_ops);
    obj_close_all();
}

TEST_F(LoadTest, FreeBehindGivesBackPassedBlocks) {
    put("t.bin", pattern(50000));
    ASSERT_EQ(obj_open("t.bin"), 0);
    ASSERT_EQ(setup_mem(2, 0, 50000, 1), 0);
    const int before = blkmem.free_count;
    lseek_xf(2, 0, 16384 * 2 + 5);   // offset non-zero: the watermark stays
    EXPECT_EQ(blkmem.free_count, before);
    lseek_xf(2, 16384 * 2 + 5, 0);
    EXPECT_EQ(blkmem.free_count, before + 2);
    EXPECT_EQ(ldr.preload[1], PRELOAD_FREED);
    EXPECT_EQ(ldr.preload[2], PRELOAD_FREED);
    u8 b[4];
    EXPECT_EQ(read_xf(2, b, 4), 4u);
    // A freed block reads as nothing, never as another table's data.
    lseek_xf(2, 0, 10);
    EXPECT_EQ(read_xf(2, b, 4), 0u);
    obj_close_all();
    EXPECT_EQ(blkmem.free_count, before + 4);
}

TEST_F(LoadTest, SeekBeforeATableAbandonsAndGivesEverythingBack) {
    put("t.bin", pattern(50000));
    const int handles = free_handles();
    const int free_before = blkmem.free_count;
    for (int round = 0; round < 12; ++round) {
        EXPECT_THROW(
            {
                obj_session session;
                ASSERT_EQ(obj_open("t.bin"), 0);
                ASSERT_EQ(setup_mem(0, 20000, 20000, 0), 0);
                ASSERT_EQ(chain_slots_take(5000), 0);
                lseek_xf(0, 100, 0);
            },
            CommandAbort);
    }
    EXPECT_EQ(free_handles(), handles);
    for (host_fd h : ldr.fd) EXPECT_EQ(h, HOST_FD_FAIL);
    EXPECT_EQ(blkmem.free_count, free_before + 4);   // two preload and two slot blocks, back each time
}

TEST_F(LoadTest, StringWindow) {
    // A table of strings: the strings around the window's end, a string
    // longer than a name may be, and one that runs to the table's end.
    std::string table = "....";
    std::vector<std::pair<u32, std::string>> strings;
    auto add = [&](const std::string& s) {
        strings.push_back({static_cast<u32>(table.size()), s});
        table += s + '\0';
    };
    add("first");
    while (table.size() < 4096 - 60) add("s" + std::to_string(table.size()));
    add(std::string(100, 'a'));        // crosses the first window's end
    add("after");
    add(std::string(300, 'L'));
    while (table.size() < 9000) add("t" + std::to_string(table.size()));
    const u32 last = static_cast<u32>(table.size());
    table += "unterminated";
    put("t.bin", "HEAD" + table);
    ASSERT_EQ(obj_open("t.bin"), 0);
    str_window_at(4, static_cast<u32>(table.size()));
    for (const auto& [ofs, s] : strings) {
        const std::string want = s.substr(0, OBJ_NAME_MAX);
        EXPECT_EQ(Qj_get_name(ofs), want) << ofs;
    }
    // Backwards too, and the edges.
    EXPECT_STREQ(Qj_get_name(strings[0].first), "first");
    EXPECT_STREQ(Qj_get_name(last), "unterminated");
    EXPECT_STREQ(Qj_get_name(static_cast<u32>(table.size())), "");
    EXPECT_STREQ(Qj_get_name(0xFFFFFFF0), "");
    obj_close_all();
}

TEST_F(LoadTest, ChainSlots) {
    ASSERT_EQ(chain_slots_take(5000), 0);
    EXPECT_EQ(ldr.slot_blk_max, 2);
    EXPECT_NE(xf_chain_getp(4999), nullptr);
    EXPECT_EQ(xf_chain_getp(5000), nullptr);
    EXPECT_EQ(xf_chain_get(4097), 0u);
    xf_chain_set(4097, 600);
    xf_chain_set(9999, 600);   // no slot: nothing happens
    EXPECT_EQ(xf_chain_get(4097), 600u);
    EXPECT_EQ(chain_slots_take(SLOTS_PER_BLK * 128 + 1), LOAD_FULL);
    obj_close_all();
    EXPECT_EQ(ldr.slot_blk_max, 0);
}

TEST_F(LoadTest, NewChainsAndLocalRecords) {
    chain_start_loading();
    u32 a = 0, b = 0;
    ASSERT_EQ(chain_new(&a), 0);
    ASSERT_EQ(chain_new(&b), 0);
    EXPECT_EQ(a, CHAIN_FIRST_DESC);
    EXPECT_EQ(b, CHAIN_FIRST_DESC + 1);
    const u8 alias[5] = {DT_ALIAS, 0x82, 0, 0, 0};
    ASSERT_EQ(chain_store(b, alias, sizeof alias), 0);
    EXPECT_EQ(chain_mcc(b), BT_INT);
    EXPECT_EQ(chain_store(b + 5, alias, sizeof alias), LOAD_FULL);   // not taken

    const u32 before = locals.local_count;
    EXPECT_EQ(mcc_loc_sym(LK_STATIC, BT_INT, 0x80001000, ""), 0);
    EXPECT_EQ(locals.local_count, before);
    EXPECT_EQ(mcc_loc_sym(LK_FRAME, BT_SHORT, static_cast<u32>(-8), "count"), 0);
    ASSERT_EQ(locals.local_count, before + 1);
    const l_symbol r = local_record(before);
    EXPECT_EQ(r.kind, LK_FRAME);
    EXPECT_EQ(r.type, BT_SHORT);
    EXPECT_EQ(r.value, static_cast<u32>(-8));
    char name[16];
    mix_get_string(r.name, name, sizeof name);
    EXPECT_STREQ(name, "count");
}

}  // namespace
