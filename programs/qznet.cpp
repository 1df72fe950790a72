// The terminal. The X11 window is not built yet: the screen is kept in
// memory, and the terminal serves the control program's requests and the
// console pipe.
#include "platform/clock/clock.h"
#include "workstation/memdisplay.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include <cstdio>

int main(int argc, char** argv) {
    term_reset();
    MemDisplay screen;
    term_start(argc, argv, screen);
    std::fputs("qznet: the X11 window is not built yet; the screen is kept in memory (see qzheadless)\n", stderr);
    while (run_state == RUN_GOING) {
        if (!term_step()) term_wait(-1, 1000);
    }
    qz_exit(term_status());
}
