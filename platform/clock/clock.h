// The one clock behind every delay, tick and time-out. In use it follows
// the monotonic clock; tests install the virtual clock, whose sleeps only
// advance its time.
#pragma once
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t now_us() = 0;
    virtual void sleep_us(std::uint64_t us) = 0;
};

class MonotonicClock : public Clock {
public:
    std::uint64_t now_us() override;
    void sleep_us(std::uint64_t us) override;
};

class VirtualClock : public Clock {
public:
    std::uint64_t now_us() override { return t_; }
    void sleep_us(std::uint64_t us) override { t_ += us; }
    void advance_us(std::uint64_t us) { t_ += us; }
private:
    std::uint64_t t_ = 0;
};

Clock& clock_get();
void clock_set(Clock* c);              // nullptr: back to the monotonic clock
inline std::uint64_t clock_now_ms() { return clock_get().now_us() / 1000; }
inline void clock_sleep_ms(std::uint64_t ms) { clock_get().sleep_us(ms * 1000); }
