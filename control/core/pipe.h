// Console pipe: a copy of the console output for the workstation's standard output.
#pragma once

extern int pipe_mode;                  // console pipe mode, off at start
extern int pipe_service;               // 1 while the running target program holds the pipe service

// Where piped characters go; the link installs it. Null: nothing is sent.
using pipe_sink_fn = void (*)(int c);
extern pipe_sink_fn pipe_sink;

// Passes BS, TAB, LF and 20h..FFh (low byte) to the sink; drops the rest.
void pipe_putc(int c);

void pipe_defaults();
