// The MIPS instruction table: one ordered list of records that the
// disassembler, its next-PC mode and the line assembler all read. A word
// is decoded by the first record whose masked match value fits it, so the
// order of the rows is part of the table: the control-flow rows come
// first (the next-PC mode searches only those), NOP before SLL, MOVE
// before ADDU, the plain BREAK and SYSCALL before their one-operand twins,
// the condition-code-less BC1x and C.cond.fmt rows before the ones with a
// condition code.
//
// This table is the debugger's own; the simulated CPU decodes with code of
// its own, so that each can check the other.
#pragma once
#include "control/core/qztypes.h"
#include <array>

// Next-PC kinds (the kind field without KIND_UNSIGNED).
constexpr u16 NPC_OTHER = 0;
constexpr u16 NPC_BRANCH = 1;
constexpr u16 NPC_J = 2;
constexpr u16 NPC_JAL = 3;
constexpr u16 NPC_JR = 4;
constexpr u16 NPC_JALR = 5;
constexpr u16 NPC_ERET = 6;
constexpr u16 NPC_BRANCH_LIKELY = 7;
// Kind bit: the 16-bit immediate is zero-extended (LUI, ANDI, ORI, XORI).
constexpr u16 KIND_UNSIGNED = 0x8000;

// The catch-all mark of the four COP0-COP3 rows.
constexpr u16 CATCH_ALL = 0xFFFF;

// Operand formats: indexes into op_templates.
enum op_format : u16 {
    FMT_NONE = 0,       // no operands
    FMT_V = 1,          // value
    FMT_R = 2,          // r
    FMT_RR = 3,         // r,r
    FMT_RRR = 4,        // r,r,r
    FMT_RV = 5,         // r,value
    FMT_RRV = 6,        // r,r,value
    FMT_RVB = 7,        // r,value(r)
    FMT_VVB = 8,        // value,value(r)
    FMT_VV = 9,         // value,value
    FMT_VRR = 10,       // value,r,r
    FMT_RRB = 11,       // r,r(r)
    FMT_RRRR = 12,      // r,r,r,r
    FMT_VRB = 13,       // value,r(r)
};
constexpr int FORMAT_COUNT = 14;

// Operand template codes.
constexpr u8 TPL_END = 0x00;
constexpr u8 TPL_REG = 0x01;
constexpr u8 TPL_VALUE = 0x60;
constexpr u8 TPL_COMMA = 0x50;
constexpr u8 TPL_OPEN = 0x51;
constexpr u8 TPL_CLOSE = 0x52;
constexpr int TEMPLATE_SIZE = 8;

// The 14 operand templates and the all-zero one that ends them. Format 0
// holds 0xFF 0x01 and is never read (the instruction has no operands).
extern const std::array<std::array<u8, TEMPLATE_SIZE>, FORMAT_COUNT + 1> op_templates;

// Operand decoders: which fields of the word go into the operand slots
// (see disasm.cpp). The assembler's encoders use the same numbers.
enum op_decoder : u16 {
    DEC_ERET = 1,             // ERET: no operands; next PC EPC or ErrorEPC
    DEC_NONE = 2,             // no operands
    DEC_RD = 3,               // rd
    DEC_RS_JUMP = 4,          // rs, jumps to it (JR)
    DEC_RS_RT = 5,            // rs,rt
    DEC_RD_RS_RT = 6,         // rd,rs,rt
    DEC_RD_RT_RS = 7,         // rd,rt,rs (variable shifts)
    DEC_RS_IMM = 8,           // rs,imm (trap immediates)
    DEC_RT_UIMM = 9,          // rt,zero-extended imm (LUI)
    DEC_RD_RT_SA = 10,        // rd,rt,sa
    DEC_RT_RS_IMM = 11,       // rt,rs,imm
    DEC_RS_BRANCH = 12,       // rs,branch target
    DEC_RS_RT_BRANCH = 13,    // rs,rt,branch target
    DEC_RT_IMM_RS = 14,       // rt,imm(rs): loads and stores
    DEC_OP_IMM_RS = 15,       // op,imm(rs): CACHE, PREF
    DEC_JUMP = 16,            // jump target
    DEC_RD_RS_JUMP = 17,      // rd,rs, jumps to rs (JALR)
    DEC_BRANCH = 18,          // branch target (BCz)
    DEC_RT_RD = 19,           // rt,rd (coprocessor moves)
    DEC_FD_FS = 20,           // fd,fs
    DEC_FD_FS_FT = 21,        // fd,fs,ft
    DEC_FS_FT = 22,           // fs,ft (C.cond.fmt)
    DEC_COFUN = 23,           // the coprocessor function field
    DEC_CC_BRANCH = 24,       // cc,branch target
    DEC_CC_FS_FT = 25,        // cc,fs,ft
    DEC_FD_INDEX_BASE = 26,   // fd,index(base)
    DEC_FS_INDEX_BASE = 27,   // fs,index(base)
    DEC_FD_FR_FS_FT = 28,     // fd,fr,fs,ft
    DEC_RD_RS_CC = 29,        // rd,rs,cc (MOVF, MOVT)
    DEC_FD_FS_CC = 30,        // fd,fs,cc
    DEC_FD_FS_RT = 31,        // fd,fs,rt (MOVN.fmt, MOVZ.fmt)
};
constexpr int DECODER_COUNT = 31;

// The instruction-set level that introduced a row. The assembler may
// refuse rows above the target's level; the tests pick the reference
// disassembler's architecture by it.
enum isa_level : u8 {
    ISA_MIPS1 = 1,
    ISA_MIPS2 = 2,
    ISA_MIPS3 = 3,      // the R4000 class: the target's own level
    ISA_MIPS4 = 4,
    ISA_R3000 = 5,      // MIPS I only (RFE): gone from the R4000 class
    ISA_VR4100 = 6,     // NEC VR4100 vendor rows (MADD16, DMADD16)
    ISA_R4650 = 7,      // IDT R4650 vendor rows (MAD, MADU)
};

struct op_entry {
    char name[10];      // upper case, NUL-padded
    u32 match;          // the encoding with every operand field zero
    u32 mask;           // the bits that must equal match; 0 ends the table
    u16 decoder;        // an op_decoder
    u16 format;         // op_format
    u16 catch_all;      // CATCH_ALL on the COP0-COP3 rows, else 0
    u16 kind;           // next-PC kind, maybe with KIND_UNSIGNED
    u8 isa;             // isa_level
    bool fits(u32 word) const { return (word & mask) == (match & mask); }
};

constexpr int OP_ROWS = 306;
// The rows the next-PC mode searches: 0 .. NPC_LAST_ROW (ERET).
constexpr int NPC_LAST_ROW = 40;

// The rows and the all-zero record that ends them.
extern const std::array<op_entry, OP_ROWS + 1> op_table;
