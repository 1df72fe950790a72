// Start-up and exit of the whole control program, run in-process against
// the local workstation.
#include "control/core/cmdloop.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "tests/support/harness.h"
#include "platform/dos/dos.h"
#include "platform/pcdisplay/pcdisplay.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Builds the complete message output expected of a usage exit. The banner loses its first
// character, so it must not be empty: substr(1) throws on an empty string. The usage messages then
// follow in number order.
std::string usage_text() {
    std::string s = english(MSG_BANNER).substr(1);
    for (msg_no n = MSG_USAGE_FIRST; n <= MSG_USAGE_LAST; n = msg_after(n, 1)) {
        std::string t = english(n);
        // An empty message is skipped together with its line end, so it leaves no blank line. The
        // last message gets no CR LF, because the result is compared for exact equality.
        if (!t.empty()) s += t + (n != MSG_USAGE_LAST ? "\r\n" : "");
    }
    return s;
}

// Each tail runs in its own sandbox and must give the whole usage text and nothing else. With -J
// the expected text stays the same.
TEST(Startup, UsageCasesEndWith255) {
    const std::vector<std::vector<std::string>> tails = {
        {"-Q"},
        {"-LOG", "a", "-KEY", "b"},
        {"-J", "-Q"},                  // the usage text is English all the same
        {"-EUC", "-D"},
        {std::string(130, 'x')},       // longer than a DOS command tail
    };
    for (const auto& t : tails) {
        SCOPED_TRACE(t[0]);
        Sandbox sb;
        RunSetup s;
        s.args = t;
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.messages, usage_text());
        // The comparison above takes its expected text from the program's own message table, so a
        // wrong table would still match. This literal pins one line independently.
        EXPECT_NE(r.messages.find("Input format: qznet [Options] nkqzvr [Options] [File name]\r\n"),
                  std::string::npos);
    }
}

// The simulated machine is left without EMS here, and either option must stop start-up with code
// 1, not the 255 of the usage cases. Both languages are tried.
TEST(Startup, EmsAskedForWithoutDriver) {
    for (const char* opt : {"-BEMS", "-SEMS"}) {
        for (int lang = 0; lang < 2; ++lang) {
            SCOPED_TRACE(std::string(opt) + (lang ? " -J" : ""));
            Sandbox sb;
            RunSetup s;
            s.args = {opt};
            if (lang) s.args.push_back("-J");
            RunResult r = sb.run(s);
            EXPECT_EQ(r.code, 1);
            // msg_get follows the global msgs.lang, so it is set to the run's language while the
            // expected text is copied into a string. It goes back to 0 before the check, so later
            // tests do not inherit it.
            msgs.lang = lang;
            std::string expect = msg_get(MSG_BANNER);
            expect += msg_get(MSG_NO_EMS_DRIVER);
            msgs.lang = 0;
            EXPECT_EQ(r.messages, expect);
        }
    }
}

// The typed argument becomes the exit code. 0x1FF is 511, too large for one byte, and must arrive
// as 255; $10 is read as hexadecimal, giving 16, while a bare 10 stays 10. A missing or unreadable
// argument gives 0.
TEST(Startup, ExitCodes) {
    struct Case {
        const char* keys;
        int code;
    };
    const Case cases[] = {
        {"EXIT 3\n", 3},
        {"exit\n", 0},
        {"EXIT 0x1FF\n", 255},
        {"EXIT $10\n", 16},
        {"EXIT 10\n", 10},             // a count: decimal whatever the radix
        {"EXIT (\n", 0},               // does not evaluate
        {"Q 5\n", 5},
        {"q\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Sandbox sb;
        RunSetup s;
        s.args = {"-!"};
        s.keys = c.keys;
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, c.code);
    }
}

TEST(Startup, NormalStartShowsTitlesBarBannerAndPrompt) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.keys = "EXIT\n";
    RunResult r = sb.run(s);
    ASSERT_EQ(r.code, 0);
    std::string all = r.screen_text();
    EXPECT_NE(all.find("QZ Debugger"), std::string::npos);
    EXPECT_NE(all.find("Monitor Code address=0x"), std::string::npos);
    EXPECT_NE(all.find("Emuration ROM size= 32 MB"), std::string::npos);
    EXPECT_NE(all.find(">EXIT"), std::string::npos);
    // Function-key bar in the last row, radix mark at its end.
    EXPECT_EQ(r.screen[55].substr(0, 9), " 1 File 2");
    EXPECT_NE(r.screen[55].find("(16)"), std::string::npos);
    // Title rows: the code window's on row 0, the command window's above its top.
    EXPECT_EQ(scr_cell_attr(0, 0), ATTR_TITLE);
    // The product is taken before the integer division: 550 / 13 is 42, the command window's top
    // row, so its title is on row 41. Writing 10 / 13 first would give 0.
    EXPECT_EQ(scr_cell_attr(0, 55 * 10 / 13 - 1), ATTR_TITLE);
    // The end request went out and the display was reset.
    bool mode3 = false;
    // The recorded display events may include others, so one match anywhere in the list is enough.
    for (const auto& e : pc_recorded()) mode3 |= e == "mode 3";
    EXPECT_TRUE(mode3);
}

// The commands build on each other: the prompt set by the second line marks the echo of each later
// one, which proves that it stayed in force.
TEST(Startup, SmallCommands) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.keys = "N 10\nPRMPT #\nTIME\nN 12\nPRMPT\nVER\nEXIT\n";
    RunResult r = sb.run(s);
    ASSERT_EQ(r.code, 0);
    std::string all = r.screen_text();
    // The screen is read after the last command, so (10) shows both that N 10 took effect and that
    // the refused N 12 left the radix alone.
    EXPECT_NE(r.screen[55].find("(10)"), std::string::npos);
    EXPECT_NE(all.find("#TIME"), std::string::npos);
    EXPECT_NE(all.find("12:34:56"), std::string::npos);
    EXPECT_NE(all.find("#N 12"), std::string::npos);
    EXPECT_NE(all.find(english(MSG_ILLEGAL_DATA).substr(1)), std::string::npos);   // N 12: illegal data
    EXPECT_NE(all.find("#PRMPT"), std::string::npos);
    EXPECT_NE(all.find("#VER"), std::string::npos);
    EXPECT_NE(all.find("#EXIT"), std::string::npos);             // PRMPT alone changed nothing
    EXPECT_EQ(settings.input_radix, 10);
}

// The expected directory always ends in exactly one slash, added only when the variable lacks it.
// An empty TMP falls through to TEMP, and with no usable variable the current directory is taken.
TEST(Startup, TemporaryDirectory) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        const char* dir;
    };
    const Case cases[] = {
        {{}, "./"},
        {{{"TMP", "/var/tmp"}}, "/var/tmp/"},
        {{{"TMP", "/var/tmp/"}}, "/var/tmp/"},
        {{{"TEMP", "/t"}}, "/t/"},
        {{{"TMP", ""}, {"TEMP", "/t"}}, "/t/"},          // set but empty: as unset
        {{{"TMP", std::string(200, 'a')}}, "./"},        // does not fit: as unset
    };
    for (const auto& c : cases) {
        Sandbox sb;
        RunSetup s;
        s.args = {"-!"};
        s.env = c.env;
        s.keys = "EXIT\n";
        RunResult r = sb.run(s);
        ASSERT_EQ(r.code, 0);
        // The settings are globals that outlive the in-process run, so they can be read here. As
        // the directory ends in a slash, plain joining gives the file names: "/t/" becomes
        // "/t/qzn64.dat".
        EXPECT_STREQ(settings.tmp_dir, c.dir);
        EXPECT_EQ(std::string(settings.state_file_name), std::string(c.dir) + "qzn64.dat");
        EXPECT_EQ(std::string(settings.zoom_file_name), std::string(c.dir) + "$zoom.$00");
    }
}

TEST(Startup, DosMemoryShortage) {
    {
        // The -S block does not fit.
        Sandbox sb;
        RunSetup s;
        s.args = {"-!", "-S9000"};
        s.keys = "EXIT\n";
        RunResult r = sb.run(s);
        // A plain EXIT would end with 0, so 255 shows that start-up stopped before reading the
        // keys.
        EXPECT_EQ(r.code, 255);
        EXPECT_NE(r.screen_text().find(english(MSG_NO_MEMORY).substr(1)), std::string::npos);
    }
    {
        // A -S block that fits becomes the spare block.
        Sandbox sb;
        RunSetup s;
        s.args = {"-!", "-S10"};
        s.keys = "EXIT\n";
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, 0);
        // The option counts kilobytes and the setting counts 16-byte paragraphs: 10 * 1024 / 16 =
        // 640.
        EXPECT_EQ(settings.overlap_paras, 640u);
    }
}

TEST(Startup, SemsReservation) {
    {
        Sandbox sb;
        RunSetup s;
        s.args = {"-!", "-SEMS"};
        s.ems = true;
        // An EMS page is 16 KB, so four pages give 64 KB.
        s.ems_pages = 4;               // the store and the display switch, but far too
                                       // small for the rest of DOS memory
        s.keys = "EXIT 7\n";
        RunResult r = sb.run(s);
        // The code 7 can only come from the typed command; failed starts in these tests end with 1
        // or 255.
        EXPECT_EQ(r.code, 7);          // start-up goes on
        EXPECT_NE(r.screen_text().find(english(MSG_EMS_AREA_NOT_EMPTY).substr(1)), std::string::npos)
            << r.screen_text();
    }
    {
        Sandbox sb;
        RunSetup s;
        s.args = {"-!", "-SEMS16"};
        s.ems = true;
        s.ems_pages = 64;
        s.keys = "EXIT\n";
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, 0);
        // With 64 pages, 1 MB, the reservation succeeds, so here the message must be absent.
        EXPECT_EQ(r.screen_text().find(english(MSG_EMS_AREA_NOT_EMPTY).substr(1)), std::string::npos);
    }
}

TEST(Startup, EmsPresentMeansSymbolBlocksInEms) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.ems = true;
    s.keys = "EXIT\n";
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 0);
    // Both bits of the mask, 0x80 and 0x01, must be set; the other flag bits are not checked. No
    // EMS option was given, so the driver's presence alone decides this.
    EXPECT_EQ(settings.ems_flags & 0x81, 0x81);
}

// A complete run comes first to leave the screen and the globals initialised. Clearing line_seen
// then recreates the state before the first line, and abort_to_loop is called directly.
TEST(Startup, AbandonBeforeTheFirstLineEndsWithAbort) {
    // An abandoned command before the loop has read a line ends the program.
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.keys = "EXIT\n";
    sb.run(s);
    cmdloop.line_seen = 0;
    // With unwinding on, the program's end reaches the test as a ProgramExit exception carrying
    // the code. It is switched off again after the catch because the setting is global.
    dos_set_unwind(true);
    // No expected exit uses -1, so a return without the exception fails the check below.
    int code = -1;
    try {
        abort_to_loop();
    } catch (const ProgramExit& e) {
        code = e.code;
    }
    dos_set_unwind(false);
    EXPECT_EQ(code, 1);
    char row[128];
    // The message must stand alone on the bottom row, whose index is one less than the line count.
    scr_row_text(scr.lines - 1, row, sizeof row);
    EXPECT_STREQ(row, "Abort!");
}

}  // namespace
