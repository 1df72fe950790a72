// The memory commands against the simulated target, through the whole
// program: typed command lines, golden screen lines.
#include "control/core/tests/harness.h"
#include <gtest/gtest.h>

namespace {

std::string run_keys(const std::string& keys, std::vector<std::pair<std::string, std::string>> files = {}) {
    Sandbox sb;
    RunSetup s;
    s.keys = keys + "EXIT\n";
    s.files = std::move(files);
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 0) << r.messages;
    return r.screen_text();
}

}  // namespace

TEST(MemCmd, Smoke) {
    std::string t = run_keys("E 80000100,41,42,43\nDB 80000100\nH 1,2\n");
    std::cout << t;
}
