// The 64DD commands through the whole program on the simulated target and
// its drive program: typed command lines, the disk file read back by its
// layout (platform/sim/drive/disk.h), the simulation's logs.
#include "common/bytes.h"
#include "control/core/msg_no.h"
#include "platform/sim/board/board.h"
#include "platform/sim/common/checks.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/settings.h"
#include "platform/sim/control/simtest.h"
#include "platform/sim/drive/disk.h"
#include "platform/sim/monitor/monimage.h"
#include "platform/sim/monitor/monitor.h"
#include "tests/support/harness.h"
#include "tests/support/localhost.h"
#include "tests/support/screen.h"
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string err(msg_no n) { return english(n).substr(1); }

std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + (i >> 9) + seed) & 0xFF);
    return s;
}

std::string peek(qzsim::SimMem m, u32 off, u32 n) {
    std::string s(n, '\0');
    qzsim::sim_peek(m, off, reinterpret_cast<u8*>(s.data()), n);
    return s;
}

// The disk file as its layout says.
struct Disk {
    std::string raw;
    u32 bsize() const { return get_be32(reinterpret_cast<const u8*>(raw.data()) + qzsim::DH_BLOCK_SIZE); }
    u32 word(u32 off) const { return get_be32(reinterpret_cast<const u8*>(raw.data()) + off); }
    bool formatted() const { return raw[qzsim::DH_FORMATTED] != 0; }
    std::string id() const { return raw.substr(qzsim::DH_ID, 32); }
    std::string blocks(u32 first, u32 n) const {
        return raw.substr(qzsim::DISK_HEADER + u64{first} * bsize(), u64{n} * bsize());
    }
};

struct Session {
    RunResult r;
    std::string screen;
    Disk disk;
    u64 drive_boots = 0;
    size_t drive_txns = 0;
    int mon_phase = -1;
};

// A session on a disk file of its own (block size 1024 unless the setup
// says otherwise).
Session run(RunSetup s, const std::function<void(qzsim::SimSettings&)>& sim = {}) {
    TempDir dir{"qzdd"};
    const std::string disk = dir / "disk.qzd";
    s.lines = 79;
    s.ems = true;
    s.sim = [&](qzsim::SimSettings& st) {
        st.dd_disk = disk;
        st.dd_wait_us = 2000;
        if (sim) sim(st);
    };
    Session out;
    auto inspect = s.inspect;
    s.inspect = [&] {
        out.drive_boots = qzsim::sim_counters.boot_drive;
        for (const auto& t : qzsim::sim_txn_log) out.drive_txns += t.drive ? 1 : 0;
        out.mon_phase = qzsim::mon.phase;
        if (inspect) inspect();
    };
    Sandbox sb;
    out.r = sb.run(s);
    out.screen = out.r.screen_text();
    out.disk.raw = file_text(disk);
    return out;
}

// The PC's date at virtual time 0: a local date and time.
std::int64_t local_date(int y, int mo, int d, int h, int mi, int sec) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string hexn(u32 v) {
    char t[9];
    std::snprintf(t, sizeof t, "%X", v);
    return t;
}

TEST(Dd64, WritesAndReadsBlocks) {
    const std::string data = pattern(3000, 1);
    RunSetup s;
    s.files = {{"data.bin", data}};
    s.keys = "DDW -L 10 data.bin\nDDR out.bin,10,12\nDDW -W 100-199 data.bin\n"
             "LEOWRITE data.bin,20,/O:7,/S:2100\nD 80000000\nEXIT\n";
    Session o = run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_EQ(output_of(o.screen, "DDW -L 10 data.bin"), " (Tyep:0,Addr:0x0,IPL:0)  LBA=(10,12)\n");
    EXPECT_EQ(output_of(o.screen, "DDR out.bin,10,12"), " (Tyep:0,Addr:0x0,IPL:0)  LBA=(10,12)\n");
    EXPECT_EQ(output_of(o.screen, "DDW -W 100-199 data.bin"), " (Tyep:0,Addr:0x0,IPL:0)  LBA=(0,0)\n");
    EXPECT_EQ(output_of(o.screen, "LEOWRITE data.bin,20,/O:7,/S:2100"), " (Tyep:0,Addr:0x0,IPL:0)  LBA=(20,22)\n");
    // Blocks 10-12 hold the file, the last padded; block 0 the 100 bytes
    // from offset 100; 20-22 the range from offset 7.
    EXPECT_EQ(o.disk.blocks(10, 3), data + std::string(72, '\0'));
    EXPECT_EQ(o.disk.blocks(0, 1), data.substr(100, 100) + std::string(924, '\0'));
    EXPECT_EQ(o.disk.blocks(20, 3), data.substr(7, 2100) + std::string(972, '\0'));
    // After each command the monitor runs again.
    EXPECT_EQ(output_of(o.screen, "D 80000000").substr(0, 20), "80000000  00 00 00 0");
    EXPECT_EQ(o.mon_phase, qzsim::MON_STOPPED);
    EXPECT_EQ(o.drive_boots, 4u);
}

// DDR writes exactly the blocks' bytes, whether or not the block size is a
// multiple of 4.
TEST(Dd64, TheReadFileHoldsExactlyTheBlocks) {
    for (u32 bsize : {1024u, 1022u}) {
        SCOPED_TRACE(bsize);
        const std::string data = pattern(2 * bsize + 5, 3);
        RunSetup s;
        s.files = {{"data.bin", data}};
        s.keys = "DDW -L 10 data.bin\nDDR out.bin,10,12\nEXIT\n";
        std::string out;
        s.inspect = [&] { out = localhost_read_file("out.bin"); };
        Session o = run(s, [bsize](qzsim::SimSettings& st) { st.dd_block_size = bsize; });
        ASSERT_EQ(o.r.code, 0) << o.screen;
        EXPECT_EQ(out, data + std::string(bsize - 5, '\0'));
    }
}

// DDR /I and DDW -i after a write with an ID file: the golden lines, with
// the virtual clock's date; the century byte follows the year.
TEST(Dd64, TheDiskInformation) {
    struct Case {
        int year;
        u8 century;
    };
    for (const Case c : {Case{1995, 0x19}, Case{2024, 0x20}, Case{1989, 0x20}}) {
        SCOPED_TRACE(c.year);
        RunSetup s;
        s.files = {{"data.bin", pattern(100, 4)}, {"id.bin", "ABCD\x01\x02\x34\x12zz"}};
        s.keys = "DDW -I id.bin -T 2 -A 0x80000400 data.bin\nDDR /I\nDDW -i\nEXIT\n";
        s.date_s = local_date(c.year, 6, 15, 10, 20, 30);
        Session o = run(s);
        ASSERT_EQ(o.r.code, 0) << o.screen;
        // The record on the disk: the ID file's 10 bytes, zeros after them,
        // the mark over bytes 8 to 13 and the date in 17 to 23.
        const std::string id = o.disk.id();
        EXPECT_EQ(id.substr(0, 8), "ABCD\x01\x02\x34\x12");
        EXPECT_EQ(id.substr(8, 9), std::string("QZN64\0\0\0\0", 9));
        const u8 yy = static_cast<u8>(c.year % 100);
        EXPECT_EQ(id.substr(17, 4), std::string({static_cast<char>(c.century), static_cast<char>((yy / 10) << 4 | yy % 10),
                                                 0x06, 0x15}));
        EXPECT_EQ(id.substr(24), std::string(8, '\0'));
        const u8 h = static_cast<u8>(id[21]), mi = static_cast<u8>(id[22]), sec = static_cast<u8>(id[23]);
        EXPECT_EQ(h, 0x10);
        EXPECT_EQ(mi, 0x20);
        const std::string golden = "  Type  Start Addr  IPL  NAME  Ver. DiskNo  Usage        Serial\n"
                                   "    2   0x80000400    0  ABCD   01    02     1234   515A4E3634000000(QZN64   )\n"
                                   " Last modifiyd " + hexn(c.century) + hexn((yy / 10) << 4 | yy % 10) + "/6/15 " + hexn(h) + ":" +
                                   hexn(mi) + ":" + hexn(sec) + "\n";
        EXPECT_EQ(output_of(o.screen, "DDR /I"), golden);
        EXPECT_EQ(output_of(o.screen, "DDW -i"), golden);
    }
}

TEST(Dd64, NameAndSerialBytesOutsideTextShowAsBlanks) {
    RunSetup s;
    s.files = {{"data.bin", "x"}, {"id.bin", std::string("A\xFF\x01" "B\0\0\0\0", 8)}};
    s.keys = "DDW -I id.bin data.bin\nDDR /I\nEXIT\n";
    Session o = run(s);
    const auto rows = output_rows(o.screen, "DDR /I");
    ASSERT_EQ(rows.size(), 3u) << o.screen;
    EXPECT_EQ(rows[1].substr(0, 34), "    0   0x00000000    0  A  B   00");
    EXPECT_NE(rows[1].find("(QZN64   )"), std::string::npos) << rows[1];
}

TEST(Dd64, WaitsForADisk) {
    RunSetup s;
    s.files = {{"data.bin", pattern(50, 5)}};
    s.keys = "DDW -L 3 data.bin\nEXIT\n";
    Session o = run(s, [](qzsim::SimSettings& st) { st.dd_disk_at_us = 4000000; });
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_EQ(output_of(o.screen, "DDW -L 3 data.bin"), "Insert a disk\n (Tyep:0,Addr:0x0,IPL:0)  LBA=(3,3)\n");
    EXPECT_EQ(o.disk.blocks(3, 1).substr(0, 50), pattern(50, 5));
}

// Esc, Ctrl+C and the break keys (held, then let go) end a wait of the
// drive, for a disk that would come only after a minute or for a format:
// the command is abandoned with nothing written, the monitor serves the
// target again and the next command runs.
TEST(Dd64, EscCtrlCAndTheBreakKeysEndTheDrivesWaits) {
    struct Case {
        const char* what;
        bool unformatted;
        const char* keys;                  // typed in the wait; null: the break keys
    };
    const Case cases[] = {
        {"Esc for a disk", false, "`Esc`"},
        {"Ctrl+C for a disk", false, "\x03"},
        {"the break keys for a disk", false, nullptr},
        {"Esc for a format", true, "`Esc`"},
        {"the break keys for a format", true, nullptr},
    };
    constexpr long IN_THE_WAIT_MS = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup s;
        s.files = {{"data.bin", pattern(50, 9)}};
        s.chunks = {"DDW -L 3 data.bin\n", "D 80000000\nEXIT\n"};
        if (c.keys) {
            s.keys_at_ms = IN_THE_WAIT_MS;
            s.keys_at = c.keys;
        } else {
            s.break_at_ms = IN_THE_WAIT_MS;
            s.release_at_ms = IN_THE_WAIT_MS + 3000;   // held past the restore's first key test
        }
        Session o = run(s, [&](qzsim::SimSettings& st) {
            st.dd_disk_at_us = c.unformatted ? 0 : 60000000;
            st.dd_unformatted = c.unformatted;
        });
        EXPECT_EQ(o.r.code, 0) << o.screen;
        EXPECT_EQ(output_of(o.screen, "DDW -L 3 data.bin"),
                  std::string(c.unformatted ? "Format a disk" : "Insert a disk") + "\n");
        EXPECT_EQ(output_of(o.screen, "D 80000000").substr(0, 20), "80000000  00 00 00 0") << o.screen;
        EXPECT_EQ(o.mon_phase, qzsim::MON_STOPPED);
        EXPECT_EQ(o.disk.blocks(3, 1), std::string(1024, '\0'));
        EXPECT_LT(o.r.elapsed_ms, 60000u);
    }
}

// An unformatted disk: the wait says so once (the break keys end it);
// -F formats it, and the write runs.
TEST(Dd64, AnUnformattedDiskWaitsUntilFormatted) {
    TempDir dir{"qzddfmt"};
    const std::string disk = dir / "disk.qzd";
    const auto sim = [&](qzsim::SimSettings& st) {
        st.dd_disk = disk;
        st.dd_unformatted = true;
        st.dd_wait_us = 2000;
    };
    RunSetup s;
    s.files = {{"data.bin", pattern(50, 6)}};
    s.keys = "DDW -L 3 data.bin\n";
    s.lines = 79;
    s.break_at_ms = 8000;
    s.release_at_ms = 9000;
    s.sim = sim;
    Sandbox sb;
    RunResult r = sb.run(s);
    // The break keys end the wait; the run ends at the prompt, with no more keys.
    EXPECT_EQ(output_rows(r.screen_text(), "DDW -L 3 data.bin")[0], "Format a disk");
    EXPECT_EQ(r.screen_text().find("Insert a disk"), std::string::npos);
    EXPECT_EQ(file_text(disk)[qzsim::DH_FORMATTED], 0);

    RunSetup f;
    f.files = s.files;
    f.keys = "DDW -F -L 3 data.bin\nEXIT\n";
    f.lines = 79;
    f.sim = sim;
    Sandbox sb2;
    r = sb2.run(f);
    ASSERT_EQ(r.code, 0) << r.screen_text();
    EXPECT_EQ(output_of(r.screen_text(), "DDW -F -L 3 data.bin"), " (Tyep:0,Addr:0x0,IPL:0)  LBA=(3,3)\n");
    const Disk d{file_text(disk)};
    EXPECT_TRUE(d.formatted());
    EXPECT_EQ(d.blocks(3, 1).substr(0, 50), pattern(50, 6));
}

// Failures: message 115 and what the drive says, and the monitor runs
// again after each.
TEST(Dd64, FailuresReportAndRestore) {
    struct Case {
        const char* what;
        std::function<void(qzsim::SimSettings&)> sim;
        std::vector<std::string> without;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"an injected error",
         [](qzsim::SimSettings& st) {
             st.dd_error_request = 1;
             st.dd_error_status = 0x24;
             st.dd_error_sense = 0x3A;
             st.dd_error_kind = 1;
         },
         {},
         {err(MSG_N64DD_ERROR) + " : status = 0x24, sense = 0x3A"}},
        {"an injected error of kind 2",
         [](qzsim::SimSettings& st) {
             st.dd_error_request = 1;
             st.dd_error_kind = 2;
             st.dd_error_space = 4096;
             st.dd_error_size = 9000;
         },
         {},
         {err(MSG_N64DD_ERROR), " File is too large: remaining disk space 4096, filesize 9000"}},
        {"no drive", [](qzsim::SimSettings& st) { st.dd_drive = false; }, {},
         {err(MSG_N64DD_ERROR) + " : Can't found N64 disk drive"}},
        {"no dd64.drv", {}, {"dd64.drv"}, {err(MSG_NO_DD64_DRV)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup s;
        s.files = {{"data.bin", pattern(100, 7)}};
        s.without = c.without;
        s.keys = "DDW -L 5 data.bin\nD 80000000\nEXIT\n";
        Session o = run(s, c.sim);
        ASSERT_EQ(o.r.code, 0) << o.screen;
        EXPECT_EQ(output_rows(o.screen, "DDW -L 5 data.bin"), c.rows);
        EXPECT_EQ(output_of(o.screen, "D 80000000").substr(0, 20), "80000000  00 00 00 0") << o.screen;
        EXPECT_EQ(o.mon_phase, qzsim::MON_STOPPED);
    }
    // A write past the last block: the drive's kind 2.
    RunSetup s;
    s.files = {{"data.bin", pattern(3000, 8)}};
    s.keys = "DDW -L 4290 data.bin\nEXIT\n";
    Session o = run(s);
    EXPECT_EQ(output_rows(o.screen, "DDW -L 4290 data.bin"),
              (std::vector<std::string>{err(MSG_N64DD_ERROR),
                                        " File is too large: remaining disk space 2048, filesize 3000"}));
}

TEST(Dd64, SyntaxAndFiles) {
    struct Case {
        const char* cmd;
        msg_no msg;
    };
    const Case cases[] = {
        {"DDW -Q data.bin", MSG_ILLEGAL_DATA},
        {"DDW -W 199-100 data.bin", MSG_ILLEGAL_DATA},
        {"DDW -W 100-300 data.bin", MSG_ILLEGAL_DATA},     // past the file's end (300 bytes)
        {"DDW -W 100 data.bin", MSG_ILLEGAL_DATA},
        {"DDW -W 0-4294967295 data.bin", MSG_ILLEGAL_DATA},
        {"DDW -L 4292 data.bin", MSG_ILLEGAL_DATA},
        {"DDW -L 10", MSG_ILLEGAL_DATA},
        {"DDW -L 10 data.bin more", MSG_ILLEGAL_DATA},
        {"DDW -", MSG_ILLEGAL_DATA},
        {"DDW -i data.bin", MSG_ILLEGAL_DATA},
        {"LEOWRITE data.bin,10,4292", MSG_ILLEGAL_DATA},
        {"LEOWRITE data.bin,4292", MSG_ILLEGAL_DATA},
        {"LEOWRITE data.bin,20,10", MSG_ILLEGAL_DATA},
        {"LEOWRITE data.bin,-1", MSG_ILLEGAL_DATA},
        {"LEOWRITE data.bin,10,/O:301", MSG_ILLEGAL_DATA},
        {"LEOWRITE data.bin,10,/O:100,/S:201", MSG_ILLEGAL_DATA},
        {"LEOWRITE data.bin,10,/X", MSG_ILLEGAL_DATA},
        {"LEOWRITE data.bin", MSG_ILLEGAL_DATA},
        {"DDR out.bin,10,/O:5", MSG_ILLEGAL_DATA},
        {"DDR out.bin,10,/T:5", MSG_ILLEGAL_DATA},
        {"DDR out.bin,10,/F", MSG_ILLEGAL_DATA},
        {"DDR out.bin,10,/A:5", MSG_ILLEGAL_DATA},
        {"DDR /I more", MSG_ILLEGAL_DATA},
        {"DDW -I none.bin data.bin", MSG_UNABLE_TO_OPEN_FILE},
        {"DDW none.bin", MSG_UNABLE_TO_OPEN_FILE},
        {"DDR out.bin,10,/ID:none.bin", MSG_UNABLE_TO_OPEN_FILE},
        {"DDR nodir/out.bin,10", MSG_ILLEGAL_DATA},          // cannot be created
    };
    // Five lines a session, so that the command window holds them all.
    const size_t n = sizeof cases / sizeof cases[0];
    for (size_t first = 0; first < n; first += 5) {
        std::string keys;
        for (size_t i = first; i < n && i < first + 5; ++i) keys += std::string(cases[i].cmd) + "\n";
        RunSetup s;
        s.files = {{"data.bin", pattern(300, 9)}};
        s.keys = keys + "EXIT\n";
        Session o = run(s);
        ASSERT_EQ(o.r.code, 0) << o.screen;
        for (size_t i = first; i < n && i < first + 5; ++i)
            EXPECT_EQ(output_of(o.screen, cases[i].cmd), err(cases[i].msg) + "\n") << cases[i].cmd;
        EXPECT_EQ(o.drive_boots, 0u);
    }
    RunSetup s;
    s.files = {{"data.bin", pattern(300, 9)}};
    s.keys = "LEOWRITE data.bin,10,4291\nEXIT\n";
    Session o = run(s);
    EXPECT_EQ(output_of(o.screen, "LEOWRITE data.bin,10,4291"), " (Tyep:0,Addr:0x0,IPL:0)  LBA=(10,10)\n");
}

TEST(Dd64, RefusedWhileTheTargetRuns) {
    RunSetup s;
    s.files = {{"data.bin", "x"}};
    s.keys = "ED 80100000,1000FFFF,00000000\nG =80100000\nDDW data.bin\nDDR out.bin,1\nLEOWRITE data.bin,1\nESC\nEXIT\n";
    Session o = run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    for (const char* cmd : {"DDW data.bin", "DDR out.bin,1", "LEOWRITE data.bin,1"})
        EXPECT_EQ(output_of(o.screen, cmd), err(MSG_TARGET_RUNNING) + "\n") << cmd;
    EXPECT_EQ(o.drive_boots, 0u);
}

// With 4 MB enabled the staging area is no emulation ROM: refused before
// anything reaches the target.
TEST(Dd64, StagingOutsideTheEnabledRomIsRefused) {
    RunSetup s;
    s.files = {{"data.bin", pattern(100, 10)}};
    s.keys = "Z ROM 4\nDDW -L 10 data.bin\nEXIT\n";
    u64 resets_before = 0;
    s.before_line = [&](size_t i) {
        if (i == 1) resets_before = qzsim::sim_counters.boot_cold + qzsim::sim_counters.boot_plain;
    };
    u64 resets_after = 0;
    s.inspect = [&] { resets_after = qzsim::sim_counters.boot_cold + qzsim::sim_counters.boot_plain; };
    Session o = run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_EQ(output_of(o.screen, "DDW -L 10 data.bin"), err(MSG_N64DD_ERROR) + "\n");
    EXPECT_EQ(resets_after, resets_before);
    EXPECT_EQ(o.drive_boots, 0u);
    EXPECT_EQ(o.drive_txns, 0u);
}

// While the drive program is kept loaded (/C), the ROM holds dd64.drv with
// its own boot code and the checksum words of command 126's function.
TEST(Dd64, TheDriveProgramKeepsItsOwnHeader) {
    RunSetup s;
    s.files = {{"data.bin", pattern(100, 11)}};
    s.keys = "DDR out.bin,10,10,/C\nINIT\nD 80000000\nEXIT\n";
    std::string rom;
    s.before_line = [&](size_t i) {
        if (i == 1) rom = peek(qzsim::MEM_EMU, 0, 0x1000 + qzsim::CART_COPY_SIZE);
    };
    Session o = run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    const std::string drv = file_text(std::string(QZ_BIN_DIR) + "/dd64.drv");
    ASSERT_GT(drv.size(), 0x1010u);
    EXPECT_EQ(rom.substr(0x18, 0x1000 - 0x18), drv.substr(0x18, 0x1000 - 0x18));
    EXPECT_EQ(rom.substr(0x1000, drv.size() - 0x1000), drv.substr(0x1000));
    u32 w1 = 0, w2 = 0;
    qzsim::sim_checksum(reinterpret_cast<const u8*>(rom.data()) + 0x1000, qzsim::CART_COPY_SIZE, w1, w2);
    EXPECT_EQ(get_be32(reinterpret_cast<const u8*>(rom.data()) + 0x10), w1);
    EXPECT_EQ(get_be32(reinterpret_cast<const u8*>(rom.data()) + 0x14), w2);
    // INIT gives the monitor back.
    EXPECT_EQ(output_of(o.screen, "D 80000000").substr(0, 20), "80000000  00 00 00 0");
}

// A macro file with two DDW lines and then a D: the drive program stays
// loaded between the two (one boot), and D reaches the monitor again.
TEST(Dd64, AMacroFileKeepsTheDriveBetweenItsDdLines) {
    RunSetup s;
    s.files = {{"data.bin", pattern(100, 12)}, {"two.mcr", "DDW -L 10 data.bin\r\nDDW -L 20 data.bin\r\n\r\nD 80000000\r\n"}};
    s.keys = "<two.mcr\nEXIT\n";
    Session o = run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_EQ(o.drive_boots, 1u) << o.screen;
    EXPECT_EQ(output_of(o.screen, "D 80000000").substr(0, 20), "80000000  00 00 00 0") << o.screen;
    EXPECT_EQ(o.disk.blocks(20, 1).substr(0, 100), pattern(100, 12));
    EXPECT_EQ(o.mon_phase, qzsim::MON_STOPPED);
}

// The load command's script with two LEOWRITE lines, the second at a
// nonzero block: the drive program is booted once, the target restored
// after the last line, and ipl4rom loaded into the emulation ROM.
TEST(Dd64, AScriptWritesTheDiskWithOneBootThenLoadsIpl4rom) {
    const std::string a = pattern(1500, 13), b = pattern(700, 14);
    RunSetup s;
    s.files = {{"dd/game.n64", pattern(0x1800, 15)},
               {"dd/gwrite", "LEOWRITE a.bin,0\nREM the second part\nLEOWRITE b.bin,30\n"},
               {"dd/a.bin", a},
               {"dd/b.bin", b}};
    s.with = {"ipl4rom"};
    s.keys = "L dd/game\nD 80000000\nEXIT\n";
    s.ems_pages = 256;
    std::string rom;
    s.inspect = [&] { rom = peek(qzsim::MEM_EMU, 0, 4u << 20); };
    Session o = run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_EQ(o.drive_boots, 1u) << o.screen;
    EXPECT_EQ(o.disk.blocks(0, 2).substr(0, a.size()), a);
    EXPECT_EQ(o.disk.blocks(30, 1).substr(0, b.size()), b);
    const auto rows = output_rows(o.screen, "L dd/game");
    ASSERT_GE(rows.size(), 2u) << o.screen;
    EXPECT_EQ(rows[0], " (Tyep:0,Addr:0x0,IPL:0)  LBA=(0,1)");
    EXPECT_EQ(rows[1], " (Tyep:0,Addr:0x0,IPL:0)  LBA=(30,30)");
    // ipl4rom in the emulation ROM (its header checksum words rewritten).
    const std::string ipl = file_text(std::string(QZ_BIN_DIR) + "/ipl4rom");
    ASSERT_EQ(ipl.size(), 4u << 20);
    EXPECT_TRUE(rom.substr(0, 0x10) == ipl.substr(0, 0x10));
    EXPECT_TRUE(rom.substr(0x18) == ipl.substr(0x18));
    EXPECT_EQ(output_of(o.screen, "D 80000000").substr(0, 20), "80000000  00 00 00 0");
    EXPECT_EQ(o.mon_phase, qzsim::MON_STOPPED);
}

// The sum of the window-write log's runs from a mark on.
u64 window_bytes(size_t from, size_t to) {
    u64 n = 0;
    for (size_t i = from; i < to && i < qzsim::sim_win_log.size(); ++i) n += qzsim::sim_win_log[i].length;
    return n;
}

// RESET DD twice: the whole image, then its first 64 KB; a byte changed
// in the image's last 64 KB in between brings the whole image again.
TEST(Dd64, ResetDdCopiesIpl4romThenOnlyItsFirst64Kb) {
    const std::string ipl = file_text(std::string(QZ_BIN_DIR) + "/ipl4rom");
    ASSERT_EQ(ipl.size(), 4u << 20);
    RunSetup s;
    s.with = {"ipl4rom"};
    s.keys = "RESET DD\nRESET DD\nRESET DD\nEXIT\n";
    std::vector<size_t> marks;
    s.before_line = [&](size_t i) {
        marks.push_back(qzsim::sim_win_log.size());
        if (i == 2) {
            const u8 changed = static_cast<u8>(ipl[ipl.size() - 100] ^ 0x5A);
            qzsim::sim_poke(qzsim::MEM_EMU, static_cast<u32>(ipl.size() - 100), &changed, 1);
        }
    };
    std::vector<u64> written;
    std::string rom;
    s.inspect = [&] {
        marks.push_back(qzsim::sim_win_log.size());
        for (size_t i = 0; i + 1 < marks.size(); ++i) written.push_back(window_bytes(marks[i], marks[i + 1]));
        rom = peek(qzsim::MEM_EMU, 0, static_cast<u32>(ipl.size()));
    };
    Session o = run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0], ipl.size() + 8);         // the image and the two checksum words
    EXPECT_EQ(written[1], 0x10000u + 8);
    EXPECT_GE(written[2], 0x10000u + 8 + ipl.size());
    EXPECT_TRUE(rom.substr(0x18) == ipl.substr(0x18));
    u32 w1 = 0, w2 = 0;
    qzsim::sim_checksum(reinterpret_cast<const u8*>(ipl.data()) + 0x1000, qzsim::CART_COPY_SIZE, w1, w2);
    EXPECT_EQ(get_be32(reinterpret_cast<const u8*>(rom.data()) + 0x10), w1);
    EXPECT_EQ(get_be32(reinterpret_cast<const u8*>(rom.data()) + 0x14), w2);
    EXPECT_EQ(output_of(o.screen, "RESET DD"), "");
}

TEST(Dd64, Ipl4romIsLookedForUnderRootFirst) {
    const std::string mine = pattern(0x20000, 16);
    RunSetup s;
    s.with = {"ipl4rom"};
    s.env = {{"ROOT", "tree"}};
    s.files = {{"tree/usr/lib/PR/ipl4rom", mine}};
    s.keys = "RESET DD\nEXIT\n";
    std::string rom;
    s.inspect = [&] { rom = peek(qzsim::MEM_EMU, 0, static_cast<u32>(mine.size())); };
    Session o = run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_TRUE(rom.substr(0x18) == mine.substr(0x18));
    // With no file anywhere: message 117.
    RunSetup none;
    none.keys = "RESET DD\nEXIT\n";
    o = run(none);
    EXPECT_EQ(output_of(o.screen, "RESET DD"), err(MSG_NO_IPL4ROM) + "\n");
}

// Off-line no monitor can start the drive program: the 64DD commands say
// so, and RESET DD copies ipl4rom whole without waiting on a monitor.
TEST(Dd64, OffLine) {
    RunSetup s;
    s.args = {"-!"};
    s.with = {"ipl4rom"};
    s.files = {{"data.bin", "x"}};
    s.keys = "DDW data.bin\nRESET DD\nRESET DD\nEXIT\n";
    std::string rom;
    u64 written = 0;
    s.inspect = [&] {
        rom = peek(qzsim::MEM_EMU, 0, 4u << 20);
        written = window_bytes(0, qzsim::sim_win_log.size());
    };
    Session o = run(s);
    ASSERT_EQ(o.r.code, 0) << o.screen;
    EXPECT_EQ(output_of(o.screen, "DDW data.bin"), err(MSG_N64DD_ERROR) + "\n");
    EXPECT_EQ(o.drive_boots, 0u);
    EXPECT_TRUE(rom == file_text(std::string(QZ_BIN_DIR) + "/ipl4rom"));
    EXPECT_GE(written, 2 * (4u << 20));
}

}  // namespace
