// The conversion: the store the control program loads from the written
// file is the one it builds from the program itself; the file's bytes;
// the listings; failed conversions leave no file.
#include "converter/tests/cvt_fixture.h"
#include "control/symbols/chains.h"
#include "control/symbols/tests/fuzz/dqz_fuzz.h"
#include <sys/stat.h>

namespace {
u16 le16(const std::string& f, size_t at) {
    return static_cast<u16>(static_cast<u8>(f[at]) | static_cast<u8>(f[at + 1]) << 8);
}
u32 le32(const std::string& f, size_t at) { return le16(f, at) | static_cast<u32>(le16(f, at + 2)) << 16; }
constexpr size_t BLOCK = 16384;
}  // namespace

// ---------------------------------------------------------------- round trip

TEST_F(CvtTest, LoadedFileHoldsWhatADirectLoadBuilds) {
    struct Case {
        const char* what;
        std::string data;
    };
    std::vector<Case> cases = {{"small", small_coff()}};
    for (const char* f : {"bytes/coff_prog.out", "bytes/coff_opt56.out"})
        if (file_exists(fixture_path(f))) cases.push_back({f, file_text(fixture_path(f))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_converter();
        put("prog.cof", c.data);
        ASSERT_EQ(convert("prog.cof"), 0) << output();
        ASSERT_TRUE(file_exists(path("prog.dqz")));
        const std::string from_file = dqz_dump("prog.dqz");
        const std::string direct = direct_dump("prog.cof");
        EXPECT_EQ(from_file, direct);
        EXPECT_NE(direct.find("globals count="), std::string::npos);
        std::remove(path("prog.dqz").c_str());
    }
}

TEST_F(CvtTest, FixtureProgramKeepsItsTypesLinesAndLocals) {
    if (!put_fixture("bytes/coff_prog.out", "prog.cof")) GTEST_SKIP() << "no MIPS fixtures";
    ASSERT_EQ(convert("prog.cof"), 0) << output();
    dqz_dump("prog.dqz");
    EXPECT_GT(store.sym_count, 0u);
    EXPECT_GT(lines.lno_blk_max, 0);
    EXPECT_GT(locals.local_count, 0u);
    EXPECT_GT(chains.chain_count, 0u);
}

// ---------------------------------------------------------------- the bytes

// The file of two globals, decoded by hand: header, first source name,
// one record block, one index block, the hash block, one chain block (the
// pointer's descriptor) and one pool block.
TEST_F(CvtTest, SmallFileHasTheLayoutsBytes) {
    put("small.cof", small_coff());
    ASSERT_EQ(convert("small.cof"), 0) << output();
    const std::string f = file_text(path("small.dqz"));
    ASSERT_EQ(f.size(), 512 + 5 * BLOCK);
    // Header.
    EXPECT_EQ(le32(f, 0), 0x80001004u);   // maxval
    EXPECT_EQ(le32(f, 4), 0x80001000u);   // minval
    EXPECT_EQ(le16(f, 8), 48);            // sym_ofs: two records of 24 bytes
    EXPECT_EQ(le16(f, 10), 1);            // sym_blk_max
    EXPECT_EQ(le16(f, 12), 682);
    EXPECT_EQ(le16(f, 14), 2);            // sym_count
    EXPECT_EQ(le16(f, 16), 0);
    EXPECT_EQ(le16(f, 18), 1);            // gsym_blk_max
    EXPECT_EQ(le16(f, 20), 0);            // lno_ofs
    EXPECT_EQ(le16(f, 22), 0);            // lno_blk_max
    EXPECT_EQ(le16(f, 24), 512);
    EXPECT_EQ(le16(f, 26), 2048);
    EXPECT_EQ(le16(f, 28), 4096);
    EXPECT_EQ(le16(f, 32), 0xFFFF);       // lno_point_chain: no file
    EXPECT_EQ(le16(f, 36), 4);            // chain_offs: one slot used
    EXPECT_EQ(le16(f, 38), 1);            // chain_blk_max
    EXPECT_EQ(le16(f, 40), 4096);
    EXPECT_EQ(le32(f, 42), 1u);           // chain_count
    EXPECT_EQ(le16(f, 48), 0);            // local_blk_max
    EXPECT_EQ(le16(f, 50), 819);
    EXPECT_EQ(le16(f, 52), 0);            // local_count
    EXPECT_EQ(le16(f, 58), 20);           // mix_ofs: the three pool entries
    EXPECT_EQ(le16(f, 60), 3);            // mix_blk_max: pool block 2 is the file's only one
    EXPECT_EQ(le16(f, 74), 5);            // msc
    for (size_t i = 76; i < 512; ++i) ASSERT_EQ(f[i], 0) << "byte " << i;
    // Record 0: _gvar, int.
    const size_t rec = 512;
    EXPECT_EQ(le32(f, rec + 0), 0x80001000u);
    EXPECT_EQ(le32(f, rec + 6), 0u);           // hits
    EXPECT_EQ(le32(f, rec + 10), 0x82u);       // int
    EXPECT_EQ(le32(f, rec + 14), 0xCCu);       // saved word
    EXPECT_EQ(le32(f, rec + 18), 0x00020000u); // pool block 2, offset 0
    EXPECT_EQ(le16(f, rec + 22), 0);
    // Record 1: _gp, the pointer to int of chain 512.
    EXPECT_EQ(le32(f, rec + 24), 0x80001004u);
    EXPECT_EQ(le32(f, rec + 24 + 10), 512u);
    EXPECT_EQ(le32(f, rec + 24 + 18), 0x0002000Fu);
    for (size_t i = rec + 48; i < rec + BLOCK; ++i) ASSERT_EQ(f[i], 0) << "record byte " << i - rec;
    // Index: record numbers in address order, then every slot its own number.
    const size_t idx = rec + BLOCK;
    EXPECT_EQ(le16(f, idx), 0);
    EXPECT_EQ(le16(f, idx + 2), 1);
    EXPECT_EQ(le16(f, idx + 2 * 8191), 8191);
    // Hash: the 1-based records at their slots, nothing else.
    const size_t hash = idx + BLOCK;
    const u32 gvar_slot = 8150, gp_slot = (0x47 * 17 * 4 + 0x50 * 17) & 8191;
    int used = 0;
    for (u32 s = 0; s < 8192; ++s) used += le16(f, hash + 2 * s) != 0;
    EXPECT_EQ(used, 2);
    EXPECT_EQ(le16(f, hash + 2 * gvar_slot), 1);
    EXPECT_EQ(le16(f, hash + 2 * gp_slot), 2);
    // Chain block: chain 512's pool handle.
    const size_t chain = hash + BLOCK;
    EXPECT_EQ(le32(f, chain), 0x00020007u);
    EXPECT_EQ(le32(f, chain + 4), 0u);
    // Pool block 2: "_gvar", the pointer descriptor, "_gp".
    const size_t pool = chain + BLOCK;
    const std::string entries("\x06_gvar\0\x07zs\x83\x82\0\0\0\x04_gp\0", 20);
    EXPECT_EQ(f.substr(pool, 20), entries);
    for (size_t i = pool + 20; i < pool + BLOCK; ++i) ASSERT_EQ(f[i], 0) << "pool byte " << i - pool;
}

// ---------------------------------------------------------------- the reader on written files

// The prepared symbol file's reader (its fuzz target's run) over files the
// converter wrote and their cut and spoilt copies: a result of 0, 2 or 3,
// never a broken rule.
TEST_F(CvtTest, ReaderTakesWrittenFilesAndTheirSpoiltCopies) {
    std::vector<std::string> inputs = {small_coff()};
    if (file_exists(fixture_path("bytes/coff_prog.out"))) inputs.push_back(file_text(fixture_path("bytes/coff_prog.out")));
    for (const std::string& in : inputs) {
        start_converter();
        put("p.cof", in);
        ASSERT_EQ(convert("p.cof"), 0) << output();
        const std::string f = file_text(path("p.dqz"));
        control_down();
        std::string why;
        ASSERT_EQ(dqz_fuzz_one(reinterpret_cast<const u8*>(f.data()), f.size(), &why), DQZ_OK) << why;
        u32 seed = 12345;
        for (int k = 0; k < 60; ++k) {
            std::string m = f;
            seed = seed * 1103515245 + 12345;
            if (k % 3 == 0) {
                m.resize(seed % f.size());                     // cut short
            } else {
                const size_t at = (seed >> 4) % (k % 3 == 1 ? 512 : f.size());   // header or anywhere
                m[at] = static_cast<char>(m[at] ^ (1 << (seed % 8)));
            }
            const int r = dqz_fuzz_one(reinterpret_cast<const u8*>(m.data()), m.size(), &why);
            EXPECT_TRUE(r == DQZ_OK || r == DQZ_ILLEGAL || r == DQZ_FULL) << "mutation " << k << ": " << why;
        }
    }
}

// More record blocks than the control program holds: the converter writes
// them, the control program refuses the file as tables full.
TEST_F(CvtTest, SixtyFiveRecordBlocksConvertButDoNotLoad) {
    CoffWriter w;
    w.secs.push_back({".text", 0x80001000, std::string(16, '\0'), STYP_TEXT});
    const int n = 64 * 682 + 1;
    for (int i = 0; i < n; ++i)
        w.syms.push_back({"g" + std::to_string(i), 0x80001000u + 4 * i, 1, coff_type(4), C_EXT, {}});
    put("big.cof", w.build());
    ASSERT_EQ(convert("big.cof"), 0) << output();
    EXPECT_EQ(store.sym_blk_max, 65);
    const std::string f = file_text(path("big.dqz"));
    EXPECT_EQ(le16(f, 10), 65);
    EXPECT_EQ(le16(f, 14), n);
    control_up();
    const host_fd h = h_open(path("big.dqz").c_str(), 0);
    ASSERT_NE(h, HOST_FD_FAIL);
    EXPECT_EQ(sym_load_dqz(h), DQZ_FULL);
    EXPECT_EQ(store.sym_count, 0u);
}
