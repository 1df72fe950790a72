/*
 * Cuts a screen text into rows, picks out what one command printed, and joins rows again for
 * comparison; also supplies a host table whose screen function discards its input.
 */
#include "tests/support/screen.h"
#include "control/core/link/hostio.h"

std::vector<std::string> rows_of(const std::string& screen) {
    std::vector<std::string> rows;
    std::size_t p = 0;
    while (p < screen.size()) {
        std::size_t e = screen.find('\n', p);
        // A last row without '\n' still counts, while a final '\n' adds no empty row: "a\n\nb\n"
        // gives "a", "", "b".
        if (e == std::string::npos) e = screen.size();
        rows.push_back(screen.substr(p, e - p));
        p = e + 1;
    }
    return rows;
}

std::vector<std::string> output_rows(const std::string& screen, const std::string& cmd) {
    std::vector<std::string> rows = rows_of(screen), out;
    bool seen = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] != ">" + cmd) continue;
        seen = true;
        // A later echo of the same command discards the rows gathered for the earlier one.
        out.clear();
        for (std::size_t j = i + 1; j < rows.size() && rows[j].rfind(">", 0) != 0; ++j)
            if (!rows[j].empty()) out.push_back(rows[j]);
    }
    if (!seen) out.push_back("<no " + cmd + ">");
    return out;
}

std::string output_of(const std::string& screen, const std::string& cmd) { return joined(output_rows(screen, cmd)); }

std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

const host_ops* screen_sink_host() {
    static const host_ops sink = [] {
        host_ops h{};
        h.screen = [](int, const u8*, int) {};
        return h;
    }();
    // The table is static, so the pointer stays valid after the return.
    return &sink;
}
