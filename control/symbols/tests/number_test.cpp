// The symbol-free expression reader and the plain number reader.
#include <gtest/gtest.h>

#include <iterator>

#include "control/core/parse.h"
#include "control/core/settings.h"
#include "control/symbols/expr/eval.h"

namespace {

// Runs expression texts through eval_number and number texts through read_number, comparing the
// value, the error state and, for the second, how far it read. The two take their input
// differently: eval_number depends on the globals settings.input_radix and prs.cmd_err, while
// read_number gets its radix as an argument and answers through pointers. The fixture therefore
// saves the radix, clears the error before and after each test, and puts the radix back. The
// expression tables go through check, which sets both globals again for each row.
class NumberTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the override below, or TearDown would restore 16 instead of the
        // caller's radix.
        saved_radix_ = settings.input_radix;
        prs.cmd_err = 0;
        settings.input_radix = 16;
    }
    void TearDown() override {
        settings.input_radix = saved_radix_;
        prs.cmd_err = 0;
    }
    int saved_radix_ = 0;
};

struct Case {
    const char* text;
    int radix;
    // Compared as 32 bits, so negative results appear wrapped: -1 is 0xFFFFFFFF. Rows that expect
    // an error expect 0 here.
    u32 value;
    int err;
};

void check(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const Case& c = cases[i];
        settings.input_radix = c.radix;
        // A pending error makes eval_number return 0, so without this reset one failing row would
        // spoil the rows after it.
        prs.cmd_err = 0;
        EXPECT_EQ(eval_number(c.text), c.value) << c.text << " radix " << c.radix;
        EXPECT_EQ(prs.cmd_err, c.err) << c.text << " radix " << c.radix;
    }
}

// A prefix overrides the input radix: "_99" is 99 even in radix 16. 100000001 in radix 16 is 2^32
// + 1, which leaves 1.
TEST_F(NumberTest, NumbersAndPrefixes) {
    const Case cases[] = {
        {"10", 16, 0x10, 0},
        {"10", 10, 10, 0},
        {"$ff", 10, 0xFF, 0},
        {"@1010", 16, 10, 0},
        {"\\17", 16, 15, 0},
        {"_99", 16, 99, 0},
        {"0x1F", 10, 0x1F, 0},
        {"0X1f", 16, 0x1F, 0},
        {"1_000", 16, 0x1000, 0},       // separator in radix 16
        {"@1_0", 16, 2, 0},             // and in radix 2
        {"_1_0", 16, 0, 1},             // not in radix 10
        {"_", 16, 0, 1},
        {"12L", 10, 12, 0},
        {"0x10l", 10, 0x10, 0},
        {"$10L", 16, 0, 1},             // no suffix after a prefix
        {"100000001", 16, 1, 0},        // wraps in 32 bits
        {"$", 16, 0, 1},
        {"0x", 16, 0, 1},
        {"19", 8, 0, 1},
        {" 1 + 2 ", 10, 3, 0},
    };
    check(cases, std::size(cases));
}

// Letters count only as digits of the radix in force. "_abc" fails in radix 16 because the leading
// underscore has already switched to decimal.
TEST_F(NumberTest, NamesAreReadAsNumbers) {
    const Case cases[] = {
        {"add", 16, 0xADD, 0},
        {"ADD+1", 16, 0xADE, 0},
        {"add", 10, 0, 1},
        {"abz", 16, 0, 1},
        {"xyz", 16, 0, 1},
        {"_abc", 16, 0, 1},
    };
    check(cases, std::size(cases));
}

// Precedence follows C: in "1|2^3&1", 3&1 is 1, 2^1 is 3 and 1|3 is 3. Comparisons yield 0 or 1
// and chain from the left, so "3>2>1" becomes 1>1, which is 0.
TEST_F(NumberTest, OperatorsAndPrecedence) {
    const Case cases[] = {
        {"1+2*3", 10, 7, 0},
        {"(1+2)*3", 10, 9, 0},
        {"10-4-3", 10, 3, 0},           // left to right
        {"100/10/5", 10, 2, 0},
        {"2*3%4", 10, 2, 0},
        {"1<<4|1", 10, 17, 0},
        {"1|2^3&1", 10, 3, 0},
        {"1+1==2", 10, 1, 0},
        {"3>2>1", 10, 0, 0},
        {"1<=1", 10, 1, 0},
        {"2>=3", 10, 0, 0},
        {"1!=1", 10, 0, 0},
        {"1&&0||1", 10, 1, 0},
        {"2&&3", 10, 1, 0},
        {"-1", 10, 0xFFFFFFFF, 0},
        {"-1>0", 10, 1, 0},             // comparisons are unsigned
        {"-8>>1", 10, 0x7FFFFFFC, 0},   // logical shift
        {"1<<32", 10, 0, 0},
        {"2*-3", 10, 0xFFFFFFFA, 0},
        {"-2*3", 10, 0xFFFFFFFA, 0},
        {"!0", 10, 1, 0},
        {"!5+1", 10, 1, 0},
        {"~0", 10, 0xFFFFFFFF, 0},
        {"+5", 10, 5, 0},
        {"(~0)+1", 10, 0, 0},
        {"1+~0", 10, 0, 1},             // unary ~ and + only where an expression starts
        {"1*+2", 10, 0, 1},
        {"-~0", 10, 0, 1},
        {"((2))", 10, 2, 0},
        {"7/2", 10, 3, 0},
        {"5/0", 10, 0, 0},              // division by 0 gives 0
        {"5%0", 10, 0, 0},
        {"FFFFFFFF+2", 16, 1, 0},
    };
    check(cases, std::size(cases));
}

// Each character shifts the value left by 8 and is then added, not ORed: for 'a\xFF', 0x6100 +
// 0xFFFFFFFF wraps to 0x60FF.
TEST_F(NumberTest, CharacterConstants) {
    const Case cases[] = {
        {"'A'", 16, 0x41, 0},
        {"'AB'", 16, 0x4142, 0},
        {"'A'+1", 16, 0x42, 0},
        {"''", 16, 0, 0},
        {"'A", 16, 0x41, 0},            // no closing quote
        {"'", 16, 0, 1},                // nothing at all
        {"'\\n'", 16, 10, 0},
        {"'\\a\\r'", 16, 0x070D, 0},
        {"'\\x41'", 16, 0x41, 0},
        {"'\\101'", 16, 0x41, 0},
        {"'\\''", 16, 0x27, 0},
        {"'\\\\'", 16, 0x5C, 0},
        {"'\\xFF'", 16, 0xFFFFFFFF, 0}, // bytes are sign-extended
        {"'a\\xFF'", 16, 0x60FF, 0},
        {"'\x01'", 16, 0, 1},           // a control character ends it before it took anything
    };
    check(cases, std::size(cases));
}

TEST_F(NumberTest, SyntaxErrors) {
    const Case cases[] = {
        {"", 16, 0, 1},
        {"1 2", 16, 0, 1},
        {"(1", 16, 0, 1},
        {"1)", 16, 0, 1},
        {"1+", 16, 0, 1},
        {"1=2", 16, 0, 1},
        {"1+=2", 16, 0, 1},
        {"1<<=2", 16, 0, 1},
        {"1!2", 16, 0, 1},
        {"1,2", 16, 2, 0},              // the comma gives its right operand
        {"#1", 16, 0, 1},
        {"&1", 16, 0, 1},
        {".10", 16, 0, 1},
        {"1[0]", 16, 0, 1},
    };
    check(cases, std::size(cases));
}

// Calls eval_number directly, since check would clear the error set here.
TEST_F(NumberTest, AnEarlierErrorIsKept) {
    prs.cmd_err = 1;
    EXPECT_EQ(eval_number("5"), 0u);
    EXPECT_EQ(prs.cmd_err, 1);
    prs.cmd_err = CE_NO_SIZE;
    EXPECT_EQ(eval_number("5"), 0u);
    EXPECT_EQ(prs.cmd_err, CE_NO_SIZE);
}

TEST_F(NumberTest, PlainNumberReader) {
    struct RCase {
        const char* text;
        int radix;
        u32 value;
        int ok;
        // Characters consumed. A failed read leaves the pointer at the start, even after a prefix
        // as in "$".
        long used;
    } cases[] = {
        {"1F,", 16, 0x1F, 1, 2},
        {"$1F", 10, 0x1F, 1, 3},
        {"@11", 10, 3, 1, 3},
        {"\\17", 10, 15, 1, 3},
        {"_12", 16, 12, 1, 3},
        {"0x1f", 10, 0x1F, 1, 4},
        {"1_0", 16, 0x10, 1, 3},
        {"12L", 10, 12, 1, 2},
        {"12+3", 10, 12, 1, 2},
        {"g", 16, 0, 0, 0},
        {"$", 16, 0, 0, 0},
        {"", 10, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const char* p = c.text;
        // Neither expected result, so a reader that forgot to store ok would be caught.
        int ok = -1;
        EXPECT_EQ(read_number(&p, c.radix, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(p - c.text, c.used) << c.text;
    }
    EXPECT_EQ(prs.cmd_err, 0);   // the reader reports through ok only
}

}  // namespace
