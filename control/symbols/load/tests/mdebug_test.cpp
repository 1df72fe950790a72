// The MIPS symbolic debug information reader: the fixture program's
// .mdebug and ECOFF variants against what its DWARF twin says
// (twin_facts.py), and the byte-level fixtures of gen_mdebug.py for what
// gas never writes, the edge cases and malformed files.
#include "control/symbols/load/mdebug.h"
#include "control/symbols/load/tests/load_fixture.h"
#include "control/symbols/expr/eval.h"
#include "control/target/target_state.h"
#include "tests/support/storedump.h"
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace {

class MdebugTest : public LoadTest {
protected:
    // An ELF file's .mdebug information, read as the ELF reader hands it over.
    int load_elf(const std::string& name) {
        obj_session session;
        if (obj_open(name.c_str())) return LOAD_NO_FILE;
        settings.msc = MSC_XS;
        if (int r = exf_opt_header()) return r;
        const int r = exf_ecoff();
        sym_sort();
        return r;
    }
    // An ECOFF file through the object loader (code and symbols).
    int load_ecoff(const std::string& name) {
        settings.msc = MSC_XG;
        return load(name);
    }
    // Loads a fixture in either container: 0 loaded, -1 no fixtures.
    int load_variant(const std::string& fixture, bool ecoff) {
        const std::string as = ecoff ? "p.out" : "p.elf";
        if (!put_fixture(fixture, as)) return -1;
        syminit();
        return ecoff ? load_ecoff(as) : load_elf(as);
    }

    u32 global_type(const char* name) {
        const int r = ser_global(name, SER_EXACT);
        EXPECT_GT(r, 0) << name;
        return r > 0 ? sym_record(static_cast<u32>(r - 1)).type : 0;
    }
    struct place {
        u32 offset = 0;
        u32 type = 0;
        u16 bits = 0;
        bool found = false;
    };
    place member_of(u32 type, const char* name) {
        eval_value v{};
        v.type = type;
        place p;
        p.found = member_find(&v, name) == 1;
        p.offset = v.location;
        p.type = v.type;
        p.bits = v.bitfield;
        return p;
    }
    std::vector<u8> desc(u32 chain) {
        std::vector<u8> d(4096);
        const int n = chain_desc(chain, d.data(), static_cast<u32>(d.size()));
        d.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return d;
    }
    // The enumeration descriptor named tag: its members as name=value.
    std::map<std::string, u32> enum_named(const std::string& tag) {
        std::map<std::string, u32> out;
        for (u32 c = CHAIN_FIRST_DESC; c < CHAIN_FIRST_DESC + chains.chain_count; ++c) {
            const std::vector<u8> d = desc(c);
            if (d.size() < 2 || d[0] != DT_ENUM || d[1] != DE_NAME || d.size() < 3u + d[2]) continue;
            if (std::string(d.begin() + 3, d.begin() + 3 + d[2]) != tag) continue;
            for (size_t i = 3 + d[2]; i + 2 < d.size();) {
                const std::string name(d.begin() + static_cast<long>(i) + 2, d.begin() + static_cast<long>(i) + 2 + d[i + 1]);
                i += 2 + d[i + 1];
                u32 v = 0;
                if (d[i] == DE_NUM8) v = d[i + 1], i += 2;
                else if (d[i] == DE_NUM16) v = get_le16(&d[i + 1]), i += 3;
                else v = get_le32(&d[i + 1]), i += 5;
                out[name] = v;
            }
            return out;
        }
        return out;
    }
    // The line table's answer at any address: the entry at or below it
    // (src_addr_line answers only at entries), as (file, line).
    std::pair<std::string, int> line_at(u32 addr) {
        std::pair<std::string, int> best{"", -1};
        u32 best_addr = 0;
        for (u32 p = 0, files = 0; files < 1000; ++files) {
            const u8* hp = lno1_getp(p);
            if (!hp) break;
            const lno_block h = lno_decode(hp);
            for (u32 i = 0; i < h.count; ++i) {
                const u8* ep = lno1_getp(p + 1 + i / 4);
                if (!ep) break;
                const lno_body e = lno_body_decode(ep + (i % 4) * LNO_BODY_SIZE);
                if (e.addr <= addr && e.addr >= best_addr) {
                    char name[128];
                    mix_get_string(h.name, name, sizeof name);
                    best = {name, e.line};
                    best_addr = e.addr;
                }
            }
            if (h.next <= p) break;
            p = h.next;
        }
        return best;
    }
    std::string local_name(const l_symbol& r) {
        char buf[OBJ_NAME_MAX + 2];
        mix_get_string(r.name, buf, sizeof buf);
        return buf;
    }
    // The records of the procedure whose scope starts at addr: (name, kind, value).
    std::set<std::tuple<std::string, int, u32>> proc_locals(u32 addr) {
        std::set<std::tuple<std::string, int, u32>> out;
        u32 i = 0;
        for (; i < locals.local_count; ++i) {
            const l_symbol r = local_record(i);
            if (r.kind == LK_SCOPE && r.value == addr) break;
        }
        if (i == locals.local_count) return out;
        const l_symbol proc = local_record(i);
        for (++i; i < locals.local_count; ++i) {
            const l_symbol r = local_record(i);
            if (r.kind == LK_MODULE || r.kind == LK_END) break;
            if (r.kind == LK_SCOPE && (r.value < proc.value || r.value >= proc.value + proc.size)) break;
            if (r.kind >= LK_STATIC && r.kind <= LK_REGISTER) out.insert({local_name(r), r.kind, r.value});
        }
        return out;
    }
};

// ---------------------------------------------------------------- the twin

// The facts of the DWARF twin, read once.
struct twin {
    std::vector<std::pair<std::string, u32>> globals;
    std::map<u32, std::pair<int, std::string>> lines;
    std::map<std::string, u32> struct_size;
    std::vector<std::tuple<std::string, std::string, u32, u32>> members;   // tag, name, bit offset, width
    std::map<std::string, std::map<std::string, u32>> enums;
    std::map<std::string, int> params;
    std::map<std::string, int> function_count;
    std::vector<std::tuple<std::string, std::string, char, u32>> vars;     // function, name, kind, value
    bool ok = false;
};

// The facts of the twin of the program in fixture folder dir, read once.
const twin& twin_facts(const std::string& dir) {
    static std::map<std::string, twin> cache;
    if (cache.count(dir)) return cache.at(dir);
    twin& t = cache[dir];
    t = [&dir] {
        twin r;
#if defined(QZ_PYTHON) && defined(QZ_TWIN_SCRIPT)
        const std::string cmd = std::string(QZ_PYTHON) + " " + QZ_TWIN_SCRIPT + " " + fixture_path(dir);
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return r;
        std::string text;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        if (pclose(p) != 0) return r;
        std::istringstream in(text);
        std::string kind;
        while (in >> kind) {
            std::string a, b, c;
            u32 v = 0, w = 0;
            if (kind == "G") {
                in >> a >> v;
                r.globals.push_back({a, v});
            } else if (kind == "L") {
                int line = 0;
                in >> v >> line >> a;
                r.lines[v] = {line, a};
            } else if (kind == "S") {
                in >> a >> v;
                r.struct_size[a] = v;
            } else if (kind == "M") {
                in >> a >> b >> v >> w;
                r.members.push_back({a, b, v, w});
            } else if (kind == "E") {
                in >> a >> b >> v;
                r.enums[a][b] = v;
            } else if (kind == "F") {
                int n = 0;
                in >> a >> n;
                r.params[a] = n;
                ++r.function_count[a];
            } else if (kind == "V") {
                in >> a >> b >> c >> v;
                r.vars.push_back({a, b, c[0], v});
            } else {
                std::getline(in, a);
            }
        }
        r.ok = !r.globals.empty() && !r.lines.empty();
#endif
        return r;
    }();
    return t;
}

// A program (the fixture program "prog" or the sample) in a container.
struct variant {
    const char* dir;
    bool ecoff;
};

class MdebugTwin : public MdebugTest, public ::testing::WithParamInterface<variant> {
protected:
    void SetUp() override {
        MdebugTest::SetUp();
        if (!twin_facts(dir()).ok) GTEST_SKIP() << "no fixture program or no DWARF twin facts";
        const int r = load_variant(dir() + (GetParam().ecoff ? "/prog-md.ecoff" : "/prog-md.elf"), GetParam().ecoff);
        if (r < 0) GTEST_SKIP() << "no MIPS fixtures";
        ASSERT_EQ(r, LOAD_OK);
    }
    std::string dir() const { return GetParam().dir; }
    bool prog() const { return dir() == "prog"; }
    const twin& facts() const { return twin_facts(dir()); }
};

TEST_P(MdebugTwin, GlobalsAtTheTwinsAddresses) {
    for (const auto& [name, value] : facts().globals) {
        u32 v = 0;
        const std::string g = "_" + name;
        ASSERT_EQ(sym_value_by_name(g.c_str(), &v), 1) << name;
        EXPECT_EQ(v, value) << name;
    }
    if (!prog()) return;
    // Variables and functions carry their types.
    EXPECT_EQ(global_type("_global_counter"), BT_INT);
    EXPECT_EQ(global_type("_g_flag"), BT_UCHAR);
    EXPECT_EQ(chain_size(global_type("_g_grid")), 2u * 3 * 4 * 8);
    EXPECT_EQ(chain_size(global_type("_g_mat")), 24u);
    EXPECT_EQ(chain_size(global_type("_g_holder")), facts().struct_size.at("holder"));
    // Typedefs are aliases: rect_t names an anonymous structure {w, h, union}.
    bool rect_t = false;
    for (u32 c = CHAIN_FIRST_DESC; c < CHAIN_FIRST_DESC + chains.chain_count; ++c) {
        const std::vector<u8> d = desc(c);
        if (d.size() != 5 || d[0] != DT_ALIAS) continue;
        const u32 target = get_le32(&d[1]);
        if (desc(target).empty() || desc(target)[0] != DT_STRUCT || chain_size(target) != 12) continue;
        rect_t = rect_t || (member_of(target, "w").found && member_of(target, "h").offset == 4);
    }
    EXPECT_TRUE(rect_t);
    EXPECT_EQ(chain_size(global_type("_g_rect")), 12u);
    EXPECT_EQ(chain_size(global_type("_g_bytes")), 5u);
    const std::vector<u8> walk = desc(global_type("_walk"));
    ASSERT_EQ(walk.size(), FUNC_DESC_SIZE);
    EXPECT_EQ(walk[0], DT_FUNCTION);
    EXPECT_EQ(walk[FUNC_PARAM_COUNT], facts().params.at("walk"));
    EXPECT_LE(store.csegadr, 0x80000400u);
    EXPECT_GE(store.dsegadr, 0x80000FE4u);
}

TEST_P(MdebugTwin, LinesAtEveryInstructionAddress) {
    int checked = 0;
    for (const auto& [addr, want] : facts().lines) {
        const auto [file, line] = line_at(addr);
        EXPECT_EQ(file, want.second) << std::hex << addr;
        EXPECT_EQ(line, want.first) << want.second << " at " << std::hex << addr;
        ++checked;
    }
    EXPECT_GT(checked, 500);
}

TEST_P(MdebugTwin, StructureUnionAndEnumerationLayouts) {
    for (const auto& [tag, size] : facts().struct_size) {
        const u32 s = struct_by_tag(tag.c_str());
        ASSERT_NE(s, 0u) << tag;
        EXPECT_EQ(chain_size(s), size) << tag;
    }
    int bit_fields = 0;
    for (const auto& [tag, name, bit, width] : facts().members) {
        if (width > 32) continue;   // a field wider than the store's 32-bit unit
        const place p = member_of(struct_by_tag(tag.c_str()), name.c_str());
        ASSERT_TRUE(p.found) << tag << "." << name;
        if (width == 0) {
            EXPECT_EQ(p.offset, bit / 8) << tag << "." << name;
            EXPECT_EQ(p.bits, 0) << tag << "." << name;
        } else {
            ++bit_fields;
            EXPECT_EQ(p.offset, bit / 32 * 4) << tag << "." << name;
            EXPECT_EQ(p.bits, width << 8 | (32 - bit % 32 - width)) << tag << "." << name;
        }
    }
    EXPECT_GE(bit_fields, prog() ? 10 : 4);
    for (const auto& [tag, values] : facts().enums) EXPECT_EQ(enum_named(tag), values) << tag;
    if (!prog()) return;
    // Member types: a tagged bit field (enum small e : 2) and plain members.
    const u32 bits = struct_by_tag("bits");
    const std::vector<u8> e = desc(member_of(bits, "e").type);
    ASSERT_GE(e.size(), 8u);
    EXPECT_EQ(e[0], DT_ENUM);
    EXPECT_EQ(std::string(e.begin() + 3, e.begin() + 8), "small");
    EXPECT_EQ(member_of(bits, "c").type, BT_USHORT);
    const u32 scalars = struct_by_tag("scalars");
    EXPECT_EQ(member_of(scalars, "d").type, BT_DOUBLE);
    EXPECT_EQ(member_of(scalars, "uc").type, BT_UCHAR);
    const std::vector<u8> next = desc(member_of(struct_by_tag("list"), "next").type);
    ASSERT_EQ(next.size(), 7u);
    EXPECT_EQ(next[0], DT_POINTER);
    EXPECT_EQ(get_le32(&next[3]), struct_by_tag("list"));
}

TEST_P(MdebugTwin, ParametersAndLocalsWithTheirFrameOffsets) {
    const twin& t = facts();
    int checked = 0;
    for (const auto& [func, count] : t.function_count) {
        if (count != 1) continue;   // static functions of one name in two files
        u32 addr = 0;
        if (sym_value_by_name(("_" + func).c_str(), &addr) != 1) {
            // A static function: its static record.
            for (u32 i = 0; i < locals.local_count; ++i) {
                const l_symbol r = local_record(i);
                if (r.kind == LK_STATIC && local_name(r) == func) addr = r.value;
            }
        }
        ASSERT_NE(addr, 0u) << func;
        const auto have = proc_locals(addr);
        for (const auto& [f, name, kind, value] : t.vars) {
            if (f != func) continue;
            bool found = false;
            for (const auto& [n, k, v] : have)
                if (n == name && (kind == 'S' ? k == LK_STATIC : (k == (kind == 'R' ? LK_REGISTER : LK_FRAME) && v == value)))
                    found = true;
            EXPECT_TRUE(found) << func << ": " << name << " " << kind << " " << static_cast<s32>(value);
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
}

// The fixture program's own cases.
class MdebugProg : public MdebugTwin {};

TEST_P(MdebugProg, ModulesAndTheDeepProcedure) {
    std::vector<std::string> modules;
    for (u32 i = 0; i < locals.local_count; ++i)
        if (local_record(i).kind == LK_MODULE) modules.push_back(local_name(local_record(i)));
    EXPECT_EQ(modules, (std::vector<std::string>{"start.S", "fx_main.c", "fx_types.c", "fx_scopes.c"}));
    // deep(): its blocks nest 11 deep, each with its scope record.
    u32 deep = 0;
    ASSERT_EQ(sym_value_by_name("_deep", &deep), 1);
    int scopes = 0;
    u32 i = 0;
    while (i < locals.local_count && !(local_record(i).kind == LK_SCOPE && local_record(i).value == deep)) ++i;
    const l_symbol proc = local_record(i);
    for (++i; i < locals.local_count; ++i) {
        const l_symbol r = local_record(i);
        if (r.kind == LK_SCOPE && r.value >= proc.value && r.value < proc.value + proc.size) ++scopes;
        if (r.kind == LK_MODULE || r.kind == LK_END) break;
    }
    EXPECT_EQ(scopes, 11);
    // A file static named ...Thread is a global too.
    u32 v = 0;
    EXPECT_EQ(sym_value_by_name("_mainThread", &v), 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, MdebugTwin,
                         ::testing::Values(variant{"prog", false}, variant{"prog", true}, variant{"sample", false},
                                           variant{"sample", true}),
                         [](const auto& param_info) {
                             return std::string(param_info.param.dir) + (param_info.param.ecoff ? "Ecoff" : "Mdebug");
                         });
INSTANTIATE_TEST_SUITE_P(Containers, MdebugProg, ::testing::Values(variant{"prog", false}, variant{"prog", true}),
                         [](const auto& param_info) { return param_info.param.ecoff ? "Ecoff" : "Mdebug"; });

// (md_sgi_types differs: an stIndirect defines its type only in .mdebug.)
TEST_F(MdebugTest, BothContainersGiveTheSameStore) {
    for (const char* f : {"prog/prog-md", "bytes/md_lines", "bytes/md_aux", "bytes/md_edges"}) {
        const std::string name = f;
        if (load_variant(name + ".elf", false) < 0) GTEST_SKIP() << "no MIPS fixtures";
        store_dump_options o;
        std::string elf = store_dump(o);
        ASSERT_EQ(load_variant(name + ".ecoff", true), LOAD_OK) << f;
        std::string ecoff = store_dump(o);
        // Only the debug-information mode differs.
        elf = elf.substr(elf.find('\n'));
        ecoff = ecoff.substr(ecoff.find('\n'));
        EXPECT_EQ(elf, ecoff) << f;
    }
}

TEST_F(MdebugTest, EcoffCodeReachesTheTarget) {
    if (load_variant("prog/prog-md.ecoff", true) < 0) GTEST_SKIP() << "no MIPS fixtures";
    const std::string twin = file_text(fixture_path("prog/prog-dwarf.elf"));
    ASSERT_FALSE(written().bytes.empty());
    // The first instructions of _start (0x80000400) as the twin holds them.
    const u8* e = reinterpret_cast<const u8*>(twin.data());
    const u32 shoff = get_be32(e + 32);
    u32 text_off = 0;
    for (u32 i = 0; i < get_be16(e + 48); ++i) {
        const u8* s = e + shoff + 40 * i;
        if (get_be32(s + 12) == 0x80000400 && get_be32(s + 4) == 1) text_off = get_be32(s + 16);
    }
    ASSERT_NE(text_off, 0u);
    for (u32 k = 0; k < 64; ++k) EXPECT_EQ(written().bytes.at(0x80000400 + k), e[text_off + k]) << k;
    EXPECT_EQ(reg_copy.gpr[REG_PC], 0x80000400u);
}

// ---------------------------------------------------------------- byte-level fixtures

TEST_F(MdebugTest, SgiTypeRecords) {
    if (load_variant("bytes/md_sgi_types.elf", false) < 0) GTEST_SKIP() << "no MIPS fixtures";
    // stStruct "node": value int, kind:3 at bit 37 (byte 4, position 24), next pointer to itself.
    const u32 node = global_type("_the_node");
    EXPECT_EQ(node, struct_by_tag("node"));
    EXPECT_EQ(chain_size(node), 12u);
    EXPECT_EQ(member_of(node, "value").offset, 0u);
    const place kind = member_of(node, "kind");
    EXPECT_EQ(kind.offset, 4u);
    EXPECT_EQ(kind.bits, 3 << 8 | 24);
    EXPECT_EQ(kind.type, BT_UINT);
    const place next = member_of(node, "next");
    EXPECT_EQ(next.offset, 8u);
    const std::vector<u8> ptr = desc(next.type);
    ASSERT_EQ(ptr.size(), 7u);
    EXPECT_EQ(ptr[0], DT_POINTER);
    EXPECT_EQ(get_le32(&ptr[3]), node);
    // stUnion "cell", stEnum "mode", the gas-style tag "buf" (scInfo, not a scope).
    const u32 cell = struct_by_tag("cell");
    EXPECT_EQ(chain_size(cell), 4u);
    EXPECT_EQ(member_of(cell, "f").type, BT_FLOAT);
    EXPECT_EQ(member_of(cell, "f").offset, 0u);
    EXPECT_EQ(enum_named("mode"), (std::map<std::string, u32>{{"M_OFF", 0}, {"M_ON", 1}, {"M_AUTO", 100}}));
    const u32 buf = struct_by_tag("buf");
    EXPECT_EQ(chain_size(buf), 8u);
    EXPECT_EQ(member_of(buf, "data").offset, 4u);
    EXPECT_EQ(chain_size(member_of(buf, "data").type), 4u);
    // The procedure's parameter through the escaped relative index; its
    // locals; the block scope (scText) at use+8 holding b; the stIndirect
    // target an alias of unsigned int.
    const auto have = proc_locals(0x80000400);
    EXPECT_EQ(have.count({"n", LK_FRAME, 0}), 1u);
    EXPECT_EQ(have.count({"c", LK_FRAME, static_cast<u32>(-8)}), 1u);
    EXPECT_EQ(have.count({"b", LK_FRAME, static_cast<u32>(-24)}), 1u);
    int scopes = 0;
    for (u32 i = 0; i < locals.local_count; ++i) {
        const l_symbol r = local_record(i);
        if (r.kind != LK_SCOPE) continue;
        ++scopes;
        if (r.value == 0x80000408) {
            EXPECT_EQ(r.size, 12u);
        }
    }
    EXPECT_EQ(scopes, 2);
    for (u32 i = 0; i < locals.local_count; ++i) {
        const l_symbol r = local_record(i);
        if (local_name(r) == "lp") {
            const std::vector<u8> p = desc(r.type);
            ASSERT_EQ(p.size(), 7u);
            EXPECT_EQ(desc(get_le32(&p[3])), (std::vector<u8>{DT_ALIAS, 0x86, 0, 0, 0}));
        }
        if (local_name(r) == "the_mode") {
            EXPECT_EQ(r.kind, LK_STATIC);
        }
    }
    const std::vector<u8> use = desc(global_type("_use"));
    ASSERT_EQ(use.size(), FUNC_DESC_SIZE);
    EXPECT_EQ(use[FUNC_PARAM_COUNT], 1);
}

TEST_F(MdebugTest, PackedLineNumbers) {
    if (load_variant("bytes/md_lines.elf", false) < 0) GTEST_SKIP() << "no MIPS fixtures";
    // "nolines.c": its first procedure has no lines, so the file has none.
    int line = 0;
    EXPECT_EQ(src_addr_line(0x80000400, &line), nullptr);
    EXPECT_EQ(src_addr_line(0x80000410, &line), nullptr);
    struct {
        u32 addr;
        int line;
        const char* file;
    } cases[] = {
        // counts: 16, 1, 15, 4, 2 and 2 instructions per entry; its last
        // entry takes the highest line (108).
        {0x80000420, 100, "lines.c"}, {0x8000045C, 100, "lines.c"}, {0x80000460, 101, "lines.c"},
        {0x8000049C, 101, "lines.c"}, {0x800004A0, 108, "lines.c"}, {0x800004AC, 108, "lines.c"},
        {0x800004B0, 101, "lines.c"}, {0x800004B4, 101, "lines.c"}, {0x800004B8, 108, "lines.c"},
        // escapes: 80 01 00 adds 256; then -300, +8, -8, +1000.
        {0x800004C0, 200, "lines.c"}, {0x800004C4, 456, "lines.c"}, {0x800004C8, 156, "lines.c"},
        {0x800004CC, 156, "lines.c"}, {0x800004D0, 164, "lines.c"}, {0x800004D4, 156, "lines.c"},
        {0x800004D8, 1156, "lines.c"}, {0x800004DC, 1156, "lines.c"},
        // order.c: the procedures' line bytes stored the other way round.
        {0x800004E0, 50, "order.c"}, {0x800004E8, 52, "order.c"}, {0x800004F0, 60, "order.c"},
        {0x800004F8, 60, "order.c"}, {0x800004FC, 61, "order.c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line_at(c.addr), std::make_pair(std::string(c.file), c.line)) << std::hex << c.addr;
    }
    EXPECT_EQ(lines.smode, 2);
}

TEST_F(MdebugTest, AuxiliaryEntries) {
    if (load_variant("bytes/md_aux.elf", false) < 0) GTEST_SKIP() << "no MIPS fixtures";
    // A continued TIR: int behind 8 pointers.
    u32 t = global_type("_deep");
    for (int k = 0; k < 8; ++k) {
        const std::vector<u8> d = desc(t);
        ASSERT_EQ(d.size(), 7u) << k;
        ASSERT_EQ(d[0], DT_POINTER) << k;
        t = get_le32(&d[3]);
    }
    EXPECT_EQ(t, BT_INT);
    // short[2][3] in the plain 4-word and the escaped 5-word array forms.
    for (const char* g : {"_grid", "_grid5"}) {
        const u32 a = global_type(g);
        EXPECT_EQ(chain_size(a), 12u) << g;
        const std::vector<u8> d = desc(a);
        ASSERT_GE(d.size(), 7u);
        EXPECT_EQ(chain_size(get_le32(&d[d.size() - 4])), 6u) << g;
    }
    // Structures of the other file, plainly (rfd 1) and through the escape.
    const u32 shared = struct_by_tag("shared");
    ASSERT_NE(shared, 0u);
    EXPECT_EQ(global_type("_ext_ref"), shared);
    EXPECT_EQ(global_type("_sh"), shared);
    const std::vector<u8> p = desc(global_type("_ext_ref2"));
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(get_le32(&p[3]), shared);
    // Bit fields whose TIRs carry fBitfield: widths 12 and 20.
    const u32 pk = global_type("_pk");
    EXPECT_EQ(member_of(pk, "lo").bits, 12 << 8 | 20);
    EXPECT_EQ(member_of(pk, "hi").bits, 20 << 8 | 0);
    // A pointer to a function returning a pointer to char[10].
    const std::vector<u8> fnp = desc(global_type("_fnp"));
    ASSERT_EQ(fnp.size(), 7u);
    const std::vector<u8> fn = desc(get_le32(&fnp[3]));
    ASSERT_EQ(fn.size(), FUNC_DESC_SIZE);
    EXPECT_EQ(fn[0], DT_FUNCTION);
    const std::vector<u8> ret = desc(get_le32(&fn[3]));
    ASSERT_EQ(ret.size(), 7u);
    EXPECT_EQ(chain_size(get_le32(&ret[3])), 10u);
}

TEST_F(MdebugTest, EdgeCases) {
    if (load_variant("bytes/md_edges.elf", false) < 0) GTEST_SKIP() << "no MIPS fixtures";
    // A file static named ...Thread: a static record and a global.
    u32 v = 0;
    ASSERT_EQ(sym_value_by_name("_mainThread", &v), 1);
    EXPECT_EQ(v, 0x80000504u);
    EXPECT_EQ(global_type("_mainThread"), BT_INT);
    // Externals defined in no file enter untyped.
    EXPECT_EQ(global_type("_loose"), 0u);
    EXPECT_EQ(global_type("__end"), 0u);
    // nest(): 11 nested blocks, a scope record each; the 11th block's local
    // is seen only where that block holds the address (0x8000042C to
    // 0x80000493), not in the 10th block around it.
    int scopes = 0;
    u32 innermost = 0;
    for (u32 i = 0; i < locals.local_count; ++i) {
        const l_symbol r = local_record(i);
        if (r.kind == LK_SCOPE && r.value != 0x80000400) {
            ++scopes;
            innermost = r.value;
        }
        if (r.kind == LK_STATIC) {
            EXPECT_EQ(local_name(r), "mainThread");
        }
    }
    EXPECT_EQ(scopes, 11);
    EXPECT_EQ(innermost, 0x8000042Cu);
    const auto have = proc_locals(0x80000400);
    EXPECT_EQ(have.count({"d11", LK_FRAME, static_cast<u32>(-44)}), 1u);
    for (u32 at : {0x8000042Cu, 0x80000490u}) {
        EXPECT_GT(local_find_in_scope("d11", scope_of_addr(at), 0), 0) << std::hex << at;
        EXPECT_GT(local_find_in_scope("d1", scope_of_addr(at), 0), 0) << std::hex << at;
    }
    for (u32 at : {0x80000428u, 0x80000494u}) {
        EXPECT_EQ(local_find_in_scope("d11", scope_of_addr(at), 0), 0) << std::hex << at;
        EXPECT_GT(local_find_in_scope("d10", scope_of_addr(at), 0), 0) << std::hex << at;
    }
    // Stabs are passed over.
    for (u32 i = 0; i < locals.local_count; ++i) EXPECT_NE(local_name(local_record(i)), "stab_var:S1");
    // noproc.c: a procedure descriptor without a procedure symbol takes the
    // file's address.
    EXPECT_EQ(line_at(0x800004CC), std::make_pair(std::string("noproc.c"), 8));
    EXPECT_EQ(line_at(0x800004BC), std::make_pair(std::string("edge.c"), 77));
}

// The converter's rules: externals that are not typed globals enter only
// as ROM segment symbols, and globals met among the local symbols are
// entered again.
TEST_F(MdebugTest, ConverterRules) {
    if (!put_fixture("bytes/md_edges.elf", "p.elf")) GTEST_SKIP() << "no MIPS fixtures";
    syminit();
    sym_options.converter = 1;
    ASSERT_EQ(load_elf("p.elf"), LOAD_OK);
    EXPECT_EQ(ser_global("_loose", SER_EXACT), 0);
    EXPECT_EQ(ser_global("__end", SER_EXACT), 0);
    EXPECT_GT(ser_global("_mainThread", SER_EXACT), 0);
    if (!put_fixture("bytes/md_aux.elf", "a.elf")) GTEST_SKIP() << "no MIPS fixtures";
    syminit();
    ASSERT_EQ(load_elf("a.elf"), LOAD_OK);
    int deep = 0;
    for (u32 r = 0; r < store.sym_count; ++r) {
        char name[32];
        mix_get_string(sym_record(r).name, name, sizeof name);
        if (std::strcmp(name, "_deep") == 0) ++deep;
    }
    EXPECT_EQ(deep, 2);
    sym_options.converter = 0;
}

TEST_F(MdebugTest, MalformedFilesAreIllegal) {
    const char* files[] = {"md_bad_symoff", "md_bad_ifdmax", "md_bad_iss", "md_bad_auxidx",
                           "md_bad_lineoff", "md_bad_rfd", "md_moved"};
    for (const char* f : files) {
        const int r = load_variant(std::string("bytes/") + f + ".elf", false);
        if (r < 0) GTEST_SKIP() << "no MIPS fixtures";
        EXPECT_EQ(r, LOAD_ILLEGAL) << f;
        EXPECT_EQ(free_handles(), LOCALHOST_FILES) << f;
        EXPECT_EQ(ldr.preload_used, 0) << f;
    }
}

// Hand-made damage to a good file: each field out of range gives 2.
TEST_F(MdebugTest, EveryHeaderFieldIsChecked) {
    const std::string good = file_text(fixture_path("bytes/md_sgi_types.ecoff"));
    if (good.empty()) GTEST_SKIP() << "no MIPS fixtures";
    const u32 hdr = get_be32(reinterpret_cast<const u8*>(good.data()) + 8);
    struct {
        u32 at;       // offset in the symbolic header
        u32 value;
    } cases[] = {
        {0, 0x12340000},            // magic
        {8, 0x7FFFFFFF},            // cbLine
        {28, 0x10000000},           // ipdMax
        {36, 0x7FFFFFF0},           // cbSymOffset
        {48, 0x20000000},           // iauxMax
        {56, 0xFFFFFFFF},           // issMax
        {72, 100},                  // ifdMax
        {80, 0x40000000},           // crfd
        {88, 0x01000000},           // iextMax
    };
    for (const auto& c : cases) {
        std::string f = good;
        put_be32(reinterpret_cast<u8*>(f.data()) + hdr + c.at, c.value);
        put("bad.out", f);
        syminit();
        EXPECT_EQ(load_ecoff("bad.out"), LOAD_ILLEGAL) << c.at;
        EXPECT_EQ(free_handles(), LOCALHOST_FILES) << c.at;
    }
    put("good.out", good);
    syminit();
    EXPECT_EQ(load_ecoff("good.out"), LOAD_OK);
    // A bad symbolic header spoils the symbols, not the code.
    std::string f = good;
    put_be32(reinterpret_cast<u8*>(f.data()) + hdr, 0x12340000);
    put("code.out", f);
    written() = {};
    settings.msc = MSC_XG;
    EXPECT_EQ(load("code.out", 0), LOAD_OK);
    EXPECT_FALSE(written().bytes.empty());
}

// A definition that begins inside another is read after it: md_sgi_types
// with node's end symbol made stNil and mode's start made node's end, so
// that cell's definition lies inside node's.
TEST_F(MdebugTest, NestedDefinitionIsReadAfterTheOuterOne) {
    std::string f = file_text(fixture_path("bytes/md_sgi_types.ecoff"));
    if (f.empty()) GTEST_SKIP() << "no MIPS fixtures";
    u8* b = reinterpret_cast<u8*>(f.data());
    const u32 syms = get_be32(b + get_be32(b + 8) + 36);   // cbSymOffset
    auto set_st = [&](u32 i, u32 st) {
        u8* w = b + syms + i * 12 + 8;
        put_be32(w, (get_be32(w) & 0x03FFFFFF) | st << 26);
    };
    set_st(5, 0);    // node's end: stNil
    set_st(10, 8);   // mode's start: stEnd, closing node
    put("nested.out", f);
    ASSERT_EQ(load_ecoff("nested.out"), LOAD_OK);
    const u32 node = struct_by_tag("node");
    ASSERT_NE(node, 0u);
    EXPECT_EQ(chain_size(node), 12u);
    EXPECT_TRUE(member_of(node, "next").found);
    EXPECT_FALSE(member_of(node, "i").found);
    const u32 cell = struct_by_tag("cell");
    ASSERT_NE(cell, 0u);
    EXPECT_EQ(member_of(cell, "f").type, BT_FLOAT);
}

TEST_F(MdebugTest, NoSymbolicHeaderIsNoDebugInformation) {
    const std::string good = file_text(fixture_path("bytes/md_aux.ecoff"));
    if (good.empty()) GTEST_SKIP() << "no MIPS fixtures";
    std::string f = good;
    put_be32(reinterpret_cast<u8*>(f.data()) + 8, 0);   // f_symptr
    put("none.out", f);
    EXPECT_EQ(load_ecoff("none.out"), LOAD_NO_DEBUG);
    EXPECT_FALSE(written().bytes.empty());               // the code is loaded all the same
}

}  // namespace
