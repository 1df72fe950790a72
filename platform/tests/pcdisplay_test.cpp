#include "platform/pcdisplay/pcdisplay.h"
#include <gtest/gtest.h>

TEST(PcDisplayTest, RequestsAreRecordedAsShortTexts) {
    pc_clear();
    pc_mode_set(3);
    pc_page_set(0);
    pc_cursor_set(0, 0);
    pc_palette_set();
    pc_screen_switch(1);
    EXPECT_EQ(int10_call(0x0003), 0);
    EXPECT_EQ(int16_call(0x0200), 0);
    speaker_beep(20);
    std::vector<std::string> expect = {"mode 3", "page 0", "cursor 0,0", "palette",
                                       "switch 1", "int10 0003", "beep 20"};
    EXPECT_EQ(pc_recorded(), expect);
    pc_clear();
    EXPECT_TRUE(pc_recorded().empty());
}
