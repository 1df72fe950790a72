// Ctrl-Break (SIGQUIT) and Ctrl-C (SIGINT) turned into flags. The handlers
// store one word each and nothing else.
#include "platform/signals/hooks.h"

volatile std::sig_atomic_t stop_request = 0;
volatile std::sig_atomic_t pending_break = 0;
volatile std::sig_atomic_t break_enable = 1;

namespace {
bool installed = false;
struct sigaction old_quit;
struct sigaction old_int;

void on_quit(int) { stop_request = 1; }
void on_int(int) { pending_break = break_enable; }

void set_handler(int sig, void (*fn)(int), struct sigaction* old) {
    struct sigaction sa {};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, old);
}
}

void hook_install() {
    if (installed) return;             // keep the handlers saved the first time
    set_handler(SIGQUIT, on_quit, &old_quit);
    set_handler(SIGINT, on_int, &old_int);
    installed = true;
}

void hook_restore() {
    if (!installed) return;
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigaction(SIGINT, &old_int, nullptr);
    installed = false;
}

void hooks_defaults() {
    hook_restore();
    stop_request = 0;
    pending_break = 0;
    break_enable = 1;
}
