// The MIPS facts every part of the debugger shares: the two-letter ABI
// names of the general registers 2 to 31 (the one table behind every place
// that reads or shows a register by that name; registers 0 and 1 have no
// entry: "zero" and "at" are not names here), the general registers read
// by their role, the CP0 register numbers with the Status and Cause bits,
// and the few fixed instruction encodings that run control writes or
// recognises. Everything else about instructions is the instruction table's
// (control/target/disasm/optable.h).
#pragma once
#include "common/types.h"

struct abi_reg_name {
    char name[3];                      // two lower-case letters and a NUL
    u8 number;
};

inline constexpr abi_reg_name abi_reg_names[30] = {
    {"v0", 2},  {"v1", 3},  {"a0", 4},  {"a1", 5},  {"a2", 6},  {"a3", 7},  {"t0", 8},  {"t1", 9},
    {"t2", 10}, {"t3", 11}, {"t4", 12}, {"t5", 13}, {"t6", 14}, {"t7", 15}, {"s0", 16}, {"s1", 17},
    {"s2", 18}, {"s3", 19}, {"s4", 20}, {"s5", 21}, {"s6", 22}, {"s7", 23}, {"t8", 24}, {"t9", 25},
    {"k0", 26}, {"k1", 27}, {"gp", 28}, {"sp", 29}, {"fp", 30}, {"ra", 31},
};

// General registers by role.
constexpr int REG_A0 = 4;                 // the first argument
constexpr int REG_GP = 28;
constexpr int REG_SP = 29;
constexpr int REG_RA = 31;

// CP0 register numbers.
constexpr int C0_INDEX = 0, C0_STATUS = 12, C0_CAUSE = 13, C0_EPC = 14, C0_CONFIG = 16;
constexpr int C0_WATCHLO = 18, C0_WATCHHI = 19, C0_ERROREPC = 30;

// Status bits.
constexpr u32 SR_IE = 0x1, SR_EXL = 0x2, SR_ERL = 0x4, SR_BEV = 0x00400000;
constexpr u32 SR_FR = 0x04000000, SR_CU1 = 0x20000000;
constexpr u32 SR_IM6 = 0x4000;            // interrupt line 6, the board's break
constexpr u32 SR_LEVELS = SR_IE | SR_EXL | SR_ERL;

// Cause: the exception code field and the codes run control tells apart.
constexpr u32 CAUSE_EXC_MASK = 0x7C;
constexpr int CAUSE_EXC_SHIFT = 2;
constexpr u32 CAUSE_IP6 = 0x4000;         // interrupt line 6 pending
constexpr int EXC_INT = 0, EXC_BREAK = 9, EXC_WATCH = 23;
constexpr int exc_code(u32 cause) { return static_cast<int>((cause & CAUSE_EXC_MASK) >> CAUSE_EXC_SHIFT); }

// Fixed encodings.
constexpr u32 INSN_NOP = 0x00000000;
constexpr u32 INSN_BREAK = 0x0000000D;    // break 0: the breakpoints' instruction
constexpr u32 INSN_ERET = 0x42000018;
constexpr u32 INSN_JR_K1 = 0x03600008;    // jr k1
// mtc0 rt,$N with the rt field (bits 16-20) masked out.
constexpr u32 MTC0_RT_MASK = 0xFFE0FFFF;
constexpr u32 INSN_MTC0_EPC = 0x40807000;    // mtc0 rt,$14
constexpr u32 INSN_MTC0_STATUS = 0x40806000; // mtc0 rt,$12
constexpr int insn_rs(u32 w) { return static_cast<int>((w >> 21) & 31); }
constexpr int insn_rt(u32 w) { return static_cast<int>((w >> 16) & 31); }
constexpr int insn_rd(u32 w) { return static_cast<int>((w >> 11) & 31); }
constexpr int insn_shamt(u32 w) { return static_cast<int>((w >> 6) & 31); }
constexpr u32 insn_funct(u32 w) { return w & 63; }
constexpr u32 insn_opcode(u32 w) { return w >> 26; }
constexpr s32 insn_imm16(u32 w) { return static_cast<s16>(static_cast<u16>(w & 0xFFFF)); }
// j target (within the 256 MB region of its delay slot).
constexpr u32 insn_j(u32 target) { return 0x08000000u | ((target >> 2) & 0x03FFFFFF); }
// The prologue's instructions as the back trace finds them.
constexpr u32 OP_LW = 0x23, OP_SW = 0x2B;
constexpr u32 HI_ADDIU_SP_SP = 0x27BD;    // addiu sp,sp,imm: the upper half
constexpr u32 HI_SW_RA_SP = 0xAFBF;       // sw ra,imm(sp): the upper half
constexpr u32 SW_SP_MASK = 0xFFE00000;    // sw rt,imm(sp) with the rt field masked out
constexpr u32 INSN_SW_SP = 0xAFA00000;
// What the prologue does with the arguments (the back trace's parameter
// places): stores of every width, the moves among registers, the frame
// pointer set from SP.
constexpr u32 OP_SPECIAL = 0x00, OP_ADDIU = 0x09, OP_SB = 0x28, OP_SH = 0x29, OP_SWC1 = 0x39, OP_SDC1 = 0x3D;
constexpr u32 FN_ADDU = 0x21, FN_OR = 0x25, FN_DADDU = 0x2D;   // move rd,rs: rd = rs + (or |) r0
constexpr int REG_A3 = 7;                 // the last argument register
constexpr int REG_FP = 30;                // s8, the frame pointer of gcc's frames
constexpr int FPR_ARG_FIRST = 12, FPR_ARG_LAST = 15;   // the floating-point argument registers
