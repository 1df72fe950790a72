// The register commands R, CP0, TLB and FPU, the register edit that the
// assignment line shares, and the displays other parts show after a stop.
#pragma once
#include "control/core/qztypes.h"

extern const char* const gpr_names[35];    // R0..R31, PC, LO, HI by copy slot
extern const char* const cp0_names[32];    // "" for the unnamed numbers
const char* exc_name(int code);           // the exception's short name, by code 0-31

int reg_edit(int assign);                 // 1 done, 0 refused (prs.cmd_err set)
int reg_show_edit(int index, int assign); // 1 go on, 0 end, -1 a bad value (prs.cmd_err set)
void reg_show_all();
void cp0_line(int number, int position);
void cp0_edit(int number, int assign);
void status_decode(int parts);           // bit 0 the first part, bit 1 the second
void cause_decode();
int index_before_eq();                   // a decimal number, -1 when there is none
void tlb_show_entry(int index);
void regs_cmd_defaults();
void fpu_show(int number, int slot, int dbl);   // number 32: FCR31
