// Single-instruction tables of the integer CPU: results, corners of the
// arithmetic, unaligned loads and stores, branch-likely nullification and
// exceptions inside and outside delay slots.
#include "platform/sim/tests/cpu_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qzsim;
using namespace qzsim::cputest;

namespace {

// One row holds a single instruction and the register values around it. Shifts by a constant
// ignore rs and immediate forms ignore rt, so their rows leave that operand 0.
struct AluCase {
    const char* name;
    u32 insn;       // reads T0 (rs) and T1 (rt), writes T2
    u64 rs, rt, expect;
};

// The sa field holds only 0 to 31. Doubleword shifts of 32 to 63 use separate function codes that
// add 32, so sp(60, 31) shifts left by 63.
u32 sp(u32 funct, u32 sa) { return rtype(funct, 0, T1, T2, sa); }   // shift by sa
u32 rr(u32 funct) { return rtype(funct, T0, T1, T2); }
// Pass the raw 16-bit field. 0xFFFF means -1 to the instructions that sign-extend it and 65535 to
// ANDI, ORI and XORI.
u32 ri(u32 op, u32 imm) { return itype(op, T0, T2, imm); }

// All ones reads as -1 in both 32-bit and 64-bit signed arithmetic and as the largest unsigned
// value, so one operand separates signed from unsigned behaviour: SLT finds it below 0, SLTU does
// not.
constexpr u64 NEG = 0xFFFFFFFFFFFFFFFFull;

// Word operations must leave bit 31 copied through the upper half of the register. ADDU of
// 0x7FFFFFFF and 1 gives the word 0x80000000, hence 0xFFFFFFFF80000000. The trapping forms (ADD,
// SUB, ADDI, DADD, DADDI) appear here only with operands that do not overflow; kExc holds
// overflowing ones. Variable shifts use just the low 5 bits of the count, or 6 for doublewords, so
// SRAV by 33 shifts by 1.
const AluCase kAlu[] = {
    {"SLL 0 sign-extends the low word", sp(0, 0), 0, 0xFFFFFFFF12345678ull, 0x12345678},
    {"SLL 31", sp(0, 31), 0, 1, 0xFFFFFFFF80000000ull},
    {"SRL 31", sp(2, 31), 0, 0xFFFFFFFF80000000ull, 1},
    {"SRL 0 sign-extends bit 31", sp(2, 0), 0, 0x0000000080000000ull, 0xFFFFFFFF80000000ull},
    {"SRA 31", sp(3, 31), 0, 0xFFFFFFFF80000000ull, NEG},
    {"SLLV by 32 is by 0", rr(4), 32, 0x1234, 0x1234},
    {"SLLV by 63 is by 31", rr(4), 63, 1, 0xFFFFFFFF80000000ull},
    {"SRLV by 31", rr(6), 31, 0xFFFFFFFF80000000ull, 1},
    {"SRAV by 33 is by 1", rr(7), 33, 0xFFFFFFFF80000000ull, 0xFFFFFFFFC0000000ull},
    {"DSLL 0", sp(56, 0), 0, 0x8000000000000001ull, 0x8000000000000001ull},
    {"DSLL 31", sp(56, 31), 0, 3, 0x180000000ull},
    {"DSLL32 31 is by 63", sp(60, 31), 0, 1, 0x8000000000000000ull},
    {"DSRL32 0 is by 32", sp(62, 0), 0, 0x8000000000000000ull, 0x80000000ull},
    {"DSRA 31", sp(59, 31), 0, 0x8000000000000000ull, 0xFFFFFFFF00000000ull},
    {"DSRA32 31 is by 63", sp(63, 31), 0, 0x8000000000000000ull, NEG},
    {"DSLLV by 64 is by 0", rr(20), 64, 5, 5},
    {"DSLLV by 63", rr(20), 63, 1, 0x8000000000000000ull},
    {"DSRLV by 63", rr(22), 63, 0x8000000000000000ull, 1},
    {"DSRAV by 32", rr(23), 32, 0x8000000000000000ull, 0xFFFFFFFF80000000ull},
    {"ADDU wraps and sign-extends", rr(33), 0x7FFFFFFF, 1, 0xFFFFFFFF80000000ull},
    {"ADDU takes the low words", rr(33), 0x0000000100000001ull, 0, 1},
    {"ADD without overflow", rr(32), NEG, 1, 0},
    {"SUBU below zero", rr(35), 0, 1, NEG},
    {"SUB sign-extends", rr(34), 0x80000002u, 1, 0xFFFFFFFF80000001ull},
    {"DADDU carries into the high word", rr(45), 0xFFFFFFFF, 1, 0x100000000ull},
    {"DSUBU", rr(47), 0, 1, NEG},
    {"DADD without overflow", rr(44), 0x7FFFFFFFFFFFFFFEull, 1, 0x7FFFFFFFFFFFFFFFull},
    {"SLT signed", rr(42), NEG, 0, 1},
    {"SLTU unsigned", rr(43), NEG, 0, 0},
    {"AND", rr(36), 0xF0F0F0F0F0F0F0F0ull, 0xFF00FF00FF00FF00ull, 0xF000F000F000F000ull},
    {"OR", rr(37), 0xF0ull, 0x0Full, 0xFF},
    {"XOR", rr(38), NEG, 0x0F0F0F0F0F0F0F0Full, 0xF0F0F0F0F0F0F0F0ull},
    {"NOR", rr(39), 0, 0, NEG},
    {"ADDIU sign-extends the immediate", ri(9, 0xFFFF), 0, 0, NEG},
    {"ADDIU wraps at 32 bits", ri(9, 1), 0x7FFFFFFF, 0, 0xFFFFFFFF80000000ull},
    {"ADDI negative", ri(8, 0xFFFE), 1, 0, NEG},
    {"DADDIU carries", ri(25, 1), 0xFFFFFFFF, 0, 0x100000000ull},
    {"DADDI", ri(24, 0xFFFF), 0, 0, NEG},
    {"SLTI signed", ri(10, 0xFFFF), static_cast<u64>(-2), 0, 1},
    {"SLTIU against the sign-extended immediate", ri(11, 0xFFFF), 0xFFFFFFFFFFFFFFFEull, 0, 1},
    {"ANDI zero-extends", ri(12, 0xFFFF), NEG, 0, 0xFFFF},
    {"ORI keeps the high bits", ri(13, 1), 0xFFFFFFFF80000000ull, 0, 0xFFFFFFFF80000001ull},
    {"XORI", ri(14, 0x8000), 0x8001, 0, 1},
    {"LUI sign-extends", ri(15, 0x8000), 0, 0, 0xFFFFFFFF80000000ull},
};

// Each row runs exactly one instruction, so the checks cover its result and also that it counted
// once and moved the pc by one word. The registers are set after fresh() so that each row starts
// from the same state.
TEST(CpuTable, AluAndShifts) {
    for (const AluCase& c : kAlu) {
        fresh();
        cpu.gpr[T0] = c.rs;
        cpu.gpr[T1] = c.rt;
        code(CODE, {c.insn});
        const CpuRunResult r = cpu_run(1);
        EXPECT_EQ(r.executed, 1u) << c.name;
        EXPECT_EQ(cpu.gpr[T2], c.expect) << c.name;
        // The pc is a 64-bit register holding a sign-extended 32-bit address, so the expected
        // value needs sext32 as well.
        EXPECT_EQ(cpu.pc, sext32(CODE + 4)) << c.name;
    }
}

TEST(CpuTable, RegisterZeroStaysZero) {
    fresh();
    // The first instruction tries to write 5 to register 0, and the second adds register 0 to
    // itself into T2. T2 would become 10 if the write were visible to a later read, even if it
    // were undone by the end of the run.
    code(CODE, {addiu(0, 0, 5), rtype(33, 0, 0, T2)});
    cpu_run(2);
    EXPECT_EQ(cpu.gpr[0], 0u);
    EXPECT_EQ(cpu.gpr[T2], 0u);
}

// For a multiply, hi and lo are the upper and lower halves of the product; for a divide, hi is the
// remainder and lo the quotient. The 32-bit forms sign-extend each half separately.
struct MulDivCase {
    const char* name;
    u32 funct;
    u64 a, b, hi, lo;
};

// Division by zero raises no exception: HI receives the dividend, and LO is -1, or 1 when a signed
// dividend is negative. Dividing the most negative value by -1 wraps back to that value with
// remainder 0. In MULTU of all ones the product is 0xFFFFFFFE00000001, so HI becomes
// 0xFFFFFFFFFFFFFFFE after sign extension and LO becomes 1.
const MulDivCase kMulDiv[] = {
    {"DIV INT_MIN by -1", 26, 0xFFFFFFFF80000000ull, NEG, 0, 0xFFFFFFFF80000000ull},
    {"DIV positive by zero", 26, 7, 0, 7, NEG},
    {"DIV negative by zero", 26, static_cast<u64>(-7), 0, static_cast<u64>(-7), 1},
    {"DIVU by zero", 27, 7, 0, 7, NEG},
    {"DIVU by zero, high dividend", 27, 0xFFFFFFFF80000000ull, 0, 0xFFFFFFFF80000000ull, NEG},
    {"DIV truncates toward zero", 26, static_cast<u64>(-7), 2, NEG, static_cast<u64>(-3)},
    {"DIVU of 0xFFFFFFFF", 27, 0xFFFFFFFF, 2, 1, 0x7FFFFFFF},
    {"MULT -1 * -1", 24, NEG, NEG, 0, 1},
    {"MULT INT_MIN squared", 24, 0xFFFFFFFF80000000ull, 0xFFFFFFFF80000000ull, 0x40000000, 0},
    {"MULTU all ones squared", 25, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFEull, 1},
    {"DMULT INT64_MIN * -1", 28, 0x8000000000000000ull, NEG, 0, 0x8000000000000000ull},
    {"DMULTU all ones squared", 29, NEG, NEG, 0xFFFFFFFFFFFFFFFEull, 1},
    {"DDIV INT64_MIN by -1", 30, 0x8000000000000000ull, NEG, 0, 0x8000000000000000ull},
    {"DDIV by zero", 30, 5, 0, 5, NEG},
    {"DDIV negative by zero", 30, static_cast<u64>(-5), 0, static_cast<u64>(-5), 1},
    {"DDIVU by zero", 31, 5, 0, 5, NEG},
    {"DDIV truncates toward zero", 30, static_cast<u64>(-7), 2, NEG, static_cast<u64>(-3)},
    {"DDIVU of all ones", 31, NEG, 0x10, 0xF, 0x0FFFFFFFFFFFFFFFull},
};

// Leaves HI in T2 and LO in T3 for the caller to check. Every call starts over with fresh(), so
// results must be read before the next call.
void run_muldiv(u32 funct, u64 a, u64 b) {
    fresh();
    cpu.gpr[T0] = a;
    cpu.gpr[T1] = b;
    code(CODE, {rtype(funct, T0, T1, 0), rtype(16, 0, 0, T2), rtype(18, 0, 0, T3)});  // op; MFHI; MFLO
    cpu_run(3);
}

TEST(CpuTable, MultiplyAndDivideCorners) {
    for (const MulDivCase& c : kMulDiv) {
        run_muldiv(c.funct, c.a, c.b);
        EXPECT_EQ(cpu.gpr[T2], c.hi) << c.name;
        EXPECT_EQ(cpu.gpr[T3], c.lo) << c.name;
    }
}

// Products and quotients of seeded operands against 128-bit arithmetic.
TEST(CpuTable, MultiplyAndDivideSeeded) {
    // The fixed seed makes every run use the same operands, so a failure can be repeated. It must
    // not be zero, because this xorshift generator would then return zero forever.
    u64 s = 0x9E3779B97F4A7C15ull;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    };
    using i128 = __int128;
    using u128 = unsigned __int128;
    for (int n = 0; n < 200; ++n) {
        // Shifting b right by 0 to 59 bits varies its width from 64 bits down to 5, so quotients
        // range from tiny to large. A narrow b can be zero, which the guards below allow for.
        const u64 a = next(), b = next() >> (n % 60);
        // The registers receive all 64 bits of a and b, but the 32-bit instructions are expected
        // to use only the low words, so the model truncates first. Keeping the words in 64-bit
        // variables lets the host multiply them without overflow.
        const s64 a32 = static_cast<s32>(a), b32 = static_cast<s32>(b);
        const u64 ua32 = static_cast<u32>(a), ub32 = static_cast<u32>(b);
        run_muldiv(24, a, b);
        const s64 p = a32 * b32;
        EXPECT_EQ(cpu.gpr[T3], sext32(static_cast<u32>(p)));
        // The conversion to unsigned before the shift keeps the host from shifting a negative
        // number; the wanted 32 bits are the same.
        EXPECT_EQ(cpu.gpr[T2], sext32(static_cast<u32>(static_cast<u64>(p) >> 32)));
        run_muldiv(25, a, b);
        EXPECT_EQ(cpu.gpr[T2], sext32(static_cast<u32>((ua32 * ub32) >> 32)));
        run_muldiv(28, a, b);
        // Both operands go through s64 before widening so that their signs carry into the 128-bit
        // product. Widening the unsigned values directly would give the DMULTU result in the upper
        // half.
        const i128 q = static_cast<i128>(static_cast<s64>(a)) * static_cast<s64>(b);
        EXPECT_EQ(cpu.gpr[T3], static_cast<u64>(q));
        EXPECT_EQ(cpu.gpr[T2], static_cast<u64>(static_cast<u128>(q) >> 64));
        run_muldiv(29, a, b);
        EXPECT_EQ(cpu.gpr[T2], static_cast<u64>((static_cast<u128>(a) * b) >> 64));
        // Dividing by zero is undefined on the host, so the model cannot supply an answer. The
        // test is on the low word, since b can be nonzero while its low 32 bits are zero. Zero
        // divisors have fixed rows in kMulDiv.
        if (b32 != 0) {
            run_muldiv(26, a, b);
            // This pair has its own row in kMulDiv.
            if (!(a32 == INT32_MIN && b32 == -1)) {
                EXPECT_EQ(cpu.gpr[T3], sext32(static_cast<u32>(a32 / b32)));
                EXPECT_EQ(cpu.gpr[T2], sext32(static_cast<u32>(a32 % b32)));
            }
            run_muldiv(27, a, b);
            EXPECT_EQ(cpu.gpr[T3], sext32(static_cast<u32>(ua32 / ub32)));
        }
        if (b != 0) {
            run_muldiv(31, a, b);
            EXPECT_EQ(cpu.gpr[T3], a / b);
            EXPECT_EQ(cpu.gpr[T2], a % b);
            run_muldiv(30, a, b);
            // In 128 bits the signed quotient always fits, so the host division itself cannot
            // overflow.
            const i128 x = static_cast<s64>(a), y = static_cast<s64>(b);
            if (!(x == INT64_MIN && y == -1)) {
                EXPECT_EQ(cpu.gpr[T3], static_cast<u64>(static_cast<s64>(x / y)));
            }
        }
    }
}

// Unaligned loads and stores against a byte-by-byte model: the left forms
// move the bytes from the address to the end of the unit into the
// register's high end, the right forms the bytes from the unit's start up
// to the address into its low end.
constexpr u32 DATA = 0x80002000;
// Bytes 0 and 4 have their top bit set, so signed loads starting there must fill the upper bits
// with ones while the unsigned loads must not.
const u8 kMem[8] = {0x91, 0x22, 0x33, 0x44, 0xD5, 0x66, 0x77, 0x88};
// No byte repeats and none occurs in kMem, so a wrong result shows which byte was misplaced and
// whether it came from the register or from memory.
constexpr u64 REG = 0xA0A1A2A3A4A5A6A7ull;

// Builds the register value with w[0] as the most significant byte, the big-endian order of
// memory. A 4-byte unit is sign-extended: 0x91, 0x22, 0x33, 0x44 becomes 0xFFFFFFFF91223344.
u64 reg_from_bytes(const u8* w, int n) {
    u64 v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | w[k];
    return n == 4 ? sext32(static_cast<u32>(v)) : v;
}

TEST(CpuTable, UnalignedLoadsAtEveryAlignment) {
    // op, unit size, left
    const struct { const char* name; u32 op; int n; bool left; } forms[] = {
        {"LWL", 34, 4, true}, {"LWR", 38, 4, false}, {"LDL", 26, 8, true}, {"LDR", 27, 8, false}};
    for (const auto& f : forms) {
        for (int b = 0; b < f.n; ++b) {
            fresh();
            // The mask removes the segment bits of the virtual address, turning 0x80002000 into
            // offset 0x2000 in RDRAM.
            std::memcpy(bus.rdram.data() + (DATA & 0x1FFFFFFF), kMem, 8);
            cpu.gpr[T0] = sext32(DATA);
            // The destination must be loaded beforehand because these instructions merge: the
            // bytes they do not fetch have to survive from REG.
            cpu.gpr[T2] = REG;
            code(CODE, {itype(f.op, T0, T2, static_cast<u32>(b))});
            cpu_run(1);
            u8 w[8];
            // Splits the old register into bytes, most significant first. For a 4-byte unit only
            // the low word counts, giving A4 A5 A6 A7; the old upper half is expected to be
            // replaced by sign bits.
            for (int k = 0; k < f.n; ++k) w[k] = static_cast<u8>(REG >> (8 * (f.n - 1 - k)));
            // At offset 1, LWL fetches 22 33 44 and keeps A7, giving 0x223344A7. LWR at the same
            // offset fetches 91 22 into the low end and keeps A4 A5, giving 0xFFFFFFFFA4A59122.
            if (f.left) {
                for (int k = 0; b + k < f.n; ++k) w[k] = kMem[b + k];
            } else {
                for (int k = 0; k <= b; ++k) w[f.n - 1 - k] = kMem[b - k];
            }
            EXPECT_EQ(cpu.gpr[T2], reg_from_bytes(w, f.n)) << f.name << " at +" << b;
        }
    }
}

TEST(CpuTable, UnalignedStoresAtEveryAlignment) {
    const struct { const char* name; u32 op; int n; bool left; } forms[] = {
        {"SWL", 42, 4, true}, {"SWR", 46, 4, false}, {"SDL", 44, 8, true}, {"SDR", 45, 8, false}};
    for (const auto& f : forms) {
        for (int b = 0; b < f.n; ++b) {
            fresh();
            u8* m = bus.rdram.data() + (DATA & 0x1FFFFFFF);
            std::memcpy(m, kMem, 8);
            cpu.gpr[T0] = sext32(DATA);
            cpu.gpr[T2] = REG;
            code(CODE, {itype(f.op, T0, T2, static_cast<u32>(b))});
            cpu_run(1);
            u8 want[8];
            std::memcpy(want, kMem, 8);
            u8 w[8];
            for (int k = 0; k < f.n; ++k) w[k] = static_cast<u8>(REG >> (8 * (f.n - 1 - k)));
            // At offset 1, SWL writes the register's top bytes A4 A5 A6 from the address onward,
            // leaving 91 A4 A5 A6. SWR writes its lowest bytes A6 A7 up to the address, leaving A6
            // A7 33 44.
            if (f.left) {
                for (int k = 0; b + k < f.n; ++k) want[b + k] = w[k];
            } else {
                for (int k = 0; k <= b; ++k) want[b - k] = w[f.n - 1 - k];
            }
            // All 8 bytes are compared even for the word forms, so a store that spills into the
            // neighbouring word fails too.
            EXPECT_EQ(0, std::memcmp(m, want, 8)) << f.name << " at +" << b;
        }
    }
}

TEST(CpuTable, LoadsExtendAsTheyShould) {
    const struct { const char* name; u32 op; u32 off; u64 expect; } cases[] = {
        {"LB", 32, 0, 0xFFFFFFFFFFFFFF91ull}, {"LBU", 36, 0, 0x91},
        {"LH", 33, 0, 0xFFFFFFFFFFFF9122ull}, {"LHU", 37, 0, 0x9122},
        {"LW", 35, 4, 0xFFFFFFFFD5667788ull}, {"LWU", 39, 4, 0xD5667788},
        {"LD", 55, 0, 0x91223344D5667788ull},
    };
    for (const auto& c : cases) {
        fresh();
        std::memcpy(bus.rdram.data() + (DATA & 0x1FFFFFFF), kMem, 8);
        cpu.gpr[T0] = sext32(DATA);
        code(CODE, {itype(c.op, T0, T2, c.off)});
        cpu_run(1);
        EXPECT_EQ(cpu.gpr[T2], c.expect) << c.name;
    }
}

// A branch at CODE with offset 2 (target CODE + 12), ADDIU T2 in its delay
// slot and ADDIU T3 after it. Three instructions run either way.
struct BranchCase {
    const char* name;
    u32 insn;
    u64 t0, t1;
    bool taken, likely;
};

// The likely forms appear both taken and not taken, because only the untaken case skips the delay
// slot. The ordinary branches are there for contrast: an untaken BEQ still runs its slot.
const BranchCase kBranches[] = {
    {"BEQL taken", itype(20, T0, T1, 2), 1, 1, true, true},
    {"BEQL not taken", itype(20, T0, T1, 2), 1, 2, false, true},
    {"BNEL taken", itype(21, T0, T1, 2), 1, 2, true, true},
    {"BNEL not taken", itype(21, T0, T1, 2), 1, 1, false, true},
    {"BLEZL taken", itype(22, T0, 0, 2), 0, 0, true, true},
    {"BLEZL not taken", itype(22, T0, 0, 2), 1, 0, false, true},
    {"BGTZL taken", itype(23, T0, 0, 2), 1, 0, true, true},
    {"BGTZL not taken", itype(23, T0, 0, 2), NEG, 0, false, true},
    {"BLTZL taken", regimm(2, T0, 2), NEG, 0, true, true},
    {"BLTZL not taken", regimm(2, T0, 2), 0, 0, false, true},
    {"BGEZL taken", regimm(3, T0, 2), 0, 0, true, true},
    {"BGEZL not taken", regimm(3, T0, 2), NEG, 0, false, true},
    {"BLTZALL not taken", regimm(18, T0, 2), 0, 0, false, true},
    {"BGEZALL taken", regimm(19, T0, 2), 0, 0, true, true},
    {"BEQ not taken runs its slot", itype(4, T0, T1, 2), 1, 2, false, false},
    {"BNE taken", itype(5, T0, T1, 2), 1, 2, true, false},
    {"BLEZ on a 64-bit negative", itype(6, T0, 0, 2), 0x8000000000000000ull, 0, true, false},
    {"BGTZ not taken", itype(7, T0, 0, 2), 0, 0, false, false},
};

TEST(CpuTable, BranchesAndLikelyNullification) {
    for (const BranchCase& c : kBranches) {
        fresh();
        cpu.gpr[T0] = c.t0;
        cpu.gpr[T1] = c.t1;
        // The increments 1 and 0x10 occupy different digits of T3, so its final value tells which
        // of the last two words ran: 0x10, 1 or 0x11. T2 counts runs of the slot. Both counts rely
        // on fresh() leaving these registers at zero.
        code(CODE, {c.insn, addiu(T2, T2, 1), addiu(T3, T3, 1), addiu(T3, T3, 0x10)});
        // A nullified slot does not use up one of the three instructions. An untaken likely branch
        // therefore reaches the fourth word, and T3 ends at 0x11.
        cpu_run(3);
        const bool slot_runs = c.taken || !c.likely;
        EXPECT_EQ(cpu.gpr[T2], slot_runs ? 1u : 0u) << c.name;
        // Taken: slot, then the target (the fourth word). Not taken: the
        // third word, then (without the slot) the fourth.
        const u64 t3 = c.taken ? 0x10 : (c.likely ? 0x11 : 1);
        EXPECT_EQ(cpu.gpr[T3], t3) << c.name;
        const u32 regimm_code = (c.insn >> 16) & 31;
        // Under opcode 1, bits 16 to 20 select the branch, and values from 16 up are the linking
        // forms; under other opcodes they are the rt field. The link is expected even when the
        // branch is not taken, as in the BLTZALL row.
        if ((c.insn >> 26) == 1 && regimm_code >= 16) {
            EXPECT_EQ(cpu.gpr[RA], sext32(CODE + 8)) << c.name;
        }
    }
}

TEST(CpuTable, JumpsLinkAndLandInTheirRegion) {
    fresh();
    // The shift binds tighter than the OR, so the low 28 address bits become a 26-bit word index
    // before joining the opcode. The jump takes its upper address bits from the region it executes
    // in.
    code(CODE, {0x0C000000u | ((CODE + 0x40) & 0x0FFFFFFF) >> 2, addiu(T2, 0, 7)});   // JAL; slot
    // Two steps cover the jump and its slot, so the pc rests on the target with nothing there
    // executed yet. The link skips the slot: CODE + 8.
    cpu_run(2);
    EXPECT_EQ(cpu.gpr[RA], sext32(CODE + 8));
    EXPECT_EQ(cpu.gpr[T2], 7u);
    EXPECT_EQ(cpu.pc, sext32(CODE + 0x40));
    fresh();
    cpu.gpr[T0] = sext32(CODE + 0x80);
    code(CODE, {rtype(9, T0, 0, T3), NOP});                                         // JALR T3, T0
    cpu_run(2);
    EXPECT_EQ(cpu.gpr[T3], sext32(CODE + 8));
    EXPECT_EQ(cpu.pc, sext32(CODE + 0x80));
}

// Exceptions: the run stops at the BEV general vector (a native entry).
struct ExcCase {
    const char* name;
    u32 first, second;      // second is a delay slot when first is a branch
    u64 t0, t1;
    u32 code;
    bool delay;             // the faulting instruction is second, in a delay slot
    u32 badvaddr;           // checked when nonzero
};

// The operands sit where a wrong comparison would not trap: TLTU has 1 against all ones, which is
// true only unsigned, and TGEI has 0 against 0xFFFF, which is true only if the immediate is
// sign-extended. In the slot rows, BEQ and BEQL of register 0 with itself are taken and BNE is
// not. The JR row keeps its jump target in T1 because T0 holds the overflowing operand.
const ExcCase kExc[] = {
    {"ADD overflow", rtype(32, T0, T1, T2), NOP, 0x7FFFFFFF, 1, EXC_OV, false, 0},
    {"SUB overflow", rtype(34, T0, T1, T2), NOP, 0x80000000u, 1, EXC_OV, false, 0},
    {"ADDI overflow", itype(8, T0, T2, 1), NOP, 0x7FFFFFFF, 0, EXC_OV, false, 0},
    {"DADD overflow", rtype(44, T0, T1, T2), NOP, 0x7FFFFFFFFFFFFFFFull, 1, EXC_OV, false, 0},
    {"DSUB overflow", rtype(46, T0, T1, T2), NOP, 0x8000000000000000ull, 1, EXC_OV, false, 0},
    {"TEQ equal", rtype(52, T0, T1, 0), NOP, 3, 3, EXC_TR, false, 0},
    {"TLTU", rtype(51, T0, T1, 0), NOP, 1, NEG, EXC_TR, false, 0},
    {"TGEI", regimm(8, T0, 0xFFFF), NOP, 0, 0, EXC_TR, false, 0},
    {"SYSCALL", SYSCALL, NOP, 0, 0, EXC_SYS, false, 0},
    {"BREAK with a code", BREAK | (0x3FF << 16), NOP, 0, 0, EXC_BP, false, 0},
    {"reserved opcode", 0x7C000000u, NOP, 0, 0, EXC_RI, false, 0},
    {"reserved SPECIAL function", rtype(1, 0, 0, 0), NOP, 0, 0, EXC_RI, false, 0},
    {"COP3 (opcode 0x13) is reserved", 0x4C000000u, NOP, 0, 0, EXC_RI, false, 0},
    {"LWC3 (opcode 0x33) is reserved", itype(51, T0, 1, 0), NOP, sext32(DATA), 0, EXC_RI, false, 0},
    {"LW misaligned", lw(T2, T0, 2), NOP, sext32(DATA), 0, EXC_ADEL, false, DATA + 2},
    {"SH misaligned", itype(41, T0, T2, 1), NOP, sext32(DATA), 0, EXC_ADES, false, DATA + 1},
    {"LD misaligned", itype(55, T0, T2, 4), NOP, sext32(DATA), 0, EXC_ADEL, false, DATA + 4},
    {"load with no device behind", lw(T2, T0, 0), NOP, sext32(0xA8000000u), 0, EXC_DBE, false, 0},
    {"misaligned load in a taken branch's slot", itype(4, 0, 0, 4), lw(T2, T0, 1), sext32(DATA), 0,
     EXC_ADEL, true, DATA + 1},
    {"SYSCALL in a not-taken branch's slot", itype(5, 0, 0, 4), SYSCALL, 0, 0, EXC_SYS, true, 0},
    {"overflow in a JR slot", rtype(8, T1, 0, 0), itype(8, T0, T2, 1), 0x7FFFFFFF, sext32(CODE + 0x40),
     EXC_OV, true, 0},
    {"trap in a likely slot", itype(20, 0, 0, 4), rtype(52, 0, 0, 0), 0, 0, EXC_TR, true, 0},
};

TEST(CpuTable, ExceptionsSetCauseEpcAndBd) {
    for (const ExcCase& c : kExc) {
        fresh();
        cpu.gpr[T0] = c.t0;
        cpu.gpr[T1] = c.t1;
        // A marker value, since T2 is the destination in the arithmetic and most load rows and
        // must be unchanged after the fault.
        cpu.gpr[T2] = 0x55;
        code(CODE, {c.first, c.second, NOP});
        // The limit of 10 only bounds a run that goes wrong; reaching the vector ends it earlier
        // with CPU_NATIVE.
        const CpuRunResult r = cpu_run(10);
        EXPECT_EQ(r.why, CPU_NATIVE) << c.name;
        EXPECT_EQ(r.native_pa, VEC_BEV_GENERAL & 0x1FFFFFFF) << c.name;
        EXPECT_EQ(exc_code(), c.code) << c.name;
        EXPECT_EQ(bd(), c.delay) << c.name;
        // Both layouts expect the same address. Without a slot the faulting instruction is at CODE
        // itself; in a slot EPC names the branch before it, with BD set, so that returning
        // executes the branch again.
        EXPECT_EQ(cp0_read(CP0_EPC), sext32(CODE)) << c.name;
        EXPECT_TRUE(cp0_read(CP0_STATUS) & ST_EXL) << c.name;
        EXPECT_EQ(cpu.gpr[T2], 0x55u) << c.name << ": the faulting instruction wrote its result";
        if (c.badvaddr) {
            EXPECT_EQ(cp0_read(CP0_BADVADDR), sext32(c.badvaddr)) << c.name;
        }
    }
}

// One exception code serves all coprocessors, so the CE field of Cause must also name the one that
// was refused: 1 for the COP1 rows, 2 for COP2. The first two rows rely on fresh() leaving CU1
// clear.
TEST(CpuTable, CoprocessorUnusable) {
    const struct { const char* name; u32 insn; u32 ce; } cases[] = {
        {"COP1 with CU1 clear", 0x44000000u | 5u << 11, 1},    // MFC1 zero, $f5
        {"LWC1 with CU1 clear", itype(49, 0, 1, 0), 1},
        {"COP2", 0x48000000u, 2},
    };
    for (const auto& c : cases) {
        fresh();
        code(CODE, {c.insn});
        cpu_run(2);
        EXPECT_EQ(exc_code(), u32{EXC_CPU}) << c.name;
        EXPECT_EQ((static_cast<u32>(cp0_read(CP0_CAUSE)) >> CAUSE_CE_SHIFT) & 3, c.ce) << c.name;
    }
}

}  // namespace
