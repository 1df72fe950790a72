/*
 * Raises real SIGINT and SIGQUIT in the test process and checks the flags stop_request,
 * pending_break and break_enable afterwards. The fixture first puts a counting handler on both
 * signals, so previous_hits tells whether a signal went to the hooks or to the handler that was
 * there before them. Tests that raise a signal call hook_install themselves, after SetUp, so the
 * counting handler is the one found and later restored.
 */
#include "platform/signals/hooks.h"
#include <gtest/gtest.h>

namespace {
volatile std::sig_atomic_t previous_hits = 0;
void previous_handler(int) { previous_hits = previous_hits + 1; }

class HooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction sa {};
        sa.sa_handler = previous_handler;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &saved_int);
        sigaction(SIGQUIT, &sa, &saved_quit);
        previous_hits = 0;
    }
    void TearDown() override {
        // The saved actions go back last, so the process ends with its own handlers whatever this
        // call leaves installed.
        hooks_defaults();
        sigaction(SIGINT, &saved_int, nullptr);
        sigaction(SIGQUIT, &saved_quit, nullptr);
    }
    struct sigaction saved_int {};
    struct sigaction saved_quit {};
};
}

TEST_F(HooksTest, FlagsStartAsAtLoad) {
    EXPECT_EQ(stop_request, 0);
    EXPECT_EQ(pending_break, 0);
    EXPECT_EQ(break_enable, 1);
}

TEST_F(HooksTest, CtrlBreakSetsStopRequest) {
    hook_install();
    raise(SIGQUIT);
    EXPECT_EQ(stop_request, 1);
    EXPECT_EQ(pending_break, 0);
    EXPECT_EQ(previous_hits, 0);
}

TEST_F(HooksTest, CtrlCCopiesBreakEnable) {
    hook_install();
    raise(SIGINT);
    EXPECT_EQ(pending_break, 1);
    pending_break = 0;
    break_enable = 0;                  // while the target runs
    raise(SIGINT);
    EXPECT_EQ(pending_break, 0);
    EXPECT_EQ(stop_request, 0);
}

TEST_F(HooksTest, BreakDisabledForAScopeHoweverItEnds) {
    hook_install();
    try {
        break_disabled outer;
        {
            break_disabled inner;
        }
        EXPECT_EQ(break_enable, 0);     // the inner scope gives back what it found
        raise(SIGINT);
        EXPECT_EQ(pending_break, 0);
        // Unwinding destroys outer before the catch body runs, which brings break_enable back to
        // 1.
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(break_enable, 1);
    raise(SIGINT);
    EXPECT_EQ(pending_break, 1);
}

TEST_F(HooksTest, RestorePutsThePreviousHandlersBack) {
    hook_install();
    // Saving again here would save the hooks themselves, and previous_hits would stay 0 below.
    hook_install();                    // a second install keeps the first saved handlers
    hook_restore();
    raise(SIGINT);
    raise(SIGQUIT);
    EXPECT_EQ(previous_hits, 2);
    EXPECT_EQ(pending_break, 0);
    EXPECT_EQ(stop_request, 0);
}
