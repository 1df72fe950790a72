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
// of three runs) and their ratio to the console CPU's 93.75 MHz. Not a test: the figures depend on the
// machine and the build (measure an optimised build).
//
//   simbench [integer|fp|mapped]...      the workloads to run (default all)
#include "platform/clock/clock.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/cpu/tlb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

u32 f32(const std::vector<u8>& e, size_t off) { return off + 4 <= e.size() ? get_be32(e.data() + off) : 0; }
u16 f16(const std::vector<u8>& e, size_t off) { return off + 2 <= e.size() ? get_be16(e.data() + off) : 0; }

// Copies the loadable segments of a big-endian ELF32 file into RDRAM (at
// their virtual address's low 29 bits); returns the entry, 0 on failure.
u32 load_elf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> e((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (e.size() < 52 || e[0] != 0x7F || e[1] != 'E' || e[5] != 2) return 0;
    const u32 phoff = f32(e, 28);
    for (u32 i = 0; i < f16(e, 44); ++i) {
        const size_t ph = phoff + size_t{i} * f16(e, 42);
        if (f32(e, ph) != 1) continue;
        const u32 off = f32(e, ph + 4), pa = f32(e, ph + 8) & 0x1FFFFFFF, filesz = f32(e, ph + 16);
        if (size_t{pa} + f32(e, ph + 20) > bus.rdram.size() || size_t{off} + filesz > e.size()) return 0;
        std::copy(e.begin() + off, e.begin() + off + filesz, bus.rdram.begin() + pa);
    }
    return f32(e, 24);
}

std::string build(const Workload& w) {
    const std::string progs = std::string(QZ_SOURCE_DIR) + "/platform/sim/target/progs/cpu";
    const std::string script = w.mapped ? std::string(QZ_SOURCE_DIR) + "/tools/simbench/mapped.ld" : progs + "/cpu.ld";
    const std::string elf = std::string(QZ_BIN_DIR) + "/simbench-" + w.name + ".elf";
    std::string cmd = "mips-linux-gnu-gcc -march=vr4300 -mabi=32 -O2 -G0 -mno-abicalls -fno-pic"
                      " -ffreestanding -nostdlib -fno-builtin -fno-tree-loop-distribute-patterns -static"
                      " -Wl,--build-id=none -DQZ_SIM -DROUNDS=" + std::to_string(w.rounds);
    if (w.mapped) cmd += " -DQZ_STACK_HI='\"0x0020\"'";
    cmd += " -I" + progs + " -T " + script + " -o " + elf + " " + progs + "/" + w.source;
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "simbench: cannot build %s (scripts/setup.sh installs gcc-mips-linux-gnu)\n", w.source);
        return "";
    }
    return elf;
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

// One run of the workload: the instructions it took and the host time in
// microseconds, or false when it did not end with its BREAK.
bool run_once(const Workload& w, const std::string& elf, u64& total, u64& us) {
    bus_setup(4, FILL_ZERO, 1);
    cpu_reset(false);
    const u32 entry = load_elf(elf);
    if (!entry) {
        std::fprintf(stderr, "simbench: cannot load %s\n", elf.c_str());
        return false;
    }
    if (w.mapped) map_rdram();
    // The debugger's checks: a watched doubleword the program never
    // touches, and the board's interrupt line enabled. FR = 0, as the
    // programs are built for.
    cp0_write(CP0_STATUS, ST_BEV | ST_IE | ST_CU1 | 1u << (ST_IM_SHIFT + 6));
    cp0_write(CP0_WATCHLO, 0x003FFFF0u | 3);
    cpu_set_pc(sext32(entry));

    Clock& clock = clock_get();
    const u64 t0 = clock.now_us();
    total = 0;
    CpuRunResult r{};
    do {
        r = cpu_run(10000000);
        total += r.executed;
    } while (r.why == CPU_BUDGET && total < 100000000000ull);
    us = clock.now_us() - t0;
    const u32 code = (static_cast<u32>(cp0_read(CP0_CAUSE)) & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT;
    if (r.why != CPU_NATIVE || code != EXC_BP) {
        std::fprintf(stderr, "simbench: %s: the program stopped with ExcCode %u at %llx\n", w.name, code,
                     static_cast<unsigned long long>(cp0_read(CP0_EPC)));
        return false;
    }
    return true;
}

// The fastest of RUNS runs, so that other work on the machine weighs less.
bool run(const Workload& w) {
    const std::string elf = build(w);
    if (elf.empty()) return false;
    u64 total = 0, best_us = 0;
    for (int i = 0; i < RUNS; ++i) {
        u64 us = 0;
        if (!run_once(w, elf, total, us)) return false;
        if (i == 0 || us < best_us) best_us = us;
    }
    const double secs = static_cast<double>(best_us ? best_us : 1) / 1e6;
    const double ips = static_cast<double>(total) / secs;
    std::printf("simbench: %-7s %llu instructions in %.3f s (fastest of %d): %.1f million per second, "
                "%.2f x 93.75 MHz\n",
                w.name, static_cast<unsigned long long>(total), secs, RUNS, ips / 1e6, ips / CONSOLE_HZ);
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
