// The simulated FPU: arithmetic in every rounding mode, special operands,
// conversions, compares, FCR31 causes and enables, unimplemented
// operations, moves and the FR = 0 / FR = 1 register views.
#include "platform/sim/fpu/fpu.h"

#include "platform/sim/tests/fpu_util.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>

using namespace qzsim;
using namespace qzsim::fputest;

namespace {

// Bit patterns of the operands the tables use.
constexpr u32 S_ONE = 0x3F800000, S_TWO = 0x40000000, S_THREE = 0x40400000;
// S_NZERO is the sign bit alone, so the tables OR it onto a pattern to negate it: S_NZERO | S_ONE
// is 0xBF800000, which is -1.0.
constexpr u32 S_HALF = 0x3F000000, S_ZERO = 0, S_NZERO = 0x80000000;
constexpr u32 S_INF = 0x7F800000, S_NINF = 0xFF800000;
constexpr u32 S_MAX = 0x7F7FFFFF, S_NMAX = 0xFF7FFFFF;
// S_MINN is the smallest normal single, 2^-126, and S_DEN the smallest denormal, 2^-149. Halving
// S_MINN gives 2^-127, which is exact but no longer normal.
constexpr u32 S_MINN = 0x00800000, S_DEN = 0x00000001;
// The quiet bit has the older MIPS sense, the reverse of most hosts: a NaN with the top fraction
// bit set signals, and one with it clear is quiet. So 0x7FC00000 is the signaling one here.
constexpr u32 S_QNAN = 0x7F800001, S_QNAN2 = 0x7F800002, S_SNAN = 0x7FC00000;
// The default NaN that invalid operations return: every fraction bit set but the top one, so it
// counts as quiet.
constexpr u32 S_DNAN = 0x7FBFFFFF;
constexpr u64 D_ONE = 0x3FF0000000000000, D_THREE = 0x4008000000000000;
constexpr u64 D_MAX = 0x7FEFFFFFFFFFFFFF, D_INF = 0x7FF0000000000000;
constexpr u64 D_MINN = 0x0010000000000000, D_DEN = 0x0000000000000001;
// The same NaN convention in double: the top fraction bit is set in D_SNAN and clear in D_DNAN and
// D_QNAN.
constexpr u64 D_SNAN = 0x7FF8000000000000, D_DNAN = 0x7FF7FFFFFFFFFFFF;
constexpr u64 D_QNAN = 0x7FF0000000000001;

// One bit per exception, numbered as inside the FCR31 fields. The same constants are shifted into
// the cause, enable or flag field. E exists only among the causes.
constexpr u32 I = 1, U = 2, O = 4, Z = 8, V = 16, E = 32;

// The cause field is six bits wide and includes E. The flag field below has five, so a check for E
// has to look at the causes.
u32 cause_of(u32 fcr31) { return (fcr31 >> FCR31_CAUSE_SHIFT) & 63u; }
u32 flags_of(u32 fcr31) { return (fcr31 >> FCR31_FLAGS_SHIFT) & 31u; }

// The tests work on the global cpu, so the fixture sets it up before each test and clears it
// afterwards. Tables with many rows call fpu_fresh again for each row.
class Fpu : public ::testing::Test {
protected:
    // FR = 1 makes every register number an independent 64-bit register. Tests of the paired view
    // switch the mode themselves.
    void SetUp() override { fpu_fresh(true); }
    void TearDown() override { cpu = CpuState{}; }
};

// Two-operand and one-operand S and D operations: fs = f2, ft = f4, fd = f6.
struct ArithCase {
    // rm is stored as the whole of FCR31: 0 rounds to nearest, 1 toward zero, 2 up and 3 down.
    u32 fmt, funct, rm;
    // Raw bit patterns, not values, so that -0 and NaN payloads compare exactly. One-operand rows
    // leave b at 0.
    u64 a, b, want;
    // Serves as the expected flags too, since each row starts with no flags and no enables.
    u32 cause;
};

// Each row runs one instruction from a fresh state and checks the result bits, causes, flags and
// rounding mode. No row may trap, because no enable is set and no operand or result is denormal.
TEST_F(Fpu, ArithmeticTable) {
    // One third in single is 0x3EAAAAAA followed by more A digits, so nearest and up give ...AB
    // while zero and down give ...AA. For -1/3 the directed modes swap: up moves toward zero and
    // gives 0xBEAAAAAA.
    const ArithCase cases[] = {
        {FMT_S, F_ADD, 0, S_ONE, S_TWO, S_THREE, 0},
        {FMT_S, F_SUB, 0, S_ONE, S_ONE, S_ZERO, 0},
        {FMT_S, F_SUB, 3, S_ONE, S_ONE, S_NZERO, 0},        // x - x is -0 rounding down
        {FMT_S, F_DIV, 0, S_ONE, S_THREE, 0x3EAAAAAB, I},
        {FMT_S, F_DIV, 1, S_ONE, S_THREE, 0x3EAAAAAA, I},
        {FMT_S, F_DIV, 2, S_ONE, S_THREE, 0x3EAAAAAB, I},
        {FMT_S, F_DIV, 3, S_ONE, S_THREE, 0x3EAAAAAA, I},
        {FMT_S, F_DIV, 2, S_NZERO | S_ONE, S_THREE, 0xBEAAAAAA, I},
        {FMT_S, F_DIV, 3, S_NZERO | S_ONE, S_THREE, 0xBEAAAAAB, I},
        {FMT_S, F_SQRT, 0, S_TWO, 0, 0x3FB504F3, I},
        {FMT_S, F_SQRT, 2, S_TWO, 0, 0x3FB504F4, I},
        {FMT_S, F_SQRT, 0, S_NZERO, 0, S_NZERO, 0},
        {FMT_S, F_SQRT, 0, S_NZERO | S_ONE, 0, S_DNAN, V},
        {FMT_S, F_DIV, 0, S_ZERO, S_ZERO, S_DNAN, V},
        {FMT_S, F_DIV, 0, S_ONE, S_ZERO, S_INF, Z},
        {FMT_S, F_DIV, 0, S_ONE, S_NZERO, S_NINF, Z},
        {FMT_S, F_SUB, 0, S_INF, S_INF, S_DNAN, V},
        {FMT_S, F_MUL, 0, S_ZERO, S_INF, S_DNAN, V},
        {FMT_S, F_ADD, 0, S_INF, S_ONE, S_INF, 0},
        // Overflow in each rounding mode, both signs.
        {FMT_S, F_MUL, 0, S_MAX, S_TWO, S_INF, O | I},
        {FMT_S, F_MUL, 1, S_MAX, S_TWO, S_MAX, O | I},
        {FMT_S, F_MUL, 2, S_MAX, S_TWO, S_INF, O | I},
        {FMT_S, F_MUL, 3, S_MAX, S_TWO, S_MAX, O | I},
        {FMT_S, F_MUL, 2, S_NMAX, S_TWO, S_NMAX, O | I},
        {FMT_S, F_MUL, 3, S_NMAX, S_TWO, S_NINF, O | I},
        // NaN operands give the default NaN; a signaling one signals.
        {FMT_S, F_ADD, 0, S_QNAN, S_ONE, S_DNAN, 0},
        {FMT_S, F_ADD, 0, S_ONE, S_QNAN2, S_DNAN, 0},
        {FMT_S, F_MUL, 0, S_QNAN, S_QNAN2, S_DNAN, 0},
        {FMT_S, F_ADD, 0, S_QNAN, S_SNAN, S_DNAN, V},
        {FMT_S, F_SQRT, 0, S_SNAN, 0, S_DNAN, V},
        {FMT_D, F_ADD, 0, D_ONE, D_ONE, 0x4000000000000000, 0},
        {FMT_D, F_DIV, 0, D_ONE, D_THREE, 0x3FD5555555555555, I},
        {FMT_D, F_DIV, 1, D_ONE, D_THREE, 0x3FD5555555555555, I},
        {FMT_D, F_DIV, 2, D_ONE, D_THREE, 0x3FD5555555555556, I},
        {FMT_D, F_DIV, 3, D_ONE, D_THREE, 0x3FD5555555555555, I},
        {FMT_D, F_ADD, 0, D_MAX, D_MAX, D_INF, O | I},
        {FMT_D, F_ADD, 1, D_MAX, D_MAX, D_MAX, O | I},
        {FMT_D, F_DIV, 0, D_INF, D_INF, D_DNAN, V},
        {FMT_D, F_MUL, 0, D_SNAN, D_ONE, D_DNAN, V},
        {FMT_D, F_SUB, 0, D_QNAN, D_ONE, D_DNAN, 0},
        {FMT_D, F_SQRT, 0, 0x4010000000000000, 0, 0x4000000000000000, 0},
    };
    for (const auto& c : cases) {
        // Rows have no names, so the trace prints the fields that identify one. The operands are
        // in hex to match the constants.
        SCOPED_TRACE(testing::Message() << "fmt " << c.fmt << " funct " << c.funct << " rm "
                                        << c.rm << " a " << std::hex << c.a << " b " << c.b);
        fpu_fresh(true);
        cpu.fcr31 = c.rm;
        set_operand(c.fmt, 2, c.a);
        set_operand(c.fmt, 4, c.b);
        // cop1 takes ft before fs, the order of the encoding and not of assembly. This computes f6
        // = f2 op f4, and swapping them would turn 1/3 into 3/1.
        exec(cop1(c.fmt, 4, 2, 6, c.funct));
        EXPECT_EQ(trap(), NONE);
        EXPECT_EQ(get_operand(c.fmt, 6), c.want);
        EXPECT_EQ(cause_of(cpu.fcr31), c.cause);
        EXPECT_EQ(flags_of(cpu.fcr31), c.cause);
        // The operation must leave the guest's rounding mode as it was, even though the host may
        // have to round differently while it runs.
        EXPECT_EQ(cpu.fcr31 & FCR31_RM_MASK, c.rm);
    }
    // A guest mode left behind in the host would change the rounding of later floating point code
    // in this process.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

// Denormal operands and results: the unimplemented operation, or with FS
// the flush that the rounding mode directs.
struct TinyCase {
    // The full starting FCR31, so a row can combine FS, a rounding mode and enables.
    u32 fmt, funct, fcr31;
    u64 a, b;
    bool trap;
    // Ignored when trap is true, since the destination must then keep its old contents.
    u64 want;
    u32 cause;
};

TEST_F(Fpu, DenormalsAndFlushing) {
    const u32 FS = FCR31_FS;
    // Either enable defeats the flush: the operation then traps with cause E, not with U or I.
    const u32 EN_U = U << FCR31_ENABLES_SHIFT, EN_I = I << FCR31_ENABLES_SHIFT;
    // 2^-126 times 0.5 is 2^-127, too small for a normal single. With FS, nearest and toward zero
    // flush it to 0, up lifts it to 2^-126, and down gives 0. For the negated operand, down gives
    // -2^-126 and up gives -0.
    const TinyCase cases[] = {
        {FMT_S, F_ADD, 0, S_DEN, S_ONE, true, 0, E},
        {FMT_S, F_ADD, FS, S_ONE, S_DEN, true, 0, E},          // FS flushes results only
        {FMT_S, F_SQRT, 0, S_DEN, 0, true, 0, E},
        {FMT_S, F_ABS, 0, S_DEN, 0, true, 0, E},
        {FMT_D, F_MUL, 0, D_DEN, D_ONE, true, 0, E},
        {FMT_S, F_MUL, 0, S_MINN, S_HALF, true, 0, E},         // exact denormal result
        {FMT_S, F_MUL, FS, S_MINN, S_HALF, false, S_ZERO, U | I},
        {FMT_S, F_MUL, FS | 1, S_MINN, S_HALF, false, S_ZERO, U | I},
        {FMT_S, F_MUL, FS | 2, S_MINN, S_HALF, false, S_MINN, U | I},
        {FMT_S, F_MUL, FS | 3, S_MINN, S_HALF, false, S_ZERO, U | I},
        {FMT_S, F_MUL, FS | 3, S_MINN | S_NZERO, S_HALF, false, S_MINN | S_NZERO, U | I},
        {FMT_S, F_MUL, FS | 2, S_MINN | S_NZERO, S_HALF, false, S_NZERO, U | I},
        {FMT_S, F_MUL, FS | EN_U, S_MINN, S_HALF, true, 0, E},
        {FMT_S, F_MUL, FS | EN_I, S_MINN, S_HALF, true, 0, E},
        {FMT_S, F_MUL, FS, S_MINN, S_MINN, false, S_ZERO, U | I}, // rounds to zero
        {FMT_D, F_DIV, 0, D_MINN, 0x4000000000000000, true, 0, E},
        {FMT_D, F_DIV, FS, D_MINN, 0x4000000000000000, false, 0, U | I},
        {FMT_D, F_CVT_S, 0, D_MINN, 0, true, 0, E},             // tiny as a single
        {FMT_D, F_CVT_S, FS, D_MINN, 0, false, S_ZERO, U | I},
        {FMT_S, F_CVT_D, 0, S_DEN, 0, true, 0, E},
        {FMT_S, F_CVT_W, 0, S_DEN, 0, true, 0, E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fmt " << c.fmt << " funct " << c.funct << " fcr31 "
                                        << std::hex << c.fcr31 << " a " << c.a << " b " << c.b);
        fpu_fresh(true);
        cpu.fcr31 = c.fcr31;
        // A marker in the destination, with different halves so that a write to either one shows.
        cpu.fpr[6] = 0x1111111122222222;
        set_operand(c.fmt, 2, c.a);
        set_operand(c.fmt, 4, c.b);
        exec(cop1(c.fmt, 4, 2, 6, c.funct));
        EXPECT_EQ(trap(), c.trap ? FPE : NONE);
        EXPECT_EQ(cause_of(cpu.fcr31), c.cause);
        if (c.trap) {
            EXPECT_EQ(cpu.fpr[6], 0x1111111122222222u);
            // Only the cause field may change on a trap. The flags started at 0 and must still be
            // 0.
            EXPECT_EQ(flags_of(cpu.fcr31), 0u);
        } else {
            // CVT.S writes a single from a D source, so its result must be read as 32 bits. The
            // other rows that complete write their source format.
            const u32 out_fmt = c.funct == F_CVT_S ? FMT_S : c.fmt;
            EXPECT_EQ(get_operand(out_fmt, 6), c.want);
            EXPECT_EQ(flags_of(cpu.fcr31), c.cause);
        }
    }
}

// Conversions between all formats, the four fixed roundings and the
// ranges of W and L.
struct CvtCase {
    // fmt is the source format. The destination format follows from funct through result_format.
    u32 fmt, funct, rm;
    u64 a;
    bool trap;
    // W results are given as 32 bits and L results as 64, so -3 is 0xFFFFFFFD in one and
    // 0xFFFFFFFFFFFFFFFD in the other.
    u64 want;
    u32 cause;
};

// Covers rounding ties, range limits and NaNs. Values that do not fit W or L, and NaNs and
// infinities converted to them, trap with E and leave the destination unwritten.
TEST_F(Fpu, ConversionTable) {
    const u32 S_2_5 = 0x40200000, S_3_5 = 0x40600000, S_N2_5 = 0xC0200000;
    const u32 S_N2_7 = 0xC02CCCCD;
    // The integer ranges are lopsided: -2^31 fits W and converts exactly, while 2^31 is one too
    // large and traps. The same holds for L at 2^63.
    const u64 D_2P31 = 0x41E0000000000000, D_N2P31 = 0xC1E0000000000000;
    const u64 D_2P63 = 0x43E0000000000000, D_N2P63 = 0xC3E0000000000000;
    const u64 D_N0_5 = 0xBFE0000000000000;
    // The range is judged after rounding: 2^31 - 0.5 truncates to 0x7FFFFFFF, but to nearest it
    // becomes 2^31 and traps. In the other direction 16777217 is 2^24 + 1, one bit too long for a
    // single, so nearest gives 2^24 and up gives 2^24 + 2.
    const CvtCase cases[] = {
        {FMT_S, F_CVT_W, 0, S_2_5, false, 2, I},
        {FMT_S, F_CVT_W, 0, S_3_5, false, 4, I},
        {FMT_S, F_CVT_W, 1, S_3_5, false, 3, I},
        {FMT_S, F_CVT_W, 2, S_2_5, false, 3, I},
        {FMT_S, F_CVT_W, 3, S_N2_5, false, 0xFFFFFFFD, I},
        {FMT_S, F_ROUND_W, 3, S_2_5, false, 2, I},          // fixed modes ignore RM
        {FMT_S, F_ROUND_W, 1, S_N2_5, false, 0xFFFFFFFE, I},
        {FMT_S, F_TRUNC_W, 0, S_N2_7, false, 0xFFFFFFFE, I},
        {FMT_S, F_CEIL_W, 0, S_N2_7, false, 0xFFFFFFFE, I},
        {FMT_S, F_FLOOR_W, 0, S_N2_7, false, 0xFFFFFFFD, I},
        {FMT_S, F_CEIL_L, 0, S_2_5, false, 3, I},
        {FMT_S, F_FLOOR_L, 0, S_N2_5, false, 0xFFFFFFFFFFFFFFFD, I},
        {FMT_S, F_TRUNC_L, 0, S_THREE, false, 3, 0},
        {FMT_D, F_CEIL_W, 0, D_N0_5, false, 0, I},          // -0.5 up is 0
        {FMT_D, F_CVT_W, 0, D_N2P31, false, 0x80000000, 0},
        {FMT_D, F_CVT_W, 0, D_2P31, true, 0, E},
        {FMT_D, F_TRUNC_W, 0, 0x41DFFFFFFFFFFFFF, false, 0x7FFFFFFF, I},
        {FMT_D, F_ROUND_W, 0, 0x41DFFFFFFFA00000, false, 0x7FFFFFFE, I},  // 2^31 - 1.5
        {FMT_D, F_ROUND_W, 0, 0x41DFFFFFFFE00000, true, 0, E},            // 2^31 - 0.5 to even
        {FMT_D, F_TRUNC_W, 0, 0x41DFFFFFFFE00000, false, 0x7FFFFFFF, I},
        {FMT_D, F_CEIL_W, 0, 0x41DFFFFFFFF00000, true, 0, E},             // 2^31 - 0.25 up
        {FMT_D, F_CVT_L, 0, D_N2P63, false, 0x8000000000000000, 0},
        {FMT_D, F_CVT_L, 0, D_2P63, true, 0, E},
        {FMT_D, F_ROUND_L, 0, 0x43DFFFFFFFFFFFFF, false, 0x7FFFFFFFFFFFFC00, 0},
        {FMT_D, F_CVT_W, 0, D_INF, true, 0, E},
        {FMT_D, F_CVT_L, 0, D_QNAN, true, 0, E},
        {FMT_S, F_FLOOR_W, 0, S_SNAN, true, 0, E},
        {FMT_S, F_CVT_W, 0, S_NZERO, false, 0, 0},
        // Integer to floating point.
        {FMT_W, F_CVT_S, 0, 16777217, false, 0x4B800000, I},
        {FMT_W, F_CVT_S, 2, 16777217, false, 0x4B800001, I},
        {FMT_W, F_CVT_S, 0, 0xFFFFFFFF, false, 0xBF800000, 0},
        {FMT_W, F_CVT_D, 0, 0x80000000, false, D_N2P31, 0},
        {FMT_L, F_CVT_D, 0, 0x8000000000000000, false, D_N2P63, 0},
        {FMT_L, F_CVT_D, 0, 0x0020000000000001, false, 0x4340000000000000, I},
        {FMT_L, F_CVT_D, 2, 0x0020000000000001, false, 0x4340000000000001, I},
        {FMT_L, F_CVT_S, 1, 0x7FFFFFFFFFFFFFFF, false, 0x5EFFFFFF, I},
        // Between S and D.
        {FMT_S, F_CVT_D, 0, S_THREE, false, D_THREE, 0},
        {FMT_S, F_CVT_D, 0, S_NINF, false, 0xFFF0000000000000, 0},
        {FMT_S, F_CVT_D, 0, S_SNAN, false, D_DNAN, V},
        {FMT_S, F_CVT_D, 0, S_QNAN, false, D_DNAN, 0},
        {FMT_D, F_CVT_S, 0, 0x3FD5555555555555, false, 0x3EAAAAAB, I},
        {FMT_D, F_CVT_S, 1, 0x3FD5555555555555, false, 0x3EAAAAAA, I},
        {FMT_D, F_CVT_S, 0, D_MAX, false, S_INF, O | I},
        {FMT_D, F_CVT_S, 1, D_MAX, false, S_MAX, O | I},
        {FMT_D, F_CVT_S, 0, D_SNAN, false, S_DNAN, V},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fmt " << c.fmt << " funct " << c.funct << " rm "
                                        << c.rm << " a " << std::hex << c.a);
        fpu_fresh(true);
        cpu.fcr31 = c.rm;
        cpu.fpr[6] = 0x1111111122222222;
        set_operand(c.fmt, 2, c.a);
        // Conversions have a single source, so the ft field is 0.
        exec(cop1(c.fmt, 0, 2, 6, c.funct));
        EXPECT_EQ(trap(), c.trap ? FPE : NONE);
        EXPECT_EQ(cause_of(cpu.fcr31), c.cause);
        if (c.trap) {
            EXPECT_EQ(cpu.fpr[6], 0x1111111122222222u);
        } else {
            // Reading by the result format matters: a W result is compared as its 32 bits only, an
            // L or D result as all 64.
            EXPECT_EQ(get_operand(result_format(c.funct, c.fmt), 6), c.want);
        }
    }
}

// The 16 conditions against less, equal, greater and unordered operands.
TEST_F(Fpu, CompareConditions) {
    struct Pair {
        // Single patterns; the D pass derives its operands from them with widen.
        u64 a, b;
        // The relation of a to b. All three false means greater.
        bool lt, eq, un;
    };
    const Pair s_pairs[] = {
        {S_ONE, S_TWO, true, false, false},
        {S_ZERO, S_NZERO, false, true, false},
        {S_TWO, S_ONE, false, false, false},
        {S_QNAN, S_ONE, false, false, true},
        {S_DEN, S_ZERO, false, false, false},     // compares take denormals
        {S_NINF, S_NMAX, true, false, false},
    };
    for (u32 fmt : {FMT_S, FMT_D}) {
        for (const auto& p : s_pairs) {
            // widen keeps the kind of operand. S_DEN becomes the smallest double denormal, where a
            // true conversion would give a normal number, and S_QNAN becomes 0x7FF0000020000000,
            // which is still quiet.
            const u64 a = fmt == FMT_S ? p.a : widen(p.a), b = fmt == FMT_S ? p.b : widen(p.b);
            // The condition is a bit mask: 1 accepts unordered, 2 equal, 4 less, and 8 makes a
            // quiet NaN raise V.
            for (u32 cond = 0; cond < 16; ++cond) {
                SCOPED_TRACE(testing::Message() << "fmt " << fmt << " cond " << cond << " a "
                                                << std::hex << a << " b " << b);
                fpu_fresh(true);
                // Odd conditions start with C set and even ones with it clear. Condition 1 on 1.0
                // and 2.0 must therefore turn C from 1 to 0, and condition 2 on equal operands
                // from 0 to 1.
                cpu.fcr31 = (cond & 1) ? FCR31_C : 0;   // the old C never survives
                set_operand(fmt, 2, a);
                set_operand(fmt, 4, b);
                // The fd field is 0 because a compare writes C and no register. The 16 compares
                // take function codes 48 to 63.
                exec(cop1(fmt, 4, 2, 0, 48 + cond));
                // For example condition 6 is equal or less: true for 1.0 against 2.0 and for 0
                // against -0, false for 2.0 against 1.0 and for a NaN.
                const bool want = ((cond & 1) && p.un) || ((cond & 2) && p.eq) || ((cond & 4) && p.lt);
                // The pairs hold only quiet NaNs, so V needs bit 8: condition 2 on a NaN leaves
                // the causes empty, and condition 10 gives V.
                const u32 cause = p.un && (cond & 8) ? V : 0;
                EXPECT_EQ(trap(), NONE);
                // C must be written even when V is raised, since V is not enabled here.
                EXPECT_EQ(fpu_condition(), want);
                EXPECT_EQ(cause_of(cpu.fcr31), cause);
                EXPECT_EQ(flags_of(cpu.fcr31), cause);
            }
        }
    }
}

TEST_F(Fpu, CompareSignalsAndTraps) {
    // A signaling NaN signals even in the quiet conditions.
    set_operand(FMT_S, 2, S_SNAN);
    set_operand(FMT_S, 4, S_ONE);
    // Condition 2 lacks bit 8, so a quiet NaN would raise nothing here. The V below comes from the
    // NaN being a signaling one.
    exec(cop1(FMT_S, 4, 2, 0, 48 + 2));                 // C.EQ.S
    EXPECT_FALSE(fpu_condition());
    EXPECT_EQ(cause_of(cpu.fcr31), V);
    // With V enabled the compare traps and leaves C alone.
    cpu.fcr31 = FCR31_C | (V << FCR31_ENABLES_SHIFT);
    set_operand(FMT_D, 2, D_QNAN);
    set_operand(FMT_D, 4, D_ONE);
    // Condition 8 accepts no relation, so a compare that completed would clear C. C still being
    // set afterwards shows that the trap stopped the write.
    exec(cop1(FMT_D, 4, 2, 0, 48 + 8));                 // C.SF.D
    EXPECT_EQ(trap(), FPE);
    EXPECT_TRUE(fpu_condition());
    EXPECT_EQ(cause_of(cpu.fcr31), V);
    // The assignment to FCR31 above dropped the V flag of the first compare, so a V flag here
    // could only come from the trapping one.
    EXPECT_EQ(flags_of(cpu.fcr31), 0u);
}

// An enabled cause traps: the cause field is written, flags and the
// destination are kept. Causes that are not enabled only accumulate.
TEST_F(Fpu, EnabledCausesTrap) {
    struct Case {
        // enable is a single exception bit; the row must trap on it even if the operation raises
        // others too.
        u32 enable, funct;
        u32 a, b, cause;
    };
    const Case cases[] = {
        {I, F_DIV, S_ONE, S_THREE, I},
        {Z, F_DIV, S_ONE, S_ZERO, Z},
        {V, F_SUB, S_INF, S_INF, V},
        {O, F_MUL, S_MAX, S_TWO, O | I},
        {I, F_MUL, S_MAX, S_TWO, O | I},                // overflow is inexact too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "enable " << c.enable << " funct " << c.funct);
        fpu_fresh(true);
        // Z is put in the flags beforehand, so the check sees both that old flags stay and that
        // the trapping cause is not added to them.
        cpu.fcr31 = c.enable << FCR31_ENABLES_SHIFT | (Z << FCR31_FLAGS_SHIFT);
        cpu.fpr[6] = 0x5555;
        set_operand(FMT_S, 2, c.a);
        set_operand(FMT_S, 4, c.b);
        exec(cop1(FMT_S, 4, 2, 6, c.funct));
        EXPECT_EQ(trap(), FPE);
        EXPECT_EQ(cause_of(cpu.fcr31), c.cause);
        EXPECT_EQ(flags_of(cpu.fcr31), Z);
        EXPECT_EQ(cpu.fpr[6], 0x5555u);
    }
    // Flags accumulate over operations; each operation replaces the causes.
    fpu_fresh(true);
    set_operand(FMT_S, 2, S_ONE);
    set_operand(FMT_S, 4, S_ZERO);
    exec(cop1(FMT_S, 4, 2, 6, F_DIV));
    set_operand(FMT_S, 4, S_THREE);
    exec(cop1(FMT_S, 4, 2, 6, F_DIV));
    EXPECT_EQ(cause_of(cpu.fcr31), I);
    EXPECT_EQ(flags_of(cpu.fcr31), I | Z);
}

// ABS and NEG are arithmetic, MOV is not.
TEST_F(Fpu, SignOperationsAndMove) {
    cpu.fcr31 = I << FCR31_CAUSE_SHIFT;
    set_operand(FMT_S, 2, S_TWO);
    exec(cop1(FMT_S, 0, 2, 6, F_NEG));
    EXPECT_EQ(get_operand(FMT_S, 6), S_TWO | S_NZERO);
    EXPECT_EQ(cause_of(cpu.fcr31), 0u);
    // Takes the -2.0 that NEG just left in f6.
    exec(cop1(FMT_S, 0, 6, 8, F_ABS));
    EXPECT_EQ(get_operand(FMT_S, 8), S_TWO);
    set_operand(FMT_D, 2, D_QNAN);
    // A quiet NaN is invalid for ABS and gives the default NaN with V. ADD and the other table
    // operations accept one without a cause.
    exec(cop1(FMT_D, 0, 2, 6, F_ABS));
    EXPECT_EQ(get_operand(FMT_D, 6), D_DNAN);
    EXPECT_EQ(cause_of(cpu.fcr31), V);
    // MOV copies anything, keeps the causes and never traps.
    set_operand(FMT_D, 2, D_SNAN | 0x8000000000000000);
    // Operands that arithmetic would change or refuse: a negative signaling NaN, whose sign and
    // fraction must survive the copy, and a denormal, which traps with E in ABS.
    set_operand(FMT_S, 4, S_DEN);
    exec(cop1(FMT_D, 0, 2, 10, F_MOV));
    exec(cop1(FMT_S, 0, 4, 12, F_MOV));
    EXPECT_EQ(trap(), NONE);
    EXPECT_EQ(get_operand(FMT_D, 10), D_SNAN | 0x8000000000000000);
    EXPECT_EQ(get_operand(FMT_S, 12), S_DEN);
    // This V is still the one ABS raised; two moves have run since.
    EXPECT_EQ(cause_of(cpu.fcr31), V);
}

// Operations the unit does not define raise E; reserved rs values are RI.
TEST_F(Fpu, UndefinedOperations) {
    // Arithmetic, MOV and compares on integer formats, integer to integer conversions, conversions
    // of a format to itself, and function codes with no operation. All are valid COP1 formats, so
    // they reach the unit and trap as FPE.
    const u32 e_cases[] = {
        cop1(FMT_W, 4, 2, 6, F_ADD), cop1(FMT_L, 4, 2, 6, F_MUL), cop1(FMT_W, 0, 2, 6, F_ROUND_W),
        cop1(FMT_L, 0, 2, 6, F_CVT_W), cop1(FMT_S, 0, 2, 6, F_CVT_S), cop1(FMT_D, 0, 2, 6, F_CVT_D),
        cop1(FMT_W, 4, 2, 0, 50), cop1(FMT_S, 0, 2, 6, 16), cop1(FMT_D, 0, 2, 6, 38),
        cop1(FMT_L, 0, 2, 6, F_MOV),
    };
    for (u32 insn : e_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << insn);
        fpu_fresh(true);
        cpu.fpr[6] = 7;
        exec(insn);
        EXPECT_EQ(trap(), FPE);
        EXPECT_EQ(cause_of(cpu.fcr31), E);
        EXPECT_EQ(cpu.fpr[6], 7u);
    }
    // These rs values name neither a move nor a format, so the instruction itself is reserved and
    // the FPU state must stay untouched.
    for (u32 rs : {3u, 7u, 9u, 15u, 18u, 19u, 22u, 31u}) {
        SCOPED_TRACE(rs);
        fpu_fresh(true);
        // A nonzero FCR31 shows that no cause was written and nothing was cleared.
        cpu.fcr31 = 0x3;
        exec(cop1(rs, 0, 2, 6, 0));
        EXPECT_EQ(trap(), RI);
        EXPECT_EQ(cpu.fcr31, 0x3u);
    }
}

TEST_F(Fpu, ControlRegisters) {
    // The upper word is set as well, to show that only the low 32 bits count. Bits 18 to 22 are
    // not kept, so 0x01FC0F83 becomes 0x01800F83.
    cpu.gpr[8] = 0xFFFFFFFF01FC0F83;    // FS, C, RM 3, all enables, bits to mask
    exec(mv(MV_CTC1, 8, 31));
    EXPECT_EQ(trap(), NONE);
    EXPECT_EQ(cpu.fcr31, 0x01800F83u);
    exec(mv(MV_CFC1, 9, 31));
    EXPECT_EQ(cpu.gpr[9], u64{cpu.fcr31});
    exec(mv(MV_CFC1, 9, 0));
    EXPECT_EQ(cpu.gpr[9], 0x00000B00u);
    // Register 0 is wired to zero, so the nonzero FCR31 read into it must be dropped.
    exec(mv(MV_CFC1, 0, 31));
    EXPECT_EQ(cpu.gpr[0], 0u);
    // A cause written with its enable, or E, traps after the write.
    const u32 traps[] = {(I << FCR31_CAUSE_SHIFT) | (I << FCR31_ENABLES_SHIFT), FCR31_CAUSE_E,
                         0xFFFFFFFF};
    for (u32 v : traps) {
        fpu_fresh(true);
        cpu.gpr[8] = v;
        exec(mv(MV_CTC1, 8, 31));
        EXPECT_EQ(trap(), FPE);
        // The mask is the writable part of FCR31: FS, C, causes, enables, flags and rounding mode.
        // Writing all ones leaves 0x0183FFFF, and that value must be in place although the write
        // traps.
        EXPECT_EQ(cpu.fcr31, v & 0x0183FFFFu);
    }
    fpu_fresh(true);
    cpu.gpr[8] = V << FCR31_CAUSE_SHIFT;                // cause without enable
    exec(mv(MV_CTC1, 8, 31));
    EXPECT_EQ(trap(), NONE);
    // The V cause written just before gives the reset something to clear.
    fpu_reset();
    EXPECT_EQ(cpu.fcr31, 0u);
}

// The register views: FR = 1 has 32 independent 64-bit registers; FR = 0
// has 16 pairs, the odd register being the high half of the even one.
TEST_F(Fpu, RegisterViews) {
    // The two values differ in both halves, which shows which half each move writes. The low word
    // here is negative, to test sign extension.
    cpu.gpr[8] = 0xFFFFFFFF80000001;
    cpu.gpr[9] = 0x0123456789ABCDEF;
    // FR = 1.
    exec(mv(MV_DMTC1, 9, 3));
    exec(mv(MV_MTC1, 8, 3));
    EXPECT_EQ(cpu.fpr[3], 0x0123456780000001u);       // MTC1 keeps the high half
    // With FR = 1 an odd register has storage of its own, so its even neighbour stays 0.
    EXPECT_EQ(cpu.fpr[2], 0u);
    exec(mv(MV_MFC1, 10, 3));
    EXPECT_EQ(cpu.gpr[10], 0xFFFFFFFF80000001u);      // sign-extended
    exec(mv(MV_DMFC1, 11, 3));
    EXPECT_EQ(cpu.gpr[11], 0x0123456780000001u);
    // FR = 0.
    fpu_fresh(false);
    // The new CPU state also cleared the general registers, so they are loaded again.
    cpu.gpr[8] = 0x11111111;
    cpu.gpr[9] = 0x22222222;
    exec(mv(MV_MTC1, 8, 4));
    exec(mv(MV_MTC1, 9, 5));
    // A pair lives in the even entry of cpu.fpr: f4 is its low word and f5 its high word. The odd
    // entry stays unused.
    EXPECT_EQ(cpu.fpr[4], 0x2222222211111111u);
    EXPECT_EQ(cpu.fpr[5], 0u);
    EXPECT_EQ(fpr_read32(5), 0x22222222u);
    EXPECT_EQ(fpr_read64(5), 0x2222222211111111u);    // odd names the pair
    exec(mv(MV_DMFC1, 10, 5));
    EXPECT_EQ(cpu.gpr[10], 0x2222222211111111u);
    // A 64-bit write to odd register 7 lands in the entry of pair 6.
    fpr_write64(7, 0xAAAABBBBCCCCDDDD);
    EXPECT_EQ(cpu.fpr[6], 0xAAAABBBBCCCCDDDDu);
    EXPECT_EQ(cpu.fpr[7], 0u);
    // D arithmetic on a pair built from two 32-bit moves, S arithmetic on
    // an odd register.
    fpr_write32(2, 0);
    fpr_write32(3, 0x3FF00000);                       // 1.0 as a double
    // 1.0 + 1.0 with both operands from pair f2/f3. The result 0x4000000000000000 puts its high
    // word in f9 and zero in f8.
    exec(cop1(FMT_D, 2, 2, 8, F_ADD));
    EXPECT_EQ(fpr_read32(9), 0x40000000u);
    EXPECT_EQ(fpr_read32(8), 0u);
    fpr_write32(11, S_TWO);
    // 2.0 * 2.0 from f11 to f13. Odd registers are high halves here, so 4.0 (0x40800000) appears
    // in the upper word of entry 12.
    exec(cop1(FMT_S, 11, 11, 13, F_MUL));
    EXPECT_EQ(cpu.fpr[12] >> 32, 0x40800000u);
}

}  // namespace
