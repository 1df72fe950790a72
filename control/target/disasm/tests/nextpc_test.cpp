// The next-PC mode on every control-flow row: the kind and the target
// against the target's arithmetic written out here, and, for the rows the
// console CPU executes, against the simulated CPU taking the branch.
#include "control/target/disasm/disasm.h"
#include "control/core/parse.h"
#include "control/core/resets.h"
#include "control/target/target_state.h"
#include "platform/sim/tests/cpu_util.h"
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace qzsim;
using qzsim::cputest::CODE;

constexpr u32 RS_VALUE = 0x80123458;    // in the register that JR/JALR read

// The word of a control-flow row with its operand fields filled.
u32 word_of(const op_entry& e, u32 rs, u32 rt, u32 imm16, u32 index26) {
    u32 w = e.match;
    const u32 free = ~e.mask;
    w |= (rs << 21) & free;
    w |= (rt << 16) & free & 0x001F0000;
    if (e.decoder == 16)
        w |= index26 & 0x03FFFFFF;
    else if (e.decoder != 1 && e.decoder != 4 && e.decoder != 17)
        w |= imm16 & 0xFFFF;
    if (e.decoder == 17) w |= 31u << 11;     // JALR r31,rs
    return w;
}

// Where the row goes, from the ISA's definitions.
u32 expected_target(const op_entry& e, u32 addr, u32 word) {
    switch (e.kind) {
    case NPC_J:
    case NPC_JAL: return ((addr + 4) & 0xF0000000) | (word & 0x03FFFFFF) << 2;
    case NPC_JR:
    case NPC_JALR: return reg_copy.gpr[word >> 21 & 31];
    case NPC_ERET: return (reg_copy.cp0[12] & 4) ? reg_copy.cp0[30] : reg_copy.cp0[14];
    default: {
        const s64 off = static_cast<s16>(word & 0xFFFF);
        return static_cast<u32>(static_cast<s64>(addr) + 4 + off * 4);
    }
    }
}

class NextPc : public ::testing::Test {
protected:
    void SetUp() override { all_defaults(); }
    void TearDown() override { all_defaults(); }

    int decode(u32 word, u32 addr) {
        dis.insn_word = word;
        dis.insn_addr = addr;
        dis.next_pc = 0xDEADBEEF;
        return dis_decode(DIS_NEXT_PC);
    }
};

TEST_F(NextPc, EveryControlFlowRowGivesItsKindAndTarget) {
    reg_copy.gpr[5] = RS_VALUE;
    reg_copy.cp0[14] = 0x80000500;          // EPC
    reg_copy.cp0[30] = 0x80000600;          // ErrorEPC
    const u32 addrs[] = {0x80000400, 0x8FFFFFFC, 0x00000000, 0xFFFFFFF8};
    const u32 imms[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFF};
    for (int r = 0; r <= NPC_LAST_ROW; ++r) {
        const op_entry& e = op_table[static_cast<size_t>(r)];
        for (u32 addr : addrs) {
            for (u32 imm : imms) {
                for (u32 status : {0u, 4u}) {
                    reg_copy.cp0[12] = 0x34000000 | status;
                    const u32 w = word_of(e, 5, 6, imm, 0x03FFFFFF ^ imm);
                    SCOPED_TRACE(std::string(e.name) + " at " + std::to_string(addr) + " imm " + std::to_string(imm));
                    ASSERT_EQ(decode(w, addr), e.kind);
                    EXPECT_EQ(prs.cmd_err, 0);
                    EXPECT_EQ(dis.row, r);
                    EXPECT_EQ(dis.next_pc, expected_target(e, addr, w));
                }
            }
        }
    }
}

TEST_F(NextPc, SpecialCases) {
    // A branch onto itself.
    EXPECT_EQ(decode(0x1000FFFF, 0x80000400), NPC_BRANCH);
    EXPECT_EQ(dis.next_pc, 0x80000400u);
    // Calls that branch are branches, not calls.
    EXPECT_EQ(decode(0x0411FFFF, 0x80000400), NPC_BRANCH);     // BGEZAL
    EXPECT_EQ(decode(0x0410FFFF, 0x80000400), NPC_BRANCH);     // BLTZAL
    EXPECT_EQ(decode(0x0413FFFF, 0x80000400), NPC_BRANCH_LIKELY);
    // J in the last word of a segment takes the delay slot's segment.
    EXPECT_EQ(decode(0x08000000, 0x8FFFFFFC), NPC_J);
    EXPECT_EQ(dis.next_pc, 0x90000000u);
    // ERET: ErrorEPC while ERL is set, else EPC.
    reg_copy.cp0[14] = 0x80001234;
    reg_copy.cp0[30] = 0xBFC00000;
    reg_copy.cp0[12] = 0x00000004;
    EXPECT_EQ(decode(0x42000018, 0x80000400), NPC_ERET);
    EXPECT_EQ(dis.next_pc, 0xBFC00000u);
    reg_copy.cp0[12] = 0x00000002;
    EXPECT_EQ(decode(0x42000018, 0x80000400), NPC_ERET);
    EXPECT_EQ(dis.next_pc, 0x80001234u);
    // JR r31 reads the register copy.
    reg_copy.gpr[31] = 0x80000888;
    EXPECT_EQ(decode(0x03E00008, 0x80000400), NPC_JR);
    EXPECT_EQ(dis.next_pc, 0x80000888u);
}

TEST_F(NextPc, OtherWordsFallThroughWithoutError) {
    for (u32 w : {0x00000000u, 0x27BDFFE8u, 0x00A01021u, 0x7C000000u, 0x42000010u, 0x46A00020u, 0x0000000Du}) {
        prs.cmd_err = 3;
        EXPECT_EQ(decode(w, 0x80000400), NPC_OTHER) << std::hex << w;
        EXPECT_EQ(prs.cmd_err, 0);
        EXPECT_EQ(dis.next_pc, 0xDEADBEEFu);
    }
}

// The simulated CPU as the oracle: with the operands set so that the
// branch is taken, one executed instruction leaves the target as the
// instruction after the delay slot (or, for ERET, as the PC).
TEST_F(NextPc, AgreesWithTheSimulatedCpuOnTakenBranches) {
    struct Case {
        const char* name;
        u64 rs_value;               // the value of r5 that makes the branch go
        bool fp_true;               // the FPU condition for BC1x
    };
    const Case cases[] = {
        {"BGEZ", 0, false},     {"BGEZAL", 7, false}, {"BGEZALL", 0, false}, {"BGEZL", 1, false},
        {"BGTZ", 1, false},     {"BGTZL", 5, false},  {"BLEZ", 0, false},    {"BLEZL", sext32(0x80000000), false},
        {"BLTZ", ~0ull, false}, {"BLTZAL", ~0ull, false}, {"BLTZALL", ~0ull, false}, {"BLTZL", ~0ull, false},
        {"BEQ", 6, false},      {"BEQL", 6, false},   {"BNE", 9, false},     {"BNEL", 9, false},
        {"BC1F", 0, false},     {"BC1FL", 0, false},  {"BC1T", 0, true},     {"BC1TL", 0, true},
        {"J", 0, false},        {"JAL", 0, false},    {"JR", RS_VALUE, false}, {"JALR", RS_VALUE, false},
        {"ERET", 0, false},
    };
    const u32 imms[] = {0x0010, 0xFFF0};
    int checked = 0;
    for (const Case& c : cases) {
        for (u32 imm : imms) {
            for (u32 erl : {0u, ST_ERL}) {
                int r = 0;
                while (std::string(op_table[static_cast<size_t>(r)].name) != c.name) ++r;   // the first (cc-less) row
                const op_entry& e = op_table[static_cast<size_t>(r)];
                const u32 w = word_of(e, 5, 6, imm, (CODE + 0x1000) >> 2 & 0x03FFFFFF);
                SCOPED_TRACE(std::string(c.name) + (erl ? " ERL" : ""));

                cputest::fresh();
                cputest::code(CODE, {w, cputest::NOP});
                cpu.gpr[5] = c.rs_value;
                cpu.gpr[6] = 6;
                cp0_write(CP0_STATUS, ST_BEV | ST_CU1 | ST_EXL | erl);
                cp0_write(CP0_EPC, sext32(0x80002000));
                cp0_write(CP0_ERROREPC, sext32(0x80003000));
                cpu.fcr31 = c.fp_true ? 1u << 23 : 0;
                ASSERT_EQ(cpu_run(1).executed, 1u);
                const u32 sim_next = static_cast<u32>(cpu.in_delay ? cpu.npc : cpu.pc);

                for (int i = 0; i < 32; ++i) reg_copy.gpr[i] = static_cast<u32>(i == 5 ? c.rs_value : i == 6 ? 6 : 0);
                reg_copy.cp0[12] = ST_BEV | ST_CU1 | ST_EXL | erl;
                reg_copy.cp0[14] = 0x80002000;
                reg_copy.cp0[30] = 0x80003000;
                ASSERT_EQ(decode(w, CODE), e.kind);
                EXPECT_EQ(dis.next_pc, sim_next) << std::hex << w;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 100);
}

}  // namespace
