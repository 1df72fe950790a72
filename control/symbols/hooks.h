// What the symbol store calls in modules that are built later. Each has
// its final signature; the placeholder bodies live in the unbuilt.cpp of
// the subsystem that owns it.
#pragma once
#include "control/core/codewin.h"      // the code window: code_forget_file, jump_hist_clear, and what a load shows
#include "control/core/qztypes.h"

// The source files (control/core): the line cache is emptied.
void src_cache_clear();

// What the load command calls after a load besides bp_clear_all
// (bpoint.h) and step_main_set (go.h).
// The watch window (control/symbols): every watch deleted (Y *).
void watch_clear_all();
// The source files (control/core): the directory of the program loaded,
// with its separator ("" none), in front of relative source names.
void src_prefix_set(const char* dir);
