// The start-up message table: English texts as shown, Japanese texts valid
// CP932 with the same layout, unused numbers empty in both languages.
#include "control/target/config.h"
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <iconv.h>
#include <string>

namespace {

// The conversion's result is thrown away; what counts is that iconv consumes the whole input. A
// double-byte character cut off at the end makes iconv return -1, and so does a byte pair that
// CP932 does not define. On a system without the CP932 converter the answer is false for every
// text.
bool cp932_valid(const std::string& in) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // A one-byte CP932 character can take three bytes in UTF-8, so four per input byte leave room
    // and a full buffer can never pass for an invalid text.
    std::string out(in.size() * 4 + 4, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    iconv_close(cd);
    return ok;
}

int count_of(const std::string& s, const char* what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST(StartMessages, TablesAgree) {
    const int shown[] = {0, 1, 2, 3, 4, 12, 13, 14, 20, 21, 22, 23};
    for (int n = 0; n < START_MSG_COUNT; ++n) {
        SCOPED_TRACE(n);
        std::string en = start_msg_en[n], jp = start_msg_jp[n];
        bool used = std::find(std::begin(shown), std::end(shown), n) != std::end(shown);
        EXPECT_EQ(!en.empty(), used);
        EXPECT_EQ(!jp.empty(), used);
        if (!used) continue;
        EXPECT_TRUE(cp932_valid(jp));
        EXPECT_EQ(jp[0], '\n');
        // Both counts together also catch a conversion other than %s that only one language has.
        EXPECT_EQ(count_of(jp, "%"), count_of(en, "%"));
        EXPECT_EQ(count_of(jp, "%s"), count_of(en, "%s"));
        EXPECT_LT(jp.size(), 148u);
        // The unsigned type matters: CP932 lead bytes are above 0x7F and as signed chars would
        // fail the comparison with 0x20.
        for (unsigned char c : jp) EXPECT_TRUE(c >= 0x20 || c == '\n');
    }
    EXPECT_STREQ(start_msg_jp[START_MSG_WAIT_MONITOR], start_msg_jp[START_MSG_MONITOR_RAM_NG]);
    EXPECT_STREQ(start_msg_en[START_MSG_HW_TROUBLE], "\nHardware trouble. Please check DIPSW,CABLE,CONNECTOR and etc.");
    EXPECT_STREQ(start_msg_en[START_MSG_BAD_CONFIG], "\nWrong configuration file(KQZ%s.CFG) format\nKQZ%s.CFG:");
}

}  // namespace
