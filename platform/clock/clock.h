// The one clock behind every delay, tick and time-out. In use it follows
// the monotonic clock; tests install the virtual clock, whose sleeps only
// advance its time.
#pragma once
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t now_us() = 0;
    // Waits us microseconds (the virtual clock only moves on), counted by
    // clock_sleeps.
    void sleep_us(std::uint64_t us);

protected:
    virtual void wait_us(std::uint64_t us) = 0;
};

class MonotonicClock : public Clock {
public:
    std::uint64_t now_us() override;

protected:
    void wait_us(std::uint64_t us) override;
};

class VirtualClock : public Clock {
public:
    std::uint64_t now_us() override { return t_; }
    // Moves the time on as a sleep does (and counts as one).
    void advance_us(std::uint64_t us) { sleep_us(us); }

protected:
    void wait_us(std::uint64_t us) override { t_ += us; }

private:
    std::uint64_t t_ = 0;
};

Clock& clock_get();
void clock_set(Clock* c);              // nullptr: back to the monotonic clock
inline std::uint64_t clock_now_ms() { return clock_get().now_us() / 1000; }
inline void clock_sleep_ms(std::uint64_t ms) { clock_get().sleep_us(ms * 1000); }

// How many sleeps the process has done on any clock. A reading of the
// clock is stale once this has moved on since it was taken; one who keeps
// a reading between costly reads (the simulation) looks here first.
std::uint64_t clock_sleeps();
