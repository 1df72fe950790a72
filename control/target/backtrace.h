// The back trace: the unwinder of the program's MIPS call frames, read
// from each function's prologue in target memory, the K command, and the
// frame context that the evaluator and the value display read for locals
// and register variables of outer frames.
#pragma once
#include "control/core/qztypes.h"

// frame_step modes; FRAME_FILE_LINE may be added to the printing modes.
constexpr int FRAME_PRINT = 0;         // "%08lx " with the PC, the label and the arguments
constexpr int FRAME_QUIET_ARGS = 2;    // nothing printed; 1 + the argument words
constexpr int FRAME_ENTRY_LINE = 3;    // on a new line, only at a function's first instruction
constexpr int FRAME_NO_ADDR = 4;       // the label and the arguments (K)
constexpr int FRAME_QUIET = 5;         // nothing printed
constexpr int FRAME_FILE_LINE = 0x1000;

constexpr int UNWIND_REGS = 40;        // R0..R31, PC, LO, HI and five more
constexpr int BT_LINE_SIZE = 150;      // one captured frame line of K
constexpr int BT_MAX_LINES = 80;       // the most screen lines a window has
constexpr int RA_SEARCH_WORDS = 32;    // stack words tried for a lost return address
constexpr int PROLOGUE_WORDS = 32;     // prologue words read for the frame instruction
constexpr int FRAME_FIND_STEPS = 100;  // frames walked to find a function's frame
constexpr int BT_ARG_WORDS = 10;       // argument words shown for a function without scope

struct unwind_state {
    u32 pc = 0;                        // the frame's PC; after a step the caller's return address
    u32 sp = 0;                        // the SP inside the frame being stepped
    u32 frame_base = 0;                // moves up by each frame's size
    u32 arg_frame = 0;                 // where the frame's arguments and locals are counted from
    u32 regs[UNWIND_REGS] = {};        // the registers as the frame sees them
    u32 saved_at[UNWIND_REGS] = {};    // where an inner frame saved each register, 0 live
    int last_frame = 0;                // the walk stops after this frame
    int at_entry = 0;                  // the PC is its function's first instruction
    u32 func_start = 0;                // the function of the last func_of_addr
    u32 func_type = 0;                 // its chain, 0 none
    u32 func_name = 0;                 // its name handle
    int param_count = 0;               // from its type
    u32 step_pc = 0;                   // the PC the last step started from
    u32 eval_frame = 0;                // the evaluator's frame pointer (frame_find)
    bool operator==(const unwind_state&) const = default;
};
extern unwind_state unwind;

void unwind_start();
// The function that holds an address (sets func_start, func_type and
// func_name); its name handle, 0 none.
u32 func_of_addr(u32 addr);
// A function type's parameter count and return type.
int func_type_info(u32 type, u32* ret_type);
int frame_step(int mode);
void frame_regs_saved(u32 pc);
u32 unwind_pc();

// The frame of the function that holds the address. Returns that frame's
// innermost scope record number (1-based) or 0, and sets the evaluator's
// frame pointer; unwind_at_entry tells whether the address was the
// function's first instruction (its frame not built yet), eval_frame_base
// the frame pointer it set.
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
// As the evaluator reads the stopped program: the quiet probe of the
// innermost frame (1 + its argument words, 0 no frame), word n of that
// frame, and where the frame being looked at saved a general register
// (0: not saved, the register copy holds it).
int bt_probe();
u32 frame_word(int n);
u32 unwind_save_addr(int reg);

// K is declared with target control's command handlers (target.h).
// The right-hand pane's back-trace and stack views (rows 1 to L - 1 from
// the pane column + 1, inside the popup output state), and the blanks from
// a column to a row's end.
void bt_window();
void stack_window();
void scr_pad_eol(int column, int row);
void backtrace_defaults();
