// The soft cursors on the virtual clock: phases of 100 due ticks, the push
// asked for at each draw, SHIFT turning the blinking cursor into the solid
// one and back, attributes put back exactly (a reverse cell stays
// reverse), the pacing tick counted whichever cursor shows; and the
// display switch's calls in order on the PC's recorder.
#include "control/core/ui/cursor.h"
#include "control/core/ui/fnbar.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/ui/lineedit.h"
#include "control/core/link/link.h"
#include "control/core/resets.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "platform/clock/clock.h"
#include "platform/pcdisplay/pcdisplay.h"
#include "tests/support/screen.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {


class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_set(&clock_);
        all_defaults();
        host_install(screen_sink_host());
        screen_init();
        pc_clear();
        scr_set_cell(col, row, 'a', ATTR_NORMAL);
        scr_locate(col, row);
    }
    void TearDown() override {
        host_install(nullptr);
        all_defaults();
        pc_clear();
        clock_set(nullptr);
    }
    // One poll of a key wait, which then waits a millisecond.
    void poll() { key_idle(); }
    int attr() const { return scr_cell_attr(col, row); }

    VirtualClock clock_;
    const int col = 5, row = 50;
};

// The blinking cursor shows at once, hides after 100 due ticks and shows
// again after 100 more; each draw asks for the screen request's push.
TEST_F(CursorTest, BlinkingPhasesOf100Ticks) {
    std::vector<std::pair<int, int>> changes;   // (due tick, attribute)
    int last = attr();
    for (int ms = 0; ms < 17 * 410; ++ms) {
        lnk.push_now = 0;
        poll();
        if (attr() != last) {
            last = attr();
            changes.push_back({kbd.key_ticks, last});
            EXPECT_EQ(lnk.push_now, 1) << kbd.key_ticks;
        }
    }
    const std::vector<std::pair<int, int>> want = {
        {0, 0x70}, {100, ATTR_NORMAL}, {200, 0x70}, {300, ATTR_NORMAL}, {400, 0x70}};
    EXPECT_EQ(changes, want);
    // A move shows it at the new cell at once, the old cell as it was.
    scr_set_cell(col + 1, row, 'b', ATTR_NORMAL);
    scr_locate(col + 1, row);
    poll();
    EXPECT_EQ(scr_cell_attr(col + 1, row), 0x70);
    EXPECT_EQ(attr(), ATTR_NORMAL);
    cursor_blink_off();
    EXPECT_EQ(scr_cell_attr(col + 1, row), ATTR_NORMAL);
}

// While SHIFT is held the solid cursor stands at the write position and
// does not blink; released, the blinking cursor is back. The pacing tick
// counts all the while.
TEST_F(CursorTest, ShiftHeldTurnsTheCursorSolidAndBack) {
    poll();
    EXPECT_EQ(curs.blink, BLINK_SHOWN);
    lnk.key_shift = KS_SHIFT;
    const int ticks = kbd.key_ticks;
    for (int ms = 0; ms < 17 * 250; ++ms) {
        poll();
        ASSERT_EQ(attr(), 0x70) << ms;
    }
    EXPECT_EQ(curs.blink, BLINK_OFF);
    EXPECT_EQ(curs.solid_row, row);
    EXPECT_EQ(kbd.key_ticks - ticks, 250);
    lnk.key_shift = 0;
    poll();
    EXPECT_EQ(curs.solid_row, -1);
    EXPECT_EQ(curs.blink, BLINK_SHOWN);
    EXPECT_EQ(attr(), 0x70);
    cursor_blink_off();
    EXPECT_EQ(attr(), ATTR_NORMAL);
}

// Inside the edited text the solid cursor marks the write position and the
// blinking one is gone.
TEST_F(CursorTest, TheSolidCursorInsideTheEditedText) {
    poll();
    ledit.edit_end = 3;
    ledit.edit_cursor = 1;
    poll();
    EXPECT_EQ(curs.blink, BLINK_OFF);
    EXPECT_EQ(curs.solid_row, row);
    ledit.edit_cursor = 3;
    poll();
    EXPECT_EQ(curs.solid_row, -1);
    EXPECT_EQ(curs.blink, BLINK_SHOWN);
}

// Attributes come back exactly: a reverse cell under either cursor is
// reverse again when it leaves; a cell written over meanwhile keeps what
// was written.
TEST_F(CursorTest, AttributesComeBackExactly) {
    struct attr_case {
        int attr, blink_shows, solid_shows;
    };
    const attr_case cases[] = {
        {ATTR_NORMAL, 0x70, 0x70}, {ATTR_REVERSE, 0x07, ATTR_REVERSE}, {ATTR_BP_ROW, 0xF0, 0xF0},
        {ATTR_HIGHLIGHT, 0x06, ATTR_HIGHLIGHT}, {0x3F, 0xF0, 0xF0},
    };
    for (const attr_case& c : cases) {
        scr_set_cell(col, row, 'a', c.attr);
        cursor_blink(col, row);
        EXPECT_EQ(attr(), c.blink_shows) << c.attr;
        cursor_blink_off();
        EXPECT_EQ(attr(), c.attr) << c.attr;
        cursor_solid_on(col, row);
        EXPECT_EQ(attr(), c.solid_shows) << c.attr;
        cursor_solid_off();
        EXPECT_EQ(attr(), c.attr) << c.attr;
    }
    scr_set_cell(col, row, 'a', ATTR_NORMAL);
    cursor_blink(col, row);
    scr_set_cell(col, row, 'z', ATTR_TITLE);
    cursor_blink_off();
    EXPECT_EQ(attr(), ATTR_TITLE);
    // A shown cursor whose cell is written over shows again at the next
    // poll, with a push.
    scr_set_cell(col, row, 'a', ATTR_NORMAL);
    poll();
    EXPECT_EQ(attr(), 0x70);
    scr_set_cell(col, row, '>', ATTR_NORMAL);
    lnk.push_now = 0;
    poll();
    EXPECT_EQ(attr(), 0x70);
    EXPECT_EQ(lnk.push_now, 1);
}

// The switch at start-up (to the DOS screen, then to the debugger's) makes
// its calls in this order; a second switch to the same screen does
// nothing; the DOS screen's page comes back when it is shown again.
TEST_F(CursorTest, TheDisplaySwitchCallsInOrder) {
    std::uint8_t dos_page[PC_TEXT_PAGE_BYTES];
    for (int i = 0; i < PC_TEXT_PAGE_BYTES; ++i) dos_page[i] = static_cast<std::uint8_t>('A' + i % 26);
    pc_text_page_write(dos_page);
    pc_cursor_set(3, 24);
    const size_t before = pc_recorded().size();
    screen_switch(1);
    screen_switch(0);
    std::vector<std::string> got(pc_recorded().begin() + static_cast<long>(before), pc_recorded().end());
    const std::vector<std::string> want = {
        // first use of the DOS screen: page 0, its cursor, DOS state, mode and page kept
        "page 0", "cursor?", "dos save", "mode?",
        // the exchange: the DOS screen's state kept, the debugger's restored
        "cursor?", "dos save", "mode?", "mode?", "page 0", "cursor 0,0", "dos restore",
        // the text pages exchanged
        "text read", "text write",
        // the debugger's palette, the hardware cursor hidden
        "mode?", "palette load 00", "blink 0", "cursor hide",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(curs.screen, 0);
    std::uint8_t shown[PC_TEXT_PAGE_BYTES];
    pc_text_page_read(shown);
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(shown[1], ATTR_NORMAL);
    // The same screen again: nothing.
    const size_t n = pc_recorded().size();
    screen_switch(0);
    EXPECT_EQ(pc_recorded().size(), n);
    // Back to the DOS screen: its page, its cursor, the cursor shown.
    screen_switch(1);
    EXPECT_EQ(pc_recorded()[pc_recorded().size() - 3], "blink 1");
    EXPECT_EQ(pc_recorded()[pc_recorded().size() - 2], "cursor show");
    EXPECT_EQ(pc_recorded().back(), "cursor 3,24");
    pc_text_page_read(shown);
    EXPECT_EQ(0, std::memcmp(shown, dos_page, sizeof shown));
    int c = 0, r = 0;
    pc_cursor_get(&c, &r);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(r, 24);
    // In monitor-assemble mode nothing happens.
    settings.asm_mode = 0x000F;
    const size_t m = pc_recorded().size();
    screen_switch(0);
    EXPECT_EQ(pc_recorded().size(), m);
    settings.asm_mode = 0;
}

}  // namespace
