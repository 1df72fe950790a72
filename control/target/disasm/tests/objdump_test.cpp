// The instruction texts against Debian's cross objdump, on random words
// of every row of the table and on a corpus of random words. Both texts
// are brought to one form first: the mnemonic in lower case and every
// operand as a 32-bit number with the separators between (objdump prints
// registers as $n, $fn or $fccn, signed decimal or 0x hex values and
// 64-bit branch targets; this disassembler prints rN and bare hex). The
// known differences of form are then mapped: objdump's sll 0,0,0 is NOP,
// addu rd,rs,$0 is MOVE, div $0,rs,rt is DIV rs,rt, a one-operand jalr
// links r31, cN is the catch-all COPN, and the code fields of BREAK,
// SYSCALL and the register traps are not shown here.
//
// Each word is given to objdump under the architecture of the row that
// decodes it: MIPS I to III as the R4000, MIPS IV as the R8000, the COP3
// rows (gone from MIPS III) and RFE as the R6000, the vendor rows as the
// VR4111 and the R4650.
#include "control/target/disasm/disasm.h"
#include "common/bytes.h"
#include "control/core/parse.h"
#include "control/core/resets.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef QZ_MIPS_OBJDUMP
const char* const objdump_path = QZ_MIPS_OBJDUMP;
#else
const char* const objdump_path = nullptr;
#endif

bool objdump_present() { return objdump_path && file_exists(objdump_path); }

const char* arch_for(int row) {
    const op_entry& e = op_table[static_cast<size_t>(row)];
    if (e.isa == ISA_R3000) return "mips:6000";
    if ((e.match >> 26) == 0x13 && e.isa <= ISA_MIPS2) return "mips:6000";
    switch (e.isa) {
    case ISA_MIPS4: return "mips:8000";
    case ISA_VR4100: return "mips:4111";
    case ISA_R4650: return "mips:4650";
    default: return "mips:4000";
    }
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string hex(u64 v) {
    char b[20];
    std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(v & 0xFFFFFFFF));
    return b;
}

// Operand text to "n,n(n)" with every number in 32-bit hex.
// ours: rN, [-]HEX. objdump's: $N, $fN, $fccN, [-]0xHEX, [-]DEC.
std::string canon_operands(const std::string& ops, bool objdump) {
    std::string out;
    size_t i = 0;
    while (i < ops.size()) {
        const char c = ops[i];
        if (c == ',' || c == '(' || c == ')') {
            out += c;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < ops.size() && ops[j] != ',' && ops[j] != '(' && ops[j] != ')') ++j;
        std::string tok = ops.substr(i, j - i);
        i = j;
        u64 v = 0;
        if (objdump) {
            if (tok.rfind("$fcc", 0) == 0)
                v = std::strtoull(tok.c_str() + 4, nullptr, 10);
            else if (tok.rfind("$f", 0) == 0)
                v = std::strtoull(tok.c_str() + 2, nullptr, 10);
            else if (tok[0] == '$')
                v = std::strtoull(tok.c_str() + 1, nullptr, 10);
            else if (tok.rfind("0x", 0) == 0)
                v = std::strtoull(tok.c_str() + 2, nullptr, 16);
            else if (tok.rfind("-0x", 0) == 0)
                v = 0 - std::strtoull(tok.c_str() + 3, nullptr, 16);
            else
                v = static_cast<u64>(std::strtoll(tok.c_str(), nullptr, 10));
        } else {
            if (tok[0] == 'r')
                v = std::strtoull(tok.c_str() + 1, nullptr, 10);
            else if (tok[0] == '-')
                v = 0 - std::strtoull(tok.c_str() + 1, nullptr, 16);
            else
                v = std::strtoull(tok.c_str(), nullptr, 16);
        }
        out += hex(v);
    }
    return out;
}

std::string ours(u32 word, u32 addr) {
    char text[DIS_TEXT_SIZE];
    dis.insn_word = word;
    dis_line(addr, text);
    const std::string t = text;
    const size_t tab = t.find('\t');
    if (tab == std::string::npos) return lower(t);
    return lower(t.substr(0, tab)) + " " + canon_operands(t.substr(tab + 1), false);
}

// objdump's line for the word, in the common form with its known
// differences mapped ("" for a word it does not know).
std::string theirs(const std::string& mnem, const std::string& ops, u32 word) {
    std::string m = mnem, o = canon_operands(ops, true);
    if (m == ".word") return "";
    if (m == "sll" && word == 0) return "nop";
    if (m == "addu" && (word >> 16 & 31) == 0) {
        m = "move";
        o = o.substr(0, o.rfind(','));
    }
    // Aliases objdump keeps with no-aliases: neg rd,rt is sub rd,$0,rt,
    // dli rt,imm is ori rt,$0,imm.
    if (m == "neg" || m == "negu" || m == "dneg" || m == "dnegu") {
        m = m == "neg" ? "sub" : m == "negu" ? "subu" : m == "dneg" ? "dsub" : "dsubu";
        o = o.substr(0, o.find(',')) + ",0" + o.substr(o.find(','));
    }
    if (m == "dli") {
        m = "ori";
        o = o.substr(0, o.find(',')) + ",0" + o.substr(o.find(','));
    }
    if ((m == "div" || m == "divu" || m == "ddiv" || m == "ddivu") && o.rfind("0,", 0) == 0) o = o.substr(2);
    if (m == "break" || m == "syscall") o.clear();
    if (m == "teq" || m == "tge" || m == "tgeu" || m == "tlt" || m == "tltu" || m == "tne") {
        if (std::count(o.begin(), o.end(), ',') == 2) o = o.substr(0, o.rfind(','));
    }
    if (m == "jalr" && o.find(',') == std::string::npos) o = "1f," + o;
    if (m.size() == 2 && m[0] == 'c' && m[1] >= '0' && m[1] <= '3') m = std::string("cop") + m[1];
    return o.empty() ? m : m + " " + o;
}

// Runs objdump on the words (at base, 4 apart) under the architecture;
// one entry per word: {mnemonic, operands}.
std::vector<std::pair<std::string, std::string>> objdump(const std::vector<u32>& words, u32 base, const char* arch) {
    TempDir dir("qzdisasm");
    {
        std::ofstream f(dir / "w.bin", std::ios::binary);
        for (u32 w : words) {
            u8 b[4];
            put_be32(b, w);
            f.write(reinterpret_cast<const char*>(b), 4);
        }
    }
    char vma[16];
    std::snprintf(vma, sizeof vma, "0x%08x", base);
    const std::string cmd = std::string(objdump_path) + " -D -z -b binary -EB --adjust-vma=" + vma +
                            " -M no-aliases,gpr-names=numeric,fpr-names=numeric,cp0-names=numeric,reg-names=numeric"
                            " -m " + arch + " " + (dir / "w.bin") + " > " + (dir / "out.txt");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<std::pair<std::string, std::string>> out(words.size());
    std::ifstream in(dir / "out.txt");
    std::string line;
    while (std::getline(in, line)) {
        // "    80000400:\t27bdffe8 \taddiu\t$29,$29,-24"
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        const u64 at = std::strtoull(line.c_str(), nullptr, 16);
        const size_t t1 = line.find('\t', colon + 2);
        if (t1 == std::string::npos) continue;
        const std::string rest = line.substr(t1 + 1);
        const size_t t2 = rest.find('\t');
        const u64 index = ((at & 0xFFFFFFFF) - base) / 4;
        if (index >= words.size()) continue;
        out[index] = {rest.substr(0, t2), t2 == std::string::npos ? "" : rest.substr(t2 + 1)};
    }
    return out;
}

int row_of(u32 word) {
    dis.insn_word = word;
    dis_decode(DIS_TEXT);
    return prs.cmd_err ? -1 : dis.row;
}

struct Mismatch {
    u32 word;
    std::string ours, theirs;
};

// Objdump's catch-alls and gaps that differ by design: CVT.S.L and
// CVT.D.L are not rows here (they show as the COP1 catch-all).
bool known_difference(const std::string& our, const std::string& their) {
    if (our.rfind("cop1 ", 0) == 0 && (their.rfind("cvt.s.l ", 0) == 0 || their.rfind("cvt.d.l ", 0) == 0)) return true;
    return false;
}

// What objdump knows and this table leaves out: the coprocessor-0
// control moves (no such registers on this CPU) and the MIPS16 jump.
bool not_in_table(const std::string& their) {
    for (const char* m : {"cfc0 ", "ctc0 ", "jalx "})
        if (their.rfind(m, 0) == 0) return true;
    return false;
}

// Compares the words, each under its row's architecture; words that no
// row decodes must be unknown to objdump under the R4000 and the R8000
// too, apart from the instructions this table leaves out.
std::vector<Mismatch> compare(const std::vector<u32>& words, u32 base) {
    std::map<std::string, std::vector<size_t>> by_arch;
    for (size_t i = 0; i < words.size(); ++i) {
        const int r = row_of(words[i]);
        by_arch[r < 0 ? "none" : arch_for(r)].push_back(i);
    }
    std::vector<Mismatch> bad;
    for (const auto& [arch, idx] : by_arch) {
        std::vector<u32> group;
        for (size_t i : idx) group.push_back(words[i]);
        // Each word keeps its own address: objdump sees the group at base,
        // so branch targets are compared at the group's addresses.
        const std::vector<const char*> archs =
            arch == "none" ? std::vector<const char*>{"mips:4000", "mips:8000"} : std::vector<const char*>{arch.c_str()};
        for (const char* a : archs) {
            const auto lines = objdump(group, base, a);
            for (size_t k = 0; k < group.size(); ++k) {
                const u32 addr = base + static_cast<u32>(k) * 4;
                const std::string our = ours(group[k], addr);
                const std::string their = theirs(lines[k].first, lines[k].second, group[k]);
                if (arch == "none") {
                    if (!their.empty() && !not_in_table(their))
                        bad.push_back({group[k], our, std::string(a) + ": " + their});
                    continue;
                }
                if (our != their && !known_difference(our, their)) bad.push_back({group[k], our, their});
            }
        }
    }
    return bad;
}

std::string report(const std::vector<Mismatch>& bad) {
    std::ostringstream s;
    int n = 0;
    for (const Mismatch& m : bad) {
        if (++n > 80) break;
        s << std::hex << m.word << ": ours \"" << m.ours << "\" objdump \"" << m.theirs << "\"\n";
    }
    return s.str();
}

class Objdump : public ::testing::Test {
protected:
    void SetUp() override {
        if (!objdump_present()) GTEST_SKIP() << "mips-linux-gnu-objdump is not installed (scripts/setup.sh installs it)";
        all_defaults();
    }
    void TearDown() override { all_defaults(); }
};

TEST_F(Objdump, EveryRowAgreesOnRandomOperands) {
    std::mt19937 rng(1234);
    std::vector<u32> words;
    std::vector<int> hits(OP_ROWS);
    for (int r = 0; r < OP_ROWS; ++r) {
        const op_entry& e = op_table[static_cast<size_t>(r)];
        for (int k = 0; k < 48; ++k) {
            const u32 free = k == 0 ? 0 : k == 1 ? ~0u : static_cast<u32>(rng());
            const u32 w = e.match | (free & ~e.mask);
            if (row_of(w) != r) continue;
            words.push_back(w);
            ++hits[static_cast<size_t>(r)];
        }
    }
    // Every row decodes some word of its own, except the one-operand
    // BREAK and SYSCALL rows, which their plain rows always take first.
    for (int r = 0; r < OP_ROWS; ++r)
        EXPECT_EQ(hits[static_cast<size_t>(r)] == 0, r == 90 || r == 92) << op_table[static_cast<size_t>(r)].name;
    const auto bad = compare(words, 0x80000000);
    EXPECT_TRUE(bad.empty()) << bad.size() << " of " << words.size() << " differ:\n" << report(bad);
}

TEST_F(Objdump, RandomWordsAgree) {
    std::mt19937 rng(77);
    std::vector<u32> words;
    for (int k = 0; k < 20000; ++k) words.push_back(static_cast<u32>(rng()));
    // And as many again in the crowded opcodes: SPECIAL, REGIMM, COP0-COP3.
    const u32 crowded[] = {0x00, 0x01, 0x10, 0x11, 0x12, 0x13};
    for (int k = 0; k < 20000; ++k)
        words.push_back((static_cast<u32>(rng()) & 0x03FFFFFF) | crowded[static_cast<size_t>(k) % 6] << 26);
    // Across the sign boundary of the address space.
    const auto bad = compare(words, 0x7FFE0000);
    EXPECT_TRUE(bad.empty()) << bad.size() << " of " << words.size() << " differ:\n" << report(bad);
}

}  // namespace
