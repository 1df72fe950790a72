// The simulated CPU against an independent machine: the same programs,
// built with Debian's MIPS cross compiler, run on the simulation and
// under qemu-user, and must print identical per-class hashes.
#include "platform/sim/tests/cpu_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qzsim::cputest;

namespace {

void compare_with_qemu(const std::string& src, MipsAbi abi, size_t classes) {
    const std::string sim_elf = mips_build(src, abi, true);
    const std::string qemu_elf = mips_build(src, abi, false);
    ASSERT_FALSE(sim_elf.empty() || qemu_elf.empty());
    const std::string want = qemu_run(qemu_elf, abi);
    const std::string got = sim_run_elf(sim_elf, abi, 200000000);
    EXPECT_EQ(static_cast<size_t>(std::count(want.begin(), want.end(), '\n')), classes) << want;
    EXPECT_EQ(got, want);
}

TEST(CpuDiff, Integer32BitAgainstQemu) { compare_with_qemu("insn32.c", MipsAbi::O32, 5); }
TEST(CpuDiff, Integer64BitAgainstQemu) { compare_with_qemu("insn64.c", MipsAbi::N32, 6); }
// The benchmark's floating-point program: long runs of FP instructions in
// one run of the CPU, where the host keeps the guest's floating-point mode.
TEST(CpuDiff, FloatingPointWorkAgainstQemu) { compare_with_qemu("fpbench.c", MipsAbi::O32, 1); }

}  // namespace
