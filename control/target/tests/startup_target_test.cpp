// Start-up against the simulated target: the configuration file, the
// system-file search, the board, the monitor start and each failure with
// its start-up message and exit code.
#include "tests/support/target_fixture.h"
#include "platform/sim/monitor/monimage.h"
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Binary mode keeps each byte as it stands. A file that cannot be opened gives an empty string,
// not an error.
std::string bin_file(const char* name) {
    std::ifstream f(std::string(QZ_BIN_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// This is START_MSG_BAD_CONFIG with N64 in both places; the callers append the text of the refused
// line.
std::string msg0() { return "\nWrong configuration file(KQZN64.CFG) format\nKQZN64.CFG:"; }

std::vector<int> txn_codes() {
    std::vector<int> v;
    for (const auto& t : qzsim::sim_txn_log) v.push_back(t.cmd);
    return v;
}

TEST(TargetStartup, NormalStartBootsTheMonitor) {
    Sandbox sb;
    RunSetup s;
    s.keys = "EXIT\n";
    std::vector<int> codes;
    u64 boots = 0;
    // The hook copies simulator state into locals while the run is under way, and the checks read
    // the copies after run returns.
    s.inspect = [&] {
        codes = txn_codes();
        boots = qzsim::sim_counters.boot_cold;
    };
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 0) << r.messages;
    EXPECT_EQ(r.messages, "");
    EXPECT_NE(r.screen_text().find(">EXIT"), std::string::npos);
    EXPECT_EQ(tgt.initialised, 1);
    EXPECT_EQ(boots, 1u);
    // Alive test, saved registers, SP, Status read and write, entry address.
    ASSERT_GE(codes.size(), 6u);
    EXPECT_EQ(codes[0], 0);
    // Only the five commands of interest are kept, so the check is on their relative order and
    // other transactions may lie between them.
    std::vector<int> order;
    for (int c : codes)
        if (c == 72 || c == 87 || c == 88 || c == 89 || c == 120) order.push_back(c);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 5), (std::vector<int>{72, 87, 88, 89, 120}));
    EXPECT_EQ(tcfg.mon_entry, qzsim::MONITOR_ENTRY_BASE + qzsim::MI_DEFAULT_ENTRY);
    EXPECT_EQ(reg_copy.gpr[29], 0x80200000u);
    // Bit 2 is in both masks: it must be clear in the status word sent to the target, yet set in
    // the copy of register 12. The two values are therefore not interchangeable.
    EXPECT_EQ(reg_copy.status_sent & 0x1E, 0u);
    EXPECT_EQ(reg_copy.cp0[12] & 0x30000004u, 0x30000004u);
    EXPECT_EQ(tgt.boot_flags & 2, 2);
    EXPECT_EQ(tcfg.mem_range_count, 5);
    EXPECT_EQ(tcfg.rom_speed, 0x80371240u);
    EXPECT_EQ(brd.pi_word, 0x80371240u);
}

TEST(TargetStartup, DownloadPatchesAndTheRomAreaImage) {
    const std::string mon = bin_file("mon_n64.kqz");
    // The same image is loaded with and without -!; the one difference expected in monitor RAM is
    // its first byte, which is 0 with -! and the file's own byte otherwise.
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline);
        Sandbox sb;
        RunSetup s;
        if (offline) s.args = {"-!"};
        s.keys = "EXIT\n";
        s.files = {{"kqzn64.cfg", "PORT ADDRESS 300\nDEBUG PARAMATER ON,B0000040\n"}};
        // The ROM area image covers 2305 * 512 = 1180160 bytes. The 16 bytes read beyond it show
        // that the fill stops exactly there.
        std::vector<u8> monram(0x2000), emu(2305 * 512 + 16);
        s.inspect = [&] {
            qzsim::sim_peek(qzsim::MEM_MONRAM, 0, monram.data(), 0x2000);
            qzsim::sim_peek(qzsim::MEM_EMU, 0, emu.data(), static_cast<u32>(emu.size()));
        };
        RunResult r = sb.run(s);
        ASSERT_EQ(r.code, 0) << r.messages;
        // The DEBUG PARAMATER address is patched big-endian into the word at 0x10 of monitor RAM.
        // That is why the comparison with the file starts at 0x20, behind the patched head.
        EXPECT_EQ(get_be32(&monram[0x10]), 0xB0000040u);
        EXPECT_EQ(monram[0], offline ? 0 : static_cast<u8>(mon[0]));
        EXPECT_EQ(std::string(monram.begin() + 0x20, monram.end()), mon.substr(0x20, 0x2000 - 0x20));
        // The file holds the monitor RAM part first and the ROM area part from 0x4000 on, so file
        // offset 0x4000 + n is expected at emulation memory offset n.
        size_t rom = mon.size() - 0x4000;
        EXPECT_EQ(std::string(emu.begin(), emu.begin() + 0x40), mon.substr(0x4000, 0x40));
        // The word at the DEBUG PARAMATER address is cleared after the start.
        EXPECT_EQ(get_be32(&emu[0x40]), 0u);
        // The comparison resumes behind the cleared word: the configured address B0000040 is
        // offset 0x40 in the ROM area, which makes 0x44 here and 0x4044 in the file.
        EXPECT_EQ(std::string(emu.begin() + 0x44, emu.begin() + static_cast<long>(rom)), mon.substr(0x4044));
        // What the file does not fill, up to the end of the 2305 blocks, must be 0xFF.
        EXPECT_EQ(std::count(emu.begin() + static_cast<long>(rom), emu.begin() + 2305 * 512, 0xFF),
                  static_cast<long>(2305 * 512 - rom));
        EXPECT_EQ(std::count(emu.begin() + 2305 * 512, emu.end(), 0), 16);
    }
}

TEST(TargetStartup, FailuresEndWithTheirMessageAndCode) {
    std::string bad_seq = bin_file("symcvt1.seq");
    // The exclusive or with a nonzero value changes the byte whatever it was, so the file is still
    // found and read but its content is wrong.
    bad_seq[40] = static_cast<char>(bad_seq[40] ^ 0x5A);
    struct Case {
        const char* name;
        std::vector<std::string> without;
        std::vector<std::pair<std::string, std::string>> files;
        std::function<void(qzsim::SimSettings&)> sim;
        // This is the time of a simulated user break, with -1 in the cases that have none.
        long break_at_ms;
        int code;
        // The list is in the order of output and must be complete; an empty one demands that
        // nothing is written.
        std::vector<int> messages;     // start-up messages on the workstation
        const char* screen;            // text on the screen, or null
    };
    // The timed cases bracket the end of the first monitor attempt. An answer after 7 s comes
    // without a message, one after 8.5 s only after message 13, and both still start with code 0.
    // Likewise a break at 1 s shows Abort! on the screen, while one at 20 s follows message 13 and
    // adds message 21.
    const Case cases[] = {
        {"no configuration file", {"kqzn64.cfg"}, {}, {}, -1, 255, {1}, nullptr},
        {"no FPGA file", {"symcvt1.seq"}, {}, {}, -1, 1, {2}, nullptr},
        {"FPGA file rejected", {}, {{"symcvt1.seq", bad_seq}}, {}, -1, 1, {3}, nullptr},
        {"FPGA never ready", {}, {}, [](qzsim::SimSettings& s) { s.fault_fpga = qzsim::FPGA_FAULT_NEVER_READY; }, -1, 1,
         {20}, nullptr},
        {"board test fails", {}, {},
         [](qzsim::SimSettings& s) {
             s.fault_monram_offset = 4;
             s.fault_monram_mask = 0x0F;
             s.fault_monram_value = 0;
         },
         -1, 1, {20}, nullptr},
        {"download verify fails", {}, {},
         [](qzsim::SimSettings& s) {
             // This fault lies further into the RAM than the board test's fault at offset 4. Both
             // end with message 20 and code 1, as does an FPGA that never gets ready.
             s.fault_monram_offset = 0x300;
             s.fault_monram_mask = 0xFF;
             s.fault_monram_value = 0x5A;
         },
         -1, 1, {20}, nullptr},
        {"no monitor file", {"mon_n64.kqz"}, {}, {}, -1, 1, {12}, nullptr},
        {"break during the reset attempts", {}, {}, [](qzsim::SimSettings& s) { s.fault_mon = qzsim::MON_FAULT_SILENT; },
         1000, 1, {}, "Abort!"},
        {"break while waiting on", {}, {}, [](qzsim::SimSettings& s) { s.fault_mon = qzsim::MON_FAULT_SILENT; }, 20000,
         1, {13, 21}, nullptr},
        {"alive test fails, then a break", {}, {},
         [](qzsim::SimSettings& s) { s.fault_mon = qzsim::MON_FAULT_IGNORE_CMD0; }, 30000, 1, {14, 21}, nullptr},
        {"monitor answers in the first attempt", {}, {},
         [](qzsim::SimSettings& s) { s.fault_mon_announce_us = 7000000; }, -1, 0, {}, ">EXIT"},
        {"monitor answers while waited on", {}, {},
         [](qzsim::SimSettings& s) { s.fault_mon_announce_us = 8500000; }, -1, 0, {13}, ">EXIT"},
        {"power on late", {}, {},
         [](qzsim::SimSettings& s) {
             // Power comes on 3 s into the run. Message 4 is shown while it is off, and then the
             // start goes on normally, so the exit code is 0.
             s.power = false;
             s.power_on_at_us = 3000000;
         },
         -1, 0, {4}, ">EXIT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sb;
        RunSetup s;
        s.keys = "EXIT\n";
        s.without = c.without;
        s.files = c.files;
        s.sim = c.sim;
        s.break_at_ms = c.break_at_ms;
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, c.code);
        std::string want;
        for (int n : c.messages) {
            char buf[160];
            // The two arguments are passed for each message; printf ignores those that a text
            // without %s does not use.
            std::snprintf(buf, sizeof buf, start_msg_en[n], "N64", "N64");
            want += buf;
        }
        EXPECT_EQ(r.messages, want);
        if (c.screen) {
            EXPECT_NE(r.screen_text().find(c.screen), std::string::npos) << r.screen_text();
        }
    }
}

TEST(TargetStartup, ConfigurationKeys) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.keys = "EXIT\n";
    // The file mixes LF and CR LF line ends, upper and lower case keys, a comment behind a value
    // and a last line without LF; all of it must be accepted.
    s.files = {{"kqzn64.cfg",
                "; comment\r\n\r\n\nport address if2:300\r\nROM SPEED 1234 ; comment\r\nMONITOR SPEED 5678\n"
                "MONITOR AREA RAM\nDEBUG PARAMATER ON\n@ anything at all\nBREAK VECTOR LOW,EI\n"
                "BREAK EXCEPTION ----\nbreak exception tlbl\nBREAK EXCEPTION VCED\n"
                "MAP 80000000,803FFFFF\nMAP A0000000,A0000000"}};   // no final LF
    RunResult r = sb.run(s);
    ASSERT_EQ(r.code, 0) << r.messages;
    // Speeds are read as hexadecimal without a prefix, and the comment behind the number is not
    // part of it.
    EXPECT_EQ(tcfg.rom_speed, 0x1234u);
    EXPECT_EQ(tcfg.mon_speed, 0x5678u);
    EXPECT_EQ(tcfg.mon_area_ram, 1);
    // ON without an address selects this default address; with one, as in ON,B0000040, the given
    // address is used.
    EXPECT_EQ(tcfg.debug_param, 0xB0FFB000u);
    EXPECT_EQ(tcfg.vector_mode, 1);
    EXPECT_EQ(tcfg.bev_clear, 1);
    // BREAK EXCEPTION lines add up, the last one does not replace the others: tlbl gives bit 2 and
    // VCED bit 31, the MIPS exception codes of those names, and bit 16 is set as well.
    EXPECT_EQ(tcfg.break_exc, (1u << 16) | (1u << 2) | (1u << 31));
    // The second range has the same start and end, so a range of one address is legal. It is also
    // the unterminated last line, so a count of 2 proves that line was read.
    ASSERT_EQ(tcfg.mem_range_count, 2);
    EXPECT_EQ(tcfg.mem_range[0].start, 0x80000000u);
    EXPECT_EQ(tcfg.mem_range[0].end, 0x803FFFFFu);
    EXPECT_EQ(tcfg.mem_range[1].start, 0xA0000000u);
    EXPECT_EQ(tcfg.rom_end, 0x11FFFFFFu);
    EXPECT_EQ(tcfg.monitor_area, 0x1FF00000u);
    EXPECT_EQ(tcfg.monitor_size, 0x2000u);

    const struct {
        const char* value;
        int mode;
    } vectors[] = {{"HIGH", 2}, {"BOTH", 3}, {"USER0", 4}, {"user1,CONT", 11}};
    for (const auto& v : vectors) {
        // Only the file changes between these runs; the sandbox, the keys and -! are kept, so each
        // mode must come from the new file and not be left over from the run before.
        s.files = {{"kqzn64.cfg", std::string("PORT ADDRESS 300\nBREAK VECTOR ") + v.value + "\n"}};
        r = sb.run(s);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(tcfg.vector_mode, v.mode) << v.value;
    }
    // For this key the later line wins: OFF clears the address that the line before had set.
    s.files = {{"kqzn64.cfg", "PORT ADDRESS 300\nDEBUG PARAMATER ON,B0FF0000\nDEBUG PARAMATER OFF\n"}};
    r = sb.run(s);
    EXPECT_EQ(tcfg.debug_param, 0u);
}

TEST(TargetStartup, RefusedConfigurationLines) {
    std::string maps = "PORT ADDRESS 300\n";
    // Twenty-one ranges are more than the table takes. The lines are identical, so the expected
    // text is the same whichever of them is refused.
    for (int i = 0; i < 21; ++i) maps += "MAP 80000000,80000FFF\n";
    // A short line starting with @ is accepted, as ConfigurationKeys shows, but it is not skipped
    // like a comment and must fit the buffer. At 1102 characters it is refused, and the message
    // shows its first 255.
    const std::string long_line = "@ " + std::string(1100, 'x');
    // The line is echoed as it stood in the file without its LF, so a leading blank and a CR stay
    // in the expected text. A key must begin in the first column, and its accepted spelling is
    // PARAMATER, so PARAMETER is refused. The numbers that are too wide are chosen so that their
    // low 32 bits look usable: 100000300 would become port 300.
    const struct {
        std::string file;
        std::string line;
    } cases[] = {
        {"PORT ADDRESS 300\n PORT ADDRESS 300\n", " PORT ADDRESS 300"},
        {"PORT ADDRESS 300\nFOO 1\n", "FOO 1"},
        {"PORT ADDRESS 300\nDEBUG PARAMETER ON\n", "DEBUG PARAMETER ON"},
        {"PORT ADDRESS 300\nMAP 80000000,7FFFFFFF\n", "MAP 80000000,7FFFFFFF"},
        {"PORT ADDRESS 300\nMAP 80000000\n", "MAP 80000000"},
        {maps, "MAP 80000000,80000FFF"},
        {"PORT ADDRESS 300\nMONITOR AREA FLASH\n", "MONITOR AREA FLASH"},
        {"PORT ADDRESS 300\nDEBUG PARAMATER MAYBE\n", "DEBUG PARAMATER MAYBE"},
        {"PORT ADDRESS 300\nBREAK VECTOR SIDEWAYS\n", "BREAK VECTOR SIDEWAYS"},
        {"PORT ADDRESS 300\nBREAK VECTOR LOW,XX\n", "BREAK VECTOR LOW,XX"},
        {"PORT ADDRESS 300\nBREAK EXCEPTION Nope\n", "BREAK EXCEPTION Nope"},
        {"PORT ADDRESS 300\nROM SPEED (\n", "ROM SPEED ("},
        {"PORT ADDRESS 300\r\nMAP 1\r\n", "MAP 1\r"},
        {"PORT ADDRESS 300\n" + long_line + "\nMAP 0,1\n", long_line.substr(0, 255)},
        // Numbers wider than 32 bits are not cut to their low bits.
        {"PORT ADDRESS IF2:100000300\n", "PORT ADDRESS IF2:100000300"},
        {"PORT ADDRESS 300\nMAP 180000000,1803FFFFF\n", "MAP 180000000,1803FFFFF"},
        {"PORT ADDRESS 300\nMAP 80000000,0x1803FFFFF\n", "MAP 80000000,0x1803FFFFF"},
        {"PORT ADDRESS 300\nROM SPEED _4294967296\n", "ROM SPEED _4294967296"},
        {"PORT ADDRESS 300\nDEBUG PARAMATER ON,$1B0FFB000\n", "DEBUG PARAMATER ON,$1B0FFB000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        Sandbox sb;
        RunSetup s;
        s.args = {"-!"};
        s.keys = "EXIT\n";
        s.files = {{"kqzn64.cfg", c.file}};
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, 255);
        // The whole output is compared, so the first refused line is also the last thing written.
        EXPECT_EQ(r.messages, msg0() + c.line);
    }
}

TEST(TargetStartup, NumbersUpToThirtyTwoBitsAreTaken) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.keys = "EXIT\n";
    // A leading underscore marks a decimal number: _4294967295 is 0xFFFFFFFF, the largest value
    // taken, and one more is refused in the test above. Width is judged by value and not by
    // digits, so sixteen digits with leading zeros pass, and underscores inside a number are
    // ignored.
    s.files = {{"kqzn64.cfg", "PORT ADDRESS 300\nROM SPEED _4294967295\nMAP 0000000080000000,0x803F_FFFF\n"}};
    RunResult r = sb.run(s);
    ASSERT_EQ(r.code, 0) << r.messages;
    EXPECT_EQ(tcfg.rom_speed, 0xFFFFFFFFu);
    ASSERT_EQ(tcfg.mem_range_count, 1);
    EXPECT_EQ(tcfg.mem_range[0].start, 0x80000000u);
    EXPECT_EQ(tcfg.mem_range[0].end, 0x803FFFFFu);
}

// Comment and empty lines are skipped whatever their length; only key
// lines must fit the reader's buffer.
TEST(TargetStartup, CommentLinesOfAnyLengthAreSkipped) {
    const std::string long_comment = ";" + std::string(5000, 'c');
    // A line that starts with CR counts as empty even though 1500 blanks follow it.
    const std::string long_cr = "\r" + std::string(1500, ' ');
    // The long lines stand before, between and behind the key lines. The MAP line is the witness:
    // it must still be read, and read once, whatever surrounds it.
    const std::string cases[] = {
        long_comment + "\nPORT ADDRESS 300\nMAP 80000000,803FFFFF\n",
        "PORT ADDRESS 300\n" + long_comment + "\r\nMAP 80000000,803FFFFF\n",
        "PORT ADDRESS 300\n" + long_cr + "\n" + long_comment + "\n;\nMAP 80000000,803FFFFF\n",
        "PORT ADDRESS 300\nMAP 80000000,803FFFFF\n" + long_comment,   // no final LF
        "PORT ADDRESS 300\nMAP 80000000,803FFFFF\n" + std::string(3000, '\n'),
    };
    for (const auto& file : cases) {
        SCOPED_TRACE(file.size());
        Sandbox sb;
        RunSetup s;
        s.args = {"-!"};
        s.keys = "EXIT\n";
        s.files = {{"kqzn64.cfg", file}};
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, 0) << r.messages;
        ASSERT_EQ(tcfg.mem_range_count, 1);
        EXPECT_EQ(tcfg.mem_range[0].end, 0x803FFFFFu);
    }
}

TEST(TargetStartup, MonitorAssembleModeReadsOnlyThePortLine) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-M"};
    s.keys = "EXIT\n";
    // FOO would end a normal start with code 255. Here it lies behind the port line and is never
    // looked at.
    s.files = {{"kqzn64.cfg", "PORT ADDRESS 300\nFOO\n"}};
    // Starting at 1 makes the later check for 0 prove that the hook really ran.
    u64 boots = 1;
    s.inspect = [&] { boots = qzsim::sim_counters.boot_cold; };
    RunResult r = sb.run(s);
    // No source named: message 35, and the error flag is the exit code.
    EXPECT_EQ(r.code, 1) << r.messages << r.screen_text();
    // This mode has its own memory layout: a ROM range of 128 KB from 0, with the monitor area at
    // its middle, 0x10000, where ConfigurationKeys finds 0x1FF00000.
    EXPECT_EQ(tcfg.rom_start, 0u);
    EXPECT_EQ(tcfg.rom_end, 0x1FFFFu);
    EXPECT_EQ(tcfg.monitor_area, 0x10000u);
    EXPECT_EQ(tcfg.init_sp, 0x00100000u);
    EXPECT_EQ(tcfg.byte_swap, 0);
    EXPECT_EQ(brd.started, 2);         // the board runs
    EXPECT_EQ(boots, 0u);              // the monitor does not
}

TEST(TargetStartup, PcCardPortForms) {
    // The card field is the port the simulated driver reports, and port is what the board code
    // must hold afterwards. PC asks the driver and ignores a number on the line, while PCSS takes
    // the line's number and works without a driver. PCSS with no number or with 243 is refused as
    // a bad line; PC fails with message 22 without a driver and with message 23 when the driver
    // reports 244.
    const struct {
        const char* line;
        bool driver;
        u16 card;
        int code;
        std::vector<int> messages;
        u16 port;
    } cases[] = {
        {"PORT ADDRESS PC", true, 0x240, 0, {}, 0x240},
        {"PORT ADDRESS PC:300", true, 0x240, 0, {}, 0x240},   // the driver's answer wins
        {"PORT ADDRESS pcss:240", false, 0x240, 0, {}, 0x240},
        {"PORT ADDRESS PCSS", true, 0x240, 255, {}, 0},
        {"PORT ADDRESS PCSS:243", true, 0x240, 255, {}, 0},
        {"PORT ADDRESS PC", false, 0x240, 1, {22}, 0},
        {"PORT ADDRESS PC", true, 0x244, 1, {23}, 0x244},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << " driver " << c.driver);
        Sandbox sb;
        RunSetup s;
        s.args = {"-!"};
        s.keys = "EXIT\n";
        s.files = {{"kqzn64.cfg", std::string(c.line) + "\n"}};
        s.sim = [&](qzsim::SimSettings& x) {
            x.board_kind = 1;
            x.pccard_driver = c.driver;
            x.pccard_port = c.card;
            x.pccard_strict = true;
        };
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, c.code) << r.messages;
        std::string want;
        // The texts are added unformatted, which matches only as long as messages 22 and 23
        // contain no %s.
        for (int n : c.messages) want += start_msg_en[n];
        if (c.code == 255)
            EXPECT_EQ(r.messages, msg0() + c.line);
        else
            EXPECT_EQ(r.messages, want);
        // The port is checked after failures too: it stays 0 when no port was obtained, but 0x244
        // is recorded although the start then fails.
        EXPECT_EQ(brd.pccard_port, c.port);
        if (c.code == 0) {
            EXPECT_EQ(brd.kind, BOARD_PCCARD);
        }
    }
}

TEST(TargetStartup, SystemFileSearch) {
    const std::string cfg = bin_file("kqzn64.cfg");
    // The program directory is put before the file name without a separator, so "prog" leads to
    // progkqzn64.cfg and the search fails with 255. In PATH, empty entries and blanks around a
    // name do no harm, and a slash at the end of an entry is optional.
    const struct {
        const char* where;
        const char* prog_dir;
        const char* path;
        int code;
    } cases[] = {
        {"kqzn64.cfg", "", nullptr, 0},
        {"prog/kqzn64.cfg", "prog/", nullptr, 0},
        {"prog/kqzn64.cfg", "prog", nullptr, 255},     // the directory is used as given
        {"b/kqzn64.cfg", "", "a:: b :c", 0},
        {"b/kqzn64.cfg", "", "a:b/:c", 0},
        {"b/kqzn64.cfg", "", "a:c", 255},
        {"b/kqzn64.cfg", "", nullptr, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.where << " " << c.prog_dir << " " << (c.path ? c.path : "-"));
        Sandbox sb;
        RunSetup s;
        s.args = {"-!"};
        s.keys = "EXIT\n";
        // The sandbox's own copy must go, or it would be found first and hide where the search
        // looked.
        s.without = {"kqzn64.cfg"};
        s.files = {{c.where, cfg}};
        s.prog_dir = c.prog_dir;
        if (c.path) s.env = {{"PATH", c.path}};
        RunResult r = sb.run(s);
        EXPECT_EQ(r.code, c.code);
    }
}

TEST(TargetStartup, PathListWalk) {
    Sandbox sb;
    // The path functions are called directly here, without a run, so the test has to set up the
    // host directory and the environment itself.
    localhost_setup(sb.dir());
    // Leading blanks are dropped and an entry ends at the next blank, so " a b" gives "a/". A
    // slash is added only where none stands, and the empty entry between the colons stays an empty
    // string.
    localhost_env("P", " a b:c/::  d ");
    ASSERT_EQ(path_list_begin("P"), 1);
    char buf[256];
    std::vector<std::string> got;
    // The returned pointer is the end of the text in buf, where a file name can be appended. Null
    // ends the walk and leaves buf empty.
    while (char* end = path_list_next(buf)) {
        got.push_back(buf);
        EXPECT_EQ(end, buf + std::strlen(buf));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a/", "c/", "", "d/"}));
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(path_list_begin("UNSET"), 0);
    // After a failed begin the walk is simply empty; nothing of the list before is returned.
    EXPECT_EQ(path_list_next(buf), nullptr);
    const char* t = "ab:c";
    EXPECT_EQ(find_char(t, ':'), t + 2);
    // Searching for 0 finds the terminator, as strchr does, so it gives the end of the string and
    // not null.
    EXPECT_EQ(find_char(t, 0), t + 4);
    EXPECT_EQ(find_char(t, 'z'), nullptr);
}

TEST(TargetStartup, JapaneseStartupMessages) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-J"};
    // With no configuration file the start fails at its first step, so the Japanese text shows
    // that -J takes effect before that file is searched for.
    s.without = {"kqzn64.cfg"};
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 255);
    char buf[160];
    // StartMessages keeps the raw texts under 148 bytes and each %s grows by one byte when N64
    // replaces it, so 160 bytes hold the result.
    std::snprintf(buf, sizeof buf, start_msg_jp[START_MSG_NO_CONFIG], "N64", "N64");
    EXPECT_EQ(r.messages, buf);
}

}  // namespace
