// Programs whose output C alone defines give the same text on the
// simulated CPU (optimised and unoptimised builds, so that the code takes
// two shapes) as their host builds.
#include "platform/sim/tests/cpu_harness.h"

#include <gtest/gtest.h>

using namespace qzsim::cputest;

namespace {

void compare_with_host(const std::string& src) {
    const std::string want = host_run(src);
    ASSERT_FALSE(want.empty());
    for (const char* flags : {"-O2", "-O0"}) {
        const std::string elf = mips_build(src, MipsAbi::O32, true, flags);
        ASSERT_FALSE(elf.empty());
        EXPECT_EQ(sim_run_elf(elf, MipsAbi::O32, 100000000), want) << src << " " << flags;
    }
}

TEST(CpuOracle, Crc32) { compare_with_host("crc32.c"); }
TEST(CpuOracle, Sorting) { compare_with_host("sort.c"); }
TEST(CpuOracle, BigIntegers) { compare_with_host("bigint.c"); }

}  // namespace
