// The terminal and the control program in one test program. The terminal
// lives in namespace qzterm, so the names the two programs use with
// different meanings (run_state, key_event, parse_options) stay apart.
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/startup.h"
#include "control/target/target.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include <gtest/gtest.h>

TEST(BothPrograms, TerminalAndControlProgramShareOneTestProgram) {
    // The terminal's option parser and settings.
    qzterm::settings_defaults();
    char self[] = "qznet", height[] = "-height", lines[] = "40", program[] = "nkqzvr";
    char* argv[] = {self, height, lines, program};
    ASSERT_EQ(qzterm::parse_options(4, argv), 0);
    EXPECT_EQ(qzterm::opt.CRTLIN, 40);
    const qzterm::key_event pressed{true, 0xFFBE, 0};   // F1 at keysym level

    // The control program's key event and key map.
    key_event taken;
    taken.key_code = KC_F1;
    EXPECT_EQ(key_fnum(taken.key_code), 11);
    void (*control_parse)() = parse_options;
    EXPECT_NE(control_parse, nullptr);

    // Two run states, one of each program.
    qzterm::net.run_state = qzterm::RUN_END;
    tgt.run_state = TGT_STOPPED;
    EXPECT_EQ(qzterm::net.run_state, qzterm::RUN_END);
    EXPECT_EQ(tgt.run_state, TGT_STOPPED);
    EXPECT_TRUE(pressed.press);
}
