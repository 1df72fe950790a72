// RD and WR against the simulated target: raw and S-record round trips,
// S-records checked against objcopy, malformed files refused.
#include "tests/support/harness.h"
#include "tests/support/screen.h"
#include "control/target/config.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Returns an empty string when the file cannot be opened, so a match with non-empty data also
// shows that the file exists. Binary mode keeps the CR LF of S-records as it is.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The sandbox lives as long as the object, so files from one go are still there in the next, while
// screen holds the last run alone.
struct FileRun {
    Sandbox sb;
    std::string screen;
    // With a non-empty chunks list, keys are typed in those pieces instead
    // (each when the program waits for a key with nothing left).
    void go(const std::string& keys, std::vector<std::pair<std::string, std::string>> files = {},
            std::vector<std::string> chunks = {}) {
        RunSetup s;
        s.keys = keys + "EXIT\n";
        // Pieces given in chunks must bring their own EXIT, because the one added to keys is not
        // typed then.
        s.chunks = std::move(chunks);
        s.lines = 79;
        s.files = std::move(files);
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, 0) << r.messages;
        screen = r.screen_text();
    }
    std::string file(const std::string& name) { return read_file(sb.dir() + "/" + name); }
};

// Byte i is i * 7 + seed modulo 256: pattern(3, 3) is 03 0A 11. As 7 is odd, 256 bytes pass before
// a value comes back, so a lost or shifted byte shows up.
std::string pattern(int n, int seed) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
}

// One S-record of the type with an address of ab bytes; checksum right
// unless bad_sum.
std::string record(int type, int ab, unsigned addr, const std::string& data, bool bad_sum = false) {
    char buf[8];
    std::string r = "S" + std::to_string(type);
    unsigned sum = 0;
    auto put = [&](unsigned b) {
        std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
        r += buf;
        sum += b & 0xFF;
    };
    // The count covers the address, the data and the checksum byte itself. For type 3 with address
    // 0x80300000 and data "ABCD" it is 4 + 4 + 1 = 9. The address follows, high byte first.
    put(static_cast<unsigned>(ab + data.size() + 1));
    for (int i = ab - 1; i >= 0; --i) put(addr >> (8 * i));
    for (char c : data) put(static_cast<unsigned char>(c));
    // The checksum is the complement of the low byte of the sum over count, address and data. In
    // the "ABCD" example the sum is 1C3, so C3 gives 3C; bad_sum makes it 3D, in a record that is
    // otherwise well formed.
    put(~sum + (bad_sum ? 1 : 0));
    return r + "\r\n";
}

const std::string END = "S70500000000FA\r\n";

}  // namespace

TEST(MemFile, RawRoundTrip) {
    FileRun r;
    std::string data = pattern(5000, 3);
    // End addresses are inclusive: 5000 bytes are 1388 hex, and 80300001 + 1388 - 1 = 80301388.
    // The odd start makes the transfer begin off a word boundary.
    r.go("RD in.bin,80300001\nWR out.bin,80300001,80301388\nWR out.srec,80300001,80300010\n", {{"in.bin", data}});
    EXPECT_EQ(output_of(r.screen, "RD in.bin,80300001"), "Read in.bin at 80300001 - 80301388\nComplete\n");
    EXPECT_EQ(output_of(r.screen, "WR out.bin,80300001,80301388"), "Write out.bin at 80300001-80301388\n");
    EXPECT_EQ(r.file("out.bin"), data);
    EXPECT_EQ(r.file("out.srec"), data.substr(0, 16));   // "SREC" is not an S-record extension
}

TEST(MemFile, SRecordsMatchObjcopy) {
    if (std::system("objcopy --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no objcopy";
    // Records hold 32 data bytes, so the sizes give one short record, one exactly full, one byte
    // spilling into a second, and longer runs with a partial last record: 1500 is 46 * 32 + 28.
    for (int n : {1, 32, 33, 100, 1500}) {
        FileRun r;
        std::string data = pattern(n, n);
        char cmd[80];
        std::snprintf(cmd, sizeof cmd, "WR out.sr,80300000,%X", 0x80300000 + n - 1);
        r.go("RD in.bin,80300000\n" + std::string(cmd) + "\n", {{"in.bin", data}});
        std::string bin = r.sb.dir() + "/in.bin", want = r.sb.dir() + "/want.sr";
        std::string oc = "objcopy -I binary -O srec --srec-forceS3 --srec-len=32 "
                         "--change-section-lma .data+0x80300000 " + bin + " " + want;
        ASSERT_EQ(std::system(oc.c_str()), 0);
        std::string expected = read_file(want);
        expected = expected.substr(expected.find('\n') + 1);   // objcopy's S0 header record
        EXPECT_EQ(r.file("out.sr"), expected) << n << " bytes";
    }
}

TEST(MemFile, SRecordRoundTripWritesOnlyTheRange) {
    FileRun w;
    std::string data = pattern(33, 9);
    w.go("RD in.bin,80300000\nWR out.sr,80300000,80300020\n", {{"in.bin", data}});
    std::string sr = w.file("out.sr");
    // Read it back over memory that is all 0x2A: the byte after the range stays.
    FileRun r;
    // The fill covers the area first, so the data can only have come from the file. The range ends
    // at 80300020; check.bin takes one byte more, which must still be the 2A, a '*'.
    r.go("FB 80300000,8030003F,2A\nRD back.sr\nWR check.bin,80300000,80300021\n", {{"back.sr", sr}});
    EXPECT_EQ(output_of(r.screen, "RD back.sr"), "Read back.sr\n80300000 - 80300020\nComplete\n");
    EXPECT_EQ(r.file("check.bin"), data + "*");
}

TEST(MemFile, SRecordRangesAndRecordKinds) {
    // The records at 80300000 and 80300004 touch, so RD reports them as one range of 4 + 2 bytes;
    // the jump to 80300100 closes it and opens another. The S0, S1, S2 and S5 records add neither
    // data nor a range.
    std::string two = record(0, 2, 0, "hdr") + record(3, 4, 0x80300000, "ABCD") + record(3, 4, 0x80300004, "EF") +
                      record(2, 3, 0x300100, "") + record(1, 2, 0x1234, "") + record(5, 2, 2, "") +
                      record(3, 4, 0x80300100, "GH") + END;
    FileRun r;
    r.go("RD two.s\nDB 80300000,,8\nDB 80300100,,2\n", {{"two.s", two}});
    EXPECT_EQ(output_of(r.screen, "RD two.s"), "Read two.s\n80300000 - 80300005\n80300100 - 80300101\nComplete\n");
    EXPECT_EQ(output_of(r.screen, "DB 80300000,,8"), "80300000  41 42 43 44  45 46 00 00  ABCDEF..\n");
    EXPECT_EQ(output_of(r.screen, "DB 80300100,,2"), "80300100  47  48  GH\n");
}

TEST(MemFile, MalformedSRecordsAreRefusedWithoutWriting) {
    const std::string good = record(3, 4, 0x80300000, "ABCD");
    std::string nonhex = record(3, 4, 0x80300010, "WXYZ");
    // Index 12 is the first data digit: S3 takes two characters, the count two and the address
    // eight.
    nonhex[12] = 'G';
    // The short count says 3 bytes where an S3 record needs at least 5, four of address and one of
    // checksum. The last text is cut after 20 characters, just before the checksum, and no S7
    // record follows.
    struct Case {
        const char* what;
        std::string text;
        msg_no message;
    } cases[] = {
        {"checksum", good + record(3, 4, 0x80300010, "WXYZ", true) + END, MSG_CHECK_SUM_ERROR},
        {"non-hex digit", good + nonhex + END, MSG_CHECK_SUM_ERROR},
        {"S4", good + record(4, 4, 0x80300010, "WXYZ") + END, MSG_CHECK_SUM_ERROR},
        {"count below the address", good + "S3038030001045\r\n" + END, MSG_CHECK_SUM_ERROR},
        {"no end record", good + record(3, 4, 0x80300010, "WXYZ").substr(0, 20), MSG_ILLEGAL_FILE_FORMAT},
    };
    for (const auto& c : cases) {
        FileRun r;
        r.go("RD bad.sr\nDB 80300000,,4\nDB 80300010,,4\n", {{"bad.sr", c.text}});
        std::string out = output_of(r.screen, "RD bad.sr");
        EXPECT_NE(out.find(english(c.message).substr(1)), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(out.find("Complete"), std::string::npos) << c.what;
        // The good record ahead of the bad one has been loaded and stays, while the bad record's
        // own address still reads zero. A refused file can therefore leave its earlier records in
        // memory.
        EXPECT_EQ(output_of(r.screen, "DB 80300000,,4"), "80300000  41 42  43 44  ABCD\n") << c.what;
        EXPECT_EQ(output_of(r.screen, "DB 80300010,,4"), "80300010  00 00  00 00  ....\n") << c.what;
    }
}

TEST(MemFile, ErrorsOfTheCommandLines) {
    FileRun r;
    // RD gives the end as start plus bytes loaded minus one, so the last line, which loads nothing
    // at 100000, reports an end of 000FFFFF.
    r.go("RD none.bin,80300000\nRD in.bin\nRD in.bin,80300000,1\nWR out.bin,80300010,80300000\nWR out.bin,1\n"
         "WR out.bin,80300000,80300001,0,5\nRD in.bin,100000\n",
         {{"in.bin", "xyz"}});
    EXPECT_EQ(output_of(r.screen, "RD none.bin,80300000"),
              "Read none.bin\n" + english(MSG_FILE_NOT_FOUND).substr(1) + "\n");
    EXPECT_EQ(output_of(r.screen, "RD in.bin"), english(MSG_ILLEGAL_SYNTAX).substr(1) + "\n");
    EXPECT_EQ(output_of(r.screen, "RD in.bin,80300000,1"), english(MSG_ILLEGAL_SYNTAX).substr(1) + "\n");
    EXPECT_EQ(output_of(r.screen, "WR out.bin,80300010,80300000"),
              english(MSG_ILLEGAL_COMMAND_SYNTAX).substr(1) + "\n");
    EXPECT_EQ(output_of(r.screen, "WR out.bin,1"), english(MSG_ILLEGAL_COMMAND_SYNTAX).substr(1) + "\n");
    EXPECT_EQ(output_of(r.screen, "WR out.bin,80300000,80300001,0,5"),
              english(MSG_ILLEGAL_COMMAND_SYNTAX).substr(1) + "\n");
    // Outside the memory map nothing is written, and RD says so.
    EXPECT_EQ(output_of(r.screen, "RD in.bin,100000"),
              "Read in.bin at 00100000 - 000FFFFF\n" + english(MSG_ILLEGAL_ADDRESS).substr(1) + "\n");
}

// Data that never reached the target, or never reached the file, is never
// reported as moved: RD and WR fail where the memory map ends.
TEST(MemFile, TransfersThatLeaveTheMemoryMapFail) {
    std::string rec90 = record(3, 4, 0x90000000, "ABCD") + END;   // the window's cached alias, outside the map
    // The second record starts inside the map but its 32 bytes run to 80400017, and none of them
    // is stored. raw.bin fares alike: 256 of its 1024 bytes would fit, yet the range printed is
    // empty and memory stays zero.
    std::string cross = record(3, 4, 0x803FFFE8, pattern(16, 1)) + record(3, 4, 0x803FFFF8, pattern(32, 2)) + END;
    const std::string fail = english(MSG_ILLEGAL_ADDRESS).substr(1) + "\n";
    FileRun r;
    r.go("RD rec90.sr\nRD cross.sr\nDB 803FFFF8,,8\nRD raw.bin,803FFF00\nDB 803FFF00,,4\n",
         {{"rec90.sr", rec90}, {"cross.sr", cross}, {"raw.bin", pattern(1024, 3)}});
    EXPECT_EQ(output_of(r.screen, "RD rec90.sr"), "Read rec90.sr\n" + fail);
    EXPECT_EQ(output_of(r.screen, "RD cross.sr"), "Read cross.sr\n803FFFE8 - 803FFFF7\n" + fail);
    EXPECT_EQ(output_of(r.screen, "DB 803FFFF8,,8"), "803FFFF8  00 00 00 00  00 00 00 00  ........\n");
    EXPECT_EQ(output_of(r.screen, "RD raw.bin,803FFF00"), "Read raw.bin at 803FFF00 - 803FFEFF\n" + fail);
    EXPECT_EQ(output_of(r.screen, "DB 803FFF00,,4"), "803FFF00  00 00  00 00  ....\n");

    r.go("RD big.bin,803FF000\nWR out.bin,803FFFF0,8040000F\nWR big.sr,80000000,FFFFFFFF\n"
         "WR off.sr,80300000,8030001F,100000\n",
         {{"big.bin", pattern(65536, 4)}});
    // A long file stops at the end of the map.
    EXPECT_EQ(output_of(r.screen, "RD big.bin,803FF000"), "Read big.bin at 803FF000 - 803FFFFF\n" + fail);
    // WR refuses before it makes the file.
    EXPECT_EQ(output_of(r.screen, "WR out.bin,803FFFF0,8040000F"), "Write out.bin\n" + fail);
    EXPECT_EQ(output_of(r.screen, "WR big.sr,80000000,FFFFFFFF"), "Write big.sr\n" + fail);
    EXPECT_EQ(output_of(r.screen, "WR off.sr,80300000,8030001F,100000"), "Write off.sr\n" + fail);
    for (const char* name : {"out.bin", "big.sr", "off.sr"})
        EXPECT_FALSE(std::filesystem::exists(r.sb.dir() + "/" + name)) << name;
}

// Without a memory map the monitor's own failures end WR: the partial file
// is removed.
TEST(MemFile, UnreadableMemoryEndsWrAndRemovesItsFile) {
    std::string cfg = read_file(std::string(QZ_BIN_DIR) + "/kqzn64.cfg"), unmapped;
    std::istringstream is(cfg);
    // Keeps each line of the configuration that does not begin with MAP; the result takes the
    // place of the normal file in the sandbox.
    for (std::string line; std::getline(is, line);)
        if (line.rfind("MAP", 0) != 0) unmapped += line + "\n";
    FileRun r;
    r.go("WR big.bin,803F0000,FFFFFFFF\nWR big.sr,803FF000,80400FFF\nRD in.bin,803FF000\nWR ok.bin,803FF000,803FFFFF\n",
         {{"kqzn64.cfg", unmapped}, {"in.bin", pattern(8192, 5)}});
    // Makes sure that the map is really empty. With ranges present, WR would refuse before it made
    // a file, and the removal of a partial one would not be exercised.
    EXPECT_EQ(tcfg.mem_range_count, 0);
    const std::string fail = english(MSG_ILLEGAL_ADDRESS).substr(1) + "\n";
    EXPECT_EQ(output_of(r.screen, "WR big.bin,803F0000,FFFFFFFF"), "Write big.bin\n" + fail);
    EXPECT_EQ(output_of(r.screen, "WR big.sr,803FF000,80400FFF"), "Write big.sr\n" + fail);
    EXPECT_EQ(output_of(r.screen, "RD in.bin,803FF000"), "Read in.bin at 803FF000 - 803FFFFF\n" + fail);
    EXPECT_FALSE(std::filesystem::exists(r.sb.dir() + "/big.bin"));
    EXPECT_FALSE(std::filesystem::exists(r.sb.dir() + "/big.sr"));
    // RD stored 4096 of the 8192 bytes before memory ended, so this file holds the first half of
    // the pattern. It also shows that WR works without a map while the range is readable.
    EXPECT_EQ(r.file("ok.bin"), pattern(8192, 5).substr(0, 4096));
}

// Esc between blocks stops RD and WR: RD keeps what it loaded and says
// how far it went, WR removes its partial file.
TEST(MemFile, EscStopsLongTransfers) {
    std::string srec;
    for (unsigned a = 0; a < 0x4000; a += 32) srec += record(3, 4, 0x80100000 + a, pattern(32, 6));
    srec += END;
    struct Case {
        const char* cmd;
        std::string out;
        const char* file;           // a file that must not be left behind
    } cases[] = {
        {"RD big.bin,80100000", "Read big.bin at 80100000 - 80107FFF\n", nullptr},   // one long read
        {"RD big.sr", "Read big.sr\n80100000 - 8010", nullptr},
        {"WR out.bin,80100000,801FFFFF", "Write out.bin\n", "out.bin"},
        {"WR out.sr,80100000,801FFFFF", "Write out.sr\n", "out.sr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        FileRun r;
        // The Esc is typed right behind the command line.
        r.go("", {{"big.bin", pattern(65536, 7)}, {"big.sr", srec}}, {std::string(c.cmd) + "\n`Esc`", "EXIT\n"});
        std::string out = output_of(r.screen, c.cmd);
        // How many records are loaded before Esc is seen is left open, so only the start of the
        // output is compared. The raw read has a fixed end, 8000 hex bytes from its start.
        if (std::string(c.cmd) == "RD big.sr") {
            EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;   // the range loaded before the stop, closed
        } else {
            EXPECT_EQ(out, c.out);
        }
        EXPECT_EQ(out.find("Complete"), std::string::npos);
        if (c.file) {
            EXPECT_FALSE(std::filesystem::exists(r.sb.dir() + "/" + c.file));
        }
    }
}
