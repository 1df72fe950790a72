// Block memory: DOS paragraphs, EMS detection and housekeeping, block
// allocation, the free-block stack, runs and the two mappers.
#include "control/symbols/blkmem.h"
#include "control/core/cmdloop.h"
#include "control/core/startup.h"
#include "control/symbols/store.h"
#include "tests/support/store_fixture.h"
#include "platform/dos/dos.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include "tests/support/localhost.h"
#include "tests/support/harness.h"
#include "control/target/memaccess.h"
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {
class BlkMemTest : public ::testing::Test {
protected:
    void SetUp() override {
        cmdloop.line_seen = 1;
        settings.ems_flags = 0;
        ems_sim_configure(true, 16);
    }
    void TearDown() override {
        store_tear_down();
        cmdloop.line_seen = 0;
    }

    // Start-up's order: detect, then the save slots.
    void bring_up() {
        settings.ems_flags = ems_detect();
        ASSERT_EQ(settings.ems_flags & EMS_PRESENT, EMS_PRESENT);
        settings.ems_flags |= EMS_BLOCKS;
        ems_frame_init();
    }

    static std::vector<int> handles() {
        std::vector<std::pair<int, int>> list;
        EXPECT_EQ(ems_handle_list(&list), 0);
        std::vector<int> h;
        for (auto& e : list) h.push_back(e.first);
        return h;
    }
};

// A block's first byte as the strict frame or DOS memory holds it.
u8& first_byte(u32 blk) { return *blk_map(blk); }
}  // namespace

TEST_F(BlkMemTest, ParagraphAllocation) {
    dosmem_set_budget(100);
    u16 a = alloc_bytes(17);           // two paragraphs
    ASSERT_NE(a, 0);
    EXPECT_EQ(dos_seg_paras(a), 2u);
    EXPECT_EQ(largest_free(), 98u);
    u16 b = alloc_para(98);
    ASSERT_NE(b, 0);
    EXPECT_EQ(largest_free(), 0u);
    EXPECT_EQ(blkmem.dos_high, b + 98);
    EXPECT_NE(alloc_bytes(0), 0);      // nothing asked, nothing spent
}

// The message request is written to standard error so that the dying
// child shows it was sent before the program ended.
TEST_F(BlkMemTest, FailedAllocationSendsAMessageAndEndsTheProgram) {
    auto run = [] {
        static host_ops ops;
        localhost_setup("");
        ops = *host_current();
        ops.message = [](const char* text) { std::fprintf(stderr, "MESSAGE[%s]\n", text ? text : ""); };
        host_install(&ops);
        dosmem_set_budget(10);
        alloc_bytes(0xFFFFFFFFu);
        std::fprintf(stderr, "RETURNED\n");
    };
    EXPECT_DEATH(run(), "MESSAGE\\[");
}

TEST_F(BlkMemTest, Detection) {
    settings.ems_flags = 1;
    EXPECT_EQ(ems_detect(), 0x81);
    EXPECT_EQ(blkmem.ems_frame, EMS_FRAME_SEG);
    settings.ems_flags = 0;
    EXPECT_EQ(ems_detect(), 0x80);

    // 41h refused: the frame is the first entry of the 5800h list.
    blkmem.ems_frame = 0;
    ems_sim_fail_next(EMS_FN_FRAME);
    EXPECT_EQ(ems_detect(), 0x80);
    EXPECT_EQ(blkmem.ems_frame, EMS_FRAME_SEG);
    // Both refused, 40h refused, 42h refused: no driver.
    for (int fn : {EMS_FN_STATUS, EMS_FN_COUNTS}) {
        ems_sim_fail_next(fn);
        EXPECT_EQ(ems_detect(), 0) << std::hex << fn;
    }
    ems_sim_fail_next(EMS_FN_FRAME);
    ems_sim_fail_next(EMS_FN_MAPPABLE);
    EXPECT_EQ(ems_detect(), 0);
    ems_sim_configure(false, 16);
    settings.ems_flags = 1;
    EXPECT_EQ(ems_detect(), 0);
}

TEST_F(BlkMemTest, PagesAreReservedOnlyWhenEnoughAreUnallocated) {
    bring_up();
    int a = ems_alloc_pages(10);
    EXPECT_NE(a, 0);
    EXPECT_EQ(ems_alloc_pages(7), 0);
    int b = ems_alloc_pages(6);
    EXPECT_NE(b, 0);
    EXPECT_EQ(ems_alloc_pages(0), 0);
    ems_free_handle(a);
    ems_free_handle(0);                // ignored
    EXPECT_EQ(handles(), (std::vector<int>{0, b}));

    blkmem.own_handle = b;
    blkmem.own_pages = 6;
    ems_free_own();
    EXPECT_EQ(blkmem.own_handle, 0);
    EXPECT_EQ(blkmem.own_pages, 0);
    EXPECT_EQ(handles(), (std::vector<int>{0}));
    ems_free_own();                    // nothing left to free
}

TEST_F(BlkMemTest, MapSlotsRestoreTheStartUpMap) {
    int h = ems_alloc_pages(2);        // mapped before start-up saves the map
    ASSERT_NE(h, 0);
    ASSERT_EQ(ems_map(h, 0, 0), 0);
    *ems_frame_host(0) = 0x5A;
    bring_up();

    ASSERT_EQ(ems_map(h, 1, 0), 0);
    *ems_frame_host(0) = 0xA5;
    ems_set_map(MAP_SLOT_EXIT);        // as EXIT does
    EXPECT_EQ(*ems_frame_host(0), 0x5A);
    ems_get_map(1);
    ASSERT_EQ(ems_map(h, 1, 0), 0);
    ems_set_map(1);
    EXPECT_EQ(*ems_frame_host(0), 0x5A);
    ems_get_map(5);                    // no such slot: nothing happens
    ems_set_map(-1);
}

TEST_F(BlkMemTest, RefusedEmsCallsAreInternalErrors) {
    bring_up();
    struct Case {
        int fn;
        void (*call)();
    };
    const Case cases[] = {
        {EMS_FN_SAVE, [] { ems_get_map(0); }},
        {EMS_FN_RESTORE, [] { ems_set_map(0); }},
        {EMS_FN_HANDLES, [] { ems_handles_snap(); }},
        {EMS_FN_DEALLOCATE, [] { ems_free_handle(ems_alloc_pages(1)); }},
        {EMS_FN_MAP, [] {
             blkmem.page0 = NO_PAGE;
             blk_map(alloc_blk());
         }},
    };
    for (const auto& c : cases) {
        ems_sim_fail_next(c.fn);
        EXPECT_THROW(c.call(), CommandAbort) << std::hex << c.fn;
    }
    EXPECT_THROW(ems_map_page0(ems_alloc_pages(1) + 0x40), CommandAbort);   // no such handle
}

TEST_F(BlkMemTest, WithoutEmsTheHousekeepingDoesNothing) {
    ems_sim_configure(false, 0);
    settings.ems_flags = ems_detect();
    ems_frame_init();
    ems_get_map(0);
    ems_set_map(3);
    ems_free_new_handles();
    blk_multi_on();
    EXPECT_EQ(blkmem.multi, 0);
    EXPECT_EQ(blkmem.ems_frame, 0);
    EXPECT_EQ(largest_free(), DOSMEM_DEFAULT_PARAS);   // no save area taken
}

// Start-up takes the snapshot: exit frees every handle that appeared since,
// except the store's own, which it frees whenever there is one.
TEST_F(BlkMemTest, ExitFreesTheHandlesThatAppearedSinceStartUp) {
    int before = ems_sim_foreign_handle(1);   // another program's handle
    ASSERT_NE(before, 0);
    bring_up();

    int early = ems_alloc_pages(1);
    ems_free_new_handles();            // a clean-up: the new handle goes
    EXPECT_EQ(handles(), (std::vector<int>{0, before}));

    ASSERT_NE(alloc_blk(), 0u);        // the store's own handle
    const int own = blkmem.own_handle;
    int later = ems_alloc_pages(3);
    ASSERT_NE(later, 0);
    ems_free_new_handles();
    EXPECT_EQ(handles(), (std::vector<int>{0, before, own}));
    EXPECT_NE(early, 0);

    // Exit without -BEMS: the store's handle goes all the same, with the
    // swap area and the display switch's pages, and the start-up map is back.
    int swap = ems_alloc_pages(2);
    blkmem.areas.display_switch_handle = ems_alloc_pages(2);
    settings.ems_flags = EMS_PRESENT | EMS_BLOCKS;
    ems_sim_clear_counts();
    ems_release_all(swap);
    EXPECT_EQ(handles(), (std::vector<int>{0, before}));
    EXPECT_EQ(ems_sim_calls(EMS_FN_RESTORE), 1u);
    EXPECT_EQ(blkmem.own_handle, 0);
}

TEST_F(BlkMemTest, ExitGoesOnWhenTheDriverRefuses) {
    bring_up();
    ASSERT_NE(alloc_blk(), 0u);
    ems_sim_fail_next(EMS_FN_DEALLOCATE);
    EXPECT_NO_THROW(ems_release_all(0));
    EXPECT_EQ(ems_sim_calls(EMS_FN_RESTORE), 1u);
}

// ---------------------------------------------------------------- blocks

class BlocksTest : public ::testing::TestWithParam<Blocks> {
protected:
    void SetUp() override { cmdloop.line_seen = 1; }
    void TearDown() override {
        store_tear_down();
        cmdloop.line_seen = 0;
    }
    void up(u16 dos_paras = 0x1000, int ems_pages = 64) { store_bring_up(GetParam(), ems_pages, dos_paras); }
    bool ems() const { return GetParam() != Blocks::dos; }
};

TEST_P(BlocksTest, TheResetTakesPoolBlocksZeroAndOne) {
    up();
    EXPECT_EQ(store.mix_blk_max, 2);
    EXPECT_EQ(store.mix_ofs, SRC_CACHE_BYTES + HIST_RING_BYTES);
    if (ems()) {
        EXPECT_EQ(store.mix_blk[0], EMS_FIRST_BLOCK);
        EXPECT_EQ(store.mix_blk[1], 0x00020000u);
        EXPECT_EQ(blkmem.own_pages, 2);
    } else {
        // The default budget is 4 blocks: two are left.
        EXPECT_EQ(store.mix_blk[1] - store.mix_blk[0], u32{BLK_PARAS} << 16);
        EXPECT_NE(alloc_blk(), 0u);
        EXPECT_NE(alloc_blk(), 0u);
        EXPECT_EQ(alloc_blk(), 0u);
    }
}

TEST(BlockArea, SizesFromTheBudget) {
    cmdloop.line_seen = 1;
    // -B0: 2 blocks, both taken by the reset.
    store_bring_up(Blocks::dos, 0, 0x800);
    EXPECT_EQ(blkmem.dos_end - blkmem.dos_start, 2u * BLK_PARAS << 16);
    EXPECT_EQ(alloc_blk(), 0u);
    store_tear_down();
    cmdloop.line_seen = 0;
}

TEST_P(BlocksTest, FreedBlocksComeBackFirstAndTheStackHolds256) {
    up(0x1000, 2048);
    if (!ems()) GTEST_SKIP() << "the DOS area holds only a few blocks";
    std::vector<u32> taken;
    for (int i = 0; i < FREE_STACK_SIZE + 1; ++i) taken.push_back(alloc_blk());
    for (u32 b : taken) blk_free(b);   // the 257th is dropped
    EXPECT_EQ(blkmem.free_count, FREE_STACK_SIZE);
    EXPECT_EQ(alloc_blk(), taken[FREE_STACK_SIZE - 1]);
    for (int i = 1; i < FREE_STACK_SIZE; ++i) alloc_blk();
    EXPECT_EQ(blkmem.free_count, 0);
    const u32 fresh = alloc_blk();     // from the driver again, not the dropped one
    EXPECT_NE(fresh, taken[FREE_STACK_SIZE]);
    EXPECT_EQ(fresh, static_cast<u32>(blkmem.own_pages) << 16);
}

TEST_P(BlocksTest, ClearedBlocksAreZeroEvenWhenRecycled) {
    up(0x2000);
    u32 b = alloc_blk();
    ASSERT_NE(b, 0u);
    first_byte(b) = 0x77;
    blk_free(b);
    u32 c = alloc_blk_clr();
    EXPECT_EQ(c, b);
    EXPECT_EQ(first_byte(c), 0);
}

TEST(BlockRuns, GivingBackTheLastRunIsExactOtherwiseTheStack) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::dos, 0, 0x2000);   // 8 blocks, 6 free
    const u32 next = blkmem.dos_next;
    u32 a = blk_take_run(2);
    u32 b = blk_take_run(2);
    ASSERT_EQ(a, next);
    ASSERT_EQ(b, next + (2u * BLK_PARAS << 16));
    blk_give_run(b, 2);                // the last run: next-free moves back
    EXPECT_EQ(blkmem.dos_next, b);
    EXPECT_EQ(blkmem.free_count, 0);
    b = blk_take_run(2);
    blk_give_run(a, 2);                // an older one: its blocks go to the stack
    EXPECT_EQ(blkmem.free_count, 2);
    EXPECT_EQ(blkmem.dos_next, b + (2u * BLK_PARAS << 16));
    // A run the area cannot hold gives 0; what it took stays taken.
    EXPECT_EQ(blk_take_run(5), 0u);
    EXPECT_EQ(blkmem.dos_next, blkmem.dos_end);
    store_tear_down();
    cmdloop.line_seen = 0;
}

TEST(BlockMapping, OnePageAlternationRemapsOnEverySwitch) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::ems);
    u32 a = alloc_blk(), b = alloc_blk();
    ems_sim_clear_counts();
    for (int i = 0; i < 10; ++i) {
        blk_map(a);
        blk_map(a);
        blk_map(b);
    }
    EXPECT_EQ(ems_sim_calls(EMS_FN_MAP), 20u);
    store_tear_down();
    cmdloop.line_seen = 0;
}

TEST(BlockMapping, FourPagesHoldFourBlocksAndAFifthRemapsEveryAccess) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::ems_strict);
    std::vector<u32> blk;
    for (int i = 0; i < 5; ++i) {
        blk.push_back(alloc_blk());
        *blk_map(blk.back()) = static_cast<u8>(0x10 + i);
    }
    blk_multi_on();
    ems_sim_clear_counts();
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(*blk_map(blk[i]), 0x10 + i);
    EXPECT_EQ(ems_sim_calls(EMS_FN_MAP), 4u);   // the first round only
    // Four pointers stay good together.
    u8* p[4];
    for (int i = 0; i < 4; ++i) p[i] = blk_map(blk[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(*p[i], 0x10 + i);
    for (int i = 0; i < 5; ++i) blk_map(blk[i]);   // into the ring
    ems_sim_clear_counts();
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 5; ++i) EXPECT_EQ(*blk_map(blk[i]), 0x10 + i);
    EXPECT_EQ(ems_sim_calls(EMS_FN_MAP), 25u);
    blk_multi_off();
    store_tear_down();
    cmdloop.line_seen = 0;
}

TEST(BlockMapping, FourPageModeSavesAndRestoresSlot4AndForgetsTheMappings) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::ems);
    u32 a = alloc_blk();
    blk_map(a);                        // physical page 0 shows a
    ems_sim_clear_counts();
    {
        four_page_scope pages;
        EXPECT_EQ(blkmem.multi, 1);
        EXPECT_EQ(ems_sim_calls(EMS_FN_SAVE), 1u);
        {
            four_page_scope inner;     // already on: stays on after it
        }
        EXPECT_EQ(blkmem.multi, 1);
        blk_map(a);
        EXPECT_EQ(ems_sim_calls(EMS_FN_MAP), 1u);
    }
    EXPECT_EQ(blkmem.multi, 0);
    EXPECT_EQ(ems_sim_calls(EMS_FN_RESTORE), 1u);
    EXPECT_EQ(blkmem.page0, NO_PAGE);  // forgotten: the next access maps again
    blk_map(a);
    EXPECT_EQ(ems_sim_calls(EMS_FN_MAP), 2u);
    ems_get_map(0);
    EXPECT_EQ(blkmem.page0, NO_PAGE);
    // Another handle's page 0 in physical page 0 is mapped once.
    int h = ems_alloc_pages(1);
    ems_sim_clear_counts();
    ems_map_page0(h);
    ems_map_page0(h);
    EXPECT_EQ(ems_sim_calls(EMS_FN_MAP), 1u);
    blk_map(a);                        // and the store's block is mapped back
    EXPECT_EQ(ems_sim_calls(EMS_FN_MAP), 2u);
    store_tear_down();
    cmdloop.line_seen = 0;
}

// The command abort leaves four-page mode through the guard's end too.
TEST(BlockMapping, AnAbandonedCommandLeavesFourPageMode) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::ems);
    try {
        four_page_scope pages;
        throw CommandAbort{};
    } catch (const CommandAbort&) {
    }
    EXPECT_EQ(blkmem.multi, 0);
    store_tear_down();
    cmdloop.line_seen = 0;
}

TEST(BlockMemory, MemInitTakesTheFixedAreas) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::dos);
    const work_areas& a = blkmem.areas;
    EXPECT_EQ(dos_seg_paras(a.block_area), 0x1000u);
    EXPECT_EQ(dos_seg_paras(a.display_switch), DISPLAY_SWITCH_BYTES / 16);
    EXPECT_EQ(a.sjis_map, 0);          // English messages
    EXPECT_EQ(dos_seg_paras(a.jump_history), JUMP_HISTORY_PARAS);
    EXPECT_EQ(dos_seg_paras(a.backtrace_lines), (BACKTRACE_LINES_BYTES + 15) / 16);
    EXPECT_EQ(dos_seg_paras(a.free_stack), FREE_STACK_BYTES / 16);
    EXPECT_EQ(dos_seg_paras(a.boot_copy), BOOT_COPY_BYTES / 16);
    EXPECT_EQ(dos_seg_paras(a.segment_table), SEGMENT_TABLE_BYTES / 16);
    EXPECT_EQ(dos_seg_paras(a.lba_table), LBA_TABLE_BYTES / 16);
    store_tear_down();
    // With EMS the display switch takes two pages at the frame instead.
    store_bring_up(Blocks::ems);
    EXPECT_NE(blkmem.areas.display_switch_handle, 0);
    EXPECT_EQ(blkmem.areas.display_switch, 0);
    EXPECT_EQ(blkmem.areas.block_area, 0);
    store_tear_down();
    cmdloop.line_seen = 0;
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlocksTest, ::testing::Values(Blocks::dos, Blocks::ems, Blocks::ems_strict),
                         blocks_name);

// ---------------------------------------------------------------- in a session

TEST(BlockMemorySession, StartUpCopiesTheCartridgeStartAndExitLeavesNoEmsHandle) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!", "-SEMS16"};         // with the -SEMS area, freed once
    s.ems = true;
    s.keys = "abc=1\nEXIT\n";
    std::vector<u8> copy, target(BOOT_COPY_BYTES);
    std::vector<std::pair<int, int>> left;
    s.inspect = [&] {
        const u8* p = far_to_host(far_ptr(blkmem.areas.boot_copy, 0));
        copy.assign(p, p + BOOT_COPY_BYTES);
        tgt_read_block(target.data(), BOOT_COPY_ADDR, BOOT_COPY_BYTES);
        ems_handle_list(&left);
    };
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.screen_text().find(english(MSG_INTERNAL_ERROR).substr(1)), std::string::npos) << r.screen_text();
    EXPECT_EQ(copy, target);
    EXPECT_NE(std::count(copy.begin(), copy.end(), 0xFF), static_cast<long>(copy.size()));
    // No -BEMS: the store's handle went all the same, with every other.
    EXPECT_EQ(left, (std::vector<std::pair<int, int>>{{0, 0}}));
}
