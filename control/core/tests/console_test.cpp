// The console character path: capture, routing, the pipe filter and the
// abort check.
#include <gtest/gtest.h>

#include <string>

#include "control/core/console.h"
#include "control/core/ui/keyboard.h"
#include "control/core/link/link.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/link/pipe.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "tests/support/harness.h"
#include "platform/clock/clock.h"
#include "tests/support/localhost.h"
#include "platform/signals/hooks.h"

namespace {

std::string piped;
void collect(int c) { piped.push_back(static_cast<char>(c)); }

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = {mac.con_output_on, scr.cur_win, scr.cols, msgs.lang, mac.redirect_fd, mac.macro_fd, settings.asm_mode,
                  cpipe.sink};
        console_defaults();
        pipe_defaults();
        mac.con_output_on = 1;
        scr.cur_win = 0;
        scr.cols = 80;
        msgs.lang = 0;
        mac.redirect_fd = 0;
        mac.macro_fd = 0;
        settings.asm_mode = 0;
        cpipe.sink = collect;
        piped.clear();
        pending_break = 0;
    }
    void TearDown() override {
        console_defaults();
        pipe_defaults();
        mac.con_output_on = saved_.output_on;
        scr.cur_win = saved_.win;
        scr.cols = saved_.cols;
        msgs.lang = saved_.lang;
        mac.redirect_fd = saved_.redirect;
        mac.macro_fd = saved_.macro;
        settings.asm_mode = saved_.asm_mode;
        cpipe.sink = saved_.sink;
        pending_break = 0;
    }

    // Runs an output routine into a capture buffer and answers the text.
    template <class F>
    std::string captured(F f) {
        char buf[200];
        {
            capture_scope capture(buf, sizeof buf);
            f();
        }
        return buf;
    }

    struct {
        int output_on, win, cols, lang;
        host_fd redirect, macro;
        u16 asm_mode;
        pipe_sink_fn sink;
    } saved_{};
};

TEST_F(ConsoleTest, CaptureKeepsAtMostColumnsLessOneAndTheBufferSize) {
    char buf[10];
    capture_begin(buf, sizeof buf);
    EXPECT_TRUE(capture_active());
    EXPECT_STREQ(buf, "");
    con_puts("hello world");
    EXPECT_STREQ(buf, "hello wor");   // size - 1, terminated
    capture_end();
    EXPECT_FALSE(capture_active());

    scr.cols = 6;
    char wide[100];
    capture_begin(wide, sizeof wide);
    con_puts("abcdefgh");
    capture_end();
    EXPECT_STREQ(wide, "abcde");      // columns - 1

    // Captured text never reaches the command window.
    EXPECT_EQ(con.last_con_char, 0);
    EXPECT_EQ(piped, "");
}

// A capture ends with its scope, also when the command is abandoned.
TEST_F(ConsoleTest, CaptureScopeEndsOnTheWayToTheRecoveryPoint) {
    char buf[20];
    try {
        capture_scope capture(buf, sizeof buf);
        con_puts("partial");
        throw CommandAbort{};
    } catch (const CommandAbort&) {
        EXPECT_FALSE(capture_active());
    }
    EXPECT_STREQ(buf, "partial");
}

// A capture inside another (a back-trace line inside a captured listing)
// hands the console back to the outer one, which goes on where it was.
TEST_F(ConsoleTest, CaptureInsideACaptureGivesTheOuterOneBack) {
    char outer[40], inner[20];
    {
        capture_scope a(outer, sizeof outer);
        con_puts("one ");
        try {
            capture_scope b(inner, sizeof inner);
            con_puts("inside");
            throw CommandAbort{};
        } catch (const CommandAbort&) {
            EXPECT_TRUE(capture_active());
        }
        con_puts("two");
    }
    EXPECT_FALSE(capture_active());
    EXPECT_STREQ(outer, "one two");
    EXPECT_STREQ(inner, "inside");
}

TEST_F(ConsoleTest, CaptureComesBeforeEveryOtherRoute) {
    mac.con_output_on = 0;
    EXPECT_EQ(captured([] { con_puts("off"); }), "off");
    mac.con_output_on = 1;
    scr.cur_win = 3;
    EXPECT_EQ(captured([] { con_puts("popup"); }), "popup");
}

TEST_F(ConsoleTest, CaptureWithoutRoomStoresNothing) {
    capture_begin(nullptr, 0);
    con_puts("lost");
    EXPECT_TRUE(capture_active());
    capture_end();
    char one[1] = {'x'};
    capture_begin(one, 1);
    con_puts("lost");
    capture_end();
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(con.last_con_char, 0);
}

TEST_F(ConsoleTest, CharactersReachTheCommandWindowOnlyWhileItIsCurrentAndOn) {
    con_putc('a');
    EXPECT_EQ(con.last_con_char, 'a');

    mac.con_output_on = 0;
    con_putc('b');
    EXPECT_EQ(con.last_con_char, 'a');

    mac.con_output_on = 1;
    scr.cur_win = 1;                       // the code window is being drawn
    con_putc('c');
    EXPECT_EQ(con.last_con_char, 'a');

    scr.cur_win = 0;
    con_putc(0x1FF);                   // taken as a byte
    EXPECT_EQ(con.last_con_char, 0xFF);
}

// A colour a text leaves on in the command window (a symbol's highlight
// without its end) ends with its line: the next line, and the prompt,
// start in the normal attribute, as the window's redraw draws them. In
// other windows the attribute is the drawer's own.
TEST_F(ConsoleTest, EachCommandWindowLineStartsInTheNormalAttribute) {
    screen_defaults();
    screen_init();
    scr_locate(0, scr.lines - 2);
    con_puts("\xFF\x07name :");
    EXPECT_EQ(scr.cur_attr, ATTR_YELLOW);
    EXPECT_EQ(scr_cell_attr(5, scr.lines - 2), ATTR_YELLOW);
    con_puts("\n>");
    EXPECT_EQ(scr.cur_attr, ATTR_NORMAL);
    EXPECT_EQ(scr_cell_char(0, scr.lines - 1), '>');
    EXPECT_EQ(scr_cell_attr(0, scr.lines - 1), ATTR_NORMAL);

    scr.cur_win = 3;
    scr.cur_attr = ATTR_POPUP;
    con_putc('\n');
    EXPECT_EQ(scr.cur_attr, ATTR_POPUP);
    scr.cur_win = 0;
    screen_defaults();
}

TEST_F(ConsoleTest, PipeGetsPrintableAndLayoutCharacters) {
    const std::string all = "\x07\x08\x09\x0A\x0D\x1F A\xFD\xFE\xFF";
    con_puts(all.c_str());
    EXPECT_EQ(piped, "");              // pipe mode off

    cpipe.pipe_mode = 1;
    con_puts(all.c_str());
    EXPECT_EQ(piped, "\x08\x09\x0A A\xFD");
    EXPECT_EQ(con.last_con_char, 0xFF);

    // Console off, or another window current: nothing for the pipe.
    piped.clear();
    mac.con_output_on = 0;
    con_putc('x');
    mac.con_output_on = 1;
    scr.cur_win = 2;
    con_putc('y');
    EXPECT_EQ(piped, "");

    // The filter itself passes 0xFE and 0xFF (low byte).
    pipe_putc(0x1FE);
    pipe_putc(0xFF);
    pipe_putc(0x0D);
    pipe_putc(0x00);
    EXPECT_EQ(piped, "\xFE\xFF");
    cpipe.sink = nullptr;
    pipe_putc('z');                    // no sink yet: nothing happens
}

TEST_F(ConsoleTest, PutsFromSkipsCharacters) {
    struct Case {
        int lang;
        const char* text;
        int n;
        const char* shown;
    } cases[] = {
        {0, "abcdef", 2, "cdef"},
        {0, "abcdef", 0, "abcdef"},
        {0, "ab", 2, ""},
        {0, "ab", 5, ""},
        {1, "\x82\xA0\x82\xA2xy", 1, " \x82\xA2xy"},   // cut inside the first pair
        {1, "\x82\xA0\x82\xA2xy", 2, "\x82\xA2xy"},
        {1, "\x82\xA0\x82\xA2xy", 3, " xy"},
        {1, "a\xE0\x40z", 2, " z"},
        {1, "\x82\xA0", 1, " "},
        {1, "ab\x82", 3, ""},                         // a lead byte without its pair
        {0, "\x82\xA0\x82\xA2xy", 1, "\xA0\x82\xA2xy"}, // English: plain bytes
    };
    for (const auto& c : cases) {
        msgs.lang = c.lang;
        EXPECT_EQ(captured([&] { con_puts_from(c.text, c.n); }), c.shown) << c.text << " " << c.n;
    }
}

TEST_F(ConsoleTest, IndentedAndAddressOutput) {
    EXPECT_EQ(captured([] { con_put_indented("12"); }), "     12");
    EXPECT_EQ(captured([] { con_put_indented("-12"); }), "    -12");
    EXPECT_EQ(captured([] { print_addr(0x8000ABCD); }), "8000abcd ");
    EXPECT_EQ(captured([] { print_addr_nl(0x1F); }), "\n0000001f ");
}

TEST_F(ConsoleTest, AbortCheck) {
    pending_break = 1;
    EXPECT_EQ(chk_abort(), 1);
    EXPECT_EQ(pending_break, 0);
    EXPECT_EQ(chk_abort(), 0);

    // In pipe mode nothing is checked.
    cpipe.pipe_mode = 1;
    pending_break = 1;
    EXPECT_EQ(chk_abort(), 0);
    EXPECT_EQ(pending_break, 1);
}

TEST_F(ConsoleTest, AssemblerModeWithoutMacroFileReadsLineEnds) {
    settings.asm_mode = 0x000F;
    EXPECT_EQ(con_getc(), 0x0D);
    EXPECT_EQ(con_getc(), 0x0D);
}

TEST_F(ConsoleTest, DefaultsEndCaptureAndClearBuffers) {
    char buf[20];
    capture_begin(buf, sizeof buf);
    con.cmd_buf[0] = 'x';
    con.input_line[5] = 'y';
    con.file_buf[FILE_BUF_SIZE - 1] = 'z';
    con.size_letter = 'W';
    console_defaults();
    EXPECT_FALSE(capture_active());
    EXPECT_EQ(con.cmd_buf[0], 0);
    EXPECT_EQ(con.input_line[5], 0);
    EXPECT_EQ(con.file_buf[FILE_BUF_SIZE - 1], 0);
    EXPECT_EQ(con.size_letter, 'B');
}

// Keys come from the local workstation's queue.
class KeyedConsoleTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        clock_set(&clock_);
        localhost_setup(box_.dir());
        keyboard_defaults();
    }
    void TearDown() override {
        keyboard_defaults();
        clock_set(nullptr);
        ConsoleTest::TearDown();
    }
    VirtualClock clock_;
    Sandbox box_;
};

TEST_F(KeyedConsoleTest, AbortKeys) {
    struct Case {
        const char* keys;
        int result;
    } cases[] = {
        {"\x03", 1},          // Ctrl-C
        {"\x1B", 1},          // ESC
        {"a", 0},
        {"\x13x", 0},         // Ctrl-S pauses; the next key only resumes
        {"\x13\x03", 1},      // unless it asks to stop
    };
    for (const auto& c : cases) {
        keyboard_defaults();
        localhost_setup(box_.dir());
        localhost_type(c.keys);
        EXPECT_EQ(chk_abort(), c.result) << c.keys;
    }
}

// The keys typed during a long operation that are not its stop keys are
// kept for the line editor, in their order (a load at start-up used to eat
// them).
TEST_F(KeyedConsoleTest, OtherKeysOutliveTheAbortCheck) {
    struct Case {
        const char* keys;
        int result;
        const char* left;
    } cases[] = {
        {"ab", 0, "ab"},
        {"EXIT 5", 0, "EXIT 5"},
        {"ab\x1B", 1, "ab"},
        {"ab\x03" "cd", 1, "abcd"},
    };
    for (const auto& c : cases) {
        keyboard_defaults();
        localhost_setup(box_.dir());
        localhost_type(c.keys);
        for (int i = 0; i < 3; ++i) {
            const int r = chk_abort();
            if (r) {
                EXPECT_EQ(r, c.result) << c.keys;
                break;
            }
        }
        std::string left;
        while (key_fetch()) left += static_cast<char>(lnk.key_char);
        EXPECT_EQ(left, c.left) << c.keys;
    }
}

TEST_F(KeyedConsoleTest, PagePromptWithAKeyAlreadyTyped) {
    localhost_type("x");
    std::string out;
    out = captured([] { EXPECT_EQ(pause_prompt(), 0); });
    EXPECT_EQ(out, "\n");
    keyboard_defaults();
    localhost_setup(box_.dir());
    localhost_type("\x1B");
    out = captured([] { EXPECT_EQ(pause_prompt(), 1); });
    EXPECT_EQ(out, "\n");
}

TEST_F(KeyedConsoleTest, PagePromptShowsTheMessageBeforeWaiting) {
    char buf[200];
    scr.cols = 150;
    capture_begin(buf, sizeof buf);
    EXPECT_THROW(pause_prompt(), LocalInputEnd);   // nothing will ever be typed
    capture_end();
    EXPECT_STREQ(buf, "\n Abort: Ctrl+C Key, Continue: Other");
}

}  // namespace
