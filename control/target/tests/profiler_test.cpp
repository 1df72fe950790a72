// The profiler and the real-time counter. The percentages and the
// interval in tables; PROF and RTC as commands; the profiler's program
// (tests/fixtures/mips/prof, built by the MIPS cross compiler) sampled
// while it runs on the simulated target: whole sessions typed as a user
// types them (PROF ON, G, a wait, ESC, PROF) with the counts worked out
// here from the PCs the simulated board answered and from the functions
// that mips-linux-gnu-nm lists; the tick hook's life; a late poll; a
// program with interrupts off. The real-time count of a loop of known
// length.
#include "tests/support/program_fixture.h"
#include "common/bytes.h"
#include "control/core/ui/keyboard.h"
#include "control/symbols/store.h"
#include "control/target/go.h"
#include "control/target/hwbrk.h"
#include "control/target/monrun.h"
#include "control/target/profiler.h"
#include "control/target/runstate.h"
#include "platform/clock/clock.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/cpu/cpu.h"
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ percentages and the interval

TEST(ProfPercent, TenthsInSixtyFourBitsAllOfItAndAnEmptyWhole) {
    const struct {
        u32 part, whole;
        const char* text;
    } cases[] = {
        {1, 1, "100.%"},
        {4294967295u, 4294967295u, "100.%"},
        {1, 3, "33.3%"},
        {2, 3, "66.6%"},
        {0, 7, " 0.0%"},
        {1, 1000, " 0.1%"},
        {1, 1001, " 0.0%"},
        {4294967294u, 4294967295u, "99.9%"},    // part x 1000 is far past 32 bits
        {3000000000u, 4000000000u, "75.0%"},
        {7, 2, "350.0%"},                       // a global's hits beside fewer user samples
        {5, 0, " 0.0%"},                        // hits with no user sample at all
        {0, 0, " 0.0%"},
    };
    for (const auto& c : cases) {
        char out[PROF_PERCENT_SIZE];
        EXPECT_STREQ(prof_percent(c.part, c.whole, out), c.text) << c.part << "/" << c.whole;
    }
}

TEST(ProfInterval, DueWithinTwoIntervalsLateResynchronises) {
    const struct {
        u16 interval, tick, last;
        int due;
        u16 last_after;
    } cases[] = {
        {1, 10, 10, 0, 10},
        {1, 11, 10, 1, 11},
        {1, 12, 10, 0, 12},            // two intervals late: no sample, the interval starts again
        {1, 0, 0xFFFF, 1, 0},          // 16-bit arithmetic across the wrap
        {1, 1, 0xFFFF, 0, 1},
        {3, 12, 10, 0, 10},
        {3, 14, 10, 1, 13},            // the last sample tick moves by the interval
        {3, 16, 10, 0, 16},
    };
    for (const auto& c : cases) {
        profiler_defaults();
        prof.interval = c.interval;
        prof.tick = c.tick;
        prof.last_tick = c.last;
        EXPECT_EQ(prof_interval_due(), c.due) << c.interval << " " << c.tick << " " << c.last;
        EXPECT_EQ(prof.last_tick, c.last_after) << c.interval << " " << c.tick << " " << c.last;
    }
}

// ------------------------------------------------------------ the profiler's program

// Functions by address, from mips-linux-gnu-nm (the oracle of which
// function a PC lies in). Empty when the tool is missing.
std::vector<std::pair<u32, std::string>> nm_functions(const std::string& elf) {
    std::vector<std::pair<u32, std::string>> v;
    const std::string cmd = "mips-linux-gnu-nm -n '" + elf + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return v;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        unsigned long long value = 0;
        char kind = 0;
        char name[200];
        if (std::sscanf(line, "%llx %c %199s", &value, &kind, name) == 3 && (kind == 'T' || kind == 't'))
            v.emplace_back(static_cast<u32>(value), name);
    }
    pclose(p);
    return v;
}

std::string percent(u64 part, u64 whole) {
    char t[32];
    if (whole == 0) return " 0.0%";
    if (part == whole) return "100.%";
    const u64 tenths = part * 1000 / whole;
    std::snprintf(t, sizeof t, "%2u.%u%%", static_cast<unsigned>(tenths / 10), static_cast<unsigned>(tenths % 10));
    return t;
}

// PROF's text for samples at these PCs, each counted against the function
// it lies in (the loader puts '_' in front of every global's name).
std::vector<std::string> expected_profile(const std::vector<u32>& pcs,
                                          const std::vector<std::pair<u32, std::string>>& funcs) {
    std::map<u32, u32> hits;
    u32 user = 0;
    for (u32 pc : pcs) {
        auto it = std::upper_bound(funcs.begin(), funcs.end(), pc,
                                   [](u32 a, const std::pair<u32, std::string>& f) { return a < f.first; });
        if (it == funcs.begin()) continue;
        ++hits[std::prev(it)->first];
        ++user;
    }
    const u32 total = static_cast<u32>(pcs.size());
    char t[160];
    std::vector<std::string> lines = {" **** Profile ****", "Sampling time        =      55 msec"};
    std::snprintf(t, sizeof t, "Total sampling count =%8u", total);
    lines.push_back(t);
    std::snprintf(t, sizeof t, "User sampling count  =%8u     %s", user, percent(user, total).c_str());
    lines.push_back(t);
    std::snprintf(t, sizeof t, "System sampling count=%8u     %s", total - user, percent(total - user, total).c_str());
    lines.push_back(t);
    lines.push_back(" No. Addr      Name          Percent (Sum)    Samples");
    lines.push_back("");
    // By falling count; of equal counts the higher address first.
    std::vector<std::pair<u32, u32>> order(hits.begin(), hits.end());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    });
    u64 sum = 0;
    int n = 0;
    for (const auto& [addr, h] : order) {
        sum += h;
        std::string name;
        for (const auto& f : funcs)
            if (f.first == addr) name = "_" + f.second;
        std::snprintf(t, sizeof t, "%3d. %08X %-30s %s (%s)      %5u", ++n, addr, name.c_str(),
                      percent(h, user).c_str(), percent(sum, user).c_str(), h);
        lines.push_back(t);
    }
    return lines;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The rows from the last one that holds `first` on, trailing blanks cut.
std::vector<std::string> rows_from(const std::vector<std::string>& screen, const std::string& first, size_t n) {
    size_t at = screen.size();
    for (size_t i = 0; i < screen.size(); ++i)
        if (screen[i].find(first) != std::string::npos) at = i;
    std::vector<std::string> v;
    for (size_t i = at; i < screen.size() && v.size() < n; ++i) v.push_back(rtrim(screen[i]));
    return v;
}

class ProfSession : public ::testing::Test {
protected:
    Sandbox sb;
    std::string elf;
    std::vector<std::pair<u32, std::string>> funcs;

    void SetUp() override {
        elf = mips_fixture("prof/prog-md.elf");
        if (!file_exists(elf)) GTEST_SKIP() << "no MIPS fixtures";
        funcs = nm_functions(elf);
        if (funcs.empty()) GTEST_SKIP() << "no mips-linux-gnu-nm";
    }
    // A session with the program in the given mode: PROF ON, G, a wait of
    // `wait_ms` on the virtual clock, then `after` (the keys that follow).
    RunResult session(int mode, int wait_ms, const std::string& after, std::vector<u32>* sampled = nullptr) {
        RunSetup s;
        s.args = {"-XG"};
        s.ems = true;
        s.lines = 79;
        s.files = {{"prof.out", file_text(elf)}};
        s.keys = "LX prof\nVAL prof_mode = " + std::to_string(mode) + "\nPROF ON\nG =80000400\n`pause=" +
                 std::to_string(wait_ms) + "`" + after;
        s.inspect = [sampled] {
            if (!sampled) return;
            for (const auto& a : qzsim::sim_sample_log) sampled->push_back(a.pc);
        };
        return sb.run(s);
    }
};

// The busy loops in the ratio 3:1, sampled for three seconds: PROF shows
// exactly the counts of the PCs the board answered, through the monitor's
// native vector (mode 1, the start-up's Status keeps BEV) and through the
// exception trampoline (mode 4). The key after the totals passes the page stop.
TEST_F(ProfSession, CountsAndPercentagesOfTheSampledPcs) {
    for (int mode : {1, 4}) {
        std::vector<u32> pcs;
        const RunResult r = session(mode, 3000, "ESC\nPROF\nxEXIT 5\n", &pcs);
        ASSERT_EQ(r.code, 5) << r.screen_text();
        EXPECT_GE(r.elapsed_ms, 3000u);
        // 55 ms a sample: some 54 in three seconds.
        EXPECT_GE(pcs.size(), 45u) << mode;
        EXPECT_LE(pcs.size(), 60u) << mode;
        const auto expect = expected_profile(pcs, funcs);
        EXPECT_EQ(rows_from(r.screen, "**** Profile ****", expect.size()), expect) << mode << "\n" << r.screen_text();
        // Both functions took samples, about three to one.
        ASSERT_GE(expect.size(), 9u);
        EXPECT_NE(expect[7].find("_spin_three"), std::string::npos) << expect[7];
        EXPECT_NE(expect[8].find("_spin_one"), std::string::npos) << expect[8];
    }
}

// All samples in one function: 100.% for it and for the sum.
TEST_F(ProfSession, AllSamplesInOneFunction) {
    std::vector<u32> pcs;
    const RunResult r = session(2, 1000, "ESC\nPROF\nxEXIT 5\n", &pcs);
    ASSERT_EQ(r.code, 5) << r.screen_text();
    ASSERT_FALSE(pcs.empty());
    const auto expect = expected_profile(pcs, funcs);
    ASSERT_EQ(expect.size(), 8u) << r.screen_text();
    EXPECT_NE(expect[7].find("_spin_forever                  100.% (100.%)"), std::string::npos) << expect[7];
    EXPECT_EQ(rows_from(r.screen, "**** Profile ****", expect.size()), expect) << r.screen_text();
}

// With interrupts off the program cannot answer: its samples are lost
// (every request withdrawn), its text arrives whole and in order, and its
// end (the start-up code's BREAK) is reported as a stop.
TEST_F(ProfSession, InterruptsOffLoseTheSamplesButNotTheText) {
    u64 edges = 0, answers = 0, withdrawn = 0;
    RunSetup s;
    s.args = {"-XG"};
    s.ems = true;
    s.lines = 79;
    s.files = {{"prof.out", file_text(elf)}};
    // (the command window moved up, so that the text and the stop fit in it)
    std::string up;
    for (int i = 0; i < 30; ++i) up += "`C-Up`";
    s.keys = up + "LX prof\nVAL prof_mode = 3\nPROF ON\nG =80000400\n`pause=1500`PROF\nEXIT 5\n";
    u32 total = 1;
    s.inspect = [&] {
        edges = qzsim::sim_counters.sample_edges;
        answers = qzsim::sim_counters.sample_answers;
        withdrawn = qzsim::sim_counters.sample_withdrawn;
        total = prof.total;
    };
    const RunResult r = sb.run(s);
    ASSERT_EQ(r.code, 5) << r.screen_text();
    EXPECT_GE(edges, 3u);
    EXPECT_EQ(answers, 0u);
    EXPECT_EQ(withdrawn, edges);
    EXPECT_EQ(total, 0u);
    const std::string text = r.screen_text();
    size_t at = 0;
    for (int n = 1; n <= 4; ++n) {
        const std::string line = "text line " + std::to_string(n) + " with interrupts off";
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found + line.size();
    }
    EXPECT_EQ(text.find("text line 5"), std::string::npos);
    const size_t stop = text.find("PC    :", at);
    ASSERT_NE(stop, std::string::npos) << text;
    EXPECT_NE(text.find("BREAK", stop), std::string::npos) << text;
    EXPECT_NE(text.find("Real Time Count = ", stop), std::string::npos) << text;
    EXPECT_NE(text.find(rtrim(english(MSG_NOT_SAMPLING).substr(1)), stop), std::string::npos) << text;
}

// ------------------------------------------------------------ in the program, step by step

class ProfRun : public ProgramTest {
protected:
    void SetUp() override {
        if (!load_program("prof", "prof")) GTEST_SKIP() << "no MIPS fixtures";
        ASSERT_EQ(prs.cmd_err, 0);
    }
    // The key wait's polls for ms on the virtual clock.
    static void wait_ms(u32 ms) {
        const u64 end = clock_get().now_us() + u64{ms} * 1000;
        while (clock_get().now_us() < end) key_idle();
    }
    // ESC, then the stop collected as the command loop collects it.
    void stop() {
        command(cmd_esc, "ESC");
        for (int i = 0; i < 1000 && tgt.run_state == 1; ++i) stop_check();
        ASSERT_EQ(tgt.run_state, 2);
        said = console_of([] { stop_done(); });
    }
};

// PROF ON with the target stopped turns the profiler on and counts no
// ticks; only a free-running G installs the tick hook, and the stop
// check that sees its stop removes it. A G to an address is no free run.
TEST_F(ProfRun, TheTickHookLivesFromAFreeRunningGToItsStop) {
    hw_break.trace_mode = 0x1F;
    command(cmd_prof, "PROF ON");
    EXPECT_EQ(prof.mode, PROF_ON);
    EXPECT_EQ(prof.interval, 1);
    EXPECT_EQ(hw_break.trace_mode, TRACE_EXT_CLOCK);
    clock_sleep_ms(550);
    prof_sample();
    EXPECT_EQ(prof.tick, 0);
    EXPECT_EQ(qzsim::sim_counters.sample_edges, 0u);

    u32 spin_one = 0;
    ASSERT_TRUE(sym_value_by_name("spin_one", &spin_one));
    char go_to[40];
    std::snprintf(go_to, sizeof go_to, "G =80000400,%X", spin_one);
    command(cmd_go, go_to);
    ASSERT_EQ(reg_copy.gpr[REG_PC], spin_one);
    EXPECT_EQ(prof.mode, PROF_ON);

    command(cmd_go, "G");
    ASSERT_EQ(tgt.run_state, 1);
    EXPECT_EQ(prof.mode, PROF_HOOKED);
    wait_ms(560);
    EXPECT_EQ(prof.tick, 10);
    EXPECT_EQ(prof.total, 10u);
    EXPECT_EQ(prof.user, 10u);
    EXPECT_EQ(qzsim::sim_counters.sample_answers, 10u);
    stop();
    EXPECT_EQ(prof.mode, PROF_ON);
    clock_sleep_ms(550);
    prof_sample();
    EXPECT_EQ(prof.tick, 10);
}

// A poll more than two intervals late takes no sample and starts the
// interval again; the next tick samples.
TEST_F(ProfRun, APollTwoIntervalsLateTakesNoSample) {
    command(cmd_prof, "PROF ON");
    command(cmd_go, "G =80000400");
    ASSERT_EQ(tgt.run_state, 1);
    wait_ms(120);
    const u32 before = prof.total;
    const u64 edges = qzsim::sim_counters.sample_edges;
    EXPECT_EQ(before, 2u);
    clock_sleep_ms(3 * PROF_TICK_MS);
    prof_sample();
    EXPECT_EQ(prof.total, before);
    EXPECT_EQ(qzsim::sim_counters.sample_edges, edges);
    EXPECT_EQ(prof.last_tick, prof.tick);
    clock_sleep_ms(PROF_TICK_MS);
    prof_sample();
    EXPECT_EQ(prof.total, before + 1);
    EXPECT_EQ(qzsim::sim_counters.sample_edges, edges + 1);
    stop();
}

// A reply of the running program waiting in the mailbox is left to the run
// poll: no sample is asked for over it.
TEST_F(ProfRun, NoSampleIsAskedForOverAWaitingReply) {
    command(cmd_prof, "PROF ON");
    command(cmd_go, "G =80000400");
    wait_ms(60);
    ASSERT_EQ(prof.total, 1u);
    qzsim::mbx_t_post_byte(0x00);      // a one-character text announced
    const u64 edges = qzsim::sim_counters.sample_edges;
    clock_sleep_ms(PROF_TICK_MS);
    prof_sample();
    EXPECT_EQ(qzsim::sim_counters.sample_edges, edges);
    EXPECT_EQ(prof.total, 1u);
    EXPECT_TRUE(qzsim::board.t2h_full);
}

// PROF: ON, OFF, CLR and another word (message 2, and off); no samples
// give message 65 after the sampling time; CLR clears the counts and the
// globals' hits.
TEST_F(ProfRun, TheCommandsWordsAndTheEmptyProfile) {
    command(cmd_prof, "PROF ON");
    EXPECT_EQ(prof.mode, PROF_ON);
    command(cmd_prof, "PROF OFF");
    EXPECT_EQ(prof.mode, PROF_OFF);
    command(cmd_prof, "PROF ON");
    command(cmd_prof, "PROF ONCE");     // a keyword needs no word boundary
    EXPECT_EQ(prof.mode, PROF_ON);
    command(cmd_prof, "PROF SOMETIMES");
    EXPECT_EQ(prof.mode, PROF_OFF);
    EXPECT_EQ(said, english(MSG_ILLEGAL_SYNTAX));
    EXPECT_EQ(prs.cmd_err, 1);

    command(cmd_prof, "PROF ON");
    command(cmd_go, "G =80000400");
    wait_ms(200);
    stop();
    ASSERT_GT(prof.total, 0u);
    u32 three = 0;
    ASSERT_TRUE(sym_value_by_name("spin_three", &three));
    command(cmd_prof, "PROF CLR");
    EXPECT_EQ(prof.total, 0u);
    EXPECT_EQ(prof.user, 0u);
    EXPECT_EQ(sym_record(sym_index(static_cast<u32>(sym_search_addr(three) - 1))).hits, 0u);
    command(cmd_prof, "PROF");
    EXPECT_EQ(said, english(MSG_PROFILE_TITLE) + english(MSG_SAMPLING_TIME) + "      55 msec" +
                        english(MSG_NOT_SAMPLING));
}

// ------------------------------------------------------------ the real-time count

// A loop of a known length: the count is the microseconds it ran (its
// instructions at the simulation's rate, 10 a microsecond in tests), shown
// after the stop; G,/C adds the next run's time; RTC OFF leaves the count
// out; RTC alone shows the switch and the count.
TEST_F(ProfRun, TheCountOfALoopOfKnownLength) {
    constexpr u32 CODE = 0x80100000;
    constexpr u32 ROUNDS = 617280;                // two instructions a round
    const u32 prog[] = {
        0x3C080000 | (ROUNDS >> 16),              // lui  t0,hi
        0x35080000 | (ROUNDS & 0xFFFF),           // ori  t0,t0,lo
        0x1500FFFF,                               // loop: bnez t0,loop
        0x2508FFFF,                               //       addiu t0,t0,-1
        0x0000000D,                               // break
    };
    u8 bytes[sizeof prog];
    for (size_t i = 0; i < std::size(prog); ++i) put_be32(bytes + 4 * i, prog[i]);
    qzsim::sim_poke(qzsim::MEM_RDRAM, CODE & 0x1FFFFFFF, bytes, sizeof bytes);
    reg_copy.cp0[C0_STATUS] |= SR_BEV;            // the break goes straight to the monitor
    // lui, ori, ROUNDS + 1 times the loop's two, the break: 1234565 instructions.
    const u64 run_us = (2 + 2 * (u64{ROUNDS} + 1) + 1) / 10;
    ASSERT_EQ(run_us, 123456u);

    char go_to[40];
    std::snprintf(go_to, sizeof go_to, "G =%X,/W", CODE);
    command(cmd_go, go_to);
    ASSERT_EQ(reg_copy.gpr[REG_PC], CODE + 16);
    const auto& stops = qzsim::sim_stop_log;
    const auto& resumes = qzsim::sim_resume_log;
    ASSERT_FALSE(stops.empty());
    ASSERT_FALSE(resumes.empty());
    EXPECT_EQ(stops.back().t_us - resumes.back().t_us, 123456u);
    EXPECT_NE(said.find("\nReal Time Count = 0,000s123m456u\n"), std::string::npos) << said;

    // On from the start, the count kept: twice the loop.
    std::snprintf(go_to, sizeof go_to, "G =%X,/W,/C", CODE);
    command(cmd_go, go_to);
    EXPECT_NE(said.find("\nReal Time Count = 0,000s246m912u\n"), std::string::npos) << said;

    command(cmd_rtc, "RTC OFF");
    EXPECT_EQ(prof.rtc_on, 0);
    std::snprintf(go_to, sizeof go_to, "G =%X,/W", CODE);
    command(cmd_go, go_to);
    EXPECT_EQ(said.find("Real Time Count"), std::string::npos) << said;
    command(cmd_rtc, "RTC");
    EXPECT_EQ(said, english(MSG_REAL_TIME_COUNT) + " OFF\nReal Time Count = 0,000s123m456u\n");
    command(cmd_rtc, "RTC ON");
    command(cmd_rtc, "RTC");
    EXPECT_EQ(said, english(MSG_REAL_TIME_COUNT) + " ON\nReal Time Count = 0,000s123m456u\n");
    command(cmd_rtc, "RTC MAYBE");
    EXPECT_EQ(prof.rtc_on, 0);
    EXPECT_EQ(said, english(MSG_ILLEGAL_SYNTAX));
}

}  // namespace
