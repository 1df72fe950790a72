// The in-memory display: the screen is the core's copy of the cells; this
// display only counts what would have been drawn, and turns the copy into
// text.
#pragma once
#include "workstation/display.h"
#include <string>
#include <vector>

namespace qzterm {

class MemDisplay : public Display {
public:
    int open(int lines, int columns) override;
    void redraw(int x1, int y1, int x2, int y2) override;
    void bell() override { ++bells; }
    void set_mode(int m) override { mode = m; }

    int lines = 0, columns = 0;
    int mode = 1;
    int bells = 0;
    long redraws = 0;
    int last_x1 = -1, last_y1 = -1, last_x2 = -1, last_y2 = -1;
};

// The screen copy as UTF-8 rows: double-byte characters (JIS X 0208 in a
// first and second cell) as one character, half-width katakana as such,
// control bytes and stray halves as blanks. Trailing blanks are kept.
std::vector<std::string> screen_rows();
std::string screen_text();     // rows joined with '\n', trailing blanks cut
// The attribute of each cell as two hex digits, in the control program's
// attribute codes (attr_from_wire, common/wire.h), one string per row.
std::vector<std::string> screen_attr_rows();
bool screen_shows(const std::string& text);

}  // namespace qzterm
