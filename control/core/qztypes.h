// Basic types shared by every part of the control program.
#pragma once
#include "common/types.h"

// An abandoned command unwinds to the command loop's recovery point.
struct CommandAbort {};

// A host file handle: slot 1..30 of the terminal's open-file table, 0xFFFF on failure.
using host_fd = u16;
constexpr host_fd HOST_FD_FAIL = 0xFFFF;
