#include "control/symbols/blkmem.h"
#include "control/core/settings.h"
#include "platform/dos/dos.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include "tests/support/localhost.h"
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {
class BlkMemTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.ems_flags = 0;
        ems_sim_configure(true, 16);
    }
    void TearDown() override {
        blkmem_defaults();
        ems_sim_defaults();
        dosmem_defaults();
        settings.ems_flags = 0;
    }

    // Start-up's order: detect, then the save slots.
    void bring_up() {
        settings.ems_flags = ems_detect();
        ASSERT_EQ(settings.ems_flags & 0x80, 0x80);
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
}

TEST_F(BlkMemTest, ParagraphAllocation) {
    dosmem_set_budget(100);
    u8* a = alloc_bytes(17);           // two paragraphs
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dos_block_paras(a), 2u);
    EXPECT_EQ(largest_free(), 98u);
    u8* b = alloc_para(98);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(largest_free(), 0u);
    u8* c = alloc_bytes(0);            // nothing asked, nothing spent
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(dos_block_paras(c), 0u);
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

TEST_F(BlkMemTest, DetectionKeepsTheFlagsAndSetsBit7) {
    settings.ems_flags = 1;
    EXPECT_EQ(ems_detect(), 0x81);
    EXPECT_EQ(blkmem.ems_frame, ems_page_frame());
    settings.ems_flags = 0;
    EXPECT_EQ(ems_detect(), 0x80);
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

    blkmem.ems_own_handle = b;
    blkmem.ems_own_pages = 6;
    ems_free_own();
    EXPECT_EQ(blkmem.ems_own_handle, 0);
    EXPECT_EQ(blkmem.ems_own_pages, 0);
    EXPECT_EQ(handles(), (std::vector<int>{0}));
    ems_free_own();                    // nothing left to free

    ems_sim_configure(false, 16);
    EXPECT_EQ(ems_alloc_pages(1), 0);
}

TEST_F(BlkMemTest, MapSlotsRestoreTheStartUpMap) {
    int h = ems_alloc_pages(2);        // mapped before start-up saves the map
    ASSERT_NE(h, 0);
    ASSERT_EQ(ems_map(h, 0, 0), 0);
    ems_page_frame()[0] = 0x5A;
    bring_up();

    ASSERT_EQ(ems_map(h, 1, 0), 0);
    ems_page_frame()[0] = 0xA5;
    ems_set_map(3);                    // as EXIT does
    EXPECT_EQ(ems_page_frame()[0], 0x5A);
    ems_get_map(1);
    ASSERT_EQ(ems_map(h, 1, 0), 0);
    ems_set_map(1);
    EXPECT_EQ(ems_page_frame()[0], 0x5A);
    ems_get_map(5);                    // no such slot: nothing happens
    ems_set_map(-1);
}

TEST_F(BlkMemTest, WithoutEmsTheHousekeepingDoesNothing) {
    ems_sim_configure(false, 0);
    settings.ems_flags = ems_detect();
    ems_frame_init();
    ems_get_map(0);
    ems_set_map(3);
    ems_free_new_handles();
    EXPECT_EQ(blkmem.ems_frame, nullptr);
    EXPECT_EQ(largest_free(), DOSMEM_DEFAULT_PARAS);   // no save area taken
}

TEST_F(BlkMemTest, ExitFreesOnlyTheHandlesThatAppearedSinceStartUp) {
    int before = ems_alloc_pages(1);   // another program's handle
    ASSERT_NE(before, 0);
    bring_up();

    // The first clean-up has no snapshot to compare with: it frees nothing.
    int early = ems_alloc_pages(1);
    ems_free_new_handles();
    EXPECT_EQ(handles(), (std::vector<int>{0, before, early}));

    int own = ems_alloc_pages(2);
    blkmem.ems_own_handle = own;
    int later = ems_alloc_pages(3);
    ASSERT_NE(later, 0);
    ems_free_new_handles();
    EXPECT_EQ(handles(), (std::vector<int>{0, before, early, own}));

    ems_free_own();
    EXPECT_EQ(handles(), (std::vector<int>{0, before, early}));
}
