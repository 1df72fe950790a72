// The DOS process services on Linux: the command tail from argv, the exit,
// and the PC's own display as standard error.
#include "platform/dos/dos.h"
#include "platform/clock/clock.h"
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
bool unwind_mode = false;
std::string recorded;
std::int64_t date_start = -1;          // < 0: the real calendar
}

bool cmd_tail_get(int argc, char** argv, std::string* tail) {
    if (!tail) return false;
    std::string t;
    for (int i = 1; i < argc; ++i) {
        if (!argv || !argv[i]) continue;
        if (i > 1) t += ' ';
        t += argv[i];
        // Checked after each word, blanks included: 127 bytes pass, 128 fail. The text grows in a
        // local string, so on failure *tail keeps its old value.
        if (t.size() > static_cast<size_t>(DOS_TAIL_MAX)) return false;
    }
    *tail = t;
    return true;
}

void dos_exit(int code) {
    int low = code & 0xFF;
    // The throw comes before the flushes and the exit, so an in-process caller gets the code back:
    // -1 arrives as 255.
    if (unwind_mode) throw ProgramExit{low};
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(low);
}

void dos_set_unwind(bool on) { unwind_mode = on; }

void int21_putc(int c) {
    // Dropped before both outputs, so the recorded copy matches what standard error got.
    if (c == '\r') return;
    std::fputc(c, stderr);
    recorded += static_cast<char>(c);
}

void int21_puts(const char* s) {
    if (!s) return;
    while (*s) int21_putc(static_cast<unsigned char>(*s++));
}

const std::string& int21_recorded() { return recorded; }
void int21_clear() { recorded.clear(); }

dos_date_time dos_now() {
    // With a start date of 86400 and the clock at 2500000 us, t is 86402: part seconds are cut
    // off. Either way the result is then turned into local time.
    const std::time_t t = date_start < 0 ? std::time(nullptr)
                                         : static_cast<std::time_t>(date_start + clock_get().now_us() / 1000000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void dos_set_date(std::int64_t start_s) { date_start = start_s; }

void dos_defaults() {
    unwind_mode = false;
    recorded.clear();
    date_start = -1;
}
