// The memory commands against the simulated target, through the whole
// program: typed command lines, golden screen lines.
#include "tests/support/commands.h"
#include "tests/support/harness.h"
#include "tests/support/screen.h"
#include <gtest/gtest.h>
#include <algorithm>

namespace {

// The sessions: the booted simulated target, 79 lines.
RunSetup session(std::vector<std::string> args = {}) {
    RunSetup s;
    s.args = std::move(args);
    s.lines = 79;
    return s;
}

// The command window's rows that a session's commands may fill.
constexpr size_t WINDOW_ROWS = 14;

// The setup and then the cases run in order in one session, so a case sees the memory and the dump
// address left by the ones before it: the bare DW below goes on where the previous DW ended.
// Reordering cases can change their results.
void check(const std::string& setup, const std::vector<golden_case>& cases, std::vector<std::string> args = {}) {
    check_golden(setup, cases, session(std::move(args)), WINDOW_ROWS);
}

}  // namespace

// The bytes sit on the edges of the signed range: in decimal FF dumps as -1, 80 as -128 and 7F as
// 127. The half-words go in high byte first, at 80300110 and 80300112; the golden rows rely on
// zeros around them.
const char* const SEED = "E 80300100,41,42,43,FF,80,7F\nEW 80300110,1234,FFFE\n";

TEST(MemCmd, DumpBytesInEachRadix) {
    // With three columns the range 80300100-80300107 needs a third row, and that row is filled to
    // its full width, so it also shows 80300108. The two refused lines ask for thirty columns and
    // for an end below the start. substr(1) drops a message's first character, which is not part
    // of the screen row.
    check(SEED, {
        {"DB 80300100", {"80300100  41 42 43 FF 80 7F 00 00  00 00 00 00 00 00 00 00  ABC............."}},
        {"DB 80300100,,,/D", {"80300100    65   66   67   -1  -128  127    0    0  ABC....."}},
        {"DB 80300100,,,/O", {"80300100  101 102 103 377  200 177 000 000  ABC....."}},
        {"DB 80300100,80300107,3,/H", {"80300100  41 42 43  ABC", "80300103  FF 80 7F  ...",
                                       "80300106  00 00 00  ..."}},
        {"DB 80300100,,30", {english(MSG_ILLEGAL_ADDRESS).substr(1)}},
        {"DB 80300100,7FFFFFFF", {english(MSG_ILLEGAL_ADDRESS).substr(1)}},
    });
}

// A DW without an address goes on after the last row: sixteen bytes from 80300100 leave it at
// 80300110. Half-words in decimal are signed, so 807F is 32895 - 65536 = -32641.
TEST(MemCmd, DumpWordsDoublesRealsAndText) {
    check(std::string(SEED) + "ES 80300140,1.5,-2\nEL 80300150,3.25\n", {
        {"DW 80300100", {"80300100  4142 43FF 807F 0000  0000 0000 0000 0000  ABC............."}},
        {"DW", {"80300110  1234 FFFE 0000 0000  0000 0000 0000 0000  .4.............."}},
        {"DW 80300100,80300110,4,/D", {"80300100   16706  17407  -32641      0  ABC.....",
                                       "80300108       0      0       0      0  ........",
                                       "80300110    4660     -2       0      0  .4......"}},
        {"DD 80300100,,,/O", {"80300100  10120441777 20037600000  00000000000 00000000000  ABC............."}},
        {"DD 80300100,,,/H", {"80300100  414243FF 807F0000  00000000 00000000  ABC............."}},
        {"DA 80300100", {"80300100  ABC..............4.............."}},
        {"DS 80300140", {"80300140  3F C0 00 00      1.500000e+00"}},
        {"DS 80300144", {"80300144  C0 00 00 00     -2.000000e+00"}},
        {"DL 80300150", {"80300150  40 0A 00 00 00 00 00 00      3.250000000000000e+00"}},
    });
}

TEST(MemCmd, DumpStopsAtAnUnreadableAddress) {
    check("", {
        {"DB 803FFFF8", {"803FFFF8  00 00 00 00 00 00 00 00  ????"}},
        {"DD 803FFFF8,80400010", {"803FFFF8  00000000 00000000  ????"}},
    });
}

TEST(MemCmd, EnterOneLineInteractiveAndVerify) {
    // The keys after EB 80300200 walk its prompt: 41 is stored and moves on to 80300201, the empty
    // line skips that byte, - steps back from 80300202, /80300210 jumps, 'xy' stores 78 79 and the
    // dot ends the entry. Without the dot the next command would be taken as data.
    check("EB 80300200\n41\n\n-\n/80300210\n'xy'\n.\nEW 80300220\n\n.\n", {
        {"DB 80300200,,8", {"80300200  41 00 00 00  00 00 00 00  A......."}},
        {"DB 80300210,,4", {"80300210  78 79  00 00  xy.."}},
        {"EB 80300200,'toolongtoolongtoolong'", {english(MSG_ILLEGAL_DATA).substr(1)}},
        {"EB 80300200,1,,2", {english(MSG_ILLEGAL_DATA).substr(1)}},
        {"ED 80300230,11223344,55", {}},
        {"DD 80300230,,2", {"80300230  11223344  00000055  .\"3D...U"}},
    });
    // A second session, because here the prompts are checked and not the memory. It starts from
    // zeros again: 80300200 shows 00 although the session above stored 41 there.
    std::string screen = type_lines("EB 80300200\n41\n\n-\n.\nEW 80300300\n.\nED 80300300\n.\n", session());
    EXPECT_EQ(joined(output_rows(screen, "EB 80300200")),
              "address  asc oct  dec hex data\n"
              "80300200 '.' 000    0 00  41\n"
              "80300201 '.' 000    0 00\n"
              "80300202 '.' 000    0 00  -\n"
              "80300201 '.' 000    0 00  .\n");
    EXPECT_EQ(joined(output_rows(screen, "EW 80300300")),
              "address   asc   oct    dec  hex   data\n"
              "80300300 '..' 000000      0 0000  .\n");
    EXPECT_EQ(joined(output_rows(screen, "ED 80300300")),
              "address    asc      oct         dec       hex       data\n"
              "80300300 '....' 00000000000           0 00000000  .\n");
}

// The two M lines overlap in opposite directions: one moves eight bytes up by two, the other six
// bytes down by two. A copy that ran in one fixed direction would overwrite source bytes before
// reading them in one of the two.
TEST(MemCmd, FillMoveSearchCompare) {
    // FD writes whole 32-bit elements: 80300420-80300425 is six bytes, yet the second element
    // reaches 80300427. A list shorter than the range repeats, as 1,2 does. Searching 5 5 5 9 5 5
    // for 5,5 lists 80300700 and 80300704 but not 80300701, which overlaps the match just found.
    check("FB 80300400,8030040F,2A\nFB 80300410,80300415,1,2\nFD 80300420,80300425,11223344\n"
          "E 80300500,1,2,3,4,5,6,7,8\nM 80300500,80300507,80300502\nE 80300600,1,2,3,4,5,6,7,8\n"
          "M 80300602,80300607,80300600\nE 80300700,5,5,5,9,5,5\n", {
        {"DB 80300400,,16", {"80300400  2A 2A 2A 2A 2A 2A 2A 2A  2A 2A 2A 2A 2A 2A 2A 2A  ****************"}},
        {"DB 80300410,,8", {"80300410  01 02 01 02  01 02 00 00  ........"}},
        {"DD 80300420,,3", {"80300420  11223344 11223344 00000000  .\"3D.\"3D...."}},
        {"DB 80300500,,10", {"80300500  01 02 01 02 03  04 05 06 07 08  .........."}},
        {"DB 80300600,,8", {"80300600  03 04 05 06  07 08 07 08  ........"}},
        {"SB 80300700,80300705,5,5", {"80300700", "80300704"}},
        {"SB 80300700,80300705,9,9", {english(MSG_SEARCH_NOT_FOUND).substr(1)}},
        {"SW 80300701,80300705,5", {english(MSG_ILLEGAL_ADDRESS_BOUNDARY).substr(1)}},
        {"FL 80300700,80300705,1", {english(MSG_ILLEGAL_ADDRESS).substr(1)}},
        {"C 80300500,80300503,80300600", {english(MSG_COMPARE_START).substr(1), "80300500  01  03  80300600",
                                          "80300501  02  04  80300601", "80300502  01  05  80300602",
                                          "80300503  02  06  80300603", english(MSG_COMPARE_END).substr(1)}},
        {"C 80300400,80300403,80300404", {english(MSG_COMPARE_START).substr(1), english(MSG_COMPARE_OK).substr(1)}},
    });
}

// A compare that runs past the end of the memory map stops there with an
// error; the bytes it could read are still compared.
TEST(MemCmd, CompareStopsWhereMemoryCannotBeRead) {
    // Both blocks are sixteen bytes of 07 with a single 09 at 803FFFF2, so one difference row is
    // expected. In the first case the typed range runs out of memory, in the second the block it
    // is compared with does.
    check("FB 803FFFF0,803FFFFF,7\nFB 80300000,8030000F,7\nEB 803FFFF2,9\n", {
        {"C 803FFFF0,8040000F,80300000", {english(MSG_COMPARE_START).substr(1), "803FFFF2  09  07  80300002",
                                          english(MSG_ILLEGAL_ADDRESS).substr(1)}},
        {"C 80300000,8030001F,803FFFF0", {english(MSG_COMPARE_START).substr(1), "80300002  07  09  803FFFF2",
                                          english(MSG_ILLEGAL_ADDRESS).substr(1)}},
    });
}

// S steps by two for W and D: a 32-bit candidate that is not word-aligned
// is read as two half-words, never skipped, and a failed read is no value.
// Matches lie wholly inside the range as typed.
TEST(MemCmd, SearchesFindWordsAtEveryEvenCandidate) {
    // By offset, 0-5 hold 41 42 43 FF 80 7F and 6-F hold 00 to 09. So 00010203 starts at offset 6,
    // which is even but no multiple of four, and 7F00 at offset 5, where only a byte search looks.
    check("E 80300000,41,42,43,FF,80,7F,0,1,2,3,4,5,6,7,8,9\n", {
        {"SD 80300000,8030000F,807F0001", {"80300004"}},
        {"SD 80300000,8030000F,02030405", {"80300008"}},
        {"SD 80300000,8030000F,414243FF", {"80300000"}},
        {"SD 80300000,8030000F,00010203", {"80300006"}},
        {"SD 80300000,8030000F,06070809", {"8030000C"}},
        {"SD 80300000,8030000F,02030405,06070809", {"80300008"}},
        {"SD 80300000,8030000F,0", {english(MSG_SEARCH_NOT_FOUND).substr(1)}},
        {"SD 80300000,8030000E,06070809", {english(MSG_SEARCH_NOT_FOUND).substr(1)}},   // it would pass the end
        {"SW 80300000,8030000F,0809", {"8030000E"}},                   // the element that ends the range
        {"SW 80300000,8030000F,807F", {"80300004"}},
        {"SW 80300000,8030000F,0001", {"80300006"}},
        {"SW 80300000,8030000F,7F00", {english(MSG_SEARCH_NOT_FOUND).substr(1)}},        // at an odd address only
        {"SB 80300000,8030000F,7F,0", {"80300005"}},
        // The map ends at 803FFFFF: the search ends there, with no match
        // made of the all-ones value of an unreadable word.
        {"SD 803FFFF8,80400007,0", {"803FFFF8", "803FFFFC"}},
        {"SD 803FFFF8,80400007,FFFFFFFF", {english(MSG_SEARCH_NOT_FOUND).substr(1)}},
    });
}

// Esc typed behind the command line stops the long loops between two
// blocks; the prompt comes back without the loop's final message. (The
// break keys: long_loop_test.)
TEST(MemCmd, LongLoopsStopOnEsc) {
    // Rows that the loops must not have reached: well behind the first
    // blocks (the copy runs downwards from the top).
    const std::string probe = "DD 80002000,,1\nDD B0100000,,1\n";
    // rows is what the command may leave on the screen once Esc has stopped it. C compares memory
    // with itself, so no difference row can appear and its start message stands alone.
    struct Case {
        const char* cmd;
        std::vector<std::string> rows;
    } cases[] = {
        {"S 80000000,803FFFFF,12,34,56", {}},
        {"SD 80000000,803FFFFF,12345678", {}},
        {"C 80000000,803FFFFF,80000000", {english(MSG_COMPARE_START).substr(1)}},
        {"FB 80000000,803FFFFF,1,2", {}},
        {"FD 80000000,803FFFFF,1,2", {}},
        {"M 80000000,803FFFFF,B0100000", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        Sandbox sb;
        RunSetup s;
        // The first piece fills 8 KB and shows the probed words as they were, the second types the
        // command with Esc behind it, the third shows the probes again. Esc must share the
        // command's piece: in a later one it would be typed only when the program next waits for a
        // key, after the loop.
        s.chunks = {"FB 80000000,80001FFF,5A\n" + probe, std::string(c.cmd) + "\n`Esc`", probe + "EXIT\n"};
        s.lines = 79;
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, 0) << r.messages;
        std::string screen = r.screen_text();
        EXPECT_EQ(joined(output_rows(screen, c.cmd)), joined(c.rows));
        // The screen up to the prompt line that echoes the command holds only the first round of
        // probes, so the test needs no fixed idea of what those addresses contain.
        std::string before = screen.substr(0, screen.find(">" + std::string(c.cmd)));
        for (const char* p : {"DD 80002000,,1", "DD B0100000,,1"})
            EXPECT_EQ(joined(output_rows(screen, p)), joined(output_rows(before, p))) << p;
    }
}

TEST(MemCmd, HexShowsSumDifferenceAndDouble) {
    // The float column has no special case for a NaN, so FFFFFFFF gives -6.805647e+38. The double
    // line takes the first operand as the high word: 1,2 is 0000000100000002, and a single operand
    // gets a zero low word, so 4142434400000000 is 2393736.
    check("", {
        {"H 1,2", {"          oct           dec       hex      asc      float",
                   " + :  00000000003            3  00000003  '....'  4.203895e-45",
                   " - :  37777777777           -1  FFFFFFFF  '....'  -6.805647e+38",
                   "double: 2.121995791953404e-314"}},
        {"H 41424344", {"          oct           dec       hex      asc      float",
                        "      10120441504   1094861636  41424344  'ABCD'  1.214142e+01",
                        "double: 2.393736000000000e+06"}},
        {"H 1,2,3", {english(MSG_ILLEGAL_DATA).substr(1)}},
    });
}

TEST(MemCmd, PortsReadAndWriteExactWidths) {
    // Addresses must suit the width of the access: A4600015 is odd and fails for PIW and POW,
    // A4600016 is even but no multiple of four and fails for PID.
    check("PO A4600014,12\nPOW A4600018,3456\nPOD A460001C,89ABCDEF\n", {
        {"PI A4600014", {"address  : data     : bit data", "A4600014    12        0001 0010"}},
        {"PIW A4600018", {"address  : data     : bit data", "A4600018   3456       0011 0100 0101 0110"}},
        {"PID A460001C", {"address  : data     : bit data",
                          "A460001C   89ABCDEF   1000 1001 1010 1011 1100 1101 1110 1111"}},
        {"PIW A4600015", {english(MSG_ILLEGAL_ADDRESS).substr(1)}},
        {"PID A4600016", {english(MSG_ILLEGAL_ADDRESS).substr(1)}},
        {"POW A4600015,1", {english(MSG_ILLEGAL_ADDRESS).substr(1)}},
        {"PO A4600014", {english(MSG_ILLEGAL_DATA).substr(1)}},
    });
}

TEST(MemCmd, MonitorAreaNeedsSystemDebugMode) {
    check("", {
        {"EB BFF01000,12", {english(MSG_MONITOR_AREA).substr(1)}},
        {"FB BFF01000,BFF01003,0", {english(MSG_MONITOR_AREA).substr(1)}},
        {"M 80300000,80300003,BFF01000", {english(MSG_MONITOR_AREA).substr(1)}},
        {"%QMX ON", {"System Debug Mode = ON"}},
    });
    // Each check starts a new session, so the ON typed in the cases above is gone and must be
    // given again. The last case shows that the mode is looked at when a command runs: OFF closes
    // the area again.
    check("%QMX ON\nEB BFF01000,12,34\n", {
        {"DB BFF01000,,4", {"BFF01000  12 34  00 00  .4.."}},
        {"%QMX OFF", {"System Debug Mode = OFF"}},
        {"EB BFF01000,56", {english(MSG_MONITOR_AREA).substr(1)}},
    });
}

TEST(MemCmd, OfflineReachesOnlyTheWindows) {
    check("", {
        {"EB B0001000,5A,5B,5C,5D", {}},
        {"DB B0001000,,4", {"B0001000  5A 5B  5C 5D  Z[\\]"}},
        {"DB 80000000,,4", {"80000000  ????"}},
    }, {"-!"});
}
