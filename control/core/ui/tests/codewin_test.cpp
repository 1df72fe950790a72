// The code window and the right-hand pane on the sample program, loaded
// with LX into the simulated target: disassembly rows (label, source and
// instruction rows of an address), the rows above the top, paging and line
// scrolling, the PC's and the breakpoints' rows, the jump history, the
// divider, the pane's views and the clicks of the mouse.
#include "tests/support/program_fixture.h"
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/codewin.h"
#include "control/core/console.h"
#include "control/core/ui/pane.h"
#include "control/core/ui/screen.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/loadcmd.h"
#include "control/symbols/store.h"
#include "tests/support/store_fixture.h"
#include "control/target/backtrace.h"
#include "control/target/bpoint.h"
#include "control/target/disasm/disasm.h"
#include "control/target/go.h"
#include "control/target/memaccess.h"
#include "control/target/runstate.h"
#include "control/target/target_state.h"
#include "tests/support/files.h"
#include <cstdio>
#include <string>
#include <vector>

namespace {

class CodeWin : public ProgramTest {
protected:
    void SetUp() override {
        if (!load_program("sample", "sample")) GTEST_SKIP() << "no MIPS fixtures";
    }
    static u32 symbol(const char* name) {
        u32 v = 0;
        EXPECT_TRUE(sym_value_by_name(name, &v)) << name;
        return v;
    }
    static std::vector<std::string> rows() {
        std::vector<std::string> v;
        for (int r = code_top(); r < code_bottom(); ++r) v.push_back(row(r));
        return v;
    }
    static void disasm_from(u32 a) { code_show_asm_from(a); }
    // What each row shows: {address, 0 label / 1 source / 2 instruction}.
    static std::vector<std::pair<u32, int>> shown() {
        std::vector<std::pair<u32, int>> v;
        for (int r = code_top(); r < code_bottom(); ++r) {
            const u8 below = view.row_kind[r + 1];
            v.push_back({view.row_value[r], below == RK_SOURCE ? 0 : below == RK_INSN ? 1 : 2});
        }
        return v;
    }
};

// A function with a global name and a source line shows three rows for its
// first address; the row after the instruction is the next address.
TEST_F(CodeWin, AFunctionEntryShowsItsLabelSourceAndInstructionRows) {
    const u32 a = symbol("_shape_area");
    disasm_from(a);
    EXPECT_EQ(row(1), "_shape_area:");
    EXPECT_NE(row(2).find("shapes.c:"), std::string::npos) << row(2);
    char insn[32];
    std::snprintf(insn, sizeof insn, "%08X %08X", a, tgt_read_word(a));
    EXPECT_EQ(row(3).rfind(insn, 0), 0u) << row(3);
    char next[16];
    std::snprintf(next, sizeof next, "%08X", a + 4);
    EXPECT_EQ(row(4).rfind(next, 0), 0u) << row(4);
    EXPECT_EQ(scr_attr_at(1, 1), ATTR_BLUE);   // the name in the highlight
}

// Page up from any top row (label, source or instruction row of an
// address) lands exactly one window height above: the row below the new
// last row is the old top row; page down then returns to the same rows.
TEST_F(CodeWin, PageUpLandsExactlyOneHeightAboveWhateverTheTopRow) {
    view.code_focus = 1;
    const u32 from = symbol("_shape_area"), to = from + 0x200;
    for (const int lines : {55, 79, 23}) {
        scr.lines = lines;
        screen_layout();
        int checked = 0;
        for (u32 a = from; a < to; a += 12) {
            for (u8 kind : {RK_LABEL, RK_SOURCE, RK_INSN}) {
                dis.dis_addr = a;
                code_show_addr(kind);
                const auto before = rows();
                const u32 top = view.row_value[code_top()];
                code_page_up(0);
                ASSERT_EQ(view.row_value[code_bottom()], top) << lines << " lines, from " << std::hex << a;
                code_page_down(0);
                ASSERT_EQ(rows(), before) << lines << " lines, from " << std::hex << a << " kind " << int(kind);
                ++checked;
            }
        }
        EXPECT_GT(checked, 100);
    }
}

// Scrolling a row at a time keeps the table: the window equals one drawn
// afresh from its new top.
TEST_F(CodeWin, LineScrollingEqualsAFreshDrawFromTheNewTop) {
    view.code_focus = 1;
    disasm_from(symbol("_total_area"));
    for (int i = 0; i < 50; ++i) {
        const bool up = i % 7 < 3;
        view.code_cursor_row = up ? code_top() : code_bottom() - 1;
        if (up)
            code_line_up();
        else
            code_line_down();
        const auto now = rows();
        dis.dis_addr = view.row_value[code_top()];
        code_show_addr(view.row_kind[code_top()]);
        ASSERT_EQ(now, rows()) << "step " << i;
    }
}

// The PC's row in 96, an enabled breakpoint's row in 15, a disabled one
// in 7; the PC row is found in the window without a redraw.
TEST_F(CodeWin, PcRowAndBreakpointRows) {
    const u32 a = symbol("_shape_area");
    bp_add(a + 8, 1, 0);
    bp_add(a + 12, 1, 0);
    bp.e[1].state = 0;
    reg_copy.gpr[REG_PC] = a + 16;
    lines.smode = 0;
    disasm_from(a);
    auto row_of = [](u32 addr) {
        for (int r = code_top(); r < code_bottom(); ++r)
            if (view.row_value[r] == addr && view.row_value[r + 1] == addr + 4) return r;
        return -1;
    };
    EXPECT_EQ(scr_attr_at(0, row_of(a + 8)), ATTR_BP_ROW);
    EXPECT_EQ(scr_attr_at(0, row_of(a + 12)), ATTR_NORMAL);
    EXPECT_EQ(scr_attr_at(0, row_of(a + 16)), ATTR_HIGHLIGHT);
    const u32 top = view.row_value[code_top()];
    reg_copy.gpr[REG_PC] = a + 8;
    code_show_pc();
    EXPECT_EQ(view.row_value[code_top()], top);
    EXPECT_EQ(scr_attr_at(0, row_of(a + 8)), ATTR_HIGHLIGHT);
    EXPECT_EQ(scr_attr_at(0, row_of(a + 16)), ATTR_NORMAL);
    row_unhighlight();
    EXPECT_EQ(scr_attr_at(0, row_of(a + 8)), ATTR_BP_ROW);   // the breakpoint's row again
}

// Three stops: Shift+PgUp twice shows the first stop's view with its row
// in attribute 32; Shift+PgDn steps back; beyond the ends it beeps.
TEST_F(CodeWin, JumpHistoryStepsThroughTheStops) {
    lines.smode = 0;
    const u32 stops[] = {symbol("_shape_area"), symbol("_total_area") + 8, symbol("_main") + 16};
    std::vector<std::vector<std::string>> views;
    std::vector<int> pc_rows;
    for (u32 pc : stops) {
        reg_copy.gpr[REG_PC] = pc;
        code_show_pc();
        views.push_back(rows());
        pc_rows.push_back(view.hl_row);
    }
    const int beeps = localhost_beeps();
    jump_hist_step(1);                         // nothing newer
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    jump_hist_step(0);
    EXPECT_EQ(rows(), views[1]);
    EXPECT_EQ(scr_attr_at(0, pc_rows[1]), ATTR_POPUP);
    jump_hist_step(0);
    EXPECT_EQ(rows(), views[0]);
    EXPECT_EQ(scr_attr_at(0, pc_rows[0]), ATTR_POPUP);
    jump_hist_step(0);                         // nothing older
    EXPECT_EQ(localhost_beeps(), beeps + 2);
    jump_hist_step(1);
    EXPECT_EQ(rows(), views[1]);
    jump_hist_step(1);
    EXPECT_EQ(rows(), views[2]);
    EXPECT_EQ(scr_attr_at(0, pc_rows[2]), ATTR_HIGHLIGHT);
    // A new symbol store empties the history.
    jump_hist_clear();
    jump_hist_step(0);
    EXPECT_EQ(localhost_beeps(), beeps + 3);
}

// With 55 lines the divider goes up until the command window starts at
// row 3 and down until row 53; one step beyond beeps.
TEST_F(CodeWin, DividerLimits) {
    ASSERT_EQ(scr.win_live.top, 42);
    view.code_cursor_row = 30;
    const int beeps = localhost_beeps();
    divider_up(1);
    EXPECT_EQ(scr.win_live.top, 3);
    EXPECT_EQ(code_bottom(), 2);
    EXPECT_EQ(view.code_cursor_row, 1);
    EXPECT_EQ(scr_attr_at(0, 2), ATTR_TITLE);  // the command window's title row
    EXPECT_EQ(localhost_beeps(), beeps);
    divider_up(0);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    divider_down(1);
    EXPECT_EQ(scr.win_live.top, 53);
    EXPECT_EQ(code_bottom(), 52);
    EXPECT_EQ(scr_attr_at(0, 52), ATTR_TITLE);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    divider_down(0);
    EXPECT_EQ(localhost_beeps(), beeps + 2);
    divider_up(0);
    EXPECT_EQ(scr.win_live.top, 52);
    // Every code row is drawn: the rows equal a fresh draw.
    const auto now = rows();
    code_redraw();
    EXPECT_EQ(rows(), now);
    // The reset puts it back (one row lower while keystroke playback runs,
    // as start-up does); the code cursor comes back inside the window.
    view.code_cursor_row = 50;
    divider_reset();
    EXPECT_EQ(scr.win_live.top, 42);
    EXPECT_EQ(code_bottom(), 41);
    EXPECT_EQ(view.code_cursor_row, 40);
    settings.key_play_fd = 7;
    divider_reset();
    settings.key_play_fd = 0;
    EXPECT_EQ(scr.win_live.top, 43);
    EXPECT_EQ(code_bottom(), 42);
}

// The pane: shown, widened and narrowed, then hidden, the image is what
// it was; its mode cycles through the five views with symbols and through
// Memo, Stack and Register without.
TEST_F(CodeWin, PaneRestoresTheImageAndCyclesItsModes) {
    disasm_from(symbol("_main"));
    std::vector<u8> before(scr.vram_image, scr.vram_image + (scr.lines + 1) * scr.cols * 2);
    pane_toggle();
    ASSERT_EQ(view.pane_shown, 1);
    EXPECT_EQ(scr.win_live.width, 60);
    EXPECT_EQ(scr_attr_at(60, 10), ATTR_TITLE);
    EXPECT_NE(row(0).find("Local"), std::string::npos) << row(0);
    pane_widen();
    pane_widen();
    EXPECT_EQ(scr.pane_col, 54);
    pane_narrow();
    EXPECT_EQ(scr.pane_col, 57);
    pane_narrow();
    const int beeps = localhost_beeps();
    pane_narrow();                             // at C - 20 already
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    pane_toggle();
    std::vector<u8> after(scr.vram_image, scr.vram_image + (scr.lines + 1) * scr.cols * 2);
    EXPECT_EQ(after, before);

    auto titles = [&](int n) {
        std::vector<std::string> t;
        for (int i = 0; i < n; ++i) {
            std::string r0 = row(0);
            t.push_back(r0.substr(61, 20));
            pane_mode_next();
        }
        for (std::string& s : t) s.erase(0, s.find_first_not_of(' ')), s.erase(s.find_last_not_of(' ') + 1);
        return t;
    };
    pane_toggle();
    pane.mode = PANE_LOCAL;
    EXPECT_EQ(titles(6), (std::vector<std::string>{"Local", "Memo", "Back trace", "Stack", "Register", "Local"}));
    const u32 count = store.sym_count;
    store.sym_count = 0;                       // no symbols
    pane.mode = PANE_LOCAL;
    pane_redraw();
    EXPECT_EQ(titles(4), (std::vector<std::string>{"Memo", "Stack", "Register", "Memo"}));
    store.sym_count = count;
    pane_toggle();
    const int b2 = localhost_beeps();
    pane_mode_next();                          // hidden: refused
    EXPECT_EQ(localhost_beeps(), b2 + 1);
}

// The register view is the register copy, the stack view target memory
// from the SP, the back-trace view the frames K prints without file and
// line, outermost first.
TEST_F(CodeWin, PaneViewsShowRegistersStackAndFrames) {
    const u32 stop = 0x80000780;               // inside square, four calls deep
    copy_bounded(con.cmd_buf, "G 80000780", sizeof con.cmd_buf);
    prs.arg_cursor = con.cmd_buf + 2;
    cmd_go();
    ASSERT_EQ(reg_copy.gpr[REG_PC], stop);
    pane_toggle();
    auto pane_row = [](int r) {
        std::string s = row(r);
        return s.size() > 61 ? s.substr(61) : std::string();
    };
    pane.mode = PANE_REGISTER;
    pane_redraw();
    EXPECT_EQ(pane_row(1), "  R0-R16   R17-R31");
    for (int i = 0; i < 16; ++i) {
        char want[40];
        std::snprintf(want, sizeof want, "%d%08X %d%08X", i % 10, reg_copy.gpr[i], (i + 16) % 10, reg_copy.gpr[i + 16]);
        EXPECT_EQ(pane_row(2 + i), want) << i;
    }
    char pc[20];
    std::snprintf(pc, sizeof pc, " PC %08X", stop);
    EXPECT_EQ(pane_row(18), pc);
    EXPECT_EQ(scr_attr_at(61, 2), ATTR_GREEN);
    EXPECT_EQ(scr_attr_at(61, 12), ATTR_YELLOW);

    pane.mode = PANE_STACK;
    pane_redraw();
    const u32 sp = reg_copy.gpr[29];
    for (int r = 1; r < 10; ++r) {
        const u32 w = tgt_read_word(sp + 4 * (r - 1));
        char want[40];
        if (r == 1)
            std::snprintf(want, sizeof want, " SP    : %04X %04X", w >> 16, w & 0xFFFF);
        else
            std::snprintf(want, sizeof want, "  +%-3x : %04X %04X", 4 * (r - 1), w >> 16, w & 0xFFFF);
        EXPECT_EQ(pane_row(r), want) << r;
    }

    pane.mode = PANE_BACK_TRACE;
    pane_redraw();
    const std::string k = console_of(cmd_backtrace);
    // K's lines without the file and line field and the highlight bytes.
    std::vector<std::string> frames;
    for (size_t at = 0, end; (end = k.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = k.substr(at, end - at);
        const size_t paren = line.find('(');
        if (paren == std::string::npos) continue;
        const size_t field = line.rfind(": ", paren);
        std::string f;
        for (size_t i = field + 2; i < line.size(); ++i) {
            const u8 c = static_cast<u8>(line[i]);
            if (c == 0xFE) continue;
            if (c == 0xFF) {
                if (i + 1 < line.size() && line[i + 1] >= 1 && line[i + 1] <= 7) ++i;
                continue;
            }
            f += line[i];
        }
        frames.push_back(f);
    }
    ASSERT_EQ(frames.size(), 4u) << k;
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(pane_row(1 + static_cast<int>(i)), (" " + frames[i]).substr(0, 19)) << i;
    EXPECT_EQ(pane_row(5), "");
}

// Clicks: in the command window the focus goes back there; in the code
// window it comes to the code window; a click on a disassembly row's
// margin toggles its breakpoint, further right it places the cursor; while
// the target runs the margin beeps; clicks outside the screen are ignored.
TEST_F(CodeWin, ClicksMoveTheFocusPlaceTheCursorAndToggleBreakpoints) {
    lines.smode = 0;
    const u32 a = symbol("_shape_area");
    disasm_from(a);
    ASSERT_EQ(view.row_value[3], a);           // label, source, instruction
    click_event(20, 10, 1000);
    EXPECT_EQ(view.code_focus, 1);
    EXPECT_EQ(view.code_cursor_row, 10);
    EXPECT_EQ(scr.cur_win, 0);
    click_event(5, 45, 1100);
    EXPECT_EQ(view.code_focus, 0);
    click_event(3, 3, 1200);                   // the margin of a's instruction row
    ASSERT_EQ(bp.count, 1);
    EXPECT_EQ(bp.e[0].address, a);
    EXPECT_EQ(scr_attr_at(20, 3), ATTR_BP_ROW);
    click_event(8, 3, 1300);
    EXPECT_EQ(bp.count, 0);
    EXPECT_EQ(scr_attr_at(20, 3), ATTR_NORMAL);
    click_event(0, 1, 1400);                   // a label row: no address
    EXPECT_EQ(bp.count, 0);
    const int beeps = localhost_beeps();
    tgt.run_state = TGT_RUNNING;
    click_event(3, 3, 1500);
    EXPECT_EQ(bp.count, 0);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    tgt.run_state = TGT_STOPPED;
    view.code_focus = 0;
    click_event(80, 10, 1600);
    click_event(10, 56, 1700);
    EXPECT_EQ(view.code_focus, 0);
}

}  // namespace

namespace {

// After a stop's notice in the title row, title_redraw puts back the
// title and the pane's frame and title.
TEST_F(CodeWin, TitleRedrawBringsBackTheTitleAndThePaneFrame) {
    disasm_from(symbol("_main"));
    pane_toggle();
    const std::string title = row(0);
    top_row_msg(MSG_TITLE_RUNNING, ATTR_HIGHLIGHT);
    scr_set_cell(70, 0, 'x', ATTR_HIGHLIGHT);
    EXPECT_NE(row(0), title);
    title_redraw();
    EXPECT_EQ(row(0), title);
    EXPECT_EQ(scr_attr_at(60, 0), ATTR_TITLE);
    EXPECT_EQ(scr_attr_at(79, 0), ATTR_TITLE);
}

// Source mode (the reader not built: numbered rows): paging within the
// file's lines, line 1 refuses a page up, Ctrl+Q goes to line 1, and each
// file keeps its view in its line-table header while another is shown.
TEST_F(CodeWin, SourceRowsPageAndEachFileKeepsItsView) {
    ASSERT_EQ(view.code_mode, CODE_SOURCE);
    char name[64] = "shapes.c";
    ASSERT_EQ(code_show_file(name, 1), 0);
    EXPECT_EQ(row(1), "0001|");
    EXPECT_NE(row(0).find(name), std::string::npos) << row(0);
    view.code_focus = 1;
    const int beeps = localhost_beeps();
    code_page_up(0);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    code_page_down(0);
    EXPECT_EQ(row(1), "0041|");
    code_page_up(1);
    EXPECT_EQ(row(1), "0001|");
    code_page_down(0);
    ASSERT_EQ(code_show_file("sample.c", 10), 0);
    EXPECT_EQ(row(1), "0010|");
    int point = src_find_file(name, sizeof name);
    ASSERT_GE(point, 0);
    EXPECT_EQ(get_le16(lno1_getp(static_cast<u32>(point)) + lno_off::TOP_LINE), 41);
    ASSERT_EQ(code_show_file(name, 0), 0);     // its own top line again
    EXPECT_EQ(row(1), "0041|");
    EXPECT_EQ(code_show_file("nofile.c", 1), 1);   // no line table: the window stays
    EXPECT_EQ(row(1), "0041|");
    // Line scrolling at the top row moves the rows with the table.
    view.code_cursor_row = code_top();
    code_line_up();
    EXPECT_EQ(row(1), "0040|");
    EXPECT_EQ(row(2), "0041|");
}

}  // namespace

namespace {

// The source-switch keys: at the PC (the PC's line in 96), back to the
// disassembly at the PC; at the cursor row of the disassembly, its line on
// the top row; without line tables they beep.
TEST_F(CodeWin, SourceSwitchAtThePcAndAtTheCursorRow) {
    const u32 a = symbol("_shape_area");
    int line = 0;
    char name[64];
    copy_bounded(name, src_addr_line(a, &line), sizeof name);
    ASSERT_GT(line, 0);
    reg_copy.gpr[REG_PC] = a;
    lines.smode = 0;
    disasm_from(a);
    code_toggle_mode(0);
    ASSERT_EQ(view.code_mode, CODE_SOURCE);
    EXPECT_EQ(fname_cmp(view.file_name, name), 0);
    EXPECT_EQ(view.pc_line, line);
    EXPECT_EQ(scr_attr_at(10, view.hl_row), ATTR_HIGHLIGHT);
    EXPECT_EQ(static_cast<int>(view.row_value[view.hl_row]), line);
    EXPECT_EQ(code_shows_source(), 1);
    code_toggle_mode(0);
    ASSERT_EQ(view.code_mode, CODE_DISASM);
    EXPECT_EQ(view.row_value[code_top()], a);
    EXPECT_EQ(code_shows_source(), 0);
    // From the cursor row (the instruction of a) with the focus.
    view.code_focus = 1;
    view.code_cursor_row = 3;
    ASSERT_EQ(view.row_value[3], a);
    code_toggle_mode(1);
    ASSERT_EQ(view.code_mode, CODE_SOURCE);
    EXPECT_EQ(static_cast<int>(view.row_value[code_top()]), line);
    EXPECT_EQ(view.code_cursor_row, code_top());
    const int beeps = localhost_beeps();
    const int files = lines.file_count;
    lines.file_count = 0;
    code_toggle_mode(0);
    EXPECT_EQ(localhost_beeps(), beeps + 1);
    EXPECT_EQ(view.code_mode, CODE_SOURCE);
    lines.file_count = files;
}

}  // namespace
