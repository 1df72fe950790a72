// The right-hand pane: shown or hidden (the shadow image brings back what
// it covered), widened and narrowed in steps of three columns, its frame
// and title, the cycling of its five modes and the register view; the
// other views are drawn by their modules (locals: the value display; the
// memos: the state file; the back trace and the stack: the back trace).
//
// Notes on behaviour chosen here:
// - Widening, narrowing and cycling the mode beep when they do not apply
//   (the pane at its widest or narrowest, cycling while it is hidden).
#include "control/core/ui/pane.h"
#include "control/core/ui/codewin.h"
#include "control/core/ui/keyboard.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/ui/screen.h"
#include "control/core/ui/watch.h"
#include "control/core/settings.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/target/backtrace.h"
#include "control/target/disasm/disasm.h"
#include "control/target/target.h"
#include "control/target/target_state.h"
#include <cstdio>

pane_state pane;

namespace {

bool symbols_usable() { return settings.msc != MSC_ASSEMBLER && store.sym_count != 0; }

// Columns [left, right) of rows 0 to L - 1 back from the shadow image.
void shadow_back(int left, int right) {
    for (int r = 0; r < scr.lines; ++r)
        for (int c = left; c < right && c < scr.cols; ++c) scr_set_cell(c, r, shadow_cell_char(c, r), shadow_cell_attr(c, r));
}

// The divider column and the title row: cells {0, 48}.
void frame_draw() {
    const int col = scr.pane_col;
    for (int r = 0; r < scr.lines; ++r) {
        // No half character just left of the divider.
        if (msgs.lang != 0 && col > 0) {
            bool lead = false;
            for (int c = 0; c < col; ++c) lead = lead ? false : is_sjis_lead(scr_cell_char(c, r)) != 0;
            if (lead) scr_set_cell(col - 1, r, ' ', scr_cell_attr(col - 1, r));
        }
        scr_set_cell(col, r, 0, ATTR_TITLE);
    }
    for (int c = col; c < scr.cols; ++c) scr_set_cell(c, 0, 0, ATTR_TITLE);
}

void put_attr(const char* text, int attr) {
    scr.cur_attr = attr;
    scr_puts(text);
}

// The register view: R0-R15 beside R16-R31, then PC, LO and HI.
void reg_window() {
    const int left = scr.pane_col + 1;
    if (!(reg_copy.fetched & FETCHED_LOHI)) lohi_get();
    scr_locate(left, 1);
    put_attr("  R0-R16   R17-R31", ATTR_YELLOW);
    scr_clear_eol(scr.win_live.col, 1);
    char hex[16];
    int row = 2;
    for (int i = 0; i < 16; ++i, ++row) {
        scr_locate(left, row);
        const char d1[2] = {static_cast<char>('0' + i % 10), 0};
        put_attr(d1, i < 10 ? ATTR_GREEN : ATTR_YELLOW);
        std::snprintf(hex, sizeof hex, "%08X ", reg_copy.gpr[i]);
        put_attr(hex, ATTR_NORMAL);
        const int j = i + 16;
        const char d2[2] = {static_cast<char>('0' + j % 10), 0};
        put_attr(d2, j >= 20 && j <= 29 ? ATTR_GREEN : ATTR_YELLOW);
        std::snprintf(hex, sizeof hex, "%08X", reg_copy.gpr[j]);
        put_attr(hex, ATTR_NORMAL);
        scr_clear_eol(scr.win_live.col, row);
    }
    static const struct {
        const char* name;
        int reg;
    } tail[] = {{" PC ", REG_PC}, {" LO ", REG_LO}, {" HI ", REG_HI}};
    for (const auto& t : tail) {
        scr_locate(left, row);
        std::snprintf(hex, sizeof hex, "%s%08X", t.name, reg_copy.gpr[t.reg]);
        put_attr(hex, ATTR_NORMAL);
        scr_clear_eol(scr.win_live.col, row);
        ++row;
    }
    for (; row < scr.lines; ++row) scr_pad_eol(left, row);
}

// The pane from another column: the windows' width follows, the frame is
// drawn there.
void pane_column_set(int col) {
    scr.pane_col = col;
    scr.win_live.width = col;
    view.pane_frame_due = 1;
    pane_redraw();
    code_fit_hscroll();
}

}  // namespace

void pane_defaults() { pane = {}; }

int pane_mode_shown() {
    int m = pane.mode;
    if (!symbols_usable() && (m == PANE_LOCAL || m == PANE_BACK_TRACE)) ++m;
    return m;
}

void pane_toggle() {
    if (view.pane_shown) {
        view.pane_shown = 0;
        scr.win_live.width = scr.cols;
        shadow_back(scr.pane_col, scr.cols);
        dirty_rect(0, 0, scr.cols, scr.lines);
        code_cur_show();
    } else {
        if (tgt.run_state == TGT_RUNNING) {
            beep();
            return;
        }
        view.pane_shown = 1;
        scr.win_live.width = scr.pane_col;
        view.pane_frame_due = 1;
    }
    pane_redraw();
    code_fit_hscroll();
}

void pane_widen() {
    if (!view.pane_shown) {
        pane_toggle();
        return;
    }
    if (scr.pane_col < PANE_NARROWEST) {
        beep();
        return;
    }
    pane_column_set(scr.pane_col - PANE_STEP);
}

void pane_narrow() {
    if (!view.pane_shown || scr.pane_col >= scr.cols - PANE_WIDTH_DEFAULT) {
        beep();
        return;
    }
    shadow_back(scr.pane_col, scr.pane_col + PANE_STEP);
    pane_column_set(scr.pane_col + PANE_STEP);
}

void pane_mode_next() {
    if (!view.pane_shown) {
        beep();
        return;
    }
    if (pane.mode == PANE_REGISTER) {
        pane.mode = PANE_LOCAL;
    } else {
        pane.mode += symbols_usable() ? 1 : 2;
        if (pane.mode >= PANE_MODES) pane.mode = PANE_LOCAL;
    }
    pane_redraw();
}

void pane_frame() {
    if (!view.pane_shown || popup_state(ATTR_NORMAL, 0)) return;
    frame_draw();
    view.pane_frame_due = 0;
    popup_state(0, 1);
    pane_title();
}

void pane_title() {
    static const msg_no titles[PANE_MODES] = {MSG_TITLE_LOCAL, MSG_TITLE_MEMO, MSG_TITLE_BACK_TRACE, MSG_TITLE_STACK,
                                              MSG_TITLE_REGISTER};
    if (popup_state(ATTR_TITLE, 0)) return;
    scr_locate(scr.pane_col + (scr.cols - scr.pane_col) / 2 - 7, 0);
    scr_puts(msg_get(titles[pane_mode_shown()]));
    popup_state(0, 1);
}

void pane_redraw() {
    watch_redraw();
    if (!view.pane_shown) return;
    if (popup_state(ATTR_NORMAL, 0)) return;
    if (view.pane_frame_due) {
        frame_draw();
        view.pane_frame_due = 0;
    }
    pane_title();
    scr.cur_attr = ATTR_NORMAL;
    switch (pane_mode_shown()) {
    case PANE_LOCAL: locals_show(); break;
    case PANE_MEMO: memo_window(); break;
    case PANE_BACK_TRACE: bt_window(); break;
    case PANE_STACK: stack_window(); break;
    default: reg_window(); break;
    }
    kbd.key_notice_pending = 0;
    popup_state(0, 1);
}
