// The simulation's control part: set-up, target time and the scheduler that
// advances the board, the CPU and the monitor together.
//
// Time. The simulation keeps its own target time in microseconds and only
// ever moves it forward to the time of the one clock (platform/clock):
//   - virtual (tests): each port access advances the clock by the access
//     cost; the control program's delays advance it by their length; the
//     simulation catches up at the next access. No wall-clock reads.
//   - wall (interactive): the clock follows the monotonic clock; each
//     access catches up to it, but runs at most wall_cap_us of target work
//     per catch-up (time still jumps to now, the CPU just does less). The
//     host time a catch-up that ran the CPU takes is left out of target
//     time; without CPU work it stays target time.
// Catching up runs, in time order, the timed events that fall due and the
// CPU at cpu_rate instructions per microsecond while it may run (power on,
// reset released, booted, the monitor not holding it, no stall), and lets
// the monitor serve its queue while it holds the CPU.
#pragma once
#include "platform/sim/common/simtypes.h"
#include "platform/sim/control/settings.h"

namespace qzsim {

// Timed events. A small table of handlers by kind; one pending event per
// kind (scheduling again replaces it).
enum SimEvent : u8 {
    EV_BOOT = 0,        // the reset line has been released for the boot delay: cold reset of the CPU
    EV_FPGA_READY,      // the FPGA leaves INIT_WAIT
    EV_POWER_OFF,       // scheduled power switch
    EV_POWER_ON,
    EV_MONITOR,         // the monitor's next item is due
    EV_DRIVE,           // the 64DD drive program's next item is due
    EV_SAMPLE,          // the board's sample request: its withdrawal, the end of its hold
    EV_COUNT
};

struct SimRun {
    bool set_up;
    u64 now_us;                 // target time
    u64 clock_base_us;          // clock time of target time 0 (wall time: moved on by the CPU catch-ups' own time)
    u64 cpu_owed;               // instructions the CPU is behind the target time
    bool cpu_booted;            // a reset has been taken since the line was released
    bool cpu_stalled;           // the last slice stalled on a board memory
    u64 break_pending_since;    // retired count when the break latch was set (force_break)
    u64 event_at[EV_COUNT];     // SIM_NEVER when none
    u64 cpu_skip_until;         // wall time: the CPU does no work before this target time
    bool cpu_worked;            // the CPU executed instructions since the catch-up began
};

inline SimRun sim_run{};

// Fresh simulation from settings: clears the logs, sets up the bus, the
// board and the monitor, resets the CPU and holds it (the board's reset
// line is low), and takes the clock's current time as target time 0.
void sim_setup(const SimSettings& s);
// The same with settings_from_env; a bad file is reported on stderr and
// the defaults are used.
void sim_setup_from_env();
void sim_shutdown();            // frees the memories; the next port access sets up again

// Brings the simulation up to the clock (called by the port layer before
// every access and by sim_idle). Runs nothing when not set up.
void sim_sync();
// Runs the simulation up to target time t (no effect when t <= now).
void sim_advance_to(u64 t_us);
inline u64 sim_now() { return sim_run.now_us; }

void sim_schedule(SimEvent ev, u64 at_us);
void sim_cancel(SimEvent ev);

// Notifications from the board.
void sim_reset_line(bool released);     // register 20 bit 0 changed (or power changed)
void sim_soft_reset();                  // register 21 bit 0 rising edge
void sim_break_latched();               // starts the force_break count

}  // namespace qzsim
