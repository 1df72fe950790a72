// The emulation ROM command Z through the whole program: typed command
// lines on the booted simulated target, golden screen rows.
#include "control/core/msg_no.h"
#include "platform/sim/board/board.h"
#include "platform/sim/control/settings.h"
#include "common/bytes.h"
#include "control/core/link/link.h"
#include "control/target/config.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/simtest.h"
#include "tests/support/harness.h"
#include "tests/support/localhost.h"
#include "tests/support/screen.h"
#include <gtest/gtest.h>

namespace {

// Drops the first character of the message text, which the compared screen rows do not carry. The
// text must not be empty, since substr(1) throws on an empty string.
std::string err(msg_no n) { return english(n).substr(1); }

// Builds the three rows that Z prints. A size of 0 stands for emulation switched off, and max is
// the memory fitted on the board. shown(8, 32, true, false) gives "Emulation ROM = 8 MByte
// (MAX=32MByte)", then a row ending in ON and a row ending in OFF.
std::vector<std::string> shown(int mb, int max, bool outside, bool write) {
    return {"Emulation ROM = " + std::to_string(mb) + " MByte (MAX=" + std::to_string(max) + "MByte)",
            std::string("Out of ROM Area break = O") + (outside ? "N" : "FF"),
            std::string("ROM Area write  break = O") + (write ? "N" : "FF")};
}

// One session of its own per entry, so no setting carries over from the entry before. Each line in
// setup ends with its own newline, while cmd has none because it is also the key for finding its
// output.
struct Case {
    int board_mb;
    const char* setup;      // lines typed first
    const char* cmd;        // the line whose rows are compared
    std::vector<std::string> rows;
};

// The start values of code and trap_mode differ from the results the tests expect, so a run that
// never reaches the inspect hook cannot pass those checks by accident.
struct Session {
    std::string screen;
    int code = -1;
    u8 trap_mode = 0xFF;    // the simulated board's register 33 mode at the end
    u32 enabled = 0;        // the simulated board's enabled bytes at the end
};

// Boots a board with board_mb of emulation memory and types the keys. The keys must end in a
// newline, or EXIT would be glued to the last command.
Session run(int board_mb, const std::string& keys) {
    Sandbox sb;
    RunSetup s;
    s.keys = keys + "EXIT\n";
    s.lines = 79;
    s.ems = true;
    s.sim = [board_mb](qzsim::SimSettings& st) { st.emu_mb = static_cast<u32>(board_mb); };
    Session out;
    // The board is a global of the simulator, so its state is copied out inside the hook, during
    // the run. The reference to out is good because out outlives sb.run.
    s.inspect = [&out] {
        out.trap_mode = qzsim::board.trap_mode;
        out.enabled = qzsim::board.emu_enabled;
    };
    RunResult r = sb.run(s);
    out.screen = r.screen_text();
    out.code = r.code;
    return out;
}

}  // namespace

TEST(EmuRom, ShowsAndSetsTheSizeAndTheBreakSwitches) {
    // An untouched board shows its full size with both switches OFF. An empty size keeps the old
    // size, and a size alone keeps the old switches. A bad size such as 6 still lets the switches
    // of the same line through, but a syntax error anywhere drops the whole line: "Z ROM 8,MAYBE"
    // leaves 32 MB.
    const std::vector<Case> cases = {
        {32, "", "Z", shown(32, 32, false, false)},
        {32, "", "Z ROM", shown(32, 32, false, false)},
        {32, "Z ROM 8,ON,OFF\n", "Z rom", shown(8, 32, true, false)},
        {32, "Z ROM 8,ON,ON\nZ ROM ,ON,OFF\n", "Z ROM", shown(8, 32, true, false)},
        {32, "Z ROM 8,ON,ON\nZ ROM 16\n", "Z ROM", shown(16, 32, true, true)},
        {32, "Z ROM 8 , OFF , ON\n", "Z", shown(8, 32, false, true)},
        {16, "Z ROM OFF\n", "Z", shown(0, 16, false, false)},
        {16, "Z ROM DISABLE,ON\n", "Z", shown(0, 16, true, false)},
        {16, "Z ROM 0x10\n", "Z", shown(16, 16, false, false)},
        // Refused sizes change nothing but the switches.
        {64, "Z ROM 128\n", "Z", shown(64, 64, false, false)},
        {8, "Z ROM 12,ON\n", "Z", shown(8, 8, true, false)},
        {32, "Z ROM 6,OFF,ON\n", "Z", shown(32, 32, false, true)},
        // Syntax errors store nothing.
        {32, "Z ROM 8,MAYBE\n", "Z", shown(32, 32, false, false)},
        {32, "Z ROM 8,ON,ON,ON\n", "Z", shown(32, 32, false, false)},
        {32, "Z ROM 4,\n", "Z", shown(32, 32, false, false)},
        {32, "Z ROM ,,OFF\n", "Z", shown(32, 32, false, false)},
        // Errors.
        {64, "", "Z ROM 128", {err(MSG_ILLEGAL_DATA)}},
        {32, "", "Z ROM 6", {err(MSG_ILLEGAL_DATA)}},
        {32, "", "Z ROM 8,MAYBE", {err(MSG_ILLEGAL_SYNTAX)}},
        {32, "", "Z ROM 8 9", {err(MSG_ILLEGAL_SYNTAX)}},
        {32, "", "Z ROMS", {err(MSG_ILLEGAL_SYNTAX)}},
        {32, "", "Z FOO", {err(MSG_ILLEGAL_SYNTAX)}},
        {32, "", "Z MTST 8,", {err(MSG_ILLEGAL_SYNTAX)}},
        {8, "", "Z MTST 12", {err(MSG_ILLEGAL_DATA)}},
        {8, "", "Z MTST 0", {err(MSG_ILLEGAL_DATA)}},
    };
    for (const Case& c : cases) {
        Session s = run(c.board_mb, std::string(c.setup) + c.cmd + "\n");
        // The exit code is 0 for the error entries too: a refused command prints its message and
        // the session goes on to EXIT.
        EXPECT_EQ(s.code, 0) << c.setup << c.cmd;
        EXPECT_EQ(output_of(s.screen, c.cmd), joined(c.rows)) << c.setup << c.cmd;
    }
}

TEST(EmuRom, SwitchesAndSizeReachTheBoard) {
    Session s = run(32, "Z ROM 8,ON,OFF\n");
    // The out-of-area switch alone gives mode 1 and the write switch alone gives mode 2 below, so
    // swapping the two on the way to the board would fail here.
    EXPECT_EQ(s.trap_mode, 1);
    EXPECT_EQ(s.enabled, 8u << 20);
    s = run(32, "Z ROM ,OFF,ON\n");
    EXPECT_EQ(s.trap_mode, 2);
    // The size was left empty, so all 32 MB stay enabled.
    EXPECT_EQ(s.enabled, 32u << 20);
}

TEST(EmuRom, MemoryTestWritesAndVerifiesThenRestoresTheSize) {
    Session s = run(32, "Z ROM 8\nZ MTST 4\n");
    EXPECT_EQ(s.code, 0);
    std::string out = output_of(s.screen, "Z MTST 4");
    EXPECT_NE(out.find("Memory test start."), std::string::npos) << out;
    // 4 MB from B0000000 ends at B0000000 + 400000 - 1 = B03FFFFF, so the last address shown
    // proves that the pass reached the end of the requested size.
    EXPECT_NE(out.find("Write ROM Addr. = B03FFFFF"), std::string::npos) << out;
    EXPECT_NE(out.find("Verify ROM Addr. = B03FFFFF"), std::string::npos) << out;
    // Compared character for character with the program's output, including the two spaces before
    // the bracket.
    EXPECT_NE(out.find("Emuration memory test  (4MB) OK."), std::string::npos) << out;
    // The test ran on 4 MB, yet the 8 MB set before it are enabled again.
    EXPECT_EQ(s.enabled, 8u << 20);
    // The pattern is in the memory, and Z shows the size restored.
    s = run(8, "Z MTST\nZ ROM 4\nZ\n");
    // With no size given the test covers 8 MB, which here is both the fitted and the enabled size.
    EXPECT_NE(output_of(s.screen, "Z MTST").find("(8MB) OK."), std::string::npos) << s.screen;
    EXPECT_EQ(output_of(s.screen, "Z"), joined(shown(4, 8, false, false)));
}

TEST(EmuRom, BreakKeysEndTheMemoryTestWithoutAVerdictAndRestoreTheSize) {
    Sandbox sb;
    RunSetup s;
    // The test's own key polls take up what is typed after it, so the
    // board is looked at directly.
    s.keys = "Z ROM 8\nZ MTST\n";
    s.lines = 79;
    s.ems = true;
    // The break has to fall after the start message and before the verdict. The BRK environment
    // variable replaces the 1300 ms to try other moments, and also prints the screen below.
    s.break_at_ms = getenv("BRK") ? atoi(getenv("BRK")) : 1300;
    u32 enabled = 0;
    s.inspect = [&enabled] { enabled = qzsim::board.emu_enabled; };
    RunResult r = sb.run(s);
    std::string screen = r.screen_text();
    if (getenv("BRK")) std::cout << screen << "code " << r.code << " " << r.messages << "\n";
    std::string out = output_of(screen, "Z MTST");
    EXPECT_NE(out.find("Memory test start."), std::string::npos) << out;
    // Neither verdict may appear: a broken-off test has not proved the memory good or bad.
    EXPECT_EQ(out.find("OK."), std::string::npos) << out;
    EXPECT_EQ(out.find("Error at"), std::string::npos) << out;
    EXPECT_EQ(enabled, 8u << 20);
}

// A stuck byte of emulation memory fails the memory test at its address.
TEST(EmuRom, AStuckByteFailsTheMemoryTestWhereItIs) {
    const u32 off = 0x123456;
    // Works out the byte that the memory test will write at off, so seed and constants must match
    // the program's own generator. There is one step per byte with wrapping 32-bit arithmetic, and
    // the top 8 bits are the byte: the first step gives 7 * 214013 + 2531011 = 4029102, whose top
    // byte is 0. The loop includes off itself, which lies inside the 2 MB tested.
    u32 state = 7;
    u8 byte = 0;
    for (u32 i = 0; i <= off; ++i) {
        state = state * 214013u + 2531011u;
        byte = static_cast<u8>(state >> 24);
    }
    Sandbox sb;
    RunSetup s;
    s.keys = "Z MTST 2\nEXIT\n";
    s.lines = 79;
    s.sim = [&](qzsim::SimSettings& st) {
        st.fault_emu_offset = static_cast<s32>(off);
        st.fault_emu_mask = 0xFF;
        // Flipping one bit makes the stuck value differ from the written one. A fixed constant
        // could happen to equal the pattern byte, and the fault would then go unseen.
        st.fault_emu_value = static_cast<u8>(byte ^ 0x10);
    };
    RunResult r = sb.run(s);
    const std::string out = output_of(r.screen_text(), "Z MTST 2");
    EXPECT_NE(out.find("Emuration memory test  Error at B0123456H"), std::string::npos) << out;
}

// ---------------------------------------------------------------- TR

namespace {

// Reads simulated memory directly, not through a command, so the checks do not depend on the code
// under test. The string serves as a byte buffer and may hold zero bytes.
std::string bytes_of(qzsim::SimMem m, u32 off, u32 n) {
    std::string s(n, '\0');
    qzsim::sim_peek(m, off, reinterpret_cast<u8*>(s.data()), n);
    return s;
}

// Test data in which a shifted or swapped block shows up. The i >> 11 term adds one for each 2 KB,
// so with seed 1 byte 0 is 1 but byte 2048 is 2. The sequence repeats after 512 KB, and the seed
// sets the data of one test apart from another's.
std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + (i >> 11) + seed) & 0xFF);
    return s;
}

struct TrSession {
    RunResult r;
    std::string screen;
};

// Takes the setup by value and adds the common screen settings. The sandbox ends with this
// function, so the tests read result files in their inspect hook, while it still exists.
TrSession tr_run(RunSetup s) {
    s.lines = 79;
    s.ems = true;
    Sandbox sb;
    TrSession out;
    out.r = sb.run(s);
    out.screen = out.r.screen_text();
    return out;
}

}  // namespace

TEST(EmuRomTransfer, RomToAFileTakesTheEnabledArea) {
    const std::string filler = pattern(6u << 20, 1);
    RunSetup s;
    s.keys = "Z ROM 8\nTR ROM,out.bin\nTR rom,two.bin,2\nEXIT\n";
    s.before_line = [&](size_t i) {
        // Fills 2 MB to 8 MB before the first typed line only. The first 2 MB keep what they held,
        // and the snapshot taken in inspect covers both parts.
        if (i == 0) qzsim::sim_poke(qzsim::MEM_EMU, 2u << 20, reinterpret_cast<const u8*>(filler.data()), 6u << 20);
    };
    std::string emu, out, two;
    s.inspect = [&] {
        emu = bytes_of(qzsim::MEM_EMU, 0, 8u << 20);
        out = localhost_read_file("out.bin");
        two = localhost_read_file("two.bin");
    };
    TrSession o = tr_run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_EQ(output_rows(o.screen, "TR ROM,out.bin"),
              (std::vector<std::string>{" Transfer from E-ROM to File", "ROM Addr. = B07FFFFF"}));
    // 8 MB is the area enabled by "Z ROM 8", not all the memory of the board.
    ASSERT_EQ(out.size(), 8388608u);
    // A plain true/false check, because EXPECT_EQ would print megabytes of binary data on a
    // failure.
    EXPECT_TRUE(out == emu);
    // The third argument of TR is a size in MB.
    ASSERT_EQ(two.size(), 2u << 20);
    EXPECT_TRUE(two == emu.substr(0, 2u << 20));
}

// A file to the ROM from 0x1000 above the area's start plus 0x234: the
// first piece ends at the next 4 KB boundary; a short file stops after its
// last byte.
TEST(EmuRomTransfer, AFileToTheRomStopsAfterItsLastByte) {
    const std::string in = pattern(10000, 2);
    RunSetup s;
    s.files = {{"in.bin", in}};
    s.keys = "TR in.bin,ROM,/B0001234\nEXIT\n";
    size_t mark = 0;
    std::string before;
    s.before_line = [&](size_t i) {
        if (i != 0) return;
        // Remembers the length of the write log before the first command, so that writes made
        // while booting are left out of runs.
        mark = qzsim::sim_win_log.size();
        before = bytes_of(qzsim::MEM_EMU, 0, 0x10000);
    };
    std::string after;
    std::vector<qzsim::WinRun> runs;
    s.inspect = [&] {
        after = bytes_of(qzsim::MEM_EMU, 0, 0x10000);
        runs.assign(qzsim::sim_win_log.begin() + static_cast<long>(mark), qzsim::sim_win_log.end());
    };
    TrSession o = tr_run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    // 10000 bytes are 0x2710, so the last one lands at B0001234 + 2710 - 1 = B0003943.
    EXPECT_EQ(output_rows(o.screen, "TR in.bin,ROM,/B0001234"),
              (std::vector<std::string>{" Transfer from File to E-ROM", "ROM Addr. = B0003943"}));
    EXPECT_TRUE(after.substr(0x1234, in.size()) == in);
    // The bytes on both sides of the file, within the first 64 KB, must be as they were before the
    // command.
    EXPECT_TRUE(after.substr(0, 0x1234) == before.substr(0, 0x1234));
    EXPECT_TRUE(after.substr(0x1234 + in.size()) == before.substr(0x1234 + in.size()));
    // Guards the indexing below. The pieces are 0x1234 to 0x1FFF (3532 bytes), a full 4096 bytes
    // from 0x2000, and 2372 bytes from 0x3000, 10000 in all.
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0].offset, 0x1234u);
    EXPECT_EQ(runs[0].offset + runs[0].length, 0x2000u);
    EXPECT_EQ(runs[1].offset, 0x2000u);
    EXPECT_EQ(runs[1].length, 0x1000u);
}

// The cassette, read and written with the emulation ROM switched off
// around each piece; the ROM SPEED word goes to the PI domain-1 registers.
TEST(EmuRomTransfer, TheCassetteBothWays) {
    TempDir dir{"qztrcas"};
    const std::string cas = pattern(1u << 20, 3);
    write_text(dir / "cas.z64", cas);
    const std::string in = pattern(5000, 4);
    RunSetup s;
    s.files = {{"in.bin", in}};
    // The read comes first so that out.bin gets the original image; the write then changes the
    // start of the same cassette.
    s.keys = "TR CAS,out.bin,1\nTR in.bin,CAS\nEXIT\n";
    s.sim = [&](qzsim::SimSettings& st) {
        st.cassette = dir / "cas.z64";
        st.cassette_writable = true;
    };
    std::vector<std::string> pi_after;
    s.before_line = [&](size_t i) {
        if (i > 0) pi_after.push_back(bytes_of(qzsim::MEM_PI, 0x14, 16));
    };
    std::string out;
    u32 enabled = 0;
    u8 mode = 0xFF;
    u32 rom_speed = 0;
    s.inspect = [&] {
        pi_after.push_back(bytes_of(qzsim::MEM_PI, 0x14, 16));
        out = localhost_read_file("out.bin");
        enabled = qzsim::board.emu_enabled;
        mode = qzsim::board.mode;
        rom_speed = tcfg.rom_speed;
    };
    TrSession o = tr_run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_EQ(output_rows(o.screen, "TR CAS,out.bin,1"),
              (std::vector<std::string>{" Transfer from CASSETTE to File", "ROM Addr. = B00FFFFF"}));
    EXPECT_EQ(output_rows(o.screen, "TR in.bin,CAS"),
              (std::vector<std::string>{" Transfer from File to CASSETTE", "ROM Addr. = B0001387"}));
    EXPECT_TRUE(out == cas);
    // The write reaches the image file: its first 5000 bytes are the new data and the rest is
    // unchanged.
    EXPECT_TRUE(file_text(dir / "cas.z64") == in + cas.substr(in.size()));
    ASSERT_EQ(pi_after.size(), 3u);
    // Splits the speed word over four big-endian 32-bit registers, with fields of 8, 8, 4 and 4
    // bits from the low end. For example 0x00431240 gives 0x40, 0x12, 3 and 4.
    u8 want[16] = {};
    put_be32(want, rom_speed & 0xFF);
    put_be32(want + 4, (rom_speed >> 8) & 0xFF);
    put_be32(want + 8, (rom_speed >> 16) & 0x0F);
    put_be32(want + 12, (rom_speed >> 20) & 0x0F);
    for (const std::string& pi : pi_after) EXPECT_EQ(pi, std::string(reinterpret_cast<char*>(want), 16));
    // Emulation is back at its full size after the last piece, although it was off during the
    // transfers.
    EXPECT_EQ(enabled, 32u << 20);
    EXPECT_EQ(mode & 3, 0);
}

// An ESC as the break test sees it (the forced ESC of the line editor)
// stops the transfer before its first piece.
TEST(EmuRomTransfer, EscStopsTheTransfer) {
    RunSetup s;
    s.keys = "Z ROM 8\nTR ROM,out.bin\nEXIT\n";
    s.before_line = [](size_t i) {
        // Set just before the TR line is taken, so the ESC is already waiting when the transfer
        // starts.
        if (i == 1) lnk.esc_injected = 1;
    };
    std::string out;
    s.inspect = [&] { out = localhost_read_file("out.bin"); };
    TrSession o = tr_run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    const auto rows = output_rows(o.screen, "TR ROM,out.bin");
    ASSERT_EQ(rows.size(), 3u) << o.screen;
    EXPECT_EQ(rows[1], " Abort!") << o.screen;
    // The address is still the start of the area, so nothing was moved.
    EXPECT_EQ(rows[2], "ROM Addr. = B0000000") << o.screen;
    EXPECT_EQ(out.size(), 0u);
    // An ESC typed ahead, which the abort check of the first 32 KB mark
    // takes: the same words.
    RunSetup t;
    // Here the ESC arrives as a key behind the command, so one address row is printed before the
    // abort, unlike in the first run.
    t.chunks = {"Z ROM 8\n", "TR ROM,out.bin\n`Esc`", "EXIT\n"};
    t.inspect = [&] { out = localhost_read_file("out.bin"); };
    o = tr_run(t);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_EQ(output_rows(o.screen, "TR ROM,out.bin"),
              (std::vector<std::string>{" Transfer from E-ROM to File", "ROM Addr. = B0000000", " Abort!",
                                        "ROM Addr. = B0000000"}));
    EXPECT_EQ(out.size(), 0u);
}

TEST(EmuRomTransfer, RefusedArguments) {
    struct Case {
        std::string cmd;
        std::string row;
    };
    // The area is B0000000 to B07FFFFF after "Z ROM 8". The address errors cover an end beyond it,
    // ranges outside it, a start above the end, and 9 MB asked of 8. The syntax errors include a
    // transfer with neither ROM nor CAS, and "TR ROM" without a file.
    const std::vector<Case> cases = {
        {"TR ROM,out.bin,/B0700000,B0900000", english(MSG_ILLEGAL_ADDRESS).substr(1)},
        {"TR ROM,out.bin,/80000000,80000FFF", english(MSG_ILLEGAL_ADDRESS).substr(1)},
        {"TR CAS,out.bin,/A0000000,A0000FFF", english(MSG_ILLEGAL_ADDRESS).substr(1)},
        {"TR ROM,out.bin,/B0002000,B0001000", english(MSG_ILLEGAL_ADDRESS).substr(1)},
        {"TR ROM,out.bin,9", english(MSG_ILLEGAL_ADDRESS).substr(1)},
        {"TR in.bin,out.bin", english(MSG_ILLEGAL_SYNTAX).substr(1)},
        {"TR ROM", english(MSG_ILLEGAL_SYNTAX).substr(1)},
        {"TR ROM,out.bin,x", english(MSG_ILLEGAL_SYNTAX).substr(1)},
        {"TR none.bin,ROM", english(MSG_FILE_NOT_FOUND).substr(1)},
        {"TR ROM,nodir/out.bin", english(MSG_UNABLE_TO_CREATE_FILE).substr(1)},
        {"TD", english(MSG_COMMAND_ERROR).substr(1)},
    };
    // Five commands share a session, so the 11 entries make runs of 5, 5 and 1. This also shows
    // that a refused command leaves the next one working.
    for (size_t first = 0; first < cases.size(); first += 5) {
        std::string keys = "Z ROM 8\n";
        for (size_t i = first; i < cases.size() && i < first + 5; ++i) keys += cases[i].cmd + "\n";
        RunSetup s;
        // in.bin exists, so "TR in.bin,out.bin" is refused for its form and not for a missing
        // file.
        s.files = {{"in.bin", "abc"}};
        s.keys = keys + "EXIT\n";
        TrSession o = tr_run(s);
        ASSERT_EQ(o.r.code, 0) << o.screen;
        for (size_t i = first; i < cases.size() && i < first + 5; ++i)
            EXPECT_EQ(output_rows(o.screen, cases[i].cmd), std::vector<std::string>{cases[i].row}) << cases[i].cmd;
    }
    // A name of 100 characters, made by a macro (a typed line is shorter).
    {
        RunSetup s;
        // The macro body uses its argument twice, so 50 letters typed become a name of 100.
        s.keys = "{TT\nTR ROM,%0%0\n}\nTT " + std::string(50, 'n') + "\nEXIT\n";
        std::string cut;
        s.inspect = [&] { cut = localhost_read_file(std::string(99, 'n')); };
        TrSession o = tr_run(s);
        ASSERT_EQ(o.r.code, 0) << o.screen;
        EXPECT_NE(o.screen.find(english(MSG_ILLEGAL_SYNTAX).substr(1)), std::string::npos) << o.screen;
        // The refusal must come before the transfer begins, so its heading may not appear.
        EXPECT_EQ(o.screen.find("Transfer from"), std::string::npos) << o.screen;
    }
    // While the program runs: message 125.
    RunSetup s;
    // The two words are a MIPS branch to itself and a nop for its delay slot. The program
    // therefore loops and is still running when TR is typed.
    s.keys = "ED 80100000,1000FFFF,00000000\nG =80100000\nTR ROM,out.bin\nESC\nEXIT\n";
    TrSession o = tr_run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_EQ(output_rows(o.screen, "TR ROM,out.bin"), std::vector<std::string>{english(MSG_TARGET_RUNNING).substr(1)});
}
