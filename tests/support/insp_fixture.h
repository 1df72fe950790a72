// The inspect popup's and the watch window's program (tests/fixtures/mips/
// inspect, the .mdebug variant) loaded with LX into the simulated target
// and stopped at a line of its function work, with the screen drawn as in
// a session; commands run as typed, keys typed at the waits of popups.
#pragma once
#include "tests/support/program_fixture.h"
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/macro.h"
#include "control/core/ui/screen.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/loadcmd.h"
#include "control/symbols/store.h"
#include "tests/support/store_fixture.h"
#include "control/target/go.h"
#include "control/target/target.h"
#include "control/symbols/symbols.h"
#include "tests/support/core_fixture.h"
#include "tests/support/files.h"
#include <cstdio>
#include <string>
#include <vector>

class InspProgram : public ProgramTest {
protected:
    // The line of work where the program stops first: acc has its value.
    static constexpr int WORK_LINE = 37;
    // A line of main, outside work.
    static constexpr int MAIN_LINE = 50;

    void SetUp() override {
        if (!load_program("inspect", "insp")) GTEST_SKIP() << "no MIPS fixtures";
        ASSERT_FALSE(HasFailure()) << screen_text();
        run_to(WORK_LINE);
    }
    // The console on (it is off until the start-up definitions are over),
    // its input row where a session has it, the help file beside.
    void before_load() override {
        mac.con_output_on = 1;
        screen_init();
        scr_locate(0, scr.lines - 1);
        std::filesystem::copy_file(std::string(QZ_BIN_DIR) + "/kqzvreg.hlp", sb.dir() + "/kqzvreg.hlp",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override {
        localhost_on_empty(nullptr);
        ProgramTest::TearDown();
    }

    // A command run by its handler, as the command loop runs it: its error
    // flag, -1 when it was abandoned.
    static int command(void (*handler)(), const char* text) {
        copy_bounded(con.cmd_buf, text, sizeof con.cmd_buf);
        prs.arg_cursor = con.cmd_buf;
        // The handlers read their arguments behind the command's name.
        if (handler != load_cmd) {
            while (*prs.arg_cursor && *prs.arg_cursor != ' ') ++prs.arg_cursor;
            while (*prs.arg_cursor == ' ') ++prs.arg_cursor;
        }
        prs.cmd_err = 0;
        try {
            handler();
        } catch (const CommandAbort&) {
            return -1;
        }
        return prs.cmd_err;
    }
    static u32 line_addr(u32 n) {
        u32 a = 0;
        char name[] = "insp.c";
        EXPECT_EQ(src_line_addr(name, n, &a), static_cast<int>(n));
        return a;
    }
    // A run to the line (its first instruction).
    static void run_to(int n) {
        char t[32];
        std::snprintf(t, sizeof t, "G %X", line_addr(static_cast<u32>(n)));
        ASSERT_EQ(command(cmd_go, t), 0);
        ASSERT_EQ(reg_copy.gpr[REG_PC], line_addr(static_cast<u32>(n)));
    }
    static u32 symbol(const char* name) {
        u32 v = 0;
        EXPECT_TRUE(sym_value_by_name(name, &v)) << name;
        return v;
    }
    static u32 word(u32 va) {
        u8 b[4];
        qzsim::sim_peek(qzsim::MEM_RDRAM, va & 0x1FFFFFFF, b, 4);
        return get_be32(b);
    }
    static std::vector<std::string> screen_rows() {
        std::vector<std::string> v;
        for (int r = 0; r <= scr.lines; ++r) v.push_back(row(r));
        return v;
    }
    static std::string screen_text() {
        std::string all;
        for (const std::string& r : screen_rows()) all += r + "\n";
        return all;
    }
    // The messages the console window shows.
    static bool shows(const std::string& text) { return screen_text().find(text) != std::string::npos; }
};
