// The console ring and the command window drawn from it: more than 32 KB
// of numbered lines paged back to the first complete line kept, the
// Ctrl+Q jumps, line scrolling, colours kept through a resize, a listing
// continued by Down, the prompt character on rows a short ring leaves
// empty, and the ring's edge cases (BS with nothing to take back, the
// unfinished line cut whole).
#include "control/core/ui/conring.h"
#include "control/core/link/hostio.h"
#include "control/core/messages.h"
#include "control/core/resets.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "tests/support/harness.h"
#include "tests/support/screen.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>

namespace {


void out(const std::string& s) {
    for (char c : s) scr_putc_log(static_cast<u8>(c));
}

std::string row_text(int row) {
    char buf[COLS_MAX + 1];
    scr_row_text(row, buf, sizeof buf);
    return buf;
}

// A numbered line of 40 characters and its LF.
std::string numbered(int n) {
    char b[64];
    std::snprintf(b, sizeof b, "line %05d ...................................\n", n);
    return std::string(b).substr(0, 40) + "\n";
}

class ConRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        all_defaults();
        host_install(screen_sink_host());
        screen_layout();
        screen_init();
        scr_locate(0, scr.win_live.bottom - 1);
    }
    void TearDown() override {
        host_install(nullptr);
        all_defaults();
    }
    int top() const { return scr.win_live.top; }
    int bottom() const { return scr.win_live.bottom; }
    int rows() const { return bottom() - top() - 1; }
    // The prompt on the input row, as the command loop leaves it.
    void prompt() { out(">"); }
};

// The ring keeps the newest lines that fit in 32 KB; paging back stops
// with the first complete line kept on the top row; Ctrl+Q jumps to the
// oldest lines and back to the newest.
TEST_F(ConRingTest, PagingBackStopsAtTheFirstCompleteLineKept) {
    const int total = 1000;            // 41,000 bytes
    for (int i = 1; i <= total; ++i) out(numbered(i));
    prompt();
    // The oldest line kept: the first from which everything fits in 32767 bytes.
    int first = 1;
    while ((total - first + 1) * 41 + 1 > CON_RING_SIZE - 1) ++first;
    EXPECT_EQ(cring.line_count, total - first + 1);
    for (int i = 0; i < 100; ++i) console_page_back(0);
    EXPECT_EQ(row_text(top()), numbered(first).substr(0, 40));
    EXPECT_EQ(row_text(top() + 1), numbered(first + 1).substr(0, 40));
    EXPECT_EQ(row_text(bottom() - 1), ">");   // the input row never scrolls back
    // Forward one page, then Ctrl+Q forward: the newest lines.
    console_page_fwd(0);
    EXPECT_EQ(row_text(top()), numbered(first + rows()).substr(0, 40));
    console_page_fwd(1);
    EXPECT_EQ(row_text(bottom() - 2), numbered(total).substr(0, 40));
    EXPECT_EQ(row_text(top()), numbered(total - rows() + 1).substr(0, 40));
    EXPECT_EQ(cring.view_pos, -1);
    // Ctrl+Q back: the oldest lines at once.
    console_page_back(1);
    EXPECT_EQ(row_text(top()), numbered(first).substr(0, 40));
    // A page back from the newest lines moves by the rows above the input row.
    console_page_fwd(1);
    console_page_back(0);
    EXPECT_EQ(row_text(bottom() - 2), numbered(total - rows()).substr(0, 40));
    // Line up and line down move by one.
    console_line_up();
    EXPECT_EQ(row_text(bottom() - 2), numbered(total - rows() - 1).substr(0, 40));
    console_line_down();
    console_line_down();
    EXPECT_EQ(row_text(bottom() - 2), numbered(total - rows() + 1).substr(0, 40));
    EXPECT_EQ(row_text(bottom() - 1), ">");
}

// Colours written with escapes come back in a redraw after a resize.
TEST_F(ConRingTest, ALineWithEscapesKeepsItsColoursAfterAResize) {
    for (int i = 1; i <= 60; ++i) out(numbered(i));
    out("\xFF\x01" "blue\xFE plain \xFF\x04" "hi\xFE\n");
    prompt();
    screen_resize(40, 100);
    const int row = scr.win_live.bottom - 2;
    ASSERT_EQ(row_text(row), "blue plain hi");
    EXPECT_EQ(row_text(row - 1), numbered(60).substr(0, 40));
    for (int col = 0; col < 13; ++col)
        EXPECT_EQ(scr_cell_attr(col, row), col < 4 ? ATTR_POPUP : col < 11 ? ATTR_NORMAL : ATTR_REVERSE) << col;
    EXPECT_EQ(scr_cell_attr(13, row), ATTR_NORMAL);
    EXPECT_EQ(row_text(scr.win_live.bottom - 1), ">");
}

// The lines of a short ring are drawn from the window's top; the rows
// left empty above the input row show the prompt character, which also
// goes into the ring.
TEST_F(ConRingTest, RowsLeftEmptyByAShortRingShowThePrompt) {
    out("\nfirst\nsecond\n");
    prompt();
    const int lines_before = cring.line_count;
    console_redraw(1);
    EXPECT_EQ(row_text(top()), "");
    EXPECT_EQ(row_text(top() + 1), "first");
    EXPECT_EQ(row_text(top() + 2), "second");
    for (int row = top() + 3; row < bottom() - 1; ++row) EXPECT_EQ(row_text(row), ">") << row;
    EXPECT_EQ(row_text(bottom() - 1), ">");
    EXPECT_EQ(cring.line_count, lines_before + rows() - 3);
    // The ring now fills the window: a second redraw shows the same rows.
    console_redraw(1);
    EXPECT_EQ(row_text(top() + 1), "first");
    EXPECT_EQ(row_text(bottom() - 2), ">");
    EXPECT_EQ(cring.line_count, lines_before + rows() - 3);
}

int listing_lines = 0;
int listing_more() { return listing_lines < 3; }
void listing_next() {
    char b[32];
    std::snprintf(b, sizeof b, "\nlisting %d", ++listing_lines);
    for (const char* p = b; *p; ++p) scr_putc_log(static_cast<u8>(*p));
}

// Down at the end of the view continues a listing by one line; the
// prompt follows on the input row; nothing without a listing.
TEST_F(ConRingTest, DownAtTheEndContinuesAListing) {
    settings.prompt_char = '>';
    for (int i = 1; i <= 30; ++i) out(numbered(i));
    out("listing 0\n");
    prompt();
    listing_lines = 0;
    console_line_down();               // no listing: nothing
    EXPECT_EQ(row_text(bottom() - 2), "listing 0");
    console_listing_set(listing_more, listing_next);
    console_line_down();
    EXPECT_EQ(row_text(bottom() - 3), "listing 0");
    EXPECT_EQ(row_text(bottom() - 2), "listing 1");
    EXPECT_EQ(row_text(bottom() - 1), ">");
    EXPECT_EQ(scr.win_live.col, 1);
    EXPECT_EQ(scr.win_live.row, bottom() - 1);
    console_line_down();
    console_line_down();
    console_line_down();               // the listing has no fourth line
    EXPECT_EQ(row_text(bottom() - 2), "listing 3");
    // The ring holds the listing once, and the prompt: a redraw shows the same.
    console_redraw(1);
    EXPECT_EQ(row_text(bottom() - 4), "listing 1");
    EXPECT_EQ(row_text(bottom() - 2), "listing 3");
    EXPECT_EQ(row_text(bottom() - 1), ">");
    listing_lines = 0;
    console_listing_end();
    console_line_down();
    EXPECT_EQ(row_text(bottom() - 2), "listing 3");
}

// A BS that finds nothing to take back changes nothing; one that takes
// back an LF reopens that line.
TEST_F(ConRingTest, BackspaceTakesBackWithinTheRing) {
    log_putc('\b');
    EXPECT_EQ(cring, con_ring_state{});
    out("ab\n");
    EXPECT_EQ(cring.line_count, 1);
    scr_locate(1, scr.win_live.row);
    log_putc('\b');                    // the LF
    EXPECT_EQ(cring.line_count, 0);
    EXPECT_EQ(cring.line_start, 0);
    EXPECT_EQ(log_line_pos(), 2);
    for (int i = 0; i < 5; ++i) log_putc('\b');
    EXPECT_EQ(cring.write, 0);
    EXPECT_EQ(cring.oldest, 0);
}

// The unfinished line that a redraw keeps is cut at 255 bytes before an
// escape or a double-byte character that would not fit whole.
TEST_F(ConRingTest, TheUnfinishedLineIsCutWhole) {
    for (int lang : {0, 1}) {
        all_defaults();
        host_install(screen_sink_host());
        screen_layout();
        screen_init();
        msgs.lang = lang;
        scr_locate(0, scr.win_live.bottom - 1);
        out(">");
        // 127 escapes (254 bytes) after the prompt: the 128th would end at byte 257.
        std::string line;
        for (int i = 0; i < 128; ++i) line += "\xFF\x02";
        for (char c : line) log_putc(static_cast<u8>(c));
        console_redraw(1);
        EXPECT_EQ(log_line_pos(), 255) << lang;
        // A double-byte character across byte 255 is left out whole.
        log_line_rewind(1);
        for (int i = 0; i < 127; ++i) log_putc('x');
        for (int i = 0; i < 64; ++i) {
            log_putc(0x82);
            log_putc(0xA0);
        }
        console_redraw(1);
        EXPECT_EQ(log_line_pos(), lang ? 254 : 255) << lang;
        scr.win_live.col = 0;
    }
}

// The ring's positions wrap; the oldest line goes when the ring is full,
// and a ring filled by one unfinished line drops bytes, never hangs.
TEST_F(ConRingTest, OneLongUnfinishedLineDropsItsOldestBytes) {
    for (int i = 0; i < 3 * CON_RING_SIZE; ++i) log_putc(i % 2 ? '\r' : 'x');
    EXPECT_EQ(cring.line_count, 0);
    EXPECT_EQ(log_line_pos(), CON_RING_SIZE - 1);
    out("\nend\n");
    EXPECT_EQ(cring.line_count, 1);    // the long line went when the ring was full
    console_redraw(1);
    EXPECT_EQ(row_text(top()), "end");
}


// In a session: Down after TLB shows the next entries up to the last one;
// after D, Down continues the dump until a typed key reaches the editor.
TEST(ConRingSession, DownContinuesTlbAndDumpListings) {
    Sandbox box;
    RunSetup s;
    s.keys = "TLB 30\n`Down``Down``Down`D 80000400\n`Down`x`BS``Down`\nEXIT\n";
    RunResult r = box.run(s);
    EXPECT_EQ(r.code, 0);
    const std::string t = r.screen_text();
    for (const char* want : {"\n 30 M:", "\n 31 M:", "\n80000400  ", "\n80000410  "})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
    for (const char* never : {"\n 32 M:", "\n80000420  "}) EXPECT_EQ(t.find(never), std::string::npos) << never << "\n" << t;
}

}  // namespace
