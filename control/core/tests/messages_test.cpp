// The message table, fetching, and where printed messages go.
#include "control/core/messages.h"
#include "control/core/link/hostio.h"
#include "control/core/parse.h"
#include "control/core/settings.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Usage lines whose text exists in one language only.
bool jp_only(int n) { return n == 142 || n == 146 || n == 151; }
bool en_only(int n) { return n == 139 || n == 143 || n == 150; }
// Number 87 lies between the two title ranges and is not held to the title rule, which forbids
// line feeds anywhere in the text.
bool is_title(int n) { return (n >= 79 && n <= 86) || (n >= 88 && n <= 101); }

// A text made up only of line feeds has no other character to find, so its full length is the
// count: "\n\n" gives 2 and an empty text gives 0.
size_t leading_lf(const std::string& s) { return s.find_first_not_of('\n') == std::string::npos ? s.size() : s.find_first_not_of('\n'); }
// Counts back from the end and stops at the start of the text, so for a text of line feeds alone
// this equals leading_lf.
size_t trailing_lf(const std::string& s) {
    size_t k = 0;
    while (k < s.size() && s[s.size() - 1 - k] == '\n') ++k;
    return k;
}

// Converts Shift JIS (code page 932) to UTF-8; false when the bytes are not valid.
bool cp932_to_utf8(const char* text, std::string* out) {
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in(text);
    // A one-byte half-width kana grows to three bytes in UTF-8, so four bytes for each input byte
    // is enough room. The extra four keep the buffer non-empty for an empty text.
    std::vector<char> buf(in.size() * 4 + 4);
    char* ip = in.data();
    size_t il = in.size();
    char* op = buf.data();
    size_t ol = buf.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    // iconv can return a non-negative count of inexact conversions, so only -1 means failure.
    // Input left over also counts as failure.
    bool ok = r != static_cast<size_t>(-1) && il == 0;
    // Flush any shift state and catch a truncated final character.
    if (ok && iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) ok = false;
    iconv_close(cd);
    // iconv has moved op past the last byte written, so it marks the end of the result. On failure
    // the caller's string is left as it was.
    if (ok) out->assign(buf.data(), op);
    return ok;
}

// The hook receives nothing but the text, so the list has to live outside the fixture. Each entry
// is a copy, because the next fetch overwrites the message buffer.
std::vector<std::string> host_messages;
void record_message(const char* text) { host_messages.emplace_back(text); }

// Puts every test in the same state: English, not in assemble mode, no error pending and an empty
// record of host messages. The language, the mode and the error flag are globals, so TearDown
// resets them for whatever test runs next.
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to be read before host_install replaces it, or TearDown would have nothing to
        // put back.
        saved_host = host_current();
        ops = host_ops{};
        ops.message = record_message;
        host_install(&ops);
        host_messages.clear();
        messages_defaults();
        settings.asm_mode = 0;
        prs.cmd_err = 0;
    }
    void TearDown() override {
        // The installed table is a member of this fixture, so the earlier one must be back in
        // place before the fixture is destroyed.
        host_install(saved_host);
        messages_defaults();
        settings.asm_mode = 0;
        prs.cmd_err = 0;
    }
    const host_ops* saved_host = nullptr;
    host_ops ops{};
};

TEST(MessageTable, EveryEnglishTextFitsTheBuffer) {
    for (int n = 0; n < MSG_COUNT_EN; ++n) {
        const char* t = msg_text(0, n);
        ASSERT_NE(t, nullptr) << n;
        // Strictly less, because the buffer must also hold the closing NUL.
        EXPECT_LT(std::strlen(t), static_cast<size_t>(MSG_BUF_SIZE)) << n;
    }
}

TEST(MessageTable, EveryJapaneseTextIsShiftJisAndFitsTheBuffer) {
    std::string probe;
    // The converter is tried on a known good and a known bad text first. Without this, a system
    // whose iconv lacks CP932 would report every message in the table as invalid.
    ASSERT_TRUE(cp932_to_utf8("\x83\x52\x83\x7d\x83\x93\x83\x68", &probe));
    ASSERT_EQ(probe, "\xe3\x82\xb3\xe3\x83\x9e\xe3\x83\xb3\xe3\x83\x89");   // the word "command"
    ASSERT_FALSE(cp932_to_utf8("abc\x83", &probe));                   // a lead byte with no trail
    for (int n = 0; n < MSG_COUNT_JP; ++n) {
        const char* t = msg_text(1, n);
        ASSERT_NE(t, nullptr) << n;
        // 127 bytes and the closing NUL make 128.
        EXPECT_LE(std::strlen(t), 127u) << n;
        std::string utf8;
        EXPECT_TRUE(cp932_to_utf8(t, &utf8)) << "message " << n << " is not valid CP932";
    }
}

TEST(MessageTable, JapaneseKeepsTheLayoutOfTheEnglish) {
    // Only numbers below the English count have an entry in both tables, so the comparison stops
    // there.
    for (int n = 0; n < MSG_COUNT_EN; ++n) {
        std::string en = msg_text(0, n), jp = msg_text(1, n);
        if (jp_only(n)) {
            EXPECT_TRUE(en.empty()) << n;
            EXPECT_FALSE(jp.empty()) << n;
            continue;
        }
        if (en_only(n)) {
            EXPECT_FALSE(en.empty()) << n;
            EXPECT_TRUE(jp.empty()) << n;
            continue;
        }
        // Pairs that are empty in both languages, such as 135, pass here and have zero line feeds
        // on both sides.
        EXPECT_EQ(en.empty(), jp.empty()) << n;
        EXPECT_EQ(leading_lf(en), leading_lf(jp)) << n;
        EXPECT_EQ(trailing_lf(en), trailing_lf(jp)) << n;
        if (is_title(n)) {
            EXPECT_EQ(en.find('\n'), std::string::npos) << n;
            EXPECT_EQ(jp.find('\n'), std::string::npos) << n;
        }
    }
    // Slots of fixed width keep their width in Japanese.
    for (int n : {79, 80, 81, 82, 83, 84, 85, 86, 96, 97, 98, 99, 100, 101})
        EXPECT_EQ(std::strlen(msg_text(0, n)), std::strlen(msg_text(1, n))) << n;
}

TEST(MessageTable, SelectedEnglishTextsExactly) {
    struct Case { int n; const char* text; };
    // The comparison is byte for byte, spelling, tabs and trailing blanks included, so a change of
    // wording in the table must be made here too.
    const Case cases[] = {
        {0, "\n Illegal address"},
        {10, "\n Not completed macro definition{ }"},
        {19, "\tSub process segment   = "},
        {24, "\n Not found EMS driver"},
        {32, "\n\n Press space key , return to VELDRAN \n\n\n"},
        {39, "\n Could not creat file"},
        {41, "\n\n\n Unable to return to VELDRAN without terminating sub process"},
        {45, "\n Debug infomation buffers full. install more memorys"},
        {61, "\nSampling time        ="},
        {66, " not recorede\n"},
        {73, "\n Unable to use harmful aftereffect operator"},
        {75, ""},
        {79, "   Register   "},
        {99, "Latter Case  [ON/OFF]"},
        {104, " Warning ***  CPU STOP  *** "},
        {116, "\n Can't found dd64.drv"},
        {133, "\n Monitor area"},
        {134, "Input format: qznet [Options] nkqzvr [Options] [File name]"},
        {135, ""},
        {136, "-BEMS,<Macro>\t\tMacro Area Size"},
        {139, "-J\t\t\tJapanease message(Shift JIS)"},
        {140, "-EUC\t\t\tJapanease message(EUC)"},
        {141, "-TAB<Size>\t\tTab size"},
        {142, ""},
        {143, "-X\t\t\tAssembler"},
        {144, "-XC\t\t\tGreen Hills C"},
        {145, "-XG\t\t\tzanGCC"},
        {146, ""},
        {150, "-!\t\t\tForced Start"},
        {151, ""},
        {155, ""},
        {156, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(msg_text(0, c.n), c.text) << c.n;
}

TEST(MessageTable, OnlyTheListedUsageLinesHaveEnglishText) {
    for (int n = 134; n <= 155; ++n) {
        bool listed = n == 134 || n == 136 || (n >= 139 && n <= 141) || (n >= 143 && n <= 145) || n == 150;
        // Works in both directions: a listed line must have text, and the other numbers from 134
        // to 155 must be present but empty.
        EXPECT_EQ(msg_text(0, n)[0] != 0, listed) << n;
    }
}

TEST(MessageTable, BannerIsOneLineBetweenLineFeeds) {
    for (int lang : {0, 1}) {
        std::string b = msg_text(lang, MSG_BANNER);
        // Two line feeds, at least one character and the closing line feed make four. The fatal
        // check comes first because b[2] is read below.
        ASSERT_GE(b.size(), 4u) << lang;
        EXPECT_EQ(b.substr(0, 2), "\n\n") << lang;
        EXPECT_EQ(b.back(), '\n') << lang;
        EXPECT_NE(b[2], '\n') << lang;
        EXPECT_EQ(b.find('\n', 2), b.size() - 1) << lang;     // one line only
        EXPECT_NE(b.find("QZ"), std::string::npos) << lang;
        EXPECT_NE(b.find('('), std::string::npos) << lang;
        EXPECT_NE(b.find(')'), std::string::npos) << lang;
    }
    // The real-time trace refusal is worded and starts its own line.
    EXPECT_EQ(std::string(msg_text(0, MSG_NO_TRACE_ON_BOARD)).rfind("\n ", 0), 0u);
    EXPECT_GT(std::strlen(msg_text(0, MSG_NO_TRACE_ON_BOARD)), 2u);
}

TEST(MessageTable, UnknownNumbersHaveNoEntry) {
    // MSG_COUNT_JP is the first number past the longer table, and the negative values catch a
    // lookup that tests only the upper bound.
    for (int n : {-1, INT_MIN, MSG_COUNT_JP, 1000, INT_MAX}) {
        EXPECT_EQ(msg_text(0, n), nullptr) << n;
        EXPECT_EQ(msg_text(1, n), nullptr) << n;
    }
    // These numbers exist in Japanese only, so each language needs its own upper bound.
    for (int n = MSG_COUNT_EN; n < MSG_COUNT_JP; ++n) {
        EXPECT_EQ(msg_text(0, n), nullptr) << n;
        EXPECT_NE(msg_text(1, n), nullptr) << n;
    }
}

TEST_F(Messages, FetchFollowsTheLanguageFlag) {
    EXPECT_STREQ(msg_get(MSG_FILE_NOT_FOUND), "\n Not found file");
    msgs.lang = 1;
    const msg_no some[] = {MSG_ILLEGAL_ADDRESS, MSG_FILE_NOT_FOUND, MSG_BANNER, MSG_TITLE_REGISTER,
                           MSG_USAGE_FIRST, MSG_USAGE_LAST};
    for (msg_no n : some)
        EXPECT_STREQ(msg_get(n), msg_text(1, n)) << n;
    // The loop above would also pass if both tables held the same text; this shows that the
    // language really changed it.
    EXPECT_STRNE(msg_get(MSG_FILE_NOT_FOUND), "\n Not found file");
    msgs.lang = 0;
    for (msg_no n : some)
        EXPECT_STREQ(msg_get(n), msg_text(0, n)) << n;
}

TEST_F(Messages, UnknownNumbersFetchAnEmptyText) {
    for (int lang : {0, 1}) {
        msgs.lang = lang;
        for (int n : {-1, INT_MIN, 160, 4096, INT_MAX}) {
            // An unknown number must clear the buffer. If it merely left the buffer alone, this
            // earlier text would come back instead of an empty one.
            msg_get(MSG_UNABLE_TO_OPEN_FILE);   // leave a text behind in the buffer
            EXPECT_STREQ(msg_get(static_cast<msg_no>(n)), "") << lang << " " << n;
        }
    }
    msgs.lang = 0;
    // With English selected, numbers that only the Japanese table holds count as unknown; they do
    // not fall back to the Japanese text.
    for (int n = MSG_COUNT_EN; n < MSG_COUNT_JP; ++n) {
        msg_get(MSG_UNABLE_TO_OPEN_FILE);
        EXPECT_STREQ(msg_get(static_cast<msg_no>(n)), "") << n;
    }
}

TEST_F(Messages, TwoFetchesShareTheBuffer) {
    const char* first = msg_get(MSG_SUB_PROCESS_NOT_ENDED);
    // Copied before the second fetch, as any caller must do that needs two messages at once.
    std::string kept = first;
    const char* second = msg_get(MSG_NOT_FOUND);
    // Compares the pointers, not the texts: both fetches return the same buffer.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "\n Not Found");   // the longer first text is gone, tail and all
    EXPECT_NE(kept, first);
    // The buffer is ours, not the table's.
    EXPECT_NE(second, msg_text(0, MSG_NOT_FOUND));
}

TEST_F(Messages, ErrorInAssembleModeGoesToTheWorkstation) {
    settings.asm_mode = 0x000F;
    error_msg(MSG_FILE_NOT_FOUND);
    EXPECT_EQ(prs.cmd_err, 1);
    ASSERT_EQ(host_messages.size(), 1u);
    EXPECT_EQ(host_messages[0], "\n Not found file");

    msgs.lang = 1;
    // Another non-zero mode, the one -ML sets, takes the same route to the host as the 0x000F that
    // -M sets.
    settings.asm_mode = 0x800F;
    // Cleared so that the second call has to raise the flag itself.
    prs.cmd_err = 0;
    error_msg(MSG_UNABLE_TO_OPEN_FILE);
    EXPECT_EQ(prs.cmd_err, 1);
    ASSERT_EQ(host_messages.size(), 2u);
    EXPECT_EQ(host_messages[1], msg_text(1, MSG_UNABLE_TO_OPEN_FILE));
}

TEST_F(Messages, ErrorOutsideAssembleModeStaysOnTheConsole) {
    // SetUp left asm_mode at 0, so the error flag is still raised but the host hook is not called.
    error_msg(MSG_ILLEGAL_ADDRESS);
    EXPECT_EQ(prs.cmd_err, 1);
    EXPECT_TRUE(host_messages.empty());
}

TEST_F(Messages, PrintLeavesTheErrorFlagAlone) {
    for (u16 mode : {u16{0}, u16{0x000F}}) {
        settings.asm_mode = mode;
        // Starting from 0 shows that printing does not raise the flag, and starting from -2 shows
        // that it neither clears nor replaces it.
        for (int flag : {0, -2}) {
            prs.cmd_err = flag;
            print_msg(MSG_COMPARE_OK);
            EXPECT_EQ(prs.cmd_err, flag);
        }
    }
    // Covers both modes: unlike error_msg, print_msg does not reach the host hook in assemble mode
    // either.
    EXPECT_TRUE(host_messages.empty());
}

TEST_F(Messages, DefaultsRestoreEnglish) {
    msgs.lang = 1;
    // Fills the buffer with Japanese, so the last check passes only if the text is fetched again
    // after the reset.
    msg_get(MSG_CHECK_SUM_ERROR);
    messages_defaults();
    EXPECT_EQ(msgs.lang, 0);
    EXPECT_STREQ(msg_get(MSG_CHECK_SUM_ERROR), "\n Check sum error occurred");
}

}  // namespace
