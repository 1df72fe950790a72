// The function-key bar: key numbers, the labels of the current set and the
// radix mark.
#include "control/core/fnbar.h"
#include "control/core/screen.h"
#include "control/core/settings.h"

// Redraws the whole key row on each call, taking ten labels from the offset held in fnbar and the
// closing mark from settings.input_radix.
fnbar_state fnbar;

namespace {
// Sets of ten labels, six cells each; a set's number is the index of its first label.
const char* const labels[50] = {
    " File ", "OptWin", " SrcSW", "Search", "  Go  ", "Inspct", " Come ", " Trace", " Break", " Step ",
    "RegWin", " Optsw", "SrcSW1", "Srch\x18 ", "Return", "Inspct", " Watch", " View ", "  Get ", "  Sel ",
    "  C1  ", "Histry", "  CA  ", "Ln Top", "Ln Bot", "ExtSym", "Ln Can", "AllCan", "      ", "Option",
    "      ", "      ", "      ", " Zoom ", "16<>10", "Inspct", " Watch", " View ", " Range", "Change",
    " Mem1 ", " Mem2 ", " Mem3 ", " Mem4 ", " Mem5 ", "Inspct", " Watch", " View ", "  Get ", " Mem10",
};
}  // namespace

void fnbar_defaults() { fnbar = {}; }

void fkey_bar() {
    int row = scr.lines;
    int col = 0;
    auto put = [&](const char* s, int attr) {
        for (; *s && col < scr.cols; ++s) scr_set_cell(col++, row, static_cast<unsigned char>(*s), attr);
    };
    // Blanks the full row first, as the bar's 76 cells may not reach its end.
    for (int c = 0; c < scr.cols; ++c) scr_set_cell(c, row, ' ', ATTR_NORMAL);
    scr_set_cell(col++, row, ' ', ATTR_NONE);
    put("1", ATTR_YELLOW);
    // 40 + 9 is the last label index; a value outside 0..40, such as 0x8000, shows set 0.
    int set = fnbar.fkey_set >= 0 && fnbar.fkey_set <= 40 ? fnbar.fkey_set : 0;
    for (int i = 1; i <= 10; ++i) {
        put(labels[set + i - 1], ATTR_REVERSE);
        if (i <= 8) {
            // The next key's number: i = 1 gives '2', i = 8 gives '9'.
            char digit[2] = {static_cast<char>('1' + i), 0};
            put(digit, ATTR_YELLOW);
        } else if (i == 9) {
            put("10", ATTR_YELLOW);
        }
    }
    put(settings.input_radix == 16 ? "(16)" : "(10)", ATTR_NORMAL);
}
