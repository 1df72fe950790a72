// The instruction texts: the table's shape, the edge cases of the text
// form, the symbolic operands, and the helpers.
#include "control/target/disasm/disasm.h"
#include "control/core/parse.h"
#include "control/core/resets.h"
#include "tests/support/store_fixture.h"
#include "control/target/target_state.h"
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <string>

namespace {

// The highlight bytes shown as { and }.
std::string shown(const char* text) {
    std::string s;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        s += c == 0xFF ? '{' : c == 0xFE ? '}' : *p;
    }
    return s;
}

std::string text_of(u32 word, u32 addr = 0x80000400) {
    char text[DIS_TEXT_SIZE];
    dis.insn_word = word;
    dis_line(addr, text);
    return shown(text);
}

class Disasm : public ::testing::Test {
protected:
    void SetUp() override { all_defaults(); }
    void TearDown() override { all_defaults(); }
};

TEST_F(Disasm, TableHasItsRowsAndEndRecord) {
    const op_entry& end = op_table[OP_ROWS];
    EXPECT_EQ(end.mask, 0u);
    EXPECT_EQ(end.match, 0u);
    EXPECT_EQ(end.name[0], 0);
    for (int r = 0; r < OP_ROWS; ++r) {
        const op_entry& e = op_table[static_cast<size_t>(r)];
        SCOPED_TRACE(e.name);
        EXPECT_NE(e.mask, 0u);
        EXPECT_EQ(e.match & ~e.mask, 0u);               // operand fields are zero in the match value
        EXPECT_EQ(e.mask & 0xFC000000, 0xFC000000u);   // every row fixes the primary opcode
        EXPECT_GE(e.decoder, 1);
        EXPECT_LE(e.decoder, DECODER_COUNT);
        EXPECT_LT(e.format, FORMAT_COUNT);
        EXPECT_EQ(e.catch_all == CATCH_ALL, r >= 298 && r <= 301);
        EXPECT_EQ(e.name[sizeof e.name - 1], 0);
        // Control flow is exactly rows 0..40, so the next-PC mode sees all of it.
        EXPECT_EQ((e.kind & ~KIND_UNSIGNED) != NPC_OTHER, r <= NPC_LAST_ROW);
        EXPECT_GE(e.isa, ISA_MIPS1);
        EXPECT_LE(e.isa, ISA_R4650);
    }
    EXPECT_EQ(std::string(op_table[NPC_LAST_ROW].name), "ERET");
}

TEST_F(Disasm, EveryRowsOwnMatchValueDecodesToARowOfItsName) {
    // Where an earlier row takes a row's match value, the table means it:
    // NOP before SLL, MOVE before ADDU, ADD.S before the COP1 catch-all,
    // the COP1X index load before CFC3, CTC3 and COP3; the plain BREAK and
    // SYSCALL and the BC1x and C.cond rows without a condition code carry
    // the name of the row they stand before.
    const std::map<std::string, std::string> taken = {
        {"SLL", "NOP"}, {"ADDU", "MOVE"}, {"COP1", "ADD.S"}, {"CFC3", "LWXC1"}, {"CTC3", "LWXC1"}, {"COP3", "LWXC1"}};
    for (int r = 0; r < OP_ROWS; ++r) {
        const op_entry& e = op_table[static_cast<size_t>(r)];
        dis.insn_word = e.match;
        dis_decode(DIS_TEXT);
        ASSERT_EQ(prs.cmd_err, 0) << e.name;
        ASSERT_LE(dis.row, r) << e.name;
        const auto it = taken.find(e.name);
        EXPECT_EQ(std::string(op_table[static_cast<size_t>(dis.row)].name), it == taken.end() ? e.name : it->second)
            << e.name;
    }
}

TEST_F(Disasm, MultiplyAddRowsUseTheCop1xFunctionCodes) {
    EXPECT_EQ(text_of(0x4C231020), "MADD.S\tr0,r1,r2,r3");
    EXPECT_EQ(text_of(0x4C231021), "MADD.D\tr0,r1,r2,r3");
    EXPECT_EQ(text_of(0x4C231028), "MSUB.S\tr0,r1,r2,r3");
    // Function 0x10/0x11 is no instruction.
    EXPECT_EQ(text_of(0x4C231010), "????");
}

struct TextCase {
    u32 word;
    u32 addr;
    const char* text;
};

TEST_F(Disasm, TextFormEdgeCases) {
    const TextCase cases[] = {
        {0x00000000, 0x80000400, "NOP"},
        {0x00000040, 0x80000400, "SLL\tr0,r0,1"},
        {0x03E00008, 0x80000400, "JR\tr31"},
        {0x00A01021, 0x80000400, "MOVE\tr2,r5"},               // ADDU with rt = 0
        {0x00A61021, 0x80000400, "ADDU\tr2,r5,r6"},
        {0x27BDFFE8, 0x80000400, "ADDIU\tr29,r29,-18"},
        {0x2402FFFF, 0x80000400, "ADDIU\tr2,r0,-1"},
        {0x3442FFFF, 0x80000400, "ORI\tr2,r2,FFFF"},            // unsigned immediate
        {0x3C028000, 0x80000400, "LUI\tr2,8000"},
        {0x8FBF0014, 0x80000400, "LW\tr31,14(r29)"},
        {0x8FBFFFF0, 0x80000400, "LW\tr31,-10(r29)"},
        {0x46A00020, 0x80000400, "COP1\tA00020"},               // CVT.S.L: the catch-all
        {0x0000000D, 0x80000400, "BREAK"},
        {0x03FF000D, 0x80000400, "BREAK"},                      // the code is never shown
        {0x0123450C, 0x80000400, "SYSCALL"},
        {0x45010005, 0x80000400, "BC1T\t80000418"},             // cc 0: the short row
        {0x450D0005, 0x80000400, "BC1T\t3,80000418"},
        {0x1000FFFF, 0x80000400, "BEQ\tr0,r0,80000400"},        // offset -1: unsigned target
        {0x1000FFFE, 0x80000000, "BEQ\tr0,r0,7FFFFFFC"},
        {0x0BFFFFFF, 0x8FFFFFFC, "J\t9FFFFFFC"},                // upper bits of the delay slot
        {0x0C100100, 0x80000400, "JAL\t80400400"},
        {0x0060F809, 0x80000400, "JALR\tr31,r3"},
        {0x42000018, 0x80000400, "ERET"},
        {0x000210C0, 0x80000400, "SLL\tr2,r2,3"},
        {0x0002103C, 0x80000400, "DSLL32\tr2,r2,0"},
        {0x0441FFFF, 0x80000400, "BGEZ\tr2,80000400"},
        {0x0442FFFF, 0x80000400, "BLTZL\tr2,80000400"},
        {0x0443FFFF, 0x80000400, "BGEZL\tr2,80000400"},
        {0x044CFFFF, 0x80000400, "TEQI\tr2,-1"},                // kind 0: signed
        {0xBC550010, 0x80000400, "CACHE\t15,10(r2)"},
        {0x4C43200F, 0x80000400, "PREFX\t4,r3(r2)"},
        {0x4C430100, 0x80000400, "LWXC1\tr4,r3(r2)"},
        {0x4C432008, 0x80000400, "SWXC1\tr4,r3(r2)"},
        {0x44822000, 0x80000400, "MTC1\tr2,r4"},
        {0x46241080, 0x80000400, "ADD.D\tr2,r2,r4"},
        {0x46041032, 0x80000400, "C.EQ.S\tr2,r4"},
        {0x46041332, 0x80000400, "C.EQ.S\t3,r2,r4"},
        {0x00C41801, 0x80000400, "MOVF\tr3,r6,1"},
        {0x00C11801, 0x80000400, "MOVT\tr3,r6,0"},
        {0x46291091, 0x80000400, "MOVT.D\tr2,r2,2"},
        {0x00430018, 0x80000400, "MULT\tr2,r3"},
        {0x0043001A, 0x80000400, "DIV\tr2,r3"},
        {0x00430028, 0x80000400, "MADD16\tr2,r3"},
        {0x70430001, 0x80000400, "MADU\tr2,r3"},
        {0x40026000, 0x80000400, "MFC0\tr2,r12"},
        {0x42000010, 0x80000400, "RFE"},
        // No row fits.
        {0x7C000000, 0x80000400, "????"},                       // primary opcode 0x1F
        {0x00000005, 0x80000400, "????"},                       // SPECIAL function 5
        {0x04050000, 0x80000400, "????"},                       // REGIMM rt 5
        {0x40400000, 0x80000400, "????"},                       // CFC0
        {0x4C001010, 0x80000400, "????"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(text_of(c.word, c.addr), c.text) << std::hex << c.word;
    }
}

TEST_F(Disasm, DecodeReportsFailureThroughCmdErr) {
    prs.cmd_err = 5;
    dis.insn_word = 0x8FBF0014;
    EXPECT_EQ(dis_decode(DIS_TEXT), NPC_OTHER);
    EXPECT_EQ(prs.cmd_err, 0);
    dis.insn_word = 0x7C000000;
    EXPECT_EQ(dis_decode(DIS_TEXT), NPC_OTHER);
    EXPECT_EQ(prs.cmd_err, 1);
    EXPECT_EQ(dis.row, -1);
    // The next-PC mode finds no error in a word outside its rows.
    EXPECT_EQ(dis_decode(DIS_NEXT_PC), NPC_OTHER);
    EXPECT_EQ(prs.cmd_err, 0);
    // The kind comes without the unsigned-immediate bit.
    dis.insn_word = 0x3C028000;
    EXPECT_EQ(dis_decode(DIS_TEXT), NPC_OTHER);
    EXPECT_EQ(dis.kind, KIND_UNSIGNED);
}

TEST_F(Disasm, Helpers) {
    EXPECT_EQ(reg_byname("sp,"), 29);
    EXPECT_EQ(reg_byname("SP"), 29);
    EXPECT_EQ(reg_byname("ra)"), 31);
    EXPECT_EQ(reg_byname("v0"), 2);
    EXPECT_EQ(reg_byname("spx"), -1);
    EXPECT_EQ(reg_byname("sp'"), -1);
    EXPECT_EQ(reg_byname("at"), -1);
    EXPECT_EQ(reg_byname("ze"), -1);
    EXPECT_EQ(reg_byname("s"), -1);
    EXPECT_EQ(reg_byname(""), -1);
    for (int c = 0; c < 256; ++c) {
        const bool want = std::isalnum(c) || c == '_' || c == '\'';
        EXPECT_EQ(is_asm_ident(c) != 0, want) << c;
    }
    EXPECT_EQ(hex_digit(0x1A), 'A');
    char buf[16] = {};
    to_hex4(buf, 0x12ABC);
    EXPECT_STREQ(buf, "2ABC");
    *hex_trim(buf, 0) = 0;
    EXPECT_STREQ(buf, "0");
    *hex_trim(buf, 0x00F0000A) = 0;
    EXPECT_STREQ(buf, "F0000A");
    *hex_trim(buf, 0xFFFFFFFF) = 0;
    EXPECT_STREQ(buf, "FFFFFFFF");
    for (u32 n : {0u, 9u, 10u, 19u, 20u, 29u, 30u, 31u}) {
        *dis_reg_text(buf, 'r', n) = 0;
        EXPECT_EQ(std::string(buf), "r" + std::to_string(n));
    }
}

// ---------------------------------------------------------------- symbols

class DisasmSymbols : public ::testing::Test {
protected:
    void SetUp() override {
        all_defaults();
        cmdloop.line_seen = 1;                 // an internal error abandons the command, not the program
        store_bring_up(Blocks::dos, EMS_DEFAULT_PAGES, static_cast<u16>(DOSMEM_DEFAULT_PARAS - 0x1000));
    }
    void TearDown() override {
        store_tear_down();
        all_defaults();
    }
    static u32 name(const char* s) { return mix_put_string(s); }
};

TEST_F(DisasmSymbols, ValuesOfJumpsAndBranchesNameExactGlobals) {
    ASSERT_EQ(symset("leaf", 0x80400400, 0), 0);
    ASSERT_EQ(symset("main", 0x80000400, 0), 0);
    sym_sort();
    EXPECT_EQ(text_of(0x0C100100), "JAL\t80400400 {leaf} ");
    EXPECT_EQ(text_of(0x0C100101), "JAL\t80400404");          // exact hits only
    EXPECT_EQ(text_of(0x1000FFFF), "BEQ\tr0,r0,80000400 {main} ");
    // Loads and stores (format 7) name no value.
    EXPECT_EQ(text_of(0x8C020400), "LW\tr2,400(r0)");
}

TEST_F(DisasmSymbols, GpRelativeOperandsNameTheNearestSymbol) {
    ASSERT_EQ(symset("table", 0x80010000, 0), 0);
    ASSERT_EQ(symset("_end", 0x80020000, 0), 0);   // the store answers up to its highest symbol
    sym_sort();
    reg_copy.gpr[28] = 0x80018000;
    // gp - 0x7FF0 lies 0x10 past table: named with the offset.
    EXPECT_EQ(text_of(0x8F828010), "LW\tr2,-7FF0(r28) {table}+10 ");
    EXPECT_EQ(text_of(0x8F828000), "LW\tr2,-8000(r28) {table} ");
    // An index register inside the brackets is no offset: LWXC1 with base
    // gp gets no name.
    reg_copy.gpr[28] = 0x80010000;
    EXPECT_EQ(text_of(0x4F850100), "LWXC1\tr4,r5(r28)");
    // Nothing at or below: nothing appended.
    reg_copy.gpr[28] = 0x10;
    EXPECT_EQ(text_of(0x8F820010), "LW\tr2,10(r28)");
}

TEST_F(DisasmSymbols, RegisterLocalsAndModuleStaticsOfTheScope) {
    ASSERT_EQ(symset("far", 0x80000000, 0), 0);
    sym_sort();
    const l_symbol recs[] = {
        {LK_MODULE, 0x80000400, 0, 0x100, 0, name("main.c")},
        {LK_STATIC, 0x80000480, 0, 0, 0, name("helper")},
        {LK_SCOPE, 0x80000400, 0, 0x40, 0, SCOPE_NAME},
        {LK_REGISTER, 16, 0, 0, 0, name("count")},
        {LK_STATIC, 0x80000420, 0, 0, 0, name("loop")},
        {LK_END, 0, 0, 0, 0, 0},
    };
    for (const auto& r : recs) ASSERT_EQ(setlocal(r), 0);
    store.csegadr = 0x80000400;
    store.dsegadr = 0x800004FF;
    // r16 is the register variable of the scope at 0x80000404.
    EXPECT_EQ(text_of(0x26100001, 0x80000404), "ADDIU\tr16 {count} ,r16 {count} ,1");
    // The module static beats the farther global.
    EXPECT_EQ(text_of(0x1000001E, 0x80000404), "BEQ\tr0,r0,80000480 {helper} ");
    // The scope's static label.
    EXPECT_EQ(text_of(0x10000005, 0x80000408), "BEQ\tr0,r0,80000420 {loop} ");
    // Outside the scope: no register name.
    EXPECT_EQ(text_of(0x26100001, 0x80000450), "ADDIU\tr16,r16,1");
}

TEST_F(DisasmSymbols, LongNamesAreCutAndTheTextStaysInItsBuffer) {
    const std::string longname(60, 'n');
    ASSERT_EQ(symset(longname.c_str(), 0x80400400, 0), 0);
    sym_sort();
    // The name text (highlight byte + 27 letters) is cut after 28 characters.
    EXPECT_EQ(text_of(0x0C100100), "JAL\t80400400 {" + std::string(27, 'n') + "} ");
    // Four named operands: more than the buffer holds; the text is cut.
    const l_symbol recs[] = {
        {LK_MODULE, 0x80000400, 0, 0x100, 0, name("m.c")},
        {LK_SCOPE, 0x80000400, 0, 0x40, 0, SCOPE_NAME},
        {LK_REGISTER, 1, 0, 0, 0, name(longname.c_str())},
        {LK_REGISTER, 2, 0, 0, 0, name(longname.c_str())},
        {LK_REGISTER, 3, 0, 0, 0, name(longname.c_str())},
        {LK_REGISTER, 4, 0, 0, 0, name(longname.c_str())},
        {LK_END, 0, 0, 0, 0, 0},
    };
    for (const auto& r : recs) ASSERT_EQ(setlocal(r), 0);
    store.csegadr = 0x80000400;
    store.dsegadr = 0x800004FF;
    char text[DIS_TEXT_SIZE + 16];
    std::memset(text, 'x', sizeof text);
    dis.insn_word = 0x4C221920;                    // MADD.S r4,r1,r3,r2
    dis_line(0x80000404, text);
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(DIS_TEXT_SIZE - 1));
    EXPECT_EQ(text[DIS_TEXT_SIZE], 'x');
    EXPECT_EQ(shown(text).substr(0, 12), "MADD.S\tr4 {n");
    // Cut inside the fourth name: the highlight still ends.
    EXPECT_EQ(static_cast<unsigned char>(text[DIS_TEXT_SIZE - 2]), 0xFE);
}

TEST_F(DisasmSymbols, LabelLinesNameTheAddress) {
    ASSERT_EQ(symset("main", 0x80000400, 0), 0);
    ASSERT_EQ(symset("_end", 0x80020000, 0), 0);
    sym_sort();
    char buf[256] = {};
    capture_begin(buf, sizeof buf);
    EXPECT_EQ(show_sym_label(0x80000400, 0), 1);
    EXPECT_EQ(show_sym_label(0x80000408, 0), 0);
    EXPECT_EQ(show_sym_label(0x80000408, 1), 1);
    EXPECT_EQ(show_sym_label(0x70000000, 1), 0);
    capture_end();
    EXPECT_EQ(shown(buf), "\n{main}:\n\n{main}+8:\n");
}

}  // namespace
