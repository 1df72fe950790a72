// The paged line end of console listings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "control/core/console.h"
#include "control/core/ui/keyboard.h"
#include "control/core/macro.h"
#include "control/core/ui/screen.h"
#include "control/symbols/expr/display.h"
#include "platform/clock/clock.h"
#include "tests/support/files.h"
#include "tests/support/localhost.h"
#include "platform/signals/hooks.h"

namespace {

// Number of keys the hook may still supply. The hook lowers it even when it refuses, so a final
// value of exactly 0 shows that no further wait took place.
int typed_on_wait = 0;
bool type_on_wait() {
    if (typed_on_wait-- <= 0) return false;
    localhost_type("k");
    return true;
}

class PagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_win_ = scr.win_state[0];
        saved_cols_ = scr.cols;
        saved_redirect_ = mac.redirect_fd;
        clock_set(&clock_);
        localhost_setup(dir_);
        keyboard_defaults();
        console_defaults();
        scr.win_state[0].top = 40;
        scr.win_state[0].bottom = 45;   // 5 rows: a page stop every 4 lines
        scr.cols = 1000;
        mac.redirect_fd = 0;
        pending_break = 0;
        expr.page_count = 0;
        typed_on_wait = 0;
    }
    void TearDown() override {
        localhost_on_empty(nullptr);
        keyboard_defaults();
        console_defaults();
        clock_set(nullptr);
        localhost_setup("");
        scr.win_state[0] = saved_win_;
        scr.cols = saved_cols_;
        mac.redirect_fd = saved_redirect_;
        pending_break = 0;
    }
    // Calls page_newline `calls` times; the results as "0"/"1" and the output.
    std::string lines(int calls, std::string* results) {
        char buf[1000];
        capture_begin(buf, sizeof buf);
        // page_newline returns 0 to go on and 1 to stop, which becomes one digit per call.
        for (int i = 0; i < calls; ++i) *results += static_cast<char>('0' + page_newline());
        capture_end();
        return buf;
    }
    // The directory object must stay declared before dir_, because members are initialised in
    // declaration order and dir_ takes its path from it.
    TempDir tmp_{"qz_paging"};
    const std::string dir_ = tmp_.path();
    win_rec saved_win_;
    int saved_cols_ = 0;
    host_fd saved_redirect_ = 0;
    VirtualClock clock_;
};

TEST_F(PagingTest, EveryWindowHeightThePromptTakesTheLineEnd) {
    localhost_on_empty(type_on_wait);
    typed_on_wait = 2;
    std::string results;
    const std::string out = lines(9, &results);
    const std::string prompt = "\n Abort: Ctrl+C Key, Continue: Other";
    std::string erase;
    // The prompt has 35 characters after its newline, and each is wiped by backspace, space,
    // backspace. Its newline stays and serves as the line end of that call, so calls 5 and 9 print
    // the prompt where the others print a bare newline.
    for (int i = 0; i < 35; ++i) erase += "\b \b";
    EXPECT_EQ(out, "\n\n\n\n" + prompt + erase + "\n\n\n" + prompt + erase);
    EXPECT_EQ(results, "000000000");
    EXPECT_EQ(expr.page_count, 9);
    EXPECT_EQ(typed_on_wait, 0);
}

// A call that stops returns 1 without raising page_count. The count stays at 4, so the next call
// is at the same page stop and asks again; a key that goes on raises it to 5.
TEST_F(PagingTest, StopKeysEndTheListingAndTheCounterStays) {
    const struct {
        const char* keys;
        const char* results;
        int count;
    } cases[] = {
        {"\x03", "00001", 4},
        {"\x1B", "00001", 4},
        {"x", "00000", 5},
        {"\x03\x03", "000011", 4},   // the next call stops again
        {"\x03" "a", "000010", 5},   // unless the key says go on
    };
    for (const auto& c : cases) {
        keyboard_defaults();
        localhost_setup(dir_);
        localhost_type(c.keys);
        expr.page_count = 0;
        con.last_con_char = 0;
        std::string results;
        lines(static_cast<int>(std::string(c.results).size()), &results);
        EXPECT_EQ(results, c.results) << c.results;
        EXPECT_EQ(expr.page_count, c.count) << c.results;
        if (results.back() == '1') {
            EXPECT_EQ(con.last_con_char, '\n');
        }
    }
}

TEST_F(PagingTest, IntoAFileOnlyTheAbortCheckRuns) {
    mac.redirect_fd = 5;   // output is captured, so the handle is never written
    // Ten lines pass the four-line page stop without a prompt. A pending break still ends the
    // listing, and then no newline is written.
    std::string results;
    EXPECT_EQ(lines(10, &results), std::string(10, '\n'));
    EXPECT_EQ(results, "0000000000");
    pending_break = 1;
    results.clear();
    EXPECT_EQ(lines(1, &results), "");
    EXPECT_EQ(results, "1");
}

TEST_F(PagingTest, AOneRowWindowNeverStops) {
    // A stop comes after one line less than the window has rows; with 41 - 40 = 1 row that would
    // be 0 lines, so paging is off.
    scr.win_state[0].bottom = 41;
    std::string results;
    EXPECT_EQ(lines(6, &results), std::string(6, '\n'));
    EXPECT_EQ(results, "000000");
}

}  // namespace
