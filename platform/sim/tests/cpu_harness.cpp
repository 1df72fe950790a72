/*
 * Turns a check program's source into the text it prints, so that tests can compare the same
 * program across machines. mips_build produces an ELF whose path goes to sim_run_elf or qemu_run,
 * while host_run builds and runs in one step. The simulated run has no output device: the program
 * leaves its text in RDRAM, and sim_run_elf finds it through two symbols of the ELF. That run sets
 * up the global bus and CPU state anew, so whatever a test had there is lost. Failures are
 * recorded with ADD_FAILURE, and callers must still expect an empty or partial string.
 */
#include "platform/sim/tests/cpu_harness.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/cpu/cp0.h"
#include "platform/sim/cpu/cpu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace qzsim::cputest {

namespace {

const std::string kProgs = std::string(QZ_SOURCE_DIR) + "/platform/sim/target/progs/cpu";
const std::string kOut = std::string(QZ_BIN_DIR) + "/../cpu_progs";

// Runs a shell command; returns its standard output and sets rc.
std::string shell(const std::string& cmd, int& rc) {
    // Only standard output is captured, which is why the build commands end in 2>&1: the
    // compiler's messages then reach the failure text.
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) {
        rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // This is the wait status, not the exit code: on Linux a command that exits with 1 gives 256.
    // Callers therefore compare it only with 0.
    rc = pclose(f);
    return out;
}

// "insn32.c" gives "insn32". A name without a dot comes back whole, because rfind then returns
// npos.
std::string stem(const std::string& src) { return src.substr(0, src.rfind('.')); }

// Big-endian ELF32 fields.
u32 f32(const std::vector<u8>& e, size_t off) { return off + 4 <= e.size() ? get_be32(e.data() + off) : 0; }
u16 f16(const std::vector<u8>& e, size_t off) { return off + 2 <= e.size() ? get_be16(e.data() + off) : 0; }

// Walks the section headers for a symbol table and returns the value of the first symbol with this
// name. A result of 0 means not found, so a symbol at address 0 cannot be told from a missing one.
u32 find_symbol(const std::vector<u8>& e, const std::string& name) {
    const u32 shoff = f32(e, 32);
    const u16 shentsize = f16(e, 46), shnum = f16(e, 48);
    for (u32 i = 0; i < shnum; ++i) {
        const size_t sh = shoff + size_t{i} * shentsize;
        if (f32(e, sh + 4) != 2) continue;                      // SHT_SYMTAB
        const u32 off = f32(e, sh + 16), size = f32(e, sh + 20), link = f32(e, sh + 24);
        // sh_link is the index of the string table's section header. With link 9 and 40-byte
        // headers, that header starts at shoff + 360 and its file offset is the word at shoff +
        // 376.
        const u32 stroff = f32(e, shoff + size_t{link} * shentsize + 16);
        for (u32 s = off; s + 16 <= off + size; s += 16) {
            const size_t nm = size_t{stroff} + f32(e, s);
            if (nm < e.size() &&
                std::string(reinterpret_cast<const char*>(e.data() + nm)) == name)
                return f32(e, s + 4);
        }
    }
    return 0;
}

}  // namespace

std::string mips_build(const std::string& src, MipsAbi abi, bool for_sim, const std::string& flags) {
    std::string rcmd = "mkdir -p " + kOut;
    int rc = 0;
    shell(rcmd, rc);
    const bool n32 = abi == MipsAbi::N32;
    // "insn32.c" for o32 on the simulation becomes insn32-o32-sim.elf, or insn32-o32-sim-alt.elf
    // with "-O0". All flags other than "-O2" share the -alt name, so run one such build before
    // making the next.
    const std::string elf = kOut + "/" + stem(src) + (n32 ? "-n32" : "-o32") + (for_sim ? "-sim" : "-qemu") +
                            (flags == "-O2" ? "" : "-alt") + ".elf";
    // With -nostdlib there is no memcpy or memset to link against, and
    // -fno-tree-loop-distribute-patterns stops GCC from turning plain loops into calls to them.
    // -G0 keeps data out of the gp-relative small sections.
    std::string cmd = "mips-linux-gnu-gcc -march=vr4300 -mabi=" + std::string(n32 ? "n32" : "32") +
                      " " + flags + " -G0 -mno-abicalls -fno-pic -ffreestanding -nostdlib -fno-builtin -fno-tree-loop-distribute-patterns" +
                      " -static -Wl,--build-id=none -I" + kProgs;
    cmd += for_sim ? " -DQZ_SIM -T " + kProgs + "/cpu.ld" : " -DQZ_QEMU";
    cmd += " -o " + elf + " " + kProgs + "/" + src + " 2>&1";
    const std::string log = shell(cmd, rc);
    if (rc != 0) {
        ADD_FAILURE() << "cannot build " << src << " (is gcc-mips-linux-gnu installed? scripts/setup.sh installs it)\n"
                      << cmd << "\n" << log;
        return "";
    }
    return elf;
}

std::string sim_run_elf(const std::string& path, MipsAbi abi, u64 max_instructions, u64* executed) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> e((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The ELF32 header is 52 bytes long; class 1 is 32-bit and data encoding 2 is big-endian. n32
    // files are ELF32 as well, so both ABIs pass. A file that cannot be opened reads as empty and
    // stops here.
    if (e.size() < 52 || e[0] != 0x7F || e[1] != 'E' || e[4] != 1 || e[5] != 2) {
        ADD_FAILURE() << path << " is not a big-endian ELF32 file";
        return "";
    }
    // The zero fill matters: only filesz bytes of a segment are copied below, and the rest up to
    // memsz (.bss) must already be 0.
    bus_setup(4, FILL_ZERO, 1);
    cpu_reset(false);
    // Must follow cpu_reset, which leaves ERL set; this write clears it.
    cp0_write(CP0_STATUS, ST_BEV | ST_CU1 | (abi == MipsAbi::N32 ? ST_FR : 0));
    const u32 phoff = f32(e, 28);
    const u16 phentsize = f16(e, 42), phnum = f16(e, 44);
    for (u32 i = 0; i < phnum; ++i) {
        const size_t ph = phoff + size_t{i} * phentsize;
        if (f32(e, ph) != 1) continue;                          // PT_LOAD
        const u32 off = f32(e, ph + 4), va = f32(e, ph + 8), filesz = f32(e, ph + 16), memsz = f32(e, ph + 20);
        // Drops the kseg0 or kseg1 bits: 0x80100000 becomes physical 0x00100000.
        const u32 pa = va & 0x1FFFFFFF;
        if (size_t{pa} + memsz > bus.rdram.size() || size_t{off} + filesz > e.size()) {
            ADD_FAILURE() << path << ": segment outside RDRAM";
            return "";
        }
        std::copy(e.begin() + off, e.begin() + off + filesz, bus.rdram.begin() + pa);
    }
    const u32 out = find_symbol(e, "qz_out"), out_len = find_symbol(e, "qz_out_len");
    if (!out || !out_len) {
        ADD_FAILURE() << path << ": no qz_out/qz_out_len";
        return "";
    }
    cpu_set_pc(sext32(f32(e, 24)));
    u64 total = 0;
    CpuRunResult r{};
    // Runs in slices of at most a million instructions. If the limit runs out, r.why is still
    // CPU_BUDGET and the check below reports it.
    while (total < max_instructions) {
        r = cpu_run(std::min<u64>(1000000, max_instructions - total));
        total += r.executed;
        if (r.why != CPU_BUDGET) break;
    }
    if (executed) *executed = total;
    const u32 code = (static_cast<u32>(cp0_read(CP0_CAUSE)) & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT;
    // With BEV set, BREAK goes to a vector in the boot ROM, where the fetch hooks and the run
    // stops as CPU_NATIVE. The ExcCode then tells the normal end from any other exception.
    if (r.why != CPU_NATIVE || code != EXC_BP) {
        ADD_FAILURE() << path << " did not end with BREAK: stop " << int{r.why} << ", ExcCode " << code
                      << ", EPC " << std::hex << cp0_read(CP0_EPC) << ", BadVAddr " << cp0_read(CP0_BADVADDR)
                      << std::dec << ", " << total << " instructions";
        return "";
    }
    const u32 len = get_be32(bus.rdram.data() + (out_len & 0x1FFFFFFF));
    const u8* text = bus.rdram.data() + (out & 0x1FFFFFFF);
    // The length comes from the program itself, so it is capped at 32768 bytes.
    return std::string(reinterpret_cast<const char*>(text), std::min<u32>(len, 32768));
}

std::string qemu_run(const std::string& elf, MipsAbi abi) {
    int rc = 0;
    const std::string cmd = (abi == MipsAbi::N32 ? "qemu-mipsn32 -cpu R4000 " : "qemu-mips ") + elf;
    const std::string out = shell(cmd, rc);
    if (rc != 0) ADD_FAILURE() << cmd << " failed (" << rc << "; is qemu-user installed? scripts/setup.sh installs it)";
    return out;
}

std::string host_run(const std::string& src) {
    int rc = 0;
    shell("mkdir -p " + kOut, rc);
    const std::string exe = kOut + "/" + stem(src) + "-host";
    const std::string cmd = "cc -O2 -I" + kProgs + " -o " + exe + " " + kProgs + "/" + src + " 2>&1";
    const std::string log = shell(cmd, rc);
    if (rc != 0) {
        ADD_FAILURE() << "cannot build " << src << " for the host\n" << log;
        return "";
    }
    const std::string out = shell(exe, rc);
    if (rc != 0) ADD_FAILURE() << exe << " failed (" << rc << ")";
    return out;
}

}  // namespace qzsim::cputest
