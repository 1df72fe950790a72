/*
 * Logs or counts the undo calls of scope guards to check that they run at a normal end and during
 * unwinding, but not once released.
 */
#include "common/scope_exit.h"
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

TEST(ScopeExit, RunsAtTheEndOfItsScopeHoweverItEnds) {
    std::string log;
    {
        scope_exit a([&] { log += "a"; });
        scope_exit b([&] { log += "b"; });
        log += "-";
    }
    EXPECT_EQ(log, "-ba");             // the last made is undone first

    log.clear();
    try {
        scope_exit a([&] { log += "a"; });
        throw std::runtime_error("abandoned");
    } catch (const std::runtime_error&) {
        log += "caught";
    }
    EXPECT_EQ(log, "acaught");         // undone before the recovery point runs
}

TEST(ScopeExit, ReleaseKeepsTheWork) {
    int undone = 0;
    {
        scope_exit g([&] { ++undone; });
        // Clears the flag the destructor tests; the guard is still destroyed at the brace.
        g.release();
    }
    EXPECT_EQ(undone, 0);
}

}  // namespace
