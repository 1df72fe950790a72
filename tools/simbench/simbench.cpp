// Speed of the simulated CPU: builds an integer-heavy MIPS program
// (platform/sim/target/progs/cpu/bench.c) with Debian's cross compiler,
// runs it on the interpreter with the debugger's checks live (a watched
// doubleword, interrupts enabled for the board's line) and prints the
// simulated instructions per second and their ratio to the console CPU's
// 93.75 MHz. Not a test: the figure depends on the machine and the build
// (measure an optimised build).
//
//   simbench [rounds]      rounds of the program's work (default 200)
#include "platform/clock/clock.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qzsim;

namespace {

constexpr double CONSOLE_HZ = 93.75e6;

u32 f32(const std::vector<u8>& e, size_t off) { return off + 4 <= e.size() ? get_be32(e.data() + off) : 0; }
u16 f16(const std::vector<u8>& e, size_t off) { return off + 2 <= e.size() ? get_be16(e.data() + off) : 0; }

// Copies the loadable segments of a big-endian ELF32 file into RDRAM;
// returns the entry, 0 on failure.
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

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string progs = std::string(QZ_SOURCE_DIR) + "/platform/sim/target/progs/cpu";
    const std::string elf = std::string(QZ_BIN_DIR) + "/simbench-prog.elf";
    const std::string cmd = "mips-linux-gnu-gcc -march=vr4300 -mabi=32 -O2 -G0 -mno-abicalls -fno-pic"
                            " -ffreestanding -nostdlib -fno-builtin -fno-tree-loop-distribute-patterns -static"
                            " -Wl,--build-id=none -DQZ_SIM -DROUNDS=" + std::to_string(rounds) +
                            " -I" + progs + " -T " + progs + "/cpu.ld -o " + elf + " " + progs + "/bench.c";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "simbench: cannot build the program (scripts/setup.sh installs gcc-mips-linux-gnu)\n");
        return 1;
    }
    bus_setup(4, FILL_ZERO, 1);
    cpu_reset(false);
    const u32 entry = load_elf(elf);
    if (!entry) {
        std::fprintf(stderr, "simbench: cannot load %s\n", elf.c_str());
        return 1;
    }
    // The debugger's checks: a watched doubleword the program never
    // touches, and the board's interrupt line enabled.
    cp0_write(CP0_STATUS, ST_BEV | ST_IE | 1u << (ST_IM_SHIFT + 6));
    cp0_write(CP0_WATCHLO, 0x003FFFF0u | 3);
    cpu_set_pc(sext32(entry));

    Clock& clock = clock_get();
    const u64 t0 = clock.now_us();
    u64 total = 0;
    CpuRunResult r{};
    do {
        r = cpu_run(10000000);
        total += r.executed;
    } while (r.why == CPU_BUDGET && total < 100000000000ull);
    const u64 us = clock.now_us() - t0;
    const u32 code = (static_cast<u32>(cp0_read(CP0_CAUSE)) & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT;
    if (r.why != CPU_NATIVE || code != EXC_BP) {
        std::fprintf(stderr, "simbench: the program stopped with ExcCode %u at %llx\n", code,
                     static_cast<unsigned long long>(cp0_read(CP0_EPC)));
        return 1;
    }
    const double secs = static_cast<double>(us ? us : 1) / 1e6;
    const double ips = static_cast<double>(total) / secs;
    std::printf("simbench: %llu instructions in %.3f s: %.1f million per second, %.2f x 93.75 MHz\n",
                static_cast<unsigned long long>(total), secs, ips / 1e6, ips / CONSOLE_HZ);
    return 0;
}
