// What the symbol store calls in modules that are built later. Each has
// its final signature; the placeholder bodies live in the unbuilt.cpp of
// the subsystem that owns it.
#pragma once
#include "control/core/qztypes.h"

// The code window (control/core): the name of the file it shows and its
// state word are forgotten; the jump history is emptied.
void code_forget_file();
void jump_hist_clear();

// The source files (control/core): the line cache is emptied.
void src_cache_clear();

// What the load command calls after a load besides bp_clear_all
// (bpoint.h) and step_main_set (go.h).
// The watch window (control/symbols): every watch deleted (Y *).
void watch_clear_all();
// The source files (control/core): the directory of the program loaded,
// with its separator ("" none), in front of relative source names.
void src_prefix_set(const char* dir);
// The code window (control/core): whether it is to show source; the
// current source file from line 1; the disassembly at the PC.
int code_wants_source();
void code_show_source_start();
void code_show_pc();
