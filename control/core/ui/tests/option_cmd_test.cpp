// OPTION, the option record and the options popup in-process: the
// keywords (prefixes, in any case), the normalised words written back, the
// popup's rows and attributes at each key, and the value keywords at the
// places the popup marks in both languages' labels.
#include "common/text.h"
#include "control/core/commands.h"
#include "control/core/console.h"
#include "control/core/messages.h"
#include "control/core/ui/options.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/symbols/store.h"
#include "tests/support/core_fixture.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

class OptionTest : public ::testing::Test {
protected:
    void SetUp() override { core_setup(box_.path()); }
    void TearDown() override { core_teardown(); }
    // OPTION with its argument text: the error flag and what it printed.
    std::pair<int, std::string> option(const char* args) {
        prs.cmd_err = 0;
        copy_bounded(con.cmd_buf, args, sizeof con.cmd_buf);
        prs.arg_cursor = con.cmd_buf;
        char out[100];
        {
            capture_scope cap(out, sizeof out);
            cmd_option();
        }
        return {prs.cmd_err, out};
    }
    TempDir box_{"qzoption"};
};

TEST_F(OptionTest, TheCommandChangesLatterCaseOnly) {
    const struct {
        const char* args;
        int err, exact_case;
    } cases[] = {
        {" OFF", 0, 0}, {"", 0, 0},     {" ", 0, 0},   {"ON", 0, 1},     {"off", 0, 0},
        {"ONX", 0, 1},  {"OFFON", 0, 0}, {" X", 1, 0}, {"O", 1, 0},      {",ON", 0, 0},
        {"on,off", 0, 1},
    };
    for (const auto& c : cases) {
        const auto [err, out] = option(c.args);
        EXPECT_EQ(err, c.err) << c.args;
        EXPECT_EQ(out, c.err ? msg_text(0, MSG_ILLEGAL_DATA) : "") << c.args;
        EXPECT_EQ(sym_options.exact_case, c.exact_case) << c.args;
    }
    // Nothing else of the record moves.
    EXPECT_EQ(opts, options_state{});
}

TEST_F(OptionTest, TheRecordIsWrittenBackNormalised) {
    option_record r;
    options_get(r);
    EXPECT_EQ(r, (option_record{0, 0, 0, 0, 0, 0, 0}));
    options_put({0, 2, 1, 1, 1, 1, 1});
    EXPECT_EQ(opts.run_mode, RUN_MODE_INTERRUPT | 2);
    EXPECT_EQ(sym_options.exact_case, 0);
    EXPECT_EQ(opts.code_model, CODE_MODEL_LARGE);
    EXPECT_EQ(opts.data_model, DATA_MODEL_LARGE);
    options_get(r);
    EXPECT_EQ(r, (option_record{0, 2, 1, 1, 1, 1, 1}));
}

// Decision of our Japanese texts: the value keywords stand where the
// popup marks them, in both languages.
TEST_F(OptionTest, KeywordsStandWhereThePopupMarksThem) {
    const struct {
        int entry;
        std::vector<std::pair<int, const char*>> words;
    } entries[] = {
        {1, {{15, "0"}, {17, "1"}, {19, "2"}}},
        {2, {{14, "ON"}, {17, "OFF"}}},
        {3, {{14, "ON"}, {17, "OFF"}}},
        {4, {{14, "ON"}, {17, "OFF"}}},
        {5, {{9, "SMALL"}, {15, "LARGE"}}},
        {6, {{9, "SMALL"}, {15, "LARGE"}}},
    };
    for (int lang : {0, 1}) {
        for (const auto& e : entries) {
            const std::string label = msg_text(lang, msg_after(MSG_OPTION_STATUS, e.entry));
            for (const auto& [at, word] : e.words) {
                std::string got = label.substr(static_cast<size_t>(at), std::strlen(word));
                for (char& ch : got) ch = static_cast<char>(to_upper(static_cast<unsigned char>(ch)));
                EXPECT_EQ(got, word) << "language " << lang << ", entry " << e.entry;
            }
        }
    }
}

std::vector<std::vector<int>> line_attrs;   // the Latter Case row's attributes at each wait

void keep_line_attrs() {
    std::vector<int> a;
    for (int c = 0; c < scr.cols; ++c) a.push_back(scr_cell_attr(c, scr.lines - 2));
    line_attrs.push_back(a);
}

// The label reversed up to its " [", the selected keyword in reverse, the
// rest normal.
void expect_selected(const std::vector<int>& a, int from, int len) {
    for (int c = 57; c < 57 + 11; ++c) EXPECT_EQ(a[static_cast<size_t>(c)], ATTR_REVERSE) << c;
    for (int c = 57 + 11; c < 57 + 21; ++c) {
        const bool kw = c >= 57 + from && c < 57 + from + len;
        EXPECT_EQ(a[static_cast<size_t>(c)], kw ? ATTR_REVERSE : ATTR_NORMAL) << c;
    }
}

TEST_F(OptionTest, ThePopupChangesLatterCase) {
    line_attrs.clear();
    keys_at_waits({"`Right`", "`Right`", "`Up`", "`Esc`"}, keep_line_attrs);
    const std::vector<u8> before(scr.vram_image, scr.vram_image + (scr.lines + 1) * scr.cols * 2);
    options_popup();
    ASSERT_EQ(line_attrs.size(), 4u);
    expect_selected(line_attrs[0], 14, 2);
    for (int i : {1, 2, 3}) expect_selected(line_attrs[i], 17, 3);
    EXPECT_EQ(sym_options.exact_case, 0);
    // The screen is as it was.
    const std::vector<u8> after(scr.vram_image, scr.vram_image + (scr.lines + 1) * scr.cols * 2);
    EXPECT_EQ(after, before);

    // Left from OFF to ON, Enter applies.
    line_attrs.clear();
    keys_at_waits({"`Left`", "`Left`", "\n"}, keep_line_attrs);
    options_popup();
    ASSERT_EQ(line_attrs.size(), 3u);
    expect_selected(line_attrs[2], 14, 2);
    EXPECT_EQ(sym_options.exact_case, 1);
}

}  // namespace
