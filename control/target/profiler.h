// The profiler and the real-time counter's display: PROF and RTC, the
// sampling attempt of the key waits, and the tick count that stands in for
// the PC timer's interrupt while a run goes on asynchronously.
// prof_hook_install and rtc_show are declared in go.h, prof_hook_remove
// in runstate.h (run control calls them).
#pragma once
#include "control/core/qztypes.h"

constexpr u32 PROF_TICK_US = 55000;           // one tick of the PC timer
constexpr u32 PROF_TICK_MS = PROF_TICK_US / 1000;
constexpr u32 PROF_ANSWER_WAIT_US = 10000;    // the wait for a sample's answer
constexpr u32 PROF_ANSWER_POLLS = 1000000;    // and its polls at most (a clock that stands still)
constexpr int PROF_PERCENT_SIZE = 16;

enum prof_mode : u16 {
    PROF_OFF = 0,
    PROF_ON = 1,
    PROF_HOOKED = 2,                   // on, with the tick hook of an asynchronous run
};

struct prof_state {
    u16 mode = PROF_OFF;               // prof_mode
    u16 interval = 1;                  // sampling interval in ticks
    u16 tick = 0;                      // ticks counted while the hook is installed
    u16 last_tick = 0;                 // the tick of the last sample
    u32 user = 0;                      // samples in the loaded program's code
    u32 total = 0;                     // samples
    u16 rtc_on = 1;                    // RTC: the count is shown after stops
    bool operator==(const prof_state&) const = default;
};
extern prof_state prof;

void prof_sample();                    // one sampling attempt (the key waits' poll)
int prof_interval_due();               // 1 when a sample is due
// part as a percentage of whole: "100.%" when they are equal, else
// "%2d.%d%%" of the tenths; a whole of 0 gives " 0.0%".
const char* prof_percent(u32 part, u32 whole, char (&out)[PROF_PERCENT_SIZE]);
void prof_show();
void prof_clear();

void profiler_defaults();
