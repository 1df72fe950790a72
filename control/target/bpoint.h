// Software breakpoints: the table, planting the break instruction around
// each run, pass counts, and the command string a breakpoint hands to the
// command loop when it stops the target. The stop number the stops leave
// is cmdloop.stop_bp_no (cmdloop.h).
#pragma once
#include "common/mips_regs.h"
#include "control/core/qztypes.h"

constexpr int BP_MAX = 16;              // 15 user entries and one temporary
constexpr int BP_USER_MAX = 15;
constexpr u16 BP_NO_FILE = 0xFFFF;
constexpr u32 BP_SYM_ONLY = 0xFFFFFFFF; // bp_print_sym_cmd: the symbol text alone

// An entry's state.
enum bp_entry_state : u8 {
    BPS_DISABLED = 0,
    BPS_ENABLED = 1,
    BPS_CLEARING = 2,                  // chosen by BC, about to go
};

// What the next run steps over first (bp.step_over).
enum step_over_kind : int {
    SO_NONE = 0,
    SO_BP_AT_PC = 1,                   // a breakpoint sits at the PC
    SO_WATCH = 2,                      // the last stop was a watch stop
};

// The stop code of the last stop (bp.stop_code, break_cause): a break
// instruction (or no stop) 0, another exception its exception code 1-31,
// a ROM trap of the board its cause bits shifted up by STOP_TRAP_SHIFT.
constexpr int STOP_CODE_BREAK = 0;
constexpr int STOP_TRAP_SHIFT = 8;
constexpr int STOP_ROM_OUTSIDE = 0x100;   // an access outside the enabled emulation ROM
constexpr int STOP_ROM_WRITE = 0x200;     // a write into the emulation ROM

struct bp_entry {
    u32 address = 0;
    u16 file = BP_NO_FILE;             // source-file record holding the address, 0xFFFF none
    u16 line = 0;
    u16 pass = 1;                      // stop on the pass-th arrival
    u8 state = BPS_DISABLED;           // a bp_entry_state
    u32 cmd = 0;                       // command string (pool handle), 0 none
    u32 saved = 0;                     // the word under the planted break instruction
    u8 planted = 0;                    // 1 while the break instruction stands at the address
    u8 word_saved = 0;                 // saved holds the word (planted, or left out at the PC)
    bool operator==(const bp_entry&) const = default;
};

struct bp_state {
    bp_entry e[BP_MAX] = {};
    int count = 0;                     // entries in use, creation order
    int temp = 0;                      // 1 while the last entry is a run's temporary entry
    int step_over = SO_NONE;           // a step_over_kind
    int stop_code = STOP_CODE_BREAK;   // break_cause of the last stop
    bool operator==(const bp_state&) const = default;
};
extern bp_state bp;

// The table.
int bp_add(u32 addr, u16 pass, int with_cmd);   // the pass count; the command text at arg_cursor
int bp_remove_addr(u32 addr);          // 0 removed, 1 none there
void bp_remove_at(int n);              // 0-based; later entries move up
void bp_clear_all();                   // BC * (also the program loader)
// Numbers 1 to count (default the breakpoints') into list as 0-based
// entries: their count, 0 for "*", -1 after an error.
int parse_bp_numbers(int* list, int limit, int count = -1);
const char* bp_command(int stop_no);   // command string of a stop number (1..STOP_NO_HW), or null

// The list display.
void bp_list();
void bp_print_where(u32 addr);
void bp_print_sym_cmd(u32 addr, u32 handle);

// Around a run.
void bp_arm();
int bp_disarm();                       // 1 run again (a pass count not yet reached), else 0
void bp_take_out();                    // every break instruction out, nothing counted

// The breakpoints planted for a run: bp_arm when the scope opens, and
// disarm() (bp_disarm) after the stop. A run abandoned with the target
// stopped takes them out on the way (bp_take_out); one that leaves the
// target running keeps them for the stop that the command loop collects
// (stop_done), as keep() does on purpose.
class bps_armed {
public:
    bps_armed();
    ~bps_armed() noexcept(false);
    bps_armed(const bps_armed&) = delete;
    bps_armed& operator=(const bps_armed&) = delete;
    int disarm();                      // bp_disarm's answer
    void keep();                       // the target runs on with them

private:
    int in_flight_;                    // exceptions in flight when the scope opened
    bool open_ = true;
};
void write_break_insn(u32 addr);
// The program's own word at addr, read as word: the word a planted break
// instruction stands over, else word itself.
u32 bp_program_word(u32 addr, u32 word);
void bp_plant_at(u32 addr);            // after stepping off the PC: plant the entries left out there
int bp_temp_add(u32 addr);             // the run's temporary entry; 0 ok, 1 table full
int bp_temp_remove();                  // 1 when the temporary entry was the hit (stop number cleared)

void bp_defaults();
