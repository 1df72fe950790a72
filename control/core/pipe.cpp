// Console pipe output.
#include "control/core/pipe.h"

pipe_state cpipe;

void pipe_putc(int c) {
    c &= 0xFF;
    if (c == 0x08 || c == 0x09 || c == 0x0A || c >= 0x20) {
        if (cpipe.sink) cpipe.sink(c);
    }
}

// The sink is wiring set up by the link, not state: it stays.
void pipe_defaults() { cpipe = {.sink = cpipe.sink}; }
