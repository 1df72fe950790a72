/*
 * Drives the display calls and checks them from two sides: the list of texts that requests leave
 * behind, and the state read back through the getters. Both tests work on the same display state,
 * so each starts and ends with pc_clear.
 */
#include "platform/pcdisplay/pcdisplay.h"
#include <gtest/gtest.h>
#include <cstring>

TEST(PcDisplayTest, RequestsAreRecordedAsShortTexts) {
    pc_clear();
    pc_mode_set(3);
    pc_page_set(0);
    pc_cursor_set(0, 0);
    pc_palette_set();
    pc_cursor_shape(1);
    EXPECT_EQ(int10_call(0x0003), 0);
    // Answers 0 but leaves no text: the expected list goes from "int10 0003" straight to "beep
    // 20".
    EXPECT_EQ(int16_call(0x0200), 0);
    speaker_beep(20);
    std::vector<std::string> expect = {"mode 3", "page 0", "cursor 0,0", "palette",
                                       "cursor hide", "int10 0003", "beep 20"};
    EXPECT_EQ(pc_recorded(), expect);
    pc_clear();
    EXPECT_TRUE(pc_recorded().empty());
}

// A mode, page, cursor, text page and DOS state given to the display are
// what it answers afterwards.
TEST(PcDisplayTest, TheDisplayKeepsWhatItIsGiven) {
    pc_clear();
    EXPECT_EQ(pc_mode_page_get(), 3);
    pc_mode_set(0x83);
    pc_page_set(1);
    // The page is in the high byte and the mode in the low one, without bit 0x80 of the mode set:
    // 0x83 on page 1 reads 0x103.
    EXPECT_EQ(pc_mode_page_get(), 0x103);
    pc_cursor_set(5, 7);
    int c = 0, r = 0;
    pc_cursor_get(&c, &r);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(r, 7);
    std::uint8_t page[PC_TEXT_PAGE_BYTES], back[PC_TEXT_PAGE_BYTES];
    // The cast wraps at 256 (37 * 7 = 259 gives 3), and a value comes back only after 256 bytes,
    // so a shifted copy would show.
    for (int i = 0; i < PC_TEXT_PAGE_BYTES; ++i) page[i] = static_cast<std::uint8_t>(i * 7);
    pc_text_page_write(page);
    pc_text_page_read(back);
    EXPECT_EQ(0, std::memcmp(page, back, sizeof page));
    const std::uint8_t dos[PC_DOS_STATE_BYTES] = {1, 2, 3, 4, 5, 6, 7};
    std::uint8_t got[PC_DOS_STATE_BYTES];
    pc_dos_state_restore(dos);
    pc_dos_state_save(got);
    EXPECT_EQ(0, std::memcmp(dos, got, sizeof dos));
    pc_clear();
}
