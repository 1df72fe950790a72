// The watch window on a real program stopped in the simulated target: the
// three kinds of watch and their rows, the limits (sixteen watches, a code
// window of two rows), duplicates, a local's life, deleting with its
// renumbering and the code window's rows, the title row, a running target,
// and the rows following memory written by E and by the program.
#include "tests/support/insp_fixture.h"
#include "control/core/ui/codewin.h"
#include "control/core/ui/pane.h"
#include "control/core/ui/watch.h"
#include "control/target/memcmd.h"
#include "control/target/target_state.h"

namespace {

class Watch : public InspProgram {
protected:
    int w(const char* text) { return command(cmd_watch, text); }
    int y(const char* text) { return command(cmd_watch_y, text); }
    // Sixteen memory watches, on the words of big.
    void sixteen() {
        char t[40];
        for (int i = 0; i < WATCH_MAX; ++i) {
            std::snprintf(t, sizeof t, "WD %X", symbol("big") + 4 * static_cast<u32>(i));
            ASSERT_EQ(w(t), 0) << i;
        }
    }
    // The last line the command window shows.
    static std::string last_message() {
        for (int r = scr.lines - 1; r >= scr.win_state[0].top; --r)
            if (!row(r).empty() && row(r) != ">") return row(r);
        return "";
    }
};

// A named variable, an expression and a memory range: each its row under
// the watch title, the code window giving up one row for each.
TEST_F(Watch, TheThreeKindsShowTheirRows) {
    const int top = code_top();
    ASSERT_EQ(top, 1);
    EXPECT_EQ(w("W ?acc"), 0);
    EXPECT_EQ(w("W ?items[1].next->id"), 0);
    EXPECT_EQ(w("WD counter,2"), 0);
    ASSERT_EQ(watches.count, 3);
    EXPECT_EQ(watches.e[0].kind, WK_NAMED);
    EXPECT_EQ(watches.e[1].kind, WK_EXPR);
    EXPECT_EQ(watches.e[2].kind, 2);
    EXPECT_EQ(row(0).find("Watch"), 35u) << row(0);
    EXPECT_EQ(row(1), " 1| (int )acc = 0 (0x0)");   // work(0): acc = n * 10
    EXPECT_EQ(row(2), " 2| (int )items[1].next->id = 9 (0x9)");
    char mem[64];
    std::snprintf(mem, sizeof mem, " 3| %08X  00000001  00000000  ........", symbol("counter"));
    EXPECT_EQ(row(3), mem);
    EXPECT_EQ(code_top(), 4);
    EXPECT_EQ(scr.win_state[2].top, 1);
    EXPECT_EQ(scr.win_state[2].bottom, 4);
}

// A plain name is a named variable: a local or a parameter of the PC's
// function (its life that function's code), or a C global (live
// everywhere); its row follows the variable's value.
TEST_F(Watch, PlainNamesAreNamedVariablesOfTheirSort) {
    struct name_case {
        const char* text;
        u16 sort;
        bool whole_life;    // live from 0 to the last address
        const char* row;
    };
    const name_case cases[] = {
        {"W ?acc", WN_LOCAL, false, "(int )acc = 0 (0x0)"},
        {"W ?n", WN_LOCAL, false, "(int )n = 0 (0x0)"},
        {"W ?total", WN_GLOBAL, true, "(int )total = 0 (0x0)"},
        {"W ?counter", WN_GLOBAL, true, "(int )counter = 1 (0x1)"},
    };
    int i = 0;
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(w(c.text), 0);
        const watch_entry& e = watches.e[i++];
        EXPECT_EQ(e.kind, WK_NAMED);
        EXPECT_EQ(e.sub, c.sort);
        if (c.whole_life) {
            EXPECT_EQ(e.start, 0u);
            EXPECT_EQ(e.end, 0xFFFFFFFFu);
        } else {
            EXPECT_LE(e.start, symbol("work") + 8);
            EXPECT_GT(e.end, reg_copy.gpr[REG_PC]);
            EXPECT_LT(e.end, symbol("main"));
        }
        EXPECT_EQ(row(i), (i < 10 ? " " : "") + std::to_string(i) + "| " + c.row);
    }
    // The second call: n = 1, and acc = 10 once its line has run.
    run_to(WORK_LINE);
    EXPECT_EQ(row(1), " 1| (int )acc = 10 (0xA)");
    EXPECT_EQ(row(2), " 2| (int )n = 1 (0x1)");
    EXPECT_EQ(row(3), " 3| (int )total = 1 (0x1)");   // work(0) added acc + counter
    EXPECT_EQ(row(4), " 4| (int )counter = 2 (0x2)");
}

// The program of the readers of a variable (fixtures/mips/locals), loaded
// with LX and standing at its entry.
class WatchLocals : public InspProgram {
protected:
    int w(const char* text) { return command(cmd_watch, text); }
    void SetUp() override {
        if (!load_program("locals", "loc")) GTEST_SKIP() << "no MIPS fixtures";
        ASSERT_FALSE(HasFailure()) << screen_text();
    }
    static void go(u32 a) {
        char t[32];
        std::snprintf(t, sizeof t, "G %X", a);
        ASSERT_EQ(command(cmd_go, t), 0);
        ASSERT_EQ(reg_copy.gpr[REG_PC], a);
    }
    static u32 line(u32 n) {
        u32 a = 0;
        char name[] = "loc_main.c";
        EXPECT_EQ(src_line_addr(name, n, &a), static_cast<int>(n));
        return a;
    }
    // The watch rows show p = 3 and q = 4, as "? p", "? q" and the listing
    // of the locals do. (The rows are read first: a command run here
    // captures the rows it draws again.)
    void as_question_mark_shows(const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(row(1), " 1| (int )p = 3 (0x3)");
        EXPECT_EQ(row(2), " 2| (int )q = 4 (0x4)");
        for (const char* n : {"p", "q"}) {
            const std::string value = std::string(n) == "p" ? "3 (0x3)" : "4 (0x4)";
            const std::string question = std::string("? ") + n;
            const std::string answer = console_of([&] { command(cmd_val, question.c_str()); });
            EXPECT_EQ(answer.rfind("\n(int ) " + value, 0), 0u) << answer;
            const std::string listing = console_of([] { command(cmd_val, "?"); });
            EXPECT_NE(listing.find("\n(int )" + std::string(n) + " = " + value + "\n"), std::string::npos) << listing;
        }
    }
};

// A watch reads a parameter as "?" reads it: at the first instruction of
// many_locals(3, 4) (its frame not built, p and q still in a0 and a1, and
// no word of main's frame holding 3 or 4) and after its prologue.
TEST_F(WatchLocals, AParameterReadsAsQuestionMarkReadsIt) {
    go(symbol("many_locals"));
    ASSERT_EQ(reg_copy.gpr[4], 3u);
    ASSERT_EQ(w("W ?p"), 0);
    ASSERT_EQ(w("W ?q"), 0);
    as_question_mark_shows("at the first instruction");
    go(line(21));
    as_question_mark_shows("after the prologue");
}

// A parameter watched inside an inner block stays live outside it: its
// life is its function's, where "?" finds it too; a local of the block
// shows "????" outside it.
TEST_F(WatchLocals, AVariableLivesAsLongAsItsOwnScope) {
    go(line(52));                                     // emit's loop body: int code = codes[i];
    ASSERT_EQ(w("W ?count"), 0);
    ASSERT_EQ(w("W ?code"), 0);
    EXPECT_EQ(row(1), " 1| (int )count = 6 (0x6)");
    go(line(58));                                     // while (++i < count): outside the body
    EXPECT_EQ(row(1), " 1| (int )count = 6 (0x6)");
    EXPECT_EQ(row(2), " 2| (int )code = ????");
    EXPECT_EQ(console_of([] { command(cmd_val, "? count"); }).rfind("\n(int ) 6 (0x6)", 0), 0u);
}

// Sixteen watches fit; the seventeenth is refused with message 107, as is
// a watch that would leave the code window two rows or fewer.
TEST_F(Watch, TheSeventeenthWatchIsRefused) {
    const u32 base = symbol("big");
    sixteen();
    char t[40];
    std::snprintf(t, sizeof t, "16| %08X  0000002D", base + 60);
    EXPECT_EQ(row(16).substr(0, 22), t);
    EXPECT_EQ(code_top(), 17);
    std::snprintf(t, sizeof t, "WD %X", base + 4 * WATCH_MAX);
    EXPECT_EQ(w(t), 1);
    EXPECT_EQ(last_message(), " Unable to set watch data");
    EXPECT_EQ(watches.count, WATCH_MAX);

    ASSERT_EQ(y("Y *"), 0);
    scr.win_state[0].top = scr.win_live.top = 6;   // the command window from row 6: code rows 1-4
    scr.win_state[1].bottom = 5;
    ASSERT_EQ(w("W counter"), 0);
    ASSERT_EQ(w("W total"), 0);
    EXPECT_EQ(w("W big"), 1);                       // two rows left
    EXPECT_EQ(last_message(), " Unable to set watch data");
}

// The same watch twice is refused with message 50: a memory range, a
// named variable, an expression longer than four characters.
TEST_F(Watch, DuplicatesAreRefused) {
    for (const char* t : {"W counter,4", "W ?acc", "W ?items[1].next->id"}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(w(t), 0);
        EXPECT_EQ(w(t), 1);
        EXPECT_EQ(last_message(), " Watch data multiply defined");
    }
    EXPECT_EQ(watches.count, 3);
    // Another radix or count is another watch.
    EXPECT_EQ(w("W counter,4,/D"), 0);
    EXPECT_EQ(w("W counter,5"), 0);
}

// A local shows "????" once its function has returned and its value again
// when the function runs.
TEST_F(Watch, ALocalShowsQuestionMarksOutsideItsFunction) {
    ASSERT_EQ(w("W ?acc"), 0);
    ASSERT_EQ(w("W ?*&acc"), 0);                     // an expression of it
    EXPECT_EQ(row(1), " 1| (int )acc = 0 (0x0)");
    EXPECT_EQ(row(2), " 2| (int )*&acc = 0 (0x0)");
    run_to(MAIN_LINE);
    EXPECT_EQ(row(1), " 1| (int )acc = ????");
    EXPECT_EQ(row(2), " 2| (int )*&acc = ????");
    run_to(WORK_LINE);                                // work(1)
    EXPECT_EQ(row(1), " 1| (int )acc = 10 (0xA)");
    EXPECT_EQ(row(2), " 2| (int )*&acc = 10 (0xA)");
}

// Y 2 of three leaves the first and third as 1 and 2 and gives the code
// window its row back; Y * removes every watch and the watch title.
TEST_F(Watch, DeletingRenumbersAndGivesTheRowsBack) {
    command(cmd_unasm, "U");
    ASSERT_EQ(w("W counter"), 0);
    ASSERT_EQ(w("W ?acc"), 0);
    ASSERT_EQ(w("W total"), 0);
    const int top = code_top();
    const u32 first = view.row_value[top];
    ASSERT_EQ(y("Y 2"), 0);
    ASSERT_EQ(watches.count, 2);
    EXPECT_EQ(row(1).substr(0, 4), " 1| ");
    EXPECT_EQ(row(2).substr(0, 4), " 2| ");
    EXPECT_NE(row(1).find("00  ."), std::string::npos) << row(1);
    char total[16];
    std::snprintf(total, sizeof total, "%08X", symbol("total"));
    EXPECT_EQ(row(2).substr(4, 8), total);
    EXPECT_EQ(code_top(), top - 1);
    EXPECT_EQ(code_height(), code_bottom() - top + 1);
    if (view.code_mode == CODE_SOURCE) EXPECT_EQ(view.row_value[top - 1], first - 1);
    else EXPECT_EQ(view.row_value[top - 1], first);

    EXPECT_EQ(y("Y 3"), -1);                          // beyond the count
    EXPECT_EQ(last_message(), " Not Found");
    EXPECT_EQ(y("Y 0"), -1);
    EXPECT_EQ(y("Y"), -1);
    EXPECT_EQ(watches.count, 2);

    ASSERT_EQ(y("Y *"), 0);
    EXPECT_EQ(watches.count, 0);
    EXPECT_EQ(code_top(), 1);
    EXPECT_EQ(row(0).find("Watch"), std::string::npos) << row(0);
    EXPECT_NE(row(0).find("Code"), std::string::npos) << row(0);
    EXPECT_EQ(scr.win_state[2].top, 0);
}

// In disassembly the first row given back shows the old first row's
// address again; in source mode the line before (never below line 1).
TEST_F(Watch, TheRowGivenBackShowsWhatCameBeforeInEitherMode) {
    for (int mode : {CODE_DISASM, CODE_SOURCE}) {
        SCOPED_TRACE(mode);
        code_set_mode(mode);
        if (mode == CODE_SOURCE) code_show_file("insp.c", 1);
        else code_show_asm_from(symbol("work"));
        ASSERT_EQ(view.code_mode, mode);
        ASSERT_EQ(w("W counter"), 0);
        const u32 first = view.row_value[code_top()];
        ASSERT_EQ(y("Y 1"), 0);
        EXPECT_EQ(view.row_value[code_top()], mode == CODE_SOURCE ? std::max<u32>(1, first - 1) : first);
    }
}

// W, Y and INS while the target runs: message 125.
TEST_F(Watch, WhileTheTargetRunsWatchesAreRefused) {
    ASSERT_EQ(w("W counter"), 0);
    tgt.run_state = TGT_RUNNING;
    EXPECT_EQ(w("W total"), 1);
    EXPECT_EQ(last_message(), " Unable to use in execution target program");
    EXPECT_EQ(y("Y 1"), -1);
    EXPECT_EQ(command(cmd_ins, "INS big"), -1);
    EXPECT_EQ(last_message(), " Unable to use in execution target program");
    tgt.run_state = TGT_STOPPED;
    EXPECT_EQ(watches.count, 1);
}

// Memory watches follow what E writes and what the program writes.
TEST_F(Watch, MemoryWatchesFollowWritesOfEAndOfTheProgram) {
    ASSERT_EQ(w("WD counter"), 0);
    char want[48];
    std::snprintf(want, sizeof want, " 1| %08X  00000001  ....", symbol("counter"));
    EXPECT_EQ(row(1), want);
    char e[40];
    std::snprintf(e, sizeof e, "ED %X,12345678", symbol("counter"));
    ASSERT_EQ(command(cmd_enter, e), 0);
    std::snprintf(want, sizeof want, " 1| %08X  12345678  .4Vx", symbol("counter"));
    EXPECT_EQ(row(1), want);
    // The program sets counter to i + 1 before each call of work.
    run_to(MAIN_LINE);
    std::snprintf(want, sizeof want, " 1| %08X  00000002  ....", symbol("counter"));
    EXPECT_EQ(row(1), want);
}

// With the right-hand pane shown, a watch row shows what the whole row
// shows, cut at the pane's frame, wherever the frame cuts its string; the
// shadow keeps the whole row, which hiding the pane brings back.
TEST_F(Watch, APaneCutsTheRowAtItsFrame) {
    ASSERT_EQ(w("W ?items[1]"), 0);
    const std::string whole = row(1);
    const size_t name = whole.find("\"eight");
    ASSERT_NE(name, std::string::npos) << whole;
    ASSERT_GT(whole.size(), name + 20) << whole;
    // The frame just right of each character of the string's first escapes.
    for (int frame = static_cast<int>(name) + 6; frame < static_cast<int>(name) + 12; ++frame) {
        SCOPED_TRACE(frame);
        scr.pane_col = frame;
        pane_toggle();
        ASSERT_TRUE(view.pane_shown);
        EXPECT_EQ(row(1).substr(0, static_cast<size_t>(frame)), whole.substr(0, static_cast<size_t>(frame)));
        EXPECT_EQ(scr_cell_attr(frame, 1), ATTR_TITLE);
        pane_toggle();
        EXPECT_EQ(row(1), whole);
    }
}

// Bad watch texts: message 1 for an expression that names no variable or
// does not evaluate; message 0 for a bad memory range; nothing is added.
TEST_F(Watch, BadWatchesAreReported) {
    EXPECT_EQ(w("W ?1+2"), 1);
    EXPECT_EQ(last_message(), " Illegal data");
    EXPECT_EQ(w("W ?nosuch"), 1);
    EXPECT_EQ(w("W ?"), 1);
    EXPECT_EQ(w("W counter,30"), -1);
    EXPECT_EQ(last_message(), " Illegal address");
    EXPECT_EQ(w("WA counter,100"), -1);
    EXPECT_EQ(w("WA counter,99"), 0);
    EXPECT_EQ(watches.count, 1);
    EXPECT_EQ(watches.e[0].kind, 99);
}

}  // namespace

namespace {

// Sixteen watches and then the smallest screen: the watch rows that fit
// above the command window are drawn, nothing is written below them, and
// deleting the watches gives the code window back.
TEST_F(Watch, ASmallerScreenKeepsTheCommandWindow) {
    sixteen();
    screen_resize(22, 80);
    const int cmd_top = scr.win_state[0].top;
    ASSERT_EQ(cmd_top, 22 * 10 / 13);
    EXPECT_EQ(row(cmd_top - 2).substr(0, 4), "14| ");   // the rows above the title row
    EXPECT_NE(row(cmd_top - 1).find("Command"), std::string::npos) << row(cmd_top - 1);
    EXPECT_EQ(code_height(), 0);
    EXPECT_EQ(command(cmd_watch, "W total"), 1);      // no code rows left to give
    ASSERT_EQ(y("Y *"), 0);
    EXPECT_EQ(code_top(), 1);
    EXPECT_GT(code_height(), 10);
    screen_resize(55, 80);
}

}  // namespace
