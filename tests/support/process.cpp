/*
 * Runs child processes by fork and exec, and ends or reaps them by polling waitpid without
 * blocking. Each child heads its own process group, so signals sent to the negative pid also reach
 * what it started. Waiting, stopping and asking whether it runs share one reaping step that sets
 * pid to -1, after which later calls on that child do nothing.
 */
#include "tests/support/process.h"
#include "tests/support/files.h"
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
void nap_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The exit status of a reaped child.
int status_of(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

// Reaps the child when it has ended: its status, or -1 while it runs.
// Stragglers of its group are ended with it.
int reap(Child& c) {
    // A failed waitpid, as when the child was already reaped elsewhere, counts as 128 + 9 = 137,
    // so that loops waiting for a status of 0 or more still end.
    int st = 0;
    pid_t r = waitpid(c.pid, &st, WNOHANG);
    if (r == 0) return -1;
    const pid_t group = c.pid;
    c.pid = -1;
    kill(-group, SIGKILL);
    return r == group ? status_of(st) : 128 + SIGKILL;
}

void close_in(Child& c) {
    if (c.in >= 0) close(c.in);
    c.in = -1;
}
}  // namespace

Child::Child(Child&& o) noexcept
    : pid(o.pid), in(o.in), out_path(std::move(o.out_path)), err_path(std::move(o.err_path)) {
    // Without this the source's destructor would stop the child and close the pipe that now belong
    // to the new object.
    o.pid = -1;
    o.in = -1;
}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        if (pid > 0) stop_child(*this, 2);
        close_in(*this);
        pid = o.pid;
        in = o.in;
        out_path = std::move(o.out_path);
        err_path = std::move(o.err_path);
        o.pid = -1;
        o.in = -1;
    }
    return *this;
}

Child::~Child() {
    if (pid > 0) stop_child(*this, 2);
    close_in(*this);
}

Child start_process(const std::vector<std::string>& argv, const std::string& out_path, const std::string& err_path,
                    bool pipe_stdin, const std::string& cwd) {
    Child c;
    c.out_path = out_path;
    c.err_path = err_path;
    if (argv.empty()) return c;
    int p[2] = {-1, -1};
    if (pipe_stdin && pipe2(p, O_CLOEXEC) != 0) return c;
    // Copied because execvp wants writable strings; args points into words, which must not change
    // afterwards.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    // Equal paths share one descriptor and so one file offset; two separate opens would write over
    // each other.
    const bool one_file = out_path == err_path;
    c.pid = fork();
    if (c.pid == 0) {
        setpgid(0, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = one_file ? o : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int i = pipe_stdin ? p[0] : open("/dev/null", O_RDONLY);
        // Failures after the fork show only as exit status: 126 for the folder or files, 127 for
        // the exec.
        if (o < 0 || e < 0 || i < 0) _exit(126);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (c.pid > 0) setpgid(c.pid, c.pid);   // whichever of the two runs first
    if (pipe_stdin) {
        close(p[0]);
        if (c.pid > 0) c.in = p[1];
        else close(p[1]);
    }
    return c;
}

Child start_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  bool pipe_stdin) {
    static int serial = 0;
    // The serial keeps repeated runs apart: a program "x" started twice writes x.1.out, then
    // x.2.out.
    std::string tag = dir + "/" + program + "." + std::to_string(++serial);
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), std::string(QZ_BIN_DIR) + "/" + program);
    return start_process(argv, tag + ".out", tag + ".err", pipe_stdin);
}

int wait_child(Child& c, int seconds) {
    // Closed first, so that a child reading to end of input can finish.
    close_in(c);
    if (c.pid <= 0) return -1;
    for (int i = 0; i <= seconds * 100; ++i) {
        int st = reap(c);
        if (st >= 0) return st;
        nap_ms(10);
    }
    kill(-c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    c.pid = -1;
    return -1;
}

int stop_child(Child& c, int grace_seconds) {
    close_in(c);
    if (c.pid <= 0) return -1;
    kill(-c.pid, SIGTERM);
    for (int i = 0; i <= grace_seconds * 100; ++i) {
        int st = reap(c);
        if (st >= 0) return st;
        nap_ms(10);
    }
    kill(-c.pid, SIGKILL);
    int st = 0;
    waitpid(c.pid, &st, 0);
    c.pid = -1;
    return status_of(st);
}

// The exit status is dropped here: once this has answered false, wait_child gives -1.
bool child_running(Child& c) { return c.pid > 0 && reap(c) < 0; }

bool poll_until(int seconds, const std::function<bool()>& done, int interval_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        nap_ms(interval_ms);
    }
    // One last look after the deadline, so a limit of 0 seconds still asks once.
    return done();
}

bool wait_for_text(const std::string& path, const std::string& text, int times, int seconds) {
    return poll_until(seconds, [&] { return count_of(file_text(path), text) >= times; });
}

int count_of(const std::string& h, const std::string& n) {
    // An empty needle would match at the same place forever. Matches don't overlap: "aa" counts
    // twice in "aaaa".
    if (n.empty()) return 0;
    int k = 0;
    for (std::size_t p = h.find(n); p != std::string::npos; p = h.find(n, p + n.size())) ++k;
    return k;
}
