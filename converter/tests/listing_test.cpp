// The listings: their formats, their order whatever the options' order,
// the record sizes before the conversion, and the fixture program's
// listings against their golden text.
#include "converter/tests/cvt_fixture.h"

namespace {
const char BANNER[] = "N64 Debug Info. utiliry ver.2.10\n";
}

TEST_F(CvtTest, ListingsOfASmallProgram) {
    put("small.cof", small_coff());
    cvt.list_globals = cvt.list_chains = cvt.list_lines = cvt.list_locals = 1;
    ASSERT_EQ(convert("small.cof"), 0) << output();
    EXPECT_EQ(output(),
              "\n80001000 _gvar CHAIN=130(00000082)"
              "\n80001004 _gp CHAIN=512(00000200)"
              "\n00000200     7 7A 73 83 82 00 00 00");
}

// "%ld" of a 32-bit type is signed: an untyped global shows -1.
TEST_F(CvtTest, GlobalsListingShowsUntypedAsMinusOne) {
    cvt.list_globals = 1;
    cvt.msc = MSC_XS;
    const int r = cvt_convert(path("none.cof"), [](const char*) {
        symset("_z", 0x80000010, 0xFFFFFFFF);
        symset("_a", 0x80000000, 0x82);
        symset("", 0x80000008, 0x82);    // no name: not listed
        return 0;
    });
    ASSERT_EQ(r, 0) << output();
    EXPECT_EQ(output(), "\n80000000 _a CHAIN=130(00000082)\n80000010 _z CHAIN=-1(FFFFFFFF)");
}

TEST_F(CvtTest, LocalKindsChainsAndLines) {
    cvt.list_locals = cvt.list_chains = cvt.list_lines = 1;
    cvt.msc = MSC_XS;
    const int r = cvt_convert(path("made.cof"), [](const char*) {
        mcc_loc_sym(LK_MODULE, 0, 0, "a.c");
        mcc_loc_sym(LK_STATIC, 0x82, 0x80000100, "counter");
        l_symbol scope;
        scope.kind = LK_SCOPE;
        scope.value = 0x80000200;
        scope.size = 0x40;
        scope.name = SCOPE_NAME;
        setlocal(scope);
        mcc_loc_sym(LK_FRAME, 0x86, 0xFFFFFFF8, "i");
        mcc_loc_sym(LK_REGISTER, 0x80, 4, "c");
        l_symbol end;
        end.kind = LK_END;
        setlocal(end);
        u32 n = 0;
        chain_new(&n);                   // 512: declared, no descriptor
        chain_new(&n);                   // 513: a structure of 40 bytes of descriptor
        std::vector<u8> d(40, 0x41);
        d[0] = 'y';
        chain_store(n, d.data(), static_cast<u32>(d.size()));
        srcfname("a.c");
        setnum(3, 0x80000200);
        setnum(4, 0x80000208);
        setfpoint(1);
        return 0;
    });
    ASSERT_EQ(r, 0) << output();
    EXPECT_EQ(output(),
              "\n   0 t:1        c:0        s:0    n:0     00000000 a.c"
              "\n   1        t:3 c:82       s:0    n:0     80000100 counter"
              "\n   2    t:2     c:0        s:40   n:0     80000200 "
              "\n   3        t:4 c:86       s:0    n:0     FFFFFFF8 i"
              "\n   4        t:5 c:80       s:0    n:0     00000004 c"
              "\n   5    t:ff    c:0        s:0    n:0     00000000 "
              "\n00000200 NULL"
              "\n00000201    40 79 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 "
              "41 41 41 .."
              "\n a.c\n\t80000200 3\n\t80000208 4");
}

// The listings come in one order, whatever the order of the options, and
// the record sizes come first, when the store is reset.
TEST_F(CvtTest, OptionsInAnyOrderAndCase) {
    put("small.cof", small_coff());
    const std::string in = path("small.cof");
    const char* args[] = {"symcvt", "-N", "-c", in.c_str(), "-d", "-G", "-Lxyz"};
    // The run refuses the COFF file (not ELF) after taking every option.
    EXPECT_EQ(cvt_main(7, const_cast<char**>(args)), CVT_FAILED);
    EXPECT_EQ(cvt.list_lines + cvt.list_chains + cvt.sizes + cvt.list_globals + cvt.list_locals, 5);
    std::string out = output();
    EXPECT_EQ(out.rfind(BANNER, 0), 0u);
    EXPECT_NE(out.find("is't ELF format file"), std::string::npos);

    start_converter();
    cvt.list_lines = cvt.list_chains = cvt.sizes = cvt.list_globals = cvt.list_locals = 1;
    const std::string before = output();
    ASSERT_EQ(convert("small.cof"), 0);
    EXPECT_EQ(output().substr(before.size()),
              "\n sizeof(struct g_symbol) = 24"
              "\n sizeof(struct l_symbol) = 20"
              "\n sizeof(struct lno_block) = 32"
              "\n sizeof(struct lno_body) = 8"
              "\n80001000 _gvar CHAIN=130(00000082)"
              "\n80001004 _gp CHAIN=512(00000200)"
              "\n00000200     7 7A 73 83 82 00 00 00");
}

// The fixture program's four listings, against the text kept beside the test.
TEST_F(CvtTest, FixtureListingsMatchTheirGolden) {
    if (!put_fixture("bytes/coff_prog.out", "prog.cof")) GTEST_SKIP() << "no MIPS fixtures";
    cvt.list_globals = cvt.list_locals = cvt.list_chains = cvt.list_lines = 1;
    ASSERT_EQ(convert("prog.cof"), 0) << output();
    const std::string golden_path = std::string(QZ_SOURCE_DIR) + "/converter/tests/golden/coff_prog.txt";
    const std::string got = output();
    if (std::getenv("QZ_UPDATE_GOLDEN")) write_text(golden_path, got);
    EXPECT_EQ(got, file_text(golden_path));
}
