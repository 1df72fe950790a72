// Builds the CPU check programs (platform/sim/target/progs/cpu) with
// Debian's MIPS cross compiler and runs them on the simulated CPU, under
// qemu-user, or (for programs that C alone defines) as host programs.
// A missing tool is a test failure, never a skip.
#pragma once
#include "platform/sim/common/simtypes.h"

#include <string>

namespace qzsim::cputest {

enum class MipsAbi { O32, N32 };

// Compiles one program of the check folder; returns the ELF path, or ""
// after recording a failure. flags are added to the compiler's.
std::string mips_build(const std::string& src, MipsAbi abi, bool for_sim, const std::string& flags = "-O2");

// Loads the ELF into a fresh 4 MB RDRAM, starts it at its entry in kernel
// mode (BEV set, CU1 set, FR for n32) and runs until it ends with BREAK.
// Returns the program's text, or "" after recording a failure.
std::string sim_run_elf(const std::string& elf, MipsAbi abi, u64 max_instructions, u64* executed = nullptr);

// Runs the ELF under qemu-mips (o32) or qemu-mipsn32 -cpu R4000 (n32).
std::string qemu_run(const std::string& elf, MipsAbi abi);

// Builds the program with the host's C compiler and runs it.
std::string host_run(const std::string& src);

}  // namespace qzsim::cputest
