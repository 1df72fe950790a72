// The code window's text pick-up on a cached source row: the expression
// under the cursor (member operators, subscripts taken whole or opened,
// bracket groups), the selection mode with its keys (Right, Left, Get,
// the memo keys, Esc) and the cells it marks; the centred title text.
#include "common/text.h"
#include "control/core/ui/code_cmd.h"
#include "control/core/ui/codewin.h"
#include "control/core/ui/fnbar.h"
#include "control/core/ui/screen.h"
#include "control/core/ui/srcfile.h"
#include "control/core/state.h"
#include "tests/support/core_fixture.h"
#include "tests/support/files.h"
#include "tests/support/localhost.h"
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr int ROW = 3, LINE = 7;

class CodeCmd : public ::testing::Test {
protected:
    void SetUp() override { core_setup(box_.path()); }
    void TearDown() override { core_teardown(); }
    // The code window in source mode, its cursor row showing `text` (from
    // the line cache) with the cursor on the character at index.
    static void cursor_on(const std::string& text, size_t index) {
        view.code_mode = CODE_SOURCE;
        copy_bounded(view.file_name, "t.c", sizeof view.file_name);
        view.code_cursor_row = ROW;
        view.row_value[ROW] = LINE;
        view.hscroll = 0;
        view.text_col = view.cur_col = CODE_TEXT_COL + static_cast<int>(index);
        src_cache_reset();
        src_cache_put(LINE, text.c_str());
        scr_locate(0, ROW);
        scr_puts("0007|");
        scr_puts(text.c_str());
    }
    static std::string word(int mode) {
        char buf[LINE_SIZE] = "junk";
        const int r = cur_word_get(buf, mode);
        EXPECT_EQ(r != 0, buf[0] != 0);
        return r ? buf : "<none>";
    }
    TempDir box_{"qzcodecmd"};
};

TEST_F(CodeCmd, TheExpressionUnderTheCursor) {
    struct Case {
        const char* line;
        const char* at;                // the cursor on the first character of this text in the line
        int mode;
        const char* want;
    } cases[] = {
        {"x = a.b->c[i+1];", "c[", WORD_EXPR, "a.b->c"},
        {"x = a.b->c[i+1];", "b->", WORD_EXPR, "a.b"},
        {"x = a.b->c[i+1];", "i+", WORD_EXPR, "i"},
        {"y = a[5] + 2;", "] +", WORD_EXPR, "a[5]"},
        {"y = a[5] + 2;", "5]", WORD_EXPR, "a[5]"},
        {"y = a[5] + 2;", "a[", WORD_EXPR, "a"},
        {"y = a[5] + 2;", "[5", WORD_EXPR, "a[5]"},
        {"y = a[5] + 2;", "] +", WORD_GROUP, "5"},
        {"v = m[1][2];", "];", WORD_EXPR, "m[1][2]"},
        {"v = p->q[0x1F].r;", "r;", WORD_EXPR, "p->q[0x1F].r"},
        {"v = p->q[-3].r;", "3]", WORD_EXPR, "p->q[-3]"},
        {"v = b[c[3]];", "3]", WORD_EXPR, "c[3]"},
        {"v = tbl[k].name;", "name", WORD_EXPR, "tbl[k].name"},
        {"f(a, (b));", "(a", WORD_GROUP, "(a, (b))"},
        {"f(a, (b));", ");", WORD_GROUP, "(a, (b))"},
        {"f(a, (b));", "));", WORD_GROUP, "(b)"},
        {"f(a, (b));", "(a", WORD_EXPR, "<none>"},
        {"z = x[k + 1];", "[k", WORD_GROUP, "k + 1"},
        {"z = a];", "];", WORD_EXPR, "<none>"},
        {"z = (a;", "(a", WORD_GROUP, "<none>"},
        {"z = a + b;", "+", WORD_GROUP, "<none>"},
        {"z = a + b;", " + b", WORD_EXPR, "<none>"},
        {"_under_9 = 1;", "9", WORD_EXPR, "_under_9"},
    };
    for (const Case& c : cases) {
        const std::string line = c.line;
        const size_t at = line.find(c.at);
        ASSERT_NE(at, std::string::npos) << c.line;
        cursor_on(line, at);
        EXPECT_EQ(word(c.mode), c.want) << c.line << " at " << c.at << " mode " << c.mode;
    }
    // Nothing past the line's end, nothing on a row not in the cache, and
    // nothing in disassembly.
    cursor_on("ab", 0);
    view.text_col = CODE_TEXT_COL + 2;
    EXPECT_EQ(word(WORD_EXPR), "<none>");
    view.text_col = CODE_TEXT_COL;
    view.row_value[ROW] = LINE + 100;
    EXPECT_EQ(word(WORD_EXPR), "<none>");
    view.row_value[ROW] = LINE;
    EXPECT_EQ(word(WORD_EXPR), "ab");
    view.code_mode = CODE_DISASM;
    EXPECT_EQ(word(WORD_EXPR), "<none>");
}

// The selection starts on the cursor's character, grows with Right (not
// past the text's end), shrinks with Left (never below one character);
// its cells are in 96 meanwhile (7 where they were 96), the selection's
// label set is shown, and everything comes back at the end.
std::string seen_bar;
int seen_attrs[4];

TEST_F(CodeCmd, SelectionModeKeysAndMemos) {
    const std::string line = "int total = count + 1;";
    cursor_on(line, 4);
    scr_set_cell(CODE_TEXT_COL + 5, ROW, 'o', ATTR_HIGHLIGHT);   // a cell of the current line
    const int before[3] = {scr_attr_at(CODE_TEXT_COL + 4, ROW), scr_attr_at(CODE_TEXT_COL + 5, ROW),
                           scr_attr_at(CODE_TEXT_COL + 6, ROW)};
    // f3 keeps "total" as memo 3 (Left takes back the sixth character).
    keys_at_waits({"`Right``Right``Right``Right``Right`", "`Left``F3`"}, [] {
        char bar[100];
        scr_row_text(scr.lines, bar, sizeof bar);
        seen_bar = bar;
        for (int k = 0; k < 4; ++k) seen_attrs[k] = scr_attr_at(CODE_TEXT_COL + 4 + k, ROW);
    });
    char buf[LINE_SIZE] = "junk";
    EXPECT_EQ(cur_word_get(buf, WORD_SELECT), 0);
    EXPECT_STREQ(buf, "");
    ASSERT_NE(memo_text(3), nullptr);
    EXPECT_STREQ(memo_text(3), "total");
    EXPECT_NE(seen_bar.find("Mem1"), std::string::npos) << seen_bar;
    EXPECT_NE(seen_bar.find("Mem10"), std::string::npos) << seen_bar;
    EXPECT_EQ(seen_attrs[0], ATTR_HIGHLIGHT);
    EXPECT_EQ(seen_attrs[1], ATTR_NORMAL) << "a cell that was 96 shows in 7";
    EXPECT_EQ(seen_attrs[2], ATTR_HIGHLIGHT);
    EXPECT_EQ(scr_attr_at(CODE_TEXT_COL + 4, ROW), before[0]);
    EXPECT_EQ(scr_attr_at(CODE_TEXT_COL + 5, ROW), before[1]);
    EXPECT_EQ(scr_attr_at(CODE_TEXT_COL + 6, ROW), before[2]);
    EXPECT_EQ(fnbar.fkey_set, 0);

    // Get (Enter, ^G, G or f9): the text taken, and kept as memo 1.
    for (const char* get : {"\n", "`C-g`", "g", "`F9`"}) {
        cursor_on(line, 12);
        keys_at_waits({std::string("`Left``Right``Right``Right``Right``Right`") + get}, nullptr);
        EXPECT_EQ(cur_word_get(buf, WORD_SELECT), 1) << get;
        EXPECT_STREQ(buf, "count ") << get;
        EXPECT_STREQ(memo_text(1), "count ") << get;
    }
    // Right stops at the text's end; f10 keeps memo 10; Esc takes nothing.
    cursor_on(line, line.size() - 2);
    keys_at_waits({"`Right``Right``Right``F10`"}, nullptr);
    cur_word_get(buf, WORD_SELECT);
    EXPECT_STREQ(memo_text(10), "1;");
    cursor_on(line, 0);
    keys_at_waits({"`Right``Esc`"}, nullptr);
    EXPECT_EQ(cur_word_get(buf, WORD_SELECT), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(memo_text(1), "count ");
}

// A text centred on an 80-column design, whatever the screen's width.
TEST_F(CodeCmd, TitleCenterUsesTheEightyColumnDesign) {
    title_center(0, "Searching", ATTR_NORMAL);
    char row[200];
    scr_row_text(0, row, sizeof row);
    EXPECT_EQ(std::string(row).find("Searching"), 36u);
    EXPECT_EQ(scr_attr_at(36, 0), ATTR_NORMAL);
}

}  // namespace
