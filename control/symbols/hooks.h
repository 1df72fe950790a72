// What the symbol store and the load command call in the core's modules:
// the source files and the watch window.
#pragma once
#include "control/core/ui/codewin.h"      // the code window: code_forget_file, jump_hist_clear, and what a load shows
#include "control/core/qztypes.h"

// The source files (control/core/ui): the line cache is emptied and the file
// held is forgotten (its line table is gone).
void src_cache_clear();

// What the load command calls after a load besides bp_clear_all
// (bpoint.h) and step_main_set (go.h).
// The watch window (control/symbols): every watch deleted (Y *).
void watch_clear_all();
// The source files (control/core/ui): the directory of the program loaded,
// with its separator ("" none), in front of relative source names.
void src_prefix_set(const char* dir);
