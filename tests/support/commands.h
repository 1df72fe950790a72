// Command tests through the whole program: command lines typed into one
// in-process session, and their rows on the screen compared with golden
// rows. (Header-only: it checks with GoogleTest, which only the test
// programs link.)
#pragma once
#include "tests/support/harness.h"
#include "tests/support/screen.h"
#include <gtest/gtest.h>
#include <cstddef>
#include <string>
#include <vector>

// Types the lines (each ending in '\n') and then EXIT into one session
// set up as kind says (its keys are replaced); expects exit code 0.
// Returns the screen text.
inline std::string type_lines(const std::string& lines, RunSetup kind) {
    Sandbox sb;
    kind.keys = lines + "EXIT\n";
    RunResult r = sb.run(kind);
    EXPECT_EQ(r.code, 0) << r.messages;
    return r.screen_text();
}

// A command line, the input lines typed after it, and the rows it prints.
struct golden_case {
    golden_case(const char* command, std::vector<std::string> printed) : cmd(command), rows(std::move(printed)) {}
    golden_case(const char* command, const char* typed, std::vector<std::string> printed)
        : cmd(command), input(typed), rows(std::move(printed)) {}
    std::string cmd;
    std::string input;
    std::vector<std::string> rows;
};

// Types the set-up lines and the golden commands, as many to a session as
// max_rows rows of output (a command's rows and its echo) allow, so that
// each command's output stays on the screen; compares each command's rows
// with its golden rows (the command lines of a session are distinct).
inline void check_golden(const std::string& setup, const std::vector<golden_case>& cases, const RunSetup& kind,
                         std::size_t max_rows) {
    for (std::size_t first = 0; first < cases.size();) {
        std::string keys = setup;
        std::size_t last = first, rows = 0;
        while (last < cases.size() && (last == first || rows + cases[last].rows.size() + 1 <= max_rows)) {
            rows += cases[last].rows.size() + 1;
            keys += cases[last].cmd + "\n" + cases[last].input;
            ++last;
        }
        const std::string screen = type_lines(keys, kind);
        for (std::size_t i = first; i < last; ++i)
            EXPECT_EQ(output_of(screen, cases[i].cmd), joined(cases[i].rows)) << cases[i].cmd;
        first = last;
    }
}
