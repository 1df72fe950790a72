// The terminal: the control program's screen in an X window, its keys,
// clicks and resizes, and the requests it serves.
#include "platform/clock/clock.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include "workstation/qzwinx11.h"

using namespace qzterm;

int main(int argc, char** argv) {
    term_reset();
    X11Display screen;
    term_start(argc, argv, screen);
    while (net.run_state == RUN_GOING) {
        bool busy = false;
        while (net.run_state == RUN_GOING && WEvent()) busy = true;
        if (term_step()) busy = true;
        if (!busy) term_wait(winx11_fd(), 1000);
    }
    qz_exit(term_status());
}
