// qznet's command line.
#include "workstation/qzsysux.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qzterm;

namespace {
// Each call starts from the defaults, so a row never sees what an earlier one set. The words are
// copies, which gives parse_options writable strings as a real argv would. No null pointer closes
// the array, so only argc marks its end.
int parse(std::vector<std::string> words) {
    settings_defaults();
    std::vector<char*> argv;
    std::string prog = "qznet";
    argv.push_back(prog.data());
    for (std::string& w : words) argv.push_back(w.data());
    return parse_options(static_cast<int>(argv.size()), argv.data());
}

// Values outside the limits are pulled to the nearest one and not refused: lines stay within 23 to
// 79, columns within 80 to 150. Setting one leaves the other at its default, 55 lines or 80
// columns.
TEST(Options, GeometryIsKeptInItsRange) {
    struct Row {
        std::vector<std::string> words;
        int lines, cols;
    } rows[] = {
        {{"-height", "100"}, 79, 80}, {{"-height", "80"}, 79, 80}, {{"-height", "79"}, 79, 80},
        {{"-height", "23"}, 23, 80},  {{"-height", "5"}, 23, 80},  {{"-width", "200"}, 55, 150},
        {{"-width", "79"}, 55, 80},   {{"-WIDTH", "132"}, 55, 132}, {{}, 55, 80},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(parse(row.words), 0);
        EXPECT_EQ(opt.CRTLIN, row.lines) << row.words.size();
        EXPECT_EQ(opt.CRTWID, row.cols);
    }
}

// A longer word still matches its keyword (-hostname as -host), while one cut too short may be
// refused (-h, -he) or accepted without effect (-a, -n). Later words win: -ack followed by -NOACKx
// leaves 0. A host name may have 255 characters but not 256.
TEST(Options, KeywordsMatchByPrefixInEitherCase) {
    struct Row {
        std::vector<std::string> words;
        int rc;
        std::string host;
        int ack, nodown, hostio, debug;
    } rows[] = {
        {{"-HoSt", "x"}, 0, "x", 0, 0, 1, 0},
        {{"-hostname", "y"}, 0, "y", 0, 0, 1, 0},
        {{"-h"}, -1, "", 0, 0, 1, 0},
        {{"-he", "3"}, -1, "", 0, 0, 1, 0},
        {{"-ack"}, 0, "", 1, 0, 1, 0},
        {{"-a"}, 0, "", 0, 0, 1, 0},
        {{"-axyz"}, 0, "", 0, 0, 1, 0},
        {{"-ack", "-NOACKx"}, 0, "", 0, 0, 1, 0},
        {{"-n"}, 0, "", 0, 0, 1, 0},
        {{"-no"}, 0, "", 0, 0, 1, 0},
        {{"-nodown", "-nohostio", "-debug"}, 0, "", 0, 1, 0, 1},
        {{"-wi"}, -1, "", 0, 0, 1, 0},
        {{"-zz"}, -1, "", 0, 0, 1, 0},
        {{"-"}, -1, "", 0, 0, 1, 0},
        {{"-host"}, -1, "", 0, 0, 1, 0},                            // value missing
        {{"-host", std::string(256, 'h')}, -1, "", 0, 0, 1, 0},    // value too long
        {{"-host", std::string(255, 'h')}, 0, std::string(255, 'h'), 0, 0, 1, 0},
        {{"-fn", std::string(128, 'f')}, -1, "", 0, 0, 1, 0},
        {{"-display", ":1", "-fg", "red", "-bg", "blue", "-bd", "x", "-bn", "a", "-gn", "b", "-yn", "c", "-rn", "d",
          "-window", "8192", "-mss", "1460"},
         0, "", 0, 0, 1, 0},
    };
    for (const Row& row : rows) {
        std::string line;
        // Cutting each word to 20 characters keeps the long host names from flooding a failure
        // message.
        for (const std::string& w : row.words) line += w.substr(0, 20) + " ";
        ASSERT_EQ(parse(row.words), row.rc) << line;
        // After a refusal the settings are not checked, so the other columns of those rows are
        // only fillers.
        if (row.rc < 0) continue;
        EXPECT_EQ(opt.host_name, row.host) << line;
        EXPECT_EQ(opt.net_ack_ctl, row.ack) << line;
        EXPECT_EQ(opt.no_down, row.nodown) << line;
        EXPECT_EQ(opt.fifo_usr, row.hostio) << line;
        EXPECT_EQ(opt.dbg_flg, row.debug) << line;
    }
    // Index 18 is the last row, the one with the display, colour and TCP options; a row added
    // before it shifts this number.
    ASSERT_EQ(parse(rows[18].words), 0);
    EXPECT_EQ(opt.displayname, ":1");
    EXPECT_EQ(opt.fg_name, "red");
    EXPECT_EQ(opt.rn_name, "d");
    EXPECT_EQ(opt.tcp_win_size, 8192);
    EXPECT_EQ(opt.tcp_mss_size, 1460);
}

// The first word that is not an option ends qznet's own options. The -host z after nkqzvr
// therefore stays in the command line and host_name remains empty.
TEST(Options, TheRestIsTheControlProgramAndItsOptions) {
    ASSERT_EQ(parse({}), 0);
    EXPECT_EQ(opt.command_line, "qz");
    ASSERT_EQ(parse({"-nodown", "nkqzvr", "-tab", "4", "-host", "z"}), 0);
    EXPECT_EQ(opt.command_line, "nkqzvr -tab 4 -host z");
    EXPECT_EQ(opt.host_name, "");
    // 300 words of 7 letters and 299 blanks make 2399 characters.
    std::vector<std::string> many(300, "abcdefg");
    EXPECT_EQ(parse(many), -1);  // the joined line would pass 2047 characters
}

// -J or -euc after the program changes the default fonts to rk14 and k14, but a font named with
// -fn or -jfn is kept, each independently of the other. Before any program -J is refused.
TEST(Options, JapaneseFontsFollowTheControlProgramsOptions) {
    struct Row {
        std::vector<std::string> words;
        std::string font, jfont;
    } rows[] = {
        {{"nkqzvr", "-J"}, "rk14", "k14"},
        {{"nkqzvr", "-euc"}, "rk14", "k14"},
        {{"nkqzvr", "-tab"}, "7x14", "7x14"},
        {{"-fn", "9x15", "nkqzvr", "-J"}, "9x15", "k14"},
        {{"-jfn", "k16", "nkqzvr", "-J"}, "rk14", "k16"},
        {{"-fg", "red", "-jfn", "k16", "nkqzvr"}, "7x14", "k16"},  // an option's value is not the program
        {{"-J"}, "7x14", "7x14"},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& w : row.words) line += w + " ";
        ASSERT_EQ(parse(row.words), row.words.front() == "-J" ? -1 : 0) << line;
        if (row.words.front() == "-J") continue;
        EXPECT_EQ(opt.font_name, row.font) << line;
        EXPECT_EQ(opt.jfont_name, row.jfont) << line;
    }
}

TEST(Options, DirectoryComesFromTheProgramPath) {
    EXPECT_EQ(qzdir_from("/opt/qz/bin/qznet"), "/opt/qz/bin/");
    EXPECT_EQ(qzdir_from("./qznet"), "./");
    std::string own = qzdir_from("qznet");
    // Stops the test here, because front() and back() are undefined on an empty string.
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front(), '/');
    EXPECT_EQ(own.back(), '/');
}
}  // namespace
