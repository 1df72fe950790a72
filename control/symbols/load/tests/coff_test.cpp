// The COFF reader on the byte-level fixtures (coff_prog.out and its
// malformed variants, written by gen_coff.py and cross-checked there with
// BFD's reader) and on files of the test writer: sections into the
// target, globals, types and their descriptors, locals and scopes, lines.
#include "control/symbols/load/tests/coff_writer.h"
#include "control/symbols/load/tests/load_fixture.h"
#include "control/symbols/expr/eval.h"
#include "control/target/config.h"
#include "control/target/target_state.h"
#include <cstring>

namespace {

// Loads small COFF images and checks what a load leaves behind: the bytes recorded on their way to
// the target, the globals, type descriptors, locals with their scopes, line numbers, and the
// result code. CoffProg loads one prepared program before each of its tests, which then only query
// the stores. The LoadTest cases copy in a fixture or build an image with CoffWriter, sometimes
// alter its bytes, and load it themselves. Cases that load several files call syminit in between,
// so that a name found belongs to the latest one.
constexpr u32 TEXT = 0x80000400, TEXT_SIZE = 176;
constexpr u32 MAIN = TEXT, HELPER = TEXT + 48, NESTED = TEXT + 72;
// The sections lie back to back: TEXT + 176 is 0x800004B0, and 64 bytes of data after it end at
// 0x800004F0, where BSS starts.
constexpr u32 DATA = 0x800004B0, BSS = 0x800004F0;

class CoffProg : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests below
        // may rely on a loaded program.
        if (!put_fixture("bytes/coff_prog.out", "prog.out")) GTEST_SKIP() << "no MIPS fixtures";
        ASSERT_EQ(load("prog.out"), LOAD_OK);
    }
    u32 global(const char* name) {
        // ser_global answers with the record's index plus one and keeps 0 for "not found", hence
        // the r - 1 below.
        const int r = ser_global(name, SER_EXACT);
        EXPECT_GT(r, 0) << name;
        return r > 0 ? sym_record(static_cast<u32>(r - 1)).type : 0;
    }
    // The member's offset, chain and bit field (width << 8 | position).
    struct place {
        u32 offset;
        u32 type;
        u16 bits;
    };
    place member_of(u32 type, const char* name) {
        eval_value v{};
        v.type = type;
        // member_find adds to the location it is given, so starting from 0 leaves the member's own
        // offset there. The chain in v.type is likewise replaced by the member's.
        v.location = 0;
        EXPECT_EQ(member_find(&v, name), 1) << name;
        return {v.location, v.type, v.bitfield};
    }
    // Local records by name (the first with it), as (kind, value).
    std::pair<int, u32> local_named(const char* name) {
        char buf[OBJ_NAME_MAX + 2];
        for (u32 i = 0; i < locals.local_count; ++i) {
            const l_symbol r = local_record(i);
            // Module and scope records share this table and also carry names or values; the range
            // of kinds keeps them out of the comparison.
            if (r.kind < LK_STATIC || r.kind > LK_REGISTER) continue;
            mix_get_string(r.name, buf, sizeof buf);
            if (std::strcmp(buf, name) == 0) return {r.kind, r.value};
        }
        // A missing name gives {0, 0}, which the caller's comparison has to tell from a real
        // record.
        return {0, 0};
    }
};

TEST_F(CoffProg, OnlyCodeAndDataReachTheTarget) {
    const std::string file = file_text(fixture_path("bytes/coff_prog.out"));
    const auto& w = written();
    // 176 bytes of code plus 64 of data make 240; a larger count would mean that bss or some other
    // section had been sent as well.
    EXPECT_EQ(w.bytes.size(), TEXT_SIZE + 64u);
    EXPECT_EQ(w.bytes.count(BSS), 0u);
    for (const auto& [addr, n] : w.pieces) EXPECT_LE(n, COFF_PIECE);
    // The first words of .text as the file holds them.
    const u32 text_off = static_cast<u32>(get_be32(reinterpret_cast<const u8*>(file.data()) + 20 + 28 + 20));
    for (u32 i = 0; i < TEXT_SIZE; ++i)
        ASSERT_EQ(w.bytes.at(TEXT + i), static_cast<u8>(file[text_off + i])) << i;
    // The int _counter sits at DATA, so in big-endian order its low byte is the fourth one.
    EXPECT_EQ(w.bytes.at(DATA + 3), 3);
}

TEST_F(CoffProg, GlobalsWithTheirTypes) {
    u32 v = 0;
    struct {
        const char* name;
        // The file's external names get a leading '_' in the store, whereas locals keep theirs
        // bare. The data addresses also mirror the sizes checked below: _table at 12 plus 16 bytes
        // gives _names at 28, and 12 more give _mode at 40.
        u32 value;
    } cases[] = {{"_main", MAIN},          {"_nested", NESTED},        {"_counter", DATA},
                 {"_origin", DATA + 4},    {"_table", DATA + 12},      {"_names", DATA + 28},
                 {"_mode", DATA + 40},     {"_a_rather_long_global", DATA + 44}};
    for (const auto& c : cases) {
        ASSERT_EQ(sym_value_by_name(c.name, &v), 1) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    EXPECT_EQ(ser_global("_helper", SER_EXACT), 0);   // a static
    EXPECT_EQ(global("_counter"), BT_INT);
    EXPECT_EQ(chain_size(global("_origin")), 8u);
    EXPECT_EQ(chain_size(global("_table")), 16u);
    EXPECT_EQ(chain_size(global("_names")), 12u);
    EXPECT_EQ(global("_a_rather_long_global"), BT_UINT);
    // main: a function returning int, with three parameters counted at its end.
    u8 d[16];
    // The length is asserted first, since the bytes read from d below mean something only when the
    // whole descriptor was stored.
    ASSERT_EQ(chain_desc(global("_main"), d, sizeof d), static_cast<int>(FUNC_DESC_SIZE));
    EXPECT_EQ(d[0], DT_FUNCTION);
    // Descriptors hold their numbers little-endian although the program file is big-endian, so the
    // two kinds of field need different getters.
    EXPECT_EQ(get_le32(d + 3), BT_INT);
    EXPECT_EQ(d[FUNC_PARAM_COUNT], 3);
    EXPECT_EQ(store.csegadr, MAIN);
    // NESTED + 4 * 26 is TEXT + 176, the end of .text, so the bound is the address of its last
    // word.
    EXPECT_GE(store.dsegadr, NESTED + 4 * 26 - 4);
}

TEST_F(CoffProg, StructuresUnionsEnumsAndBitFields) {
    const u32 point = global("_origin");
    EXPECT_EQ(member_of(point, "x").offset, 0u);
    EXPECT_EQ(member_of(point, "y").offset, 4u);
    EXPECT_EQ(member_of(point, "y").type, BT_INT);
    // struct flags {int head; unsigned first:20, second:20}: laid out by the
    // reader, each field in its own 32-bit unit at bit 12.
    const u32 flags = struct_by_tag("flags");
    ASSERT_NE(flags, 0u);
    // head takes 4 bytes, and as 20 + 20 bits exceed 32, the two fields need a unit each: 4 + 4 +
    // 4 = 12.
    EXPECT_EQ(chain_size(flags), 12u);
    EXPECT_EQ(member_of(flags, "head").offset, 0u);
    const place first = member_of(flags, "first"), second = member_of(flags, "second");
    EXPECT_EQ(first.offset, 4u);
    // Big-endian fields are placed from the top of the unit, so a 20-bit field starts at bit 32 -
    // 20 = 12.
    EXPECT_EQ(first.bits, 20 << 8 | 12);
    EXPECT_EQ(second.offset, 8u);
    EXPECT_EQ(second.bits, 20 << 8 | 12);
    const u32 value = struct_by_tag("value");
    ASSERT_NE(value, 0u);
    EXPECT_EQ(member_of(value, "f").offset, 0u);
    EXPECT_EQ(member_of(value, "f").type, BT_FLOAT);
    // enum color {RED, GREEN = 5, BLUE}
    const u32 mode = global("_mode");
    u8 d[64];
    const int n = chain_desc(mode, d, sizeof d);
    // Names are stored as a length byte and the characters, without a NUL. BLUE has no value of
    // its own in the declaration and gets 5 + 1 = 6.
    const u8 want[] = {DT_ENUM, DE_NAME, 5, 'c', 'o', 'l', 'o', 'r', DE_NAME, 3, 'R', 'E', 'D', DE_NUM8, 0,
                       DE_NAME, 5, 'G', 'R', 'E', 'E', 'N', DE_NUM8, 5, DE_NAME, 4, 'B', 'L', 'U', 'E', DE_NUM8, 6};
    // Comparing the length first keeps memcmp from reading bytes of d that chain_desc did not
    // fill.
    ASSERT_EQ(n, static_cast<int>(sizeof want));
    EXPECT_EQ(std::memcmp(d, want, sizeof want), 0);
}

TEST_F(CoffProg, LocalsAndScopes) {
    struct {
        const char* name;
        int kind;
        // Frame offsets are kept as unsigned two's complement, so -8 is compared as 0xFFFFFFF8. A
        // static's value is its address, and a register variable's is the register number.
        u32 value;
    } cases[] = {
        {"argc", LK_FRAME, 0},          {"argv", LK_FRAME, 4},
        {"count", LK_REGISTER, 6},      {"total", LK_FRAME, static_cast<u32>(-8)},
        {"i", LK_REGISTER, 16},         {"inner", LK_FRAME, static_cast<u32>(-24)},
        {"helper", LK_STATIC, HELPER},  {"v", LK_FRAME, 0},
        {"fstatic", LK_STATIC, BSS},    {"d11", LK_FRAME, static_cast<u32>(-44)},
    };
    for (const auto& c : cases) {
        const auto [kind, value] = local_named(c.name);
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    // One module (the second file has no symbols), starting at main.
    int modules = 0, scopes = 0;
    for (u32 i = 0; i < locals.local_count; ++i) {
        const l_symbol r = local_record(i);
        if (r.kind == LK_MODULE) {
            ++modules;
            char name[32];
            mix_get_string(r.name, name, sizeof name);
            EXPECT_STREQ(name, "coffprog.c");
            EXPECT_EQ(r.value, MAIN);
        }
        if (r.kind == LK_SCOPE) ++scopes;
    }
    EXPECT_EQ(modules, 1);
    // main and its block, helper, nested and its 11 blocks: a scope each.
    EXPECT_EQ(scopes, 2 + 1 + 12);
    // The scope at main's block holds "inner"; a local of nested's
    // innermost block is seen only inside that block.
    EXPECT_GT(scope_of_addr(MAIN + 16), 0);
    EXPECT_EQ(local_named("d10").first, LK_FRAME);
    // The two addresses are one instruction apart. At NESTED + 48 the innermost block is open; 4
    // bytes earlier d11 must be unknown while d10, one block further out, is already visible.
    EXPECT_GT(local_find_in_scope("d11", scope_of_addr(NESTED + 48), 0), 0);
    EXPECT_EQ(local_find_in_scope("d11", scope_of_addr(NESTED + 44), 0), 0);
    EXPECT_GT(local_find_in_scope("d10", scope_of_addr(NESTED + 44), 0), 0);
}

TEST_F(CoffProg, LineNumbers) {
    struct {
        u32 addr;
        int line;
    } cases[] = {
        {MAIN, 20},          {MAIN + 8, 21},        {MAIN + 16, 22},       {MAIN + 24, 24},
        {MAIN + 32, 26},     {MAIN + 40, 30},       {HELPER, 40},          {HELPER + 8, 41},
        {HELPER + 12, 43},   {HELPER + 16, 44},     {NESTED, 50},          {NESTED + 8, 51},
        {NESTED + 96, 62},
    };
    for (const auto& c : cases) {
        // Cleared for each address, so that a lookup which leaves line alone cannot pass with the
        // previous answer.
        int line = 0;
        const char* file = src_addr_line(c.addr, &line);
        ASSERT_NE(file, nullptr) << std::hex << c.addr;
        // Only the base name is compared, so a directory recorded with the source file does not
        // matter.
        EXPECT_STREQ(cut_dir_fname(file), "coffprog.c");
        EXPECT_EQ(line, c.line) << std::hex << c.addr;
    }
}

TEST_F(LoadTest, OptionalHeaderOf56BytesHoldsTheSymbolCount) {
    if (!put_fixture("bytes/coff_opt56.out", "opt.out")) GTEST_SKIP() << "no MIPS fixtures";
    ASSERT_EQ(load("opt.out"), LOAD_OK);
    u32 v = 0;
    EXPECT_EQ(sym_value_by_name("_counter", &v), 1);
    EXPECT_EQ(sym_value_by_name("_longname", &v), 1);
}

TEST_F(LoadTest, MalformedFilesAreIllegal) {
    const char* files[] = {"coff_bad_nscns",      "coff_bad_opthdr_small", "coff_bad_opthdr_big",
                           "coff_bad_numaux",     "coff_bad_strx",         "coff_bad_lnnoptr",
                           "coff_bad_scnptr",     "coff_truncated"};
    for (const char* f : files) {
        if (!put_fixture(std::string("bytes/") + f + ".out", "bad.out")) GTEST_SKIP() << "no MIPS fixtures";
        // Empties the store, because a rejected file may have left part of its symbols there
        // before the error was met.
        syminit();
        EXPECT_EQ(load("bad.out"), LOAD_ILLEGAL) << f;
        // Every handle opened for the load must be free again after a failure too; a leak of even
        // one shows here on the first bad file.
        EXPECT_EQ(free_handles(), LOCALHOST_FILES) << f;
    }
}

// A short optional header: the section headers follow it, and its size
// decides whether it holds a symbol count.
TEST_F(LoadTest, SectionHeadersFollowTheOptionalHeader) {
    for (u16 opt : {u16{28}, u16{40}, u16{56}, u16{100}}) {
        CoffWriter w;
        w.opthdr = opt;
        // The count occupies bytes 48 to 51, so it fits from a size of 52 on. Sizes 28 and 40
        // therefore keep it in the file header, while 56 and 100 move it.
        w.nsyms_in_opt = opt >= 52;
        w.secs.push_back({".text", 0x80001000, std::string(3000, 'T'), STYP_TEXT});
        w.secs.push_back({".bss", 0x80002000, "", STYP_BSS, 64});
        // Neither this section nor .bss may reach the target, which leaves exactly the 3000 bytes
        // of .text, sent in two pieces.
        w.secs.push_back({".comment", 0, std::string(16, 'C'), 0x200000});
        w.sym("glob", 0x80001000, 1, 4, C_EXT);
        put("w.out", w.build());
        syminit();
        // The recorder accumulates over loads, so without this the second size would already count
        // 6000 bytes.
        written() = {};
        EXPECT_EQ(load("w.out"), LOAD_OK) << opt;
        EXPECT_EQ(written().bytes.size(), 3000u) << opt;
        EXPECT_EQ(written().pieces.size(), 2u) << opt;
        EXPECT_EQ(ser_global("_glob", SER_EXACT) > 0, true) << opt;
    }
}

TEST_F(LoadTest, LittleEndianBitFieldsGoUpward) {
    CoffWriter w;
    // The index of the tag entry, which .eos and the variable g refer back to in their auxiliary
    // entries.
    const u32 tag = w.sym("bits", 0, -2, T_STRUCT, C_STRTAG, {aux_tag(8)});
    w.sym("a", 0, -2, 4, C_MOS);
    w.sym("b", 32, -1, 14, C_FIELD, {aux_tag(20)});
    w.sym("c", 52, -1, 14, C_FIELD, {aux_tag(10)});
    // Bit 62 is bit 30 of the second word, and 30 + 5 passes 32, so the reader must move d to the
    // next unit, at offset 8.
    w.sym("d", 62, -1, 14, C_FIELD, {aux_tag(5)});
    w.sym(".eos", 8, -1, 0, C_EOS, {aux_tag(8, tag)});
    w.sym("g", 0x80000000, 2, T_STRUCT, C_EXT, {aux_tag(8, tag)});
    put("le.out", w.build());
    for (int big : {1, 0}) {
        tcfg.byte_swap = big;
        syminit();
        ASSERT_EQ(load("le.out"), LOAD_OK);
        const u32 s = struct_by_tag("bits");
        eval_value v{};
        struct {
            const char* name;
            u32 offset;
            u16 big_bits, little_bits;
        } cases[] = {{"b", 4, 20 << 8 | 12, 20 << 8 | 0}, {"c", 4, 10 << 8 | 2, 10 << 8 | 20},
                     {"d", 8, 5 << 8 | 27, 5 << 8 | 0}};
        for (const auto& c : cases) {
            // A fresh value for each member, as member_find would otherwise add to the location
            // left by the one before.
            v = {};
            v.type = s;
            ASSERT_EQ(member_find(&v, c.name), 1);
            EXPECT_EQ(v.location, c.offset) << c.name << big;
            EXPECT_EQ(v.bitfield, big ? c.big_bits : c.little_bits) << c.name << big;
        }
    }
    // tcfg is global, so the big-endian setting is put back for whatever runs next.
    tcfg.byte_swap = 1;
}

TEST_F(LoadTest, LineNumbersOutsideTheFileSpoilOnlyTheSymbols) {
    CoffWriter w;
    w.secs.push_back({".text", 0x80000400, std::string(8, '\0'), STYP_TEXT});
    w.lines.push_back({0x80000400, 1});
    w.sym("g", 0x80000400, 1, 4, C_EXT);
    std::string f = w.build();
    // Overwrites the line-number offset in the first section header (offset 28 in it) with a
    // position far past the end of the file.
    put_be32(reinterpret_cast<u8*>(f.data()) + COFF_FILHSZ + COFF_AOUTSZ + 28, 0x7FFFFFF0);
    put("lines.out", f);
    // Without symbols the line table is not looked at, so the same image that fails below still
    // delivers its 8 bytes.
    EXPECT_EQ(load("lines.out", 0), LOAD_OK);
    EXPECT_EQ(written().bytes.size(), 8u);
    EXPECT_EQ(load("lines.out", 1), LOAD_ILLEGAL);
}

TEST_F(LoadTest, StartSymbolBecomesThePc) {
    CoffWriter w;
    w.secs.push_back({".text", 0x80000400, std::string(8, '\0'), STYP_TEXT});
    // 4 bytes past the start of .text, so a pc taken from the section address would be told apart
    // from one taken from the symbol.
    w.sym("_start", 0x80000404, 1, 0, C_EXT);
    put("prog.out", w.build());
    // A marker value that shows whether a load touched the pc.
    reg_copy.gpr[REG_PC] = 0x1234;
    EXPECT_EQ(load("prog.out", 0), LOAD_OK);   // without symbols: no "__start" in the store
    EXPECT_EQ(reg_copy.gpr[REG_PC], 0x1234u);
    EXPECT_EQ(load("prog.out", 1), LOAD_OK);
    EXPECT_EQ(reg_copy.gpr[REG_PC], 0x80000404u);
}

TEST_F(LoadTest, NoSymbolTableIsNoDebugInformation) {
    CoffWriter w;
    w.secs.push_back({".text", 0x80000400, std::string(8, '\0'), STYP_TEXT});
    put("bare.out", w.build());
    // LOAD_NO_DEBUG is not a failure of the load: the contents must still have been written.
    EXPECT_EQ(load("bare.out"), LOAD_NO_DEBUG);
    EXPECT_EQ(written().bytes.size(), 8u);
}

TEST_F(LoadTest, AuxiliaryEntriesBeyondTheWindowAreIllegal) {
    CoffWriter w;
    // The symbol's own entry takes one place in the window, so COFF_SYM_WINDOW - 1 auxiliary
    // entries fill it exactly and one more is too many.
    std::vector<coff_aux> many(COFF_SYM_WINDOW - 1);
    w.sym("ok", 1, 1, 4, C_EXT, many);
    put("ok.out", w.build());
    EXPECT_EQ(load("ok.out"), LOAD_OK);
    many.push_back({});
    w.sym("bad", 2, 1, 4, C_EXT, many);
    put("bad.out", w.build());
    syminit();
    EXPECT_EQ(load("bad.out"), LOAD_ILLEGAL);
}

}  // namespace
