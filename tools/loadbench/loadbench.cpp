// Speed of the load command: runs one session as a user would (the
// download service, the headless terminal, the real control program on
// the booted simulated target), loads a generated program with LX (its
// sections into the target's memory, its .mdebug symbols, lines, locals
// and types into the store) and prints the time per 1,000 symbols beside
// the time that Debian's cross readelf takes to dump the symbols, the
// debug information and the decoded lines of the program's DWARF twin.
// readelf writes no code anywhere, so the bench also times LS of the same
// file (the same symbols, lines, locals and types into the store, no
// section written to the target) and prints the code transfer apart: LX
// less LS, the sections going through the monitor, beside the modelled
// link's time for the same bytes (4 bytes per word time of the
// simulation's monitor, mon_word_us) as the ratio of that time to the
// transfer's (goal: at least 0.9).
//
// The programs are the generated ones of tests/fixtures/mips (gen_big.py):
// the largest one the store holds (target mips_fit), timed, and the
// 20,000-function one (target mips_big), whose local records and line
// entries are more than the store holds, so that the control program
// refuses it as full; the bench prints that refusal. A
// program that is not there yet is built first. The symbols counted are
// the records of the store the converter builds from the same file with
// the same readers (globals and locals). A load's time is the time from
// the command's Enter to the screen after the prompt is back, less the
// same for a load of a missing file (the keys, the prompt's return and the
// screen); each figure is the best of three loads (LX's three first, then
// LS's three). The resolution of these times is the spread of the three
// loads of the missing file, the same work timed thrice (at least a
// millisecond, the terminal's longest wait for the link): a figure below
// it is printed as such. The session runs on
// link ports of its own (tests/support/ports.h). Not a test: the figures
// depend on the machine and the build (measure an optimised build).
//
//   loadbench [OUTDIR [BIN_DIR]]   a build_any.sh output folder (its
//                                  prog-md.elf is loaded, prog-dwarf.elf
//                                  is readelf's); the folder of nkqzvr,
//                                  qzserv and qzheadless (default: the
//                                  build's bin folder)
//
// Exit status: 0 when the loads were timed (and the 20,000-function
// program refused as full), 1 otherwise.
#include "common/bytes.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "converter/symcvt.h"
#include "platform/clock/clock.h"
#include "platform/sim/control/settings.h"
#include "tests/support/ports.h"
#include "tools/benchsession/bench_convert.h"
#include "tools/benchsession/bench_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using benchsession::Session;
using benchsession::exists;
using benchsession::generated_functions;
using benchsession::session_logs;

constexpr int RUNS = 3;
constexpr double LINK_GOAL = 0.9;
constexpr std::uint64_t STEP_WAIT_US = 300'000'000;   // the terminal's own waits end sooner
const char* const REFUSALS[] = {"Debug infomation buffers full", "Illegal debug information",
                                "Not found debug information", "Not found file"};

std::string fail_text;

bool step(Session& s, const std::string& script, std::string* screen, std::uint64_t* us) {
    return benchsession::session_step(s, script, screen, us, STEP_WAIT_US, &fail_text);
}

// What the screen shows after the last echo of a command: a refusal's
// text, or empty.
std::string refusal_after(const std::string& screen, const std::string& command) {
    const std::size_t at = screen.rfind(command);
    const std::string tail = at == std::string::npos ? screen : screen.substr(at + command.size());
    for (const char* r : REFUSALS)
        if (tail.find(r) != std::string::npos) return r;
    return "";
}

struct LoadResult {
    bool ran = false;
    std::string refusal;               // the control program's message, when it refused
    std::string refused;               // the command it refused
    std::string screen;                // the screen after the refused load
    std::uint64_t best_us = 0;         // the best LX, less the missing file's
    std::uint64_t symbols_us = 0;      // the best LS of the same file, less the same
    std::uint64_t base_us = 0;         // the missing file's, the best
    std::uint64_t resolution_us = 0;   // the spread of the missing file's loads, at least 1 ms
};

// The best of RUNS loads by one command, or false (a refusal in *refusal
// and the screen in *screen, or a session failure in fail_text).
bool best_load(Session& s, const std::string& load, std::uint64_t* best, std::string* refusal, std::string* screen) {
    std::uint64_t us = 0;
    for (int i = 0; i < RUNS; ++i) {
        if (!step(s, "type " + load + "\nkey Enter\nidle\n", screen, &us)) return false;
        *refusal = refusal_after(*screen, load);
        if (!refusal->empty()) return false;
        if (i == 0 || us < *best) *best = us;
    }
    return true;
}

// A session that loads the program (copied into the terminal's folder as
// prog.out) RUNS times with LX, then RUNS times with LS, then a missing
// file RUNS times.
LoadResult session_loads(const std::string& program, const std::string& bin) {
    LoadResult res;
    std::optional<PortLease> ports;
    if (!benchsession::lease_ports(ports, &fail_text)) return res;
    Session s;
    const auto copy_program = [&](const std::string& work) { return benchsession::copy_in(program, work, "prog.out"); };
    if (!benchsession::session_open(s, bin, "loadbench", {}, &fail_text, copy_program)) return res;

    std::string screen;
    std::uint64_t us = 0;
    if (!step(s, "wait > 60\nidle\n", &screen, &us)) return res;
    // LX first: a program it refuses is not loaded with LS either.
    const std::pair<const char*, std::uint64_t*> loads[] = {{"LX prog.out", &res.best_us},
                                                             {"LS prog.out", &res.symbols_us}};
    for (const auto& [load, best] : loads) {
        if (best_load(s, load, best, &res.refusal, &screen)) continue;
        if (res.refusal.empty()) return res;
        res.refused = load;
        res.screen = screen;
        break;
    }
    // Then the round trip of a load that finds nothing: the keys, the
    // prompt's return, the screen.
    std::uint64_t base_most = 0;
    const std::string none = "LX nothing.out";
    for (int i = 0; i < RUNS; ++i) {
        if (!step(s, "type " + none + "\nkey Enter\nidle\n", &screen, &us)) return res;
        if (refusal_after(screen, none) != "Not found file")
        {
            fail_text = "a load of a missing file did not say \"Not found file\":\n" + screen + session_logs(s);
            return res;
        }
        if (i == 0 || us < res.base_us) res.base_us = us;
        if (us > base_most) base_most = us;
    }
    res.resolution_us = std::max<std::uint64_t>(1000, base_most - res.base_us);
    res.best_us = res.best_us > res.base_us ? res.best_us - res.base_us : 0;
    res.symbols_us = res.symbols_us > res.base_us ? res.symbols_us - res.base_us : 0;

    benchsession::session_close(s, 0);
    res.ran = true;
    return res;
}

// The store's records of the program as the converter's readers build
// them (globals and locals), or -1; the converter's message when refused.
long store_symbols(const std::string& program, std::string* message) {
    char dir[] = "/tmp/loadbenchXXXXXX";
    if (!mkdtemp(dir)) return -1;
    const std::string link = std::string(dir) + "/prog-md.elf";
    long n = -1;
    if (benchsession::link_to(program, link)) n = benchsession::convert_count(link, message, [] {});
    unlink(link.c_str());
    rmdir(dir);
    return n;
}

// The bytes LX writes to the target: the program's sections with contents
// that are loaded (SHF_ALLOC and not NOBITS) of the big-endian ELF32 file.
u64 loaded_bytes(const std::string& path) {
    const std::string e = benchsession::file_text(path);
    const auto* b = reinterpret_cast<const u8*>(e.data());
    if (e.size() < 52 || e.compare(0, 4, "\x7F" "ELF") != 0) return 0;
    const u32 shoff = get_be32(b + 32);
    const u16 shentsize = get_be16(b + 46), shnum = get_be16(b + 48);
    constexpr u32 SHT_NOBITS = 8, SHF_ALLOC = 2;
    u64 n = 0;
    for (u32 i = 0; i < shnum; ++i) {
        const std::size_t at = shoff + std::size_t{i} * shentsize;
        if (at + 40 > e.size()) break;
        if (get_be32(b + at + 4) != SHT_NOBITS && (get_be32(b + at + 8) & SHF_ALLOC)) n += get_be32(b + at + 20);
    }
    return n;
}

u64 readelf_us(const std::string& twin, bool* ok) {
    const std::string cmd =
        "mips-linux-gnu-readelf -s --debug-dump=info,decodedline '" + twin + "' > /dev/null 2>&1";
    u64 best = 0;
    *ok = true;
    for (int i = 0; i < RUNS && *ok; ++i) {
        const u64 t0 = clock_get().now_us();
        *ok = std::system(cmd.c_str()) == 0;
        const u64 us = clock_get().now_us() - t0;
        if (i == 0 || us < best) best = us;
    }
    return best ? best : 1;
}

// A figure per 1,000 symbols, or, below the resolution of its timing,
// that it is below.
void per_1000(const char* what, long symbols, u64 us, u64 resolution_us = 0) {
    if (us < resolution_us) {
        std::printf("  %-52s below the resolution of %.1f ms\n", what, static_cast<double>(resolution_us) / 1000.0);
        return;
    }
    std::printf("  %-52s %9.1f ms, %8.3f ms per 1,000 symbols\n", what, static_cast<double>(us) / 1000.0,
                static_cast<double>(us) / static_cast<double>(symbols));
}

// One program: true when it went as expected (timed, or refused as full
// when expect_full).
bool bench(const std::string& dir, const std::string& bin, bool expect_full) {
    const std::string md = dir + "/prog-md.elf", twin = dir + "/prog-dwarf.elf";
    const long funcs = generated_functions(dir);
    if (funcs > 0)
        std::printf("%s: gen_big.py %ld (%ld functions)\n", dir.c_str(), funcs, funcs);
    else
        std::printf("%s:\n", dir.c_str());
    std::string message;
    const long symbols = store_symbols(md, &message);
    if (symbols > 0)
        std::printf("  %ld symbols (the store's globals and locals, as the converter builds them)\n", symbols);
    else
        std::printf("  the converter refuses it too:%s\n", message.c_str());
    std::fflush(stdout);

    const LoadResult r = session_loads(md, bin);
    if (!r.ran) {
        std::printf("  the session failed: %s\n", fail_text.c_str());
        return false;
    }
    if (!r.refusal.empty()) {
        std::printf("  %s refused: \"%s\"\n", r.refused.c_str(), r.refusal.c_str());
        // Only LX's refusal of the full program is expected: LS of a file
        // that LX took never is.
        const bool expected = expect_full && r.refused == "LX prog.out" && r.refusal == REFUSALS[0];
        if (!expected) std::printf("%s", r.screen.c_str());
        return expected;
    }
    if (symbols <= 0) {
        std::printf("  LX prog.out %9.1f ms (no symbol count)\n", static_cast<double>(r.best_us) / 1000.0);
        return false;
    }
    std::printf("  (the missing file's load, subtracted: %.1f ms; the resolution, its spread: %.1f ms)\n",
                static_cast<double>(r.base_us) / 1000.0, static_cast<double>(r.resolution_us) / 1000.0);
    per_1000("LX prog.out (the control program, simulated target)", symbols, r.best_us, r.resolution_us);
    per_1000("LS prog.out (its symbols alone, no code written)", symbols, r.symbols_us, r.resolution_us);
    const u64 transfer = r.best_us > r.symbols_us ? r.best_us - r.symbols_us : 0;
    per_1000("code transfer (LX less LS, through the monitor)", symbols, transfer, r.resolution_us);
    qzsim::SimSettings sim;
    std::string err;
    if (qzsim::settings_from_env(sim, err) != 0) sim = qzsim::SimSettings{};
    const u64 bytes = loaded_bytes(md);
    const double link_us = static_cast<double>(bytes) / 4.0 * sim.mon_word_us;
    if (bytes && transfer >= r.resolution_us) {
        const double ratio = link_us / static_cast<double>(transfer);
        std::printf("  code transfer of %llu bytes: %.2f of the modelled link's rate (its time %.1f ms; goal: %.1f)%s\n",
                    static_cast<unsigned long long>(bytes), ratio, link_us / 1000.0, LINK_GOAL,
                    ratio >= LINK_GOAL ? "" : "  NOT MET");
    } else if (bytes) {
        std::printf("  code transfer of %llu bytes: below the resolution (the modelled link's time %.1f ms)\n",
                    static_cast<unsigned long long>(bytes), link_us / 1000.0);
    }
    bool ok = false;
    const u64 theirs = exists(twin) ? readelf_us(twin, &ok) : 0;
    if (!ok) {
        std::printf("  mips-linux-gnu-readelf: (not run: scripts/setup.sh installs it)\n");
        return !expect_full;
    }
    per_1000("readelf -s --debug-dump=info,decodedline (twin)", symbols, theirs);
    const double their_time = static_cast<double>(theirs);
    if (r.best_us >= r.resolution_us && r.symbols_us >= r.resolution_us)
        std::printf("  ratio: LX %.2f times readelf's time; its symbols alone (LS) %.2f times\n",
                    static_cast<double>(r.best_us) / their_time, static_cast<double>(r.symbols_us) / their_time);
    return !expect_full;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string bin = argc > 2 ? argv[2] : QZ_BIN_DIR;
    std::signal(SIGPIPE, SIG_IGN);
    struct Program {
        std::string dir;
        const char* target;
        bool expect_full;
    };
    std::vector<Program> programs;
    if (argc > 1)
        programs.push_back({argv[1], nullptr, false});
    else
        programs = {{QZ_FIT_DIR, "mips_fit", false}, {QZ_BIG_DIR, "mips_big", true}};
    int status = 0;
    for (const Program& p : programs) {
        if (!benchsession::ensure_generated(p.dir, p.target, "loadbench", QZ_BINARY_DIR)) {
            status = 1;
            continue;
        }
        if (!bench(p.dir, bin, p.expect_full)) status = 1;
        std::fflush(stdout);
    }
    return status;
}
