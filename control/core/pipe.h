// Console pipe: a copy of the console output for the workstation's standard output.
#pragma once

// Where piped characters go; the link installs it. Null: nothing is sent.
using pipe_sink_fn = void (*)(int c);

struct pipe_state {
    int pipe_mode = 0;                 // console pipe mode, off at start
    int pipe_service = 0;              // 1 while the running target program holds the pipe service
    pipe_sink_fn sink = nullptr;       // wiring, not state: the reset keeps it
    bool operator==(const pipe_state&) const = default;
};
extern pipe_state cpipe;

// Passes BS, TAB, LF and 20h..FFh (low byte) to the sink; drops the rest.
void pipe_putc(int c);

void pipe_defaults();
