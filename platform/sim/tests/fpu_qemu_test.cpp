// The simulated FPU against an independent machine: fpu_probe.c, built
// with the MIPS cross compiler and run under qemu-mipsn32 (an R4000 with
// FR = 1), prints one record per operation on seeded operands in every
// rounding mode; each record is replayed here and must give the same
// result register and FCR31.
//
// The VR4300 differs from the oracle in a few places, which the table
// tests cover instead: denormal operands and tiny results (unimplemented
// operation), conversions to W and L of NaNs, infinities and values out of
// range (unimplemented operation rather than invalid), and ABS and NEG of
// NaNs (invalid). Records of those kinds are not compared.
#include "platform/sim/tests/fpu_probe_ops.h"
#include "platform/sim/tests/fpu_util.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace qzsim;
using namespace qzsim::fputest;

namespace {

struct ProbeOp {
    u32 fmt, funct;
};

constexpr ProbeOp kOps[] = {
#define OP(text, fmt, funct) {fmt, funct},
    FPU_PROBE_OPS(OP)
#undef OP
};

bool have(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool denormal(u32 fmt, u64 bits) {
    if (fmt == FMT_S) return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0;
    if (fmt == FMT_D) return (bits & 0x7FF0000000000000ull) == 0 && (bits & 0x000FFFFFFFFFFFFFull) != 0;
    return false;
}

bool nan(u32 fmt, u64 bits) {
    if (fmt == FMT_S) return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull &&
           (bits & 0x000FFFFFFFFFFFFFull) != 0;
}

// Records whose VR4300 behaviour the oracle does not share.
bool differs_by_design(const ProbeOp& op, u64 fs, u64 ft, u32 out, u64 result) {
    const bool two = op.funct <= 3 || op.funct >= 48;
    const bool compare = op.funct >= 48;
    const u32 cause = (out >> FCR31_CAUSE_SHIFT) & 63u;
    const u32 rfmt = result_format(op.funct, op.fmt);
    if (!compare && (denormal(op.fmt, fs) || (two && denormal(op.fmt, ft)))) return true;
    if (!compare && ((cause & 2u) != 0 || denormal(rfmt, rfmt == FMT_S ? result & 0xFFFFFFFFu : result)))
        return true;
    const bool to_int = (op.fmt == FMT_S || op.fmt == FMT_D) && (rfmt == FMT_W || rfmt == FMT_L);
    if (to_int && (cause & 16u) != 0) return true;
    if ((op.funct == F_ABS || op.funct == F_NEG) && nan(op.fmt, fs)) return true;
    return false;
}

TEST(FpuQemu, ProbeRecordsReplayIdentically) {
    if (!have("mips-linux-gnu-gcc") || !have("qemu-mipsn32"))
        GTEST_SKIP() << "needs gcc-mips-linux-gnu and qemu-user";
    const TempDir tmp("qz_fpu_probe");
    const std::filesystem::path dir = tmp.path();
    const std::string src = std::string(QZ_SOURCE_DIR) + "/platform/sim/tests/fpu_probe.c";
    const std::string exe = (dir / "probe").string(), out = (dir / "probe.txt").string();
    const std::string build = "mips-linux-gnu-gcc -mabi=n32 -march=mips3 -mhard-float -EB -O1 "
                              "-static -nostdlib -ffreestanding -fno-pic -mno-abicalls -o " +
                              exe + " " + src;
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    const std::string run = "qemu-mipsn32 -cpu R4000 " + exe + " > " + out;
    ASSERT_EQ(std::system(run.c_str()), 0) << run;

    // Each record on its own, and all of them in one run of the CPU, where
    // the host keeps the guest's rounding mode and flags from one
    // operation to the next while FCR31 changes from record to record.
    for (const bool in_one_run : {false, true}) {
        SCOPED_TRACE(in_one_run ? "in one run" : "one by one");
        std::optional<FpuRun> one_run;
        if (in_one_run) one_run.emplace();
        std::ifstream in(out);
        std::string line;
        int total = 0, compared = 0, failures = 0;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            unsigned op_index;
            u64 fs, ft, fd, result;
            u32 fcr_in, fcr_out;
            f >> std::hex >> op_index >> fs >> ft >> fd >> fcr_in >> fcr_out >> result;
            ASSERT_FALSE(f.fail()) << line;
            ASSERT_LT(op_index, std::size(kOps));
            ++total;
            const ProbeOp& op = kOps[op_index];
            if (differs_by_design(op, fs, ft, fcr_out, result)) continue;
            ++compared;
            fpu_fresh(true);
            cpu.fpr[0] = fs;
            cpu.fpr[2] = ft;
            cpu.fpr[4] = fd;
            cpu.fcr31 = fcr_in;
            exec(cop1(op.fmt, 2, 0, op.funct >= 48 ? 0 : 4, op.funct));
            if (cpu.exc_raised || cpu.fpr[4] != result || cpu.fcr31 != fcr_out) {
                if (++failures <= 20) {
                    ADD_FAILURE() << "record: " << line << "\n  simulated: fd " << std::hex
                                  << cpu.fpr[4] << " fcr31 " << cpu.fcr31
                                  << (cpu.exc_raised ? " (trap)" : "");
                }
            }
        }
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(total, static_cast<int>(std::size(kOps)) * 300);
        EXPECT_GT(compared, total * 8 / 10);
        std::printf("fpu probe: %d records, %d compared\n", total, compared);
    }
    cpu = CpuState{};
    EXPECT_TRUE(host_rounds_to_nearest()) << "the host's own rounding mode is back";
}

}  // namespace
