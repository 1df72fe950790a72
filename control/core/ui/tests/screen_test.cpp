// The screen image: layout for every geometry, the writer, the shadow image,
// regions, popup output states, the dirty rectangle and the runs a flush sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/core/link/hostio.h"
#include "control/core/messages.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "platform/pcdisplay/pcdisplay.h"

namespace {

// Drives the global screen state through its writer, region, window and popup functions, then
// checks three results: the image cells, the window-contents shadow, and the runs a flush hands to
// the host. The fixture installs a host whose screen hook appends to the global run list, and
// flushed() empties that list, flushes and returns a copy. A test therefore flushes once before
// the step it wants to measure, or earlier changes would be counted too. Windows and rectangles
// are half-open, with bottom and right one past the last cell. Run offsets are in bytes, two per
// cell, while run lengths are in cells.
struct SentRun {
    int offset, cells;
    std::string bytes;                 // character, attribute pairs
    // Equality leaves out the bytes, so an expected run can be written with an empty string. A
    // test that cares about the content has to compare bytes separately.
    bool operator==(const SentRun& o) const { return offset == o.offset && cells == o.cells; }
};
std::vector<SentRun> runs;

// Copies the cells, two bytes each, so later writes to the screen cannot change what was recorded.
// The explicit length keeps cells whose character is 0.
void record_screen(int offset, const u8* cells, int ncells) {
    runs.push_back({offset, ncells, std::string(reinterpret_cast<const char*>(cells), ncells * 2)});
}

host_ops screen_only() {
    // The empty braces zero every other member, so the screen hook is the one entry this host
    // supplies.
    host_ops h{};
    h.screen = record_screen;
    return h;
}
// Lives at namespace scope because the fixture installs its address, which has to stay valid for
// as long as the host is in use.
const host_ops sink = screen_only();

void put(const std::string& bytes) {
    // Plain char may be signed, so without the cast the escape byte 0xFF could arrive as -1 rather
    // than 255.
    for (char c : bytes) scr_putc(static_cast<u8>(c));
}

// A cell never written holds character 0 and comes back as a NUL inside the string. Expected
// values with such cells need std::string with an explicit length, because a bare literal would
// end at the first NUL.
std::string row_chars(int row, int from, int n) {
    std::string s;
    for (int c = from; c < from + n; ++c) s += static_cast<char>(scr_cell_char(c, row));
    return s;
}

// Same reading from the shadow, which can differ from the image: the shadow keeps the full width
// where the pane covers the image, and it misses what popups write.
std::string shadow_chars(int row, int from, int n) {
    std::string s;
    for (int c = from; c < from + n; ++c) s += static_cast<char>(shadow_cell_char(c, row));
    return s;
}

class ScreenTest : public ::testing::Test {
protected:
    // The screen, view, settings and message records are global, so everything a test may have
    // changed is reset here. The recording host goes in after screen_init, and the run list and
    // the display log are cleared last, so a test starts with both empty.
    void SetUp() override {
        saved_host_ = host_current();
        saved_lang_ = msgs.lang;
        msgs.lang = 0;
        settings.disp_local = 0;
        settings.asm_mode = 0;
        view.pane_shown = 0;
        screen_defaults();
        screen_init();
        host_install(&sink);
        runs.clear();
        pc_clear();
    }
    void TearDown() override {
        // The host and the language belong to whoever ran before, so they are put back as saved;
        // the rest returns to fixed defaults.
        host_install(saved_host_);
        msgs.lang = saved_lang_;
        settings.disp_local = 0;
        view.pane_shown = 0;
        view.code_cursor_row = 0;
        screen_defaults();
        pc_clear();
    }
    // Returns a copy, so the result stays usable after a later call has emptied the shared list.
    std::vector<SentRun> flushed() {
        runs.clear();
        dirty_flush();
        return runs;
    }
    // The command window's last row, column 0, nothing waiting to be sent.
    void at_prompt_row() {
        scr_locate(0, scr.lines - 1);
        // Sends whatever is still pending, so the next flush reports just what the test writes
        // from here on.
        flushed();
    }
    const host_ops* saved_host_ = nullptr;
    int saved_lang_ = 0;
};

// ---------------------------------------------------------------- layout

TEST_F(ScreenTest, LayoutOfTheDefaultAndTheSmallestHeights) {
    // 55 x 80: code rows 1-40, command title 41, command rows 42-54, bar 55.
    EXPECT_EQ(scr.win_state[1].top, 1);
    // The title row is 55 * 10 / 13 - 1 = 41. As bottom is exclusive, the same number ends the
    // code rows at 40.
    EXPECT_EQ(scr.win_state[1].bottom, 41);
    EXPECT_EQ(scr.win_live.top, 42);
    EXPECT_EQ(scr.win_live.bottom, 55);
    // One more than the 55 lines, because window 3, the popup window, may also cover the bar row.
    EXPECT_EQ(scr.win_state[3].bottom, 56);
    EXPECT_EQ(scr.pane_col, 60);
    // 55 / 3 + 1 = 19 rows, and 80 * 7 / 10 = 56 columns below.
    EXPECT_EQ(scr.inspect_rows, 19);
    EXPECT_EQ(scr.inspect_cols, 56);

    screen_resize(23, 80);
    // 23 * 10 / 13 = 230 / 13, rounded down to 17.
    EXPECT_EQ(scr.win_live.top, 17);
    EXPECT_EQ(scr.win_state[1].bottom, 16);       // code rows 1 to 15
    EXPECT_EQ(scr.pane_col, 60);
}

// The record's defaults are what the layout rule gives the default geometry.
TEST_F(ScreenTest, TheResetLeavesTheLayoutOfTheDefaultGeometry) {
    screen_resize(23, 100);
    screen_defaults();
    EXPECT_TRUE(scr == screen_state{});
    screen_layout();
    EXPECT_TRUE(scr == screen_state{});
}

// Sets the size and calls screen_layout directly, which skips screen_resize with its clamping and
// redrawing and makes it cheap to try each size. ASSERT rather than EXPECT stops at the first bad
// size instead of reporting thousands.
TEST_F(ScreenTest, LayoutRuleHoldsForEveryGeometry) {
    for (int lines = RESIZE_LINES_MIN; lines <= LINES_MAX; ++lines) {
        for (int cols = COLS_MIN; cols <= COLS_MAX; ++cols) {
            scr.lines = lines;
            scr.cols = cols;
            screen_layout();
            const int top = lines * 10 / 13;
            ASSERT_EQ(scr.win_live.top, top) << lines << "x" << cols;
            ASSERT_EQ(scr.win_live.bottom, lines);
            ASSERT_EQ(scr.win_live.width, cols);
            ASSERT_EQ(scr.pitch, cols);
            ASSERT_EQ(scr.win_state[1].bottom, top - 1);
            // The bound is tight: at 22 lines top is 220 / 13 = 16 and bottom is 15, which leaves
            // rows 1 to 14.
            ASSERT_GE(scr.win_state[1].bottom - scr.win_state[1].top, 14);   // the code window keeps rows
            ASSERT_EQ(scr.win_state[3].bottom, lines + 1);
            ASSERT_EQ(scr.pane_col, cols - 20);
            ASSERT_EQ(scr.inspect_rows, lines / 3 + 1);
            ASSERT_EQ(scr.inspect_cols, cols * 7 / 10);
            // The extra line is the bar row. The largest size, 79 by 150, needs 80 * 150 = 12000
            // cells.
            ASSERT_LE((lines + 1) * cols, MAX_CELLS);
        }
    }
}

// Lines are held to 22 to 79 and columns to 80 to 150, each on its own, so one bad value does not
// spoil the other. Negative input goes to the minimum.
TEST_F(ScreenTest, GeometryOutsideTheTerminalsRangeIsClamped) {
    struct Case {
        int lines, cols, want_lines, want_cols;
    } cases[] = {{0, 0xFFFF, 22, 150}, {200, 10, 79, 80}, {-5, 79, 22, 80}, {79, 150, 79, 150}};
    for (const auto& c : cases) {
        screen_resize(c.lines, c.cols);
        EXPECT_EQ(scr.lines, c.want_lines);
        EXPECT_EQ(scr.cols, c.want_cols);
        EXPECT_EQ(scr.win_state[3].bottom, c.want_lines + 1);
    }
}

// At 23 lines the code window ends before row 16, so a cursor at 50 and a saved row of 16 both
// move to 15, the last code row. A cursor already inside, such as row 3, is left alone.
TEST_F(ScreenTest, LayoutPullsTheCodeCursorAboveTheCommandTitle) {
    view.code_cursor_row = 50;
    scr.win_state[1].row = 16;
    scr.lines = 23;
    screen_layout();
    EXPECT_EQ(view.code_cursor_row, 15);
    EXPECT_EQ(scr.win_state[1].row, 15);
    view.code_cursor_row = 3;
    screen_layout();
    EXPECT_EQ(view.code_cursor_row, 3);
}

// Runs with the local display buffer as the image, and with the pane marked as shown so that the
// live width has to follow the new pane column.
TEST_F(ScreenTest, ResizeClearsBothShadowsRelaysOutAndSendsTheWholeScreen) {
    settings.disp_local = 1;
    scr_image_set(vram_call(0xFE00, 0, 0));
    EXPECT_EQ(scr.vram_image, pc_dosv_buffer());
    row_fill(10, ATTR_TITLE);                  // reaches the window-contents shadow too
    pc_dosv_buffer()[PC_DOSV_BYTES - 1] = 0x55;
    view.pane_shown = 1;
    runs.clear();
    screen_resize(30, 100);

    // 100 columns less the pane's 20.
    EXPECT_EQ(scr.win_live.width, 80);             // the pane was shown: its new column
    EXPECT_EQ(scr_cell_attr(5, 10), ATTR_NONE);
    EXPECT_EQ(shadow_cell_attr(5, 10), ATTR_NONE);
    // After the resize the bar sits at row 30, the row just past the 30 lines.
    EXPECT_EQ(scr_cell_attr(1, 30), ATTR_YELLOW);  // the function-key bar is redrawn
    // The whole screen goes first (the titles' window switches flush it),
    // then whatever the redraw changed after that.
    dirty_flush();
    auto r = runs;
    ASSERT_GE(r.size(), 1u);
    EXPECT_EQ(r[0].offset, 0);
    // 30 lines plus the bar row, each of 100 cells, in a single run.
    EXPECT_EQ(r[0].cells, 31 * 100);
}

// ---------------------------------------------------------------- dirty rectangle

TEST_F(ScreenTest, DirtyRectangleGrowsAndUndoesOneStep) {
    // A single cell becomes a rectangle one wide and one high: right and bottom are the cell's
    // position plus one.
    dirty_add(10, 5);
    EXPECT_EQ(scr.dirty.left, 10);
    EXPECT_EQ(scr.dirty.right, 11);
    EXPECT_EQ(scr.dirty.top, 5);
    EXPECT_EQ(scr.dirty.bottom, 6);
    dirty_add(3, 8);
    EXPECT_EQ(scr.dirty.left, 3);
    EXPECT_EQ(scr.dirty.right, 11);
    EXPECT_EQ(scr.dirty.bottom, 9);
    // Goes back to the rectangle as it stood before the second dirty_add, not to an empty one.
    dirty_undo();
    EXPECT_EQ(scr.dirty.left, 10);
    EXPECT_EQ(scr.dirty.bottom, 6);

    // The union with the cell at column 10, row 5: top falls to 1 and right grows to 25, while
    // bottom stays 6 because 3 lies above it.
    dirty_rect(20, 1, 25, 3);
    EXPECT_EQ(scr.dirty.top, 1);
    EXPECT_EQ(scr.dirty.right, 25);
    EXPECT_EQ(scr.dirty.bottom, 6);
}

TEST_F(ScreenTest, NothingIsMarkedWhileUpdatesAreOffOrTheScreenIsFrozen) {
    // The two passes separate the conditions: first updates are off with the screen not frozen,
    // then updates are on with the screen frozen. Either one alone must block marking.
    for (int frozen = 0; frozen < 2; ++frozen) {
        scr.updates_on = frozen;
        scr.frozen = frozen;
        dirty_add(4, 4);
        dirty_rect(0, 0, 10, 10);
        scr_locate(0, 50);
        put("changed");
        // A bottom of 0 is how an empty rectangle shows.
        EXPECT_EQ(scr.dirty.bottom, 0);
        EXPECT_TRUE(flushed().empty());
    }
    // A frozen screen is not flushed even with a rectangle pending.
    scr.updates_on = 1;
    scr.frozen = 0;
    dirty_add(1, 1);
    scr.frozen = 1;
    EXPECT_TRUE(flushed().empty());
    // The rectangle survives the refused flush, so the change can still be sent after thawing.
    EXPECT_EQ(scr.dirty.bottom, 2);
}

TEST_F(ScreenTest, RewritingTheSameCellsSendsNothing) {
    at_prompt_row();
    // The literal is split before "d" because a hex escape takes in every hex digit that follows
    // it; "\xFEd" would be read as one oversized escape.
    put("\xFF\x07" "abc\xFE" "d");
    auto r = flushed();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (SentRun{(54 * 80) * 2, 4, ""}));
    // Checked apart from the run since its comparison ignores bytes. The first three cells carry
    // attribute 6, and "d", written after \xFE, carries 7.
    EXPECT_EQ(r[0].bytes, std::string("a\x06" "b\x06" "c\x06" "d\x07", 8));

    at_prompt_row();
    // The same text in the same attributes leaves every cell as it was, and the carriage return
    // just moves the column.
    put("\xFF\x07" "abc\xFE" "d\r");
    EXPECT_TRUE(flushed().empty());

    at_prompt_row();
    // The attribute is back to normal by now, so "a" and "b" differ from the yellow cells already
    // there, and all three cells belong to the run.
    put("abX");
    r = flushed();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].offset, (54 * 80) * 2);     // the rectangle starts at the first write
    EXPECT_EQ(r[0].cells, 3);
}

// ---------------------------------------------------------------- the writer

TEST_F(ScreenTest, AttributeEscapes) {
    struct Case {
        std::string in, text;
        std::vector<int> attrs;
        int attr_after;
    } cases[] = {
        {"\xFF\x01" "a", "a", {ATTR_POPUP}, ATTR_POPUP},
        {"\xFF\x02" "a", "a", {ATTR_TITLE}, ATTR_TITLE},
        {"\xFF\x03" "a", "a", {ATTR_HIGHLIGHT}, ATTR_HIGHLIGHT},
        {"\xFF\x04" "a", "a", {ATTR_REVERSE}, ATTR_REVERSE},
        {"\xFF\x05" "a", "a", {ATTR_GREEN}, ATTR_GREEN},
        {"\xFF\x06" "a", "a", {ATTR_BLUE}, ATTR_BLUE},
        {"\xFF\x07", "", {}, ATTR_YELLOW},
        {"\xFF" "A", "A", {ATTR_BLUE}, ATTR_BLUE},
        {"\xFF\x10", "\x10", {ATTR_BLUE}, ATTR_BLUE},
        {"\xFF\x07" "a\xFE" "b", "ab", {ATTR_YELLOW, ATTR_NORMAL}, ATTR_NORMAL},
        {"x\xFF", "x", {ATTR_NORMAL}, ATTR_PENDING},
        {"\xFF\xFF\x04" "z", "z", {ATTR_REVERSE}, ATTR_REVERSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case needs a known attribute and an empty row, since the attribute outlives the
        // call and an earlier case can leave it pending.
        scr.cur_attr = ATTR_NORMAL;
        scr_locate(0, 50);
        scr_clear_eol(0, 50);
        put(c.in);
        EXPECT_EQ(scr.win_live.col, static_cast<int>(c.text.size()));
        EXPECT_EQ(row_chars(50, 0, static_cast<int>(c.text.size())), c.text);
        for (size_t i = 0; i < c.attrs.size(); ++i) EXPECT_EQ(scr_cell_attr(static_cast<int>(i), 50), c.attrs[i]);
        EXPECT_EQ(scr.cur_attr, c.attr_after);
    }
}

// Backspace moves left and blanks the cell in both image and shadow. It acts just for columns 1 to
// 79 here; at column 0, and at 80 where the column can rest after a full row, it does nothing.
TEST_F(ScreenTest, CarriageReturnAndBackspace) {
    scr_locate(0, 50);
    put("abcdef\r");
    EXPECT_EQ(scr.win_live.col, 0);
    put("\b");                                 // at column 0: nothing
    EXPECT_EQ(scr.win_live.col, 0);

    scr_locate(5, 50);
    flushed();
    put("\b");
    EXPECT_EQ(scr.win_live.col, 4);
    EXPECT_EQ(scr_cell_char(4, 50), ' ');
    EXPECT_EQ(shadow_cell_char(4, 50), ' ');
    auto r = flushed();                        // the erased cell is sent
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].offset, (50 * 80 + 4) * 2);
    EXPECT_EQ(r[0].cells, 1);

    scr_locate(80, 50);                        // at or beyond C: nothing
    put("\b");
    EXPECT_EQ(scr.win_live.col, 80);
}

// In window 1 in disassembly mode the stops lie at columns 5 and 13: 0 goes to 5 and 7 to 13. In
// the other combinations they are multiples of 8, and a cursor already on one moves to the next,
// so 8 goes to 16.
TEST_F(ScreenTest, TabStops) {
    struct Case {
        int win, disasm, from, to;
    } cases[] = {{1, 1, 7, 13}, {0, 0, 7, 8}, {1, 0, 7, 8}, {0, 1, 7, 8}, {1, 1, 0, 5}, {0, 0, 8, 16}, {0, 0, 0, 8}};
    for (const auto& c : cases) {
        scr.cur_win = c.win;
        view.code_mode = c.disasm ? CODE_DISASM : CODE_SOURCE;
        // Widens the live window so that row 20 lies inside it in every case; a write outside the
        // window would be ignored.
        scr.win_live.top = 0;
        scr.win_live.bottom = 41;
        scr_locate(c.from, 20);
        put("\t");
        EXPECT_EQ(scr.win_live.col, c.to) << c.win << " " << c.disasm << " " << c.from;
        EXPECT_EQ(scr_cell_char(c.from, 20), ' ');
    }
}

TEST_F(ScreenTest, LineFeedScrollsAtTheBottomAndDoesNothingInTheWatchWindow) {
    scr_locate(0, 42);
    // The line feed also returns to column 0, which is why "second" is found at the start of its
    // row below.
    put("first\nsecond");
    EXPECT_EQ(scr.win_live.row, 43);
    scr_locate(3, 54);
    put("last\n");
    EXPECT_EQ(scr.win_live.row, 54);               // the window scrolled up instead
    EXPECT_EQ(scr.win_live.col, 0);
    // "second" stood on row 43 and moved to 42 with the scroll, pushing "first" out of the window.
    EXPECT_EQ(row_chars(42, 0, 6), std::string("second"));
    EXPECT_EQ(shadow_chars(53, 3, 4), "last");
    // The row that opens up is filled with character 0 in the normal attribute, not with spaces.
    EXPECT_EQ(scr_cell_char(0, 54), 0);
    EXPECT_EQ(scr_cell_attr(0, 54), ATTR_NORMAL);

    win_switch(0, 2);
    // win_switch is given both window numbers, and the test records the new current window itself;
    // the writer's behaviour depends on cur_win.
    scr.cur_win = 2;
    scr.win_live.top = 1;
    scr.win_live.bottom = 3;
    scr_locate(4, 1);
    put("\n");
    EXPECT_EQ(scr.win_live.row, 1);
    EXPECT_EQ(scr.win_live.col, 4);
}

TEST_F(ScreenTest, WritesOutsideTheWindowOrBeyondTheWidthOrC) {
    // Beyond C the byte only advances the column.
    scr_locate(79, 50);
    flushed();
    put("xy");
    EXPECT_EQ(scr.win_live.col, 81);
    EXPECT_EQ(scr_cell_char(79, 50), 'x');
    // Nothing wraps: "y" at column 80 is not carried over to the start of row 51.
    EXPECT_EQ(scr_cell_char(0, 51), 0);
    // With the pane shown the image stops at its column; the shadow goes on.
    scr.win_live.width = 60;
    scr_locate(58, 50);
    put("ABCD");
    // Columns 58 and 59 are the last two inside a width of 60, so "CD" reaches the shadow alone.
    EXPECT_EQ(row_chars(50, 58, 4), std::string("AB\0\0", 4));
    EXPECT_EQ(shadow_chars(50, 58, 4), "ABCD");
    // Rows outside the window change nothing.
    scr_locate(0, 10);
    put("zz");
    EXPECT_EQ(scr_cell_char(0, 10), 0);
    EXPECT_EQ(shadow_cell_char(0, 10), 0);
    // The popup window writes the image only.
    popup_state(ATTR_POPUP, 0);
    scr_locate(0, 10);
    put("p");
    EXPECT_EQ(scr_cell_char(0, 10), 'p');
    EXPECT_EQ(scr_cell_attr(0, 10), ATTR_POPUP);
    EXPECT_EQ(shadow_cell_char(0, 10), 0);
    popup_state(0, 1);
}

TEST_F(ScreenTest, ScrollUpAndDownWithTheShadow) {
    win_switch(0, 1);
    scr.cur_win = 1;
    scr.win_live.width = 60;                       // pane shown
    for (int r = 1; r < 41; ++r) {
        scr_locate(0, r);
        // Row r holds the letter at r % 26, so row 1 is "B" and row 2 "C". 70 characters pass the
        // 60-column image width and show how image and shadow differ.
        put(std::string(70, static_cast<char>('A' + r % 26)));
    }
    flushed();
    win_scroll(0);
    // Argument 0 scrolls up: row 1 takes row 2's "C", and row 40 is emptied.
    EXPECT_EQ(scr_cell_char(0, 1), 'C');
    EXPECT_EQ(scr_cell_char(59, 1), 'C');
    EXPECT_EQ(scr_cell_char(60, 1), 0);        // under the pane: not moved in the image
    EXPECT_EQ(shadow_cell_char(69, 1), 'C');   // the shadow moves full width
    EXPECT_EQ(scr_cell_char(0, 40), 0);
    EXPECT_EQ(scr_cell_attr(0, 40), ATTR_NORMAL);
    EXPECT_EQ(shadow_cell_char(69, 40), 0);
    auto r = flushed();
    ASSERT_EQ(r.size(), 40u);                  // one run per row: the pane is not sent
    EXPECT_EQ(r[0], (SentRun{(1 * 80) * 2, 60, ""}));

    // Argument 1 scrolls down: the "C" goes back to row 2 and row 1 becomes empty.
    win_scroll(1);
    EXPECT_EQ(scr_cell_char(0, 2), 'C');
    EXPECT_EQ(shadow_cell_char(69, 2), 'C');
    EXPECT_EQ(scr_cell_char(0, 1), 0);
    EXPECT_EQ(shadow_cell_char(5, 1), 0);

    // The popup window scrolls the image only.
    popup_state(ATTR_NORMAL, 0);
    // The popup window would span the whole screen, so its rows are narrowed to the code window's
    // before scrolling.
    scr.win_live.top = 1;
    scr.win_live.bottom = 41;
    win_scroll(0);
    EXPECT_EQ(scr_cell_char(0, 1), 'C');
    // Still 0 from the scroll down, although the image row above it has changed.
    EXPECT_EQ(shadow_cell_char(0, 1), 0);
    popup_state(0, 1);
}

TEST_F(ScreenTest, ClearToTheEndOfTheRow) {
    scr_locate(0, 50);
    put(std::string(80, 'x'));
    scr.win_live.width = 60;
    flushed();
    // The image is cleared from 10 up to the width of 60, hence 50 cells sent, while the shadow is
    // cleared through column 79.
    scr_clear_eol(10, 50);
    EXPECT_EQ(scr_cell_char(9, 50), 'x');
    EXPECT_EQ(scr_cell_char(10, 50), ' ');
    EXPECT_EQ(scr_cell_char(60, 50), 'x');
    EXPECT_EQ(shadow_cell_char(79, 50), ' ');
    auto r = flushed();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (SentRun{(50 * 80 + 10) * 2, 50, ""}));
    scr_clear_eol(80, 50);
    EXPECT_TRUE(flushed().empty());
}

// ---------------------------------------------------------------- Shift-JIS

TEST_F(ScreenTest, ShiftJisOnlyInJapaneseMode) {
    // The lead and trail tests depend on the language, while the char_class table gives the same
    // classes in either one. 0xA0 can be a trail but not a lead.
    EXPECT_EQ(is_sjis_lead(0x82), 0);
    EXPECT_EQ(is_sjis_trail(0xA0), 0);
    EXPECT_EQ(char_class[0x82] & CC_LEAD, CC_LEAD);
    EXPECT_EQ(char_class[0xA0], CC_TRAIL);
    EXPECT_EQ(char_class[0xB1], CC_TRAIL | CC_KANA);
    EXPECT_EQ(char_class[0x7F], 0);
    EXPECT_EQ(char_class[0x0D], CC_CTRL);
    scr_locate(0, 50);
    put("\x82\xA0");
    EXPECT_EQ(scr.win_live.col, 2);
    EXPECT_EQ(scr_cell_char(0, 50), 0x82);

    msgs.lang = 1;
    EXPECT_EQ(is_sjis_lead(0x82), 1);
    EXPECT_EQ(is_sjis_lead(0xA0), 0);
    EXPECT_EQ(is_sjis_trail(0xA0), 1);
    scr_locate(10, 50);
    put("\x88\x9F");
    EXPECT_EQ(scr_cell_char(10, 50), 0x88);
    EXPECT_EQ(scr_cell_char(11, 50), 0x9F);
    EXPECT_EQ(scr.win_live.col, 12);
    // A pending lead is dropped by CR.
    put("\x88\r" "a");
    // Had the lead still been waiting, "a" would have been taken as its partner instead of landing
    // in column 0.
    EXPECT_EQ(scr_cell_char(0, 50), 'a');
    EXPECT_EQ(scr.win_live.col, 1);
}

TEST_F(ScreenTest, ShiftJisPairsAtTheRowsEnd) {
    msgs.lang = 1;
    struct Case {
        int width, col;
        std::string image, shadow;     // cells col, col + 1
        int col_after;
    } cases[] = {
        {80, 78, "\x88\x9F", "\x88\x9F", 80},          // pair at C - 2: whole
        {80, 79, " ", " ", 80},                        // lead at C - 1: a space
        {60, 59, " .", "\x88\x9F", 61},          // lead at width - 1: space, pair in the shadow
        {60, 62, "..", "\x88\x9F", 64},          // beyond the width: shadow only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.col);
        // Fills the image with dots, so a cell the writer must leave alone can be told from one it
        // blanked.
        for (int col = 0; col < 80; ++col) scr_set_cell(col, 50, '.', ATTR_NORMAL);
        scr.win_live.width = c.width;
        scr_locate(c.col, 50);
        put("\x88");
        // At column 79 no trail is sent, as the lead has already been replaced by a space and
        // nothing is waiting.
        put(c.col == 79 ? "" : "\x9F");
        const int n = static_cast<int>(c.image.size());
        EXPECT_EQ(row_chars(50, c.col, n), c.image);
        EXPECT_EQ(shadow_chars(50, c.col, static_cast<int>(c.shadow.size())), c.shadow);
        EXPECT_EQ(scr.win_live.col, c.col_after);
        EXPECT_EQ(scr.win_live.lead_pending, 0);
        scr.win_live.width = 80;
    }
}

TEST_F(ScreenTest, JapaneseFlushWidensRunsSoNoPairIsSplit) {
    msgs.lang = 1;
    // Cells 2-3 hold a pair that an earlier flush sent and marked.
    scr_locate(2, 50);
    put("\x88\x9F" "abcdefg");
    auto r = flushed();
    ASSERT_EQ(r.size(), 1u);
    // A flush in Japanese mode marks 1 for a lead cell and 2 for its trail; later flushes rely on
    // these marks to find pairs.
    EXPECT_EQ(scr.dbcs_mark[50 * 80 + 2], 1);
    EXPECT_EQ(scr.dbcs_mark[50 * 80 + 3], 2);

    // Column 3 is a trail, so the run starts one cell earlier at its lead: columns 2 to 10, nine
    // cells instead of eight.
    dirty_rect(3, 50, 11, 51);
    r = flushed();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (SentRun{(50 * 80 + 2) * 2, 9, ""}));

    // A rectangle ending on a lead byte takes its trail too.
    dirty_rect(0, 50, 3, 51);
    r = flushed();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (SentRun{(50 * 80) * 2, 4, ""}));
    EXPECT_EQ(scr.dbcs_mark[50 * 80 + 3], 2);

    // Whole rows go as one run without widening.
    dirty_rect(0, 49, 80, 51);
    r = flushed();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (SentRun{(49 * 80) * 2, 160, ""}));

    // In English mode the same rectangle is sent as it is.
    msgs.lang = 0;
    dirty_rect(3, 50, 11, 51);
    r = flushed();
    EXPECT_EQ(r[0], (SentRun{(50 * 80 + 3) * 2, 8, ""}));
}

TEST_F(ScreenTest, JapaneseMarkersStayInsideTheirRow) {
    msgs.lang = 1;
    // A lead byte planted in the last column of row 49 (the writer never
    // stores one there) must not pull row 50's first cell into a pair.
    scr_set_cell(79, 49, 0x88, ATTR_NORMAL);
    dirty_rect(70, 49, 80, 50);
    auto r = flushed();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (SentRun{(49 * 80 + 70) * 2, 10, ""}));
    EXPECT_EQ(scr.dbcs_mark[49 * 80 + 79], 1);
    // The next cell in memory after column 79 is row 50's first, so marking a trail without
    // checking the row end would land here.
    EXPECT_EQ(scr.dbcs_mark[50 * 80], 0);

    dirty_rect(0, 50, 4, 51);
    r = flushed();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (SentRun{(50 * 80) * 2, 4, ""}));

    // The bar row's last cell likewise: the run ends at the image's end.
    scr_set_cell(79, 55, 0x88, ATTR_NORMAL);
    dirty_rect(75, 55, 80, 56);
    r = flushed();
    ASSERT_EQ(r.size(), 1u);
    // Five cells, 75 to 79. Widening by one would read past the bar row, the last row of the
    // image.
    EXPECT_EQ(r[0], (SentRun{(55 * 80 + 75) * 2, 5, ""}));
}

// ---------------------------------------------------------------- flush

TEST_F(ScreenTest, FlushRunsPerRowOrWholeRowsAndLimits) {
    struct Case {
        // The fields are filled as left, top, right, bottom. A rectangle over the full width goes
        // as one run, a narrower one as a run for each row: columns 5 to 8 on rows 3 and 4 give
        // two runs of 4 cells.
        dirty_rec d;
        std::vector<SentRun> want;
    } cases[] = {
        {{0, 3, 80, 5}, {{3 * 160, 160, ""}}},
        {{5, 3, 9, 5}, {{(3 * 80 + 5) * 2, 4, ""}, {(4 * 80 + 5) * 2, 4, ""}}},
        {{0, 54, 200, 90}, {{54 * 160, 160, ""}}},     // limited to the bar row and C
        {{70, 55, 90, 56}, {{(55 * 80 + 70) * 2, 10, ""}}},
        {{0, 56, 80, 57}, {}},                         // below the bar row
        {{80, 1, 90, 2}, {}},                          // right of the image
    };
    for (const auto& c : cases) {
        scr.dirty = c.d;
        EXPECT_EQ(flushed(), c.want) << c.d.left << "," << c.d.top;
        // The rectangle is emptied by the flush even when nothing in it lay on the screen.
        EXPECT_EQ(scr.dirty.bottom, 0);
    }
    // Nothing in monitor-assemble mode.
    settings.asm_mode = 0x000F;
    dirty_add(1, 1);
    EXPECT_TRUE(flushed().empty());
    settings.asm_mode = 0;
}

// ---------------------------------------------------------------- regions

TEST_F(ScreenTest, RowFillTitleRowAndTitleField) {
    scr.win_live.width = 60;
    row_fill(20, ATTR_TITLE);
    EXPECT_EQ(scr_cell_attr(59, 20), ATTR_TITLE);
    EXPECT_EQ(scr_cell_attr(60, 20), ATTR_NONE);
    EXPECT_EQ(shadow_cell_attr(79, 20), ATTR_TITLE);
    row_clear(20);
    EXPECT_EQ(scr_cell_attr(0, 20), ATTR_NORMAL);

    scr.win_live.width = 80;
    scr_locate(7, 50);
    scr.cur_attr = ATTR_GREEN;
    // Second argument 0 gives the "Command" title, 1 the "Code" title.
    win_title_row(41, 0);
    EXPECT_EQ(row_chars(41, 34, 8), "Command ");
    EXPECT_EQ(scr_cell_attr(34, 41), ATTR_TITLE);
    EXPECT_EQ(scr_cell_attr(79, 41), ATTR_TITLE);
    EXPECT_EQ(scr.win_live.col, 7);                // the caller's state is back
    EXPECT_EQ(scr.win_live.row, 50);
    EXPECT_EQ(scr.cur_attr, ATTR_GREEN);
    EXPECT_EQ(popup_depth(), 0);

    // Cut at the pane's frame while the pane is shown, whole in the shadow
    // (hiding the pane brings it back); whole while it is hidden.
    scr.pane_col = 38;
    view.pane_shown = 1;
    scr_set_cell(38, 0, 0, ATTR_TITLE);            // the frame
    win_title_row(0, 1);
    EXPECT_EQ(row_chars(0, 34, 5), std::string("  Co\0", 5));
    EXPECT_EQ(scr_cell_attr(38, 0), ATTR_TITLE);
    EXPECT_EQ(shadow_chars(0, 34, 8), "  Code  ");
    EXPECT_EQ(shadow_cell_attr(79, 0), ATTR_TITLE);
    view.pane_shown = 0;
    win_title_row(0, 1);
    EXPECT_EQ(row_chars(0, 34, 8), "  Code  ");
    win_title_row(-1, 1);                      // nothing

    // The escape bytes are dropped and do not change the colour: the "c" after \xFE is still
    // reverse. The rest of the 24-cell field is filled in the title attribute.
    title_field_put("\xFFmain\xFE.c", 0);
    EXPECT_EQ(row_chars(0, 0, 7), "main.c ");
    EXPECT_EQ(scr_cell_attr(5, 0), ATTR_REVERSE);
    EXPECT_EQ(scr_cell_attr(6, 0), ATTR_TITLE);
    EXPECT_EQ(scr_cell_attr(23, 0), ATTR_TITLE);
    title_field_put("abcdefghijklmnopqrstuvwxyz", 0);
    // 24 letters fit, so "x" in column 23 is the last and column 24 is untouched.
    EXPECT_EQ(row_chars(0, 22, 3), "wx ");
    EXPECT_EQ(scr_cell_attr(23, 0), ATTR_REVERSE);

    // A pane reaching into the field cuts it at its frame; the shadow
    // keeps the whole field.
    scr.pane_col = 12;
    view.pane_shown = 1;
    scr_set_cell(12, 0, 0, ATTR_TITLE);
    title_field_put("abcdefghijklmnopqrstuvwxyz", 0);
    EXPECT_EQ(row_chars(0, 10, 3), std::string("kl\0", 3));
    EXPECT_EQ(scr_cell_attr(12, 0), ATTR_TITLE);
    EXPECT_EQ(shadow_chars(0, 10, 14), "klmnopqrstuvwx");
    EXPECT_EQ(popup_depth(), 0);

    // With no popup level left, nothing is written and no level is taken.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(popup_state(ATTR_POPUP, 0), 0);
    title_field_put("zzzz", 0);
    win_title_row(20, 0);
    EXPECT_EQ(row_chars(0, 0, 2), "ab");
    EXPECT_EQ(popup_depth(), 3);
    for (int i = 0; i < 3; ++i) popup_state(0, 1);
}

TEST_F(ScreenTest, HighlightAndItsRemoval) {
    win_switch(0, 1);
    scr.cur_win = 1;
    scr_locate(0, 10);
    put("\xFF\x06" "0000\xFE" "|text");
    scr.win_live.width = 60;
    flushed();

    // The image changes up to the live width, the shadow over all 80 columns. The row is also
    // remembered for row_unhighlight.
    row_highlight(10, ATTR_HIGHLIGHT);
    EXPECT_EQ(scr_cell_attr(0, 10), ATTR_HIGHLIGHT);
    EXPECT_EQ(scr_cell_attr(59, 10), ATTR_HIGHLIGHT);
    EXPECT_EQ(scr_cell_attr(60, 10), ATTR_NONE);
    EXPECT_EQ(shadow_cell_attr(79, 10), ATTR_HIGHLIGHT);
    auto r = flushed();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (SentRun{(10 * 80) * 2, 60, ""}));

    row_unhighlight();
    // The four number columns return to blue and the rest to normal, including cells such as
    // column 59 that had no text.
    EXPECT_EQ(scr_cell_attr(0, 10), ATTR_BLUE);
    EXPECT_EQ(scr_cell_attr(4, 10), ATTR_NORMAL);
    EXPECT_EQ(scr_cell_attr(59, 10), ATTR_NORMAL);
    EXPECT_EQ(shadow_cell_attr(79, 10), ATTR_NORMAL);
    EXPECT_EQ(flushed().size(), 1u);
    row_unhighlight();                         // forgotten: nothing more
    EXPECT_TRUE(flushed().empty());

    // Redrawn in between: nothing is restored.
    row_highlight(10, ATTR_HIGHLIGHT);
    scr_locate(0, 10);
    // Overwriting the first cell is enough to count as a redraw; column 1 then keeps its highlight
    // because the row is no longer treated as highlighted.
    put("X");
    row_unhighlight();
    EXPECT_EQ(scr_cell_attr(1, 10), ATTR_HIGHLIGHT);

    // Other attributes and row 0 are not remembered.
    row_highlight(11, ATTR_BP_ROW);
    EXPECT_EQ(scr_cell_attr(3, 11), ATTR_BP_ROW);
    row_highlight(0, ATTR_HIGHLIGHT);
    row_unhighlight();
    EXPECT_EQ(scr_cell_attr(0, 0), ATTR_HIGHLIGHT);

    // Colours just columns 0 to 4, the number and its separator, in image and shadow.
    row_mark_bp(12);
    EXPECT_EQ(scr_cell_attr(4, 12), ATTR_BLUE);
    EXPECT_EQ(shadow_cell_attr(4, 12), ATTR_BLUE);
    EXPECT_EQ(scr_cell_attr(5, 12), ATTR_NONE);
}

// ---------------------------------------------------------------- windows

TEST_F(ScreenTest, WindowSwitchKeepsEachWindowsPosition) {
    scr_locate(5, 50);
    put("ab");                                 // pending in the rectangle
    // The live state is stored under window 0 and window 1's is loaded. The flush comes first,
    // while the rectangle still belongs to the old window.
    win_switch(0, 1);                          // flushes first
    EXPECT_EQ(scr.dirty.bottom, 0);
    EXPECT_EQ(scr.win_state[0].col, 7);
    EXPECT_EQ(scr.win_state[0].row, 50);
    EXPECT_EQ(scr.win_live.top, 1);
    EXPECT_EQ(scr.win_live.bottom, 41);
    scr.cur_win = 1;
    scr_locate(3, 4);
    // Files column 3, row 4 under window 1 and brings back the column 7 saved for window 0.
    win_to_console();
    EXPECT_EQ(scr.cur_win, 0);
    EXPECT_EQ(scr.win_live.col, 7);
    EXPECT_EQ(scr.win_live.top, 42);
    EXPECT_EQ(scr.win_state[1].col, 3);
    EXPECT_EQ(scr.win_state[1].row, 4);
}

// Each level saves the attribute, current window, width and position, and closing restores them in
// reverse order. The second argument opens with 0 and closes with 1, ignoring the attribute.
TEST_F(ScreenTest, PopupStatesNestThreeDeep) {
    scr.win_live.width = 60;
    scr.cur_attr = ATTR_GREEN;
    scr_locate(9, 50);
    ASSERT_EQ(popup_state(ATTR_POPUP, 0), 0);
    EXPECT_EQ(scr.cur_win, 3);
    // A popup gets the full 80 columns even when the pane had narrowed the window beneath.
    EXPECT_EQ(scr.win_live.width, 80);
    EXPECT_EQ(scr.win_live.bottom, 56);
    EXPECT_EQ(scr.cur_attr, ATTR_POPUP);
    ASSERT_EQ(popup_state(ATTR_REVERSE, 0), 0);
    // Changed inside level two, so it must reappear when level three closes.
    scr.win_live.width = 70;
    ASSERT_EQ(popup_state(ATTR_TITLE, 0), 0);
    EXPECT_EQ(popup_depth(), 3);

    EXPECT_EQ(popup_state(ATTR_NORMAL, 0), -1);  // a fourth level changes nothing
    EXPECT_EQ(popup_depth(), 3);
    EXPECT_EQ(scr.cur_attr, ATTR_TITLE);

    popup_state(0, 1);
    EXPECT_EQ(scr.cur_attr, ATTR_REVERSE);
    EXPECT_EQ(scr.win_live.width, 70);
    EXPECT_EQ(scr.cur_win, 3);
    popup_state(0, 1);
    EXPECT_EQ(scr.cur_attr, ATTR_POPUP);
    popup_state(0, 1);
    EXPECT_EQ(scr.cur_win, 0);
    EXPECT_EQ(scr.cur_attr, ATTR_GREEN);
    EXPECT_EQ(scr.win_live.width, 60);
    EXPECT_EQ(scr.win_live.col, 9);
    EXPECT_EQ(scr.win_live.row, 50);
    EXPECT_EQ(popup_state(0, 1), 0);           // empty: nothing
    EXPECT_EQ(scr.cur_win, 0);
}

// ---------------------------------------------------------------- the BIOS-style entry

TEST_F(ScreenTest, VramCallOnLinux) {
    // Function 0xFE00 returns the image buffer. With disp_local at 0 this is the program's own
    // buffer, and the display layer is not called.
    u8* image = vram_call(0xFE00, 0, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image, pc_dosv_buffer());
    EXPECT_TRUE(pc_recorded().empty());

    scr_image_set(image);
    scr_set_cell(3, 2, 'Q', 0x70);
    // Function 0xFF00 takes a cell count and a byte offset: row 2, column 3 is (2 * 80 + 3) * 2 =
    // 326. It sends the run at once, without the dirty rectangle.
    EXPECT_EQ(vram_call(0xFF00, 2, (2 * 80 + 3) * 2), nullptr);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].bytes, std::string("Q\x70\0\0", 4));
    EXPECT_TRUE(pc_recorded().empty());
    // Byte offset 2 is one cell in, so a count of MAX_CELLS would end one cell past the buffer.
    EXPECT_EQ(vram_call(0xFF00, MAX_CELLS, 2), nullptr);   // past the image: refused
    EXPECT_EQ(runs.size(), 1u);

    settings.disp_local = 1;
    EXPECT_EQ(vram_call(0xFE00, 0, 0), pc_dosv_buffer());
    vram_call(0xFF00, 2, 10);
    vram_call(0x0200, 0, 0);
    // In local mode the refresh is logged as offset, then count, the reverse of the call's order,
    // and other function numbers are passed on as int10.
    EXPECT_EQ(pc_recorded(), (std::vector<std::string>{"int10 FE00", "refresh 10,2", "int10 0200"}));
}

}  // namespace
