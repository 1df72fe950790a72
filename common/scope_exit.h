// Work that must be undone however a scope ends: normally, or by an
// exception (an abandoned command unwinds to the command loop's recovery
// point). release() keeps the work.
#pragma once
#include <utility>

template <class F>
class [[nodiscard]] scope_exit {
public:
    explicit scope_exit(F f) : f_(std::move(f)) {}
    // The undo may end the program, which tests see as an exception.
    ~scope_exit() noexcept(false) {
        if (active_) f_();
    }
    scope_exit(const scope_exit&) = delete;
    scope_exit& operator=(const scope_exit&) = delete;
    void release() { active_ = false; }

private:
    F f_;
    bool active_ = true;
};
