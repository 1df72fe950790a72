// The load command in whole sessions on the simulated target: the file
// part of L (variants, the name rule, the command line's name and the
// "Sure ?" question), the ROM image and its diff load, the object-file
// load, and the loader's results as messages.
#include "control/core/settings.h"
#include "control/symbols/dqz.h"
#include "control/symbols/lines.h"
#include "control/target/target_state.h"
#include "control/symbols/load/loadcmd.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/load/tests/coff_writer.h"
#include "tests/support/store_fixture.h"
#include "platform/sim/control/simtest.h"
#include "tests/support/files.h"
#include "tests/support/harness.h"
#include "tests/support/localhost.h"
#include "tests/support/screen.h"
#include "common/text.h"
#include "control/core/link/hostio.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr u32 CODE_ADDR = 0x80000400;
const std::string CODE("\x27\xBD\xFF\xE8\xAF\xBF\x00\x14\x0C\x00\x01\x23\x00\x00\x00\x00", 16);

// A COFF program: one code section at CODE_ADDR, and main.
std::string coff_program() {
    CoffWriter w;
    w.secs.push_back({".text", CODE_ADDR, CODE, STYP_TEXT});
    w.sym("main", CODE_ADDR, 1, 0, C_EXT);
    w.sym("helper", CODE_ADDR + 8, 1, 0, C_EXT);
    return w.build();
}

// A ROM image of size bytes whose byte i is a pattern of i (the first
// word is replaced by the load).
std::string rom_image(u32 size, u8 salt = 0) {
    std::string s(size, '\0');
    for (u32 i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + (i >> 8) + salt) & 0xFF);
    return s;
}

// A prepared symbol file holding the globals given (and, with lines, a
// source file with one line).
std::string symbol_file(const std::vector<std::pair<std::string, u32>>& globals, bool with_lines = false) {
    store_bring_up(Blocks::ems, 64);
    dqz_pool_start();
    settings.msc = MSC_XS;                  // a file of .mdebug information
    for (const auto& [name, value] : globals) EXPECT_EQ(symset(name.c_str(), value, 0), 0);
    if (with_lines) {
        EXPECT_EQ(srcfname("game.c"), 0);
        EXPECT_EQ(setnum(1, CODE_ADDR), 0);
        EXPECT_EQ(setfpoint(0), 0);
        lines.smode = 2;               // as the readers leave it after line tables
    }
    sym_sort();
    std::string out;
    EXPECT_EQ(dqz_write([&](const u8* p, u32 n) {
                  out.append(reinterpret_cast<const char*>(p), n);
                  return true;
              }),
              0);
    store_tear_down();
    settings = {};
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string text_of(msg_no n) { return english(n).substr(1); }

std::string peek(qzsim::SimMem m, u32 off, u32 n) {
    std::string s(n, '\0');
    qzsim::sim_peek(m, off, reinterpret_cast<u8*>(s.data()), n);
    return s;
}

struct Session {
    RunResult r;
    std::string rdram_code;            // RDRAM at the code address
    std::string emu;                   // the first 0x2000 bytes of the ROM-emulation memory
};

Session run(RunSetup s) {
    Session out;
    s.ems = true;                      // room for the store's blocks
    s.ems_pages = 256;
    s.inspect = [&] {
        out.rdram_code = peek(qzsim::MEM_RDRAM, CODE_ADDR & 0x1FFFFFFF, static_cast<u32>(CODE.size()));
        out.emu = peek(qzsim::MEM_EMU, 0, 0x2000);
    };
    Sandbox sb;
    out.r = sb.run(s);
    return out;
}

}  // namespace

// The loader's results as messages: 42 plus the result, 40, 35, 12.
TEST(LoadCommand, LoaderResultsMapToTheirMessages) {
    const std::pair<int, msg_no> cases[] = {
        {LOAD_NO_DEBUG, MSG_NO_DEBUG_INFO},      {LOAD_ILLEGAL, MSG_ILLEGAL_DEBUG_INFO},
        {LOAD_FULL, MSG_DEBUG_INFO_FULL},        {LOAD_WINDOW_SMALL, MSG_DISK_FULL},
        {LOAD_NO_FILE, MSG_FILE_NOT_FOUND},      {LOAD_OPEN_FAILED, MSG_UNABLE_TO_OPEN_FILE},
    };
    for (const auto& [result, msg] : cases) EXPECT_EQ(load_result_msg(result), msg) << result;
    EXPECT_EQ(load_result_msg(42), MSG_ILLEGAL_DEBUG_INFO);   // never beyond the table
}

// The command's forms, each in a session of its own.
TEST(LoadCommand, FormsAndTheirOutcomes) {
    const std::string prog = coff_program();
    const std::string image = rom_image(0x1800);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string keys;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> shown;       // texts the screen shows
        std::vector<std::string> not_shown;
        bool code_in_ram;                     // CODE at CODE_ADDR
        bool image_in_rom;                    // the image at 0xB0000000 (its first word the ROM SPEED)
    };
    const Case cases[] = {
        {"LX loads the object file: code and symbols",
         {}, "LX game.out\nX\n", {{"game.out", prog}},
         {"80000400 _main", "80000408 _helper"}, {text_of(MSG_FILE_NOT_FOUND), text_of(MSG_NO_DEBUG_INFO)}, true, false},
        {"LX adds .out to a name without one",
         {}, "LX game\nX\n", {{"game.out", prog}}, {"80000400 _main"}, {}, true, false},
        {"LX takes .OUT in any case and leaves it",
         {}, "LX GAME.OUT\nX\n", {{"GAME.OUT", prog}}, {"80000400 _main"}, {}, true, false},
        {"LX after L reads the object file as the options say, not as the ROM-image load did",
         {}, "L game\nLX game.out\nX\n", {{"game.out", prog}, {"game.n64", image}}, {"80000400 _main"}, {}, true, true},
        {"LX of a file that is not there: message 35",
         {}, "LX nothing.out\n", {}, {text_of(MSG_FILE_NOT_FOUND)}, {}, false, false},
        {"LX of a name with another extension looks for it with .out appended",
         {}, "LX game.c\nX\n", {{"game.c.out", prog}}, {"80000400 _main"}, {}, true, false},
        {"LX of a bad program file: message 44",
         {}, "LX bad.out\n", {{"bad.out", prog.substr(0, 30)}}, {text_of(MSG_ILLEGAL_DEBUG_INFO)}, {}, false, false},
        {"LP copies the ROM image and reads no symbols",
         {}, "LP game\n", {{"game.n64", image}}, {}, {text_of(MSG_FILE_NOT_FOUND), text_of(MSG_NO_DEBUG_INFO)}, false, true},
        {"LP with -XC writes the object file's code and reads no symbols",
         {"-XC"}, "LP game\nX\n", {{"game.out", prog}}, {}, {"_main"}, true, false},
        {"L copies the ROM image; no symbol file: message 43",
         {}, "L game\n", {{"game.n64", image}}, {text_of(MSG_NO_DEBUG_INFO)}, {text_of(MSG_FILE_NOT_FOUND)}, false, true},
        {"L finds name.rom after name.n64",
         {}, "L game.out\n", {{"game.rom", image}}, {text_of(MSG_NO_DEBUG_INFO)}, {}, false, true},
        {"L finds the file rom beside a bare program file",
         {}, "L sub/game\n", {{"sub/game", "x"}, {"sub/rom", image}}, {}, {text_of(MSG_FILE_NOT_FOUND)}, false, true},
        {"L without a ROM image: message 35 and nothing loaded",
         {}, "L game\n", {{"game.out", prog}}, {text_of(MSG_FILE_NOT_FOUND)}, {text_of(MSG_NO_DEBUG_INFO)}, false, false},
        {"L without a name and none before: message 16",
         {}, "L\n", {}, {text_of(MSG_ILLEGAL_COMMAND_SYNTAX)}, {"Sure ?"}, false, false},
        {"The command line's name is loaded at start-up without asking",
         {"game"}, "", {{"game.n64", image}}, {text_of(MSG_NO_DEBUG_INFO)}, {"Sure ?"}, false, true},
        {"-XC loads the object file whatever the letter",
         {"-XC"}, "L game\nX\n", {{"game.out", prog}}, {"80000400 _main"}, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup s;
        s.args = c.args;
        s.keys = c.keys + "EXIT 15\n";
        s.files = c.files;
        const Session out = run(s);
        ASSERT_EQ(out.r.code, 15) << out.r.screen_text();
        const std::string screen = out.r.screen_text();
        for (const std::string& t : c.shown) EXPECT_NE(screen.find(t), std::string::npos) << t << "\n" << screen;
        for (const std::string& t : c.not_shown) EXPECT_EQ(screen.find(t), std::string::npos) << t << "\n" << screen;
        EXPECT_EQ(out.rdram_code == CODE, c.code_in_ram);
        // The header words from 0x18 on are the cartridge's own (the boot
        // header is set again): the program from 0x1000 on is the image's.
        const bool in_rom = out.emu.substr(0x1000, 0x800) == image.substr(0x1000, 0x800) &&
                            out.emu.substr(0, 4) == std::string("\x80\x37\x12\x40", 4);
        EXPECT_EQ(in_rom, c.image_in_rom);
    }
}

// An object-file load: with the default DOS budget (no EMS) the store's
// tables are full (message 45, and no local is looked for), and the Status
// copy is set for the coming run.
TEST(LoadCommand, ObjectLoadIntoAFullStoreAndTheStatusForTheRun) {
    RunSetup s;
    s.files = {{"game.out", coff_program()}};
    s.keys = "LX game\nEXIT 15\n";
    u32 status = 0;
    int full = 0;
    s.inspect = [&] {
        status = reg_copy.cp0[12];
        full = locals.loc_tables_full;
    };
    Sandbox sb;
    const RunResult r = sb.run(s);
    ASSERT_EQ(r.code, 15) << r.screen_text();
    EXPECT_NE(r.screen_text().find(text_of(MSG_DEBUG_INFO_FULL)), std::string::npos) << r.screen_text();
    EXPECT_EQ(status, LOAD_STATUS);
    EXPECT_EQ(full, 1);
}

// L without a name after the start-up load asks first; N ends the command,
// Y loads again.
TEST(LoadCommand, ANameRepeatedIsConfirmedFirst) {
    RunSetup s;
    s.args = {"game"};
    s.files = {{"game.n64", rom_image(0x1800)}};
    s.keys = "L\nN\nL\nY\nEXIT 15\n";
    const Session out = run(s);
    ASSERT_EQ(out.r.code, 15) << out.r.screen_text();
    const std::string screen = out.r.screen_text();
    EXPECT_EQ(count(screen, "Sure ? (Y/N)"), 2u) << screen;
    EXPECT_EQ(count(screen, ">L game\nSure ? (Y/N) "), 2u) << screen;   // the name shown with the question
    // Loaded at start-up and after Y, not after N.
    EXPECT_EQ(count(screen, text_of(MSG_NO_DEBUG_INFO)), 2u) << screen;
}

// A diff-load list: the first load copies the whole image, a second one
// with the same segment layout only the listed segments; a moved segment
// makes the next load copy the whole image again.
TEST(LoadCommand, DiffLoadCopiesOnlyTheListedSegments) {
    const std::string syms = symbol_file({{"__codeSegmentRomStart", 0x1000},
                                          {"__codeSegmentRomEnd", 0x1400},
                                          {"__dataSegmentRomStart", 0x1400},
                                          {"__dataSegmentRomEnd", 0x1600},
                                          {"__bssSegmentRomStart", 0x1600},
                                          {"__bssSegmentRomEnd", 0x1600}});
    const std::string dld = "; segments that change\r\nDIFF LOAD SEGMENT code ; the code\r\n"
                            "diff load segment missing/x\r\n\r\nsomething else\r\n";
    RunSetup s;
    s.files = {{"game.n64", rom_image(0x1800)}, {"game.dqz", syms}, {"game.dld", dld}};
    s.keys = "L game\nL game\nEXIT 15\n";
    const Session out = run(s);
    ASSERT_EQ(out.r.code, 15) << out.r.screen_text();
    const std::string screen = out.r.screen_text();
    // The first load: whole image (the layout was new); the second: two lines.
    EXPECT_EQ(count(screen, "Diff load 00001000-000013FF \"code\" Segment"), 1u) << screen;
    EXPECT_EQ(count(screen, "Not found \"missing\" Segment"), 1u) << screen;
    EXPECT_TRUE(out.emu.substr(0x1000, 0x800) == rom_image(0x1800).substr(0x1000));
}

TEST(LoadCommand, DiffLoadWritesOnlyTheSegmentAndAMovedLayoutTheWholeImage) {
    const auto layout = [](u32 data_start) {
        return symbol_file({{"__codeSegmentRomStart", 0x1000},
                            {"__codeSegmentRomEnd", 0x1400},
                            {"__dataSegmentRomStart", data_start},
                            {"__dataSegmentRomEnd", 0x1600}});
    };
    const std::string first = rom_image(0x1800, 0), second = rom_image(0x1800, 1);
    const std::string dld = "DIFF LOAD SEGMENT code\n";
    std::string long_list = dld;
    for (int i = 0; i < DLD_MAX; ++i) long_list += "DIFF LOAD SEGMENT s" + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        std::string second_syms;
        std::string expect;            // the ROM after the second load
        std::string list = "DIFF LOAD SEGMENT code\n";
    };
    // Same layout: only 0x1000-0x13ff of the second image; moved: all of it.
    std::string mixed = first;
    mixed.replace(0x1000, 0x400, second.substr(0x1000, 0x400));
    const Case cases[] = {{"same layout", layout(0x1400), mixed},
                          {"moved", layout(0x1480), second},
                          // More segments than the table holds: the whole image.
                          {"a list too long", layout(0x1400), second, long_list}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup s;
        s.files = {{"a/game.n64", first}, {"a/game.dqz", layout(0x1400)}, {"a/game.dld", dld},
                   {"b/game.n64", second}, {"b/game.dqz", c.second_syms}, {"b/game.dld", c.list}};
        s.keys = "L a/game\nL b/game\nEXIT 15\n";
        const Session out = run(s);
        ASSERT_EQ(out.r.code, 15) << out.r.screen_text();
        EXPECT_TRUE(out.emu.substr(0x1000, 0x800) == c.expect.substr(0x1000)) << out.r.screen_text();
    }
}

// The configuration of the simulated target, with a debug-parameter area
// and two BREAK EXCEPTION flags (TLBL 2, Ov 12).
const char* const CFG_WITH_FLAGS =
    "PORT ADDRESS IF2:300\nROM SPEED 80371240\nMONITOR SPEED 80371240\nMONITOR AREA ROM\n"
    "DEBUG PARAMATER ON,80300100\nMAP 80000000,803FFFFF\nMAP A0000000,A03FFFFF\nMAP A4600000,A4600033\n"
    "MAP B0000000,B1FFFFFF\nMAP BFF00000,BFF01FFF\nBREAK VECTOR HIGH\nBREAK EXCEPTION TLBL\n"
    "BREAK EXCEPTION Ov\n";

// After a load with line tables the OS cause table takes the BREAK
// EXCEPTION flags, but only a table that looks like one; the program's
// arguments go to the debug-parameter area.
TEST(LoadCommand, CauseTableAndProgramArguments) {
    const std::string syms = symbol_file({{"__osCauseTable_qz", 0x80300000}}, true);
    struct Case {
        const char* what;
        const char* entries;           // E commands that set entries to 1
        std::string table;             // the table after the load
    };
    std::string plain(32, '\0'), fixed(32, '\0'), odd(32, '\0');
    plain[9] = plain[23] = plain[5] = 1;
    fixed = plain;
    fixed[2] = fixed[12] = 1;
    odd[23] = odd[5] = 1;              // entry 9 is 0: not a cause table
    const Case cases[] = {
        {"a cause table", "E 80300009,1\nE 80300017,1\nE 80300005,1\n", fixed},
        {"entry 9 is 0", "E 80300017,1\nE 80300005,1\n", odd},
    };
    (void)plain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup s;
        s.ems = true;
        s.ems_pages = 256;
        s.files = {{"game.n64", rom_image(0x1800)}, {"game.dqz", syms}, {"kqzn64.cfg", CFG_WITH_FLAGS}};
        s.keys = std::string("F 80300000,803001FF,0\n") + c.entries + "L game  one two\nEXIT 15\n";
        std::string table, args;
        s.inspect = [&] {
            table = peek(qzsim::MEM_RDRAM, 0x300000, 32);
            args = peek(qzsim::MEM_RDRAM, 0x300100, 12);
        };
        Sandbox sb;
        const RunResult r = sb.run(s);
        ASSERT_EQ(r.code, 15) << r.screen_text();
        EXPECT_EQ(r.screen_text().find(text_of(MSG_ILLEGAL_DEBUG_INFO)), std::string::npos) << r.screen_text();
        EXPECT_EQ(table, c.table) << r.screen_text();
        EXPECT_EQ(args, std::string("one two\0\0\0\0\0", 12));
    }
}

// A "gwrite" script beside the ROM image makes it a 64DD disk program:
// the script runs in place of the copy (here its LEOWRITE line is not
// one the 64DD command takes, which says so), and the image is not copied.
TEST(LoadCommand, AScriptBesideTheImageRunsInsteadOfTheCopy) {
    RunSetup s;
    s.files = {{"dd/game.n64", rom_image(0x1800)}, {"dd/gwrite", "REM\nLEOWRITE -f game.ndd\n"}};
    s.keys = "L dd/game\nEXIT 15\n";
    const Session out = run(s);
    ASSERT_EQ(out.r.code, 15) << out.r.screen_text();
    EXPECT_NE(out.r.screen_text().find(text_of(MSG_ILLEGAL_DATA)), std::string::npos) << out.r.screen_text();
    EXPECT_NE(out.emu.substr(0x1000, 0x800), rom_image(0x1800).substr(0x1000, 0x800));
    EXPECT_EQ(out.r.screen_text().find(text_of(MSG_NO_DEBUG_INFO)), std::string::npos) << out.r.screen_text();
}

// A 64DD program loaded again with the same layout: its script runs as a
// diff load, so that of its LEOWRITE lines only the one at a listed
// segment's first block writes (with the segment's line instead of the
// drive's), and the other is skipped; the drive program is left holding
// the target.
TEST(LoadCommand, ADiffLoadWritesOnlyTheListedSegmentsOfTheDisk) {
    TempDir dir{"qzdiffdd"};
    const std::string disk = dir / "disk.qzd";
    RunSetup s;
    s.files = {{"dd/game.n64", rom_image(0x1800)},
               {"dd/gwrite", "LEOWRITE a.bin,5\nLEOWRITE b.bin,9\n"},
               {"dd/a.bin", "first a"},
               {"dd/b.bin", "first b"},
               {"dd/game.dld", "DIFF LOAD SEGMENT code\n"},
               {"dd/game.dqz", symbol_file({{"__codeSegmentDiskStart", 5}, {"__codeSegmentDiskEnd", 7},
                                             {"__dataSegmentDiskStart", 9}, {"__dataSegmentDiskEnd", 10}})}};
    s.with = {"ipl4rom"};
    s.keys = "L dd/game\nL dd/game\nDDW -L 40 a.bin\nD 80000000\nEXIT 15\n";
    s.sim = [&](qzsim::SimSettings& st) { st.dd_disk = disk; };
    s.before_line = [](size_t i) {
        if (i != 1) return;
        localhost_write_file("dd/a.bin", "again a");
        localhost_write_file("dd/b.bin", "again b");
    };
    const Session out = run(s);
    ASSERT_EQ(out.r.code, 15) << out.r.screen_text();
    const auto rows = output_rows(out.r.screen_text(), "L dd/game");
    ASSERT_GE(rows.size(), 1u) << out.r.screen_text();
    EXPECT_EQ(rows[0], " Diff load    5 -    6 \"code\" Segment");
    EXPECT_EQ(count(out.r.screen_text(), "Tyep"), 3u) << out.r.screen_text();   // the first load's two lines, DDW
    const std::string d = file_text(disk);
    ASSERT_GT(d.size(), 64u + 10 * 1024);
    EXPECT_EQ(d.substr(64 + 5 * 1024, 7), "again a");
    EXPECT_EQ(d.substr(64 + 9 * 1024, 7), "first b");
    // The drive program still holds the target: a 64DD command typed next
    // restores it first (its names still resolve in the script's folder),
    // and the monitor answers again after it.
    EXPECT_EQ(output_of(out.r.screen_text(), "DDW -L 40 a.bin"), " (Tyep:0,Addr:0x0,IPL:0)  LBA=(40,40)\n");
    EXPECT_EQ(d.substr(64 + 40 * 1024, 7), "again a");
    EXPECT_EQ(output_of(out.r.screen_text(), "D 80000000").substr(0, 20), "80000000  00 00 00 0");
}

// The real ROM image of the fixture program, when the cross tools made it.
TEST(LoadCommand, TheFixtureRomImageIsCopiedWhole) {
#ifdef QZ_MIPS_FIXTURE_DIR
    const std::string path = std::string(QZ_MIPS_FIXTURE_DIR) + "/prog/prog.n64";
#else
    const std::string path;
#endif
    if (path.empty() || !file_exists(path)) GTEST_SKIP() << "no MIPS fixtures (cross tools missing)";
    const std::string image = file_text(path);
    ASSERT_GT(image.size(), 0x1000u);
    RunSetup s;
    s.files = {{"prog.n64", image}};
    s.keys = "L prog\nEXIT 15\n";
    s.ems = true;
    std::string emu;
    s.inspect = [&] { emu = peek(qzsim::MEM_EMU, 0, static_cast<u32>(image.size())); };
    Sandbox sb;
    const RunResult r = sb.run(s);
    ASSERT_EQ(r.code, 15) << r.screen_text();
    EXPECT_EQ(emu.substr(0, 4), std::string("\x80\x37\x12\x40", 4));   // the configured ROM SPEED
    EXPECT_TRUE(emu.substr(0x1000) == image.substr(0x1000)) << r.screen_text();
    EXPECT_EQ(r.screen_text().find(text_of(MSG_FILE_NOT_FOUND)), std::string::npos);
}

// The line reader: lines end at CR, LF or byte 26; empty lines are
// skipped; an over-long line is cut to the buffer and its rest skipped.
TEST(LoadCommand, LineReaderSplitsLines) {
    TempDir dir{"qzlines"};
    localhost_setup(dir.path());
    struct Case {
        std::string data;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb\n\n\nc", {"a", "b", "c"}},
        {"a\nb\n", {"a", "b"}},
        {"one\x1Atwo\n", {"one"}},
        {"", {""}},
        {std::string(40, 'x') + "\nshort\n", {std::string(15, 'x'), "short"}},
        {"0123456789abcd\nnext", {"0123456789abcd", "next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        localhost_write_file("list", c.data);
        const host_fd h = h_open("list", 0);
        ASSERT_NE(h, HOST_FD_FAIL);
        char buf[16];
        txt_reader_init(h, buf, sizeof buf);
        std::vector<std::string> got;
        for (int n = 0; n < 10; ++n) {
            const int last = txt_getline();
            got.push_back(buf);
            if (last) break;
        }
        h_close(h);
        EXPECT_EQ(got, c.lines);
    }
    lcmd = {};
}

// FS lists the segments of the loaded program: every "__NAMESegmentRomEnd"
// global whose "__NAMESegmentRomStart" lies below it, in address order
// (the Disk pair in 64DD disk-image mode, as logical blocks with -XG).
TEST(LoadCommand, FsListsTheProgramsSegments) {
    const u32 DISK = 0x80400000;
    const std::string rom_syms = symbol_file({
        {"__codeSegmentRomStart", 0x1000}, {"__codeSegmentRomEnd", 0x1400},
        {"__dataSegmentRomStart", 0x1400}, {"__dataSegmentRomEnd", 0x1600},
        {"__bssSegmentRomStart", 0x1600},  {"__bssSegmentRomEnd", 0x1600},     // empty: not listed
        {"__lonelySegmentRomEnd", 0x2000},                                      // no start
        {"__backSegmentRomStart", 0x3000}, {"__backSegmentRomEnd", 0x2800},    // start above end
        {"_oneSegmentRomStart", 0x100},    {"_oneSegmentRomEnd", 0x200},        // one '_' only
        {"__SegmentRomStart", 0x300},      {"__SegmentRomEnd", 0x400},          // no name
        {"__codeSegmentDiskStart", DISK},  {"__codeSegmentDiskEnd", DISK + 0x10},
    });
    const auto disk_syms = [&](bool rom_start_ok) {
        std::vector<std::pair<std::string, u32>> g = {
            {"__codeSegmentDiskStart", DISK},        {"__codeSegmentDiskEnd", DISK + 0x10},
            {"__dataSegmentDiskStart", DISK + 0x10}, {"__dataSegmentDiskEnd", DISK + 0x11},  // one block
            {"__farSegmentDiskStart", DISK + 0x20},  {"__farSegmentDiskEnd", DISK + 0x2000},  // past the table
            {"__lastSegmentDiskStart", DISK + 0x3000}, {"__lastSegmentDiskEnd", DISK + 0x3010},
            {"__codeSegmentRomStart", rom_start_ok ? 0x1050u : 0x1000u}};
        return symbol_file(g);
    };
    // The disk image's logical-block table at 0x1050: entry i (the offset
    // from the disk start / 2) holds i + 1 in both bytes, 0x101 * (i + 1).
    std::string disk(0x1050 + 4096, '\0');
    for (int i = 0; i < 2048; ++i) disk[0x1050 + 2 * i] = disk[0x1050 + 2 * i + 1] = static_cast<char>(i + 1);
    const std::string image = rom_image(0x1800);
    const std::vector<std::pair<std::string, std::string>> dd_files = {
        {"dd/game.n64", image}, {"dd/gwrite", "LEOWRITE -x game.ndd\n"}, {"dd/game.ndd", disk},
        {"dd/game.dld", "DIFF LOAD SEGMENT none\n"}};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> files;
        std::string keys;              // before FS
        std::vector<std::string> rows;  // FS prints
    };
    const std::vector<Case> cases = {
        {"ROM segments", {}, {{"game.dqz", rom_syms}}, "LS game\n",
         {" 00001000 - 000013FF  \"code\" Segment", " 00001400 - 000015FF  \"data\" Segment"}},
        {"no program loaded", {}, {}, "", {}},
        {"no segment symbols", {}, {{"game.dqz", symbol_file({{"_main", CODE_ADDR}})}}, "LS game\n", {}},
        // A script beside the image: 64DD disk-image mode (the script's
        // line is refused by the 64DD command); then the symbols alone.
        {"64DD mode lists the Disk pairs", {}, {{"dd/game.n64", image}, {"dd/gwrite", "LEOWRITE -x\n"},
                                                {"dd/game.dqz", rom_syms}},
         "L dd/game\nLS dd/game\n", {" 80400000 - 8040000F  \"code\" Segment"}},
        {"64DD -XG: a ROM start other than 0x1050", {"-XG"},
         {{"dd/game.n64", image}, {"dd/gwrite", "LEOWRITE -x\n"}, {"dd/game.dqz", disk_syms(false)}},
         "L dd/game\nLS dd/game\n", {" Invalid N64 DISK Info.(codeSegmentRomStart!=0x1050)"}},
        {"64DD -XG: no disk start", {"-XG"},
         {{"dd/game.n64", image}, {"dd/gwrite", "LEOWRITE -x\n"}, {"dd/game.dqz", symbol_file({{"__codeSegmentRomStart", 0x1050}})}},
         "L dd/game\nLS dd/game\n", {" Invalid N64 DISK Info."}},
        // The diff load reads the disk's block table (and, the layout
        // being new, runs the script, which fails).
        {"64DD -XG: logical blocks; one-block segments skipped; a value past the table ends the list",
         {"-XG"}, [&] { auto f = dd_files; f.push_back({"dd/game.dqz", disk_syms(true)}); return f; }(),
         "L dd/game\n", {"  257 - 2312  \"code\" Segment", " Invalid N64 DISK Info."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup s;
        s.args = c.args;
        s.files = c.files;
        s.keys = c.keys + "FS\nEXIT 15\n";
        s.lines = 79;
        const Session out = run(s);
        ASSERT_EQ(out.r.code, 15) << out.r.screen_text();
        EXPECT_EQ(joined(output_rows(out.r.screen_text(), "FS")), joined(c.rows)) << out.r.screen_text();
    }
}

// A listing longer than the console window stops at the page stop; Esc
// there ends it.
TEST(LoadCommand, FsStopsAtThePageStop) {
    std::vector<std::pair<std::string, u32>> g;
    for (u32 i = 0; i < 30; ++i) {
        const std::string n = "__s" + std::to_string(100 + i);
        g.push_back({n + "SegmentRomStart", 0x1000 + 0x100 * i});
        g.push_back({n + "SegmentRomEnd", 0x1080 + 0x100 * i});
    }
    RunSetup s;
    s.files = {{"game.dqz", symbol_file(g)}};
    s.chunks = {"LS game\nFS\n", "`Esc`", "EXIT 15\n"};
    const Session out = run(s);
    ASSERT_EQ(out.r.code, 15) << out.r.screen_text();
    const std::string screen = out.r.screen_text();
    // A page is the console window's height (12 rows here).
    EXPECT_NE(screen.find("\"s111\" Segment"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\"s112\" Segment"), std::string::npos) << screen;
}

// INIT forgets the remembered segment layout: the next load with the same
// layout copies the whole image instead of the listed segments.
TEST(LoadCommand, InitForgetsTheSegmentLayout) {
    const std::string syms = symbol_file({{"__codeSegmentRomStart", 0x1000}, {"__codeSegmentRomEnd", 0x1400},
                                          {"__dataSegmentRomStart", 0x1400}, {"__dataSegmentRomEnd", 0x1600}});
    struct Case {
        const char* keys;
        size_t diff_loads;
    };
    const Case cases[] = {
        {"L game\nL game\nL game\n", 2},
        {"L game\nL game\nINIT\nL game\n", 1},
        {"L game\nINIT C\nL game\n", 1},   // INIT C touches only the caches
        {"L game\nRESET\nL game\n", 0},     // RESET re-initialises as INIT does
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        RunSetup s;
        s.files = {{"game.n64", rom_image(0x1800)}, {"game.dqz", syms}, {"game.dld", "DIFF LOAD SEGMENT code\n"}};
        s.keys = std::string(c.keys) + "EXIT 15\n";
        const Session out = run(s);
        ASSERT_EQ(out.r.code, 15) << out.r.screen_text();
        EXPECT_EQ(count(out.r.screen_text(), "Diff load 00001000-000013FF \"code\" Segment"), c.diff_loads)
            << out.r.screen_text();
    }
}

// INIT's forgetting of the script directory, except for a script that is
// running (its 64DD writes re-initialise the target between its lines).
TEST(LoadCommand, InitForgetsTheScriptDirectoryUnlessAScriptRuns) {
    for (const int running : {0, 1}) {
        SCOPED_TRACE(running);
        lcmd = {};
        copy_bounded(lcmd.script_dir, "dd/", sizeof lcmd.script_dir);
        lcmd.script_running = running;
        lcmd.diff_running = running;
        lcmd.segtab[0] = 0x1000;
        lcmd.segtab[1] = SEGTAB_END;
        load_init_forget();
        char name[32] = "disk.ndd";
        EXPECT_EQ(path_join(name, sizeof name), running);
        EXPECT_STREQ(name, running ? "dd/disk.ndd" : "disk.ndd");
        EXPECT_EQ(lcmd.diff_running, running);
        EXPECT_EQ(lcmd.segtab[0], SEGTAB_NONE);
        EXPECT_EQ(lcmd.segtab[1], SEGTAB_END);   // the rest stays, for a script to keep its layout
    }
    lcmd = {};
}
