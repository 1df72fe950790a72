// The simulation's settings file and the variable that names it.
#include "platform/sim/control/settings.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace qzsim;

namespace {

TEST(SimSettings, KeysAndValues) {
    SimSettings s;
    std::string err;
    // The text mixes the accepted forms on purpose: comments on their own line and after a value,
    // a blank line, upper case, leading spaces, decimal and hexadecimal numbers, and lists with
    // and without spaces after the commas.
    const std::string text =
        "# a test board\n"
        "board = PCCard\n"
        "  PORT = 0x240   # spaces and case do not matter\n"
        "pccard_driver = no\n"
        "pccard_port = 0x245\n"
        "emu_mb = 8\n"
        "rdram_mb = 8\n"
        "rdram_fill = pattern\n"
        "time = virtual\n"
        "cpu_rate = 3\n"
        "force_break = off\n"
        "force_break_after = 5000000000\n"
        "sample_withdraw_us = 500\n"
        "sample_hold_us = 0x4000\n"
        "fault_fpga = no_done\n"
        "fault_monram = 4, 0x80, 0\n"
        "fault_mon = flood\n"
        "fault_mon_fail = 0x80001000,0x80001FFF\n"
        "power_off_at_us = 20000\n"
        "cassette = /tmp/some cart.z64\n"
        "cassette_writable = on\n"
        "fault_emu = 0x123456, 0x80, 0x80\n"
        "dd_drive = off\n"
        "dd_disk = /tmp/a disk.qzd\n"
        "dd_block_size = 1022\n"
        "dd_disk_at_us = 300000\n"
        "dd_unformatted = yes\n"
        "dd_ipl = 3\n"
        "dd_wait_us = 5000\n"
        "dd_error = 2, 0x24, 0x31, 2, 1000, 2000\n"
        "\n";
    // A failed parse ends the test here, since the checks below would only compare defaults.
    ASSERT_EQ(settings_parse(text, s, err), 0) << err;
    // PCCard is kind 1; the tests below show if1 as 0 and the default as 2.
    EXPECT_EQ(s.board_kind, 1);
    EXPECT_EQ(s.port, 0x240);
    EXPECT_FALSE(s.pccard_driver);
    EXPECT_EQ(s.pccard_port, 0x245);
    EXPECT_EQ(s.emu_mb, 8u);
    EXPECT_EQ(s.rdram_mb, 8u);
    EXPECT_EQ(s.rdram_fill, FILL_PATTERN);
    EXPECT_EQ(s.time, TIME_VIRTUAL);
    EXPECT_EQ(s.cpu_rate, 3u);
    EXPECT_FALSE(s.force_break);
    // This value needs more than 32 bits; cut to 32 it would read 705032704.
    EXPECT_EQ(s.force_break_after, 5000000000ull);
    EXPECT_EQ(s.sample_withdraw_us, 500u);
    EXPECT_EQ(s.sample_hold_us, 0x4000u);
    EXPECT_EQ(s.fault_fpga, FPGA_FAULT_NO_DONE);
    // One key fills three fields, in the order offset, mask, value.
    EXPECT_EQ(s.fault_monram_offset, 4);
    EXPECT_EQ(s.fault_monram_mask, 0x80);
    EXPECT_EQ(s.fault_monram_value, 0);
    EXPECT_EQ(s.fault_mon, MON_FAULT_FLOOD);
    EXPECT_EQ(s.fault_mon_fail_first, 0x80001000u);
    EXPECT_EQ(s.fault_mon_fail_last, 0x80001FFFu);
    EXPECT_EQ(s.power_off_at_us, 20000u);
    // The space inside the path is part of the value; only those around it are dropped.
    EXPECT_EQ(s.cassette, "/tmp/some cart.z64");
    EXPECT_TRUE(s.cassette_writable);
    EXPECT_EQ(s.fault_emu_offset, 0x123456);
    EXPECT_EQ(s.fault_emu_mask, 0x80);
    EXPECT_EQ(s.fault_emu_value, 0x80);
    EXPECT_FALSE(s.dd_drive);
    EXPECT_EQ(s.dd_disk, "/tmp/a disk.qzd");
    EXPECT_EQ(s.dd_block_size, 1022u);
    EXPECT_EQ(s.dd_disk_at_us, 300000u);
    EXPECT_TRUE(s.dd_unformatted);
    EXPECT_EQ(s.dd_ipl, 3u);
    EXPECT_EQ(s.dd_wait_us, 5000u);
    // The six numbers of dd_error land in this order: request, status, sense, kind, space, size.
    EXPECT_EQ(s.dd_error_request, 2u);
    EXPECT_EQ(s.dd_error_status, 0x24u);
    EXPECT_EQ(s.dd_error_sense, 0x31u);
    EXPECT_EQ(s.dd_error_kind, 2u);
    EXPECT_EQ(s.dd_error_space, 1000u);
    EXPECT_EQ(s.dd_error_size, 2000u);
    // Keys not given keep their values.
    EXPECT_EQ(s.boot_delay_us, 20000u);
}

TEST(SimSettings, ErrorsNameTheLineAndChangeNothing) {
    const struct { const char* text; const char* err; } table[] = {
        {"board = if3\n", "line 1: bad value \"if3\" for board"},
        {"\n\nspeed = 3\n", "line 3: unknown key \"speed\""},
        {"emu_mb = 12\n", "line 1: bad value \"12\" for emu_mb"},
        {"rdram_mb = 16\n", "line 1: bad value \"16\" for rdram_mb"},
        {"port = 0x10000\n", "line 1: bad value \"0x10000\" for port"},
        {"cpu_rate = 0\n", "line 1: bad value \"0\" for cpu_rate"},
        {"power = maybe\n", "line 1: bad value \"maybe\" for power"},
        {"seed = 12x\n", "line 1: bad value \"12x\" for seed"},
        {"fault_monram = 4,0x80\n", "line 1: bad value \"4,0x80\" for fault_monram"},
        {"dd_block_size = 0\n", "line 1: bad value \"0\" for dd_block_size"},
        {"dd_block_size = 65537\n", "line 1: bad value \"65537\" for dd_block_size"},
        {"dd_error = 1,2,3\n", "line 1: bad value \"1,2,3\" for dd_error"},
        {"dd_error = 0,2,3,1\n", "line 1: bad value \"0,2,3,1\" for dd_error"},
        {"dd_error = 1,2,3,2,5\n", "line 1: bad value \"1,2,3,2,5\" for dd_error"},
        {"board = if1\nport\n", "line 2: no '=' in \"port\""},
    };
    for (const auto& t : table) {
        SimSettings s;
        // 0x123 is not the default 0x300, so a parser that reset the settings on an error would be
        // caught as well.
        s.port = 0x123;
        std::string err;
        EXPECT_EQ(settings_parse(t.text, s, err), -1) << t.text;
        EXPECT_EQ(err, t.err);
        EXPECT_EQ(s.port, 0x123);
        EXPECT_EQ(s.board_kind, 2);
    }
}

// The defaults describe the board and console of the sample configuration.
TEST(SimSettings, DefaultsMatchTheSampleConfiguration) {
    std::ifstream f(std::string(QZ_BIN_DIR) + "/kqzn64.cfg");
    ASSERT_TRUE(f);
    const SimSettings s;
    std::string line;
    bool port = false, rdram = false, rom = false;
    while (std::getline(f, line)) {
        // Whole lines are compared, so a change of spacing or case in the configuration file fails
        // the test. The port there is hexadecimal, matching 0x300 below.
        if (line == "PORT ADDRESS IF2:300") port = true;
        // The range spans 0x400000 bytes, the 4 MB expected of rdram_mb.
        if (line == "MAP 80000000,803FFFFF") rdram = true;
        // The range spans 0x2000000 bytes, the 32 MB expected of emu_mb.
        if (line == "MAP B0000000,B1FFFFFF") rom = true;
    }
    EXPECT_TRUE(port && rdram && rom);
    EXPECT_EQ(s.board_kind, 2);
    EXPECT_EQ(s.port, 0x300);
    EXPECT_EQ(s.rdram_mb, 4u);
    EXPECT_EQ(s.emu_mb, 32u);
    EXPECT_TRUE(s.power);
}

// The steps share one path, one variable and one settings object, so their order matters: a good
// file, a bad one, a missing one, then no variable at all.
TEST(SimSettings, FileNamedByTheEnvironment) {
    const std::string path = testing::TempDir() + "qzsim_settings_test.cfg";
    {
        // The inner block closes the stream, so the text is on disk before the settings are read.
        std::ofstream f(path);
        f << "board = if1\nport = 0xF0\n";
    }
    SimSettings s;
    std::string err;
    setenv(SIM_CONFIG_ENV, path.c_str(), 1);
    EXPECT_EQ(settings_from_env(s, err), 0) << err;
    EXPECT_EQ(s.board_kind, 0);
    EXPECT_EQ(s.port, 0xF0);

    {
        // Opening the file again empties it, so only the new two lines are read.
        std::ofstream f(path);
        f << "board = if1\nnonsense = 1\n";
    }
    EXPECT_EQ(settings_from_env(s, err), -1);
    EXPECT_NE(err.find("line 2: unknown key"), std::string::npos) << err;

    std::remove(path.c_str());
    // The variable still names the removed file: that is an error, not a reason to fall back on
    // the defaults.
    EXPECT_EQ(settings_from_env(s, err), -1);
    EXPECT_NE(err.find("cannot read"), std::string::npos) << err;

    // The environment belongs to the whole process, so clearing the variable also keeps it from
    // later tests.
    unsetenv(SIM_CONFIG_ENV);
    // A value that is neither the default nor from a file shows that, without the variable, the
    // call succeeds and puts the default port back.
    s.port = 1;
    EXPECT_EQ(settings_from_env(s, err), 0);
    EXPECT_EQ(s.port, 0x300);
}

}  // namespace
