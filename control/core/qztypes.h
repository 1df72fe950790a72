// Basic types shared by every part of the control program.
#pragma once
#include "common/types.h"
#include <exception>

// An abandoned command unwinds to the command loop's recovery point.
struct CommandAbort {};

// A guard's undo, for a guard opened with in_flight exceptions under way.
// When the guard ends by an abandon, an abandon of the undo itself (a break
// key in its mailbox waits, which re-initialises the target) does not end
// the program: the abandon under way goes on. Otherwise the undo's abandon
// goes on as any other.
template <class F>
void guard_undo(int in_flight, F undo) {
    if (std::uncaught_exceptions() == in_flight) {
        undo();
        return;
    }
    try {
        undo();
    } catch (const CommandAbort&) {
    }
}

// A host file handle: slot 1..30 of the terminal's open-file table, 0xFFFF on failure.
using host_fd = u16;
constexpr host_fd HOST_FD_FAIL = 0xFFFF;
