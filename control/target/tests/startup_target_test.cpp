// Start-up against the simulated target: the configuration file, the board,
// the monitor start and each failure with its message and exit code.
#include "control/core/tests/harness.h"
#include "control/target/board.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"
#include "platform/sim/common/simlog.h"
#include <gtest/gtest.h>

TEST(TargetStartup, NormalStartBootsTheMonitor) {
    Sandbox sb;
    RunSetup s;
    s.keys = "EXIT\n";
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 0) << r.messages;
    EXPECT_EQ(target_initialised, 1);
}
