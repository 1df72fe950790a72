// The boot stand-in: what the console's boot ROM and the cartridge's boot
// code do, done natively when the CPU fetches the reset vector.
//
// Cold or soft reset: read the cartridge header from emulation memory,
// apply its PI word to DOM1, check its checksum words (settings
// boot_checksum; a mismatch leaves the CPU spinning in the boot ROM and
// counts sim_counters.boot_checksum_bad), copy 1 MB from offset 0x1000 to
// the entry address. Then, on a cold reset of a cartridge with the 64DD
// drive program's mark (monimage.h): the CPU runs from the entry and the
// drive program (platform/sim/drive) starts, the monitor stays down.
// Otherwise, on a cold reset of a cartridge with the debugger boot signature and a usable monitor (register 5 bit 2, monitor
// RAM given back, a valid image with byte 0 nonzero): the monitor boot —
// the default vector block at 0x80000180, the saved-register area at
// BOOT_SAVED_AREA, the CPU context, monitor_booted. Otherwise (no
// signature, off-line image, or soft reset) the plain boot: the CPU runs
// from the entry with the monitor passive.
#pragma once
#include "platform/sim/common/simtypes.h"

namespace qzsim {

constexpr u32 BOOT_SAVED_AREA = 0x801FFF00;     // SP = this + 0x100 = 0x80200000
constexpr u32 BOOT_STATUS = 0x00400004;         // BEV | ERL
constexpr u32 BOOT_VECTOR_BLOCK = 0x80000180;   // default exception vector block
constexpr u32 BOOT_DEFAULT_HANDLER = 0x80000260;
// Where the boot leaves a CPU that it cannot start (bad checksum): a
// boot-ROM address that no native hook serves, so the CPU stays there.
constexpr u32 BOOT_SPIN = 0xBFC00400;

// Runs the boot stand-in; soft comes from Status.SR after the reset.
void boot_run(bool soft);

}  // namespace qzsim
