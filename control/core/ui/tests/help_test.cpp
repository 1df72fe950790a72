// The help viewer in-process, on fixture files whose every line names its
// page and line ("P13 L05"): the screen at each key it waits for, a file
// over 64 KB, a file that ends inside a page and before the last pages, a
// screen of 22 lines, the HELP directory that does not fit, the menu's
// places and the command topics.
#include "common/wire.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/help.h"
#include "control/core/messages.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/ui/srcfile.h"
#include "tests/support/core_fixture.h"
#include "tests/support/files.h"
#include "tests/support/localhost.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A fixture of 715 lines padded to the width given.
std::string fixture(int width, int lines_kept = 715) {
    std::string out;
    int n = 0;
    for (int page = 0; page <= HELP_LAST_PAGE; ++page) {
        const int count = page == 1 || page == 3 ? 1 : HELP_PAGE_LINES;
        for (int l = 1; l <= count && n < lines_kept; ++l, ++n) {
            char head[24];
            std::snprintf(head, sizeof head, "P%02d L%02d ", page, l);
            std::string line = head;
            line += std::string(static_cast<size_t>(width) - line.size(), '.');
            out += line + "\n";
        }
    }
    return out;
}

// The screens the viewer showed at its waits for a key.
std::vector<std::vector<std::string>> shots;

std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (int r = 0; r <= scr.lines; ++r) {
        char t[COLS_MAX + 1];
        scr_row_text(r, t, sizeof t);
        rows.push_back(t);
    }
    return rows;
}

void shoot() { shots.push_back(screen_rows()); }

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        core_setup(box_.path());
        shots.clear();
    }
    void TearDown() override { core_teardown(); }
    // The viewer for a command code with the keys given at its waits; the
    // screens it showed, and its answer.
    int view(int code, std::vector<std::string> keys) {
        keys_at_waits(std::move(keys), shoot);
        cmdloop.cmd_code = code - CMD_CODE_BIAS;
        return help_view(code);
    }
    TempDir box_{"qzhelp"};
};

TEST_F(HelpTest, PagesBeyond64KB) {
    const std::string big = fixture(100);
    ASSERT_GT(big.size(), 70000u);
    localhost_write_file("kqzvreg.hlp", big);
    EXPECT_EQ(view(0x89, {"`PgDn`", "`PgUp`", "`Esc`"}), 0);   // KILL: topic 29, page 32
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[0][0].substr(0, 7), "P32 L01");
    EXPECT_EQ(shots[0][22].substr(0, 7), "P32 L23");
    EXPECT_EQ(shots[0][23].substr(0, 7), "P03 L01");
    EXPECT_EQ(shots[0][0].size(), 80u);          // cut at the screen's edge
    EXPECT_EQ(shots[1][0].substr(0, 7), "P04 L01");
    EXPECT_EQ(shots[2][0].substr(0, 7), "P32 L01");
    EXPECT_GT(help.page_off[32], 0x10000u);
    EXPECT_EQ(help.page_off[32], big.find("P32 L01"));
    EXPECT_EQ(src.help_fd, 0);
}

// The file ends on line 300, inside page 14: its last row is blank, the
// pages after it are blank and nothing is read past the end; back on page
// 14 the file is opened again.
TEST_F(HelpTest, AFileThatEndsEarly) {
    const std::string text = fixture(20, 300);
    localhost_write_file("kqzvreg.hlp", text);
    EXPECT_EQ(view(0xA1, {"`PgDn`", "`PgDn`", "`PgUp`", "`PgUp`", "\n", "`Esc`"}), 0);   // BP: page 14
    ASSERT_EQ(shots.size(), 6u);
    EXPECT_EQ(shots[0][21].substr(0, 7), "P14 L22");
    EXPECT_EQ(shots[0][22], "");
    for (int shot : {1, 2})
        for (int r = 0; r < HELP_PAGE_LINES; ++r) EXPECT_EQ(shots[shot][r], "") << shot << " " << r;
    EXPECT_EQ(shots[2][HELP_STATUS_ROW].substr(0, 7), "P03 L01");
    EXPECT_EQ(shots[4][0].substr(0, 7), "P14 L01");
    // Enter: the menu (page 0 and its status line).
    EXPECT_EQ(shots[5][0].substr(0, 7), "P00 L01");
    EXPECT_EQ(shots[5][HELP_STATUS_ROW].substr(0, 7), "P01 L01");
    for (int p = 15; p <= HELP_LAST_PAGE + 1; ++p) EXPECT_EQ(help.page_off[p], text.size()) << p;
}

// A file shorter than the menu pages: every page past its end is blank.
TEST_F(HelpTest, AFileShorterThanTheMenu) {
    localhost_write_file("kqzvreg.hlp", fixture(20, 10));
    EXPECT_EQ(view(0, {"\n", "`Esc`"}), 0);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0][9].substr(0, 7), "P00 L10");
    EXPECT_EQ(shots[0][10], "");
    EXPECT_EQ(shots[0][HELP_STATUS_ROW], "");
    for (int r = 0; r < HELP_PAGE_LINES; ++r) EXPECT_EQ(shots[1][r], "") << r;
}

// 22 lines: the image has rows 0 to 22; the page takes them all (the last
// is the function-key bar's), the status row is not there; afterwards the
// screen is whole again.
TEST_F(HelpTest, TwentyTwoLines) {
    localhost_write_file("kqzvreg.hlp", fixture(100));
    screen_resize(RESIZE_LINES_MIN, 80);
    ASSERT_EQ(scr.lines, 22);
    EXPECT_EQ(view(0xA7, {"`Esc`"}), 0);   // G: page 13
    ASSERT_EQ(shots.size(), 1u);
    ASSERT_EQ(shots[0].size(), 23u);
    EXPECT_EQ(shots[0][22].substr(0, 7), "P13 L23");
    const std::vector<std::string> after = screen_rows();
    EXPECT_EQ(after[22].substr(0, 7), " 1 File");
}

// The file is looked for in the current directory, then in $HELP; a HELP
// directory too long for a path is skipped, not cut.
TEST_F(HelpTest, TheHelpDirectory) {
    localhost_write_file("dir/kqzvreg.hlp", fixture(20));
    EXPECT_EQ(view(0, {}), 1);
    EXPECT_TRUE(shots.empty());
    localhost_env("HELP", "dir");
    EXPECT_EQ(view(0, {"`Esc`"}), 0);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0][0].substr(0, 7), "P00 L01");
    // A directory whose path with the name does not fit, and one too long
    // to come whole from the workstation.
    for (const size_t n : {static_cast<size_t>(HOST_ENV_MAX - 1), static_cast<size_t>(HOST_PATH_MAX)}) {
        std::string dir(n, 'd');
        localhost_env("HELP", dir);
        EXPECT_EQ(view(0, {}), 1) << n;
    }
    // The Japanese file with -J.
    localhost_env("HELP", "dir");
    msgs.lang = 1;
    EXPECT_EQ(view(0, {}), 1);
    localhost_write_file("dir/kqzvrjp.hlp", fixture(20));
    EXPECT_EQ(view(0, {"`Esc`"}), 0);
}

TEST_F(HelpTest, MenuPlacesAndCommandTopics) {
    const struct {
        int row, col, topic, screen_col, screen_row;
    } places[] = {
        {0, 0, 1, 8, 2},    {0, 2, 1, 8, 2},     {1, 2, 4, 56, 6},   {3, 2, 7, 32, 8},   {4, 2, 9, 32, 9},
        {5, 0, 10, 8, 13},  {7, 0, 17, 8, 15},   {12, 2, 13, 56, 20}, {14, 2, 29, 56, 22},
    };
    for (const auto& p : places) {
        int col = 0, row = 0;
        help_menu_place(p.row, p.col, &col, &row);
        EXPECT_EQ(help_menu_topic(p.row, p.col), p.topic) << p.row << "," << p.col;
        EXPECT_EQ(col, p.screen_col) << p.row << "," << p.col;
        EXPECT_EQ(row, p.screen_row) << p.row << "," << p.col;
    }
    const struct {
        int code, topic;
    } topics[] = {
        {0xA7, 10}, {0xA3, 14}, {0xB0, 14}, {0xAE, 23}, {0x81, 28}, {0x89, 29}, {0xB4, 26},
        {0xE8, 8},  {0xE9, 9},  {0xBF, 0},  {0xC5, 0},  {0xE7, 0},  {0xCB, 18}, {0x9F, 25},
    };
    for (const auto& t : topics) EXPECT_EQ(help_topic(t.code - CMD_CODE_BIAS), t.topic) << std::hex << t.code;
}

}  // namespace
