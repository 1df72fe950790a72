// The inspect popup on a real program stopped in the simulated target: the
// rows a list may take on a 55-line screen and zoomed, a range and its
// memo, the eleventh nested popup, the row expressions of members and
// elements, Change writing target memory, View, Watch, the help key, and
// the frozen screen.
#include "tests/support/insp_fixture.h"
#include "control/core/ui/codewin.h"
#include "control/core/ui/fnbar.h"
#include "control/core/ui/inspect.h"
#include "control/core/ui/popup.h"
#include "control/core/ui/srcfile.h"
#include "control/core/ui/watch.h"
#include "control/target/target_state.h"
#include <functional>

namespace {

// What the test looks at while a popup waits for its next key: the rows,
// the attribute of every cell, and the popups open.
struct shot : std::vector<std::string> {
    std::vector<std::vector<int>> attrs;
    int depth = 0;
    int frozen = 0;
};
std::vector<shot> seen;
void snapshot() {
    shot v;
    for (int r = 0; r <= scr.lines; ++r) {
        char t[200];
        scr_row_text(r, t, sizeof t);
        v.push_back(t);
        std::vector<int> a;
        for (int c = 0; c < scr.cols; ++c) a.push_back(scr_attr_at(c, r));
        v.attrs.push_back(a);
    }
    v.depth = insp.depth;
    v.frozen = scr.frozen;
    seen.push_back(v);
}

class Inspect : public InspProgram {
protected:
    // INS with the expression; each text is typed at one wait for a key,
    // the screen taken before it.
    int ins(const std::string& e, std::vector<std::string> keys) {
        seen.clear();
        keys_at_waits(std::move(keys), snapshot);
        int r = -2;
        try {
            r = command(cmd_ins, ("INS " + e).c_str());
        } catch (const LocalInputEnd&) {
            ADD_FAILURE() << "INS " << e << " waited for more keys after " << seen.size() << ":\n" << screen_text();
        }
        localhost_on_empty(nullptr);
        if (r == -1) std::printf("abandoned:\n%s\n", screen_text().c_str());
        // Every key was typed at a screen that the terminal was shown.
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].frozen, 0) << "at key " << i;
        EXPECT_EQ(scr.frozen, 0);
        return r;
    }
    // Whether a row of the shot holds the text.
    static bool has(const shot& rows, const std::string& text) {
        for (const std::string& r : rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    // The popup of a screen: its rows from the title row to the bottom
    // border, found by the title's text.
    struct popup_rows {
        int title = -1, bottom = -1, left = 0;
        std::vector<std::string> inner;   // the rows between the borders, cut to the popup
    };
    // The popup whose title is the nth "Inspect (" of the shot, row by row.
    static popup_rows popup_of(const shot& rows, int nth = 0) {
        popup_rows p;
        for (int r = 0, k = 0; r < static_cast<int>(rows.size()) && p.title < 0; ++r) {
            for (size_t at = rows[r].find("Inspect ("); at != std::string::npos; at = rows[r].find("Inspect (", at + 1)) {
                if (k++ < nth) continue;
                p.title = r;
                p.left = static_cast<int>(at) - 1;
                break;
            }
        }
        if (p.title < 0) return p;
        // The border's cells are blanks of attribute 0x20, the text's are not.
        const auto attr = [&](int c, int r) { return rows.attrs[static_cast<size_t>(r)][static_cast<size_t>(c)]; };
        int r = p.title + 1;
        while (r < scr.lines && attr(p.left, r) == ATTR_POPUP && attr(p.left + 1, r) != ATTR_POPUP) {
            const std::string& t = rows[static_cast<size_t>(r)];
            p.inner.push_back(t.size() > static_cast<size_t>(p.left + 1) ? t.substr(static_cast<size_t>(p.left + 1)) : "");
            ++r;
        }
        p.bottom = r;
        return p;
    }
};

// An array of 100 ints: at most 55 / 3 + 1 = 19 rows (its value line and
// 18 elements) until zoomed; zoomed, 53 rows over the whole screen.
TEST_F(Inspect, AListTakesNineteenRowsUntilZoomedAndFiftyThreeZoomed) {
    ASSERT_EQ(scr.lines, 55);
    ASSERT_EQ(ins("big", {"z", "`Esc`", "`Esc`"}), 0);
    ASSERT_EQ(seen.size(), 2u);
    const popup_rows small = popup_of(seen[0]);
    ASSERT_EQ(small.inner.size(), 19u) << screen_text();
    EXPECT_EQ(small.inner[0].rfind("(int [100])big = @", 0), 0u) << small.inner[0];
    EXPECT_EQ(small.inner[1].rfind("  [0] = 0 (0x0)", 0), 0u) << small.inner[1];
    EXPECT_EQ(small.inner[18].rfind("  [17] = 51 (0x33)", 0), 0u) << small.inner[18];
    char title[32];
    std::snprintf(title, sizeof title, "Inspect (@%08x)", symbol("big"));
    EXPECT_NE(seen[0][static_cast<size_t>(small.title)].find(title), std::string::npos);
    // The labels of the inspect popups while it is open.
    EXPECT_NE(seen[0][55].find("Zoom"), std::string::npos) << seen[0][55];
    EXPECT_NE(seen[0][55].find("Change"), std::string::npos) << seen[0][55];

    const popup_rows zoomed = popup_of(seen[1]);
    EXPECT_EQ(zoomed.title, 0);
    EXPECT_EQ(zoomed.inner.size(), 53u);
    EXPECT_EQ(zoomed.inner[52].rfind("  [51] = 153 (0x99)", 0), 0u) << zoomed.inner[52];
    // Closed, the screen is what it was and the labels are back.
    snapshot();
    EXPECT_EQ(popup_of(seen.back()).title, -1);
    EXPECT_EQ(fnbar.fkey_set, 0);
    EXPECT_EQ(pops.open, 0);
    EXPECT_EQ(scr.frozen, 0);
    EXPECT_EQ(insp.depth, 0);
}

// Moving through a list: Down selects the first row, then moves the
// selection; PgDn shows the next page; at its end the last page with its
// last row selected; PgUp back to the first page.
TEST_F(Inspect, PagesAndTheSelectionStayInsideTheList) {
    ASSERT_EQ(ins("big", {"`Down`", "`PgDn`", "`PgDn`", "`PgDn`", "`PgDn`", "`PgDn`", "`PgDn`", "`PgUp`", "`Esc`"}), 0);
    auto first_element = [](const shot& rows) { return popup_of(rows).inner.at(1).substr(0, 10); };
    EXPECT_EQ(first_element(seen[1]), "  [0] = 0 ");
    EXPECT_EQ(first_element(seen[2]), "  [18] = 5");
    EXPECT_EQ(first_element(seen[6]), "  [82] = 2");   // the last page: 100 - 18
    EXPECT_EQ(first_element(seen[7]), "  [82] = 2");
    EXPECT_EQ(first_element(seen[8]), "  [64] = 1");
}

// Range 10,5: the seven elements from index 10; inspecting big again keeps
// that range, another expression starts with its own.
TEST_F(Inspect, ARangeWithItsMaximumBelowItsStartShowsSevenElementsAndIsKept) {
    ASSERT_EQ(ins("big", {"r", "10,5\n", "`Esc`"}), 0);
    ASSERT_EQ(seen.size(), 3u);
    // The dialog shows the current range first.
    EXPECT_NE(seen[1][static_cast<size_t>(popup_of(seen[1]).title + 2)].find("0,99"), std::string::npos);
    popup_rows p = popup_of(seen[2]);
    ASSERT_EQ(p.inner.size(), 8u);
    EXPECT_EQ(p.inner[1].rfind("  [10] = 30 (0x1E)", 0), 0u) << p.inner[1];
    EXPECT_EQ(p.inner[7].rfind("  [16] = 48 (0x30)", 0), 0u) << p.inner[7];

    ASSERT_EQ(ins("big", {"`Esc`"}), 0);
    p = popup_of(seen[0]);
    ASSERT_EQ(p.inner.size(), 8u);
    EXPECT_EQ(p.inner[1].rfind("  [10] = ", 0), 0u);
    ASSERT_EQ(ins("items[0].vals", {"`Esc`"}), 0);
    p = popup_of(seen[0]);
    ASSERT_EQ(p.inner.size(), 5u);
    EXPECT_EQ(p.inner[1].rfind("  [0] = 1 (0x1)", 0), 0u) << p.inner[1];
    // A bad range beeps and is edited again; ESC keeps the old one.
    const int beeps = localhost_beeps();
    ASSERT_EQ(ins("items[0].vals", {"r", "2\n", "`Esc`", "`Esc`"}), 0);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    EXPECT_EQ(popup_of(seen[3]).inner.size(), 5u);
}

// A negative start lists what lies before the pointer's target; ranges at
// the ends of the index's span neither overflow nor list more than fits.
TEST_F(Inspect, RangesBeforeThePointerAndAtTheEndsOfTheSpan) {
    ASSERT_EQ(ins("ip", {"r", "-2,1\n", "`Down`", "\n", "`Esc`", "`Esc`"}), 0);
    popup_rows p = popup_of(seen[2]);
    ASSERT_EQ(p.inner.size(), 5u);
    EXPECT_EQ(p.inner[1].rfind("  [-2] = 24 (0x18)", 0), 0u) << p.inner[1];
    EXPECT_EQ(p.inner[4].rfind("  [1] = 33 (0x21)", 0), 0u) << p.inner[4];
    EXPECT_TRUE(has(seen[4], "(int )*(ip-2) = 24 (0x18)"));
    // The end of a range is kept exclusive in 32 bits: the last index of
    // the span is not listed.
    ASSERT_EQ(ins("ip", {"r", "2147483640,2147483647\n", "`PgDn`", "`Esc`"}), 0);
    EXPECT_EQ(popup_of(seen[2]).inner.size(), 8u);
    EXPECT_EQ(popup_of(seen[3]).inner.at(7).rfind("  [2147483646] = ", 0), 0u);
    ASSERT_EQ(ins("ip", {"r", "-2147483648,-2147483648\n", "`Down`", "w", "`Esc`"}), 0);
    EXPECT_EQ(popup_of(seen[2]).inner.size(), 2u);
    EXPECT_EQ(row(1), " 1| (int )*(ip-2147483648) = 30 (0x1E)");   // 2^31 ints wrap around
    EXPECT_EQ(popup_of(seen[2]).inner.at(1).rfind("  [-2147483648] = ", 0), 0u);
}

// Ten popups nest; the eleventh beeps and the tenth stays. The ring's
// members and elements give the row expressions on the way.
TEST_F(Inspect, TheEleventhNestedPopupBeeps) {
    std::vector<std::string> keys = {"`Down`", "\n"};   // ring[0]
    for (int i = 0; i < 4; ++i) {
        keys.insert(keys.end(), {"`Down`", "`Down`", "\n"});   // its member next
        keys.insert(keys.end(), {"`Down`", "\n"});             // what next points to
    }
    keys.insert(keys.end(), {"`Down`", "`Down`", "\n"});      // the eleventh
    const int beeps_before = localhost_beeps();
    for (int i = 0; i < 10; ++i) keys.push_back("`Esc`");
    ASSERT_EQ(ins("ring", keys), 0);
    // At the last wait ten popups were open, the eleventh refused.
    EXPECT_EQ(localhost_beeps(), beeps_before + 1);
    ASSERT_EQ(seen.size(), keys.size());
    EXPECT_EQ(seen[seen.size() - 11].depth, 10);   // before the eleventh's Enter
    EXPECT_EQ(seen[seen.size() - 10].depth, 10);   // after it
    EXPECT_EQ(seen.back().depth, 1);
    EXPECT_TRUE(has(seen[2], "(struct node )ring[0] = @"));
    EXPECT_TRUE(has(seen[5], "(struct node *)ring[0].next = *"));
    EXPECT_TRUE(has(seen[7], "(struct node )*(ring[0].next) = @"));
    EXPECT_TRUE(has(seen[10], "(struct node *)(ring[0].next)->next = *"));
    EXPECT_EQ(insp.depth, 0);
}

// For a pointer, element 0 is *p and element 3 is *(p+3); a structure's
// member through a pointer p is p->m, through **pp it is (*pp)->m.
TEST_F(Inspect, RowExpressionsOfPointersAndMembers) {
    // ip points to big[10]: its range 0,3 lists four elements.
    ASSERT_EQ(ins("ip", {"r", "0,3\n", "`Down`", "\n", "`Esc`", "`Down`", "`Down`", "`Down`", "\n", "`Esc`", "`Esc`"}), 0);
    ASSERT_EQ(seen.size(), 11u);
    EXPECT_TRUE(has(seen[4], "(int )*ip = 30 (0x1E)"));
    EXPECT_TRUE(has(seen[9], "(int )*(ip+3) = 39 (0x27)"));

    ASSERT_EQ(ins("pp", {"`Down`", "\n", "`Down`", "\n", "`Down`", "\n", "`Esc`", "`Esc`", "`Esc`", "`Esc`"}), 0);
    EXPECT_TRUE(has(seen[2], "(struct item *)*pp = *"));
    EXPECT_TRUE(has(seen[4], "(struct item )**pp = @"));
    EXPECT_TRUE(has(seen[4], "  (int )id = 7 (0x7)"));
    EXPECT_TRUE(has(seen[6], "(int )(*pp)->id = 7 (0x7)"));

    ASSERT_EQ(ins("cur", {"`Down`", "\n", "`Down`", "`Down`", "`Down`", "\n", "`Esc`", "`Esc`", "`Esc`"}), 0);
    EXPECT_TRUE(has(seen[6], "(struct item *)cur->next = *"));
}

// A scalar's popup: Zoom and Range beep and leave it open; Inspect (I, TAB,
// F6, Enter) closes it, as Esc does.
TEST_F(Inspect, TheKeysOfAScalarsPopup) {
    struct key_case {
        const char* key;
        int beeps;          // beeps it gives
        bool stays;         // the popup waits for another key
    };
    const key_case cases[] = {
        {"z", 1, true}, {"Z", 1, true}, {"r", 1, true}, {"`F9`", 1, true}, {"`F4`", 1, true},
        {"i", 0, false}, {"`Tab`", 0, false}, {"`F6`", 0, false}, {"\n", 0, false}, {"`Esc`", 0, false},
        {"x", 0, true},
    };
    for (const key_case& k : cases) {
        SCOPED_TRACE(k.key);
        const int beeps = localhost_beeps();
        ASSERT_EQ(ins("counter", {k.key, "`Esc`"}), 0);
        EXPECT_EQ(localhost_beeps(), beeps + k.beeps);
        // Two waits when the key left the popup open, one when it closed it.
        EXPECT_EQ(seen.size(), k.stays ? 2u : 1u);
        if (k.stays) {
            EXPECT_NE(popup_of(seen[1]).title, -1);
        }
        EXPECT_EQ(pops.open, 0);
    }
}

// The text Change evaluates, "(" expression ")=" value, is refused with a
// beep when it would pass a command line's 127 characters, never cut: the
// value is edited again. One character less is written.
TEST_F(Inspect, ChangeRefusesATextLongerThanACommandLine) {
    // big[1] written as an expression of 120 characters.
    std::string e = "big[";
    while (e.size() < 118) e += "0+";
    e += "1]";
    ASSERT_EQ(e.size(), 120u);
    const u32 before = word(symbol("big") + 4);
    int beeps = localhost_beeps();
    // "(" + 120 + ")=" + 5 digits = 128 characters: refused; ESC cancels.
    ASSERT_EQ(ins(e, {"c", "12345\n", "`Esc`", "`Esc`"}), 0);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    EXPECT_EQ(word(symbol("big") + 4), before);
    // 127 characters: written. The refused value stays in the field and
    // loses its last digit.
    beeps = localhost_beeps();
    ASSERT_EQ(ins(e, {"c", "12345\n", "`BS`\n", "`Esc`"}), 0);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    EXPECT_EQ(word(symbol("big") + 4), 1234u);
}

// A word that is no value but names a function: the code window shows the
// line where the name is followed by '(' at its top, the cursor on it; a
// word that is neither beeps.
TEST_F(Inspect, AFunctionsNameShowsItsDefinition) {
    struct name_case {
        const char* word;
        int line;           // the line at the code window's top, 0 a beep
    };
    const name_case cases[] = {{"main", 42}, {"work", 34}, {"NOINLINE", 0}, {"nosuch", 0}};
    // The source beside the program, read afresh.
    localhost_write_file("insp.c", file_text(std::string(QZ_SOURCE_DIR) + "/tests/fixtures/mips/inspect/insp.c"));
    src_close();
    src_forget();
    src_cache_reset();
    for (const name_case& n : cases) {
        SCOPED_TRACE(n.word);
        const int beeps = localhost_beeps();
        copy_bounded(insp.expr, n.word, sizeof insp.expr);
        keys_at_waits({}, nullptr);
        view.hscroll = 5;                    // the definition is shown from its first column
        EXPECT_EQ(inspect_word(INSPECT_GIVEN | INSPECT_POPUP), n.line ? 255 : 0);
        EXPECT_EQ(localhost_beeps(), beeps + (n.line ? 0 : 1));
        EXPECT_EQ(pops.open, 0);
        if (!n.line) continue;
        EXPECT_EQ(view.code_mode, CODE_SOURCE);
        EXPECT_STREQ(view.file_name, "insp.c");
        EXPECT_EQ(view.row_value[code_top()], static_cast<u32>(n.line));
        EXPECT_EQ(view.code_cursor_row, code_top());
        EXPECT_EQ(view.cur_col, CODE_TEXT_COL);
        EXPECT_EQ(view.hscroll, 0);
        char want[16];
        std::snprintf(want, sizeof want, "%04d|", n.line);
        EXPECT_EQ(row(code_top()).rfind(want, 0), 0u) << row(code_top());
    }
}

// Change writes the target's memory; the popup shows the new value. A
// value the evaluator refuses beeps and is edited again.
TEST_F(Inspect, ChangeWritesTargetMemory) {
    const int beeps = localhost_beeps();
    ASSERT_EQ(ins("big", {"`Down`", "`Down`", "c", "zz+\n", "77\n", "`Esc`"}), 0);
    EXPECT_EQ(word(symbol("big") + 4), 77u);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    EXPECT_EQ(popup_of(seen.back()).inner.at(2).rfind("  [1] = 77 (0x4D)", 0), 0u);
    // A scalar's Change: the popup's own expression.
    ASSERT_EQ(ins("counter", {"c", "0x1234\n", "`Esc`"}), 0);
    EXPECT_EQ(word(symbol("counter")), 0x1234u);
    // Not assignable: a beep, no dialog.
    ASSERT_EQ(ins("items[0]", {"c", "`Esc`"}), 0);
    EXPECT_EQ(localhost_beeps(), beeps + 2);
}

// View prints the value line (of the popup, or of its selected row) on the
// command window and the popup stands again; Watch adds the row's
// expression to the watch window.
TEST_F(Inspect, ViewPrintsTheLineAndWatchAddsTheRow) {
    ASSERT_EQ(ins("big", {"`Down`", "`Down`", "v", "w", "`Esc`"}), 0);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_NE(popup_of(seen[3]).title, -1);   // the popup again after View
    EXPECT_NE(popup_of(seen[4]).title, -1);   // and after Watch
    bool printed = false;
    for (int r = scr.win_state[0].top; r < scr.lines; ++r) printed |= row(r) == "(int )big[1] = 3 (0x3)";
    EXPECT_TRUE(printed) << screen_text();
    ASSERT_EQ(watches.count, 1);
    EXPECT_EQ(row(1), " 1| (int )big[1] = 3 (0x3)");
    // View of a scalar prints its own line.
    ASSERT_EQ(ins("counter", {"v", "`Esc`"}), 0);
    EXPECT_TRUE(shows("(int )counter = 1 (0x1)"));
}

// The help key shows page 11, the keys of the inspect popup, over the whole
// screen; the popup is back after it.
TEST_F(Inspect, TheHelpKeyShowsPageEleven) {
    ASSERT_EQ(ins("big", {"`End`", "`Esc`", "`Esc`"}), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[1][0].find("Keys of the Inspect popup"), std::string::npos) << seen[1][0];
    EXPECT_NE(seen[1][0].find("[11]"), std::string::npos);
    EXPECT_EQ(static_cast<std::vector<std::string>>(seen[2]), static_cast<std::vector<std::string>>(seen[0]));
}

// The radix key switches to decimal for the popup's bodies and its label;
// the popup shows again.
TEST_F(Inspect, TheRadixKeyShowsTheBodiesInDecimal) {
    ASSERT_EQ(ins("big", {"`F5`", "`Esc`"}), 0);
    EXPECT_NE(popup_of(seen[0]).inner[0].find("{0,3,6,9,C,F"), std::string::npos);
    EXPECT_NE(popup_of(seen[1]).inner[0].find("{0,3,6,9,12,15"), std::string::npos) << popup_of(seen[1]).inner[0];
    EXPECT_NE(seen[1][55].find("(10)"), std::string::npos);
    settings.input_radix = 16;
}

// INS refuses what is no variable (message 1) and a scope that is no
// address; a frozen screen is never left behind.
TEST_F(Inspect, InsRefusesWhatIsNoVariable) {
    EXPECT_EQ(ins("1+2", {}), -1);
    EXPECT_TRUE(shows("Illegal data"));
    EXPECT_EQ(ins("nosuch", {}), -1);
    EXPECT_EQ(ins("big,nosuch", {}), -1);
    EXPECT_EQ(scr.frozen, 0);
    EXPECT_EQ(pops.open, 0);
}

// The frozen screen: the writers draw into a copy, which comes back whole
// when thawed.
TEST_F(Inspect, AFrozenScreenComesBackWhole) {
    dirty_flush();
    const u8* image = scr.vram_image;
    const std::vector<u8> before(image, image + INSPECT_FROZEN_BYTES);
    inspect_freeze();
    EXPECT_NE(scr.vram_image, image);
    scr_locate(0, 45);
    scr_puts("written while frozen");
    EXPECT_EQ(scr.dirty.bottom, 0);          // nothing goes out meanwhile
    EXPECT_EQ(std::vector<u8>(image, image + INSPECT_FROZEN_BYTES), before);
    inspect_thaw();
    EXPECT_EQ(scr.vram_image, image);
    EXPECT_EQ(row(45).rfind("written while frozen", 0), 0u);
    EXPECT_EQ(scr.dirty.top, 0);
    EXPECT_EQ(scr.dirty.bottom, scr.lines + 1);
}

}  // namespace
