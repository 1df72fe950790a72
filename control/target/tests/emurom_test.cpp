// The emulation ROM command Z through the whole program: typed command
// lines on the booted simulated target, golden screen rows.
#include "control/core/msg_no.h"
#include "platform/sim/board/board.h"
#include "platform/sim/control/settings.h"
#include "tests/support/harness.h"
#include "tests/support/screen.h"
#include <gtest/gtest.h>

namespace {

std::string err(msg_no n) { return english(n).substr(1); }

std::vector<std::string> shown(int mb, int max, bool outside, bool write) {
    return {"Emulation ROM = " + std::to_string(mb) + " MByte (MAX=" + std::to_string(max) + "MByte)",
            std::string("Out of ROM Area break = O") + (outside ? "N" : "FF"),
            std::string("ROM Area write  break = O") + (write ? "N" : "FF")};
}

struct Case {
    int board_mb;
    const char* setup;      // lines typed first
    const char* cmd;        // the line whose rows are compared
    std::vector<std::string> rows;
};

struct Session {
    std::string screen;
    int code = -1;
    u8 trap_mode = 0xFF;    // the simulated board's register 33 mode at the end
    u32 enabled = 0;        // the simulated board's enabled bytes at the end
};

Session run(int board_mb, const std::string& keys) {
    Sandbox sb;
    RunSetup s;
    s.keys = keys + "EXIT\n";
    s.lines = 79;
    s.ems = true;
    s.sim = [board_mb](qzsim::SimSettings& st) { st.emu_mb = static_cast<u32>(board_mb); };
    Session out;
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
        EXPECT_EQ(s.code, 0) << c.setup << c.cmd;
        EXPECT_EQ(output_of(s.screen, c.cmd), joined(c.rows)) << c.setup << c.cmd;
    }
}

TEST(EmuRom, SwitchesAndSizeReachTheBoard) {
    Session s = run(32, "Z ROM 8,ON,OFF\n");
    EXPECT_EQ(s.trap_mode, 1);
    EXPECT_EQ(s.enabled, 8u << 20);
    s = run(32, "Z ROM ,OFF,ON\n");
    EXPECT_EQ(s.trap_mode, 2);
    EXPECT_EQ(s.enabled, 32u << 20);
}

TEST(EmuRom, MemoryTestWritesAndVerifiesThenRestoresTheSize) {
    Session s = run(32, "Z ROM 8\nZ MTST 4\n");
    EXPECT_EQ(s.code, 0);
    std::string out = output_of(s.screen, "Z MTST 4");
    EXPECT_NE(out.find("Memory test start."), std::string::npos) << out;
    EXPECT_NE(out.find("Write ROM Addr. = B03FFFFF"), std::string::npos) << out;
    EXPECT_NE(out.find("Verify ROM Addr. = B03FFFFF"), std::string::npos) << out;
    EXPECT_NE(out.find("Emuration memory test  (4MB) OK."), std::string::npos) << out;
    EXPECT_EQ(s.enabled, 8u << 20);
    // The pattern is in the memory, and Z shows the size restored.
    s = run(8, "Z MTST\nZ ROM 4\nZ\n");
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
    s.break_at_ms = getenv("BRK") ? atoi(getenv("BRK")) : 1300;
    u32 enabled = 0;
    s.inspect = [&enabled] { enabled = qzsim::board.emu_enabled; };
    RunResult r = sb.run(s);
    std::string screen = r.screen_text();
    if (getenv("BRK")) std::cout << screen << "code " << r.code << " " << r.messages << "\n";
    std::string out = output_of(screen, "Z MTST");
    EXPECT_NE(out.find("Memory test start."), std::string::npos) << out;
    EXPECT_EQ(out.find("OK."), std::string::npos) << out;
    EXPECT_EQ(out.find("Error at"), std::string::npos) << out;
    EXPECT_EQ(enabled, 8u << 20);
}
