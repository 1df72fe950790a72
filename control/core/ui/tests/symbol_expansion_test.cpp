// The line editor's symbol expansion on a real program's globals (the
// inspect fixture loaded with LX, its names stored with a leading '_'):
// the word before the end of the text completed from the list, the
// underscore passed over unless the word starts with one, '?' in the
// word, the list of several names, and the beep when there is nothing to
// expand or nothing matches.
#include "tests/support/program_fixture.h"
#include "control/core/ui/keyboard.h"
#include "control/core/ui/lineedit.h"
#include "control/core/macro.h"
#include "control/core/ui/popup.h"
#include "tests/support/core_fixture.h"
#include <algorithm>
#include <set>

namespace {

std::vector<std::vector<std::string>> seen;

void take_rows() {
    std::vector<std::string> rows;
    for (int r = 0; r <= scr.lines; ++r) {
        char t[200];
        scr_row_text(r, t, sizeof t);
        rows.push_back(t);
    }
    seen.push_back(rows);
}

class SymbolExpansion : public ProgramTest {
protected:
    void SetUp() override {
        if (!load_program("inspect", "insp")) GTEST_SKIP() << "no MIPS fixtures";
        ASSERT_FALSE(HasFailure());
    }
    void before_load() override {
        mac.con_output_on = 1;
        screen_init();
    }
    void TearDown() override {
        localhost_on_empty(nullptr);
        ProgramTest::TearDown();
    }
    // The command line edited with the keys typed at its waits; the line
    // it gave.
    static std::string edit(std::vector<std::string> keys) {
        seen.clear();
        lineedit_defaults();
        kbd.key_mode = 1;              // the command line's keys: Shift+f6 expands
        scr_locate(0, scr.lines - 1);
        char buf[EDIT_SIZE] = {};
        keys_at_waits(std::move(keys), take_rows);
        int r = -1;
        try {
            r = line_edit(buf, scr.cols - 1, EDIT_KEEP_ESC);
        } catch (const LocalInputEnd&) {
            ADD_FAILURE() << "the editor waited for more keys";
        }
        localhost_on_empty(nullptr);
        return r == 1 ? std::string(buf) : "<cancelled>";
    }
};

TEST_F(SymbolExpansion, TheWordIsCompletedFromTheGlobals) {
    const struct {
        const char* typed;
        const char* line;
        const char* count;             // in the list's title row
    } cases[] = {
        {"W co", "W counter", "(  1)"},
        {"W c?r", "W cur", "(  1)"},
        {"wo", "work", "(  1)"},
        {"P ma", "P main", "(  1)"},              // stored as _main: its underscore passed over
        {"P _ma", "P _main", "(  1)"},            // a pattern with one compares the whole name
        {"D __st", "D __start", "(  1)"},
    };
    for (const auto& c : cases) {
        const int beeps = localhost_beeps();
        EXPECT_EQ(edit({c.typed, "`S-F6`", "\n", "\n"}), c.line) << c.typed;
        EXPECT_EQ(localhost_beeps(), beeps) << c.typed;
        ASSERT_EQ(seen.size(), 4u) << c.typed;
        const std::string& title = seen[2][static_cast<size_t>(scr.lines - 3)];
        EXPECT_EQ(title.substr(11, 22), "  Expansion of Symbol ") << c.typed;
        EXPECT_EQ(title.substr(43, 5), c.count) << c.typed;
        EXPECT_EQ(seen[2][static_cast<size_t>(scr.lines - 2)].substr(12), std::string("0:") + c.line) << c.typed;
        EXPECT_EQ(pops.open, 0);
    }
}

// "c": cur and counter (the underscored names go on with another '_');
// both are listed, and each is the text once chosen by its digit.
TEST_F(SymbolExpansion, SeveralNamesToChooseFrom) {
    std::set<std::string> chosen;
    for (const char* digit : {"0", "1"}) {
        chosen.insert(edit({"X c", "`S-F6`", digit, "\n"}));
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[2][static_cast<size_t>(scr.lines - 4)].substr(43, 5), "(  2)");
    }
    EXPECT_EQ(chosen, (std::set<std::string>{"X cur", "X counter"}));
}

TEST_F(SymbolExpansion, NothingToExpandBeeps) {
    for (const char* typed : {"", "W ", "W (", "W zzq"}) {
        const int beeps = localhost_beeps();
        std::vector<std::string> keys;
        if (typed[0]) keys.push_back(typed);
        keys.push_back("`S-F6`");
        keys.push_back("\n");
        EXPECT_EQ(edit(keys), typed) << typed;
        EXPECT_EQ(localhost_beeps(), beeps + 1) << typed;
        EXPECT_EQ(seen.size(), keys.size()) << typed;   // no wait in a popup
        EXPECT_EQ(pops.open, 0);
    }
}

}  // namespace
