// The value display: ? and VAL over globals of a fixture program laid out
// in a simulated big-endian memory and described by hand-built type
// chains; type names, the short and full forms, bodies cut at the row's
// end, strings, listings, the inspect capture and the DEF text macros.
#include "control/symbols/tests/sim_eval.h"
#include "control/symbols/tests/chain_bytes.h"
#include "common/bytes.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/settings.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/expr/eval.h"
#include "control/target/backtrace.h"
#include "control/target/target_state.h"
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace chain_bytes;

constexpr u32 HOLE = 0xA0000000;       // reads from here on fail
void wstr(u32 a, const char* s, u32 n) {
    for (u32 k = 0; k < n; ++k) wb(a + k, static_cast<u8>(s[k]));
}

// ---------------------------------------------------------------- the fixture program

constexpr u32 STR = 0x80002000;        // "hi"
constexpr u32 LONG_TEXT = 0x80004000;  // 5000 'x' without a NUL

u32 t_ab, t_un, t_one, t_m, t_color, t_bits, t_vp, t_pab, t_outer, t_fn, t_fnv, t_parr, t_big, t_arr4, t_long;

u32 struct_of(const char* tag, u32 size, std::initializer_list<std::pair<const char*, u32>> members,
              std::initializer_list<bytes> locations) {
    bytes d = cat({{DT_STRUCT}, len_of(size), {static_cast<u8>(members.size())}, name(tag)});
    for (const auto& m : members) d = cat({d, alias(m.second)});
    auto loc = locations.begin();
    for (const auto& m : members) d = cat({d, name(m.first), *loc++});
    return add_loaded(d);
}

u32 array_of(u32 elem, u32 size) { return add_loaded(cat({{DT_ARRAY}, len_of(size), alias(elem)})); }

void build_program() {
    chain_start_loading();
    t_ab = struct_of("ab", 8, {{"a", BT_INT}, {"b", BT_INT}}, {num(0), num(4)});
    t_un = struct_of("un", 4, {{"x", BT_INT}, {"y", BT_SHORT}}, {num(0), num(0)});
    t_one = struct_of("one", 4, {{"only", BT_INT}}, {num(0)});
    const u32 row = array_of(BT_INT, 16);
    t_m = array_of(row, 48);
    t_color = add_loaded(cat({{DT_ENUM}, alias(BT_INT), name("color"), name("RED"), num(0), name("GREEN"), num(1),
                              name("BLUE"), num(2)}));
    t_bits = struct_of("bits", 4, {{"bf", BT_UINT}, {"sbf", BT_INT}},
                       {cat({{DT_BITFIELD, DE_NUM32}, le32(0), {3, 29}}), cat({{DT_BITFIELD, DE_NUM32}, le32(0), {5, 24}})});
    t_vp = add_loaded(cat({{DT_POINTER, POINTER_KIND}, alias(CHAIN_NONE)}));
    t_pab = add_loaded(cat({{DT_POINTER, POINTER_KIND}, alias(t_ab)}));
    const u32 arr2 = array_of(BT_INT, 8);
    const u32 name3 = array_of(BT_CHAR, 3);
    t_outer = struct_of("", 20, {{"in", t_ab}, {"arr", arr2}, {"name", name3}}, {num(0), num(8), num(16)});
    t_fn = add_loaded(cat({{DT_FUNCTION, DE_FUNC_RET}, alias(BT_INT), {DE_FUNC_PARAMS, 0}}));
    t_fnv = add_loaded(bytes{DT_FUNCTION, DE_FUNC_RET, BT_SHORT, 0, 0, 0, 0, DE_FUNC_PARAMS, 0});
    t_parr = add_loaded(cat({{DT_POINTER, POINTER_KIND}, alias(row)}));
    t_big = array_of(BT_INT, 400);
    t_arr4 = array_of(BT_CHAR, 4);
    t_long = array_of(BT_CHAR, 5000);
    struct G {
        const char* name;
        u32 addr, type;
    } globals[] = {
        {"_c", 0x80001000, BT_CHAR},     {"_nl", 0x80001001, BT_CHAR},    {"_s", 0x80001002, BT_SHORT},
        {"_us", 0x80001004, BT_USHORT},  {"_i", 0x80001008, BT_INT},      {"_u", 0x8000100C, BT_UINT},
        {"_uc", 0x80001010, BT_UCHAR},   {"_bs", 0x80001011, BT_CHAR},    {"_str", 0x80001014, 0xE0},
        {"_nul", 0x80001018, 0xE0},      {"_arr4", 0x8000101C, t_arr4},   {"_sab", 0x80001020, t_ab},
        {"_un", 0x80001028, t_un},       {"_one", 0x8000102C, t_one},     {"_m", 0x80001030, t_m},
        {"_e", 0x80001060, t_color},     {"_e7", 0x80001064, t_color},    {"_f", 0x80001068, BT_FLOAT},
        {"_d", 0x80001070, BT_DOUBLE},   {"_word", 0x80001078, t_bits},   {"_vp", 0x8000107C, t_vp},
        {"_pab", 0x80001080, t_pab},     {"_bad", 0x80001084, 0xE0},      {"_outer", 0x800010A0, t_outer},
        {"_big", 0x80003000, t_big},     {"_lost", HOLE + 0x100, BT_INT}, {"_text", LONG_TEXT, t_long},
        {"_fn", 0x80005000, t_fn},
    };
    for (const auto& g : globals) ASSERT_EQ(symset(g.name, g.addr, g.type), 0);
    sym_sort();
    sim_mem.clear();
    wb(0x80001000, 'A');
    wb(0x80001001, '\n');
    wh(0x80001002, 0xFFFF);
    wh(0x80001004, 0xFFFF);
    ww(0x80001008, static_cast<u32>(-5));
    ww(0x8000100C, 7);
    wb(0x80001010, 0xF0);
    wb(0x80001011, '\\');
    ww(0x80001014, STR);
    wstr(STR, "hi", 3);
    ww(0x80001018, 0);
    wstr(0x8000101C, "a\0b\1", 4);
    ww(0x80001020, 1);
    ww(0x80001024, 2);
    ww(0x80001028, 0x00010002);
    ww(0x8000102C, 9);
    for (u32 k = 0; k < 12; ++k) ww(0x80001030 + 4 * k, k);
    ww(0x80001060, 2);
    ww(0x80001064, 7);
    ww(0x80001068, 0x3FC00000);   // 1.5
    ww(0x80001070, 0x40040000);   // 2.5
    ww(0x80001074, 0);
    ww(0x80001078, (5u << 29) | (0x1Bu << 24));   // bf = 5, sbf = -5
    ww(0x8000107C, STR);
    ww(0x80001080, 0x80001020);
    ww(0x80001084, HOLE);
    ww(0x800010A0, 3);
    ww(0x800010A4, 4);
    ww(0x800010A8, 5);
    ww(0x800010AC, 6);
    wstr(0x800010B0, "ok", 3);
    for (u32 k = 0; k < 100; ++k) ww(0x80003000 + 4 * k, k);
    for (u32 k = 0; k < 5000; ++k) wb(LONG_TEXT + k, 'x');
}

class ValueDisplay : public SimEvalTest {
protected:
    void SetUp() override {
        bring_up();
        sim_hole = HOLE;
        display_defaults();
        build_program();
    }
    void TearDown() override {
        tear_down_first();
        display_defaults();
        tear_down_last();
        sim_hole = 0xFFFFFFFF;
    }
};

const char* const ABANDONED = "<abandoned>";

// A command line run as the command loop runs it (name, then its text).
std::string run(const char* line) {
    static char text[LINE_SIZE];
    static bool abandoned;
    copy_bounded(text, line, sizeof text);
    abandoned = false;
    const std::string out = console_of([] {
        copy_bounded(con.cmd_buf, text, sizeof con.cmd_buf);
        const char* p = con.cmd_buf;
        if (*p == '?') ++p;
        else while (*p && *p != ' ') ++p;
        prs.arg_cursor = con.cmd_buf + (p - con.cmd_buf);
        prs.cmd_err = 0;
        try {
            if (to_upper(static_cast<u8>(con.cmd_buf[0])) == 'D') cmd_def();
            else cmd_val();
        } catch (const CommandAbort&) {
            abandoned = true;   // its report went to the console, past the capture
        }
    });
    return abandoned ? ABANDONED : out;
}

struct Case {
    const char* line;
    std::string out;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(run(c.line), c.out) << c.line;
}

const std::string NO_SUCH = "\n No such variable";

}  // namespace

TEST_F(ValueDisplay, ScalarsInTheFullForm) {
    check({
        {"? c", "\n(char ) 'A'     65 (0x41)"},
        {"? nl", "\n(char ) '\\n'    10 (0xA)"},
        {"? bs", "\n(char ) '\\\\'    92 (0x5C)"},
        {"? uc", "\n(uchar ) '\\xF0' 240 (0xF0)"},
        {"? s", "\n(short ) -1 (0xFFFF)"},
        {"? us", "\n(ushort ) 65535 (0xFFFF)"},
        {"? i", "\n(int ) -5 (0xFFFFFFFB)"},
        {"? u", "\n(uint ) 7 (0x7)"},
        {"? 10", "\n(int ) 10 (0xA)"},               // untyped shows as int
        {"? c*3", "\n(int ) 195 (0xC3)"},
        {"? (char)300", "\n(char ) ','     44 (0x2C)"},
        {"? (unsigned char)0x41", "\n(uchar ) 'A'     65 (0x41)"},
        {"? e", "\n(enum color ) BLUE  (2)"},
        {"? e7", "\n(enum color )  (7)"},          // no enumerator has it
        {"? f", "\n(float ) 1.500000e+00"},
        {"? d", "\n(double ) 2.500000000000000e+00"},
        {"? word.bf", "\n(uint ) 5 (0x5)"},
        {"? word.sbf", "\n(int ) -5 (0x1B)"},        // hex masked to the field
        {"? lost", "\n(int ) ????"},                 // the read failed
    });
}

TEST_F(ValueDisplay, PointersStringsAndBodies) {
    check({
        {"? str", "\n(char *) *80002000 \"hi\\0\""},
        {"? nul", "\n(char *) *00000000"},
        {"? vp", "\n(void *) *80002000 \"hi\\0\""},   // a pointer to no type shows its string
        {"? bad", "\n(char *) *A0000000 \""},          // the string stops at the unreadable byte
        {"? pab", "\n(struct ab *) *80001020"},
        {"? *pab", "\n(struct ab ) @80001020 {a=1,b=2}"},
        {"? sab", "\n(struct ab ) @80001020 {a=1,b=2}"},
        {"? &sab.b", "\n(int *) *80001024"},
        {"? arr4", "\n(char [4]) @8000101C \"a\\0b\\x01\""},   // all four bytes, NUL or not
        {"? un", "\n(union un ) @80001028 {x=10002,y=1}"},
        {"? one", "\n(struct one ) @8000102C {only=9}"},
        {"? m", "\n(int [3][4]) @80001030 { {0,1,2,3}, {4,5,6,7}, {8,9,A,B}}"},
        {"? m[1]", "\n(int [4]) @80001040 {4,5,6,7}"},
        {"? word", "\n(struct bits ) @80001078 {bf=5,sbf=1B}"},
        {"? outer", "\n(struct ) @800010A0 {in= {a=3,b=4},arr= {5,6},name= \"ok\\0\"}"},
    });
    settings.input_radix = 10;   // the short form follows the input radix
    check({
        {"? word", "\n(struct bits ) @80001078 {bf=5,sbf=-5}"},
        {"? m[2]", "\n(int [4]) @80001050 {8,9,10,11}"},
    });
}

TEST_F(ValueDisplay, TypeNames) {
    auto cast = [](u32 type) {
        return console_of([type] {
            eval_value v;
            v.type = type;
            type_cast_put(&v);
        });
    };
    EXPECT_EQ(cast(t_m), "(int [3][4])");
    EXPECT_EQ(cast(t_fn), "(int ()())");
    EXPECT_EQ(cast(t_fnv), "(void ()())");
    EXPECT_EQ(cast(t_parr), "(int [4])");             // a pointer to an array shows the array
    EXPECT_EQ(cast(t_un), "(union un )");
    EXPECT_EQ(cast(t_one), "(struct one )");            // one member: never a union
    EXPECT_EQ(cast(t_bits), "(struct bits )");          // bit fields: never a union
    EXPECT_EQ(cast(t_color), "(enum color )");
    EXPECT_EQ(cast(0xA2), "(int *)");
    EXPECT_EQ(cast(add_loaded(bytes{DT_BITFIELD})), "(uint )");
    EXPECT_EQ(cast(ET_UINT), "(uint )");
    // The sizes type_name_put gives back.
    u32 sizes[3] = {};
    console_of([&] {
        sizes[0] = type_name_put(t_m);
        sizes[1] = type_name_put(t_fn);
        sizes[2] = type_name_put(t_pab);
    });
    EXPECT_EQ(sizes[0], 48u);
    EXPECT_EQ(sizes[1], 0u);
    EXPECT_EQ(sizes[2], 4u);
    // A function's value.
    eval_value fn;
    fn.cls = SK_MEMORY;
    fn.location = 0x80005000;
    fn.type = t_fn;
    EXPECT_EQ(console_of([&] { value_print(&fn, VF_FULL); }), "fnction @80005000");
}

TEST_F(ValueDisplay, ShortFormAndCharactersAsNumbers) {
    struct Short {
        u32 addr, type;
        int radix;
        const char* out;
    } cases[] = {
        {0x80001000, BT_CHAR, 16, "41"},
        {0x80001002, BT_SHORT, 16, "FFFF"},
        {0x80001002, BT_SHORT, 10, "-1"},
        {0x80001004, BT_USHORT, 10, "65535"},
        {0x80001008, BT_INT, 10, "-5"},
        {0x80001010, BT_UCHAR, 10, "240"},
        {0x80001060, t_color, 10, "BLUE"},
        {0x80001064, t_color, 10, " (7)"},
    };
    for (const auto& c : cases) {
        settings.input_radix = c.radix;
        eval_value v;
        v.cls = SK_MEMORY;
        v.location = c.addr;
        v.type = c.type;
        EXPECT_EQ(console_of([&] { value_print(&v, VF_SHORT); }), c.out) << std::hex << c.addr;
    }
    // A signed char of -1 is -1 in the short form, as in the full one.
    wb(0x80001000, 0xFF);
    settings.input_radix = 10;
    eval_value v;
    v.cls = SK_MEMORY;
    v.location = 0x80001000;
    v.type = BT_CHAR;
    EXPECT_EQ(console_of([&] { value_print(&v, VF_SHORT); }), "-1");
    EXPECT_EQ(console_of([&] { value_print(&v, VF_FULL); }), "'\\xFF'  -1 (0xFF)");
}

TEST_F(ValueDisplay, BodiesAndStringsEndAtTheRowsEnd) {
    // A console capture of a 40-column screen keeps 39 characters; the
    // body and the string stop there, without their closing brace or quote,
    // and read no more of the target than the row can show.
    const int cols = scr.cols;
    scr.cols = 40;
    auto shown = [](const char* line) {
        char buf[200];
        {
            capture_scope cap(buf, sizeof buf);
            copy_bounded(con.cmd_buf, line, sizeof con.cmd_buf);
            prs.arg_cursor = con.cmd_buf + 1;
            sim_reads = 0;
            cmd_val();
        }
        return std::string(buf);
    };
    const std::string big = shown("? big");
    EXPECT_EQ(big, "\n(int [100]) @80003000 {0,1,2,3,4,5,6,7");
    EXPECT_LT(sim_reads, 200u);
    const std::string text = shown("? text");
    EXPECT_EQ(text.substr(0, 26), "\n(char [5000]) @80004000 \"");
    EXPECT_EQ(text.size(), 39u);
    EXPECT_LT(sim_reads, 100u);
    // A pointer to a string that never ends.
    ww(0x80001014, LONG_TEXT);
    EXPECT_EQ(shown("? str").substr(0, 21), "\n(char *) *80004000 \"");
    EXPECT_LT(sim_reads, 100u);
    scr.cols = cols;
    // On the screen itself the output column bounds it.
    mac.con_output_on = 1;
    scr.win_live.col = 0;
    sim_reads = 0;
    copy_bounded(con.cmd_buf, "? text", sizeof con.cmd_buf);
    prs.arg_cursor = con.cmd_buf + 1;
    cmd_val();
    EXPECT_EQ(scr.win_live.col, scr.cols);
    EXPECT_LT(sim_reads, static_cast<u32>(scr.cols) + 10);
}

TEST_F(ValueDisplay, AssignmentsAndErrors) {
    check({
        {"? i=1", "\n Unable to use harmful aftereffect operator"},
        {"VAL i=1", "\n(int ) 1 (0x1)"},
        {"VAL word.sbf = -3", "\n(int ) -3 (0x1D)"},
        {"VAL f = 2.25", "\n(float ) 2.250000e+00"},
        {"VAL d = f", "\n(double ) 2.250000000000000e+00"},
        {"? i", "\n(int ) 1 (0x1)"},
        {"? word", "\n(struct bits ) @80001078 {bf=5,sbf=1D}"},
        {"? nosuch", NO_SUCH},
        {"? 1+", NO_SUCH},
        {"? i,_nowhere_", ABANDONED},
    });
    EXPECT_EQ(rw(0x80001008), 1u);
    EXPECT_EQ(rw(0x80001068), 0x40100000u);
    EXPECT_EQ(rw(0x80001070), 0x40020000u);
    EXPECT_EQ(rw(0x80001074), 0u);
    // A register variable.
    eval_value r;
    r.cls = SK_REGISTER;
    r.location = 16;
    r.type = BT_SHORT;
    reg_copy.gpr[16] = 0x1234FFFE;
    EXPECT_EQ(console_of([&] { value_print(&r, VF_FULL); }), "-2 (0xFFFE)");
}

TEST_F(ValueDisplay, ListingsByPattern) {
    // A text that is no expression lists the names it matches: the statics
    // of the module at the PC, then the globals (without their '_').
    ASSERT_EQ(setlocal(l_symbol{LK_MODULE, 0x80000400, 0, 0x400, 0, mix_put_string("m.c")}), 0);
    ASSERT_EQ(setlocal(l_symbol{LK_STATIC, 0x80001008, BT_INT, 4, 0, mix_put_string("ucount")}), 0);
    ASSERT_EQ(setlocal(l_symbol{LK_END, 0, 0, 0, 0, 0}), 0);
    reg_copy.gpr[REG_PC] = 0x80000500;
    check({
        {"? u?", "\n(ushort )us = 65535 (0xFFFF)\n(uchar )uc = '\\xF0' 240 (0xF0)"
                 "\n(union un )un = @80001028 {x=10002,y=1}"},
        {"? uc*", "\n(int )ucount = -5 (0xFFFFFFFB)\n(uchar )uc = '\\xF0' 240 (0xF0)"},
        {"? uc*,80000600", NO_SUCH},     // another scope address: its locals only
        {"? zz*", NO_SUCH},
    });
    reg_copy.gpr[REG_PC] = 0x80000900;   // outside the module: globals only
    EXPECT_EQ(run("? uc*"), "\n(uchar )uc = '\\xF0' 240 (0xF0)");
    // One entry: an exact match ends a listing, a wildcard match goes on.
    struct Entry {
        const char* pattern;
        int result;
        bool shown;
    } entries[] = {{"i", 1, true}, {"?", 2, true}, {"i*", 2, true}, {"", 2, true}, {"j", 0, false}};
    for (const auto& e : entries) {
        eval_value v;
        v.cls = SK_MEMORY;
        v.location = 0x80001008;
        v.type = BT_INT;
        int r = -1;
        const std::string out = console_of([&] { r = var_list_entry(&v, e.pattern, "i"); });
        EXPECT_EQ(r, e.result) << e.pattern;
        EXPECT_EQ(out, e.shown ? "\n(int )i = -5 (0xFFFFFFFB)" : "") << e.pattern;
    }
    // The argument-list form of the back trace: one line, the parameters
    // read where the frame has them, as "?" reads them (not from a0 to a3).
    ASSERT_EQ(setlocal(l_symbol{LK_MODULE, 0x80000800, 0, 0x100, 0, mix_put_string("f.c")}), 0);
    const u32 scope_rec = locals.local_count;
    ASSERT_EQ(setlocal(l_symbol{LK_SCOPE, 0x80000800, t_fn, 0x100, 0, SCOPE_NAME}), 0);
    ASSERT_EQ(setlocal(l_symbol{LK_FRAME, 0, BT_INT, 4, 0, mix_put_string("n")}), 0);
    ASSERT_EQ(setlocal(l_symbol{LK_FRAME, 4, 0xE0, 4, 0, mix_put_string("s")}), 0);
    ASSERT_EQ(setlocal(l_symbol{LK_FRAME, 8, BT_INT, 4, 0, mix_put_string("local")}), 0);
    ASSERT_EQ(setlocal(l_symbol{LK_END, 0, 0, 0, 0, 0}), 0);
    constexpr u32 FRAME = 0x80007000;
    unwind.eval_frame = FRAME;
    ww(FRAME, 0x2A);
    ww(FRAME + 4, STR);
    reg_copy.gpr[4] = 0x99;
    reg_copy.gpr[5] = 0x98;
    disp.list_form = LF_ARGS;
    disp.bt_param_count = 2;
    EXPECT_EQ(console_of([&] { scope_vars_show(static_cast<int>(scope_rec + 1), ""); }), "n=2A,s=*80002000 \"hi\\0\"");
}

TEST_F(ValueDisplay, InspectCapture) {
    struct Cap {
        u32 addr, type;
        int kind;
        u32 count, size, elem;
    } cases[] = {
        {0x80001008, BT_INT, IC_SCALAR, 0, 0, 0},
        {0x80001014, 0xE0, IC_POINTER, 3, 0, 0},    // 1 + strlen("hi")
        {0x80001080, t_pab, IC_POINTER, 1, 0, 0},
        {0x80001020, t_ab, IC_STRUCT, 2, 0, 0},
        {0x80001030, t_m, IC_ARRAY, 0, 48, 16},
        {0x80001060, t_color, IC_SCALAR, 0, 0, 0},
    };
    for (const auto& c : cases) {
        inspect_capture_arm();
        eval_value v;
        v.cls = SK_MEMORY;
        v.location = c.addr;
        v.type = c.type;
        console_of([&] {
            value_print(&v, VF_FULL);
            value_print(&v, VF_FULL);   // only the first item sets the capture
        });
        EXPECT_EQ(disp.cap_kind, c.kind) << std::hex << c.addr;
        EXPECT_EQ(disp.cap_place_set, 1);
        EXPECT_EQ(disp.cap_place, c.addr);
        if (c.kind == IC_POINTER || c.kind == IC_STRUCT) {
            EXPECT_EQ(disp.cap_count, c.count) << std::hex << c.addr;
        }
        if (c.kind == IC_ARRAY) {
            EXPECT_EQ(disp.cap_size, c.size);
            EXPECT_EQ(disp.cap_elem, c.elem);
        }
    }
}

TEST_F(ValueDisplay, MemberLinesOfTheInspectForm) {
    eval_value st;
    st.cls = SK_MEMORY;
    st.location = 0x80001020;
    st.type = t_ab;
    u8 d[64];
    const int len = chain_desc(t_ab, d, sizeof d);
    u32 types = 0, names = 0;
    ASSERT_EQ(struct_members(d, static_cast<u32>(len), &types, &names), 2);
    const std::string out = console_of([&] {
        expr.page_count = 0;
        u32 pos = names;
        for (u32 k = 0; k < 2 && pos; ++k) pos = members_show(&st, types + 5 * k, pos, VF_FULL, k == 0);
    });
    EXPECT_EQ(out, "\n  (int )a = 1 (0x1)\n  (int )b = 2 (0x2)");
}

TEST_F(ValueDisplay, TextMacros) {
    check({
        {"DEF", ""},
        {"DEF N 1", ""},
        {"DEF K 5 /* five */", ""},
        {"DEF E", ""},                    // an empty body
        {"DEF", "\n#define N 1\n#define K 5\n#define E"},
        {"? m[N][K-3]", "\n(int ) 6 (0x6)"},
        {"? mN", NO_SUCH},                // words only: "mN" stays
        {"? E+4", "\n(int ) 4 (0x4)"},
        {"DEF N 2", ""},                  // redefined in its slot
        {"DEF E", ""},                    // deleted
        {"DEF", "\n#define N 2\n#define K 5"},
        {"? m[N][0]", "\n(int ) 8 (0x8)"},
        {"DEF *", ""},
        {"DEF", ""},
        {"DEF ,x", ABANDONED},
    });
    // All 32 slots used: a new name takes the 32nd.
    for (int k = 0; k < DEF_SLOTS; ++k) run(("DEF M" + std::to_string(k) + " " + std::to_string(k)).c_str());
    run("DEF X 1");
    char t[64];
    EXPECT_GT(def_text(DEF_SLOTS - 1, t, sizeof t), 0);
    EXPECT_STREQ(t, "X 1");
    EXPECT_GT(def_text(DEF_SLOTS - 2, t, sizeof t), 0);
    EXPECT_STREQ(t, "M30 30");
    // The store's reset empties the slots, whose texts lived in its pool.
    syminit();
    EXPECT_EQ(def_text(0, t, sizeof t), 0);
    EXPECT_STREQ(def_expand("X+1"), "X+1");
}

TEST_F(ValueDisplay, AnExpansionPastItsLimitFails) {
    const std::string body(60, '1');
    run(("DEF L " + body).c_str());
    EXPECT_EQ(std::string(def_expand("L")), body);
    EXPECT_EQ(std::string(def_expand("L+L")), body + "+" + body);
    EXPECT_EQ(def_expand("L+L+L"), nullptr);
    const std::string at_limit = "(" + body + ")+" + body + "+123";
    ASSERT_EQ(at_limit.size(), 127u);
    EXPECT_EQ(std::string(def_expand("(L)+L+123")), at_limit);
    EXPECT_EQ(def_expand("(L)+L+1234"), nullptr);
    // The evaluator fails the expression rather than take a cut text.
    prs.cmd_err = 0;
    eval_value v;
    eval_c(&v, 0, "L+L+L", 0);
    EXPECT_EQ(prs.cmd_err, 1);
    prs.cmd_err = 0;
    EXPECT_EQ(run("? L+L+L*1000"), NO_SUCH);
}

TEST_F(ValueDisplay, ExpansionReplacesWholeWordsOnly) {
    // Random texts over macro names, their parts and longer words: the
    // expansion equals a replacement of whole identifier words, and fails
    // exactly when that would pass 127 characters.
    run("DEF N 10");
    run("DEF M");
    run("DEF LONG (shapes[0].size*2)+(shapes[1].size*3)+(shapes[2].size*4)");
    const std::map<std::string, std::string> macros = {
        {"N", "10"}, {"M", ""}, {"LONG", "(shapes[0].size*2)+(shapes[1].size*3)+(shapes[2].size*4)"}};
    const char* pieces[] = {"N", "M", "LONG", "LONG", "LONG", "NN", "N_", "_N", "N1", "aN", "x", " ", "+", "(", ")", "[", "]", "'N'", "0x1N"};
    std::mt19937 rng(12345);
    const std::regex word("[A-Za-z0-9_]+");
    int failed = 0;
    for (int round = 0; round < 500; ++round) {
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 16);
        for (int k = 0; k < n; ++k) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        std::string want;
        auto at = text.cbegin();
        for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
            want.append(at, text.cbegin() + it->position());
            const auto m = macros.find(it->str());
            want += m == macros.end() ? it->str() : m->second;
            at = text.cbegin() + it->position() + it->length();
        }
        want.append(at, text.cend());
        const char* got = def_expand(text.c_str());
        if (want.size() > 127) {
            EXPECT_EQ(got, nullptr) << text;
            ++failed;
        } else {
            ASSERT_NE(got, nullptr) << text;
            EXPECT_EQ(std::string(got), want) << text;
        }
    }
    EXPECT_STREQ(def_expand("LONG"), macros.at("LONG").c_str());
    EXPECT_GT(failed, 0);   // the limit was reached too
}

TEST_F(ValueDisplay, ShiftJisPairsInStrings) {
    // In Japanese mode a valid pair prints as it is, a lead byte with no
    // valid trail as two escaped bytes; a counted string's last lead byte
    // is escaped. In English mode every byte stands alone.
    const u32 at = 0x80006000;
    wstr(at, "\x82\xa0\x82 \x82", 5);
    const int lang = msgs.lang;
    struct Sjis {
        int lang;
        u32 count;
        const char* out;
    } cases[] = {
        {1, 5, "\"\x82\xa0\\x82 \\x82\""},
        {1, 0, "\"\x82\xa0\\x82 \\x82\\0\""},
        {0, 5, "\"\\x82\xa0\\x82 \\x82\""},
    };
    for (const auto& c : cases) {
        msgs.lang = c.lang;
        EXPECT_EQ(console_of([&] { cstring_put(at, c.count); }), c.out) << c.lang << " " << c.count;
    }
    msgs.lang = lang;
}

TEST(ValueDisplayText, ToDec) {
    struct D {
        u16 v;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {65535, "65535"}};
    for (const auto& c : cases) {
        char buf[8] = "zzzzzzz";
        to_dec(buf, c.v);
        EXPECT_STREQ(buf, c.text);
    }
}
