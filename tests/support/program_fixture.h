// A program of the MIPS fixtures (its .mdebug variant) loaded with LX into
// the booted simulated target, with the symbol store in EMS blocks and the
// screen drawn on as in a session; commands run by their handlers with what
// each printed kept.
#pragma once
#include "tests/support/target_fixture.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/macro.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/loadcmd.h"
#include "tests/support/store_fixture.h"
#include "tests/support/files.h"
#include <string>

inline std::string mips_fixture(const char* rel) { return std::string(QZ_MIPS_FIXTURE_DIR) + "/" + rel; }

class ProgramTest : public TargetTest {
protected:
    std::string said;                  // what the last command printed

    // Loads fixtures/mips/DIR/prog-md.elf as NAME.out; false when the
    // fixtures were not built (the caller skips).
    bool load_program(const char* dir, const char* name) {
        const std::string path = mips_fixture(dir) + "/prog-md.elf";
        if (!file_exists(path)) return false;
        begin([](qzsim::SimSettings& s) { s.force_break = false; });
        boot();
        settings.spare_paras = 0x1000;
        store_bring_up(Blocks::ems);
        store_up = true;
        cmdloop.line_seen = 1;
        scr.updates_on = 1;
        before_load();
        localhost_write_file(std::string(name) + ".out", file_text(path));
        const std::string lx = std::string("LX ") + name;
        copy_bounded(con.cmd_buf, lx.c_str(), sizeof con.cmd_buf);
        prs.arg_cursor = con.cmd_buf;
        load_cmd();                            // on the screen: the code window draws as in a session
        EXPECT_EQ(prs.cmd_err, 0);
        EXPECT_GT(lines.file_count, 0);
        return true;
    }
    // A screen row's text, trailing blanks cut.
    static std::string row(int r) {
        char t[200];
        scr_row_text(r, t, sizeof t);
        return t;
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
    // What a test sets up between the target's start and the load.
    virtual void before_load() {}
    void TearDown() override {
        if (store_up) store_tear_down();
        TargetTest::TearDown();
    }

private:
    bool store_up = false;
};
