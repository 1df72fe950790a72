// Console pipe output.
#include "control/core/pipe.h"

int pipe_mode = 0;
int pipe_service = 0;
pipe_sink_fn pipe_sink = nullptr;

void pipe_putc(int c) {
    c &= 0xFF;
    if (c == 0x08 || c == 0x09 || c == 0x0A || c >= 0x20) {
        if (pipe_sink) pipe_sink(c);
    }
}

// The sink is wiring set up by the link, not state: it stays.
void pipe_defaults() {
    pipe_mode = 0;
    pipe_service = 0;
}
