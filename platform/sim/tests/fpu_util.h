// Helpers of the FPU tests: COP1 encodings, a fresh CPU state with CU1 set,
// and operand access by format.
#pragma once
#include "platform/sim/cpu/cpu.h"
#include "platform/sim/fpu/fpu.h"

#include <cstring>

namespace qzsim::fputest {

constexpr u32 FMT_S = 16, FMT_D = 17, FMT_W = 20, FMT_L = 21;
constexpr u32 F_ADD = 0, F_SUB = 1, F_MUL = 2, F_DIV = 3, F_SQRT = 4, F_ABS = 5, F_MOV = 6,
              F_NEG = 7, F_ROUND_L = 8, F_TRUNC_L = 9, F_CEIL_L = 10, F_FLOOR_L = 11,
              F_ROUND_W = 12, F_TRUNC_W = 13, F_CEIL_W = 14, F_FLOOR_W = 15, F_CVT_S = 32,
              F_CVT_D = 33, F_CVT_W = 36, F_CVT_L = 37;
constexpr u32 MV_MFC1 = 0, MV_DMFC1 = 1, MV_CFC1 = 2, MV_MTC1 = 4, MV_DMTC1 = 5, MV_CTC1 = 6;

inline u32 cop1(u32 rs, u32 ft, u32 fs, u32 fd, u32 funct) {
    return 0x44000000u | rs << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
}
inline u32 mv(u32 rs, u32 rt, u32 fs) { return cop1(rs, rt, fs, 0, 0); }

// A clean CPU with the FPU usable, in the given FR mode.
inline void fpu_fresh(bool fr) {
    cpu = CpuState{};
    cpu.cp0[CP0_STATUS] = ST_CU1 | (fr ? ST_FR : 0u);
}

inline void exec(u32 insn) {
    cpu.exc_raised = false;
    fpu_exec(insn);
}

// The exception the last instruction took (ExcCode), or -1 for none.
inline int trap() {
    if (!cpu.exc_raised) return -1;
    return static_cast<int>((cpu.cp0[CP0_CAUSE] & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT);
}
constexpr int FPE = EXC_FPE, RI = EXC_RI, NONE = -1;

inline bool wide(u32 fmt) { return fmt == FMT_D || fmt == FMT_L; }

inline void set_operand(u32 fmt, int n, u64 bits) {
    if (wide(fmt)) fpr_write64(n, bits);
    else fpr_write32(n, static_cast<u32>(bits));
}
inline u64 get_operand(u32 fmt, int n) { return wide(fmt) ? fpr_read64(n) : fpr_read32(n); }

// The format an operation writes.
inline u32 result_format(u32 funct, u32 fmt) {
    switch (funct) {
    case F_CVT_S: return FMT_S;
    case F_CVT_D: return FMT_D;
    case F_CVT_W: case F_ROUND_W: case F_TRUNC_W: case F_CEIL_W: case F_FLOOR_W: return FMT_W;
    case F_CVT_L: case F_ROUND_L: case F_TRUNC_L: case F_CEIL_L: case F_FLOOR_L: return FMT_L;
    default: return fmt;
    }
}

// A single's value as a double (denormals and NaNs keep their kind).
inline u64 widen(u64 s) {
    const u32 b = static_cast<u32>(s);
    const u64 sign = u64{b >> 31} << 63;
    if ((b & 0x7F800000u) == 0x7F800000u && (b & 0x007FFFFFu) != 0)
        return sign | 0x7FF0000000000000ull | u64{b & 0x007FFFFFu} << 29;
    if ((b & 0x7F800000u) == 0 && (b & 0x007FFFFFu) != 0) return sign | 1;
    float f;
    std::memcpy(&f, &b, sizeof f);
    const double d = f;
    u64 r;
    std::memcpy(&r, &d, sizeof r);
    return r;
}

// Whether the host itself rounds to nearest now (1/3 and -1/3 both round
// away from zero only then): the simulation must give the host its own
// mode back.
inline bool host_rounds_to_nearest() {
    volatile float one = 1.0f, three = 3.0f;
    const float third = one / three, minus_third = -one / three;
    u32 a = 0, b = 0;
    std::memcpy(&a, &third, sizeof a);
    std::memcpy(&b, &minus_third, sizeof b);
    return a == 0x3EAAAAABu && b == 0xBEAAAAABu;
}

}  // namespace qzsim::fputest
