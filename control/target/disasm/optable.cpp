// The MIPS instruction table (see optable.h for its order rules).
#include "control/target/disasm/optable.h"

// Holds the instruction set as two constant tables: one row of match, mask, decoder and format for
// each instruction form, and for each format the template of its operand text. build() fills the
// rows at compile time through table_builder, and their sequence is part of the data. The
// disassembler takes the first row that fits a word, so a special case must stand before the
// general form it overlaps, the control-flow rows must come first, and the coprocessor catch-alls
// must follow the other rows of their opcodes. Templates are indexed by format number and consume
// the decoder's slots from left to right.
const std::array<std::array<u8, TEMPLATE_SIZE>, FORMAT_COUNT + 1> op_templates = {{
    {0xFF, TPL_REG},                                                        // 0: no operands
    {TPL_VALUE},                                                            // 1: value
    {TPL_REG},                                                              // 2: r
    {TPL_REG, TPL_COMMA, TPL_REG},                                          // 3: r,r
    {TPL_REG, TPL_COMMA, TPL_REG, TPL_COMMA, TPL_REG},                      // 4: r,r,r
    {TPL_REG, TPL_COMMA, TPL_VALUE},                                        // 5: r,value
    {TPL_REG, TPL_COMMA, TPL_REG, TPL_COMMA, TPL_VALUE},                    // 6: r,r,value
    {TPL_REG, TPL_COMMA, TPL_VALUE, TPL_OPEN, TPL_REG, TPL_CLOSE},          // 7: r,value(r)
    {TPL_VALUE, TPL_COMMA, TPL_VALUE, TPL_OPEN, TPL_REG, TPL_CLOSE},        // 8: value,value(r)
    {TPL_VALUE, TPL_COMMA, TPL_VALUE},                                      // 9: value,value
    {TPL_VALUE, TPL_COMMA, TPL_REG, TPL_COMMA, TPL_REG},                    // 10: value,r,r
    {TPL_REG, TPL_COMMA, TPL_REG, TPL_OPEN, TPL_REG, TPL_CLOSE},            // 11: r,r(r)
    {TPL_REG, TPL_COMMA, TPL_REG, TPL_COMMA, TPL_REG, TPL_COMMA, TPL_REG},  // 12: r,r,r,r
    {TPL_VALUE, TPL_COMMA, TPL_REG, TPL_OPEN, TPL_REG, TPL_CLOSE},          // 13: value,r(r)
    {},                                                                     // end
}};

namespace {

// These shorten the kind column. U does two things for an immediate: f_imm zero-extends it, and,
// since the kind is then not 0, the operand printer never writes it with a minus.
constexpr u16 B = NPC_BRANCH, BL = NPC_BRANCH_LIKELY, U = KIND_UNSIGNED;
constexpr u8 I1 = ISA_MIPS1, I2 = ISA_MIPS2, I3 = ISA_MIPS3, I4 = ISA_MIPS4;

// Collects the rows during constant evaluation. The array has one element more than OP_ROWS; it is
// never filled, stays zero and ends the table. Searches by word must stop before it.
struct table_builder {
    std::array<op_entry, OP_ROWS + 1> t{};
    int n = 0;
    // Appends at n, so the sequence of calls is the table order. The name is copied without its
    // NUL, which the zeroed entry already supplies. As this runs at compile time, a name or a row
    // past the end of its array stops the build instead of overwriting memory.
    constexpr void row(const char* name, u32 match, u32 mask, u16 decoder, u16 format, u16 kind, u8 isa,
                       u16 catch_all = 0) {
        op_entry& e = t[static_cast<size_t>(n++)];
        for (int i = 0; name[i]; ++i) e.name[i] = name[i];
        e.match = match;
        e.mask = mask;
        e.decoder = decoder;
        e.format = format;
        e.catch_all = catch_all;
        e.kind = kind;
        e.isa = isa;
    }
    // The 32 C.cond.fmt rows: the 16 conditions in order, S before D.
    constexpr void compares(u32 mask, u16 decoder, u16 format, u8 isa) {
        // The position in this list is the condition's code in the low four bits of the function
        // field, so the order must not change: EQ is 2 and LT is 12.
        constexpr const char* conds[16] = {"F",  "UN",   "EQ",  "UEQ", "OLT", "ULT", "OLE", "ULE",
                                           "SF", "NGLE", "SEQ", "NGL", "LT",  "NGE", "LE",  "NGT"};
        for (u32 c = 0; c < 16; ++c) {
            for (int d = 0; d < 2; ++d) {
                // The longest names, such as C.NGLE.D, take eight characters and the NUL, which
                // fits in ten.
                char name[10] = {'C', '.'};
                int k = 2;
                for (const char* p = conds[c]; *p; ++p) name[k++] = *p;
                name[k++] = '.';
                name[k++] = d ? 'D' : 'S';
                name[k] = 0;
                // Bit 21 turns single into double. C.EQ.S becomes 0x46000030 + 2 = 0x46000032 and
                // C.LT.D becomes 0x46200030 + 12 = 0x4620003C.
                row(name, (d ? 0x46200030u : 0x46000030u) + c, mask, decoder, format, 0, isa);
            }
        }
    }
};

constexpr std::array<op_entry, OP_ROWS + 1> build() {
    table_builder b;
    // Control flow (the next-PC mode's rows, 0-40).
    b.row("BGEZ", 0x04010000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, B, I1);
    // Opcode 1 tells its instructions apart by the rt field, here 0x11, so the mask covers rt and
    // leaves only rs and the offset free.
    b.row("BGEZAL", 0x04110000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, B, I1);
    b.row("BGEZALL", 0x04130000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, BL, I2);
    b.row("BGEZL", 0x04030000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, BL, I2);
    // BGTZ and BLEZ have opcodes of their own, and the mask requires their rt field to be zero; a
    // word with anything else there does not fit.
    b.row("BGTZ", 0x1C000000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, B, I1);
    b.row("BGTZL", 0x5C000000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, BL, I2);
    b.row("BLEZ", 0x18000000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, B, I1);
    b.row("BLEZL", 0x58000000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, BL, I2);
    b.row("BLTZ", 0x04000000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, B, I1);
    b.row("BLTZAL", 0x04100000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, B, I1);
    b.row("BLTZALL", 0x04120000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, BL, I2);
    b.row("BLTZL", 0x04020000, 0xFC1F0000, DEC_RS_BRANCH, FMT_RV, BL, I2);
    // There is no separate row for an unconditional branch: 0x1000FFFF is shown as BEQ r0,r0 and
    // its target.
    b.row("BEQ", 0x10000000, 0xFC000000, DEC_RS_RT_BRANCH, FMT_RRV, B, I1);
    b.row("BEQL", 0x50000000, 0xFC000000, DEC_RS_RT_BRANCH, FMT_RRV, BL, I2);
    b.row("BNE", 0x14000000, 0xFC000000, DEC_RS_RT_BRANCH, FMT_RRV, B, I1);
    b.row("BNEL", 0x54000000, 0xFC000000, DEC_RS_RT_BRANCH, FMT_RRV, BL, I2);
    // Four rows for each coprocessor number z, which is added to the primary opcode: z = 2 gives
    // 0x49000000. Bit 16 selects branch on true and bit 17 the likely form, so BC2TL is
    // 0x49030000.
    for (u32 z = 0; z < 4; ++z) {
        const char digit = static_cast<char>('0' + z);
        const u32 cop = 0x41000000 + (z << 26);
        const char f[] = {'B', 'C', digit, 'F', 0}, fl[] = {'B', 'C', digit, 'F', 'L', 0};
        const char t[] = {'B', 'C', digit, 'T', 0}, tl[] = {'B', 'C', digit, 'T', 'L', 0};
        b.row(f, cop, 0xFFFF0000, DEC_BRANCH, FMT_V, B, I1);
        b.row(fl, cop | 0x20000, 0xFFFF0000, DEC_BRANCH, FMT_V, BL, I2);
        b.row(t, cop | 0x10000, 0xFFFF0000, DEC_BRANCH, FMT_V, B, I1);
        b.row(tl, cop | 0x30000, 0xFFFF0000, DEC_BRANCH, FMT_V, BL, I2);
    }
    // These rows leave the condition code in bits 20..18 free. They stand after the loop's BC1
    // rows, which require it to be zero: 0x45000003 is printed with the target alone, while
    // 0x45040003 reaches this row and is printed with condition code 1 before the target.
    b.row("BC1F", 0x45000000, 0xFFE30000, DEC_CC_BRANCH, FMT_VV, B, I4);
    b.row("BC1FL", 0x45020000, 0xFFE30000, DEC_CC_BRANCH, FMT_VV, BL, I4);
    b.row("BC1T", 0x45010000, 0xFFE30000, DEC_CC_BRANCH, FMT_VV, B, I4);
    b.row("BC1TL", 0x45030000, 0xFFE30000, DEC_CC_BRANCH, FMT_VV, BL, I4);
    b.row("J", 0x08000000, 0xFC000000, DEC_JUMP, FMT_V, NPC_J, I1);
    b.row("JAL", 0x0C000000, 0xFC000000, DEC_JUMP, FMT_V, NPC_JAL, I1);
    // rd is a free field and is always printed, even when it is r31: 0x0320F809 reads JALR
    // r31,r25, and in next-PC mode the target is the saved value of r25.
    b.row("JALR", 0x00000009, 0xFC1F07FF, DEC_RD_RS_JUMP, FMT_RR, NPC_JALR, I1);
    b.row("JR", 0x00000008, 0xFC1FFFFF, DEC_RS_JUMP, FMT_R, NPC_JR, I1);
    // Row 40, the last one the next-PC mode may see. A control-flow row added or removed above
    // moves this boundary, and NPC_LAST_ROW has to move with it.
    b.row("ERET", 0x42000018, 0xFFFFFFFF, DEC_ERET, FMT_NONE, NPC_ERET, I3);
    // Operand-less instructions.
    b.row("RFE", 0x42000010, 0xFFFFFFFF, DEC_ERET, FMT_NONE, 0, ISA_R3000);
    // The zero word also fits SLL, as a shift of r0 by 0, so NOP must stand before it. Borrowing
    // ERET's decoder only clears the slots here, because this row lies beyond the next-PC rows and
    // text mode leaves next_pc alone.
    b.row("NOP", 0x00000000, 0xFFFFFFFF, DEC_ERET, FMT_NONE, 0, I1);
    b.row("SYNC", 0x0000000F, 0xFFFFFFFF, DEC_ERET, FMT_NONE, 0, I2);
    // The TLB instructions have bit 25 set and would also fit the COP0 catch-all; they get their
    // names because they come earlier.
    b.row("TLBP", 0x42000008, 0xFFFFFFFF, DEC_ERET, FMT_NONE, 0, I1);
    b.row("TLBR", 0x42000001, 0xFFFFFFFF, DEC_ERET, FMT_NONE, 0, I1);
    b.row("TLBWI", 0x42000002, 0xFFFFFFFF, DEC_ERET, FMT_NONE, 0, I1);
    b.row("TLBWR", 0x42000006, 0xFFFFFFFF, DEC_ERET, FMT_NONE, 0, I1);
    // SPECIAL.
    b.row("MFHI", 0x00000010, 0xFFFF07FF, DEC_RD, FMT_R, 0, I1);
    b.row("MFLO", 0x00000012, 0xFFFF07FF, DEC_RD, FMT_R, 0, I1);
    // Uses the decoder of JR merely to obtain rs as the single operand.
    b.row("MTHI", 0x00000011, 0xFC1FFFFF, DEC_RS_JUMP, FMT_R, 0, I1);
    b.row("MTLO", 0x00000013, 0xFC1FFFFF, DEC_RS_JUMP, FMT_R, 0, I1);
    // An ADDU whose rt is r0. It must precede ADDU, whose mask leaves rt free: 0x00A01021 becomes
    // MOVE r2,r5 and 0x00A41021 becomes ADDU r2,r5,r4.
    b.row("MOVE", 0x00000021, 0xFC1F07FF, DEC_RD_RS_JUMP, FMT_RR, 0, I1);
    b.row("DDIV", 0x0000001E, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, I3);
    b.row("DDIVU", 0x0000001F, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, I3);
    b.row("DIV", 0x0000001A, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, I1);
    b.row("DIVU", 0x0000001B, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, I1);
    b.row("DMULT", 0x0000001C, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, I3);
    b.row("DMULTU", 0x0000001D, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, I3);
    b.row("MULT", 0x00000018, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, I1);
    b.row("MULTU", 0x00000019, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, I1);
    b.row("ADD", 0x00000020, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I1);
    b.row("ADDU", 0x00000021, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I1);
    b.row("AND", 0x00000024, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I1);
    b.row("DADD", 0x0000002C, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I3);
    b.row("DADDU", 0x0000002D, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I3);
    b.row("DSUB", 0x0000002E, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I3);
    b.row("DSUBU", 0x0000002F, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I3);
    b.row("NOR", 0x00000027, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I1);
    b.row("OR", 0x00000025, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I1);
    b.row("SLT", 0x0000002A, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I1);
    b.row("SLTU", 0x0000002B, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I1);
    b.row("SUB", 0x00000022, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I1);
    b.row("SUBU", 0x00000023, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I1);
    b.row("XOR", 0x00000026, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I1);
    b.row("MOVN", 0x0000000B, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I4);
    b.row("MOVZ", 0x0000000A, 0xFC0007FF, DEC_RD_RS_RT, FMT_RRR, 0, I4);
    // Variable shifts print the shifted register before the count, so rt comes before rs, unlike
    // the arithmetic rows above: 0x00831004 with rs = 4, rt = 3 and rd = 2 is SLLV r2,r3,r4.
    b.row("DSLLV", 0x00000014, 0xFC0007FF, DEC_RD_RT_RS, FMT_RRR, 0, I3);
    b.row("DSRAV", 0x00000017, 0xFC0007FF, DEC_RD_RT_RS, FMT_RRR, 0, I3);
    b.row("DSRLV", 0x00000016, 0xFC0007FF, DEC_RD_RT_RS, FMT_RRR, 0, I3);
    b.row("SLLV", 0x00000004, 0xFC0007FF, DEC_RD_RT_RS, FMT_RRR, 0, I1);
    b.row("SRAV", 0x00000007, 0xFC0007FF, DEC_RD_RT_RS, FMT_RRR, 0, I1);
    b.row("SRLV", 0x00000006, 0xFC0007FF, DEC_RD_RT_RS, FMT_RRR, 0, I1);
    // The mask skips bits 15..6, the trap code. A word with any code there fits, but the code does
    // not appear in the text.
    b.row("TEQ", 0x00000034, 0xFC00003F, DEC_RS_RT, FMT_RR, 0, I2);
    b.row("TGE", 0x00000030, 0xFC00003F, DEC_RS_RT, FMT_RR, 0, I2);
    b.row("TGEU", 0x00000031, 0xFC00003F, DEC_RS_RT, FMT_RR, 0, I2);
    b.row("TLT", 0x00000032, 0xFC00003F, DEC_RS_RT, FMT_RR, 0, I2);
    b.row("TLTU", 0x00000033, 0xFC00003F, DEC_RS_RT, FMT_RR, 0, I2);
    b.row("TNE", 0x00000036, 0xFC00003F, DEC_RS_RT, FMT_RR, 0, I2);
    b.row("BREAK", 0x0000000D, 0xFC00003F, DEC_NONE, FMT_NONE, 0, I1);
    // Has the same match and mask as the row before it, so a search by word never arrives here and
    // the code field is not shown. The row exists for the search by mnemonic and format, which
    // needs it to accept BREAK with an operand. SYSCALL is paired in the same way.
    b.row("BREAK", 0x0000000D, 0xFC00003F, DEC_NONE, FMT_V, 0, I1);
    b.row("SYSCALL", 0x0000000C, 0xFC00003F, DEC_NONE, FMT_NONE, 0, I1);
    b.row("SYSCALL", 0x0000000C, 0xFC00003F, DEC_NONE, FMT_V, 0, I1);
    // REGIMM traps, immediates and shifts.
    b.row("TEQI", 0x040C0000, 0xFC1F0000, DEC_RS_IMM, FMT_RV, 0, I2);
    b.row("TGEI", 0x04080000, 0xFC1F0000, DEC_RS_IMM, FMT_RV, 0, I2);
    b.row("TGEIU", 0x04090000, 0xFC1F0000, DEC_RS_IMM, FMT_RV, 0, I2);
    b.row("TLTI", 0x040A0000, 0xFC1F0000, DEC_RS_IMM, FMT_RV, 0, I2);
    b.row("TLTIU", 0x040B0000, 0xFC1F0000, DEC_RS_IMM, FMT_RV, 0, I2);
    b.row("TNEI", 0x040E0000, 0xFC1F0000, DEC_RS_IMM, FMT_RV, 0, I2);
    // The immediate is shown as the bare 16-bit field, not shifted into its final place:
    // 0x3C028010 reads LUI r2,8010.
    b.row("LUI", 0x3C000000, 0xFFE00000, DEC_RT_UIMM, FMT_RV, U, I1);
    b.row("DSLL", 0x00000038, 0xFFE0003F, DEC_RD_RT_SA, FMT_RRV, 0, I3);
    // The count shown is the raw sa field, 0 to 31, without the 32 that the instruction adds: a
    // shift by 40 reads as DSLL32 with a count of 8.
    b.row("DSLL32", 0x0000003C, 0xFFE0003F, DEC_RD_RT_SA, FMT_RRV, 0, I3);
    b.row("DSRA", 0x0000003B, 0xFFE0003F, DEC_RD_RT_SA, FMT_RRV, 0, I3);
    b.row("DSRA32", 0x0000003F, 0xFFE0003F, DEC_RD_RT_SA, FMT_RRV, 0, I3);
    b.row("DSRL", 0x0000003A, 0xFFE0003F, DEC_RD_RT_SA, FMT_RRV, 0, I3);
    b.row("DSRL32", 0x0000003E, 0xFFE0003F, DEC_RD_RT_SA, FMT_RRV, 0, I3);
    b.row("SLL", 0x00000000, 0xFFE0003F, DEC_RD_RT_SA, FMT_RRV, 0, I1);
    b.row("SRA", 0x00000003, 0xFFE0003F, DEC_RD_RT_SA, FMT_RRV, 0, I1);
    b.row("SRL", 0x00000002, 0xFFE0003F, DEC_RD_RT_SA, FMT_RRV, 0, I1);
    b.row("ADDI", 0x20000000, 0xFC000000, DEC_RT_RS_IMM, FMT_RRV, 0, I1);
    // Kind 0 sign-extends the immediate, so 0x27BDFFE8 reads ADDIU r29,r29,-18, in hex.
    b.row("ADDIU", 0x24000000, 0xFC000000, DEC_RT_RS_IMM, FMT_RRV, 0, I1);
    b.row("DADDI", 0x60000000, 0xFC000000, DEC_RT_RS_IMM, FMT_RRV, 0, I3);
    b.row("DADDIU", 0x64000000, 0xFC000000, DEC_RT_RS_IMM, FMT_RRV, 0, I3);
    // The logical immediates are zero-extended, which U expresses: 0x3042FFFF reads ANDI
    // r2,r2,FFFF and not -1.
    b.row("ANDI", 0x30000000, 0xFC000000, DEC_RT_RS_IMM, FMT_RRV, U, I1);
    b.row("XORI", 0x38000000, 0xFC000000, DEC_RT_RS_IMM, FMT_RRV, U, I1);
    b.row("ORI", 0x34000000, 0xFC000000, DEC_RT_RS_IMM, FMT_RRV, U, I1);
    b.row("SLTI", 0x28000000, 0xFC000000, DEC_RT_RS_IMM, FMT_RRV, 0, I1);
    // The comparison is unsigned but the immediate is still sign-extended, so the kind stays 0.
    b.row("SLTIU", 0x2C000000, 0xFC000000, DEC_RT_RS_IMM, FMT_RRV, 0, I1);
    // Loads and stores.
    b.row("LB", 0x80000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("LBU", 0x90000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("LD", 0xDC000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I3);
    b.row("LDL", 0x68000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I3);
    b.row("LDR", 0x6C000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I3);
    b.row("LH", 0x84000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("LHU", 0x94000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("LL", 0xC0000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I2);
    b.row("LLD", 0xD0000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I3);
    b.row("LWL", 0x88000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    // 0x8F828010 has rt = 2, base 28 and offset -7FF0 and reads LW r2,-7FF0(r28). Since the base
    // is gp, the printer then also looks up a name for the sum.
    b.row("LW", 0x8C000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("LWR", 0x98000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("LWU", 0x9C000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I3);
    b.row("SB", 0xA0000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("SC", 0xE0000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I2);
    b.row("SCD", 0xF0000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I3);
    b.row("SD", 0xFC000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I3);
    b.row("SDL", 0xB0000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I3);
    b.row("SDR", 0xB4000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I3);
    b.row("SH", 0xA4000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("SW", 0xAC000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("SWL", 0xA8000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("SWR", 0xB8000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    // The rt field holds an operation number here, not a register, so the format prints it as a
    // value: 0xBC850010 reads CACHE 5,10(r4).
    b.row("CACHE", 0xBC000000, 0xFC000000, DEC_OP_IMM_RS, FMT_VVB, 0, I3);
    b.row("PREF", 0xCC000000, 0xFC000000, DEC_OP_IMM_RS, FMT_VVB, 0, I4);
    // The hint lies in the rd field, the index in rt and the base in rs, which is just the order
    // DEC_RD_RT_RS delivers; the format prints the first slot as a value.
    b.row("PREFX", 0x4C00000F, 0xFC0007FF, DEC_RD_RT_RS, FMT_VRB, 0, I4);
    b.row("LDC1", 0xD4000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I2);
    b.row("LWC1", 0xC4000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("SDC1", 0xF4000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I2);
    b.row("SWC1", 0xE4000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("LDC2", 0xD8000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I2);
    b.row("LWC2", 0xC8000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("SDC2", 0xF8000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I2);
    b.row("SWC2", 0xE8000000, 0xFC000000, DEC_RT_IMM_RS, FMT_RVB, 0, I1);
    b.row("LDXC1", 0x4C000001, 0xFC00F83F, DEC_FD_INDEX_BASE, FMT_RRB, 0, I4);
    b.row("LWXC1", 0x4C000000, 0xFC00F83F, DEC_FD_INDEX_BASE, FMT_RRB, 0, I4);
    // A store takes its FP register from the rd field, where the indexed loads above take theirs
    // from sa. The masks differ accordingly: each requires the field it does not use to be zero.
    b.row("SDXC1", 0x4C000009, 0xFC0007FF, DEC_FS_INDEX_BASE, FMT_RRB, 0, I4);
    b.row("SWXC1", 0x4C000008, 0xFC0007FF, DEC_FS_INDEX_BASE, FMT_RRB, 0, I4);
    // Coprocessor moves.
    b.row("DMFC0", 0x40200000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I3);
    b.row("DMFC1", 0x44200000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I3);
    b.row("DMTC0", 0x40A00000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I3);
    b.row("DMTC1", 0x44A00000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I3);
    // The rs field selects the kind of move: 0 MFC, 1 DMFC, 2 CFC, 4 MTC, 5 DMTC, 6 CTC. In both
    // directions the general register is printed first, so 0x40026000 reads MFC0 r2,r12.
    b.row("CFC1", 0x44400000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("CFC2", 0x48400000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("CFC3", 0x4C400000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("CTC1", 0x44C00000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("CTC2", 0x48C00000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("CTC3", 0x4CC00000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("MFC0", 0x40000000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("MFC1", 0x44000000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("MFC2", 0x48000000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("MTC0", 0x40800000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("MTC1", 0x44800000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    b.row("MTC2", 0x48800000, 0xFFE007FF, DEC_RT_RD, FMT_RR, 0, I1);
    // Floating point.
    b.row("ABS.S", 0x46000005, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("ABS.D", 0x46200005, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("NEG.S", 0x46000007, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("NEG.D", 0x46200007, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("MOV.S", 0x46000006, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("MOV.D", 0x46200006, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    // The name gives the destination first, but the word has the source in its format field, 0x460
    // for S, 0x462 for D and 0x468 for W, and the destination in the function: 0x21 converts to D,
    // 0x20 to S, 0x24 to W and 0x25 to L.
    b.row("CVT.D.S", 0x46000021, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("CVT.D.W", 0x46800021, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("CVT.L.S", 0x46000025, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I3);
    b.row("CVT.L.D", 0x46200025, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I3);
    b.row("CVT.S.D", 0x46200020, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("CVT.S.W", 0x46800020, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("CVT.W.S", 0x46000024, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("CVT.W.D", 0x46200024, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I1);
    b.row("SQRT.S", 0x46000004, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I2);
    b.row("SQRT.D", 0x46200004, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I2);
    b.row("CEIL.L.S", 0x4600000A, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I3);
    b.row("CEIL.L.D", 0x4620000A, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I3);
    b.row("CEIL.W.S", 0x4600000E, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I2);
    b.row("CEIL.W.D", 0x4620000E, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I2);
    b.row("FLOOR.L.S", 0x4600000B, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I3);
    b.row("FLOOR.L.D", 0x4620000B, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I3);
    b.row("FLOOR.W.S", 0x4600000F, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I2);
    b.row("FLOOR.W.D", 0x4620000F, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I2);
    b.row("ROUND.L.S", 0x46000008, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I3);
    b.row("ROUND.L.D", 0x46200008, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I3);
    b.row("ROUND.W.S", 0x4600000C, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I2);
    b.row("ROUND.W.D", 0x4620000C, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I2);
    b.row("TRUNC.L.S", 0x46000009, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I3);
    b.row("TRUNC.L.D", 0x46200009, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I3);
    b.row("TRUNC.W.S", 0x4600000D, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I2);
    b.row("TRUNC.W.D", 0x4620000D, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I2);
    b.row("RECIP.S", 0x46000015, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I4);
    b.row("RECIP.D", 0x46200015, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I4);
    b.row("RSQRT.S", 0x46000016, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I4);
    b.row("RSQRT.D", 0x46200016, 0xFFFF003F, DEC_FD_FS, FMT_RR, 0, I4);
    // Two-source arithmetic leaves ft free, where the one-source rows above require that field to
    // be zero. 0x46041080 has ft = 4, fs = 2 and fd = 2 and reads ADD.S r2,r2,r4.
    b.row("ADD.S", 0x46000000, 0xFFE0003F, DEC_FD_FS_FT, FMT_RRR, 0, I1);
    b.row("ADD.D", 0x46200000, 0xFFE0003F, DEC_FD_FS_FT, FMT_RRR, 0, I1);
    b.row("SUB.S", 0x46000001, 0xFFE0003F, DEC_FD_FS_FT, FMT_RRR, 0, I1);
    b.row("SUB.D", 0x46200001, 0xFFE0003F, DEC_FD_FS_FT, FMT_RRR, 0, I1);
    b.row("DIV.S", 0x46000003, 0xFFE0003F, DEC_FD_FS_FT, FMT_RRR, 0, I1);
    b.row("DIV.D", 0x46200003, 0xFFE0003F, DEC_FD_FS_FT, FMT_RRR, 0, I1);
    b.row("MUL.S", 0x46000002, 0xFFE0003F, DEC_FD_FS_FT, FMT_RRR, 0, I1);
    b.row("MUL.D", 0x46200002, 0xFFE0003F, DEC_FD_FS_FT, FMT_RRR, 0, I1);
    // The COP1X multiply-adds: function op4 << 3 | fmt, so MADD is 0x20/0x21.
    b.row("MADD.S", 0x4C000020, 0xFC00003F, DEC_FD_FR_FS_FT, FMT_RRRR, 0, I4);
    // fr occupies the rs field, so with fr = 16 or above bit 25 is set and the word fits the COP3
    // catch-all too. 0x4E000020 is a MADD.S only because these rows come first.
    b.row("MADD.D", 0x4C000021, 0xFC00003F, DEC_FD_FR_FS_FT, FMT_RRRR, 0, I4);
    b.row("MSUB.S", 0x4C000028, 0xFC00003F, DEC_FD_FR_FS_FT, FMT_RRRR, 0, I4);
    b.row("MSUB.D", 0x4C000029, 0xFC00003F, DEC_FD_FR_FS_FT, FMT_RRRR, 0, I4);
    b.row("NMADD.S", 0x4C000030, 0xFC00003F, DEC_FD_FR_FS_FT, FMT_RRRR, 0, I4);
    b.row("NMADD.D", 0x4C000031, 0xFC00003F, DEC_FD_FR_FS_FT, FMT_RRRR, 0, I4);
    b.row("NMSUB.S", 0x4C000038, 0xFC00003F, DEC_FD_FR_FS_FT, FMT_RRRR, 0, I4);
    b.row("NMSUB.D", 0x4C000039, 0xFC00003F, DEC_FD_FR_FS_FT, FMT_RRRR, 0, I4);
    // Bit 16 separates MOVF from MOVT, and bit 17 must be zero. The condition code above them is
    // left free and printed as the last operand.
    b.row("MOVF", 0x00000001, 0xFC0307FF, DEC_RD_RS_CC, FMT_RRV, 0, I4);
    b.row("MOVT", 0x00010001, 0xFC0307FF, DEC_RD_RS_CC, FMT_RRV, 0, I4);
    b.row("MOVF.S", 0x46000011, 0xFFE3003F, DEC_FD_FS_CC, FMT_RRV, 0, I4);
    b.row("MOVF.D", 0x46200011, 0xFFE3003F, DEC_FD_FS_CC, FMT_RRV, 0, I4);
    b.row("MOVT.S", 0x46010011, 0xFFE3003F, DEC_FD_FS_CC, FMT_RRV, 0, I4);
    b.row("MOVT.D", 0x46210011, 0xFFE3003F, DEC_FD_FS_CC, FMT_RRV, 0, I4);
    // The third operand is the general register that is tested, but it lies in the same field as
    // ft, so the decoder table runs the same function for both.
    b.row("MOVN.S", 0x46000013, 0xFFE0003F, DEC_FD_FS_RT, FMT_RRR, 0, I4);
    b.row("MOVN.D", 0x46200013, 0xFFE0003F, DEC_FD_FS_RT, FMT_RRR, 0, I4);
    b.row("MOVZ.S", 0x46000012, 0xFFE0003F, DEC_FD_FS_RT, FMT_RRR, 0, I4);
    b.row("MOVZ.D", 0x46200012, 0xFFE0003F, DEC_FD_FS_RT, FMT_RRR, 0, I4);
    // The strict mask goes first and takes the compares whose condition code is zero; the second
    // call frees bits 10..8 and prints them. Thus 0x46041032 reads C.EQ.S r2,r4 and 0x46041132
    // reads C.EQ.S 1,r2,r4. In the opposite order the short form would never be chosen.
    b.compares(0xFFE007FF, DEC_FS_FT, FMT_RR, I1);
    b.compares(0xFFE000FF, DEC_CC_FS_FT, FMT_VRR, I4);
    // Whatever else a coprocessor word with bit 25 set holds.
    b.row("COP0", 0x42000000, 0xFE000000, DEC_COFUN, FMT_V, 0, I1, CATCH_ALL);
    b.row("COP1", 0x46000000, 0xFE000000, DEC_COFUN, FMT_V, 0, I1, CATCH_ALL);
    b.row("COP2", 0x4A000000, 0xFE000000, DEC_COFUN, FMT_V, 0, I1, CATCH_ALL);
    b.row("COP3", 0x4E000000, 0xFE000000, DEC_COFUN, FMT_V, 0, I1, CATCH_ALL);
    // Vendor multiply-adds.
    b.row("MADD16", 0x00000028, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, ISA_VR4100);
    b.row("DMADD16", 0x00000029, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, ISA_VR4100);
    // These follow the catch-alls without being hidden by them, because their primary opcodes, 0
    // and 0x1C, are not coprocessor opcodes.
    b.row("MAD", 0x70000000, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, ISA_R4650);
    b.row("MADU", 0x70000001, 0xFC00FFFF, DEC_RS_RT, FMT_RR, 0, ISA_R4650);
    // A throw reached during constant evaluation is a compile error, so adding or removing a row
    // without adjusting OP_ROWS cannot go unnoticed.
    if (b.n != OP_ROWS) throw "the table must hold OP_ROWS rows";
    return b.t;
}

}  // namespace

// constinit demands that the table be finished at compile time, so code that runs during static
// initialization already finds it filled.
constinit const std::array<op_entry, OP_ROWS + 1> op_table = build();
