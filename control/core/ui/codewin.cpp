// The code window: disassembly and source rows, the row table, paging and
// line scrolling, the code cursor in source rows with its horizontal
// scroll, the program counter's row after a stop, the jump history, the
// divider between the code and command windows, and the clicks of the
// mouse while no command runs.
//
// Notes on behaviour chosen here:
// - The rebuilt list of rows above the top holds three rows per address of
//   the tallest window, so it is never cut; when the rebuild starts at
//   address 0 and yields fewer rows than asked for, its first row is the
//   answer. The row tables hold every row of the largest geometry and the
//   entry below the last row.
// - The key poll after each drawn row is the screen flush it starts with:
//   a key taken there would be lost to the line editor.
// - An action that does not apply (a page or line move with nothing
//   beyond, a move that needs the target's memory while it runs, a divider
//   at its limit, a jump history without a further view) beeps.
// - The fit of an empty source line uses column 0.
// - A click whose row lies below the function-key bar, or whose column is
//   C or more, is ignored.
#include "control/core/ui/codewin.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/conring.h"
#include "control/core/console.h"
#include "control/core/ui/keyboard.h"
#include "control/core/macro.h"
#include "control/core/ui/pane.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/ui/srcfile.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/target/bpoint.h"
#include "control/target/disasm/disasm.h"
#include "control/target/runstate.h"
#include "control/target/target.h"
#include "control/target/target_state.h"
#include <algorithm>
#include <cstring>

// Keeps what the code window shows in one shared table, view.row_value and view.row_kind, and
// draws, pages, scrolls and highlights from it. Drawing a row reads its own entry and writes the
// one below, so rows are drawn top to bottom and the entry at code_bottom() is where the next page
// starts. In disassembly an entry is an address plus the first kind of row still to try for it; in
// source it is a line number. Public calls pick a top entry, switch the mode, then draw with the
// code window current. Geometry lives in scr, and jumps, divider moves and clicks end in the same
// drawing calls.
view_state view;

namespace {

// Bounds the local list in code_rows_back: a word can give a label row, a source row and an
// instruction row.
constexpr int ROWS_BACK_MAX = 3 * CODE_ROWS_MAX;   // three rows per address of the tallest window
constexpr u32 MAX_FILE_LINE = 0xFFFF;

// The starting column and row of -1 match no cell, because click_event rejects negative positions,
// so the first click cannot pass as the second of a pair.
struct codewin_private {
    u32 last_click = 0;                // time of the last click that placed the cursor
    int click_col = -1, click_row = -1;   // where it placed it
};
codewin_private own;

bool running() { return tgt.run_state == TGT_RUNNING; }
bool disasm() { return view.code_mode == CODE_DISASM; }
bool source() { return view.code_mode == CODE_SOURCE; }

int refuse() {
    beep();
    return 0;
}

// A move of the disassembly needs the target's memory: refused while it runs.
bool asm_move_refused() {
    if (!running()) return false;
    refuse();
    return true;
}

// Drawing selects the code window and returns to the window that was current.
struct code_window_scope : window_scope {
    code_window_scope() : window_scope(1) {}
};

// The command window's top row.
int cmd_top() { return scr.cur_win == 0 ? scr.win_live.top : scr.win_state[0].top; }
// The current window's geometry is held in scr.win_live and that of the others in scr.win_state,
// so the setter has to choose the same copy that cmd_top reads.
void cmd_top_set(int t) {
    if (scr.cur_win == 0)
        scr.win_live.top = t;
    else
        scr.win_state[0].top = t;
}
void code_bottom_set(int b) {
    if (scr.cur_win == 1)
        scr.win_live.bottom = b;
    else
        scr.win_state[1].bottom = b;
}

// An enabled breakpoint at the address / on the line of the file shown.
bool bp_at_addr(u32 a) {
    // Entries in another state are passed over, so a breakpoint that is present but not enabled
    // does not colour its row.
    for (int i = 0; i < bp.count; ++i)
        if (bp.e[i].state == 1 && bp.e[i].address == a) return true;
    return false;
}

// Returns the file's line-table index, or a negative number for a null, empty or unknown name. The
// lookup is handed a bounded local copy with its size, not the caller's string.
int file_point_of(const char* name) {
    if (!name || !*name) return -1;
    char q[CODE_NAME_SIZE];
    copy_bounded(q, name, sizeof q);
    return src_find_file(q, sizeof q);
}

bool bp_at_line(u32 line) {
    const int point = file_point_of(view.file_name);
    if (point < 0) return false;
    for (int i = 0; i < bp.count; ++i)
        if (bp.e[i].state == 1 && bp.e[i].file == point && bp.e[i].line == line) return true;
    return false;
}

// The lookup takes the address through a pointer, so it works on a copy and the caller's address
// stays as it was.
bool has_label(u32 a) {
    u32 x = a;
    return sym_addr_text(&x, 0) != nullptr;
}

// Both tests are needed: a file may be found while the line stays at -1, and such an address gets
// no source row.
bool has_line(u32 a) {
    int line = -1;
    return src_addr_line(a, &line) != nullptr && line >= 0;
}

// What a drawn disassembly row shows, from the kind it left the row below.
u8 row_shows(int row) {
    // A label row leaves RK_SOURCE below it, a source row leaves RK_INSN, and an instruction row
    // leaves RK_LABEL for the next address. The entry at row + 1 must therefore still be the one
    // written when this row was drawn.
    const u8 below = view.row_kind[row + 1];
    return below == RK_SOURCE ? RK_LABEL : below == RK_INSN ? RK_SOURCE : RK_INSN;
}

// Whether line n of the file shown exists.
bool line_exists(const char* name, u32 n) {
    if (n == 0 || n > MAX_FILE_LINE) return false;
    const int saved = src.show_mode;
    // The reader's output goes by a global mode, so the mode is swapped for this one probe and put
    // back, or later callers would read under the wrong mode.
    src.show_mode = SRC_TEXT_ALWAYS;
    const int r = src_show_line(name, static_cast<int>(n));
    src.show_mode = saved;
    return r != 0;
}

// The cached text of a source row (empty when none).
const char* row_text(int row) {
    // Reads the cache by the row's line number and does not load anything. A line that is not
    // cached therefore counts as empty, with length 0.
    const char* t = src_cache_get(static_cast<int>(view.row_value[row]));
    return t ? t : "";
}
int row_len(int row) { return static_cast<int>(std::strlen(row_text(row))); }

// Rows appear one by one only while the code window has the focus and no keys are being played
// back; otherwise the flush is left to others.
void flush_row() {
    if (view.code_focus && !settings.key_play_fd) dirty_flush();
}

// Row 0 in hl_row stands for no highlight, so the field is cleared once the row has been restored.
void hl_forget() {
    if (view.hl_row) row_unhighlight();
    view.hl_row = 0;
}

// Paints the row and records it. Only one row is remembered, so a caller that moves the highlight
// calls hl_forget first.
void hl_set(int row) {
    row_highlight(row, ATTR_HIGHLIGHT);
    view.hl_row = row;
}

// The PC's source file and line (name copied into buf); null when none.
const char* pc_source(char* buf, int size, int* line) {
    if (lines.file_count == 0) return nullptr;
    const char* f = src_addr_file(reg_copy.gpr[REG_PC]);
    if (!f) return nullptr;
    copy_bounded(buf, f, static_cast<size_t>(size));
    *line = lines.last_line;
    return buf;
}

// The per-file view in the file's line-table header.
void view_save() {
    const int point = file_point_of(view.file_name);
    if (point < 0) return;
    u8* p = lno1_getp(static_cast<u32>(point));
    if (!p) return;
    // The header is decoded, five view fields are changed and the whole is encoded again, so its
    // other fields survive. row_value must still hold source line numbers here, not addresses.
    lno_block h = lno_decode(p);
    h.top_line = static_cast<u16>(view.row_value[code_top()]);
    h.cur_col = static_cast<u16>(view.cur_col);
    h.cur_row = static_cast<u16>(view.code_cursor_row);
    h.text_col = static_cast<u16>(view.text_col);
    h.hscroll = static_cast<u16>(view.hscroll);
    lno_encode(p, h);
}

void view_load(int point) {
    // With no table for the file, h keeps its default values and the checks below turn them into a
    // usable view.
    const u8* p = point >= 0 ? lno1_getp(static_cast<u32>(point)) : nullptr;
    lno_block h;
    if (p) h = lno_decode(p);
    view.row_value[code_top()] = h.top_line ? h.top_line : 1;
    view.cur_col = h.cur_col;
    // The window may have changed height since the row was saved, so the row is brought back
    // between the top and the last visible row.
    view.code_cursor_row = std::clamp<int>(h.cur_row, code_top(), code_bottom() - 1);
    view.text_col = h.text_col < CODE_TEXT_COL ? CODE_TEXT_COL : h.text_col;
    view.hscroll = h.hscroll;
}

// The mode switch without the user's preference.
void mode_switch(int mode) {
    // Staying in the same mode saves and loads nothing; code_fill_src therefore loads the view
    // itself when it changes files within source mode.
    if (mode == view.code_mode) return;
    if (source()) {
        // Runs before the caller overwrites the row table with addresses. code_toggle_mode uses
        // src_top_saved to come back to this line.
        view.src_top_saved = view.row_value[code_top()];
        // The header is written only if a source view was the last thing drawn, which last_kind 2
        // records.
        if (view.last_kind == 2) view_save();
    }
    if (mode == CODE_SOURCE) view_load(file_point_of(view.file_name));
    view.code_mode = mode;
}

void draw_rows() {
    // Only the record is dropped, since each row is about to be repainted; the row that holds the
    // program counter sets it again while being drawn.
    view.hl_row = 0;
    for (int r = code_top(); r < code_bottom(); ++r) {
        if (disasm())
            code_draw_asm_row(r);
        else
            code_draw_src_row(r);
    }
}

void cursor_into_window() {
    // The inner max keeps the upper bound from falling below the lower one when the window has no
    // rows, which std::clamp does not allow.
    view.code_cursor_row = std::clamp(view.code_cursor_row, code_top(), std::max(code_top(), code_bottom() - 1));
}

// ----------------------------------------------------------- source cursor

// Source rows drawn again from the cache after a horizontal scroll.
void redraw_src_text() {
    code_window_scope w;
    for (int r = code_top(); r < code_bottom(); ++r) {
        const char* t = src_cache_get(static_cast<int>(view.row_value[r]));
        // A row with no cached line keeps what is on the screen. The columns before CODE_TEXT_COL
        // are not rewritten for any row.
        if (!t) continue;
        // The highlight is recognised by the attribute of the first cell and is read before the
        // text is written in the normal attribute, which would lose it for the text columns.
        const bool hl = scr_attr_at(0, r) == ATTR_HIGHLIGHT;
        scr.cur_attr = ATTR_NORMAL;
        scr_locate(CODE_TEXT_COL, r);
        const int len = static_cast<int>(std::strlen(t));
        // A line shorter than the scroll offset prints nothing, and the clear that follows blanks
        // the old text.
        if (view.hscroll < len) con_puts_from(t, view.hscroll);
        scr_clear_eol(scr.win_live.col, r);
        if (hl) {
            row_highlight(r, ATTR_HIGHLIGHT);
            view.hl_row = r;
        }
    }
}

bool ident(int c) { return is_ident_char(c) != 0; }

}  // namespace

int is_ident_char(int c) {
    const int u = to_upper(static_cast<u8>(c));
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || u == '_';
}

// Besides the view this forgets the last click, so a click after a reset cannot pair with one from
// before it.
void view_defaults() {
    view = view_state{};
    own = {};
}

// ---------------------------------------------------------------- geometry

int code_top() { return scr.cur_win == 1 ? scr.win_live.top : scr.win_state[1].top; }
int code_bottom() { return scr.cur_win == 1 ? scr.win_live.bottom : scr.win_state[1].bottom; }
int code_height() { return std::max(0, code_bottom() - code_top()); }

// Returns 0 for a match, ignoring case and allowing one name to lack its extension. "MAIN" and
// "main.c" match, because one ends where the other has its dot; "main.c" and "main.h" differ at
// the last letter and give 1.
int fname_cmp(const char* a, const char* b) {
    size_t i = 0;
    while (a[i] && b[i] && to_upper(static_cast<u8>(a[i])) == to_upper(static_cast<u8>(b[i]))) ++i;
    if (a[i] == b[i]) return 0;
    if ((a[i] == 0 && b[i] == '.') || (b[i] == 0 && a[i] == '.')) return 0;
    return 1;
}

// ---------------------------------------------------------------- rows

void code_draw_asm_row(int row) {
    // The row below is written at the end, so row + 1 must also lie inside the table.
    if (row < 0 || row + 1 >= CODE_ROWS_MAX) return;
    const u32 a = view.row_value[row];
    dis.dis_addr = a;
    scr.cur_attr = ATTR_NORMAL;
    scr_locate(0, row);
    u8 next = RK_LABEL;
    u32 la = a;
    // A label is tried only for RK_LABEL and a source line for RK_LABEL or RK_SOURCE; anything
    // else is disassembled. For address 0x1000 with both, row 5 shows the label and leaves 0x1000
    // with RK_SOURCE, row 6 shows the source line and leaves RK_INSN, and row 7 shows the
    // instruction and leaves the following address with RK_LABEL.
    const char* label = view.row_kind[row] == RK_LABEL ? sym_addr_text(&la, 0) : nullptr;
    int line = -1;
    const char* file = nullptr;
    if (label) {
        scr_puts(label);
        scr_putc(':');
        next = RK_SOURCE;
    } else if (view.row_kind[row] <= RK_SOURCE && (file = src_addr_line(a, &line)) != nullptr && line >= 0) {
        char name[CODE_NAME_SIZE];
        copy_bounded(name, file, sizeof name);
        const int saved = src.show_mode;
        src.show_mode = SRC_TO_CONSOLE;
        src_show_line(name, line);
        src.show_mode = saved;
        scr_putc(0xFE);
        next = RK_INSN;
    } else {
        char text[DIS_LINE_SIZE];
        // Decodes at dis.dis_addr, set at the top of this function, and moves it past the
        // instruction; the entry below takes its address from there.
        disasm_line(1, text);
        scr_puts(text);
    }
    scr.cur_attr = ATTR_NORMAL;
    scr_clear_eol(scr.win_live.col, row);
    // next is still RK_LABEL only for an instruction row, so label and source rows of the same
    // address get no breakpoint or program counter colour. The program counter comes second and
    // wins when both apply.
    if (next == RK_LABEL) {
        if (bp_at_addr(a)) row_highlight(row, ATTR_BP_ROW);
        if (a == reg_copy.gpr[REG_PC]) hl_set(row);
    }
    view.row_value[row + 1] = next == RK_LABEL ? dis.dis_addr : a;
    view.row_kind[row + 1] = next;
    flush_row();
}

void code_draw_src_row(int row) {
    if (row < 0 || row + 1 >= CODE_ROWS_MAX) return;
    const u32 line = view.row_value[row];
    scr.cur_attr = ATTR_NORMAL;
    scr_locate(0, row);
    const int saved = src.show_mode;
    src.show_mode = SRC_CODE_ROW;
    src_show_line(view.file_name, static_cast<int>(line));
    src.show_mode = saved;
    scr.cur_attr = ATTR_NORMAL;
    scr_clear_eol(scr.win_live.col, row);
    // The breakpoint colours go on first and the cursor's number field is then shown again over
    // them. The program counter's highlight below is laid on last.
    if (bp_at_line(line)) {
        row_highlight(row, ATTR_BP_ROW);
        row_mark_bp(row);
        if (row == view.code_cursor_row) code_cur_show();
    }
    if (static_cast<int>(line) == view.pc_line) hl_set(row);
    // The number is counted on even past the end of the file; moves that depend on it ask
    // line_exists first.
    view.row_value[row + 1] = line + 1;
    flush_row();
}

// Finds the entry that lies n rows above the top one without drawing. The result has moved set
// when there is such a row or an earlier one to stop at; otherwise it is the present top entry.
code_row_pos code_rows_back(int n) {
    code_row_pos r;
    const int top = code_top();
    const u32 a = view.row_value[top];
    r.addr = a;
    r.kind = view.row_kind[top];
    if (n <= 0) return r;
    // The rows of the top address above the top row.
    const u8 shows = row_shows(top);
    int up = 0;
    // An instruction row may have its own source row and label above it at the same address. With
    // n = 1 and a source line present, the answer is the same address with RK_SOURCE.
    if (shows == RK_INSN && has_line(a)) {
        if (++up == n) return {a, RK_SOURCE, 1};
    }
    if (shows != RK_LABEL && has_label(a)) {
        if (++up == n) return {a, RK_LABEL, 1};
    }
    // The rest is rebuilt forward from m words below.
    const u32 m = static_cast<u32>(n - up);
    // Each word yields at least one row, so m words back give m rows or more unless address 0 cuts
    // the range. For a top of 0x1000 and m = 3 without labels or lines, the list holds 0xFF4,
    // 0xFF8 and 0xFFC, and the first is the answer.
    const u32 start = a >= 4 * m ? a - 4 * m : 0;
    code_row_pos list[ROWS_BACK_MAX];
    int count = 0;
    for (u32 s = start; s < a && count + 3 <= ROWS_BACK_MAX; s += 4) {
        if (has_label(s)) list[count++] = {s, RK_LABEL, 1};
        if (has_line(s)) list[count++] = {s, RK_SOURCE, 1};
        list[count++] = {s, RK_INSN, 1};
        // Stops if the next step would wrap past the top of the address space and start again at
        // 0.
        if (s + 4 < s) break;
    }
    // Nothing lies below the top address, which is the case at address 0. The rows counted in up
    // are then all that is left to move to.
    if (count == 0) {
        if (up) return {a, RK_LABEL, 1};   // the label or source row of the top address
        return r;
    }
    // Counts back from the end of the list, since its last row is the one directly above the top
    // address.
    const code_row_pos& p = count >= static_cast<int>(m) ? list[count - static_cast<int>(m)] : list[0];
    // A row of an address is shown by drawing from its first kind still to do.
    return {p.addr, p.kind == RK_INSN && !has_line(p.addr) && !has_label(p.addr) ? RK_LABEL : p.kind, 1};
}

// ---------------------------------------------------------------- showing

void code_show_addr(int kind) {
    mode_switch(CODE_DISASM);
    {
        code_window_scope w;
        view.row_value[code_top()] = dis.dis_addr;
        view.row_kind[code_top()] = static_cast<u8>(kind);
        cursor_into_window();
        draw_rows();
    }
    code_title_sym();
    view.last_kind = 1;
}

void code_show_asm_from(u32 address) {
    // The kinds are single bytes, so memset can set the whole table. Kinds left from an earlier
    // view would otherwise remain beside the new address.
    std::memset(view.row_kind, RK_LABEL, sizeof view.row_kind);
    dis.dis_addr = address;
    code_show_addr(RK_LABEL);
}

// Returns 1 with the view unchanged if the file or line cannot be shown, and 0 once it is drawn. A
// line of 0 or less asks for the current top if this file is already on show, or else for the top
// line stored with the file.
int code_fill_src(const char* name, int line, int reset_cursor) {
    if (!name || !*name) return 1;
    char wanted[CODE_NAME_SIZE];
    // The name may be view.file_name itself or a caller's buffer, so the rest works on a private
    // copy.
    copy_bounded(wanted, name, sizeof wanted);
    const bool other = fname_cmp(wanted, view.file_name) != 0 || !source();
    const int point = file_point_of(wanted);
    if (point < 0) return 1;
    // The line to show, checked before anything changes.
    u32 first = line > 0 ? static_cast<u32>(line) : 0;
    if (!first) {
        if (fname_cmp(wanted, view.file_name) == 0 && source()) {
            first = view.row_value[code_top()];
        } else {
            const u8* p = lno1_getp(static_cast<u32>(point));
            first = p ? lno_decode(p).top_line : 1;
        }
    }
    if (!line_exists(wanted, first ? first : 1)) return 1;
    code_cur_hide();
    if (fname_cmp(wanted, view.file_name) != 0) {
        // The old file's view is saved while view.file_name still names it. Only after the copy
        // below can view_load or mode_switch fetch the new file's cursor and scroll.
        if (view.last_kind == 2 && source()) view_save();
        copy_bounded(view.file_name, wanted, sizeof view.file_name);
        // Needed because mode_switch does nothing when the mode is already source. Coming from
        // disassembly, the switch below does the loading.
        if (source()) view_load(point);
    }
    if (other) mode_switch(CODE_SOURCE);
    if (reset_cursor) {
        view.text_col = view.cur_col = CODE_TEXT_COL;
        view.hscroll = 0;
    }
    {
        code_window_scope w;
        win_title_row(0, 1);
        // Replaces the top line that view_load may just have put here, so an explicit line wins
        // over the stored one.
        view.row_value[code_top()] = first ? first : 1;
        cursor_into_window();
        draw_rows();
    }
    code_cur_show();
    code_fit_hscroll();
    view.last_kind = 2;
    return 0;
}

int code_show_file(const char* name, int line) { return code_fill_src(name, line, 0); }

int code_show_source(const char* name, int line) {
    char buf[CODE_NAME_SIZE];
    int pc_line = 0;
    const char* pc = pc_source(buf, sizeof buf, &pc_line);
    // Set before the file is drawn, because each source row compares its number with pc_line to
    // decide on the highlight. If the program counter is in another file, no row may match.
    view.pc_line = pc && fname_cmp(pc, name) == 0 ? pc_line : PC_LINE_NONE;
    char copy[CODE_NAME_SIZE];
    copy_bounded(copy, name, sizeof copy);
    return code_show_file(copy, line);
}

void code_redraw() {
    win_title_row(0, 1);
    if (disasm()) {
        // Redrawing runs dis.dis_addr forward, so the user's position is kept and put back.
        const u32 saved = dis.dis_addr;
        dis.dis_addr = view.row_value[code_top()];
        // Passing the top row's own kind keeps a view that starts in the middle of an address, for
        // example on its source row, from growing a label row.
        code_show_addr(view.row_kind[code_top()]);
        dis.dis_addr = saved;
    } else if (source()) {
        const int col = view.text_col;
        if (code_fill_src(view.file_name, static_cast<int>(view.row_value[code_top()]), 0) == 0) {
            view.text_col = col;
            code_fit_hscroll();
        }
    }
}

void code_window_start() {
    jump_hist_init();
    // One row stays free between the windows for the divider: the code window ends, exclusively,
    // at the row just above the command window's top.
    code_bottom_set(cmd_top() - 1);
    // With no mode set, the first switch to disassembly finds no source view to save.
    view.code_mode = CODE_NONE;
    view.code_cursor_row = code_top();
    code_show_asm_from(0);
}

void code_show_pc() {
    char buf[CODE_NAME_SIZE];
    int line = 0;
    const char* name = pc_source(buf, sizeof buf, &line);
    code_show_pc_at(name, line);
}

// Reuses the rows on the screen where it can and redraws only if the program counter's row is not
// among them. A null name means there is no source line for it.
void code_show_pc_at(const char* name, int line) {
    if (scr.cur_win >= 3) return;
    const int saved_err = prs.cmd_err;
    // The error state of the command that led here is set aside while drawing and put back at the
    // end.
    prs.cmd_err = 0;
    hl_forget();
    const int wanted = std::max(1, line - code_height() / 3);
    const u32 pc = reg_copy.gpr[REG_PC];
    const bool prefer_source = lines.smode == 2 && name && settings.msc != MSC_ASSEMBLER;
    auto show_source = [&](bool same_file) {
        view.pc_line = line;
        if (same_file) {
            for (int r = code_top(); r < code_bottom(); ++r) {
                if (static_cast<int>(view.row_value[r]) == line) {
                    code_window_scope w;
                    hl_set(r);
                    // Leaves only the lambda, so the history entry and the pane redraw at the end
                    // still take place.
                    return;
                }
            }
        }
        // If the file cannot be shown, the view falls back to disassembly while lines.smode stays
        // at 2, so a later stop can return to source.
        if (code_show_file(name, wanted)) code_show_asm_from(pc);
    };
    if (view.code_mode == CODE_DISASM) {
        if (prefer_source) {
            show_source(false);
        } else {
            int found = 0;
            for (int r = code_top(); r < code_bottom(); ++r) {
                // Label, source and instruction rows share one address. The row followed by a
                // different address is the last of them, the instruction.
                if (view.row_value[r] == pc && view.row_value[r + 1] != pc) {
                    found = r;
                    break;
                }
            }
            if (found) {
                code_window_scope w;
                hl_set(found);
            } else {
                code_show_asm_from(pc);
            }
        }
    } else if (view.code_mode == CODE_SOURCE) {
        if (name)
            show_source(fname_cmp(name, view.file_name) == 0);
        else
            code_show_asm_from(pc);
    } else {
        if (prefer_source)
            show_source(false);
        else
            code_show_asm_from(pc);
    }
    // Comes after the view is settled, because the entry records the top row and the highlighted
    // row.
    jump_hist_push();
    pane_redraw();
    prs.cmd_err = saved_err;
}

const char* code_source_name() { return source() && view.file_name[0] ? view.file_name : nullptr; }

int code_shows_source() {
    if (lines.file_count == 0 || settings.msc == MSC_ASSEMBLER) return 0;
    return source() ? 1 : 0;
}

// Reports the preference, not the present view, which can be disassembly when the program counter
// has no source line.
int code_wants_source() { return lines.smode == 2 && settings.msc != MSC_ASSEMBLER; }

void code_show_source_start() {
    if (!lines.wfile) return;
    char name[CODE_NAME_SIZE];
    mix_get_string(lines.wfile, name, sizeof name);
    // No program counter row is to be marked while the start file is shown. If that file fails to
    // open, the program counter's view is used.
    view.pc_line = PC_LINE_NONE;
    if (code_show_file(name, 1)) code_show_pc();
}

void code_forget_file() {
    view.file_name[0] = 0;
    view.pc_line = PC_LINE_NONE;
    view.last_kind = 0;
    view.src_top_saved = 0;
    // Set directly, because mode_switch would store the top line in src_top_saved again, just
    // after it was cleared.
    if (source()) view.code_mode = CODE_NONE;
}

void code_set_mode(int mode) {
    mode_switch(mode);
    lines.smode = mode == CODE_SOURCE ? 2 : 0;
}

// With use_cursor and the focus in the code window, the other view opens at the cursor's line or
// address; otherwise it opens at the program counter.
void code_toggle_mode(int use_cursor) {
    if (scr.cur_win != 0 || lines.file_count == 0) {
        refuse();
        return;
    }
    if (source()) {
        if (asm_move_refused()) return;
        u32 a = reg_copy.gpr[REG_PC];
        if (use_cursor && view.code_focus) {
            u32 at = 0;
            // A line with no address leaves a at the program counter.
            if (src_line_addr(view.file_name, view.row_value[view.code_cursor_row], &at) > 0) a = at;
            // Hiding works only in source mode, so it has to come before the switch. The cursor
            // then goes to the top row, where the chosen address is drawn.
            code_cur_hide();
            view.code_cursor_row = code_top();
        }
        lines.smode = 0;
        code_show_asm_from(a);
        return;
    }
    // Set before code_show_pc_at is called below, which picks source from disassembly only when
    // smode is 2.
    lines.smode = 2;
    if (use_cursor && view.code_focus && disasm()) {
        const u32 a = view.row_value[view.code_cursor_row];
        const char* f = src_addr_file(a);
        if (f) {
            char name[CODE_NAME_SIZE];
            copy_bounded(name, f, sizeof name);
            const int line = lines.last_line;
            view.code_cursor_row = code_top();
            code_show_source(name, line);
            return;
        }
    }
    char buf[CODE_NAME_SIZE];
    int line = 0;
    if (pc_source(buf, sizeof buf, &line)) {
        code_show_pc_at(buf, line);
        return;
    }
    char name[CODE_NAME_SIZE];
    if (view.file_name[0])
        copy_bounded(name, view.file_name, sizeof name);
    else
        mix_get_string(lines.wfile, name, sizeof name);
    // Reached when the program counter has no source. A saved top of 0 makes code_fill_src choose
    // the line itself.
    code_show_source(name, static_cast<int>(view.src_top_saved));
}

void code_title_sym() {
    if (!disasm()) return;
    // Without the focus there is no cursor to follow, so the title describes the top row.
    if (!view.code_focus) view.code_cursor_row = code_top();
    u32 a = view.row_value[view.code_cursor_row];
    const char* t = sym_addr_text(&a, 1);
    title_field_put(t ? t : "", 0);
}

void title_redraw() {
    // Drawing the title and the pane moves the output position, so it is noted here and restored
    // last.
    const int col = scr.win_live.col, row = scr.win_live.row;
    win_title_row(0, 1);
    code_title_sym();
    pane_frame();
    scr_locate(col, row);
}

// ---------------------------------------------------------------- movement

void code_page_up(int to_start) {
    if (!view.code_focus) {
        console_page_back(to_start);
        return;
    }
    if (disasm()) {
        if (asm_move_refused()) return;
        // Going back one window height puts the old top row just below the new last one. With 20
        // plain rows and a top of 0x1000, the new top is 0xFB0.
        const code_row_pos p = code_rows_back(code_height());
        if (!p.moved) {
            refuse();
            return;
        }
        dis.dis_addr = p.addr;
        code_show_addr(p.kind);
    } else if (source()) {
        const u32 top = view.row_value[code_top()];
        if (top <= 1) {
            refuse();
            return;
        }
        if (to_start) {
            code_cur_hide();
            view.code_cursor_row = code_top();
            code_show_file(view.file_name, 1);
        } else {
            const int h = code_height();
            code_show_file(view.file_name, static_cast<int>(top) > h ? static_cast<int>(top) - h : 1);
        }
    }
}

void code_page_down(int to_end) {
    if (!view.code_focus) {
        console_page_fwd(to_end);
        return;
    }
    if (disasm()) {
        if (asm_move_refused()) return;
        // The entry below the last row holds both the address and the kind to go on with, so a
        // page can begin between a label and its instruction.
        dis.dis_addr = view.row_value[code_bottom()];
        code_show_addr(view.row_kind[code_bottom()]);
    } else if (source()) {
        if (to_end) {
            // Asking for the highest line number makes the reader look for the end of the file,
            // after which src.last_line is read again.
            if (src.last_line == SRC_LAST_UNKNOWN) line_exists(view.file_name, MAX_FILE_LINE);
            const int last = src.last_line == SRC_LAST_UNKNOWN ? 1 : std::max<int>(1, src.last_line);
            // For 200 lines and 30 rows the top is 171 and the cursor lands on the last row. A
            // file of 10 lines starts at 1 and the cursor goes nine rows below the top.
            const int top = std::max(1, last - code_height() + 1);
            code_cur_hide();
            code_show_file(view.file_name, top);
            // Showing the file painted the cursor on its old row, so it is hidden there before the
            // row changes.
            code_cur_hide();
            view.code_cursor_row = std::max(code_top(), std::min(code_bottom() - 1, code_top() + last - top));
            code_cur_show();
            return;
        }
        const u32 next = view.row_value[code_bottom()];
        if (!line_exists(view.file_name, next)) {
            refuse();
            return;
        }
        code_show_file(view.file_name, static_cast<int>(next));
    }
}

void code_line_up() {
    if (!view.code_focus) {
        console_line_up();
        return;
    }
    if (!disasm() && !source()) return;
    code_cur_hide();
    // Inside the window only the cursor moves. That reads no target memory, so it is allowed in
    // disassembly while the target runs.
    if (view.code_cursor_row > code_top()) {
        --view.code_cursor_row;
    } else if (disasm() && running()) {
        refuse();
    } else {
        code_row_pos p;
        if (disasm()) {
            p = code_rows_back(1);
            if (!p.moved) {
                refuse();
                code_cur_show();
                return;
            }
        } else {
            const u32 top = view.row_value[code_top()];
            if (top <= 1) {
                refuse();
                code_cur_show();
                return;
            }
            p.addr = top - 1;
        }
        code_window_scope w;
        const int hl = view.hl_row;
        // The highlight comes off before the scroll and is set again one row lower, or dropped if
        // that row has left the window.
        hl_forget();
        win_scroll(1);
        // Runs from the bottom up so that no entry is overwritten before it is copied; the entry
        // below the last row is included.
        for (int r = code_bottom(); r > code_top(); --r) {
            view.row_value[r] = view.row_value[r - 1];
            view.row_kind[r] = view.row_kind[r - 1];
        }
        if (hl && hl + 1 < code_bottom()) hl_set(hl + 1);
        view.row_value[code_top()] = p.addr;
        view.row_kind[code_top()] = p.kind;
        // Drawing the top row sets the entry below it, which the move kept.
        const u32 below = view.row_value[code_top() + 1];
        const u8 below_kind = view.row_kind[code_top() + 1];
        if (disasm())
            code_draw_asm_row(code_top());
        else
            code_draw_src_row(code_top());
        view.row_value[code_top() + 1] = below;
        view.row_kind[code_top() + 1] = below_kind;
    }
    code_cur_show();
    code_title_sym();
}

void code_line_down() {
    if (!view.code_focus) {
        console_line_down();
        return;
    }
    if (!disasm() && !source()) return;
    code_cur_hide();
    if (view.code_cursor_row < code_bottom() - 1) {
        ++view.code_cursor_row;
    } else if (disasm() && running()) {
        // In source the entry below the window must name an existing line, or the window would
        // scroll past the end of the file.
        refuse();
    } else if (source() && !line_exists(view.file_name, view.row_value[code_bottom()])) {
        refuse();
    } else {
        code_window_scope w;
        const int hl = view.hl_row;
        hl_forget();
        win_scroll(0);
        // Copies upward in rising order, which brings the spare entry into the last visible row.
        // Drawing that row then writes a new spare entry.
        for (int r = code_top(); r < code_bottom(); ++r) {
            view.row_value[r] = view.row_value[r + 1];
            view.row_kind[r] = view.row_kind[r + 1];
        }
        if (hl && hl - 1 >= code_top()) hl_set(hl - 1);
        if (disasm())
            code_draw_asm_row(code_bottom() - 1);
        else
            code_draw_src_row(code_bottom() - 1);
    }
    code_cur_show();
    code_title_sym();
}

// Returns 0 when nothing moved, 1 for a step within the line and 2 for a change to the line above.
int cur_char_left() {
    if (!source()) return 0;
    if (view.text_col > CODE_TEXT_COL) {
        --view.text_col;
        return 1;
    }
    if (view.code_cursor_row == code_top() && view.row_value[code_top()] <= 1) return 0;
    code_line_up();
    // Measured after the move, when the cursor row holds the line above.
    const int len = row_len(view.code_cursor_row);
    view.text_col = len > 0 ? len + 4 : CODE_TEXT_COL;
    return 2;
}

// limit is the index of the last character the cursor may reach. An empty line passes -1, so the
// step goes straight to the next line. The results are those of cur_char_left.
int cur_char_right(int limit) {
    if (!source()) return 0;
    if (view.text_col - CODE_TEXT_COL < limit) {
        ++view.text_col;
        return 1;
    }
    const u32 next = view.row_value[view.code_cursor_row] + 1;
    if (!line_exists(view.file_name, next)) return 0;
    code_line_down();
    view.text_col = CODE_TEXT_COL;
    return 2;
}

// A to_start of 0 makes this a single step to the left, which may go to the line above;
// cur_row_end mirrors it to the right.
void cur_row_start(int to_start) {
    if (to_start)
        view.text_col = CODE_TEXT_COL;
    else
        cur_char_left();
    code_fit_hscroll();
}

void cur_row_end(int to_end) {
    if (to_end) {
        const int len = row_len(view.code_cursor_row);
        view.text_col = len > 0 ? len + 4 : CODE_TEXT_COL;
    } else {
        cur_char_right(row_len(view.code_cursor_row) - 1);
    }
    code_fit_hscroll();
}

// Going forward from the start of "foo bar" it passes "foo" and the blank and stops on "b". Going
// back from that "b" it crosses the blank, meets the last letter of "foo" and then walks to the
// "f".
void cur_word_move(int forward) {
    if (!source()) return;
    auto char_at = [](char* line, int* len) {
        copy_bounded(line, row_text(view.code_cursor_row), CODE_LINE_COPY);
        *len = static_cast<int>(std::strlen(line));
        const int i = view.text_col - CODE_TEXT_COL;
        // Gives 0 outside the text, so an empty line counts as something between identifiers and
        // is stepped over.
        return i >= 0 && i < *len ? static_cast<u8>(line[i]) : 0;
    };
    auto step = [&](void) { return forward ? cur_char_right(row_len(view.code_cursor_row) - 1) : cur_char_left(); };
    char line[CODE_LINE_COPY];
    int len = 0;
    int c = char_at(line, &len);
    int steps = 0;
    // Over the identifier at the cursor, then over what follows it.
    while (c && ident(c)) {
        // A step that returns 0 has met the start or end of the file, and this exit keeps the loop
        // from running on forever.
        if (!step()) goto done;
        ++steps;
        c = char_at(line, &len);
    }
    while (!c || !ident(c)) {
        // An opening bracket also ends the move, but only after at least one step, or a cursor
        // standing on one could not leave it. Played-back keys do not stop there.
        if (steps > 0 && !settings.key_play_fd && (c == '(' || c == '[')) goto done;
        if (!step()) goto done;
        ++steps;
        c = char_at(line, &len);
    }
    if (!forward) {
        // Back to the identifier's first character.
        while (view.text_col > CODE_TEXT_COL) {
            const int i = view.text_col - CODE_TEXT_COL - 1;
            if (i >= len || !ident(static_cast<u8>(line[i]))) break;
            --view.text_col;
        }
    }
done:
    code_fit_hscroll();
}

void code_fit_hscroll() {
    if (!source() || !view.code_focus) return;
    const int width = scr.win_live.width;
    const int len = row_len(view.code_cursor_row);
    int col = view.text_col - CODE_TEXT_COL;
    // Only the local column is cut to the line's length. text_col keeps the column wanted, so
    // passing over a short line does not lose it.
    if (col > len - 1) col = len - 1;
    if (col < 0) col = 0;
    const int before = view.hscroll;
    while (col < view.hscroll) view.hscroll -= CODE_HSCROLL_STEP;
    while (col >= view.hscroll + width - CODE_TEXT_COL) view.hscroll += CODE_HSCROLL_STEP;
    if (view.hscroll < 0) view.hscroll = 0;
    // The screen column follows from the settled offset. With room for 70 text columns and index
    // 75, the offset grows in steps until it exceeds 5.
    view.cur_col = col - view.hscroll + CODE_TEXT_COL;
    if (view.hscroll != before) redraw_src_text();
}

void code_asm_col_next() { view.asm_col = (view.asm_col + 1) % 3; }

void code_cursor_cell(int* column, int* row) {
    *column = source() ? view.cur_col : ASM_COLS[view.asm_col % 3];
    *row = view.code_cursor_row;
}

// The cursor's row is marked by recolouring its first four cells. Only cells in ATTR_BLUE change,
// so a field coloured for another reason stays, and code_cur_hide reverses exactly this.
void code_cur_show() {
    if (!source() || !view.code_focus) return;
    const int r = view.code_cursor_row;
    for (int c = 0; c < 4; ++c)
        if (scr_cell_attr(c, r) == ATTR_BLUE) scr_set_cell(c, r, scr_cell_char(c, r), ATTR_TITLE);
}

void code_cur_hide() {
    if (!source()) return;
    const int r = view.code_cursor_row;
    for (int c = 0; c < 4; ++c)
        if (scr_cell_attr(c, r) == ATTR_TITLE) scr_set_cell(c, r, scr_cell_char(c, r), ATTR_BLUE);
}

// ---------------------------------------------------------------- focus

void code_focus_toggle() {
    if (view.code_focus) {
        code_cur_hide();
        view.code_focus = 0;
    } else {
        // The focus must be set first, because code_cur_show does nothing without it.
        view.code_focus = 1;
        cursor_into_window();
        code_cur_show();
    }
    code_title_sym();
}

void code_focus_off() {
    if (view.code_focus) code_focus_toggle();
}

// ---------------------------------------------------------------- jump history

void jump_hist_init() { jump_hist_clear(); }

void jump_hist_clear() {
    for (jump_entry& e : view.jump) e = {};
    view.jump_index = 0;
}

// The newest view is entry 0 and the oldest falls off the end. Adding one also brings the history
// position back to the newest.
void jump_hist_push() {
    if (!disasm() && !source()) return;
    for (int i = JUMP_HIST_MAX - 1; i > 0; --i) view.jump[i] = view.jump[i - 1];
    jump_entry e;
    e.file = disasm() ? JUMP_DISASM : file_point_of(view.file_name);
    e.value = view.row_value[code_top()];
    e.kind = disasm() ? view.row_kind[code_top()] : 0;
    e.row = static_cast<u16>(view.hl_row);
    view.jump[0] = e;
    view.jump_index = 0;
}

void jump_hist_step(int newer) {
    int i = view.jump_index + (newer ? -1 : 1);
    // Older views have higher indexes. Going older ends at JUMP_HIST_MAX - 2, and i is used only
    // after this test.
    if (newer ? view.jump_index == 0 : view.jump_index >= JUMP_HIST_MAX - 2) {
        refuse();
        return;
    }
    const jump_entry e = view.jump[i];
    if (e.file == JUMP_END) {
        refuse();
        return;
    }
    if (e.file == JUMP_DISASM) {
        if (asm_move_refused()) return;
        dis.dis_addr = e.value;
        code_show_addr(e.kind);
    } else {
        const u8* p = lno1_getp(static_cast<u32>(e.file));
        if (!p) {
            refuse();
            return;
        }
        char name[CODE_NAME_SIZE];
        mix_get_string(lno_decode(p).name, name, sizeof name);
        if (code_show_file(name, static_cast<int>(e.value))) {
            refuse();
            return;
        }
    }
    // Stored only once the view is on the screen, so a refused step leaves the position where it
    // was.
    view.jump_index = i;
    // An older view marks its former highlighted row in another colour and does not record it in
    // hl_row, which is kept for the program counter.
    if (i != 0 && e.row >= code_top() && e.row < code_bottom()) {
        code_window_scope w;
        hl_forget();
        row_highlight(e.row, ATTR_POPUP);
    }
}

// ---------------------------------------------------------------- divider

void divider_up(int repeat) {
    if (scr.cur_win != 0) {
        refuse();
        return;
    }
    int moved = 0;
    do {
        const int t = cmd_top();
        // Stops while the code window still has a row to keep. With repeat the divider moves until
        // this limit is met.
        if (t <= code_top() + 2) break;
        code_cur_hide();
        // Row t - 2 was the last code row and becomes the divider. Its highlight is overwritten by
        // the title row, so only the record is dropped.
        if (view.hl_row == t - 2) view.hl_row = 0;
        cmd_top_set(t - 1);
        code_bottom_set(t - 2);
        win_title_row(t - 2, 0);
        // With a command top of 20 the divider goes to row 18 and the last code row is 17, so the
        // cursor may not stay below that.
        if (view.code_cursor_row > t - 3) view.code_cursor_row = t - 3;
        if (scr.win_state[1].row > t - 3) scr.win_state[1].row = t - 3;
        code_cur_show();
        console_grown_top();
        ++moved;
    } while (repeat);
    if (!moved) refuse();
}

void divider_down(int repeat) {
    // Moving down uncovers a code row that has to be drawn, so unlike divider_up it is refused
    // while the target runs.
    if (scr.cur_win != 0 || running()) {
        refuse();
        return;
    }
    int moved = 0;
    do {
        const int t = cmd_top();
        if (t >= scr.lines - 2) break;
        // The command window loses its top row; its view keeps its last
        // line above the input row, so nothing else moves.
        cmd_top_set(t + 1);
        win_title_row(t, 0);
        // With t at 20 the divider goes from row 19 to 20. Row 19 becomes a code row and is drawn
        // from the spare entry that row 18 left in the table.
        code_bottom_set(t);
        if (disasm() || source()) {
            code_window_scope w;
            if (disasm())
                code_draw_asm_row(t - 1);
            else
                code_draw_src_row(t - 1);
        }
        ++moved;
    } while (repeat);
    if (!moved) refuse();
}

void divider_reset() {
    // The code window gets about ten thirteenths of the screen: 25 lines give t = 19, the divider
    // on row 18 and the last code row at 17.
    const int t = scr.lines * 10 / 13 + (settings.key_play_fd ? 1 : 0);
    cmd_top_set(t);
    if (scr.cur_win == 0)
        scr.win_live.bottom = scr.lines;
    else
        scr.win_state[0].bottom = scr.lines;
    code_bottom_set(t - 1);
    if (view.code_cursor_row >= t - 1) view.code_cursor_row = t - 2;
    if (scr.win_state[1].row >= t - 1) scr.win_state[1].row = t - 2;
    if (view.pane_shown) {
        scr.pane_col = scr.cols - PANE_WIDTH_DEFAULT;
        scr.win_live.width = scr.pane_col;
    }
    screen_redraw_all();
}

// ---------------------------------------------------------------- breakpoints at the cursor

int code_cur_addr(u32* out, int exact, int beep_on_fail) {
    const int r = view.code_cursor_row;
    bool ok = false;
    if (disasm()) {
        if (r >= code_top() && r < code_bottom() && row_shows(r) == RK_INSN) {
            *out = view.row_value[r];
            ok = true;
        }
    } else if (source()) {
        u32 a = 0;
        const int found = src_line_addr(view.file_name, view.row_value[r], &a);
        if (found > 0 && (!exact || static_cast<u32>(found) == view.row_value[r])) {
            *out = a;
            ok = true;
        }
    }
    if (!ok && beep_on_fail) beep();
    return ok ? 1 : 0;
}

void bp_toggle_cursor() {
    u32 a = 0;
    if (!code_cur_addr(&a, 1, 1)) return;
    const int r = view.code_cursor_row;
    int added = 0;
    // A nonzero result means that there was nothing to remove, so the toggle adds one instead.
    // Temporary breakpoints do not count towards the user's limit.
    if (bp_remove_addr(a) != 0) {
        int user = bp.count - bp.temp;
        if (user >= BP_USER_MAX) {
            beep();
            return;
        }
        const int before = bp.count;
        {
            char* saved = prs.arg_cursor;
            static char empty[1] = {0};
            // While bp_add runs, the argument cursor points to an empty string instead of the rest
            // of the command line.
            prs.arg_cursor = empty;
            bp_add(a, 1, 0);
            prs.arg_cursor = saved;
        }
        // Success is judged by the count having changed, and the row is recoloured only after
        // that.
        if (bp.count == before) {
            beep();
            return;
        }
        added = 1;
    }
    code_window_scope w;
    // The row is about to be repainted, so its highlight is taken off first and set again at the
    // end if the program counter is here.
    if (view.hl_row == r) hl_forget();
    row_highlight(r, added ? ATTR_BP_ROW : ATTR_NORMAL);
    if (source()) {
        if (!added) {
            // The line-number field goes back to its own attribute.
            for (int c = 0; c < CODE_TEXT_COL; ++c) scr_set_cell(c, r, scr_cell_char(c, r), ATTR_BLUE);
        } else {
            row_mark_bp(r);
        }
        // Must follow the recolouring above, since the cursor is shown only on cells in ATTR_BLUE.
        code_cur_show();
    }
    if (a == reg_copy.gpr[REG_PC] && (disasm() || static_cast<int>(view.row_value[r]) == view.pc_line)) hl_set(r);
}

// ---------------------------------------------------------------- clicks

namespace {
// A breakpoint toggled on a clicked row: the cursor row is borrowed for it.
void code_click_bp(int row) {
    if (run_busy()) return;
    const int saved = view.code_cursor_row;
    code_cur_hide();
    view.code_cursor_row = row;
    bp_toggle_cursor();
    // The toggle shows the cursor on the clicked row, so it is hidden there before the old row is
    // restored.
    code_cur_hide();
    view.code_cursor_row = saved;
}
}  // namespace

void click_event(int column, int row, u32 time) {
    if (row < 0 || row > scr.lines || column < 0 || column >= scr.cols) return;
    const int ctop = cmd_top(), cbottom = scr.cur_win == 0 ? scr.win_live.bottom : scr.win_state[0].bottom;
    if (row >= ctop && row < cbottom) {
        // A click in the command window gives up the code window's focus; a click on the divider
        // or a title leaves the focus as it is.
        if (view.code_focus) code_focus_toggle();
        win_to_console();
        return;
    }
    if (row < code_top() || row >= code_bottom() || !(disasm() || source())) {
        win_to_console();
        return;
    }
    // Taken first, because the cursor is not shown without the focus.
    if (!view.code_focus) code_focus_toggle();
    if (source()) {
        const char* text = src_cache_get(static_cast<int>(view.row_value[row]));
        const int len = text ? static_cast<int>(std::strlen(text)) : 0;
        // Only a click on an existing character places the cursor, with the scroll offset added to
        // find its index. A click right of the text changes nothing but the focus.
        if (text && column >= CODE_TEXT_COL && column + view.hscroll - CODE_TEXT_COL < len) {
            code_cur_hide();
            view.code_cursor_row = row;
            view.cur_col = column;
            view.text_col = column + view.hscroll;
            code_cur_show();
            // The same cell must be hit twice within 400 units of the time passed in. The unsigned
            // difference stays right when the counter wraps.
            const bool twice = own.click_col == column && own.click_row == row && time - own.last_click < 400;
            own.last_click = time;
            own.click_col = column;
            own.click_row = row;
            if (twice) code_inspect_word();
        } else if (column <= CODE_TEXT_COL) {
            code_click_bp(row);
        }
    } else if (column <= 8) {
        code_click_bp(row);
    } else {
        // Further right in disassembly the click moves the cursor row, and the title then shows
        // that row's symbol.
        view.code_cursor_row = row;
        code_title_sym();
    }
    win_to_console();
}
