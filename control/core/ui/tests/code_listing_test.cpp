// The code window's commands and key actions on the source view's program
// (tests/fixtures/mips/srcview), loaded with LX into the simulated target
// with its sources in the sandbox: UX and its errors, UPUSH/UEND/UPOP
// refused outside disassembly, V in its forms (a line table made for a
// file without one, a file that cannot be opened, no line tables), the
// file list's order and keys, the next file, an aborted search, the
// instruction text under the cursor of a disassembly row, the run keys.
#include "tests/support/program_fixture.h"
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/code_cmd.h"
#include "control/core/ui/codewin.h"
#include "control/core/console.h"
#include "control/core/messages.h"
#include "control/core/ui/screen.h"
#include "control/core/ui/srcfile.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/loadcmd.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "tests/support/store_fixture.h"
#include "control/target/disasm/disasm.h"
#include "control/target/memaccess.h"
#include "control/target/runstate.h"
#include "control/target/target_state.h"
#include "tests/support/core_fixture.h"
#include "tests/support/files.h"
#include "tests/support/keys.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const SOURCES[] = {"sv_main.c", "sv_util.c", "kanji.c", "Zeta.c"};

class CodeListing : public ProgramTest {
protected:
    void SetUp() override {
        if (!load_program("srcview", "sv")) GTEST_SKIP() << "no MIPS fixtures";
        ASSERT_EQ(lines.file_count, 4);
    }
    void before_load() override {
        for (const char* f : SOURCES)
            localhost_write_file(f, file_text(std::string(QZ_SOURCE_DIR) + "/tests/fixtures/mips/srcview/" + f));
    }
    void TearDown() override {
        localhost_on_empty(nullptr);
        ProgramTest::TearDown();
    }
    // A command line as the command loop hands it over (the text in the
    // command buffer, the cursor after the name); what it printed in the
    // command window's rows, which the code window does not touch.
    static std::string run(const std::string& line, size_t name_len, void (*handler)()) {
        for (int r = scr.win_live.top; r < scr.win_live.bottom; ++r) scr_clear_eol(0, r);
        scr_locate(0, scr.win_live.top);
        copy_bounded(con.cmd_buf, line.c_str(), sizeof con.cmd_buf);
        prs.arg_cursor = con.cmd_buf + name_len;
        prs.cmd_err = 0;
        try {
            handler();
        } catch (const CommandAbort&) {
        }
        std::string out;
        for (int r = scr.win_live.top; r < scr.win_live.bottom; ++r) {
            const std::string t = row(r);
            if (!t.empty()) out += (out.empty() ? "" : "\n") + t;
        }
        return out;
    }
    // The listing of a UX line, escapes and all, through the console.
    static std::string listing(const char* line) {
        static char text[LINE_SIZE];
        copy_bounded(text, line, sizeof text);
        return console_of([] {
            copy_bounded(con.cmd_buf, text, sizeof con.cmd_buf);
            prs.arg_cursor = con.cmd_buf + 1;
            cmd_unasm();
        });
    }
    static std::string msg(msg_no n) {
        std::string m = english(n);
        while (!m.empty() && m[0] == '\n') m.erase(0, 1);
        return m;
    }
    static std::string plain(std::string s) {
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\xFF' || c == '\xFE'; }), s.end());
        return s;
    }
    static u32 symbol(const char* name) {
        u32 v = 0;
        EXPECT_TRUE(sym_value_by_name(name, &v)) << name;
        return v;
    }
};

// UX lists label, source lines and instructions from start to end
// inclusive; UX alone goes on where the listing stopped, one command
// window's height less one line; an end below the start is refused.
TEST_F(CodeListing, UxListingAndItsErrors) {
    const std::string out = plain(listing("UX,80000400,80000410"));
    std::vector<std::string> rows;
    for (size_t at = 0; at <= out.size();) {
        const size_t nl = out.find('\n', at);
        rows.push_back(out.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    ASSERT_GE(rows.size(), 9u) << out;
    EXPECT_EQ(rows[1], "__start:");
    EXPECT_EQ(rows[2], "sv_main.c:0009:{");
    for (int i = 0; i < 4; ++i) {
        char want[20];
        std::snprintf(want, sizeof want, "%08X %08X", 0x80000400 + 4 * i, tgt_read_word(0x80000400 + 4 * i));
        EXPECT_EQ(rows[static_cast<size_t>(3 + i)].rfind(want, 0), 0u) << rows[static_cast<size_t>(3 + i)];
    }
    EXPECT_EQ(rows[7].rfind("sv_main.c:0012:    for (p = __bss_start;", 0), 0u) << rows[7];
    EXPECT_EQ(rows[8].rfind("80000410 ", 0), 0u);
    EXPECT_EQ(rows.size(), 9u) << "the end address is the last listed";
    // UX alone: from 80000414 on, for the command window's height less one.
    const std::string more = plain(listing("UX"));
    EXPECT_EQ(more.find("\n80000414 "), 0u) << more.substr(0, 40);
    // (a label, source and instruction of one address are listed together)
    const int height = scr.win_live.bottom - scr.win_live.top;
    const int listed = static_cast<int>(std::count(more.begin(), more.end(), '\n'));
    EXPECT_GE(listed, height - 1) << more;
    EXPECT_LE(listed, height + 1) << more;
    EXPECT_EQ(run("UX 80000410,80000400", 1, cmd_unasm), msg(MSG_ILLEGAL_ADDRESS));
    EXPECT_EQ(run("UX nosuchname", 1, cmd_unasm), msg(MSG_ILLEGAL_ADDRESS));
    EXPECT_EQ(run("U nosuchname", 1, cmd_unasm), msg(MSG_ILLEGAL_ADDRESS));
}

// U positions the window (". " the PC, alone the next page); UPUSH, UEND
// and UPOP work in disassembly only, UEND and UPOP on a stack that holds
// something.
TEST_F(CodeListing, UAndThePositionStack) {
    const u32 pick = symbol("_pick");
    run("U _pick", 1, cmd_unasm);
    EXPECT_EQ(view.code_mode, CODE_DISASM);
    EXPECT_EQ(view.row_value[code_top()], pick);
    EXPECT_EQ(row(code_top()), "_pick:");
    const u32 next = view.row_value[code_bottom()];
    run("U", 1, cmd_unasm);
    EXPECT_EQ(view.row_value[code_top()], next) << "U alone: the next page";
    reg_copy.gpr[REG_PC] = 0x80000400;
    run("U .", 1, cmd_unasm);
    EXPECT_EQ(view.row_value[code_top()], 0x80000400u);
    EXPECT_EQ(run("UEND", 4, cmd_uend), msg(MSG_COMMAND_ERROR)) << "an empty stack";
    EXPECT_EQ(run("UPOP", 4, cmd_upop), msg(MSG_COMMAND_ERROR));
    run("UPUSH _fifth", 5, cmd_upush);
    EXPECT_EQ(view.row_value[code_top()], symbol("_fifth"));
    run("UEND", 4, cmd_uend);
    EXPECT_EQ(view.row_value[code_top()], 0x80000400u);
    ASSERT_EQ(code_show_file("sv_main.c", 1), 0);
    EXPECT_EQ(run("UPUSH", 5, cmd_upush), msg(MSG_COMMAND_ERROR)) << "in source mode";
    EXPECT_EQ(run("UEND", 4, cmd_uend), msg(MSG_COMMAND_ERROR));
    EXPECT_EQ(ccmd.pos_count, 1);
}

// V: in disassembly it switches to source; in source it shows the next
// page; a line reference shows its file there; a file without a line
// table gets one of 200 seek slots; one that does not open gives message
// 12; a reference that does not parse gives message 1.
TEST_F(CodeListing, ViewInItsForms) {
    reg_copy.gpr[REG_PC] = symbol("_pick");
    run("U .", 1, cmd_unasm);
    lines.smode = 0;
    run("V", 1, cmd_view);
    ASSERT_EQ(view.code_mode, CODE_SOURCE);
    EXPECT_EQ(fname_cmp(view.file_name, "sv_main.c"), 0);
    EXPECT_EQ(lines.smode, 0) << "V leaves the preferred mode alone";
    run("V sv_util.c:100", 1, cmd_view);
    EXPECT_EQ(row(code_top()).rfind("0100|", 0), 0u) << row(code_top());
    const int below = static_cast<int>(view.row_value[code_bottom()]);
    run("V", 1, cmd_view);
    EXPECT_EQ(static_cast<int>(view.row_value[code_top()]), below);
    run("V .sv_main.c:34", 1, cmd_view);
    EXPECT_EQ(row(code_top()), "0034|    return a.b->c[i+1];");
    // A file of its own: a line table with 200 seek slots.
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "extra line " + std::to_string(i) + "\n";
    localhost_write_file("extra.txt", text);
    const int files = lines.file_count;
    EXPECT_EQ(run("V extra.txt:12", 1, cmd_view), "");
    EXPECT_EQ(lines.file_count, files + 1);
    EXPECT_EQ(row(code_top()), "0012|extra line 12");
    char q[32] = "extra.txt";
    const int point = src_find_file(q, sizeof q);
    ASSERT_GE(point, 0);
    EXPECT_EQ(lno_decode(lno1_getp(static_cast<u32>(point))).seek_count, 200);
    EXPECT_EQ(run("V gone.c:3", 1, cmd_view), msg(MSG_UNABLE_TO_OPEN_FILE));
    EXPECT_EQ(run("V 12abc", 1, cmd_view), msg(MSG_ILLEGAL_DATA));
    EXPECT_EQ(run("V sv_main.c:9999", 1, cmd_view), msg(MSG_ILLEGAL_DATA)) << "a line the file does not have";
    // Without line tables at all.
    syminit();
    EXPECT_EQ(run("V", 1, cmd_view), msg(MSG_ILLEGAL_DATA));
}

// The file list: the names in byte order as std::sort with strcmp sorts
// them (capitals first), a name longer than the column cut with '*'; the
// keys move the selection, a letter picks the next name that begins with
// it, Enter shows it, Esc changes nothing.
std::vector<std::string> list_rows;

TEST_F(CodeListing, FileListOrderAndKeys) {
    localhost_write_file("a_rather_long_name.txt", "long\n");
    run("V a_rather_long_name.txt:1", 1, cmd_view);
    std::vector<std::string> names;
    for (int p : src_file_order()) {
        char n[64];
        mix_get_string(lno_decode(lno1_getp(static_cast<u32>(p))).name, n, sizeof n);
        names.push_back(n);
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(names.front(), "Zeta.c");
    ASSERT_EQ(code_show_file("sv_main.c", 1), 0);
    keys_at_waits({"`Right`", "`Left``Left`", "ss`Down`", "\n"}, [] {
        char t[100];
        scr_row_text(10, t, sizeof t);
        list_rows.push_back(t);
    });
    src_file_list();
    ASSERT_EQ(list_rows.size(), 4u);
    EXPECT_EQ(list_rows[0].substr(7), "Zeta.c       a_rather_lo* kanji.c      sv_main.c") << list_rows[0];
    EXPECT_EQ(scr_attr_at(7 + 3 * 13, 10), ATTR_NORMAL) << "the list is closed";
    EXPECT_EQ(fname_cmp(view.file_name, "sv_util.c"), 0)
        << "Right, Left, Left, 's' twice (the next name that begins with s), Down (none that far), Enter";
    // Esc and the function keys close it unchanged.
    keys_at_waits({"`Right``Esc`"}, nullptr);
    src_file_list();
    EXPECT_EQ(fname_cmp(view.file_name, "sv_util.c"), 0);
    keys_at_waits({"`Left``F3`"}, nullptr);
    src_file_list();
    EXPECT_EQ(fname_cmp(view.file_name, "sv_util.c"), 0);
    // Not in disassembly.
    run("U _main", 1, cmd_unasm);
    const int beeps = localhost_beeps();
    src_file_list();
    code_next_file();
    EXPECT_EQ(localhost_beeps(), beeps + 2);
}

// The next file follows the chain of line tables and comes back to the first.
TEST_F(CodeListing, NextFileGoesRound) {
    ASSERT_EQ(code_show_file("sv_main.c", 1), 0);
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        code_next_file();
        seen.push_back(view.file_name);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"sv_util.c", "kanji.c", "Zeta.c", "sv_main.c", "sv_util.c"}));
}

// A search that Esc stops between lines says so in the title row; one
// that finds nothing says that; the title row comes back with the next key.
TEST_F(CodeListing, SearchAbortedAndFailed) {
    ASSERT_EQ(code_show_file("sv_util.c", 1), 0);
    view.code_focus = 1;
    copy_bounded(ccmd.search, "no such text", sizeof ccmd.search);
    localhost_key(key_events("`Esc`")[0]);
    src_search(SEARCH_NEXT);
    EXPECT_NE(row(0).find(english(MSG_TITLE_SEARCH_ABORTED).c_str()), std::string::npos) << row(0);
    EXPECT_EQ(rs.top_msg, 1);
    src_search(SEARCH_NEXT);
    EXPECT_NE(row(0).find(english(MSG_TITLE_SEARCH_NOT_FOUND).c_str()), std::string::npos) << row(0);
    // Backward from the cursor line: only the part left of the cursor.
    copy_bounded(ccmd.search, "step000", sizeof ccmd.search);
    ASSERT_EQ(code_show_file("sv_util.c", 12), 0);
    view.code_cursor_row = code_top();
    view.text_col = view.cur_col = 5 + 20;
    src_search(SEARCH_BACK);
    EXPECT_EQ(view.text_col, 5 + 11) << "static int step000(int v): the name left of the cursor";
    EXPECT_EQ(static_cast<int>(view.row_value[view.code_cursor_row]), 12);
    // Without the focus, or in disassembly, it beeps.
    view.code_focus = 0;
    const int beeps = localhost_beeps();
    src_search(SEARCH_NEXT);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
}

// The instruction text under the cursor of a disassembly row: the address
// or the word at columns 0 and 9; from column 21 the mnemonic, a blank and
// the operands without blanks and without the highlighted name.
TEST_F(CodeListing, OperandUnderTheCursor) {
    run("U _start", 1, cmd_unasm);
    view.code_focus = 1;
    int r = code_top();
    while (r < code_bottom() && view.row_value[r] != 0x80000400u + 0x50) ++r;
    ASSERT_LT(r, code_bottom());
    while (r + 1 < code_bottom() && view.row_value[r + 1] == view.row_value[r]) ++r;
    view.code_cursor_row = r;
    char buf[LINE_SIZE];
    view.asm_col = 0;
    ASSERT_EQ(cur_operand_get(buf), 1);
    EXPECT_STREQ(buf, "80000450");
    view.asm_col = 1;
    ASSERT_EQ(cur_operand_get(buf), 1);
    EXPECT_STREQ(buf, "0C000134");
    view.asm_col = 2;
    ASSERT_EQ(cur_operand_get(buf), 1);
    EXPECT_STREQ(buf, "JAL 800004D0") << "the call of main";
    view.code_cursor_row = code_top();        // the label row
    EXPECT_EQ(cur_operand_get(buf), 0);
}

// The run keys are refused while the target runs; run to the cursor line
// stops there, the step key steps a line in source mode.
TEST_F(CodeListing, RunKeys) {
    reg_copy.gpr[REG_PC] = symbol("_main");
    ASSERT_EQ(code_show_file("sv_main.c", 44), 0);
    view.code_focus = 1;
    view.code_cursor_row = code_top() + 6;     // line 50
    run_key(RUN_TO_CURSOR);
    u32 want = 0;
    ASSERT_EQ(src_line_addr("sv_main.c", 50, &want), 50);
    EXPECT_EQ(reg_copy.gpr[REG_PC], want);
    EXPECT_EQ(tgt.run_state, TGT_STOPPED);
    EXPECT_EQ(view.pc_line, 50);
    view.code_cursor_row = code_top() + 1;     // line 45: no code
    const int beeps = localhost_beeps();
    run_key(RUN_TO_CURSOR);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    EXPECT_EQ(reg_copy.gpr[REG_PC], want);
}

}  // namespace
