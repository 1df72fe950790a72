#include "platform/dosmem/dosmem.h"
#include <gtest/gtest.h>

namespace {
class DosMemTest : public ::testing::Test {
protected:
    void TearDown() override { dosmem_defaults(); }
};
}

TEST_F(DosMemTest, BudgetIsSpentAndExhausted) {
    dosmem_set_budget(100);
    EXPECT_EQ(dos_largest_free(), 100u);
    std::uint8_t* a = dos_alloc(60);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(dos_block_paras(a), 60u);
    EXPECT_EQ(dos_largest_free(), 40u);
    EXPECT_EQ(dos_alloc(41), nullptr);
    std::uint8_t* b = dos_alloc(40);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dos_largest_free(), 0u);
    EXPECT_EQ(dos_alloc(1), nullptr);

    dos_free(a);
    EXPECT_EQ(dos_largest_free(), 60u);
    EXPECT_EQ(dos_block_paras(a), 0u);
    dos_free(a);                       // a second free changes nothing
    EXPECT_EQ(dos_largest_free(), 60u);
}

TEST_F(DosMemTest, BlocksAreZeroedAndWholeParagraphs) {
    std::uint8_t* a = dos_alloc(2);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(a[i], 0) << i;
    a[31] = 0xAA;                      // the last byte is the block's own
}

TEST_F(DosMemTest, ResetFreesEverythingAndKeepsTheBudget) {
    dosmem_set_budget(50);
    ASSERT_NE(dos_alloc(50), nullptr);
    dosmem_reset();
    EXPECT_EQ(dos_largest_free(), 50u);
    dosmem_defaults();
    EXPECT_EQ(dos_largest_free(), DOSMEM_DEFAULT_PARAS);
}

TEST_F(DosMemTest, SegmentsAndFarPointers) {
    dosmem_set_budget(0x1000);
    std::uint16_t a = dos_alloc_seg(0x400);
    std::uint16_t b = dos_alloc_seg(0x400);
    ASSERT_EQ(a, DOSMEM_FIRST_SEG);
    ASSERT_EQ(b, DOSMEM_FIRST_SEG + 0x400);
    EXPECT_EQ(dos_seg_paras(b), 0x400u);
    // seg:off names a linear address: seg x 16 + off.
    *far_to_host(far_ptr(a, 0x4000)) = 0x5A;
    EXPECT_EQ(*far_to_host(far_ptr(b, 0)), 0x5A);
    // A freed block's room is found again by the next allocation that fits.
    dos_free_seg(a);
    EXPECT_EQ(dos_alloc_seg(0x200), a);
    EXPECT_EQ(dos_largest_free(), 0x1000u - 0x800u);
    // Outside conventional memory and the page frame there is nothing.
    EXPECT_EQ(far_to_host(far_ptr(0xB800, 0)), nullptr);
}

TEST_F(DosMemTest, TheBudgetIsCappedAtConventionalMemory) {
    dosmem_set_budget(0xFFFFF);
    EXPECT_EQ(dos_largest_free(), DOSMEM_MAX_PARAS);
    EXPECT_EQ(dos_alloc_seg(DOSMEM_MAX_PARAS + 1), 0);
}
