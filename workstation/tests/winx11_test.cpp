// The X window's plain rules: cells to pixels and back, the size a user
// resize gives, the runs a row is drawn in, and the colours of the wire
// attributes.
#include "common/wire.h"
#include "workstation/qzwinx11.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qzterm;

namespace {
constexpr cell_size CS{7, 14};

TEST(WinX11, CellsMapToPixels) {
    struct Case {
        int col, row, left, top, baseline, uline;
    } cases[] = {{0, 0, 0, 0, 12, 12}, {3, 5, 21, 70, 82, 82}, {79, 55, 553, 770, 782, 782}, {149, 79, 1043, 1106, 1118, 1118}};
    for (const Case& c : cases) {
        EXPECT_EQ(cell_left(c.col, CS), c.left);
        EXPECT_EQ(cell_top(c.row, CS), c.top);
        EXPECT_EQ(cell_baseline(c.row, CS), c.baseline);
        EXPECT_EQ(cell_uline(c.row, CS), c.uline);
    }
}

TEST(WinX11, PixelRectanglesCoverTheCellsTheyTouch) {
    struct Case {
        int x, y, w, h;
        cell_box want;
    } cases[] = {
        {0, 0, 1, 1, {0, 0, 0, 0}},                 // one pixel: one cell
        {6, 13, 1, 1, {0, 0, 0, 0}},                // the cell's last pixel
        {7, 14, 1, 1, {1, 1, 1, 1}},
        {6, 13, 2, 2, {0, 0, 1, 1}},                // across a corner: four cells
        {0, 0, 560, 784, {0, 0, 79, 55}},           // the whole window
        {500, 700, 400, 400, {71, 50, 79, 55}},     // clipped to the grid
        {-10, -10, 12, 12, {0, 0, 0, 0}},
        {600, 0, 10, 10, {0, 0, -1, -1}},           // outside: nothing
        {0, 0, 0, 5, {0, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        cell_box b = cells_of_pixels(c.x, c.y, c.w, c.h, CS, 80, 56);
        EXPECT_EQ(b.x1, c.want.x1) << c.x << "," << c.y;
        EXPECT_EQ(b.y1, c.want.y1) << c.x << "," << c.y;
        EXPECT_EQ(b.x2, c.want.x2) << c.x << "," << c.y;
        EXPECT_EQ(b.y2, c.want.y2) << c.x << "," << c.y;
    }
}

TEST(WinX11, UserResizesAreKeptWithinTheLimits) {
    struct Case {
        int pw, ph, lines, cols;
    } cases[] = {
        {700, 434, 30, 100}, {703, 440, 30, 100},   // partial cells are dropped
        {560, 784, 55, 80},  {300, 200, 22, 80},    // too small: 80 x 23 cells
        {0, 0, 22, 80},      {2000, 2000, 79, 150}, // too large: 150 x 80 cells
        {1050, 1120, 79, 150}, {560, 322, 22, 80},
    };
    for (const Case& c : cases) {
        int lines = -1, cols = -1;
        cells_for_window(c.pw, c.ph, CS, lines, cols);
        EXPECT_EQ(lines, c.lines) << c.pw << "x" << c.ph;
        EXPECT_EQ(cols, c.cols) << c.pw << "x" << c.ph;
    }
}

// A row from a picture: per cell a character and an attribute.
std::vector<std::uint8_t> row_of(const std::vector<std::pair<char, std::uint8_t>>& cells) {
    std::vector<std::uint8_t> r;
    for (auto [c, a] : cells) {
        r.push_back(static_cast<std::uint8_t>(c));
        r.push_back(a);
    }
    return r;
}

std::string runs_text(const std::vector<cell_run>& runs) {
    std::string s;
    for (const cell_run& r : runs)
        s += std::to_string(r.x) + (r.dbcs ? "d" : "s") + std::to_string(r.cells) + "/" + std::to_string(r.attr) + " ";
    return s;
}

TEST(WinX11, RowsAreDrawnInRunsOfEqualAttributeAndKind) {
    const std::uint8_t K1 = ATR_KANJI1, K2 = ATR_KANJI2;
    // a b [pair] [pair] c(rev) d(rev) e(uline) [pair, rev]
    const auto row = row_of({{'a', 0}, {'b', 0}, {0x24, K1}, {0x22, K2}, {0x30, K1}, {0x21, K2},
                             {'c', 1}, {'d', 1}, {'e', 0x20}, {0x24, K1 | 1}, {0x22, K2 | 1}});
    const int w = 11;
    struct Case {
        int x1, x2;
        const char* want;
    } cases[] = {
        {0, 10, "0s2/0 2d4/0 6s2/1 8s1/32 9d2/1 "},
        {3, 3, "2d2/0 "},                            // a second half alone: the whole character
        {2, 2, "2d2/0 "},                            // a first half alone: the whole character
        {5, 7, "4d2/0 6s2/1 "},
        {0, 0, "0s1/0 "},
        {10, 10, "9d2/1 "},
        {8, 20, "8s1/32 9d2/1 "},                    // clipped to the row
    };
    for (const Case& c : cases) EXPECT_EQ(runs_text(row_runs(row.data(), w, c.x1, c.x2)), c.want) << c.x1 << ".." << c.x2;
}

TEST(WinX11, StrayHalvesAreSingleByteBlanks) {
    const std::uint8_t K1 = ATR_KANJI1, K2 = ATR_KANJI2;
    struct Case {
        std::vector<std::pair<char, std::uint8_t>> cells;
        int x1, x2;
        const char* want;
    } cases[] = {
        {{{0x24, K2}, {'a', 0}}, 0, 1, "0s2/0 "},                   // a second half at column 0
        {{{'a', 0}, {0x24, K1}}, 0, 1, "0s2/0 "},                   // a first half in the last column
        {{{0x24, K1}, {'b', 0}, {'c', 0}}, 0, 2, "0s3/0 "},         // a first half before a single cell
        {{{'a', 0}, {0x22, 0x40}}, 1, 1, "1s1/0 "},                 // bit 6 alone, no first half before it
        {{{0x24, K1}, {0x22, 0x40}}, 1, 1, "0d2/0 "},               // bit 6 alone counts as a second half
        {{{0x24, K1}, {0x22, K2 | 1}}, 0, 1, "0d2/0 "},             // halves that differ: the first's attribute
    };
    for (const Case& c : cases) {
        const auto row = row_of(c.cells);
        EXPECT_EQ(runs_text(row_runs(row.data(), static_cast<int>(c.cells.size()), c.x1, c.x2)), c.want);
    }
    const std::uint8_t stray[2] = {0x24, K1}, cleared[2] = {0, 0}, plain[2] = {'x', 0x05};
    EXPECT_EQ(cell_glyph(stray), ' ');
    EXPECT_EQ(cell_glyph(cleared), ' ');
    EXPECT_EQ(cell_glyph(plain), 'x');
}

TEST(WinX11, WireAttributesChooseTheirColours) {
    const x_pixels px{100, 200, 0, {1, 2, 3, 4}};   // fg, bg, border; blue, green, yellow, red
    struct Case {
        int attr;
        unsigned long fg, bg;
    } cases[] = {
        {0x00, 100, 200},                           // normal
        {0x01, 200, 100},                           // reverse
        {0x02, 1, 200},   {0x04, 2, 200},   {0x08, 3, 200},   {0x10, 4, 200},
        {0x03, 100, 1},                             // reverse, blue slot
        {0x05, 100, 2},   {0x09, 100, 3},
        {0x06, 100, 200},                           // two slots: the foreground
        {0x07, 200, 100},                           // two slots, reverse
        {0x20, 100, 200},                           // underline keeps the colours
        {0x22, 1, 200},
        {0x80 | 0x02, 1, 200}, {0xC0 | 0x03, 100, 1},   // marks do not count
    };
    for (const Case& c : cases) {
        unsigned long fg = 0, bg = 0;
        getcolor(c.attr, px, fg, bg);
        EXPECT_EQ(fg, c.fg) << "attribute " << c.attr;
        EXPECT_EQ(bg, c.bg) << "attribute " << c.attr;
    }
}
}  // namespace
