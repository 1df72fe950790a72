// A program of the MIPS fixtures (its .mdebug variant) loaded with LX into
// the booted simulated target, with the symbol store in EMS blocks and the
// screen drawn on as in a session.
#pragma once
#include "control/target/tests/target_fixture.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/screen.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/loadcmd.h"
#include "control/symbols/tests/store_fixture.h"
#include "tests/support/files.h"
#include <string>

class ProgramTest : public TargetTest {
protected:
    // Loads fixtures/mips/DIR/prog-md.elf as NAME.out; false when the
    // fixtures were not built (the caller skips).
    bool load_program(const char* dir, const char* name) {
        const std::string path = std::string(QZ_MIPS_FIXTURE_DIR) + "/" + dir + "/prog-md.elf";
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
    // What a test sets up between the target's start and the load.
    virtual void before_load() {}
    void TearDown() override {
        if (store_up) store_tear_down();
        TargetTest::TearDown();
    }

private:
    bool store_up = false;
};
