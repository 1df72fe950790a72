// Child processes for the tests on the link's fixed ports.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

struct Child {
    pid_t pid = -1;
    int in = -1;              // its standard input, when piped
    std::string out_path, err_path;
};

// Starts a program of the build's bin folder; its output goes to files in dir.
Child start_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  bool pipe_stdin);
// The exit status, or -1 after the time limit (the child is then killed).
int wait_child(Child& c, int seconds);
// Waits until the file holds the text at least `times` times.
bool wait_for_text(const std::string& path, const std::string& text, int times, int seconds);
int count_of(const std::string& haystack, const std::string& needle);
