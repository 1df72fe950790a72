// qzserv: the download service on this machine. It takes the control
// program file and its options from the terminal, keeps the file in a
// private directory, and runs it with those options only when the file's
// SHA-256 is one it trusts (by default the nkqzvr and nkqzvrd built
// beside it). One session at a time; it listens again when the program
// has ended. A trusted build is marked socket or driver: a socket build
// sets up the link itself; for a driver build the service accepts the
// terminal's link connection, binds the key port for it and hands both
// over, as the resident link driver would hold them.
#include "common/bytes.h"
#include "common/wire.h"
#include "control/core/link/carrier.h"
#include "platform/lddrv/ldcall.h"
#include "platform/clock/clock.h"
#include "platform/qzserv/lib/sha256.h"
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
int download_port = CRT_PORT;          // the download service shares the stream port
constexpr std::size_t OPTIONS_MAX = 2048;

std::string bind_addr = "127.0.0.1";
// The trusted builds by SHA-256: true for a driver build.
std::map<std::string, bool> trusted;
int key_port = KEY_PORT;
// How long a driver build's session waits for the terminal's link connection.
constexpr std::uint64_t HANDOVER_WAIT_MS = 10000;
long max_size = 64L * 1024 * 1024;
int timeout_s = 30;                    // silence between two reads
int deadline_s = 60;                   // the whole download of one session
bool once = false;
std::string private_dir;
volatile std::sig_atomic_t stop_flag = 0;

// The session being served: when its download must be done, and whether
// that time has passed.
struct session_state {
    std::uint64_t deadline_ms = 0;
    bool deadline_passed = false;
};
session_state sess;

// The drain after the answer waits at most this long for the terminal to
// close first (and never past the session's deadline).
constexpr std::uint64_t DRAIN_MAX_MS = 2000;
constexpr long SECONDS_MAX = 1000000;  // the longest time-out or deadline

void log_line(const char* fmt, const std::string& a = "", const std::string& b = "") {
    std::fprintf(stderr, "qzserv: ");
    std::fprintf(stderr, fmt, a.c_str(), b.c_str());
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void on_stop(int) { stop_flag = 1; }

void usage() {
    std::fputs("usage: qzserv [--bind ADDRESS] [--trust FILE]... [--trust-sha256 HEX]...\n"
               "              [--trust-driver FILE]... [--trust-driver-sha256 HEX]...\n"
               "              [--max-size BYTES] [--timeout SECONDS] [--deadline SECONDS] [--once]\n",
               stderr);
}

// One read of at most n bytes, as read() gives it, waiting no longer than
// the silence time-out (-1 with ETIMEDOUT) and never past end_ms (-1 with
// ETIME).
ssize_t read_in_time(int fd, void* buf, std::size_t n, std::uint64_t end_ms) {
    for (;;) {
        if (stop_flag) {
            errno = EINTR;
            return -1;
        }
        std::uint64_t now = clock_now_ms();
        if (now >= end_ms) {
            errno = ETIME;
            return -1;
        }
        std::uint64_t wait = end_ms - now;
        std::uint64_t silence = static_cast<std::uint64_t>(timeout_s) * 1000;
        bool deadline_first = wait <= silence;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(deadline_first ? wait : silence));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) {
            if (deadline_first) continue;  // checked again above
            errno = ETIMEDOUT;
            return -1;
        }
        ssize_t k = read(fd, buf, n);
        if (k < 0 && errno == EINTR) continue;
        return k;
    }
}

// A read of the download itself, within the session's deadline.
ssize_t read_session(int fd, void* buf, std::size_t n) {
    ssize_t r = read_in_time(fd, buf, n, sess.deadline_ms);
    if (r < 0 && errno == ETIME) sess.deadline_passed = true;
    return r;
}

bool read_exact(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(buf);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = read_session(fd, p + got, n - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool write_exact(int fd, const void* buf, std::size_t n) {
    auto* p = static_cast<const std::uint8_t*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = send(fd, p + done, n - done, MSG_NOSIGNAL);
        if (r > 0) done += static_cast<std::size_t>(r);
        else if (r < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

bool answer(int fd, int v) {
    std::uint8_t b[2];
    put_be16(b, static_cast<std::uint16_t>(v));
    return write_exact(fd, b, 2);
}

int listen_on(const std::string& addr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(static_cast<std::uint16_t>(download_port));
    if (inet_pton(AF_INET, addr.c_str(), &me.sin_addr) != 1) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 || listen(fd, 1) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

std::vector<std::string> split_blanks(const std::string& s) {
    std::vector<std::string> words;
    std::size_t p = 0;
    while (p < s.size()) {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
        std::size_t b = p;
        while (p < s.size() && s[p] != ' ' && s[p] != '\t') ++p;
        if (p > b) words.push_back(s.substr(b, p - b));
    }
    return words;
}

// The download handshake. On success the program file is stored at path,
// executable, and options holds the command tail.
bool receive_program(int fd, const std::string& path, std::string& options, bool& driver) {
    std::uint8_t b[4];
    if (!read_exact(fd, b, 2)) {
        log_line("connection closed before the options");
        return false;
    }
    std::size_t len = get_be16(b);
    if (len < 1 || len > OPTIONS_MAX) {
        log_line("options length refused");
        return false;
    }
    std::vector<char> opt(len);
    if (!read_exact(fd, opt.data(), len) || opt[len - 1] != 0) {
        log_line("options cut short or not terminated");
        return false;
    }
    options.assign(opt.data());
    if (!answer(fd, DOWN_MAIN) || !read_exact(fd, b, 4)) {
        log_line("connection closed before the size");
        return false;
    }
    std::int32_t size = static_cast<std::int32_t>(get_be32(b));
    if (size < 0 || size > max_size) {
        log_line("program size refused");
        answer(fd, size < 0 ? DOWN_ST_TRANSFER : DOWN_ST_TOO_LARGE);
        return false;
    }
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        log_line("cannot store the program in %s", path);
        answer(fd, DOWN_ST_STORE);
        return false;
    }
    sha256_ctx c;
    sha256_init(c);
    std::vector<std::uint8_t> buf(65536);
    std::size_t left = static_cast<std::size_t>(size);
    bool ok = true;
    while (left > 0 && ok) {
        std::size_t piece = left < buf.size() ? left : buf.size();
        ssize_t r = read_session(fd, buf.data(), piece);
        if (r <= 0) {
            ok = false;
            break;
        }
        sha256_update(c, buf.data(), static_cast<std::size_t>(r));
        if (write(out, buf.data(), static_cast<std::size_t>(r)) != r) ok = false;
        left -= static_cast<std::size_t>(r);
    }
    if (!ok) {
        close(out);
        unlink(path.c_str());
        log_line("transfer cut short: nothing run");
        answer(fd, DOWN_ST_TRANSFER);
        return false;
    }
    std::string sum = sha256_hex(c);
    auto known = trusted.find(sum);
    if (known == trusted.end()) {
        close(out);
        unlink(path.c_str());
        log_line("program not trusted (sha256 %s): nothing run", sum);
        answer(fd, DOWN_ST_UNTRUSTED);
        return false;
    }
    driver = known->second;
    fchmod(out, 0700);
    close(out);
    if (!answer(fd, DOWN_ST_OK)) {
        unlink(path.c_str());
        log_line("connection lost before the status: nothing run");
        return false;
    }
    return true;
}

// Runs the stored program with the options as its command tail, telling
// it the local address on which the download came in (its link listens
// there and nowhere else); its exit code, or -1.
int run_program(const std::string& path, const std::string& options, const std::string& link_addr,
                const std::string& fds = "") {
    std::vector<std::string> words = split_blanks(options);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string addr_var = std::string(LINK_ADDR_ENV) + "=" + link_addr;
    std::string prefix = std::string(LINK_ADDR_ENV) + "=";
    std::string fds_prefix = std::string(LD_FDS_ENV) + "=";
    std::string fds_var = fds_prefix + fds;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0 &&
            std::strncmp(*e, fds_prefix.c_str(), fds_prefix.size()) != 0)
            envp.push_back(*e);
    envp.push_back(addr_var.data());
    if (!fds.empty()) envp.push_back(fds_var.data());
    envp.push_back(nullptr);
    log_line("running %s %s", path, options);
    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) {
        log_line("cannot start %s: %s", path, std::strerror(rc));
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
        if (stop_flag) kill(pid, SIGTERM);  // our own child: passed on
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(stderr, "qzserv: exit code %d\n", code);
    std::fflush(stderr);
    return code;
}

// The terminal closes the download connection first, so that the port is
// free at once for the control program. A terminal that does not close
// (or goes on sending) is waited for no longer than DRAIN_MAX_MS.
void close_after_peer(int fd) {
    shutdown(fd, SHUT_WR);
    std::uint64_t end = clock_now_ms() + DRAIN_MAX_MS;
    if (end > sess.deadline_ms) end = sess.deadline_ms;
    std::uint8_t b[64];
    while (read_in_time(fd, b, sizeof b, end) > 0) {
    }
    close(fd);
}

// A listener on the service's address and port, waiting out a port that
// is still in use for a while; -1.
int listen_again() {
    for (int tries = 0; !stop_flag; ++tries) {
        int fd = listen_on(bind_addr);
        if (fd >= 0 || errno != EADDRINUSE || tries >= 100) return fd;
        clock_sleep_ms(100);
    }
    return -1;
}

// The hand-over of a driver build's link: the terminal's link connection
// (only from the download's peer, within HANDOVER_WAIT_MS) and a datagram
// socket bound to the key port for this connection alone. Both stay open
// across the program's start (they are its inherited descriptors); false
// when there is nothing to hand over, with the reason logged.
bool handover(const sockaddr_in& download_peer, const std::string& here, int& stream, int& dgram) {
    stream = dgram = -1;
    int lfd = listen_again();
    if (lfd < 0) {
        log_line("cannot listen for the link on %s: %s: nothing run", bind_addr, std::strerror(errno));
        return false;
    }
    char want[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &download_peer.sin_addr, want, sizeof want);
    std::uint64_t end = clock_now_ms() + HANDOVER_WAIT_MS;
    while (stream < 0 && !stop_flag) {
        std::uint64_t now = clock_now_ms();
        if (now >= end) break;
        pollfd p{lfd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(end - now));
        if (r <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        int fd = accept(lfd, reinterpret_cast<sockaddr*>(&from), &len);   // inherited by the program
        if (fd < 0) continue;
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != download_peer.sin_addr.s_addr) {
            char ip[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
            log_line("link connection from %s refused: the download came from %s", ip, want);
            close(fd);
            continue;
        }
        stream = fd;
    }
    // A second terminal is refused from here on (and may take the session over).
    close(lfd);
    if (stream < 0) {
        log_line("no link connection from %s within %s s: nothing run", want,
                 std::to_string(HANDOVER_WAIT_MS / 1000));
        return false;
    }
    int one = 1;
    setsockopt(stream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    dgram = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(static_cast<std::uint16_t>(key_port));
    inet_pton(AF_INET, here.c_str(), &me.sin_addr);
    if (dgram < 0 || bind(dgram, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
        log_line("cannot bind the key port %s: %s: nothing run", std::to_string(key_port), std::strerror(errno));
        if (dgram >= 0) close(dgram);
        close(stream);
        stream = dgram = -1;
        return false;
    }
    log_line("link handed over: stream from %s, keys on port %s", want, std::to_string(key_port));
    return true;
}

std::string own_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// A setting in whole seconds (1 to SECONDS_MAX), or -1.
int seconds_of(const char* text) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || v < 1 || v > SECONDS_MAX) return -1;
    return static_cast<int>(v);
}

bool is_hex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char ch : s)
        if (!std::strchr("0123456789abcdef", ch)) return false;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    bool trust_given = false;
    link_ports ports;
    if (!link_ports_get(ports)) {
        std::fprintf(stderr, "qzserv: %s=%.16s is not a port base (1-%u)\n", PORT_BASE_ENV, std::getenv(PORT_BASE_ENV),
                     unsigned{PORT_BASE_MAX});
        return 2;
    }
    download_port = ports.crt;
    key_port = ports.key;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--bind" && has_value) {
            bind_addr = argv[++i];
        } else if ((a == "--trust" || a == "--trust-driver") && has_value) {
            std::string sum = sha256_of_file(argv[++i]);
            if (sum.empty()) {
                std::fprintf(stderr, "qzserv: cannot read %s\n", argv[i]);
                return 2;
            }
            trusted[sum] = a == "--trust-driver";
            trust_given = true;
        } else if ((a == "--trust-sha256" || a == "--trust-driver-sha256") && has_value) {
            std::string sum = argv[++i];
            for (char& ch : sum) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (!is_hex64(sum)) {
                usage();
                return 2;
            }
            trusted[sum] = a == "--trust-driver-sha256";
            trust_given = true;
        } else if (a == "--max-size" && has_value) {
            max_size = std::atol(argv[++i]);
        } else if ((a == "--timeout" || a == "--deadline") && has_value) {
            int s = seconds_of(argv[++i]);
            if (s <= 0) {
                usage();
                return 2;
            }
            (a == "--timeout" ? timeout_s : deadline_s) = s;
        } else if (a == "--once") {
            once = true;
        } else {
            usage();
            return 2;
        }
    }
    if (!trust_given) {
        for (const char* p : {"nkqzvr", "nkqzvrd"}) {
            std::string path = own_dir() + p;
            std::string sum = sha256_of_file(path);
            if (!sum.empty()) {
                bool driver = std::string(p) == "nkqzvrd";
                trusted[sum] = driver;
                log_line(driver ? "trusting %s (driver build)" : "trusting %s", path);
            }
        }
    }
    if (trusted.empty()) log_line("no trusted program: every download will be refused");

    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    // A closed terminal window (HUP) and QUIT end the service as TERM does:
    // the program is ended and its copy and the private folder removed.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qzserv.XXXXXX";
    std::vector<char> dirbuf(tmpl.begin(), tmpl.end());
    dirbuf.push_back(0);
    if (!mkdtemp(dirbuf.data())) {
        std::fprintf(stderr, "qzserv: cannot create a private directory: %s\n", std::strerror(errno));
        return 2;
    }
    private_dir = dirbuf.data();

    int last_code = 1;
    long session = 0;
    while (!stop_flag) {
        int lfd = -1;
        for (int tries = 0; lfd < 0 && !stop_flag; ++tries) {
            lfd = listen_on(bind_addr);
            if (lfd >= 0) break;
            if (errno != EADDRINUSE || tries >= 100) {
                std::fprintf(stderr, "qzserv: cannot listen on %s:%d: %s\n", bind_addr.c_str(), download_port,
                             std::strerror(errno));
                rmdir(private_dir.c_str());
                return 2;
            }
            clock_sleep_ms(100);
        }
        if (stop_flag) break;
        log_line("listening on %s:%s", bind_addr, std::to_string(download_port));
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        int cfd = accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
        if (cfd < 0) {
            close(lfd);
            continue;
        }
        // One session at a time: others are refused, not queued.
        close(lfd);
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        log_line("session from %s:%s", ip, std::to_string(ntohs(peer.sin_port)));
        // The address the terminal reached: the control program's link is bound there.
        sockaddr_in local{};
        socklen_t llen = sizeof local;
        char here[INET_ADDRSTRLEN] = "";
        if (getsockname(cfd, reinterpret_cast<sockaddr*>(&local), &llen) != 0 ||
            !inet_ntop(AF_INET, &local.sin_addr, here, sizeof here)) {
            log_line("cannot read the session's local address: %s", std::strerror(errno));
            close(cfd);
            continue;
        }
        int one = 1;
        setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Reads keep to the silence time-out and the session's deadline
        // themselves; the answers are sent within the time-out.
        sess = session_state{clock_now_ms() + static_cast<std::uint64_t>(deadline_s) * 1000, false};
        timeval tv{timeout_s, 0};
        setsockopt(cfd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        std::string path = private_dir + "/program." + std::to_string(++session);
        std::string options;
        bool driver = false;
        bool ok = receive_program(cfd, path, options, driver);
        if (sess.deadline_passed)
            log_line("download not done within the deadline of %s s", std::to_string(deadline_s));
        close_after_peer(cfd);
        if (ok && driver) {
            int stream = -1, dgram = -1;
            if (handover(peer, here, stream, dgram)) {
                std::string fds = std::to_string(stream) + "," + std::to_string(dgram);
                last_code = run_program(path, options, here, fds);
                close(stream);
                close(dgram);
            } else {
                ok = false;
                last_code = 1;
            }
            unlink(path.c_str());
        } else if (ok) {
            last_code = run_program(path, options, here);
            unlink(path.c_str());
        } else {
            last_code = 1;
        }
        if (once && ok) break;
    }
    rmdir(private_dir.c_str());
    return once ? (last_code < 0 ? 1 : last_code) : 0;
}
