// The X command's listings, and user globals defined by assignment.
#include "tests/support/store_fixture.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "tests/support/harness.h"
#include <string>

namespace {
using XCommand = StoreTest;

// Text dumpsym prints by way of message 43 whenever any_global finds no live global. It comes
// before the listing of every kind, so it can also stand in front of local records.
const std::string NO_INFO = "\n Not found debug information";
}  // namespace

TEST_P(XCommand, GlobalsInAddressOrderWithPatternAndTypes) {
    ASSERT_EQ(symset("main", 0x80001000, 0x82), 0);
    ASSERT_EQ(symset("_start", 0x80000400, 0), 0);
    ASSERT_EQ(symset("mainloop", 0x80002000, 0x200), 0);
    ASSERT_EQ(symset("zz", 0x80000010, 0), 0);
    // The four globals were entered out of address order; list_globals walks the sorted index
    // through sym_index, so zz, entered last, has to come out first.
    sym_sort();
    EXPECT_EQ(run_x(""), "\n80000010 zz\n80000400 _start\n80001000 main\n80002000 mainloop");
    struct Case {
        const char* args;
        const char* out;
    };
    // Trailing blanks are cut before matching, so "m*  " acts as "m*". After %%GLOBAL%% the type
    // is shown in decimal and then hex: 0x82 gives 130(00000082).
    const Case cases[] = {
        {"main", "\n80001000 main"},
        {"MAIN*", "\n80001000 main\n80002000 mainloop"},   // case-folded when... see below
        {"ma?n", "\n80001000 main"},
        {"m*  ", "\n80001000 main\n80002000 mainloop"},
        {"_*", "\n80000400 _start"},
        {"nothing", ""},
        {"%%GLOBAL%% main*",
         "\n80001000 main CHAIN=130(00000082)\n80002000 mainloop CHAIN=512(00000200)"},
        {"%%global%%", "\n80000010 zz CHAIN=0(00000000)\n80000400 _start CHAIN=0(00000000)"
                       "\n80001000 main CHAIN=130(00000082)\n80002000 mainloop CHAIN=512(00000200)"},
    };
    sym_options.exact_case = 0;
    for (const auto& c : cases) EXPECT_EQ(run_x(c.args), c.out) << c.args;
    sym_options.exact_case = 1;        // OPTION ON: patterns compare exact case too
    EXPECT_EQ(run_x("MAIN*"), "");
    // A deleted global is not listed.
    ASSERT_EQ(sym_delete("zz"), 0);
    // Three live globals remain, so the result is empty and not NO_INFO.
    EXPECT_EQ(run_x("z*"), "");
}

TEST_P(XCommand, WithoutGlobalsMessage43AndTheOtherListingsStillRun) {
    EXPECT_EQ(run_x(""), NO_INFO);
    EXPECT_EQ(run_x("%%LOCAL%%"), NO_INFO);
    // The type 0x82 given here is shown as c:0, because list_locals zeroes the type of a module
    // record.
    ASSERT_EQ(setlocal(l_symbol{LK_MODULE, 0x1000, 0x82, 0x100, 0, mix_put_string("m.c")}), 0);
    EXPECT_EQ(run_x("%%LOCAL%%"), NO_INFO + "\n   0 t:1        c:0        s:100  n:0     00001000 m.c");
    ASSERT_EQ(sym_insert_sorted("g", 5, 0), 0);
    ASSERT_EQ(sym_delete("g"), 0);
    EXPECT_EQ(run_x(""), NO_INFO);     // only a deleted one: none
}

TEST_P(XCommand, LocalChainAndLineListings) {
    // One live global keeps message 43 out of the three listings below.
    ASSERT_EQ(symset("main", 0x1000, 0), 0);
    const u32 fn = chain_pointer_to(BT_CHAR, POINTER_KIND);
    // 40 bytes is more than the 32 that list_chains shows, which forces the " .." ending.
    std::vector<u8> longdesc(40, 0xAB);
    longdesc[0] = DT_STRUCT;
    const u32 big = chain_add(longdesc.data(), 40);
    const l_symbol recs[] = {
        {LK_MODULE, 0x1000, 0x82, 0x100, 0, mix_put_string("main.c")},
        {LK_STATIC, 0x8000, 0x82, 4, 0, mix_put_string("counter")},
        {LK_SCOPE, 0x1000, fn, 0x40, 0, SCOPE_NAME},
        {LK_FRAME, static_cast<u32>(-8), 0x82, 4, 0, mix_put_string("i")},
        {LK_REGISTER, 16, 0x86, 4, 0, mix_put_string("r")},
        {LK_LISTED, 0x20, 0, 0, 0, mix_put_string("l")},
        {LK_END, 0, 0, 0, 0, 0},
    };
    // Records are numbered in the order they are entered, so this order fixes the first column
    // below.
    for (const auto& r : recs) ASSERT_EQ(setlocal(r), 0);
    // Scope and end records print no name, and the scope's type fn is shown as 0. The frame offset
    // -8 appears as unsigned FFFFFFF8.
    EXPECT_EQ(run_x("%%LOCAL%%"),
              "\n   0 t:1        c:0        s:100  n:0     00001000 main.c"
              "\n   1        t:3 c:82       s:4    n:0     00008000 counter"
              "\n   2    t:2     c:0        s:40   n:0     00001000 "
              "\n   3        t:4 c:82       s:4    n:0     FFFFFFF8 i"
              "\n   4        t:5 c:86       s:4    n:0     00000010 r"
              "\n   5        t:6 c:0        s:0    n:0     00000020 l"
              "\n   6    t:ff    c:0        s:0    n:0     00000000 ");

    std::string bytes_shown;
    char b[16];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(b, sizeof b, " %02X", i == 0 ? DT_STRUCT : 0xAB);
        bytes_shown += b;
    }
    std::string want = "";
    // Numbers 512 to 543 have no description and print NULL; the first one made here, fn, is
    // therefore 544, or 0x220, and big follows it.
    for (u32 n = 512; n < 544; ++n) {
        std::snprintf(b, sizeof b, "%08X", n);
        want += "\n" + std::string(b) + " NULL";
    }
    want += "\n00000220     7 7A 73 83 80 00 00 00";
    want += "\n00000221    40" + bytes_shown + " ..";
    EXPECT_EQ(big, 0x221u);
    EXPECT_EQ(run_x("%%CHAIN%%"), want);

    ASSERT_EQ(srcfname("src/main.c"), 0);
    ASSERT_EQ(setnum(3, 0x1000), 0);
    ASSERT_EQ(setnum(4, 0x1008), 0);
    ASSERT_EQ(setfpoint(0), 0);
    // A source file without line entries still gets its name line.
    ASSERT_EQ(srcfname("b.c"), 0);
    ASSERT_EQ(setfpoint(0), 0);
    // The listing drops the directory "src/" and puts the address, in hex, before the decimal line
    // number.
    EXPECT_EQ(run_x("%%LINE%%"), "\n main.c\n\t00001000 3\n\t00001008 4\n b.c");
}

// User globals from assignments: defined, redefined, cancelled, listed.
TEST(UserGlobals, AssignmentsAreStoreEntries) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!", "-B256"};          // the default 4 blocks: 2 after the reset (see below)
    s.keys = "abc=1234\nX\nabc=5678\nxyz=10\nX\nabc=CAN\nX\nEXIT 15\n";
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 15);
    const std::string screen = r.screen_text();
    // Each search starts at the previous hit, so the order on screen is checked too: the second X
    // must show xyz at 10 ahead of abc at 5678.
    const size_t first = screen.find("00001234 abc");
    ASSERT_NE(first, std::string::npos) << screen;
    const size_t second = screen.find("00000010 xyz", first);
    ASSERT_NE(second, std::string::npos) << screen;
    EXPECT_NE(screen.find("00005678 abc", second), std::string::npos) << screen;
    // Finds the X typed after the cancel; abc must not appear beyond it. If "abc=CAN" were not on
    // screen, third + 1 would wrap to 0 and the earlier abc would fail the test.
    const size_t third = screen.find("X", screen.find("abc=CAN"));
    EXPECT_EQ(screen.find("abc", third + 1), std::string::npos) << screen;
    EXPECT_NE(screen.find(english(MSG_REGISTERED_SYMBOL).substr(1)), std::string::npos);
}

// With the default DOS budget the reset leaves 2 of 4 blocks: a global
// needs a record, a hash and an index block, so the store is full.
TEST(UserGlobals, TheDefaultDosBudgetHoldsNoGlobal) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    s.keys = "abc=1234\nX\nEXIT 15\n";
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 15);
    EXPECT_NE(r.screen_text().find(english(MSG_DEBUG_INFO_FULL).substr(1)), std::string::npos) << r.screen_text();
    // The refused assignment leaves no global behind, so X answers with message 43.
    EXPECT_NE(r.screen_text().find(english(MSG_NO_DEBUG_INFO).substr(1)), std::string::npos) << r.screen_text();
}

TEST(UserGlobals, WithEmsToo) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-!"};
    // Same arguments as the test above, but with EMS the global fits.
    s.ems = true;
    s.keys = "abc=1234\nX\nEXIT 15\n";
    RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 15);
    EXPECT_NE(r.screen_text().find("00001234 abc"), std::string::npos) << r.screen_text();
}

TEST_P(XCommand, AFullStoreRefusesTheAssignment) {
    StoreConfig one = CONTROL_LIMITS;
    one.sym_blocks = 1;
    store_use_limits(one);
    syminit();
    // Fills the single block exactly; each symset must succeed, so the assignment below is the
    // first entry over the limit.
    for (u32 i = 0; i < SYM_ONE_BLK_CT; ++i) ASSERT_EQ(symset(("s" + std::to_string(i)).c_str(), i, 0), 0);
    // Static because prs.arg_cursor still points into this buffer after the test returns.
    static char line[] = "more=5";
    prs.arg_cursor = line;
    EXPECT_THROW(cmd_define_symbol(), CommandAbort);   // MSG_DEBUG_INFO_FULL (seen in a session above)
    // A refusal must leave the store as it was: same count, and the name not found.
    EXPECT_EQ(store.sym_count, SYM_ONE_BLK_CT);
    EXPECT_EQ(ser_global("more", SER_EXACT), 0);
}

// Runs each XCommand test once per block kind; the UserGlobals tests are plain TESTs and run once.
INSTANTIATE_TEST_SUITE_P(Blocks, XCommand, ::testing::Values(Blocks::dos, Blocks::ems, Blocks::ems_strict), blocks_name);
