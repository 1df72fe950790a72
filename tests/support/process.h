// Child processes for tests. Each child leads a process group of its own,
// so that whatever it starts (the download service runs the control
// program) ends with it: a child still running when its object goes is
// ended, group and all, and so is every straggler of a child that has
// ended. Every wait is bounded.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct Child {
    pid_t pid = -1;           // -1: not running (never started, or reaped)
    int in = -1;              // its standard input, when piped
    std::string out_path, err_path;

    Child() = default;
    Child(Child&& o) noexcept;
    Child& operator=(Child&& o) noexcept;
    ~Child();
};

// Starts argv (argv[0] a path, or a name found on PATH) in cwd (""
// keeps ours); standard output and error go to the files (both to one
// when the paths are equal); standard input is a pipe when asked for,
// /dev/null otherwise. pid stays -1 when it cannot be started.
Child start_process(const std::vector<std::string>& argv, const std::string& out_path, const std::string& err_path,
                    bool pipe_stdin = false, const std::string& cwd = "");
// A program of the build's bin folder; its output goes to files in dir
// named after it.
Child start_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  bool pipe_stdin);
// Closes the child's standard input and waits: its exit status (128 +
// the signal when a signal ended it), or -1 after the time limit, when
// it is ended (group and all).
int wait_child(Child& c, int seconds);
// Asks the child's group to end (SIGTERM), then ends it (SIGKILL) after
// the grace time; the child's exit status as wait_child gives it.
int stop_child(Child& c, int grace_seconds = 5);

// Whether the child still runs; one that has ended is reaped.
bool child_running(Child& c);

// Polls until done() holds (every interval_ms); done()'s last answer.
bool poll_until(int seconds, const std::function<bool()>& done, int interval_ms = 10);
// Waits until the file holds the text at least `times` times.
bool wait_for_text(const std::string& path, const std::string& text, int times, int seconds);
int count_of(const std::string& haystack, const std::string& needle);
