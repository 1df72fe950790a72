// The macro store, macro calls, the store statements, the macro input file
// and the redirect file, driven through the command loop's line runner.
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/link/hostio.h"
#include "control/core/resets.h"
#include "control/core/ui/keyboard.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/expr/display.h"
#include "control/target/target.h"
#include "platform/clock/clock.h"
#include "tests/support/harness.h"
#include "tests/support/localhost.h"
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- sandbox files

std::string sandbox_dir;

void write_file(const std::string& name, const std::string& data) { localhost_write_file(name, data); }
std::string read_file(const std::string& name) { return localhost_read_file(name); }
// A file that is not there counts as removed; the error code is dropped.
void remove_file(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(sandbox_dir) / name, ec);
}

// ---------------------------------------------------------------- running lines

// The shared message buffer: after a report it holds the report's text.
const char* msg_buffer = nullptr;
void clear_msg() { msg_buffer = msg_get(MSG_UNUSED_75); }   // a number with no text

// Compares the whole English text with the shared buffer, so it tells about the last report only;
// call it before anything else fetches a message.
bool shows_msg(msg_no n) { return msg_buffer && std::strcmp(msg_buffer, msg_text(0, n)) == 0; }

bool aborted = false;

// An abandoned line arrives as CommandAbort. The flag is only ever set here, so callers clear it
// first, and the state reset lets the next line start afresh.
void run_input_line() {
    try {
        cmd_split_exec();
    } catch (const CommandAbort&) {
        aborted = true;
        cmd_state_reset();
    }
}

// Runs one command line as the loop does; true when it was not abandoned.
bool run(const std::string& line) {
    aborted = false;
    clear_msg();
    // Text that does not fit is cut at LINE_SIZE - 1 characters and still terminated.
    std::snprintf(con.input_line, LINE_SIZE, "%s", line.c_str());
    run_input_line();
    return !aborted;
}

// True when the next start-up line would end the definitions; the line
// source would then go on to the line reader, which these tests leave out,
// so the helpers below end them as the loop does instead.
bool definitions_at_end() {
    // With init_suppressed set, the definitions end in front of the "<init.mcr" line, so that line
    // is not run.
    if (mac.init_suppressed && std::strcmp(cmdloop.builtin_def_ptr, "<init.mcr\r") == 0) return true;
    // Otherwise the end is reached when the current text is used up and the next table entry is an
    // empty string.
    return *cmdloop.builtin_def_ptr == 0 && builtin_def[cmdloop.builtin_def_index + 1][0] == 0;
}

// Clearing the pointer is what ends the definitions: feed_definitions loops only while it is set.
void end_definitions() {
    cmdloop.builtin_def_ptr = nullptr;
    mac.init_suppressed = 0;
    mac.con_output_on = 1;
    cmdloop.cmd_code = 0;
}

// Feeds the start-up definitions (and whatever the definition pointer holds).
void feed_definitions() {
    // An abandoned line also ends the feeding, so aborted must be false on entry or nothing is
    // read at all.
    while (cmdloop.builtin_def_ptr && !aborted) {
        if (definitions_at_end()) {
            end_definitions();
            break;
        }
        if (!next_command_line(0)) break;
        run_input_line();
    }
}

// Makes one definition "{NAME\rline\r...}" come in as the start-up lines
// do; the start-up table's tail ("<init.mcr") follows it. A body line that
// begins with "}" would end the text early, so blocks close with " }" here.
// False when abandoned.
std::string pending_text;
bool define(const std::string& text) {
    aborted = false;
    clear_msg();
    // builtin_def_ptr leads into this string while the lines are read, so the text is kept at
    // namespace scope and must not be changed until the feeding is over.
    pending_text = text;
    cmdloop.builtin_def_ptr = pending_text.c_str();
    cmdloop.builtin_def_index = BUILTIN_COUNT - 1;   // as the last definition: "<init.mcr" follows
    feed_definitions();
    cmdloop.builtin_def_ptr = nullptr;
    return !aborted;
}

// Gives the body as text, its lines ending in "\r". A built-in command holds a code in its first
// body byte instead, so this is of use only for bodies made of text.
std::string body_of(const char* name) {
    int slot = macro_find_exact(name);
    if (slot < 0) return "<none>";
    return reinterpret_cast<const char*>(macro_body_at(slot));
}

// Gives each test its own directory and a store that holds just the start-up definitions. Tests
// compare mac.area.count with builtins to see how many entries they have added.
class MacroTest : public ::testing::Test {
protected:
    void SetUp() override {
        all_defaults();
        localhost_setup(sandbox.dir());
        sandbox_dir = sandbox.dir();
        settings.asm_mode = 0;
        settings.load_pending = 0;
        // Has to be set before macro_area_init, which sizes the store from it: 192 paragraphs of
        // 16 bytes are 3072 bytes.
        settings.macro_paras = 192;
        settings.prompt_char = '>';
        cmdloop.line_seen = 1;
        aborted = false;
        macro_area_init();
        feed_definitions();
        builtins = mac.area.count;
    }
    // Runs before the sandbox member is destroyed, so the macro file and the redirect file are
    // closed by the time their directory is removed.
    void TearDown() override {
        macro_file_close();
        redirect_close();
        macro_defaults();
        localhost_setup("");
    }
    Sandbox sandbox;
    int builtins = 0;
};

// ---------------------------------------------------------------- the store

TEST_F(MacroTest, BuiltinsRegisterInDescendingOrder) {
    EXPECT_EQ(mac.area.index_size, 148);
    // The index takes two bytes for each of its 148 entries, which leaves 3072 - 296 = 2776 bytes
    // for names and bodies.
    EXPECT_EQ(mac.area.text_size, 192 * 16 - 2 * 148);
    EXPECT_EQ(builtins, BUILTIN_COUNT);
    EXPECT_EQ(builtins, 121);
    // Strictly descending order also rules out two entries with the same name.
    for (int i = 1; i < mac.area.count; ++i)
        EXPECT_GT(std::strcmp(macro_name_at(i - 1), macro_name_at(i)), 0) << i;
    EXPECT_EQ(macro_body_at(macro_find_exact("D"))[0], CMD_DUMP);
    EXPECT_EQ(macro_body_at(macro_find_exact("<"))[0], STMT_MACRO_FILE);
    EXPECT_EQ(body_of("Q"), "EXIT %0\r");
    EXPECT_EQ(mac.con_output_on, 1);
}

// Names match without regard to case, so {FOO replaces {foo and the count rises only once.
TEST_F(MacroTest, RedefinitionKeepsOneEntry) {
    ASSERT_TRUE(define("{foo\rD 1\r}"));
    EXPECT_EQ(mac.area.count, builtins + 1);
    const int end1 = mac.area.text_end;
    ASSERT_TRUE(define("{FOO\rD 2\rD 3\r}"));
    EXPECT_EQ(mac.area.count, builtins + 1);
    EXPECT_GT(mac.area.text_end, end1);
    EXPECT_EQ(body_of("FOO"), "D 2\rD 3\r");
}

// "{d" meets the built-in D. The definition is abandoned, and neither the count nor the text end
// may have moved.
TEST_F(MacroTest, BuiltinNameIsRefused) {
    const int end = mac.area.text_end;
    EXPECT_FALSE(define("{d\rX\r}"));
    EXPECT_TRUE(shows_msg(MSG_CONFLICTED_COMMAND));
    EXPECT_EQ(mac.area.count, builtins);
    EXPECT_EQ(mac.area.text_end, end);
    EXPECT_EQ(macro_body_at(macro_find_exact("D"))[0], CMD_DUMP);
}

// The 121 built-ins and 25 user macros, MA to MY, make 146 entries. That is the limit for new
// names, although the index is sized for 148.
TEST_F(MacroTest, TwentySixthUserMacroIsRefused) {
    for (int i = 0; i < 25; ++i) {
        std::string name = "M" + std::string(1, static_cast<char>('A' + i));
        ASSERT_TRUE(define("{" + name + "\r*\r}")) << i;
    }
    EXPECT_EQ(mac.area.count, 146);
    const int end = mac.area.text_end;
    EXPECT_FALSE(define("{ZZ\r*\r}"));
    EXPECT_TRUE(shows_msg(MSG_MACRO_BUFFERS_FULL));
    EXPECT_EQ(mac.area.count, 146);
    EXPECT_EQ(mac.area.text_end, end);
    EXPECT_EQ(macro_find_exact("ZZ"), -1);
    // Replacing an existing one still works at the limit.
    EXPECT_TRUE(define("{MA\rLIST\r}"));
    EXPECT_EQ(body_of("MA"), "LIST\r");
}

// Forty lines of 101 bytes are 4040 bytes, more than the whole text area of 2776, so the
// definition fails part-way. The text stored until then must be given up again, which the
// unchanged text end shows.
TEST_F(MacroTest, FullTextAreaIsRefusedWithoutOverrun) {
    std::string text = "{BIG\r";
    const std::string line(100, 'x');
    for (int i = 0; i < 40; ++i) text += line + "\r";
    text += "}";
    const int end = mac.area.text_end;
    EXPECT_FALSE(define(text));
    EXPECT_TRUE(shows_msg(MSG_MACRO_BUFFERS_FULL));
    EXPECT_EQ(mac.area.count, builtins);
    EXPECT_EQ(mac.area.text_end, end);
    EXPECT_EQ(macro_find_exact("BIG"), -1);
}

// The old entry may be replaced only once the new body is complete; dropping it at the opening
// line would lose FOO when the body overflows.
TEST_F(MacroTest, AbandonedRedefinitionKeepsTheOldBody) {
    ASSERT_TRUE(define("{FOO\rD 1\r}"));
    const int count = mac.area.count;
    const int end = mac.area.text_end;
    std::string text = "{FOO\r";
    for (int i = 0; i < 40; ++i) text += std::string(100, 'y') + "\r";
    EXPECT_FALSE(define(text));        // abandoned part-way through the body
    EXPECT_TRUE(shows_msg(MSG_MACRO_BUFFERS_FULL));
    EXPECT_EQ(mac.area.count, count);
    EXPECT_EQ(mac.area.text_end, end);
    EXPECT_EQ(body_of("FOO"), "D 1\r");
    // The store takes new definitions as before.
    ASSERT_TRUE(define("{BAR\rD 2\r}"));
    EXPECT_EQ(mac.area.count, count + 1);
    // Name and body are each stored with a closing zero byte: 4 for "BAR" and 5 for "D 2\r" make
    // 9. An exact match means that nothing of the abandoned text is left below the new entry.
    EXPECT_EQ(mac.area.text_end, end + static_cast<int>(sizeof "BAR" + sizeof "D 2\r"));
}

// Only a "}" in the first column closes the definition. Indented ones go into the body, which
// keeps its spaces and lower-case words as typed.
TEST_F(MacroTest, NestedBlocksStayInTheBody) {
    ASSERT_TRUE(define("{FOO\rIF{ 1\rD 1\r }ELSE{\rD 2\r }\r  while{ 1\r   }\r}"));
    EXPECT_EQ(body_of("FOO"), "IF{ 1\rD 1\r }ELSE{\rD 2\r }\r  while{ 1\r   }\r");
}

// A statement can fail in two ways: it sets last_cmd_err and the line still counts as run, as
// here, or it throws CommandAbort and run() answers false.
TEST_F(MacroTest, NoNameSetsTheErrorFlag) {
    EXPECT_TRUE(run("{"));
    EXPECT_EQ(cmdloop.last_cmd_err, 1);
    EXPECT_EQ(mac.area.count, builtins);
}

// ---------------------------------------------------------------- calls

// Runs a call with the console going to a file and answers the last line
// the macro echoed (the text behind the last prompt).
std::string echoed_by(const std::string& call) {
    // This redirect comes first so that the call's echo lands in the file. The file has to be
    // closed before it is read, as output is buffered.
    run("> echo.txt");
    run(call);
    redirect_close();
    const std::string out = read_file("echo.txt");
    // An echoed line starts with the prompt character that SetUp chose. From "\n>* D 100,\n" the
    // step of two skips the newline and the prompt, and the cut at the next newline leaves "* D
    // 100,".
    const size_t at = out.rfind("\n>");
    if (at == std::string::npos) return "<no echo>";
    std::string line = out.substr(at + 2);
    const size_t nl = line.find('\n');
    return nl == std::string::npos ? line : line.substr(0, nl);
}

struct expand_case {
    const char* body;
    const char* call;
    const char* expect;                // the line as the macro ran it
};

TEST_F(MacroTest, ArgumentSubstitution) {
    // Arguments that are not given become empty, and brackets keep a comma inside one argument. A
    // "%" without a digit behind it vanishes and the next character stays: "%%" gives "%", "%A"
    // gives "A", and a "%" at the end gives nothing. The bodies begin with "*" so that the line is
    // echoed without doing anything.
    const expand_case cases[] = {
        {"* D %0,%1", "FOO 100", "* D 100,"},
        {"* D %0,%1", "FOO 1,2", "* D 1,2"},
        {"* D %0 %%", "FOO 5", "* D 5 %"},
        {"* D %0", "FOO [a,b]", "* D a,b"},
        {"* D %0", "FOO\t  7", "* D 7"},
        {"* D %9x%A", "FOO 1", "* D xA"},
        {"* D %0%", "FOO 1", "* D 1"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(define(std::string("{FOO\r") + c.body + "\r}"));
        EXPECT_EQ(echoed_by(c.call), c.expect) << c.body << " / " << c.call;
    }
}

// "* " and 120 x's fill 122 characters, so only 5 of the 20 y's fit into the 127.
TEST_F(MacroTest, ExpandedLineIsCutAt127) {
    ASSERT_TRUE(define("{FOO\r* " + std::string(120, 'x') + "%0\r}"));
    EXPECT_EQ(echoed_by("FOO " + std::string(20, 'y')), "* " + std::string(120, 'x') + std::string(5, 'y'));
}

TEST_F(MacroTest, LinesRunInOrderAndFrameEnds) {
    ASSERT_TRUE(define("{FOO\r* 1\rSALL\r* %0\r}"));
    EXPECT_TRUE(run("FOO 2"));
    // Echo was on before the call, so 0 shows that the SALL line ran; the two checks below show
    // that the frame was taken down again.
    EXPECT_EQ(mac.macro_echo, 0);
    EXPECT_EQ(macro_running(), 0);
    EXPECT_EQ(mac.macro_depth, 0);
}

// Without a limit this macro would call itself forever. The abort has to unwind all the frames at
// once, so depth, running state and text end are back where they were.
TEST_F(MacroTest, SelfCallStopsAtSixteenLevels) {
    ASSERT_TRUE(define("{SELF\rSELF\r}"));
    const int end = mac.area.text_end;
    EXPECT_FALSE(run("SELF"));
    EXPECT_TRUE(shows_msg(MSG_MACRO_NESTS_OVERFLOW));
    EXPECT_EQ(mac.macro_depth, 0);
    EXPECT_EQ(macro_running(), 0);
    EXPECT_EQ(mac.area.text_end, end);
}

TEST_F(MacroTest, FifteenLevelsRun) {
    // A0 calls A1 ... A14: fifteen frames.
    for (int i = 0; i < 15; ++i) {
        std::string name = "MAC" + std::string(1, static_cast<char>('A' + i));
        std::string next = i < 14 ? "MAC" + std::string(1, static_cast<char>('A' + i + 1)) : "SALL";
        ASSERT_TRUE(define("{" + name + "\r" + next + "\r}"));
    }
    // Only MACO, the fifteenth macro, holds SALL, so a cleared echo flag proves that the innermost
    // frame ran. Names are looked up when a line runs: each macro here was defined before the one
    // it calls.
    EXPECT_TRUE(run("MACA"));
    EXPECT_EQ(mac.macro_echo, 0);
}

// FOO itself is accepted, because its body is not checked while it is stored; the refusal comes
// when the inner "{BAR" line runs.
TEST_F(MacroTest, DefinitionInsideMacroIsRefused) {
    ASSERT_TRUE(define("{FOO\r{BAR\r }\r}"));
    EXPECT_FALSE(run("FOO"));
    EXPECT_TRUE(shows_msg(MSG_MACRO_DEFINED_IN_MACRO));
    EXPECT_EQ(macro_find_exact("BAR"), -1);
}

// ---------------------------------------------------------------- KILL, MLIST

TEST_F(MacroTest, KillWithoutNameIsNoError) {
    EXPECT_TRUE(run("KILL"));
    EXPECT_TRUE(shows_msg(MSG_ILLEGAL_SYNTAX));
    EXPECT_EQ(cmdloop.last_cmd_err, 0);
}

// A single built-in cannot be removed, and it gets the same report as a name that does not exist.
TEST_F(MacroTest, KillOfBuiltinOrUnknownReportsNotRecorded) {
    for (const char* line : {"KILL d", "KILL NOSUCH"}) {
        EXPECT_TRUE(run(line));
        EXPECT_TRUE(shows_msg(MSG_NOT_RECORDED)) << line;
        EXPECT_EQ(mac.area.count, builtins);
    }
}

// BBB lies between the other two, so its 4 + 6 = 10 bytes leave a gap that is closed by moving
// later text down. The index offset of CCC must follow that move while those of AAA and Q stay.
TEST_F(MacroTest, KillRemovesTextAndFixesOffsets) {
    ASSERT_TRUE(define("{AAA\rD 1\r}"));
    ASSERT_TRUE(define("{BBB\rD 22\r}"));
    ASSERT_TRUE(define("{CCC\rD 333\r}"));
    const int end = mac.area.text_end;
    EXPECT_TRUE(run("KILL bbb"));
    EXPECT_EQ(mac.area.count, builtins + 2);
    EXPECT_EQ(mac.area.text_end, end - static_cast<int>(sizeof "BBB" + sizeof "D 22\r"));
    EXPECT_EQ(macro_find_exact("BBB"), -1);
    EXPECT_EQ(body_of("AAA"), "D 1\r");
    EXPECT_EQ(body_of("CCC"), "D 333\r");
    EXPECT_EQ(body_of("Q"), "EXIT %0\r");
    for (int i = 1; i < mac.area.count; ++i)
        EXPECT_GT(std::strcmp(macro_name_at(i - 1), macro_name_at(i)), 0);
}

// The refusal abandons the line and holds even for the macro that is running itself.
TEST_F(MacroTest, KillInsideMacroIsRefused) {
    ASSERT_TRUE(define("{FOO\rKILL FOO\r}"));
    EXPECT_FALSE(run("FOO"));
    EXPECT_TRUE(shows_msg(MSG_MACRO_DELETED_IN_MACRO));
    EXPECT_NE(macro_find_exact("FOO"), -1);
}

TEST_F(MacroTest, KillAllReregistersWithoutInitFile) {
    ASSERT_TRUE(define("{FOO\rD 1\r}"));
    write_file("init.mcr", "SALL\n");
    // "KILL *" abandons its line and points the line source at the start-up definitions again;
    // they are registered only when the following lines are read.
    EXPECT_FALSE(run("KILL *"));
    EXPECT_NE(cmdloop.builtin_def_ptr, nullptr);
    // Still true from "KILL *", which would keep feed_definitions from reading a line.
    aborted = false;
    feed_definitions();
    EXPECT_EQ(mac.area.count, builtins);
    EXPECT_EQ(macro_find_exact("FOO"), -1);
    EXPECT_EQ(mac.macro_fd, 0);
    EXPECT_EQ(mac.init_pending, 0);
    EXPECT_EQ(mac.init_suppressed, 0);
    EXPECT_EQ(mac.macro_echo, 1);
}

TEST_F(MacroTest, MlistToFileWritesLoadableText) {
    ASSERT_TRUE(define("{ZED\rD 1\rD %0\r}"));
    ASSERT_TRUE(define("{ABC\rIF{ 1\r* x\r }\r}"));
    EXPECT_TRUE(run("MLIST > list.mcr "));
    EXPECT_EQ(mac.redirect_fd, 0);
    // Names come out in ascending order, the reverse of the index. Q is listed because its body is
    // text, while built-ins that hold a code are left out. The nlist and list lines switch console
    // output off and on again when the file is loaded.
    EXPECT_EQ(read_file("list.mcr"),
              "* loading list.mcr\nnlist\n"
              "{ABC\nIF{ 1\n* x\n }\n}\n"
              "{Q\nEXIT %0\n}\n"
              "{ZED\nD 1\nD %0\n}\n"
              "list\n* load end\n");
}

TEST_F(MacroTest, MlistOfUnknownNameReportsNotRecorded) {
    EXPECT_TRUE(run("MLIST nosuch"));
    EXPECT_TRUE(shows_msg(MSG_NOT_RECORDED));
    // D is in the store, but its body is a command code, so there is no text to list.
    EXPECT_TRUE(run("MLIST D"));
    EXPECT_TRUE(shows_msg(MSG_NOT_RECORDED));
}

// MLIST pages its lines: with a console window of 4 rows, every third line
// end is a page stop, and Ctrl-C there ends the listing.
TEST_F(MacroTest, MlistPagesAndStops) {
    ASSERT_TRUE(define("{AAA\rD 1\r}"));
    ASSERT_TRUE(define("{BBB\rD 2\r}"));
    ASSERT_TRUE(define("{CCC\rD 3\r}"));
    ASSERT_TRUE(define("{EEE\rL1\rL2\rL3\rL4\rL5\r}"));
    const win_rec saved_win = scr.win_state[0];
    const int saved_cols = scr.cols;
    scr.win_state[0].top = 40;
    scr.win_state[0].bottom = 44;
    scr.cols = 200;
    const struct {
        const char* line;
        const char* keys;
        const char* out;
    } cases[] = {
        {"MLIST", "\x03", "\nAAA\nBBB\nCCC\nEEE\n"},          // stopped before Q
        {"MLIST", "x", "\nAAA\nBBB\nCCC\nEEE\nQ\n"},           // the counter starts again
        {"MLIST EEE", "\x1B", "\nL1\nL2\nL3\nL4\n"},           // stopped before L5
    };
    for (const auto& c : cases) {
        // The key is queued before the command starts, so it is waiting at the first page stop.
        // One key is enough for the full listing, since Q alone does not reach a second stop.
        localhost_type(c.keys);
        char buf[200];
        capture_begin(buf, sizeof buf);
        // Stopping at a page ends the listing without abandoning the line, so run() is true in all
        // three cases.
        EXPECT_TRUE(run(c.line));
        capture_end();
        EXPECT_EQ(std::string(buf), c.out) << c.line;
        EXPECT_EQ(key_poll(), 0) << c.line;   // the typed key was taken
    }
    scr.win_state[0] = saved_win;
    scr.cols = saved_cols;
}

// ---------------------------------------------------------------- small statements

TEST_F(MacroTest, OutputStatements) {
    EXPECT_TRUE(run("SALL"));
    EXPECT_EQ(mac.macro_echo, 0);
    EXPECT_TRUE(run("LALL"));
    EXPECT_EQ(mac.macro_echo, 1);
    EXPECT_TRUE(run("NLIST"));
    EXPECT_EQ(mac.con_output_on, 0);
    EXPECT_TRUE(run("LIST"));
    EXPECT_EQ(mac.con_output_on, 1);
    EXPECT_TRUE(run("* anything at all"));
    EXPECT_EQ(cmdloop.last_cmd_err, 0);
}

TEST_F(MacroTest, LoneCloseWithoutIfIsAnError) {
    EXPECT_TRUE(run("}"));
    EXPECT_EQ(cmdloop.last_cmd_err, 1);
}

// A missing symbol name abandons the line, whereas the lone "}" above only sets the error flag.
TEST_F(MacroTest, DefineSymbolWithoutNameIsIllegalData) {
    EXPECT_FALSE(run(". =5"));
    EXPECT_TRUE(shows_msg(MSG_ILLEGAL_DATA));
}

// ---------------------------------------------------------------- redirect file

void put_text(const char* s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed; the Shift-JIS
    // test passes 0x81 through here.
    for (; *s; ++s) redirect_putc(static_cast<u8>(*s));
}

// CR and BEL are dropped, TAB and LF pass, and a backspace takes back the character before it:
// "xy\bz" leaves "xz".
TEST_F(MacroTest, RedirectFiltersControlCharacters) {
    ASSERT_TRUE(run("> out.txt"));
    put_text("a\rb\x07\tc\n");
    put_text("xy\bz");
    redirect_close();
    EXPECT_EQ(read_file("out.txt"), "ab\tc\nxz");
}

TEST_F(MacroTest, AppendOverwritesOnlyATrailingCtrlZ) {
    struct {
        bool exists;
        const char* before;
        const char* after;
    } cases[] = {
        {true, "ab\x1a", "abxy"},
        {true, "ab", "abxy"},
        {true, "", "xy"},
        {true, "\x1a", "xy"},
        {false, "", "xy"},
    };
    for (const auto& c : cases) {
        // Each case has to start from its own file; the last one needs it to be missing, so that
        // ">>" creates it.
        remove_file("log");
        if (c.exists) write_file("log", c.before);
        ASSERT_TRUE(run(">> log"));
        put_text("xy");
        redirect_close();
        EXPECT_EQ(read_file("log"), c.after) << c.before;
    }
}

// When a ">" statement closes a file it adds 0x1A. A direct redirect_close() adds none, which is
// why the other tests find their text without it.
TEST_F(MacroTest, NewRedirectClosesTheOldWithCtrlZ) {
    ASSERT_TRUE(run("> one"));
    put_text("a");
    ASSERT_TRUE(run("> two"));
    put_text("b");
    ASSERT_TRUE(run(">"));            // no name: only closes
    EXPECT_EQ(mac.redirect_fd, 0);
    EXPECT_EQ(read_file("one"), std::string("a\x1a"));
    EXPECT_EQ(read_file("two"), std::string("b\x1a"));
}

TEST_F(MacroTest, BackspaceWithEmptyBufferStepsBackInTheFile) {
    write_file("f", "abc");
    ASSERT_TRUE(run(">> f"));
    // The buffer is empty after opening, so the backspace moves the file position from 3 to 2 and
    // the X then overwrites the "c".
    redirect_buf_put('\b');
    put_text("X");
    redirect_close();
    EXPECT_EQ(read_file("f"), "abX");
    // At the start of the file it stays there.
    ASSERT_TRUE(run("> g"));
    redirect_buf_put('\b');
    put_text("Y");
    redirect_close();
    EXPECT_EQ(read_file("g"), "Y");
}

TEST_F(MacroTest, LongRedirectOutputIsFlushedInOrder) {
    ASSERT_TRUE(run("> big"));
    std::string expect;
    for (int i = 0; i < 700; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        redirect_putc(c);
        expect += c;
    }
    // redirect_puts turns "\r" into a newline, whereas redirect_putc drops it.
    redirect_puts("p\rq");
    expect += "p\nq";
    redirect_close();
    EXPECT_EQ(read_file("big"), expect);
}

// The filter must remember a lead byte from one call to the next: the first 0x0D completes the
// character and passes, the second stands alone and is dropped.
TEST_F(MacroTest, ShiftJisTrailByteIsNotFiltered) {
    msgs.lang = 1;
    ASSERT_TRUE(run("> sj"));
    put_text("\x81\x0d\x0d");          // lead byte, then a trail byte that looks like CR, then a CR
    redirect_close();
    msgs.lang = 0;
    EXPECT_EQ(read_file("sj"), std::string("\x81\x0d"));
}

// ---------------------------------------------------------------- macro input file

std::string read_all() {
    std::string s;
    // The bound keeps a source that never answers 0 from hanging the test.
    for (int i = 0; i < 100000; ++i) {
        const int c = macro_file_getc();
        if (c == 0) break;
        s += static_cast<char>(c);
    }
    return s;
}

TEST_F(MacroTest, MacroFileConvertsLoneLineFeeds) {
    // The literal is split because D is a hex digit and would otherwise become part of the \x1a
    // escape. A lone LF becomes CR, CR LF stays as it is, and 0x1A ends the file, so D is never
    // read.
    write_file("m.mcr", "A\nB\r\nC\x1a" "D");
    ASSERT_TRUE(run("< m.mcr"));
    EXPECT_NE(mac.macro_fd, 0);
    EXPECT_EQ(read_all(), "A\rB\r\nC");
    EXPECT_EQ(mac.macro_fd, 0);
    EXPECT_EQ(mac.init_pending, 0);
}

TEST_F(MacroTest, InitFileEndsWithInitLine) {
    write_file("init.mcr", "X\n");
    ASSERT_TRUE(run("<init.mcr"));
    EXPECT_EQ(mac.init_pending, 1);
    // At the end of init.mcr the reader supplies a line "INIT\r\n" of its own before it answers 0,
    // and only then is init_pending cleared.
    EXPECT_EQ(read_all(), "X\rINIT\r\n");
    EXPECT_EQ(mac.macro_fd, 0);
    EXPECT_EQ(mac.init_pending, 0);
}

// The file opens as usual, but the name is compared with its case, so init_pending stays 0 and no
// INIT line follows.
TEST_F(MacroTest, OnlyTheExactLowerCaseNameArms) {
    write_file("INIT.MCR", "X\n");
    ASSERT_TRUE(run("< INIT.MCR"));
    EXPECT_EQ(mac.init_pending, 0);
    EXPECT_EQ(read_all(), "X\r");
}

TEST_F(MacroTest, MissingMacroFileIsReported) {
    EXPECT_FALSE(run("< nosuch.mcr"));
    EXPECT_TRUE(shows_msg(MSG_FILE_NOT_FOUND));
    EXPECT_EQ(mac.macro_fd, 0);
}

TEST_F(MacroTest, AssembleModeReadsBlocksUnconverted) {
    std::string data;
    for (int i = 0; i < 5000; ++i) data += (i % 50 == 49) ? '\n' : static_cast<char>('0' + i % 10);
    write_file("src.s", data);
    write_file("init.mcr", "X\n");
    settings.asm_mode = 0x000F;
    // The cursor is set by hand because macro_file_open is called without a command line. It
    // points at a literal, so nothing may write through it.
    prs.arg_cursor = const_cast<char*>("init.mcr");
    macro_file_open();
    // In this mode init.mcr is passed over without an abort, although the file exists.
    EXPECT_EQ(mac.macro_fd, 0);
    EXPECT_EQ(mac.init_pending, 0);
    prs.arg_cursor = const_cast<char*>("src.s");
    macro_file_open();
    // All 5000 bytes come back as written; outside this mode the lone line feeds would have become
    // CR.
    EXPECT_EQ(read_all(), data);
    EXPECT_EQ(mac.macro_fd, 0);
    settings.asm_mode = 0;
}

}  // namespace

// ---------------------------------------------------------------- statements

namespace {

// The console's text while the lines run, through a redirect file.
std::string console_of(const std::vector<std::string>& lines) {
    // A line that is abandoned does not keep the later ones from running.
    run("> console.txt");
    for (const std::string& l : lines) run(l);
    redirect_close();
    return read_file("console.txt");
}

}  // namespace

// WAIT steps 100 ms on the shared clock; a key ends it and is taken; ESC
// also ends the running frames, closes the macro input file and turns the
// console on.
TEST_F(MacroTest, WaitStepsOnTheSharedClock) {
    VirtualClock clock;
    clock_set(&clock);
    const std::uint64_t t0 = clock.now_us();
    EXPECT_TRUE(run("WAIT 7"));
    // Seven steps of 100 ms are 700000 microseconds. The later waits must add nothing: a count of
    // 0 returns at once, and a key already typed ends the wait before its first step.
    EXPECT_EQ(clock.now_us() - t0, 700000u);
    EXPECT_TRUE(run("WAIT 0"));
    EXPECT_EQ(clock.now_us() - t0, 700000u);
    localhost_type("x");
    EXPECT_TRUE(run("WAIT"));
    EXPECT_EQ(clock.now_us() - t0, 700000u);
    EXPECT_EQ(key_poll(), 0);

    write_file("w.mcr", "PRINTF 'x'\n");
    ASSERT_TRUE(run("< w.mcr"));
    // Turned off first, so that the 1 found afterwards can only come from the ESC.
    mac.con_output_on = 0;
    localhost_type("\x1b");
    EXPECT_TRUE(run("WAIT 5"));
    EXPECT_EQ(mac.macro_break, 2);
    EXPECT_EQ(mac.macro_fd, 0);
    EXPECT_EQ(mac.con_output_on, 1);
    EXPECT_EQ(clock.now_us() - t0, 700000u);
    // The clock is a local object, so it has to be taken out of use before it goes away.
    clock_set(nullptr);
}

// A block's text lies above the text end only while the block runs, also
// when the block is abandoned; an IF that BREAK leaves open ends with its
// frame.
TEST_F(MacroTest, BlocksLeaveTheStoreAsTheyFoundIt) {
    // Calling BRK turns "%%0" into "%0", which REPEAT then fills with 1, 2 and 3 in turn. The
    // second pass meets 2==2 and breaks inside the IF, so its closing line is never reached and
    // if_level has to be put right when the frame ends.
    ASSERT_TRUE(define("{BRK\rREPEAT{ 1,2,3\rIF{ %%0==2\rBREAK\r }\r* %%0\r }\r}"));
    const int end = mac.area.text_end;
    EXPECT_TRUE(run("BRK"));
    EXPECT_EQ(mac.area.text_end, end);
    EXPECT_EQ(mac.if_level, 0);
    EXPECT_EQ(mac.macro_break, 0);
    // A block typed at the prompt, abandoned by a line of its body.
    localhost_type("PRINTF '&d',nosuch\n}\n");
    EXPECT_FALSE(run("WHILE{ 1"));
    EXPECT_TRUE(shows_msg(MSG_COMMAND_ERROR));
    EXPECT_EQ(mac.area.text_end, end);
}

TEST_F(MacroTest, LocateClampsToTheCommandWindow) {
    screen_init();
    EXPECT_TRUE(run("LOCATE 200,50"));
    EXPECT_EQ(scr.win_live.col, scr.cols - 1);
    EXPECT_EQ(scr.win_live.row, scr.lines - 1);
    EXPECT_EQ(cmdloop.locate_mark, 1);
    EXPECT_TRUE(run("LOCATE 2,1"));
    EXPECT_EQ(scr.win_live.col, 2);
    // The row counts from the top of the window, not of the screen, so row 1 is top + 1; the
    // column comes first in the statement.
    EXPECT_EQ(scr.win_live.row, scr.win_live.top + 1);
    EXPECT_TRUE(run("HOME"));
    EXPECT_EQ(scr.win_live.col, 0);
    EXPECT_EQ(scr.win_live.row, scr.win_live.top);
    // Both values are needed; a column alone abandons the line.
    EXPECT_FALSE(run("LOCATE 3"));
    EXPECT_TRUE(shows_msg(MSG_COMMAND_ERROR));
}

// PRINTF: ten values, the ones not given 0; more than ten print nothing.
TEST_F(MacroTest, PrintfTakesTenValues) {
    EXPECT_EQ(console_of({"SALL", "PRINTF '&d|&d|&x|',5"}), "5|0|0|");
    // A and B are the tenth and eleventh values, one more than PRINTF takes, so the line is
    // abandoned.
    EXPECT_FALSE(run("PRINTF '&d',1,2,3,4,5,6,7,8,9,A,B"));
    EXPECT_TRUE(shows_msg(MSG_COMMAND_ERROR));
    EXPECT_FALSE(run("PRINTF"));
    EXPECT_TRUE(shows_msg(MSG_COMMAND_ERROR));
}
