// Argument splitting and the parse helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/settings.h"

namespace {

class ParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_radix_ = settings.input_radix;
        saved_lang_ = msgs.lang;
        saved_line_seen_ = cmdloop.line_seen;
        cmdloop.line_seen = 1;   // past start-up: an abandoned command unwinds to the loop
        console_defaults();
        parse_defaults();
        settings.input_radix = 16;
        msgs.lang = 0;
    }
    void TearDown() override {
        settings.input_radix = saved_radix_;
        msgs.lang = saved_lang_;
        cmdloop.line_seen = saved_line_seen_;
        parse_defaults();
        console_defaults();
    }

    // Splits a line; an abandoned command is caught when it is thrown.
    std::vector<std::string> split(const std::string& line) {
        std::memset(con.input_line, 0, LINE_SIZE);
        std::memcpy(con.input_line, line.data(), std::min<size_t>(line.size(), LINE_SIZE));
        aborted_ = false;
        try {
            arg_split();
        } catch (const CommandAbort&) {
            aborted_ = true;
        }
        std::vector<std::string> out;
        for (int i = 0; i < prs.arg_count; i++) out.emplace_back(prs.arg_list[i]);
        return out;
    }

    // Points the cursor at a text in the command buffer.
    void cursor_at(const char* text) {
        std::memset(con.cmd_buf, 0, LINE_SIZE);
        std::strncpy(con.cmd_buf, text, LINE_SIZE - 1);
        prs.arg_cursor = con.cmd_buf;
    }
    long offset() const { return prs.arg_cursor - con.cmd_buf; }

    bool aborted_ = false;
    int saved_radix_ = 0;
    int saved_lang_ = 0;
    int saved_line_seen_ = 0;
};

using Args = std::vector<std::string>;

TEST_F(ParseTest, SplitsArguments) {
    struct Case {
        const char* line;
        Args args;
    } cases[] = {
        {"a, [b,c] ,d", {"a", "[b,c]", "d"}},
        {"'x,y',z", {"'x,y'", "z"}},
        {"PRINTF 'a,b'", {"PRINTF 'a", "b'"}},
        {"PRINTF x,'a,b'", {"PRINTF x", "'a,b'"}},
        {"[b] c", {"[b] c"}},
        {"  D 100 , 200 \t", {"D 100", "200"}},
        {"BP [1,2] x,3", {"BP [1,2] x", "3"}},       // a group anywhere in the first argument
        {"[a,b]'c,d", {"[a,b]'c", "d"}},              // after the group quotes are plain
        {"a,x[b,c", {"a", "x[b", "c"}},              // '[' is plain inside a later argument
        {"a,[b[c,d]e]", {"a", "[b[c,d]e]"}},          // nested groups
        {"a,'it''s,x'", {"a", "'it''s,x'"}},          // quoted parts that follow each other
        {"a,'p'[1,2]", {"a", "'p'[1,2]"}},
        {"a,'q' r,s", {"a", "'q' r", "s"}},
        {"a,b'c,d", {"a", "b'c", "d"}},              // a lone quote inside an argument
        {"a,,b", {"a", "", "b"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        prs.cmd_err = 0;
        EXPECT_EQ(split(c.line), c.args) << c.line;
        EXPECT_EQ(prs.cmd_err, 0) << c.line;
        EXPECT_EQ(prs.arg_list[prs.arg_count], nullptr) << c.line;
    }
}

TEST_F(ParseTest, MalformedLinesAbandonWithNoArguments) {
    const char* lines[] = {
        "a,[b] c",   // text after a group of a later argument
        "a,[b",      // unclosed group
        "[b",
        "X [b,c",    // unclosed group inside the first argument
        "a,'b",      // unclosed quote at the start of an argument
        "'b",
        "a,'b'[c",
        "a,",        // a comma with nothing after it
        "a, \t",
    };
    for (const char* line : lines) {
        prs.cmd_err = 0;
        split(line);
        EXPECT_TRUE(aborted_) << line;
        EXPECT_EQ(prs.arg_count, 0) << line;
        EXPECT_EQ(prs.cmd_err, 1) << line;
        EXPECT_EQ(prs.arg_list[0], nullptr) << line;
    }
}

TEST_F(ParseTest, CommentAndLoneCommaKeepTheLineItself) {
    split("  * note, [unclosed");
    EXPECT_EQ(prs.arg_count, 0);
    EXPECT_EQ(prs.arg_list[0], con.input_line + 2);
    EXPECT_EQ(prs.arg_list[1], nullptr);
    EXPECT_EQ(prs.cmd_err, 0);

    split(" , ");
    EXPECT_EQ(prs.arg_count, 0);
    EXPECT_EQ(prs.arg_list[0], con.input_line + 1);
    EXPECT_EQ(prs.cmd_err, 0);

    // A comma followed by something is an empty first argument.
    EXPECT_EQ(split(",b"), (Args{"", "b"}));
}

TEST_F(ParseTest, FortyArgumentsAtMostAndTheListStaysTerminated) {
    std::string line;
    for (int i = 1; i <= 41; i++) line += std::to_string(i) + (i < 41 ? "," : "");
    prs.arg_list[MAX_ARGS] = con.input_line;   // stale value: must not survive
    Args got = split(line);
    ASSERT_EQ(prs.arg_count, MAX_ARGS);
    EXPECT_EQ(got.front(), "1");
    EXPECT_EQ(got.back(), "40");
    EXPECT_EQ(prs.arg_list[MAX_ARGS], nullptr);
    EXPECT_EQ(prs.cmd_err, 0);

    // The text after the 40th comma is not looked at, even when malformed.
    line.clear();
    for (int i = 1; i <= 40; i++) line += std::to_string(i) + ",";
    line += "[";
    split(line);
    EXPECT_EQ(prs.arg_count, MAX_ARGS);
    EXPECT_EQ(prs.cmd_err, 0);
}

TEST_F(ParseTest, FullLinesStayInsideTheirBuffers) {
    // 127 characters of one-letter arguments, then a line with no NUL at all.
    std::string line;
    while (line.size() < LINE_SIZE - 1) line += line.size() % 2 ? "," : "a";
    split(line);
    EXPECT_EQ(prs.arg_count, MAX_ARGS);

    std::memset(con.input_line, 'x', LINE_SIZE);
    arg_split();
    ASSERT_EQ(prs.arg_count, 1);
    EXPECT_EQ(std::strlen(prs.arg_list[0]), static_cast<size_t>(LINE_SIZE - 1));
}

TEST_F(ParseTest, ShiftJisLeadBytesCarryTheirSecondByte) {
    // In Japanese mode 0x81 takes the ']' (or ',') after it along.
    msgs.lang = 1;
    EXPECT_EQ(split("a,[\x81]]"), (Args{"a", "[\x81]]"}));
    EXPECT_EQ(split("A\x81,B"), (Args{"A\x81,B"}));
    // In English mode they are plain bytes.
    msgs.lang = 0;
    EXPECT_EQ(split("A\x81,B"), (Args{"A\x81", "B"}));
    prs.cmd_err = 0;
    split("a,[\x81]]");
    EXPECT_EQ(prs.cmd_err, 1);
}

TEST_F(ParseTest, ExpressionArgumentsEndAtTheirTerminator) {
    struct Case {
        const char* text;
        u32 value;
        long end;   // cursor offset afterwards
        int err;
    } cases[] = {
        {"1+2,3", 3, 3, 0},
        {"100/N", 0x100, 3, 0},
        {"100/n,5", 0x100, 3, 0},
        {"100/2", 0x80, 5, 0},          // a division, not a switch
        {"100/D0", 1, 6, 0},            // so is a switch letter with more after it
        {"  (1 + 2)*2;x", 6, 11, 0},    // blanks inside brackets stay in the argument
        {"5 6", 5, 1, 0},
        {"'a b',1", 0x612062, 5, 0},
        {"'\\'',1", 0x27, 4, 0},         // an escaped quote does not close
        {"(1", 0, 2, 1},
        {"'ab", 0, 3, 1},
        {"zz", 0, 2, 1},
    };
    for (const auto& c : cases) {
        prs.cmd_err = 0;
        cursor_at(c.text);
        EXPECT_EQ(parse_expr(), c.value) << c.text;
        EXPECT_EQ(offset(), c.end) << c.text;
        EXPECT_EQ(prs.cmd_err, c.err) << c.text;
        EXPECT_STREQ(con.cmd_buf, c.text) << "the text is restored";
    }
}

TEST_F(ParseTest, HelpersDoNothingAfterAnError) {
    cursor_at("12");
    prs.cmd_err = 1;
    EXPECT_EQ(parse_expr(), 0u);
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(prs.cmd_err, 1);
}

TEST_F(ParseTest, NextValueSkipsOneComma) {
    cursor_at("1,,2");
    EXPECT_EQ(parse_value(), 1u);
    EXPECT_EQ(parse_value_next(), 0u);   // an empty expression
    EXPECT_EQ(prs.cmd_err, 1);

    prs.cmd_err = 0;
    cursor_at("1,2 3");
    EXPECT_EQ(parse_addr(), 1u);
    EXPECT_EQ(parse_addr_next(), 2u);
    EXPECT_EQ(offset(), 3);
}

TEST_F(ParseTest, NumbersAreDecimalUnlessPrefixed) {
    struct Case {
        const char* text;
        u32 value;
    } cases[] = {
        {"10", 10}, {" 10", 10}, {"$10", 0x10}, {"@101", 5}, {"\\17", 15},
        {"_10", 10}, {"0x10", 0x10}, {"10+$10", 26},
    };
    for (const auto& c : cases) {
        prs.cmd_err = 0;
        cursor_at(c.text);
        EXPECT_EQ(parse_number(), c.value) << c.text;
        EXPECT_EQ(prs.cmd_err, 0) << c.text;
        EXPECT_EQ(settings.input_radix, 16) << "radix restored after " << c.text;
    }
}

TEST_F(ParseTest, SizeLetter) {
    struct Case {
        const char* text;
        char letter;
        long end;
    } cases[] = {
        {"b 100", 'B', 1}, {"W", 'W', 1}, {"d", 'D', 1}, {"L", 'L', 1}, {"s", 'S', 1},
        {"X 100", 'B', 0}, {"", 'B', 0},
    };
    for (const auto& c : cases) {
        con.size_letter = 'W';
        cursor_at(c.text);
        parse_size();
        EXPECT_EQ(con.size_letter, c.letter) << c.text;
        EXPECT_EQ(offset(), c.end) << c.text;
    }
}

TEST_F(ParseTest, OnOff) {
    struct Case {
        const char* text;
        int result;
        int err;
    } cases[] = {
        {"ON", 1, 0}, {" off", 0, 0}, {"On", 1, 0}, {"", 2, 0}, {"  ", 2, 0}, {"maybe", 0, 1},
    };
    for (const auto& c : cases) {
        prs.cmd_err = 0;
        cursor_at(c.text);
        EXPECT_EQ(parse_on_off(), c.result) << c.text;
        EXPECT_EQ(prs.cmd_err, c.err) << c.text;
    }
}

TEST_F(ParseTest, Keywords) {
    cursor_at("loadfile");
    EXPECT_EQ(match_keyword("LOAD"), 0);
    EXPECT_EQ(offset(), 4);
    EXPECT_EQ(match_keyword("FILES"), 1);   // the text ends first
    EXPECT_EQ(offset(), 4);
    EXPECT_EQ(match_keyword("X"), 1);

    const char* text = "Size(x)";
    EXPECT_EQ(keyword_prefix("SIZE", text), text + 4);
    EXPECT_EQ(keyword_prefix("SIZEOF", text), nullptr);
    // Only a to z are folded.
    EXPECT_EQ(keyword_prefix("[", "{"), nullptr);
}

TEST_F(ParseTest, BlanksAndEndTests) {
    char text[] = "\x01\t  x";
    EXPECT_EQ(skip_blanks_at(text), text + 4);
    char high[] = "\xA0x";
    EXPECT_EQ(skip_blanks_at(high), high);

    cursor_at(" \t.");
    skip_blanks();
    EXPECT_EQ(offset(), 2);
    EXPECT_EQ(at_end_or_dot(), 1);
    EXPECT_EQ(at_dot_or_end(), 1);
    cursor_at("x");
    EXPECT_EQ(at_end_or_dot(), 0);
    cursor_at("");
    EXPECT_EQ(at_dot_or_end(), 1);

    EXPECT_EQ(is_digit('0'), 1);
    EXPECT_EQ(is_digit('9'), 1);
    EXPECT_EQ(is_digit('a'), 0);
    EXPECT_EQ(is_digit('/'), 0);
}

TEST_F(ParseTest, RealLiterals) {
    double v = 0;
    cursor_at(" +1.5e1,2");
    parse_float(&v);
    EXPECT_EQ(v, 15.0);
    EXPECT_EQ(offset(), 7);
    EXPECT_EQ(prs.cmd_err, 0);

    cursor_at("-2.25)");
    parse_float(&v);
    EXPECT_EQ(v, -2.25);
    EXPECT_EQ(offset(), 5);

    // The software reals read the number: an exact tie goes to the odd
    // neighbour, a zero has no sign.
    cursor_at("9007199254740993");
    parse_float(&v);
    EXPECT_EQ(v, 9007199254740994.0);
    cursor_at("-0");
    parse_float(&v);
    EXPECT_FALSE(std::signbit(v));

    v = 7;
    cursor_at("1.5x");
    parse_float(&v);
    EXPECT_EQ(prs.cmd_err, 1);
    EXPECT_EQ(v, 7.0);
}

}  // namespace
