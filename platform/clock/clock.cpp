#include "platform/clock/clock.h"
#include <chrono>
#include <thread>

std::uint64_t MonotonicClock::now_us() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void MonotonicClock::sleep_us(std::uint64_t us) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

namespace {
MonotonicClock monotonic;
Clock* current = &monotonic;
}

Clock& clock_get() { return *current; }
void clock_set(Clock* c) { current = c ? c : &monotonic; }
