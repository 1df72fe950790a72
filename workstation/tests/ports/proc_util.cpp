/*
 * Runs the programs under test as child processes and watches them through files. Starting a child
 * sends its output and errors to files of their own, which can be searched while it runs; waiting
 * for it closes its input, polls for its end and kills it at the time limit.
 */
#include "workstation/tests/ports/proc_util.h"
#include "workstation/tests/term_test_util.h"
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {
// Holds only for less than 1000 ms, since nanosleep rejects a nanosecond field of a full second.
void nap_ms(int ms) {
    timespec ts{0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}
}  // namespace

Child start_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  bool pipe_stdin) {
    static int serial = 0;
    Child c;
    std::string tag = program + "." + std::to_string(++serial);
    c.out_path = dir + "/" + tag + ".out";
    c.err_path = dir + "/" + tag + ".err";
    int p[2] = {-1, -1};
    // Close-on-exec keeps the child from holding the pipe's write end, which would prevent it from
    // ever seeing end of input; the dup2 copy on descriptor 0 survives the exec.
    if (pipe_stdin && pipe2(p, O_CLOEXEC) != 0) return c;
    std::string path = std::string(QZ_BIN_DIR) + "/" + program;
    std::vector<std::string> words = args;
    words.insert(words.begin(), path);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    c.pid = fork();
    if (c.pid == 0) {
        int o = open(c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        if (pipe_stdin) dup2(p[0], 0);
        else {
            int n = open("/dev/null", O_RDONLY);
            dup2(n, 0);
        }
        execv(path.c_str(), argv.data());
        // _exit skips the stdio buffers inherited from the parent, which exit would write out a
        // second time.
        _exit(127);
    }
    if (pipe_stdin) {
        close(p[0]);
        c.in = p[1];
    }
    return c;
}

int wait_child(Child& c, int seconds) {
    if (c.in >= 0) {
        close(c.in);
        c.in = -1;
    }
    // With 0 seconds the loop never runs and the child is killed at once.
    for (int i = 0; i < seconds * 100; ++i) {
        int st = 0;
        pid_t r = waitpid(c.pid, &st, WNOHANG);
        if (r == c.pid) {
            c.pid = -1;
            // A death by signal is reported as 128 plus its number, so SIGKILL gives 137.
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        nap_ms(10);
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    c.pid = -1;
    return -1;
}

int count_of(const std::string& h, const std::string& n) {
    int k = 0;
    for (std::size_t p = h.find(n); p != std::string::npos; p = h.find(n, p + n.size())) ++k;
    return k;
}

bool wait_for_text(const std::string& path, const std::string& text, int times, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        // The whole file is counted again each time, so earlier occurrences are included.
        if (count_of(file_text(path), text) >= times) return true;
        nap_ms(10);
    }
    return false;
}
