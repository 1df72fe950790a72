// The in-memory display's text of the screen copy.
#include "workstation/memdisplay.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include <gtest/gtest.h>

using namespace qzterm;

namespace {
// Writes cells straight into the screen copy's memory and checks the UTF-8 text read back. A cell
// is two bytes, character then attribute, so column 2 of row 1 at width 80 starts at byte 164. The
// memory must be allocated before put runs.
void put(int x, int y, std::uint8_t c, std::uint8_t a) {
    std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(scrn.w_width) + static_cast<std::size_t>(x)) * 2;
    scrn.w_vram[i] = c;
    scrn.w_vram[i + 1] = a;
}

TEST(ScreenText, CellsBecomeUtf8Rows) {
    term_reset();
    opt.CRTLIN = 23;
    opt.CRTWID = 80;
    AllocVram();
    ASSERT_EQ(screen_rows().size(), 24u);
    const char* s = "N64>";
    for (int i = 0; s[i]; ++i) put(i, 0, static_cast<std::uint8_t>(s[i]), i == 0 ? ATR_REVERSE : 0);
    put(0, 1, 0x30, ATR_KANJI1 | ATR_BLUE);  // JIS 0x3021: the first kanji of level 1
    put(1, 1, 0x21, ATR_KANJI2 | ATR_BLUE);
    put(2, 1, 0xB1, 0);                      // half-width katakana a
    put(3, 1, 0x21, ATR_KANJI2);             // a second half alone
    put(4, 1, 0x07, 0);                      // a control byte
    put(5, 1, 'z', 0);
    std::vector<std::string> rows = screen_rows();
    EXPECT_EQ(rows[0].substr(0, 6), "N64>  ");
    EXPECT_EQ(rows[0].size(), 80u);
    // Nine bytes cover six columns: three for the kanji pair, three for the katakana, one blank
    // each for the stray half and the control byte, then z.
    EXPECT_EQ(rows[1].substr(0, 9), "\xE4\xBA\x9C\xEF\xBD\xB1  z");
    EXPECT_TRUE(screen_shows("N64>"));
    EXPECT_TRUE(screen_shows("\xE4\xBA\x9C"));
    EXPECT_FALSE(screen_shows("N64>z"));
    std::string t = screen_text();
    // Trailing blanks are dropped here, while screen_rows keeps the full width.
    EXPECT_EQ(t.substr(0, 5), "N64>\n");
    term_reset();
}
}  // namespace
