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

// The back trace (control/target): the frame of the function that holds
// the address. Returns that frame's innermost scope record number (1-based)
// or 0, and sets the evaluator's frame pointer; unwind_at_entry tells
// whether the address was the function's first instruction (its frame not
// built yet), eval_frame_base the frame pointer it set.
int frame_find(u32 address);
int unwind_at_entry();
u32 eval_frame_base();
