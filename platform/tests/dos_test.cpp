/*
 * Checks the DOS layer's command tail, process exit and recorded display text. The tail tests turn
 * a host argc and argv into one string; the exit tests take dos_exit both as a thrown ProgramExit
 * and as a real process end. The fixture restores the defaults after each test, so that unwind
 * mode set by one doesn't reach the next.
 */
#include "platform/dos/dos.h"
#include "control/core/qztypes.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// The pointers lead into the strings of words, so words must not change once they are taken, and a
// copy of the object would still point at the first one's strings.
struct Argv {
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        for (auto& s : words) ptrs.push_back(s.data());
    }
    int argc() { return static_cast<int>(ptrs.size()); }
    char** argv() { return ptrs.data(); }
};

class DosTest : public ::testing::Test {
protected:
    void TearDown() override { dos_defaults(); }
};
}

TEST_F(DosTest, TailJoinsWordsWithSingleBlanks) {
    Argv a({"nkqzvr", "-J", "-B8,16", "game.out"});
    std::string tail = "old";
    ASSERT_TRUE(cmd_tail_get(a.argc(), a.argv(), &tail));
    EXPECT_EQ(tail, "-J -B8,16 game.out");

    Argv none({"nkqzvr"});
    ASSERT_TRUE(cmd_tail_get(none.argc(), none.argv(), &tail));
    EXPECT_EQ(tail, "");
}

TEST_F(DosTest, TailOf127BytesFitsAnd128IsRefused) {
    // "-x" + blank + word: total length 2 + 1 + n.
    Argv fits({"nkqzvr", "-x", std::string(124, 'a')});
    std::string tail;
    ASSERT_TRUE(cmd_tail_get(fits.argc(), fits.argv(), &tail));
    EXPECT_EQ(tail.size(), 127u);

    // 2 + 1 + 125 = 128 bytes, one too many: the call must fail and leave the output string as it
    // was.
    Argv over({"nkqzvr", "-x", std::string(125, 'a')});
    std::string kept = "kept";
    EXPECT_FALSE(cmd_tail_get(over.argc(), over.argv(), &kept));
    EXPECT_EQ(kept, "kept");
}

TEST_F(DosTest, UnwindExitCarriesTheLowByte) {
    struct Case { int code; int expect; };
    // Just the low 8 bits count: 0x1FF and -1 both give 255, and 256 wraps to 0.
    const Case cases[] = {{3, 3}, {0, 0}, {0x1FF, 255}, {-1, 255}, {256, 0}};
    dos_set_unwind(true);
    for (const auto& c : cases) {
        try {
            dos_exit(c.code);
            ADD_FAILURE() << "dos_exit returned for " << c.code;
        } catch (const ProgramExit& e) {
            EXPECT_EQ(e.code, c.expect) << "code " << c.code;
        }
    }
}

TEST_F(DosTest, ExitEndsTheProcessWithTheLowByte) {
    // The exit runs in a child process, and 0x105 & 0xFF = 5. Unwind mode must be off here, or
    // dos_exit would throw instead.
    EXPECT_EXIT(dos_exit(0x105), ::testing::ExitedWithCode(5), "");
}

TEST_F(DosTest, PcDisplayTextIsRecordedWithoutCarriageReturns) {
    int21_clear();
    int21_puts("Link error\r\n");
    int21_putc('!');
    EXPECT_EQ(int21_recorded(), "Link error\n!");
    int21_clear();
    EXPECT_EQ(int21_recorded(), "");
}
