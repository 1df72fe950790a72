// The test interface of the simulated target: set-up with test settings,
// time, direct access to the memories, injected faults and scheduled
// events. CPU state is read and written through the global records
// directly (cpu in platform/sim/cpu/cpu.h, with cp0_read/cp0_write and the
// FPR views of platform/sim/fpu/fpu.h); the logs and counters are in
// platform/sim/common/simlog.h; the monitor's state is mon (monitor.h),
// the board's board (board.h), the 64DD drive program's drive and its
// disk's disk (platform/sim/drive).
#pragma once
#include "platform/sim/common/simtypes.h"
#include "platform/sim/control/settings.h"
#include <string>

namespace qzsim {

// Settings for tests: virtual time, no force_break, a small CPU rate (10
// instructions per microsecond), FPGA preconfigured, zero-filled RDRAM,
// seed 1; everything else as the defaults.
SimSettings sim_test_settings();

// Installs a fresh VirtualClock (owned here) as the clock, then sim_setup,
// and keeps the monitor's logs (sim_mon_log_on). sim_test_end puts the
// previous clock back, shuts the simulation down and turns the logs off.
void sim_test_begin(const SimSettings& s);
void sim_test_end();

// Advances the virtual clock by us and brings the simulation up to it.
void sim_run_us(u64 us);

// Memories by offset. Out-of-range parts are not touched; the return is
// the number of bytes copied.
enum SimMem : u8 {
    MEM_RDRAM = 0,      // offset = physical address
    MEM_EMU = 1,        // emulation memory (installed size)
    MEM_MONRAM = 2,     // board monitor RAM (32 KB)
    MEM_PI = 3,         // PI registers, offset 0-0x33, big-endian words
};
u32 sim_peek(SimMem m, u32 off, u8* buf, u32 n);
u32 sim_poke(SimMem m, u32 off, const u8* buf, u32 n);   // reports RDRAM/EMU writes to cpu_mem_written

// Loads a file of the repository into emulation memory at off (a ROM image
// made by the packer, say). false when it cannot be read.
bool sim_load_emu(const std::string& path, u32 off);

// Faults and events at a target time.
void sim_power_at(u64 t_us, bool on);
void sim_set_power(bool on);                     // now
void sim_monram_stuck(s32 off, u8 mask, u8 value);   // off < 0: none
void sim_emu_stuck(s32 off, u8 mask, u8 value);      // one emulation-memory byte; off < 0: none

}  // namespace qzsim
