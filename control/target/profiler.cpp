// The profiler: the PC of the running program sampled at an interval of
// timer ticks and counted against the global that contains it; PROF lists
// the functions by their share. The real-time counter's display: RTC and
// the count after a stop.
//
// Notes on behaviour chosen here:
// - The PC timer's interrupt has no place on Linux: while the tick hook
//   counts as installed (from the start of an asynchronous run to the stop
//   check that sees its stop, or a monitor start), the ticks are counted
//   from the one clock, one per 55 ms.
// - A sample is asked for only when no reply of the mailbox waits (that
//   one is the running program's, left to the run poll); the wait for the
//   answer is a time on the clock (10 ms, what 10000 polls took) and lets
//   the simulation catch up between polls. The board withdraws a request
//   the CPU has not taken well before that, so no answer comes later.
// - Percentages are worked out in 64 bits; a whole of 0 gives " 0.0%".
//   The hit counts are printed in full (not their low 16 bits).
// - PROF ON during an asynchronous run keeps the tick hook (and so the
//   sampling) going; PROF OFF stops it.
#include "control/target/profiler.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/store.h"
#include "control/target/board.h"
#include "control/target/go.h"
#include "control/target/hwbrk.h"
#include "control/target/mailbox.h"
#include "control/target/runstate.h"
#include "control/target/target.h"
#include "control/target/target_state.h"
#include "platform/clock/clock.h"
#include "platform/sim/port/port.h"

prof_state prof;

namespace {
struct profiler_private {
    u64 tick_from_us = 0;              // clock time of the last tick counted
};
profiler_private own;

// The ticks that have passed since the last count, while the hook counts.
void ticks_catch_up() {
    if (prof.mode != PROF_HOOKED) return;
    const u64 now = clock_get().now_us();
    const u64 n = (now - own.tick_from_us) / PROF_TICK_US;
    prof.tick = static_cast<u16>(prof.tick + n);
    own.tick_from_us += n * PROF_TICK_US;
}

// The sample counted against the global that contains the PC; a user
// sample when that global lies in the program's code.
void sample_count(u32 pc) {
    if (sym_count_hit(pc)) {
        const int pos = sym_search_addr(pc);
        const u32 at = sym_record(sym_index(static_cast<u32>(pos - 1))).value;
        if (at >= store.csegadr && at <= store.dsegadr) ++prof.user;
    }
    ++prof.total;
}
}  // namespace

void profiler_defaults() {
    prof = {};
    own = {};
}

// ---------------------------------------------------------------- the tick hook

void prof_hook_install() {
    if (prof.mode != PROF_ON) return;
    prof.mode = PROF_HOOKED;
    own.tick_from_us = clock_get().now_us();
}

void prof_hook_remove() {
    if (prof.mode != PROF_HOOKED) return;
    ticks_catch_up();
    prof.mode = PROF_ON;
}

int prof_interval_due() {
    const int elapsed = static_cast<u16>(prof.tick - prof.last_tick);
    if (elapsed < prof.interval) return 0;
    if (elapsed < 2 * prof.interval) {
        prof.last_tick = static_cast<u16>(prof.last_tick + prof.interval);
        return 1;
    }
    // The poll fell behind: the interval starts again, without a sample.
    prof.last_tick = prof.tick;
    return 0;
}

// ---------------------------------------------------------------- sampling

void prof_sample() {
    if (tgt.run_state != TGT_RUNNING || prof.mode == PROF_OFF) return;
    ticks_catch_up();
    if (!prof_interval_due()) return;
    if (mbx_reply_ready()) return;
    cpu_break_pulse(PULSE_SAMPLE);
    const u64 start = clock_get().now_us();
    for (u32 polls = 0; !mbx_reply_ready(); ++polls) {
        if (clock_get().now_us() - start >= PROF_ANSWER_WAIT_US || polls >= PROF_ANSWER_POLLS) return;
        sim_idle();
    }
    sample_count(mbx_get32());
}

// ---------------------------------------------------------------- PROF

const char* prof_percent(u32 part, u32 whole, char (&out)[PROF_PERCENT_SIZE]) {
    if (whole == 0) {
        buf_format(out, PROF_PERCENT_SIZE, " 0.0%%");
    } else if (part == whole) {
        buf_format(out, PROF_PERCENT_SIZE, "100.%%");
    } else {
        const u64 tenths = u64{part} * 1000 / whole;
        buf_format(out, PROF_PERCENT_SIZE, "%2lu.%lu%%", static_cast<u32>(tenths / 10), static_cast<u32>(tenths % 10));
    }
    return out;
}

void prof_clear() {
    prof.user = 0;
    prof.total = 0;
    sym_hits_clear(1);
}

void prof_show() {
    print_msg(MSG_PROFILE_TITLE);
    print_msg(MSG_SAMPLING_TIME);
    put_format("%8u msec", prof.interval * PROF_TICK_MS);
    if (prof.total == 0) {
        error_msg(MSG_NOT_SAMPLING);
        return;
    }
    char a[PROF_PERCENT_SIZE], b[PROF_PERCENT_SIZE];
    print_msg(MSG_TOTAL_SAMPLES);
    put_format("%8lu", prof.total);
    print_msg(MSG_USER_SAMPLES);
    put_format("%8lu     %s", prof.user, prof_percent(prof.user, prof.total, a));
    print_msg(MSG_SYSTEM_SAMPLES);
    put_format("%8lu     %s", prof.total - prof.user, prof_percent(prof.total - prof.user, prof.total, a));
    if (pause_prompt()) return;
    con_puts(" No. Addr      Name          Percent (Sum)    Samples\n");
    sym_hits_clear(2);
    expr.page_count = 0;
    u64 sum = 0;
    for (int n = 1;; ++n) {
        const int pos = sym_hits_max();
        if (pos == 0 || page_newline()) break;
        const g_symbol g = sym_record(sym_index(static_cast<u32>(pos - 1)));
        const u32 hits = g.hits & HIT_COUNT;
        sum += hits;
        char name[LINE_SIZE];
        mix_get_string(g.name, name, sizeof name);
        put_format("%3d. %08lx %-30s %s", n, g.value, name, prof_percent(hits, prof.user, a));
        put_format(" (%s)      %5lu ", prof_percent(static_cast<u32>(sum), prof.user, b), hits);
    }
}

void cmd_prof() {
    skip_blanks();
    if (*prs.arg_cursor == 0) {
        prof_show();
        return;
    }
    if (match_keyword("CLR") == 0) {
        prof_clear();
        return;
    }
    if (parse_on_off() == 1) {
        hw_break.trace_mode &= TRACE_EXT_CLOCK;
        if (prof.mode != PROF_HOOKED) prof.mode = PROF_ON;
        prof.interval = 1;
        return;
    }
    // OFF, or another word (the on/off parser has reported it).
    prof.mode = PROF_OFF;
}

// ---------------------------------------------------------------- RTC

void rtc_show(int force) {
    if (prof.rtc_on || force) put_format("\nReal Time Count = %s\n", rtc_text());
}

void cmd_rtc() {
    const int v = parse_on_off();
    if (v == 2) {
        print_msg(MSG_REAL_TIME_COUNT);
        con_puts(prof.rtc_on ? " ON" : " OFF");
        rtc_show(1);
        return;
    }
    // ON or OFF; another word has been reported and switches it off.
    prof.rtc_on = static_cast<u16>(v);
}
