#include "platform/ems/ems.h"
#include <gtest/gtest.h>

namespace {
class EmsTest : public ::testing::Test {
protected:
    void SetUp() override { ems_sim_configure(true, 8); }
    void TearDown() override { ems_sim_defaults(); }

    static int free_pages() {
        int f = -1, t = -1;
        EXPECT_EQ(ems_unallocated_pages(&f, &t), 0);
        return f;
    }
};
}

TEST_F(EmsTest, AbsentDriverRefusesEveryCall) {
    ems_sim_configure(false, 8);
    int h = 0, f = 0, t = 0, size = 0;
    std::vector<std::pair<int, int>> list;
    std::vector<std::uint8_t> map(16, 0xFF);
    EXPECT_NE(ems_status(), 0);
    EXPECT_EQ(ems_page_frame(), nullptr);
    EXPECT_NE(ems_unallocated_pages(&f, &t), 0);
    EXPECT_NE(ems_allocate(1, &h), 0);
    EXPECT_NE(ems_map(1, 0, 0), 0);
    EXPECT_NE(ems_deallocate(1), 0);
    EXPECT_NE(ems_handle_list(&list), 0);
    EXPECT_NE(ems_save_map(&map), 0);
    EXPECT_NE(ems_restore_map(map), 0);
    EXPECT_NE(ems_map_array_size(&size), 0);
    EXPECT_NE(ems_reallocate(1, 2), 0);
}

TEST_F(EmsTest, AllocateFreeAndPoolExhaustion) {
    int total = 0, f = 0;
    ASSERT_EQ(ems_unallocated_pages(&f, &total), 0);
    EXPECT_EQ(f, 8);
    EXPECT_EQ(total, 8);

    int a = 0, b = 0, c = 0;
    ASSERT_EQ(ems_allocate(5, &a), 0);
    ASSERT_EQ(ems_allocate(3, &b), 0);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, a);
    EXPECT_EQ(free_pages(), 0);
    EXPECT_EQ(ems_allocate(1, &c), EMS_ERR_UNALLOCATED);
    EXPECT_EQ(ems_allocate(9, &c), EMS_ERR_TOTAL);
    EXPECT_EQ(ems_allocate(0, &c), EMS_ERR_ZERO);

    std::vector<std::pair<int, int>> list;
    ASSERT_EQ(ems_handle_list(&list), 0);
    std::vector<std::pair<int, int>> expect = {{0, 0}, {a, 5}, {b, 3}};
    EXPECT_EQ(list, expect);

    ASSERT_EQ(ems_deallocate(a), 0);
    EXPECT_EQ(free_pages(), 5);
    EXPECT_EQ(ems_deallocate(a), EMS_ERR_HANDLE);
    EXPECT_EQ(ems_deallocate(0), EMS_ERR_HANDLE);   // the system's handle stays
    ASSERT_EQ(ems_allocate(5, &c), 0);
    EXPECT_EQ(free_pages(), 0);
}

TEST_F(EmsTest, MapChecksHandlePagesAndFrame) {
    int h = 0;
    ASSERT_EQ(ems_allocate(2, &h), 0);
    EXPECT_EQ(ems_map(h, 2, 0), EMS_ERR_LOGICAL);
    EXPECT_EQ(ems_map(h, 0, 4), EMS_ERR_PHYSICAL);
    EXPECT_EQ(ems_map(h + 1, 0, 0), EMS_ERR_HANDLE);
    EXPECT_EQ(ems_map(h, 1, 3), 0);
}

TEST_F(EmsTest, DataWrittenThroughTheFrameSurvivesRemapping) {
    int h = 0, g = 0;
    ASSERT_EQ(ems_allocate(3, &h), 0);
    ASSERT_EQ(ems_allocate(1, &g), 0);
    std::uint8_t* frame = ems_page_frame();
    ASSERT_NE(frame, nullptr);

    ASSERT_EQ(ems_map(h, 0, 0), 0);
    frame[0] = 0x11;
    frame[EMS_PAGE - 1] = 0x12;
    ASSERT_EQ(ems_map(h, 1, 0), 0);    // another page in the same place
    EXPECT_EQ(frame[0], 0);
    frame[0] = 0x21;
    ASSERT_EQ(ems_map(g, 0, 0), 0);    // another handle
    frame[0] = 0x31;
    ASSERT_EQ(ems_map(h, 0, 2), 0);    // the first page again, elsewhere in the frame
    EXPECT_EQ(frame[2 * EMS_PAGE], 0x11);
    EXPECT_EQ(frame[3 * EMS_PAGE - 1], 0x12);
    ASSERT_EQ(ems_map(h, 1, 0), 0);
    EXPECT_EQ(frame[0], 0x21);
    ASSERT_EQ(ems_map(g, 0, 1), 0);
    EXPECT_EQ(frame[EMS_PAGE], 0x31);

    // A page written at one physical page and then shown at a second one
    // brings the latest contents along.
    frame[2 * EMS_PAGE + 5] = 0x55;
    ASSERT_EQ(ems_map(h, 0, 3), 0);
    EXPECT_EQ(frame[3 * EMS_PAGE + 5], 0x55);
}

TEST_F(EmsTest, SavedMapIsRestoredWithItsData) {
    int h = 0;
    ASSERT_EQ(ems_allocate(4, &h), 0);
    std::uint8_t* frame = ems_page_frame();
    ASSERT_EQ(ems_map(h, 2, 0), 0);
    frame[7] = 0x77;
    int size = 0;
    ASSERT_EQ(ems_map_array_size(&size), 0);
    std::vector<std::uint8_t> saved;
    ASSERT_EQ(ems_save_map(&saved), 0);
    EXPECT_EQ(static_cast<int>(saved.size()), size);

    ASSERT_EQ(ems_map(h, 3, 0), 0);
    frame[7] = 0x99;
    ASSERT_EQ(ems_restore_map(saved), 0);
    EXPECT_EQ(frame[7], 0x77);
    ASSERT_EQ(ems_map(h, 3, 1), 0);
    EXPECT_EQ(frame[EMS_PAGE + 7], 0x99);

    // A map that names a freed handle, or has the wrong size, changes nothing.
    ASSERT_EQ(ems_deallocate(h), 0);
    EXPECT_EQ(ems_restore_map(saved), EMS_ERR_MAP_ARRAY);
    EXPECT_EQ(ems_restore_map(std::vector<std::uint8_t>(3)), EMS_ERR_MAP_ARRAY);
}

TEST_F(EmsTest, ReallocateGrowsAndShrinksWithinThePool) {
    int h = 0;
    ASSERT_EQ(ems_allocate(1, &h), 0);
    std::uint8_t* frame = ems_page_frame();
    ASSERT_EQ(ems_map(h, 0, 0), 0);
    frame[1] = 0x42;
    ASSERT_EQ(ems_reallocate(h, 3), 0);
    EXPECT_EQ(free_pages(), 5);
    ASSERT_EQ(ems_map(h, 2, 0), 0);
    ASSERT_EQ(ems_map(h, 0, 1), 0);
    EXPECT_EQ(frame[EMS_PAGE + 1], 0x42);   // growing keeps the old pages
    EXPECT_EQ(ems_reallocate(h, 9), EMS_ERR_TOTAL);
    ASSERT_EQ(ems_reallocate(h, 1), 0);
    EXPECT_EQ(free_pages(), 7);
    EXPECT_EQ(ems_map(h, 2, 0), EMS_ERR_LOGICAL);
}
