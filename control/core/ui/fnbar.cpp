// The function-key bar in the image's last row: key numbers, the labels of
// the current set (or the memos) and the radix mark.
//
// Notes on behaviour chosen here:
// - A memo's label is its first six bytes, never ending inside a
//   double-byte character (a blank takes the place of a cut one); bytes
//   the screen writer would take as controls show as blanks.
#include "control/core/ui/fnbar.h"
#include "control/core/ui/keyboard.h"
#include "control/core/messages.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/state.h"
#include <cstring>

fnbar_state fnbar;

namespace {
constexpr int LABEL = 6;

// Label sets 0, 10, 20, 30 and 40, ten labels each. "Srch" is followed by
// the double-byte up arrow (0x81 0xAA), which English mode replaces by a
// blank and the single-byte arrow.
const char* const labels[50] = {
    " File ", "OptWin", " SrcSW", "Search", "  Go  ", "Inspct", " Come ", " Trace", " Break", " Step ",
    "RegWin", " Optsw", "SrcSW1", "Srch\x81\xAA", "Return", "Inspct", " Watch", " View ", "  Get ", "  Sel ",
    "  C1  ", "Histry", "  CA  ", "Ln Top", "Ln Bot", "ExtSym", "Ln Can", "AllCan", "      ", "Option",
    "      ", "      ", "      ", " Zoom ", "16<>10", "Inspct", " Watch", " View ", " Range", "Change",
    " Mem1 ", " Mem2 ", " Mem3 ", " Mem4 ", " Mem5 ", "Inspct", " Watch", " View ", "  Get ", " Mem10",
};

// Label i (1-10) of the current set, as the bar shows it.
void label_text(int i, char out[LABEL + 1]) {
    std::memset(out, ' ', LABEL);
    out[LABEL] = 0;
    if (fnbar.fkey_set == FKEY_MEMOS) {
        const char* memo = memo_text(i);
        int n = 0;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(memo ? memo : ""); *p && n < LABEL;) {
            if (is_sjis_lead(*p) && p[1]) {
                if (n + 2 > LABEL) break;
                out[n++] = static_cast<char>(*p++);
                out[n++] = static_cast<char>(*p++);
                continue;
            }
            out[n++] = static_cast<char>(*p < 0x20 || *p >= 0xFE ? ' ' : *p);
            ++p;
        }
        return;
    }
    if (kbd.key_mode == 2 && i >= 9) return;
    const int set = fnbar.fkey_set >= 0 && fnbar.fkey_set <= 40 && fnbar.fkey_set % 10 == 0 ? fnbar.fkey_set : 0;
    std::memcpy(out, labels[set + i - 1], LABEL);
    if (msgs.lang == 0 && static_cast<unsigned char>(out[4]) == 0x81 && static_cast<unsigned char>(out[5]) == 0xAA) {
        out[4] = ' ';
        out[5] = 0x18;
    }
}
}  // namespace

void fnbar_defaults() { fnbar = {}; }

void fkey_bar() {
    const int row = scr.lines;
    int col = 0;
    auto put = [&](const char* s, int attr) {
        for (; *s && col < scr.cols; ++s) scr_set_cell(col++, row, static_cast<unsigned char>(*s), attr);
    };
    scr_set_cell(col++, row, ' ', ATTR_NONE);
    put("1", ATTR_YELLOW);
    char label[LABEL + 1];
    for (int i = 1; i <= 10; ++i) {
        label_text(i, label);
        put(label, ATTR_REVERSE);
        if (i <= 8) {
            const char digit[2] = {static_cast<char>('1' + i), 0};
            put(digit, ATTR_YELLOW);
        } else if (i == 9) {
            put("10", ATTR_YELLOW);
        }
    }
    put(settings.input_radix == 16 ? "(16)" : "(10)", ATTR_NORMAL);
    while (col < scr.cols) scr_set_cell(col++, row, ' ', ATTR_NORMAL);
}
