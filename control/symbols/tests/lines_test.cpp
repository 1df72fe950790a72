// Line tables, local records and scopes.
#include "tests/support/store_fixture.h"
#include "common/bytes.h"
#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = StoreTest;
using Locals = StoreTest;

std::vector<u8> bytes_at(const u8* p, u32 n) { return std::vector<u8>(p, p + n); }

// One file: its path, (line, address) pairs and seek slots.
void add_file(const char* path, std::vector<std::pair<u32, u32>> entries, u32 slots = 1) {
    ASSERT_EQ(srcfname(path), 0);
    for (const auto& [line, addr] : entries) ASSERT_EQ(setnum(line, addr), 0);
    ASSERT_EQ(setfpoint(slots), 0);
}

lno_block header_of(u32 point) { return lno_decode(lno1_getp(point)); }

struct msc_scope {
    debug_mode saved = settings.msc;
    explicit msc_scope(debug_mode m) { settings.msc = m; }
    ~msc_scope() { settings.msc = saved; }
};

}  // namespace

// ---------------------------------------------------------------- line tables

TEST_P(Lines, HeaderAndEntryBytes) {
    ASSERT_EQ(srcfname("dir/main.c"), 0);
    ASSERT_EQ(setnum(10, 0x80001000), 0);
    ASSERT_EQ(setnum(12, 0x80001010), 0);
    ASSERT_EQ(setfpoint(3), 0);
    // Count, lowest, 0, span, next, name (pooled "main.c" after the
    // reserved areas), top line 1, column 5, row 0, 3 seek slots from
    // point 2 (the entries end at byte 48), column 5, scroll 0, 0.
    const std::vector<u8> want = {0x02, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x10, 0x00, 0x00,
                                  0x00, 0x8E, 0x2B, 0x01, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00,
                                  0x03, 0x00, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes_at(lno1_getp(0), 32), want);
    EXPECT_EQ(bytes_at(lno2_getp(0), 8), (std::vector<u8>{0x0A, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00}));
    EXPECT_EQ(lines.seek_point_no, 2);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(get_le32(lno3_getp(k)), 0u);
    EXPECT_EQ(lines.wfile, 0x00012B8Eu);
    EXPECT_EQ(lines.wf_no, 0);
    // The next file starts at the point after the seek slots.
    ASSERT_EQ(srcfname("b.c"), 0);
    EXPECT_EQ(lines.lno_point_no, 3);
    EXPECT_EQ(header_of(0).next, 3);
    EXPECT_EQ(header_of(3).name, 0x622E6300u);    // "b.c" packed
    EXPECT_EQ(header_of(3).seek_count, SEEK_OPEN);
}

TEST_P(Lines, SameLineAndSameAddressRules) {
    add_file("a.c", {{10, 0x1000}, {10, 0x1004}, {11, 0x1008}, {12, 0x1008}, {15, 0x1010}});
    const lno_block h = header_of(0);
    ASSERT_EQ(h.count, 3);
    EXPECT_EQ(h.span, 0x10);
    const std::pair<u16, u32> want[] = {{10, 0x1000}, {12, 0x1008}, {15, 0x1010}};
    for (u32 i = 0; i < 3; ++i) {
        const lno_body e = lno_body_decode(lno2_getp(i));
        EXPECT_EQ(e.line, want[i].first);
        EXPECT_EQ(e.addr, want[i].second);
    }
}

TEST_P(Lines, FindingFiles) {
    add_file("first", {{1, 0x100}});
    add_file("x/main.c", {{1, 0x200}});
    add_file("util", {{1, 0x300}});
    add_file("util.h", {{1, 0x400}});
    struct Case {
        const char* query;
        int point;                     // -1: none
        const char* rewritten;
    };
    const Case cases[] = {
        {"main", 1, "main.c"},         // completed with the stored extension
        {"main.c", 1, "main.c"},
        {"util", 2, "util"},           // an exact name before one with an extension
        {"util.c", 2, "util.c"},       // falls back to the bare name
        {"util.h", 3, "util.h"},
        {"first.c", 0, "first.c"},     // the first file serves as a fallback too
        {"Main.c", -1, "Main.c"},      // case matters
        {"other", -1, "other"},
    };
    for (const auto& c : cases) {
        char q[16];
        copy_bounded(q, c.query, sizeof q);
        const int p = src_find_file(q, sizeof q);
        if (c.point < 0) {
            EXPECT_EQ(p, -1) << c.query;
        } else {
            ASSERT_GE(p, 0) << c.query;
            char name[32];
            mix_get_string(header_of(static_cast<u32>(p)).name, name, sizeof name);
            EXPECT_EQ(lines.lno_point_no, p);
            const char* stored[] = {"first", "main.c", "util", "util.h"};
            EXPECT_STREQ(name, stored[c.point]) << c.query;
        }
        EXPECT_STREQ(q, c.rewritten) << c.query;
    }
    // The rewrite respects the buffer's size.
    char small[5] = "main";
    EXPECT_GE(src_find_file(small, sizeof small), 0);
    EXPECT_STREQ(small, "main");
}

TEST_P(Lines, LineToAddress) {
    add_file("a.c", {{10, 0x1000}, {14, 0x1008}, {12, 0x1010}, {20, 0x1018}});
    struct Case {
        u32 line;
        int result;
        u32 addr;
    };
    const Case cases[] = {{10, 10, 0x1000}, {11, 12, 0x1010}, {13, 14, 0x1008}, {20, 20, 0x1018},
                          {21, 0, 0xDEAD}, {1, 10, 0x1000}};
    for (const auto& c : cases) {
        u32 addr = 0xDEAD;
        EXPECT_EQ(src_line_addr("a.c", c.line, &addr), c.result) << c.line;
        EXPECT_EQ(addr, c.addr) << c.line;
    }
    u32 addr = 0;
    EXPECT_EQ(src_line_addr("b.c", 10, &addr), -1);
    ASSERT_EQ(srcfname("open.c"), 0);              // no entries yet
    EXPECT_EQ(src_line_addr("open.c", 1, &addr), -1);
}

TEST_P(Lines, AddressToLineInSourceAndAssemblerLevel) {
    add_file("a.c", {{10, 0x1000}, {11, 0x1010}});
    add_file("b.s", {{5, 0x1008}, {6, 0x100C}});
    int line = 0;
    msc_scope source(MSC_XC);
    EXPECT_STREQ(src_addr_line(0x1010, &line), "a.c");
    EXPECT_EQ(line, 11);
    // Inside a.c's range without an entry: no line, the nearest lower stays.
    EXPECT_EQ(src_addr_line(0x1008, &line), nullptr);
    EXPECT_EQ(line, -1);
    EXPECT_EQ(lines.last_line, 10);
    {
        msc_scope assembler(MSC_ASSEMBLER);        // the next files are tried too
        EXPECT_STREQ(src_addr_line(0x1008, &line), "b.s");
        EXPECT_EQ(line, 5);
        EXPECT_EQ(src_addr_line(0x1004, &line), nullptr);
    }
    EXPECT_EQ(src_addr_line(0x0FFF, &line), nullptr);
    EXPECT_EQ(src_addr_line(0x1011, &line), nullptr);
    // The address text with the file and line.
    const u32 name = mix_put_string("fn");
    EXPECT_EQ(std::string(sym_format_addr(name, 0, 1, 0x1010)), "\xFF" "a.c         :  11 : fn\xFE");
}

// Whether code has lines at all (a step by line needs it), whatever the
// debug-information level: the first file whose range holds the address.
TEST_P(Lines, TheFileOfAnAddressIsTheFirstWhoseRangeHoldsIt) {
    add_file("a.c", {{10, 0x1000}, {11, 0x1010}});
    add_file("b.s", {{5, 0x1008}, {6, 0x100C}, {7, 0x1020}});
    const std::pair<u32, const char*> cases[] = {{0x1004, "a.c"}, {0x1008, "a.c"}, {0x1010, "a.c"},
                                                 {0x1014, "b.s"}, {0x1020, "b.s"}, {0x0FFC, nullptr},
                                                 {0x1024, nullptr}};
    for (debug_mode level : {MSC_XC, MSC_ASSEMBLER}) {
        msc_scope m(level);
        for (const auto& [addr, file] : cases) {
            if (file)
                EXPECT_STREQ(src_addr_file(addr), file) << std::hex << addr;
            else
                EXPECT_EQ(src_addr_file(addr), nullptr) << std::hex << addr;
        }
    }
}

TEST_P(Lines, AFileOfMoreThan64KBOfCodeIsSearchedWhole) {
    add_file("big.c", {{1, 0x10000}, {2, 0x10000 + 40000}, {3, 0x10000 + 70000}});
    EXPECT_EQ(header_of(0).span, SPAN_TOO_BIG);
    int line = 0;
    EXPECT_STREQ(src_addr_line(0x10000 + 70000, &line), "big.c");
    EXPECT_EQ(line, 3);
    EXPECT_STREQ(src_addr_line(0x10000 + 40000, &line), "big.c");
    EXPECT_EQ(line, 2);
}

TEST_P(Lines, WideLineNumbersAreSkippedNeverWrapped) {
    ASSERT_EQ(srcfname("a.c"), 0);
    EXPECT_EQ(setnum(70000, 0x1000), 0);
    EXPECT_EQ(setnum(65535, 0x1004), 0);
    ASSERT_EQ(setfpoint(0), 0);
    ASSERT_EQ(header_of(0).count, 1);
    EXPECT_EQ(lno_body_decode(lno2_getp(0)).line, 65535);
}

TEST_P(Lines, CyclingFileLinksEndTheWalks) {
    add_file("a.c", {{1, 0x100}});
    add_file("b.c", {{1, 0x200}});
    const u32 b = header_of(0).next;
    lno_block h = header_of(b);
    h.next = static_cast<u16>(b);      // a file that names itself as the next
    lno_encode(lno1_getp(b), h);
    char q[8] = "zz";
    EXPECT_EQ(src_find_file(q, sizeof q), -1);
    int line = 0;
    EXPECT_EQ(src_addr_line(0x300, &line), nullptr);
    const std::string listing = run_x("%%LINE%%");
    EXPECT_EQ(listing.find(" b.c"), listing.rfind(" b.c")) << listing;
    EXPECT_NE(listing.find(" b.c"), std::string::npos) << listing;
}

TEST(LineLimits, EntriesPointsAndBlocksReportFull) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::ems);
    // 65,535 entries in one file; the 65,536th is full.
    ASSERT_EQ(srcfname("big.c"), 0);
    for (u32 i = 1; i <= MAX_LINE_ENTRIES; ++i) ASSERT_EQ(setnum(i, i * 4), 0) << i;
    EXPECT_EQ(setnum(1, 0x100000), 1);
    ASSERT_EQ(setfpoint(1), 0);
    EXPECT_EQ(header_of(0).count, 0xFFFF);
    u32 addr = 0;
    EXPECT_EQ(src_line_addr("big.c", 65535, &addr), 65535);
    EXPECT_EQ(addr, 65535u * 4);
    // Seek slots that would need a block past the 128th: full, no block taken.
    int files = 1;
    for (;;) {
        ASSERT_EQ(srcfname("s.c"), 0);
        ++files;
        const int before = lines.lno_blk_max;
        if (setfpoint(65534) != 0) {
            EXPECT_EQ(lines.lno_blk_max, before);
            break;
        }
        ASSERT_LT(files, 100);
    }
    ASSERT_EQ(setfpoint(0), 0);
    // Files until the 128 addressable blocks are used: full, never a wrapped point.
    for (;;) {
        if (srcfname("f.c") != 0) break;
        ++files;
        int full = 0;
        for (u32 i = 1; i <= 60000 && !full; ++i) full = setnum(i, i * 4);
        ASSERT_EQ(setfpoint(0), 0);
        ASSERT_LT(files, 1000);
    }
    EXPECT_EQ(lines.lno_blk_max, MAX_LINE_BLOCKS);
    EXPECT_EQ(srcfname("g.c"), 1);
    // Every header is still reached along the links, each further on.
    u32 p = 0, seen = 0;
    for (; seen < 1000; ++seen) {
        const lno_block h = header_of(p);
        if (!h.next) break;
        EXPECT_GT(h.next, p);
        p = h.next;
    }
    EXPECT_EQ(static_cast<int>(seen) + 1, files);
    store_tear_down();
    cmdloop.line_seen = 0;
}

// ---------------------------------------------------------------- locals

namespace {
u32 name(const char* n) { return mix_put_string(n); }

// A function descriptor with a parameter count.
u32 function_type(u8 params) {
    const u8 d[FUNC_DESC_SIZE] = {DT_FUNCTION, DE_FUNC_RET, DT_ALIAS, 0x82, 0, 0, 0, DE_FUNC_PARAMS, params};
    return chain_add(d, sizeof d);
}

// The program of the scope tests: two modules, nested scopes.
void build_program() {
    const u32 f1 = function_type(2);
    const l_symbol recs[] = {
        {LK_MODULE, 0x1000, 0, 0x100, 0, name("main.c")},   // 0
        {LK_STATIC, 0x8000, BT_INT, 0, 0, name("gvar")},     // 1
        {LK_STATIC, 0x1080, 0, 0, 0, name("sfunc")},         // 2
        {LK_SCOPE, 0x1000, f1, 0x40, 0, SCOPE_NAME},         // 3 F1
        {LK_FRAME, 0, BT_INT, 0, 0, name("p1")},             // 4
        {LK_FRAME, 4, BT_DOUBLE, 0, 0, name("p2")},          // 5
        {LK_FRAME, static_cast<u32>(-8), BT_INT, 0, 0, name("x")},    // 6
        {LK_SCOPE, 0x1010, 0, 0x10, 0, SCOPE_NAME},          // 7 B1 inside F1
        {LK_REGISTER, 16, BT_INT, 0, 0, name("y")},          // 8
        {LK_FRAME, static_cast<u32>(-16), BT_INT, 0, 0, name("x")},   // 9 shadows x
        {LK_END, 0, 0, 0, 0, 0},                             // 10
        {LK_SCOPE, 0x1040, 0, 0x20, 0, SCOPE_NAME},          // 11 F2
        {LK_FRAME, static_cast<u32>(-4), BT_INT, 0, 0, name("z")},    // 12
        {LK_END, 0, 0, 0, 0, 0},                             // 13
        {LK_MODULE, 0x2000, 0, 0x100, 0, name("util.c")},   // 14
        {LK_STATIC, 0x9000, BT_INT, 0, 0, name("u_s")},      // 15
        {LK_SCOPE, 0x2000, 0, 0x10, 0, SCOPE_NAME},          // 16 F3
        {LK_END, 0, 0, 0, 0, 0},                             // 17
    };
    for (const auto& r : recs) ASSERT_EQ(setlocal(r), 0);
    store.csegadr = 0x1000;
    store.dsegadr = 0x20FF;
}
}  // namespace

TEST_P(Locals, RecordBytesAndSaturatedSizes) {
    ASSERT_EQ(setlocal(l_symbol{LK_FRAME, static_cast<u32>(-8), BT_INT, 0x12345, 7, 0x61620000}), 0);
    const std::vector<u8> want = {0x04, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0x82, 0x00, 0x00, 0x00,
                                  0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x62, 0x61, 0x00, 0x00};
    EXPECT_EQ(bytes_at(local_getp(0), LSYM_SIZE), want);
    EXPECT_EQ(LOCAL_ONE_BLK_CT, 819u);
}

TEST_P(Locals, SetlocalLinksModulesAndScopes) {
    build_program();
    EXPECT_EQ(local_record(0).link, 15);           // next module, 1-based
    EXPECT_EQ(local_record(14).link, 0);
    EXPECT_EQ(local_record(3).link, 7);            // next scope, 0-based
    EXPECT_EQ(local_record(7).link, 11);
    EXPECT_EQ(local_record(11).link, 0);           // the module's last scope
    EXPECT_EQ(local_record(16).link, 0);
    EXPECT_EQ(locals.chain_module, 15);
    EXPECT_EQ(locals.chain_scope, 17);
}

TEST_P(Locals, ScopesOfAddresses) {
    build_program();
    struct Case {
        u32 addr;
        int scope;
    };
    const Case cases[] = {{0x1004, 4}, {0x1014, 8}, {0x101F, 8}, {0x1020, 4}, {0x1044, 12},
                          {0x1080, 0}, {0x2004, 17}, {0x0FFF, 0}, {0x2100, 0}};
    for (const auto& c : cases) EXPECT_EQ(scope_of_addr(c.addr), c.scope) << std::hex << c.addr;
    EXPECT_EQ(scope_of_addr(0x1014), 8);
    EXPECT_EQ(locals.scope_lo, 0x1010u);
    EXPECT_EQ(locals.scope_hi, 0x1020u);
    EXPECT_EQ(scope_parent(8), 4);
    EXPECT_EQ(scope_parent(4), 0);
    EXPECT_EQ(scope_find(0, LK_MODULE, 0x2004), 15);
    locals.loc_tables_full = 1;
    EXPECT_EQ(scope_of_addr(0x1014), 0);
    EXPECT_EQ(scope_find(0, LK_MODULE, 0x2004), 0);
}

TEST_P(Locals, NamesVisibleInAScope) {
    build_program();
    ASSERT_EQ(scope_of_addr(0x1014), 8);
    struct Case {
        const char* name;
        int scope;
        int found;
    };
    const Case cases[] = {
        {"x", 8, 10},                  // the inner x hides the outer
        {"x", 4, 7},
        {"y", 8, 9},
        {"y", 4, 0},                   // an inner block's names are not seen outside
        {"p1", 8, 5},                  // from the enclosing scope
        {"z", 8, 0},                   // another function's
        {"gvar", 8, 0},                // statics of the module are no locals
    };
    for (const auto& c : cases) EXPECT_EQ(local_find_in_scope(c.name, c.scope, 0), c.found) << c.name;
    EXPECT_EQ(static_find_name("gvar", 0x1014), 2);
    EXPECT_EQ(static_find_name("u_s", 0x1014), 0);
    EXPECT_EQ(static_find_name("u_s", 0x2004), 16);
    u32 a = 0;
    EXPECT_EQ(local_addr_by_name("gvar", &a, 0x1014), 1);   // no frame without a target: the static
    EXPECT_EQ(a, 0x8000u);
    EXPECT_EQ(local_find_name("x", 0x1014), 0);
    EXPECT_EQ(label_find_addr(0x1004, 0x1090), 3);
    EXPECT_EQ(label_find_addr(0x1004, 0x107F), 0);
}

TEST_P(Locals, ParametersAtTheFirstInstruction) {
    build_program();
    ASSERT_EQ(scope_of_addr(0x1000), 4);
    l_symbol out;
    ASSERT_EQ(local_find_in_scope("p1", 4, 1, &out), 5);
    EXPECT_EQ(out.kind, LK_REGISTER);              // a0
    EXPECT_EQ(out.value, 4u);
    ASSERT_EQ(local_find_in_scope("p2", 4, 1, &out), 6);
    EXPECT_EQ(out.kind, LK_FRAME);                 // 8 bytes: at the running frame position
    EXPECT_EQ(out.value, 4u);
    ASSERT_EQ(local_find_in_scope("x", 4, 1, &out), 7);
    EXPECT_EQ(out.kind, LK_FRAME);                 // no parameter: as recorded
    EXPECT_EQ(out.value, static_cast<u32>(-8));

    // Six parameters: the fifth small one takes a 4-byte slot, big-endian.
    syminit();
    const u32 f = function_type(6);
    const l_symbol recs[] = {
        {LK_MODULE, 0x1000, 0, 0x100, 0, name("m.c")},
        {LK_SCOPE, 0x1000, f, 0x40, 0, SCOPE_NAME},
        {LK_FRAME, 0, BT_CHAR, 0, 0, name("a")},
        {LK_FRAME, 4, BT_INT, 0, 0, name("b")},
        {LK_FRAME, 8, BT_INT, 0, 0, name("c")},
        {LK_FRAME, 12, BT_INT, 0, 0, name("d")},
        {LK_FRAME, 16, BT_CHAR, 0, 0, name("e")},
        {LK_FRAME, 20, BT_DOUBLE, 0, 0, name("f")},
        {LK_END, 0, 0, 0, 0, 0},
    };
    for (const auto& r : recs) ASSERT_EQ(setlocal(r), 0);
    store.csegadr = 0x1000;
    store.dsegadr = 0x10FF;
    ASSERT_EQ(scope_of_addr(0x1000), 2);
    const std::pair<const char*, std::pair<u16, u32>> want[] = {
        {"a", {LK_REGISTER, 4}}, {"d", {LK_REGISTER, 7}}, {"e", {LK_FRAME, 19}}, {"f", {LK_FRAME, 20}}};
    for (const auto& [n, w] : want) {
        ASSERT_NE(local_find_in_scope(n, 2, 1, &out), 0) << n;
        EXPECT_EQ(out.kind, w.first) << n;
        EXPECT_EQ(out.value, w.second) << n;
    }
}

TEST_P(Locals, NearestLocalForAnOffsetARegisterOrAnAddress) {
    build_program();
    struct Case {
        u32 value;
        int mode;
        int found;
    };
    const Case cases[] = {
        {static_cast<u32>(-12), LFA_FRAME, 10},    // x at -16 in the inner block
        {static_cast<u32>(-8), LFA_FRAME, 7},      // exact: the outer x
        {static_cast<u32>(2), LFA_FRAME, 5},       // p1 at 0
        {static_cast<u32>(-20), LFA_FRAME, 0},
        {16, 16, 9},                                // register 16: y
        {0, 17, 0},
        {0x1090, LFA_STATIC, 0},                    // no statics inside the scopes
    };
    for (const auto& c : cases) EXPECT_EQ(local_find_addr(0x1014, c.value, c.mode), c.found) << c.value;
    EXPECT_STREQ(local_label_text(0x1014, static_cast<u32>(-12), LFA_FRAME), "\xFFx\xFE+4");
    EXPECT_STREQ(local_label_text(0x1014, 16, 16), "\xFFy\xFE");
    EXPECT_EQ(local_label_text(0x1014, 0, 17), nullptr);
}

TEST_P(Locals, AModuleOver64KBKeepsItsScopes) {
    const l_symbol recs[] = {
        {LK_MODULE, 0x10000, 0, 0x10010, 0, name("big.c")},   // wraps to 0x10 in 16 bits
        {LK_SCOPE, 0x1F000, 0, 0x100, 0, SCOPE_NAME},
        {LK_FRAME, 0, BT_INT, 0, 0, name("v")},
        {LK_END, 0, 0, 0, 0, 0},
        {LK_MODULE, 0x20010, 0, 0x100, 0, name("next.c")},
    };
    for (const auto& r : recs) ASSERT_EQ(setlocal(r), 0);
    store.csegadr = 0x10000;
    store.dsegadr = 0x2010F;
    EXPECT_EQ(local_record(0).size, 0xFFFFu);      // saturated, not wrapped
    EXPECT_EQ(scope_of_addr(0x1F004), 2);
    EXPECT_EQ(scope_find(0, LK_MODULE, 0x2000C), 1);   // up to where the next module starts
    EXPECT_EQ(scope_find(0, LK_MODULE, 0x20010), 5);
}

namespace {
// A module whose reader closes each function (its scope's link becomes the
// record count) before the next function's static record and scope: f,
// the static function sq, a file static after an end record, g and h.
void build_closed_functions() {
    auto close = [](u32 scope) {
        l_symbol s = local_record(scope);
        s.link = static_cast<u16>(locals.local_count);
        lsym_encode(local_getp(scope), s);
    };
    ASSERT_EQ(setlocal({LK_MODULE, 0x1000, 0, 0x100, 0, name("m.c")}), 0);   // 0
    ASSERT_EQ(setlocal({LK_SCOPE, 0x1000, 0, 0x20, 0, SCOPE_NAME}), 0);       // 1 f (global)
    ASSERT_EQ(setlocal({LK_FRAME, 0, BT_INT, 0, 0, name("a")}), 0);           // 2
    close(1);
    ASSERT_EQ(setlocal({LK_STATIC, 0x1020, 0, 0, 0, name("sq")}), 0);         // 3 static function
    ASSERT_EQ(setlocal({LK_SCOPE, 0x1020, 0, 0x20, 0, SCOPE_NAME}), 0);       // 4 its body
    close(4);
    ASSERT_EQ(setlocal({LK_END, 0, 0, 0, 0, 0}), 0);                          // 5
    ASSERT_EQ(setlocal({LK_STATIC, 0x8000, BT_INT, 0, 0, name("count")}), 0); // 6 file static
    ASSERT_EQ(setlocal({LK_SCOPE, 0x1040, 0, 0x20, 0, SCOPE_NAME}), 0);       // 7 g (global)
    ASSERT_EQ(setlocal({LK_SCOPE, 0x1060, 0, 0x20, 0, SCOPE_NAME}), 0);       // 8 h (global)
    store.csegadr = 0x1000;
    store.dsegadr = 0x10FF;
}

// What the module lookups find in that module.
void expect_closed_functions_found() {
    struct Case {
        u32 value;
        int label;
    };
    const Case cases[] = {{0x1000, 0}, {0x1020, 4}, {0x103C, 4}, {0x1044, 4}, {0x8000, 7}, {0x9000, 7}};
    for (const auto& c : cases) EXPECT_EQ(label_find_addr(0x1000, c.value), c.label) << std::hex << c.value;
    EXPECT_EQ(static_find_name("sq", 0x1064), 4);
    EXPECT_EQ(static_find_name("count", 0x1004), 7);
    EXPECT_EQ(static_find_name("a", 0x1004), 0);   // a function's own record is no module static
    const u32 addrs[] = {0x1004, 0x1020, 0x1044, 0x1064};
    const int scopes[] = {2, 5, 8, 9};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(scope_of_addr(addrs[k]), scopes[k]) << std::hex << addrs[k];
}
}  // namespace

// The link a reader set when it closed a function stands, so the statics
// after the first function stay in reach.
TEST_P(Locals, AClosedScopeKeepsTheLinkItsReaderSet) {
    build_closed_functions();
    EXPECT_EQ(local_record(1).link, 3);
    EXPECT_EQ(local_record(4).link, 5);
    EXPECT_EQ(local_record(7).link, 8);   // not closed: the next scope
    expect_closed_functions_found();
    EXPECT_EQ(local_find_addr(0x1004, 0x1020, LFA_STATIC), 0);   // not one of f's own records
}

// A prepared symbol file written when setlocal still relinked a closed
// scope to the next scope record: the module's statics are found all the same.
TEST_P(Locals, StaticsBehindScopesRelinkedByAnOlderFile) {
    build_closed_functions();
    for (const auto& [scope, next] : {std::pair<u32, u16>{1, 4}, {4, 7}}) {
        l_symbol s = local_record(scope);
        s.link = next;
        lsym_encode(local_getp(scope), s);
    }
    expect_closed_functions_found();
    EXPECT_EQ(scope_step_over(1), 3u);   // the static function record before the next body
    EXPECT_EQ(scope_step_over(4), 5u);   // the end record before the file statics
    EXPECT_EQ(scope_step_over(7), 8u);
}

TEST_P(Locals, LinksFromAFileCannotLoop) {
    build_program();
    l_symbol s = local_record(7);
    s.link = 3;                        // back to F1
    lsym_encode(local_getp(7), s);
    l_symbol m = local_record(14);
    m.link = 1;                        // the last module back to the first
    lsym_encode(local_getp(14), m);
    EXPECT_EQ(scope_of_addr(0x1044), 0);           // F2 is no longer reached
    EXPECT_EQ(scope_of_addr(0x2004), 17);
    EXPECT_EQ(local_find_addr(0x1014, 0, 99), 0);
}

TEST(LocalLimits, The65536thLocalIsFull) {
    cmdloop.line_seen = 1;
    store_bring_up(Blocks::ems);
    const l_symbol r{LK_STATIC, 0x100, 0, 0, 0, 0x61000000};
    for (u32 i = 0; i < MAX_LOCALS; ++i) ASSERT_EQ(setlocal(r), 0) << i;
    EXPECT_EQ(setlocal(r), 1);
    EXPECT_EQ(locals.local_count, MAX_LOCALS);
    EXPECT_EQ(locals.local_blk_max, 81);
    EXPECT_EQ(local_record(MAX_LOCALS - 1).value, 0x100u);
    // A block limit below the count's.
    StoreConfig tight = CONTROL_LIMITS;
    tight.local_blocks = 2;
    store_use_limits(tight);
    syminit();
    for (u32 i = 0; i < 2 * LOCAL_ONE_BLK_CT; ++i) ASSERT_EQ(setlocal(r), 0) << i;
    EXPECT_EQ(setlocal(r), 1);
    EXPECT_EQ(locals.local_blk_max, 2);
    store_tear_down();
    cmdloop.line_seen = 0;
}

INSTANTIATE_TEST_SUITE_P(Blocks, Lines, ::testing::Values(Blocks::dos, Blocks::ems, Blocks::ems_strict), blocks_name);
INSTANTIATE_TEST_SUITE_P(Blocks, Locals, ::testing::Values(Blocks::dos, Blocks::ems, Blocks::ems_strict), blocks_name);
