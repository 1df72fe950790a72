/*
 * Exercises the simulated expanded memory driver: a pool of pages is allocated to handles, and
 * pages of a handle are mapped into a four-page frame through which the program reads and writes.
 * The EmsTest cases run twice, with the aliasing and with the strict frame, since the results a
 * program sees must be the same in both. What differs, the fate of a pointer kept across a remap,
 * has a test for each kind of frame at the end. The driver's state is global, so the tests
 * configure it first and restore the defaults when done.
 */
#include "platform/ems/ems.h"
#include "platform/dosmem/dosmem.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {
// A byte of the page frame as the program sees it, through the mapping.
std::uint8_t& frame_byte(std::uint32_t offset) { return *ems_frame_host(offset); }

// The parameter picks the frame: false aliasing, true strict. Each test starts with a driver
// present and a pool of 8 pages, the number the expected counts below are worked out from.
class EmsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ems_sim_configure(true, 8);
        ems_sim_strict(GetParam());
    }
    void TearDown() override { ems_sim_defaults(); }

    // Uses EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. If
    // the call fails without setting its outputs, the -1 shows up in the caller's comparison.
    static int free_pages() {
        int f = -1, t = -1;
        EXPECT_EQ(ems_unallocated_pages(&f, &t), 0);
        return f;
    }
};
}

// The calls get plausible arguments, and any non-zero status will do: the test fixes the refusal,
// not which error code an absent driver gives.
TEST_P(EmsTest, AbsentDriverRefusesEveryCall) {
    ems_sim_configure(false, 8);
    int h = 0, f = 0, t = 0, size = 0;
    std::vector<std::pair<int, int>> list;
    std::vector<std::uint8_t> map(16, 0xFF);
    EXPECT_NE(ems_status(), 0);
    std::uint16_t seg = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pages;
    EXPECT_NE(ems_page_frame(&seg), 0);
    EXPECT_NE(ems_mappable_pages(&pages), 0);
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

TEST_P(EmsTest, AllocateFreeAndPoolExhaustion) {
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
    // The error tells why a request fails: 1 page is within the pool of 8 but none is free, 9
    // pages could not be had even from an empty pool, and 0 pages is an error of its own.
    EXPECT_EQ(ems_allocate(1, &c), EMS_ERR_UNALLOCATED);
    EXPECT_EQ(ems_allocate(9, &c), EMS_ERR_TOTAL);
    EXPECT_EQ(ems_allocate(0, &c), EMS_ERR_ZERO);

    std::vector<std::pair<int, int>> list;
    ASSERT_EQ(ems_handle_list(&list), 0);
    // Handle 0 is listed without having been allocated, and owns no pages here; the others follow
    // with their page counts, 5 + 3 = 8.
    std::vector<std::pair<int, int>> expect = {{0, 0}, {a, 5}, {b, 3}};
    EXPECT_EQ(list, expect);

    ASSERT_EQ(ems_deallocate(a), 0);
    EXPECT_EQ(free_pages(), 5);
    // The handle is gone after the first call, so giving it back twice is refused and can't add
    // its pages to the pool again.
    EXPECT_EQ(ems_deallocate(a), EMS_ERR_HANDLE);
    EXPECT_EQ(ems_deallocate(0), EMS_ERR_HANDLE);   // the system's handle stays
    ASSERT_EQ(ems_allocate(5, &c), 0);
    EXPECT_EQ(free_pages(), 0);
}

TEST_P(EmsTest, MapChecksHandlePagesAndFrame) {
    int h = 0;
    ASSERT_EQ(ems_allocate(2, &h), 0);
    // Both page numbers count from 0: a handle of two pages has logical pages 0 and 1, and the
    // frame has physical pages 0 to 3. h + 1 is no handle, as only h was allocated.
    EXPECT_EQ(ems_map(h, 2, 0), EMS_ERR_LOGICAL);
    EXPECT_EQ(ems_map(h, 0, 4), EMS_ERR_PHYSICAL);
    EXPECT_EQ(ems_map(h + 1, 0, 0), EMS_ERR_HANDLE);
    EXPECT_EQ(ems_map(h, 1, 3), 0);
}

TEST_P(EmsTest, DataWrittenThroughTheFrameSurvivesRemapping) {
    int h = 0, g = 0;
    ASSERT_EQ(ems_allocate(3, &h), 0);
    ASSERT_EQ(ems_allocate(1, &g), 0);

    ASSERT_EQ(ems_map(h, 0, 0), 0);
    frame_byte(0) = 0x11;
    // The first and last byte are both marked, so that a remap which carried over only part of the
    // page would be noticed.
    frame_byte(EMS_PAGE - 1) = 0x12;
    ASSERT_EQ(ems_map(h, 1, 0), 0);    // another page in the same place
    EXPECT_EQ(frame_byte(0), 0);
    frame_byte(0) = 0x21;
    ASSERT_EQ(ems_map(g, 0, 0), 0);    // another handle
    frame_byte(0) = 0x31;
    // Physical page 0 has shown two other pages since, so the marks can only come from the logical
    // page itself and not from what was left in the frame.
    ASSERT_EQ(ems_map(h, 0, 2), 0);    // the first page again, elsewhere in the frame
    EXPECT_EQ(frame_byte(2 * EMS_PAGE), 0x11);
    EXPECT_EQ(frame_byte(3 * EMS_PAGE - 1), 0x12);
    ASSERT_EQ(ems_map(h, 1, 0), 0);
    EXPECT_EQ(frame_byte(0), 0x21);
    ASSERT_EQ(ems_map(g, 0, 1), 0);
    EXPECT_EQ(frame_byte(EMS_PAGE), 0x31);

    // A page written at one physical page and then shown at a second one
    // brings the latest contents along.
    frame_byte(2 * EMS_PAGE + 5) = 0x55;
    ASSERT_EQ(ems_map(h, 0, 3), 0);
    EXPECT_EQ(frame_byte(3 * EMS_PAGE + 5), 0x55);
}

TEST_P(EmsTest, SavedMapIsRestoredWithItsData) {
    int h = 0;
    ASSERT_EQ(ems_allocate(4, &h), 0);
    ASSERT_EQ(ems_map(h, 2, 0), 0);
    frame_byte(7) = 0x77;
    int size = 0;
    ASSERT_EQ(ems_map_array_size(&size), 0);
    std::vector<std::uint8_t> saved;
    ASSERT_EQ(ems_save_map(&saved), 0);
    EXPECT_EQ(static_cast<int>(saved.size()), size);

    ASSERT_EQ(ems_map(h, 3, 0), 0);
    frame_byte(7) = 0x99;
    // Physical page 0 goes from logical page 3 back to page 2 and shows its 0x77. The 0x99 written
    // just before must not be lost by the restore: mapping page 3 elsewhere brings it up again.
    ASSERT_EQ(ems_restore_map(saved), 0);
    EXPECT_EQ(frame_byte(7), 0x77);
    ASSERT_EQ(ems_map(h, 3, 1), 0);
    EXPECT_EQ(frame_byte(EMS_PAGE + 7), 0x99);

    // A map that names a freed handle, or has the wrong size, changes nothing.
    ASSERT_EQ(ems_deallocate(h), 0);
    EXPECT_EQ(ems_restore_map(saved), EMS_ERR_MAP_ARRAY);
    EXPECT_EQ(ems_restore_map(std::vector<std::uint8_t>(3)), EMS_ERR_MAP_ARRAY);
}

TEST_P(EmsTest, ReallocateGrowsAndShrinksWithinThePool) {
    int h = 0;
    ASSERT_EQ(ems_allocate(1, &h), 0);
    ASSERT_EQ(ems_map(h, 0, 0), 0);
    frame_byte(1) = 0x42;
    ASSERT_EQ(ems_reallocate(h, 3), 0);
    EXPECT_EQ(free_pages(), 5);
    // The new page takes the place of logical page 0 in the frame, so the 0x42 has to be found by
    // mapping page 0 at physical page 1.
    ASSERT_EQ(ems_map(h, 2, 0), 0);
    ASSERT_EQ(ems_map(h, 0, 1), 0);
    EXPECT_EQ(frame_byte(EMS_PAGE + 1), 0x42);   // growing keeps the old pages
    EXPECT_EQ(ems_reallocate(h, 9), EMS_ERR_TOTAL);
    ASSERT_EQ(ems_reallocate(h, 1), 0);
    // 8 - 1 = 7 pages are free again, and logical page 2, mapped a moment ago, no longer belongs
    // to the handle.
    EXPECT_EQ(free_pages(), 7);
    EXPECT_EQ(ems_map(h, 2, 0), EMS_ERR_LOGICAL);
}

TEST_P(EmsTest, PagesTakenAgainAfterTheyWereGivenBackAreFresh) {
    int h = 0;
    ASSERT_EQ(ems_allocate(8, &h), 0);
    for (int logical = 0; logical < 8; ++logical) {
        ASSERT_EQ(ems_map(h, logical, 0), 0);
        // A page is 16,384 bytes, so steps of 997 touch 17 places spread over it. The later loops
        // look at the same offsets, where stale data would show as 0x5A.
        for (std::uint32_t i = 0; i < EMS_PAGE; i += 997) frame_byte(i) = 0x5A;
    }
    // Shrinking and growing again, and freeing and allocating again.
    ASSERT_EQ(ems_reallocate(h, 2), 0);
    ASSERT_EQ(ems_reallocate(h, 8), 0);
    for (int logical = 2; logical < 8; ++logical) {
        ASSERT_EQ(ems_map(h, logical, 1), 0);
        for (std::uint32_t i = 0; i < EMS_PAGE; i += 997) ASSERT_EQ(frame_byte(EMS_PAGE + i), 0) << logical;
    }
    ASSERT_EQ(ems_map(h, 1, 2), 0);
    EXPECT_EQ(frame_byte(2 * EMS_PAGE), 0x5A);   // the pages kept keep their data
    ASSERT_EQ(ems_deallocate(h), 0);
    EXPECT_EQ(free_pages(), 8);
    ASSERT_EQ(ems_allocate(8, &h), 0);
    // The refused call must leave h alone: the loop below still maps through the handle from the
    // allocation before it.
    EXPECT_EQ(ems_allocate(1, &h), EMS_ERR_UNALLOCATED);   // the pool is still the limit
    for (int logical = 0; logical < 8; ++logical) {
        ASSERT_EQ(ems_map(h, logical, 3), 0);
        for (std::uint32_t i = 0; i < EMS_PAGE; i += 997) ASSERT_EQ(frame_byte(3 * EMS_PAGE + i), 0) << logical;
    }
}

TEST_P(EmsTest, TheFrameLiesInTheDosAddressSpace) {
    std::uint16_t seg = 0;
    ASSERT_EQ(ems_page_frame(&seg), 0);
    EXPECT_EQ(seg, EMS_FRAME_SEG);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pages;
    ASSERT_EQ(ems_mappable_pages(&pages), 0);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0], (std::pair<std::uint16_t, std::uint16_t>{EMS_FRAME_SEG, 0}));
    // Segments count in units of 16 bytes, so a page of 16,384 bytes is 0x400 segments and
    // physical page 3 starts 0xC00 above the frame.
    EXPECT_EQ(pages[3], (std::pair<std::uint16_t, std::uint16_t>{EMS_FRAME_SEG + 3 * 0x400, 3}));

    int h = 0;
    ASSERT_EQ(ems_allocate(2, &h), 0);
    ASSERT_EQ(ems_map(h, 1, 2), 0);
    *far_to_host(far_ptr(EMS_FRAME_SEG + 0x800, 9)) = 0x3C;
    // Segment + 0x800 is 0x8000 bytes into the frame, the start of physical page 2: a far pointer
    // and the frame's own access must reach the same byte.
    EXPECT_EQ(frame_byte(2 * EMS_PAGE + 9), 0x3C);
    ASSERT_EQ(ems_map(h, 1, 0), 0);
    EXPECT_EQ(*far_to_host(far_ptr(EMS_FRAME_SEG, 9)), 0x3C);
}

TEST_P(EmsTest, RefusedCallsAndCallCounts) {
    int h = 0;
    ems_sim_clear_counts();
    // Arms one refusal for one function. The refused call is counted too, hence 2 calls for one
    // success.
    ems_sim_fail_next(EMS_FN_ALLOCATE);
    EXPECT_EQ(ems_allocate(1, &h), EMS_ERR_FUNCTION);
    ASSERT_EQ(ems_allocate(1, &h), 0);             // only the next call fails
    EXPECT_EQ(ems_sim_calls(EMS_FN_ALLOCATE), 2u);
    ems_sim_fail_next(EMS_FN_MAP);
    EXPECT_NE(ems_map(h, 0, 0), 0);
    EXPECT_EQ(ems_map(h, 0, 0), 0);
    EXPECT_EQ(ems_sim_calls(EMS_FN_MAP), 2u);
    EXPECT_EQ(ems_sim_calls(EMS_FN_SAVE), 0u);
    ems_sim_fail_next(EMS_FN_FRAME);
    std::uint16_t seg = 0;
    EXPECT_NE(ems_page_frame(&seg), 0);
    // A refusal armed for the frame call leaves the driver itself present and working.
    EXPECT_EQ(ems_status(), 0);
}

TEST_P(EmsTest, ForeignHandlesAreListedAndCountAgainstThePool) {
    int f = ems_sim_foreign_handle(3);
    ASSERT_NE(f, 0);
    EXPECT_EQ(free_pages(), 5);
    std::vector<std::pair<int, int>> list;
    ASSERT_EQ(ems_handle_list(&list), 0);
    EXPECT_EQ(list, (std::vector<std::pair<int, int>>{{0, 0}, {f, 3}}));
    // 8 - 3 leaves 5 pages, so a foreign handle of 6 can't be made, and 0 says so.
    EXPECT_EQ(ems_sim_foreign_handle(6), 0);
}

// Gives the two runs readable suffixes in the test names; googletest takes only letters, digits
// and underscores there.
std::string frame_name(const ::testing::TestParamInfo<bool>& p) { return p.param ? "Strict" : "Aliasing"; }
INSTANTIATE_TEST_SUITE_P(Frame, EmsTest, ::testing::Values(false, true), frame_name);

// The strict frame poisons the copy a remap replaces: a pointer kept past
// the mapping no longer shows the page. (Under AddressSanitizer such a
// read is reported instead, so the check runs without it.)
TEST(EmsStrictFrame, AStalePointerSeesPoison) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the stale read is reported by AddressSanitizer";
#else
    ems_sim_configure(true, 4);
    ems_sim_strict(true);
    int h = 0;
    ASSERT_EQ(ems_allocate(2, &h), 0);
    ASSERT_EQ(ems_map(h, 0, 0), 0);
    std::uint8_t* p = ems_frame_host(4);
    *p = 0x42;
    // Replaces the page p was taken from. The strict frame has to write the 0x42 back to logical
    // page 0 before it poisons the copy, or the last check would fail.
    ASSERT_EQ(ems_map(h, 1, 0), 0);
    EXPECT_EQ(*p, EMS_POISON);
    ASSERT_EQ(ems_map(h, 0, 1), 0);
    EXPECT_EQ(frame_byte(EMS_PAGE + 4), 0x42);    // the data went back to its page
    ems_sim_defaults();
#endif
}

// The aliasing frame copies nothing: a pointer stays the page's own.
TEST(EmsAliasingFrame, APointerFollowsItsPage) {
    // The frame kind isn't set here: the test relies on aliasing being in force, as it is when no
    // test has left strict mode on.
    ems_sim_configure(true, 4);
    int h = 0;
    ASSERT_EQ(ems_allocate(2, &h), 0);
    ASSERT_EQ(ems_map(h, 0, 0), 0);
    std::uint8_t* p = ems_frame_host(4);
    // Logical page 0 now shows at physical pages 0 and 3 at once. The write through p comes after
    // this mapping, so it can appear at page 3 only if both are the same memory.
    ASSERT_EQ(ems_map(h, 0, 3), 0);
    *p = 0x42;
    EXPECT_EQ(frame_byte(3 * EMS_PAGE + 4), 0x42);
    ems_sim_defaults();
}

// The shipped control program's driver from QZ_EMS_PAGES: unset the full
// pool, 0 no driver, a count that pool; anything else is refused and
// changes nothing.
TEST(EmsFromEnv, PoolSizeFromTheEnvironment) {
    struct Case {
        const char* value;             // null: unset
        bool ok;
        int total;                     // -1: no driver
    };
    // 2048 is the largest count accepted and 2049 the first refused. A number must be the whole
    // value, so 12x fails, and one too long for an integer is refused rather than cut down.
    const Case cases[] = {
        {nullptr, true, EMS_DEFAULT_PAGES}, {"0", true, -1},   {"16", true, 16},
        {"2048", true, 2048},               {"2049", false, 0}, {"-1", false, 0},
        {"12x", false, 0},                  {"", false, 0},     {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ems_sim_configure(true, 3);    // what a refused value leaves
        if (c.value)
            setenv(EMS_PAGES_ENV, c.value, 1);
        else
            unsetenv(EMS_PAGES_ENV);
        EXPECT_EQ(ems_sim_from_env(), c.ok);
        int f = 0, t = 0;
        // A refused value must leave the pool of 3 set above. An accepted 0 also returns true, but
        // then the driver is absent and there is no total to ask for, so the status is checked
        // instead.
        const int want = c.ok ? c.total : 3;
        if (want < 0) {
            EXPECT_NE(ems_status(), 0);
        } else {
            ASSERT_EQ(ems_unallocated_pages(&f, &t), 0);
            EXPECT_EQ(t, want);
        }
    }
    // The environment belongs to the whole process, so the variable is removed lest later tests
    // pick it up.
    unsetenv(EMS_PAGES_ENV);
    ems_sim_defaults();
}
