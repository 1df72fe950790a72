// A program of tests/fixtures/mips (built by the MIPS cross compiler)
// loaded with LX into the simulated target, with the symbol store up, and
// commands run by their handlers with what each printed kept.
#pragma once
#include "control/target/tests/target_fixture.h"
#include "control/symbols/tests/store_fixture.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/macro.h"
#include "control/core/parse.h"
#include "control/symbols/load/loadcmd.h"
#include "tests/support/files.h"
#include <string>

inline std::string mips_fixture(const char* rel) { return std::string(QZ_MIPS_FIXTURE_DIR) + "/" + rel; }

class ProgramTest : public TargetTest {
protected:
    std::string said;                  // what the last command printed
    bool loaded = false;

    // The program file (relative to the fixture folder) as NAME.out,
    // loaded by LX NAME. The caller skips the test when the file is missing.
    void load_program(const char* rel, const std::string& name) {
        begin();
        boot();
        settings.spare_paras = 0x1000;  // the 64 KB spare block start-up leaves
        store_bring_up(Blocks::ems);
        loaded = true;
        cmdloop.line_seen = 1;
        localhost_write_file(name + ".out", file_text(mips_fixture(rel)));
        command(load_cmd, ("LX " + name).c_str());
        ASSERT_EQ(prs.cmd_err, 0) << said;
    }
    void TearDown() override {
        if (loaded) store_tear_down();
        TargetTest::TearDown();
    }
    // A command line run by its handler, which reads the arguments behind
    // the command's name (the load command reads the whole line).
    void command(void (*handler)(), const char* line) {
        copy_bounded(con.cmd_buf, line, sizeof con.cmd_buf);
        prs.arg_cursor = con.cmd_buf;
        while (handler != load_cmd && *prs.arg_cursor && *prs.arg_cursor != ' ') ++prs.arg_cursor;
        while (*prs.arg_cursor == ' ') ++prs.arg_cursor;
        prs.cmd_err = 0;
        said = console_of(handler);
    }
    // The same with the console redirected into a file of the workstation
    // (no page stops), so that a command that is abandoned leaves its
    // message there too. True when the command was abandoned.
    bool command_to_file(void (*handler)(), const char* line) {
        copy_bounded(con.cmd_buf, line, sizeof con.cmd_buf);
        prs.arg_cursor = con.cmd_buf;
        while (*prs.arg_cursor && *prs.arg_cursor != ' ') ++prs.arg_cursor;
        while (*prs.arg_cursor == ' ') ++prs.arg_cursor;
        prs.cmd_err = 0;
        EXPECT_EQ(redirect_open_name("printed.txt", 0), 1);
        bool abandoned = false;
        try {
            handler();
        } catch (const CommandAbort&) {
            abandoned = true;
        }
        redirect_close();
        said = file_text(sb.dir() + "/printed.txt");
        return abandoned;
    }
};
