// What the benchmarks that run a real session share: the session's
// processes (the download service with the control program, and the
// headless terminal) and their ending, starting a program in a process
// group of its own, and small file and pipe helpers.
#pragma once
#include "tests/support/ports.h"
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace benchsession {

struct Session {
    std::string work;
    pid_t serv = -1;        // leader of the service's process group (with the control program)
    pid_t term = -1;        // leader of the terminal's process group
    int term_in = -1, term_out = -1;

    // Whatever is still running is asked to end (the service passes it on
    // to the control program and removes its private folder), and after a
    // few seconds killed with its whole process group; the work folder goes.
    ~Session();
};

// The whole file, empty when it cannot be read.
std::string file_text(const std::string& path);

// Starts argv in a process group of its own, in dir, standard error to
// err_path; stdin_fd and stdout_fd (when not -1) become its standard input
// and output; close_fds are closed in the child.
pid_t start(const std::vector<std::string>& argv, const std::string& dir, const std::string& err_path,
            int stdin_fd, int stdout_fd, const std::vector<int>& close_fds);

// True when pid has ended (pid becomes -1 and status its wait status).
bool exited(pid_t& pid, int& status);

// Runs argv as a whole process (standard output to out_path, or with
// standard error to /dev/null) and waits for it: its wall time and its
// CPU time (user and system) in microseconds. False when it cannot be run
// or does not end with status 0.
bool run_timed(const std::vector<std::string>& argv, std::uint64_t* wall_us, std::uint64_t* cpu_us,
               const std::string& out_path = "");

// The first child process of parent found in /proc (-1 when none): the
// control program under the download service, for one.
pid_t child_of(pid_t parent);

// The CPU time a process has had so far, in microseconds (its scheduler
// statistics; 0 when they cannot be read).
std::uint64_t cpu_time_us(pid_t pid);

// Writes all of s to fd.
bool say(int fd, const std::string& s);

// Whether path exists.
bool exists(const std::string& path);

// The number N of the gen_big.py command line a generated program's folder
// was made with, from the build's record of it (0 when unknown).
long generated_functions(const std::string& dir);

// A generated program's folder (its prog-md.elf), built by the build's
// target when missing; tool names the benchmark in what it prints. False,
// with a message, when it cannot be built.
bool ensure_generated(const std::string& dir, const char* target, const char* tool, const char* binary_dir);

// The service's and the terminal's logs of the session, each under its
// heading ("" when both are empty).
std::string session_logs(const Session& s);

// Link ports of this process's own for a session (tests/support/ports.h),
// put in the environment for the programs it starts, held by lease until
// it goes. False, with *why, when no base is free.
bool lease_ports(std::optional<PortLease>& lease, std::string* why);

// Copies the file from into the folder work under name: an error text, ""
// when done (for session_open's prepare).
std::string copy_in(const std::string& from, const std::string& work, const std::string& name);

// Starts a session as a user would, in a new temporary folder named after
// tool (s.work): the download service (--once, with this process's
// environment), and once it listens the headless terminal (-ack) with the
// control program bin/nkqzvr and its options; prepare(work), when given,
// runs first (to put files into the folder; it answers an error text, ""
// when all went well). False, with *why, when it cannot be started; the
// link's ports must be in the environment already.
bool session_open(Session& s, const std::string& bin, const char* tool, const std::vector<std::string>& options,
                  std::string* why, const std::function<std::string(const std::string& work)>& prepare = {});

// Sends a terminal script followed by "screen" and reads until the
// screen's closing line: the screen and the microseconds from the send to
// that line. False, with *why (and the session's logs), when the terminal
// ends or limit_us passes first.
bool session_step(Session& s, const std::string& script, std::string* screen, std::uint64_t* us,
                  std::uint64_t limit_us, std::string* why);

// Ends the session as a user would (EXIT with the code) and waits for both
// processes; false when they do not end.
bool session_close(Session& s, int exit_code);

}  // namespace benchsession
