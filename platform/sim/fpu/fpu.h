// The floating-point unit of the simulated CPU (coprocessor 1): S, D, W and
// L formats, arithmetic, conversions, compares, rounding modes, FCR31 flags,
// enables and causes, and the FR = 0 / FR = 1 register views. Its storage is
// cpu.fpr[] and cpu.fcr31 (cpu.h).
//
// Division of work with the integer CPU: the CPU decodes the COP1 major
// opcode, checks Status.CU1 (CpU with CE = 1 when clear), handles the
// BC1F/BC1T/BC1FL/BC1TL branches with fpu_condition(), and the loads and
// stores LWC1/SWC1/LDC1/SDC1 with the view accessors below. Everything else
// under COP1 comes here.
#pragma once
#include "platform/sim/common/simtypes.h"
#include "platform/sim/cpu/cpu.h"

namespace qzsim {

// FCR31 fields.
constexpr u32 FCR31_RM_MASK = 3u;          // 0 nearest, 1 zero, 2 +inf, 3 -inf
constexpr u32 FCR31_FLAGS_SHIFT = 2;       // flags V Z O U I in bits 2-6 (I lowest)
constexpr u32 FCR31_ENABLES_SHIFT = 7;     // enables in bits 7-11
constexpr u32 FCR31_CAUSE_SHIFT = 12;      // causes in bits 12-17 (E = bit 17)
constexpr u32 FCR31_CAUSE_E = 1u << 17;    // unimplemented operation
constexpr u32 FCR31_C = 1u << 23;          // compare condition
constexpr u32 FCR31_FS = 1u << 24;         // flush denormals

// Executes one COP1 instruction other than BC1x: MFC1, DMFC1, CFC1, MTC1,
// DMTC1, CTC1 and the S/D/W/L operations. CU1 has been checked. Raises
// RI for a reserved encoding and FPE (cpu_raise) when an enabled cause or
// E is set; on FPE the destination is left unchanged.
void fpu_exec(u32 insn);

// FCR31 condition bit, for the BC1 branches.
inline bool fpu_condition() { return (cpu.fcr31 & FCR31_C) != 0; }

// Register views by the current Status.FR. FR = 1: 32 registers of 64 bits.
// FR = 0: 16 even registers of 64 bits; a 32-bit access to an odd register
// n is the high half of register n - 1. With FR = 0 a 64-bit access names
// a register pair; an odd number means the pair it belongs to, as the
// VR4300 ignores the low bit there.
inline bool fpr_fr_set() { return (cpu.cp0[CP0_STATUS] & ST_FR) != 0; }

inline u32 fpr_read32(int n) {
    n &= 31;
    if (fpr_fr_set() || (n & 1) == 0) return static_cast<u32>(cpu.fpr[n]);
    return static_cast<u32>(cpu.fpr[n - 1] >> 32);
}

inline void fpr_write32(int n, u32 v) {
    n &= 31;
    if (fpr_fr_set() || (n & 1) == 0) {
        cpu.fpr[n] = (cpu.fpr[n] & 0xFFFFFFFF00000000ull) | v;
    } else {
        cpu.fpr[n - 1] = (cpu.fpr[n - 1] & 0xFFFFFFFFull) | u64{v} << 32;
    }
}

inline u64 fpr_read64(int n) {
    n &= 31;
    return cpu.fpr[fpr_fr_set() ? n : (n & ~1)];
}

inline void fpr_write64(int n, u64 v) {
    n &= 31;
    cpu.fpr[fpr_fr_set() ? n : (n & ~1)] = v;
}

// Resets the FPU part's own state (not the registers, which cpu_reset handles).
void fpu_reset();

// A run of the CPU (cpu_run holds one for its whole length): while it
// lasts, the host keeps the guest's floating-point mode between FP
// instructions instead of setting and restoring its own around each, and
// gets its own back when the run ends. Outside a run fpu_exec leaves the
// host's mode as it found it. Runs may nest.
class FpuRun {
public:
    FpuRun();
    ~FpuRun();
    FpuRun(const FpuRun&) = delete;
    FpuRun& operator=(const FpuRun&) = delete;

private:
    bool outer_;
};

}  // namespace qzsim
