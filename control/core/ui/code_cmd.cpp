// The code window's commands (U, UX, V, UPUSH, UPOP, UEND) and the
// actions its keys start on the cursor row: the run keys (run to the
// cursor line among them), the next source file, the file list, the
// source search, and the text under the cursor picked as an expression,
// selected and acted on, or taken from an instruction row.
//
// Notes on behaviour chosen here:
// - U does not change the mode the user prefers after a stop (the
//   source-switch keys do); V without an argument in disassembly switches
//   to source as the keys do and leaves the preference as it was.
// - A line reference that V cannot parse gives message 1, as a file it
//   cannot show does.
// - In the file list, Up, Down, Left and Right do not move past either
//   end; PgUp and PgDn stop at the first and the last file.
// - The search reads every line as text, so a file that cannot be opened
//   has no lines to search: "not found" at once.
// - A run key's command line (the text being typed) is emptied, and the
//   line editor draws it again after the run.
#include "control/core/ui/code_cmd.h"
#include "common/scope_exit.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/codewin.h"
#include "control/core/console.h"
#include "control/core/ui/fnbar.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/inspect.h"
#include "control/core/ui/keyboard.h"
#include "control/core/ui/lineedit.h"
#include "control/core/link/link.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/ui/pane.h"
#include "control/core/parse.h"
#include "control/core/ui/popup.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/ui/srcfile.h"
#include "control/core/startup.h"
#include "control/core/state.h"
#include "control/core/ui/watch.h"
#include "control/symbols/expr/eval.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/dwarf1.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "control/target/bpoint.h"
#include "control/target/disasm/asm.h"
#include "control/target/disasm/disasm.h"
#include "control/target/go.h"
#include "control/target/runstate.h"
#include "control/target/target_state.h"
#include "platform/signals/hooks.h"
#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Turns typed commands and keystrokes in the code window into moves of its view, runs of the
// target, searches and picked text. Typed commands read their argument at prs.arg_cursor, and U,
// V, UPUSH with an argument, UEND and UPOP all end in code_goto, which chooses a source line or an
// address. Key actions start from the cursor row kept in view instead; the next-file key and the
// file list both finish in code_show_file_rec. ccmd carries the stacked addresses and the search
// text from one command to the next. The source show mode and the key mode are borrowed for a step
// and then put back.
code_cmd_state ccmd;

void code_cmd_defaults() { ccmd = {}; }

namespace {

constexpr int KEY_TAB = 9, KEY_CR = 13;
// A control key gives its letter's place in the alphabet: G is 7, V is 22, W is 23. Tab, 9, is
// therefore the same code as Ctrl+I, which is why the selection mode takes it together with the
// letter I.
constexpr int CTRL_G = 7, CTRL_V = 22, CTRL_W = 23;
constexpr int TITLE_DESIGN_COLS = 80;
constexpr int V_SEEK_SLOTS = 200;      // a line table V makes for a file without one

bool source() { return view.code_mode == CODE_SOURCE; }
bool disasm() { return view.code_mode == CODE_DISASM; }

// Returns the 0 that means nothing was taken, so a getter can beep and leave in one statement.
int refuse() {
    beep();
    return 0;
}

// The cursor row's line (source mode).
int cursor_line() { return static_cast<int>(view.row_value[view.code_cursor_row]); }

// The text of a line of the file shown (mode 2); false when it has none.
bool line_text(int n, char* out) {
    // In this show mode src_show_line leaves the text in con.cmd_buf, so whatever that buffer held
    // is lost. The mode is put back before the result is tested, and so on both outcomes.
    const int saved = src.show_mode;
    src.show_mode = SRC_TEXT;
    const int r = n >= 1 ? src_show_line(view.file_name, n) : 0;
    src.show_mode = saved;
    if (r) copy_bounded(out, con.cmd_buf, SRC_LINE_MAX + 1);
    return r != 0;
}

// The name of line-table header point into out; false when none.
bool header_name(int point, char* out, int size) {
    // The sign is tested before the cast; a point of -1 would otherwise become a huge unsigned
    // offset.
    const u8* p = point >= 0 ? lno1_getp(static_cast<u32>(point)) : nullptr;
    if (!p) return false;
    mix_get_string(lno_decode(p).name, out, size);
    return out[0] != 0;
}

// src_find_file gets a writable buffer and its size, so it works on a copy and the caller's name,
// often view.file_name, stays untouched. A negative result means the file has no line table.
int point_of(const char* name) {
    char q[CODE_NAME_SIZE];
    copy_bounded(q, name, sizeof q);
    return src_find_file(q, sizeof q);
}


}  // namespace

// ---------------------------------------------------------------- U, UEND

void code_goto(int mode) {
    // The dot before a line reference is optional. A dot alone leaves nothing after it, so it
    // takes the same path as no argument.
    if (mode == 4) {
        skip_blanks();
        if (*prs.arg_cursor == '.') ++prs.arg_cursor;
        skip_blanks();
        const char* p = prs.arg_cursor;
        if (!*p) {
            if (lines.file_count == 0) {
                error_msg(MSG_ILLEGAL_DATA);
                return;
            }
            if (!source()) {
                const u16 preferred = lines.smode;
                code_toggle_mode(1);
                lines.smode = preferred;
                return;
            }
            char name[CODE_NAME_SIZE];
            copy_bounded(name, view.file_name, sizeof name);
            // Showing the file again from the line recorded for the bottom row makes a repeated V
            // without an argument page forward.
            if (code_show_file(name, static_cast<int>(view.row_value[code_bottom()]))) error_msg(MSG_ILLEGAL_DATA);
            return;
        }
        u32 line = 0;
        // Text left over after a valid reference rejects the whole command, so nothing on screen
        // changes for a half-understood argument.
        if (!line_ref_parse(&p, &line) || *skip_blanks_at(p)) {
            error_msg(MSG_ILLEGAL_DATA);
            return;
        }
        char name[CODE_NAME_SIZE];
        copy_bounded(name, line_ref_file(), sizeof name);
        if (point_of(name) < 0) {
            // A file without debug information: seen to exist, then given
            // a line table of its own.
            src_close();
            const host_fd h = src_open(name);
            if (h == HOST_FD_FAIL) {
                error_msg(MSG_UNABLE_TO_OPEN_FILE);
                return;
            }
            h_close(h);
            // Nonzero from either call means failure, and setfpoint is not reached when srcfname
            // fails. The building flag is cleared here so that the abandoned table does not stay
            // marked as under way.
            if (srcfname(name) || setfpoint(V_SEEK_SLOTS)) {
                lines.building = 0;
                error_msg(MSG_DEBUG_INFO_FULL);
                return;
            }
            src_forget();
        }
        if (code_show_source(name, static_cast<int>(line))) error_msg(MSG_ILLEGAL_DATA);
        return;
    }
    // The starting address is chosen in this order: a typed one in mode 0, then dis.dis_addr when
    // disassembly is already shown, and otherwise the program counter.
    u32 addr = reg_copy.gpr[REG_PC];
    skip_blanks();
    if (mode == 0 && *prs.arg_cursor) {
        // The dot means the program counter when nothing but blanks follows it; with more text
        // behind it, the whole argument goes to parse_addr.
        if (*prs.arg_cursor == '.' && !*skip_blanks_at(prs.arg_cursor + 1)) {
            addr = reg_copy.gpr[REG_PC];
        } else {
            // parse_addr reports failure through prs.cmd_err, so the flag must be zero beforehand
            // for the test after the call to mean anything. It is cleared again on failure, since
            // the error has then been dealt with here.
            prs.cmd_err = 0;
            addr = parse_addr();
            if (prs.cmd_err || *skip_blanks_at(prs.arg_cursor)) {
                prs.cmd_err = 0;
                error_msg(MSG_ILLEGAL_ADDRESS);
                return;
            }
        }
    } else if (disasm()) {
        // A bare U carries on from the address where disassembly stands. UEND and UPOP depend on
        // this branch too: they put the stacked address into dis.dis_addr and call with mode 1,
        // having checked that disassembly is shown.
        addr = dis.dis_addr;
    }
    code_show_asm_from(addr);
}

// ---------------------------------------------------------------- UX

void unassemble_list() {
    skip_blanks();
    // The argument has the form start,end with both parts optional. Without a start the listing
    // goes on from dis.dis_addr, so a repeated UX continues where the last one stopped.
    u32 start = dis.dis_addr;
    prs.cmd_err = 0;
    if (*prs.arg_cursor && *prs.arg_cursor != ',') {
        if (*prs.arg_cursor == '.' && (!prs.arg_cursor[1] || *skip_blanks_at(prs.arg_cursor + 1) == ',')) {
            start = reg_copy.gpr[REG_PC];
            prs.arg_cursor = skip_blanks_at(prs.arg_cursor + 1);
        } else {
            start = parse_addr();
        }
    }
    bool has_end = false;
    u32 end = 0;
    // The end is not parsed after a bad start, so the error flag still tells of the first failure
    // when it is tested below.
    if (!prs.cmd_err && *skip_blanks_at(prs.arg_cursor) == ',') {
        prs.arg_cursor = skip_blanks_at(prs.arg_cursor) + 1;
        end = parse_addr();
        has_end = true;
    }
    // An end equal to the start is valid and lists the one instruction there; an end below the
    // start is refused.
    if (prs.cmd_err || *skip_blanks_at(prs.arg_cursor) || (has_end && end < start)) {
        prs.cmd_err = 0;
        error_msg(MSG_ILLEGAL_ADDRESS);
        return;
    }
    // Without an end address the listing is limited to about one window of lines. The height comes
    // from the live window when window 0 is current and from its saved state otherwise; top 0 and
    // bottom 24 give 23 lines, and a tiny window still gives 1.
    const int lines_max = std::max(1, (scr.cur_win == 0 ? scr.win_live.bottom - scr.win_live.top
                                                        : scr.win_state[0].bottom - scr.win_state[0].top) - 1);
    const int saved_mode = src.show_mode;
    scope_exit restore([saved_mode] { src.show_mode = saved_mode; });
    dis.dis_addr = start;
    int shown = 0;
    for (;;) {
        const u32 a = dis.dis_addr;
        // The limit is tested between instructions, so a label, its source line and its
        // instruction stay together. The count can therefore overshoot by two: with a limit of 23
        // and 22 lines shown, an instruction with both extras ends at 25.
        if (has_end ? a > end : shown >= lines_max) break;
        if (chk_abort()) break;
        if (show_sym_label(a, 0)) {
            ++shown;
            con_putc('\n');
        }
        int line = -1;
        const char* file = src_addr_line(a, &line);
        if (file && line >= 0) {
            char name[CODE_NAME_SIZE];
            copy_bounded(name, file, sizeof name);
            src.show_mode = SRC_TO_CONSOLE;
            src_show_line(name, line);
            con_putc('\n');
            ++shown;
        }
        char text[DIS_LINE_SIZE];
        // disasm_line moves dis.dis_addr past the instruction, which is what advances this loop.
        disasm_line(0, text);
        ++shown;
        // A 32-bit address wraps to a small value after the last instruction. With an end of
        // 0xFFFFFFFF the test at the top could not become true, so this is what stops such a
        // listing.
        if (dis.dis_addr < a) break;   // the end of the address space
    }
}

void cmd_unasm() {
    skip_blanks();
    // An X in either case, even after blanks, selects the listing. An address expression that
    // begins with x therefore reaches code_goto after a comma, as in "U ,xvar".
    if (to_upper(static_cast<u8>(*prs.arg_cursor)) == 'X') {
        ++prs.arg_cursor;
        skip_blanks();
        if (*prs.arg_cursor == ',') ++prs.arg_cursor;
        unassemble_list();
        return;
    }
    if (*prs.arg_cursor == ',') ++prs.arg_cursor;
    code_goto(0);
}

void cmd_view() { code_goto(4); }

// ---------------------------------------------------------------- UPUSH, UPOP, UEND

void cmd_upush() {
    // The stack holds addresses, and the rows carry addresses in disassembly but line numbers in
    // source mode, so the command is refused there.
    if (!disasm()) {
        error_msg(MSG_COMMAND_ERROR);
        return;
    }
    if (ccmd.pos_count == CODE_POS_MAX) {
        // A full stack drops its oldest entry: entries 1 to 7 move down to 0 to 6, the count
        // becomes 7, and the new position goes in at index 7.
        std::memmove(ccmd.pos, ccmd.pos + 1, sizeof ccmd.pos[0] * (CODE_POS_MAX - 1));
        --ccmd.pos_count;
    }
    // The position is pushed before the argument is looked at, so it stays on the stack even when
    // the address that follows turns out to be bad. Without an argument the window does not move.
    ccmd.pos[ccmd.pos_count++] = view.row_value[code_top()];
    skip_blanks();
    if (*prs.arg_cursor == ',') ++prs.arg_cursor;
    if (*skip_blanks_at(prs.arg_cursor)) code_goto(0);
}

namespace {
// Shows the newest stacked position but leaves it on the stack. The result is 0 on success, so
// that UPOP knows whether there is an entry to drop.
int uend() {
    if (!disasm() || ccmd.pos_count == 0) {
        error_msg(MSG_COMMAND_ERROR);
        return 1;
    }
    dis.dis_addr = ccmd.pos[ccmd.pos_count - 1];
    prs.arg_cursor = con.cmd_buf + std::strlen(con.cmd_buf);   // no argument
    code_goto(1);
    return 0;
}
}  // namespace

void cmd_uend() { uend(); }

// With 100 and then 200 pushed, UEND shows 200 each time it is given, while UPOP shows 200, then
// 100, and then gives an error because the stack is empty.
void cmd_upop() {
    if (uend() == 0) --ccmd.pos_count;
}

// ---------------------------------------------------------------- run keys

void run_to_cursor() {
    u32 a = 0;
    if (!code_cur_addr(&a, 1, 1)) return;
    // A nonzero result means the temporary breakpoint could not be set. Running anyway would leave
    // nothing to stop the target at the cursor, so the action ends here.
    if (bp_temp_add(a)) {
        beep();
        return;
    }
    code_cur_hide();
    src_close();
    {
        // The guard lives for this block, so the run is covered by it and the clean-up and
        // redrawing below are not.
        break_disabled no_ctrl_c;
        go.async_run = 0;
        run_until_stop();
    }
    // The breakpoint is taken out before the run state is looked at, so it goes whether or not the
    // target has stopped.
    bp_temp_remove();
    if (tgt.run_state == TGT_RUNNING) return;
    // The disassembler and the assembler both take the new program counter, so the next U or
    // assembly without an address starts at the stop.
    dis.dis_addr = assembler.asm_addr = reg_copy.gpr[REG_PC];
    show_pc_line(GO_KEY);
    show_stop_reason(1);
    code_cur_show();
}

void run_key(run_key_kind kind) {
    if (tgt.run_state == TGT_RUNNING) {
        beep();
        return;
    }
    // The caller's key mode comes back on every way out of the switch, including the early returns
    // inside run_to_cursor.
    scope_exit back([mode = kbd.key_mode] { kbd.key_mode = mode; });
    kbd.key_mode = 0;
    ledit.edit_text[0] = 0;
    ledit.edit_cursor = ledit.edit_end = 0;
    // The run functions share the argument cursor with typed commands, so it is pointed at an
    // empty string to keep them from reading leftover text. The string is static because
    // prs.arg_cursor still points to it after this function returns.
    static char no_args[1] = {0};
    prs.arg_cursor = no_args;
    switch (kind) {
    case RUN_GO: go_run(GO_KEY); break;
    case RUN_TO_CALLER: go_run(GO_KEY_TO_CALLER); break;
    case RUN_TO_CURSOR: run_to_cursor(); break;
    case RUN_STEP:
    case RUN_STEP_OVER: {
        go.run_count = 0;
        break_disabled no_ctrl_c;
        // One step is made. It goes by source line when the window shows source and by instruction
        // otherwise, and the step-over flag is added for that key.
        step_n(1, (kind == RUN_STEP_OVER ? STEP_OVER : 0) | (code_shows_source() ? STEP_BY_LINE : 0), 1);
        break;
    }
    }
}

// ---------------------------------------------------------------- files

void code_show_file_rec(int point) {
    char name[CODE_NAME_SIZE];
    if (!header_name(point, name, sizeof name)) {
        beep();
        return;
    }
    // A file already on screen is left as it is, without a beep, so the cursor and the scroll
    // position are kept.
    if (source() && fname_cmp(name, view.file_name) == 0) return;
    if (code_show_source(name, 0)) beep();
}

void code_next_file() {
    if (!source() || lines.file_count == 0) {
        beep();
        return;
    }
    const int point = point_of(view.file_name);
    // The first header is the default, used when the shown file has no line table and when it is
    // the last in the chain. With headers at 100, 400 and 900, the key goes from 100 to 400 to 900
    // and back to 100.
    int next = static_cast<int>(lines.wf_no);
    if (point >= 0) {
        const lno_block h = lno_decode(lno1_getp(static_cast<u32>(point)));
        if (h.next > point) next = h.next;
    }
    code_show_file_rec(next);
}

namespace {

// The names of the line-table headers, for the list.
struct file_names {
    // The two vectors run in parallel: entry i of one belongs to entry i of the other. Sorting is
    // done on a separate index, so this pairing is not disturbed.
    std::vector<int> point;            // header of each entry
    std::vector<std::string> name;
};

file_names collect_files() {
    file_names f;
    u32 p = lines.wf_no;
    // The count limit bounds the walk, and a header without a name ends it early.
    for (int n = 0; n < FILE_LIST_MAX; ++n) {
        char name[CODE_NAME_SIZE];
        if (!header_name(static_cast<int>(p), name, sizeof name)) break;
        f.point.push_back(static_cast<int>(p));
        f.name.push_back(name);
        const lno_block h = lno_decode(lno1_getp(p));
        // Headers are followed towards higher offsets. A next offset that does not lie beyond the
        // current one marks the end, and following it would list files twice.
        if (h.next <= p) break;
        p = h.next;
    }
    return f;
}

// The comb sort of the list: indexes in plain byte order of the names.
void comb_sort(std::vector<int>& index, const std::vector<std::string>& name) {
    const int n = static_cast<int>(index.size());
    // The gap shrinks by a factor of 1.3 before each pass, and 9 is raised to 11. For 12 names the
    // gaps are 11, 8, 6, 4, 3, 2 and 1. The product cannot overflow an int, since FILE_LIST_MAX
    // keeps the list at 16384 names or fewer.
    int gap = n;
    for (bool swapped = true; swapped || gap > 1;) {
        gap = gap * 10000 / 13000;
        // From gap 1 the division gives 0, which would compare each entry with itself. Held at 1,
        // the passes repeat until one of them swaps nothing.
        if (gap == 0) gap = 1;
        if (gap == 9 || gap == 11) gap = 11;
        swapped = false;
        for (int i = 0; i + gap < n; ++i) {
            const std::string& a = name[static_cast<size_t>(index[static_cast<size_t>(i)])];
            const std::string& b = name[static_cast<size_t>(index[static_cast<size_t>(i + gap)])];
            // Byte order puts capitals before small letters, so Z.c sorts ahead of a.c. Equal
            // names are not swapped; swapping them would keep the loop running for ever.
            if (std::strcmp(a.c_str(), b.c_str()) > 0) {
                std::swap(index[static_cast<size_t>(i)], index[static_cast<size_t>(i + gap)]);
                swapped = true;
            }
        }
    }
}

constexpr int LIST_LEFT = 5, LIST_TOP = 8, LIST_ROWS = 4, LIST_COLS = 4;
constexpr int LIST_PAGE = LIST_ROWS * LIST_COLS;

}  // namespace

// Gathers and sorts exactly as src_file_list does, so position i here is the file at position i on
// screen. The sorted indexes are turned into header offsets at the end.
std::vector<int> src_file_order() {
    const file_names files = collect_files();
    std::vector<int> order(files.name.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    comb_sort(order, files.name);
    std::vector<int> points;
    for (int i : order) points.push_back(files.point[static_cast<size_t>(i)]);
    return points;
}

void src_file_list() {
    if (!source() || lines.file_count == 0) {
        beep();
        return;
    }
    // The spare block the .debug window uses, borrowed for the two tables.
    if (dbgbuf_alloc() != 0 || dw1.window < 2u * FILE_LIST_MAX * sizeof(u16)) {
        dbgbuf_free();
        beep();
        return;
    }
    scope_exit give_back([] { dbgbuf_free(); });
    const file_names files = collect_files();
    const int count = static_cast<int>(files.name.size());
    if (count == 0) {
        beep();
        return;
    }
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    comb_sort(order, files.name);
    // When the shown file is not in the list, the bar starts on the first name.
    int sel = 0;
    for (int i = 0; i < count; ++i)
        if (fname_cmp(files.name[static_cast<size_t>(order[static_cast<size_t>(i)])].c_str(), view.file_name) == 0) sel = i;
    // Twelve columns fit an 8.3 name: 8 + 1 + 3. The widths also fix the frame, giving a right
    // edge of 60 for 12 columns and 76 for 16. The wider one still fits the 24-byte cell below
    // with its terminator.
    const int w = long_names_allowed() ? 16 : 12;
    const int right = LIST_COLS * (w + 1) + 8;         // the frame's last column is right - 1
    auto name_at = [&](int i) -> const std::string& {
        return files.name[static_cast<size_t>(order[static_cast<size_t>(i)])];
    };
    // The first entry shown is a multiple of 4, so columns stay put while scrolling, and a
    // selection beyond the first page lands in the bottom row. For entry 21, (21 - 12) / 4 * 4 is
    // 8, so entries 8 to 23 are shown and 21 is in the fourth row.
    int first = sel >= LIST_PAGE ? (sel - 12) / 4 * 4 : 0;
    int chosen = -1;
    {
        popup_guard box(LIST_LEFT, LIST_TOP, right, LIST_TOP + 7, ATTR_POPUP);
        if (!box.ok() || popup_state(ATTR_NORMAL, 0)) {
            beep();
            return;
        }
        // Declared after the box, this runs before the box is destroyed, so the popup output state
        // is left while the popup still exists.
        scope_exit leave([] { popup_state(0, 1); });
        scr_locate(LIST_LEFT + 2, LIST_TOP + 1);
        scr.cur_attr = ATTR_NORMAL;
        scr_puts(msg_get(MSG_TITLE_SELECT_FILE));
        for (;;) {
            // Moving above the page puts the selected row at the top; moving below it puts that
            // row at the bottom.
            if (sel < first) first = sel / 4 * 4;
            if (sel >= first + LIST_PAGE) first = (sel - 12) / 4 * 4;
            // All 16 cells are drawn on each pass, blank ones included, so names from an earlier
            // page do not remain behind a short last page.
            for (int k = 0; k < LIST_PAGE; ++k) {
                const int i = first + k;
                char cell[24];
                std::memset(cell, ' ', static_cast<size_t>(w));
                cell[w] = 0;
                if (i < count) {
                    const std::string& n = name_at(i);
                    // A name too long for its column loses its tail and ends in a star: in 12
                    // columns longfilename.c appears as longfilenam*.
                    if (static_cast<int>(n.size()) > w) {
                        std::memcpy(cell, n.data(), static_cast<size_t>(w - 1));
                        cell[w - 1] = '*';
                    } else {
                        std::memcpy(cell, n.data(), n.size());
                    }
                }
                scr.cur_attr = i == sel ? ATTR_HIGHLIGHT : ATTR_NORMAL;
                scr_locate(LIST_LEFT + 2 + (k % LIST_COLS) * (w + 1), LIST_TOP + 2 + k / LIST_COLS);
                scr_puts(cell);
            }
            scr.cur_attr = ATTR_NORMAL;
            const int m = key_wait_move();
            if (m == KM_PGDN) {
                sel = std::min(count - 1, sel + LIST_PAGE);
            } else if (m == KM_PGUP) {
                sel = std::max(0, sel - LIST_PAGE);
            } else if (m == KM_UP) {
                if (sel - LIST_COLS >= 0) sel -= LIST_COLS;
            } else if (m == KM_DOWN) {
                if (sel + LIST_COLS < count) sel += LIST_COLS;
            } else if (m == KM_LEFT) {
                if (sel > 0) --sel;
            } else if (m == KM_RIGHT) {
                if (sel + 1 < count) ++sel;
            } else if (m >= KM_F1 && m <= KM_F10) {
                break;
            } else if (m == 0) {
                const int c = lnk.key_char;
                if (c == KEY_CR) {
                    chosen = sel;
                    break;
                }
                if (c == KEY_ESC) break;
                if ((c >= 0x21 && c <= 0x5F) || (c >= 0x61 && c <= 0x7A)) {
                    // The next entry is tried first, so repeating a letter steps through the names
                    // that begin with it; sorting has put them side by side. With main.c, math.c
                    // and menu.c, pressing m goes through them in turn and then back to main.c.
                    // Case matters, as it does in the sort.
                    if (sel + 1 < count && name_at(sel + 1)[0] == c) {
                        ++sel;
                    } else {
                        for (int i = 0; i < count; ++i) {
                            if (name_at(i)[0] == c) {
                                sel = i;
                                break;
                            }
                        }
                    }
                }
            }
        }
    }
    // The file is shown after the block above has closed the popup, so the new window contents are
    // not drawn beneath it.
    if (chosen >= 0) code_show_file_rec(files.point[static_cast<size_t>(order[static_cast<size_t>(chosen)])]);
}

// ---------------------------------------------------------------- search

void title_center(int row, const char* text, int attribute) {
    if (!text || popup_state(attribute, 0)) return;
    const int len = static_cast<int>(std::strlen(text));
    // A text of 20 characters starts at column 30; one too long for the row starts at column 0
    // instead of a negative column.
    scr_locate(std::max(0, TITLE_DESIGN_COLS / 2 - len / 2), row);
    scr_puts(text);
    popup_state(0, 1);
}

namespace {

// The search text asked for in a popup over the cursor row; false when
// ESC or an empty text ends the search.
bool search_ask() {
    // The popup covers rows r - 1 to r + 3, so the row is held inside the window. With a top of 3
    // and a bottom of 20 it lies between 4 and 18, and the last test keeps r - 1 from going
    // negative in a very small window.
    int r = view.code_cursor_row;
    if (r <= code_top()) r = code_top() + 1;
    if (r >= code_bottom() - 1) r = code_bottom() - 2;
    if (r < 1) r = 1;
    char text[EDIT_SIZE];
    // Editing is done on a copy, so ESC or an empty text leaves the previous search text in place
    // for the next search.
    copy_bounded(text, ccmd.search, sizeof text);
    int ok = 0;
    {
        popup_guard box(LIST_LEFT, r - 1, 68, r + 3, ATTR_POPUP);
        if (!box.ok() || popup_state(ATTR_NORMAL, 0)) return false;
        scope_exit leave([] { popup_state(0, 1); });
        scr.cur_attr = ATTR_POPUP;
        scr_locate(LIST_LEFT + 2, r - 1);
        scr_puts(msg_get(MSG_TITLE_SEARCH_INPUT));
        scr.cur_attr = ATTR_NORMAL;
        scr_locate(LIST_LEFT + 2, r + 1);
        scope_exit mode_back([mode = kbd.key_mode] { kbd.key_mode = mode; });
        kbd.key_mode = 2;
        ok = line_edit(text, SEARCH_TEXT_MAX, ccmd.search[0] ? EDIT_PRESET : 0);
    }
    if (!ok || !text[0]) return false;
    copy_bounded(ccmd.search, text, sizeof ccmd.search);
    return true;
}

// The first place in text[from, to) where the search text matches, -1 none.
int find_in(const char* text, int from, int to) {
    const int n = static_cast<int>(std::strlen(ccmd.search));
    // The end is exclusive and the whole match must lie before it: with 3 characters and an end of
    // 10, the last start tried is 7. The comparison is by bytes, so case matters.
    for (int i = std::max(0, from); i + n <= to; ++i)
        if (std::memcmp(text + i, ccmd.search, static_cast<size_t>(n)) == 0) return i;
    return -1;
}

void search_end(msg_no n) {
    title_center(0, msg_get(n), ATTR_NORMAL);
    // The flag records that a message occupies the top row. A successful search clears it and
    // redraws the title, while a failed one leaves its message standing.
    rs.top_msg = 1;
}

}  // namespace

void src_search(int direction) {
    if (!source() || !view.code_focus) {
        beep();
        return;
    }
    // Repeating a search without a remembered text turns into asking for one. After the question
    // the search runs forward, since SEARCH_BACK alone goes the other way.
    if (direction == SEARCH_AGAIN) direction = ccmd.search[0] ? SEARCH_NEXT : SEARCH_ASK;
    if (direction == SEARCH_ASK && !search_ask()) return;
    if (!ccmd.search[0]) {
        beep();
        return;
    }
    title_center(0, msg_get(MSG_TITLE_SEARCHING), ATTR_NORMAL);
    rs.top_msg = 1;
    const bool back = direction == SEARCH_BACK;
    // Screen columns include the margin before the text, so it is subtracted to get an index into
    // the line.
    const int col = view.text_col - CODE_TEXT_COL;
    int n = cursor_line();
    char text[SRC_LINE_MAX + 1];
    int found = -1;
    // The first line is searched in part: forward from one past the cursor, so that a match
    // already under it is not found again, and backward in the text before the cursor. Later lines
    // are searched whole. In both directions the leftmost match of the stretch is taken.
    for (bool first = true;; first = false) {
        if (!first && chk_abort()) {
            search_end(MSG_TITLE_SEARCH_ABORTED);
            return;
        }
        if (n < 1 || !line_text(n, text)) {
            search_end(MSG_TITLE_SEARCH_NOT_FOUND);
            return;
        }
        const int len = static_cast<int>(std::strlen(text));
        if (!first)
            found = find_in(text, 0, len);
        else if (back)
            found = find_in(text, 0, std::min(col, len));
        else
            found = find_in(text, col + 1, len);
        if (found >= 0) break;
        n += back ? -1 : 1;
    }
    // The match: its line in the middle of the window, the cursor on it.
    char name[CODE_NAME_SIZE];
    copy_bounded(name, view.file_name, sizeof name);
    code_cur_hide();
    code_show_file(name, std::max(1, n - code_height() / 2));
    code_cur_hide();
    // The row is worked out from the line that really came to stand at the top, not from the one
    // asked for, so it stays right if the window was positioned differently.
    view.code_cursor_row = std::clamp(code_top() + n - static_cast<int>(view.row_value[code_top()]), code_top(),
                                      code_bottom() - 1);
    view.text_col = CODE_TEXT_COL + found;
    code_fit_hscroll();
    const int row = view.code_cursor_row;
    const int len = static_cast<int>(std::strlen(ccmd.search));
    // The match is coloured cell by cell, skipping cells scrolled off to the left or beyond the
    // window's width.
    for (int k = 0; k < len; ++k) {
        const int c = CODE_TEXT_COL + found + k - view.hscroll;
        if (c >= CODE_TEXT_COL && c < scr.win_live.width) scr_set_cell(c, row, scr_cell_char(c, row), ATTR_POPUP);
    }
    code_cur_show();
    rs.top_msg = 0;
    title_redraw();
}

// ---------------------------------------------------------------- the word under the cursor

namespace {

bool ident(int c) { return is_ident_char(c) != 0; }

// The cursor row's line from the line cache (nothing on a row not drawn
// from it).
bool cached_line(char* out) {
    const char* t = src_cache_get(cursor_line());
    if (!t) return false;
    copy_bounded(out, t, SRC_LINE_MAX + 1);
    return true;
}

// A numeric subscript: '[' at i, an optional sign, a decimal or a "0x"
// hexadecimal number, and ']'.
bool numeric_subscript(const char* t, int i) {
    // Accepts [2], [-5] and [0x1F]; rejects [i], [] and [0x]. Each loop stops at the terminator at
    // the latest, so no length is needed.
    int k = i + 1;
    if (t[k] == '+' || t[k] == '-') ++k;
    const int digits_at = k;
    if (t[k] == '0' && (t[k + 1] == 'x' || t[k + 1] == 'X')) {
        k += 2;
        const int hex_at = k;
        while (std::isxdigit(static_cast<u8>(t[k]))) ++k;
        if (k == hex_at) return false;
    } else {
        while (t[k] >= '0' && t[k] <= '9') ++k;
        if (k == digits_at) return false;
    }
    return t[k] == ']';
}

// The bracket matching the one at i, searching in the direction given; -1
// when unbalanced.
int match_bracket(const char* t, int len, int i) {
    // The names hold for a forward search; going backward, open is the closing bracket at i and
    // close is its partner. One kind of bracket is counted, so round ones inside square ones are
    // ignored. In a[b[1]] from index 1 the depth goes 1, 2, 1, 0 and the result is 6.
    const char open = t[i];
    const bool fwd = open == '(' || open == '[';
    const char close = open == '(' ? ')' : open == '[' ? ']' : open == ')' ? '(' : '[';
    int depth = 0;
    for (int k = i; k >= 0 && k < len; k += fwd ? 1 : -1) {
        if (t[k] == open) ++depth;
        else if (t[k] == close && --depth == 0) return k;
    }
    return -1;
}

// Modes 0 and 1 over the cached line t: the span [from, to) of the text to
// take, false when nothing.
bool word_span(const char* t, int p, int mode, int* from, int* to) {
    const int len = static_cast<int>(std::strlen(t));
    if (p < 0 || p >= len) return false;
    const int c = static_cast<u8>(t[p]);
    if (ident(c) || (mode == WORD_EXPR && (c == '[' || c == ']'))) {
        // s is the left end found so far, and open is a '[' passed without its ']'. In
        // p->tab[2].len with the cursor on len, the walk takes the dot, jumps over [2], and goes
        // on through tab and -> to p, so the whole text is taken. With the cursor on tab the
        // result is p->tab.
        int s = p, open = -1;
        // Left: identifiers, member operators and whole subscripts.
        for (int k = p; k >= 0;) {
            const char ch = t[k];
            if (ident(static_cast<u8>(ch))) {
                s = k--;
            } else if (ch == ']') {
                const int m = match_bracket(t, len, k);
                if (m < 0) return false;
                s = m;
                k = m - 1;
            } else if (ch == '[' && open < 0 && (k == p || numeric_subscript(t, k))) {
                // An opening bracket is crossed when the cursor is on it or inside a numeric
                // subscript. From the 2 in tab[2] the result is tab[2], completed on the right
                // below; from the i in tab[i] it is just i.
                open = k;
                s = k--;
            } else if ((ch == '+' || ch == '-') && open < 0 && k > 0 && t[k - 1] == '[' && numeric_subscript(t, k - 1)) {
                s = k--;                   // the sign of a numeric subscript
            } else if (ch == '.') {
                s = k--;
            } else if (ch == '>' && k > 0 && t[k - 1] == '-') {
                s = k - 1;
                k -= 2;
            } else {
                break;
            }
        }
        // Right: identifiers, then the subscript left open.
        int e = p + 1;
        if (ident(c))
            while (e < len && ident(static_cast<u8>(t[e]))) ++e;
        if (open >= 0) {
            const int m = match_bracket(t, len, open);
            if (m < 0) return false;
            e = std::max(e, m + 1);
        }
        // A subscript that the cursor's ']' closes is taken whole already.
        *from = s;
        *to = e;
        return *to > *from;
    }
    if (mode != WORD_GROUP) return false;
    if (c == '(' || c == '[' || c == ')' || c == ']') {
        const int m = match_bracket(t, len, p);
        if (m < 0) return false;
        int a = std::min(p, m), b = std::max(p, m) + 1;
        // Square brackets are left out of the group and round ones are kept: a[i+1] gives i+1,
        // while (x+y) keeps its brackets. An empty [] leaves no text and counts as nothing.
        if (c == '[' || c == ']') {
            ++a;
            --b;
        }
        *from = a;
        *to = b;
        return b > a;
    }
    return false;
}

// The selection mode: the selected cells in 96 (7 where they were 96).
struct selection {
    int row = 0, first_col = 0, count = 0;
    // Holds the attribute of each selected cell so that unmark can put it back. One source line is
    // enough, because the selection cannot run past the end of the line.
    u8 saved[SRC_LINE_MAX + 1] = {};

    void mark(int k) {
        const int c = first_col + k;
        const int a = scr_cell_attr(c, row);
        saved[k] = static_cast<u8>(a);
        scr_set_cell(c, row, scr_cell_char(c, row), a == ATTR_HIGHLIGHT ? ATTR_NORMAL : ATTR_HIGHLIGHT);
    }
    void unmark(int k) { scr_set_cell(first_col + k, row, scr_cell_char(first_col + k, row), saved[k]); }
};

int select_mode(char* buffer) {
    // Emptied first, so that the ways out other than Get leave it empty. A result of 1 means Get
    // took the text; 0 covers both a refusal and an action already carried out here.
    buffer[0] = 0;
    char t[SRC_LINE_MAX + 1];
    if (!cached_line(t)) return refuse();
    const int p = view.text_col - CODE_TEXT_COL;
    const int len = static_cast<int>(std::strlen(t));
    if (p < 0 || p >= len) return refuse();
    selection sel;
    sel.row = view.code_cursor_row;
    sel.first_col = view.cur_col;
    const int fkeys = fnbar.fkey_set;
    fnbar.fkey_set = 40;
    fkey_bar();
    code_cur_hide();
    // Runs on each return below: the cells get their attributes back before the code cursor is
    // shown again, since both draw on the same row.
    scope_exit end_mode([&sel, fkeys] {
        for (int k = sel.count - 1; k >= 0; --k) sel.unmark(k);
        fnbar.fkey_set = fkeys;
        fkey_bar();
        code_cur_show();
        if (view.pane_shown) pane_redraw();
    });
    // The character under the cursor is selected from the start, and Left does not go below one,
    // so the chosen text is not empty.
    sel.mark(sel.count++);
    auto text = [&](char* out) {
        std::memcpy(out, t + p, static_cast<size_t>(sel.count));
        out[sel.count] = 0;
    };
    char chosen[LINE_SIZE];
    for (;;) {
        const int m = key_wait_move();
        const int c = m == 0 ? to_upper(static_cast<u8>(lnk.key_char)) : 0;
        text(chosen);
        if (m == KM_RIGHT) {
            // The selection grows up to the end of the line or the window's edge, whichever comes
            // first; the window is not scrolled for it.
            if (p + sel.count < len && sel.first_col + sel.count < scr.win_live.width) sel.mark(sel.count++);
        } else if (m == KM_LEFT) {
            if (sel.count > 1) sel.unmark(--sel.count);
        } else if (m == KM_END) {
            help_popup(1);
        } else if (c == KEY_CR || c == CTRL_G || c == 'G' || m == KM_F9) {
            copy_bounded(buffer, chosen, LINE_SIZE);
            memo_set(1, chosen);
            return 1;
        } else if (c == KEY_TAB || c == 'I' || m == KM_F6 || c == CTRL_V || c == 'V' || m == KM_F8) {
            const int view_mode = c == CTRL_V || c == 'V' || m == KM_F8;
            copy_bounded(insp.expr, chosen, sizeof insp.expr);
            // A result of 255 ends the selection and remembers the text; after another result the
            // selection stays for a further key.
            if (inspect_word(INSPECT_GIVEN | (view_mode ? INSPECT_PRINT : INSPECT_POPUP)) == 255) {
                memo_set(1, chosen);
                return 0;
            }
        } else if (c == CTRL_W || c == 'W' || m == KM_F7) {
            // When the watch is not added, the selection stays as it is, so the user can change it
            // and try again.
            if (watch_add(WA_TEXT, chosen) == 0) {
                memo_set(1, chosen);
                return 0;
            }
            beep();
        } else if ((m >= KM_F1 && m <= KM_F5) || m == KM_F10) {
            // The number is taken from the key: F3 gives 3 and F10 gives 10. This relies on the
            // codes for F1 to F5 being consecutive. F6 to F9 have been handled as actions above.
            memo_set(m == KM_F10 ? 10 : m - KM_F1 + 1, chosen);
            return 0;
        } else if (c == KEY_ESC) {
            return 0;
        }
    }
}

}  // namespace

int cur_word_get(char* buffer, int mode) {
    buffer[0] = 0;
    if (!source()) return 0;
    if (mode == WORD_SELECT) return select_mode(buffer);
    char t[SRC_LINE_MAX + 1];
    int from = 0, to = 0;
    if (!cached_line(t) || !word_span(t, view.text_col - CODE_TEXT_COL, mode, &from, &to)) return 0;
    // A span too long for the caller's buffer is cut to LINE_SIZE - 1 characters, leaving room for
    // the terminator.
    const int n = std::min(to - from, LINE_SIZE - 1);
    std::memcpy(buffer, t + from, static_cast<size_t>(n));
    buffer[n] = 0;
    return 1;
}

int cur_operand_get(char* buffer) {
    buffer[0] = 0;
    const int r = view.code_cursor_row;
    if (!disasm() || r < code_top() || r >= code_bottom()) return refuse();
    u32 a = 0;
    if (!code_cur_addr(&a, 1, 1)) return 0;
    char line[DIS_LINE_SIZE];
    // disasm_line works from dis.dis_addr and moves it on, so the address is saved and put back;
    // otherwise picking an operand would change where the next U starts.
    const u32 saved = dis.dis_addr;
    dis.dis_addr = a;
    disasm_line(1, line);
    dis.dis_addr = saved;
    const int col = ASM_COLS[view.asm_col % 3];
    const int len = static_cast<int>(std::strlen(line));
    // A column beyond the text, or one showing a question mark, has nothing to take.
    if (col >= len || line[col] == '?') return refuse();
    int n = 0;
    int k = col;
    while (k < len && line[k] != ' ' && line[k] != '\t' && n < LINE_SIZE - 1) buffer[n++] = line[k++];
    // From column 20 on, the operands are added to the word just taken: one blank, then the rest
    // up to the semicolon without its blanks. "MOV   R0, R1 ; note" becomes "MOV R0,R1". The blank
    // is removed again when no operands follow.
    if (col >= 20 && k < len && n < LINE_SIZE - 1) {
        buffer[n++] = ' ';
        bool in_name = false;
        for (; k < len && line[k] != ';' && n < LINE_SIZE - 1; ++k) {
            const u8 ch = static_cast<u8>(line[k]);
            // Text between the two escape codes is skipped, so highlighted names do not get into
            // the result, and neither do the codes themselves.
            if (ch == ESC_HIGHLIGHT) in_name = true;
            else if (ch == ESC_NORMAL) in_name = false;
            else if (!in_name && ch != ' ' && ch != '\t') buffer[n++] = static_cast<char>(ch);
        }
        while (n > 0 && buffer[n - 1] == ' ') --n;
    }
    buffer[n] = 0;
    return 1;
}
