/*
 * Drives a terminal and a download service as child processes and times what they do. session_open
 * starts the service, waits for its log to say it listens, then starts the terminal on two pipes.
 * session_step writes a script to one pipe and reads the screen back from the other, and
 * session_close types EXIT and waits. The Session carries the pids, pipe ends and work folder
 * between these calls, and its destructor ends whatever an early failure left behind. The
 * remaining functions time single programs, read /proc and prepare files.
 */
#include "tools/benchsession/bench_session.h"
#include "platform/clock/clock.h"
#include <csignal>
#include <sys/stat.h>
#include <cstdlib>
#include <cstdio>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchsession {

namespace {
constexpr std::uint64_t END_GRACE_US = 3'000'000;
constexpr std::uint64_t SERVICE_WAIT_US = 10'000'000;
constexpr std::uint64_t END_WAIT_US = 15'000'000;

// Returns false in every case, so a caller can report and leave in one return statement. The logs
// are read at this moment, while the work folder still exists.
bool failed(const Session& s, const std::string& what, std::string* why) {
    *why = what + "\n" + session_logs(s);
    return false;
}
}  // namespace

Session::~Session() {
    if (term_in >= 0) close(term_in);
    if (term_out >= 0) close(term_out);
    Clock& clock = clock_get();
    // Both get SIGTERM before either is waited for, so they share one grace period.
    for (pid_t p : {term, serv})
        if (p > 0) kill(p, SIGTERM);
    for (const std::uint64_t t0 = clock.now_us(); clock.now_us() - t0 < END_GRACE_US;) {
        bool running = false;
        for (pid_t* p : {&term, &serv}) {
            // A reaped pid becomes -1, which keeps the SIGKILL loop below from signalling a number
            // the system may have given to another process.
            if (*p > 0 && waitpid(*p, nullptr, WNOHANG) == *p) *p = -1;
            if (*p > 0) running = true;
        }
        if (!running) break;
        clock.sleep_us(50'000);
    }
    for (pid_t p : {term, serv}) {
        if (p <= 0) continue;
        // The negative pid addresses the whole group; this works because start makes each child
        // the leader of its own group.
        kill(-p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    std::error_code ec;
    if (!work.empty()) std::filesystem::remove_all(work, ec);
}

std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

pid_t start(const std::vector<std::string>& argv, const std::string& dir, const std::string& err_path,
            int stdin_fd, int stdout_fd, const std::vector<int>& close_fds) {
    std::vector<char*> args;
    // The pointers borrow from argv's strings, so argv must stay unchanged until the exec. The
    // list is built before the fork, leaving the child little to do.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    // Covers the parent and a failed fork alike: the caller then gets -1, which exited reports as
    // already ended.
    if (pid != 0) return pid;
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(stdin_fd >= 0 ? stdin_fd : null_fd, 0);
    dup2(stdout_fd >= 0 ? stdout_fd : null_fd, 1);
    for (int fd : close_fds) close(fd);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers copied
    // from the parent, which would otherwise be written twice.
    _exit(127);
}

bool exited(pid_t& pid, int& status) {
    // A pid already reaped, or never started, counts as ended and leaves status untouched, so
    // polling loops may call this again.
    if (pid <= 0) return true;
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    pid = -1;
    return true;
}

bool run_timed(const std::vector<std::string>& argv, std::uint64_t* wall_us, std::uint64_t* cpu_us,
               const std::string& out_path) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Clock& clock = clock_get();
    const std::uint64_t t0 = clock.now_us();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        const int out = out_path.empty() ? null_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(null_fd, 2);
        // Searches PATH for a bare program name, unlike the execv in start.
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    // wait4 returns the usage of this one child, so earlier children of the benchmark do not add
    // to the CPU time.
    if (wait4(pid, &status, 0, &ru) != pid) return false;
    *wall_us = clock.now_us() - t0;
    // Joins seconds and microseconds: 1 s and 250000 us give 1250000.
    auto us = [](const timeval& t) { return static_cast<std::uint64_t>(t.tv_sec) * 1000000u + static_cast<std::uint64_t>(t.tv_usec); };
    *cpu_us = us(ru.ru_utime) + us(ru.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t child_of(pid_t parent) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // pid (comm) state ppid ...: the comm may hold anything, so read after its last ')'.
        const std::string stat = file_text(e.path().string() + "/stat");
        // A process that ended since the listing gives an empty text, has no bracket and is
        // skipped. For "42 (a) b) S 7" the last bracket leaves " S 7", so the parent is 7.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

std::uint64_t cpu_time_us(pid_t pid) {
    unsigned long long ns = 0;
    const std::string text = file_text("/proc/" + std::to_string(pid) + "/schedstat");
    // The first field is in nanoseconds, so 2500000 gives 2500.
    return std::sscanf(text.c_str(), "%llu", &ns) == 1 ? ns / 1000 : 0;
}

bool say(int fd, const std::string& s) {
    return write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

std::string session_logs(const Session& s) {
    const std::string serv_log = file_text(s.work + "/serv.log"), term_log = file_text(s.work + "/term.log");
    std::string text;
    if (!serv_log.empty()) text += "--- download service\n" + serv_log;
    if (!term_log.empty()) text += "--- terminal\n" + term_log;
    return text;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

long generated_functions(const std::string& dir) {
    FILE* f = std::fopen((dir + "/functions.txt").c_str(), "r");
    long n = 0;
    if (f) {
        if (std::fscanf(f, "%ld", &n) != 1) n = 0;
        std::fclose(f);
    }
    return n;
}

bool ensure_generated(const std::string& dir, const char* target, const char* tool, const char* binary_dir) {
    // An existing program is taken as it is, without asking the build whether it is up to date.
    if (exists(dir + "/prog-md.elf")) return true;
    bool built = false;
    if (target) {
        std::printf("%s: building %s (about a minute, once)\n", tool, target);
        // Flushed so that the notice appears before the output of the build command.
        std::fflush(stdout);
        const std::string cmd = std::string("cmake --build '") + binary_dir + "' --target " + target;
        built = std::system(cmd.c_str()) == 0 && exists(dir + "/prog-md.elf");
    }
    if (!built) {
        std::fprintf(stderr, "%s: cannot build %s (scripts/setup.sh installs the MIPS cross tools)\n", tool,
                     dir.c_str());
        return false;
    }
    return true;
}

bool lease_ports(std::optional<PortLease>& lease, std::string* why) {
    try {
        // emplace drops a lease already held before taking a new one; if the constructor throws,
        // lease stays empty.
        lease.emplace();
    } catch (const std::exception& e) {
        *why = e.what();
        return false;
    }
    lease->to_env();
    return true;
}

std::string copy_in(const std::string& from, const std::string& work, const std::string& name) {
    std::error_code ec;
    // Without an overwrite option, a file already there under that name is an error.
    std::filesystem::copy_file(from, work + "/" + name, ec);
    return ec ? "cannot copy " + from + ": " + ec.message() : "";
}

bool session_open(Session& s, const std::string& bin, const char* tool, const std::vector<std::string>& options,
                  std::string* why, const std::function<std::string(const std::string& work)>& prepare) {
    Clock& clock = clock_get();
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(tool) + ".XXXXXX")).string();
    // mkdtemp replaces the X's in place, so tmpl then holds the real folder name.
    if (!mkdtemp(tmpl.data())) {
        *why = "no temporary folder";
        return false;
    }
    s.work = tmpl;
    if (prepare) {
        const std::string error = prepare(s.work);
        if (!error.empty()) {
            *why = error;
            return false;
        }
    }
    s.serv = start({bin + "/qzserv", "--once"}, s.work, s.work + "/serv.log", -1, -1, {});
    // The log is the service's standard error. Until it exists, file_text gives an empty string
    // and the loop goes on waiting.
    for (const std::uint64_t t0 = clock.now_us(); file_text(s.work + "/serv.log").find("listening") == std::string::npos;) {
        int st = 0;
        if (exited(s.serv, st)) return failed(s, "the download service ended before it listened", why);
        if (clock.now_us() - t0 > SERVICE_WAIT_US) return failed(s, "the download service does not listen", why);
        clock.sleep_us(50'000);
    }
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0) return failed(s, "pipe failed", why);
    if (pipe(out_pipe) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return failed(s, "pipe failed", why);
    }
    std::vector<std::string> argv = {bin + "/qzheadless", "-ack", bin + "/nkqzvr"};
    argv.insert(argv.end(), options.begin(), options.end());
    // The child closes its copies of the parent's pipe ends; if it kept the write end of its own
    // input, it would never see end of file there.
    s.term = start(argv, s.work, s.work + "/term.log", in_pipe[0], out_pipe[1], {in_pipe[1], out_pipe[0]});
    close(in_pipe[0]);
    // With the parent's copy of this write end closed, read in session_step can return 0 once the
    // terminal is gone.
    close(out_pipe[1]);
    s.term_in = in_pipe[1];
    s.term_out = out_pipe[0];
    return true;
}

bool session_step(Session& s, const std::string& script, std::string* screen, std::uint64_t* us,
                  std::uint64_t limit_us, std::string* why) {
    Clock& clock = clock_get();
    screen->clear();
    const std::uint64_t t0 = clock.now_us();
    if (!say(s.term_in, script + "screen\n")) return failed(s, "the terminal does not take commands", why);
    // The end mark is sought in the collected text, since it may be split over two reads. The size
    // test keeps size() - 3 from wrapping below zero.
    while (screen->size() < 3 || screen->compare(screen->size() - 3, 3, "\n.\n") != 0) {
        if (clock.now_us() - t0 > limit_us) return failed(s, "the command did not end in time", why);
        struct pollfd p = {s.term_out, POLLIN, 0};
        // Waits at most 200 ms at a time, so the limit is checked even when the terminal is
        // silent.
        const int r = poll(&p, 1, 200);
        if (r < 0 && errno != EINTR) return failed(s, "poll failed", why);
        if (r <= 0) continue;
        char buf[4096];
        const ssize_t n = read(s.term_out, buf, sizeof buf);
        if (n <= 0) return failed(s, "the terminal ended (its screen so far:\n" + *screen + ")", why);
        screen->append(buf, static_cast<std::size_t>(n));
    }
    *us = clock.now_us() - t0;
    return true;
}

bool session_close(Session& s, int exit_code) {
    Clock& clock = clock_get();
    say(s.term_in, "type EXIT " + std::to_string(exit_code) + "\nkey Enter\n");
    close(s.term_in);
    // Marks the end as closed, so the destructor does not close a descriptor number that may be in
    // use again.
    s.term_in = -1;
    int term_status = 0, serv_status = 0;
    // The service is polled only once the terminal has ended; on a timeout, what still runs is
    // left to the destructor.
    for (const std::uint64_t t1 = clock.now_us(); !(exited(s.term, term_status) && exited(s.serv, serv_status));) {
        if (clock.now_us() - t1 > END_WAIT_US) return false;
        clock.sleep_us(50'000);
    }
    return true;
}

}  // namespace benchsession
