// Speed of the simulated CPU on three workloads, each a MIPS program of
// platform/sim/target/progs/cpu built with Debian's cross compiler and run
// on the interpreter with the debugger's checks live (a watched
// doubleword, interrupts enabled for the board's line):
//   integer   bench.c in kseg0: CRC-32, sorting, base-10000 multiplication;
//   fp        fpbench.c in kseg0: single-precision particles on springs,
//             a double-precision matrix product, conversions and compares;
//   mapped    bench.c linked in kuseg, every fetch, load and store through
//             the TLB (64 KB pages mapping the RDRAM).
// Prints, for each, the simulated instructions per second (of the fastest
// of three runs) and their ratio to the console CPU's 93.75 MHz. Each
// run's result, the text the program leaves in qz_out, is checked against
// the same source built for Linux and run under qemu-mips (scripts/setup.sh
// installs qemu-user): a workload whose text differs fails the bench. Not
// a test: the figures depend on the machine and the build (measure an
// optimised build).
//
//   simbench [integer|fp|mapped]...      the workloads to run (default all)
//
// Exit status: 0 when every workload ran and left qemu's result, 1 otherwise.
#include "platform/sim/cpu/tlb.h"
#include "tools/benchsession/bench_bare.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qzsim;

namespace {

constexpr double CONSOLE_HZ = 93.75e6;
constexpr int RUNS = 3;

struct Workload {
    const char* name;
    const char* source;     // in platform/sim/target/progs/cpu
    int rounds;
    bool mapped;
};

const Workload kWorkloads[] = {
    {"integer", "bench.c", 200, false},
    {"fp", "fpbench.c", 400, false},
    {"mapped", "bench.c", 200, true},
};

const std::string kProgs = std::string(QZ_SOURCE_DIR) + "/platform/sim/target/progs/cpu";
const char* const kCompile = "mips-linux-gnu-gcc -march=vr4300 -mabi=32 -O2 -G0 -mno-abicalls -fno-pic"
                             " -ffreestanding -nostdlib -fno-builtin -fno-tree-loop-distribute-patterns -static"
                             " -Wl,--build-id=none";

// The workload for the simulated console (linked to run from 0x80000400,
// or in kuseg when mapped), or for Linux under qemu-user; the ELF file's
// path, empty when it cannot be built.
std::string build(const Workload& w, bool for_qemu) {
    const std::string elf = std::string(QZ_BIN_DIR) + "/simbench-" + w.name + (for_qemu ? "-qemu" : "") + ".elf";
    std::string cmd = std::string(kCompile) + " -DROUNDS=" + std::to_string(w.rounds) + " -I" + kProgs;
    if (for_qemu) {
        cmd += " -DQZ_QEMU";
    } else {
        cmd += " -DQZ_SIM -T " + (w.mapped ? std::string(QZ_SOURCE_DIR) + "/tools/simbench/mapped.ld" : kProgs + "/cpu.ld");
        if (w.mapped) cmd += " -DQZ_STACK_HI='\"0x0020\"'";
    }
    cmd += " -o " + elf + " " + kProgs + "/" + w.source;
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "simbench: cannot build %s (scripts/setup.sh installs gcc-mips-linux-gnu)\n", w.source);
        return "";
    }
    return elf;
}

// What the Linux build of the workload writes under qemu-mips, or empty.
std::string qemu_text(const std::string& elf) {
    const std::string cmd = "qemu-mips " + elf;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (pclose(p) != 0) {
        std::fprintf(stderr, "simbench: %s failed (scripts/setup.sh installs qemu-user)\n", cmd.c_str());
        return "";
    }
    return text;
}

// The text a finished run left in qz_out (through the identity mapping
// when mapped).
std::string sim_text(const std::vector<u8>& elf) {
    const u32 out = benchbare::symbol(elf, "qz_out"), len = benchbare::rdram_word(benchbare::symbol(elf, "qz_out_len"));
    const size_t pa = out & 0x1FFFFFFF;
    if (!out || pa + len > bus.rdram.size()) return "";
    return std::string(reinterpret_cast<const char*>(bus.rdram.data() + pa), len);
}

// The TLB maps the whole RDRAM at virtual 0 with 64 KB pages: entry i
// holds the pair at i * 128 KB, global, valid and dirty.
void map_rdram() {
    constexpr u32 PAIR = 0x20000, PAGE = 0x10000;
    constexpr u64 FLAGS = 3u << 3 | 4 | 2 | 1;      // cacheable, D, V, G
    for (int i = 0; i < TLB_ENTRIES; ++i) {
        const u32 va = static_cast<u32>(i) * PAIR;
        tlb_store(i, u64{va >> 12} << 6 | FLAGS, u64{(va + PAGE) >> 12} << 6 | FLAGS, 0x1E000, va);
    }
}

// One run of the workload: the instructions it took, the host time in
// microseconds and the text it left; false when it did not end with its
// BREAK.
bool run_once(const Workload& w, const std::vector<u8>& elf, u64& total, u64& us, std::string& text) {
    if (!benchbare::start(elf)) {
        std::fprintf(stderr, "simbench: cannot load the %s workload\n", w.name);
        return false;
    }
    if (w.mapped) map_rdram();
    if (!benchbare::run_to_break(w.name, total, us)) return false;
    text = sim_text(elf);
    return true;
}

// The fastest of RUNS runs, so that other work on the machine weighs less;
// every run's text must be qemu's.
bool run(const Workload& w) {
    const std::string path = build(w, false), qemu_path = build(w, true);
    if (path.empty() || qemu_path.empty()) return false;
    const std::string want = qemu_text(qemu_path);
    if (want.empty()) return false;
    const std::vector<u8> elf = benchbare::file_bytes(path);
    u64 total = 0, best_us = 0;
    for (int i = 0; i < RUNS; ++i) {
        u64 us = 0;
        std::string text;
        if (!run_once(w, elf, total, us, text)) return false;
        if (text != want) {
            std::fprintf(stderr, "simbench: %s left a different result from qemu-mips's:\n--- simulated\n%s--- qemu\n%s",
                         w.name, text.c_str(), want.c_str());
            return false;
        }
        if (i == 0 || us < best_us) best_us = us;
    }
    const double secs = static_cast<double>(best_us) / 1e6;
    const double ips = static_cast<double>(total) / secs;
    std::string first_line = want.substr(0, want.find('\n'));
    if (first_line.size() > 40) first_line = first_line.substr(0, 40) + "...";
    std::printf("simbench: %-7s %llu instructions in %.3f s (fastest of %d): %.1f million per second, "
                "%.2f x 93.75 MHz; result as qemu-mips's (%s)\n",
                w.name, static_cast<unsigned long long>(total), secs, RUNS, ips / 1e6, ips / CONSOLE_HZ,
                first_line.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const Workload*> chosen;
    for (int i = 1; i < argc; ++i) {
        const Workload* found = nullptr;
        for (const Workload& w : kWorkloads)
            if (std::strcmp(argv[i], w.name) == 0) found = &w;
        if (!found) {
            std::fprintf(stderr, "usage: simbench [integer|fp|mapped]...\n");
            return 1;
        }
        chosen.push_back(found);
    }
    if (chosen.empty())
        for (const Workload& w : kWorkloads) chosen.push_back(&w);
    bool ok = true;
    for (const Workload* w : chosen) ok = run(*w) && ok;
    return ok ? 0 : 1;
}
