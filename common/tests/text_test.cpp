// The shared text helpers: Shift-JIS byte classes at their edges, ASCII
// upper case, and the bounded copy's limits.
#include "common/text.h"
#include <gtest/gtest.h>
#include <string>

TEST(SjisBytes, ClassesAtTheirEdges) {
    struct Case {
        int c;
        bool lead, trail;
    };
    const Case cases[] = {
        {0x3F, false, false}, {0x40, false, true}, {0x7E, false, true}, {0x7F, false, false},
        {0x80, false, true},  {0x81, true, true},  {0x9F, true, true},  {0xA0, false, true},
        {0xDF, false, true},  {0xE0, true, true},  {0xFC, true, true},  {0xFD, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c);
        EXPECT_EQ(sjis_lead(static_cast<u8>(k.c)), k.lead);
        EXPECT_EQ(sjis_trail(static_cast<u8>(k.c)), k.trail);
    }
}

TEST(ToUpper, OnlyAsciiLettersChange) {
    EXPECT_EQ(to_upper('a'), 'A');
    EXPECT_EQ(to_upper('z'), 'Z');
    EXPECT_EQ(to_upper('A'), 'A');
    EXPECT_EQ(to_upper('{'), '{');
    EXPECT_EQ(to_upper('`'), '`');
    EXPECT_EQ(to_upper(0x82), 0x82);   // a Shift-JIS pair stays as it is
    EXPECT_EQ(to_upper(0xA0), 0xA0);
}

TEST(CopyBounded, CutsTerminatesAndReadsNoFurtherThanTheLimit) {
    char dst[8];
    copy_bounded(dst, "abc", sizeof dst);
    EXPECT_STREQ(dst, "abc");
    copy_bounded(dst, "abcdefghij", sizeof dst);
    EXPECT_STREQ(dst, "abcdefg");
    copy_bounded(dst, nullptr, sizeof dst);
    EXPECT_STREQ(dst, "");
    copy_bounded(dst, "abc", 1);
    EXPECT_STREQ(dst, "");
    // A source without a terminator is read only up to the limit (the
    // sanitizer build sees any read past it).
    const char unterminated[4] = {'w', 'x', 'y', 'z'};
    copy_bounded(dst, unterminated, 5);
    EXPECT_STREQ(dst, "wxyz");
    // Overlapping: the text moves down within one buffer.
    char buf[16] = "  moved";
    copy_bounded(buf, buf + 2, sizeof buf);
    EXPECT_STREQ(buf, "moved");
}
