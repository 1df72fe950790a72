// The line editor's history list in-process: the popup over the function-
// key bar with its title, count and range, the entries newest at the
// bottom behind their digits, the selection moved, scrolled and paged
// beyond ten matches, a digit, Enter and Esc, the text filtering the list,
// and the beep when nothing matches.
#include "control/core/ui/keyboard.h"
#include "control/core/ui/lineedit.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/ui/popup.h"
#include "control/core/ui/screen.h"
#include "tests/support/core_fixture.h"
#include "tests/support/files.h"
#include "tests/support/localhost.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The screen at a wait for a key.
struct shot {
    std::vector<std::string> rows;
    std::vector<std::vector<int>> attrs;
    int popups = 0;
};
std::vector<shot> shots;

void take_shot() {
    shot s;
    for (int r = 0; r <= scr.lines; ++r) {
        char t[COLS_MAX + 1];
        scr_row_text(r, t, sizeof t);
        s.rows.push_back(t);
        std::vector<int> a;
        for (int c = 0; c < scr.cols; ++c) a.push_back(scr_attr_at(c, r));
        s.attrs.push_back(a);
    }
    s.popups = pops.open;
    shots.push_back(s);
}

// A row's text from a column on (as far as the row's text goes).
std::string at(const shot& s, int row, int col, size_t n = std::string::npos) {
    const std::string& r = s.rows[static_cast<size_t>(row)];
    return col < static_cast<int>(r.size()) ? r.substr(static_cast<size_t>(col), n) : "";
}

class HistoryPopup : public ::testing::Test {
protected:
    void SetUp() override {
        core_setup(box_.path());
        shots.clear();
        mac.con_output_on = 1;
        kbd.key_mode = 1;              // the command line's keys: Shift+f2 is the list
        input_row_ = scr.lines - 1;
    }
    void TearDown() override { core_teardown(); }

    // The command line edited with the keys typed at its waits (the
    // screen taken before each); the line it gave, "<cancelled>" when none.
    std::string edit(std::vector<std::string> keys, const char* preset = nullptr) {
        char buf[EDIT_SIZE] = {};
        if (preset) std::snprintf(buf, sizeof buf, "%s", preset);
        scr_locate(0, input_row_);
        keys_at_waits(std::move(keys), take_shot);
        int r = -1;
        try {
            r = line_edit(buf, scr.cols - 1, EDIT_KEEP_ESC | (preset ? EDIT_PRESET : 0));
        } catch (const LocalInputEnd&) {
            ADD_FAILURE() << "the editor waited for more keys";
        }
        localhost_on_empty(nullptr);
        return r == 1 ? std::string(buf) : "<cancelled>";
    }
    static void store(std::initializer_list<const char*> lines) {
        for (const char* l : lines) hist_add(l);
    }
    int input_row_ = 0;
    TempDir box_{"qzhpop"};
};

const std::vector<const char*> five = {"one", "two", "BP 1", "three", "BP 2"};

// The popup of five lines: where it stands and what it shows.
TEST_F(HistoryPopup, TheListOverTheFunctionKeyBar) {
    for (const char* l : five) hist_add(l);
    EXPECT_EQ(edit({"`S-F2`", "\n", "\n"}), "BP 2");
    ASSERT_EQ(shots.size(), 3u);
    const shot& s = shots[1];
    const int L = scr.lines, top = L - 5 - 2;
    EXPECT_EQ(s.popups, 1);
    EXPECT_EQ(at(s, top, 11, 9), "  History");
    EXPECT_EQ(at(s, top, 43, 5), "(  5)");
    EXPECT_EQ(at(s, top, 49, 9), "[  1-  5]");
    const char* expect[] = {"4:BP 2", "3:three", "2:BP 1", "1:two", "0:one"};
    for (int k = 0; k < 5; ++k) {
        const int row = L - 2 - k;
        EXPECT_EQ(at(s, row, 12), expect[k]) << k;
        EXPECT_EQ(s.attrs[row][12], ATTR_GREEN) << k;
        EXPECT_EQ(s.attrs[row][13], ATTR_GREEN) << k;
        EXPECT_EQ(s.attrs[row][14], k == 0 ? ATTR_REVERSE : ATTR_NORMAL) << k;
    }
    // The frame: columns 11 and 60, the title row and row L - 1.
    for (int row = top; row < L; ++row) {
        EXPECT_EQ(s.attrs[row][11], ATTR_POPUP) << row;
        EXPECT_EQ(s.attrs[row][60], ATTR_POPUP) << row;
        EXPECT_NE(s.attrs[row][61], ATTR_POPUP) << row;
    }
    for (int c = 11; c <= 60; ++c) EXPECT_EQ(s.attrs[L - 1][c], ATTR_POPUP) << c;
    EXPECT_NE(s.attrs[top - 1][20], ATTR_POPUP);
    // Taken: the popup is gone, the screen as it was but for the line.
    const shot& after = shots[2];
    EXPECT_EQ(after.popups, 0);
    for (int row = 0; row <= L; ++row) {
        if (row == input_row_) continue;
        EXPECT_EQ(after.rows[row], shots[0].rows[row]) << row;
        EXPECT_EQ(after.attrs[row], shots[0].attrs[row]) << row;
    }
    EXPECT_EQ(at(after, input_row_, 0), "BP 2");
}

struct pick_case {
    const char* name;
    const char* typed;                 // the text before the list opens
    std::vector<std::string> keys;     // at the list's waits, up to the choice
    const char* line;                  // the line taken with Enter afterwards
};

TEST_F(HistoryPopup, MovingAndChoosing) {
    const pick_case cases[] = {
        {"Up to older entries", "", {"`Up`", "`Up`", "\n"}, "BP 1"},
        {"Ctrl+E up, Ctrl+X down", "", {"`C-e`", "`C-e`", "`C-e`", "`C-x`", "\n"}, "BP 1"},
        {"Down stops at the newest", "", {"`Down`", "`Down`", "\n"}, "BP 2"},
        {"Up stops at the oldest", "", {"`Up``Up``Up``Up``Up``Up`", "\n"}, "one"},
        {"a digit chooses its entry", "", {"1"}, "two"},
        {"digit 0 is the top row", "", {"0"}, "one"},
        {"a digit beyond the list does nothing", "", {"7", "\n"}, "BP 2"},
        {"the text filters the list", "BP", {"0"}, "BP 1"},
        {"Esc leaves the text", "BP", {"`Up`", "`Esc`"}, "BP"},
        {"other keys do nothing", "", {"x", "`Left`", "`F5`", "\n"}, "BP 2"},
    };
    for (const pick_case& c : cases) {
        lineedit_defaults();
        for (const char* l : five) hist_add(l);
        std::vector<std::string> keys;
        if (c.typed[0]) keys.push_back(c.typed);
        keys.push_back("`S-F2`");
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        keys.push_back("\n");
        shots.clear();
        EXPECT_EQ(edit(keys), c.line) << c.name;
        EXPECT_EQ(pops.open, 0) << c.name;
        EXPECT_EQ(popup_depth(), 0) << c.name;
    }
}

// Twenty-five matches: ten at a time; the selection scrolls by one at the
// top and bottom rows, the pages go no further than the last and first.
TEST_F(HistoryPopup, PagingBeyondTenMatches) {
    for (int i = 1; i <= 25; ++i) {
        char l[8];
        std::snprintf(l, sizeof l, "L%02d", i);
        hist_add(l);
    }
    hist_add("other");
    std::vector<std::string> keys = {"L", "`S-F2`"};
    const char* moves[] = {"`PgUp`", "`C-r`", "`PgUp`", "`PgDn`", "`C-c`", "`PgDn`"};
    for (const char* m : moves) keys.push_back(m);
    for (int i = 0; i < 10; ++i) keys.push_back("`Up`");
    for (int i = 0; i < 10; ++i) keys.push_back("`Down`");
    keys.push_back("`Up`");
    keys.push_back("\n");
    keys.push_back("\n");
    EXPECT_EQ(edit(keys), "L24");
    const int L = scr.lines, top = L - 12;
    // Typed at shot 0 "L", 1 Shift+f2, 2-7 the pages, 8-17 the Ups, 18-27
    // the Downs, 28 an Up, 29 Enter, 30 Enter to the editor.
    struct view {
        size_t shot;
        const char* range;
        const char* bottom;            // the entry on row L - 2
        const char* top_entry;         // on row L - 11
        int selected;                  // the row highlighted
    };
    const view views[] = {
        {2, "[  1- 10]", "9:L25", "0:L16", L - 2},
        {3, "[ 11- 20]", "9:L15", "0:L06", L - 2},
        {4, "[ 16- 25]", "9:L10", "0:L01", L - 2},   // the last page ends with the oldest
        {5, "[ 16- 25]", "9:L10", "0:L01", L - 2},
        {6, "[  6- 15]", "9:L20", "0:L11", L - 2},
        {7, "[  1- 10]", "9:L25", "0:L16", L - 2},
        {8, "[  1- 10]", "9:L25", "0:L16", L - 2},
        {17, "[  1- 10]", "9:L25", "0:L16", L - 11},  // nine Ups: the top row
        {18, "[  2- 11]", "9:L24", "0:L15", L - 11},  // the tenth scrolls
        {19, "[  2- 11]", "9:L24", "0:L15", L - 10},
        {27, "[  2- 11]", "9:L24", "0:L15", L - 2},   // the bottom row again
        {28, "[  1- 10]", "9:L25", "0:L16", L - 2},   // and the next Down scrolls back
        {29, "[  1- 10]", "9:L25", "0:L16", L - 3},
    };
    ASSERT_EQ(shots.size(), 31u);
    for (const view& v : views) {
        const shot& s = shots[v.shot];
        EXPECT_EQ(at(s, top, 43, 5), "( 25)") << v.shot;
        EXPECT_EQ(at(s, top, 49, 9), v.range) << v.shot;
        EXPECT_EQ(at(s, L - 2, 12), v.bottom) << v.shot;
        EXPECT_EQ(at(s, L - 11, 12), v.top_entry) << v.shot;
        for (int row = L - 11; row <= L - 2; ++row)
            EXPECT_EQ(s.attrs[row][14], row == v.selected ? ATTR_REVERSE : ATTR_NORMAL) << v.shot << " " << row;
    }
}

TEST_F(HistoryPopup, NothingToListBeeps) {
    const struct {
        const char* name;
        std::vector<const char*> stored;
        const char* typed;
    } cases[] = {
        {"an empty history", {}, ""},
        {"no line with the prefix", {"one", "two"}, "zz"},
    };
    for (const auto& c : cases) {
        lineedit_defaults();
        for (const char* l : c.stored) hist_add(l);
        const int before = localhost_beeps();
        std::vector<std::string> keys;
        if (c.typed[0]) keys.push_back(c.typed);
        keys.push_back("`S-F2`");
        keys.push_back("\n");
        EXPECT_EQ(edit(keys), c.typed) << c.name;
        EXPECT_EQ(localhost_beeps(), before + 1) << c.name;
        EXPECT_EQ(pops.open, 0) << c.name;
    }
}

// A line after the list keeps browsing from the entry taken; with the
// caller's text still shown, the list opens over an empty text.
TEST_F(HistoryPopup, AfterTheListAndOverAPreset) {
    for (const char* l : five) hist_add(l);
    EXPECT_EQ(edit({"BP", "`S-F2`", "\n", "`S-Up`", "\n"}), "BP 1");
    lineedit_defaults();
    for (const char* l : five) hist_add(l);
    shots.clear();
    EXPECT_EQ(edit({"`S-F2`", "0", "\n"}, "preset"), "one");
    ASSERT_GE(shots.size(), 2u);
    EXPECT_EQ(at(shots[1], scr.lines - 7, 43, 5), "(  5)");   // all lines: the preset was no filter
}

// A row shows what fits up to column 59 (a tab as one blank); the line
// chosen is the text as far as the command line takes it.
TEST_F(HistoryPopup, LongAndTabbedLines) {
    const std::string wide(100, 'w');
    hist_add(wide.c_str());
    hist_add("D\t0");
    EXPECT_EQ(edit({"`S-F2`", "`Up`", "\n", "\n"}), wide.substr(0, static_cast<size_t>(scr.cols - 1)));
    ASSERT_EQ(shots.size(), 4u);
    const shot& s = shots[1];
    const int L = scr.lines;
    EXPECT_EQ(at(s, L - 2, 12), "1:D 0");
    EXPECT_EQ(at(s, L - 3, 12), "0:" + wide.substr(0, 46));
    EXPECT_EQ(s.attrs[L - 3][59], ATTR_NORMAL);
    EXPECT_EQ(s.attrs[L - 3][60], ATTR_POPUP);
    EXPECT_EQ(edit({"`S-F2`", "`Up`", "\n", "\n"}), "D\t0");   // behind the line just taken
}

TEST_F(HistoryPopup, JapaneseTitleAndCount) {
    msgs.lang = 1;
    for (const char* l : five) hist_add(l);
    EXPECT_EQ(edit({"`S-F2`", "\n", "\n"}), "BP 2");
    const shot& s = shots[1];
    const int top = scr.lines - 7;
    EXPECT_EQ(at(s, top, 11, 10), "  \x83q\x83X\x83g\x83\x8a");
    EXPECT_EQ(at(s, top, 37, 11), "\x8c\x9f\x8d\xf5\x90\x94(  5)");
    EXPECT_EQ(at(s, top, 49, 9), "[  1-  5]");
}

}  // namespace
