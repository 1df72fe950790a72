// The store in the converter's configuration: plain memory blocks, zeroed
// whenever taken, and names never packed into handles.
#include "converter/tests/cvt_fixture.h"
#include <cstring>

TEST_F(CvtTest, BlocksAreZeroedWhenTakenAgain) {
    const u32 a = alloc_blk();
    ASSERT_NE(a, 0u);
    std::memset(blk_map(a), 0x5A, BLK_SIZE);
    blk_free(a);
    const u32 b = alloc_blk();
    EXPECT_EQ(b, a);                   // the block given back comes first
    const u8* p = blk_map(b);
    for (u32 i = 0; i < BLK_SIZE; ++i) ASSERT_EQ(p[i], 0) << i;
    // A store reset takes the same areas again, zeroed too.
    std::memset(blk_map(b), 0x5A, BLK_SIZE);
    cvt_store_reset();
    bool all_zero = true;
    for (int i = 0; i < blkmem.plain_used; ++i) {
        const u8* q = blk_map(static_cast<u32>(i + 1) << 16);
        for (u32 k = 0; k < BLK_SIZE && all_zero; ++k) all_zero = q[k] == 0 || i < 2;   // pool blocks 0 and 1
    }
    EXPECT_TRUE(all_zero);
    // A block that was never handed out is an internal error, never memory.
    EXPECT_THROW(blk_map(static_cast<u32>(blkmem.plain_used + 5) << 16), CommandAbort);
}

TEST_F(CvtTest, NamesAreNeverPacked) {
    cvt_store_reset();
    const u32 h = mix_put_string("_ab");
    EXPECT_LT(h, PACKED_NAME);
    EXPECT_GE(h, pool_handle(2, 0));
    char buf[16];
    mix_get_string(h, buf, sizeof buf);
    EXPECT_STREQ(buf, "_ab");
}
