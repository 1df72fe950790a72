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
// The parameter count of the function of that frame (from its type).
int unwind_param_count();
// Of that frame: the register that still holds a parameter whose place is
// size bytes at off from the frame pointer, when the function's prologue
// stores it there from an argument register and the frame's PC has not
// passed that store yet (registers 32-63 are the FPRs); -1 otherwise (the
// place holds it, or no prologue store fills it).
int unwind_param_reg(u32 off, u32 size);

// What the load command calls after a load.
// Breakpoints (control/target): every breakpoint cleared (BC *).
void bp_clear_all();
// Go and step (control/target): the record of main (1-based, 0 none) that
// the first source-level step of an object-file load runs to.
void step_main_set(u32 record);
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

// The back trace (control/target), as the evaluator reads it: the quiet
// probe of the innermost frame (1 + its argument words, 0 no frame), word
// n of that frame, and where the frame being looked at saved a general
// register (0: not saved, the register copy holds it).
int bt_probe();
u32 frame_word(int n);
u32 unwind_save_addr(int reg);
