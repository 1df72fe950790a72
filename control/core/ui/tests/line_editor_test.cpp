// The line editor and the history ring: editing keys at the prompt, the
// template keys, "!" recall, history browsing, the length limit, Shift-JIS
// pairs, and the ring's duplicate test and wrap.
#include "control/core/ui/lineedit.h"
#include "tests/support/harness.h"
#include "control/core/startup.h"
#include "control/symbols/symbols.h"
#include "platform/dosmem/dosmem.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

int rows_equal(const RunResult& r, const std::string& text) {
    return static_cast<int>(std::count(r.screen.begin(), r.screen.end(), text));
}

RunResult run_keys(const std::string& keys, std::vector<std::string> args = {}, int columns = 80) {
    Sandbox box;
    RunSetup s;
    s.keys = keys;
    s.args = std::move(args);
    s.columns = columns;
    return box.run(s);
}

struct edit_case {
    const char* name;
    const char* keys;                  // one line, Enter follows
    const char* line;                  // what the prompt row shows after it
};

TEST(LineEditor, EditingKeysAtThePrompt) {
    const edit_case cases[] = {
        {"typing", "hello", ">hello"},
        {"backspace", "helo`BS``BS`llo", ">hello"},
        {"backspace at the start", "`C-a``BS`ab", ">ab"},
        {"insert", "jc`Left`b", ">jbc"},
        {"overwrite", "jbc`Left``Left``Ins`X", ">jXc"},
        {"insert again", "jbc`Left``Ins``Ins`X", ">jbXc"},
        {"delete", "jbc`Left``Left``Del`", ">jc"},
        {"delete at the end", "jbc`Del`", ">jbc"},
        {"Ctrl+G deletes", "jbc`Left``C-g`", ">jb"},
        {"line start and end", "bc`C-a`j`C-f`d", ">jbcd"},
        {"Shift+f4 and Shift+f5", "bc`S-F4`j`S-F5`d", ">jbcd"},
        {"left stops at the start", "b`Left``Left``Left`j", ">jb"},
        {"Home and End leave the line alone", "jb`Home``End`c", ">jbc"},
        {"Esc does nothing in the command line", "jb`Esc`c", ">jbc"},
        {"control characters are ignored", "j\x01\x02" "b", ">jb"},
        {"tab", "j\tb", ">j      b"},
        {"Ctrl+U clears", "junk`C-u`ok", ">ok"},
        {"Shift+f7 clears", "junk`S-F7`ok", ">ok"},
        {"Up scrolls, it does not recall", "jb`Up``Down`", ">jb"},
    };
    for (const auto& c : cases) {
        RunResult r = run_keys(std::string(c.keys) + "\nEXIT\n");
        EXPECT_EQ(r.code, 0) << c.name;
        EXPECT_EQ(rows_equal(r, c.line), 1) << c.name << "\n" << r.screen_text();
    }
}

TEST(LineEditor, TemplateKeysCopyFromThePreviousLine) {
    const edit_case cases[] = {
        {"one byte (Shift+f1)", "he`S-F1`", ">hel"},
        {"the rest (Shift+f3)", "he`S-F3`", ">hello"},
        {"right at the end copies one", "`Right``Right`", ">he"},
        {"line end at the end copies the rest", "h`C-f`", ">hello"},
        {"nothing beyond the previous line", "hello!`S-F3``S-F1`", ">hello!"},
    };
    for (const auto& c : cases) {
        RunResult r = run_keys(std::string("hello\n") + c.keys + "\nEXIT\n");
        int shown = std::string(c.line) == ">hello" ? 2 : 1;   // the first line is there too
        EXPECT_EQ(rows_equal(r, c.line), shown) << c.name << "\n" << r.screen_text();
    }
}

struct recall_case {
    const char* name;
    const char* keys;
    const char* line;
    int count;                         // rows showing the line
};

TEST(LineEditor, HistoryRecall) {
    const recall_case cases[] = {
        {"Shift+Up recalls the newest", "one\ntwo\n`S-Up`\n", ">two", 2},
        {"older again", "one\ntwo\n`S-Up``S-Up`\n", ">one", 2},
        {"older wraps to the newest", "one\ntwo\n`S-Up``S-Up``S-Up`\n", ">two", 2},
        {"newer starts at the oldest", "one\ntwo\n`S-Down`\n", ">one", 2},
        {"newer wraps", "one\ntwo\n`S-Down``S-Down``S-Down`\n", ">one", 2},
        {"Ctrl+W and Ctrl+Z", "one\ntwo\n`C-w``C-w``C-z`\n", ">two", 2},
        {"a prefix filters", "BP1\nX\nBP2\nY\nBP`S-Up``S-Up`\n", ">BP1", 2},
        {"a filtered search wraps", "BP1\nX\nBP2\nY\nBP`S-Up``S-Up``S-Up`\n", ">BP2", 2},
        {"no match leaves the text", "one\nzz`S-Up`\n", ">zz", 1},
        {"typing ends browsing", "jb\njc\n`S-Up`x`S-Up`\n", ">jcx", 1},
        {"the same line is kept once", "one\ntwo\ntwo\n`S-Up``S-Up`\n", ">one", 2},
        {"!! shows the previous line", "one\n!!\n\n", ">one", 2},
        {"!prefix shows the newest match", "DIR1\nX\nDIR2\nY\n!DIR1\n\n", ">DIR1", 2},
        {"!prefix without a match stays", "one\n!Q\n`C-u`\n", ">!Q", 0},
        {"Shift+f8 clears the history", "one\n`S-F8``S-Up`\n", ">one", 1},
    };
    for (const auto& c : cases) {
        RunResult r = run_keys(std::string(c.keys) + "EXIT\n");
        EXPECT_EQ(rows_equal(r, c.line), c.count) << c.name << "\n" << r.screen_text();
    }
}

TEST(LineEditor, TwirlPutsHistoryOnCtrlE) {
    RunResult r = run_keys("one\ntwo\n`C-e``C-e``C-x`\nEXIT\n", {"-TWIRL"});
    EXPECT_EQ(rows_equal(r, ">two"), 2) << r.screen_text();
}

// While console output is off (NLIST) the lines typed are not drawn, and
// neither is an Esc's blanking; the prompt after LIST starts a row of its own.
TEST(LineEditor, NothingIsDrawnWhileConsoleOutputIsOff) {
    RunResult r = run_keys("NLIST\nPF 'aaaa'\nDB 0,0\nxyz`Esc`\nLIST\nEXIT\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(rows_equal(r, ">NLIST"), 1) << r.screen_text();
    EXPECT_EQ(rows_equal(r, ">EXIT"), 1) << r.screen_text();
    for (const std::string& row : r.screen)
        for (const char* hidden : {"aaaa", "DB 0", "xyz", "LIST"})
            EXPECT_TRUE(row == ">NLIST" || row.find(hidden) == std::string::npos) << hidden << "\n" << r.screen_text();
}

// A line that reaches C - 1 characters (never more than 127) is taken
// without Enter and is not kept in the history.
TEST(LineEditor, AFullLineIsTakenAtOnceAndNotKept) {
    for (int columns : {80, 150}) {
        int limit = std::min(columns - 1, 127);
        std::string full(static_cast<size_t>(limit), 'x');
        RunResult r = run_keys("one\n" + full + "`S-Up`\nEXIT\n", {}, columns);
        EXPECT_EQ(rows_equal(r, ">" + full), 1) << columns;
        EXPECT_EQ(rows_equal(r, ">one"), 2) << columns << "\n" << r.screen_text();
    }
}

TEST(LineEditor, ShiftJisPairsStayWhole) {
    const edit_case cases[] = {
        {"backspace takes both bytes", "a\x82\xa0`BS`b", ">ab"},
        {"left steps over the pair", "\x82\xa0`Left`a", ">a\x82\xa0"},
        {"delete takes both bytes", "\x82\xa0" "b`C-a``Del`", ">b"},
        {"right steps over the pair", "\x82\xa0" "b`C-a``Right`c", ">\x82\xa0" "cb"},
    };
    for (const auto& c : cases) {
        RunResult r = run_keys(std::string(c.keys) + "\nEXIT\n", {"-J"});
        EXPECT_EQ(rows_equal(r, c.line), 1) << c.name << "\n" << r.screen_text();
    }
}

// ---------------------------------------------------------------- the ring

// The ring lives in pool block 1 of the symbol store: the store is set up
// in DOS memory as start-up does.
class HistoryRing : public ::testing::Test {
protected:
    void SetUp() override {
        lineedit_defaults();
        dosmem_defaults();
        blkmem_defaults();
        symbols_defaults();
        settings.ems_flags = 0;
        settings.sym_dos_paras = 0x1000;        // the default budget
        mem_areas_init();
        syminit();
    }
    void TearDown() override {
        lineedit_defaults();
        blkmem_defaults();
        symbols_defaults();
        dosmem_defaults();
    }
    std::vector<std::string> older_all(const char* pattern) {
        std::vector<std::string> got;
        char out[EDIT_SIZE];
        ledit.hist_cursor = ledit.hist_write;
        while (hist_recall(pattern, out, 1)) {
            got.push_back(out);
            if (ledit.hist_cursor == ledit.hist_oldest) break;
        }
        return got;
    }
};

TEST_F(HistoryRing, DuplicatesOfTheNewestLineAreNotStored) {
    hist_add("abc");
    hist_add("abc");
    EXPECT_EQ(ledit.hist_write, 4);
    hist_add("");
    EXPECT_EQ(ledit.hist_write, 4);
    hist_add("bc");                    // a tail of the newest line is a line of its own
    EXPECT_EQ(ledit.hist_write, 7);
    hist_add("abc");
    EXPECT_EQ(older_all(""), (std::vector<std::string>{"abc", "bc", "abc"}));
}

TEST_F(HistoryRing, OldLinesDisappearOneByOneAfter1400Bytes) {
    char line[16];
    for (int i = 0; i < 150; ++i) {    // 10 bytes a line
        std::snprintf(line, sizeof line, "line%05d", i);
        hist_add(line);
    }
    auto all = older_all("");
    ASSERT_EQ(all.size(), 140u);
    EXPECT_EQ(all.front(), "line00149");
    EXPECT_EQ(all.back(), "line00010");
    EXPECT_EQ(ledit.hist_write, 1500 % HIST_SIZE);
    EXPECT_EQ(ledit.hist_oldest, ledit.hist_write);
    hist_add("longer line");           // 12 bytes: two old lines go
    all = older_all("");
    EXPECT_EQ(all.back(), "line00012");
    EXPECT_EQ(all.front(), "longer line");
}

TEST_F(HistoryRing, RecallBothWaysWithAPattern) {
    for (const char* l : {"BP 1", "D 0", "BP 2", "G"}) hist_add(l);
    char out[EDIT_SIZE];
    ledit.hist_cursor = ledit.hist_write;
    ASSERT_EQ(hist_recall("BP", out, 1), 1);
    EXPECT_STREQ(out, "BP 2");
    ASSERT_EQ(hist_recall("BP", out, 1), 1);
    EXPECT_STREQ(out, "BP 1");
    EXPECT_EQ(ledit.hist_cursor, ledit.hist_oldest);
    ASSERT_EQ(hist_recall("BP", out, 0), 1);
    EXPECT_STREQ(out, "BP 2");
    EXPECT_EQ(hist_recall("BP", out, 0), 0);
    EXPECT_EQ(ledit.hist_cursor, ledit.hist_write);
    EXPECT_EQ(hist_recall("Q", out, 1), 0);
    EXPECT_EQ(hist_recall("", out, 0x80), 0);   // no symbols to expand
    hist_clear();
    EXPECT_EQ(hist_recall("", out, 1), 0);
}

TEST_F(HistoryRing, TheRingIsTheAreaReservedInPoolBlock1) {
    hist_add("abc");
    hist_add("D 0");
    const u8* ring = mix_getp(HIST_RING_HANDLE);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(HIST_RING_HANDLE, (1u << 16) + 9750u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ring), 8), std::string("abc\0D 0\0", 8));
    // Data after the ring in the pool is not touched by it.
    const u32 after = mix_put_string("name_after_the_ring");
    EXPECT_EQ(after, (1u << 16) + 9750u + 1400u);
    for (int i = 0; i < 200; ++i) hist_add(i % 2 ? "0123456789" : "abcdefghij");
    char name[32];
    mix_get_string(after, name, sizeof name);
    EXPECT_STREQ(name, "name_after_the_ring");
}

// A ring whose bytes and words make no sense (as a file may bring them):
// every walk ends.
TEST_F(HistoryRing, AGarbledRingEndsEveryWalk) {
    u8* ring = mix_getp(HIST_RING_HANDLE);
    std::memset(ring, 'x', HIST_SIZE);
    ledit.hist_nonempty = 1;
    ledit.hist_write = 5;
    ledit.hist_oldest = 700;
    char out[EDIT_SIZE] = {};
    ledit.hist_cursor = 3;
    hist_recall("y", out, 0);
    EXPECT_LT(std::strlen(out), sizeof out);
    ledit.hist_cursor = ledit.hist_write;
    hist_recall("y", out, 1);
    EXPECT_LT(std::strlen(out), sizeof out);
    // The ring takes a line again, its positions stay inside it, and the
    // walk back to it ends with a bounded line.
    hist_add("abc");
    EXPECT_LT(ledit.hist_write, HIST_SIZE);
    EXPECT_LT(ledit.hist_oldest, HIST_SIZE);
    ledit.hist_cursor = ledit.hist_write;
    out[0] = 0;
    ASSERT_EQ(hist_recall("", out, 1), 1);
    EXPECT_LT(std::strlen(out), sizeof out);
}

}  // namespace
