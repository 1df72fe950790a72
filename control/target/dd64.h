// The 64DD disk drive: DDW, DDR and LEOWRITE (cmd_dd), the drive program
// dd64.drv that they load into the emulation ROM and talk to through the
// mailbox, the IPL image ipl4rom with its checksum shortcut, and the
// target's restore after drive work. The load command's script reaches it
// through target.h (ipl4rom_sum, ipl4rom_load, dd_write_line).
#pragma once
#include "control/core/qztypes.h"

struct dd64_state {
    // The drive program, or a partial ROM image, occupies the emulation
    // ROM: a restore is due.
    int drive_loaded = 0;
    // The drive program holds the target (started by a reset, no INIT
    // since): the monitor does not answer, and a restore is due as well.
    int drive_running = 0;
    u32 ipl_length = 0;                // ipl4rom's size at its last full load; 0 none
    u32 ipl_sum = 0;                   // the emulation ROM's checksum after that load
    int ipl_remembered_ok = 0;         // ipl4rom_sum took the checksum below
    u32 ipl_remembered = 0;
    u32 header_cache[2] = {};          // the header checksum words of ipl4rom's image
    u32 lbas_done = 0;                 // blocks of the last transfer
    // Drive work was abandoned and its restore not finished (abandoned in
    // turn while the break key was held): the command loop does it.
    int restore_due = 0;
    bool operator==(const dd64_state&) const = default;
};
extern dd64_state dd64;

// When the drive-loaded flag is set (or the drive program holds the
// target): the target re-initialised as INIT does it, and the MONITOR
// SPEED word applied to the cartridge bus.
void dd_restore();
// Monitor command 125 over the emulation ROM from 0xB0000000 for the
// remembered ipl4rom length.
u32 rom_checksum();
// INIT's part, once the monitor has started: the drive program is gone
// from the target.
void dd_init_forget();

void dd64_defaults();
