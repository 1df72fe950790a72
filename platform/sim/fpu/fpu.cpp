// COP1 execution, the FR register views and FCR31.
//
// Arithmetic runs on the host's IEEE hardware in the rounding mode of
// FCR31.RM. On x86-64 that is the SSE control and status register (MXCSR)
// with every exception masked and no denormal flushing; it is loaded with
// the guest's setting at the first FP operation of a run of the CPU and
// again only when FCR31.RM changes, and gets the host's own back when the
// run ends (FpuRun). Reading the host's flags back is what costs, so the
// causes come from the values wherever they can be known exactly: single
// precision is computed in double precision and checked there, double
// ADD and SUB to nearest find their rounding error, conversions from and
// to integers check that the value comes back, and such results that lie
// clear of the range ends can raise nothing but inexact. The rest (results
// near underflow or overflow, infinities, NaNs, the other double
// operations) clear the host's flags before the operation and read them
// after it. On other hosts the C floating-point environment is set and
// read around every operation. Everything the host would do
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

#include <array>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <utility>

namespace qzsim {
namespace {

// Cause, enable and flag bits relative to their field.
constexpr u32 X_I = 1, X_U = 2, X_O = 4, X_Z = 8, X_V = 16, X_E = 32;
constexpr u32 FCR31_WRITABLE = 0x0183FFFFu;
constexpr u32 FCR0_VALUE = 0x00000B00u;   // implementation 0x0B, revision 0

u32 enables() { return (cpu.fcr31 >> FCR31_ENABLES_SHIFT) & 31u; }

// Writes the cause field; takes FPE when a cause is enabled or E is set,
// otherwise accumulates the flags. True when the destination may be written.
[[gnu::always_inline]] inline bool finish(u32 cause) {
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

// The host's floating-point state: whether the guest's setting is loaded
// (and the host's own saved), with which rounding mode, and whether a run
// of the CPU is in progress, during which it stays loaded between
// operations.
struct FpuHost {
    bool in_run;
    bool held;
    u32 saved;
    u32 rm;         // FCR31.RM of the loaded setting (while held)
};
FpuHost host{};

#if defined(__x86_64__)
// The SSE control and status register: every exception masked, no
// denormal flushing, flags clear, and the rounding control by FCR31.RM.
constexpr u32 MXCSR_GUEST = 0x1F80u;
constexpr u32 MXCSR_RC[4] = {0u << 13, 3u << 13, 2u << 13, 1u << 13};
constexpr bool kExactByValue = true;
inline u32 mxcsr_read() {
    u32 m;
    asm volatile("stmxcsr %0" : "=m"(m) : : "memory");
    return m;
}
inline void mxcsr_write(u32 m) { asm volatile("ldmxcsr %0" : : "m"(m) : "memory"); }

void host_release() {
    if (!host.held) return;
    mxcsr_write(host.saved);
    host.held = false;
}

// Loads the guest's setting for rounding mode rm, flags clear.
void host_load(u32 rm) {
    if (!host.held) {
        host.saved = mxcsr_read();
        host.held = true;
    }
    mxcsr_write(MXCSR_GUEST | MXCSR_RC[rm]);
    host.rm = rm;
}

// Host operations whose causes follow from their values alone: only the
// rounding mode must be right, and the host's flags are left as they are.
class HostMode {
public:
    explicit HostMode(u32 rm) {
        rm &= 3u;
        if (!host.held || host.rm != rm) host_load(rm);
    }
    ~HostMode() {
        if (!host.in_run) host_release();
    }
    HostMode(const HostMode&) = delete;
    HostMode& operator=(const HostMode&) = delete;
};

// One host operation whose causes come from the host's flags: they are
// cleared before it and read after it.
class HostOp {
public:
    explicit HostOp(u32 rm) { host_load(rm & 3u); }
    ~HostOp() {
        if (!host.in_run) host_release();
    }
    HostOp(const HostOp&) = delete;
    HostOp& operator=(const HostOp&) = delete;
    static u32 causes() {
        const u32 f = mxcsr_read();
        u32 c = 0;
        if (f & 0x20u) c |= X_I;
        if (f & 0x10u) c |= X_U;
        if (f & 0x08u) c |= X_O;
        if (f & 0x04u) c |= X_Z;
        if (f & 0x01u) c |= X_V;
        return c;
    }
};
#else
// Other hosts: the C floating-point environment, set and restored around
// each operation, and the causes always from the host's flags.
constexpr bool kExactByValue = false;
void host_release() {}

class HostMode {
public:
    explicit HostMode(u32) {}
};

class HostOp {
public:
    explicit HostOp(u32 rm) : saved_(std::fegetround()) {
        static constexpr int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
        std::fesetround(kModes[rm & 3u]);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    ~HostOp() {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetround(saved_);
    }
    HostOp(const HostOp&) = delete;
    HostOp& operator=(const HostOp&) = delete;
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
#endif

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
    static constexpr int kExpShift = 23;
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
    static constexpr int kExpShift = 52;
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
[[gnu::always_inline]] inline bool nan_operands(typename Fmt<F>::Bits a, typename Fmt<F>::Bits b, bool two,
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

// The biased exponent of a value.
template <class F> u32 exponent(typename Fmt<F>::Bits b) {
    return static_cast<u32>((b & Fmt<F>::kExp) >> Fmt<F>::kExpShift);
}

// A result that cannot have overflowed, underflowed or been invalid:
// neither in the lowest normal binade or below (a tiny value never rounds
// to more than the smallest normal number) nor in the highest binade or
// above (an overflow rounds to the largest finite number in the directed
// modes).
template <class F> bool plain(typename Fmt<F>::Bits b) {
    const u32 e = exponent<F>(b);
    return e >= 2 && e + 1 < (Fmt<F>::kExp >> Fmt<F>::kExpShift);
}

enum ArithOp { OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_SQRT };

// Single-precision arithmetic through double precision, with the causes
// from the values instead of the host's flags. In double precision ADD and
// SUB of operands at most 28 binary places apart and MUL are exact, DIV
// and SQRT correctly rounded, so the double rounded to single is the
// correctly rounded single in every rounding mode (53 >= 2 * 24 + 2 bits).
// Inexact is then: the exact double differs from the single, or the
// single times the divisor (times itself) is not the dividend (the
// operand); products of singles are exact in double. Only plain results
// (and zeros of ADD, SUB and SQRT, which are exact) are decided so; false
// leaves the operation to the host's flags.
template <ArithOp op> bool single_by_value(u32 a, u32 b, Result<u32>& r) {
    if constexpr (op == OP_ADD || op == OP_SUB) {
        const u32 ea = exponent<float>(a), eb = exponent<float>(b);
        if (ea != 0 && eb != 0 && (ea > eb ? ea - eb : eb - ea) > 28) return false;
    }
    double x = to_host<float>(a), y = to_host<float>(b), d;
    float z;
    {
        const HostMode mode(cpu.fcr31);
        pin(x);
        pin(y);
        switch (op) {
        case OP_ADD: d = x + y; break;
        case OP_SUB: d = x - y; break;
        case OP_MUL: d = x * y; break;
        case OP_DIV: d = x / y; break;
        default: d = __builtin_sqrt(x); break;
        }
        pin(d);
        z = static_cast<float>(d);
        pin(z);
    }
    const u32 bits = from_host(z);
    const bool zero = (bits & ~Fmt<float>::kSign) == 0;
    if (!(plain<float>(bits) || (zero && op != OP_MUL && op != OP_DIV))) return false;
    const double zd = z;
    bool inexact;
    switch (op) {
    case OP_DIV: inexact = zd * y != x; break;
    case OP_SQRT: inexact = zd * zd != x; break;
    default: inexact = zd != d; break;
    }
    r = {bits, inexact ? X_I : 0u};
    return true;
}

// Double-precision ADD and SUB to nearest with the causes from the
// values: the error of the rounded sum is a double, and the two-sum
// sequence finds it exactly, so the sum is inexact when the error is not
// zero. Plain results and zeros (always exact) only.
template <ArithOp op> bool double_by_value(u64 a, u64 b, Result<u64>& r) {
    if constexpr (op != OP_ADD && op != OP_SUB) {
        return false;
    } else {
        if ((cpu.fcr31 & FCR31_RM_MASK) != 0) return false;
        double x = to_host<double>(a), y = to_host<double>(b), z, err;
        {
            const HostMode mode(0);
            pin(x);
            pin(y);
            if constexpr (op == OP_SUB) y = -y;
            z = x + y;
            pin(z);
            const double bv = z - x;
            const double av = z - bv;
            err = (x - av) + (y - bv);
            pin(err);
        }
        const u64 bits = from_host(z);
        if (!plain<double>(bits) && (bits & ~Fmt<double>::kSign) != 0) return false;
        r = {bits, err != 0 ? X_I : 0u};
        return true;
    }
}

template <class F, ArithOp op>
Result<typename Fmt<F>::Bits> arith(typename Fmt<F>::Bits a, typename Fmt<F>::Bits b) {
    Result<typename Fmt<F>::Bits> r{};
    const bool two = op != OP_SQRT;
    if (nan_operands<F>(a, b, two, r)) return r;
    if (is_denormal<F>(a) || (two && is_denormal<F>(b))) return {0, X_E};
    if (op == OP_SQRT && (a & Fmt<F>::kSign) != 0 && (a & ~Fmt<F>::kSign) != 0)
        return {Fmt<F>::kDefaultNaN, X_V};
    if constexpr (kExactByValue && sizeof(F) == 4) {
        if (single_by_value<op>(a, b, r)) return r;
    } else if constexpr (kExactByValue) {
        if (double_by_value<op>(a, b, r)) return r;
    }
    F x = to_host<F>(a), y = to_host<F>(b), z;
    u32 cause;
    {
        const HostOp host_op(cpu.fcr31);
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
        cause = HostOp::causes();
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

// Floating-point to floating-point conversions (S to D, D to S). S to D
// is exact; D to S is inexact when the single differs from the double.
template <class To, class From>
Result<typename Fmt<To>::Bits> convert_float(typename Fmt<From>::Bits a) {
    if (is_nan<From>(a)) return {Fmt<To>::kDefaultNaN, is_snan<From>(a) ? X_V : 0u};
    if (is_denormal<From>(a)) return {0, X_E};
    From x = to_host<From>(a);
    To z;
    if constexpr (sizeof(To) > sizeof(From)) {
        z = static_cast<To>(x);
        return {from_host(z), 0};
    } else if constexpr (kExactByValue) {
        {
            const HostMode mode(cpu.fcr31);
            pin(x);
            z = static_cast<To>(x);
            pin(z);
        }
        const auto bits = from_host(z);
        if (plain<To>(bits) || (a & ~Fmt<From>::kSign) == 0)
            return {bits, static_cast<From>(z) != x ? X_I : 0u};
    }
    u32 cause;
    {
        const HostOp host_op(cpu.fcr31);
        pin(x);
        z = static_cast<To>(x);
        pin(z);
        cause = HostOp::causes();
    }
    return settle<To>(z, cause);
}

// Integer to floating-point conversions (W and L to S and D): never out
// of range, inexact when the value does not come back from the result.
template <class To, class Int> Result<typename Fmt<To>::Bits> convert_int(Int v) {
    To z;
    if constexpr (kExactByValue) {
        {
            const HostMode mode(cpu.fcr31);
            asm volatile("" : "+r"(v) : : "memory");
            z = static_cast<To>(v);
            pin(z);
        }
        // A word is exact in double. For a doubleword |z| <= 2^63, and
        // 2^63 itself is never exact, as v < 2^63.
        bool exact;
        if constexpr (sizeof(Int) == 4) exact = static_cast<double>(z) == static_cast<double>(v);
        else exact = z < static_cast<To>(9223372036854775808.0) && static_cast<Int>(z) == v;
        return {from_host(z), exact ? 0u : X_I};
    }
    u32 cause;
    {
        const HostOp host_op(cpu.fcr31);
        asm volatile("" : "+r"(v) : : "memory");
        z = static_cast<To>(v);
        pin(z);
        cause = HostOp::causes();
    }
    return {from_host(z), cause};
}

// Floating-point to integer conversions (CVT, ROUND, TRUNC, CEIL, FLOOR
// to W and L) in the given rounding mode; bits = 32 or 64. The value is
// truncated by the host's conversion (which ignores the rounding mode) and
// moved by one where the mode says so; every step is exact.
template <class From> Result<u64> to_integer(typename Fmt<From>::Bits a, u32 rm, int bits) {
    if (is_nan<From>(a) || is_inf<From>(a) || is_denormal<From>(a)) return {0, X_E};
    const double x = static_cast<double>(to_host<From>(a));   // exact
    constexpr double kLimit64 = 9223372036854775808.0;
    if (!(x >= -kLimit64 && x < kLimit64)) return {0, X_E};
    s64 t = static_cast<s64>(x);                                // truncated
    const double rest = x - static_cast<double>(t);             // exact, |rest| < 1
    if (rest != 0) {
        switch (rm & 3u) {
        case 0:                                                  // nearest, ties to even
            if (rest > 0.5 || (rest == 0.5 && (t & 1) != 0)) ++t;
            else if (rest < -0.5 || (rest == -0.5 && (t & 1) != 0)) --t;
            break;
        case 1: break;                                           // toward zero
        case 2: if (rest > 0) ++t; break;                        // toward +infinity
        default: if (rest < 0) --t; break;                       // toward -infinity
        }
    }
    if (bits == 32 && (t < INT32_MIN || t > INT32_MAX)) return {0, X_E};
    const u64 v = bits == 32 ? u64{static_cast<u32>(static_cast<s32>(t))} : static_cast<u64>(t);
    return {v, rest != 0 ? X_I : 0u};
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
template <class F> [[gnu::always_inline]] inline bool exec_float(u32 funct, int ft, int fs, int fd) {
    using T = Fmt<F>;
    constexpr bool single = sizeof(F) == 4;
    if (funct <= 4) {
        Result<typename T::Bits> r;
        switch (funct) {
        case 0: r = arith<F, OP_ADD>(T::read(fs), T::read(ft)); break;
        case 1: r = arith<F, OP_SUB>(T::read(fs), T::read(ft)); break;
        case 2: r = arith<F, OP_MUL>(T::read(fs), T::read(ft)); break;
        case 3: r = arith<F, OP_DIV>(T::read(fs), T::read(ft)); break;
        default: r = arith<F, OP_SQRT>(T::read(fs), 0); break;
        }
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
[[gnu::always_inline]] inline bool exec_fixed(bool word, u32 funct, int fs, int fd) {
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

// The handlers of the S, D, W and L formats, one per function code, in
// one table by format and function code: the operation is found with one
// look-up and its decode folds away.
using FormatOp = void (*)(u32 insn);

inline int field_ft(u32 insn) { return static_cast<int>((insn >> 16) & 31u); }
inline int field_fs(u32 insn) { return static_cast<int>((insn >> 11) & 31u); }
inline int field_fd(u32 insn) { return static_cast<int>((insn >> 6) & 31u); }

template <class F, u32 funct> void float_op(u32 insn) {
    if (!exec_float<F>(funct, field_ft(insn), field_fs(insn), field_fd(insn))) finish(X_E);
}
template <bool word, u32 funct> void fixed_op(u32 insn) {
    if (!exec_fixed(word, funct, field_fs(insn), field_fd(insn))) finish(X_E);
}
void reserved_format(u32) { cpu_raise(EXC_RI); }

enum FormatRow { ROW_S, ROW_D, ROW_W, ROW_L, ROW_RESERVED, ROW_COUNT };

template <std::size_t... f> constexpr std::array<FormatOp, ROW_COUNT * 64> format_ops(std::index_sequence<f...>) {
    return {&float_op<float, f>..., &float_op<double, f>..., &fixed_op<true, f>..., &fixed_op<false, f>...,
            (static_cast<void>(f), &reserved_format)...};
}
constexpr std::array<FormatOp, ROW_COUNT * 64> kFormatOps = format_ops(std::make_index_sequence<64>{});

// The row of each value 16-31 of the rs field.
constexpr u8 kFormatRow[16] = {ROW_S, ROW_D, ROW_RESERVED, ROW_RESERVED, ROW_W, ROW_L, ROW_RESERVED, ROW_RESERVED,
                               ROW_RESERVED, ROW_RESERVED, ROW_RESERVED, ROW_RESERVED, ROW_RESERVED, ROW_RESERVED,
                               ROW_RESERVED, ROW_RESERVED};

}  // namespace

void fpu_exec(u32 insn) {
    const u32 rs = (insn >> 21) & 31u;
    if (rs >= 16) {
        kFormatOps[kFormatRow[rs - 16] * 64u + (insn & 63u)](insn);
        return;
    }
    const int rt = field_ft(insn);
    const int fs = field_fs(insn);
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
    default: cpu_raise(EXC_RI); return;
    }
}

void fpu_reset() { cpu.fcr31 = 0; }

FpuRun::FpuRun() : outer_(host.in_run) { host.in_run = true; }

FpuRun::~FpuRun() {
    host.in_run = outer_;
    if (!outer_) host_release();
}

}  // namespace qzsim
