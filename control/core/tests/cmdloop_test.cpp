// The command loop: line classification, command lookup, the power check,
// the start-up macro file rule and abandoning macros.
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/settings.h"
#include "tests/support/harness.h"
#include "control/symbols/symbols.h"
#include "control/target/target.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

// Runs one line through the loop's execution step, after a session that
// registered the built-ins (and the user macros given) has ended.
class LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunSetup s;
        s.args = {"-!", "-B256"};      // room for user globals
        s.keys = "{DDX\nPRMPT $\n}\nEXIT\n";
        ASSERT_EQ(sb.run(s).code, 0);
        // The session's DOS memory went with it: the symbol store is set
        // up again for the lines run here.
        blkmem_defaults();
        symbols_defaults();
        mem_areas_init();
        syminit();
    }
    void exec(const char* line) {
        std::strcpy(con.input_line, line);
        try {
            cmd_split_exec();
        } catch (const CommandAbort&) {
            aborted = true;
        }
    }
    Sandbox sb;
    bool aborted = false;
};

TEST_F(LineTest, LookupIsTheLongestPrefixWithoutWordBoundary) {
    struct Case {
        const char* line;
        const char* command;           // the rebuilt command line
        const char* args;              // where the handler starts reading
    };
    const Case cases[] = {
        // Commands whose handlers leave the cursor where they found it.
        {"TD100", "TD100", "100"},
        {"TDX", "TDX", "X"},
        {"td 1, 2", "TD 1,2", " 1,2"},
        {"pipe ex", "PIPE ex", " ex"},
        {"RTM1", "RTM1", "1"},
        {"TLB", "TLB", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        exec(c.line);
        EXPECT_STREQ(con.cmd_buf, c.command);
        EXPECT_STREQ(prs.arg_cursor, c.args);
    }
}

TEST_F(LineTest, UserMacroBeatsAShorterBuiltin) {
    settings.prompt_char = '>';
    exec("DDX");
    EXPECT_EQ(settings.prompt_char, '$');
    exec("PRMPT#");
    EXPECT_EQ(settings.prompt_char, '#');
}

TEST_F(LineTest, Assignments) {
    exec("_R1=5");
    EXPECT_EQ(reg_copy.gpr[1], 5u);
    EXPECT_EQ(cmdloop.last_cmd_err, 0);
    exec("_sp=$100");
    EXPECT_EQ(reg_copy.gpr[29], 0x100u);
    exec("_R0=7");
    EXPECT_EQ(reg_copy.gpr[0], 0u);    // R0 stays zero
    exec("_FP=$30");
    EXPECT_EQ(reg_copy.gpr[30], 0x30u);
    exec("_s8=1");                     // not a register name: R30 keeps its value
    EXPECT_EQ(reg_copy.gpr[30], 0x30u);
    exec("_at=9");                     // nor is "at": R1 keeps its value
    EXPECT_EQ(reg_copy.gpr[1], 5u);

    // A register's edit that fails is reported once and stays a failure:
    // no global of the register's name is entered in its place.
    for (const char* line : {"_R0=7", "_PC=80000002", "_PC=", "_A0=nosuchsymbol+"}) {
        SCOPED_TRACE(line);
        exec(line);
        EXPECT_EQ(cmdloop.last_cmd_err, 1);
        u32 v = 0;
        const std::string name(line, std::strchr(line, '=') - line);
        EXPECT_EQ(sym_value_by_name(name.c_str(), &v), 0);
    }

    struct Case {
        const char* line;
        int err;                       // the error flag the line leaves
    };
    const Case cases[] = {
        {"abc=5", 0},                  // a user global
        {"VALUE=3", 1},                // a VAL command, never an assignment
        {"x==1", 0},                   // a comparison: command X, a pattern that matches nothing
        {".", 1},                      // message 34
        {"   ", 0},                    // nothing runs
        {"nosuchthing", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        exec(c.line);
        EXPECT_EQ(cmdloop.last_cmd_err, c.err);
    }

    // A blank before '=' makes the line a command lookup: A, which refuses
    // the address "=5"; no global a is entered.
    aborted = false;
    exec("a =5");
    EXPECT_TRUE(aborted);
    u32 v = 0;
    EXPECT_EQ(sym_value_by_name("a", &v), 0);
}

TEST_F(LineTest, BlankAndEmptyLinesAndTheStartupFileRule) {
    mac.init_pending = 1;
    exec("   ");
    EXPECT_EQ(mac.init_pending, 1);        // a line of blanks does nothing
    exec("");
    EXPECT_EQ(mac.init_pending, 0);        // an empty line counts as a command
    mac.init_pending = 1;
    exec("* comment");
    EXPECT_EQ(mac.init_pending, 1);        // statements do not disarm it
    exec("PRMPT >");
    EXPECT_EQ(mac.init_pending, 0);
}

TEST(CommandLoop, PowerOffRefusesEverythingButExit) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.power = false;
    s.keys = "PRMPT #\nPRMPT #\n\nfoo\nEXIT 4\n";
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(count_of(r.screen_text(), english(MSG_CHECK_TARGET_POWER).substr(1)), 4u);
    EXPECT_EQ(settings.prompt_char, '>');
}

TEST(CommandLoop, StartupFileRunsInitUnlessACommandRan) {
    struct Case {
        const char* name;
        const char* file;
        bool init;
    };
    const Case cases[] = {
        {"comments and definitions", "* a comment\n{M1\nPRMPT %0\n}\nNLIST\nLIST\n", true},
        {"a dispatched command", "* a comment\nPRMPT >\n", false},
        {"CR LF line ends", "* a comment\r\n{M1\r\nPRMPT %0\r\n}\r\n", false},
        {"no file", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sb;
        RunSetup s;
        s.args = {"-!"};
        if (c.file) s.files = {{"init.mcr", c.file}};
        s.keys = "EXIT\n";
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.screen_text().find(">INIT") != std::string::npos, c.init) << r.screen_text();
    }
}

TEST(CommandLoop, UpperCaseNameDoesNotArmTheRule) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.files = {{"INIT.MCR", "* a comment\n"}};
    s.keys = "<INIT.MCR\nEXIT\n";
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.screen_text().find(">INIT\n"), std::string::npos);
}

TEST(CommandLoop, KillAllDoesNotRerunTheStartupFile) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.files = {{"init.mcr", "{M1\nPRMPT %0\n}\n"}};
    s.keys = "M1 @\nPRMPT >\nKILL *\nM1 @\nEXIT 2\n";
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(settings.prompt_char, '>');       // M1 is gone: "M1 @" ran M instead
}

TEST(CommandLoop, EscapeEndsRunningMacrosAndFlushesTypedKeys) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.chunks = {"{M1\n", "PRMPT @\n", "}\n", "M1\n\x1b" "EXIT 9\n"};
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, -1);             // EXIT 9 was flushed with the other keys
    EXPECT_EQ(settings.prompt_char, '>');
}

TEST(CommandLoop, DefinitionInsideAMacroIsRefused) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.keys = "{M1\n{M2\n}\n}\nM1\nEXIT\n";
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.screen_text().find(english(MSG_MACRO_DEFINED_IN_MACRO).substr(1)), std::string::npos);
}

}  // namespace

namespace {

TEST(CommandLoop, MacroListRoundTripThroughAFile) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.keys =
        "{M1\nPRMPT %0\n}\n"
        "{ZZ\n* one\n* two\n}\n"
        "MLIST >saved.mcr\n"
        "KILL *\n"
        "M1 @\n"                       // gone: runs M (not built) instead
        "<saved.mcr\n"
        "M1 !\n"
        "EXIT\n";
    RunResult r = sb.run(s);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(settings.prompt_char, '!');
    EXPECT_GE(macro_find_exact("ZZ"), 0);
    EXPECT_GE(macro_find_exact("M1"), 0);
}

}  // namespace

namespace {

// Code of a built-in as its definition text carries it, or -1.
int builtin_code(const std::string& name) {
    for (int i = 0; builtin_def[i][0]; ++i) {
        std::string t = builtin_def[i];
        if (t.size() == name.size() + 5 && t.compare(0, name.size() + 2, "{" + name + "\r") == 0 &&
            t.compare(name.size() + 3, 2, "\r}") == 0)
            return static_cast<unsigned char>(t[name.size() + 2]);
    }
    return -1;
}

TEST(CommandTable, DefinitionsAndCodes) {
    int n = 0;
    while (builtin_def[n][0]) ++n;
    ASSERT_EQ(n, 122);                 // 120 commands, Q, and the start-up file
    EXPECT_EQ(BUILTIN_COUNT, 121);
    EXPECT_EQ(builtin_def.size(), 123u);
    EXPECT_STREQ(builtin_def[n - 1], "<init.mcr\r");
    int q = -1;
    for (int i = 0; i < n; ++i)
        if (std::strcmp(builtin_def[i], "{Q\rEXIT %0\r}") == 0) q = i;
    EXPECT_EQ(q, 56);                  // fed between POW and EXIT
    const std::pair<const char*, int> codes[] = {
        {"WHILE{", 0x82}, {"KILL", 0x89}, {".", 0x8C}, {"WAIT", 0x8F}, {"PF", 0x95},
        {"<", 0x9F},      {"A", 0xA0},    {"DT", 0xA3}, {"EXIT", 0xAE}, {"LA", 0xAF},
        {"VAL", 0xB9},    {"VER", 0xBB},  {"BC", 0xCD}, {"N", 0xCC},   {"TIME", 0xD2},
        {"ESC", 0xDF},    {"LEOWRITE", 0xE0}, {"PS", 0xE1}, {"SYSC", 0xE7}, {"PIPE", 0xBE},
    };
    for (const auto& [name, code] : codes) EXPECT_EQ(builtin_code(name), code) << name;
}

// The definitions go in in one order, each in the form "{NAME\rCODE\r}":
// MLIST and the macro store show it.
TEST(CommandTable, DefinitionsComeInTheirOrder) {
    const std::string order =
        "WHILE{ DO{ REPEAT{ IF{ }ELSE{ }ELSEIF{ FOR{ KILL MLIST BREAK . WAIT SALL LALL PRINTF PF * LIST NLIST "
        "BEL HOME LOCATE CLS >> > < A BP PRMPT D DB DW DL DS DD DT X S SB SW SL F FB FW FL G H K U M PI PIB "
        "PIW PO POB POW Q EXIT L LP LS LX LA E EB EW EL ES ED ET T P C R ? HELP NET VAL BE BD RESET BH RTM TD "
        "INIT FS %QMX RTC FPU UPUSH UPOP UEND DEF #DEFINE BC WR RD TIME V W Y CP0 TLB OPTION N MEM INS VER "
        "SYSC TS TG ESC PROF Z TR DDW DDR LEOWRITE THREAD PS PIPE";
    std::string got;
    for (int i = 0; i < BUILTIN_COUNT; ++i) {
        const std::string t = builtin_def[i];
        const size_t cr = t.find('\r');
        ASSERT_NE(cr, std::string::npos) << i;
        ASSERT_EQ(t[0], '{') << i;
        const std::string name = t.substr(1, cr - 1);
        got += (i ? " " : "") + name;
        if (name == "Q") {
            EXPECT_EQ(t, "{Q\rEXIT %0\r}");
        } else {
            ASSERT_EQ(t.size(), name.size() + 5) << name;
            EXPECT_GE(static_cast<unsigned char>(t[cr + 1]), 0x82) << name;
            EXPECT_EQ(t.substr(cr + 2), "\r}") << name;
        }
    }
    EXPECT_EQ(got, order);
    EXPECT_STREQ(builtin_def[BUILTIN_COUNT], "<init.mcr\r");
    EXPECT_STREQ(builtin_def[BUILTIN_COUNT + 1], "");
}

TEST(CommandTable, UnusedCodesAreInvalid) {
    for (int code : {int{CMD_UNUSED}, 0xB8, 0xBC, 0xD1, 0xD4, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6}) {
        prs.cmd_err = 0;
        std::strcpy(con.cmd_buf, "x");
        cmd_dispatch_code(code);
        EXPECT_EQ(prs.cmd_err, 1) << std::hex << code;
    }
    // Statement codes without a statement only set the error flag (the line
    // reports the command error once, when it is abandoned).
    for (int code : {0x8D, 0x8E, 0x90, 0x91, 0x94}) {
        prs.cmd_err = 0;
        cmdloop.cmd_code = code - CMD_CODE_BIAS;
        cmd_handler_of(code)();
        EXPECT_EQ(prs.cmd_err, 1) << std::hex << code;
        EXPECT_EQ(cmdloop.cmd_code, code - CMD_CODE_BIAS) << std::hex << code;
    }
    prs.cmd_err = 0;
    cmdloop.cmd_code = 0;
}

}  // namespace

// A command abandoned half-way never closes its fixed-window bracket; the
// loop must still give the terminal back a resizable window at the prompt.
TEST(CommandLoop, AbandonedCommandLeavesTheWindowResizable) {
    Sandbox sb;
    RunSetup s;
    s.keys = "EB BFF01000,12\n";
    RunResult r = sb.run(s);
    EXPECT_NE(r.screen_text().find(english(MSG_MONITOR_AREA).substr(1)), std::string::npos);
    EXPECT_EQ(r.window_mode, 0);
}
