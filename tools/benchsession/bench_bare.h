// What the benchmarks that run MIPS code on the bare simulated CPU share
// (no board, no monitor, no control program): a linked big-endian ELF32
// program copied into RDRAM, a global's address from its symbol table,
// and a run from its entry to its BREAK. The programs are built for kseg0
// (or run mapped through the TLB the caller sets up); the BREAK's
// exception goes to the boot-ROM vector (BEV), where the run stops.
#pragma once
#include "common/bytes.h"
#include "platform/clock/clock.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace benchbare {

using namespace qzsim;

inline std::vector<u8> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline u32 f32(const std::vector<u8>& e, size_t off) { return off + 4 <= e.size() ? get_be32(e.data() + off) : 0; }
inline u16 f16(const std::vector<u8>& e, size_t off) { return off + 2 <= e.size() ? get_be16(e.data() + off) : 0; }

// Copies the loadable segments of a big-endian ELF32 file into RDRAM (at
// their virtual address's low 29 bits); returns the entry, 0 on failure.
inline u32 load_elf(const std::vector<u8>& e) {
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

// The value of the symbol name in the file's .symtab, 0 when it has none.
inline u32 symbol(const std::vector<u8>& e, const char* name) {
    if (e.size() < 52) return 0;
    const u32 shoff = f32(e, 32);
    const u16 shentsize = f16(e, 46), shnum = f16(e, 48);
    auto sh = [&](u32 i, u32 field) { return f32(e, size_t{shoff} + size_t{i} * shentsize + field); };
    for (u32 i = 0; i < shnum; ++i) {
        if (sh(i, 4) != 2) continue;                   // SHT_SYMTAB
        const u32 off = sh(i, 16), size = sh(i, 20), strtab = sh(sh(i, 24), 16);
        for (u32 at = off; at + 16 <= off + size && at + 16 <= e.size(); at += 16) {
            const size_t n = size_t{strtab} + f32(e, at);
            if (n < e.size() && std::strncmp(reinterpret_cast<const char*>(e.data() + n), name,
                                             e.size() - n) == 0)
                return f32(e, at + 4);
        }
    }
    return 0;
}

// The RDRAM word at a kseg0 or kuseg address of the program.
inline u32 rdram_word(u32 addr) {
    const size_t pa = addr & 0x1FFFFFFF;
    return pa + 4 <= bus.rdram.size() ? get_be32(bus.rdram.data() + pa) : 0;
}

// A fresh CPU and RDRAM with the program loaded, the debugger's checks
// live (a watched doubleword the programs never touch, interrupts enabled
// for the board's line), FR = 0 as the programs are built for; the PC at
// the entry. False when the file cannot be loaded.
inline bool start(const std::vector<u8>& elf) {
    bus_setup(4, FILL_ZERO, 1);
    cpu_reset(false);
    const u32 entry = load_elf(elf);
    if (!entry) return false;
    cp0_write(CP0_STATUS, ST_BEV | ST_IE | ST_CU1 | 1u << (ST_IM_SHIFT + 6));
    cp0_write(CP0_WATCHLO, 0x003FFFF0u | 3);
    cpu_set_pc(sext32(entry));
    return true;
}

// Runs the started program to its BREAK: the instructions it took and the
// host time in microseconds, or false (with a message naming what) when it
// stopped otherwise.
inline bool run_to_break(const char* what, u64& total, u64& us) {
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
        std::fprintf(stderr, "%s: the program stopped with ExcCode %u at %llx\n", what, code,
                     static_cast<unsigned long long>(cp0_read(CP0_EPC)));
        return false;
    }
    if (us == 0) us = 1;
    return true;
}

}  // namespace benchbare
