/*
 * Every sleep passes through Clock::sleep_us, which adds to one process-wide count and then lets
 * the clock wait in its own way. clock_get hands out the installed clock, the monotonic one by
 * default.
 */
#include "platform/clock/clock.h"
#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<std::uint64_t> sleeps{0};     // a test's helper threads may sleep too
}

void Clock::sleep_us(std::uint64_t us) {
    sleeps.fetch_add(1, std::memory_order_relaxed);
    wait_us(us);
}

std::uint64_t clock_sleeps() { return sleeps.load(std::memory_order_relaxed); }

std::uint64_t MonotonicClock::now_us() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void MonotonicClock::wait_us(std::uint64_t us) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

namespace {
MonotonicClock monotonic;
Clock* current = &monotonic;
}

Clock& clock_get() { return *current; }
// Only the pointer is kept, so the caller's clock must outlive its time as the current one.
void clock_set(Clock* c) { current = c ? c : &monotonic; }
