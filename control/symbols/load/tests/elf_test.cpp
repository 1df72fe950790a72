// The ELF and DWARF 1 readers on the real fixture program (prog-dw1.elf,
// held to what its DWARF twin prog-dwarf.elf says through readelf, by
// twin_facts.py), on files of the test writer (elf_writer.h), and in a
// whole session on the simulated target.
#include "control/symbols/load/elf.h"
#include "control/symbols/load/dwarf1.h"
#include "control/symbols/load/tests/elf_writer.h"
#include "control/symbols/load/tests/load_fixture.h"
#include "control/symbols/expr/eval.h"
#include "control/target/memaccess.h"
#include "control/target/target_state.h"
#include "tests/support/harness.h"
#include "tests/support/storedump.h"
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace {

// A command's standard output, "" when it fails.
std::string command_output(const std::string& cmd) {
    // Output is gathered in blocks of up to 4096 bytes until fread returns 0. A command that
    // cannot be started also yields "", so callers see one kind of failure.
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    // The exit status is known only after pclose, so output already gathered is thrown away when
    // the command ends with a non-zero status. A half-finished listing is never taken for a whole
    // one.
    return pclose(f) == 0 ? out : std::string();
}

// What the DWARF twin of a fixture program (prog/ or sample/) says.
std::vector<std::vector<std::string>> twin_facts(const std::string& program, const std::string& kind) {
    // The script's text is kept per program for the life of the test process, so the many calls of
    // one run start Python once per program. An empty text is kept as well: a missing twin or a
    // failed script is not tried again.
    static std::map<std::string, std::string> texts;
    if (!texts.count(program)) {
        const std::string twin = fixture_path(program + "/prog-dwarf.elf");
        texts[program] = file_exists(twin)
                             ? command_output("python3 " QZ_LOAD_TEST_DIR "/twin_facts.py " + twin + " 2>/dev/null")
                             : std::string();
    }
    std::vector<std::vector<std::string>> out;
    std::istringstream in(texts[program]);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::vector<std::string> f;
        for (std::string s; w >> s;) f.push_back(s);
        // The first word of a line is its kind and is dropped. A caller's index 0 is therefore the
        // first word after the kind, in the order the script prints them.
        if (!f.empty() && f[0] == kind) out.push_back(std::vector<std::string>(f.begin() + 1, f.end()));
    }
    return out;
}

// Base 0 takes both decimal and 0x numbers, but reads a leading 0 as octal. A minus sign is
// accepted too and wraps: "-8" becomes 0xFFFFFFF8 after the cast, which is how the store holds a
// negative frame offset. Text that is no number throws.
u32 num(const std::string& s) { return static_cast<u32>(std::stoul(s, nullptr, 0)); }

// Types whose size DWARF 1 cannot carry in the store: 64-bit integers
// become char, _Bool no type at all.
bool size_not_kept(const std::string& base) {
    return base == "long_long_int" || base == "long_long_unsigned_int" || base == "_Bool" || base == "long_double";
}

std::string name_of(u32 handle) {
    char buf[OBJ_NAME_MAX + 2];
    mix_get_string(handle, buf, sizeof buf);
    return buf;
}

// Sections that objdump -h marks CONTENTS, ALLOC, LOAD: (address, file offset, size).
std::vector<std::tuple<u32, u32, u32>> loaded_sections(const std::string& path) {
    std::vector<std::tuple<u32, u32, u32>> out;
    // objdump prints two lines for a section, first the name and numbers, then the flags. The loop
    // recognises the flags line and parses the one before it, kept in prev. Without the tool the
    // result is empty, which the tests that check for it report as a failure.
    std::istringstream in(command_output("mips-linux-gnu-objdump -h " + path));
    std::string line, prev;
    while (std::getline(in, line)) {
        if (line.find("CONTENTS") != std::string::npos && line.find("ALLOC") != std::string::npos &&
            line.find("LOAD") != std::string::npos) {
            std::istringstream w(prev);
            std::string idx, name, size, vma, lma, off;
            w >> idx >> name >> size >> vma >> lma >> off;
            // The columns are hexadecimal without a prefix. The "0x" is needed because num would
            // otherwise read 00000400 as octal, giving 256 instead of 1024.
            out.emplace_back(num("0x" + vma), num("0x" + off), num("0x" + size));
        }
        prev = line;
    }
    return out;
}

// The DWARF 1 variant of a fixture program against its DWARF twin.
class Dw1Prog : public LoadTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Order matters: the base fixture must be ready before a file is put in place, and the facts
    // are asked for only once the program is known to exist. Each skip returns from here, so the
    // test body runs only with a loaded program and a working twin.
    void SetUp() override {
        LoadTest::SetUp();
        program_ = GetParam();
        if (!put_fixture(program_ + "/prog-dw1.elf", "prog.elf")) GTEST_SKIP() << "no MIPS fixtures";
        if (facts("func").empty()) GTEST_SKIP() << "no readelf for the twin";
        ASSERT_EQ(load("prog.elf"), LOAD_OK);
    }
    std::vector<std::vector<std::string>> facts(const std::string& kind) { return twin_facts(program_, kind); }
    std::string program_;
    // Local records by (scope start, scope size, name): (kind, value, type).
    std::map<std::tuple<u32, u32, std::string>, std::tuple<int, u32, u32>> scoped_locals() {
        // The local records form one flat list in which a scope record covers those after it. The
        // walk remembers the last scope and drops it at a module or end record, so later records
        // are filed under the empty scope. For a repeated key emplace keeps the first record.
        std::map<std::tuple<u32, u32, std::string>, std::tuple<int, u32, u32>> out;
        l_symbol scope;
        for (u32 i = 0; i < locals.local_count; ++i) {
            const l_symbol r = local_record(i);
            if (r.kind == LK_SCOPE) scope = r;
            if (r.kind == LK_MODULE || r.kind == LK_END) scope = {};
            // The range test relies on the kinds of variables being numbered without a gap from
            // LK_STATIC to LK_REGISTER. A new kind placed between them would be taken in here.
            if (r.kind < LK_STATIC || r.kind > LK_REGISTER) continue;
            out.emplace(std::make_tuple(scope.value, scope.size, name_of(r.name)), std::make_tuple(r.kind, r.value, r.type));
        }
        return out;
    }
    // ser_global answers with the record's index plus one, and 0 for no match, hence the r - 1. A
    // name that is not found gives type 0 instead of a failure, so the caller's size or descriptor
    // check has to catch it.
    u32 global_type(const std::string& name) {
        const int r = ser_global(name.c_str(), SER_EXACT);
        return r > 0 ? sym_record(static_cast<u32>(r - 1)).type : 0;
    }
};

TEST_P(Dw1Prog, OnlyTheLoadedSectionsReachTheTargetAsObjdumpShowsThem) {
    const std::string path = fixture_path(program_ + "/prog-dw1.elf");
    const std::string file = file_text(path);
    const auto secs = loaded_sections(path);
    ASSERT_FALSE(secs.empty());
    // The expected memory image is built byte by byte from objdump's addresses and the raw file.
    // Comparing it whole catches missing bytes, wrong bytes and bytes written where nothing
    // belongs; the size is compared first because it gives a readable number on failure.
    std::map<u32, u8> want;
    for (const auto& [vma, off, size] : secs)
        for (u32 i = 0; i < size; ++i) want[vma + i] = static_cast<u8>(file.at(off + i));
    EXPECT_EQ(written().bytes.size(), want.size());
    EXPECT_TRUE(written().bytes == want);
    for (const auto& [addr, n] : written().pieces) EXPECT_LE(n, ELF_PIECE);
    EXPECT_EQ(locals.dwarf_flag, 1);
}

TEST_P(Dw1Prog, GlobalsAndTheirTypesAgreeWithTheTwin) {
    for (const auto& g : facts("global")) {
        // The store holds C names with a leading underscore, the twin without one, so every lookup
        // adds it. The entry symbol _start is found as __start for the same reason.
        const int r = ser_global(("_" + g[0]).c_str(), SER_EXACT);
        ASSERT_GT(r, 0) << g[0];
        EXPECT_EQ(sym_record(static_cast<u32>(r - 1)).value, num(g[1])) << g[0];
    }
    int sized = 0;
    for (const auto& v : facts("gvar")) {
        if (size_not_kept(v[3])) continue;
        EXPECT_EQ(chain_size(global_type("_" + v[0])), num(v[2])) << v[0];
        ++sized;
    }
    // Sizes that cannot be compared are skipped above, so this lower bound keeps the test from
    // passing with hardly anything checked.
    EXPECT_GT(sized, 2);
    u32 start = 0;
    ASSERT_EQ(sym_value_by_name("__start", &start), 1);
    EXPECT_EQ(reg_copy.gpr[REG_PC], start);
}

TEST_P(Dw1Prog, FunctionsAndScopesAgreeWithTheTwin) {
    // Scopes are collected as (start, size) pairs. The twin gives an end address that lies one
    // past the function, so the size looked up is hi - lo, and the last address that the segment
    // bounds must cover is hi - 1.
    std::set<std::pair<u32, u32>> scopes;
    for (u32 i = 0; i < locals.local_count; ++i) {
        const l_symbol r = local_record(i);
        if (r.kind == LK_SCOPE) scopes.insert({r.value, r.size});
    }
    const auto statics = scoped_locals();
    for (const auto& f : facts("func")) {
        const u32 lo = num(f[1]), hi = num(f[2]), params = num(f[3]);
        EXPECT_TRUE(scopes.count({lo, hi - lo})) << f[0];
        u32 chain = 0;
        // A function visible outside its file has its type in the global record. One that is not
        // is found among the locals as a static whose value is its start address; the address must
        // match as well as the name, since the scope part of the key is ignored.
        if (f[4] == "1") {
            chain = global_type("_" + f[0]);
        } else {
            bool found = false;
            for (const auto& [key, rec] : statics)
                if (std::get<2>(key) == f[0] && std::get<0>(rec) == LK_STATIC && std::get<1>(rec) == lo) {
                    chain = std::get<2>(rec);
                    found = true;
                }
            EXPECT_TRUE(found) << f[0];
        }
        u8 d[16];
        ASSERT_EQ(chain_desc(chain, d, sizeof d), static_cast<int>(FUNC_DESC_SIZE)) << f[0];
        EXPECT_EQ(d[0], DT_FUNCTION) << f[0];
        EXPECT_EQ(d[FUNC_PARAM_COUNT], params) << f[0];
        EXPECT_LE(store.csegadr, lo);
        EXPECT_GE(store.dsegadr, hi - 1);
    }
}

// Every line entry of the store's line tables: (address, line), in file order.
std::vector<std::pair<u32, int>> line_entries() {
    std::vector<std::pair<u32, int>> out;
    u32 p = 0;
    for (int files = 0; files < 1000; ++files) {
        const u8* hp = lno1_getp(p);
        if (!hp) break;
        const lno_block h = lno_decode(hp);
        // lno2_getp takes only an index, so the current block has to be chosen here before its
        // entries are read. This changes the shared line state, which is left at the last block
        // visited.
        lines.lno_point_no = static_cast<u16>(p);
        for (u32 k = 0; k < h.count; ++k) {
            const lno_body e = lno_body_decode(lno2_getp(k));
            out.push_back({e.addr, e.line});
        }
        // A link that does not move forward ends the walk. Together with the limit of 1000 blocks
        // this keeps a damaged chain from looping for ever.
        if (h.next <= p) break;
        p = h.next;
    }
    return out;
}

TEST_P(Dw1Prog, LinesAtEveryInstructionAgreeWithTheTwin) {
    // The line of an address: that of the nearest entry at or below it.
    const auto entries = line_entries();
    ASSERT_FALSE(entries.empty());
    // A linear search that does not need sorted entries. With entries (0x400, 10) and (0x404, 11),
    // address 0x408 gives 11 and 0x3FC gives -1. The test a >= best lets the later of two entries
    // at the same address win, and line < 0 admits the first candidate.
    auto line_at = [&](u32 addr) {
        int line = -1;
        u32 best = 0;
        for (const auto& [a, l] : entries)
            if (a <= addr && (line < 0 || a >= best)) {
                best = a;
                line = l;
            }
        return line;
    };
    int checked = 0, wrong = 0;
    for (const auto& l : facts("line")) {
        const int line = line_at(num(l[0]));
        if (line != static_cast<int>(num(l[1]))) {
            // Only the first nine differences are printed, since one shifted table would otherwise
            // flood the output. The count goes on and is checked after the loop.
            if (++wrong < 10) ADD_FAILURE() << std::hex << num(l[0]) << std::dec << ": " << line << " not " << l[1];
        }
        ++checked;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 500);   // both programs have more
    EXPECT_EQ(lines.smode, 2);
}

TEST_P(Dw1Prog, StructureUnionLayoutsAndBitFieldsAgreeWithTheTwin) {
    // Members are looked up through the chain found for their structure's tag, so the structures
    // have to be gone through first. A tag missing from this map would give type 0.
    std::map<std::string, u32> tags;
    int members = 0, fields = 0;
    for (const auto& s : facts("struct")) {
        const u32 chain = struct_by_tag(s[0].c_str());
        ASSERT_NE(chain, 0u) << s[0];
        EXPECT_EQ(chain_size(chain), num(s[1])) << s[0];
        tags[s[0]] = chain;
    }
    for (const auto& m : facts("member")) {
        // The value starts out zeroed, so after member_find its location is the member's offset
        // from the start of the structure. An ordinary member must leave the bit field word at 0.
        eval_value v{};
        v.type = tags[m[0]];
        ASSERT_EQ(member_find(&v, m[1].c_str()), 1) << m[0] << "." << m[1];
        EXPECT_EQ(v.location, num(m[2])) << m[0] << "." << m[1];
        EXPECT_EQ(v.bitfield, 0) << m[0] << "." << m[1];
        ++members;
    }
    for (const auto& b : facts("bits")) {
        eval_value v{};
        v.type = tags[b[0]];
        ASSERT_EQ(member_find(&v, b[1].c_str()), 1) << b[0] << "." << b[1];
        EXPECT_EQ(v.location, num(b[2])) << b[0] << "." << b[1];
        // The word packs the width in the high byte and the position of the lowest bit in the low
        // byte. A field of 3 bits at position 25 is 3 * 256 + 25 = 793.
        EXPECT_EQ(v.bitfield, num(b[3]) << 8 | num(b[4])) << b[0] << "." << b[1];
        ++fields;
    }
    EXPECT_GT(members, 5);
    EXPECT_GT(fields, 3);
}

TEST_P(Dw1Prog, EnumerationsAgreeWithTheTwin) {
    // Every enumeration descriptor by its tag: name -> value.
    std::map<std::string, std::map<std::string, s32>> enums;
    // Enumerations are found by trying every descriptor handle in turn, as no lookup by tag is
    // used here. A result under 2 covers both a failure and a descriptor too short to hold a name.
    for (u32 c = CHAIN_FIRST_DESC; c < CHAIN_FIRST_DESC + chains.chain_count; ++c) {
        u8 d[1024];
        const int n = chain_desc(c, d, sizeof d);
        if (n < 2 || d[0] != DT_ENUM) continue;
        int i = 1;
        // Reads the name at i and moves past it. The length is in the second byte and the
        // characters follow: with i = 1 and length 4 they are bytes 3 to 6, and i becomes 7. Calls
        // must follow the layout, first the tag, then each item before its value.
        auto name = [&] {
            std::string s(reinterpret_cast<char*>(d + i + 2), d[i + 1]);
            i += 2 + d[i + 1];
            return s;
        };
        const std::string tag = name();
        while (i < n) {
            const std::string item = name();
            u32 v = 0;
            // A value is a form byte followed by 1, 2 or 4 bytes, so i moves on by 2, 3 or 5. The
            // two short forms are widened without a sign; a negative value comes out right only
            // from the four-byte form, through the cast to s32.
            if (d[i] == DE_NUM8) v = d[i + 1], i += 2;
            else if (d[i] == DE_NUM16) v = get_le16(d + i + 1), i += 3;
            else v = get_le32(d + i + 1), i += 5;
            enums[tag][item] = static_cast<s32>(v);
        }
    }
    int items = 0;
    for (const auto& e : facts("enum")) {
        ASSERT_TRUE(enums.count(e[0])) << e[0];
        EXPECT_EQ(enums[e[0]][e[1]], static_cast<s32>(std::stol(e[2]))) << e[0] << " " << e[1];
        ++items;
    }
    EXPECT_GT(items, 2);
}

TEST_P(Dw1Prog, ParametersAndLocalsWithTheirFrameOffsetsAgreeWithTheTwin) {
    const auto recs = scoped_locals();
    int checked = 0;
    for (const auto& v : facts("var")) {
        // The scope is part of the key because the same variable name may occur in many functions.
        // Start, size and name must all agree with the twin before kind, value and type size are
        // compared.
        const auto key = std::make_tuple(num(v[0]), num(v[1]), v[2]);
        auto it = recs.find(key);
        ASSERT_NE(it, recs.end()) << v[2] << " in " << std::hex << num(v[0]);
        const int kind = v[3] == "frame" ? LK_FRAME : v[3] == "register" ? LK_REGISTER : LK_STATIC;
        EXPECT_EQ(std::get<0>(it->second), kind) << v[2];
        EXPECT_EQ(std::get<1>(it->second), num(v[4])) << v[2];
        if (!size_not_kept(v[6])) {
            EXPECT_EQ(chain_size(std::get<2>(it->second)), num(v[5])) << v[2];
        }
        ++checked;
    }
    EXPECT_GT(checked, 40);   // both programs have more
    // File statics, and the one whose name ends in "Thread" also as a global.
    for (const auto& s : facts("svar")) {
        bool found = false;
        // The facts give no scope for these, so all records are searched by name, kind and
        // address.
        for (const auto& [key, rec] : recs)
            if (std::get<2>(key) == s[0] && std::get<0>(rec) == LK_STATIC && std::get<1>(rec) == num(s[1])) found = true;
        EXPECT_TRUE(found) << s[0];
    }
    if (program_ == "prog") {
        u32 thread = 0;
        EXPECT_EQ(sym_value_by_name("_mainThread", &thread), 1);
    }
}

TEST_P(Dw1Prog, ASecondLoadBuildsTheSameStore) {
    // The dump of the first load is the reference. Clearing the store and loading the same file
    // again must give the same text, which shows that the result does not depend on anything left
    // over from the first load.
    const std::string first = store_dump();
    sym_clear_all();
    written() = {};
    ASSERT_EQ(load("prog.elf"), LOAD_OK);
    EXPECT_EQ(store_dump(), first);
}

INSTANTIATE_TEST_SUITE_P(Programs, Dw1Prog, ::testing::Values("prog", "sample"));

// ---------------------------------------------------------------- written files

constexpr u32 TEXT = 0x80000400;

// A small program: code, data, the sections that never load, globals, and
// DWARF 1 with one unit, one function with a parameter and a local, a
// structure with a bit field, and its line table.
struct SmallProg {
    // Tests may change w, debug, line or text before build(), which appends the standard sections
    // and symbols to w. Sections added earlier therefore come first in the file. A second build()
    // would append everything again; to alter a standard section, call build() once, edit w.secs
    // and then call w.build().
    ElfWriter w;
    std::string debug, line;
    // The length is given because the bytes include zeros, at which a plain string literal would
    // end.
    std::string text = std::string("\x27\xBD\xFF\xE8\x00\x00\x00\x00\x03\xE0\x00\x08\x00\x00\x00\x00", 16);
    SmallProg() {
        using namespace dw1w;
        line = line_unit(TEXT, {{10, 0}, {11, 4}, {12, 8}});
        // Offsets are laid out by hand: the unit, a structure at S, the function.
        std::string member_a = entry(13, name("a") + fund(7) + loc_member(0));
        // The bit field lies in a 4-byte unit at offset 4, starts 4 bits from the top and is 3
        // bits wide. Counted from the low end that is position 32 - 4 - 3 = 25, the number the
        // store is expected to hold.
        std::string member_b =
            entry(13, name("b") + fund(9) + a32(0xB6, 4) + a16(0xC5, 4) + a32(0xD6, 3) + loc_member(4));
        const std::string cu_attrs = name("dir/small.c") + a32(0x111, TEXT) + a32(0x121, TEXT + 16) + a32(0x106, 0);
        // An entry starts with a 4-byte length and a 2-byte tag, so the unit's entry takes 6 bytes
        // plus its attributes. The structure follows directly, and this sum is its offset in
        // .debug. Putting anything between the two would make the parameter's type reference point
        // elsewhere.
        const u32 s_ofs = static_cast<u32>(6 + cu_attrs.size());
        std::string st = entry(19, name("pair") + a32(0xB6, 8));
        std::string fn_attrs = name("main") + fund(7) + a32(0x111, TEXT) + a32(0x121, TEXT + 16);
        std::string fn = entry(6, fn_attrs);
        std::string p = entry(5, name("arg") + user(s_ofs) + loc_frame(24));
        std::string l = entry(12, name("local") + fund(4) + loc_frame(-8));
        // The null entries close the nesting from the inside out: the first ends the structure's
        // members, the second the function's parameter and local, the last the unit.
        debug = entry(17, cu_attrs) + st + member_a + member_b + null_entry() + fn + p + l + null_entry() +
                null_entry();
    }
    std::string build() {
        w.secs.push_back({".text", 1, 6, TEXT, text});
        w.secs.push_back({".data", 1, 3, TEXT + 0x100, std::string("\x11\x22\x33\x44", 4)});
        w.secs.push_back({".bss", 8, 3, TEXT + 0x200, std::string(8, '\0')});
        // Like .text this section is marked as allocated (flag 2) and has contents, yet it must
        // not be written. Type and flags alone do not decide what is loaded.
        w.secs.push_back({".reginfo", 1, 2, 0, std::string(24, '\x55')});
        w.secs.push_back({".pdr", 1, 0, 0, std::string(32, '\x66')});
        w.secs.push_back({".comment", 1, 0, 0, "GCC"});
        w.secs.push_back({".debug", 1, 0, 0, debug});
        w.secs.push_back({".line", 1, 0, 0, line});
        // The last number holds the binding in the high half and the type in the low half: 0x12 is
        // a global function, 0x10 global without a type, 0x11 a global object, 0x02 a local
        // function. The local one is there to show that it stays out of the globals.
        w.syms.push_back({"main", TEXT, 0x12});
        // The start symbol is 4 bytes past the start of .text, so a program counter set from the
        // section address would be noticed.
        w.syms.push_back({"_start", TEXT + 4, 0x10});
        w.syms.push_back({"value", TEXT + 0x100, 0x11});
        w.syms.push_back({"local_only", TEXT + 8, 0x02});
        return w.build();
    }
};

TEST_F(LoadTest, AWrittenProgramLoadsItsCodeSymbolsAndDwarf1) {
    SmallProg p;
    put("small.elf", p.build());
    // The free handles are counted before the load and must be the same after it, so a file left
    // open shows up.
    const int handles = free_handles();
    ASSERT_EQ(load("small.elf"), LOAD_OK);
    EXPECT_EQ(free_handles(), handles);
    // Code and data only: .bss, .reginfo, .pdr and .comment never.
    EXPECT_EQ(written().bytes.size(), 20u);
    EXPECT_EQ(written().bytes.at(TEXT), 0x27);
    EXPECT_EQ(written().bytes.at(TEXT + 0x103), 0x44);
    EXPECT_EQ(ser_global("_local_only", SER_EXACT), 0);
    EXPECT_EQ(reg_copy.gpr[REG_PC], TEXT + 4);
    // main: int (), one parameter.
    u8 d[64];
    const int r = ser_global("_main", SER_EXACT);
    ASSERT_GT(r, 0);
    ASSERT_EQ(chain_desc(sym_record(static_cast<u32>(r - 1)).type, d, sizeof d), static_cast<int>(FUNC_DESC_SIZE));
    // The type that the function returns is stored little-endian from byte 3 of the descriptor,
    // although the program itself is big-endian.
    EXPECT_EQ(get_le32(d + 3), BT_INT);
    EXPECT_EQ(d[FUNC_PARAM_COUNT], 1);
    // The structure, with b:3 at bit 4 of its second word (low-bit position 25).
    const u32 pair = struct_by_tag("pair");
    ASSERT_NE(pair, 0u);
    EXPECT_EQ(chain_size(pair), 8u);
    eval_value v{};
    v.type = pair;
    ASSERT_EQ(member_find(&v, "b"), 1);
    EXPECT_EQ(v.location, 4u);
    EXPECT_EQ(v.bitfield, 3 << 8 | 25);
    // Module, scope, parameter and local.
    ASSERT_GE(locals.local_count, 4u);
    EXPECT_EQ(local_record(0).kind, LK_MODULE);
    EXPECT_EQ(name_of(local_record(0).name), "small.c");
    EXPECT_EQ(local_record(1).kind, LK_SCOPE);
    EXPECT_EQ(local_record(1).size, 16u);
    EXPECT_EQ(local_record(2).kind, LK_FRAME);
    EXPECT_EQ(local_record(2).value, 24u);
    EXPECT_EQ(local_record(2).type, pair);
    EXPECT_EQ(local_record(3).value, static_cast<u32>(-8));
    EXPECT_EQ(local_record(3).type, BT_SHORT);
    int line = 0;
    ASSERT_NE(src_addr_line(TEXT + 8, &line), nullptr);
    EXPECT_EQ(line, 12);
}

TEST_F(LoadTest, ElfLoadsWithoutSymbolsWriteTheCodeAndKeepTheStore) {
    SmallProg p;
    put("small.elf", p.build());
    // A symbol put in beforehand shows both sides: with symbols turned off the load must neither
    // clear the store nor add main, _start or value, so the count stays 1.
    symset("_user", 1, 0);
    ASSERT_EQ(load("small.elf", 0), LOAD_OK);
    EXPECT_EQ(written().bytes.size(), 20u);
    EXPECT_EQ(store.sym_count, 1u);
}

// The host requests of a load: reads (plain and long) and seeks counted,
// and reads cut short on request (the file seen to end early).
struct CountingHost {
    // The state is static because the replaced requests are plain functions without an object to
    // refer to. Only one CountingHost may therefore exist at a time; a second one would reset the
    // counts and take the first one's table for the real host.
    static inline const host_ops* real = nullptr;
    static inline int reads = 0, seeks = 0;
    static inline int runs_left = -1;   // >= 0: whole run-sized reads before one cut short
    static inline bool ended = false;
    static int read(host_fd h, void* buf, int n) {
        ++reads;
        if (ended) return 0;
        // The size test comes before the decrement, so small header reads do not use up runs_left.
        // With runs_left = 1 the first large read passes, the second is cut to 3000 bytes and sets
        // ended, and every read after that returns 0.
        if (runs_left >= 0 && n >= static_cast<int>(OBJ_COPY_RUN) && runs_left-- == 0) {
            ended = true;
            return real->read(h, buf, 3000);
        }
        return real->read(h, buf, n);
    }
    static s32 read_long(host_fd h, s32 n) {
        ++reads;
        if (ended) return 0;
        if (runs_left >= 0 && n >= static_cast<s32>(OBJ_COPY_RUN) && runs_left-- == 0) {
            ended = true;
            return real->read_long(h, 3000);
        }
        return real->read_long(h, n);
    }
    static s32 lseek(host_fd h, s32 offset, int whence) {
        ++seeks;
        return real->lseek(h, offset, whence);
    }
    host_ops ops{};
    CountingHost() {
        // The real table is saved and copied first, so requests not replaced here still work. The
        // installed pointer refers to the ops member, which is why copying is forbidden and why
        // the destructor puts the real table back.
        real = host_current();
        ops = *real;
        ops.read = read;
        ops.read_long = read_long;
        ops.lseek = lseek;
        reads = seeks = 0;
        runs_left = -1;
        ended = false;
        host_install(&ops);
    }
    ~CountingHost() { host_install(real); }
    CountingHost(const CountingHost&) = delete;
    CountingHost& operator=(const CountingHost&) = delete;
};

// A section of three runs and a bit, with bytes that show their position.
constexpr u32 BIG_AT = TEXT + 0x10000;
const std::string& big_section() {
    static const std::string data = [] {
        std::string d(3 * OBJ_COPY_RUN + 1000, '\0');
        // i * 7 alone repeats every 256 bytes, so a piece taken from the wrong offset could look
        // right. Adding i >> 9 shifts the pattern by one every 512 bytes: byte 0 is 0, byte 512 is
        // 1.
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(i * 7 + (i >> 9));
        return d;
    }();
    return data;
}

TEST_F(LoadTest, ALargeSectionReachesTheTargetInPiecesFromFewHostRequests) {
    SmallProg small;
    put("small.elf", small.build());
    SmallProg p;
    p.w.secs.push_back({".big", 1, 3, BIG_AT, big_section()});
    put("big.elf", p.build());
    // The small program's requests serve as the base line, so only the cost of the added section
    // is measured. The inner block ends the first CountingHost before the second is created.
    int small_requests = 0;
    {
        CountingHost host;
        ASSERT_EQ(load("small.elf", 0), LOAD_OK);
        small_requests = host.reads + host.seeks;
    }
    written() = {};
    CountingHost host;
    ASSERT_EQ(load("big.elf", 0), LOAD_OK);
    const std::string& data = big_section();
    // The pieces must join without gap or overlap: each starts where the last ended, and each is
    // full except possibly the final one. Lower addresses belong to the small program's own
    // sections and are passed over.
    u32 next = BIG_AT;
    for (const auto& [addr, n] : written().pieces) {
        if (addr < BIG_AT) continue;
        EXPECT_EQ(addr, next);
        EXPECT_EQ(n, std::min<u32>(ELF_PIECE, static_cast<u32>(BIG_AT + data.size() - addr)));
        next = addr + n;
    }
    EXPECT_EQ(next, BIG_AT + data.size());
    for (u32 i = 0; i < data.size(); ++i) ASSERT_EQ(written().bytes.at(BIG_AT + i), static_cast<u8>(data[i])) << i;
    // About a seek and one read per run of pieces (7 here, with the section
    // header's own), not a seek and a read per piece (388) nor a read per
    // 32 KB (13 and more).
    EXPECT_LE(host.reads + host.seeks - small_requests, 10);
}

TEST_F(LoadTest, ASectionReadShortWritesItsWholePiecesAndIsIllegal) {
    SmallProg p;
    p.w.secs.push_back({".big", 1, 3, BIG_AT, big_section()});
    put("big.elf", p.build());
    CountingHost host;
    CountingHost::runs_left = 1;   // the second run brings 3000 bytes, then nothing
    EXPECT_EQ(load("big.elf", 0), LOAD_ILLEGAL);
    u32 big = 0;
    for (const auto& [addr, n] : written().pieces)
        if (addr >= BIG_AT) big += n;
    // The first run arrives whole. The 3000 bytes of the second hold one full piece, which is
    // written, and the rest that does not fill a piece is dropped. What did reach the target must
    // still be correct.
    EXPECT_EQ(big, OBJ_COPY_RUN + ELF_PIECE);
    for (u32 i = 0; i < big; ++i) ASSERT_EQ(written().bytes.at(BIG_AT + i), static_cast<u8>(big_section()[i])) << i;
}

TEST_F(LoadTest, RomImageModeWritesNothingAndMsc4RelocatesData) {
    SmallProg p;
    p.w.syms.push_back({"__xfer", 1, 0x10});
    // In the second load the data between __data and __edata moves to __erdata. The byte at TEXT +
    // 0x103 is the fourth of .data, so it must appear at 0x80300003, while the code stays at TEXT.
    p.w.syms.push_back({"__data", TEXT + 0x100, 0x10});
    p.w.syms.push_back({"__edata", TEXT + 0x104, 0x10});
    p.w.syms.push_back({"__erdata", 0x80300000, 0x10});
    put("small.elf", p.build());
    ldr.elf_load_mode = 1;
    ASSERT_EQ(load("small.elf"), LOAD_OK);
    EXPECT_TRUE(written().bytes.empty());
    EXPECT_EQ(settings.msc, MSC_XG);
    // Only the mode is put back. settings.msc keeps the value that the first load gave it, and the
    // second load depends on that.
    ldr.elf_load_mode = 0;
    sym_clear_all();
    written() = {};
    ASSERT_EQ(load("small.elf"), LOAD_OK);   // msc 4 stays: the data goes to __erdata
    EXPECT_EQ(written().bytes.count(TEXT + 0x100), 0u);
    EXPECT_EQ(written().bytes.at(0x80300003), 0x44);
    EXPECT_EQ(written().bytes.at(TEXT), 0x27);
}

TEST_F(LoadTest, MdebugInformationGoesToTheMdebugReader) {
    SmallProg p;
    put("md.elf", [&] {
        ElfWriter w;
        w.secs.push_back({".text", 1, 6, TEXT, p.text});
        // The information is just 96 zero bytes, so the results of the loads below are not
        // checked. What counts is which sections were written, the final msc, and that the DWARF
        // flag stays 0.
        w.secs.push_back({".mdebug", 0x70000005, 0, 0, std::string(96, '\0')});
        w.syms.push_back({"main", TEXT, 0x12});
        return w.build();
    }());
    // msc 5: the scan stops at .mdebug and writes nothing.
    settings.msc = MSC_XS;
    load("md.elf");
    EXPECT_TRUE(written().bytes.empty());
    EXPECT_EQ(locals.dwarf_flag, 0);
    // Another msc: the code is loaded, and .mdebug is still the information read.
    settings.msc = MSC_ASSEMBLER;
    written() = {};
    load("md.elf");
    EXPECT_EQ(written().bytes.size(), p.text.size());
    EXPECT_EQ(settings.msc, MSC_XS);
    EXPECT_EQ(locals.dwarf_flag, 0);
}

TEST_F(LoadTest, ASmallSpareBlockIsTooSmallAWindow) {
    SmallProg p;
    put("small.elf", p.build());
    // The size is counted in units of 16 bytes: 0x1FF * 16 = 8176, one unit short of 8192. The
    // load has to give up before any byte reaches the target.
    settings.spare_paras = 0x1FF;      // under 8 KB
    EXPECT_EQ(load("small.elf"), LOAD_WINDOW_SMALL);
    EXPECT_TRUE(written().bytes.empty());
    EXPECT_EQ(free_handles(), LOCALHOST_FILES);
}

TEST_F(LoadTest, ALongEnumerationIsReadWhole) {
    using namespace dw1w;
    std::string list;
    // Each element is a 4-byte value and a name with its ending zero. Together the 600 elements
    // take 11890 bytes, more than 8 KB, which the test confirms before loading.
    for (int i = 0; i < 600; ++i) list += u32be(static_cast<u32>(i * 3)) + "ITEM_NUMBER_" + std::to_string(i) + '\0';
    const std::string cu = entry(17, name("e.c") + a32(0x111, TEXT) + a32(0x121, TEXT + 16));
    // The enumeration comes straight after the unit's entry, so the size of that entry is its
    // offset. The variable's type refers to it.
    const u32 e_ofs = static_cast<u32>(cu.size());
    const std::string en = entry(4, name("big") + a32(0xB6, 4) + block4(0xF4, list));
    const std::string var = entry(7, name("value") + user(e_ofs) + loc_addr(TEXT + 0x100));
    SmallProg p;
    p.debug = cu + en + var + null_entry();
    put("e.elf", p.build());
    ASSERT_GT(en.size(), 8192u);
    ASSERT_EQ(load("e.elf"), LOAD_OK);
    const int r = ser_global("_value", SER_EXACT);
    ASSERT_GT(r, 0);
    std::vector<u8> d(16384);
    const int n = chain_desc(sym_record(static_cast<u32>(r - 1)).type, d.data(), static_cast<u32>(d.size()));
    ASSERT_GT(n, 8000);
    // The last item is searched for in the raw descriptor, since a list cut off on the way would
    // lack exactly that one.
    const std::string text(d.begin(), d.begin() + n);
    EXPECT_NE(text.find("ITEM_NUMBER_599"), std::string::npos);
}

// Byte-level faults: each a result of 2, every handle closed, the store
// usable afterwards.
TEST_F(LoadTest, MalformedElfAndDwarf1AreIllegal) {
    using namespace dw1w;
    // Wraps entries in a valid unit with its closing null entry, so that the fault under test is
    // the only thing wrong. with_debug then puts the result into an otherwise good program and
    // replaces the line table only when one is given.
    auto cu = [](const std::string& kids) {
        return entry(17, name("m.c") + a32(0x111, TEXT) + a32(0x121, TEXT + 16) + a32(0x106, 0)) + kids +
               null_entry();
    };
    auto with_debug = [&](const std::string& debug, std::string line = "") {
        SmallProg p;
        p.debug = debug;
        if (!line.empty()) p.line = line;
        return p.build();
    };
    // None of these entries is closed by a null entry, so each one becomes the child of the one
    // before, 35 levels deep.
    std::string nested;
    for (int i = 0; i < 35; ++i) nested += entry(11, a32(0x111, TEXT) + a32(0x121, TEXT + 4));
    // Each dimension takes 11 bytes: format, index type, lower and upper bound. The closing part
    // names the element type, so the list is well formed and only the number of dimensions is at
    // fault.
    std::string nine_dims;
    for (int i = 0; i < 9; ++i) nine_dims += std::string(1, '\0') + u16be(7) + u32be(0) + u32be(1);
    nine_dims += std::string(1, '\x08') + u16be(0x55) + u16be(7);
    const std::string good = SmallProg().build();
    struct fault {
        const char* what;
        std::string file;
    };
    // Faults in the file header are set by byte position: 4 is the class, 5 the byte order, 32 the
    // top byte of the section header offset. In secs, index 0 is .text and 6 is .debug, following
    // the order in SmallProg::build(), so a section inserted there would shift these cases.
    std::vector<fault> cases = {
        {"a header cut short", good.substr(0, 30)},
        {"ELF64 class", [&] { std::string f = good; f[4] = 2; return f; }()},
        {"little-endian data", [&] { std::string f = good; f[5] = 1; return f; }()},
        {"32-byte section headers", [&] { SmallProg p; p.w.shentsize = 32; return p.build(); }()},
        {"a name table index past the headers", [&] { SmallProg p; p.w.shstrndx_override = 200; return p.build(); }()},
        {"section headers past the file", [&] { std::string f = good; f[32] = 0x7F; return f; }()},
        {"a section past the file",
         [&] { SmallProg p; p.build(); p.w.secs[0].offset_override = 0x00FFFFF0; return p.w.build(); }()},
        {"a .debug size past the file",
         [&] { SmallProg p; p.build(); p.w.secs[6].size_override = 0x7FFFFFFF; return p.w.build(); }()},
        {"a huge .symtab",
         [&] { SmallProg p; p.build(); ElfWriter w = p.w; w.syms.clear(); w.secs.push_back({".symtab", 2, 0, 0, std::string(16, '\0'), 0x10000000}); w.secs.push_back({".strtab", 3, 0, 0, std::string(1, '\0')}); return w.build(); }()},
        {"a zero-length entry", with_debug(cu(u32be(0) + u16be(0)))},
        {"an entry of length 2", with_debug(cu(u32be(2)))},
        {"an entry past the section", with_debug(cu(u32be(0x1000) + u16be(7)))},
        {"a section that ends inside a length", with_debug(cu("") + std::string(2, '\0'))},
        {"a name without its end", with_debug(cu(u32be(10) + u16be(7) + u16be(0x38) + "ab"))},
        {"a block past its entry", with_debug(cu(u32be(12) + u16be(7) + u16be(0x23) + u16be(0x100) + "\x03\0"))},
        {"a sibling cycle", with_debug(cu(entry(13, a32(0x12, 0)) + entry(19, a32(0x12, 0) + a32(0xB6, 4))))},
        {"a sibling to itself", [&] {
             // The size of the first entry is the offset of the second, so the sibling reference
             // written there points to its own entry.
             const std::string head = entry(17, name("m.c") + a32(0x106, 0));
             return with_debug(head + entry(22, a32(0x12, static_cast<u32>(head.size())) + fund(7)) + null_entry());
         }()},
        {"nesting of 35", with_debug(cu(nested))},
        {"subscript format 2",
         with_debug(cu(entry(1, block2(0xA3, std::string(1, '\x02') + u16be(7) + u32be(0) + u32be(3)))))},
        {"nine dimensions", with_debug(cu(entry(1, block2(0xA3, nine_dims))))},
        {"an element list past its entry", with_debug(cu(entry(4, name("e") + u16be(0xF4) + u32be(0x7FFFFFFF))))},
        {"an element without its name", with_debug(cu(entry(4, block4(0xF4, u32be(1) + "AB"))))},
        {"a location cut inside its operand", with_debug(cu(entry(12, name("x") + block2(0x23, std::string("\x02\0\0", 3)))))},
        {"a statement list past .line",
         with_debug(entry(17, name("m.c") + a32(0x106, 0x10000)) + null_entry())},
        {"a line unit longer than .line", with_debug(cu(""), u32be(0x10000) + u32be(TEXT) + std::string(20, '\0'))},
    };
    for (const auto& c : cases) {
        // Every case starts from an empty store and reuses one file name. Besides the result, the
        // open files, the preload and the DWARF window are checked each time, because a failed
        // load must give all of them back.
        sym_clear_all();
        put("bad.elf", c.file);
        EXPECT_EQ(load("bad.elf"), LOAD_ILLEGAL) << c.what;
        EXPECT_EQ(free_handles(), LOCALHOST_FILES) << c.what;
        EXPECT_EQ(ldr.preload_used, 0) << c.what;
        EXPECT_EQ(dw1.window, 0u) << c.what;
    }
    // And a reference past .debug is only untyped.
    sym_clear_all();
    put("ref.elf", with_debug(cu(entry(7, name("value") + user(0x00FFFFFF) + loc_addr(TEXT + 0x100)))));
    ASSERT_EQ(load("ref.elf"), LOAD_OK);
    const int r = ser_global("_value", SER_EXACT);
    ASSERT_GT(r, 0);
    // The variable keeps its place among the globals and gets BT_INT as its type, so one bad
    // reference does not cost the user the other symbols.
    EXPECT_EQ(sym_record(static_cast<u32>(r - 1)).type, BT_INT);
}

TEST_F(LoadTest, EscAbandonsAnElfLoadAndLeavesTheStoreEmpty) {
    SmallProg p;
    // The extra data and the 3000 symbols give the load enough work for the waiting key to be
    // noticed on the way.
    p.w.secs.push_back({".data2", 1, 3, TEXT + 0x1000, std::string(16384, '\x01')});
    for (int i = 0; i < 3000; ++i) p.w.syms.push_back({"g" + std::to_string(i), TEXT + 4 * static_cast<u32>(i), 0x11});
    put("big.elf", p.build());
    sym_clear_all();
    // The dump is taken before _user is added. Equality after the abort thus shows that the store
    // was emptied completely, with the earlier symbol gone too, and not merely put back as it was.
    const std::string empty = store_dump();
    symset("_user", 1, 0);
    const int handles = free_handles();
    // Code 27 is Esc. It is queued before the load starts, and the load ends with a CommandAbort
    // exception instead of a result code.
    localhost_key({27, 0, 0});
    EXPECT_THROW(load("big.elf"), CommandAbort);
    EXPECT_EQ(free_handles(), handles);
    EXPECT_EQ(ldr.preload_used, 0);
    EXPECT_EQ(dw1.window, 0u);
    EXPECT_EQ(store.sym_count, 0u);
    EXPECT_EQ(store_dump(), empty);
    // Nothing is left half done: the same load runs whole afterwards.
    ASSERT_EQ(load("big.elf"), LOAD_OK);
    EXPECT_EQ(store.sym_count, 3003u);   // and main, _start, value
}

// The whole program loaded into the simulated target's memory by a
// session: what objdump -h shows as loaded is there byte for byte.
TEST(ElfOnTarget, LoadedSectionsAreInTheSimulatedMemory) {
    const std::string path = fixture_path("prog/prog-dw1.elf");
    if (!file_exists(path)) GTEST_SKIP() << "no MIPS fixtures";
    const std::string file = file_text(path);
    const auto secs = loaded_sections(path);
    ASSERT_FALSE(secs.empty());
    Sandbox sb;
    RunSetup s;
    s.keys = "EXIT\n";
    s.files = {{"prog.elf", file}};
    // The result starts at -1 and the byte count at 0, so a session that never ran the inspection
    // fails the checks at the end.
    int result = -1, mismatches = 0;
    u32 bytes = 0;
    s.inspect = [&] {
        localhost_setup(sb.dir());   // the workstation's files, now that the link is closed
        settings.spare_paras = 0x1000;
        // The name is a writable array, not a literal, because the loader may change it in place,
        // as the ROM-image mode does with the extension.
        char name[32] = "prog.elf";
        result = obj_load(name, 0);
        for (const auto& [vma, off, size] : secs) {
            std::vector<u8> got(size);
            // The error state is cleared before each block, so an access error from an earlier one
            // cannot affect the next read.
            tgt.access_error = ACC_OK;
            tgt_read_block(got.data(), vma, size);
            for (u32 i = 0; i < size; ++i) mismatches += got[i] != static_cast<u8>(file.at(off + i));
            bytes += size;
        }
    };
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 0) << r.messages;
    EXPECT_EQ(result, LOAD_OK);
    EXPECT_GT(bytes, 3000u);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace

namespace {

// The reader entered on its own opens the file itself, with the ".sgi"
// companion of the ROM-image mode, and gives every handle back.
TEST_F(LoadTest, TheElfReaderOnItsOwnOpensTheFileAndItsCompanion) {
    SmallProg p;
    put("game.sgi", p.build());
    const int handles = free_handles();
    char name[32] = "none.elf";
    EXPECT_EQ(elf_load(name, ELF_WITH_SYMBOLS), LOAD_NO_FILE);
    ldr.elf_load_mode = 1;
    // No game.out exists. In this mode the reader looks for the .sgi companion and rewrites the
    // caller's buffer, so the buffer must be writable and name afterwards holds game.sgi.
    std::snprintf(name, sizeof name, "game.out");
    // msc 5 after the companion: .mdebug expected, and this file has none.
    EXPECT_EQ(elf_load(name, ELF_WITH_SYMBOLS), LOAD_NO_DEBUG);
    EXPECT_STREQ(name, "game.sgi");
    EXPECT_EQ(settings.msc, MSC_XS);
    EXPECT_TRUE(written().bytes.empty());
    // Mode and msc are both put back, since the companion load changed msc. The same file, now
    // opened under its own name, then loads as an ordinary program.
    ldr.elf_load_mode = 0;
    settings.msc = MSC_ASSEMBLER;
    EXPECT_EQ(elf_load(name, ELF_WITH_SYMBOLS), LOAD_OK);
    EXPECT_EQ(written().bytes.size(), 20u);
    EXPECT_EQ(free_handles(), handles);
    EXPECT_EQ(dw1.window, 0u);
}

}  // namespace

namespace {

// The real ELF with .mdebug: in an object load its code reaches the target
// and its .mdebug information the store; with msc 5 (the .sgi companion of
// a ROM-image load) only the information.
TEST_F(LoadTest, TheMdebugVariantLoadsThroughTheElfReader) {
    const std::string path = fixture_path("prog/prog-md.elf");
    if (!put_fixture("prog/prog-md.elf", "md.elf")) GTEST_SKIP() << "no MIPS fixtures";
    const auto secs = loaded_sections(path);
    // The total size of the sections that objdump shows as loaded is what the first load must
    // write. The contents are not compared here.
    u32 bytes = 0;
    for (const auto& [vma, off, size] : secs) bytes += size;
    ASSERT_EQ(load("md.elf"), LOAD_OK);
    EXPECT_EQ(written().bytes.size(), bytes);
    EXPECT_EQ(settings.msc, MSC_XS);
    EXPECT_EQ(locals.dwarf_flag, 0);
    EXPECT_GT(line_entries().size(), 100u);
    u8 d[16];
    const int r = ser_global("_main", SER_EXACT);
    ASSERT_GT(r, 0);
    EXPECT_EQ(chain_desc(sym_record(static_cast<u32>(r - 1)).type, d, sizeof d), static_cast<int>(FUNC_DESC_SIZE));
    u32 start = 0;
    ASSERT_EQ(sym_value_by_name("__start", &start), 1);
    EXPECT_EQ(reg_copy.gpr[REG_PC], start);
    sym_clear_all();
    written() = {};
    // The program counter is set to 0 so that the second load, which reads only the information,
    // can be seen to leave it alone. Without this the value from the first load would hide a
    // change.
    reg_copy.gpr[REG_PC] = 0;
    ASSERT_EQ(load("md.elf"), LOAD_OK);   // msc 5 now: the information alone
    EXPECT_EQ(reg_copy.gpr[REG_PC], 0u);
    EXPECT_TRUE(written().bytes.empty());
    EXPECT_GT(line_entries().size(), 100u);
}

}  // namespace
