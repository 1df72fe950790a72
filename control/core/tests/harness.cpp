/*
 * Runs the control program inside the test process and gathers what it leaves behind. Each run
 * sets up the virtual clock, memory, local host and files first, then starts the program, and
 * reads back messages, display and screen rows before the memory is reset. Keys go in piece by
 * piece through a callback without arguments, so the pieces and their index are shared variables
 * and two runs must not overlap.
 */
#include "control/core/tests/harness.h"
#include "control/core/messages.h"
#include "control/core/qztypes.h"
#include "control/core/screen.h"
#include "control/core/startup.h"
#include "control/target/target.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include "platform/localhost/localhost.h"
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

std::string english(int n) {
    int saved = msg_lang;
    msg_lang = 0;
    std::string s = msg_get(n);
    msg_lang = saved;
    return s;
}

std::string RunResult::screen_text() const {
    std::string s;
    for (const auto& r : screen) s += r + "\n";
    return s;
}

Sandbox::Sandbox() {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/qzsandbox.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
}

Sandbox::~Sandbox() {
    std::error_code ec;
    // With the error code overload a failed removal cannot throw out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

namespace {
std::vector<std::string> pending_chunks;
size_t next_chunk = 0;

bool type_next_chunk() {
    if (next_chunk >= pending_chunks.size()) return false;
    localhost_type(pending_chunks[next_chunk++]);
    return true;
}
}  // namespace

RunResult Sandbox::run(const RunSetup& s) {
    static VirtualClock clock;
    clock_set(&clock);
    dos_set_unwind(true);
    int21_clear();
    dosmem_reset();
    if (s.dos_paras) dosmem_set_budget(s.dos_paras);
    else dosmem_set_budget(DOSMEM_DEFAULT_PARAS);
    dosmem_reset();
    ems_sim_configure(s.ems, s.ems_pages);
    ems_sim_reset();
    localhost_setup(dir_);
    localhost_geometry(s.lines, s.columns, "");
    for (const auto& [k, v] : s.env) localhost_env(k, v);
    for (const auto& [name, data] : s.files) localhost_write_file(name, data);
    pending_chunks = s.chunks;
    // Explicit chunks win; otherwise the keys are cut behind each newline, so "D\nQ" becomes "D\n"
    // and "Q".
    if (pending_chunks.empty()) {
        std::string line;
        for (char c : s.keys) {
            line += c;
            if (c == '\n') {
                pending_chunks.push_back(line);
                line.clear();
            }
        }
        if (!line.empty()) pending_chunks.push_back(line);
    }
    next_chunk = 0;
    localhost_on_empty(type_next_chunk);
    target_set_power(s.power ? 1 : 0);

    std::vector<std::string> words = {"nkqzvr"};
    words.insert(words.end(), s.args.begin(), s.args.end());
    // The pointers lead into the strings of words, which must stay unchanged while the program
    // runs.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    RunResult r;
    try {
        control_main(static_cast<int>(words.size()), argv.data());
    } catch (const ProgramExit& e) {
        r.code = e.code;
    } catch (const LocalInputEnd&) {
        r.code = -1;
    }
    target_set_power(1);
    r.messages = localhost_messages_joined();
    r.display = int21_recorded();
    char row[256];
    // The bound is inclusive: rows 0 to scr_lines give scr_lines + 1 entries.
    for (int i = 0; i <= scr_lines; ++i) {
        scr_row_text(i, row, sizeof row);
        r.screen.push_back(row);
    }
    dosmem_reset();
    clock_set(nullptr);
    dos_set_unwind(false);
    return r;
}
