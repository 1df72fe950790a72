// The fixture programs in their ELF variants, converted as symcvt converts
// them: the control program that loads the written file holds what it
// builds when it loads the program itself. DWARF 1 gives the same store;
// with .mdebug the converter enters globals by its own rules (a global met
// among a file's locals is entered again, of the untyped externals only
// the Segment* symbols), so there the globals are compared by what the
// control program's typed globals hold.
#include "converter/tests/cvt_fixture.h"
#include <cctype>
#include <map>
#include <tuple>

namespace {
// The store dump's part from the line tables on (lines, chains, locals).
std::string after_globals(const std::string& dump) {
    const size_t at = dump.find("\nlines ");
    return at == std::string::npos ? dump : dump.substr(at);
}

// Name -> (value, type) of the store's globals; several records of one
// name keep every pair.
std::multimap<std::string, std::pair<u32, u32>> globals_of_store() {
    std::multimap<std::string, std::pair<u32, u32>> out;
    for (u32 r = 0; r < store.sym_count; ++r) {
        const g_symbol g = sym_record(r);
        char name[300];
        mix_get_string(g.name, name, sizeof name);
        out.insert({name, {g.value, g.type}});
    }
    return out;
}
}  // namespace

class ElfRoundTrip : public CvtTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ElfRoundTrip, LoadedFileHoldsWhatADirectLoadBuilds) {
    const std::string fixture = GetParam();
    const bool dwarf = fixture.find("dw1") != std::string::npos;
    if (!put_fixture(fixture, "direct.elf")) GTEST_SKIP() << "no MIPS fixtures";
    put_fixture(fixture, dwarf ? "conv.out" : "conv.elf");

    control_up();
    settings.msc = dwarf ? MSC_XG : MSC_XS;
    char name[512];
    std::snprintf(name, sizeof name, "%s", path("direct.elf").c_str());
    const int direct_result = obj_load(name, 1);
    ASSERT_EQ(direct_result, LOAD_OK);
    const std::string direct = store_dump({false});
    EXPECT_GT(store.sym_count, 10u);
    EXPECT_GT(lines.lno_blk_max, 0);
    EXPECT_GT(locals.local_count, 10u);
    EXPECT_GT(chains.chain_count, 0u);
    const auto direct_globals = globals_of_store();

    start_converter();
    const std::string in = path(dwarf ? "conv.out" : "conv.elf");
    cvt.msc = cvt_mode_of(in);
    ASSERT_EQ(cvt_check_input(in), 0) << output();
    ASSERT_EQ(cvt_convert(in, cvt_read_elf), 0) << output();
    const std::string from_file = dqz_dump("conv.dqz");

    EXPECT_EQ(after_globals(from_file), after_globals(direct));
    if (dwarf) {
        EXPECT_EQ(from_file, direct);
        return;
    }
    const auto converted = globals_of_store();
    for (const auto& [n, vt] : direct_globals) {
        if (vt.second == 0) continue;  // untyped externals: the converter's own rule
        bool found = false;
        for (auto [it, end] = converted.equal_range(n); it != end; ++it) found = found || it->second == vt;
        EXPECT_TRUE(found) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElfRoundTrip,
                         ::testing::Values("prog/prog-md.elf", "prog/prog-dw1.elf", "sample/prog-md.elf",
                                           "sample/prog-dw1.elf"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string s = p.param;
                             for (char& c : s)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return s;
                         });
