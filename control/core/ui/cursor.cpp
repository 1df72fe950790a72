// The soft cursors, the pacing tick of the key waits and the display
// switch of the PC.
//
// Notes on behaviour chosen here:
// - Each poll of a key wait first makes the profiler's sampling attempt
//   (it keeps its own interval), then the stop poll of a pacing tick
//   (both in key_idle).
// - The pacing tick of a key wait is the keyboard's (key_idle): it counts
//   and polls a running target whichever cursor is shown (also while SHIFT
//   holds the solid one, and while the code window has the focus), so the
//   target keeps its pace whatever the cursor does; a stop seen removes
//   both cursors and ends the key wait. The cursor is told whether a tick
//   fell due, which paces its blinking; drawing it makes no poll of its own.
// - The solid cursor keeps the cell's attribute, as the blinking one does,
//   and puts exactly that back: a reverse cell is reverse again after the
//   cursor leaves.
// - A cursor puts the attribute back only while the cell still has the
//   one the cursor gave it (a cell written over meanwhile keeps its new
//   attribute); a shown blinking cursor whose cell was written over is
//   drawn again at the next poll.
// - The DOS screen's first use keeps the PC's state for both screens, so
//   that the first exchange gives the debugger's screen the DOS state the
//   program started with.
#include "control/core/ui/cursor.h"
#include "control/core/ui/fnbar.h"
#include "control/core/ui/keyboard.h"
#include "control/core/ui/lineedit.h"
#include "control/core/link/link.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "platform/pcdisplay/pcdisplay.h"
#include <cstring>

cursor_state curs;

namespace {
// What a screen of the PC display keeps while the other one is shown.
struct screen_kept {
    int col = 0, row = 0;
    u8 dos_state[PC_DOS_STATE_BYTES] = {};
    int mode_page = 3;
};

struct cursor_private {
    int tick_due = 0;                  // the current poll is a due tick
    int screen1_used = 0;
    screen_kept kept[2];
    // The video records: the debugger's palette, and the DOS screen's.
    u8 video[2][VIDEO_RECORD_BYTES] = {
        {0, 1, 2, 3, 4, 5, 6, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0, 0, 0, 0, 0},
        {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0, 1, 0, 0, 0},
    };
    // The save area: the page being exchanged, and the page of the screen
    // not on display.
    u8 page_buf[PC_TEXT_PAGE_BYTES] = {};
    u8 page_other[PC_TEXT_PAGE_BYTES] = {};
};
cursor_private own;

bool on_image(int column, int row) { return column >= 0 && column < scr.cols && row >= 0 && row <= scr.lines; }

// The attribute of a cell back, when it still has the one a cursor gave it.
void attr_back(int column, int row, int saved) {
    if (!on_image(column, row)) return;
    const int c = scr_cell_char(column, row), a = scr_cell_attr(column, row);
    if (a == cursor_attr(saved) && a != saved) scr_set_cell(column, row, c, saved);
}

void blink_draw(int column, int row) {
    curs.blink_col = column;
    curs.blink_row = row;
    curs.countdown = CURSOR_PHASE_TICKS;
    curs.blink = BLINK_SHOWN;
    if (!on_image(column, row)) return;
    curs.blink_attr = scr_cell_attr(column, row);
    scr_set_cell(column, row, scr_cell_char(column, row), cursor_attr(curs.blink_attr));
    lnk.push_now = 1;
}

// Where the blinking cursor stands while the code window has the focus.
void blink_at_code() {
    int col = 0, row = 0;
    code_cursor_cell(&col, &row);
    cursor_blink(col, row);
}

void keep_pc_state(screen_kept& k) {
    pc_cursor_get(&k.col, &k.row);
    pc_dos_state_save(k.dos_state);
    k.mode_page = mode_page_get();
}
}  // namespace

void cursor_defaults() {
    curs = {};
    own = {};
}

int cursor_attr(int attr) {
    attr &= 0xFF;
    return attr & 0x0F ? (attr << 4) & 0xFF : attr >> 4;
}

// ---------------------------------------------------------------- soft cursors

void cursor_update(int due) {
    own.tick_due = due;
    const int col = scr.win_live.col, row = scr.win_live.row;
    if (lnk.key_shift & KS_SHIFT) {
        cursor_blink_off();
        cursor_solid_on(col, row);
    } else if (ledit.edit_cursor >= ledit.edit_end) {
        cursor_solid_off();
        if (view.code_focus)
            blink_at_code();
        else
            cursor_blink(col, row);
    } else {
        cursor_solid_on(col, row);
        if (view.code_focus)
            blink_at_code();
        else
            cursor_blink_off();
    }
}

void cursor_blink(int column, int row) {
    if (curs.blink != BLINK_OFF && (curs.blink_col != column || curs.blink_row != row)) cursor_blink_off();
    // A shown cursor whose cell was written over is drawn again at once.
    if (curs.blink == BLINK_SHOWN && on_image(column, row) &&
        scr_cell_attr(column, row) != cursor_attr(curs.blink_attr))
        curs.blink = BLINK_OFF;
    if (curs.blink == BLINK_OFF) {
        blink_draw(column, row);
        return;
    }
    if (!own.tick_due || --curs.countdown > 0) return;
    if (curs.blink == BLINK_SHOWN) {
        attr_back(curs.blink_col, curs.blink_row, curs.blink_attr);
        curs.blink = BLINK_HIDDEN;
        curs.countdown = CURSOR_PHASE_TICKS;
        lnk.push_now = 1;
    } else {
        blink_draw(column, row);
    }
}

void cursor_blink_off() {
    if (curs.blink == BLINK_SHOWN) attr_back(curs.blink_col, curs.blink_row, curs.blink_attr);
    curs.blink = BLINK_OFF;
}

void cursor_solid_on(int column, int row) {
    if (curs.solid_row >= 0 && (curs.solid_col != column || curs.solid_row != row)) cursor_solid_off();
    if (curs.solid_row >= 0 || !on_image(column, row)) return;
    curs.solid_col = column;
    curs.solid_row = row;
    curs.solid_attr = scr_cell_attr(column, row);
    if (curs.solid_attr & 0x0F) {
        scr_set_cell(column, row, scr_cell_char(column, row), cursor_attr(curs.solid_attr));
        lnk.push_now = 1;
    }
}

void cursor_solid_off() {
    if (curs.solid_row < 0) return;
    attr_back(curs.solid_col, curs.solid_row, curs.solid_attr);
    curs.solid_row = -1;
}

// ---------------------------------------------------------------- the PC's display

int mode_page_get() { return pc_mode_page_get(); }

void mode_page_set(int mode_page) {
    if ((mode_page_get() & 0xFF) != (mode_page & 0xFF)) pc_mode_set((mode_page & 0x7F) | 0x80);
    pc_page_set(mode_page >> 8 & 0xFF);
}

void palette_set(u8* record) {
    if ((mode_page_get() & 0x7F) == 3) record[VR_NO_PALETTE] = 0;
    if (record[VR_NO_PALETTE]) return;
    pc_palette_load(record);
    pc_blink_set(record[VR_BLINK]);
}

void screen_switch(int n) {
    if (settings.asm_mode || (n != 0 && n != 1) || n == curs.screen) return;
    if (n == 1 && !own.screen1_used) {
        own.screen1_used = 1;
        for (int i = 0; i < PC_TEXT_PAGE_BYTES; i += 2) {
            own.page_other[i] = 0;
            own.page_other[i + 1] = ATTR_NORMAL;
        }
        pc_page_set(0);
        keep_pc_state(own.kept[1]);
        own.kept[0] = own.kept[1];
        own.kept[0].mode_page = 3;
        own.kept[0].col = own.kept[0].row = 0;
        curs.screen = 1;
        return;
    }
    // The PC's state and its text page exchanged with the other screen's.
    keep_pc_state(own.kept[curs.screen]);
    const screen_kept& to = own.kept[n];
    mode_page_set(to.mode_page);
    pc_cursor_set(to.col, to.row);
    pc_dos_state_restore(to.dos_state);
    pc_text_page_read(own.page_buf);
    pc_text_page_write(own.page_other);
    std::memcpy(own.page_other, own.page_buf, sizeof own.page_other);
    palette_set(own.video[n]);
    if (n == 0) {
        pc_cursor_shape(1);
    } else {
        pc_cursor_shape(0);
        pc_cursor_set(to.col, to.row);
    }
    curs.screen = n;
    if (n == 0) fkey_bar();
    dirty_rect(0, 0, scr.cols, scr.lines + 1);
    dirty_flush();
}
