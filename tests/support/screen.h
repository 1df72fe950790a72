// Screens as text, for golden comparisons: the rows of a screen, the
// rows a command line printed, rows joined for one comparison.
#pragma once
#include <string>
#include <vector>

// The rows of a screen text (rows ended by '\n').
std::vector<std::string> rows_of(const std::string& screen);
// The non-empty rows printed after the last echo of the command line
// (a row ">" + cmd) up to the next prompt row; "<no CMD>" as the only
// row when the command line is not on the screen.
std::vector<std::string> output_rows(const std::string& screen, const std::string& cmd);
// The same rows, each ended by '\n'.
std::string output_of(const std::string& screen, const std::string& cmd);
// Rows, each ended by '\n'.
std::string joined(const std::vector<std::string>& rows);

// A workstation table that only takes screen requests (and drops them),
// for tests of the screen's writers without a terminal.
struct host_ops;
const host_ops* screen_sink_host();
