// Ctrl-Break and Ctrl-C become signals: SIGQUIT sets stop_request, SIGINT
// copies break_enable into pending_break. The handlers only store a flag.
#pragma once
#include <csignal>

extern volatile std::sig_atomic_t stop_request;
extern volatile std::sig_atomic_t pending_break;
extern volatile std::sig_atomic_t break_enable;

void hook_install();                   // saves the previous handlers (once)
void hook_restore();                   // no effect when nothing is installed
void hooks_defaults();                 // handlers back, flags at their load-time values

// While it lasts, Ctrl-C leaves no pending break (the target runs and takes
// the break itself); the flag comes back however the scope ends.
class break_disabled {
public:
    break_disabled() : saved_(break_enable) { break_enable = 0; }
    ~break_disabled() { break_enable = saved_; }
    break_disabled(const break_disabled&) = delete;
    break_disabled& operator=(const break_disabled&) = delete;

private:
    std::sig_atomic_t saved_;
};
