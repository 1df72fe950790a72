// Speed of a running program in a real session: the program of runwork.c
// (CRC-32 and a shell sort, some 634 million instructions, built with the
// sample's start-up code by the fixtures' recipe, target mips_runwork,
// which runbench builds when it is missing) is loaded with L as a user
// would (the download service, the headless terminal, the control program
// on the booted simulated target) and run with G to its final BREAK; its
// result is then read with ? and checked against the value the host
// computes from the same source. The time is the time from G's Enter to
// the stop's register display on the terminal's screen. The instructions
// are counted on the bare simulated CPU (no board, monitor or control
// program; simbench's way), which runs the same program first and gives
// the bare figure.
//
// Printed, each as instructions per second and as ratios to the console's
// 93.75 MHz and to the bare figure (best of three runs, each a session of
// its own, the settings and the bare run taking turns; the ratio to the
// bare figure the best of the three rounds' own): the simulation's modelled rate (its
// default), unthrottled
// (the setting "pace = unthrottled", QZSIM_CONFIG), and unthrottled with a
// breakpoint that is never hit and with an armed BH, as their costs beside
// the plain unthrottled run. Beside each run's wall time, the CPU time the
// control program took for it: on a loaded machine the wall time of a run
// that works all along is mostly the scheduler's, so the costs are taken
// from the CPU times (the wall time's are printed too). Goals: at least
// 0.9 of the console's rate modelled, at least 0.8 of the bare figure
// unthrottled (wall times), under 5 % for each cost. Not a test: the
// figures depend on the machine and the build (measure a Release build).
// The sessions run on link ports of their own (tests/support/ports.h).
//
//   runbench [OUTDIR [BIN_DIR]]   the program's build_any.sh folder (its
//                                 prog.n64 and prog-md.elf); the folder of
//                                 nkqzvr, qzserv and qzheadless
//
// Exit status: 0 when every goal is met, 2 when one is not, 1 when a run
// failed or left a wrong result.
#include "tests/support/ports.h"
#include "tools/benchsession/bench_bare.h"
#include "tools/benchsession/bench_session.h"
#include "tools/runbench/runwork.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using benchsession::Session;

constexpr double CONSOLE_HZ = 93.75e6;
constexpr int RUNS = 3;
constexpr std::uint64_t START_WAIT_US = 120'000'000;
constexpr std::uint64_t RUN_WAIT_US = 600'000'000;   // the terminal's own wait ends sooner
// A breakpoint where the program never goes (zeroed memory above it), and
// a hardware break on writes where it never writes (above its stack).
constexpr const char* BP_NEVER_HIT = "BP 80100000";
constexpr const char* BH_ARMED = "BH 80300000,MW";

struct Setting {
    const char* name;
    const char* pace;          // the simulation's setting
    const char* before;        // a command before G, or null
};

const Setting kSettings[] = {
    {"modelled rate (default)", "modelled", nullptr},
    {"unthrottled", "unthrottled", nullptr},
    {"unthrottled, a breakpoint never hit", "unthrottled", BP_NEVER_HIT},
    {"unthrottled, BH armed", "unthrottled", BH_ARMED},
};

std::string failure;

// The hexadecimal value that `? result` shows: "(uint ) N (0xHEX)".
bool result_shown(const std::string& screen, unsigned int* value) {
    const std::size_t at = screen.rfind("? result");
    if (at == std::string::npos) return false;
    const std::size_t hex = screen.find("(0x", at);
    if (hex == std::string::npos) return false;
    *value = static_cast<unsigned int>(std::strtoul(screen.c_str() + hex + 3, nullptr, 16));
    return true;
}

// The wall time of a run and the control program's CPU time for it.
struct RunTime {
    std::uint64_t wall_us = 0, cpu_us = 0;
};

// One session: L, the setting's command, G to the stop, ? result. The
// times of the run; a wall time of 0 when it failed (failure says why).
RunTime session_run(const std::string& dir, const std::string& bin, const Setting& setting, unsigned int want) {
    std::optional<PortLease> ports;
    if (!benchsession::lease_ports(ports, &failure)) return {};
    Session s;
    const auto prepare = [&](const std::string& work) -> std::string {
        std::string error = benchsession::copy_in(dir + "/prog.n64", work, "work.n64");
        if (error.empty()) error = benchsession::copy_in(dir + "/prog-md.elf", work, "work.sgi");
        if (!error.empty()) return error;
        std::ofstream(work + "/sim.cfg") << "pace = " << setting.pace << "\n";
        setenv("QZSIM_CONFIG", (work + "/sim.cfg").c_str(), 1);
        return "";
    };
    if (!benchsession::session_open(s, bin, "runbench", {}, &failure, prepare)) return {};
    std::string screen, script = "wait > 60\nidle\nline L work\n";
    if (setting.before) script += std::string("line ") + setting.before + "\n";
    RunTime t;
    if (!benchsession::session_step(s, script, &screen, &t.wall_us, START_WAIT_US, &failure)) return {};
    if (screen.find("PC    :") != std::string::npos) {
        failure = "the screen shows a stop before G:\n" + screen;
        return {};
    }
    const pid_t control = benchsession::child_of(s.serv);
    const std::uint64_t cpu0 = control > 0 ? benchsession::cpu_time_us(control) : 0;
    if (!benchsession::session_step(s, "type G\nkey Enter\nwait PC    : 500\n", &screen, &t.wall_us, RUN_WAIT_US,
                                    &failure))
        return {};
    t.cpu_us = control > 0 ? benchsession::cpu_time_us(control) - cpu0 : 0;
    std::uint64_t ignored = 0;
    if (!benchsession::session_step(s, "line ? result\n", &screen, &ignored, START_WAIT_US, &failure)) return {};
    unsigned int got = 0;
    if (!result_shown(screen, &got) || got != want) {
        char line[96];
        std::snprintf(line, sizeof line, "? result does not show %08X:\n", want);
        failure = line + screen;
        return {};
    }
    benchsession::session_close(s, 0);
    return t;
}

double ips(u64 instructions, std::uint64_t us) { return static_cast<double>(instructions) * 1e6 / static_cast<double>(us); }

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : QZ_RUNWORK_DIR;
    const std::string bin = argc > 2 ? argv[2] : QZ_BIN_DIR;
    std::signal(SIGPIPE, SIG_IGN);
    if (!benchsession::ensure_generated(dir, argc > 1 ? nullptr : "mips_runwork", "runbench", QZ_BINARY_DIR))
        return 1;

    // The value the program must leave, computed by the host.
    static runwork_state host_state;
    const unsigned int want = runwork(&host_state, RUNWORK_ROUNDS);

    // The bare simulated CPU gives the instruction count and the bare
    // figure. Round after round, the bare run and then every setting once,
    // so that other work on the machine falls on all of them alike; each
    // figure the best of its runs (the wall time and the CPU time each
    // their own best), and a setting's ratio to the bare figure the best of
    // the rounds' ratios (a run beside the bare run of its own round).
    const std::vector<u8> elf = benchbare::file_bytes(dir + "/prog-md.elf");
    const u32 result_at = benchbare::symbol(elf, "result");
    u64 instructions = 0, bare_us = 0;
    RunTime best[std::size(kSettings)];
    double best_to_bare[std::size(kSettings)] = {};
    for (int i = 0; i < RUNS; ++i) {
        u64 n = 0, us = 0;
        if (!benchbare::start(elf) || !result_at || !benchbare::run_to_break("runbench", n, us)) {
            std::fprintf(stderr, "runbench: the bare run of %s/prog-md.elf failed\n", dir.c_str());
            return 1;
        }
        if (benchbare::rdram_word(result_at) != want) {
            std::fprintf(stderr, "runbench: the bare run left %08X, the host computes %08X\n",
                         benchbare::rdram_word(result_at), want);
            return 1;
        }
        if (i == 0) {
            std::printf("runbench: %s/prog-md.elf, %llu instructions to its BREAK, result %08X\n", dir.c_str(),
                        static_cast<unsigned long long>(n), want);
            std::fflush(stdout);
        }
        instructions = n;
        if (i == 0 || us < bare_us) bare_us = us;
        for (std::size_t k = 0; k < std::size(kSettings); ++k) {
            const RunTime t = session_run(dir, bin, kSettings[k], want);
            if (!t.wall_us) {
                std::printf("  %s: the session failed: %s\n", kSettings[k].name, failure.c_str());
                return 1;
            }
            if (i == 0 || t.wall_us < best[k].wall_us) best[k].wall_us = t.wall_us;
            if (i == 0 || t.cpu_us < best[k].cpu_us) best[k].cpu_us = t.cpu_us;
            const double to_bare = static_cast<double>(us) / static_cast<double>(t.wall_us);
            if (to_bare > best_to_bare[k]) best_to_bare[k] = to_bare;
        }
    }
    const double bare = ips(instructions, bare_us);
    std::printf("  %-38s %7.3f s %7.1f M/s %5.2f x console\n", "bare simulated CPU", static_cast<double>(bare_us) / 1e6,
                bare / 1e6, bare / CONSOLE_HZ);
    int status = 0;
    RunTime unthrottled;
    for (std::size_t k = 0; k < std::size(kSettings); ++k) {
        const Setting& setting = kSettings[k];
        const double rate = ips(instructions, best[k].wall_us);
        std::printf("  %-38s %7.3f s %7.1f M/s %5.2f x console %5.2f x bare  (CPU %.3f s)", setting.name,
                    static_cast<double>(best[k].wall_us) / 1e6, rate / 1e6, rate / CONSOLE_HZ, best_to_bare[k],
                    static_cast<double>(best[k].cpu_us) / 1e6);
        bool met = true;
        if (!setting.before && std::string(setting.pace) == "modelled") {
            met = rate / CONSOLE_HZ >= 0.9;
            std::printf("  (goal: 0.9 x console)");
        } else if (!setting.before) {
            unthrottled = best[k];
            met = best_to_bare[k] >= 0.8;
            std::printf("  (goal: 0.8 x bare)");
        } else {
            const auto cost = [](std::uint64_t with, std::uint64_t without) {
                return without ? static_cast<double>(with) / static_cast<double>(without) - 1.0 : 0.0;
            };
            const double cpu_cost = cost(best[k].cpu_us, unthrottled.cpu_us);
            met = unthrottled.cpu_us && cpu_cost < 0.05;
            std::printf("  cost %+.1f %% CPU, %+.1f %% wall (goal: under 5 %%)", cpu_cost * 100.0,
                        cost(best[k].wall_us, unthrottled.wall_us) * 100.0);
        }
        std::printf("%s\n", met ? "" : "  NOT MET");
        if (!met) status = 2;
    }
    return status;
}
