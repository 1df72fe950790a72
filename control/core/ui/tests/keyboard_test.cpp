// The keyboard: the dispatcher and its key maps, the prefix key, the label
// sets, the break states, keystroke playback and recording; all on the
// virtual clock.
#include "control/core/ui/codewin.h"
#include "control/core/ui/fnbar.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/ui/lineedit.h"
#include "control/core/link/link.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "tests/support/harness.h"
#include "platform/clock/clock.h"
#include "tests/support/localhost.h"
#include "platform/pcdisplay/pcdisplay.h"
#include "platform/signals/hooks.h"
#include <gtest/gtest.h>
#include <cstdio>

namespace {

// The keyboard on its own: the local workstation's key queue, a sandbox
// for playback and record files, the virtual clock.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_set(&clock_);
        localhost_setup(box_.dir());
        link_defaults();
        screen_defaults();
        screen_init();
        keyboard_defaults();
        lineedit_defaults();
        fnbar_defaults();
        view_defaults();                 // no focus left over from a test before
        settings.key_play_fd = settings.key_log_fd = 0;
        settings.input_radix = 16;
        settings.twirl_keys = 0;
        settings.disp_local = 0;
        pc_clear();
    }
    void TearDown() override {
        if (settings.key_play_fd) h_close(static_cast<host_fd>(settings.key_play_fd));
        settings.key_play_fd = 0;
        settings.twirl_keys = 0;
        settings.disp_local = 0;
        kbd.key_mode = 0;
        pc_clear();
        host_install(nullptr);
        screen_defaults();
        clock_set(nullptr);
    }
    void type(const std::string& keys) {
        for (const key_event& ev : key_events(keys)) localhost_key(ev);
    }
    void play(const std::string& text) {
        localhost_write_file("play.txt", text);
        settings.key_play_fd = h_open("play.txt", 0);
        ASSERT_NE(settings.key_play_fd, HOST_FD_FAIL);
    }
    // The playback's key events with the pacing tick each one came at.
    struct timed {
        int character, code, shift;
        long tick;
    };
    std::vector<timed> play_out(int count, long max_ms = 20000) {
        std::vector<timed> got;
        std::uint64_t t0 = clock_now_ms();
        while (static_cast<int>(got.size()) < count && clock_now_ms() - t0 < static_cast<std::uint64_t>(max_ms)) {
            if (key_fetch())
                got.push_back({lnk.key_char, lnk.key_code, lnk.key_shift, static_cast<long>((clock_now_ms() - t0) / KEY_TICK_MS)});
            else
                clock_sleep_ms(1);
        }
        return got;
    }
    VirtualClock clock_;
    Sandbox box_;
};

// Every map entry that an editor handler serves is checked by the letter it
// leaves; the other handlers by their answer.
struct dispatch_case {
    const char* keys;
    int mode;
    int answer;
    int letter;
};

TEST_F(KeyboardTest, KeysReachTheirHandlersThroughTheMaps) {
    const dispatch_case cases[] = {
        // Plain characters; CTRL held maps the control characters.
        {"a", 1, 'a', 0},          {"\t", 1, '\t', 0},         {"`C-g`", 1, 27, 'd'},
        {"`C-a`", 1, 27, 'a'},     {"`C-f`", 1, 27, 'f'},      {"`C-s`", 1, 27, 'l'},
        {"`C-d`", 1, 27, 'r'},     {"`C-u`", 1, 27, 'C'},      {"`C-v`", 1, 27, 'i'},
        {"`C-w`", 1, 27, 'u'},     {"`C-z`", 1, 27, 'n'},      {"`C-h`", 1, 8, 0},
        {"`C-m`", 1, 13, 0},       {"`C-e`", 1, 0, 0},         {"`C-5`", 1, 0, 0},
        // Function keys, mode 1: plain, SHIFT and CTRL maps.
        {"`Ins`", 1, 27, 'i'},     {"`Del`", 1, 27, 'd'},      {"`Left`", 1, 27, 'l'},
        {"`Right`", 1, 27, 'r'},   {"`S-Up`", 1, 27, 'u'},     {"`S-Down`", 1, 27, 'n'},
        {"`S-Left`", 1, 27, 'l'},  {"`S-Right`", 1, 27, 'r'},  {"`S-F1`", 1, 27, '1'},
        {"`S-F2`", 1, 27, 'h'},    {"`S-F3`", 1, 27, 'c'},     {"`S-F4`", 1, 27, 'a'},
        {"`S-F5`", 1, 27, 'f'},    {"`S-F6`", 1, 27, 'H'},     {"`S-F7`", 1, 27, 'C'},
        {"`S-F8`", 1, 27, 'A'},    {"`C-Ins`", 1, 27, 'i'},    {"`C-F7`", 1, 0, 0},
        {"`Up`", 1, 0, 0},         {"`Home`", 1, 0, 0},        {"`F2`", 1, 0, 0},
        // Mode 2: the line-editing map.
        {"`Up`", 2, 27, 'u'},      {"`Down`", 2, 27, 'n'},     {"`PgDn`", 2, 27, 'u'},
        {"`PgUp`", 2, 27, 'n'},    {"`Left`", 2, 27, 'l'},     {"`F6`", 2, 27, 'C'},
        {"`F7`", 2, 27, 'A'},      {"`F8`", 2, 0, 0},          {"`F10`", 2, 0, 0},
        {"`C-a`", 2, 27, 'a'},     {"`C-e`", 2, 27, 'u'},      {"`C-x`", 2, 27, 'n'},
        {"`C-g`", 2, 27, 'd'},     {"`C-c`", 2, 3, 0},         {"`Home`", 2, 0, 0},
        // Mode 0: characters as they are, function keys nothing.
        {"`C-g`", 0, 7, 0},        {"`Ins`", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        kbd.key_mode = c.mode;
        type(c.keys);
        EXPECT_EQ(key_dispatch(), c.answer);
        EXPECT_EQ(kbd.edit_letter, c.letter);
        kbd.key_prefix = 0;
    }
}

TEST_F(KeyboardTest, FunctionNumbersOfTheKeyCodes) {
    const std::pair<int, int> cases[] = {{0x36, 1}, {0x3F, 10}, {0x62, 11}, {0x6B, 20}, {0x82, 11},
                                         {0x8B, 20}, {0x92, 11}, {0x9B, 20}, {0xAE, 9},  {0x35, 0},
                                         {0x40, 0},  {0x6C, 0},  {0x9C, 0},  {0x00, 0}};
    for (auto [code, n] : cases) EXPECT_EQ(key_fnum(code), n) << std::hex << code;
}

TEST_F(KeyboardTest, TwirlMovesHistoryOntoCtrlEAndCtrlX) {
    settings.twirl_keys = 1;
    kbd.key_mode = 1;
    type("`C-e``C-x`");
    EXPECT_EQ(key_dispatch(), 27);
    EXPECT_EQ(kbd.edit_letter, 'u');
    EXPECT_EQ(key_dispatch(), 27);
    EXPECT_EQ(kbd.edit_letter, 'n');
}

// Ctrl+Q prefixes exactly the next key; keys without it never become prefixed.
TEST_F(KeyboardTest, TheCtrlQPrefixCoversOneKey) {
    kbd.key_mode = 1;
    type("abc`C-q`def");
    const int expect[] = {0, 0, 0, 2, 3, 0, 0};
    for (int e : expect) {
        key_dispatch();
        EXPECT_EQ(kbd.key_prefix, e);
    }
}

TEST_F(KeyboardTest, PendingTextComesFirstAndEndsAtItsLineEnd) {
    type("z");
    key_pending_set("ab\nc");
    EXPECT_EQ(key_dispatch(), 'a');
    EXPECT_EQ(key_dispatch(), 'b');
    EXPECT_EQ(key_dispatch(), '\r');
    EXPECT_EQ(key_dispatch(), 'z');
    EXPECT_EQ(kbd.pending_text, nullptr);
}

TEST_F(KeyboardTest, TheLabelSetFollowsTheShiftKeysWhileKeysAreMapped) {
    const struct {
        int mode, shift, set;
    } cases[] = {{1, 0x10, 10}, {1, 0x01, 20}, {1, 0x11, 0x8000}, {1, 0x00, 0}, {1, 0x08, 0},
                 {2, 0x00, 20}, {2, 0x11, 0x8000}, {2, 0x10, 20}};
    for (const auto& c : cases) {
        kbd.key_mode = c.mode;
        localhost_key(key_event{0, 0, c.shift});
        EXPECT_EQ(key_dispatch(), 0);
        EXPECT_EQ(fnbar.fkey_set, c.set) << c.mode << " " << c.shift;
    }
    kbd.key_mode = 0;                      // a running command: the bar stays
    localhost_key(key_event{0, 0, 0x10});
    EXPECT_EQ(key_dispatch(), 0);
    EXPECT_EQ(fnbar.fkey_set, 20);
}

TEST_F(KeyboardTest, BreakStatesAreTheTwoAndThreeKeyCombinations) {
    const std::pair<int, int> cases[] = {{0x11, 1}, {0x19, 1}, {0x09, 1}, {0x18, 1}, {0x01, 0},
                                         {0x10, 0}, {0x08, 0}, {0x00, 0}, {0x13, 0}};
    for (auto [shift, brk] : cases) {
        SCOPED_TRACE(shift);
        localhost_setup(box_.dir());
        keyboard_defaults();
        localhost_key(key_event{'x', 0, shift});
        type("yz");
        EXPECT_EQ(break_key(), brk);
        if (brk) {
            EXPECT_EQ(key_poll(), 0);  // the typed keys went with the break
        } else {
            EXPECT_EQ(key_poll(), 'x');  // read ahead, then delivered
            EXPECT_EQ(key_poll(), 'y');
        }
    }
}

// A key typed during a long wait is read ahead and kept; the break keys
// pressed after it still break, and keys typed between two tests are all
// delivered in order when no break comes.
TEST_F(KeyboardTest, BreakKeysAfterAReadAheadKeyStillBreak) {
    localhost_key(key_event{0x1B, 0, 0});
    EXPECT_EQ(break_key(), 0);
    localhost_key(key_event{0, 0, 0x11});
    EXPECT_EQ(break_key(), 1);
    EXPECT_EQ(key_poll(), 0);          // the read-ahead key went with the break

    type("xyz");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(break_key(), 0);
    EXPECT_EQ(key_poll(), 'x');
    EXPECT_EQ(key_poll(), 'y');
    EXPECT_EQ(key_poll(), 'z');
    EXPECT_EQ(key_poll(), 0);
}

TEST_F(KeyboardTest, MovementCodesOfTheWaitForAMove) {
    const std::pair<const char*, int> cases[] = {{"`PgDn`", 1}, {"`End`", 10}, {"`F10`", 20}, {"\x03", 1},
                                                 {"\x12", 2},   {"\x05", 5},   {"\x13", 6},   {"\x04", 7},
                                                 {"\x18", 8},   {"5", 0}};
    for (auto [keys, code] : cases) {
        type(keys);
        EXPECT_EQ(key_wait_move(), code) << keys;
    }
    EXPECT_EQ(lnk.key_char, '5');          // handed back to the caller
}

TEST_F(KeyboardTest, StopKeySetsTheStopRequest) {
    stop_request = 0;
    kbd.key_mode = 1;
    type("`C-0`");
    EXPECT_EQ(key_dispatch(), 0);
    EXPECT_EQ(stop_request, 1);
    stop_request = 0;
}

TEST_F(KeyboardTest, PcKeyboardKeysWithDisp) {
    settings.disp_local = 1;
    const struct {
        int ascii, scan, flags;
        int character, code, shift;
    } cases[] = {
        {'a', 0x1E, 0, 'a', 0, 0},          {0, 0x3B, 0, 0, 0x62, 0},        {0, 0x54, 0x02, 0, 0x62, 0x01},
        {0, 0x67, 0x04, 0, 0x6B, 0x10},     {0, 0x48, 0, 0, 0x3A, 0},        {0xE0, 0x53, 0, 0, 0x39, 0},
        {0, 0x86, 0, 0, 0x3F, 0},           {0, 0x6A, 0x08, 0, 0x3A, 0x10},  {0, 0x7A, 0x08, '3', 0, 0x10},
        {0, 0x73, 0x04, '4', 0, 0x10},      {0, 0x47, 0x40, 0, 0x3E, 0x02},
    };
    for (const auto& c : cases) {
        pc_kbd_shift(c.flags);
        pc_kbd_type(c.ascii, c.scan);
        ASSERT_EQ(key_read_raw(), 1) << c.scan;
        EXPECT_EQ(lnk.key_char, c.character);
        EXPECT_EQ(lnk.key_code, c.code);
        EXPECT_EQ(lnk.key_shift, c.shift);
    }
    pc_kbd_type(0, 0x01);              // Esc's scan code alone: not a key here
    EXPECT_EQ(key_read_raw(), 0);
}

// ---------------------------------------------------------------- playback

TEST_F(KeyboardTest, PlaybackWaitsBeforeEachLineAndBetweenCharacters) {
    for (int radix : {10, 16}) {
        SCOPED_TRACE(radix);
        keyboard_defaults();
        settings.input_radix = radix;
        play(radix == 10 ? "*TM_MAX 50\r\n*TM_KEY 5\r\nDIR\r\n" : "*TM_MAX 32\r\n*TM_KEY 5\r\nDIR\r\n");
        auto got = play_out(4);
        ASSERT_EQ(got.size(), 4u);
        const char expect[] = {'D', 'I', 'R', '\r'};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i].character, expect[i]);
            EXPECT_EQ(got[i].code, 0);
        }
        EXPECT_NEAR(got[0].tick, 50, 1);
        for (int i = 1; i < 4; ++i) EXPECT_NEAR(got[i].tick - got[i - 1].tick, 5, 1);
        EXPECT_TRUE(play_out(1, 2000).empty());   // the file is over: playback ends
        EXPECT_EQ(settings.key_play_fd, 0);
    }
}

TEST_F(KeyboardTest, APcShiftKeySkipsTheWaitsCtrlHoldsThemAllThreeStop) {
    settings.input_radix = 10;
    const std::string file = "*TM_MAX 50\r*TM_KEY 5\rDIR\r";
    play(file);
    pc_kbd_shift(0x02);                // left Shift: every wait skipped
    auto got = play_out(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_LE(got[3].tick, 6);

    keyboard_defaults();
    play(file);
    pc_kbd_shift(0x04);                // Ctrl alone: held
    EXPECT_TRUE(play_out(1, 3000).empty());
    pc_kbd_shift(0);
    got = play_out(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].tick, 50, 1);

    keyboard_defaults();
    play(file);
    pc_kbd_shift(0x0D);                // Ctrl, Alt and right Shift: playback stops
    type("q");
    got = play_out(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].character, 'q');  // the raw keys took over
    EXPECT_EQ(settings.key_play_fd, 0);
}

TEST_F(KeyboardTest, PlaybackCodeLinesLongLinesAndTheEnd) {
    std::string longline(300, 'x');
    play("*CODE 11 62 0\r\n*code 0,3a,0\r\n" + longline + "\rok\r" + "tail");
    auto got = play_out(300);
    ASSERT_EQ(got.size(), 2u + 255 + 1 + 3);
    EXPECT_EQ(got[0].shift, 0x11);
    EXPECT_EQ(got[0].code, 0x62);
    EXPECT_EQ(got[1].code, 0x3A);
    EXPECT_EQ(got[2 + 254].character, 'x');
    EXPECT_EQ(got[2 + 255].character, '\r');   // cut at 255, the rest dropped
    EXPECT_EQ(got[2 + 256].character, 'o');
    EXPECT_EQ(settings.key_play_fd, 0);                 // "tail" has no CR: the file ended
}

TEST_F(KeyboardTest, KeyPollDuringPlaybackContinuesAPageStopAfter25Ticks) {
    play("*TM_MAX 1000\r\n");
    int polls = 0;
    while (key_poll() != '\r' && polls < 10000) {
        ++polls;
        clock_sleep_ms(1);
    }
    EXPECT_NEAR(static_cast<double>(clock_now_ms()) / KEY_TICK_MS, 25, 1);
}

// ---------------------------------------------------------------- record

TEST_F(KeyboardTest, TheRecordFileHoldsThreeBytesAKeyAndIsReopenedWhenIdle) {
    std::snprintf(settings.key_file_name, sizeof settings.key_file_name, "rec.dat");
    settings.key_log_fd = h_create(settings.key_file_name);
    type("a`S-F3``shift=10`");
    EXPECT_EQ(key_fetch(), 1);
    EXPECT_EQ(key_fetch(), 1);
    EXPECT_EQ(key_fetch(), 0);         // a shift change is no key
    kbd.key_ticks = 100;
    EXPECT_EQ(key_fetch(), 0);         // idle long enough: the file is closed and reopened
    EXPECT_NE(settings.key_log_fd, 0);
    type("b");
    EXPECT_EQ(key_fetch(), 1);
    h_close(static_cast<host_fd>(settings.key_log_fd));
    settings.key_log_fd = 0;
    EXPECT_EQ(localhost_read_file("rec.dat"), std::string("\0\0a\x01\x84\0\0\0b", 9));
}

// ---------------------------------------------------------------- whole runs

TEST(KeyboardRun, KeyPlaysAFileOfKeysAndCommands) {
    Sandbox box;
    RunSetup s;
    s.args = {"-KEY", "play.txt"};
    s.files = {{"play.txt", "*TM_MAX 0\r\nPRMPT #\r\n*CODE 0 0 78\r\n*CODE 0 3b 0\r\n*CODE 0 0 79\r\n*CODE 0 0 d\r\nEXIT 5\r\n"}};
    RunResult r = box.run(s);
    EXPECT_EQ(r.code, 5);
    std::string all = r.screen_text();
    EXPECT_NE(all.find("#yx\n"), std::string::npos) << all;
    EXPECT_NE(all.find("#EXIT 5"), std::string::npos) << all;
}

TEST(KeyboardRun, TheFunctionKeyBarFollowsTheShiftKeysAtThePrompt) {
    const struct {
        std::vector<std::string> chunks;
        const char* label;
    } cases[] = {
        {{"`shift=10`", "EXIT\n"}, "RegWin"},
        {{"`shift=1`", "EXIT\n"}, "  C1  "},
        {{"`shift=10`", "`shift=0`", "EXIT\n"}, " File "},
    };
    for (const auto& c : cases) {
        Sandbox box;
        RunSetup s;
        s.chunks = c.chunks;
        RunResult r = box.run(s);
        EXPECT_NE(r.screen.back().find(c.label), std::string::npos) << r.screen.back();
    }
}

TEST(KeyboardRun, UnavailableKeysBeep) {
    const std::pair<const char*, int> cases[] = {
        {"`F6`", 1},      // inspect without the code window's focus
        {"`C-F9`", 1},    // pick a word: a function key in the command line
        {"`S-PgUp`", 1},  // no earlier view
        {"`C-PgDn`", 0},  // nothing
        {"`C-F10`", 1},   // select an expression
        {"`S-F6`", 1},    // symbol expansion with nothing to expand
        {"ab`S-F6`", 1},  // no symbols
        {"`S-F2`", 1},    // history list, empty history
    };
    for (auto [keys, beeps] : cases) {
        Sandbox box;
        RunSetup s;
        s.chunks = {std::string(keys) + "\n", "EXIT\n"};
        RunResult r = box.run(s);
        EXPECT_EQ(r.beeps, beeps) << keys;
        EXPECT_EQ(r.code, 0) << keys;
    }
}

// A session recorded with -LOG, turned into a playback file of *CODE lines,
// plays back to the same command window.
TEST(KeyboardRun, ARecordedSessionPlaysBackToTheSameScreen) {
    Sandbox box;
    RunSetup s;
    s.args = {"-LOG", "rec.dat"};
    s.keys = "PRMPT $\nwrong`C-u`VER\n`S-Up`\nhelo`Left`l`C-f`!\nEXIT 3\n";
    RunResult first = box.run(s);
    ASSERT_EQ(first.code, 3);
    std::string rec = localhost_read_file("rec.dat");
    ASSERT_EQ(rec.size() % 3, 0u);
    ASSERT_GE(rec.size(), 3u * 30);
    std::string play = "*TM_MAX 0\r\n";
    for (size_t i = 0; i < rec.size(); i += 3) {
        char line[40];
        std::snprintf(line, sizeof line, "*CODE %x %x %x\r\n", static_cast<u8>(rec[i]),
                      static_cast<u8>(rec[i + 1]), static_cast<u8>(rec[i + 2]));
        play += line;
    }
    RunSetup p;
    p.args = {"-KEY", "play.txt"};
    p.files = {{"play.txt", play}};
    RunResult second = box.run(p);
    EXPECT_EQ(second.code, 3);
    // Playback puts the command window one row lower: compare what both show.
    const int rows = 12;
    ASSERT_GT(first.screen.size(), static_cast<size_t>(rows));
    for (int i = 1; i <= rows; ++i)
        EXPECT_EQ(second.screen[second.screen.size() - i], first.screen[first.screen.size() - i]) << i;
    EXPECT_NE(first.screen_text().find("$hello!"), std::string::npos) << first.screen_text();
}

}  // namespace
