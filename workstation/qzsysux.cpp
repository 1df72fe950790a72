/*
 * Turns the program's arguments into the global settings opt and supplies process-level helpers: a
 * single exit path, signal setup, timed waits and whole-buffer I/O. parse_options joins the
 * arguments into one string and walks it with the shared cursor cur, which small helpers advance.
 * The first word without a dash begins the control program's command line, which
 * split_command_line divides. The interrupt handler just raises a flag in sys; read_full and
 * send_full act on it when a call is interrupted. Waits let the kernel do the timing under the
 * monotonic clock, and otherwise sleep on the shared clock between two polls.
 */
#include "workstation/qzsysux.h"
#include "common/text.h"
#include "common/wire.h"
#include "platform/clock/clock.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qzterm {

term_settings opt;
sys_state sys;


// Brings back the member initialisers, including the command line "qz". parse_options does not do
// this itself, so settings from an earlier parse stay unless this runs first.
void settings_defaults() { opt = {}; }

// The option cursor walks the joined command line.
namespace {
// Points into the string local to parse_options, so the helpers below may run only while that
// string lives.
const char* cur = "";

void del_tab() {
    while (static_cast<unsigned char>(*cur) >= 1 && static_cast<unsigned char>(*cur) <= 32) ++cur;
}

// 0 when the upper-cased characters at the cursor match the keyword; the
// cursor then moves past it.
int scomp(const char* kw) {
    // kw must be in upper case, since only the typed text is folded. A mismatch leaves cur in
    // place, so callers can try one keyword after another. A prefix is enough: -hostname is taken
    // as -host.
    std::size_t n = std::strlen(kw);
    for (std::size_t i = 0; i < n; ++i)
        if (to_upper(static_cast<u8>(cur[i])) != static_cast<u8>(kw[i])) return 1;
    cur += n;
    return 0;
}

void skip_word() {
    while (static_cast<unsigned char>(*cur) > 32) ++cur;
}

// The next word as an option's value: -1 when it is missing or too long.
int take_value(std::string& out, std::size_t limit) {
    // Drops the rest of the option word, then the blanks, so that cur stands on the value. A value
    // may itself begin with a dash. On failure out keeps its old content.
    skip_word();
    del_tab();
    const char* start = cur;
    skip_word();
    std::size_t n = static_cast<std::size_t>(cur - start);
    if (n == 0 || n > limit) return -1;
    out.assign(start, n);
    return 0;
}

int take_number(int& out) {
    std::string v;
    // Eleven characters hold the longest 32-bit value, -2147483648. Text that does not begin with
    // a number gives 0, not an error.
    if (take_value(v, 11) < 0) return -1;
    out = std::atoi(v.c_str());
    return 0;
}

bool starts_ci(const std::string& w, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    if (w.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (to_upper(static_cast<u8>(w[i])) != static_cast<u8>(prefix[i])) return false;
    return true;
}

std::string trim_blanks(const char* s) {
    // Also removes the blank that parse_options puts after the last argument.
    std::string r(s);
    while (!r.empty() && static_cast<unsigned char>(r.back()) <= 32) r.pop_back();
    return r;
}
}  // namespace

int parse_options(int argc, char** argv) {
    std::string joined;
    // An argument with blanks inside falls apart into several words here, and the added blanks
    // count towards CMDLINE_MAX.
    for (int i = 1; i < argc; ++i) {
        joined += argv[i];
        joined += ' ';
    }
    if (joined.size() > CMDLINE_MAX) return -1;
    bool fn_given = false, jfn_given = false;
    cur = joined.c_str();
    for (;;) {
        del_tab();
        if (!*cur) break;
        // From here on the line belongs to the control program, dashes included: "-host h1 nkqvr
        // -tab 4" leaves "nkqvr -tab 4" in command_line.
        if (*cur != '-') {
            opt.command_line = trim_blanks(cur);
            break;
        }
        ++cur;
        int c = to_upper(static_cast<u8>(*cur));
        if (c <= 32) return -1;
        ++cur;
        int rc = 0;
        switch (c) {
        case 'A':
            if (scomp("CK") == 0) opt.net_ack_ctl = 1;
            break;
        case 'B':
            if (scomp("D") == 0) rc = take_value(opt.bd_name, FONT_MAX);
            else if (scomp("G") == 0) rc = take_value(opt.bg_name, FONT_MAX);
            else if (scomp("N") == 0) rc = take_value(opt.bn_name, FONT_MAX);
            else rc = -1;
            break;
        case 'D':
            if (scomp("ISPLAY") == 0) rc = take_value(opt.displayname, HOST_MAX);
            else if (scomp("EBUG") == 0) opt.dbg_flg = 1;
            else rc = -1;
            break;
        case 'F':
            if (scomp("G") == 0) rc = take_value(opt.fg_name, FONT_MAX);
            else if (scomp("N") == 0) { rc = take_value(opt.font_name, FONT_MAX); fn_given = true; }
            else rc = -1;
            break;
        case 'G':
            rc = scomp("N") == 0 ? take_value(opt.gn_name, FONT_MAX) : -1;
            break;
        case 'H':
            if (scomp("OST") == 0) rc = take_value(opt.host_name, HOST_MAX);
            else if (scomp("EIGHT") == 0) {
                rc = take_number(opt.CRTLIN);
                // A number out of range is pulled to the nearest limit, while a missing one still
                // fails through rc.
                opt.CRTLIN = std::clamp(opt.CRTLIN, LINES_MIN, LINES_MAX);
            } else rc = -1;
            break;
        case 'J':
            if (scomp("FN") == 0) { rc = take_value(opt.jfont_name, FONT_MAX); jfn_given = true; }
            else rc = -1;
            break;
        case 'M':
            rc = scomp("SS") == 0 ? take_number(opt.tcp_mss_size) : -1;
            break;
        case 'N':
            if (scomp("ODOWN") == 0) opt.no_down = 1;
            else if (scomp("OACK") == 0) opt.net_ack_ctl = 0;
            else if (scomp("OHOSTIO") == 0) opt.fifo_usr = 0;
            break;
        case 'R':
            rc = scomp("N") == 0 ? take_value(opt.rn_name, FONT_MAX) : -1;
            break;
        case 'W':
            if (scomp("IDTH") == 0) {
                rc = take_number(opt.CRTWID);
                opt.CRTWID = std::clamp(opt.CRTWID, COLS_MIN, COLS_MAX);
            } else if (scomp("INDOW") == 0) rc = take_number(opt.tcp_win_size);
            else rc = -1;
            break;
        case 'Y':
            rc = scomp("N") == 0 ? take_value(opt.yn_name, FONT_MAX) : -1;
            break;
        default:
            rc = -1;
        }
        if (rc < 0) return -1;
        // After a flag this passes the rest of its word; after a value cur is already at the
        // word's end and stays there.
        skip_word();
    }
    // The double-byte fonts follow the control program's own options.
    std::string name, options;
    split_command_line(name, options);
    std::size_t p = 0;
    while (p < options.size()) {
        std::size_t e = options.find(' ', p);
        if (e == std::string::npos) e = options.size();
        std::string w = options.substr(p, e - p);
        // The two flags record whether the user named a font. Comparing with the default "7x14"
        // could not tell, because the user may have asked for that very font.
        if (starts_ci(w, "-J") || starts_ci(w, "-EUC")) {
            if (!fn_given) opt.font_name = "rk14";
            if (!jfn_given) opt.jfont_name = "k14";
        }
        p = e + 1;
    }
    return 0;
}

void split_command_line(std::string& name, std::string& options) {
    name.clear();
    options.clear();
    std::size_t p = 0, n = opt.command_line.size();
    bool first = true;
    while (p < n) {
        while (p < n && static_cast<unsigned char>(opt.command_line[p]) <= 32) ++p;
        std::size_t s = p;
        while (p < n && static_cast<unsigned char>(opt.command_line[p]) > 32) ++p;
        // Trailing blanks bring the scan here with no word left. "nkqvr   -tab  4" gives the name
        // "nkqvr" and the options "-tab 4".
        if (p == s) break;
        std::string w = opt.command_line.substr(s, p - s);
        if (first) {
            name = w;
            first = false;
        } else {
            if (!options.empty()) options += ' ';
            options += w;
        }
    }
}

void print_usage() {
    static const char* const lines[] = {
        "\n  Syntax:  qznet -Options Control_Prog._name VELDRAN Options",
        "\n\tOption",
        "\n\t-fg\t\tForeground Color Name",
        "\n\t-fn\t\tFont Name",
        "\n\t-display\tDISPLAY name",
        "\n\t-gn\t\tGreen Color name",
        "\n\t-bg\t\tBackground Color Name",
        "\n\t-bn\t\tBlue Color Name",
        "\n\t-jfn\t\tJapanese Font Name",
        "\n\t-yn\t\tYellow Color Name",
        "\n\t-host\t\tVELDRAN Server Host Name\n",
        "\n\t-h\t\thelp\n",
        "\n",
        "  ex.  qznet -host 192.168.1.10 nkqvr -tab 4\n",
    };
    for (const char* l : lines) std::fputs(l, stderr);
}

std::string qzdir_from(const char* argv0) {
    std::string a = argv0 ? argv0 : "";
    std::size_t slash = a.rfind('/');
    // "./bin/qznet" gives "./bin/", which stays relative to the current directory.
    if (slash != std::string::npos) return a.substr(0, slash + 1);
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string exe(buf, static_cast<std::size_t>(n));
    slash = exe.rfind('/');
    return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

void qz_exit(int status) {
    if (sys.exit_cleanup) {
        void (*c)() = sys.exit_cleanup;
        // Cleared before the call, so a cleanup routine that itself ends in qz_exit or Error is
        // not entered a second time.
        sys.exit_cleanup = nullptr;
        c();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

void Error(const char* text, const char* detail) {
    std::fprintf(stderr, "%s%s", text, detail ? detail : "");
    qz_exit(1);
}

void Lcpuwait(int hundredths) {
    // One hundredth is 10000 microseconds, so 25 sleeps a quarter of a second; zero and negative
    // values return at once.
    if (hundredths > 0) clock_get().sleep_us(static_cast<std::uint64_t>(hundredths) * 10000);
}

namespace {
void on_sigint(int) { sys.sigint_flag = 1; }
}

void signals_install() {
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: blocking calls return EINTR
    sigaction(SIGINT, &sa, nullptr);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, nullptr);
    sigaction(SIGXFSZ, &ign, nullptr);
}

void open_std_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        // A closed descriptor among 0 to 2 would be handed to the next file or socket opened, and
        // messages for stderr would then land in it.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // open returns the lowest free number, normally fd itself; closing n in that case would
        // undo the repair.
        if (n >= 0 && n != fd) {
            dup2(n, fd);
            close(n);
        }
    }
}

namespace {
void on_interrupted() {
    // The flag is not cleared here, so clearing it is left to the hook.
    if (sys.sigint_flag && sys.interrupt_hook) sys.interrupt_hook();
}

bool clock_is_real() { return dynamic_cast<MonotonicClock*>(&clock_get()) != nullptr; }

int poll_ready(const int* fds, int n, int timeout_ms) {
    struct pollfd p[8];
    // Descriptors beyond the eighth are not watched. Negative entries are allowed, as poll ignores
    // them, and the lowest ready index wins.
    if (n > 8) n = 8;
    for (int i = 0; i < n; ++i) p[i] = {fds[i], POLLIN, 0};
    int rc = poll(p, static_cast<nfds_t>(n), timeout_ms);
    // A timeout, an error and an interrupted poll all come back as -1. A hang-up counts as
    // readable below, so that the caller's read meets the end of the stream.
    if (rc <= 0) return -1;
    for (int i = 0; i < n; ++i)
        if (p[i].fd >= 0 && (p[i].revents & (POLLIN | POLLHUP | POLLERR))) return i;
    return -1;
}
}  // namespace

int fd_wait(const int* fds, int n, std::uint64_t us) {
    int r = poll_ready(fds, n, 0);
    if (r >= 0 || us == 0) return r;
    if (clock_is_real()) {
        // The monotonic clock: let the kernel wake us as data arrive.
        int ms = static_cast<int>((us + 999) / 1000);
        // The time was rounded up to milliseconds: 1500 us waits 2 ms, and 1 us waits 1 ms instead
        // of turning into a poll without a wait.
        return poll_ready(fds, n, ms);
    }
    // Kernel time means nothing to another clock, so the wait is spent on that clock and the
    // descriptors are looked at once more afterwards.
    clock_get().sleep_us(us);
    return poll_ready(fds, n, 0);
}

int fd_wait_writable(int fd, std::uint64_t us) {
    auto writable = [fd](int ms) {
        struct pollfd p = {fd, POLLOUT, 0};
        return poll(&p, 1, ms) > 0 && (p.revents & POLLOUT) ? 1 : 0;
    };
    const int now = writable(0);
    if (now || us == 0) return now;
    if (clock_is_real()) return writable(static_cast<int>((us + 999) / 1000));
    clock_get().sleep_us(us);
    return writable(0);
}

bool fd_readable(int fd) { return fd >= 0 && poll_ready(&fd, 1, 0) == 0; }

long read_full(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, p + got, n - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        // Bytes already read are not reported when the stream ends early. A request for 0 bytes
        // also returns 0, without a read.
        if (r == 0) return 0;
        if (errno == EINTR) {
            // The hook runs between two reads; got keeps its value, so the retry goes on where the
            // data stopped.
            on_interrupted();
            continue;
        }
        return -errno;
    }
    return static_cast<long>(n);
}

long send_full(int fd, const void* buf, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = send(fd, p + done, n - done, MSG_NOSIGNAL);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) {
            on_interrupted();
            continue;
        }
        return r < 0 ? -errno : -EPIPE;
    }
    return static_cast<long>(n);
}

long write_full(int fd, const void* buf, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = write(fd, p + done, n - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        // Unlike send_full, this retries without running the interrupt hook; a raised flag simply
        // stays set.
        if (r < 0 && errno == EINTR) continue;
        return r < 0 ? -errno : -EIO;
    }
    return static_cast<long>(n);
}

bool remove_name(const char* path) { return unlink(path) == 0 || errno == ENOENT; }

}  // namespace qzterm
