// The simulated target's own settings: which board it is, its sizes, its
// timing and the faults to inject. Read from a local file (not through the
// workstation) named by the environment variable QZSIM_CONFIG; without it,
// or for keys the file does not give, the defaults below, which match the
// sample kqzn64.cfg (an IF2 board at port 0x300).
//
// File format: one "key = value" per line; '#' starts a comment; blank
// lines ignored; keys case-insensitive; numbers decimal, or hexadecimal
// with 0x; booleans on/off, yes/no, 1/0. An unknown key or a bad value is
// an error naming the line (settings_parse fails and changes nothing).
//
//   board = if1 | pccard | if2          port = 0x300   (IF1 and IF2 base; a
//                                       PC card sits at pccard_port, which its driver reports)
//   pccard_driver = on                  pccard_port = 0x300
//   pccard_strict = off                 emu_mb = 32          (4, 8, 16, 32, 64)
//   rdram_mb = 4         (4, 8)         rdram_fill = zero | pattern
//   seed = 1                            power = on
//   fpga_preconfigured = off            boot_checksum = on
//   cassette = <path>                   time = wall | virtual
//   port_cost_us = 1                    wall_cap_us = 10000
//   cpu_rate = 94        (instructions per microsecond)
//   boot_delay_us = 20000               mon_cmd_us = 5       mon_word_us = 1
//   force_break = on                    force_break_after = 1000000 (instructions)
//   sample_withdraw_us = 2000           sample_hold_us = 20000
//   fault_fpga = none | never_ready | no_done
//   fault_monram = <offset>,<mask>,<value>
//   fault_mon = none | silent | ignore_cmd0 | flood
//   fault_mon_announce_us = 0           fault_mon_flood = 1500
//   fault_mon_fail = <first>,<last>     (virtual addresses that fail with reply 2)
//   power_off_at_us = 0                 power_on_at_us = 0   (0: never)
//   cassette_writable = off             (on: the cassette stores writes, in the file too)
//   fault_emu = <offset>,<mask>,<value> (one stuck byte of emulation memory)
// The 64DD disk drive (platform/sim/drive):
//   dd_drive = on        (off: the drive program finds no drive)
//   dd_disk = <path>     (the disk file, made when missing; empty: no disk)
//   dd_block_size = 1024 (bytes per block, 1 to 65536)
//   dd_disk_at_us = 0    (no disk before this target time)
//   dd_unformatted = off (a disk made now is unformatted)
//   dd_ipl = 0           (the IPL number of a disk made now)
//   dd_wait_us = 100000  (between two wait answers)
//   dd_error = <request>,<status>,<sense>,<kind>[,<space>,<size>]
//                        (the nth request since set-up fails so)
#pragma once
#include "platform/sim/common/simtypes.h"
#include "platform/sim/board/fpga.h"
#include "platform/sim/bus/bus.h"
#include <string>

namespace qzsim {

constexpr const char* SIM_CONFIG_ENV = "QZSIM_CONFIG";

enum SimTimeMode : u8 {
    TIME_WALL = 0,      // the sim follows the clock; each access catches up, capped
    TIME_VIRTUAL = 1,   // each port access advances the clock by port_cost_us
};

enum MonFault : u8 {
    MON_FAULT_NONE = 0,
    MON_FAULT_SILENT = 1,       // never announces, never answers
    MON_FAULT_IGNORE_CMD0 = 2,  // announces, but gives no reply to command 0
    MON_FAULT_FLOOD = 3,        // announces with fault_mon_flood stale replies
};

struct SimSettings {
    u8 board_kind = 2;                  // BoardKind
    u16 port = 0x300;
    bool pccard_driver = true;
    u16 pccard_port = 0x300;
    bool pccard_strict = false;
    u32 emu_mb = 32;
    u32 rdram_mb = 4;
    RdramFill rdram_fill = FILL_ZERO;
    u32 seed = 1;
    bool power = true;
    bool fpga_preconfigured = false;
    bool boot_checksum = true;
    std::string cassette;               // cartridge image for the cassette; empty: none
    SimTimeMode time = TIME_WALL;
    u32 port_cost_us = 1;
    u32 wall_cap_us = 10000;
    u32 cpu_rate = 94;
    u32 boot_delay_us = 20000;
    u32 mon_cmd_us = 5;
    u32 mon_word_us = 1;
    bool force_break = true;
    u64 force_break_after = 1000000;
    // A sample request the CPU has not taken this long after its edge is
    // withdrawn; what the target posts is held back this long at most
    // (longer than the host's wait for the answer, 10 ms).
    u32 sample_withdraw_us = 2000;
    u32 sample_hold_us = 20000;
    FpgaFault fault_fpga = FPGA_FAULT_NONE;
    s32 fault_monram_offset = -1;       // -1: no stuck bit
    u8 fault_monram_mask = 0, fault_monram_value = 0;
    MonFault fault_mon = MON_FAULT_NONE;
    u32 fault_mon_announce_us = 0;      // extra delay before the announcement
    u32 fault_mon_flood = 1500;
    u32 fault_mon_fail_first = 1, fault_mon_fail_last = 0;   // empty range: none
    u64 power_off_at_us = 0;
    u64 power_on_at_us = 0;
    bool cassette_writable = false;
    s32 fault_emu_offset = -1;          // -1: no stuck byte
    u8 fault_emu_mask = 0, fault_emu_value = 0;
    bool dd_drive = true;
    std::string dd_disk;
    u32 dd_block_size = 1024;
    u64 dd_disk_at_us = 0;
    bool dd_unformatted = false;
    u32 dd_ipl = 0;
    u32 dd_wait_us = 100000;
    u32 dd_error_request = 0;           // 0: none
    u32 dd_error_status = 0, dd_error_sense = 0, dd_error_kind = 0;
    u32 dd_error_space = 0, dd_error_size = 0;   // kind 2
};

// The settings in force (set by sim_setup).
inline SimSettings sim_cfg{};

// Parses settings text over s. 0 on success; -1 with the first error
// ("line N: ...") in err, s unchanged.
int settings_parse(const std::string& text, SimSettings& s, std::string& err);
// Defaults, then the file named by QZSIM_CONFIG when set. -1 when the file
// cannot be read or does not parse (err says why).
int settings_from_env(SimSettings& s, std::string& err);

}  // namespace qzsim
