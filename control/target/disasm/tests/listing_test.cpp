// Listing lines of words read from the simulated target through the
// memory layer: the line's columns, unreadable words, the access-error
// state around the read.
#include "control/target/disasm/disasm.h"
#include "control/target/memaccess.h"
#include "tests/support/target_fixture.h"
#include <cstring>
#include <string>

namespace {

class DisasmListing : public TargetTest {
protected:
    void SetUp() override {
        begin();
        boot();
    }
};

TEST_F(DisasmListing, LinesOfTargetWordsAdvanceThePosition) {
    tgt.access_error = ACC_OK;
    tgt_write_word(0x80001000, 0x27BDFFE8);
    tgt_write_word(0x80001004, 0x8FBF0014);
    tgt_write_word(0x80001008, 0x7C000000);
    ASSERT_EQ(tgt.access_error, ACC_OK);
    dis.dis_addr = 0x80001000;
    char line[DIS_LINE_SIZE];
    disasm_line(1, line);
    EXPECT_STREQ(line, "80001000 27BDFFE8    ADDIU\tr29,r29,-18");
    EXPECT_EQ(std::strchr(line, '\t') - line, DIS_TEXT_COLUMN + 5);   // the text starts at column 21
    disasm_line(1, line);
    EXPECT_STREQ(line, "80001004 8FBF0014    LW\tr31,14(r29)");
    // To the console, without a line feed.
    char out[128] = {};
    capture_begin(out, sizeof out);
    disasm_line(0, line);
    capture_end();
    EXPECT_STREQ(out, "80001008 7C000000    ????");
    EXPECT_EQ(dis.dis_addr, 0x8000100Cu);
    // The listing of a word in hand is the same line.
    dis.insn_word = 0x8FBF0014;
    dis_listing(0x80001004, line);
    EXPECT_STREQ(line, "80001004 8FBF0014    LW\tr31,14(r29)");
}

TEST_F(DisasmListing, AnUnreadableWordShowsThreeMarksAndClearsTheError) {
    // kuseg without a TLB entry: the monitor cannot read it.
    char text[DIS_TEXT_SIZE];
    disasm_at(0x00000030, text);
    EXPECT_STREQ(text, "???");
    EXPECT_EQ(tgt.access_error, ACC_OK);
    EXPECT_NE(dis.fetch_error, 0);
}

TEST_F(DisasmListing, AnEarlierErrorDoesNotHideAReadableWord) {
    tgt_write_word(0x80001000, 0x03E00008);
    tgt.access_error = ACC_FAILED;                    // left by an earlier access
    char text[DIS_TEXT_SIZE];
    disasm_at(0x80001000, text);
    EXPECT_STREQ(text, "JR\tr31");
    EXPECT_EQ(tgt.access_error, ACC_FAILED);          // and kept for its owner
    EXPECT_EQ(dis.fetch_error, 0);
}

}  // namespace
