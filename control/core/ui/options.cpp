// OPTION and the options popup.
//
// Notes on behaviour chosen here:
// - In an entry's line the selected value's keyword is shown in reverse
//   (the normal attribute's colours swapped), so that the choice is seen
//   in the line drawn in reverse too.
#include "control/core/ui/options.h"
#include "common/scope_exit.h"
#include "common/text.h"
#include "control/core/commands.h"
#include "control/core/ui/keyboard.h"
#include "control/core/link/link.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/popup.h"
#include "control/core/ui/screen.h"
#include "control/symbols/store.h"
#include <cstring>

// Holds the run mode and the code and data models, and lets a command or a popup change how symbol
// case is treated. Both work on an option_record: options_get turns the live flags into small
// value numbers, the caller edits that copy, and options_put turns it back into flags. For the
// case entry, the same number picks the keyword that is parsed and drawn. That setting lives in
// sym_options, the others in opts, so options_put writes to both.
options_state opts;

namespace {

constexpr int LINE_COL = 57;
constexpr int BOX_LEFT = 56, BOX_RIGHT = 80;   // columns 56 to 79
constexpr int MOVE_UP = 5, MOVE_LEFT = 6, MOVE_RIGHT = 7, MOVE_DOWN = 8;

// Each entry's value keywords and where they stand in its label.
struct entry_keywords {
    // Offsets are bytes from the label's start, as option_line counts them; rewording a label
    // means changing them too.
    int count;
    const char* word[3];
    int at[3];
};
constexpr entry_keywords keywords[OPTION_ENTRIES] = {
    {0, {}, {}},
    {3, {"0", "1", "2"}, {15, 17, 19}},
    {2, {"ON", "OFF"}, {14, 17}},
    {2, {"ON", "OFF"}, {14, 17}},
    {2, {"ON", "OFF"}, {14, 17}},
    {2, {"SMALL", "LARGE"}, {9, 15}},
    {2, {"SMALL", "LARGE"}, {9, 15}},
};

// The low and high four bits trade places: 0x07 becomes 0x70.
int swap_colours(int attr) { return ((attr & 0x0F) << 4) | ((attr >> 4) & 0x0F); }

int option_row(int entry) { return scr.lines + entry - 3 - (entry > 3 ? 3 : 0); }

}  // namespace

// The case setting is outside opts and keeps its value here.
void options_defaults() { opts = {}; }

void options_get(option_record& r) {
    r[0] = 0;
    r[1] = opts.run_mode & RUN_MODE_EXEC;
    r[2] = (opts.run_mode & RUN_MODE_INTERRUPT) ? 1 : 0;
    r[3] = (opts.run_mode & RUN_MODE_NO_SWAP) ? 0 : 1;
    // Inverted, as value 0 is the keyword ON: exact case gives 0.
    r[4] = sym_options.exact_case ? 0 : 1;
    r[5] = opts.code_model == CODE_MODEL_LARGE ? 1 : 0;
    r[6] = opts.data_model == DATA_MODEL_LARGE ? 1 : 0;
}

void options_put(const option_record& r) {
    // The mode is built afresh, so bits other than the three handled here are dropped.
    u16 mode = static_cast<u16>(r[1] & RUN_MODE_EXEC);
    if (r[2]) mode |= RUN_MODE_INTERRUPT;
    if (!r[3]) mode |= RUN_MODE_NO_SWAP;
    opts.run_mode = mode;
    sym_options.exact_case = r[4] ? 0 : 1;
    opts.code_model = r[5] ? CODE_MODEL_LARGE : CODE_MODEL_SMALL;
    opts.data_model = r[6] ? DATA_MODEL_LARGE : DATA_MODEL_SMALL;
}

void option_set(option_record& r, int entry, int value) {
    if (entry >= 0 && entry < OPTION_ENTRIES) r[entry] = static_cast<u16>(value);
}

int option_keyword(const char* kw0, const char* kw1, const char* kw2) {
    // A comma means the value was left out: -1 tells the caller to keep the present one, and no
    // error is set.
    if (*prs.arg_cursor == ',') return -1;
    skip_blanks();
    const char* const kws[] = {kw0, kw1, kw2};
    for (int i = 0; i < 3; ++i) {
        if (kws[i] && match_keyword(kws[i]) == 0) return i;
    }
    prs.cmd_err = 1;
    return -2;
}

void cmd_option() {
    option_record r;
    options_get(r);
    skip_blanks();
    if (!*prs.arg_cursor) return;
    const entry_keywords& k = keywords[OPTION_LATTER_CASE];
    const int v = option_keyword(k.word[0], k.word[1], nullptr);
    if (v >= 0 && v != r[OPTION_LATTER_CASE]) option_set(r, OPTION_LATTER_CASE, v);
    // Returning before options_put leaves the settings untouched after a bad keyword.
    if (prs.cmd_err) {
        error_msg(MSG_ILLEGAL_DATA);
        return;
    }
    options_put(r);
}

void option_line(int entry, int attribute, int value) {
    if (entry < 0 || entry >= OPTION_ENTRIES) return;
    char label[LINE_SIZE];
    copy_bounded(label, msg_get(msg_after(MSG_OPTION_STATUS, entry)), sizeof label);
    const int row = option_row(entry);
    if (row < 0 || row > scr.lines) return;
    // The label proper ends at its " [" (or two blanks).
    int end = 0;
    while (label[end] && !(label[end] == ' ' && (label[end + 1] == '[' || label[end + 1] == ' '))) ++end;
    const entry_keywords& k = keywords[entry];
    int from = -1, to = -1;
    // A value outside the table, such as -1, leaves from and to equal, so no keyword is reversed.
    // Value 1 of an ON/OFF entry at 14 and 17 reverses bytes 17 to 19.
    if (value >= 0 && value < k.count) {
        from = k.at[value];
        to = from + static_cast<int>(std::strlen(k.word[value]));
    }
    scr_locate(LINE_COL, row);
    for (int i = 0; label[i];) {
        scr.cur_attr = i >= from && i < to ? swap_colours(ATTR_NORMAL) : i < end ? attribute : ATTR_NORMAL;
        // Both bytes of a Shift-JIS pair go out under one attribute, so a colour change cannot
        // split a character.
        const int n = is_sjis_lead(static_cast<u8>(label[i])) && label[i + 1] ? 2 : 1;
        for (int j = 0; j < n; ++j) scr_putc(static_cast<u8>(label[i + j]));
        i += n;
    }
}

void options_popup() {
    option_record r;
    options_get(r);
    const int top = scr.lines - 3;
    {
        popup_guard box(BOX_LEFT, top, BOX_RIGHT, scr.lines + 1, ATTR_HIGHLIGHT);
        if (!box.ok() || popup_state(ATTR_HIGHLIGHT, 0)) return;
        // Declared after the box, so the popup state is restored before the box is destroyed; the
        // early return above skips it.
        scope_exit leave([] { popup_state(0, 1); });
        scr_locate(LINE_COL, top);
        scr_puts(msg_get(MSG_OPTION_STATUS));
        option_line(OPTION_LATTER_CASE, ATTR_HIGHLIGHT, r[OPTION_LATTER_CASE]);
        const int last = keywords[OPTION_LATTER_CASE].count - 1;
        for (;;) {
            option_line(OPTION_LATTER_CASE, ATTR_REVERSE, r[OPTION_LATTER_CASE]);
            const int m = key_wait_move();
            int v = r[OPTION_LATTER_CASE];
            if (m == MOVE_LEFT) {
                if (v > 0) --v;
            } else if (m == MOVE_RIGHT) {
                if (v < last) ++v;
            } else if (m != MOVE_UP && m != MOVE_DOWN) {
                // Any key but the four arrows, ESC included, ends the popup and keeps the choice;
                // there is no cancel.
                break;
            }
            if (v != r[OPTION_LATTER_CASE]) option_set(r, OPTION_LATTER_CASE, v);
        }
    }
    options_put(r);
}
