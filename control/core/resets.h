// The program-start reset: one table of every module's reset, run in table
// order. Each module's state lives in its record (declared in the module's
// header, with its load-time values as default member initialisers); its
// reset assigns the defaults back and resets the module's private state.
#pragma once
#include <span>
#include <type_traits>

struct module_reset {
    const char* name;
    void (*reset)();
    bool (*at_default)();              // the module's records equal their defaults; null: no record
};

std::span<const module_reset> module_resets();

// Every module back to its load-time state (start-up step 0, and the tests).
void all_defaults();

// A record equals a freshly made one.
template <auto& R>
bool at_default() {
    return R == std::remove_cvref_t<decltype(R)>{};
}
