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
