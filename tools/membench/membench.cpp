// Memory of the control program in use: runs one session as a user would
// (the download service, the headless terminal, the real control program
// on the booted simulated target), compares the whole RDRAM with its
// uncached alias (once, or as often as asked), and prints the control
// program's peak resident size (VmHWM) once the prompt is back. Not a
// test: the figure is the point. The session runs on link ports of its own
// (tests/support/ports.h), beside any debugging session or test run.
//
//   membench [COMPARES [BIN_DIR]]   compares in the session (1-5, default 1,
//                                   each one's result stays on the screen);
//                                   the folder of nkqzvr, qzserv and
//                                   qzheadless (default: the build's bin folder)
//
// Exit status: 0 when the peak stays under 64 MB, 2 when it does not, 1
// when the session could not be run.
#include "platform/clock/clock.h"
#include "tests/support/ports.h"
#include "tools/benchsession/bench_session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace benchsession;

constexpr long LIMIT_KB = 64 * 1024;
constexpr const char* COMPARE = "C 80000000,803FFFFF,A0000000";
constexpr std::uint64_t SESSION_WAIT_US = 240'000'000;   // the terminal's own waits end sooner

// A field of /proc/PID/status in kB, -1 when absent.
long status_kb(pid_t pid, const char* field) {
    std::istringstream in(file_text("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

int fail(const std::string& why, const Session& s) {
    std::fprintf(stderr, "membench: %s\n%s", why.c_str(), session_logs(s).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int compares = argc > 1 ? std::atoi(argv[1]) : 1;
    const std::string bin = argc > 2 ? argv[2] : QZ_BIN_DIR;
    if (compares < 1 || compares > 5) {
        std::fprintf(stderr, "usage: membench [COMPARES (1-5) [BIN_DIR]]\n");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);

    std::optional<PortLease> ports;
    std::string why;
    if (!lease_ports(ports, &why)) {
        std::fprintf(stderr, "membench: %s\n", why.c_str());
        return 1;
    }
    Session s;
    if (!session_open(s, bin, "membench", {}, &why)) {
        std::fprintf(stderr, "membench: %s\n", why.c_str());
        return 1;
    }
    // The compare, then the screen once the prompt is back: its closing
    // line "." says the compare has ended.
    std::string script = "wait > 60\nidle\n";
    for (int i = 0; i < compares; ++i) script += std::string("type ") + COMPARE + "\nkey Enter\nidle\n";
    std::string screen;
    std::uint64_t compare_us = 0;
    if (!session_step(s, script, &screen, &compare_us, SESSION_WAIT_US, &why)) {
        std::fprintf(stderr, "membench: %s\n", why.c_str());
        return 1;
    }
    int ok = 0;
    for (std::size_t at = screen.find("Compare Ok"); at != std::string::npos; at = screen.find("Compare Ok", at + 1)) ++ok;
    if (ok != compares) return fail("a compare did not succeed:\n" + screen, s);

    const pid_t ctl = child_of(s.serv);
    const long hwm = ctl > 0 ? status_kb(ctl, "VmHWM") : -1;
    const long rss = ctl > 0 ? status_kb(ctl, "VmRSS") : -1;
    if (hwm < 0) return fail("cannot read the control program's memory figures", s);

    std::printf("membench: %d x %s on the booted simulated target (with the boot %.1f s)\n", compares, COMPARE,
                static_cast<double>(compare_us) / 1e6);
    std::printf("membench: control program peak resident size %ld kB (%.1f MB), now %ld kB; limit %ld kB: %s\n", hwm,
                static_cast<double>(hwm) / 1024.0, rss, LIMIT_KB, hwm < LIMIT_KB ? "under" : "OVER");
    std::fflush(stdout);

    if (!session_close(s, 0)) return fail("the session did not end after EXIT", s);
    return hwm < LIMIT_KB ? 0 : 2;
}
