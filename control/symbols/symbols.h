// Symbol store, memory blocks and the evaluator entry points used by the core.
#pragma once
#include "control/core/qztypes.h"

void mem_init();
void blk_multi_off();                  // leave four-page mode                       // work areas and the symbol store
void sym_sort();
void code_window_start();              // code window to disassembly, drawn from address 0                       // re-sorts the address index when needed
int sym_define_global(const char* name, u32 value);   // 0 ok, nonzero store full
int sym_delete_global(const char* name);              // 0 deleted, nonzero not found

// Command handlers of the symbol subsystem.
void cmd_assemble();
void cmd_xsym();
void cmd_unasm();
void cmd_val();
void cmd_ins();
void cmd_fs();
void cmd_upush();
void cmd_upop();
void cmd_uend();
void cmd_def();
void cmd_view();
void cmd_watch();
void cmd_watch_y();

void symbols_defaults();
