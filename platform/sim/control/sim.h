// The simulation's control part: set-up, target time and the scheduler that
// advances the board, the CPU and the monitor together.
//
// Time. The simulation keeps its own target time in microseconds, the
// console's time, and only ever moves it forward:
//   - by the cost of every port access (port_cost_us): an exchange with
//     the monitor or a running program costs the target time the model
//     gives it, however fast the host makes its accesses;
//   - towards the time of the one clock (platform/clock):
//     - virtual (tests): the access costs are sleeps of the clock; the
//       control program's delays advance it by their length; the
//       simulation catches up at the next access, whole.
//     - wall (interactive): target time follows the wall clock where the
//       console would have waited on real time (a CPU that computes, or
//       waits for a time), so that the console runs at its modelled rate
//       however seldom the control program looks. A port access looks at
//       the clock only after a number of accesses or a sleep of the clock
//       (idle waits always look); in between the accesses' costs alone
//       move target time. Where the costs have taken target time ahead of
//       the clock, the clock follows the target. One catch-up to the
//       clock takes at most wall_slice_us of host time; the work left
//       over is done by later catch-ups (the target lags behind the clock
//       meanwhile, by at most wall_lag_us: beyond that a host slower than
//       the console slows the target down). After a catch-up cut short,
//       the accesses of the next wall_slice_us leave the simulation as it
//       is (the control program's turn); the idle waits (sim_idle) catch
//       up regardless. With the pace setting "unthrottled" the CPU runs as
//       fast as the host allows: each idle catch-up runs it for one slice
//       of host time, target time moves on with its work, and the clock is
//       taken as following the target.
// A CPU that waits in a loop on the board's target-side status, which only
// the host or the board's events change (cpu_poll_read), costs no host
// time: its time passes at once, up to the next event.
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

// What a CPU waiting on the board's status can see of the world (see
// cpu_poll_read): while all of it stays as it was when it began to wait,
// it still waits.
struct SimWaitView {
    u32 status;                 // the target-side status
    u32 ip_lines;               // the CPU's interrupt inputs
    u64 outside_writes;         // memory written from outside the CPU
    u64 pc;
    bool force_int, win_target, mon_target;
    bool operator==(const SimWaitView&) const = default;
};

struct SimRun {
    bool set_up;
    u64 now_us;                 // target time
    s64 clock_base_us;          // clock time of target time 0 (wall time: moved by a lag beyond the bound,
                                // or back by an unthrottled target's lead)
    bool cpu_booted;            // a reset has been taken since the line was released
    bool cpu_stalled;           // the last slice stalled on a board memory
    u64 break_pending_since;    // retired count when the break latch was set (force_break)
    u64 event_at[EV_COUNT];     // SIM_NEVER when none
    u64 host_deadline_us = SIM_NEVER;   // wall time: clock time at which the current catch-up stops (SIM_NEVER: none)
    bool cut_short;                     // wall time: the last catch-up stopped at its deadline with CPU work left
    u64 turn_until_us;                  // wall time: clock time before which port accesses leave the simulation be
    bool cpu_waiting;                   // the CPU's last run ended waiting on the board (its time let pass)
    SimWaitView waiting_on;             // ... and what it saw then
    u64 charged_us;                     // wall time: the accesses' costs not yet caught up
    u32 unlooked;                       // wall time: accesses since the clock was last read
    u64 sleeps_seen;                    // wall time: clock_sleeps() at that read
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
// every access). Runs nothing when not set up.
void sim_sync();
// The same for an idle wait of the control program, which has nothing
// else to do: it catches up even during the control program's turn.
// True when CPU work is left that could be done at once (the catch-up was
// cut short, or an unthrottled CPU may run on).
bool sim_catch_up_idle();
// After each port access: its cost (port_cost_us) is owed to target time;
// on the virtual clock it is slept.
void sim_charge_access();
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
