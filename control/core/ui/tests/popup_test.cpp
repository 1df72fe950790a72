// Popups: the cells under random rectangles come back at the close (also
// with double-byte characters cut by their edges), the stack spills to
// "$zoom.$00" in the workstation's temporary directory when pool block 0
// is full and reads it back, a full-width popup keeps the whole image
// there, and a spill file that was tampered with (or is another file in
// its place) is refused; a link planted at a spill file's name is never
// written through. The
// function-key bar's text at 80 columns, byte for byte.
#include "control/core/ui/fnbar.h"
#include "control/core/ui/keyboard.h"
#include "control/core/messages.h"
#include "control/core/ui/popup.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/startup.h"
#include "control/symbols/symbols.h"
#include "tests/support/core_fixture.h"
#include "tests/support/files.h"
#include "tests/support/localhost.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<u8> image() {
    return std::vector<u8>(scr.vram_image, scr.vram_image + (scr.lines + 1) * scr.cols * 2);
}

class PopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        core_setup(box_.path());
        std::snprintf(settings.zoom_file_name, sizeof settings.zoom_file_name, "$zoom.$00");
    }
    void TearDown() override { core_teardown(); }

    fs::path spill(int n) const { return fs::path(box_.path()) / (std::string("$zoom.$0") + static_cast<char>('0' + n)); }

    // Random cells over the whole image; in Japanese mode pairs of a lead
    // and a trail byte among them.
    void scramble(std::mt19937& rng) {
        std::uniform_int_distribution<int> ch(0x20, 0x7E), at(0, 255), kind(0, 5);
        for (int row = 0; row <= scr.lines; ++row) {
            for (int col = 0; col < scr.cols; ++col) {
                if (msgs.lang && kind(rng) == 0 && col + 1 < scr.cols) {
                    scr_set_cell(col, row, 0x82, at(rng));
                    scr_set_cell(col + 1, row, 0xA0, at(rng));
                    ++col;
                } else {
                    scr_set_cell(col, row, ch(rng), at(rng));
                }
            }
        }
    }

    TempDir box_{"qzpopup"};
};

struct rect {
    int left, top, right, bottom;
};

// Random rectangles, nested up to four deep, sometimes full width or too
// large for the block: the image after the closes is the image before.
TEST_F(PopupTest, RandomRectanglesLeaveTheImageAsItWas) {
    std::mt19937 rng(26);
    for (int lang : {0, 1}) {
        msgs.lang = lang;
        for (int round = 0; round < 150; ++round) {
            scramble(rng);
            const std::vector<u8> before = image();
            std::uniform_int_distribution<int> depth_d(1, 4), shape(0, 9);
            std::vector<rect> open;
            const int depth = depth_d(rng);
            for (int i = 0; i < depth; ++i) {
                rect r;
                int s = shape(rng);
                if (s == 0) {
                    r = {0, std::uniform_int_distribution<int>(0, 10)(rng), scr.cols - 1, scr.lines};
                } else {
                    std::uniform_int_distribution<int> col(0, scr.cols - 1), row(0, scr.lines);
                    int a = col(rng), b = col(rng), c = row(rng), d = row(rng);
                    if (s == 1) {   // large: more than the block holds
                        a = 1;
                        b = scr.cols - 3;
                        c = 0;
                        d = scr.lines;
                    }
                    r = {std::min(a, b), std::min(c, d), std::max(a, b) + 1, std::max(c, d) + 1};
                    if (r.right - r.left == scr.cols - 1) ++r.left;
                }
                ASSERT_EQ(popup_open(r.left, r.top, r.right, r.bottom, ATTR_POPUP), 0);
                // The frame is coloured, the inside blank.
                EXPECT_EQ(scr_cell_attr(r.left, r.top), ATTR_POPUP);
                EXPECT_EQ(scr_cell_attr(r.right - 1, r.bottom - 1 < scr.lines + 1 ? r.bottom - 1 : r.top), ATTR_POPUP);
                open.push_back(r);
            }
            EXPECT_EQ(localhost_window_mode(), 1);
            while (!open.empty()) {
                rect r = open.back();
                open.pop_back();
                popup_close(r.left, r.top, r.right, r.bottom);
            }
            ASSERT_EQ(image(), before) << "lang " << lang << " round " << round;
            EXPECT_EQ(pops, popup_stack_state{});
            EXPECT_EQ(localhost_window_mode(), 0);
            EXPECT_FALSE(fs::exists(spill(0)));
        }
    }
}

// A popup whose left edge falls on the trail byte of a double-byte
// character blanks its lead byte, and one whose right edge cuts a
// character blanks the trail; both come back at the close.
TEST_F(PopupTest, HalvesOfCutCharactersAreBlankedAndComeBack) {
    msgs.lang = 1;
    const u8 row[] = {'a', 0x82, 0xA0, 'b', 0x83, 0x40, 'c'};
    for (int i = 0; i < 7; ++i) scr_set_cell(i, 5, row[i], ATTR_NORMAL);
    const std::vector<u8> before = image();
    ASSERT_EQ(popup_open(2, 4, 5, 7, ATTR_POPUP), 0);   // columns 2-4: the 0x82 pair's trail, 'b', the 0x83 pair's lead
    EXPECT_EQ(scr_cell_char(1, 5), ' ');
    EXPECT_EQ(scr_cell_char(5, 5), ' ');
    EXPECT_EQ(scr_cell_char(0, 5), 'a');
    EXPECT_EQ(scr_cell_char(6, 5), 'c');
    popup_close(2, 4, 5, 7);
    EXPECT_EQ(image(), before);
}

// 25 popups of 20 x 10 cells need more than the 16 KB block: the 25th
// spills the block to "$zoom.$00", which the closes read back and delete.
TEST_F(PopupTest, NestedPopupsSpillTheBlockAndReadItBack) {
    std::mt19937 rng(3);
    scramble(rng);
    const std::vector<u8> before = image();
    const u32 need = popup_need(0, 0, 20, 10);
    ASSERT_EQ(need, 660u);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(popup_open(i, i % 40, i + 20, i % 40 + 10, ATTR_POPUP), 0);
    EXPECT_FALSE(fs::exists(spill(0)));
    EXPECT_EQ(pops.top, 24 * need);
    ASSERT_EQ(popup_open(24, 24, 44, 34, ATTR_POPUP), 0);
    ASSERT_TRUE(fs::exists(spill(0)));
    EXPECT_EQ(fs::file_size(spill(0)), static_cast<std::uintmax_t>(POPUP_SPILL_BYTES));
    EXPECT_EQ(pops.spills, 1);
    EXPECT_EQ(pops.top, need);
    popup_close(24, 24, 44, 34);
    EXPECT_TRUE(fs::exists(spill(0)));       // read back only when the next close needs it
    popup_close(23, 23, 43, 33);
    EXPECT_FALSE(fs::exists(spill(0)));
    for (int i = 22; i >= 0; --i) popup_close(i, i % 40, i + 20, i % 40 + 10);
    EXPECT_EQ(image(), before);
    EXPECT_EQ(pops, popup_stack_state{});
}

// A full-width popup keeps the whole image (24000 bytes) in the spill file
// and clears the window rows; its close brings them back.
TEST_F(PopupTest, AFullWidthPopupSpillsTheWholeImage) {
    std::mt19937 rng(4);
    scramble(rng);
    const std::vector<u8> before = image();
    ASSERT_EQ(popup_open(0, 3, scr.cols - 1, 20, ATTR_POPUP), 0);
    ASSERT_TRUE(fs::exists(spill(0)));
    EXPECT_EQ(fs::file_size(spill(0)), 24000u);
    EXPECT_EQ(scr_cell_char(scr.cols - 1, 0), 0);
    EXPECT_EQ(scr_cell_attr(scr.cols - 1, 0), ATTR_NORMAL);
    EXPECT_EQ(scr_cell_attr(0, scr.lines - 1), ATTR_POPUP);   // its bottom is the last window row
    EXPECT_EQ(before[(scr.lines * scr.cols) * 2], scr_cell_char(0, scr.lines));   // the bar stays
    popup_close(0, 3, scr.cols - 1, 20);
    EXPECT_FALSE(fs::exists(spill(0)));
    EXPECT_EQ(image(), before);
}

// A spill file that is cut short, longer than written, or whose top
// offset lies outside the block is not read back: the cells it held stay
// as the popups left them, nothing crashes, the count and the file go.
TEST_F(PopupTest, ATamperedSpillFileIsRefused) {
    struct tamper {
        const char* name;
        void (*change)(const fs::path&);
    };
    const tamper cases[] = {
        {"cut short", [](const fs::path& p) { fs::resize_file(p, 100); }},
        {"one byte more", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) + 1); }},
        {"top offset beyond the block",
         [](const fs::path& p) {
             std::string d = file_text(p.string());
             d[POPUP_BLOCK] = static_cast<char>(0xFF);
             d[POPUP_BLOCK + 1] = static_cast<char>(0xFF);
             write_text(p.string(), d);
         }},
        {"gone", [](const fs::path& p) { fs::remove(p); }},
        // The same bytes in another file: only the file made here is taken back.
        {"a copy in its place",
         [](const fs::path& p) {
             const fs::path copy = p.string() + ".copy";
             fs::copy_file(p, copy);
             fs::rename(copy, p);
         }},
    };
    for (const tamper& t : cases) {
        for (int row = 0; row <= scr.lines; ++row)
            for (int col = 0; col < scr.cols; ++col) scr_set_cell(col, row, 'x', ATTR_NORMAL);
        for (int i = 0; i < 25; ++i) ASSERT_EQ(popup_open(i, 0, i + 20, 10, ATTR_POPUP), 0);
        ASSERT_TRUE(fs::exists(spill(0)));
        t.change(spill(0));
        for (int i = 24; i >= 0; --i) popup_close(i, 0, i + 20, 10);
        EXPECT_EQ(pops, popup_stack_state{}) << t.name;
        EXPECT_FALSE(fs::exists(spill(0))) << t.name;
        EXPECT_EQ(scr_cell_char(0, 0), ' ') << t.name;   // the first popup's cells were in the refused file
        EXPECT_EQ(scr_cell_char(50, 5), 'x') << t.name;  // outside every popup
    }
    // A full-width popup's image cut short: the rows stay as the popup left them.
    for (int col = 0; col < scr.cols; ++col) scr_set_cell(col, 1, 'y', ATTR_NORMAL);
    ASSERT_EQ(popup_open(0, 0, scr.cols - 1, 10, ATTR_POPUP), 0);
    fs::resize_file(spill(0), 23999);
    popup_close(0, 0, scr.cols - 1, 10);
    EXPECT_EQ(scr_cell_char(5, 1), ' ');
    EXPECT_EQ(pops.spills, 0);
    EXPECT_FALSE(fs::exists(spill(0)));
}

// A link planted at a spill file's name (the temporary directory is
// shared): the file is made in its place, what the link named stays as it
// was, and the image comes back at the close.
TEST_F(PopupTest, ALinkAtTheSpillNameIsNeverWrittenThrough) {
    const fs::path victim = fs::path(box_.path()) / "victim";
    write_text(victim.string(), "victim's bytes");
    fs::create_symlink(victim, spill(0));
    std::mt19937 rng(6);
    scramble(rng);
    const std::vector<u8> before = image();
    ASSERT_EQ(popup_open(0, 3, scr.cols - 1, 20, ATTR_POPUP), 0);
    EXPECT_EQ(file_text(victim.string()), "victim's bytes");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(spill(0))));
    EXPECT_EQ(fs::status(spill(0)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    popup_close(0, 3, scr.cols - 1, 20);
    EXPECT_EQ(image(), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(spill(0))));
    EXPECT_EQ(file_text(victim.string()), "victim's bytes");
}

// A spill file that cannot be created: the popup is refused and nothing
// is drawn; the window stays resizable.
TEST_F(PopupTest, ASpillThatCannotBeWrittenRefusesThePopup) {
    std::snprintf(settings.zoom_file_name, sizeof settings.zoom_file_name, "no/such/dir/$zoom.$00");
    std::mt19937 rng(5);
    scramble(rng);
    const std::vector<u8> before = image();
    EXPECT_EQ(popup_open(0, 0, scr.cols - 1, 10, ATTR_POPUP), 1);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(popup_open(i, 0, i + 20, 10, ATTR_POPUP), 0);
    const std::vector<u8> with24 = image();
    EXPECT_EQ(popup_open(24, 0, 44, 10, ATTR_POPUP), -1);
    EXPECT_EQ(image(), with24);
    EXPECT_EQ(pops.open, 24);
    for (int i = 23; i >= 0; --i) popup_close(i, 0, i + 20, 10);
    EXPECT_EQ(image(), before);
    EXPECT_EQ(localhost_window_mode(), 0);
}

// A full redraw empties the stack only when no popup is open.
TEST_F(PopupTest, AFullRedrawKeepsTheStackOfOpenPopups) {
    ASSERT_EQ(popup_open(5, 5, 25, 15, ATTR_POPUP), 0);
    screen_redraw_all();
    EXPECT_EQ(pops.top, popup_need(5, 5, 25, 15));
    popup_close(5, 5, 25, 15);
    EXPECT_EQ(pops.top, 0u);
    // An unmatched close restores nothing and leaves the stack empty.
    popup_close(5, 5, 25, 15);
    EXPECT_EQ(pops, popup_stack_state{});
}

// ---------------------------------------------------------------- the bar

std::string bar_text() {
    std::string s;
    for (int c = 0; c < scr.cols; ++c) s += static_cast<char>(scr_cell_char(c, scr.lines));
    return s;
}

std::string bar_attrs() {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int c = 0; c < scr.cols; ++c) {
        int a = scr_cell_attr(c, scr.lines);
        s += hex[a >> 4];
        s += hex[a & 15];
    }
    return s;
}

TEST_F(PopupTest, TheFunctionKeyBarAt80ColumnsByteForByte) {
    struct bar_case {
        int set, mode, lang, radix;
        std::string text;
    };
    const std::string pad(4, ' ');
    const bar_case cases[] = {
        {0, 1, 0, 16, " 1 File 2OptWin3 SrcSW4Search5  Go  6Inspct7 Come 8 Trace9 Break10 Step (16)" + pad},
        {10, 1, 0, 16, " 1RegWin2 Optsw3SrcSW14Srch \x18" "5Return6Inspct7 Watch8 View 9  Get 10  Sel (16)" + pad},
        {10, 1, 1, 16, " 1RegWin2 Optsw3SrcSW14Srch\x81\xAA" "5Return6Inspct7 Watch8 View 9  Get 10  Sel (16)" + pad},
        {20, 1, 0, 10, " 1  C1  2Histry3  CA  4Ln Top5Ln Bot6ExtSym7Ln Can8AllCan9      10Option(10)" + pad},
        {20, 2, 0, 16, " 1  C1  2Histry3  CA  4Ln Top5Ln Bot6ExtSym7Ln Can8AllCan9      10      (16)" + pad},
        {30, 1, 0, 16, " 1      2      3      4 Zoom 516<>106Inspct7 Watch8 View 9 Range10Change(16)" + pad},
        {40, 1, 0, 16, " 1 Mem1 2 Mem2 3 Mem3 4 Mem4 5 Mem5 6Inspct7 Watch8 View 9  Get 10 Mem10(16)" + pad},
        {FKEY_MEMOS, 1, 0, 16, " 1      2      3      4      5      6      7      8      9      10      (16)" + pad},
    };
    std::string attrs = "0006";
    for (int i = 1; i <= 10; ++i) {
        for (int k = 0; k < 6; ++k) attrs += "70";
        attrs += i <= 8 ? "06" : i == 9 ? "0606" : "";
    }
    for (int k = 0; k < 8; ++k) attrs += "07";
    for (const bar_case& c : cases) {
        fnbar.fkey_set = c.set;
        kbd.key_mode = c.mode;
        msgs.lang = c.lang;
        settings.input_radix = c.radix;
        fkey_bar();
        EXPECT_EQ(bar_text(), c.text) << c.set << " mode " << c.mode << " lang " << c.lang;
        EXPECT_EQ(bar_attrs(), attrs) << c.set;
    }
}

}  // namespace
