// The line assembler: its edge cases and refusals, the operand scanner's
// forms, a round trip over the disassembler's texts of every row, and
// every row of the table with operands of every kind against GNU as.
#include "control/target/disasm/asm.h"
#include "control/core/parse.h"
#include "control/core/resets.h"
#include "control/core/settings.h"
#include "tests/support/store_fixture.h"
#include "control/target/disasm/disasm.h"
#include "control/target/disasm/tests/gnu_as.h"
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

class Asm : public ::testing::Test {
protected:
    void SetUp() override {
        all_defaults();
        store_bring_up(Blocks::dos, 0, 0x5000);
    }
    void TearDown() override {
        store_tear_down();
        all_defaults();
    }
};

constexpr s64 REFUSED = -1;

// The word of a line assembled at the address in the radix, or REFUSED.
s64 word_of(const std::string& line, u32 addr = 0x80000400, int radix = 16) {
    settings.input_radix = radix;
    char buf[LINE_SIZE];
    copy_bounded(buf, line.c_str(), sizeof buf);
    dis.insn_addr = addr;
    const int r = asm_line(buf);
    EXPECT_EQ(r, prs.cmd_err) << line;
    settings.input_radix = 16;
    return r ? REFUSED : static_cast<s64>(dis.insn_word);
}

struct LineCase {
    const char* line;
    s64 word;
    int radix = 16;
    u32 addr = 0x80000400;
};

TEST_F(Asm, EdgeCasesAndRefusals) {
    const LineCase cases[] = {
        // ABI names and register forms; zero and at are no names.
        {"ADDIU sp,sp,-24", 0x27BDFFE8, 10},
        {"addiu $29,r29,-24", 0x27BDFFE8, 10},
        {"AddIU $sp,SP,-18", 0x27BDFFE8},
        {"addu r0,$1,R2", 0x00220021},
        {"addu zero,r1,r2", REFUSED},
        {"addu r1,at,r2", REFUSED},
        {"addu r5x,r1,r2", REFUSED},
        {"addu r32,r1,r2", REFUSED, 10},
        {"addu r01,r1,r2", REFUSED},
        {"jr $31", 0x03E00008},
        {"JR ra", 0x03E00008},
        {"addu  r1 , r2 ,\tr3 ", 0x00430821},
        // The offset of a bracket alone is 0.
        {"LW ra,(sp)", 0x8FBF0000},
        {"sw r1,-8(sp)", 0xAFA1FFF8},
        {"lw r1,8 (r2)", REFUSED},
        // Branch range: 0x1FFFC beyond the next instruction, 0x20000 before it.
        {"BEQ r0,r0,80020400", 0x10007FFF},
        {"BEQ r0,r0,7FFE0404", 0x10008000},
        {"BEQ r0,r0,80020404", REFUSED},
        {"BEQ r0,r0,7FFE0400", REFUSED},
        {"BEQ r0,r0,80000406", REFUSED},      // not a multiple of 4 away
        {"BGEZ r2,80000400", 0x0441FFFF},
        // Jumps stay in the region of the delay slot and are aligned.
        {"J 80000408", 0x08000102},
        {"J 9FFFFFFC", 0x0BFFFFFF, 16, 0x8FFFFFFC},
        {"J 90000000", REFUSED},
        {"J 80000402", REFUSED},
        // Shifts: 0 to 31.
        {"SLL r1,r2,32", REFUSED, 10},
        {"SLL r1,r2,31", 0x00020FC0, 10},
        {"DSLL32 r1,r2,0", 0x0002083C},
        // The condition-code forms of BC1T.
        {"BC1T 3,80000410", 0x450D0003},
        {"BC1T 80000410", 0x45010003},
        {"BC1T 8,80000410", REFUSED},
        {"C.EQ.S 3,r2,r4", 0x46041332},
        {"C.EQ.S r2,r4", 0x46041032},
        {"MOVF r3,r6,1", 0x00C41801},
        {"MOVF r3,r6,8", REFUSED},
        // BREAK and SYSCALL with and without their codes.
        {"BREAK", 0x0000000D},
        {"break 5", 0x0005000D},
        {"BREAK 1023", 0x03FF000D, 10},
        {"BREAK 1024", REFUSED, 10},
        {"SYSCALL", 0x0000000C},
        {"SYSCALL 5", 0x0000014C},
        {"SYSCALL FFFFF", 0x03FFFFCC},
        {"SYSCALL 100000", REFUSED},
        // Immediates: a 16-bit signed or unsigned form.
        {"ADDIU r1,r0,-40000", REFUSED, 10},
        {"ADDIU r1,r0,-32768", 0x24018000, 10},
        {"ADDIU r1,r0,-32769", REFUSED, 10},
        {"ADDIU r1,r0,65535", 0x2401FFFF, 10},
        {"ADDIU r1,r0,65536", REFUSED, 10},
        {"ORI r1,r0,-1", 0x3401FFFF},
        {"LUI r1,FFFF", 0x3C01FFFF},
        {"TEQI r2,-1", 0x044CFFFF},
        // Cache operations and hints: 0 to 31; cofun: 25 bits.
        {"CACHE 15,10(r2)", 0xBC550010},
        {"CACHE 20,10(r2)", REFUSED},
        {"PREFX 4,r3(r2)", 0x4C43200F},
        {"PREFX 20,r3(r2)", REFUSED},
        {"COP1 A00020", 0x46A00020},
        {"COP1 2000000", REFUSED},
        // In radix 16 a value A0 to A3 is the register.
        {"ADDIU r1,r2,A0", REFUSED},
        {"ADDIU r1,r2,0A0", 0x244100A0},
        {"ADDIU r1,r2,a0", REFUSED},
        // Forms the table does not have, and names it does not know.
        {"JALR r3", REFUSED},
        {"JALR r31,r3", 0x0060F809},
        {"ADDU r1,r2", REFUSED},
        {"NOP r1", REFUSED},
        {"FOO r1", REFUSED},
        {"ADD r1,r2,r3,r4,r5", REFUSED},
        {"MADD.S r0,r1,r2,r3", 0x4C231020},
        {"LWXC1 r4,r3(r2)", 0x4C430100},
        {"nop", 0x00000000},
        {"  eret  ", 0x42000018},
        {"addiu r1,r2,", REFUSED},
        {"addiu r1,r2,3 4", REFUSED},
        {"", REFUSED},
        // Expressions as operands.
        {"ADDIU r1,r2,10*2+1", 0x24410021},
        {"LW r1,4*2(r2)", 0x8C410008},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(word_of(c.line, c.addr, c.radix), c.word) << c.line << " radix " << c.radix;
    }
}

TEST_F(Asm, NamesAreSymbolsAndTheFirstPassTakesUnknownNamesAsTheAddress) {
    ASSERT_EQ(sym_insert_sorted("loop", 0x80000400, CHAIN_NONE), 0);
    EXPECT_EQ(word_of("BNE r1,r0,loop", 0x80000410), 0x1420FFFB);
    EXPECT_EQ(word_of("BNE r1,r0,ahead", 0x80000410, 10), REFUSED);
    settings.asm_mode = 0x8001;        // pass 1 of -ML
    EXPECT_EQ(word_of("BNE r1,r0,ahead", 0x80000410, 10), 0x1420FFFF);
    EXPECT_EQ(word_of("J ahead", 0x80000410, 10), 0x08000104);
    settings.asm_mode = 0x8002;
    EXPECT_EQ(word_of("BNE r1,r0,ahead", 0x80000410, 10), REFUSED);
}

TEST_F(Asm, ScannerReadsTokensIntoTheSyntaxString) {
    struct ScanCase {
        const char* text;
        std::vector<u8> syntax;
        std::vector<u32> slots;
    };
    const ScanCase cases[] = {
        {"r1,(r2)", {TPL_REG, TPL_COMMA, TPL_VALUE, TPL_OPEN, TPL_REG, TPL_CLOSE}, {1, 0, 2}},
        {"r1,8(r2)", {TPL_REG, TPL_COMMA, TPL_VALUE, TPL_OPEN, TPL_REG, TPL_CLOSE}, {1, 8, 2}},
        {"f0,r3(r2)", {TPL_VALUE, TPL_COMMA, TPL_REG, TPL_OPEN, TPL_REG, TPL_CLOSE}, {0xF0, 3, 2}},
        {"$t9, $gp ,k1", {TPL_REG, TPL_COMMA, TPL_REG, TPL_COMMA, TPL_REG}, {25, 28, 27}},
        {"r31,r3", {TPL_REG, TPL_COMMA, TPL_REG}, {31, 3}},
        {"-1", {TPL_VALUE}, {0xFFFFFFFF}},
    };
    for (const ScanCase& c : cases) {
        u8 syntax[TEMPLATE_SIZE];
        u32 slots[4] = {};
        ASSERT_EQ(asm_scan_operands(c.text, syntax, slots), 0) << c.text;
        std::vector<u8> want = c.syntax;
        want.resize(TEMPLATE_SIZE, 0);
        EXPECT_EQ(std::vector<u8>(syntax, syntax + TEMPLATE_SIZE), want) << c.text;
        for (size_t i = 0; i < c.slots.size(); ++i) EXPECT_EQ(slots[i], c.slots[i]) << c.text << " slot " << i;
    }
    u8 syntax[TEMPLATE_SIZE];
    u32 slots[4];
    EXPECT_EQ(asm_scan_operands("r1,r2,r3,r4 r5", syntax, slots), 1);   // a fifth value
    EXPECT_EQ(asm_scan_operands("r1,?", syntax, slots), 1);
}

// ---------------------------------------------------------------- round trip

// A random word that the row decodes, its fields beyond the row's mask
// random; the code fields the text never shows are left 0.
u32 random_word(const op_entry& e, std::mt19937& rng) {
    u32 w = e.match | (rng() & ~e.mask);
    if (e.decoder == 5 && e.mask == 0xFC00003F) w &= ~0xFFC0u;   // the traps' code field
    return w;
}

// A value token that reads as a register in radix 16 (A0 to A3).
bool has_abi_value(const std::string& ops) {
    for (size_t i = 0; i + 1 < ops.size(); ++i) {
        const bool start = i == 0 || ops[i - 1] == ',' || ops[i - 1] == '(';
        const bool end = i + 2 == ops.size() || ops[i + 2] == ',' || ops[i + 2] == '(';
        if (start && end && ops[i] == 'A' && ops[i + 1] >= '0' && ops[i + 1] <= '3') return true;
    }
    return false;
}

TEST_F(Asm, DisassemblyTextAssemblesBackToTheWord) {
    std::mt19937 rng(27);
    int checked = 0;
    for (int r = 0; r < OP_ROWS; ++r) {
        const op_entry& e = op_table[static_cast<size_t>(r)];
        if (e.decoder == 2) continue;   // BREAK and SYSCALL: the code is never shown
        for (int k = 0; k < 40; ++k) {
            const u32 w = random_word(e, rng);
            const u32 addr = 0x80000400 + 4 * static_cast<u32>(rng() % 0x100000);
            char text[DIS_TEXT_SIZE];
            dis.insn_word = w;
            dis_line(addr, text);
            const std::string t = text;
            ASSERT_NE(t, "????") << e.name;
            if (has_abi_value(t.substr(t.find('\t') + 1))) continue;
            EXPECT_EQ(word_of(t, addr), static_cast<s64>(w)) << e.name << ": " << t;
            ++checked;
        }
    }
    EXPECT_GT(checked, OP_ROWS * 30);
}

// ---------------------------------------------------------------- GNU as

enum operand_kind { GPR, FPR, CREG, IMM, UIMM, BRANCH, JUMP, SA, OP5, CC, COFUN, BREAK_CODE, SYSCALL_CODE };

bool named(const op_entry& e, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(e.name, n) == 0) return true;
    return false;
}

// What each operand of the row is, in text order.
std::vector<operand_kind> kinds_of(const op_entry& e) {
    switch (e.decoder) {
    case 1: return {};
    case 2:
        if (e.format != FMT_V) return {};
        return {(e.match & 0x3F) == 0x0D ? BREAK_CODE : SYSCALL_CODE};
    case 3:
    case 4: return {GPR};
    case 5:
    case 17: return {GPR, GPR};
    case 6: return {GPR, GPR, GPR};
    case 7: return e.format == FMT_VRB ? std::vector<operand_kind>{OP5, GPR, GPR} : std::vector<operand_kind>{GPR, GPR, GPR};
    case 8: return {GPR, IMM};
    case 9: return {GPR, UIMM};
    case 10: return {GPR, GPR, SA};
    case 11: return {GPR, GPR, (e.kind & KIND_UNSIGNED) ? UIMM : IMM};
    case 12: return {GPR, BRANCH};
    case 13: return {GPR, GPR, BRANCH};
    case 14:
        if (named(e, {"LWC1", "LDC1", "SWC1", "SDC1"})) return {FPR, IMM, GPR};
        if (named(e, {"LWC2", "LDC2", "SWC2", "SDC2"})) return {CREG, IMM, GPR};
        return {GPR, IMM, GPR};
    case 15: return {OP5, IMM, GPR};
    case 16: return {JUMP};
    case 18: return {BRANCH};
    case 19: return named(e, {"MFC1", "MTC1", "DMFC1", "DMTC1"}) ? std::vector<operand_kind>{GPR, FPR}
                                                                 : std::vector<operand_kind>{GPR, CREG};
    case 20:
    case 22: return {FPR, FPR};
    case 21: return {FPR, FPR, FPR};
    case 23: return {COFUN};
    case 24: return {CC, BRANCH};
    case 25: return {CC, FPR, FPR};
    case 26:
    case 27: return {FPR, GPR, GPR};
    case 28: return {FPR, FPR, FPR, FPR};
    case 29: return {GPR, GPR, CC};
    case 30: return {FPR, FPR, CC};
    case 31: return {FPR, FPR, GPR};
    default: return {};
    }
}

// GNU as's options for the row: the 64-bit rows need a 64-bit ABI, or
// GNU as takes LD and the like as macros.
std::string isa_of(const op_entry& e) {
    switch (e.isa) {
    case ISA_MIPS3:
    case ISA_MIPS4: return "-mips4 -mabi=o64";
    case ISA_VR4100: return "-march=vr4111 -mabi=o64";
    case ISA_R4650: return "-march=r4650 -mabi=o64";
    default: return "-mips2";
    }
}

std::string fmt(const char* f, u32 v) {
    char b[32];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// A number in our text: hex (radix 16) or decimal, negative with '-';
// a hex text that would read as a register gets a leading 0.
std::string our_number(s64 v, int radix) {
    const bool neg = v < 0;
    const u32 m = static_cast<u32>(neg ? -v : v);
    std::string t = radix == 16 ? fmt("%X", m) : fmt("%u", m);
    if (radix == 16 && t.size() == 2 && t[0] == 'A' && t[1] <= '3') t = "0" + t;
    return (neg ? "-" : "") + t;
}

struct RowLine {
    std::string ours, gnu;
    u32 addr;
    int row;
};

// One instruction of the row with random operands at the address, in our
// syntax and in GNU's.
RowLine random_line(int row, u32 addr, int radix, std::mt19937& rng) {
    const op_entry& e = op_table[static_cast<size_t>(row)];
    const std::vector<operand_kind> kinds = kinds_of(e);
    std::vector<std::string> ours, gnu;
    std::vector<u32> regs;
    for (operand_kind k : kinds) {
        u32 reg = rng() % 32;
        // GNU as refuses a linking branch on r31 and a JALR on one register.
        if (named(e, {"BGEZAL", "BLTZAL", "BGEZALL", "BLTZALL"}) && reg == 31) reg = 30;
        if (named(e, {"JALR"}) && !regs.empty() && reg == regs[0]) reg = (reg + 1) % 32;
        regs.push_back(reg);
        switch (k) {
        case GPR: {
            // Every register form the scanner takes.
            const int form = static_cast<int>(rng() % 4);
            std::string t = form == 0 ? "r" + std::to_string(reg) : form == 1 ? "$" + std::to_string(reg) : "R" + std::to_string(reg);
            if (form == 3 && reg >= 2) {
                static const char* const abi[32] = {"", "", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                                    "t3", "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                                    "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
                t = (rng() % 2 ? "$" : "") + std::string(abi[reg]);
            }
            ours.push_back(t);
            gnu.push_back("$" + std::to_string(reg));
            break;
        }
        case FPR:
            ours.push_back("r" + std::to_string(reg));
            gnu.push_back("$f" + std::to_string(reg));
            break;
        case CREG:
            ours.push_back("r" + std::to_string(reg));
            gnu.push_back("$" + std::to_string(reg));
            break;
        case IMM:
        case UIMM: {
            const s64 v = k == IMM ? static_cast<s64>(rng() % 65536) - 32768 : static_cast<s64>(rng() % 65536);
            ours.push_back(our_number(v, radix));
            gnu.push_back(std::to_string(v));
            break;
        }
        case BRANCH: {
            const s32 off = static_cast<s32>(rng() % 65536) - 32768;
            const u32 target = addr + 4 + static_cast<u32>(off) * 4;
            const s64 rel = static_cast<s64>(off) * 4 + 4;
            ours.push_back(our_number(target, radix));
            gnu.push_back(rel < 0 ? ".-" + std::to_string(-rel) : ".+" + std::to_string(rel));
            break;
        }
        case JUMP: {
            const u32 target = ((addr + 4) & 0xF0000000) | (rng() & 0x0FFFFFFC);
            ours.push_back(our_number(target, radix));
            gnu.push_back(fmt("0x%x", target));
            break;
        }
        case SA:
        case OP5:
        case CC:
        case COFUN:
        case BREAK_CODE:
        case SYSCALL_CODE: {
            const u32 limit = k == CC ? 8 : k == COFUN ? 0x2000000 : k == BREAK_CODE ? 1024 : k == SYSCALL_CODE ? 0x100000 : 32;
            const u32 v = rng() % limit;
            ours.push_back(our_number(v, radix));
            gnu.push_back(k == CC ? "$fcc" + std::to_string(v) : fmt("0x%x", v));
            break;
        }
        }
    }
    // The operands into the row's template.
    auto place = [&](const std::vector<std::string>& ops) {
        std::string t;
        size_t i = 0;
        const auto& tpl = op_templates[e.format];
        for (int c = 0; c < TEMPLATE_SIZE && tpl[static_cast<size_t>(c)] != TPL_END; ++c) {
            switch (tpl[static_cast<size_t>(c)]) {
            case TPL_COMMA: t += ','; break;
            case TPL_OPEN: t += '('; break;
            case TPL_CLOSE: t += ')'; break;
            default: t += ops[i++]; break;
            }
        }
        return t;
    };
    std::string name = e.name, gname;
    for (char c : name) gname += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string our_ops = e.format == FMT_NONE ? "" : place(ours), gnu_ops = e.format == FMT_NONE ? "" : place(gnu);
    // Names GNU spells otherwise: its move is OR and its div a macro.
    if (gname == "move") {
        gname = "addu";
        gnu_ops += ",$0";
    } else if (named(e, {"DIV", "DIVU", "DDIV", "DDIVU"})) {
        gnu_ops = "$0," + gnu_ops;
    } else if (e.catch_all == CATCH_ALL) {
        gname = "c" + gname.substr(3);
    }
    // Mnemonics in random case, operands after a blank or a TAB.
    for (char& c : name)
        if (rng() % 2) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string sep = rng() % 2 ? " " : "\t";
    return {our_ops.empty() ? name : name + sep + our_ops, gnu_ops.empty() ? gname : gname + " " + gnu_ops, addr, 0};
}

TEST_F(Asm, EveryRowAssemblesAsGnuAsDoes) {
    if (!gnu_as_present()) GTEST_SKIP() << "no mips-linux-gnu-as";
    std::mt19937 rng(4141);
    for (int radix : {16, 10}) {
        // One source per GNU as option, the lines 4 bytes apart from base.
        std::map<std::string, std::vector<RowLine>> groups;
        const u32 base = 0x80000400;
        for (int r = 0; r < OP_ROWS; ++r) {
            const op_entry& e = op_table[static_cast<size_t>(r)];
            auto& g = groups[isa_of(e)];
            const int count = e.format == FMT_NONE ? 1 : 12;
            for (int k = 0; k < count; ++k) {
                RowLine l = random_line(r, base + 4 * static_cast<u32>(g.size()), radix, rng);
                l.row = r;
                g.push_back(l);
            }
        }
        for (const auto& [isa, rows] : groups) {
            std::vector<std::string> src;
            for (const RowLine& l : rows) src.push_back(l.gnu);
            std::string err;
            const std::vector<u32> want = gnu_words(src, isa, base, &err);
            ASSERT_GE(want.size(), rows.size()) << isa << "\n" << err;   // the section is padded
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(word_of(rows[i].ours, rows[i].addr, radix), static_cast<s64>(want[i]))
                    << op_table[static_cast<size_t>(rows[i].row)].name << ": " << rows[i].ours << " / "
                    << rows[i].gnu << " (" << isa << ", radix " << radix << ")";
            }
        }
    }
}

}  // namespace
