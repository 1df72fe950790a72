/*
 * Runs one whole session of the control program inside the test process and gathers what it left
 * behind. Sandbox::run resets the simulated machine, fills the sandbox and calls control_main;
 * whenever the program waits with no key queued, type_next_chunk supplies the next piece of input.
 * Input tied to the virtual clock comes through getkey_timed, which wraps the workstation's own
 * key function. The state here is shared by the whole process, so sessions must run one after
 * another.
 */
#include "tests/support/harness.h"
#include "common/wire.h"
#include "control/core/messages.h"
#include "control/core/qztypes.h"
#include "control/core/ui/screen.h"
#include "control/core/startup.h"
#include "control/target/target.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include "tests/support/keys.h"
#include "tests/support/localhost.h"
#include "platform/sim/control/sim.h"
#include "platform/sim/control/simtest.h"
#include "platform/pcdisplay/pcdisplay.h"
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

std::string english(msg_no n) {
    // The text is copied into s before the saved language goes back.
    int saved = msgs.lang;
    msgs.lang = 0;
    std::string s = msg_get(n);
    msgs.lang = saved;
    return s;
}

std::string RunResult::screen_text() const {
    std::string s;
    for (const auto& r : screen) s += r + "\n";
    return s;
}

namespace {
std::vector<std::string> pending_chunks;
size_t next_chunk = 0;
bool power_off_at_prompt = false;
// Zero means that no pause has begun.
std::uint64_t pause_until_us = 0;      // a pause under way: its end on the virtual clock

constexpr const char PAUSE_MARK[] = "`pause=";
std::function<void(size_t)> before_chunk;

// Refill function for the workstation's queue. True with nothing queued makes lh_getkey report no
// key yet; false makes a waiting reader end the run.
bool type_next_chunk() {
    if (power_off_at_prompt) {
        power_off_at_prompt = false;
        qzsim::sim_set_power(false);
    }
    if (next_chunk >= pending_chunks.size()) return false;
    std::string chunk = pending_chunks[next_chunk];
    if (chunk.rfind(PAUSE_MARK, 0) == 0) {
        const size_t end = chunk.find('`', sizeof PAUSE_MARK - 1);
        if (end == std::string::npos) throw std::invalid_argument("pause without its closing backquote");
        const std::uint64_t now = clock_get().now_us();
        // The end is fixed at the first wait only. With pause=250 met at 1000000 us it becomes
        // 1250000; waits before that return true without a key and leave next_chunk alone, so the
        // same piece is looked at again.
        if (pause_until_us == 0) pause_until_us = now + std::stoull(chunk.substr(sizeof PAUSE_MARK - 1)) * 1000;
        if (now < pause_until_us) return true;
        pause_until_us = 0;
        chunk.erase(0, end + 1);
    }
    // After the pause check, so the callback runs once for a piece, not at each wait during its
    // pause.
    if (before_chunk) before_chunk(next_chunk);
    ++next_chunk;
    for (const key_event& ev : key_events(chunk)) localhost_key(ev);
    return true;
}

// The local workstation's table with input at times of the virtual clock:
// a break combination held from a time on (and let go at another), keys
// typed at a time.
struct timed_input {
    long break_at_us = -1, release_at_us = -1, keys_at_us = -1;
    std::string keys;
};
timed_input timed;
host_ops with_timed;
const host_ops* plain_ops = nullptr;

// Fires once: a time that has been reached is set back to -1, which also stands for no event.
bool due(long& at_us) {
    if (at_us < 0 || clock_get().now_us() < static_cast<std::uint64_t>(at_us)) return false;
    at_us = -1;
    return true;
}

int getkey_timed(key_event* ev, int wait) {
    // Queued before the plain getkey is asked, so this same poll can already take the first of
    // these keys.
    if (due(timed.keys_at_us))
        for (const key_event& k : key_events(timed.keys)) localhost_key(k);
    if (due(timed.break_at_us)) {
        if (ev) *ev = key_event{0, 0, KS_SHIFT | KS_CTRL};
        return 1;
    }
    // break_at_us turns negative once the press has been delivered, so a release due at the same
    // time still comes one poll later.
    if (timed.break_at_us < 0 && due(timed.release_at_us)) {
        if (ev) *ev = key_event{0, 0, 0};
        return 1;
    }
    return plain_ops->getkey(ev, wait);
}

const char* const system_files[] = {"kqzn64.cfg", "symcvt1.seq", "mon_n64.kqz", "dd64.drv"};

// A name listed in files is skipped because run writes the test's own version afterwards.
void place_system_files(const std::string& dir, const RunSetup& s) {
    std::vector<std::string> names(std::begin(system_files), std::end(system_files));
    names.insert(names.end(), s.with.begin(), s.with.end());
    for (const std::string& name : names) {
        bool skip = false;
        for (const auto& w : s.without) skip |= w == name;
        for (const auto& f : s.files) skip |= f.first == name;
        if (skip) continue;
        std::filesystem::copy_file(std::string(QZ_BIN_DIR) + "/" + name, dir + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}
}  // namespace

RunResult Sandbox::run(const RunSetup& s) {
    qzsim::SimSettings sim = qzsim::sim_test_settings();
    if (s.sim) s.sim(sim);
    qzsim::sim_test_begin(sim);
    dos_set_unwind(true);
    int21_clear();
    dosmem_reset();
    if (s.dos_paras) dosmem_set_budget(s.dos_paras);
    else dosmem_set_budget(DOSMEM_DEFAULT_PARAS);
    dosmem_reset();
    ems_sim_configure(s.ems, s.ems_pages);
    ems_sim_reset();
    // Installs the plain host table and clears geometry, environment, keys and refill function, so
    // everything below that sets one of these must come after it.
    localhost_setup(dir());
    localhost_geometry(s.lines, s.columns, s.prog_dir);
    place_system_files(dir(), s);
    for (const auto& [k, v] : s.env) localhost_env(k, v);
    for (const auto& [name, data] : s.files) localhost_write_file(name, data);
    pending_chunks = s.chunks;
    // Without explicit chunks the keys are cut after each newline: "DIR\nEXIT" gives the pieces
    // "DIR\n" and "EXIT", the last without Enter.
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
    pause_until_us = 0;
    before_chunk = s.before_line;
    dos_set_date(s.date_s);
    localhost_on_empty(type_next_chunk);
    power_off_at_prompt = !s.power;
    // The clock counts microseconds: 5 ms becomes 5000, and a negative time stays -1.
    const auto at_us = [](long ms) { return ms < 0 ? -1 : ms * 1000; };
    timed = {at_us(s.break_at_ms), at_us(s.release_at_ms), at_us(s.keys_at_ms), s.keys_at};
    if (timed.break_at_us >= 0 || timed.keys_at_us >= 0) {
        plain_ops = host_current();
        // A copy of the table with only getkey replaced; the other services still go to the plain
        // functions.
        with_timed = *plain_ops;
        with_timed.getkey = getkey_timed;
        host_install(&with_timed);
    }
    pc_kbd_shift(s.pc_shift);
    const auto started = clock_get().now_us();

    std::vector<std::string> words = {"nkqzvr"};
    words.insert(words.end(), s.args.begin(), s.args.end());
    std::vector<char*> argv;
    // The pointers lead into words, which must not change or go away while control_main runs.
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
    power_off_at_prompt = false;
    // With all times back at -1, getkey_timed merely passes calls on if it is still installed.
    timed = {};
    before_chunk = nullptr;
    dos_set_date(-1);
    // Before sim_test_end, as the callback looks at the simulated target.
    if (s.inspect) s.inspect();
    r.elapsed_ms = static_cast<unsigned long>((clock_get().now_us() - started) / 1000);
    r.beeps = localhost_beeps();
    r.window_mode = localhost_window_mode();
    pc_kbd_shift(0);
    r.messages = localhost_messages_joined();
    r.display = int21_recorded();
    char row[256];
    // Inclusive, because scr.lines is the number of the last row: 54 would give 55 rows.
    for (int i = 0; i <= scr.lines; ++i) {
        scr_row_text(i, row, sizeof row);
        r.screen.push_back(row);
    }
    dosmem_reset();
    qzsim::sim_test_end();
    dos_set_unwind(false);
    return r;
}
