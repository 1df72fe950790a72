// Set-up, target time and the scheduler: the board's timed events, the
// CPU at its rate and the monitor's queue, in time order.
#include "platform/sim/control/sim.h"
#include "platform/clock/clock.h"
#include "platform/sim/board/board.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/drive/drive.h"
#include "platform/sim/monitor/monitor.h"
#include <cstdio>

namespace qzsim {

namespace {

bool cpu_may_run() {
    return board_cpu_released() && sim_run.cpu_booted && !monitor_holds_cpu();
}

void fire(SimEvent ev) {
    switch (ev) {
    case EV_BOOT:
        cpu_reset(false);
        sim_run.cpu_booted = true;
        sim_run.cpu_stalled = false;
        break;
    case EV_POWER_OFF:
        board_power(false);
        break;
    case EV_POWER_ON:
        board_power(true);
        break;
    case EV_SAMPLE: {
        const u64 next = board_sample_event();
        if (next != SIM_NEVER) sim_schedule(EV_SAMPLE, next);
        break;
    }
    case EV_FPGA_READY:     // the FPGA model looks at the time itself
    case EV_MONITOR:        // served below on every step
    case EV_DRIVE:
    case EV_COUNT:
        break;
    }
}

// Events due at the current time, then the monitor.
void run_due() {
    for (;;) {
        int due = -1;
        for (int e = 0; e < EV_COUNT; ++e)
            if (sim_run.event_at[e] <= sim_run.now_us &&
                (due < 0 || sim_run.event_at[e] < sim_run.event_at[due]))
                due = e;
        if (due < 0) break;
        sim_run.event_at[due] = SIM_NEVER;
        fire(static_cast<SimEvent>(due));
    }
    u64 wake = monitor_run(sim_run.now_us);
    if (wake != SIM_NEVER && wake <= sim_run.now_us) wake = sim_run.now_us + 1;
    sim_run.event_at[EV_MONITOR] = wake;
    wake = drive_run(sim_run.now_us);
    if (wake != SIM_NEVER && wake <= sim_run.now_us) wake = sim_run.now_us + 1;
    sim_run.event_at[EV_DRIVE] = wake;
}

u64 next_event() {
    u64 t = SIM_NEVER;
    for (u64 at : sim_run.event_at) t = at < t ? at : t;
    return t;
}

// With wall time the CPU runs in chunks between two looks at the host
// clock: this fraction of a slice's work at the modelled rate.
constexpr u64 WALL_CHUNKS_PER_SLICE = 16;
// With wall time a port access looks at the clock only when this many
// accesses have passed since the last look, or the clock has slept since
// (idle waits always look): in between, target time moves by the
// accesses' own costs.
constexpr u32 WALL_ACCESSES_PER_LOOK = 256;

bool past_deadline() {
    return sim_run.host_deadline_us != SIM_NEVER && clock_get().now_us() >= sim_run.host_deadline_us;
}

// Instructions the CPU may retire before a forced break falls due
// (SIM_NEVER: none pending); sets the forced interrupt once it has.
u64 force_break_room() {
    if (!sim_cfg.force_break || !board.break_latch) return SIM_NEVER;
    if (cpu.retired < sim_run.break_pending_since) sim_run.break_pending_since = cpu.retired;
    const u64 due = sim_run.break_pending_since + sim_cfg.force_break_after;
    if (cpu.retired < due) return due - cpu.retired;
    if (!cpu.force_int) {
        cpu.force_int = true;
        ++sim_counters.cpu_forced_breaks;
        sim_run.break_pending_since = SIM_NEVER;
    }
    return SIM_NEVER;
}

// Lets up to n instructions of the waiting CPU pass (cpu_idle_skip); how many.
u64 let_pass(u64 n) {
    const u64 k = cpu_idle_skip(n);
    sim_counters.cpu_idle_skipped += k;
    return k;
}

SimWaitView wait_view() {
    return {mbx_t_status(), cpu.ip_lines, cpu.x_outside_writes, cpu.pc, cpu.force_int, board.win_target,
            board.mon_target};
}

// Runs the CPU from now towards until; returns the time it got to (earlier
// when it stopped at a native entry point, so the monitor acts in time, or
// when the catch-up's host time ran out). A CPU that waits in a loop only
// the board ends (cpu_poll_read) lets the rest of the time pass at once,
// and goes on doing so, without running, as long as nothing it could see
// has changed.
u64 run_cpu(u64 until) {
    const u64 from = sim_run.now_us;
    if (!cpu_may_run()) {
        sim_run.cpu_waiting = false;
        return until;
    }
    const u64 rate = sim_cfg.cpu_rate ? sim_cfg.cpu_rate : 1;
    const u64 budget = (until - from) * rate;
    u64 done = 0;
    if (sim_run.cpu_waiting) {
        const u64 room = force_break_room();
        if (sim_run.waiting_on == wait_view()) {
            done = let_pass(budget < room ? budget : room);
            if (done == budget) return until;
        }
        sim_run.cpu_waiting = false;
    }
    u64 chunk = budget;
    if (sim_run.host_deadline_us != SIM_NEVER) {
        chunk = u64{sim_cfg.wall_slice_us} * rate / WALL_CHUNKS_PER_SLICE;
        if (chunk == 0) chunk = 1;
    }
    while (done < budget && cpu_may_run()) {
        const u64 room = force_break_room();
        u64 slice = budget - done;
        if (slice > chunk) slice = chunk;
        if (slice > room) slice = room;
        const CpuRunResult r = cpu_run(slice);
        sim_run.cpu_waiting = false;
        done += r.executed;
        if (r.why == CPU_STALLED) {
            sim_run.cpu_stalled = true;
            return until;
        }
        sim_run.cpu_stalled = false;
        if (r.why == CPU_NATIVE) {
            // The entry happens at the time the work got to (the monitor
            // stops the real-time counter then).
            const u64 t = from + done / rate;
            if (t > sim_run.now_us) sim_run.now_us = t;
            monitor_native_fetch(r.native_pa);
            return t > from ? t : from + 1 < until ? from + 1 : until;
        }
        if (r.why == CPU_IDLE) {
            // Waiting costs no host time: the rest passes (up to a forced
            // break or a Compare match, where the CPU runs again).
            u64 rest = budget - done;
            if (room != SIM_NEVER && rest > room - r.executed) rest = room - r.executed;
            done += let_pass(rest);
            sim_run.cpu_waiting = true;
            sim_run.waiting_on = wait_view();
            continue;
        }
        if (r.executed == 0 && r.why == CPU_BUDGET) break;
        if (done < budget && past_deadline()) {
            // The rest is owed: target time stops where the work got to.
            sim_run.cut_short = true;
            return from + done / rate;
        }
    }
    return until;
}

// Target time as the clock has it at clock time now.
u64 clock_target_time(u64 now) {
    const s64 t = static_cast<s64>(now) - sim_run.clock_base_us;
    return t > 0 ? static_cast<u64>(t) : 0;
}

// With wall time: whether this access may leave the clock unread (see
// WALL_ACCESSES_PER_LOOK).
bool wall_look_due(bool idle) {
    if (!idle && ++sim_run.unlooked < WALL_ACCESSES_PER_LOOK && sim_run.sleeps_seen == clock_sleeps())
        return false;
    sim_run.unlooked = 0;
    sim_run.sleeps_seen = clock_sleeps();
    return true;
}

void catch_up(bool idle) {
    if (!sim_run.set_up) return;
    if (sim_cfg.time != TIME_WALL) {
        sim_advance_to(clock_target_time(clock_get().now_us()));
        return;
    }
    // What the accesses since the last catch-up cost is owed to target
    // time in any case: time as the console has it, however fast the host
    // makes them.
    const u64 owed = sim_run.now_us + sim_run.charged_us;
    if (!wall_look_due(idle)) {
        if (sim_run.turn_until_us) return;          // the control program's turn: owed later
        sim_run.charged_us = 0;
        sim_advance_to(owed);
        return;
    }
    const u64 start = clock_get().now_us();
    if (!idle && start < sim_run.turn_until_us) return;
    sim_run.charged_us = 0;
    const u64 slice = sim_cfg.wall_slice_us ? sim_cfg.wall_slice_us : 1;
    // Unthrottled, an idle wait lets a CPU that may run (and is not
    // waiting on the board) work a slice of target time ahead of wherever
    // it is, for at most a slice of host time (an access catches up only
    // to the clock, which follows the target).
    const bool ahead = idle && sim_cfg.pace == PACE_UNTHROTTLED && cpu_may_run() && !sim_run.cpu_waiting;
    u64 goal = clock_target_time(start);
    if (goal < owed) goal = owed;
    if (ahead) goal = (goal > sim_run.now_us ? goal : sim_run.now_us) + slice;
    sim_run.cut_short = false;
    sim_run.host_deadline_us = start + slice;
    sim_advance_to(goal);
    sim_run.host_deadline_us = SIM_NEVER;
    const u64 end = clock_get().now_us();
    const u64 wall = clock_target_time(end);
    if (ahead || sim_run.now_us > wall) {
        // Target time is ahead of the clock (the accesses' costs, or an
        // unthrottled CPU's work): the clock follows it.
        sim_run.clock_base_us = static_cast<s64>(end) - static_cast<s64>(sim_run.now_us);
    } else if (wall > sim_run.now_us + sim_cfg.wall_lag_us) {
        // A host slower than the console: the lag beyond the bound is given up.
        sim_run.clock_base_us += static_cast<s64>(wall - sim_run.now_us - sim_cfg.wall_lag_us);
    }
    sim_run.turn_until_us = sim_run.cut_short ? end + slice : 0;
}

}  // namespace

void sim_setup(const SimSettings& s) {
    simlog_clear();
    sim_mon_log_on = false;     // the test interface turns the logs on
    sim_cfg = s;
    sim_run = SimRun{};
    for (auto& at : sim_run.event_at) at = SIM_NEVER;
    sim_run.clock_base_us = static_cast<s64>(clock_get().now_us());
    sim_run.host_deadline_us = SIM_NEVER;
    sim_run.break_pending_since = SIM_NEVER;
    bus_setup(s.rdram_mb, s.rdram_fill, s.seed);
    board_setup(s);
    monitor_setup(s);
    drive_setup(s);
    cpu = CpuState{};
    cpu_reset(false);
    if (s.power_off_at_us) sim_run.event_at[EV_POWER_OFF] = s.power_off_at_us;
    if (s.power_on_at_us) sim_run.event_at[EV_POWER_ON] = s.power_on_at_us;
    sim_run.set_up = true;
}

void sim_setup_from_env() {
    SimSettings s;
    std::string err;
    if (settings_from_env(s, err) != 0) {
        std::fprintf(stderr, "simulated target: %s; using the defaults\n", err.c_str());
        s = SimSettings{};
    }
    sim_setup(s);
}

void sim_shutdown() {
    monitor_down();
    drive_down();
    disk_close();
    bus.rdram = {};
    board.emu = {};
    board.cassette = {};
    sim_run = SimRun{};
}

void sim_sync() { catch_up(false); }

bool sim_catch_up_idle() {
    catch_up(true);
    return sim_run.set_up && (sim_run.cut_short || (sim_cfg.time == TIME_WALL && sim_cfg.pace == PACE_UNTHROTTLED &&
                                                     cpu_may_run() && !sim_run.cpu_waiting));
}

void sim_charge_access() {
    if (sim_cfg.time == TIME_VIRTUAL) clock_get().sleep_us(sim_cfg.port_cost_us);
    else sim_run.charged_us += sim_cfg.port_cost_us;
}

void sim_advance_to(u64 t_us) {
    if (!sim_run.set_up) return;
    for (;;) {
        run_due();
        if (sim_run.now_us >= t_us || sim_run.cut_short) break;
        const u64 ev = next_event();
        const u64 until = ev < t_us ? ev : t_us;
        sim_run.now_us = run_cpu(until);
    }
}

void sim_schedule(SimEvent ev, u64 at_us) { sim_run.event_at[ev] = at_us; }
void sim_cancel(SimEvent ev) { sim_run.event_at[ev] = SIM_NEVER; }

void sim_reset_line(bool released) {
    sim_run.cpu_booted = false;
    sim_run.cpu_stalled = false;
    if (released) {
        sim_schedule(EV_BOOT, sim_run.now_us + sim_cfg.boot_delay_us);
        return;
    }
    sim_cancel(EV_BOOT);
    board_rtc_run(false);
    monitor_down();
    drive_down();
}

void sim_soft_reset() {
    if (!board_cpu_released() || !sim_run.cpu_booted) return;
    monitor_down();
    drive_down();
    cpu_reset(true);
}

void sim_break_latched() { sim_run.break_pending_since = cpu.retired; }

}  // namespace qzsim
