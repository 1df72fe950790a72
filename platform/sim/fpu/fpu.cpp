// COP1 execution, the FR register views and FCR31.
//
// Arithmetic runs on the host's IEEE hardware with the host rounding mode
// set from FCR31.RM for the one operation and the host exception flags
// read back as the FCR31 cause bits. Everything the host would do
// differently from the VR4300 is decided here before or after the host
// operation:
//   - NaNs use the MIPS encoding (quiet bit clear means quiet). Any NaN
//     operand yields the default NaN; a signaling one also signals invalid.
//     An invalid operation on ordinary numbers yields the default NaN too.
//   - Denormal operands of any arithmetic operation or conversion raise
//     the unimplemented operation (E). Compares handle them.
//   - A denormal or underflowing result raises E, except with FCR31.FS set
//     and neither the underflow nor the inexact enable set: then the result
//     is flushed (to zero, or to the smallest normal number away from zero
//     when the rounding mode points that way) with the U and I causes.
//   - Conversions to W or L of a NaN, an infinity or a value whose rounded
//     result does not fit raise E (not invalid).
//   - ABS and NEG are arithmetic: a NaN operand signals invalid. MOV is not.
//   - Operations and formats the unit does not define (ADD.W, CVT.S.S,
//     C.cond.L, ...) raise E; reserved values of the rs field raise RI.
// When a cause is raised whose enable is set, or E, the cause field is
// written, the flags and the destination are left alone and FPE is taken.
#include "platform/sim/fpu/fpu.h"

#include <cfenv>
#include <cmath>
#include <cstring>

namespace qzsim {
namespace {

// Cause, enable and flag bits relative to their field.
constexpr u32 X_I = 1, X_U = 2, X_O = 4, X_Z = 8, X_V = 16, X_E = 32;
constexpr u32 FCR31_WRITABLE = 0x0183FFFFu;
constexpr u32 FCR0_VALUE = 0x00000B00u;   // implementation 0x0B, revision 0

bool fr_set() { return (cpu.cp0[CP0_STATUS] & ST_FR) != 0; }
u32 enables() { return (cpu.fcr31 >> FCR31_ENABLES_SHIFT) & 31u; }

// Writes the cause field; takes FPE when a cause is enabled or E is set,
// otherwise accumulates the flags. True when the destination may be written.
bool finish(u32 cause) {
    cpu.fcr31 = (cpu.fcr31 & ~(63u << FCR31_CAUSE_SHIFT)) | (cause << FCR31_CAUSE_SHIFT);
    if ((cause & X_E) != 0 || (cause & enables()) != 0) {
        cpu_raise(EXC_FPE);
        return false;
    }
    cpu.fcr31 |= (cause & 31u) << FCR31_FLAGS_SHIFT;
    return true;
}

// Keeps the compiler from moving floating-point work across the changes
// of the host rounding mode and the flag reads.
template <class T> inline void pin(T& v) { asm volatile("" : "+x"(v) : : "memory"); }

// The host floating-point environment for one operation.
class HostEnv {
public:
    explicit HostEnv(u32 rm) : saved_(std::fegetround()) {
        static constexpr int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
        std::fesetround(kModes[rm & 3u]);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    ~HostEnv() {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetround(saved_);
    }
    HostEnv(const HostEnv&) = delete;
    HostEnv& operator=(const HostEnv&) = delete;
    // The host flags as causes.
    static u32 causes() {
        const int f = std::fetestexcept(FE_ALL_EXCEPT);
        u32 c = 0;
        if (f & FE_INEXACT) c |= X_I;
        if (f & FE_UNDERFLOW) c |= X_U;
        if (f & FE_OVERFLOW) c |= X_O;
        if (f & FE_DIVBYZERO) c |= X_Z;
        if (f & FE_INVALID) c |= X_V;
        return c;
    }

private:
    int saved_;
};

// Format traits: S (float, 32 bits) and D (double, 64 bits).
template <class F> struct Fmt;
template <> struct Fmt<float> {
    using Bits = u32;
    static constexpr Bits kSign = 0x80000000u;
    static constexpr Bits kExp = 0x7F800000u;
    static constexpr Bits kFrac = 0x007FFFFFu;
    static constexpr Bits kQuiet = 0x00400000u;        // set: signaling
    static constexpr Bits kDefaultNaN = 0x7FBFFFFFu;
    static constexpr Bits kMinNormal = 0x00800000u;
    static Bits read(int n) { return fpr_read32(n); }
    static void write(int n, Bits v) { fpr_write32(n, v); }
};
template <> struct Fmt<double> {
    using Bits = u64;
    static constexpr Bits kSign = 0x8000000000000000ull;
    static constexpr Bits kExp = 0x7FF0000000000000ull;
    static constexpr Bits kFrac = 0x000FFFFFFFFFFFFFull;
    static constexpr Bits kQuiet = 0x0008000000000000ull;
    static constexpr Bits kDefaultNaN = 0x7FF7FFFFFFFFFFFFull;
    static constexpr Bits kMinNormal = 0x0010000000000000ull;
    static Bits read(int n) { return fpr_read64(n); }
    static void write(int n, Bits v) { fpr_write64(n, v); }
};

template <class F> F to_host(typename Fmt<F>::Bits b) {
    F f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}
template <class F> typename Fmt<F>::Bits from_host(F f) {
    typename Fmt<F>::Bits b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

template <class F> bool is_nan(typename Fmt<F>::Bits b) {
    return (b & Fmt<F>::kExp) == Fmt<F>::kExp && (b & Fmt<F>::kFrac) != 0;
}
template <class F> bool is_snan(typename Fmt<F>::Bits b) {
    return is_nan<F>(b) && (b & Fmt<F>::kQuiet) != 0;
}
template <class F> bool is_inf(typename Fmt<F>::Bits b) {
    return (b & ~Fmt<F>::kSign) == Fmt<F>::kExp;
}
template <class F> bool is_denormal(typename Fmt<F>::Bits b) {
    return (b & Fmt<F>::kExp) == 0 && (b & Fmt<F>::kFrac) != 0;
}

// A result with the causes it raises.
template <class B> struct Result {
    B bits;
    u32 cause;
};

// NaN operands: the result and causes, or nothing when none is a NaN.
template <class F>
bool nan_operands(typename Fmt<F>::Bits a, typename Fmt<F>::Bits b, bool two,
                  Result<typename Fmt<F>::Bits>& r) {
    const bool na = is_nan<F>(a), nb = two && is_nan<F>(b);
    if (!na && !nb) return false;
    r = {Fmt<F>::kDefaultNaN, is_snan<F>(a) || (two && is_snan<F>(b)) ? X_V : 0u};
    return true;
}

// Turns a host result with its host causes into the unit's result.
template <class F> Result<typename Fmt<F>::Bits> settle(F value, u32 cause) {
    using T = Fmt<F>;
    typename T::Bits bits = from_host(value);
    if (is_nan<F>(bits)) return {T::kDefaultNaN, cause | X_V};
    if (is_denormal<F>(bits) || (cause & X_U) != 0) {
        if ((cpu.fcr31 & FCR31_FS) == 0 || (enables() & (X_U | X_I)) != 0) return {0, X_E};
        const typename T::Bits sign = bits & T::kSign;
        const u32 rm = cpu.fcr31 & FCR31_RM_MASK;
        const bool away = (rm == 2 && sign == 0) || (rm == 3 && sign != 0);
        return {sign | (away ? T::kMinNormal : 0), X_U | X_I};
    }
    return {bits, cause};
}

enum ArithOp { OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_SQRT };

template <class F>
Result<typename Fmt<F>::Bits> arith(ArithOp op, typename Fmt<F>::Bits a, typename Fmt<F>::Bits b) {
    Result<typename Fmt<F>::Bits> r{};
    const bool two = op != OP_SQRT;
    if (nan_operands<F>(a, b, two, r)) return r;
    if (is_denormal<F>(a) || (two && is_denormal<F>(b))) return {0, X_E};
    if (op == OP_SQRT && (a & Fmt<F>::kSign) != 0 && (a & ~Fmt<F>::kSign) != 0)
        return {Fmt<F>::kDefaultNaN, X_V};
    F x = to_host<F>(a), y = to_host<F>(b), z;
    u32 cause;
    {
        HostEnv env(cpu.fcr31);
        pin(x);
        pin(y);
        switch (op) {
        case OP_ADD: z = x + y; break;
        case OP_SUB: z = x - y; break;
        case OP_MUL: z = x * y; break;
        case OP_DIV: z = x / y; break;
        default: z = __builtin_sqrt(x); break;
        }
        pin(z);
        cause = HostEnv::causes();
    }
    return settle<F>(z, cause);
}

// ABS and NEG: sign changes that still check their operand.
template <class F>
Result<typename Fmt<F>::Bits> sign_op(bool neg, typename Fmt<F>::Bits a) {
    if (is_nan<F>(a)) return {Fmt<F>::kDefaultNaN, X_V};
    if (is_denormal<F>(a)) return {0, X_E};
    return {neg ? a ^ Fmt<F>::kSign : a & ~Fmt<F>::kSign, 0};
}

// Floating-point to floating-point conversions (S to D, D to S).
template <class To, class From>
Result<typename Fmt<To>::Bits> convert_float(typename Fmt<From>::Bits a) {
    if (is_nan<From>(a)) return {Fmt<To>::kDefaultNaN, is_snan<From>(a) ? X_V : 0u};
    if (is_denormal<From>(a)) return {0, X_E};
    From x = to_host<From>(a);
    To z;
    u32 cause;
    {
        HostEnv env(cpu.fcr31);
        pin(x);
        z = static_cast<To>(x);
        pin(z);
        cause = HostEnv::causes();
    }
    return settle<To>(z, cause);
}

// Integer to floating-point conversions (W and L to S and D).
template <class To, class Int> Result<typename Fmt<To>::Bits> convert_int(Int v) {
    To z;
    u32 cause;
    {
        HostEnv env(cpu.fcr31);
        asm volatile("" : "+r"(v) : : "memory");
        z = static_cast<To>(v);
        pin(z);
        cause = HostEnv::causes();
    }
    return {from_host(z), cause};
}

// Floating-point to integer conversions (CVT, ROUND, TRUNC, CEIL, FLOOR
// to W and L) in the given rounding mode; bits = 32 or 64.
template <class From> Result<u64> to_integer(typename Fmt<From>::Bits a, u32 rm, int bits) {
    if (is_nan<From>(a) || is_inf<From>(a) || is_denormal<From>(a)) return {0, X_E};
    double x = static_cast<double>(to_host<From>(a));   // exact
    double r;
    {
        HostEnv env(rm);
        pin(x);
        r = std::nearbyint(x);
        pin(r);
    }
    const double limit = bits == 32 ? 2147483648.0 : 9223372036854775808.0;
    if (!(r >= -limit && r < limit)) return {0, X_E};
    const u64 v = bits == 32 ? u64{static_cast<u32>(static_cast<s32>(r))}
                             : static_cast<u64>(static_cast<s64>(r));
    return {v, r != x ? X_I : 0u};
}

// C.cond: bit 0 unordered, bit 1 equal, bit 2 less than, bit 3 signal
// invalid on unordered operands.
template <class F> void compare(u32 cond, int fs, int ft) {
    const typename Fmt<F>::Bits a = Fmt<F>::read(fs), b = Fmt<F>::read(ft);
    bool c;
    u32 cause = 0;
    if (is_nan<F>(a) || is_nan<F>(b)) {
        c = (cond & 1u) != 0;
        if ((cond & 8u) != 0 || is_snan<F>(a) || is_snan<F>(b)) cause = X_V;
    } else {
        const F x = to_host<F>(a), y = to_host<F>(b);
        c = ((cond & 2u) != 0 && x == y) || ((cond & 4u) != 0 && x < y);
    }
    if (!finish(cause)) return;
    cpu.fcr31 = c ? (cpu.fcr31 | FCR31_C) : (cpu.fcr31 & ~FCR31_C);
}

template <class B> void store32(int fd, const Result<B>& r) {
    if (finish(r.cause)) fpr_write32(fd, static_cast<u32>(r.bits));
}
template <class B> void store64(int fd, const Result<B>& r) {
    if (finish(r.cause)) fpr_write64(fd, static_cast<u64>(r.bits));
}

// Rounding mode of the integer conversions by function code (8-15 and
// 36-37): ROUND, TRUNC, CEIL, FLOOR, and CVT with FCR31.RM.
u32 integer_rm(u32 funct) {
    if (funct >= 8 && funct <= 15) return funct & 3u;
    return cpu.fcr31 & FCR31_RM_MASK;
}

// Operations of the S and D formats.
template <class F> bool exec_float(u32 funct, int ft, int fs, int fd) {
    using T = Fmt<F>;
    constexpr bool single = sizeof(F) == 4;
    if (funct <= 4) {
        static constexpr ArithOp kOps[5] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_SQRT};
        const auto r = arith<F>(kOps[funct], T::read(fs), funct == 4 ? 0 : T::read(ft));
        if (finish(r.cause)) T::write(fd, r.bits);
        return true;
    }
    switch (funct) {
    case 5:
    case 7: {
        const auto r = sign_op<F>(funct == 7, T::read(fs));
        if (finish(r.cause)) T::write(fd, r.bits);
        return true;
    }
    case 6: T::write(fd, T::read(fs)); return true;
    case 8: case 9: case 10: case 11: case 37:
        store64(fd, to_integer<F>(T::read(fs), integer_rm(funct), 64));
        return true;
    case 12: case 13: case 14: case 15: case 36:
        store32(fd, to_integer<F>(T::read(fs), integer_rm(funct), 32));
        return true;
    case 32:
        if (single) return false;
        store32(fd, convert_float<float, double>(fpr_read64(fs)));
        return true;
    case 33:
        if (!single) return false;
        store64(fd, convert_float<double, float>(fpr_read32(fs)));
        return true;
    default: break;
    }
    if (funct >= 48) {
        compare<F>(funct & 15u, fs, ft);
        return true;
    }
    return false;
}

// Operations of the W and L formats: conversions to S and D only.
bool exec_fixed(bool word, u32 funct, int fs, int fd) {
    if (funct != 32 && funct != 33) return false;
    if (word) {
        const s32 v = static_cast<s32>(fpr_read32(fs));
        if (funct == 32) store32(fd, convert_int<float>(v));
        else store64(fd, convert_int<double>(v));
    } else {
        const s64 v = static_cast<s64>(fpr_read64(fs));
        if (funct == 32) store32(fd, convert_int<float>(v));
        else store64(fd, convert_int<double>(v));
    }
    return true;
}

}  // namespace

void fpu_exec(u32 insn) {
    const u32 rs = (insn >> 21) & 31u;
    const int rt = static_cast<int>((insn >> 16) & 31u);
    const int fs = static_cast<int>((insn >> 11) & 31u);
    const int fd = static_cast<int>((insn >> 6) & 31u);
    const u32 funct = insn & 63u;
    auto set_gpr = [rt](u64 v) {
        if (rt != 0) cpu.gpr[rt] = v;
    };
    switch (rs) {
    case 0: set_gpr(sext32(fpr_read32(fs))); return;                      // MFC1
    case 1: set_gpr(fpr_read64(fs)); return;                              // DMFC1
    case 2:                                                               // CFC1
        set_gpr(fs == 0 ? sext32(FCR0_VALUE) : fs == 31 ? sext32(cpu.fcr31) : 0);
        return;
    case 4: fpr_write32(fs, static_cast<u32>(cpu.gpr[rt])); return;       // MTC1
    case 5: fpr_write64(fs, cpu.gpr[rt]); return;                         // DMTC1
    case 6:                                                               // CTC1
        if (fs == 31) {
            cpu.fcr31 = static_cast<u32>(cpu.gpr[rt]) & FCR31_WRITABLE;
            const u32 cause = (cpu.fcr31 >> FCR31_CAUSE_SHIFT) & 63u;
            if ((cause & X_E) != 0 || (cause & enables()) != 0) cpu_raise(EXC_FPE);
        }
        return;
    case 8: return;   // BC1x: the CPU's own
    case 16:
        if (!exec_float<float>(funct, rt, fs, fd)) finish(X_E);
        return;
    case 17:
        if (!exec_float<double>(funct, rt, fs, fd)) finish(X_E);
        return;
    case 20:
    case 21:
        if (!exec_fixed(rs == 20, funct, fs, fd)) finish(X_E);
        return;
    default: cpu_raise(EXC_RI); return;
    }
}

u32 fpr_read32(int n) {
    n &= 31;
    if (fr_set() || (n & 1) == 0) return static_cast<u32>(cpu.fpr[n]);
    return static_cast<u32>(cpu.fpr[n - 1] >> 32);
}

void fpr_write32(int n, u32 v) {
    n &= 31;
    if (fr_set() || (n & 1) == 0) {
        cpu.fpr[n] = (cpu.fpr[n] & 0xFFFFFFFF00000000ull) | v;
    } else {
        cpu.fpr[n - 1] = (cpu.fpr[n - 1] & 0xFFFFFFFFull) | u64{v} << 32;
    }
}

// With FR = 0 a 64-bit access names a register pair; an odd number means
// the pair it belongs to, as the VR4300 ignores the low bit there.
u64 fpr_read64(int n) {
    n &= 31;
    return cpu.fpr[fr_set() ? n : (n & ~1)];
}

void fpr_write64(int n, u64 v) {
    n &= 31;
    cpu.fpr[fr_set() ? n : (n & ~1)] = v;
}

void fpu_reset() { cpu.fcr31 = 0; }

}  // namespace qzsim
