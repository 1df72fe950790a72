// The table of module resets: after a whole session has left its marks on
// every module, the program-start reset gives each record its defaults.
#include "control/core/resets.h"
#include "tests/support/harness.h"
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

TEST(Resets, EveryRecordIsAtItsDefaultAfterTheReset) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-J", "-TAB4", "-X", "-E.S"};
    s.keys = "{M1\nD 80000000,8\n}\nM1\nE 80000100 12\nRADIX 10\nPRMPT #\n_R4=5\nEXIT 3\n";
    RunResult r = sb.run(s);
    ASSERT_EQ(r.code, 3) << r.screen_text();

    std::set<std::string> names, changed;
    for (const module_reset& m : module_resets()) {
        EXPECT_TRUE(names.insert(m.name).second) << m.name << " twice";
        ASSERT_NE(m.reset, nullptr) << m.name;
        if (m.at_default && !m.at_default()) changed.insert(m.name);
    }
    // The session changed these records, so the check below means something.
    for (const char* n : {"start-up", "target", "target settings", "board"}) EXPECT_TRUE(changed.count(n)) << n;

    all_defaults();
    for (const module_reset& m : module_resets()) {
        if (m.at_default) {
            EXPECT_TRUE(m.at_default()) << m.name;
        }
    }
}

}  // namespace
